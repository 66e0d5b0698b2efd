// httpGet's contract against a real server, for the Linux and the Windows
// tests alike, run on both of its transports: the shell's own plain-HTTP
// client (what httpGet uses for http:// on a direct connection) and libcurl
// (https, proxies). Include this header in one file of each test program.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include "common/redirectchain.h"
#include "common/testserver.h"
#include "net/httpget.h"

namespace httpgetcases {

// Clears the proxy variables for one test (loopback is never proxied, but a
// variable would send the request through libcurl), and restores nothing:
// the test programs set none of their own.
struct noProxyEnv {
  noProxyEnv() { clear(); }
  ~noProxyEnv() { clear(); }
  static void clear() {
    for (const char* n : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) {
#ifdef _WIN32
      _putenv_s(n, "");
#else
      ::unsetenv(n);
#endif
    }
  }
};

using getFn = std::expected<httpReply, std::string> (*)(const std::string&, const httpGetOptions&);
struct transport {
  const char* name;
  getFn get;
};
inline void PrintTo(const transport& t, std::ostream* os) { *os << t.name; }

class HttpGetContract : public ::testing::TestWithParam<transport> {
 protected:
  std::expected<httpReply, std::string> get(const std::string& url, const httpGetOptions& o = {}) {
    return GetParam().get(url, o);
  }
  noProxyEnv env;
};

inline void sleepWhileWritable(httplib::DataSink& sink, std::chrono::milliseconds d) {
  const auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end && sink.is_writable())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_P(HttpGetContract, RepliesRedirectsAndStreams) {
  testServer srv;
  std::string hostSeen;
  srv.server().Get("/text", [&](const httplib::Request& req, httplib::Response& res) {
    srv.record(req);
    hostSeen = req.get_header_value("Host");
    res.set_content("abc", "text/plain; charset=gbk");
  });
  srv.server().Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/passwd");
  });
  srv.server().Get("/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("text?q=1"); });
  srv.server().Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });

  auto r = get(srv.base() + "/hop");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "abc");
  EXPECT_EQ(r->contentType, "text/plain; charset=gbk");
  EXPECT_EQ(r->declaredLength, 3);
  EXPECT_FALSE(r->readError);
  ASSERT_EQ(srv.targets().size(), 1u);
  EXPECT_EQ(srv.targets()[0], "/text?q=1");  // a relative Location, resolved against the request
  EXPECT_EQ(hostSeen, "127.0.0.1:" + std::to_string(srv.port()));

  httpGetOptions noFollow;
  noFollow.maxRedirects = 0;
  auto first = get(srv.base() + "/hop", noFollow);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 302);

  // A name is looked up (on a thread of its own on the plain path), and each
  // of its addresses tried: localhost may name ::1 first, where nothing listens.
  auto named = get("http://localhost:" + std::to_string(srv.port()) + "/text");
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(named->body, "abc");
  EXPECT_EQ(hostSeen, "localhost:" + std::to_string(srv.port()));

  auto none = get(srv.base() + "/empty");
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->status, 204);
  EXPECT_EQ(none->body, "");
  EXPECT_FALSE(none->readError);

  EXPECT_FALSE(get(srv.base() + "/to-file"));  // a redirect never leaves http and https
  EXPECT_FALSE(get("file:///etc/passwd"));

  std::string streamed;
  httpGetOptions sink;
  sink.onData = [&](const char* d, std::size_t n) {
    streamed.append(d, n);
    return true;
  };
  auto s = get(srv.base() + "/text#part", sink);
  ASSERT_TRUE(s);
  EXPECT_EQ(streamed, "abc");
  EXPECT_EQ(s->body, "");
  sink.onData = [](const char*, std::size_t) { return false; };
  auto stopped = get(srv.base() + "/text", sink);
  ASSERT_TRUE(stopped);  // the headers had arrived: a read error
  EXPECT_EQ(stopped->readError.value_or(""), "transfer stopped by its receiver");
}

// Exactly maxRedirects redirects are followed; one more, or a loop, fails
// without a final response.
TEST_P(HttpGetContract, RedirectsAreCounted) {
  testServer srv;
  serveRedirectChain(srv.server(), "end");
  srv.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  httpGetOptions three;
  three.maxRedirects = 3;
  auto ok = get(srv.base() + "/r/3/x", three);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->body, "end");
  for (const std::string path : {"/r/4/x", "/loop"}) {
    auto over = get(srv.base() + path, three);
    ASSERT_FALSE(over) << path;
    EXPECT_NE(over.error().find("GET " + srv.base() + path + ": "), std::string::npos) << over.error();
    EXPECT_NE(over.error().find("redirects followed"), std::string::npos) << over.error();
  }
}

// A capped text stops at its cap, announced or not, and keeps nothing of it.
TEST_P(HttpGetContract, CappedBodiesStopAtTheirCap) {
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
    const auto got = get(srv.base() + path, capped);
    ASSERT_TRUE(got) << path << ": " << got.error();
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->readError.value_or(""), "内容过大(超过 8192 字节)") << path;
    EXPECT_EQ(got->body, "") << path;
  }
  capped.maxBody = 1 << 20;
  const auto whole = get(srv.base() + "/announced", capped);  // exactly the cap is fine
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->readError);
  EXPECT_EQ(whole->body.size(), 1u << 20);
}

// A body that breaks off after the head is a read error beside the status;
// a refused connection or a server that never answers in time is no reply.
TEST_P(HttpGetContract, BrokenAndLateReplies) {
  testServer srv;
  srv.server().Get("/short", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write("0123456789", 10);
      return false;  // the connection ends 990 bytes short
    });
  });
  srv.server().Get("/short-chunked", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset > 0) return false;  // no last chunk
      return sink.write("part", 4);
    });
  });
  srv.server().Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
      sleepWhileWritable(sink, std::chrono::milliseconds(100));
      return sink.is_writable() && sink.write("x", 1);
    });
  });
  srv.server().Get("/late", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content("late", "text/plain");
  });

  for (const char* path : {"/short", "/short-chunked"}) {
    auto r = get(srv.base() + path);
    ASSERT_TRUE(r) << path << ": " << r.error();
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_TRUE(r->readError) << path;
  }

  // The whole request has one limit: a body that keeps trickling in does not
  // stretch it (the bound below only guards against the request never ending).
  httpGetOptions brief;
  brief.timeout = std::chrono::milliseconds(500);
  const auto started = std::chrono::steady_clock::now();
  auto trickled = get(srv.base() + "/trickle", brief);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(trickled) << trickled.error();
  EXPECT_NE(trickled->readError.value_or("").find("timed out"), std::string::npos) << trickled->readError.value_or("");
  EXPECT_LT(took, std::chrono::seconds(5));

  auto late = get(srv.base() + "/late", brief);
  ASSERT_FALSE(late);
  EXPECT_NE(late.error().find("timed out"), std::string::npos) << late.error();

  // A name that does not resolve fails within the limit too (however long
  // the system's resolver would take).
  auto unknown = get("http://no-such-host.invalid/gm.txt", brief);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().rfind("GET http://no-such-host.invalid/gm.txt: ", 0), 0u) << unknown.error();

  const std::string dead = deadBase();
  auto refused = get(dead + "/text");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("GET " + dead + "/text: ", 0), 0u) << refused.error();
}

inline std::string transportName(const ::testing::TestParamInfo<transport>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Transports, HttpGetContract,
                         ::testing::Values(transport{"plain", &httpGet}, transport{"curl", &httpGetThroughCurl}),
                         transportName);

}  // namespace httpgetcases
