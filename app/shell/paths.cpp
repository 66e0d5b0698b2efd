/*
 * Takes the shell's folder from the running executable's path, or answers nothing when that is
 * unknown.
 */
#include "paths.h"

#include "platform/system.h"

std::optional<std::filesystem::path> shellDir() {
  if (auto exe = executablePath()) return exe->parent_path();
  return std::nullopt;
}
