// Moving a file's data to the disk while it is still being written front to
// back (a download), so that the flush that must come before the file
// replaces another one finds little left to write, and the wait for the disk
// does not all fall at the end.
#pragma once

#include <filesystem>
#include <memory>

class writeBehind {
 public:
  // Opens a handle of its own on `file`, which the writer keeps writing
  // through its own. When that fails the object does nothing: the final flush
  // still puts everything on the disk, only later.
  explicit writeBehind(const std::filesystem::path& file);
  ~writeBehind();
  writeBehind(const writeBehind&) = delete;
  writeBehind& operator=(const writeBehind&) = delete;

  // Starts writing the bytes [from, to), already written to the file, to the
  // disk, and returns without waiting for the disk.
  void start(long long from, long long to);
  // Returns once the bytes [from, to) of an earlier start are on the disk: a
  // writer faster than the disk waits here, so it holds only the last few
  // ranges unwritten in memory. Errors are left to the final flush.
  void settle(long long from, long long to);

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};
