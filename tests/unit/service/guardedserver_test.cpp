// The local service's server under abuse, over real loopback sockets: bodies
// refused before they are read, requests that miss their deadline, and a full
// house of idle or slow connections that must not keep a request out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/httprecord.h"
#include "service/guardedserver.h"
#include "service/httpwire.h"
#include "common/waitfor.h"

using namespace std::chrono_literals;

namespace {

// A plain client socket with a receive limit, so a test never hangs.
struct rawClient {
  int fd = -1;
  explicit rawClient(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~rawClient() {
    if (fd >= 0) ::close(fd);
  }
  bool send(const std::string& s) { return fd >= 0 && ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size()); }
  // Everything until the peer closes or `limit` passes without a byte.
  std::string readUntilClosed(std::chrono::milliseconds limit = 5s) {
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return out + "<no close>";
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  // One reply (head and a Content-Length body) or what came before `limit`.
  std::string readReply(std::chrono::milliseconds limit = 5s) {
    std::string out;
    char buf[4096];
    for (;;) {
      const auto headEnd = out.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        const auto cl = out.find("Content-Length: ");
        const std::size_t len = cl == std::string::npos ? 0 : std::stoul(out.substr(cl + 16));
        if (out.size() >= headEnd + 4 + len) return out;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return out + "<timed out>";
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return out + "<closed>";
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
};

std::string statusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// A guarded server on 127.0.0.1 answering every request with its body's size.
struct servedServer {
  guardedServer srv;
  int port = 0;
  std::thread thread;
  explicit servedServer(serviceLimits limits, guardedServer::Handler h = {}) : srv(limits) {
    if (!h)
      h = [](const httpRequest& req, httpResponse& res) {
        res.set_content("got " + std::to_string(req.body.size()), "text/plain");
      };
    srv.handleAll(std::move(h));
    port = srv.bindLoopback(0, 64).value_or(0);
    thread = std::thread([this] { srv.serve(); });
    waitOrFail([&] { return srv.running(); }, "the guarded server to listen");
  }
  ~servedServer() {
    srv.stop();
    thread.join();
  }
  std::string post(const std::string& body) {
    return "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
};

}  // namespace

TEST(BodyFraming, RefusedBeforeTheBodyIsRead) {
  struct {
    std::vector<std::pair<const char*, const char*>> headers;
    int refusal;
  } cases[] = {
      {{}, 0},
      {{{"Content-Length", "0"}}, 0},
      {{{"Content-Length", "1048576"}}, 0},
      {{{"Content-Length", "1048577"}}, 413},
      {{{"Content-Length", "99999999999999999999999"}}, 413},
      {{{"Content-Length", "12"}, {"Content-Length", "12"}}, 0},
      {{{"Content-Length", "12"}, {"Content-Length", "13"}}, 400},
      {{{"Content-Length", "12, 12"}}, 400},
      {{{"Content-Length", "-1"}}, 400},
      {{{"Content-Length", "+5"}}, 400},
      {{{"Content-Length", ""}}, 400},
      {{{"Transfer-Encoding", "chunked"}}, 411},
      {{{"Transfer-Encoding", "gzip, chunked"}, {"Content-Length", "5"}}, 411},
  };
  for (const auto& c : cases) {
    httpRequest req;
    std::string shown;
    for (const auto& [k, v] : c.headers) {
      req.headers.emplace(k, v);
      shown += std::string(k) + ": " + v + "; ";
    }
    EXPECT_EQ(bodyFramingRefusal(req, 1 << 20), c.refusal) << shown;
  }
}

TEST(GuardedServer, OversizedAndChunkedBodiesAreAnsweredUnreadAndTheConnectionCloses) {
  servedServer s({});
  {
    // The head alone: the answer comes although not a byte of the body was sent.
    rawClient c(s.port);
    ASSERT_TRUE(c.send("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 104857600\r\n\r\n"));
    const std::string reply = c.readUntilClosed();
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 413 Payload Too Large");
    EXPECT_NE(reply.find("Connection: close"), std::string::npos);
  }
  {
    rawClient c(s.port);
    ASSERT_TRUE(c.send("POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"));
    const std::string reply = c.readUntilClosed();
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 411 Length Required");
    EXPECT_EQ(reply.find("got "), std::string::npos);  // the handler never ran
  }
  {
    // A client that sends the refused body anyway still gets the whole
    // answer: what it sends meanwhile is read and dropped, so the close is
    // orderly and no reset takes the answer with it.
    rawClient c(s.port);
    bool sent = false;
    std::thread sender([&] { sent = c.send("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 2097152\r\n\r\n" + std::string(2 << 20, 'a')); });
    std::this_thread::sleep_for(300ms);  // the answer waits unread while the body is still being sent
    std::string reply;
    char buf[4096];
    ssize_t n = 0;
    for (pollfd p{c.fd, POLLIN, 0}; ::poll(&p, 1, 5000) > 0;) {
      n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<std::size_t>(n));
    }
    const int err = errno;
    sender.join();
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 413 Payload Too Large");
    EXPECT_EQ(n, 0) << "the connection ended with " << std::strerror(err) << " instead of an orderly close";
    EXPECT_TRUE(sent) << "the body was refused with a reset, which on some systems takes the unread answer with it";
  }
  {
    // At the cap the body is read; a POST without framing has none and the
    // connection goes on.
    rawClient c(s.port);
    ASSERT_TRUE(c.send(s.post(std::string(1 << 20, 'a'))));
    EXPECT_NE(c.readReply().find("got 1048576"), std::string::npos);
    ASSERT_TRUE(c.send("POST /x HTTP/1.1\r\nHost: h\r\n\r\n"));
    EXPECT_NE(c.readReply().find("got 0"), std::string::npos);
    ASSERT_TRUE(c.send(s.post("abc")));
    EXPECT_NE(c.readReply().find("got 3"), std::string::npos);
  }
}

TEST(GuardedServer, AnOverlongHeadIsRefusedAndTheConnectionCloses) {
  serviceLimits limits;
  limits.maxHead = 4096;
  limits.requestTime = 60s;  // the head's size alone ends these, not the deadline
  servedServer s(limits);
  const std::string longLine = "GET /x HTTP/1.1\r\nHost: h\r\nX-Long: " + std::string(1 << 20, 'a');
  std::string manyFields = "GET /x HTTP/1.1\r\nHost: h\r\n";
  while (manyFields.size() < (1u << 20)) manyFields += "X-F: 1\r\n";
  for (const std::string& head : {longLine, manyFields}) {
    rawClient c(s.port);
    c.send(head);  // the server may close before all of it is taken
    const std::string reply = c.readUntilClosed();
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(reply.find("got "), std::string::npos);
    EXPECT_FALSE(reply.ends_with("<no close>"));
  }
  // A head just inside the limit is answered.
  rawClient c(s.port);
  ASSERT_TRUE(c.send("GET /x HTTP/1.1\r\nHost: h\r\nX-Long: " + std::string(3900, 'a') + "\r\n\r\n"));
  EXPECT_NE(c.readReply().find("got 0"), std::string::npos);
}

TEST(GuardedServer, TheShippedLimitsHoldAtTheirEdges) {
  servedServer s({});
  const auto headOf = [](std::size_t size) {  // a GET head of exactly `size` bytes, in fields of 4 KiB
    std::string head = "GET /x HTTP/1.1\r\nHost: h\r\n";
    const auto field = [&](std::size_t n) { head += "X-F: " + std::string(n - 7, 'a') + "\r\n"; };
    while (size - 2 - head.size() > 4096 + 64) field(4096);
    field(size - 2 - head.size());
    return head + "\r\n";
  };
  {
    // A head of 64 KiB is answered; one byte more is refused with 431 before
    // the handler runs, and the connection closes.
    rawClient at(s.port);
    ASSERT_TRUE(at.send(headOf(64 << 10)));
    EXPECT_NE(at.readReply().find("got 0"), std::string::npos);
    rawClient over(s.port);
    over.send(headOf((64 << 10) + 1));
    const std::string reply = over.readUntilClosed();
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(reply.find("got "), std::string::npos);
    EXPECT_FALSE(reply.ends_with("<no close>"));
  }
  {
    // A body of 1 MiB is read (the cap itself: OversizedAndChunkedBodies…);
    // a Content-Length one byte above it is refused unread.
    rawClient over(s.port);
    ASSERT_TRUE(over.send("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 1048577\r\n\r\n"));
    EXPECT_EQ(statusLine(over.readUntilClosed()), "HTTP/1.1 413 Payload Too Large");
  }
  {
    // A kept-alive connection carries 1000 requests; the 1000th answer says
    // it closes, and it does.
    rawClient kept(s.port);
    std::string reply;
    for (int i = 1; i <= 1000; ++i) {
      ASSERT_TRUE(kept.send(s.post("ab"))) << "request " << i;
      reply = kept.readReply();
      ASSERT_NE(reply.find("got 2"), std::string::npos) << "request " << i << ": " << reply;
      if (i < 1000) ASSERT_EQ(reply.find("Connection: close"), std::string::npos) << "request " << i;
    }
    EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
    EXPECT_EQ(kept.readUntilClosed(), "");
  }
  {
    // Idle between requests: a request well inside the 2 s is answered, and
    // after the next answer the server ends the silent connection by itself
    // (the limit only stops a test that would wait for ever).
    rawClient kept(s.port);
    ASSERT_TRUE(kept.send(s.post("a")));
    EXPECT_NE(kept.readReply().find("got 1"), std::string::npos);
    std::this_thread::sleep_for(1200ms);
    ASSERT_TRUE(kept.send(s.post("ab")));
    EXPECT_NE(kept.readReply().find("got 2"), std::string::npos) << "closed before its idle time";
    EXPECT_EQ(kept.readUntilClosed(6s), "") << "never closed while idle";
  }
}

TEST(GuardedServer, RequestsSentInOneWriteAreEachAnswered) {
  servedServer s({});
  rawClient c(s.port);
  ASSERT_TRUE(c.send(s.post("a") + s.post("bb") + "GET /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
  const std::string replies = c.readUntilClosed();
  const auto first = replies.find("got 1"), second = replies.find("got 2"), third = replies.find("got 0");
  EXPECT_NE(first, std::string::npos) << replies;
  EXPECT_NE(second, std::string::npos) << replies;
  EXPECT_NE(third, std::string::npos) << replies;
  EXPECT_TRUE(first < second && second < third) << replies;
}

TEST(GuardedServer, ARequestThatMissesItsDeadlineIsClosed) {
  serviceLimits limits;
  limits.requestTime = 300ms;
  servedServer s(limits);
  // A head trickled a byte every 50 ms needs 2 s: far past the deadline, and
  // each byte comes well within the time any single read may take.
  rawClient slow(s.port);
  const std::string head = s.post("0123456789");
  std::size_t sent = 0;
  for (; sent < head.size(); ++sent) {
    if (!slow.send(head.substr(sent, 1))) break;
    pollfd p{slow.fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) break;  // the server answered or closed
  }
  EXPECT_LT(sent, head.size());
  EXPECT_EQ(slow.readUntilClosed().find("got "), std::string::npos);

  // The deadline runs per request: a kept-alive connection gets a fresh one.
  rawClient kept(s.port);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(kept.send(s.post("ab")));
    EXPECT_NE(kept.readReply().find("got 2"), std::string::npos);
    std::this_thread::sleep_for(200ms);
  }
}

TEST(GuardedServer, AFullHouseOfIdleAndSlowConnectionsNeverKeepsARequestOut) {
  serviceLimits limits;
  limits.maxConnections = 8;
  limits.requestTime = 60s;  // only making room can let the request in
  limits.idleTime = 60s;
  servedServer s(limits);
  std::vector<std::unique_ptr<rawClient>> hogs;
  for (int i = 0; i < 30; ++i) {
    hogs.push_back(std::make_unique<rawClient>(s.port));
    if (i % 2) hogs.back()->send("POST /x HT");  // half of them start a head and stall
  }
  for (int round = 0; round < 3; ++round) {
    rawClient page(s.port);
    ASSERT_TRUE(page.send(s.post("hi")));
    EXPECT_NE(page.readReply().find("got 2"), std::string::npos) << "round " << round;
  }
}

TEST(GuardedServer, ConnectionsInsideAHandlerAreNotEndedToMakeRoom) {
  serviceLimits limits;
  limits.maxConnections = 2;
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  bool release = false;
  servedServer s(limits, [&](const httpRequest& req, httpResponse& res) {
    if (req.path == "/wait") {
      std::unique_lock lock(m);
      ++inside;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
    res.set_content("done", "text/plain");
  });
  rawClient a(s.port), b(s.port);
  ASSERT_TRUE(a.send("GET /wait HTTP/1.1\r\nHost: h\r\n\r\n"));
  ASSERT_TRUE(b.send("GET /wait HTTP/1.1\r\nHost: h\r\n\r\n"));
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return inside == 2; }));
  }
  rawClient c(s.port);
  ASSERT_TRUE(c.send("GET /now HTTP/1.1\r\nHost: h\r\n\r\n"));
  std::this_thread::sleep_for(200ms);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  EXPECT_NE(a.readReply().find("done"), std::string::npos);
  EXPECT_NE(b.readReply().find("done"), std::string::npos);
  EXPECT_NE(c.readReply().find("done"), std::string::npos);
}

TEST(GuardedServer, MoreBlockedHandlersThanCoresNeverHoldUpARequest) {
  // Every worker of the pool may be stuck in a handler that waits for the
  // user; the next request is still answered while they wait.
  const int blocked = static_cast<int>(std::thread::hardware_concurrency()) + 4;
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  bool release = false;
  servedServer s({}, [&](const httpRequest& req, httpResponse& res) {
    if (req.path == "/wait") {
      std::unique_lock lock(m);
      ++inside;
      cv.notify_all();
      cv.wait_for(lock, 20s, [&] { return release; });
    }
    res.set_content("done", "text/plain");
  });
  std::vector<std::unique_ptr<rawClient>> waiting;
  for (int i = 0; i < blocked; ++i) {
    waiting.push_back(std::make_unique<rawClient>(s.port));
    ASSERT_TRUE(waiting.back()->send("GET /wait HTTP/1.1\r\nHost: h\r\n\r\n"));
  }
  {
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return inside == blocked; })) << inside << " of " << blocked;
  }
  // A kept-alive connection makes several requests while they wait.
  rawClient page(s.port);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(page.send("GET /now HTTP/1.1\r\nHost: h\r\n\r\n"));
    EXPECT_NE(page.readReply(3s).find("done"), std::string::npos) << "request " << i;
  }
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  for (auto& w : waiting) EXPECT_NE(w->readReply().find("done"), std::string::npos);
}

