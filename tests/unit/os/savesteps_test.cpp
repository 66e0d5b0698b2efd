// Saves that promise the old file or the whole new one: the flush comes before
// the rename, and a new file never writes through one already at its name.
#include <gtest/gtest.h>

#include <unistd.h>

#include "common/savesteps.h"
#include "common/testtool.h"

TEST(SaveSteps, EverySaveSyncsItsNewFileBeforeTheRename) {
  scratchDir dir;
  saveSteps::savesSyncBeforeTheyReplace(dir.path);
}

TEST(SaveSteps, NewFilesAreCreatedExclusivelyAndFollowNoLink) {
  scratchDir dir;
  saveSteps::newFilesNeverWriteThroughAPlantedFile(dir.path / "files");
  // A link at the name is refused too, and what it names stays untouched.
  std::ofstream(dir.path / "outside", std::ios::binary) << "outside";
  ASSERT_EQ(::symlink((dir.path / "outside").c_str(), (dir.path / "files" / "link.tmp").c_str()), 0);
  EXPECT_FALSE(writeNewPrivateFile(dir.path / "files" / "link.tmp", "new content"));
  EXPECT_EQ(saveSteps::readAll(dir.path / "outside"), "outside");
}
