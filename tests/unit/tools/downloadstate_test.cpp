// The tool state map on its own: the check for a running download and the
// replacement of an ended one, with requests and polls at the same moment.
#include <gtest/gtest.h>

#include <atomic>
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
                                                {"total", 0}, {"written", 0}, {"done", false}, {"error", ""}}));
  EXPECT_EQ(first->progress()["error"], "下载失败 HTTP 404");
}
