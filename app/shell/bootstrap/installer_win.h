// Windows only: the code-signature check of downloaded installers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// WinVerifyTrust with the generic verification action, no user interface:
// nothing when the file carries a valid code signature, else the reason.
std::optional<std::string> verifyAuthenticode(const std::filesystem::path& file);
