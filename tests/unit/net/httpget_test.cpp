#include <gtest/gtest.h>

#include <cstdlib>

#include "common/faultserver.h"
#include "common/httpgetcases.h"
#include "common/testserver.h"
#include "net/curllib.h"
#include "net/httpget.h"
#include "net/plainget.h"

namespace {

// Sets proxy variables for one test and clears them again.
struct proxyEnv {
  static constexpr const char* names[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                          "NO_PROXY",   "no_proxy",   "REQUEST_METHOD"};
  proxyEnv() { clear(); }
  ~proxyEnv() { clear(); }
  static void clear() {
    for (const char* n : names) ::unsetenv(n);
  }
  void set(const char* n, const char* v) { ::setenv(n, v, 1); }
};

}  // namespace

TEST(HttpGet, ProxyOnlyFromTheEnvironment) {
  proxyEnv env;
  EXPECT_EQ(proxyFromEnvironment("http://conf.example.com/a"), "");
  env.set("http_proxy", "http://proxy:3128");
  env.set("HTTPS_PROXY", "http://sproxy:3128");
  EXPECT_EQ(proxyFromEnvironment("http://conf.example.com/a"), "http://proxy:3128");
  EXPECT_EQ(proxyFromEnvironment("https://conf.example.com/a"), "http://sproxy:3128");
  EXPECT_EQ(proxyFromEnvironment("http://127.0.0.1:18080/a"), "");  // loopback is never proxied
  EXPECT_EQ(proxyFromEnvironment("http://localhost:18080/a"), "");
  env.set("HTTP_PROXY", "http://upper:3128");
  EXPECT_EQ(proxyFromEnvironment("http://conf.example.com/a"), "http://upper:3128");
  env.set("REQUEST_METHOD", "GET");  // under CGI the upper-case name may come from a request header
  EXPECT_EQ(proxyFromEnvironment("http://conf.example.com/a"), "http://proxy:3128");
  env.set("NO_PROXY", "other.org, .example.com:80");
  EXPECT_EQ(proxyFromEnvironment("http://conf.example.com/a"), "");
  EXPECT_EQ(proxyFromEnvironment("http://example.com/a"), "");
  EXPECT_EQ(proxyFromEnvironment("http://notexample.com/a"), "http://proxy:3128");
  env.set("NO_PROXY", "*");
  EXPECT_EQ(proxyFromEnvironment("https://anything.net/"), "");
}

TEST(HttpGet, GoesThroughTheNamedProxy) {
  proxyEnv env;
  testServer proxy;
  proxy.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    proxy.record(req);
    res.set_content("via proxy", "text/plain");
  });
  const std::string p = proxy.base();
  env.set("http_proxy", p.c_str());
  auto r = httpGet("http://conf.ostrakit.invalid/Verification/gm.txt?t=1");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, "via proxy");
  ASSERT_EQ(proxy.targets().size(), 1u);
  EXPECT_EQ(proxy.targets()[0], "http://conf.ostrakit.invalid/Verification/gm.txt?t=1");
}

TEST(HttpGet, QueryEscape) {
  EXPECT_EQ(queryEscape("动作编辑器"), "%E5%8A%A8%E4%BD%9C%E7%BC%96%E8%BE%91%E5%99%A8");
  EXPECT_EQ(queryEscape("a b+c/d?e&f=g%h~i.j_k-l"), "a+b%2Bc%2Fd%3Fe%26f%3Dg%25h~i.j_k-l");
  EXPECT_EQ(queryEscape(std::string("\0\xff", 2)), "%00%FF");
}

// A text is the body of a 200 only; each other outcome carries its kind.
TEST(HttpGet, TextOnlyFromAWhole200) {
  proxyEnv env;
  testServer srv;
  srv.server().Get("/text", [](const httplib::Request&, httplib::Response& res) { res.set_content("abc", "text/plain"); });
  srv.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no", "text/plain");
  });
  EXPECT_EQ(httpGetText(srv.base() + "/text").value_or("?"), "abc");

  const auto gone = httpGetText(srv.base() + "/gone");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, textFailureKind::status);
  EXPECT_EQ(gone.error().status, 404);
  EXPECT_EQ(gone.error().text, "HTTP 404");

  httpGetOptions refusing;
  refusing.onData = [](const char*, std::size_t) { return false; };
  const auto broken = httpGetText(srv.base() + "/text", refusing);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, textFailureKind::read);
  EXPECT_EQ(broken.error().text, *broken.error().readError);

  srv.stop();
  const auto down = httpGetText(srv.base() + "/text");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().kind, textFailureKind::transport);
  EXPECT_EQ(textOrError(httpGetText(srv.base() + "/text")).error(), down.error().text);
}

