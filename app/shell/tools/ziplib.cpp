/*
 * Keeps the outcome of the first load, table or error, without retrying a failure.
 */
#include "tools/ziplib.h"

std::expected<const zipFunctions*, std::string> zipLibrary() {
  static const std::expected<zipFunctions, std::string> loaded = loadZipFunctions();
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}
