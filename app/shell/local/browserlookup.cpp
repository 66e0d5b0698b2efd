#include "local/browserlookup.h"

#include "base/textutil.h"

namespace {

// ---- Windows ----

constexpr const char* appPathsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr const char* httpChoiceKey = "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";

std::string_view trimQuotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

bool endsWithExe(std::string_view p) {
  if (p.size() < 4) return false;
  return asciiLower(p.substr(p.size() - 4)) == ".exe";
}

// ---- Linux ----

std::vector<std::string> splitList(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= s.size()) {
    auto next = s.find(sep, pos);
    if (next == std::string_view::npos) next = s.size();
    if (next > pos) out.emplace_back(s.substr(pos, next - pos));
    pos = next + 1;
  }
  return out;
}

// Words separated by blanks, with "…" quoting and \ escaping the next
// character inside it: a desktop file's Exec rules. The shell's rules (for
// $BROWSER) add '…' quoting, with nothing escaped inside, and \ escapes
// outside quotes. Nothing when a quote is left open.
std::optional<std::vector<std::string>> splitWords(std::string_view s, bool shellRules) {
  std::vector<std::string> words;
  std::string cur;
  bool inWord = false;
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0;
      else cur += c;
    } else if (quote == '"') {
      if (c == '"') quote = 0;
      else if (c == '\\' && i + 1 < s.size()) cur += s[++i];
      else cur += c;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(cur));
      cur.clear();
      inWord = false;
    } else {
      inWord = true;
      if (c == '"' || (shellRules && c == '\'')) quote = c;
      else if (shellRules && c == '\\' && i + 1 < s.size()) cur += s[++i];
      else cur += c;
    }
  }
  if (quote) return std::nullopt;
  if (inWord) words.push_back(std::move(cur));
  return words;
}

std::string pathList(const linuxDesktopView& v) {
  return v.env("PATH").value_or("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
}

std::optional<browserCommand> commandFrom(const linuxDesktopView& v, std::vector<std::string> words) {
  if (words.empty()) return std::nullopt;
  auto program = searchPath(words.front(), pathList(v), v.isExecutable);
  if (!program) return std::nullopt;
  words.erase(words.begin());
  return browserCommand{*program, std::move(words)};
}

std::optional<browserCommand> fromBrowserVariable(const linuxDesktopView& v, const std::string& url) {
  const auto var = v.env("BROWSER");
  if (!var) return std::nullopt;
  for (const auto& entry : splitList(*var, ':')) {
    auto words = splitWords(entry, true);
    if (!words || words->empty()) continue;
    bool placed = false;
    bool programTakesAddress = false;
    for (std::size_t k = 0; k < words->size(); ++k) {
      std::string& w = (*words)[k];
      std::string out;
      for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i] == '%' && i + 1 < w.size() && w[i + 1] == 's') {
          out += url;
          placed = true;
          programTakesAddress = programTakesAddress || k == 0;
          ++i;
        } else if (w[i] == '%' && i + 1 < w.size() && w[i + 1] == '%') {
          out += '%';
          ++i;
        } else {
          out += w[i];
        }
      }
      w = std::move(out);
    }
    // The program is named by the variable, never by the address the page
    // asked to open: such an entry names no browser.
    if (programTakesAddress) continue;
    if (!placed) words->push_back(url);
    if (auto cmd = commandFrom(v, std::move(*words))) return cmd;
  }
  return std::nullopt;
}

// The Exec value of the [Desktop Entry] group, with the string escapes undone.
std::optional<std::string> desktopExec(std::string_view file) {
  bool inEntry = false;
  for (const auto& rawLine : splitList(file, '\n')) {
    const std::string_view line = trimBlanks(rawLine);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos || trimBlanks(line.substr(0, eq)) != "Exec") continue;
    const std::string_view raw = trimBlanks(line.substr(eq + 1));
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\' || i + 1 >= raw.size()) {
        value += raw[i];
        continue;
      }
      switch (raw[++i]) {
        case 's': value += ' '; break;
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case 'r': value += '\r'; break;
        case '\\': value += '\\'; break;
        default: value += '\\'; value += raw[i]; break;
      }
    }
    return value;
  }
  return std::nullopt;
}

std::vector<std::string> dataDirs(const linuxDesktopView& v) {
  std::vector<std::string> dirs;
  if (auto home = v.env("XDG_DATA_HOME")) dirs.push_back(*home);
  else if (auto h = v.env("HOME")) dirs.push_back(*h + "/.local/share");
  for (auto& d : splitList(v.env("XDG_DATA_DIRS").value_or("/usr/local/share/:/usr/share/"), ':')) dirs.push_back(d);
  return dirs;
}

// Where a desktop-file id may live below applications/: the id itself, then
// with its vendor prefixes as folders ("kde-org.x.desktop" → "kde/org.x.desktop").
std::vector<std::string> desktopIdPaths(const std::string& id) {
  std::vector<std::string> out{id};
  std::string p = id;
  for (auto dash = p.find('-'); dash != std::string::npos; dash = p.find('-', dash + 1)) {
    p[dash] = '/';
    out.push_back(p);
  }
  return out;
}

