/*
 * Speaks HTTP/1.1 GET over a plain TCP stream, from reading the URL to decoding the body. plainGet
 * makes one pass per URL: readPlainUrl splits it, a new connection carries the request, wire reads
 * the heads line by line, and resolveLocation supplies the next URL after a redirect. The final
 * body passes through bodyIntake, which applies the size cap and picks the receiver and is also
 * used by the libcurl route. A failure before the final head is an error; a later one is a reply
 * with readError set. An empty optional asks the caller to continue with the URL in handOver.
 */
#include "net/plainget.h"

#include <cstdlib>

#include <fmt/format.h>

#include "base/textutil.h"
#include "net/curlclient.h"
#include "net/tcpstream.h"

namespace {

using clock = std::chrono::steady_clock;

// A host with any other character makes readPlainUrl decline the URL.
bool hostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool ipv6Char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// The scheme of an absolute URL ("http"), lower case, or empty.
std::string schemeOf(std::string_view url) {
  // Digits, "+", "-" and "." count only after the first letter. A slash ends the scan, so a
  // relative path such as "a/b:c" has no scheme.
  std::size_t i = 0;
  while (i < url.size() && ((url[i] >= 'a' && url[i] <= 'z') || (url[i] >= 'A' && url[i] <= 'Z') ||
                            (i > 0 && ((url[i] >= '0' && url[i] <= '9') || url[i] == '+' || url[i] == '-' ||
                                       url[i] == '.'))))
    ++i;
  if (i == 0 || i >= url.size() || url[i] != ':') return {};
  return asciiLower(url.substr(0, i));
}

// A buffered reader over the connection with the request's deadline.
struct wire {
  // Borrowed from the pass of plainGet that opened it, so the stream must outlive the wire.
  tcpStream& stream;
  tcpStream::deadline until;
  std::string buf;
  // Start of the unread part of buf. Readers advance it instead of erasing, and fill empties buf
  // once it has been read to the end.
  std::size_t pos = 0;
  // Result of the latest receive; ioText uses it to tell a time-out, an orderly close and a broken
  // connection apart.
  tcpStream::io last = tcpStream::io::ok;
  std::string why;

  std::size_t available() const { return buf.size() - pos; }
  // Appends one read to what is still unread. It may move the buffer, so pointers into buf do not
  // survive a call.
  bool fill() {
    if (pos > 0 && pos == buf.size()) {
      buf.clear();
      pos = 0;
    }
    char chunk[16384];
    std::size_t got = 0;
    last = stream.receive(chunk, sizeof chunk, &got, until, &why);
    if (last != tcpStream::io::ok) return false;
    buf.append(chunk, got);
    return true;
  }
  // One line without its CR LF (or LF); false when the stream ends first or
  // the line passes `cap` bytes.
  bool line(std::string& out, std::size_t cap, bool& tooLong) {
    for (;;) {
      const auto nl = buf.find('\n', pos);
      if (nl != std::string::npos) {
        out.assign(buf, pos, nl - pos);
        if (!out.empty() && out.back() == '\r') out.pop_back();
        pos = nl + 1;
        return true;
      }
      // Tested while no line end has arrived, so a line that is already whole in the buffer can be
      // returned even if it is longer than cap; callers check what they get.
      if (available() > cap) {
        tooLong = true;
        return false;
      }
      if (!fill()) return false;
    }
  }
};

std::string timedOutText(clock::time_point started, std::size_t bytes) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - started).count();
  return fmt::format("Operation timed out after {} milliseconds with {} bytes received", ms, bytes);
}

// Words the failure of the last read. closedText is the caller's, because what a close means
// depends on whether a head or a body was being read.
std::string ioText(const wire& w, clock::time_point started, std::size_t bytes, std::string_view closedText) {
  switch (w.last) {
    case tcpStream::io::timedOut:
      return timedOutText(started, bytes);
    case tcpStream::io::closed:
      return std::string(closedText);
    default:
      return "Recv failure: " + (w.why.empty() ? std::string("connection broken") : w.why);
  }
}

// Applies to the sum of the lines of one head, and to a single line of a chunked trailer.
constexpr std::size_t headCap = 100 * 1024;

}  // namespace

