// The kept-alive connections of the local service that wait for their next
// request, watched together by one set: the service's workers ask it for the
// next connection that has bytes to read (or was shut down), and each such
// connection goes to exactly one worker, which has it to itself until it
// hands it back with watch(). So a few workers, about one per core, serve any
// number of kept-alive connections, and a busy worker takes its next request
// without sleeping first.
//
// Linux: one epoll set shared by the workers, each connection armed for a
// single report. Windows: WSAPoll over the watched sockets, run by one worker
// at a time while the others wait for what it finds.
#pragma once

#include <atomic>
#include <memory>

#include "service/sockets.h"

class readySet {
 public:
  readySet();
  ~readySet();
  readySet(const readySet&) = delete;
  readySet& operator=(const readySet&) = delete;

  // False when the system gave no set to wait on.
  bool usable() const;

  // Watches `s` until it can be read, then reports `key` to one next() call;
  // after that the socket is not watched until it is handed back. `first` is
  // true for a socket the set has not seen yet. `ended` is the connection's
  // flag that another thread shut it down (see ended()).
  void watch(sockHandle s, void* key, const std::atomic<bool>* ended, bool first);

  // Another thread has set the connection's ended flag and shut `s` down:
  // a watched socket is reported at once (Winsock does not report a local
  // shutdown by itself; Linux does, and there this does nothing).
  void ended(sockHandle s);

  // The key of the next connection that can be read; nullptr when `timeoutMs`
  // (negative: no limit) passed first or once stopAll() was called.
  void* next(int timeoutMs);

  // Ends every next(), now and from now on.
  void stopAll();
  bool stopped() const;

 private:
  struct state;
  std::unique_ptr<state> st_;
};