// Which URLs the shell's own client takes, and how it reads them; the rest
// go to libcurl as they stand.
TEST(PlainGet, ReadsOnlyUrlsItCanTakeAsTheyStand) {
  struct row {
    const char* url;
    const char* host;  // nullptr: not taken
    unsigned port;
    const char* hostHeader;
    const char* target;
  };
  const row rows[] = {
      {"http://127.0.0.1:18080/Verification/gm.txt?t=1", "127.0.0.1", 18080, "127.0.0.1:18080",
       "/Verification/gm.txt?t=1"},
      {"HTTP://Conf.Example.COM", "conf.example.com", 80, "conf.example.com", "/"},
      {"http://conf.example.com:80?x=1#frag", "conf.example.com", 80, "conf.example.com", "/?x=1"},
      {"http://[::1]:8080/a#b", "::1", 8080, "[::1]:8080", "/a"},
      {"https://conf.example.com/", nullptr, 0, nullptr, nullptr},
      {"http://user:pw@conf.example.com/", nullptr, 0, nullptr, nullptr},
      {"http://conf.example.com:0/", nullptr, 0, nullptr, nullptr},
      {"http://conf.example.com:65536/", nullptr, 0, nullptr, nullptr},
      {"http://conf.example.com:/", nullptr, 0, nullptr, nullptr},
      {"http://conf.example.com/a b", nullptr, 0, nullptr, nullptr},
      {"http://例子.cn/", nullptr, 0, nullptr, nullptr},
      {"http:///path", nullptr, 0, nullptr, nullptr},
      {"http://[::1/", nullptr, 0, nullptr, nullptr},
      {"ftp://conf.example.com/", nullptr, 0, nullptr, nullptr},
  };
  for (const row& r : rows) {
    const auto u = readPlainUrl(r.url);
    if (!r.host) {
      EXPECT_FALSE(u) << r.url;
      continue;
    }
    ASSERT_TRUE(u) << r.url;
    EXPECT_EQ(u->host, r.host) << r.url;
    EXPECT_EQ(u->port, r.port) << r.url;
    EXPECT_EQ(u->hostHeader, r.hostHeader) << r.url;
    EXPECT_EQ(u->target, r.target) << r.url;
  }
}

TEST(PlainGet, ResolvesRedirectLocations) {
  const char* base = "http://h:81/a/b/c?q=1#f";
  const std::pair<const char*, const char*> rows[] = {
      {"https://other/x", "https://other/x"},
      {"//other:82/y", "http://other:82/y"},
      {"/root?z", "http://h:81/root?z"},
      {"?only", "http://h:81/a/b/c?only"},
      {"d/e", "http://h:81/a/b/d/e"},
      {" next ", "http://h:81/a/b/next"},
  };
  for (const auto& [loc, want] : rows) EXPECT_EQ(resolveLocation(base, loc).value_or("?"), want) << loc;
  EXPECT_EQ(resolveLocation("http://h", "x").value_or("?"), "http://h/x");
  EXPECT_FALSE(resolveLocation(base, "  "));
}

// What only the raw wire shows: the request as sent, interim heads before
// the final one, a head that trickles in past the limit, a reply that is not
// HTTP, and a redirect to https, which libcurl takes over.
TEST(PlainGet, OnTheWire) {
  proxyEnv env;
  faultServer srv([](const std::string& head, faultServer::conn& c) {
    if (head.starts_with("GET /interim ")) {
      c.send("HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    } else if (head.starts_with("GET /slow-head ")) {
      for (const char ch : std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")) {
        if (!c.send(std::string(1, ch))) return;
        c.stall(std::chrono::milliseconds(100));
      }
    } else if (head.starts_with("GET /not-http ")) {
      c.send("SSH-2.0-OpenSSH\r\n\r\n");
    } else if (head.starts_with("GET /empty ")) {
      // closes at once
    } else if (head.starts_with("GET /to-https ")) {
      c.send("HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:1/x\r\nContent-Length: 0\r\n\r\n");
    } else if (head.starts_with("GET /to-close ")) {
      c.send("HTTP/1.1 200 OK\r\n\r\nuntil the end");
    }
  });
  auto interim = httpGet(srv.base() + "/interim");
  ASSERT_TRUE(interim) << interim.error();
  EXPECT_EQ(interim->status, 200);
  EXPECT_EQ(interim->body, "ok");
  const std::string sent = srv.requests().at(0);
  EXPECT_EQ(sent.substr(0, sent.find("\r\n")), "GET /interim HTTP/1.1");
  EXPECT_EQ(requestHeader(sent, "host"), "127.0.0.1:" + std::to_string(srv.port()));
  EXPECT_EQ(requestHeader(sent, "user-agent"), "Ostrakit");

  auto toClose = httpGet(srv.base() + "/to-close");
  ASSERT_TRUE(toClose) << toClose.error();
  EXPECT_EQ(toClose->body, "until the end");
  EXPECT_FALSE(toClose->readError);

  httpGetOptions brief;
  brief.timeout = std::chrono::milliseconds(500);
  auto slow = httpGet(srv.base() + "/slow-head", brief);
  ASSERT_FALSE(slow);
  EXPECT_NE(slow.error().find("timed out"), std::string::npos) << slow.error();

  for (const char* path : {"/not-http", "/empty"}) {
    auto bad = httpGet(srv.base() + path);
    ASSERT_FALSE(bad) << path;
    EXPECT_EQ(bad.error().rfind("GET " + srv.base() + path + ": ", 0), 0u) << bad.error();
  }

  // libcurl goes on from the https address and fails to connect there; the
  // plain client alone would have refused the scheme.
  auto handed = httpGet(srv.base() + "/to-https");
  ASSERT_FALSE(handed);
  EXPECT_EQ(handed.error().rfind("GET " + srv.base() + "/to-https: ", 0), 0u) << handed.error();
  EXPECT_EQ(handed.error().find("Protocol"), std::string::npos) << handed.error();
}

// A libcurl that cannot be loaded fails the request with a clear text.
TEST(CurlLibrary, AMissingLibraryIsAnError) {
  const auto missing = loadCurlFunctions("libostrakit-no-such-curl.so.4");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("HTTP client unavailable"), std::string::npos) << missing.error();
  EXPECT_NE(missing.error().find("libostrakit-no-such-curl.so.4"), std::string::npos) << missing.error();
  const auto system = loadCurlFunctions();
  ASSERT_TRUE(system) << system.error();
  EXPECT_NE(system->easy_setopt, nullptr);
}