std::optional<browserCommand> fromDesktopDefault(const linuxDesktopView& v, const std::string& url) {
  const auto rawId = v.defaultBrowserId();
  if (!rawId) return std::nullopt;
  const std::string id(trimBlanks(*rawId));
  if (id.empty() || id.find('/') != std::string::npos || !id.ends_with(".desktop")) return std::nullopt;
  for (const auto& dir : dataDirs(v)) {
    std::string base = dir;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    for (const auto& rel : desktopIdPaths(id)) {
      const auto file = v.readFile(base + "/applications/" + rel);
      if (!file) continue;
      // The first file found for the id is the one the desktop uses.
      const auto exec = desktopExec(*file);
      if (!exec) return std::nullopt;
      auto words = expandDesktopExec(*exec, url);
      if (!words) return std::nullopt;
      return commandFrom(v, std::move(*words));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> winAppPath(const winRegistryView& reg, std::string_view exeName) {
  const std::string key = appPathsKey + std::string(exeName);
  for (const regRoot root : {regRoot::currentUser, regRoot::localMachine}) {
    const auto value = reg.readString(root, key, "");
    if (!value) continue;
    const std::string path(trimQuotes(trimBlanks(*value)));
    if (!path.empty() && reg.isFile(path)) return path;
  }
  return std::nullopt;
}

std::optional<std::string> winDefaultBrowser(const winRegistryView& reg) {
  const auto progId = reg.readString(regRoot::currentUser, httpChoiceKey, "ProgId");
  if (!progId || progId->empty()) return std::nullopt;
  const auto cmd = reg.readString(regRoot::classesRoot, *progId + "\\shell\\open\\command", "");
  if (!cmd) return std::nullopt;
  return extractExeFromCmd(*cmd, reg.isFile);
}

std::optional<std::string> extractExeFromCmd(std::string_view cmd,
                                             const std::function<bool(const std::string&)>& isFile) {
  const std::string_view s = trimBlanks(cmd);
  std::string_view path;
  if (!s.empty() && s.front() == '"') {
    const auto close = s.find('"', 1);
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    path = s.substr(1, close - 1);
  } else {
    path = s.substr(0, s.find_first_of(" \t"));
  }
  if (!endsWithExe(path)) return std::nullopt;
  const std::string p(path);
  if (!isFile(p)) return std::nullopt;
  return p;
}

std::optional<std::string> winFindBrowser(const winRegistryView& reg) {
  for (const char* name : preferredBrowsers)
    if (auto p = winAppPath(reg, name)) return p;
  if (auto p = winDefaultBrowser(reg)) return p;
  for (const char* name : fallbackBrowsers)
    if (auto p = winAppPath(reg, name)) return p;
  return std::nullopt;
}

std::optional<std::string> searchPath(std::string_view name, std::string_view path,
                                      const std::function<bool(const std::string&)>& isExecutable) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    const std::string p(name);
    if (isExecutable(p)) return p;
    return std::nullopt;
  }
  for (const auto& dir : splitList(path, ':')) {
    std::string p = dir;
    if (p.back() != '/') p += '/';
    p += name;
    if (isExecutable(p)) return p;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> expandDesktopExec(std::string_view exec, const std::string& url) {
  const auto words = splitWords(exec, false);
  if (!words) return std::nullopt;

  std::vector<std::string> out;
  bool placed = false;
  for (const auto& w : *words) {
    if (w == "%u" || w == "%U" || w == "%f" || w == "%F") {
      // The program comes from the desktop file, never from the address.
      if (out.empty()) return std::nullopt;
      out.push_back(url);
      placed = true;
      continue;
    }
    if (w == "%i" || w == "%c" || w == "%k") continue;
    std::string e;
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (w[i] != '%' || i + 1 >= w.size()) {
        e += w[i];
        continue;
      }
      const char code = w[++i];
      if (code == '%') e += '%';
      else if (code == 'u' || code == 'U' || code == 'f' || code == 'F') {
        if (out.empty()) return std::nullopt;
        e += url;
        placed = true;
      }
      // Every other field code (and the deprecated ones) expands to nothing.
    }
    out.push_back(std::move(e));
  }
  if (out.empty()) return std::nullopt;
  if (!placed) out.push_back(url);
  return out;
}

std::optional<browserCommand> linuxFindBrowser(const linuxDesktopView& view, const std::string& url) {
  if (auto cmd = fromBrowserVariable(view, url)) return cmd;
  if (auto cmd = fromDesktopDefault(view, url)) return cmd;
  for (const char* name : commonLinuxBrowsers)
    if (auto p = searchPath(name, pathList(view), view.isExecutable)) return browserCommand{*p, {url}};
  return std::nullopt;
}
