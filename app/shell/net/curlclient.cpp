#include "net/curlclient.h"

#include <cstdlib>
#include <mutex>

#include "base/textutil.h"
#include "net/sshcrypto.h"

void curlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    skipSshCryptoSetup();
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

curlEasy newGetHandle(const std::string& url, long maxRedirects, const std::string& proxy, char* errbuf) {
  curlGlobalInit();
  curlEasy handle(curl_easy_init());
  CURL* curl = handle.get();
  if (!curl) return handle;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, maxRedirects > 0 ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, maxRedirects);
  // Empty: no proxy at all, not even the ones curl would read from the environment itself.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  // A proxy's answer to CONNECT is not the server's reply: only the server's
  // heads reach the header readers.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  return handle;
}

namespace {

bool headerIs(std::string_view line, std::string_view name, std::string_view& value) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  if (asciiLower(std::string(line.substr(0, name.size()))) != name) return false;
  value = trimBlanks(line.substr(name.size() + 1));
  return true;
}

}  // namespace

bool headReader::feed(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    current_ = {};
    hasLocation_ = false;
    const auto sp = line.find(' ');
    if (sp != std::string_view::npos)
      current_.status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
    return false;
  }
  std::string_view value;
  if (headerIs(line, "location", value)) {
    hasLocation_ = !value.empty();
  } else if (headerIs(line, "content-type", value)) {
    current_.contentType = std::string(value);
  } else if (headerIs(line, "content-range", value)) {
    current_.contentRange = std::string(value);
  } else if (headerIs(line, "content-length", value)) {
    char* end = nullptr;
    const std::string v(value);
    const long long len = std::strtoll(v.c_str(), &end, 10);
    if (end && *end == '\0' && !v.empty() && len >= 0) current_.contentLength = len;
  } else if (trimBlanks(line).empty()) {
    const long s = current_.status;
    const bool interim = s >= 100 && s < 200;
    // libcurl follows every 3xx response that names a Location.
    const bool followed = hasLocation_ && follows_ && s >= 300 && s < 400;
    if (!interim && !followed) {
      complete_ = true;
      final_ = current_;
      return true;
    }
  }
  return false;
}
