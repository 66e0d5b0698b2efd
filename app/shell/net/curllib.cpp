#include "net/curllib.h"

std::expected<const curlFunctions*, std::string> curlLibrary() {
  // A function-local static is initialised once, also when several threads
  // get here first together.
  static const std::expected<curlFunctions, std::string> loaded = [] {
    auto fns = loadCurlFunctions();
    if (fns && fns->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      return std::expected<curlFunctions, std::string>(std::unexpected(std::string("HTTP client unavailable (libcurl could not be initialised)")));
    return fns;
  }();
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}
