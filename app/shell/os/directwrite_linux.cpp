#include "os/directwrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace directSystem {

struct handles {
  int plain = -1;   // ordinary: the partial last block, the kept bytes read back
  int direct = -1;  // O_DIRECT: every full block
};

void closeHandles::operator()(handles* h) const {
  if (h->direct >= 0) ::close(h->direct);
  if (h->plain >= 0) ::close(h->plain);
  delete h;
}

file open(const std::filesystem::path& path, bool truncate) {
  file f(new handles);
  f->plain = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0666);
  if (f->plain < 0) return nullptr;
  // EINVAL here is a file system that has no writes past its cache.
  f->direct = ::open(path.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
  if (f->direct < 0) return nullptr;
  return f;
}

long long size(handles& h) {
  struct stat st {};
  if (::fstat(h.plain, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

ioResult writeDirect(handles& h, const void* data, std::size_t n, long long offset) {
  ioResult r;
  for (;;) {
    const ssize_t w = ::pwrite(h.direct, data, n, offset);
    if (w >= 0) {
      r.done = static_cast<std::size_t>(w);
      return r;
    }
    if (errno == EINTR) continue;
    // A file system may take the open and refuse the write itself.
    r.refused = errno == EINVAL;
    r.error = std::strerror(errno);
    return r;
  }
}

ioResult writePlain(handles& h, const void* data, std::size_t n, long long offset) {
  ioResult r;
  const char* p = static_cast<const char*>(data);
  while (r.done < n) {
    const ssize_t w = ::pwrite(h.plain, p + r.done, n - r.done, offset + static_cast<long long>(r.done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      r.error = std::strerror(w < 0 ? errno : ENOSPC);
      return r;
    }
    r.done += static_cast<std::size_t>(w);
  }
  return r;
}

ioResult readPlain(handles& h, void* data, std::size_t n, long long offset) {
  ioResult r;
  char* p = static_cast<char*>(data);
  while (r.done < n) {
    const ssize_t got = ::pread(h.plain, p + r.done, n - r.done, offset + static_cast<long long>(r.done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      r.error = std::strerror(errno);
      return r;
    }
    if (got == 0) break;
    r.done += static_cast<std::size_t>(got);
  }
  return r;
}

bool reserve(handles& h, long long size) {
  // Allocated blocks that read as zeros until written: no data is written.
  return ::fallocate(h.plain, 0, 0, size) == 0;
}

std::string setSize(handles& h, long long size) {
  while (::ftruncate(h.plain, size) != 0)
    if (errno != EINTR) return std::strerror(errno);
  return {};
}

std::string close(file f) {
  std::string error;
  for (int* fd : {&f->direct, &f->plain}) {
    if (*fd >= 0 && ::close(*fd) != 0 && error.empty()) error = std::strerror(errno);
    *fd = -1;
  }
  return error;
}

void* allocAligned(std::size_t n) {
  void* p = nullptr;
  return ::posix_memalign(&p, alignment, n) == 0 ? p : nullptr;
}

void freeAligned(void* p) { std::free(p); }

}  // namespace directSystem
