// Download states: the progress of one tool key's download as the page polls
// it, and the tool state map that keeps one per tool key for the shell's
// lifetime.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The state of one tool key's download; every field is read and written
// under `mu`, which the methods take.
struct dlState {
  std::mutex mu;
  bool downloading = false;
  std::string phase;  // "", "direct", "proxy" or "data"
  int percent = 0;
  long long total = 0;
  long long written = 0;
  bool done = false;
  std::string error;
  // Set when the download ended because the user cancelled it (with `error`).
  bool cancelled = false;
  // The user asks the transfer to stop: read by the transfer between chunks
  // and at least once a second, without `mu`.
  std::atomic<bool> cancel{false};

  // The transfer rate in bytes a second, smoothed over the last seconds so
  // that the figure the page shows does not jump; 0 until the first sample.
  double rate = 0;
  using clock = std::chrono::steady_clock;

  void set(std::string_view newPhase);
  // A download that continues a partial file: `have` of `size` bytes are there.
  void continueFrom(long long have, long long size);
  // The file starts again from its first byte.
  void startOver();
  // The body of an attempt starts: the file's size as the reply tells it;
  // unless the body continues the file, nothing is written yet.
  void bodyStarts(long long size, bool continues);
  // After a chunk: the bytes in the file, and the size (-1: unknown).
  void wrote(long long bytes, long long size);
  long long writtenNow();
  long long totalNow();
  // The progress reply's object (takes `mu`): the fields above, and `speed`
  // (bytes a second, smoothed) and `eta` (seconds left, -1 when unknown).
  nlohmann::json progress();

  // The rate after `bytes` are in the file at `now` (called by wrote).
  void sample(long long bytes, clock::time_point now);

 private:
  long long sampleBytes_ = -1;
  clock::time_point sampleAt_{};
};

// The tool state map: one state per tool key, replaced by the next accepted
// download of that key, never removed. The check for a running download and
// the replacement happen under one write lock, so one tool key never has two
// downloads at once; the lock is never held during a download.
class downloadStateTable {
 public:
  // A fresh state with `downloading` set, now the key's current one; nothing
  // when the key's current download is still running.
  std::shared_ptr<dlState> begin(const std::string& toolKey);
  // The key's current state, or nothing.
  std::shared_ptr<dlState> find(const std::string& toolKey) const;
  // Asks the key's running download to stop; false when none runs.
  bool cancel(const std::string& toolKey) const;

 private:
  mutable std::shared_mutex m_;
  std::map<std::string, std::shared_ptr<dlState>> states_;
};

// The shell's map, which the download and progress routes use.
downloadStateTable& shellDownloadStates();

// The current state of a tool key in the shell's map, or nothing.
std::shared_ptr<dlState> toolDownloadState(const std::string& toolKey);
