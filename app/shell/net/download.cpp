#include "net/download.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>

#include <zlib.h>

#include "base/textutil.h"
#include "net/curlclient.h"
#include "os/directwrite.h"
#include "os/writebehind.h"

namespace {

using clock = std::chrono::steady_clock;

// Write-behind goes in steps of this size: each step is started as it is
// complete, and the step before it is waited for, so at most about two steps
// of the body wait in memory for the disk.
constexpr long long writeBehindStep = 8LL << 20;

// Parses "bytes FIRST-LAST/TOTAL" (TOTAL may be "*"): the total after the
// last "/" when it is a valid number above 0, and FIRST.
void readContentRange(std::string_view range, long long& total, long long& first) {
  const auto slash = range.rfind('/');
  if (slash != std::string_view::npos) {
    const std::string t(trimBlanks(range.substr(slash + 1)));
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (!t.empty() && end && *end == '\0' && errno == 0 && v > 0) total = v;
  }
  std::string_view r = trimBlanks(range);
  if (r.size() > 6 && asciiLower(r.substr(0, 6)) == "bytes ") {
    const std::string f(trimBlanks(r.substr(6, r.find('-') == std::string_view::npos ? std::string_view::npos
                                                                                      : r.find('-') - 6)));
    char* end = nullptr;
    const long long v = std::strtoll(f.c_str(), &end, 10);
    if (!f.empty() && end && *end == '\0' && v >= 0) first = v;
  }
}

struct transfer {
  const downloadOptions* options = nullptr;
  std::filesystem::path dest;
  headReader heads;
  downloadHead head;
  std::ofstream out;
  // A file that must reach the disk while it arrives goes past the cache
  // where the file system allows it; otherwise through `out`, with
  // write-behind.
  std::unique_ptr<directWriter> direct;
  std::optional<uLong> crc;  // the file's so far, seen beside the direct write
  bool opened = false;
  long long written = 0;
  clock::time_point lastActivity;
  clock::time_point requestSent;
  bool waitingHead = false;
  bool headTimedOut = false;
  bool idleTimedOut = false;
  bool cancelled = false;
  bool statusRefused = false;
  bool headRefused = false;
  std::optional<std::string> fileError;
  std::unique_ptr<writeBehind> behind;
  long long behindStarted = 0;  // the bytes before this were started to the disk
  long long behindSettled = 0;  // the bytes before this are on the disk
  std::optional<std::string> limited;

  bool overLimit(long long inFile, bool atStart) {
    if (!options->limit) return false;
    limited = options->limit(inFile, head.total, atStart);
    return limited.has_value();
  }

  explicit transfer(const downloadOptions& o) : options(&o), heads(o.maxRedirects > 0) {}

  bool cancelRequested() const { return options->cancel && options->cancel->load(std::memory_order_relaxed); }

  bool openFile() {
    const bool truncate = !options->truncate || options->truncate(head);
    const bool durable = options->writeBehind && options->writeBehind(head);
    if (durable) {
      std::function<void(const char*, std::size_t)> observe;
      if (options->checksum && truncate) {
        crc = crc32(0L, Z_NULL, 0);
        observe = [this](const char* data, std::size_t n) {
          crc = crc32(*crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n));
        };
      }
      direct = directWriter::open(dest, truncate, std::move(observe));
      if (!direct) crc.reset();
    }
    if (direct) {
      written = direct->size();
      opened = true;
      return true;
    }
    std::error_code ec;
    if (!truncate) written = static_cast<long long>(std::filesystem::file_size(dest, ec));
    if (ec) written = 0;
    errno = 0;
    out.rdbuf()->pubsetbuf(nullptr, 0);  // chunks are large: straight to the file
    out.open(dest, std::ios::binary | std::ios::out | (truncate ? std::ios::trunc : std::ios::app));
    if (!out) {
      fileError = "open " + dest.string() + ": " + std::generic_category().message(errno ? errno : EIO);
      return false;
    }
    opened = true;
    if (durable) {
      behind = std::make_unique<writeBehind>(dest);
      behindStarted = behindSettled = written;
    }
    return true;
  }

  bool write(const char* data, std::size_t len) {
    if (direct) {
      if (auto ok = direct->append(data, len); !ok) {
        fileError = ok.error();
        return false;
      }
      written += static_cast<long long>(len);
      return true;
    }
    errno = 0;
    out.write(data, static_cast<std::streamsize>(len));
    if (!out) {
      fileError = "write " + dest.string() + ": " + std::generic_category().message(errno ? errno : EIO);
      return false;
    }
    written += static_cast<long long>(len);
    keepWritingBehind();
    return true;
  }

  // Writes what is still held and closes the file; false when that failed.
  bool close() {
    if (direct) {
      auto done = direct->finish();
      direct.reset();
      if (done || fileError) return done.has_value();
      fileError = done.error();
      return false;
    }
    behind.reset();
    errno = 0;
    out.close();
    if (out.fail() && !fileError) {
      fileError = "close " + dest.string() + ": " + std::generic_category().message(errno ? errno : EIO);
      return false;
    }
    return true;
  }

  // After a chunk: the newest complete step goes to the disk, and the one
  // started before it is waited for.
  void keepWritingBehind() {
    if (!behind || written - behindStarted < writeBehindStep) return;
    behind->start(behindStarted, written);
    behind->settle(behindSettled, behindStarted);
    behindSettled = behindStarted;
    behindStarted = written;
  }
};

