// Writing a file front to back past the system's file cache (a download that
// must be on the disk before it replaces another file): the bytes are
// gathered in a small ring of large aligned blocks, and writer threads of
// its own put each full block straight on the disk while the next ones fill.
// The disk then works while the data arrives, the final flush finds almost
// nothing left to do, and the cache never holds the whole file waiting to be
// written back. Memory stays at the ring's size whatever the file's.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class directWriter {
 public:
  // The ring: blocks of this many bytes, at file offsets that are multiples
  // of it (so every block written past the cache is aligned), this many of
  // them.
  static constexpr std::size_t blockBytes = std::size_t{1} << 20;
  static constexpr int ringBlocks = 4;
  // Threads writing blocks at once, so the disk has more than one write to
  // work on.
  static constexpr int writerThreads = 3;

  // Opens `file` for writing: truncated, or kept to append to at its end.
  // Null when it cannot be written this way: the file system refuses writes
  // past its cache, or the file cannot be opened at all. The caller then
  // writes it as usual (and reports its own open error).
  //
  // `observe`, when given, sees every byte appended, in order, once: the full
  // blocks on a thread of its own while the writers write them (so a checksum
  // of the file costs the producer nothing), the last partial block in
  // finish(). Bytes the file had before the open are not shown again.
  static std::unique_ptr<directWriter> open(const std::filesystem::path& file, bool truncate,
                                            std::function<void(const char*, std::size_t)> observe = {});
  // Finishes the file when finish() was not called, ignoring its errors.
  ~directWriter();
  directWriter(const directWriter&) = delete;
  directWriter& operator=(const directWriter&) = delete;

  // Before the first append to an empty file: the size it will have, given
  // to it at once where the system can do that without writing, so that the
  // blocks are written inside the file's size and need not wait for one
  // another. finish() cuts the file back to the bytes appended.
  void expect(long long size);

  // The bytes in the file so far, counting those still held in the ring:
  // what was kept at the open and everything appended since.
  long long size() const;

  // Appends `n` bytes. Waits only when every other block is still waiting for
  // the disk. A failed write of an earlier block is reported here, as
  // "write PATH: reason", and every later append fails with it.
  std::expected<void, std::string> append(const char* data, std::size_t n);

  // Writes everything still held (the full blocks, and the last partial one
  // through the file's ordinary handle) and closes the file; the first error
  // of the whole write, when there was one. Everything appended before an
  // error that could be written is in the file, so a partial download can be
  // continued from its size. The content is handed to the disk but not
  // flushed: the caller flushes the file before it replaces another.
  std::expected<void, std::string> finish();

 private:
  struct ring;
  explicit directWriter(std::unique_ptr<ring> r);
  std::unique_ptr<ring> ring_;
};

// The system side, one per platform (directwrite_linux.cpp,
// directwrite_win.cpp): the file opened twice, once past the cache and once as
// usual, and memory aligned for writes past the cache.
namespace directSystem {

// Offsets, sizes and memory of writes past the cache are multiples of this.
inline constexpr std::size_t alignment = 4096;

struct handles;
struct closeHandles {
  void operator()(handles* h) const;
};
using file = std::unique_ptr<handles, closeHandles>;

struct ioResult {
  std::size_t done = 0;  // bytes written or read
  bool refused = false;  // the system refuses this write past its cache
  std::string error;     // the system's reason; empty on success
};

// Null when either opening fails; the file is created when missing and
// truncated when asked, before the second opening.
file open(const std::filesystem::path& path, bool truncate);
long long size(handles& h);
// One write past the cache of aligned `data`: it may write less than `n`.
ioResult writeDirect(handles& h, const void* data, std::size_t n, long long offset);
// All `n` bytes through the ordinary handle, or an error.
ioResult writePlain(handles& h, const void* data, std::size_t n, long long offset);
// Up to `n` bytes through the ordinary handle: fewer only at the file's end.
ioResult readPlain(handles& h, void* data, std::size_t n, long long offset);
// Gives the file `size` bytes (of zeros) where the system can do that
// without writing them; false when it cannot.
bool reserve(handles& h, long long size);
// Cuts or extends the file to `size` bytes; the system's reason on failure.
std::string setSize(handles& h, long long size);
// Closes both handles; the first error.
std::string close(file f);

void* allocAligned(std::size_t n);  // null when out of memory
void freeAligned(void* p);

}  // namespace directSystem