// An empty result means that this client does not take the URL, not that it is invalid: httpGet
// then gives it to libcurl.
std::optional<plainUrl> readPlainUrl(std::string_view url) {
  // The target is copied unchanged into the request line, where a blank or line break would end it
  // early.
  for (const char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return std::nullopt;
  // schemeOf found four letters and a colon, so the fixed offsets 4 and 7 below are within reach
  // once "://" is confirmed.
  if (schemeOf(url) != "http" || url.substr(4, 3) != "://") return std::nullopt;
  std::string_view rest = url.substr(7);
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  // A query may follow the host directly: "?x=1" then becomes the target "/?x=1" at the end.
  const auto end = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, end);
  std::string_view target = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  plainUrl u;
  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    // At least two characters must stand between the brackets, as in "[::]", where close is 3.
    if (close == std::string_view::npos || close < 3) return std::nullopt;
    const std::string_view inner = authority.substr(1, close - 1);
    for (const char c : inner)
      if (!ipv6Char(c)) return std::nullopt;
    u.host = std::string(inner);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portText = after.substr(1);
      if (portText.empty()) return std::nullopt;
    }
  } else {
    const auto colon = authority.find(':');
    const std::string_view name = authority.substr(0, colon);
    if (name.empty()) return std::nullopt;
    for (const char c : name)
      if (!hostNameChar(c)) return std::nullopt;
    u.host = asciiLower(name);
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) return std::nullopt;
    }
  }
  if (!portText.empty()) {
    // Five digits at most keep the sum small (99999), so it cannot wrap before the range check.
    if (portText.size() > 5) return std::nullopt;
    unsigned port = 0;
    for (const char c : portText) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port == 0 || port > 65535) return std::nullopt;
    u.port = port;
  }
  // The host is kept without brackets for connecting, while the Host header needs them: "::1" with
  // port 8080 gives "[::1]:8080", and port 80 is left out.
  const std::string bracketed = u.host.find(':') != std::string::npos ? "[" + u.host + "]" : u.host;
  u.hostHeader = u.port == 80 ? bracketed : bracketed + ":" + std::to_string(u.port);
  u.target = target.empty() ? "/" : target.front() == '?' ? "/" + std::string(target) : std::string(target);
  return u;
}

std::optional<std::string> resolveLocation(std::string_view base, std::string_view location) {
  location = trimBlanks(location);
  if (location.empty()) return std::nullopt;
  // Schemes other than http and https also pass here; plainGet refuses them on its next pass.
  if (!schemeOf(location).empty()) return std::string(location);
  const std::string scheme = schemeOf(base);
  if (scheme.empty() || base.substr(scheme.size(), 3) != "://") return std::nullopt;
  if (location.starts_with("//")) return scheme + ":" + std::string(location);
  std::string_view noFragment = base.substr(0, base.find('#'));
  // The search starts behind "://" so that its slashes are not taken for the path.
  const auto pathStart = noFragment.find_first_of("/?", scheme.size() + 3);
  const std::string_view origin = noFragment.substr(0, pathStart);
  std::string_view path = pathStart == std::string_view::npos ? std::string_view("/") : noFragment.substr(pathStart);
  if (location.front() == '/') return std::string(origin) + std::string(location);
  const std::string_view pathOnly = path.substr(0, path.find('?'));
  if (location.front() == '?') return std::string(origin) + std::string(pathOnly.empty() ? "/" : pathOnly) + std::string(location);
  const auto slash = pathOnly.rfind('/');
  // Keeps the slash: for "/a/b" the last one is at 2, which leaves "/a/". An empty path, from a
  // base with its query right after the host, counts as "/".
  const std::string_view dir = slash == std::string_view::npos ? std::string_view("/") : pathOnly.substr(0, slash + 1);
  return std::string(origin) + std::string(dir) + std::string(location);
}

// Takes one piece of the body, or returns false to stop the transfer and notes why for stopText. A
// piece that would cross the cap is refused whole: with a cap of 10 and 8 bytes received, 3 more
// are not taken.
bool bodyIntake::take(httpReply& reply, const char* data, std::size_t len) {
  if (const std::size_t cap = options->maxBody; cap > 0) {
    const long long declared = reply.declaredLength;
    // The test for above 0 keeps an absent length of -1 from turning into a huge unsigned number.
    if (received + len > cap || (declared > 0 && static_cast<unsigned long long>(declared) > cap)) {
      tooLarge = true;
      return false;
    }
    received += len;
  }
  if (options->onData) {
    if (!options->onData(data, len)) {
      aborted = true;
      return false;
    }
    return true;
  }
  reply.body.append(data, len);
  return true;
}

