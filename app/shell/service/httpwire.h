// HTTP/1.1 as the local service speaks it on the wire: a request head read
// into the request record (base/httprecord.h), the body framing it accepts,
// and a reply written from the response record in one piece. Only what the page and
// the shell's own clients send is accepted; anything else is refused whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/httprecord.h"

// Reads a request head (the request line and the header fields, each ending
// in CRLF, without the empty line that ends the head) into `req`: method,
// target, version, the percent-decoded path, the query's parameters and the
// header fields. False for anything malformed: an unknown method, a target
// that is not a path, a version other than HTTP/1.0 and HTTP/1.1, a field
// without a name, a folded field, control characters.
bool parseRequestHead(std::string_view head, httpRequest& req);

// The status that refuses a request's body framing before it is read: 0 when
// the body may be read, 411 for a Transfer-Encoding, 400 for a Content-Length
// that is not one plain number, 413 for one above `maxBody`.
int bodyFramingRefusal(const httpRequest& req, std::size_t maxBody);

// The body's length by its Content-Length (0 without one); only for a request
// that bodyFramingRefusal let through.
std::size_t bodyLength(const httpRequest& req);

// Whether the client asked to close the connection after this request
// (HTTP/1.0 without keep-alive, or Connection: close).
bool wantsClose(const httpRequest& req);

// Percent-decoding; `plusIsSpace` for query parameters. A '%' not followed by
// two hex digits stays as it is.
std::string decodeURLPart(std::string_view s, bool plusIsSpace);

struct replyFraming {
  bool close = false;     // Connection: close; otherwise keep-alive with the idle time below
  int idleSeconds = 2;    // announced in Keep-Alive
  bool withBody = true;   // false for HEAD: the length is announced, the body not sent
};

// The whole reply: status line, `defaults` (unless the response sets the same
// field), the response's fields, Content-Length, the connection fields, the
// body. Fields whose name or value holds CR or LF are left out.
std::string replyBytes(const httpResponse& res, const httpHeaders& defaults, const replyFraming& framing);

// The reason phrase of a status code ("Payload Too Large").
std::string_view reasonPhrase(int status);
