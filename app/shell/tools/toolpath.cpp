/*
 * Turns a tool's folder and main file into one path, compares paths as text, and decides whether a
 * tool folder may be used. cleanPath is the base: joinToolPath and pathKey go through it, and
 * samePath and the folder checks compare pathKey results. A folder check runs from
 * toolFolderProblemHere, which gathers the running shell's own folders, to toolFolderProblemIn,
 * which applies toolFolderProblem's name rules before comparing locations. A check answers with
 * the text of its refusal, or nothing when the folder may be used.
 */
#include "tools/toolpath.h"

#include <vector>

#include "base/textutil.h"
#include "os/datahome.h"
#include "os/paths.h"
#include "os/system.h"
#include "os/webprofile.h"

namespace {

char separatorOf(pathStyle style) { return style == pathStyle::windows ? '\\' : '/'; }
char otherSeparatorOf(pathStyle style) { return style == pathStyle::windows ? '/' : '\\'; }

// Length of a Windows volume prefix: "C:" or "\\host\share".
std::size_t volumeLength(std::string_view p) {
  // "C:x" counts as a drive prefix too; having no separator after the colon, it is cleaned as a
  // relative path on that drive and stays "C:x".
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) return 2;
  // Only backslashes are tested, so the separators must be converted beforehand. A "." in third
  // place keeps device paths such as "\\.\x" from being read as a share.
  if (p.size() >= 5 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\' && p[2] != '.') {
    const auto hostEnd = p.find('\\', 2);
    if (hostEnd == std::string_view::npos || hostEnd + 1 >= p.size() || p[hostEnd + 1] == '\\') return 0;
    const auto shareEnd = p.find('\\', hostEnd + 1);
    // For "\\host\share\x" this is 12, the index of the separator after the share, which leaves
    // "\x" as a rooted rest.
    return shareEnd == std::string_view::npos ? p.size() : shareEnd;
  }
  return 0;
}

}  // namespace

std::string withSeparators(std::string_view s, pathStyle style) {
  std::string out(s);
  for (char& c : out)
    if (c == otherSeparatorOf(style)) c = separatorOf(style);
  return out;
}

std::string cleanPath(std::string_view path, pathStyle style) {
  const char sep = separatorOf(style);
  const std::string p = withSeparators(path, style);
  const std::size_t vol = style == pathStyle::windows ? volumeLength(p) : 0;
  // This and the parts below are views into p, so p must stay alive and unchanged until the result
  // is built.
  const std::string_view rest = std::string_view(p).substr(vol);
  const bool rooted = !rest.empty() && rest.front() == sep;

  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < rest.size()) {
    auto next = rest.find(sep, i);
    if (next == std::string_view::npos) next = rest.size();
    const std::string_view elem = rest.substr(i, next - i);
    i = next + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A ".." takes back the last named part. With none left it is dropped below a root but kept
      // in a relative path: "/../b" gives "/b", while "a/../../b" gives "../b". A kept ".." is
      // never popped by the next one.
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!rooted) parts.push_back(elem);
      continue;
    }
    parts.push_back(elem);
  }

  std::string out = p.substr(0, vol);
  if (rooted) out += sep;
  // A relative path whose first remaining element reads as a drive ("a\..\C:\x")
  // stays relative: ".\C:\x", not the absolute "C:\x".
  if (style == pathStyle::windows && vol == 0 && !rooted && !parts.empty() && volumeLength(parts.front()) == 2) {
    out += '.';
    out += sep;
  }
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += sep;
    out += parts[k];
  }
  // Nothing followed the prefix: "" becomes "." and a bare "C:" becomes "C:.", the current folder
  // of that drive.
  if (out.size() == vol && !rooted) {
    // A share prefix alone names the share's root; anything else empty is ".".
    if (vol > 2) out += sep;
    else out += '.';
  }
  return out;
}

std::string joinToolPath(std::string_view shellFolder, std::string_view dir, std::string_view exe, pathStyle style) {
  const std::string_view d = trimBlanks(dir);
  const std::string_view e = trimBlanks(exe);
  // Refused before joining, because cleanPath would resolve a ".." and could climb out of the
  // shell folder. The search is by text, so a name such as "a..b" is refused as well.
  if (d.empty() || e.empty() || d.find("..") != std::string_view::npos || e.find("..") != std::string_view::npos)
    return {};
  // With an empty shell folder the joined text would start with a separator and name a path at the
  // root.
  if (shellFolder.empty()) return {};
  const char sep = separatorOf(style);
  std::string joined(shellFolder);
  // A leading separator in dir or exe only doubles this one, and cleanPath merges the two.
  joined += sep;
  joined += withSeparators(d, style);
  joined += sep;
  joined += withSeparators(e, style);
  return cleanPath(joined, style);
}

std::string toolAbsPath(std::string_view dir, std::string_view exe) {
  const auto folder = dataHome();
  if (!folder) return {};
  return joinToolPath(pathText(*folder), dir, exe, nativePathStyle);
}

bool samePath(std::string_view a, std::string_view b, pathStyle style) { return pathKey(a, style) == pathKey(b, style); }

std::string pathKey(std::string_view path, pathStyle style) {
  const std::string clean = cleanPath(path, style);
  return style == pathStyle::windows ? lowerText(clean) : clean;
}


