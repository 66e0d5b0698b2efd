/*
 * Checks where the program keeps its data: chooseDataHome picks between the program's own folder
 * and the per-user one with the help of two predicates, and dataHomeLine turns that choice into a
 * start-up line. The choice is tested with constant predicates and paths that need not exist,
 * while folderWritable is tried on real folders, mostly in a scratch tree under the temp folder.
 * The last test changes XDG_DATA_HOME for the whole process and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "os/datahome.h"
#include "os/system.h"

namespace fs = std::filesystem;

TEST(DataHome, PortableCopyKeepsEverythingBesideTheProgram) {
  const fs::path program = "/home/gm/Ostrakit", perUser = "/home/gm/.local/share/ostrakit";
  // Constant answers replace the file system, so no row depends on the machine or on who runs the
  // test.
  const auto no = [](const fs::path&) { return false; };
  const auto yes = [](const fs::path&) { return true; };
  struct {
    const char* name;
    std::optional<fs::path> program;
    fs::path perUser;
    bool packaged, writable;
    fs::path dir;
    bool beside;
  } cases[] = {
      {"a writable folder of its own", program, perUser, false, true, program, true},
      {"a folder it cannot write", program, perUser, false, false, perUser, false},
      {"a package owns it, even where root could write", program, perUser, true, true, perUser, false},
      {"no per-user folder to go to", program, "", false, false, program, true},
      {"the program's folder unknown", std::nullopt, perUser, false, true, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = chooseDataHome(c.program, c.perUser, c.packaged ? yes : no, c.writable ? yes : no);
    EXPECT_EQ(got.dir, c.dir);
    EXPECT_EQ(got.besideProgram, c.beside);
    // A package can only own a program folder that is known, so packaged is expected only together
    // with one.
    EXPECT_EQ(got.packaged, c.packaged && c.program.has_value());
    // The line is empty exactly when the data stays beside the program; only a move to the
    // per-user folder is reported.
    EXPECT_EQ(dataHomeLine(got).empty(), c.beside);
  }
  // Packaged and writable at once: the line gives the package as the reason. Missing write access
  // is named only when no package owns the folder.
  EXPECT_EQ(dataHomeLine(chooseDataHome(program, perUser, yes, yes)),
            "启动: 数据目录=/home/gm/.local/share/ostrakit (程序由软件包管理,数据改存用户目录)");
  EXPECT_EQ(dataHomeLine(chooseDataHome(program, perUser, no, no)),
            "启动: 数据目录=/home/gm/.local/share/ostrakit (程序目录不可写入,数据改存用户目录)");
}

// Writability is tried with a file, so it holds for root too: /proc refuses
// every new file whoever asks.
TEST(DataHome, WritabilityIsTriedNotReadFromModes) {
  const fs::path dir = fs::temp_directory_path() / ("ostrakit-home-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "usr/bin");
  EXPECT_TRUE(folderWritable(dir / "usr/bin"));
  EXPECT_TRUE(fs::is_empty(dir / "usr/bin")) << "the probe file stays behind";
  EXPECT_FALSE(folderWritable("/proc"));
  EXPECT_FALSE(folderWritable(dir / "missing"));
  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(folderWritable(dir / "file"));

  // The package's marker sits in <prefix>/share/ostrakit for <prefix>/bin.
  EXPECT_EQ(packageMarker(dir / "usr/bin"), dir / "usr/share/ostrakit/package-managed");
  fs::remove_all(dir);
}

TEST(DataHome, PerUserFolderFollowsXdgDataHome) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, which may invalidate the pointer from getenv; afterwards old is only
  // tested for null.
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(installedDataDir(), fs::path("/srv/data/ostrakit"));
  ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as the base directory rules say
  EXPECT_EQ(installedDataDir(), fs::path(std::getenv("HOME")) / ".local/share/ostrakit");
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
}
