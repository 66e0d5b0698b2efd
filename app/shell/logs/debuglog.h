// The diagnostic log "box_debug.log" beside the executable, the frame log in
// the per-user data folder, the start-up line and the page's error route.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

struct httpRequest;
struct httpResponse;

// A diagnostic-log file over this size is emptied before the next line.
inline constexpr std::uint64_t diagnosticLogLimit = 0x200000;

// Writes one line "YYYY-MM-DD HH:MM:SS.mmm message\r\n" to `path` under the
// process-wide diagnostic-log lock, emptying the file first when it is over
// the limit. Failures lose the line silently.
void dlogTo(const std::filesystem::path& path, std::string_view message);

// The diagnostic log beside the executable (the bare name when the
// executable's path is unknown).
void dlogLine(std::string_view message);

template <typename... A>
void dlog(fmt::format_string<A...> format, A&&... args) {
  dlogLine(fmt::format(format, std::forward<A>(args)...));
}

// Writes "HH:MM:SS message\n" to "frame.log" in the per-user data folder,
// creating the folder when missing.
void frameLogLine(std::string_view message);

template <typename... A>
void frameLog(fmt::format_string<A...> format, A&&... args) {
  frameLogLine(fmt::format(format, std::forward<A>(args)...));
}

// The start-up line: "启动: 版本=… 架构=amd64 系统=… 进程=…".
std::string startupLine();
// Writes the start-up line (and where the data lives), then the lines held back.
void dlogStartup();
// Lines of the diagnostic log beside the executable are held back from now
// until dlogStartup() writes them after the start-up line, each with the time
// it was logged: the start makes its window while the start gate decides, and
// the log still begins the run with its start-up line. A start that ends
// before never writes them.
void dlogHoldUntilStartup();

// /app/jserr: a page error reported by the page's error reporter.
void handleJsErr(const httpRequest& req, httpResponse& res);
