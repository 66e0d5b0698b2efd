#include "tools/toolpath.h"

#include <vector>

#include "base/textutil.h"
#include "os/datahome.h"
#include "os/paths.h"

namespace {

char separatorOf(pathStyle style) { return style == pathStyle::windows ? '\\' : '/'; }
char otherSeparatorOf(pathStyle style) { return style == pathStyle::windows ? '/' : '\\'; }

// Length of a Windows volume prefix: "C:" or "\\host\share".
std::size_t volumeLength(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) return 2;
  if (p.size() >= 5 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\' && p[2] != '.') {
    const auto hostEnd = p.find('\\', 2);
    if (hostEnd == std::string_view::npos || hostEnd + 1 >= p.size() || p[hostEnd + 1] == '\\') return 0;
    const auto shareEnd = p.find('\\', hostEnd + 1);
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
  if (d.empty() || e.empty() || d.find("..") != std::string_view::npos || e.find("..") != std::string_view::npos)
    return {};
  if (shellFolder.empty()) return {};
  const char sep = separatorOf(style);
  std::string joined(shellFolder);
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