namespace {

// The parts of a relative name between separators of either kind, "." and
// empty parts left out.
std::vector<std::string_view> nameElements(std::string_view s) {
  // The views point into s, which the caller must keep alive.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // A trailing separator, or an empty s, yields one empty last part, which is left out like the
  // others.
  while (i <= s.size()) {
    auto next = s.find_first_of("/\\", i);
    if (next == std::string_view::npos) next = s.size();
    const std::string_view e = s.substr(i, next - i);
    if (!e.empty() && e != ".") out.push_back(e);
    i = next + 1;
  }
  return out;
}

// An element as the file system reads it: Windows drops trailing dots and
// blanks and ignores case.
std::string systemName(std::string_view element, pathStyle style) {
  if (style == pathStyle::posix) return std::string(element);
  while (!element.empty() && (element.back() == '.' || element.back() == ' ')) element.remove_suffix(1);
  return lowerText(element);
}

// "MICROS~1.X64", "MICR~TUH.X64": the system may give any long name such a
// short one, and its tilde may be followed by digits or letters.
bool looksLikeShortName(std::string_view element) { return element.find('~') != std::string_view::npos; }

std::optional<std::string> elementProblem(std::string_view element, pathStyle style) {
  if (style == pathStyle::windows) {
    // A name such as ". ." loses its trailing dots and blanks one by one until nothing is left to
    // name a folder.
    if (systemName(element, style).empty()) return "名称只有点或空格";
    if (looksLikeShortName(element)) return "含有短文件名";
  }
  return std::nullopt;
}

// Both arguments must be pathKey results: they are never empty, so back() is valid, and already
// share one case and separator. The separator test keeps "c:\toolsold" from counting as inside
// "c:\tools"; a root such as "c:\" already ends in its separator.
bool inside(const std::string& inner, const std::string& outer, pathStyle style) {
  const char sep = style == pathStyle::windows ? '\\' : '/';
  return inner == outer || (inner.size() > outer.size() && inner.starts_with(outer) &&
                            (outer.back() == sep || inner[outer.size()] == sep));
}

}  // namespace

bool isShellOwnedName(std::string_view element, std::string_view exeName, pathStyle style) {
  const std::string name = systemName(element, style);
  if (!exeName.empty() && name == systemName(exeName, style)) return true;
  // The shell's own names are compared without case on every system, so a
  // catalogue written for Windows is judged the same everywhere.
  const std::string folded = lowerText(name);
  // These must match whole, while the two names below are prefixes, since what follows them
  // varies.
  for (const char* owned : {"posters", "box_debug.log", "update_debug.log", "frame.log", ".update_new.exe",
                            ".download_tmp", "webprofile"})
    if (folded == owned) return true;
  return folded.starts_with(".env_") || folded.starts_with("microsoft.webview2.fixedversionruntime.");
}

std::optional<std::string> toolFolderProblem(std::string_view dir, std::string_view exe, std::string_view exeName,
                                             pathStyle style) {
  const std::string_view d = trimBlanks(dir);
  const std::string_view e = trimBlanks(exe);
  if (d.empty() || e.empty()) return "目录或主文件为空";
  if (d.find("..") != std::string_view::npos || e.find("..") != std::string_view::npos) return "含有..";
  if (d.find(':') != std::string_view::npos || e.find(':') != std::string_view::npos) return "含有盘符或数据流";
  // Both separators are tested whatever the style, so "\\host\x" and "//host/x" are refused on
  // every system.
  if (d.size() >= 2 && (d[0] == '/' || d[0] == '\\') && (d[1] == '/' || d[1] == '\\')) return "是网络共享路径";
  const auto dirParts = nameElements(d);
  const auto exeParts = nameElements(e);
  // A dir such as "." or "/" leaves no parts and would mean the base folder itself.
  if (dirParts.empty()) return "不是工具目录下的子文件夹";
  if (exeParts.empty()) return "主文件为空";
  for (const auto parts : {&dirParts, &exeParts})
    for (const std::string_view part : *parts)
      if (auto why = elementProblem(part, style)) return why;
  // Only the first part of dir sits directly in the base folder, where the shell's names are, so
  // "mytool/posters" passes.
  if (isShellOwnedName(dirParts.front(), exeName, style)) return "指向本程序自己的文件";
  return std::nullopt;
}

std::optional<std::string> toolFolderProblemIn(const std::filesystem::path& baseFolder, std::string_view dir,
                                               std::string_view exe, std::string_view exeName,
                                               const std::vector<std::filesystem::path>& ownedFolders,
                                               pathStyle style) {
  // The name rules come first: they have ruled out ".." and drives by the time dir is appended to
  // the base folder.
  if (auto why = toolFolderProblem(dir, exe, exeName, style)) return why;
  const char sep = style == pathStyle::windows ? '\\' : '/';
  const std::string folder = pathKey(pathText(baseFolder) + sep + withSeparators(trimBlanks(dir), style), style);
  const std::string baseKey = pathKey(pathText(baseFolder), style);
  for (const auto& owned : ownedFolders) {
    // An empty path would be cleaned to "." and compared as if it were a real folder.
    if (owned.empty()) continue;
    const std::string o = pathKey(pathText(owned), style);
    // A folder that holds the base folder itself (an installed copy keeps
    // its tools in its per-user data folder) is guarded by the names above.
    if (inside(baseKey, o, style)) continue;
    // Both directions count. With "c:\app\web\data" owned and "c:\app" as base, dir "web" is
    // refused for holding it and "web\data\x" for lying within it.
    if (inside(folder, o, style) || inside(o, folder, style)) return "指向本程序的用户数据目录";
  }
  return std::nullopt;
}

std::optional<std::string> toolFolderProblemHere(std::string_view dir, std::string_view exe) {
  const auto base = dataHome();
  const auto self = executablePath();
  if (!base || !self) return "无法定位本程序目录";
  std::vector<std::filesystem::path> owned = webProfileDirs();
  // The per-user data folder joins the list only when a roaming data folder is known.
  if (!roamingDataDir().empty()) owned.push_back(userDataDir());
  return toolFolderProblemIn(*base, dir, exe, pathText(self->filename()), owned);
}
