#include "progress/transfer.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "net/download.h"
#include "net/httpget.h"
#include "os/paths.h"

namespace {

// Shared by the start-up thread and the worker; every field under `m`.
struct transferState {
  std::mutex m;
  bool decided = false;   // the body started, or the request ended before it
  long status = 0;
  long long declared = -1;
  std::optional<std::string> requestError, openError;
  bool statusRefused = false;
  long long done = 0, shown = 0;
  std::optional<std::string> err;
  bool cancelled = false, finished = false;
  std::atomic<bool> stop{false};  // the worker's cancel flag, set with `cancelled`
};

// The worker: the streaming download, its head and progress told through the state.
void work(transferState& st, const std::string& url, const std::filesystem::path& dest,
          std::chrono::milliseconds limit) {
  downloadOptions opt;
  opt.proxy = proxyFromEnvironment(url);
  // The limit bounds each wait (for the head, or for the next chunk), not the
  // whole transfer: the runtime is about 200 MB, and on a slow line a download
  // that keeps moving must not be cut off at the limit.
  opt.connectTimeout = std::min<std::chrono::milliseconds>(limit, std::chrono::seconds(30));
  opt.headTimeout = limit;
  opt.idleTimeout = limit;
  opt.acceptStatus = {200};
  opt.cancel = &st.stop;
  opt.onBodyStart = [&](const downloadHead& head) {
    std::lock_guard lock(st.m);
    st.status = head.status;
    st.declared = head.contentLength;
    st.decided = true;
  };
  opt.onProgress = [&](long long written, long long) {
    std::lock_guard lock(st.m);
    st.done = written;
  };
  const auto r = downloadToFile(url, dest, opt);
  std::lock_guard lock(st.m);
  if (r) {
    st.done = r->written;
  } else {
    const auto& e = r.error();
    st.status = e.status;
    st.done = e.written;
    if (!st.decided) {
      // Nothing of the body came: the request, its status or the file failed.
      if (e.kind == downloadFailure::status) st.statusRefused = true;
      else if (e.kind == downloadFailure::file) st.openError = e.detail;
      else if (e.kind != downloadFailure::cancelled) st.requestError = "GET " + url + ": " + e.detail;
    } else if (e.kind != downloadFailure::cancelled && !st.cancelled) {
      st.err = e.detail;
    }
  }
  st.decided = true;
  st.finished = true;  // last: the file is closed by now
}

}  // namespace

std::string megabytes(long long bytes) { return fmt::format("{:.1f}", static_cast<double>(bytes) / 1048576.0); }

transferResult transferToFile(const std::string& url, const std::filesystem::path& dest,
                              std::chrono::milliseconds timeout, const transferTexts& texts, const transferUi& ui,
                              const std::function<void(bool, long long)>& onDialog) {
  using namespace std::chrono_literals;
  transferState st;
  std::thread worker(work, std::ref(st), url, dest, timeout);
  transferResult r;

  // The request and its headers; the queue keeps moving meanwhile.
  for (;;) {
    ui.pump();
    {
      std::lock_guard lock(st.m);
      if (st.decided) {
        r.status = st.status;
        r.declaredLength = st.declared;
        if (st.requestError) {
          r.failure = transferFailure::request;
          r.error = *st.requestError;
        } else if (st.statusRefused) {
          r.failure = transferFailure::status;
        } else if (st.openError) {
          r.failure = transferFailure::open;
          r.error = *st.openError;
        }
        break;
      }
    }
    std::this_thread::sleep_for(5ms);
  }
  if (r.failure != transferFailure::none) {
    worker.join();
    return r;
  }

  std::unique_ptr<progressDialog> dlg = ui.newDialog();
  r.withDialog = dlg != nullptr;
  if (onDialog) onDialog(r.withDialog, r.declaredLength);
  if (dlg) {
    dlg->start(texts.title, texts.cancelText);
    dlg->setLine(texts.firstLine(r.declaredLength));
    for (;;) {
      ui.pump();
      bool cancelled, finished, failed;
      long long done, shown;
      {
        std::lock_guard lock(st.m);
        cancelled = st.cancelled;
        failed = st.err.has_value();
        done = st.done;
        shown = st.shown;
        finished = st.finished;
      }
      // Cancel counts only while the transfer is still going.
      if (!failed && !cancelled && !finished && dlg->cancelled()) {
        std::lock_guard lock(st.m);
        st.cancelled = true;
        st.stop = true;
      }
      if (done != shown) {
        {
          std::lock_guard lock(st.m);
          st.shown = done;
        }
        if (r.declaredLength <= 0) {
          dlg->setLine(texts.lineUnknown(done));
        } else {
          dlg->setProgress(static_cast<std::uint64_t>(done), static_cast<std::uint64_t>(r.declaredLength));
          dlg->setLine(texts.lineKnown(done, r.declaredLength));
        }
      }
      if (finished) break;
      std::this_thread::sleep_for(50ms);
    }
    dlg->stop();
  }
  worker.join();
  std::lock_guard lock(st.m);
  r.done = st.done;
  if (st.cancelled) {
    r.failure = transferFailure::cancelled;
  } else if (st.err) {
    r.failure = transferFailure::body;
    r.error = *st.err;
  }
  return r;
}

downloadOutcome downloadWithProgress(const std::string& url, const std::filesystem::path& dest,
                                    const std::string& title, const transferUi& ui) {
  transferTexts texts;
  texts.title = title;
  texts.cancelText = "正在取消下载...";
  texts.firstLine = [](long long declared) {
    return declared <= 0 ? std::string("正在下载...") : fmt::format("正在下载(共 {} MB)...", megabytes(declared));
  };
  texts.lineUnknown = [](long long done) { return fmt::format("已下载 {} MB ...", megabytes(done)); };
  texts.lineKnown = [](long long done, long long total) {
    return fmt::format("已下载 {} MB / {} MB", megabytes(done), megabytes(total));
  };
  const auto r = transferToFile(url, dest, std::chrono::seconds(600), texts, ui);
  switch (r.failure) {
    case transferFailure::none: return {r.done, std::nullopt};
    case transferFailure::request:
    case transferFailure::open: return {0, r.error};
    case transferFailure::status: return {0, fmt::format("服务器返回 HTTP {}(文件不存在或地址失效)", r.status)};
    case transferFailure::body: return {r.done, r.error};
    case transferFailure::cancelled: return {r.done, std::string("已取消下载")};
  }
  return {r.done, r.error};
}
