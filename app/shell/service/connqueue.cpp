#include "service/connqueue.h"

#include <algorithm>
#include <vector>

connectionSlots::connectionSlots(std::size_t maxConnections) : max_(maxConnections ? maxConnections : 1) {}

void connectionSlots::end(connection& c, bool fromOtherThread) {
  if (c.ended.exchange(true)) return;
  shutdownBoth(c.sock);
  if (fromOtherThread && onEnded_) onEnded_(c.sock);
}

void connectionSlots::enter(ticket t, phase p) {
  t->since.store(clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  t->at.store(p);
  // closeAll() sets closing_ before it looks at the phases, and a phase is
  // stored before closing_ is read here: one of the two ends the connection.
  if (p != phase::inHandler && closing_.load()) end(*t, false);
}

bool connectionSlots::endLongestWaiting() {
  std::vector<connection*> waiting;
  for (auto& c : conns_)
    if (c.at != phase::inHandler && !c.ended) waiting.push_back(&c);
  if (waiting.empty()) return false;
  const std::size_t batch = std::min(waiting.size(), std::max<std::size_t>(1, max_ / 16));
  std::partial_sort(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(batch), waiting.end(),
                    [](const connection* a, const connection* b) { return a->since < b->since; });
  for (std::size_t i = 0; i < batch; ++i) end(*waiting[i], true);
  return true;
}

void connectionSlots::acquire(const std::function<void()>& meanwhile) {
  std::unique_lock lock(m_);
  while (running_ >= max_) {
    // An ended connection leaves within moments; the bounded wait also covers
    // connections that have a slot but have not joined yet.
    const bool ended = endLongestWaiting();
    cv_.wait_for(lock, std::chrono::milliseconds(ended ? 50 : 200));
    if (running_ < max_) break;
    if (meanwhile) {
      lock.unlock();
      meanwhile();
      lock.lock();
    }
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
  if (closing_) end(*t, false);
  cv_.notify_all();  // a full house may now have a connection to end
  return t;
}

void connectionSlots::leave(ticket t) {
  std::lock_guard lock(m_);
  conns_.erase(t);
}

std::size_t connectionSlots::sweep(clock::time_point idleBefore, clock::time_point busyBefore) {
  const auto idleCut = idleBefore.time_since_epoch().count(), busyCut = busyBefore.time_since_epoch().count();
  std::size_t busy = 0;
  std::lock_guard lock(m_);
  for (auto& c : conns_) {
    if (c.ended) continue;
    const auto since = c.since.load(std::memory_order_relaxed);
    if (c.at == phase::idle) {
      if (since < idleCut) end(c, true);
    } else if (since < busyCut) {
      ++busy;
    }
  }
  return busy;
}

void connectionSlots::closeAll() {
  std::unique_lock lock(m_);
  closing_ = true;
  for (auto& c : conns_)
    if (c.at != phase::inHandler) end(c, true);
  cv_.wait(lock, [&] { return running_ == 0; });
  closing_ = false;  // the server may listen again
}
