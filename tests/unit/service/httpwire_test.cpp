// The local service's HTTP on the wire: which request heads are taken and how
// they read, and what a reply looks like byte for byte.
#include <gtest/gtest.h>

#include "base/httprecord.h"
#include "service/httpwire.h"

using namespace std::literals;

TEST(RequestHead, ReadsTheRequestLineQueryAndFields) {
  httpRequest req;
  ASSERT_TRUE(parseRequestHead(
      "GET /app/tool/check?dir=%E5%B7%A5%E5%85%B7+1&exe=a%2Bb.exe&flag&=x&&dir=second HTTP/1.1\r\n"
      "Host: 127.0.0.1:4242\r\n"
      "X-Ostrakit-Key: \t abc \t\r\n"
      "x-empty:\r\n"
      "Accept: */*",
      req));
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.version, "HTTP/1.1");
  EXPECT_EQ(req.path, "/app/tool/check");
  EXPECT_EQ(req.get_param_value("dir"), "工具 1");  // the first of two
  EXPECT_EQ(req.get_param_value("dir", 1), "second");
  EXPECT_EQ(req.get_param_value("exe"), "a+b.exe");
  EXPECT_TRUE(req.has_param("flag"));
  EXPECT_EQ(req.get_header_value("host"), "127.0.0.1:4242");  // names compare without case
  EXPECT_EQ(req.get_header_value("X-Ostrakit-Key"), "abc");
  EXPECT_TRUE(req.has_header("X-Empty"));
  EXPECT_EQ(req.get_header_value("Accept"), "*/*");

  httpRequest encoded;
  ASSERT_TRUE(parseRequestHead("POST /css/st%79le.css%zz+ HTTP/1.0", encoded));
  EXPECT_EQ(encoded.path, "/css/style.css%zz+");  // '+' is a plus in the path; a broken escape stays
  EXPECT_TRUE(wantsClose(encoded));               // HTTP/1.0 without keep-alive
}

TEST(RequestHead, RefusesWhatIsNotPlainHttp11) {
  const std::string_view bad[] = {
      ""sv,
      "GET /x"sv,
      "GET /x HTTP/1.1 extra"sv,
      "GET  /x HTTP/1.1"sv,
      "GET /x  HTTP/1.1"sv,
      "get /x HTTP/1.1"sv,             // methods are case-sensitive
      "BREW /x HTTP/1.1"sv,
      "GET x HTTP/1.1"sv,              // not a path
      "GET http://evil/x HTTP/1.1"sv,
      "GET /x\x01y HTTP/1.1"sv,
      "GET /x HTTP/2.0"sv,
      "GET /x HTTP/1.1\r\nNoColon"sv,
      "GET /x HTTP/1.1\r\n: value"sv,
      "GET /x HTTP/1.1\r\nHost : h"sv,  // space before the colon
      "GET /x HTTP/1.1\r\nHost: h\r\n folded"sv,
      "GET /x HTTP/1.1\r\nX: a\nb"sv,   // a bare line feed inside a field
      "GET /x HTTP/1.1\r\nX: a\x7f"sv,
      "GET /x HTTP/1.1\r\nX: a\x00z"sv,
  };
  for (const auto head : bad) {
    httpRequest req;
    EXPECT_FALSE(parseRequestHead(head, req)) << head;
  }
}

TEST(RequestHead, ConnectionTokens) {
  struct {
    const char* version;
    const char* connection;  // nullptr: none
    bool close;
  } cases[] = {
      {"HTTP/1.1", nullptr, false},      {"HTTP/1.1", "close", true},
      {"HTTP/1.1", "Keep-Alive, CLOSE", true}, {"HTTP/1.1", "closed", false},
      {"HTTP/1.0", nullptr, true},       {"HTTP/1.0", "keep-alive", false},
  };
  for (const auto& c : cases) {
    httpRequest req;
    req.version = c.version;
    if (c.connection) req.headers.emplace("Connection", c.connection);
    EXPECT_EQ(wantsClose(req), c.close) << c.version << " " << (c.connection ? c.connection : "-");
  }
}

TEST(Reply, OnePieceWithOurFramingAndNoInjectedFields) {
  httpResponse res;
  res.status = 404;
  res.set_content("nope", "text/plain");
  res.headers.emplace("X-Frame-Options", "DENY");
  res.headers.emplace("Content-Length", "999");        // the framing is ours
  res.headers.emplace("X-Bad", "a\r\nSet-Cookie: x");  // never written
  const httpHeaders defaults{{"X-Content-Type-Options", "nosniff"}, {"X-Frame-Options", "SAMEORIGIN"}};
  EXPECT_EQ(replyBytes(res, defaults, {.close = false, .idleSeconds = 2}),
            "HTTP/1.1 404 Not Found\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Content-Type: text/plain\r\n"
            "X-Frame-Options: DENY\r\n"
            "Content-Length: 4\r\n"
            "Connection: keep-alive\r\n"
            "Keep-Alive: timeout=2\r\n"
            "\r\n"
            "nope");
  // HEAD: the length of the body that is not sent.
  res.status = -1;  // a handler that set none answers 200
  EXPECT_EQ(replyBytes(res, {}, {.close = true, .withBody = false}),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Frame-Options: DENY\r\nContent-Length: 4\r\n"
            "Connection: close\r\n\r\n");
}
