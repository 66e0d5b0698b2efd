// The HTTP server of the local service: httplib's request parsing and
// routing, with the connection handling of our own so that no client can hold
// the service up or make it allocate without bound.
//
// - Each request's head and body must arrive within `requestTime` from its
//   first byte; a connection that misses it is closed. Reads wait only as long
//   as that deadline leaves, so a sender that trickles a byte at a time gets
//   no more time than one that sends nothing.
// - A request head (request line and header fields) larger than `maxHead`
//   closes the connection: httplib would grow a line or the field list
//   without bound.
// - A body is accepted only with a Content-Length of at most `maxBody`; a
//   larger one is answered 413 before a byte of it is read, a request with a
//   Transfer-Encoding 411, a malformed length 400, and the connection closes.
//   A request without either header has no body.
// - Every accepted socket sends at once (TCP_NODELAY): a reply written in
//   several pieces never waits for the client's delayed acknowledgement.
// - The threads of the connections are capped (connqueue.h); a full house
//   ends the connection that has waited longest rather than queueing a new one
//   behind it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include <httplib.h>

class connectionSlots;

struct serviceLimits {
  std::size_t maxBody = 1 << 20;                     // 1 MiB
  std::size_t maxHead = 64 << 10;                    // request line and header fields, 64 KiB
  std::chrono::milliseconds requestTime{5000};       // head and body of one request
  std::chrono::milliseconds idleTime{2000};          // between requests on a kept-alive connection
  std::chrono::milliseconds writeTime{5000};         // each write of a reply
  std::size_t requestsPerConnection = 1000;
  std::size_t maxConnections = 256;
};

// The status that refuses a request's body framing before it is read: 0 when
// the body may be read, 411 for a Transfer-Encoding, 400 for a Content-Length
// that is not one plain number, 413 for one above `maxBody`.
int bodyFramingRefusal(const httplib::Request& req, std::size_t maxBody);

class guardedServer : public httplib::Server {
 public:
  explicit guardedServer(serviceLimits limits = {});
  ~guardedServer() override;

  // Registers `h` for every method and path. It runs once the request's head
  // and body are in; from then on the connection is not ended to make room.
  void handleAll(Handler h);

  const serviceLimits& limits() const { return limits_; }

 private:
  bool process_and_close_socket(socket_t sock) override;

  serviceLimits limits_;
  std::shared_ptr<connectionSlots> slots_;
};
