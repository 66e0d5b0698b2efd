#include "service/connqueue.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

connectionSlots::connectionSlots(std::size_t maxConnections) : max_(maxConnections ? maxConnections : 1) {}

void connectionSlots::end(connection& c) {
  c.ended = true;
  shutdownBoth(c.sock);
}

bool connectionSlots::endLongestWaiting() {
  std::vector<connection*> waiting;
  for (auto& c : conns_)
    if (!c.inHandler && !c.ended) waiting.push_back(&c);
  if (waiting.empty()) return false;
  const std::size_t batch = std::min(waiting.size(), std::max<std::size_t>(1, max_ / 16));
  std::partial_sort(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(batch), waiting.end(),
                    [](const connection* a, const connection* b) { return a->since < b->since; });
  for (std::size_t i = 0; i < batch; ++i) end(*waiting[i]);
  return true;
}

void connectionSlots::acquire() {
  std::unique_lock lock(m_);
  while (running_ >= max_) {
    // An ended connection's thread leaves within moments; the bounded wait
    // also covers threads that have a slot but have not joined yet.
    if (endLongestWaiting()) cv_.wait_for(lock, std::chrono::milliseconds(50));
    else cv_.wait_for(lock, std::chrono::milliseconds(200));
  }
  ++running_;
}

void connectionSlots::release() {
  std::lock_guard lock(m_);
  --running_;
  cv_.notify_all();
}

connectionSlots::ticket connectionSlots::join(sockHandle sock) {
  std::lock_guard lock(m_);
  auto t = conns_.emplace(conns_.end(), sock);
  if (closing_) end(*t);
  cv_.notify_all();  // a full house may now have a connection to end
  return t;
}

void connectionSlots::waiting(ticket t) {
  std::lock_guard lock(m_);
  t->inHandler = false;
  t->since = std::chrono::steady_clock::now();
  if (closing_ && !t->ended) end(*t);
}

void connectionSlots::inHandler(ticket t) {
  std::lock_guard lock(m_);
  t->inHandler = true;
}

void connectionSlots::leave(ticket t) {
  std::lock_guard lock(m_);
  conns_.erase(t);
}

void connectionSlots::closeAll() {
  std::unique_lock lock(m_);
  closing_ = true;
  for (auto& c : conns_)
    if (!c.inHandler && !c.ended) end(c);
  cv_.wait(lock, [&] { return running_ == 0; });
  closing_ = false;  // the server may listen again
}

void startConnectionThread(const std::shared_ptr<connectionSlots>& slots, std::function<void()> fn) {
  slots->acquire();
  auto run = [slots, fn = std::move(fn)] {
    fn();
    slots->release();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();
  }
}
