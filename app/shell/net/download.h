// A streaming HTTP GET into a file, on the shell's libcurl client
// (net/curlclient.h): the body goes to disk chunk by chunk as it arrives,
// with progress after every chunk, cancellation, a connect limit, a limit for
// the response head and an idle watchdog, and an optional proxy.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct downloadHead {
  long status = 0;
  std::string contentType;      // as sent, empty when absent
  long long contentLength = -1; // -1 when absent
  std::string contentRange;     // as sent, empty when absent
  // The size of the whole file: the Content-Length, replaced by the number
  // after the last "/" of a Content-Range when that is a valid number above
  // 0; -1 when neither tells.
  long long total = -1;
  // The first byte this body holds, from a "bytes FIRST-LAST/…" Content-Range
  // of a 206 reply; 0 otherwise.
  long long firstByte = 0;
};

struct downloadOptions {
  // "" for a direct connection: no proxy of any kind, not even the
  // environment's. Otherwise every request goes through this proxy URL.
  std::string proxy;
  std::chrono::milliseconds connectTimeout{10000};
  // From the moment the request is sent until the final response's head has
  // arrived.
  std::chrono::milliseconds headTimeout{12000};
  // The attempt ends after this long without progress: the timer runs from
  // the start, and is reset when the head arrives and after every chunk.
  std::chrono::milliseconds idleTimeout{15000};
  long maxRedirects = 10;        // headers set here are kept across them
  bool ipv4Only = false;
  std::string userAgent = "Ostrakit";
  // The Range header's "FIRST-" (for "Range: bytes=FIRST-"); nothing sends none.
  std::optional<long long> rangeFrom;
  // Statuses whose body is written; any other final status fails with
  // downloadFailure::status before the file is touched.
  std::vector<long> acceptStatus{200, 206};
  // With the head of the final response, before the file is opened: return
  // false to append to the existing file instead of truncating it. Resuming
  // callers decide here from the Content-Range whether this body continues
  // the file. Default: always truncate.
  std::function<bool(const downloadHead&)> truncate;
  // With the head of the final response, after its status was accepted:
  // return false to refuse this reply (downloadFailure::refused), e.g. a 206
  // whose range does not continue the file. Default: accept.
  std::function<bool(const downloadHead&)> acceptHead;
  // With the head of the final response, when the file is open: return true
  // to put the body on the disk while it arrives, for a file that is flushed
  // before it replaces another one, so that flush finds little left to do:
  // written past the system's cache where the file system allows it, and
  // through the cache with write-behind where it does not. Default: leave it
  // to the system.
  std::function<bool(const downloadHead&)> writeBehind;
  // With writeBehind: the CRC-32 (zlib's) of the file is computed beside the
  // write, when the body fills the file from its first byte and the file is
  // written past the cache (`downloadResult::crc32`). Otherwise the caller
  // reads the file back, from the cache.
  bool checksum = false;
  // When the file is open and the body starts (`head` as received).
  std::function<void(const downloadHead& head)> onBodyStart;
  // After every chunk written: the bytes in the file so far (appended bytes
  // counted from the file's size at the start), and the total (-1: unknown).
  std::function<void(long long written, long long total)> onProgress;
  // Bounds on what the transfer may write: called once when the file is open
  // and the body starts (`atStart` true, `inFile` the bytes kept from before)
  // and before every chunk is written (`inFile` the file's size with it). A
  // text stops the transfer with downloadFailure::limit and that text.
  std::function<std::optional<std::string>(long long inFile, long long total, bool atStart)> limit;
  // Set from any thread to stop the transfer; checked between chunks and at
  // least once a second while it waits.
  const std::atomic<bool>* cancel = nullptr;
  // A file of CA certificates in place of the system's (tests, old systems).
  std::filesystem::path caFile;
};

enum class downloadFailure {
  connect,      // no final response: refused, unreachable, proxy failure, head or idle limit before the head
  status,       // the final status is not accepted
  file,         // the destination could not be opened, written or closed
  interrupted,  // the body broke off: reset, short body, idle watchdog, read error
  cancelled,    // `cancel` was set
  refused,      // `acceptHead` refused the reply
  limit,        // `limit` stopped it; `detail` says why
};

struct downloadError {
  downloadFailure kind = downloadFailure::connect;
  long status = 0;        // the final status when known
  long long written = 0;  // bytes in the file when it ended
  std::string detail;     // libcurl's or the file system's text
};

struct downloadResult {
  downloadHead head;
  long long written = 0;  // bytes in the file
  std::optional<std::uint32_t> crc32;  // the file's, with `checksum`, when it was computed
};

// GETs `url` into `dest`. The file is created or truncated only after an
// accepted head (or appended to when `truncate` says so); on failure what was
// written stays in it.
std::expected<downloadResult, downloadError> downloadToFile(const std::string& url, const std::filesystem::path& dest,
                                                            const downloadOptions& options = {});

// The proxy URL is valid for libcurl ("" counts as valid: no proxy).
bool validProxyUrl(const std::string& proxy);
