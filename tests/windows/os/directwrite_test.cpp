// Writing a file past the cache on a real Wine system (with the cases both
// systems run): a finished file lets go of its handles for the flush and the
// replace.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/directwritecases.h"
#include "common/testtool.h"
#include "os/privatefile.h"

using namespace directcases;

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
