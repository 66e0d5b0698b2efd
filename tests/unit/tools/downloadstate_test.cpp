// The tool state map on its own: the check for a running download and the
// replacement of an ended one, with requests and polls at the same moment.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "tools/downloadstate.h"

namespace {

// Eight requests for one key at the same moment, with a poller reading the
// state meanwhile: how many were accepted.
int acceptedAtOnce(downloadStateTable& table) {
  std::atomic<bool> go{false};
  std::atomic<int> accepted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      if (table.begin("map")) ++accepted;
    });
  threads.emplace_back([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 200; ++i)
      if (const auto s = table.find("map")) EXPECT_EQ(s->progress()["downloading"], true);
  });
  go = true;
  for (auto& t : threads) t.join();
  return accepted;
}

}  // namespace

TEST(DownloadStates, OneToolKeyNeverHasTwoDownloads) {
  for (int round = 0; round < 20; ++round) {
    downloadStateTable fresh;
    ASSERT_EQ(acceptedAtOnce(fresh), 1) << "round " << round;
  }
  downloadStateTable table;
  ASSERT_EQ(acceptedAtOnce(table), 1);

  const auto first = table.find("map");
  ASSERT_TRUE(first);
  EXPECT_FALSE(table.begin("map"));
  EXPECT_TRUE(table.begin("other"));  // other keys download in parallel
  EXPECT_FALSE(table.find("never"));

  // An ended download is replaced by the next one; whoever holds the old
  // state still reads how it ended.
  {
    std::lock_guard lock(first->mu);
    first->error = "下载失败 HTTP 404";
    first->downloading = false;
  }
  const auto second = table.begin("map");
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(table.find("map"), second);
  EXPECT_EQ(second->progress(), (nlohmann::json{{"known", true}, {"downloading", true}, {"phase", ""}, {"percent", 0},
                                                {"total", 0}, {"written", 0}, {"done", false}, {"error", ""},
                                                {"cancelled", false}, {"speed", 0}, {"eta", -1}}));
  EXPECT_EQ(first->progress()["error"], "下载失败 HTTP 404");
}

// The rate the card shows: a steady transfer reads at its speed after a few
// samples, a short stall or burst moves it only part of the way, and the time
// left follows from it.
TEST(DownloadStates, RateIsSmoothedAndGivesTheTimeLeft) {
  dlState s;
  s.bodyStarts(100'000'000, false);
  const auto t0 = dlState::clock::now();
  using ms = std::chrono::milliseconds;
  // 1 MB every half second: 2 MB/s.
  for (int i = 0; i <= 20; ++i) s.sample(i * 1'000'000LL, t0 + ms(500 * i));
  EXPECT_NEAR(s.rate, 2e6, 1e3);
  // One half second at four times the speed: the figure rises, but well short of it.
  s.sample(24'000'000, t0 + ms(500 * 21));
  EXPECT_GT(s.rate, 2e6);
  EXPECT_LT(s.rate, 3.5e6);
  // Samples closer than half a second apart change nothing.
  const double before = s.rate;
  s.sample(24'500'000, t0 + ms(500 * 21 + 100));
  EXPECT_EQ(s.rate, before);
  {
    std::lock_guard lock(s.mu);
    s.written = 24'000'000;
    s.total = 100'000'000;
  }
  const auto p = s.progress();
  EXPECT_EQ(p["speed"], std::llround(before));
  EXPECT_EQ(p["eta"], std::llround(76'000'000 / before));
}

TEST(DownloadStates, CancelReachesOnlyARunningDownload) {
  downloadStateTable table;
  EXPECT_FALSE(table.cancel("map"));
  const auto s = table.begin("map");
  ASSERT_TRUE(s);
  EXPECT_TRUE(table.cancel("map"));
  EXPECT_TRUE(s->cancel.load());
  {
    std::lock_guard lock(s->mu);
    s->downloading = false;
  }
  EXPECT_FALSE(table.cancel("map"));
}
