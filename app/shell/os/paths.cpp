/*
 * Derives the shell and user data folders from paths the system reports.
 */
#include "os/paths.h"

#include "os/system.h"

std::optional<std::filesystem::path> shellDir() {
  if (auto exe = executablePath()) return exe->parent_path();
  return std::nullopt;
}

std::filesystem::path userDataDir() { return roamingDataDir() / "Ostrakit"; }
