// Windows only: starting the installers and system programs hidden, and the
// code-signature check of downloaded installers.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bootstrap/envsetup.h"

// `program` and `args` as one command line, each part quoted the way the C
// runtime splits it back into arguments.
std::wstring commandLine(const std::string& program, const std::vector<std::string>& args);

// Starts `program` with its window hidden and CREATE_NO_WINDOW; the waiter
// answers its exit code ("exit status N" as the error of a non-zero one).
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

// WinVerifyTrust with the generic verification action, no user interface:
// nothing when the file carries a valid code signature, else the reason.
std::optional<std::string> verifyAuthenticode(const std::filesystem::path& file);
