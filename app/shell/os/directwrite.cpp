#include "os/directwrite.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "os/paths.h"
#include "os/testhooks.h"

static_assert(directWriter::blockBytes % directSystem::alignment == 0);

namespace {

struct alignedBlock {
  void* p = nullptr;
  explicit alignedBlock(std::size_t n) : p(directSystem::allocAligned(n)) {}
  ~alignedBlock() { directSystem::freeAligned(p); }
  alignedBlock(const alignedBlock&) = delete;
  alignedBlock& operator=(const alignedBlock&) = delete;
  char* bytes() const { return static_cast<char*>(p); }
};

}  // namespace

// The producer (append) fills one block at a time; a full block joins the
// writers' queue (and the observer's, when there is one), and goes back to
// the free list once a writer has written it and the observer has seen it.
// Blocks start at multiples of blockBytes in the file, so the first block of
// an appended file begins with the bytes the file already has from that
// boundary on, read back at the open.
struct directWriter::ring {
  std::filesystem::path path;
  directSystem::file file;
  std::vector<std::unique_ptr<alignedBlock>> blocks;

  // The producer's side.
  int filling = 0;             // the block being filled
  long long fillOffset = 0;    // its offset in the file
  std::size_t fillBytes = 0;   // the bytes in it so far
  bool finished = false;

  // Shared with the writer threads, under `mu`.
  struct queued {
    int block;
    long long offset;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::deque<queued> queue;
  std::deque<int> observeQueue;
  std::vector<int> users;  // per block: the threads still to be done with it
  std::vector<int> freeBlocks;
  bool stopping = false;
  std::optional<std::string> error;  // the first failed write; no block is started after it
  long long failedAt = -1;           // the lowest offset of a failed block
  // Once a write past the cache is refused, every later block goes through
  // the ordinary handle (the final flush still puts it on the disk).
  std::atomic<bool> direct{true};
  std::vector<std::thread> writers;
  bool reserved = false;  // expect() gave the file its announced size
  std::function<void(const char*, std::size_t)> observe;
  std::size_t observeSkip = 0;  // the first block's bytes from before the open
  std::thread observer;

  // Under `mu`: one thread is done with `block`.
  void release(int block) {
    if (--users[static_cast<std::size_t>(block)] == 0) freeBlocks.push_back(block);
    cv.notify_all();
  }

  std::string failure(std::string_view op, const std::string& reason) const {
    return std::string(op) + " " + pathText(path) + ": " + reason;
  }

  // One block at `offset`, past the cache where the system takes it.
  std::optional<std::string> writeBlock(const char* data, std::size_t n, long long offset) {
    std::size_t done = 0;
    if (direct) {
      directSystem::ioResult r;
      if (testFailure("direct-write")) r.refused = true;
      else r = directSystem::writeDirect(*file, data, n, offset);
      if (r.refused && r.done == 0) direct = false;
      else if (!r.error.empty()) return failure("write", r.error);
      done = r.done;
    }
    // The rest of a short write, or the whole block once refused.
    if (done < n) {
      const auto r = directSystem::writePlain(*file, data + done, n - done, offset + static_cast<long long>(done));
      if (!r.error.empty()) return failure("write", r.error);
    }
    return std::nullopt;
  }

