#include <gtest/gtest.h>

#include "window/hittest.h"

namespace {

// Packs a point as a hit-test message's lParam does: two signed 16-bit halves.
std::intptr_t packed(int x, int y) {
  const auto bits = (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
                    static_cast<std::uint16_t>(x);
  return static_cast<std::intptr_t>(bits);
}

}  // namespace

TEST(HitTestEdge, BandsCornersAndMiddle) {
  const screenRect r{100, 200, 1380, 1020};  // 1280 × 820
  struct { int x, y, code; } cases[] = {
      {107, 600, 10},   // left + 7: in the band
      {108, 600, 0},    // left + 8: not
      {100, 600, 10},   {99, 600, 10},  // the edge itself, and a point just outside
      {1373, 600, 11},  // right − 7
      {1372, 600, 0},   // right − 8
      {700, 207, 12},   {700, 208, 0},
      {700, 1013, 15},  {700, 1012, 0},
      {107, 207, 13},   {1373, 207, 14},  {107, 1013, 16}, {1373, 1013, 17},
      {108, 207, 12},   {107, 208, 10},   // just off a corner: the edge alone
      {700, 600, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hitTestEdge(r, false, packed(c.x, c.y)), c.code) << "(" << c.x << "," << c.y << ")";
}

TEST(HitTestEdge, LeftWinsOverRightAndTopOverBottomWhereTheBandsOverlap) {
  const screenRect r{0, 0, 10, 10};
  EXPECT_EQ(hitTestEdge(r, false, screenPoint{5, 5}), 13);
  EXPECT_EQ(hitTestEdge(r, false, screenPoint{9, 9}), 17);
}

TEST(HitTestEdge, NegativeCoordinatesOnAMonitorLeftOfAndAboveThePrimary) {
  const screenRect r{-1600, -300, -320, 520};
  EXPECT_EQ(hitTestEdge(r, false, packed(-1600, 100)), 10);
  EXPECT_EQ(hitTestEdge(r, false, packed(-1593, 100)), 10);
  EXPECT_EQ(hitTestEdge(r, false, packed(-1592, 100)), 0);
  EXPECT_EQ(hitTestEdge(r, false, packed(-1598, -298)), 13);
  EXPECT_EQ(hitTestEdge(r, false, packed(-1598, 515)), 16);
  EXPECT_EQ(hitTestEdge(r, false, packed(-325, -298)), 14);
  EXPECT_EQ(hitTestEdge(r, false, packed(-900, -295)), 12);
  EXPECT_EQ(pointFromLParam(packed(-1, -32768)).x, -1);
  EXPECT_EQ(pointFromLParam(packed(-1, -32768)).y, -32768);
  // Only the low 32 bits carry the point; a sign-extended 64-bit lParam reads the same.
  EXPECT_EQ(pointFromLParam(static_cast<std::intptr_t>(0xFFFFFFFF8000FFFFull)).y, -32768);
}

TEST(HitTestEdge, MaximisedWindowAnswersNothing) {
  const screenRect r{0, 0, 1920, 1080};
  for (auto p : {packed(0, 0), packed(3, 500), packed(1919, 1079), packed(960, 2)})
    EXPECT_EQ(hitTestEdge(r, true, p), 0);
}

TEST(ParseHitCode, UnsignedDecimalOrZero) {
  struct { const char* text; unsigned code; } cases[] = {
      {"10", 10}, {"17", 17}, {"017", 17}, {"9", 9}, {"18", 18},
      {"", 0}, {"abc", 0}, {"12abc", 0}, {" 12", 0}, {"-12", 0}, {"+12", 0},
      {"4294967295", 4294967295u}, {"4294967308", 0},  // out of range, not wrapped to 12
  };
  for (const auto& c : cases) EXPECT_EQ(parseHitCode(c.text), c.code) << '"' << c.text << '"';
  for (unsigned code = 0; code < 20; ++code) EXPECT_EQ(isResizeCode(code), code >= 10 && code <= 17) << code;
}
