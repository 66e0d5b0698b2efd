// Files written past the system's cache (os/directwrite.h), for the Linux and
// the Windows tests alike: sizes around the block boundaries, appends to
// files that end inside a block and on its boundary, and the writer's
// fallback when the system refuses writes past the cache. The tests at the
// end run in both test programs; include this header in one file of each.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "common/testtool.h"
#include "os/directwrite.h"

namespace directcases {

constexpr long long B = static_cast<long long>(directWriter::blockBytes);

// Bytes that differ from their neighbours, so a block written at the wrong
// offset shows.
inline std::string pattern(long long n, unsigned seed) {
  std::string s(static_cast<std::size_t>(n), '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i + seed) * 2654435761u >> 24);
  return s;
}

inline std::string wholeContent(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets an environment variable (the test hooks read it) for the scope.
struct scopedEnv {
  const char* name;
  scopedEnv(const char* n, const char* v) : name(n) { set(v); }
  ~scopedEnv() { set(""); }
  void set(const char* v) const {
#ifdef _WIN32
    _putenv_s(name, v);
#else
    ::setenv(name, v, 1);
#endif
  }
};

struct sizeCase {
  long long kept;   // bytes in the file before the open (appended to when above 0)
  long long added;  // bytes appended
  std::size_t chunk;
  long long announced = 0;  // the size expected before the first append (0: none)
};

inline constexpr sizeCase sizeCases[] = {
    {0, 0, 65536},
    {0, 1, 65536},
    {0, B - 1, 65536, B - 1},
    {0, B, 65536},
    {0, B + 1, 65536, B + 1},
    {0, 3 * B + 12345, 7777, 3 * B + 12345},
    {0, 5 * B, 5 * B, 5 * B},        // several blocks in one append
    {0, 2 * B + 5, 65536, 4 * B},    // a body shorter than announced
    {0, 0, 65536, B},                // announced, nothing came
    {5000, B, 65536, 9 * B},         // a kept part keeps its own size
    {B, B + 7, 65536},
    {B + 3, 2 * B, 100003},
    {2 * B - 1, 1, 1},               // ends on a boundary
    {7, 0, 65536},
};

// Every case through `open`, with the content, the size and what the
// observer saw checked; `how` names the way in the failure messages.
inline void runSizeCases(const std::filesystem::path& dir, const char* how) {
  for (const auto& c : sizeCases) {
    SCOPED_TRACE(std::string(how) + ": kept " + std::to_string(c.kept) + " added " + std::to_string(c.added));
    const auto file = dir / ("f" + std::to_string(c.kept) + "-" + std::to_string(c.added));
    const std::string before = pattern(c.kept, 1);
    const std::string more = pattern(c.added, 7);
    if (c.kept > 0) std::ofstream(file, std::ios::binary) << before;
    std::string seen;
    auto w = directWriter::open(file, c.kept == 0, [&](const char* d, std::size_t n) { seen.append(d, n); });
    ASSERT_TRUE(w) << "open";
    EXPECT_EQ(w->size(), c.kept);
    if (c.announced > 0) w->expect(c.announced);
    for (long long at = 0; at < c.added; at += static_cast<long long>(c.chunk)) {
      const auto n = std::min<long long>(static_cast<long long>(c.chunk), c.added - at);
      auto ok = w->append(more.data() + at, static_cast<std::size_t>(n));
      ASSERT_TRUE(ok) << ok.error();
    }
    EXPECT_EQ(w->size(), c.kept + c.added);
    auto done = w->finish();
    ASSERT_TRUE(done) << done.error();
    w.reset();
    const std::string got = wholeContent(file);
    EXPECT_EQ(got.size(), before.size() + more.size());
    EXPECT_TRUE(got == before + more) << "content differs";
    EXPECT_TRUE(seen == more) << "observed " << seen.size() << " bytes";
  }
}

}  // namespace directcases

TEST(DirectWrite, ContentIsExactAroundBlockBoundaries) {
  scratchDir dir;
  directcases::runSizeCases(dir.path, "past the cache");
}

TEST(DirectWrite, RefusedWritesFallBackToTheOrdinaryHandle) {
  scratchDir dir;
  const directcases::scopedEnv refuse("OSTRAKIT_TEST_FAIL", "direct-write");
  directcases::runSizeCases(dir.path, "writes refused");
}

TEST(DirectWrite, ARefusedOpenLeavesTheFileToTheCaller) {
  scratchDir dir;
  {
    const directcases::scopedEnv refuse("OSTRAKIT_TEST_FAIL", "direct-open");
    EXPECT_FALSE(directWriter::open(dir.path / "f", true));
  }
  EXPECT_FALSE(directWriter::open(dir.path / "no-such-folder" / "f", true));
}
