#include "tools/downloadroutes.h"

#include <optional>
#include <thread>

#include "base/httprecord.h"
#include "base/reply.h"
#include "base/requestbody.h"
#include "logs/debuglog.h"
#include "logs/format.h"
#include "os/datahome.h"
#include "os/paths.h"
#include "tools/running.h"
#include "tools/tooldownload.h"
#include "tools/toolpath.h"

using namespace std::chrono_literals;

namespace {

std::expected<void, std::string> installInShellFolder(const toolJob& job, dlState& state) {
  const auto shell = dataHome();
  if (!shell) {
    dlog("下载失败: 无法定位自身进程 错误={}", "executable path unknown");
    return std::unexpected(std::string("executable path unknown"));
  }
  return downloadInstall(job, state, *shell);
}

// The outcome goes into the state before `downloading` is cleared, so a
// poller that sees the download ended sees how it ended.
void endTask(dlState& state, const toolJob& job, const std::expected<void, std::string>& r) {
  std::lock_guard lock(state.mu);
  if (!r) {
    state.error = r.error();
    state.cancelled = state.cancel.load() && r.error() == cancelledText;
    dlog("工具下载失败: {} 错误={}", quoteText(job.toolKey), r.error());
  } else {
    state.done = true;
    dlog("工具下载完成: {} → {}", quoteText(job.toolKey), withSeparators(job.installDir + "/" + job.exePath));
  }
  state.downloading = false;
}

void runDownloadTask(std::shared_ptr<dlState> state, toolJob job) {
  dlog("工具下载开始: {} url={} dir={} exe={}", quoteText(job.toolKey), job.url, quoteText(job.installDir),
       quoteText(job.exePath));
  endTask(*state, job, installInShellFolder(job, *state));
}

nlohmann::json runningRefusal(const char* msg) { return {{"ok", false}, {"running", true}, {"msg", msg}}; }

// The request's job; nothing when a field is missing, of the wrong type or
// empty, or a path names "..". Values are used as sent.
std::optional<toolJob> readToolJob(std::string_view body) {
  const auto doc = nlohmann::json::parse(body, nullptr, false);
  toolJob job;
  if (!doc.is_object() || !textMember(doc, "tool_key", job.toolKey) || !textMember(doc, "url", job.url) ||
      !textMember(doc, "install_dir", job.installDir) || !textMember(doc, "exe_path", job.exePath) ||
      !boolMember(doc, "is_update", job.isUpdate) || !boolMember(doc, "force", job.force) || job.toolKey.empty() ||
      job.url.empty() || job.installDir.empty() || job.exePath.empty() ||
      job.installDir.find("..") != std::string::npos || job.exePath.find("..") != std::string::npos)
    return std::nullopt;
  return job;
}

// An update must not replace a running tool: the refusal when copies run
// and are not to be ended, or could not be ended; nothing otherwise.
std::optional<nlohmann::json> runningUpdateRefusal(const toolJob& job) {
  if (!job.isUpdate) return std::nullopt;
  const auto shell = dataHome();
  if (!shell) return std::nullopt;
  const std::string path = joinToolPath(pathText(*shell), job.installDir, job.exePath, nativePathStyle);
  instanceList pids = path.empty() ? instanceList{} : runningPIDsByPath(path);
  if (pids.empty()) return std::nullopt;
  if (!job.force) {
    dlog("工具更新拦截: 目标正在运行 {} pid={}", quoteText(path), pidListText(pids));
    return runningRefusal("工具正在运行");
  }
  const int ended = killPIDs(pids);
  dlog("工具更新前自动关闭: {} 命中{}个 结束{}个", quoteText(path), pids.size(), ended);
  std::this_thread::sleep_for(500ms);
  pids = runningPIDsByPath(path);
  if (pids.empty()) return std::nullopt;
  dlog("工具更新拦截: 自动关闭失败 {} 剩余pid={}", quoteText(path), pidListText(pids));
  return runningRefusal("未能自动关闭运行中的工具(可能权限不足),请手动关闭后重试");
}

nlohmann::json toolDownloadReply(std::string_view body) {
  const auto job = readToolJob(body);
  if (!job) return refusal("参数错误");
  if (const auto why = toolFolderProblemHere(job->installDir, job->exePath)) {
    dlog("工具下载拦截: dir={} exe={} 原因={}", quoteText(job->installDir), quoteText(job->exePath), *why);
    return refusal("参数错误");
  }
  if (auto refused = runningUpdateRefusal(*job)) return std::move(*refused);
  auto state = shellDownloadStates().begin(job->toolKey);
  if (!state) return refusal("正在下载中,请稍候");
  std::thread(runDownloadTask, std::move(state), *job).detach();
  return {{"ok", true}};
}

}  // namespace

void handleToolDownload(const httpRequest& req, httpResponse& res) {
  writeJSON(res, toolDownloadReply(req.body));
}

void handleToolDlCancel(const httpRequest& req, httpResponse& res) {
  const std::string key = req.get_param_value("tool_key");
  if (!shellDownloadStates().cancel(key)) {
    writeJSON(res, refusal("没有正在进行的下载"));
    return;
  }
  dlog("工具下载取消请求: {}", quoteText(key));
  writeJSON(res, {{"ok", true}});
}

void handleToolDlProgress(const httpRequest& req, httpResponse& res) {
  const auto state = toolDownloadState(req.get_param_value("tool_key"));
  if (!state) {
    writeJSON(res, {{"known", false}});
    return;
  }
  // The state's mutex is held while the reply is made, so it shows one moment.
  writeJSON(res, state->progress());
}
