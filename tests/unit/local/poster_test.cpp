#include <gtest/gtest.h>

#include <random>

#include <fmt/format.h>

#include "common/postercases.h"

namespace fs = std::filesystem;

TEST(Poster, FileNames) { posterCases::fileNames(); }

TEST(Poster, Refusals) { posterCases::refusals(); }

TEST(Poster, WritesThroughATemporaryName) {
  const fs::path root = fs::temp_directory_path() / fmt::format("ostrakit-poster-{}", std::random_device{}());
  fs::remove_all(root);
  fs::create_directories(root);
  posterCases::writes(root);
  fs::remove_all(root);
}

TEST(Poster, SaveRemovesStaleTemporaryFiles) {
  const fs::path root = fs::temp_directory_path() / fmt::format("ostrakit-poster-{}", std::random_device{}());
  fs::remove_all(root);
  posterCases::sweepsStaleTemporaryFiles(root);
  fs::remove_all(root);
}
