#include "tools/downloadstate.h"

#include <algorithm>
#include <cmath>

namespace {

// How often the rate takes a sample, and over how long it is smoothed: a
// sample every half second, weighted so that the last three seconds count most.
constexpr auto sampleEvery = std::chrono::milliseconds(500);
constexpr double smoothSeconds = 3.0;

}  // namespace

void dlState::set(std::string_view newPhase) {
  std::lock_guard lock(mu);
  phase = std::string(newPhase);
}

void dlState::continueFrom(long long have, long long size) {
  std::lock_guard lock(mu);
  written = have;
  total = size;
  percent = static_cast<int>(have * 100 / size);
}

void dlState::startOver() {
  std::lock_guard lock(mu);
  written = 0;
  percent = 0;
  sampleBytes_ = -1;
}

void dlState::bodyStarts(long long size, bool continues) {
  std::lock_guard lock(mu);
  if (!continues) {
    written = 0;
    percent = 0;
  }
  total = size;
  phase = "data";
  // The rate counts the bytes of this body only.
  sampleBytes_ = written;
  sampleAt_ = clock::now();
}

void dlState::wrote(long long bytes, long long size) {
  std::lock_guard lock(mu);
  written = bytes;
  if (size > 0) percent = static_cast<int>(bytes * 100 / size);
  sample(bytes, clock::now());
}

void dlState::sample(long long bytes, clock::time_point now) {
  if (sampleBytes_ < 0 || bytes < sampleBytes_) {
    sampleBytes_ = bytes;
    sampleAt_ = now;
    return;
  }
  const auto elapsed = now - sampleAt_;
  if (elapsed < sampleEvery) return;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double now_rate = static_cast<double>(bytes - sampleBytes_) / seconds;
  // An exponential average with a time constant, so that uneven sampling
  // (chunks arrive when they do) weighs each sample by the time it covers.
  const double keep = rate > 0 ? std::exp(-seconds / smoothSeconds) : 0.0;
  rate = keep * rate + (1.0 - keep) * now_rate;
  sampleBytes_ = bytes;
  sampleAt_ = now;
}

long long dlState::writtenNow() {
  std::lock_guard lock(mu);
  return written;
}

long long dlState::totalNow() {
  std::lock_guard lock(mu);
  return total;
}

nlohmann::json dlState::progress() {
  std::lock_guard lock(mu);
  const long long speed = std::llround(rate);
  // To the nearest second, and at least one while bytes are missing.
  long long eta = -1;
  if (speed > 0 && total > 0 && total >= written)
    eta = total == written ? 0 : std::max(1LL, std::llround(static_cast<double>(total - written) / rate));
  return {{"known", true},   {"downloading", downloading}, {"phase", phase}, {"percent", percent},
          {"total", total},  {"written", written},         {"done", done},   {"error", error},
          {"cancelled", cancelled}, {"speed", speed},      {"eta", eta}};
}

std::shared_ptr<dlState> downloadStateTable::begin(const std::string& toolKey) {
  auto state = std::make_shared<dlState>();
  state->downloading = true;
  std::unique_lock lock(m_);
  if (const auto it = states_.find(toolKey); it != states_.end()) {
    std::lock_guard stateLock(it->second->mu);
    if (it->second->downloading) return nullptr;
  }
  states_[toolKey] = state;
  return state;
}

std::shared_ptr<dlState> downloadStateTable::find(const std::string& toolKey) const {
  std::shared_lock lock(m_);
  const auto it = states_.find(toolKey);
  return it == states_.end() ? nullptr : it->second;
}

bool downloadStateTable::cancel(const std::string& toolKey) const {
  const auto state = find(toolKey);
  if (!state) return false;
  std::lock_guard lock(state->mu);
  if (!state->downloading) return false;
  state->cancel = true;
  return true;
}

downloadStateTable& shellDownloadStates() {
  static downloadStateTable table;
  return table;
}

std::shared_ptr<dlState> toolDownloadState(const std::string& toolKey) { return shellDownloadStates().find(toolKey); }