  void run() {
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [&] { return stopping || !queue.empty(); });
      if (queue.empty()) return;
      const queued q = queue.front();
      queue.pop_front();
      if (!error) {
        lock.unlock();
        auto failed = writeBlock(blocks[q.block]->bytes(), blockBytes, q.offset);
        lock.lock();
        if (failed) {
          if (!error) error = std::move(failed);
          if (failedAt < 0 || q.offset < failedAt) failedAt = q.offset;
        }
      }
      release(q.block);
    }
  }

  void watch() {
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [&] { return stopping || !observeQueue.empty(); });
      if (observeQueue.empty()) return;
      const int block = observeQueue.front();
      observeQueue.pop_front();
      lock.unlock();
      const std::size_t skip = std::exchange(observeSkip, 0);
      observe(blocks[static_cast<std::size_t>(block)]->bytes() + skip, blockBytes - skip);
      lock.lock();
      release(block);
    }
  }

  // Hands the full block to the writer and takes a free one, waiting for the
  // disk when there is none.
  std::expected<void, std::string> rotate() {
    std::unique_lock lock(mu);
    queue.push_back({filling, fillOffset});
    users[static_cast<std::size_t>(filling)] = observe ? 2 : 1;
    if (observe) observeQueue.push_back(filling);
    cv.notify_all();
    cv.wait(lock, [&] { return !freeBlocks.empty() || error.has_value(); });
    if (error) return std::unexpected(*error);
    filling = freeBlocks.back();
    freeBlocks.pop_back();
    fillOffset += static_cast<long long>(blockBytes);
    fillBytes = 0;
    return {};
  }

  std::expected<void, std::string> finish() {
    if (finished) return {};
    finished = true;
    {
      const std::lock_guard lock(mu);
      stopping = true;
    }
    cv.notify_all();
    for (auto& w : writers) w.join();
    writers.clear();
    if (observer.joinable()) observer.join();
    std::optional<std::string> failed = error;
    if (observe && fillBytes > observeSkip)
      observe(blocks[static_cast<std::size_t>(filling)]->bytes() + observeSkip, fillBytes - observeSkip);
    // The last partial block, unaligned in size, through the ordinary handle.
    if (!failed && fillBytes > 0) {
      const auto r = directSystem::writePlain(*file, blocks[filling]->bytes(), fillBytes, fillOffset);
      if (!r.error.empty()) failed = failure("write", r.error);
    }
    // The file ends where its bytes end: a reserved size is cut back, and
    // after a failure, so is everything from the first block that failed
    // (the blocks after it may have been written, and must not look like
    // part of a file that a later download continues).
    const long long end = failedAt >= 0 ? failedAt : fillOffset + static_cast<long long>(fillBytes);
    if (reserved || failedAt >= 0) {
      const std::string cut = directSystem::setSize(*file, end);
      if (!failed && !cut.empty()) failed = failure("write", cut);
    }
    const std::string closed = directSystem::close(std::move(file));
    if (!failed && !closed.empty()) failed = failure("close", closed);
    if (failed) return std::unexpected(*failed);
    return {};
  }
};

std::unique_ptr<directWriter> directWriter::open(const std::filesystem::path& path, bool truncate,
                                                 std::function<void(const char*, std::size_t)> observe) {
  if (testFailure("direct-open")) return nullptr;
  auto r = std::make_unique<ring>();
  r->path = path;
  r->observe = std::move(observe);
  r->users.assign(ringBlocks, 0);
  r->file = directSystem::open(path, truncate);
  if (!r->file) return nullptr;
  for (int i = 0; i < ringBlocks; ++i) {
    r->blocks.push_back(std::make_unique<alignedBlock>(blockBytes));
    if (!r->blocks.back()->p) return nullptr;
    if (i > 0) r->freeBlocks.push_back(i);
  }
  // An appended file continues in the block its end falls in: that block
  // starts with the bytes the file has from the block's boundary on.
  const long long kept = truncate ? 0 : directSystem::size(*r->file);
  if (kept < 0) return nullptr;
  r->fillOffset = kept - kept % static_cast<long long>(blockBytes);
  r->fillBytes = static_cast<std::size_t>(kept - r->fillOffset);
  if (r->fillBytes > 0) {
    const auto got = directSystem::readPlain(*r->file, r->blocks[0]->bytes(), r->fillBytes, r->fillOffset);
    if (!got.error.empty() || got.done != r->fillBytes) return nullptr;
  }
  r->observeSkip = r->fillBytes;
  for (int i = 0; i < writerThreads; ++i) r->writers.emplace_back([p = r.get()] { p->run(); });
  if (r->observe) r->observer = std::thread([p = r.get()] { p->watch(); });
  return std::unique_ptr<directWriter>(new directWriter(std::move(r)));
}

directWriter::directWriter(std::unique_ptr<ring> r) : ring_(std::move(r)) {}

directWriter::~directWriter() { (void)ring_->finish(); }

void directWriter::expect(long long size) {
  ring& r = *ring_;
  // Only for a file that is still empty: a kept part's size stays its own.
  if (size > 0 && !r.reserved && r.fillOffset == 0 && r.fillBytes == 0) r.reserved = directSystem::reserve(*r.file, size);
}

long long directWriter::size() const { return ring_->fillOffset + static_cast<long long>(ring_->fillBytes); }

std::expected<void, std::string> directWriter::append(const char* data, std::size_t n) {
  ring& r = *ring_;
  if (r.finished) return std::unexpected(r.failure("write", "the file is closed"));
  while (n > 0) {
    const std::size_t take = std::min(n, blockBytes - r.fillBytes);
    std::copy_n(data, take, r.blocks[r.filling]->bytes() + r.fillBytes);
    r.fillBytes += take;
    data += take;
    n -= take;
    if (r.fillBytes == blockBytes)
      if (auto ok = r.rotate(); !ok) return ok;
  }
  return {};
}

std::expected<void, std::string> directWriter::finish() { return ring_->finish(); }
