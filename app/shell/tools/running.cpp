#include "tools/running.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/textutil.h"
#include "logs/debuglog.h"
#include "os/paths.h"
#include "os/process.h"
#include "tools/toolpath.h"

namespace {

// The file name part of a path of either separator.
std::string_view fileNamePart(std::string_view path) {
  const auto sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

}  // namespace

bool sameFile(std::string_view a, std::string_view b) {
  if (samePath(a, b)) return true;
  const auto ia = fileIdentity(pathFromText(a));
  if (!ia) return false;
  const auto ib = fileIdentity(pathFromText(b));
  return ib && *ia == *ib;
}

instanceList runningInstances(std::string_view toolPath) {
  const std::uint32_t self = currentProcessId();
  const std::string name = lowerText(fileNamePart(toolPath));
  const auto all = processSnapshot();
  if (!all) {
    dlog("启动工具: 进程快照失败, 跳过运行检测");
    return {};
  }
  instanceList out;
  for (const auto& p : *all) {
    if (p.exeName.empty() || p.pid == self || lowerText(p.exeName) != name) continue;
    const auto image = processImagePath(p.pid);
    if (!image || image->empty()) continue;
    if (sameFile(pathText(*image), toolPath)) out.push_back(p.pid);
  }
  return out;
}

instanceList runningPIDsByPath(std::string_view toolPath) {
  const std::uint32_t self = currentProcessId();
  instanceList out;
  for (const auto& p : listProcesses()) {
    if (p.pid == 0 || p.pid == self) continue;
    const auto image = processImagePath(p.pid);
    if (image && !image->empty() && samePath(pathText(*image), toolPath)) out.push_back(p.pid);
  }
  return out;
}

int postCloseToWindows(std::uint32_t pid) { return askProcessToClose(pid); }

std::size_t waitPidsExit(const instanceList& pids, std::chrono::milliseconds limit) {
  return waitProcessesExit(pids, limit);
}

instanceList closeInstances(std::string_view toolPath, const instanceList& pids, std::chrono::milliseconds limit) {
  for (const auto pid : pids) {
    const int asked = postCloseToWindows(pid);
    dlog("启动工具: 请求实例 {} 关闭(已向 {} 个窗口发送关闭消息)", pid, asked);
  }
  waitPidsExit(pids, limit);
  const instanceList left = runningInstances(toolPath);
  if (left.empty()) return {};
  for (const auto pid : left) {
    if (terminateProcess(pid) == terminateResult::noAccess) continue;  // skipped silently; the final scan tells
    dlog("启动工具: 实例 {} 未自行退出, 强制结束", pid);
  }
  waitPidsExit(left, std::chrono::seconds(5));
  return runningInstances(toolPath);
}

closeOutcome closeRunningByAction(std::string_view toolPath) {
  const instanceList found = runningInstances(toolPath);
  if (found.empty()) return closeOutcome::closed;
  dlog("启动工具: 用户选择关闭运行实例 {}", pidListText(found));
  const instanceList left = closeInstances(toolPath, found, std::chrono::seconds(5));
  if (!left.empty()) {
    dlog("启动工具: 仍有 {} 个实例无法关闭", left.size());
    return closeOutcome::stuck;
  }
  dlog("启动工具: 运行中的实例已全部关闭");
  return closeOutcome::closed;
}

int killPIDs(const instanceList& pids) {
  int ended = 0;
  for (const auto pid : pids)
    if (terminateProcess(pid) == terminateResult::ended) ++ended;
  return ended;
}

std::string pidListText(const instanceList& pids) {
  return fmt::format("[{}]", fmt::join(pids, " "));
}

launchVerdict launchGateTable::check(std::string_view toolPath, clock::time_point now) {
  std::lock_guard lock(m_);
  const std::string key = pathKey(toolPath);
  if (const auto it = verdicts_.find(key); it != verdicts_.end() && now - it->second.at < launchGateReuse)
    return it->second;
  const bool running = scan_(toolPath) > 0;
  launchVerdict v{now, running ? "running" : "", !running};
  verdicts_[key] = v;
  return v;
}

void launchGateTable::markPassed(std::string_view toolPath, clock::time_point now) {
  std::lock_guard lock(m_);
  verdicts_[pathKey(toolPath)] = launchVerdict{now, "", true};
}

namespace {

launchGateTable& shellGate() {
  static launchGateTable gate([](std::string_view p) { return runningInstances(p).size(); });
  return gate;
}

}  // namespace

launchVerdict launchGate(std::string_view toolPath) { return shellGate().check(toolPath); }
void markLaunchPassed(std::string_view toolPath) { shellGate().markPassed(toolPath); }
