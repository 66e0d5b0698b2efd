/*
 * Climbs from a path to its nearest existing folder and asks the file system how many bytes are
 * available there, unless a test figure takes its place.
 */
#include "os/diskspace.h"

#include <system_error>

#include "os/testhooks.h"

namespace {

// The platform's query on a folder that exists.
std::optional<std::uint64_t> systemFreeBytes(const std::filesystem::path& folder) {
  std::error_code ec;
  const auto info = std::filesystem::space(folder, ec);
  if (ec || info.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
  return static_cast<std::uint64_t>(info.available);
}

}  // namespace

std::optional<std::uint64_t> freeDiskBytes(const std::filesystem::path& path) {
  if (const auto pretended = testFreeBytes()) return *pretended;
  std::filesystem::path at = path;
  std::error_code ec;
  while (!at.empty() && !std::filesystem::is_directory(at, ec)) {
    const auto up = at.parent_path();
    // A root is its own parent, so without this check a missing drive would keep the loop running
    // forever.
    if (up == at) break;
    at = up;
  }
  if (at.empty()) return std::nullopt;
  return systemFreeBytes(at);
}
