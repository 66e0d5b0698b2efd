#include "tools/launch.h"

#include <fmt/format.h>

#include "base/httprecord.h"
#include "base/reply.h"
#include "base/requestbody.h"
#include "base/textutil.h"
#include "local/credstore.h"
#include "logs/debuglog.h"
#include "logs/format.h"
#include "os/msgbox.h"
#include "os/paths.h"
#include "os/process.h"
#include "tools/running.h"
#include "tools/toolcheck.h"
#include "tools/toolpath.h"

namespace {

// The system's "the requested operation requires elevation".
constexpr std::uint32_t errorElevationRequired = 740;

nlohmann::json launchReply(std::string_view body) {
  const auto doc = nlohmann::json::parse(body, nullptr, false);
  std::string dir, exe, argsTemplate, name, action;
  if (!doc.is_object() || !textMember(doc, "dir", dir) || !textMember(doc, "exe", exe) ||
      !textMember(doc, "args_template", argsTemplate) || !textMember(doc, "name", name) ||
      !textMember(doc, "action", action))
    return {{"ok", false}, {"msg", "参数错误"}};

  const std::string path = toolAbsPath(dir, exe);
  if (path.empty() || !fileExists(path)) {
    dlog("启动工具: 未安装 dir={} exe={} 归位={}", quoteText(dir), quoteText(exe), quoteText(path));
    return {{"ok", false}, {"msg", "工具尚未安装,自动下载功能即将上线,请联系管理员获取安装包"}};
  }

  if (action == "close") {
    if (closeRunningByAction(path) == closeOutcome::stuck) {
      msgBox("工具进程无法关闭（可能正以管理员身份运行）。\n\n请在任务管理器中结束它的进程后重试。", "工具正在运行",
             mb::warnTop);
      return {{"ok", false}, {"cancelled", false}, {"msg", "工具进程无法关闭,请在任务管理器中结束后重试"}};
    }
  } else if (action != "new") {
    if (!launchGate(path).pass) return {{"ok", false}, {"running", true}, {"msg", "工具正在运行"}};
  }

  std::optional<std::string> username, password;
  if (!trimBlanks(argsTemplate).empty()) {
    if (auto login = loadCred()) {
      username = std::move(login->username);
      password = std::move(login->password);
    }
  }
  const std::vector<std::string> args = launchArguments(argsTemplate, username, password);
  const std::filesystem::path program = pathFromText(path);
  const std::filesystem::path workDir = program.parent_path();
  dlog("启动工具: {} 参数个数={} 工作目录={}", quoteText(path), args.size(), quoteText(pathText(workDir)));

  const auto pid = startProcess(program, args, {.workDir = workDir, .noWindow = true});
  if (pid) {
    dlog("启动工具成功: {} pid={}", quoteText(path), *pid);
    markLaunchPassed(path);
    return {{"ok", true}, {"msg", "已启动"}};
  }
  const startFailure& f = pid.error();
  dlog("启动工具失败: {} 错误={}", quoteText(path), f.text);
  if (f.notAProgram || f.text.find("corrupted and unreadable") != std::string::npos ||
      f.text.find("损坏") != std::string::npos)
    return {{"ok", false}, {"corrupt", true}, {"msg", "工具文件已损坏,请重新下载"}};
  if (f.code == errorElevationRequired) {
    if (auto r = startElevated(program, args, workDir); !r) {
      const std::string text =
          fmt::format("提权启动被拒绝(返回码 {}),请在 UAC 弹窗中点「是」后重试", r.error().code);
      dlog("提权启动失败: {} 错误={}", quoteText(path), text);
      return {{"ok", false}, {"msg", "启动失败: " + text}};
    }
    dlog("提权启动成功(已弹UAC): {}", quoteText(path));
    markLaunchPassed(path);
    return {{"ok", true}, {"msg", "已启动(工具需要管理员权限,请在弹出的 UAC 提示中点「是」)"}};
  }
  return {{"ok", false}, {"msg", "启动失败: " + f.text}};
}

}  // namespace

std::vector<std::string> launchArguments(std::string_view argsTemplate, const std::optional<std::string>& username,
                                         const std::optional<std::string>& password) {
  std::string text(argsTemplate);
  if (username && password) {
    text = replaceAll(std::move(text), "{username}", *username);
    text = replaceAll(std::move(text), "{password}", *password);
  }
  std::vector<std::string> out;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = blankAt(text, i)) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
      i += n;
    } else {
      current += text[i++];
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

void handleToolLaunch(const httpRequest& req, httpResponse& res) { writeJSON(res, launchReply(req.body)); }
