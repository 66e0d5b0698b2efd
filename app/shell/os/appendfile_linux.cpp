#include "os/appendfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool appendWhole(const std::filesystem::path& path, std::string_view data, std::uint64_t emptyAbove) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  if (emptyAbove != 0) {
    struct stat st{};
    if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > emptyAbove) ok = ::ftruncate(fd, 0) == 0;
  }
  ssize_t n;
  do n = ::write(fd, data.data(), data.size());
  while (n < 0 && errno == EINTR);
  ok = ok && n == static_cast<ssize_t>(data.size());
  ::close(fd);
  return ok;
}
