#include "base/cmdline.h"

std::string windowsCommandLine(const std::vector<std::string>& args) {
  std::string cmd;
  for (const auto& arg : args) {
    if (!cmd.empty()) cmd += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
      cmd += arg;
      continue;
    }
    cmd += '"';
    std::size_t slashes = 0;
    for (const char c : arg) {
      if (c == '\\') {
        ++slashes;
        continue;
      }
      // Backslashes before a quote are doubled and the quote escaped;
      // elsewhere they stand for themselves.
      cmd.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
      slashes = 0;
      cmd += c;
    }
    cmd.append(slashes * 2, '\\');  // before the closing quote
    cmd += '"';
  }
  return cmd;
}
