// The short scripts that replace the shell's executable after it has exited:
// wait 2 seconds, move the staging file over the executable, start it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// PowerShell: Start-Sleep, Move-Item -LiteralPath … -Force, Start-Process, each
// path in single quotes with inner single quotes doubled.
std::string powershellSwapScript(const std::filesystem::path& staging, const std::filesystem::path& exe);

// The script as PowerShell's -EncodedCommand wants it: UTF-16LE (surrogate
// pairs beyond U+FFFF), then standard Base64 with padding.
std::string encodedCommand(std::string_view script);

// POSIX sh: the same sleep, move and start, each path single-quoted.
std::string shSwapScript(const std::filesystem::path& staging, const std::filesystem::path& exe);