// Prefers the intake's own reason over the transport's text. After an overrun the body gathered so
// far is dropped, though pieces already given to onData cannot be taken back.
std::string bodyIntake::stopText(std::string transportText, httpReply& reply) const {
  if (aborted) return "transfer stopped by its receiver";
  if (tooLarge) {
    reply.body.clear();
    return bodyTooLargeText(options->maxBody);
  }
  return transportText;
}

// Runs the request and its redirects under one deadline. An empty result occurs only at the top of
// a pass, before a request goes out for that URL, so no body byte has reached the receiver when
// the caller takes over.
std::optional<plainOutcome> plainGet(const std::string& url, const httpGetOptions& options,
                                     std::optional<clock::time_point> deadline,
                                     const std::function<std::string(const std::string&)>& proxyFor,
                                     plainHandOver* handOver) {
  const clock::time_point started = clock::now();
  // Names the URL first asked for, even when a later hop fails.
  const auto fail = [&](const std::string& why) { return plainOutcome(std::unexpected("GET " + url + ": " + why)); };
  headReader heads(options.maxRedirects > 0);
  std::string current = url;
  long redirects = 0;
  for (;;) {
    const auto parts = readPlainUrl(current);
    // The proxy is asked about redirect targets only; httpGet has already ruled one out for the
    // first URL.
    if (!parts || (redirects > 0 && !proxyFor(current).empty())) {
      // A redirect to another scheme fails here instead of being handed over, which keeps
      // redirects to http and https.
      if (schemeOf(current) != "http" && schemeOf(current) != "https")
        return fail("Protocol \"" + schemeOf(current) + "\" not supported or disabled");
      handOver->url = current;
      // With 10 allowed and 3 followed, 7 are left for the next client.
      handOver->redirectsLeft = options.maxRedirects - redirects;
      return std::nullopt;
    }
    bool timedOut = false;
    // Each hop opens its own connection, as the request asks for "Connection: close". The stream
    // is local to the pass, so a redirect's body is left unread.
    auto stream = tcpStream::open(parts->host, parts->port, deadline, &timedOut);
    if (!stream) return fail(timedOut ? timedOutText(started, 0) : stream.error());
    const std::string request = "GET " + parts->target + " HTTP/1.1\r\nHost: " + parts->hostHeader +
                                "\r\nUser-Agent: Ostrakit\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    std::string why;
    const auto sent = stream->sendAll(request, deadline, &why);
    if (sent == tcpStream::io::timedOut) return fail(timedOutText(started, 0));
    if (sent != tcpStream::io::ok) return fail("Send failure: " + why);

    wire w{*stream, deadline, {}, 0, tcpStream::io::ok, {}};
    std::string location, transferEncoding;
    bool final = false;
    // Heads until the final one or a redirect to follow; interim (1xx)
    // heads are read past.
    for (;;) {
      std::string line;
      bool tooLong = false;
      // Cleared for each head, so that fields of an interim head do not act on the one after it.
      location.clear();
      transferEncoding.clear();
      std::size_t headBytes = 0;
      bool first = true;
      bool complete = false;
      long status = 0;
      while (w.line(line, headCap, tooLong)) {
        // The 2 stands for the CR LF that line removed.
        headBytes += line.size() + 2;
        if (headBytes > headCap) {
          tooLong = true;
          break;
        }
        if (first) {
          // In "HTTP/1.1 200" the version takes 8 characters and the status sits at 9 to 11, so 12
          // is the shortest usable line.
          if (!line.starts_with("HTTP/1.") || line.size() < 12) return fail("Unsupported response: not HTTP/1.x");
          status = std::strtol(line.substr(9, 3).c_str(), nullptr, 10);
        }
        first = false;
        std::string_view value;
        if (headerIs(line, "location", value)) location = std::string(value);
        if (headerIs(line, "transfer-encoding", value)) transferEncoding = asciiLower(value);
        // The blank line is fed too, and its answer is the one that remains in final when the head
        // is complete.
        final = heads.feed(line);
        if (line.empty()) {
          complete = true;
          break;
        }
      }
      if (tooLong) return fail("Response head too large");
      if (!complete)
        return fail(ioText(w, started, 0, first && w.buf.empty() ? "Empty reply from server"
                                                                  : "Connection closed in the response head"));
      // Not final: an interim head (read the next) or a redirect to follow.
      if (final || (status >= 300 && status < 400)) break;
    }

    if (!final) {
      // With a limit of 10 the eleventh redirect fails.
      if (++redirects > options.maxRedirects)
        return fail(fmt::format("Maximum ({}) redirects followed", options.maxRedirects));
      const auto next = resolveLocation(current, location);
      if (!next) return fail("Malformed redirect location: " + location);
      current = *next;
      continue;
    }

    httpReply reply;
    reply.status = heads.head().status;
    reply.contentType = heads.head().contentType;
    reply.declaredLength = heads.head().contentLength;
    bodyIntake intake(options);
    std::size_t bodyBytes = 0;
    // The status is known from here on, so a broken body is returned as a reply with readError. It
    // moves reply out and must be the last use of it.
    const auto stopped = [&](std::string transportText) {
      reply.readError = intake.stopText(std::move(transportText), reply);
      return plainOutcome(std::move(reply));
    };
    const auto give = [&](const char* data, std::size_t len) {
      // Counted here for the time-out text, because the intake counts only when there is a cap.
      bodyBytes += len;
      return intake.take(reply, data, len);
    };
    const long status = reply.status;
    // These statuses have no body. A 304 may still declare the length of the body it leaves out,
    // so this has to come before that length is used.
    if (status == 204 || status == 304) return plainOutcome(std::move(reply));
    // Stops before the first piece, so onData is not called for a body that is announced too long.
    if (options.maxBody > 0 && reply.declaredLength > 0 &&
        static_cast<unsigned long long>(reply.declaredLength) > options.maxBody) {
      intake.tooLarge = true;
      return stopped({});
    }
    // Chunked framing takes precedence over a declared length; the code after this block handles
    // bodies without it.
    if (transferEncoding.find("chunked") != std::string::npos) {
      for (;;) {
        std::string sizeLine;
        bool tooLong = false;
        if (!w.line(sizeLine, 1024, tooLong))
          return stopped(tooLong ? "Malformed chunk size" : ioText(w, started, bodyBytes, "transfer closed with outstanding read data remaining"));
        // An extension after ";" is dropped: "1a;x=1" gives "1a", which is 26 bytes.
        const std::string hex(trimBlanks(std::string_view(sizeLine).substr(0, sizeLine.find(';'))));
        char* end = nullptr;
        const unsigned long long size = std::strtoull(hex.c_str(), &end, 16);
        // Fifteen hex digits stay below 2^60, so the conversion cannot overflow; the check of end
        // rejects trailing characters.
        if (hex.empty() || !end || *end != '\0' || hex.size() > 15) return stopped("Malformed chunk size");
        if (size == 0) {
          // Trailer fields up to the blank line; a stream that ends here has
          // the whole body already.
          std::string trailer;
          while (w.line(trailer, headCap, tooLong) && !trailer.empty()) {
          }
          return plainOutcome(std::move(reply));
        }
        unsigned long long left = size;
        while (left > 0) {
          if (w.available() == 0 && !w.fill())
            return stopped(ioText(w, started, bodyBytes, "transfer closed with outstanding read data remaining"));
          // Limited by left, so the line end and the next size line stay in the buffer for w.line.
          const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(left, w.available()));
          if (!give(w.buf.data() + w.pos, n)) return stopped({});
          w.pos += n;
          left -= n;
        }
        std::string crlf;
        // The data must be followed directly by a line end; anything else means that the size did
        // not fit the data.
        if (!w.line(crlf, 2, tooLong) || !crlf.empty()) return stopped("Malformed chunk end");
      }
    }
    const long long declared = reply.declaredLength;
    // Without a declared length the count stays at its maximum and the body runs until the server
    // closes. A declared 0 skips the loop and gives an empty body.
    unsigned long long left = declared >= 0 ? static_cast<unsigned long long>(declared) : ~0ULL;
    while (left > 0) {
      if (w.available() == 0 && !w.fill()) {
        // A close is the regular end only when no length was declared; otherwise bytes are missing
        // and the reply carries a read error.
        if (w.last == tcpStream::io::closed && declared < 0) return plainOutcome(std::move(reply));
        return stopped(ioText(w, started, bodyBytes,
                              fmt::format("transfer closed with {} bytes remaining to read", left)));
      }
      const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(left, w.available()));
      if (!give(w.buf.data() + w.pos, n)) return stopped({});
      w.pos += n;
      if (declared >= 0) left -= n;
    }
    return plainOutcome(std::move(reply));
  }
}
