// The update log "update_debug.log" beside the executable, and opening its folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

// An update-log file over this size is deleted and created anew before the next line.
inline constexpr std::uint64_t updateLogLimit = 0x80000;

// Writes "YYYY-MM-DD HH:MM:SS message\n" to `path`, first deleting the file
// when it is over the limit. No lock: one append-mode write keeps lines whole.
void ulogTo(const std::filesystem::path& path, std::string_view message);

// The update log beside the executable; writes nothing when the executable's
// path is unknown.
void ulogLine(std::string_view message);

template <typename... A>
void ulog(fmt::format_string<A...> format, A&&... args) {
  ulogLine(fmt::format(format, std::forward<A>(args)...));
}

// The update log's path, or the bare name when the executable's path is unknown.
std::filesystem::path ulogPath();

// Opens the desktop's file manager on the executable's folder with the update log selected.
void openLogFolder();
