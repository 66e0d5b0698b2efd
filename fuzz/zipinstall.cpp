// needs: tools/unzip.h
// A tool's archive unpacked into its folder: whatever the archive holds (names
// that climb, absolute names, drive letters, links, broken entries), nothing
// lands outside the folder, no link is ever made, each entry name maps to
// a clean relative path or to nothing, and what is unpacked stays within the
// archive limits (entries, unpacked size for the packed size); an archive
// refused for its size writes nothing.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "check.h"
#include "tools/unzip.h"

namespace fs = std::filesystem;

namespace {

// One scratch folder per fuzzing process: the archive beside a sandbox
// folder with the tool's folder inside it, so an escape lands in the sandbox.
const fs::path& scratch() {
  static const fs::path p = [] {
    auto d = fs::temp_directory_path() / ("ostrakit-fuzz-zip-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return p;
}

void checkName(std::string_view name) {
  const std::string t = entryTarget(name);
  if (t.empty()) return;
  FUZZ_CHECK(t.front() != '/' && t.front() != '\\');
  FUZZ_CHECK(t.find("..") == std::string::npos);
  FUZZ_CHECK(t.find(':') == std::string::npos);
  FUZZ_CHECK(fs::path(t).is_relative());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkName(std::string_view(reinterpret_cast<const char*>(data), size));

  const fs::path archive = scratch() / "tool.zip";
  const fs::path sandbox = scratch() / "sandbox";
  const fs::path folder = sandbox / "tools" / "demo";
  std::error_code ec;
  fs::remove_all(sandbox, ec);
  fs::create_directories(folder);
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const archiveLimits limits{.maxEntries = 64, .maxRatio = 50, .ratioFloor = 1u << 20};
  const auto unpacked = unzipTo(archive, folder, nullptr, limits);
  const bool refusedForSize = !unpacked && (unpacked.error().starts_with("安装包文件数过多") ||
                                            unpacked.error().starts_with("安装包解压后过大"));
  std::uintmax_t files = 0, bytes = 0;

  for (auto it = fs::recursive_directory_iterator(sandbox, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    FUZZ_CHECK(!it->is_symlink());
    const auto rel = p.lexically_relative(folder);
    // Only the tool's folder and its parents inside the sandbox exist besides
    // what was unpacked into the folder.
    const bool inside = !rel.empty() && *rel.begin() != "..";
    FUZZ_CHECK(inside || p == sandbox / "tools" || p == folder);
    if (it->is_regular_file()) {
      ++files;
      bytes += it->file_size();
    }
  }
  FUZZ_CHECK(files <= limits.maxEntries);
  FUZZ_CHECK(bytes <= std::max<std::uintmax_t>(limits.ratioFloor, size * limits.maxRatio));
  if (refusedForSize) FUZZ_CHECK(files == 0);
  return 0;
}
