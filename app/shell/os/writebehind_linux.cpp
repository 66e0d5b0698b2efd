/*
 * Uses sync_file_range on a descriptor of its own: start only begins the writing, settle waits for
 * it.
 */
#include "os/writebehind.h"

#include <fcntl.h>
#include <unistd.h>

struct writeBehind::impl {
  int fd = -1;
};

writeBehind::writeBehind(const std::filesystem::path& file) : impl_(std::make_unique<impl>()) {
  // Read access is enough, since the call acts on the file's cached pages, whichever descriptor
  // wrote them.
  impl_->fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
}

writeBehind::~writeBehind() {
  if (impl_->fd >= 0) ::close(impl_->fd);
}

void writeBehind::start(long long from, long long to) {
  // An empty range must stop here: a length of 0 would mean everything up to the end of the file.
  if (impl_->fd < 0 || to <= from) return;
  (void)::sync_file_range(impl_->fd, from, to - from, SYNC_FILE_RANGE_WRITE);
}

void writeBehind::settle(long long from, long long to) {
  if (impl_->fd < 0 || to <= from) return;
  (void)::sync_file_range(impl_->fd, from, to - from,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}