TEST(GuardedServer, StoppingEndsIdleConnectionsAtOnce) {
  serviceLimits limits;
  limits.idleTime = 60s;
  auto s = std::make_unique<servedServer>(limits);
  rawClient idle(s->port);
  ASSERT_TRUE(idle.send(s->post("x")));
  ASSERT_NE(idle.readReply().find("got 1"), std::string::npos);
  std::atomic<bool> stopped = false;
  std::thread stopper([&] {
    s.reset();
    stopped = true;
  });
  for (int i = 0; i < 500 && !stopped; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(stopped) << "stop waited for the idle connection";
  stopper.join();
}

TEST(GuardedServer, MalformedHeadsContinueAndHeadRequests) {
  serviceLimits limits;
  limits.idleTime = 300ms;
  servedServer s(limits);
  {
    rawClient c(s.port);
    ASSERT_TRUE(c.send("GET /x HTTP/1.1\r\nHost : h\r\n\r\nGET /x HTTP/1.1\r\nHost: h\r\n\r\n"));
    const std::string reply = c.readUntilClosed();
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(reply.find("got "), std::string::npos);  // nothing after a broken head is taken
  }
  {
    // The client waits for the interim answer before it sends the body.
    rawClient c(s.port);
    ASSERT_TRUE(c.send("POST /x HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n"));
    EXPECT_EQ(c.readReply(), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(c.send("abc"));
    EXPECT_NE(c.readReply().find("got 3"), std::string::npos);
    // HEAD: the length of the answer, without it; then the connection idles out.
    ASSERT_TRUE(c.send("HEAD /x HTTP/1.1\r\nHost: h\r\n\r\n"));
    const std::string head = c.readUntilClosed(2s);
    EXPECT_NE(head.find("Content-Length: 5\r\n"), std::string::npos) << head;
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
  }
}
