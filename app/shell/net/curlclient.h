// The set-up that every request the shell makes through libcurl shares
// (net/httpget.h, net/download.h): the library, loaded and initialised on first
// use (net/curllib.h); easy handles limited to
// http and https; and the reading of response heads, which tells the final
// response (the one whose body is the answer) from interim and followed ones.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "net/curllib.h"

struct curlEasyDeleter {
  void (*cleanup)(CURL*) = nullptr;
  void operator()(CURL* c) const { cleanup(c); }
};
using curlEasy = std::unique_ptr<CURL, curlEasyDeleter>;

// A new easy handle for a GET of `url`: http and https only (redirects too),
// no signals, errors into `errbuf` (CURL_ERROR_SIZE bytes), redirects
// followed up to `maxRedirects` (0: none), `proxy` as the only proxy ("" for
// none at all: curl's own reading of the environment is switched off).
// Otherwise the error text: libcurl cannot be loaded or cannot make a handle.
// With a handle, `*lib` is the loaded library's table.
std::expected<curlEasy, std::string> newGetHandle(const std::string& url, long maxRedirects, const std::string& proxy,
                                                  char* errbuf, const curlFunctions** lib);

// Whether libcurl reads `url` as a URL (loads libcurl).
bool curlParsesUrl(const std::string& url);

// When `line` is the head field `name` (given in lower case; the line's name
// is matched in any case): true, with its value trimmed into `value`.
bool headerIs(std::string_view line, std::string_view name, std::string_view& value);

// The head of the response being read, line by line from libcurl's header
// callback.
struct responseHead {
  long status = 0;
  std::string contentType;
  long long contentLength = -1;  // -1: absent or unreadable
  std::string contentRange;      // as sent, empty when absent
};

class headReader {
 public:
  explicit headReader(bool followsRedirects) : follows_(followsRedirects) {}
  // Feeds one header line (status line, field or the blank end line).
  // Returns true when that line completed the final response's head.
  bool feed(std::string_view line);
  bool complete() const { return complete_; }
  const responseHead& head() const { return final_; }

 private:
  bool follows_;
  bool complete_ = false;
  bool hasLocation_ = false;
  responseHead current_, final_;
};
