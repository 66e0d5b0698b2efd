// The real local service on a system-chosen port, serving on a thread of its
// own, with one keyed route that answers the size of the body it received;
// and the check that its accepted sockets send at once.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/httprecord.h"
#include "common/serversockets.h"
#include "service/localservice.h"
#include "common/waitfor.h"

struct runningService {
  localService svc;
  std::thread thread;
  explicit runningService(serviceLimits limits = {}) {
    svc.limits = limits;
    svc.key = newServiceKey();
    EXPECT_TRUE(openListener(svc, 0));
    svc.routes = {{"/app/ping", [](const httpRequest& req, httpResponse& res) {
                     res.set_content("got " + std::to_string(req.body.size()), "text/plain");
                   }}};
    installRoutes(svc);
    thread = std::thread([this] { svc.server->serve(); });
    waitOrFail([&] { return svc.server->running(); }, "the local service to listen");
  }
  ~runningService() {
    svc.server->stop();
    thread.join();
  }
  httplib::Headers keyed() const { return {{"X-Ostrakit-Key", svc.key}}; }
};

// Two kept-alive connections, a route and a page file: both server ends,
// found among this process's sockets, carry TCP_NODELAY.
inline void expectAcceptedSocketsSendAtOnce() {
  runningService s;
  httplib::Client a("127.0.0.1", s.svc.port), b("127.0.0.1", s.svc.port);
  a.set_keep_alive(true);
  b.set_keep_alive(true);
  auto ra = a.Get("/app/ping", s.keyed());
  auto rb = b.Get("/index.html");
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(ra->status, 200);
  EXPECT_EQ(rb->status, 200);
  const auto ends = serversockets::serverEndsOf(s.svc.port);
  ASSERT_EQ(ends.size(), 2u);
  for (auto e : ends) EXPECT_TRUE(serversockets::hasNoDelay(e)) << "socket " << e;
}
