#include "logs/debuglog.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/httprecord.h"
#include "base/reply.h"
#include "base/requestbody.h"
#include "logs/logtime.h"
#include "os/appendfile.h"
#include "os/datahome.h"
#include "os/paths.h"
#include "os/privatefile.h"
#include "os/system.h"
#include "settings.h"

namespace {

std::mutex diagLock;
std::optional<std::filesystem::path> diagPath;  // resolved once, under diagLock
std::optional<std::vector<std::string>> heldLines;  // see dlogHoldUntilStartup, under diagLock

void writeDiag(const std::filesystem::path& path, const std::string& line) {
  appendWhole(path, line, diagnosticLogLimit);
}

std::string diagLine(std::string_view message) {
  std::string line = timeStamp(stampKind::diagnostic);
  line += ' ';
  line += message;
  line += "\r\n";
  return line;
}

}  // namespace

void dlogTo(const std::filesystem::path& path, std::string_view message) {
  const std::string line = diagLine(message);
  std::lock_guard lock(diagLock);
  writeDiag(path, line);
}

namespace {

void writeDiagLine(const std::string& line) {
  if (!diagPath) {
    if (auto dir = dataHome()) {
      diagPath = *dir / "box_debug.log";
    } else {
      // Try again at the next line; this one goes to the current folder.
      writeDiag("box_debug.log", line);
      return;
    }
  }
  writeDiag(*diagPath, line);
}

}  // namespace

void dlogLine(std::string_view message) {
  std::string line = diagLine(message);
  std::lock_guard lock(diagLock);
  if (heldLines) {
    heldLines->push_back(std::move(line));
    return;
  }
  writeDiagLine(line);
}

void dlogHoldUntilStartup() {
  std::lock_guard lock(diagLock);
  if (!heldLines) heldLines.emplace();
}

void frameLogLine(std::string_view message) {
  // Without a per-user folder there is nowhere the line belongs; a relative
  // "Ostrakit" folder would land wherever the program was started from.
  if (roamingDataDir().empty()) return;
  const auto dir = userDataDir();
  (void)makePrivateDirs(dir);
  std::string line = timeStamp(stampKind::frame);
  line += ' ';
  line += message;
  line += '\n';
  appendWhole(dir / "frame.log", line, 0);
}

std::string startupLine() {
  const auto exe = executablePath();
  return fmt::format("启动: 版本={} 架构=amd64 系统={} 进程={}", settings::buildVersionText, systemName(),
                     exe ? pathText(*exe) : std::string());
}

void dlogStartup() {
  std::vector<std::string> lines{diagLine(startupLine())};
  if (const auto where = dataHomeLine(dataHomeInfo()); !where.empty()) lines.push_back(diagLine(where));
  std::lock_guard lock(diagLock);
  if (heldLines) {
    lines.insert(lines.end(), std::make_move_iterator(heldLines->begin()), std::make_move_iterator(heldLines->end()));
    heldLines.reset();
  }
  for (const auto& line : lines) writeDiagLine(line);
}

void handleJsErr(const httpRequest& req, httpResponse& res) {
  // The body must be an object whose msg and url are texts and whose line is
  // a whole number; missing (or null) keys read as empty or 0.
  const auto body = nlohmann::json::parse(req.body, nullptr, false);
  std::string msg, url;
  long long line = 0;
  if (!body.is_object() || !textMember(body, "msg", msg) || !textMember(body, "url", url) ||
      !intMember(body, "line", line)) {
    writeJSON(res, {{"ok", false}});
    return;
  }
  // One line per event: a line break inside the page's text must not start
  // what would read as another log line.
  auto oneLine = [](std::string s) {
    for (auto& c : s)
      if (c == '\r' || c == '\n') c = ' ';
    return s;
  };
  dlog("前端JS异常: {} (来源: {}:{})", oneLine(std::move(msg)), oneLine(std::move(url)), line);
  writeJSON(res, {{"ok", true}});
}
