// Windows only: the one way the shell creates a process (CreateProcessW), and
// the hidden starts built on it for installers, system programs and scripts.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "os/handle_win.h"
#include "os/process.h"

struct createRequest {
  // The program file; empty: the command line's first word, found through
  // the search path.
  std::wstring program;
  std::wstring commandLine;
  DWORD flags = 0;              // creation flags (CREATE_NO_WINDOW, …)
  bool hidden = false;          // its first window starts hidden (SW_HIDE)
  std::wstring workDir;         // empty: the shell's own working folder
  HANDLE output = nullptr;      // inherited as standard output and error
};

struct createdProcess {
  ownedHandle process;
  std::uint32_t pid = 0;
};

// Creates the process; its thread handle is closed at once. The system's
// error number when it cannot be started.
std::expected<createdProcess, DWORD> createProcess(createRequest request);

// Starts `program` (through the search path) with its window hidden and
// CREATE_NO_WINDOW; the waiter answers its exit code ("exit status N" as the
// error of a non-zero one). The error's text when it cannot be started.
std::expected<programWaiter, std::string> startHidden(const std::string& program,
                                                      const std::vector<std::string>& args);

// Starts `program` the same way without waiting for it; the error's text
// when it cannot be started.
std::optional<std::string> startHiddenDetached(const std::string& program, const std::vector<std::string>& args);

struct capturedRun {
  std::uint32_t exitCode = 0;
  std::string output;  // standard output, as the program wrote it
};

// Runs `program` hidden (show-window state hidden, no other creation flags)
// and collects its standard output.
std::expected<capturedRun, std::string> runCaptured(const std::string& program, const std::vector<std::string>& args);
