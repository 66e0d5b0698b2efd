// The local service's connections and their threads. Every connection gets a
// thread of its own, so a handler that blocks for seconds (closing a tool, a
// message box) never delays another request; the number of threads is
// capped. A connection that waits for its next request or is still receiving
// one may be ended to make room: when every slot is taken, the connection that
// has waited longest goes, so a few hundred idle or slow connections can never
// keep a new request out. Room is made a few connections at a time, so a
// backlog of new connections drains quickly.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "service/sockets.h"

class connectionSlots {
 public:
  struct connection {
    explicit connection(sockHandle s) : sock(s), since(std::chrono::steady_clock::now()) {}
    sockHandle sock;
    bool inHandler = false;
    std::atomic<bool> ended = false;  // shut down to make room or at shutdown; read by the waits
    std::chrono::steady_clock::time_point since;
  };
  using ticket = std::list<connection>::iterator;

  explicit connectionSlots(std::size_t maxConnections);

  // Takes a slot for a new connection's thread, ending the longest-waiting
  // connection while none is free. Waits only while every connection is
  // inside a handler.
  void acquire();
  void release();

  // A connection's thread registers its socket, then reports each phase: it
  // waits for or receives a request (may be ended), or runs the handler (is
  // left alone). `leave` comes before the socket is closed, so no socket is
  // ever shut down after its number may have been reused.
  ticket join(sockHandle sock);
  void waiting(ticket t);
  void inHandler(ticket t);
  const std::atomic<bool>* endedFlag(ticket t) { return &t->ended; }
  void leave(ticket t);

  // Ends every connection that is not inside a handler, now and from now on,
  // and waits until every thread has finished.
  void closeAll();

 private:
  bool endLongestWaiting();  // with m_ held
  void end(connection& c);   // with m_ held

  std::mutex m_;
  std::condition_variable cv_;
  std::size_t running_ = 0;
  std::size_t max_;
  bool closing_ = false;
  std::list<connection> conns_;
};

// Starts `fn` on a thread of its own once a slot is free, and frees the slot
// when it returns. When no thread can be made, `fn` runs on the caller's
// thread.
void startConnectionThread(const std::shared_ptr<connectionSlots>& slots, std::function<void()> fn);
