#include "connqueue.h"

#include <system_error>
#include <thread>

connThreadQueue::connThreadQueue(std::size_t maxThreads) : c_(std::make_shared<counters>()), max_(maxThreads) {}

void connThreadQueue::enqueue(std::function<void()> fn) {
  {
    std::unique_lock lock(c_->m);
    c_->cv.wait(lock, [&] { return c_->running < max_; });
    ++c_->running;
  }
  auto job = std::make_shared<std::function<void()>>(std::move(fn));
  auto run = [c = c_, job] {
    (*job)();
    std::lock_guard lock(c->m);
    --c->running;
    c->cv.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();
  }
}

void connThreadQueue::shutdown() {
  std::unique_lock lock(c_->m);
  c_->cv.wait(lock, [&] { return c_->running == 0; });
}
