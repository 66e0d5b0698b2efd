// The page tree compiled into the executable.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

struct embeddedFile {
  std::string_view path;  // served path, "/index.html"
  std::string_view data;
};

// Every embedded file, in served-path order.
std::span<const embeddedFile> embeddedFiles();

// The file served at `path` ("/" is index.html), or nullptr.
const embeddedFile* findEmbedded(std::string_view path);
