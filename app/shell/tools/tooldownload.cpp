#include "tools/tooldownload.h"

#include <httplib.h>

#include <fstream>
#include <map>
#include <shared_mutex>
#include <thread>

#include "base/reply.h"
#include "base/requestbody.h"
#include "base/textutil.h"
#include "logs/debuglog.h"
#include "logs/format.h"
#include "net/download.h"
#include "net/proxy.h"
#include "os/datahome.h"
#include "os/paths.h"
#include "os/privatefile.h"
#include "tools/running.h"
#include "tools/toolpath.h"
#include "tools/unzip.h"

using namespace std::chrono_literals;

void dlState::set(std::string_view newPhase) {
  std::lock_guard lock(mu);
  phase = std::string(newPhase);
}

nlohmann::json dlState::progress() {
  std::lock_guard lock(mu);
  return {{"known", true}, {"downloading", downloading}, {"phase", phase}, {"percent", percent},
          {"total", total}, {"written", written},         {"done", done},   {"error", error}};
}

namespace {

// The tool state map: one state per tool key, replaced by the next accepted
// download of that key, never removed.
std::shared_mutex mapLock;
std::map<std::string, std::shared_ptr<dlState>> toolStates;

// One lock per tool folder, held while a download uses the folder's
// temporary file, so that two tools sharing a folder never write it at once.
std::mutex folderLocksLock;
std::map<std::string, std::shared_ptr<std::mutex>> folderLocks;

std::shared_ptr<std::mutex> folderLock(const std::string& folder) {
  std::string key = cleanPath(folder, nativePathStyle);
  if (nativePathStyle == pathStyle::windows) key = lowerText(key);
  std::lock_guard lock(folderLocksLock);
  auto& m = folderLocks[key];
  if (!m) m = std::make_shared<std::mutex>();
  return m;
}

std::string lowerAsciiText(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string withNativeSeparators(std::string_view s) {
  std::string out(s);
  const char other = nativePathStyle == pathStyle::windows ? '/' : '\\';
  const char sep = nativePathStyle == pathStyle::windows ? '\\' : '/';
  for (char& c : out)
    if (c == other) c = sep;
  return out;
}

// The record beside a partial temporary file that a later download of the
// same tool from the same address continues.
struct resumeRecord {
  std::string toolKey, url;
  long long total = 0;
};

std::filesystem::path recordPath(const std::filesystem::path& temp) {
  auto p = temp;
  p += ".resume";
  return p;
}

std::optional<resumeRecord> readRecord(const std::filesystem::path& temp) {
  const auto text = readWholeFile(recordPath(temp));
  if (!text) return std::nullopt;
  const auto doc = nlohmann::json::parse(*text, nullptr, false);
  resumeRecord r;
  long long total = 0;
  if (!doc.is_object() || !textMember(doc, "tool_key", r.toolKey) || !textMember(doc, "url", r.url) ||
      !intMember(doc, "total", total))
    return std::nullopt;
  r.total = total;
  return r;
}

void writeRecord(const std::filesystem::path& temp, const resumeRecord& r) {
  std::ofstream(recordPath(temp), std::ios::binary | std::ios::trunc)
      << nlohmann::json{{"tool_key", r.toolKey}, {"url", r.url}, {"total", r.total}}.dump();
}

void removeQuietly(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

// Downloaded programs must be runnable where the system asks for it (Linux);
// elsewhere this changes nothing.
void markExecutable(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::permissions(p,
                               std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add, ec);
}

}  // namespace

std::shared_ptr<dlState> toolDownloadState(const std::string& toolKey) {
  std::shared_lock lock(mapLock);
  const auto it = toolStates.find(toolKey);
  return it == toolStates.end() ? nullptr : it->second;
}

bool isFileLocked(std::string_view errorText) {
  if (errorText.empty()) return false;
  const std::string s = lowerText(errorText);
  // The system's texts for a file held open by a running program, in English
  // and Chinese ("access denied" and "sharing violation" as Wine words them).
  for (const char* marker : {"being used by another process", "正在使用此文件", "另一个程序", "access is denied",
                             "拒绝访问", "access denied", "sharing violation"})
    if (s.find(marker) != std::string::npos) return true;
  return false;
}

bool isArchiveDownload(std::string_view url, std::string_view contentType) {
  const std::string u = lowerAsciiText(url);
  if (u.ends_with(".zip")) return true;
  return contentType.find("zip") != std::string_view::npos && !u.ends_with(".exe");
}

std::expected<std::string, std::string> downloadOnce(const std::string& url, const std::filesystem::path& dest,
                                                     dlState& state, const std::string& proxy, resumePoint resume) {
  downloadOptions o;
  o.proxy = proxy;
  o.ipv4Only = true;
  o.connectTimeout = 10s;
  o.headTimeout = 12s;
  o.idleTimeout = 15s;
  o.maxRedirects = 10;
  o.userAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";
  o.rangeFrom = resume.from > 0 ? resume.from : 0;
  const auto continues = [resume](const downloadHead& h) {
    return resume.from > 0 && h.status == 206 && h.firstByte == resume.from && h.total == resume.total;
  };
  // A 206 that does not continue the file holds the wrong bytes; a 200 is the
  // whole file from its start. A 416 to a continuation says the file at the
  // address is no longer than the part kept: it changed, so start again.
  if (resume.from > 0) o.acceptStatus.push_back(416);
  o.acceptHead = [resume, continues](const downloadHead& h) {
    return !(resume.from > 0 && (h.status == 416 || (h.status == 206 && !continues(h))));
  };
  o.truncate = [continues](const downloadHead& h) { return !continues(h); };
  o.onBodyStart = [&state, continues](const downloadHead& h) {
    std::lock_guard lock(state.mu);
    if (!continues(h)) {
      state.written = 0;
      state.percent = 0;
    }
    state.total = h.total;
    state.phase = "data";
  };
  o.onProgress = [&state](long long written, long long total) {
    std::lock_guard lock(state.mu);
    state.written = written;
    if (total > 0) state.percent = static_cast<int>(written * 100 / total);
  };
  const auto r = downloadToFile(url, dest, o);
  if (r) return r->head.contentType;
  switch (r.error().kind) {
    case downloadFailure::connect:
    case downloadFailure::cancelled:
      return std::unexpected(std::string("连接下载服务器失败"));
    case downloadFailure::status:
      return std::unexpected(fmt::format("下载失败 HTTP {}", r.error().status));
    case downloadFailure::refused:
      return std::unexpected(std::string("续传不被接受"));
    case downloadFailure::file:
      return std::unexpected(r.error().detail);
    case downloadFailure::interrupted:
      break;
  }
  return std::unexpected(fmt::format("下载中断(已下载 {}MB,可能被安全软件拦截)",
                                     oneDecimal(static_cast<double>(r.error().written) / 1048576.0)));
}

std::expected<void, std::string> placeDownloadedFile(const std::filesystem::path& temp,
                                                     const std::filesystem::path& target) {
  markExecutable(temp);
  // On the disk before it replaces anything, and then one step: the old main
  // file is replaced only by a complete new one, and stays in place when the
  // replace fails.
  if (auto s = syncFile(temp); !s) return std::unexpected(s.error());
  return replaceFile(temp, target);
}

std::expected<void, std::string> downloadInstall(const std::string& url, const std::string& installDir,
                                                 const std::string& exePath, dlState& state,
                                                 const std::string& toolKey,
                                                 const std::filesystem::path& shellFolder) {
  const char sep = nativePathStyle == pathStyle::windows ? '\\' : '/';
  const std::string folderText =
      cleanPath(pathText(shellFolder) + sep + withNativeSeparators(installDir), nativePathStyle);
  const std::filesystem::path folder = pathFromText(folderText);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    dlog("下载失败: 建目录失败 {} 错误={}", quoteText(folderText), vText(ec));
    return std::unexpected(ec.message());
  }
  const auto lock = folderLock(folderText);
  std::unique_lock folderHeld(*lock);
  const std::filesystem::path temp = folder / ".download_tmp";

  // A partial file that an earlier failed download of this tool left, from
  // the same address and with a known size, is continued.
  resumePoint resume;
  if (const auto rec = readRecord(temp); rec && rec->toolKey == toolKey && rec->url == url && rec->total > 0) {
    const auto have = static_cast<long long>(std::filesystem::file_size(temp, ec));
    if (!ec && have > 0 && have < rec->total) resume = {have, rec->total};
  }
  removeQuietly(recordPath(temp));
  if (resume.from > 0) {
    dlog("下载续传: url={} 已有{}字节", url, resume.from);
    std::lock_guard l(state.mu);
    state.written = resume.from;
    state.total = resume.total;
    state.percent = static_cast<int>(resume.from * 100 / resume.total);
  }

  state.set("direct");
  auto got = downloadOnce(url, temp, state, "", resume);
  if (!got && resume.from > 0 && got.error() == "续传不被接受") {
    dlog("下载续传: 服务器未接续, 从头下载 url={}", url);
    {
      std::lock_guard l(state.mu);
      state.written = 0;
      state.percent = 0;
    }
    got = downloadOnce(url, temp, state, "");
  }
  if (!got) {
    const std::string directError = got.error();
    dlog("下载直连通道失败: url={} 错误={}", url, directError);
    const std::string proxy = systemProxy();
    if (!proxy.empty()) {
      state.set("proxy");
      removeQuietly(temp);
      got = downloadOnce(url, temp, state, proxy);
      if (!got) dlog("下载代理通道失败: 代理={} 错误={}", proxy, got.error());
    }
    if (!got) {
      // The partial file stays for the next download of this tool to continue.
      long long total = 0;
      {
        std::lock_guard l(state.mu);
        total = state.total;
      }
      const auto have = static_cast<long long>(std::filesystem::file_size(temp, ec));
      if (!ec && total > 0 && have > 0 && have < total) writeRecord(temp, {toolKey, url, total});
      return std::unexpected(directError);
    }
  }

  // From here on the temporary file goes when this returns.
  struct tempRemover {
    std::filesystem::path p;
    ~tempRemover() { removeQuietly(p); }
  } remover{temp};

  if (isArchiveDownload(url, *got)) {
    if (auto r = unzipTo(temp, folder); !r) {
      dlog("解压安装失败: {} → {} 错误={}", quoteText(pathText(temp)), quoteText(folderText), r.error());
      return std::unexpected(r.error());
    }
    dlog("解压安装完成: {}", quoteText(folderText));
    const std::string main = joinToolPath(pathText(shellFolder), installDir, exePath, nativePathStyle);
    if (!main.empty() && fileExists(main)) markExecutable(pathFromText(main));
    return {};
  }

  const std::string target = joinToolPath(pathText(shellFolder), installDir, exePath, nativePathStyle);
  long long written = 0;
  {
    std::lock_guard l(state.mu);
    written = state.written;
  }
  if (auto r = placeDownloadedFile(temp, pathFromText(target)); !r) {
    dlog("下载归位失败: {} → {} 错误={}", quoteText(pathText(temp)), quoteText(target), r.error());
    if (isFileLocked(r.error())) return std::unexpected(std::string("工具正在运行导致无法替换,请先关闭工具窗口再点击下载"));
    return std::unexpected(r.error());
  }
  dlog("下载归位成功: {} ({}字节)", quoteText(target), written);
  return {};
}

namespace {

void runDownloadTask(std::shared_ptr<dlState> state, std::string toolKey, std::string url, std::string installDir,
                     std::string exePath) {
  dlog("工具下载开始: {} url={} dir={} exe={}", quoteText(toolKey), url, quoteText(installDir), quoteText(exePath));
  std::expected<void, std::string> r;
  if (const auto shell = dataHome()) {
    r = downloadInstall(url, installDir, exePath, *state, toolKey, *shell);
  } else {
    dlog("下载失败: 无法定位自身进程 错误={}", "executable path unknown");
    r = std::unexpected(std::string("executable path unknown"));
  }
  std::lock_guard lock(state->mu);
  if (!r) {
    state->error = r.error();
    dlog("工具下载失败: {} 错误={}", quoteText(toolKey), r.error());
  } else {
    state->done = true;
    dlog("工具下载完成: {} → {}", quoteText(toolKey), withNativeSeparators(installDir + "/" + exePath));
  }
  state->downloading = false;
}

nlohmann::json refusal(const char* msg) { return {{"ok", false}, {"msg", msg}}; }

nlohmann::json toolDownloadReply(std::string_view body) {
  const auto doc = nlohmann::json::parse(body, nullptr, false);
  std::string toolKey, url, installDir, exePath;
  bool isUpdate = false, force = false;
  if (!doc.is_object() || !textMember(doc, "tool_key", toolKey) || !textMember(doc, "url", url) ||
      !textMember(doc, "install_dir", installDir) || !textMember(doc, "exe_path", exePath) ||
      !boolMember(doc, "is_update", isUpdate) || !boolMember(doc, "force", force) || toolKey.empty() ||
      url.empty() || installDir.empty() || exePath.empty() || installDir.find("..") != std::string::npos ||
      exePath.find("..") != std::string::npos)
    return refusal("参数错误");

  if (isUpdate) {
    if (const auto shell = dataHome()) {
      const std::string path = joinToolPath(pathText(*shell), installDir, exePath, nativePathStyle);
      instanceList pids = path.empty() ? instanceList{} : runningPIDsByPath(path);
      if (!pids.empty() && !force) {
        dlog("工具更新拦截: 目标正在运行 {} pid={}", quoteText(path), pidListText(pids));
        return {{"ok", false}, {"running", true}, {"msg", "工具正在运行"}};
      }
      if (!pids.empty()) {
        const int ended = killPIDs(pids);
        dlog("工具更新前自动关闭: {} 命中{}个 结束{}个", quoteText(path), pids.size(), ended);
        std::this_thread::sleep_for(500ms);
        pids = runningPIDsByPath(path);
        if (!pids.empty()) {
          dlog("工具更新拦截: 自动关闭失败 {} 剩余pid={}", quoteText(path), pidListText(pids));
          return {{"ok", false},
                  {"running", true},
                  {"msg", "未能自动关闭运行中的工具(可能权限不足),请手动关闭后重试"}};
        }
      }
    }
  }

  auto state = std::make_shared<dlState>();
  state->downloading = true;
  {
    std::unique_lock lock(mapLock);
    if (const auto it = toolStates.find(toolKey); it != toolStates.end()) {
      std::lock_guard stateLock(it->second->mu);
      if (it->second->downloading) return refusal("正在下载中,请稍候");
    }
    toolStates[toolKey] = state;
  }
  std::thread(runDownloadTask, state, toolKey, url, installDir, exePath).detach();
  return {{"ok", true}};
}

}  // namespace

void handleToolDownload(const httplib::Request& req, httplib::Response& res) {
  writeJSON(res, toolDownloadReply(req.body));
}

void handleToolDlProgress(const httplib::Request& req, httplib::Response& res) {
  const auto state = toolDownloadState(req.get_param_value("tool_key"));
  if (!state) {
    writeJSON(res, {{"known", false}});
    return;
  }
  // The state's mutex is held while the reply is made, so it shows one moment.
  writeJSON(res, state->progress());
}
