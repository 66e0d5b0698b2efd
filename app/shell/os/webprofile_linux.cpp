#include "os/webprofile.h"

#include <glib.h>

#include "os/system.h"

std::vector<std::filesystem::path> webProfileDirs() {
  std::string exeName = "ostrakit";
  if (auto exe = executablePath()) exeName = exe->filename().string();
  const char* data = g_get_user_data_dir();
  const char* cache = g_get_user_cache_dir();
  if (!data || !cache || data[0] != '/' || cache[0] != '/') return {};
  // A folder of its own inside the program's data folder, which an installed
  // copy also uses for its tools (os/datahome.h).
  return {std::filesystem::path(data) / exeName / "webprofile", std::filesystem::path(cache) / exeName};
}
