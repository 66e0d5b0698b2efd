/*
 * Names the profile folder after the executable's file name, extension included, under roaming
 * data.
 */
#include "os/webprofile.h"

#include "os/system.h"

std::vector<std::filesystem::path> webProfileDirs() {
  const auto exe = executablePath();
  const auto roaming = roamingDataDir();
  if (!exe || roaming.empty()) return {};
  return {roaming / exe->filename()};
}
