#include "net/curlclient.h"

#include <cstdlib>

#include "base/textutil.h"

std::expected<curlEasy, std::string> newGetHandle(const std::string& url, long maxRedirects, const std::string& proxy,
                                                  char* errbuf, const curlFunctions** lib) {
  const auto loaded = curlLibrary();
  if (!loaded) return std::unexpected(loaded.error());
  const curlFunctions& c = **loaded;
  curlEasy handle(c.easy_init(), curlEasyDeleter{c.easy_cleanup});
  CURL* curl = handle.get();
  if (!curl) return std::unexpected(std::string("HTTP client unavailable"));
  c.easy_setopt(curl, CURLOPT_URL, url.c_str());
  c.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  c.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  c.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  c.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, maxRedirects > 0 ? 1L : 0L);
  c.easy_setopt(curl, CURLOPT_MAXREDIRS, maxRedirects);
  // Empty: no proxy at all, not even the ones curl would read from the environment itself.
  c.easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  // A proxy's answer to CONNECT is not the server's reply: only the server's
  // heads reach the header readers.
  c.easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  c.easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  *lib = &c;
  return handle;
}

bool curlParsesUrl(const std::string& url) {
  const auto loaded = curlLibrary();
  if (!loaded) return false;
  const curlFunctions& c = **loaded;
  CURLU* u = c.url();
  if (!u) return false;
  const bool ok = c.url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  c.url_cleanup(u);
  return ok;
}

bool headerIs(std::string_view line, std::string_view name, std::string_view& value) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  if (asciiLower(std::string(line.substr(0, name.size()))) != name) return false;
  value = trimBlanks(line.substr(name.size() + 1));
  return true;
}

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
