/*
 * Fetches a URL either with the plain-socket client or with libcurl, and turns the outcome into a
 * reply, a text or an error. httpGet picks the route: a URL that readPlainUrl can read and that
 * has no proxy goes to plainGet, the rest goes to curlGet. When plainGet meets a redirect it
 * cannot take, curlGet continues from that URL with the remaining time and redirects. On the
 * libcurl route two callbacks fill one getTransfer, using the same headReader and bodyIntake as
 * the plain client. A transfer that breaks after the final head still yields a reply, so callers
 * must look at readError as well as the expected.
 */
#include "net/httpget.h"

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "base/textutil.h"
#include "net/curlclient.h"
#include "net/plainget.h"

namespace {

// The upper-case name wins when both are set. A variable set to an empty text counts as unset, so
// the lower-case one is still tried.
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

// Lets libcurl parse the URL, so scheme and host are read as the transfer itself would read them.
// Nothing comes back when the library cannot be loaded or the URL does not parse;
// proxyFromEnvironment then answers with a direct connection.
std::optional<urlParts> splitUrl(std::string_view url) {
  const auto loaded = curlLibrary();
  if (!loaded) return std::nullopt;
  const curlFunctions& c = **loaded;
  CURLU* u = c.url();
  if (!u) return std::nullopt;
  std::optional<urlParts> out;
  if (c.url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    // The parts are copied into strings here because the buffers belong to libcurl and are
    // released just below. If the first call fails, host is still null, which curl_free accepts.
    if (c.url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && c.url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK)
      out = urlParts{asciiLower(scheme), asciiLower(host)};
    c.free(scheme);
    c.free(host);
  }
  c.url_cleanup(u);
  return out;
}

bool isLoopbackHost(std::string_view host) {
  // libcurl hands out an IPv6 host with its brackets, hence both spellings of the loopback
  // address.
  return host == "localhost" || host.ends_with(".localhost") || host.starts_with("127.") || host == "[::1]" ||
         host == "::1";
}

struct getTransfer {
  explicit getTransfer(const httpGetOptions& o, bool follows) : intake(o), heads(follows) {}
  bodyIntake intake;
  headReader heads;
  httpReply reply;
};

std::size_t onGetHeader(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<getTransfer*>(user);
  if (t->heads.feed(std::string_view(data, size * n))) {
    // The reply is filled once feed reports the final head, so the fields of a redirect or interim
    // head do not reach it.
    t->reply.status = t->heads.head().status;
    t->reply.contentType = t->heads.head().contentType;
    t->reply.declaredLength = t->heads.head().contentLength;
  }
  // libcurl aborts the transfer when a header callback returns anything but the size it was given.
  return size * n;
}

std::size_t onGetBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<getTransfer*>(user);
  const std::size_t len = size * n;
  // A refusal needs the explicit error value: returning 0 would look like success for an empty
  // piece. The reason stays in intake, where stopText finds it.
  return t->intake.take(t->reply, data, len) ? len : CURL_WRITEFUNC_ERROR;
}

// The GET through libcurl: https, a proxy, or what the plain client hands
// over. `reportedUrl` is the URL the caller asked for, named in errors.
std::expected<httpReply, std::string> curlGet(const std::string& url, const std::string& reportedUrl,
                                              const httpGetOptions& options, bool follow) {
  char errbuf[CURL_ERROR_SIZE] = {};
  const curlFunctions* lib = nullptr;
  const auto handle = newGetHandle(url, follow ? options.maxRedirects : 0, proxyFromEnvironment(url), errbuf, &lib);
  if (!handle) return std::unexpected("GET " + reportedUrl + ": " + handle.error());
  CURL* curl = handle->get();
  // Following with nothing left to follow: the next redirect is an error, as
  // it is for the plain client.
  if (follow) lib->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  // Both callbacks get a pointer to this local, so it has to exist until easy_perform returns.
  getTransfer t(options, follow);
  lib->easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  lib->easy_setopt(curl, CURLOPT_USERAGENT, "Ostrakit");
  lib->easy_setopt(curl, CURLOPT_HEADERFUNCTION, onGetHeader);
  lib->easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  lib->easy_setopt(curl, CURLOPT_WRITEFUNCTION, onGetBody);
  lib->easy_setopt(curl, CURLOPT_WRITEDATA, &t);

  const CURLcode rc = lib->easy_perform(curl);
  // Success needs both a clean return code and a complete final head; a transfer that ended
  // without a head becomes "no response" below.
  if (rc == CURLE_OK && t.heads.complete()) return std::move(t.reply);
  std::string err = errbuf[0] ? std::string(errbuf) : std::string(lib->easy_strerror(rc));
  if (rc == CURLE_OK) err = "no response";
  // When our own callback stopped the transfer, libcurl knows just a write error; stopText puts
  // the real reason in its place.
  err = t.intake.stopText(std::move(err), t.reply);
  if (!t.heads.complete()) return std::unexpected("GET " + reportedUrl + ": " + err);
  t.reply.readError = err;
  return std::move(t.reply);
}

}  // namespace

