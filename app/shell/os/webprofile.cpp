/*
 * Creates the profile's folders in turn and stops at the first failure, returning its error.
 */
#include "os/webprofile.h"

#include "os/privatefile.h"

std::expected<std::vector<std::filesystem::path>, std::string> makeWebProfileDirs() {
  const auto dirs = webProfileDirs();
  for (const auto& d : dirs)
    if (auto made = makePrivateDirs(d); !made) return std::unexpected(made.error());
  return dirs;
}
