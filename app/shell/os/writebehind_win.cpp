#include "os/writebehind.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/handle_win.h"

// Windows flushes a file only as a whole (FlushFileBuffers), and a flush
// waits for the disk, so a worker thread does it: `start` asks for a flush
// and returns at once, `settle` waits until a flush that began after the
// range was written has ended. The file's cache is shared by every handle on
// it, so a flush through this handle writes what the writer's handle wrote.
struct writeBehind::impl {
  ownedHandle file;
  std::mutex mu;
  std::condition_variable cv;
  long long wanted = 0;   // bytes the writer has asked to go to the disk
  long long flushed = 0;  // bytes the last finished flush covered
  bool failed = false;    // a flush failed: nothing more is tried, the final flush reports it
  bool stopping = false;
  std::thread worker;

  void run() {
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [&] { return stopping || wanted > flushed; });
      if (stopping) return;
      const long long target = wanted;
      lock.unlock();
      const bool ok = FlushFileBuffers(file.get()) != 0;
      lock.lock();
      if (ok) flushed = target;
      else failed = true;
      cv.notify_all();
      if (failed) return;
    }
  }
};

writeBehind::writeBehind(const std::filesystem::path& file) : impl_(std::make_unique<impl>()) {
  // Flushing needs write access; sharing everything leaves the writer alone.
  impl_->file = ownedHandle(CreateFileW(file.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (impl_->file) impl_->worker = std::thread([p = impl_.get()] { p->run(); });
}

writeBehind::~writeBehind() {
  if (!impl_->worker.joinable()) return;
  {
    const std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->worker.join();
}

void writeBehind::start(long long, long long to) {
  if (!impl_->worker.joinable()) return;
  {
    const std::lock_guard lock(impl_->mu);
    if (impl_->failed || to <= impl_->wanted) return;
    impl_->wanted = to;
  }
  impl_->cv.notify_all();
}

void writeBehind::settle(long long, long long to) {
  if (!impl_->worker.joinable()) return;
  std::unique_lock lock(impl_->mu);
  impl_->cv.wait(lock, [&] { return impl_->failed || impl_->flushed >= to || impl_->wanted < to; });
}
