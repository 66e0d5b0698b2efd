#include "update/selfupdate.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "os/paths.h"
#include "os/process.h"
#include "update/swapscript.h"

std::optional<std::string> startSwapScript(const std::filesystem::path& staging, const std::filesystem::path& exe) {
  // The new build gets the old one's permission bits, so the moved file can run.
  struct stat st {};
  if (::stat(exe.c_str(), &st) != 0) return "stat " + pathText(exe) + ": " + std::strerror(errno);
  if (::chmod(staging.c_str(), st.st_mode & 07777) != 0) return "chmod " + pathText(staging) + ": " + std::strerror(errno);
  // Detached in a session of its own: the script outlives this process,
  // which ends right after starting it.
  const auto started = startProcess("/bin/sh", {"-c", shSwapScript(staging, exe)});
  if (!started) return "/bin/sh: " + started.error().text;
  return std::nullopt;
}
