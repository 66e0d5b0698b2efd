// Write-behind on a real Wine system: the flush worker follows a file being
// written through another handle, and lets go of the file when it ends.
#include <windows.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/testtool.h"
#include "os/privatefile.h"
#include "os/writebehind.h"

TEST(WriteBehind, FollowsAGrowingFileAndReleasesIt) {
  scratchDir dir;
  const auto file = dir.path / "part";
  const auto target = dir.path / "whole";
  { std::ofstream(target) << "old"; }
  const std::string step(1 << 20, 'w');
  {
    std::ofstream out(file, std::ios::binary);
    writeBehind behind(file);
    long long started = 0, settled = 0, written = 0;
    for (int i = 0; i < 6; ++i) {
      out.write(step.data(), static_cast<std::streamsize>(step.size()));
      out.flush();
      written += static_cast<long long>(step.size());
      behind.start(started, written);
      behind.settle(settled, started);  // the flush begun one step ago
      settled = started;
      started = written;
    }
    behind.settle(settled, written);  // the last start: returns once its flush ended
    behind.settle(written, written + 1);  // never started: returns at once
    ASSERT_TRUE(out.good());
  }
  // Both handles are gone: the file replaces another and reads back whole.
  ASSERT_TRUE(replaceFile(file, target)) << "replace";
  std::ifstream in(target, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got.size(), 6 * step.size());
}

TEST(WriteBehind, AMissingFileMakesItInert) {
  scratchDir dir;
  writeBehind behind(dir.path / "absent");
  behind.start(0, 100);
  behind.settle(0, 100);  // no worker: nothing to wait for
  SUCCEED();
}
