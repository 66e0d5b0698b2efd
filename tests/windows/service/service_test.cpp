// The local service's connection handling on Winsock: sockets that send at
// once, bodies refused unread, late requests closed, overlong heads answered
// 431 and closed, and room made by ending idle connections (a shutdown from
// another thread must wake their wait).
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "common/runningservice.h"

using namespace std::chrono_literals;

namespace {

struct rawClient {
  SOCKET s;
  explicit rawClient(int port) : s(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~rawClient() { ::closesocket(s); }
  bool send(const std::string& t) { return ::send(s, t.data(), static_cast<int>(t.size()), 0) == int(t.size()); }
  // What arrives until the server closes, or "<no close>" after 5 s of silence.
  std::string readUntilClosed() {
    std::string out;
    char buf[4096];
    for (;;) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(s, &set);
      timeval tv{5, 0};
      if (::select(0, &set, nullptr, nullptr, &tv) <= 0) return out + "<no close>";
      const int n = ::recv(s, buf, sizeof buf, 0);
      if (n <= 0) return out;
      out.append(buf, n);
    }
  }
};

}  // namespace

TEST(LocalServiceWinsock, EveryAcceptedSocketSendsAtOnce) { expectAcceptedSocketsSendAtOnce(); }

TEST(LocalServiceWinsock, OversizedBodiesAreRefusedUnreadAndLateRequestsClosed) {
  serviceLimits limits;
  limits.requestTime = 300ms;
  runningService r(limits);
  {
    rawClient c(r.svc.port);
    ASSERT_TRUE(c.send("POST /app/ping HTTP/1.1\r\nHost: h\r\nContent-Length: 104857600\r\n\r\n"));
    EXPECT_EQ(c.readUntilClosed().substr(0, 30), "HTTP/1.1 413 Payload Too Large");
  }
  {
    rawClient c(r.svc.port);
    ASSERT_TRUE(c.send("POST /app/ping HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"));
    EXPECT_EQ(c.readUntilClosed().substr(0, 28), "HTTP/1.1 411 Length Required");
  }
  {
    rawClient c(r.svc.port);
    ASSERT_TRUE(c.send("POST /app/pi"));  // and nothing more: closed at the deadline
    EXPECT_EQ(c.readUntilClosed().find("<no close>"), std::string::npos);
  }
}

TEST(LocalServiceWinsock, AnOverlongHeadClosesTheConnectionBeforeItsDeadline) {
  serviceLimits limits;
  limits.maxHead = 4096;
  limits.requestTime = 60s;
  runningService r(limits);
  rawClient c(r.svc.port);
  c.send("GET /app/ping HTTP/1.1\r\nHost: h\r\nX-Long: " + std::string(256 << 10, 'a'));  // may be cut off
  const std::string reply = c.readUntilClosed();
  EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 431") << reply.substr(0, 80);
  EXPECT_EQ(reply.find("<no close>"), std::string::npos);
  EXPECT_EQ(reply.find("got "), std::string::npos);
}

TEST(LocalServiceWinsock, IdleAndSlowConnectionsAreEndedToLetARequestIn) {
  serviceLimits limits;
  limits.maxConnections = 4;
  limits.requestTime = 60s;
  limits.idleTime = 60s;
  runningService r(limits);
  std::vector<std::unique_ptr<rawClient>> hogs;
  for (int i = 0; i < 12; ++i) {
    hogs.push_back(std::make_unique<rawClient>(r.svc.port));
    if (i % 2) hogs.back()->send("GET /app/pi");
  }
  for (int round = 0; round < 2; ++round) {
    httplib::Client c("127.0.0.1", r.svc.port);
    c.set_read_timeout(5, 0);
    auto res = c.Get("/app/ping", r.keyed());
    ASSERT_TRUE(res) << "round " << round;
    EXPECT_EQ(res->body, "got 0");
  }
}

TEST(LocalServiceWinsock, KeptAliveConnectionsTakeTurnsAndIdleOnesClose) {
  serviceLimits limits;
  limits.idleTime = 300ms;
  runningService r(limits);
  // Connections handed back between requests are watched again at once: many
  // requests on a few kept-alive connections at the same time all come back.
  std::vector<std::thread> clients;
  std::atomic<int> answered = 0;
  for (int i = 0; i < 6; ++i)
    clients.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", r.svc.port);
      c.set_keep_alive(true);
      c.set_read_timeout(5, 0);
      for (int n = 0; n < 40; ++n) {
        const std::string body(static_cast<std::size_t>(i * 40 + n), 'x');
        auto res = c.Post("/app/ping", r.keyed(), body, "text/plain");
        if (res && res->body == "got " + std::to_string(body.size())) ++answered;
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered, 6 * 40);

  // A connection that makes no further request is closed after the idle time.
  rawClient c(r.svc.port);
  ASSERT_TRUE(c.send("GET /app/ping HTTP/1.1\r\nHost: h\r\n\r\n"));
  const std::string reply = c.readUntilClosed();
  EXPECT_EQ(reply.find("<no close>"), std::string::npos);
  EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 403");  // unkeyed, answered, then idle
}
