#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "debuglog.h"
#include "version.h"

namespace fs = std::filesystem;

namespace {

struct tempDir {
  fs::path path;
  tempDir() {
    path = fs::temp_directory_path() / ("ostrakit-logs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~tempDir() { fs::remove_all(path); }
};

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void fill(const fs::path& p, std::size_t size) {
  std::ofstream out(p, std::ios::binary);
  out << std::string(size, 'x');
}

}  // namespace

TEST(DiagnosticLog, LineFormat) {
  tempDir d;
  dlogTo(d.path / "box_debug.log", "启动: 版本=20261210");
  const std::string text = readAll(d.path / "box_debug.log");
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} 启动: 版本=20261210\r\n)")))
      << text;
}

TEST(UpdateLog, LineFormat) {
  tempDir d;
  ulogTo(d.path / "update_debug.log", "主流程: x");
  const std::string text = readAll(d.path / "update_debug.log");
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d 主流程: x\n)"))) << text;
}

TEST(LogLimits, OverTheLimitStartsAfreshExactLimitKept) {
  tempDir d;
  struct { std::uint64_t start; bool emptied; } diag[] = {{2097152, false}, {2097153, true}};
  for (const auto& c : diag) {
    const auto p = d.path / "box_debug.log";
    fill(p, c.start);
    dlogTo(p, "line");
    const auto size = fs::file_size(p);
    if (c.emptied) {
      EXPECT_LT(size, 64u) << c.start;
      EXPECT_NE(readAll(p).find(" line\r\n"), std::string::npos);
    } else {
      EXPECT_GT(size, c.start) << c.start;
    }
  }
  struct { std::uint64_t start; bool recreated; } upd[] = {{524288, false}, {524289, true}};
  for (const auto& c : upd) {
    const auto p = d.path / "update_debug.log";
    fill(p, c.start);
    ulogTo(p, "line");
    const auto size = fs::file_size(p);
    if (c.recreated) {
      EXPECT_LT(size, 64u) << c.start;
      EXPECT_EQ(readAll(p).substr(readAll(p).size() - 6), " line\n");
    } else {
      EXPECT_GT(size, c.start) << c.start;
    }
  }
}

TEST(LogLimits, UnwritableFolderLosesLinesSilently) {
  tempDir d;
  dlogTo(d.path / "missing" / "box_debug.log", "lost");
  ulogTo(d.path / "missing" / "update_debug.log", "lost");
  EXPECT_FALSE(fs::exists(d.path / "missing"));
}

TEST(DiagnosticLog, ConcurrentWritersKeepLinesWhole) {
  tempDir d;
  const auto p = d.path / "box_debug.log";
  constexpr int threads = 8, perThread = 400;
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) dlogTo(p, "writer " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(200, 'a' + t));
    });
  for (auto& t : ts) t.join();
  std::istringstream in(readAll(p));
  std::string line;
  std::set<std::string> seen;
  const std::regex shape(R"(\S+ \S+ writer (\d) line (\d+) ([a-h])+\r)");
  int count = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line.substr(0, 80);
    EXPECT_EQ(line[line.size() - 2], 'a' + std::stoi(m[1]));
    seen.insert(m[1].str() + ":" + m[2].str());
    ++count;
  }
  EXPECT_EQ(count, threads * perThread);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * perThread));
}
