/*
 * Answers questions about the machine, the user and the program from /proc, /etc, the environment
 * and the C library. Where there are several sources they are tried in a fixed order and the first
 * usable one wins; a failure ends in an empty value or a plain default. Start-up has an order to
 * keep: how the web engine paints is settled before GTK starts.
 */
#include "os/system.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <pwd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>

#include <gtk/gtk.h>

#include "base/textutil.h"
#include "os/gtkmain_linux.h"
#include "os/webpaint_linux.h"

namespace {

// The value of KEY=VALUE in os-release, unquoted.
std::string osReleaseValue(std::string_view key) {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    if (!in) continue;
    std::string line;
    while (std::getline(in, line)) {
      // The character after the key must be '=', so NAME does not match NAME_X=1; the size test
      // keeps that index inside the line.
      if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=') continue;
      std::string v(trimBlanks(std::string_view(line).substr(key.size() + 1)));
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      return v;
    }
    // The first file that opens decides: a key missing there is not looked for in the second.
    return {};
  }
  return {};
}

}  // namespace

void initPlatform(int& argc, char**& argv) {
  // Comes first because it may set an environment variable, which must happen before GTK can start
  // threads.
  chooseWebPainting();
  gtkMainInit(argc, argv);
}

std::optional<std::filesystem::path> executablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

std::filesystem::path roamingDataDir() {
  // A relative path is ignored, as the XDG rules ask, and the home folder is tried next.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') return x;
  if (const char* h = std::getenv("HOME"); h && h[0]) return std::filesystem::path(h) / ".config";
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return std::filesystem::path(pw->pw_dir) / ".config";
  return {};
}

std::filesystem::path installedDataDir() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') return std::filesystem::path(x) / "ostrakit";
  if (const char* h = std::getenv("HOME"); h && h[0]) return std::filesystem::path(h) / ".local/share/ostrakit";
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
    return std::filesystem::path(pw->pw_dir) / ".local/share/ostrakit";
  return {};
}

std::string machineGuid() {
  std::ifstream in("/etc/machine-id");
  std::string id;
  if (!in || !std::getline(in, id)) return {};
  return std::string(trimBlanks(id));
}

std::string systemName() {
  std::string name = osReleaseValue("PRETTY_NAME");
  if (name.empty()) name = "Linux";
  utsname u{};
  if (uname(&u) == 0 && u.release[0]) name += std::string(" kernel ") + u.release;
  return name;
}

std::string userAccountName() { return std::to_string(getuid()); }

std::tm localTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

void writeStderr(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

unsigned usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A process pinned to 2 of 8 processors gets 2. The call fails when the kernel's mask is larger
  // than cpu_set_t, and the thread library's count is used then.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}
