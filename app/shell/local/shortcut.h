// The desktop shortcut: at every start the user's desktop gets a launcher
// that points at the running executable ("Ostrakit.lnk" on Windows,
// "Ostrakit.desktop" on Linux). A missing, unreadable or stale one (the
// program's folder was moved) is written anew; a correct one is left alone.
// Nothing here can stop the start: every failure is one diagnostic-log line.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// The launcher's file name on this platform.
extern const char* const shortcutFileName;

// The desktop folder: Windows asks the known-folder API, then the two
// Explorer registry keys (environment references expanded), then
// %USERPROFILE%\Desktop; Linux takes XDG_DESKTOP_DIR from the environment,
// then from user-dirs.dirs, then $HOME/Desktop. Nothing when all fail.
std::optional<std::filesystem::path> desktopDir();

// The target of the launcher at `path`; nothing when it cannot be read.
std::optional<std::filesystem::path> lnkTarget(const std::filesystem::path& path);

// Writes the launcher at `path` for `target` (its folder as the working
// folder, shown normally), replacing any file there; the error's text.
std::optional<std::string> writeShortcut(const std::filesystem::path& path, const std::filesystem::path& target);

// Whether two executable paths name the same program: ignoring letter case
// on Windows, exactly on Linux.
bool sameExecutable(const std::filesystem::path& a, const std::filesystem::path& b);

// What the check touches, so that it can run with fakes.
struct shortcutSeams {
  std::function<std::optional<std::filesystem::path>()> exePath;
  std::function<std::optional<std::filesystem::path>()> desktopDir;
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> lnkTarget;
  std::function<std::optional<std::string>(const std::filesystem::path&, const std::filesystem::path&)> writeShortcut;
  std::function<bool(const std::filesystem::path&, const std::filesystem::path&)> sameExecutable;
  std::function<void(const std::string&)> log;
  std::string fileName;
};

void ensureDesktopShortcutWith(const shortcutSeams& s);

// The check with the system's seams and the diagnostic log.
void ensureDesktopShortcut();
