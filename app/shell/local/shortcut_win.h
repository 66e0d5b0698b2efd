// Windows only: the desktop folder's fallbacks, when the known-folder API
// gives none.
#pragma once

#include <filesystem>
#include <optional>

// The "Desktop" value under HKCU's Explorer "User Shell Folders", else under
// "Shell Folders", with its %NAME% references expanded; the first non-empty one.
std::optional<std::filesystem::path> desktopDirFromShellFolders();

// %USERPROFILE%\Desktop; nothing when USERPROFILE is empty.
std::optional<std::filesystem::path> desktopDirFromProfile();
