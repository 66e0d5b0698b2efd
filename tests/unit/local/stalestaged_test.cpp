// The sweep of staged files that killed saves leave behind, with the names of
// the poster save and the credential store: what it removes from a folder and
// what it must leave alone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "local/credstore.h"
#include "local/poster.h"
#include "os/privatefile.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(StaleStaged, RemovesOnlyOldRegularFilesUnderOurStagedNames) {
  enum kind { file, folder, link };
  const struct {
    const char* name;
    kind what;
    fs::file_time_type::duration age;
    bool kept;
  } table[] = {
      {".poster.png.0123456789ab.tmp", file, 2h, false},
      {".Ostrakit_____AB12CD.png.abcdefabcdef.tmp", file, 2h, false},
      {"..png.000000000000.tmp", file, 2h, false},          // ".png" is a poster name too
      {".png.000000000000.tmp", file, 2h, true},            // "png" is not
      {".poster.png.ffffffffffff.tmp", file, 0s, true},     // a save writing right now
      {".poster.png.aaaaaaaaaaaa.tmp", file, 55min, true},  // under the hour
      {".poster.png.0123456789a.tmp", file, 2h, true},      // 11 digits
      {".poster.png.0123456789abc.tmp", file, 2h, true},    // 13 digits
      {".poster.png.0123456789AB.tmp", file, 2h, true},     // upper case
      {".poster.png.0123456789ab.tmp.bak", file, 2h, true},
      {".poster.png.0123456789ab.TMP", file, 2h, true},
      {"poster.png.0123456789ab.tmp", file, 2h, true},       // no leading dot
      {".poster.0123456789ab.tmp", file, 2h, true},          // not a poster name: no ".png"
      {".a b.png.0123456789ab.tmp", file, 2h, true},         // not a poster name: a space
      {".folder.png.0123456789ab.tmp", folder, 2h, true},
      {".linked.png.0123456789ab.tmp", link, 2h, true},
      {"poster.png", file, 2h, true},
      {"cred.json.0123456789abcdef.tmp", file, 2h, false},
      {"cred.key.fedcba9876543210.tmp", file, 2h, false},
      {"cred.json.1111111111111111.tmp", file, 0s, true},
      {"cred.json.0123456789abcde.tmp", file, 2h, true},    // 15 digits
      {"cred.json.0123456789abcdef0.tmp", file, 2h, true},  // 17 digits
      {"cred.json.0123456789abcdeg.tmp", file, 2h, true},
      {"cred.json.0123456789abcdef.tmp.1", file, 2h, true},
      {"xcred.json.0123456789abcdef.tmp", file, 2h, true},
      {"cred.jsonx0123456789abcdef.tmp", file, 2h, true},
      {"cred.json.2222222222222222.tmp", folder, 2h, true},
      {"cred.key.3333333333333333.tmp", link, 2h, true},
      {"cred.json", file, 2h, true},
  };

  const fs::path root = fs::temp_directory_path() / fmt::format("ostrakit-staged-{}", std::random_device{}());
  const fs::path dir = root / "dir";
  fs::remove_all(root);
  fs::create_directories(dir);
  const auto now = fs::file_time_type::clock::now();
  for (const auto& row : table) {
    const fs::path p = dir / row.name;
    switch (row.what) {
      case file:
        std::ofstream(p) << "half";
        fs::last_write_time(p, now - row.age);
        break;
      case folder:
        fs::create_directories(p / "inside");
        std::ofstream(p / "inside" / "kept") << "x";
        fs::last_write_time(p, now - row.age);
        break;
      case link: {
        // An old file elsewhere, reached through a link under a staged name.
        const fs::path target = root / fmt::format("target-{}", row.name);
        std::ofstream(target) << "x";
        fs::last_write_time(target, now - row.age);
        fs::create_symlink(target, p);
        break;
      }
    }
  }

  removeStaleStagedFiles(dir, isStagedPosterName, staleStagedAge);
  removeStaleStagedFiles(dir, isStagedCredName, staleStagedAge);

  for (const auto& row : table) {
    const fs::path p = dir / row.name;
    EXPECT_EQ(fs::exists(fs::symlink_status(p)), row.kept) << row.name;
    if (row.what == folder) EXPECT_TRUE(fs::exists(p / "inside" / "kept")) << row.name;
    if (row.what == link) EXPECT_TRUE(fs::exists(p)) << row.name << ": the link's target";
  }

  // A folder that cannot be listed is no error.
  removeStaleStagedFiles(root / "missing", isStagedPosterName, staleStagedAge);
  fs::remove_all(root);
}
