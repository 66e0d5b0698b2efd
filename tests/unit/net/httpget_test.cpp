#include <gtest/gtest.h>

#include <cstdlib>

#include "common/testserver.h"
#include "net/httpget.h"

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

TEST(HttpGet, RepliesAndRedirects) {
  proxyEnv env;
  testServer srv;
  srv.server().Get("/text", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("abc", "text/plain; charset=gbk");
  });
  srv.server().Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/passwd");
  });
  srv.server().Get("/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/text"); });

  auto r = httpGet(srv.base() + "/hop");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "abc");
  EXPECT_EQ(r->contentType, "text/plain; charset=gbk");
  EXPECT_EQ(r->declaredLength, 3);
  EXPECT_FALSE(r->readError);

  httpGetOptions noFollow;
  noFollow.maxRedirects = 0;
  auto first = httpGet(srv.base() + "/hop", noFollow);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 302);

  EXPECT_FALSE(httpGet(srv.base() + "/to-file"));  // a redirect never leaves http and https
  EXPECT_FALSE(httpGet("file:///etc/passwd"));

  std::string streamed;
  httpGetOptions sink;
  sink.onData = [&](const char* d, std::size_t n) {
    streamed.append(d, n);
    return true;
  };
  auto s = httpGet(srv.base() + "/text", sink);
  ASSERT_TRUE(s);
  EXPECT_EQ(streamed, "abc");
  EXPECT_EQ(s->body, "");
  sink.onData = [](const char*, std::size_t) { return false; };
  auto stopped = httpGet(srv.base() + "/text", sink);
  ASSERT_TRUE(stopped);  // the headers had arrived: a read error
  EXPECT_TRUE(stopped->readError);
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

// A capped text stops at its cap, announced or not, and keeps nothing of it.
TEST(HttpGet, CappedTextsStopAtTheirCap) {
  proxyEnv env;
  testServer srv;
  srv.server().Get("/announced", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(1 << 20, 'a'), "text/plain");
  });
  srv.server().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= (64u << 20)) return false;  // an endless text, as far as the cap is concerned
      const std::string piece(65536, 'c');
      return sink.write(piece.data(), piece.size());
    });
  });
  httpGetOptions capped;
  capped.maxBody = signatureFileCap;
  for (const char* path : {"/announced", "/chunked"}) {
    const auto got = httpGetText(srv.base() + path, capped);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().kind, textFailureKind::read);
    EXPECT_EQ(got.error().text, "内容过大(超过 8192 字节)");
  }
  capped.maxBody = 1 << 20;
  EXPECT_EQ(httpGetText(srv.base() + "/announced", capped).value_or("").size(), 1u << 20);  // exactly the cap is fine
}
