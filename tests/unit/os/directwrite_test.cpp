// Writing a file past the cache on Linux (with the cases both systems run):
// a device that refuses writes past the cache, and a write error.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include "common/directwritecases.h"
#include "common/testtool.h"

using namespace directcases;

TEST(DirectWrite, ADeviceWithoutWritesPastTheCacheIsRefusedAtTheOpen) {
  EXPECT_FALSE(directWriter::open("/dev/full", true));
}

TEST(DirectWrite, AFailedWriteIsReportedAndKeepsWhatWasWritten) {
  scratchDir dir;
  const auto file = dir.path / "f";
  // The file may not grow past two and a half blocks.
  const rlimit limit{static_cast<rlim_t>(2 * B + B / 2), RLIM_INFINITY};
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string data = pattern(4 * B, 3);
  auto w = directWriter::open(file, true);
  ASSERT_TRUE(w);
  w->expect(4 * B);  // refused beyond the limit: the file grows as it is written
  bool failed = false;
  std::string error;
  for (long long at = 0; at < 4 * B && !failed; at += 65536) {
    auto ok = w->append(data.data() + at, 65536);
    if (!ok) failed = true, error = ok.error();
  }
  auto done = w->finish();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldSignal);
  ASSERT_FALSE(done);
  if (failed) EXPECT_EQ(error, done.error());
  EXPECT_EQ(done.error().rfind("write " + file.string() + ": ", 0), 0u) << done.error();
  EXPECT_FALSE(w->append("x", 1)) << "a finished writer takes no more";
  const std::string got = wholeContent(file);
  EXPECT_GE(got.size(), static_cast<std::size_t>(2 * B));
  EXPECT_TRUE(got == data.substr(0, got.size())) << "what is in the file is what was appended";
}
