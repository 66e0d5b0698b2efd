#include "logs/updatelog.h"

#include <system_error>

#include "logs/logtime.h"
#include "os/appendfile.h"
#include "os/datahome.h"
#include "os/paths.h"
#include "os/reveal.h"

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
  if (auto dir = dataHome()) ulogTo(*dir / "update_debug.log", message);
}

std::filesystem::path ulogPath() {
  if (auto dir = dataHome()) return *dir / "update_debug.log";
  return "update_debug.log";
}

void openLogFolder() { revealInFileManager(ulogPath()); }
