// Local-time stamps of the three log files.
#pragma once

#include <chrono>
#include <string>

enum class stampKind {
  diagnostic,  // 2026-12-30 08:15:02.047
  update,      // 2026-12-30 08:15:02
  frame,       // 08:15:02
};

std::string timeStamp(stampKind kind, std::chrono::system_clock::time_point t = std::chrono::system_clock::now());
