// The HTTP server of the local service, made for it: HTTP/1.1 over kept-alive
// loopback connections, served by a pool of workers, about one per core, that
// share the connections waiting for their next request (readyset.h) and grows
// while its workers are held up (a handler that blocks for seconds never
// delays another request), reading requests into the
// request record and answering from the response record (base/httprecord.h,
// on the wire by httpwire.h), so the route handlers use the types the rest of
// the shell uses. No client can hold
// the service up or make it allocate without bound:
//
// - Each request's head and body must arrive within `requestTime` from its
//   first byte; a connection that misses it is closed. Reads wait only as long
//   as that deadline leaves, so a sender that trickles a byte at a time gets
//   no more time than one that sends nothing.
// - A request head (request line and header fields) larger than `maxHead`
//   is answered 431, and the connection closes.
// - A body is accepted only with a Content-Length of at most `maxBody`; a
//   larger one is answered 413 before a byte of it is read, a request with a
//   Transfer-Encoding 411, a malformed length or head 400, and the connection
//   closes. A request without either header has no body.
// - A kept-alive connection with no request for `idleTime` is closed.
// - Every accepted socket sends at once (TCP_NODELAY): a reply never waits
//   for the client's delayed acknowledgement. A reply is written in one piece.
// - The connections are capped (connqueue.h); a full house ends the
//   connection that has waited longest rather than queueing a new one behind
//   it.
//
// A request on a kept-alive connection costs four system calls: the wait for
// it (shared by all connections), its read, the reply's write and handing the
// connection back to the wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "base/httprecord.h"
#include "service/sockets.h"

class connectionSlots;
class readySet;

struct serviceLimits {
  std::size_t maxBody = 1 << 20;                     // 1 MiB
  std::size_t maxHead = 64 << 10;                    // request line and header fields, 64 KiB
  std::chrono::milliseconds requestTime{5000};       // head and body of one request
  std::chrono::milliseconds idleTime{2000};          // between requests on a kept-alive connection
  std::chrono::milliseconds writeTime{5000};         // each write of a reply
  std::size_t requestsPerConnection = 1000;
  std::size_t maxConnections = 256;
};

class guardedServer {
 public:
  using Handler = std::function<void(const httpRequest&, httpResponse&)>;

  explicit guardedServer(serviceLimits limits = {});
  ~guardedServer();
  guardedServer(const guardedServer&) = delete;
  guardedServer& operator=(const guardedServer&) = delete;

  // Answers every request once its head and body are in; from then on the
  // connection is not ended to make room. A handler that sets no status
  // answers 200.
  void handleAll(Handler h);
  // Fields every reply carries unless the handler sets the same field.
  void setDefaultHeaders(httpHeaders headers);

  // Opens the listener on 127.0.0.1:`port` (0: a port the system chooses).
  // Returns the port, or the system's text of the failure.
  std::expected<int, std::string> bindLoopback(int port, int backlog);

  // Takes connections until stop(); then ends every connection that is not
  // inside a handler and waits until all have finished. False when no
  // listener is open or taking connections failed.
  bool serve();
  bool running() const { return running_; }
  void stop();

  const serviceLimits& limits() const { return limits_; }

 private:
  struct liveConnection;
  bool serveRequests(liveConnection& c);
  void finish(liveConnection* c);
  void workerLoop();
  void startWorkers(std::size_t n);
  void lookAfterConnections();

  serviceLimits limits_;
  Handler handler_;
  httpHeaders defaults_;
  std::shared_ptr<connectionSlots> slots_;
  readySet* ready_ = nullptr;  // while serve() runs
  std::size_t baseWorkers_ = 1;
  std::atomic<std::size_t> workers_ = 0;      // started and not yet finished
  std::chrono::steady_clock::time_point lastSweep_{};
  sockHandle listener_ = 0;
  bool bound_ = false;
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> running_ = false;
};
