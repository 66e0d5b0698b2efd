// The local service's connections: at most `maxConnections` at a time, each
// in one phase (idle between requests, receiving a request, or inside its
// handler). A connection that is idle or still receiving may be ended to make
// room: when every slot is taken, the connection that has waited longest
// goes, so a few hundred idle or slow connections can never keep a new request
// out. Room is made a few connections at a time, so a backlog of new
// connections drains quickly. The phase changes of a request are lock-free;
// only a connection's arrival and departure take the lock.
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
  using clock = std::chrono::steady_clock;
  enum class phase { idle, receiving, inHandler };
  struct connection {
    explicit connection(sockHandle s) : sock(s), since(clock::now().time_since_epoch().count()) {}
    sockHandle sock;
    std::atomic<phase> at = phase::receiving;
    std::atomic<bool> ended = false;      // shut down to make room or at shutdown; read by the waits
    std::atomic<clock::rep> since;        // when the phase began
  };
  using ticket = std::list<connection>::iterator;

  explicit connectionSlots(std::size_t maxConnections);

  // Called with the socket of every connection ended by another thread than
  // its own, right after the shutdown (with the slots' lock held).
  void onEnded(std::function<void(sockHandle)> f) { onEnded_ = std::move(f); }

  // Takes a slot for a new connection, ending the longest-waiting connections
  // while none is free; `meanwhile` runs between the tries. Waits only while
  // every connection is inside a handler.
  void acquire(const std::function<void()>& meanwhile);
  void release();
  std::size_t count() const { return running_; }

  // A connection registers its socket, then reports each phase. `leave` comes
  // before the socket is closed, so no socket is ever shut down after its
  // number may have been reused.
  ticket join(sockHandle sock);
  void idle(ticket t) { enter(t, phase::idle); }
  void receiving(ticket t) { enter(t, phase::receiving); }
  void inHandler(ticket t) { enter(t, phase::inHandler); }
  const std::atomic<bool>* endedFlag(ticket t) { return &t->ended; }
  void leave(ticket t);

  // Ends the connections idle since before `idleBefore`; returns how many are
  // receiving or inside a handler since before `busyBefore`.
  std::size_t sweep(clock::time_point idleBefore, clock::time_point busyBefore);

  // Ends every connection that is not inside a handler, now and from now on,
  // and waits until every connection has left and released its slot.
  void closeAll();

 private:
  void enter(ticket t, phase p);
  bool endLongestWaiting();                         // with m_ held
  void end(connection& c, bool fromOtherThread);    // idempotent

  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<std::size_t> running_ = 0;
  std::size_t max_;
  std::atomic<bool> closing_ = false;
  std::list<connection> conns_;
  std::function<void(sockHandle)> onEnded_;
};