std::expected<std::string, textFailure> httpGetText(const std::string& url, const httpGetOptions& options) {
  auto reply = httpGet(url, options);
  if (!reply) return std::unexpected(textFailure{textFailureKind::transport, reply.error(), 0, std::nullopt});
  // The status is judged before the read error, so a broken 404 is reported as "HTTP 404" with its
  // read error beside it.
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
  // Without a proxy variable there is nothing to decide (and no URL to read).
  if (!envValue("HTTP_PROXY", "http_proxy") && !envValue("HTTPS_PROXY", "https_proxy")) return {};
  const auto parts = splitUrl(url);
  // An unreadable URL and a loopback host both mean a direct connection.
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
    // The bound includes list.size() so that the last entry, which has no comma after it, is
    // handled; pos then becomes size + 1 and ends the loop.
    while (pos <= list.size()) {
      auto comma = list.find(',', pos);
      if (comma == std::string::npos) comma = list.size();
      std::string entry(trimBlanks(std::string_view(list).substr(pos, comma - pos)));
      // Moves on before the checks below, since the continue for an empty entry would otherwise
      // repeat it forever.
      pos = comma + 1;
      if (entry.empty()) continue;
      if (entry == "*") return {};
      // "host:port" matches the host (an IPv6 address has more than one colon).
      if (const auto colon = entry.find(':'); colon != std::string::npos && entry.find(':', colon + 1) == std::string::npos)
        entry.resize(colon);
      if (entry.front() == '.') entry.erase(0, 1);
      // Matches the host itself or a subdomain at a dot. With the entry ".lab.test:80", cut to
      // "lab.test", the host "a.lab.test" matches because the character at 10 - 8 - 1 = 1 is a
      // dot, while "mylab.test" has a "y" there and does not.
      if (parts->host == entry || (parts->host.size() > entry.size() && parts->host.ends_with(entry) &&
                                   parts->host[parts->host.size() - entry.size() - 1] == '.'))
        return {};
    }
  }
  return proxy;
}

std::expected<httpReply, std::string> httpGet(const std::string& url, const httpGetOptions& options) {
  if (!readPlainUrl(url) || !proxyFromEnvironment(url).empty()) return httpGetThroughCurl(url, options);
  using clock = std::chrono::steady_clock;
  const auto started = clock::now();
  std::optional<clock::time_point> deadline;
  // One deadline on the steady clock covers the plain client's connections and the libcurl part
  // after them; without a timeout it stays empty.
  if (options.timeout.count() > 0) deadline = started + options.timeout;
  plainHandOver next;
  if (auto done = plainGet(url, options, deadline, proxyFromEnvironment, &next)) return std::move(*done);
  // A redirect the plain client cannot follow alone: libcurl goes on from
  // there with what is left of the time and of the redirects.
  httpGetOptions rest = options;
  rest.maxRedirects = next.redirectsLeft;
  if (deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - clock::now());
    // This must end here: a remainder below one millisecond is cut to 0, and a timeout of 0 would
    // let libcurl run without a limit.
    if (left.count() <= 0)
      return std::unexpected(fmt::format("GET {}: Operation timed out after {} milliseconds with 0 bytes received", url,
                                         options.timeout.count()));
    rest.timeout = left;
  }
  // Follows even with 0 redirects left, so that another redirect fails instead of being returned
  // as the reply.
  return curlGet(next.url, url, rest, true);
}

std::expected<httpReply, std::string> httpGetThroughCurl(const std::string& url, const httpGetOptions& options) {
  return curlGet(url, url, options, options.maxRedirects > 0);
}

// The text says in Chinese that the content is too large, with the cap in bytes.
std::string bodyTooLargeText(std::size_t maxBody) { return fmt::format("内容过大(超过 {} 字节)", maxBody); }

std::string queryEscape(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  for (const char ch : s) {
    // Bytes from 0x80 up may be negative as char, which would break the index into hex. "a/b"
    // becomes "a%2Fb": 0x2F splits into 2 and 15.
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
