#include "tools/diskroom.h"

#include <fmt/format.h>

#include "logs/format.h"
#include "os/diskspace.h"

namespace {

// How often a download without an announced size looks at the free space.
constexpr long long lookEvery = 4ll << 20;

}  // namespace

std::string sizeText(std::uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  if (bytes >= (1ull << 30)) return oneDecimal(b / (1ull << 30)) + " GB";
  if (bytes >= (1ull << 20)) return fmt::format("{:.0f} MB", b / (1ull << 20));
  if (bytes >= (1ull << 10)) return fmt::format("{:.0f} KB", b / (1ull << 10));
  return fmt::format("{} B", bytes);
}

std::optional<std::string> roomProblem(std::uint64_t needed, std::uint64_t free) {
  const std::uint64_t want = needed > UINT64_MAX - diskMargin ? UINT64_MAX : needed + diskMargin;
  if (want <= free) return std::nullopt;
  return fmt::format("磁盘空间不足: 需要 {}, 可用 {}", sizeText(want), sizeText(free));
}

std::optional<std::string> diskRoomProblem(const std::filesystem::path& folder, std::uint64_t needed) {
  const auto free = freeDiskBytes(folder);
  if (!free) return std::nullopt;
  return roomProblem(needed, *free);
}

std::optional<std::string> downloadRoomGuard::atStart(long long inFile, long long total) {
  nextLook_ = inFile + lookEvery;
  const long long rest = total > inFile ? total - inFile : 0;
  return diskRoomProblem(folder_, static_cast<std::uint64_t>(rest));
}

std::optional<std::string> downloadRoomGuard::beforeWrite(long long written, long long total) {
  if (total > 0) {
    if (written > total) return fmt::format("下载内容超出声明的大小({})", sizeText(static_cast<std::uint64_t>(total)));
    return std::nullopt;
  }
  if (written < nextLook_) return std::nullopt;
  nextLook_ = written + lookEvery;
  return diskRoomProblem(folder_, 0);
}
