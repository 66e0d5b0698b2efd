// Room on the disk for what a tool brings: every write of a tool's files is
// checked against the free space of the disk it goes to first, so a server
// can never fill the user's disk, and the refusal says how much is needed
// and how much is free.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The free space a tool's files must leave on the disk.
inline constexpr std::uint64_t diskMargin = 64ull << 20;

// "1.2 GB", "300 MB", "12 KB", "512 B": a size as the user reads it.
std::string sizeText(std::uint64_t bytes);

// The refusal when `needed` more bytes and the margin do not fit in `free`:
// "磁盘空间不足: 需要 1.2 GB, 可用 300 MB" (needed with the margin); nothing
// when they fit.
std::optional<std::string> roomProblem(std::uint64_t needed, std::uint64_t free);

// roomProblem with the free space of the disk that holds `folder`. A disk
// whose free space cannot be read gives no refusal.
std::optional<std::string> diskRoomProblem(const std::filesystem::path& folder, std::uint64_t needed);

// Watches one download into `folder` as it goes: before the body, the
// announced size (less what the file already holds) must fit; after that the
// body may not pass its announced size, and a body without one stops when
// the disk's free space falls under the margin (looked at every few MB).
class downloadRoomGuard {
 public:
  explicit downloadRoomGuard(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // Before the first byte: `inFile` bytes kept from an earlier attempt.
  std::optional<std::string> atStart(long long inFile, long long total);
  // Before `written` bytes (the file's size after this chunk) are in the file.
  std::optional<std::string> beforeWrite(long long written, long long total);

 private:
  std::filesystem::path folder_;
  long long nextLook_ = 0;
};

// The limits of an archive before it is unpacked.
struct archiveLimits {
  std::uint64_t maxEntries = 65536;
  // Unpacked bytes per packed byte of the whole archive, once the unpacked
  // total passes ratioFloor.
  std::uint64_t maxRatio = 200;
  std::uint64_t ratioFloor = 16ull << 20;
};
