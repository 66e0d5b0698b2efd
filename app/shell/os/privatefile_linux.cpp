/*
 * Implements the small-file operations with POSIX calls, reporting a failure as operation, path
 * and reason. New files are created exclusively, written in full and synced before success is
 * returned, so a later replaceFile swaps in a whole file. The private and shared variants use the
 * same helpers with different modes, and makePrivateDirs also narrows a folder that already
 * exists. On failure paths errno is saved before close, which may overwrite it.
 */
#include "os/privatefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "os/testhooks.h"

namespace {

std::string failure(std::string_view op, const std::filesystem::path& path, int err) {
  return fmt::format("{} {}: {}", op, path.string(), std::strerror(err));
}

std::expected<void, std::string> makeDirs(const std::filesystem::path& dir, mode_t mode) {
  std::filesystem::path at;
  for (const auto& part : dir) {
    at /= part;
    // For "/a/b" the path grows as "/", "/a", "/a/b"; the root is there already, so creation
    // starts at "/a".
    if (at == at.root_path()) continue;
    if (::mkdir(at.c_str(), mode) == 0) continue;
    const int err = errno;
    struct stat st{};
    // An existing folder is fine, including one another process has just made; stat follows links,
    // so a link to a folder counts too.
    if (err == EEXIST && ::stat(at.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // Something other than a folder in the way is reported as ENOTDIR, which says more than "File
    // exists".
    return std::unexpected(failure("mkdir", at, err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

std::expected<void, std::string> writeNewFile(const std::filesystem::path& path, std::string_view data, mode_t mode) {
  // O_EXCL fails on a name already taken, even by a dangling link, rather than writing through it.
  // The umask may still clear bits of mode.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(failure("open", path, errno));
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(failure("write", path, err));
    }
    // A write may take fewer bytes than asked: if 4096 of 10000 are taken, the next pass offers
    // the other 5904.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // On the disk before it can replace anything: a crash then leaves the old
  // file or the whole new one.
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(failure("sync", path, err));
  }
  testFileStep("sync", path);
  if (::close(fd) != 0) return std::unexpected(failure("close", path, errno));
  return {};
}

}  // namespace

std::expected<std::string, std::string> readWholeFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(failure("open", path, errno));
  std::string data;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(failure("read", path, err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

std::expected<void, std::string> makePrivateDirs(const std::filesystem::path& dir) {
  if (auto made = makeDirs(dir, 0700); !made) return made;
  // A folder an earlier build made open to others is narrowed; a folder of
  // another owner is left alone (the chmod fails and says so).
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return std::unexpected(failure("stat", dir, errno));
  // Any group or other bit triggers the change: 0755 & 077 is 055, so the mode becomes 0755 &
  // 07700 = 0700. The owner's bits stay as they were.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 07700) != 0)
    return std::unexpected(failure("chmod", dir, errno));
  return {};
}

std::expected<void, std::string> writeNewPrivateFile(const std::filesystem::path& path, std::string_view data) {
  return writeNewFile(path, data, 0600);
}

std::expected<void, std::string> makeSharedDirs(const std::filesystem::path& dir) { return makeDirs(dir, 0755); }

std::expected<void, std::string> writeNewSharedFile(const std::filesystem::path& path, std::string_view data) {
  return writeNewFile(path, data, 0644);
}

std::expected<void, std::string> syncFile(const std::filesystem::path& path) {
  // Linux lets fsync work on a read-only descriptor, so write permission is not needed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(failure("open", path, errno));
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(failure("sync", path, err));
  }
  testFileStep("sync", path);
  ::close(fd);
  return {};
}

std::expected<void, std::string> replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  testFileStep("rename", from, to);
  // Both paths must be on one file system; rename does not copy across a boundary.
  if (::rename(from.c_str(), to.c_str()) != 0)
    return std::unexpected(fmt::format("rename {} {}: {}", from.string(), to.string(), std::strerror(errno)));
  return {};
}
