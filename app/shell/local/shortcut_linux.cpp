#include "local/shortcut.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <gio/gio.h>

#include "os/paths.h"
#include "os/privatefile.h"

const char* const shortcutFileName = "Ostrakit.desktop";

namespace {

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// XDG_DESKTOP_DIR="$HOME/Desktop" as user-dirs.dirs writes it: a quoted
// value that may begin with $HOME.
std::string expandHome(std::string v, const std::string& home) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  if (v.starts_with("$HOME")) v = home + v.substr(5);
  else if (v.starts_with("${HOME}")) v = home + v.substr(7);
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) ++i;
    out += v[i];
  }
  return out;
}

// The desktop folder user-dirs.dirs names: nothing when it names none, an
// empty text when it switches the desktop off.
std::optional<std::string> userDirsDesktop(const std::string& home) {
  std::string config = envText("XDG_CONFIG_HOME");
  if (config.empty() && !home.empty()) config = home + "/.config";
  if (config.empty()) return std::nullopt;
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view key = "XDG_DESKTOP_DIR=";
    if (!line.starts_with(key)) continue;
    const std::string v = expandHome(line.substr(key.size()), home);
    // "$HOME/" alone means the desktop is switched off: no desktop folder there.
    if (v.empty() || v == home || v == home + "/") return std::string();
    return v;
  }
  return std::nullopt;
}

// A string value with the launcher format's escapes (\\ \n \t \r).
std::string escapeValue(const std::string& v) {
  std::string out;
  for (const char c : v) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// The Exec value: the path in double quotes with the desktop-entry escapes
// (\" \` \$ \\ inside the quotes, % as %%), then as a string value.
std::string execValue(const std::string& path) {
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return escapeValue(quoted + "\"");
}

// A string value with its escapes (\s \n \t \r \\) undone.
std::string unescapeValue(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    const char n = v[++i];
    out += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
  }
  return out;
}

// The program of an Exec value: the first argument, quoted or not.
std::optional<std::string> execProgram(const std::string& value) {
  const std::string v = unescapeValue(value);
  std::string out;
  std::size_t i = 0;
  if (!v.empty() && v[0] == '"') {
    for (i = 1; i < v.size() && v[i] != '"'; ++i) {
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      out += v[i];
    }
    if (i == v.size()) return std::nullopt;  // no closing quote
  } else {
    for (; i < v.size() && v[i] != ' '; ++i) out += v[i];
  }
  std::string unpercent;
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (out[k] == '%' && k + 1 < out.size() && out[k + 1] == '%') ++k;
    unpercent += out[k];
  }
  if (unpercent.empty()) return std::nullopt;
  return unpercent;
}

}  // namespace

std::optional<std::filesystem::path> desktopDir() {
  const std::string home = envText("HOME");
  std::string dir = envText("XDG_DESKTOP_DIR");
  if (dir.empty()) {
    const auto named = userDirsDesktop(home);
    if (named && named->empty()) return std::nullopt;  // switched off: no launcher anywhere
    dir = named.value_or("");
  }
  if (dir.empty() && !home.empty()) dir = home + "/Desktop";
  if (dir.empty()) return std::nullopt;
  return pathFromText(dir);
}

std::optional<std::filesystem::path> lnkTarget(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("[")) {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (inEntry && line.starts_with("Exec=")) {
      const auto program = execProgram(line.substr(5));
      if (!program) return std::nullopt;
      return pathFromText(*program).lexically_normal();
    }
  }
  return std::nullopt;
}

std::optional<std::string> writeShortcut(const std::filesystem::path& path, const std::filesystem::path& target) {
  std::ostringstream text;
  text << "[Desktop Entry]\n"
       << "Type=Application\n"
       << "Version=1.0\n"
       << "Name=Ostrakit\n"
       << "Exec=" << execValue(pathText(target)) << "\n"
       << "Path=" << escapeValue(pathText(target.parent_path())) << "\n"
       << "Terminal=false\n"
       << "Categories=Game;Utility;\n";
  // Written beside the old one and renamed over it, so a crash leaves either.
  const auto tmp = path.parent_path() / (".ostrakit-shortcut-" + std::to_string(::getpid()));
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return std::string("写入失败: ") + std::strerror(errno);
    out << text.str();
    out.close();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return std::string("写入失败: ") + std::strerror(EIO);
    }
  }
  // On the disk before it replaces the old one, so a crash cannot leave an empty launcher.
  if (auto synced = syncFile(tmp); !synced) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    return "写入失败: " + synced.error();
  }
  // Desktops start only launchers that are executable (and, on GNOME, trusted).
  ::chmod(tmp.c_str(), 0755);
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::error_code rm;
    std::filesystem::remove(tmp, rm);
    return "写入失败: " + ec.message();
  }
  // GNOME's desktop asks for the "trusted" mark, kept by the session's
  // metadata service; without a session bus there is no such desktop to ask.
  if (!envText("DBUS_SESSION_BUS_ADDRESS").empty()) {
    GFile* file = g_file_new_for_path(path.c_str());
    g_file_set_attribute_string(file, "metadata::trusted", "true", G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    g_object_unref(file);
  }
  return std::nullopt;
}

bool sameExecutable(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.lexically_normal() == b.lexically_normal();
}
