// Outbound HTTP GET, shared by every request the shell makes to the
// configuration and download servers. A plain http:// request on a direct
// connection is spoken by the shell itself (net/plainget.h); https and
// proxied requests go through libcurl, loaded when first needed.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct httpGetOptions {
  // Overall limit: connecting, headers and the whole body together (0: none).
  std::chrono::milliseconds timeout{15000};
  // Redirects followed before the request fails (0: none followed).
  long maxRedirects = 10;
  // Receives the body in pieces instead of `httpReply::body`; returning false
  // aborts the transfer (reported as a read error).
  std::function<bool(const char* data, std::size_t size)> onData;
  // The most body bytes taken (0: no cap). A longer body, or one announced
  // longer, stops the transfer with a read error that says so; nothing past
  // the cap is kept.
  std::size_t maxBody = 0;
};

// The cap on a policy text of the configuration server (key=value lines of
// a few hundred bytes) and on a signature file (a few lines).
inline constexpr std::size_t policyTextCap = 64 * 1024;
inline constexpr std::size_t signatureFileCap = 8 * 1024;

// The read error of a body past httpGetOptions::maxBody.
std::string bodyTooLargeText(std::size_t maxBody);

struct httpReply {
  long status = 0;           // status of the final response
  std::string contentType;   // its Content-Type, empty when absent
  long long declaredLength = -1;  // its Content-Length, -1 when absent
  std::string body;          // the body, unless onData took it
  // Set when the transfer failed after the final response's headers had
  // arrived: the status is known, the body is incomplete.
  std::optional<std::string> readError;
};

// GETs `url` (http or https only, redirects to http or https only). A proxy is
// used only when the usual environment variables name one (HTTP_PROXY /
// http_proxy, HTTPS_PROXY / https_proxy, with NO_PROXY / no_proxy); loopback
// hosts are never proxied. Fails with the error's text when no final response
// arrived (refused, unreachable, time-out before the headers, too many
// redirects).
std::expected<httpReply, std::string> httpGet(const std::string& url, const httpGetOptions& options = {});
// The same GET always through libcurl, as httpGet makes https and proxied
// requests.
std::expected<httpReply, std::string> httpGetThroughCurl(const std::string& url, const httpGetOptions& options = {});

// Why a text could not be had.
enum class textFailureKind {
  transport,  // no final response (refused, unreachable, time-out, redirects)
  status,     // a final response other than 200
  read,       // a 200 whose body broke off
};

struct textFailure {
  textFailureKind kind = textFailureKind::transport;
  std::string text;      // the transport's error, "HTTP <status>", or the read error
  long status = 0;       // the final response's status (status and read)
  std::optional<std::string> readError;  // the body's read error, also beside a status
};

// GET `url`, accepting only status 200 with a whole body: the body.
std::expected<std::string, textFailure> httpGetText(const std::string& url, const httpGetOptions& options = {});
// The same with only the failure's text, for callers that show or log it.
std::expected<std::string, std::string> textOrError(std::expected<std::string, textFailure> got);

// The proxy that the environment names for `url`, or empty for a direct
// connection.
std::string proxyFromEnvironment(std::string_view url);

// `s` escaped as a URL query component: unreserved ASCII kept, a blank as "+",
// every other byte as %XX in capitals.
std::string queryEscape(std::string_view s);

// Whole seconds since 1970-01-01 UTC, the cache breaker of policy requests.
long long unixSeconds();
