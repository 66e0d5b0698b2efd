// Writing a file past the cache on a real Wine system: exact content around
// the block boundaries and for appends, whether the system takes the
// unbuffered writes or refuses them, and a refused open left to the caller.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/directwritecases.h"
#include "common/testtool.h"
#include "os/privatefile.h"

using namespace directcases;

TEST(DirectWrite, ContentIsExactAroundBlockBoundaries) {
  scratchDir dir;
  runSizeCases(dir.path, "unbuffered");
}

TEST(DirectWrite, RefusedWritesFallBackToTheOrdinaryHandle) {
  scratchDir dir;
  const scopedEnv refuse("OSTRAKIT_TEST_FAIL", "direct-write");
  runSizeCases(dir.path, "writes refused");
}

TEST(DirectWrite, ARefusedOpenLeavesTheFileToTheCaller) {
  scratchDir dir;
  {
    const scopedEnv refuse("OSTRAKIT_TEST_FAIL", "direct-open");
    EXPECT_FALSE(directWriter::open(dir.path / "f", true));
  }
  EXPECT_FALSE(directWriter::open(dir.path / "no-such-folder" / "f", true));
}

TEST(DirectWrite, AFinishedFileIsReleasedForTheFlushAndTheReplace) {
  scratchDir dir;
  const auto file = dir.path / "part";
  const auto target = dir.path / "whole";
  { std::ofstream(target) << "old"; }
  const std::string data = pattern(2 * B + 99, 5);
  auto w = directWriter::open(file, true);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->append(data.data(), data.size()));
  ASSERT_TRUE(w->finish());
  ASSERT_TRUE(syncFile(file)) << "flush";
  ASSERT_TRUE(replaceFile(file, target)) << "replace";  // no handle of the writer is left open
  EXPECT_TRUE(wholeContent(target) == data);
}
