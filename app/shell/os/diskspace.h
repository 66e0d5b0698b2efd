// How much room the disk of a folder has left.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// The bytes this user may still write on the disk that holds `path` (the
// nearest existing folder above it when it does not exist yet); nothing when
// the system cannot tell. Test builds may pretend a figure
// (OSTRAKIT_TEST_FREE_BYTES).
std::optional<std::uint64_t> freeDiskBytes(const std::filesystem::path& path);
