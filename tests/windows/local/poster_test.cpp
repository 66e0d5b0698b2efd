// The poster save on Windows: wide paths, replacing a file of the same name,
// the temporary name left behind by nothing.
#include <windows.h>

#include <fmt/format.h>

#include "common/postercases.h"
#include "os/paths.h"

namespace fs = std::filesystem;

TEST(WinPoster, FileNames) { posterCases::fileNames(); }

TEST(WinPoster, Refusals) { posterCases::refusals(); }

TEST(WinPoster, WritesThroughATemporaryName) {
  const fs::path root = fs::temp_directory_path() / pathFromText(fmt::format("ostrakit 海报 {}", GetCurrentProcessId()));
  fs::remove_all(root);
  fs::create_directories(root);
  posterCases::writes(root);
  fs::remove_all(root);
}

TEST(WinPoster, SaveRemovesStaleTemporaryFiles) {
  const fs::path root = fs::temp_directory_path() / pathFromText(fmt::format("ostrakit 海报 {}", GetCurrentProcessId()));
  fs::remove_all(root);
  posterCases::sweepsStaleTemporaryFiles(root);
  fs::remove_all(root);
}
