// The plain-HTTP side of httpGet (net/httpget.h): a GET of an http:// URL on
// a direct connection, spoken by the shell itself so that the start gate's
// request and the other small texts of the configuration server need neither
// libcurl nor a TLS library in the process. It keeps httpGet's contract and
// hands a request it cannot finish alone (a redirect to https or to a host
// behind a proxy) back to the caller to go on through libcurl.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/httpget.h"

// An http:// URL the plain client takes as it stands: no user name or
// password, an ASCII host name, an IPv4 or a bracketed IPv6 address, a port
// from 1 to 65535, and nothing outside printable ASCII. Anything else goes to
// libcurl, whose reading (and error text) then holds.
struct plainUrl {
  std::string host;        // without brackets
  unsigned port = 80;
  std::string hostHeader;  // as the Host header sends it
  std::string target;      // path and query ("/" when empty)
};
std::optional<plainUrl> readPlainUrl(std::string_view url);

// Where a redirect's Location leads from `base` (an absolute URL): the
// absolute URL, or nothing when it cannot be read.
std::optional<std::string> resolveLocation(std::string_view base, std::string_view location);

// What the body of the final response goes through: the cap, onData, or the
// reply's body. Shared with the libcurl side so both keep the same rules.
struct bodyIntake {
  explicit bodyIntake(const httpGetOptions& o) : options(&o) {}
  const httpGetOptions* options;
  bool aborted = false;
  bool tooLarge = false;
  std::size_t received = 0;
  // Takes one piece; false when the transfer must stop (see the flags).
  bool take(httpReply& reply, const char* data, std::size_t len);
  // The read error to report for a stop, given the transport's own text.
  std::string stopText(std::string transportText, httpReply& reply) const;
};

struct plainHandOver {
  std::string url;        // where to go on
  long redirectsLeft = 0;  // of httpGetOptions::maxRedirects
};

// The GET of a URL readPlainUrl accepts, until `deadline` (none: no limit).
// `proxyFor` names the proxy a redirect target would need ("" for none).
// Returns the reply or the error text like httpGet, or a hand-over.
using plainOutcome = std::expected<httpReply, std::string>;
std::optional<plainOutcome> plainGet(const std::string& url, const httpGetOptions& options,
                                     std::optional<std::chrono::steady_clock::time_point> deadline,
                                     const std::function<std::string(const std::string&)>& proxyFor,
                                     plainHandOver* handOver);
