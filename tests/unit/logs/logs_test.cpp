#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "logs/debuglog.h"
#include "logs/updatelog.h"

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
  using writer = void (*)(const fs::path&, std::string_view);
  struct {
    const char* file;
    writer write;
    std::uint64_t start;
    bool fresh;  // the line is then the file's only line
    const char* lineEnd;
  } cases[] = {
      {"box_debug.log", dlogTo, 2097152, false, " line\r\n"},
      {"box_debug.log", dlogTo, 2097153, true, " line\r\n"},
      {"update_debug.log", ulogTo, 524288, false, " line\n"},
      {"update_debug.log", ulogTo, 524289, true, " line\n"},
  };
  for (const auto& c : cases) {
    const auto p = d.path / c.file;
    fill(p, c.start);
    c.write(p, "line");
    const std::string text = readAll(p);
    const std::string end = c.lineEnd;
    ASSERT_GE(text.size(), end.size()) << c.file << " " << c.start;
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << c.file << " " << c.start;
    if (c.fresh) EXPECT_LT(text.size(), 64u) << c.file << " " << c.start;
    else EXPECT_GT(text.size(), c.start) << c.file << " " << c.start;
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
