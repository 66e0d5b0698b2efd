// Ending the process from a start-up gate or the serving task.
#pragma once

#include <cstdio>
#include <cstdlib>

// Flushes the standard streams and ends the process with `code` at once: no
// destructors run, and the serving task and any running request end with it.
[[noreturn]] inline void endProcess(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}
