#include "tools/downloadstate.h"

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
}

void dlState::bodyStarts(long long size, bool continues) {
  std::lock_guard lock(mu);
  if (!continues) {
    written = 0;
    percent = 0;
  }
  total = size;
  phase = "data";
}

void dlState::wrote(long long bytes, long long size) {
  std::lock_guard lock(mu);
  written = bytes;
  if (size > 0) percent = static_cast<int>(bytes * 100 / size);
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
  return {{"known", true}, {"downloading", downloading}, {"phase", phase}, {"percent", percent},
          {"total", total}, {"written", written},         {"done", done},   {"error", error}};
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

downloadStateTable& shellDownloadStates() {
  static downloadStateTable table;
  return table;
}

std::shared_ptr<dlState> toolDownloadState(const std::string& toolKey) { return shellDownloadStates().find(toolKey); }
