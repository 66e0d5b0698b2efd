// UTF-8 text <-> file system paths, and the shell folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

inline std::string pathText(const std::filesystem::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

inline std::filesystem::path pathFromText(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The folder of the running executable, or nothing when unknown.
std::optional<std::filesystem::path> shellDir();

// The per-user data folder: the roaming application-data folder + "Ostrakit".
std::filesystem::path userDataDir();
