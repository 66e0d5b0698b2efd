// Saves on Windows that promise the old file or the whole new one: the flush
// (FlushFileBuffers) comes before the replace, under a wide path, and a new
// file never writes through one already at its name.
#include <windows.h>

#include <fmt/format.h>

#include "common/savesteps.h"

namespace fs = std::filesystem;

namespace {
struct wideScratch {
  fs::path path = fs::temp_directory_path() / pathFromText(fmt::format("ostrakit 保存 {}", GetCurrentProcessId()));
  wideScratch() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~wideScratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};
}  // namespace

TEST(WinSaveSteps, EverySaveSyncsItsNewFileBeforeTheRename) {
  wideScratch dir;
  saveSteps::savesSyncBeforeTheyReplace(dir.path);
}

TEST(WinSaveSteps, NewFilesAreCreatedExclusively) {
  wideScratch dir;
  saveSteps::newFilesNeverWriteThroughAPlantedFile(dir.path / "files");
}
