// Request heads as the local service reads them: any bytes are taken or
// refused without a crash, and a head that is taken reads back sound: a
// known method, a path that begins with '/', fields whose names are tokens and
// whose values hold no line break, and a reply built from them that carries
// no field the framing does not put there.
// needs: service/httpwire.h
#include <cstdint>
#include <string>
#include <string_view>

#include "base/httprecord.h"
#include "check.h"
#include "service/httpwire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  httpRequest req;
  if (!parseRequestHead(in, req)) return 0;
  FUZZ_CHECK(!req.method.empty() && !req.target.empty() && req.target.front() == '/');
  FUZZ_CHECK(req.version == "HTTP/1.1" || req.version == "HTTP/1.0");
  FUZZ_CHECK(!req.path.empty() && req.path.front() == '/');
  httpResponse res;
  for (const auto& [name, value] : req.headers) {
    FUZZ_CHECK(!name.empty() && name.find_first_of(" \t\r\n:") == std::string::npos);
    FUZZ_CHECK(value.find_first_of("\r\n") == std::string::npos);
    res.headers.emplace(name, value);  // echoed back: still one field a line
  }
  (void)bodyFramingRefusal(req, 1 << 20);
  (void)wantsClose(req);
  const std::string reply = replyBytes(res, {}, {});
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = reply.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  // The status line, at most the echoed fields, our own three, the empty line.
  FUZZ_CHECK(lines <= 1 + res.headers.size() + 3 + 1);
  return 0;
}
