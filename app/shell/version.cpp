#include "version.h"

#include <system_error>

#include "endprocess.h"
#include "logtime.h"
#include "paths.h"
#include "platform/logfile.h"
#include "platform/reveal.h"
#include "remotepolicy.h"

void ulogTo(const std::filesystem::path& path, std::string_view message) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size > updateLogLimit) std::filesystem::remove(path, ec);
  std::string line = timeStamp(stampKind::update);
  line += ' ';
  line += message;
  line += '\n';
  appendWhole(path, line, 0);
}

void ulogLine(std::string_view message) {
  if (auto dir = shellDir()) ulogTo(*dir / "update_debug.log", message);
}

std::filesystem::path ulogPath() {
  if (auto dir = shellDir()) return *dir / "update_debug.log";
  return "update_debug.log";
}

void openLogFolder() { revealInFileManager(ulogPath()); }

void applyVersionPolicy() { verifyRemote(); }

void doAutoUpdate(const std::string& url) {
  ulog("更新: 此版本不含自动更新,无法从 {} 下载新版本,请手动更新", url);
  endProcess(1);
}
