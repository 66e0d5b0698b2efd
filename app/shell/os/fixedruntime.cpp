/*
 * Scans one folder for entries with the runtime's name prefix and returns the first, in name
 * order, that holds a known browser executable.
 */
#include "os/fixedruntime.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "os/paths.h"

namespace fs = std::filesystem;

std::optional<fs::path> fixedRuntimeDirIn(const fs::path& folder) {
  static const std::string prefix = "Microsoft.WebView2.FixedVersionRuntime.";
  std::vector<fs::path> matches;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = pathText(it->path().filename());
    if (name.starts_with(prefix)) matches.push_back(it->path());
  }
  // Directory order is unspecified, so sorting makes the choice repeatable. The comparison is
  // textual: a name ending in "100.0" comes before one ending in "99.0".
  std::sort(matches.begin(), matches.end(),
            [](const fs::path& a, const fs::path& b) { return pathText(a.filename()) < pathText(b.filename()); });
  for (const auto& dir : matches)
    for (const char* exe : {"msedgewebview2.exe", "msedge.exe"}) {
      std::error_code fe;
      const auto st = fs::status(dir / exe, fe);
      if (fs::exists(st) && !fs::is_directory(st)) return dir;
    }
  return std::nullopt;
}

std::optional<fs::path> fixedRuntimeDir() {
  const auto dir = shellDir();
  if (!dir) return std::nullopt;
  return fixedRuntimeDirIn(*dir);
}
