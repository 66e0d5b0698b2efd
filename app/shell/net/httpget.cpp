#include "net/httpget.h"

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "base/textutil.h"
#include "net/curlclient.h"

namespace {

const char* envValue(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v && v[0]) return v;
  }
  return nullptr;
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
      out = urlParts{asciiLower(scheme), asciiLower(host)};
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

struct getTransfer {
  explicit getTransfer(const httpGetOptions& o) : options(&o), heads(o.maxRedirects > 0) {}
  const httpGetOptions* options;
  headReader heads;
  httpReply reply;
  bool aborted = false;
  bool tooLarge = false;
  std::size_t received = 0;
};

std::size_t onGetHeader(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<getTransfer*>(user);
  if (t->heads.feed(std::string_view(data, size * n))) {
    t->reply.status = t->heads.head().status;
    t->reply.contentType = t->heads.head().contentType;
    t->reply.declaredLength = t->heads.head().contentLength;
  }
  return size * n;
}

std::size_t onGetBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<getTransfer*>(user);
  const std::size_t len = size * n;
  if (const std::size_t cap = t->options->maxBody; cap > 0) {
    const long long declared = t->reply.declaredLength;
    if (t->received + len > cap || (declared > 0 && static_cast<unsigned long long>(declared) > cap)) {
      t->tooLarge = true;
      return CURL_WRITEFUNC_ERROR;
    }
    t->received += len;
  }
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

std::expected<std::string, textFailure> httpGetText(const std::string& url, const httpGetOptions& options) {
  auto reply = httpGet(url, options);
  if (!reply) return std::unexpected(textFailure{textFailureKind::transport, reply.error(), 0, std::nullopt});
  if (reply->status != 200)
    return std::unexpected(
        textFailure{textFailureKind::status, fmt::format("HTTP {}", reply->status), reply->status, reply->readError});
  if (reply->readError)
    return std::unexpected(textFailure{textFailureKind::read, *reply->readError, reply->status, reply->readError});
  return std::move(reply->body);
}

std::expected<std::string, std::string> textOrError(std::expected<std::string, textFailure> got) {
  if (!got) return std::unexpected(std::move(got.error().text));
  return std::move(*got);
}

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
    const std::string list = asciiLower(no);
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
  char errbuf[CURL_ERROR_SIZE] = {};
  const curlEasy handle = newGetHandle(url, options.maxRedirects, proxyFromEnvironment(url), errbuf);
  if (!handle) return std::unexpected(std::string("HTTP client unavailable"));
  CURL* curl = handle.get();
  getTransfer t(options);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Ostrakit");
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onGetHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onGetBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

  const CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK && t.heads.complete()) return std::move(t.reply);
  std::string err = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  if (rc == CURLE_OK) err = "no response";
  if (t.aborted) err = "transfer stopped by its receiver";
  if (t.tooLarge) {
    err = bodyTooLargeText(options.maxBody);
    t.reply.body.clear();
  }
  if (!t.heads.complete()) return std::unexpected("GET " + url + ": " + err);
  t.reply.readError = err;
  return std::move(t.reply);
}

std::string bodyTooLargeText(std::size_t maxBody) { return fmt::format("内容过大(超过 {} 字节)", maxBody); }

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
