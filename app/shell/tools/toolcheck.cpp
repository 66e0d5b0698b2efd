#include "tools/toolcheck.h"

#include <filesystem>
#include <system_error>

#include "base/httprecord.h"
#include "base/reply.h"
#include "logs/debuglog.h"
#include "logs/format.h"
#include "os/paths.h"
#include "tools/toolpath.h"

bool fileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  const auto st = std::filesystem::status(pathFromText(path), ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

void handleToolCheck(const httpRequest& req, httpResponse& res) {
  const std::string dir = req.get_param_value("dir");
  const std::string exe = req.get_param_value("exe");
  const std::string path = toolAbsPath(dir, exe);
  const bool installed = !path.empty() && fileExists(path);
  dlog("工具检测: dir={} exe={} 归位={} 已安装={}", quoteText(dir), quoteText(exe), quoteText(path), vText(installed));
  writeJSON(res, {{"installed", installed}});
}
