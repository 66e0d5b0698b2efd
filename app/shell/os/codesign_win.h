// Windows only: the code-signature check of downloaded installers and of the
// web view runtime the shell loads into its own process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// WinVerifyTrust with the generic verification action, no user interface:
// nothing when the file carries a valid code signature, else the reason.
std::optional<std::string> verifyAuthenticode(const std::filesystem::path& file);
