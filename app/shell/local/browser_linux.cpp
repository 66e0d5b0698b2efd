#include "local/browser.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <glib.h>

namespace {

std::optional<std::string> envVar(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v || !v[0]) return std::nullopt;
  return std::string(v);
}

bool isExecutableFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> readSmallFile(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The output of `xdg-settings get default-web-browser`; nothing when it is
// missing, fails or takes longer than a few seconds.
std::optional<std::string> xdgDefaultBrowser() {
  gchar* argv[] = {const_cast<gchar*>("xdg-settings"), const_cast<gchar*>("get"),
                   const_cast<gchar*>("default-web-browser"), nullptr};
  GPid pid = 0;
  gint out = -1;
  if (!g_spawn_async_with_pipes(nullptr, argv, nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                         G_SPAWN_STDERR_TO_DEV_NULL),
                                nullptr, nullptr, &pid, nullptr, &out, nullptr, nullptr))
    return std::nullopt;
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{out, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      timedOut = r == 0;
      break;
    }
    char buf[512];
    const ssize_t n = ::read(out, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (text.size() < 4096) text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  g_spawn_close_pid(pid);
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

void newSession(gpointer) { ::setsid(); }

// Detached: its own session, no terminal output, reaped by GLib's
// intermediate process so no zombie is left behind.
std::expected<void, std::string> spawnDetached(const std::vector<std::string>& argv) {
  std::vector<gchar*> args;
  for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  GError* err = nullptr;
  const bool ok = g_spawn_async(nullptr, args.data(), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                         G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL),
                                newSession, nullptr, nullptr, &err);
  if (ok) return {};
  std::string msg = err && err->message ? err->message : "cannot start the program";
  g_clear_error(&err);
  return std::unexpected(msg);
}

}  // namespace

std::optional<browserCommand> findBrowser(const std::string& url) {
  const linuxDesktopView view{envVar, xdgDefaultBrowser, readSmallFile, isExecutableFile};
  return linuxFindBrowser(view, url);
}

std::expected<void, std::string> startBrowser(const browserCommand& cmd) {
  std::vector<std::string> argv{cmd.program};
  argv.insert(argv.end(), cmd.args.begin(), cmd.args.end());
  return spawnDetached(argv);
}

std::expected<void, std::string> openWithSystemHandler(const std::string& url) {
  return spawnDetached({"xdg-open", url});
}
