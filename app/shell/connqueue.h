// The local service's task queue: every connection gets a thread of its own,
// so a handler that blocks for seconds (closing a tool, a message box) never
// delays another request.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include <httplib.h>

class connThreadQueue : public httplib::TaskQueue {
 public:
  explicit connThreadQueue(std::size_t maxThreads);
  // Starts a thread for the connection; waits while the cap is reached. When
  // no thread can be made, the task runs on the caller's thread.
  void enqueue(std::function<void()> fn) override;
  // Waits until every connection's thread has finished.
  void shutdown() override;

 private:
  struct counters {
    std::mutex m;
    std::condition_variable cv;
    std::size_t running = 0;
  };
  std::shared_ptr<counters> c_;
  std::size_t max_;
};