std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<transfer*>(user);
  const std::size_t len = size * n;
  if (!t->heads.feed(std::string_view(data, len))) return len;
  t->waitingHead = false;
  const responseHead& h = t->heads.head();
  t->head.status = h.status;
  t->head.contentType = h.contentType;
  t->head.contentLength = h.contentLength;
  t->head.contentRange = h.contentRange;
  t->head.total = h.contentLength;
  t->head.firstByte = 0;
  if (!h.contentRange.empty()) {
    long long first = 0;
    readContentRange(h.contentRange, t->head.total, first);
    if (h.status == 206) t->head.firstByte = first;
  }
  const auto& ok = t->options->acceptStatus;
  if (std::find(ok.begin(), ok.end(), h.status) == ok.end()) {
    t->statusRefused = true;
    return 0;
  }
  if (t->options->acceptHead && !t->options->acceptHead(t->head)) {
    t->headRefused = true;
    return 0;
  }
  t->lastActivity = clock::now();
  if (!t->openFile()) return 0;
  if (t->overLimit(t->written, true)) return 0;
  // A body within its bounds: a file written past the cache gets its size at
  // once, so the disk can take several blocks of it at a time.
  if (t->direct && t->written == 0 && t->head.contentLength > 0) t->direct->expect(t->head.contentLength);
  if (t->options->onBodyStart) t->options->onBodyStart(t->head);
  return len;
}

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<transfer*>(user);
  const std::size_t len = size * n;
  if (!t->opened) return len;  // the body of a followed or interim response
  if (t->cancelRequested()) {
    t->cancelled = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (t->overLimit(t->written + static_cast<long long>(len), false)) return CURL_WRITEFUNC_ERROR;
  if (!t->write(data, len)) return CURL_WRITEFUNC_ERROR;
  t->lastActivity = clock::now();
  if (t->options->onProgress) t->options->onProgress(t->written, t->head.total);
  return len;
}

// Called when a connection is ready and the request is about to be sent
// (once per request, redirects included): the head limit starts here.
int onRequest(void* user, char*, char*, int, int) {
  auto* t = static_cast<transfer*>(user);
  t->requestSent = clock::now();
  t->waitingHead = true;
  return CURL_PREREQFUNC_OK;
}

// At least once a second while the transfer runs.
int onTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<transfer*>(user);
  const auto now = clock::now();
  if (t->cancelRequested()) {
    t->cancelled = true;
    return 1;
  }
  if (t->waitingHead && now - t->requestSent > t->options->headTimeout) {
    t->headTimedOut = true;
    return 1;
  }
  if (now - t->lastActivity > t->options->idleTimeout) {
    t->idleTimedOut = true;
    return 1;
  }
  return 0;
}

}  // namespace

bool validProxyUrl(const std::string& proxy) { return proxy.empty() || curlParsesUrl(proxy); }

std::expected<downloadResult, downloadError> downloadToFile(const std::string& url, const std::filesystem::path& dest,
                                                            const downloadOptions& options) {
  downloadError err;
  char errbuf[CURL_ERROR_SIZE] = {};
  const curlFunctions* lib = nullptr;
  const auto handle = newGetHandle(url, options.maxRedirects, options.proxy, errbuf, &lib);
  if (!handle) {
    err.detail = handle.error();
    return std::unexpected(err);
  }
  if (!validProxyUrl(options.proxy)) {
    err.detail = "invalid proxy address " + options.proxy;
    return std::unexpected(err);
  }
  CURL* curl = handle->get();
  transfer t(options);
  t.dest = dest;
  t.lastActivity = clock::now();
  const std::string range = options.rangeFrom ? std::to_string(*options.rangeFrom) + "-" : std::string();

  lib->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  if (options.ipv4Only) lib->easy_setopt(curl, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
  lib->easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  lib->easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 30L);
  lib->easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 30L);
  lib->easy_setopt(curl, CURLOPT_USERAGENT, options.userAgent.c_str());
  if (!range.empty()) lib->easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  lib->easy_setopt(curl, CURLOPT_BUFFERSIZE, 65536L);
  if (!options.caFile.empty()) {
    const std::string ca = options.caFile.string();
    lib->easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  }
  lib->easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  lib->easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  lib->easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  lib->easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  lib->easy_setopt(curl, CURLOPT_PREREQFUNCTION, onRequest);
  lib->easy_setopt(curl, CURLOPT_PREREQDATA, &t);
  lib->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  lib->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTick);
  lib->easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

  const CURLcode rc = lib->easy_perform(curl);

  const bool closeFailed = t.opened && !t.close();
  err.status = t.head.status;
  err.written = t.written;
  if (rc == CURLE_OK && t.heads.complete() && t.opened && !closeFailed)
    return downloadResult{std::move(t.head), t.written,
                          t.crc ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*t.crc)) : std::nullopt};

  err.detail = errbuf[0] ? std::string(errbuf) : std::string(lib->easy_strerror(rc));
  if (t.cancelled) {
    err.kind = downloadFailure::cancelled;
    err.detail = "cancelled";
  } else if (t.limited) {
    err.kind = downloadFailure::limit;
    err.detail = *t.limited;
  } else if (t.fileError) {
    err.kind = downloadFailure::file;
    err.detail = *t.fileError;
  } else if (t.headRefused) {
    err.kind = downloadFailure::refused;
    err.detail = "reply refused";
  } else if (t.statusRefused) {
    err.kind = downloadFailure::status;
    err.detail = "HTTP " + std::to_string(t.head.status);
  } else if (!t.heads.complete()) {
    err.kind = downloadFailure::connect;
    if (t.headTimedOut) err.detail = "no response head in time";
    if (t.idleTimedOut) err.detail = "no progress in time";
  } else {
    err.kind = downloadFailure::interrupted;
    if (t.idleTimedOut) err.detail = "no progress in time";
  }
  return std::unexpected(err);
}
