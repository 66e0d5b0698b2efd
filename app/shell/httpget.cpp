#include "httpget.h"

#include <cstdlib>
#include <mutex>

#include <curl/curl.h>

#include "textutil.h"

namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

const char* envValue(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v && v[0]) return v;
  }
  return nullptr;
}

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct urlParts {
  std::string scheme, host;
};

std::optional<urlParts> splitUrl(std::string_view url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<urlParts> out;
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK)
      out = urlParts{lowerAscii(scheme), lowerAscii(host)};
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return out;
}

bool isLoopbackHost(std::string_view host) {
  return host == "localhost" || host.ends_with(".localhost") || host.starts_with("127.") || host == "[::1]" ||
         host == "::1";
}

// Which response the header callback is in, so that a failure can be told
// apart: before the final response's headers (a request error) or during its
// body (a read error).
struct transfer {
  const httpGetOptions* options = nullptr;
  httpReply reply;
  long lineStatus = 0;       // status line of the response being read
  bool hasLocation = false;  // that response names a redirect target
  bool finalHeaders = false; // the final response's headers are complete
  std::string contentType;
  long long length = -1;
  bool aborted = false;
};

bool headerIs(std::string_view line, std::string_view name, std::string_view& value) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  if (lowerAscii(std::string(line.substr(0, name.size()))) != name) return false;
  value = trimBlanks(line.substr(name.size() + 1));
  return true;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<transfer*>(user);
  const std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    t->lineStatus = 0;
    t->hasLocation = false;
    t->contentType.clear();
    t->length = -1;
    const auto sp = line.find(' ');
    if (sp != std::string_view::npos) t->lineStatus = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
    return size * n;
  }
  std::string_view value;
  if (headerIs(line, "location", value)) {
    t->hasLocation = !value.empty();
  } else if (headerIs(line, "content-type", value)) {
    t->contentType = std::string(value);
  } else if (headerIs(line, "content-length", value)) {
    char* end = nullptr;
    const std::string v(value);
    const long long len = std::strtoll(v.c_str(), &end, 10);
    if (end && *end == '\0' && !v.empty()) t->length = len;
  } else if (trimBlanks(line).empty()) {
    const long s = t->lineStatus;
    const bool interim = s >= 100 && s < 200;
    // libcurl follows every 3xx response that names a Location.
    const bool followed = t->hasLocation && t->options->maxRedirects > 0 && s >= 300 && s < 400;
    if (!interim && !followed) {
      t->finalHeaders = true;
      t->reply.status = s;
      t->reply.contentType = t->contentType;
      t->reply.declaredLength = t->length;
    }
  }
  return size * n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<transfer*>(user);
  const std::size_t len = size * n;
  if (t->options->onData) {
    if (!t->options->onData(data, len)) {
      t->aborted = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return len;
  }
  t->reply.body.append(data, len);
  return len;
}

}  // namespace

std::string proxyFromEnvironment(std::string_view url) {
  const auto parts = splitUrl(url);
  if (!parts || isLoopbackHost(parts->host)) return {};
  const char* proxy = nullptr;
  if (parts->scheme == "https") {
    proxy = envValue("HTTPS_PROXY", "https_proxy");
  } else if (parts->scheme == "http") {
    // Under CGI, HTTP_PROXY may come from a request header: only the lower-case name counts there.
    if (std::getenv("REQUEST_METHOD")) {
      const char* lower = std::getenv("http_proxy");
      proxy = lower && lower[0] ? lower : nullptr;
    } else {
      proxy = envValue("HTTP_PROXY", "http_proxy");
    }
  }
  if (!proxy) return {};
  if (const char* no = envValue("NO_PROXY", "no_proxy")) {
    const std::string list = lowerAscii(no);
    std::size_t pos = 0;
    while (pos <= list.size()) {
      auto comma = list.find(',', pos);
      if (comma == std::string::npos) comma = list.size();
      std::string entry(trimBlanks(std::string_view(list).substr(pos, comma - pos)));
      pos = comma + 1;
      if (entry.empty()) continue;
      if (entry == "*") return {};
      // "host:port" matches the host (an IPv6 address has more than one colon).
      if (const auto colon = entry.find(':'); colon != std::string::npos && entry.find(':', colon + 1) == std::string::npos)
        entry.resize(colon);
      if (entry.front() == '.') entry.erase(0, 1);
      if (parts->host == entry || (parts->host.size() > entry.size() && parts->host.ends_with(entry) &&
                                   parts->host[parts->host.size() - entry.size() - 1] == '.'))
        return {};
    }
  }
  return proxy;
}

std::expected<httpReply, std::string> httpGet(const std::string& url, const httpGetOptions& options) {
  globalInit();
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected(std::string("HTTP client unavailable"));
  transfer t;
  t.options = &options;
  char errbuf[CURL_ERROR_SIZE] = {};
  const std::string proxy = proxyFromEnvironment(url);

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.maxRedirects);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  // Empty: no proxy at all, not even the ones curl would read from the environment itself.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Ostrakit");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (rc == CURLE_OK && t.finalHeaders) return std::move(t.reply);
  std::string err = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  if (rc == CURLE_OK) err = "no response";
  if (t.aborted) err = "transfer stopped by its receiver";
  if (!t.finalHeaders) return std::unexpected("GET " + url + ": " + err);
  t.reply.readError = err;
  return std::move(t.reply);
}

std::string queryEscape(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

long long unixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
