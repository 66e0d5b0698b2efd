#include "os/process.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

std::optional<std::string> readLink(const char* path) {
  char buf[4096];
  const ssize_t n = ::readlink(path, buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

// The kernel's short name of the process (at most 15 bytes), from /proc/PID/comm.
std::string shortName(const char* procDir) {
  char path[320];
  std::snprintf(path, sizeof path, "%s/comm", procDir);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[64];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return {};
  std::string s(buf, static_cast<std::size_t>(n));
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The kernel's link text for a program file that was replaced or deleted
// while it runs ends in " (deleted)": the name is the file's old name.
std::string withoutDeletedMark(std::string s) {
  constexpr std::string_view mark = " (deleted)";
  if (s.ends_with(mark)) s.resize(s.size() - mark.size());
  return s;
}

bool isPidName(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

int pidfdOpen(std::uint32_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// Whether the process still runs: it exists and has not ended (a process that
// ended but was not yet reaped by its parent counts as ended).
bool stillRuns(std::uint32_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  const char* close = std::strrchr(buf, ')');
  if (!close || close[1] != ' ') return false;
  return close[2] != 'Z' && close[2] != 'X';
}

startFailure failureOf(int err) {
  startFailure f;
  f.code = static_cast<std::uint32_t>(err);
  f.text = std::strerror(err);
  f.notAProgram = err == EACCES || err == ENOEXEC || err == ELIBBAD || err == EPERM;
  return f;
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A program file cut short (a broken download) still passes exec when its
// headers survived, and then dies at its first touch of the missing part.
// An ELF file whose segments reach past its end is refused before the start.
bool truncatedElf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool truncated = false;
  Elf64_Ehdr eh{};
  struct stat st {};
  if (::fstat(fd, &st) == 0 && ::pread(fd, &eh, sizeof eh, 0) == static_cast<ssize_t>(sizeof eh) &&
      std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_ident[EI_CLASS] == ELFCLASS64 &&
      eh.e_phentsize == sizeof(Elf64_Phdr)) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (eh.e_phoff + std::uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr) > size) truncated = true;
    for (unsigned i = 0; !truncated && i < eh.e_phnum; ++i) {
      Elf64_Phdr ph{};
      if (::pread(fd, &ph, sizeof ph, static_cast<off_t>(eh.e_phoff + i * sizeof ph)) != static_cast<ssize_t>(sizeof ph)) {
        truncated = true;
      } else if (ph.p_type == PT_LOAD && ph.p_offset + ph.p_filesz > size) {
        truncated = true;
      }
    }
  }
  ::close(fd);
  return truncated;
}

}  // namespace

std::optional<std::vector<processEntry>> processSnapshot() {
  DIR* d = ::opendir("/proc");
  if (!d) return std::nullopt;
  std::vector<processEntry> out;
  char dir[300], exe[320];
  while (const dirent* e = ::readdir(d)) {
    if (!isPidName(e->d_name)) continue;
    processEntry p;
    p.pid = static_cast<std::uint32_t>(std::strtoul(e->d_name, nullptr, 10));
    std::snprintf(dir, sizeof dir, "/proc/%s", e->d_name);
    std::snprintf(exe, sizeof exe, "%s/exe", dir);
    if (auto target = readLink(exe)) {
      const std::string path = withoutDeletedMark(std::move(*target));
      p.exeName = path.substr(path.rfind('/') + 1);
    } else {
      p.exeName = shortName(dir);
    }
    out.push_back(std::move(p));
  }
  ::closedir(d);
  return out;
}

std::vector<processEntry> listProcesses() { return processSnapshot().value_or(std::vector<processEntry>{}); }

std::optional<std::filesystem::path> processImagePath(std::uint32_t pid) {
  char exe[64];
  std::snprintf(exe, sizeof exe, "/proc/%u/exe", pid);
  auto target = readLink(exe);
  if (!target) return std::nullopt;
  return std::filesystem::path(withoutDeletedMark(std::move(*target)));
}

std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

std::optional<fileId> fileIdentity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return fileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

int askProcessToClose(std::uint32_t pid) {
  if (pid == 0 || !stillRuns(pid)) return 0;
  return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0 ? 1 : 0;
}

terminateResult terminateProcess(std::uint32_t pid) {
  if (pid == 0 || !stillRuns(pid)) return terminateResult::noAccess;
  if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0) return terminateResult::ended;
  return errno == EPERM ? terminateResult::noAccess : terminateResult::refused;
}

std::size_t waitProcessesExit(const std::vector<std::uint32_t>& pids, std::chrono::milliseconds limit) {
  // A pidfd pins the process, so a new process that reuses the id during the
  // wait is not mistaken for it; without pidfds (old kernels) the id is looked
  // up in /proc each time.
  struct watched {
    std::uint32_t pid;
    int fd;
  };
  std::vector<watched> list;
  for (const auto pid : pids) {
    if (pid == 0 || !stillRuns(pid)) continue;
    list.push_back({pid, pidfdOpen(pid)});
  }
  const auto ended = [](const watched& w) {
    if (w.fd >= 0) {
      pollfd p{w.fd, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) return true;
    }
    return !stillRuns(w.pid);
  };
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t running = 0;
  for (;;) {
    running = 0;
    for (const auto& w : list)
      if (!ended(w)) ++running;
    if (running == 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  for (const auto& w : list)
    if (w.fd >= 0) ::close(w.fd);
  return running;
}

std::expected<std::uint32_t, startFailure> startProcess(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args,
                                                        const startOptions& options) {
  // Everything the child needs is built before fork: after it, only calls
  // that are safe in a child of a threaded process are made.
  const std::string prog = program.string();
  if (truncatedElf(prog)) return std::unexpected(failureOf(ENOEXEC));
  const std::string dir = options.workDir.string();
  std::vector<std::string> argStore;
  argStore.reserve(args.size() + 1);
  argStore.push_back(prog);
  for (const auto& a : args) argStore.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The grandchild reports through the pipe: its id, then, when exec fails,
  // the errno. A pipe closed after the id means exec succeeded (O_CLOEXEC).
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(failureOf(errno));
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return std::unexpected(failureOf(err));
  }
  if (child == 0) {
    ::close(fds[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild != 0) {
      int err = grandchild < 0 ? errno : 0;
      if (grandchild < 0) {
        const std::int32_t none = -1;
        writeAll(fds[1], &none, sizeof none);
        writeAll(fds[1], &err, sizeof err);
      }
      ::_exit(0);
    }
    const std::int32_t self = static_cast<std::int32_t>(::getpid());
    writeAll(fds[1], &self, sizeof self);
    // Signals the shell ignores or blocks must not reach the tool that way.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    int err = 0;
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
      err = errno;
    } else {
      ::execve(prog.c_str(), argv.data(), environ);
      err = errno;
    }
    writeAll(fds[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::int32_t pid = -1;
  int err = 0;
  auto readFull = [&](void* out, std::size_t size) {
    char* p = static_cast<char*>(out);
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(fds[0], p + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  };
  const bool havePid = readFull(&pid, sizeof pid);
  const bool haveErr = readFull(&err, sizeof err);
  ::close(fds[0]);
  if (!havePid) return std::unexpected(failureOf(ECHILD));
  if (haveErr) return std::unexpected(failureOf(err ? err : ECHILD));
  return static_cast<std::uint32_t>(pid);
}

std::expected<void, startFailure> startElevated(const std::filesystem::path&, const std::vector<std::string>&,
                                                const std::filesystem::path&) {
  startFailure f;
  f.text = "此系统上没有提权启动";
  return std::unexpected(f);
}
