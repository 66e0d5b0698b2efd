#include "service/guardedserver.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/textutil.h"
#include "os/system.h"
#include "service/connqueue.h"
#include "service/httpwire.h"
#include "service/listener.h"
#include "service/readyset.h"

namespace {

using clock_ = std::chrono::steady_clock;

int msUntil(clock_::time_point t) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - clock_::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

bool sendAll(sockHandle s, std::string_view data) {
  while (!data.empty()) {
    const long n = sendSome(s, data.data(), data.size());
    if (n <= 0) return false;  // an error, or the send time-out passed
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// A connection's input is part of the server's connection record, so its
// types have a name outside this file's own namespace.
namespace guardedio {

enum class got { more, late, closed };

// One connection's input: what has arrived and is not yet used, which may be
// the start of the request behind the current one.
struct connInput {
  sockHandle s;
  const std::atomic<bool>* ended;
  std::string in;

  got receiveNow() {
    char buf[16384];
    const long n = receiveSome(s, buf, sizeof buf);
    if (n <= 0) return got::closed;
    in.append(buf, static_cast<std::size_t>(n));
    return got::more;
  }
  // Waits for bytes no longer than `deadline`, then takes what is there.
  got receiveBy(clock_::time_point deadline) {
    const int left = msUntil(deadline);
    if (left <= 0) return got::late;
    switch (waitReadable(s, left, ended)) {
      case sockWait::ready: break;
      case sockWait::timedOut: return got::late;
      case sockWait::failed: return got::closed;
    }
    if (*ended) return got::closed;
    return receiveNow();
  }
};

}  // namespace guardedio

namespace {

using guardedio::got;
using guardedio::connInput;

// After a refusal the client may still be sending the body it was refused.
// Closing with unread bytes resets the connection, and the client may lose the
// reply with them; so the reply's end is sent, and what still arrives is read
// and dropped for a short while.
void drainBriefly(sockHandle s, int maxMs, const std::atomic<bool>* ended) {
  shutdownSending(s);
  const auto end = clock_::now() + std::chrono::milliseconds(maxMs);
  char buf[16384];
  std::size_t total = 0;
  while (total < (8u << 20)) {
    const int left = msUntil(end);
    if (left <= 0 || waitReadable(s, left, ended) != sockWait::ready || *ended) return;
    const long n = receiveSome(s, buf, sizeof buf);
    if (n <= 0) return;
    total += static_cast<std::size_t>(n);
  }
}

}  // namespace

// A connection between its requests and while one is served: its socket, its
// slot, what has arrived and is not yet used, and how many requests it may
// still make.
struct guardedServer::liveConnection {
  sockHandle s;
  connectionSlots::ticket ticket;
  connInput input;
  std::size_t left;
  // Stored before the connection is handed to the ready set and loaded by the
  // worker that takes it next: the kernel's wait orders the two, and this
  // says so in the language's own terms (and to the thread checker).
  std::atomic<unsigned> handoffs = 0;
};

namespace {

// How long a worker may spend on one request before the pool counts it as
// held up, and how often the accepting thread looks after the connections
// while there are any.
constexpr auto heldUpAfter = std::chrono::milliseconds(20);
constexpr int lookAfterMs = 20;
// A worker beyond the base pool that finds nothing to do for this long ends.
constexpr int spareWorkerIdleMs = 2000;

}  // namespace

guardedServer::guardedServer(serviceLimits limits)
    : limits_(limits), slots_(std::make_shared<connectionSlots>(limits.maxConnections)) {
  // About one worker per processor the shell may run on: more only take
  // turns on the same processors.
  const std::size_t cores = std::max(2u, usableProcessors());
  baseWorkers_ = std::min(cores, std::max<std::size_t>(2, limits_.maxConnections));
}

guardedServer::~guardedServer() {
  stop();
  if (bound_) closeSocket(listener_);
}

void guardedServer::handleAll(Handler h) { handler_ = std::move(h); }

void guardedServer::setDefaultHeaders(httpHeaders headers) { defaults_ = std::move(headers); }

std::expected<int, std::string> guardedServer::bindLoopback(int port, int backlog) {
  if (bound_) return std::unexpected("already listening");
  auto l = openLoopbackListener(port, backlog);
  if (!l) return std::unexpected(l.error());
  listener_ = l->sock;
  bound_ = true;
  return l->port;
}

void guardedServer::stop() {
  stopping_ = true;
  if (bound_) wakeListener(listener_);
}

void guardedServer::startWorkers(std::size_t n) {
  for (; n > 0; --n) {
    ++workers_;
    try {
      std::thread([this] { workerLoop(); }).detach();
    } catch (const std::system_error&) {
      --workers_;  // no thread to be had now; the next look tries again
      return;
    }
  }
}

// Ends connections idle for longer than idleTime, and adds workers while all
// but one are held up by slow handlers or slow senders, so that one is always
// free to take the next request.
void guardedServer::lookAfterConnections() {
  const auto now = clock_::now();
  const std::size_t heldUp = slots_->sweep(now - limits_.idleTime, now - heldUpAfter);
  const std::size_t workers = workers_;
  const std::size_t cap = limits_.maxConnections + 1;
  if (heldUp + 1 >= workers && workers < cap) startWorkers(std::min(cap - workers, heldUp + 2 - workers));
}

bool guardedServer::serve() {
  if (!bound_) return false;
  readySet ready;
  if (!ready.usable()) return false;
  ready_ = &ready;
  slots_->onEnded([&ready](sockHandle s) { ready.ended(s); });
  running_ = true;
  startWorkers(baseWorkers_);
  bool ok = true;
  const int writeMs = static_cast<int>(limits_.writeTime.count());
  while (!stopping_) {
    const sockWait w = waitReadable(listener_, slots_->count() ? lookAfterMs : 1000, &stopping_);
    if (stopping_) break;
    lookAfterConnections();
    if (w == sockWait::timedOut) continue;
    if (w == sockWait::failed) {
      ok = false;
      break;
    }
    sockHandle c;
    if (!acceptConnection(listener_, c)) {
      // Out of descriptors or a connection reset before it was taken: the
      // next one may well succeed.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    setNoDelay(c);
    setSendTimeout(c, writeMs);
    slots_->acquire([this] { lookAfterConnections(); });
    const auto ticket = slots_->join(c);
    auto* conn = new liveConnection{c, ticket, {c, slots_->endedFlag(ticket), {}}, limits_.requestsPerConnection};
    slots_->idle(ticket);
    const std::atomic<bool>* ended = conn->input.ended;
    conn->handoffs.fetch_add(1, std::memory_order_release);
    ready.watch(c, conn, ended, true);
  }
  // The workers stay until every connection has gone; then they end.
  slots_->closeAll();
  ready.stopAll();
  while (workers_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  slots_->onEnded({});
  ready_ = nullptr;
  running_ = false;
  return ok;
}

void guardedServer::workerLoop() {
  readySet& ready = *ready_;
  for (;;) {
    // The base pool waits without a limit, so an idle service never wakes.
    void* key = ready.next(workers_ > baseWorkers_ ? spareWorkerIdleMs : -1);
    if (!key) {
      if (ready.stopped()) break;
      // A spare worker that found nothing to do ends; the base pool stays.
      std::size_t n = workers_;
      if (n > baseWorkers_ && workers_.compare_exchange_strong(n, n - 1)) return;
      continue;
    }
    auto* c = static_cast<liveConnection*>(key);
    (void)c->handoffs.load(std::memory_order_acquire);
    slots_->receiving(c->ticket);
    if (serveRequests(*c)) {
      slots_->idle(c->ticket);
      // Once watched, another worker may take and even close it at once.
      const sockHandle s = c->s;
      const std::atomic<bool>* ended = c->input.ended;
      c->handoffs.fetch_add(1, std::memory_order_release);
      ready.watch(s, c, ended, false);
    } else {
      finish(c);
    }
  }
  --workers_;
}

void guardedServer::finish(liveConnection* c) {
  slots_->leave(c->ticket);
  shutdownBoth(c->s);
  closeSocket(c->s);
  delete c;
  slots_->release();
}

// Serves the requests that have arrived on a connection that the ready set
// reported; true when it stays open for its next request.
bool guardedServer::serveRequests(liveConnection& c) {
  auto& slots = *slots_;
  const sockHandle s = c.s;
  connInput& conn = c.input;
  if (*conn.ended || conn.receiveNow() != got::more) return false;
  const int idleSeconds = std::max(1, static_cast<int>(limits_.idleTime.count() / 1000));

  // Refuses the request in progress before its body is read, then closes.
  auto refuse = [&](int status, clock_::time_point deadline) {
    httpResponse res;
    res.status = status;
    sendAll(s, replyBytes(res, defaults_, {.close = true}));
    slots.receiving(c.ticket);  // the drain may be ended to make room, too
    drainBriefly(s, std::min(1000, msUntil(deadline)), conn.ended);
    return false;
  };

  while (!conn.in.empty()) {
    if (c.left == 0 || stopping_) return false;
    const auto deadline = clock_::now() + limits_.requestTime;

    // The head: up to the empty line, within maxHead bytes.
    std::size_t headEnd = std::string::npos, scanned = 0;
    got g = got::more;
    for (;;) {
      while (conn.in.starts_with("\r\n")) conn.in.erase(0, 2);  // stray line ends between requests
      if (conn.in.empty()) return true;                         // nothing but line ends: wait for more
      headEnd = conn.in.find("\r\n\r\n", scanned);
      if (headEnd != std::string::npos || conn.in.size() >= limits_.maxHead) break;
      scanned = conn.in.size() < 3 ? 0 : conn.in.size() - 3;
      if ((g = conn.receiveBy(deadline)) != got::more) break;
    }
    if (g != got::more) return false;  // late, or the client went away
    if (headEnd == std::string::npos || headEnd + 4 > limits_.maxHead) return refuse(431, deadline);

    httpRequest req;
    if (!parseRequestHead(std::string_view(conn.in).substr(0, headEnd), req)) return refuse(400, deadline);
    if (const int refusal = bodyFramingRefusal(req, limits_.maxBody)) return refuse(refusal, deadline);

    // The body: what came with the head, then the rest straight into place.
    const std::size_t length = bodyLength(req), bodyStart = headEnd + 4;
    const std::size_t have = std::min(length, conn.in.size() - bodyStart);
    req.body.assign(conn.in, bodyStart, have);
    conn.in.erase(0, bodyStart + have);
    if (have < length) {
      if (sameAsciiLetters(req.get_header_value("Expect"), "100-continue"))
        sendAll(s, "HTTP/1.1 100 Continue\r\n\r\n");
      while (req.body.size() < length && (g = conn.receiveBy(deadline)) == got::more) {
        const std::size_t take = std::min(length - req.body.size(), conn.in.size());
        req.body.append(conn.in, 0, take);
        conn.in.erase(0, take);
      }
      if (req.body.size() < length) return false;
    }

    slots.inHandler(c.ticket);
    httpResponse res;
    if (handler_) {
      try {
        handler_(req, res);
      } catch (const std::exception&) {
        res = httpResponse();
        res.status = 500;
      }
    } else {
      res.status = 404;
    }
    const bool close = wantsClose(req) || --c.left == 0 || stopping_;
    const bool sent =
        sendAll(s, replyBytes(res, defaults_, {.close = close, .idleSeconds = idleSeconds, .withBody = req.method != "HEAD"}));
    slots.receiving(c.ticket);
    if (!sent || close) return false;
  }
  return true;
}
