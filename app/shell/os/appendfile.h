// Whole-line appends to a file: the logs and the test hooks' event trace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

// Opens `path` for appending (creating it with permissions 0644), empties it
// first when it is larger than `emptyAbove` bytes (0: never), writes `data`
// with one write and closes it. Returns false when anything failed.
bool appendWhole(const std::filesystem::path& path, std::string_view data, std::uint64_t emptyAbove);
