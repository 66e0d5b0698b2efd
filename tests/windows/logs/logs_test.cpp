// The log files on Windows: beside the executable, their line ends, their
// size limits, wide paths and concurrent writers.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "logs/debuglog.h"
#include "logs/updatelog.h"
#include "os/paths.h"
#include "os/system.h"

namespace fs = std::filesystem;

namespace {

std::string readLog(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& p, std::size_t n) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  const std::string chunk(4096, 'x');
  for (std::size_t left = n; left > 0;) {
    const std::size_t k = left < chunk.size() ? left : chunk.size();
    out.write(chunk.data(), static_cast<std::streamsize>(k));
    left -= k;
  }
}

class Logs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fs::path(u8"ostrakit 日志测试");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

}  // namespace

TEST_F(Logs, DiagnosticAndUpdateLogsLieBesideTheExecutable) {
  const fs::path here = *shellDir();
  fs::remove(here / "box_debug.log");
  fs::remove(here / "update_debug.log");
  dlog("前端JS异常: {} (来源: {}:{})", "boom", "http://127.0.0.1/x.js", 7);
  dlogStartup();
  ulog("主流程: {}", "WebView2 初始化失败");
  EXPECT_EQ(ulogPath(), here / "update_debug.log");

  const std::string diag = readLog(here / "box_debug.log");
  const std::regex diagLines(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} 前端JS异常: boom \(来源: http://127\.0\.0\.1/x\.js:7\)\r\n)"
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} 启动: 版本=20261210 架构=amd64 系统=.+ 进程=[A-Z]:\\.+\\ostrakit-win-tests\.exe\r\n)");
  EXPECT_TRUE(std::regex_match(diag, diagLines)) << diag;

  const std::string upd = readLog(here / "update_debug.log");
  EXPECT_TRUE(std::regex_match(upd, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d 主流程: WebView2 初始化失败\n)")))
      << upd;
}

TEST_F(Logs, SizeLimitsAreCheckedBeforeEveryLine) {
  struct row {
    bool diagnostic;
    std::size_t before;
    bool emptied;
  } rows[] = {
      {true, 0x200000, false},
      {true, 0x200001, true},
      {false, 0x80000, false},
      {false, 0x80001, true},
  };
  for (const auto& r : rows) {
    const fs::path p = dir_ / (r.diagnostic ? "box_debug.log" : "update_debug.log");
    writeBytes(p, r.before);
    if (r.diagnostic) dlogTo(p, "下一行");
    else ulogTo(p, "下一行");
    const std::string text = readLog(p);
    const std::string tail = r.diagnostic ? " 下一行\r\n" : " 下一行\n";
    const std::size_t stamp = r.diagnostic ? 23 : 19;
    SCOPED_TRACE(testing::Message() << (r.diagnostic ? "diagnostic " : "update ") << r.before);
    if (r.emptied) {
      EXPECT_EQ(text.size(), stamp + tail.size());
    } else {
      EXPECT_EQ(text.size(), r.before + stamp + tail.size());
    }
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
}

TEST_F(Logs, ConcurrentWritersKeepTheirLinesWhole) {
  const fs::path p = dir_ / "box_debug.log";
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) dlogTo(p, fmt::format("写入者 {} 第 {} 行 {}", t, i, std::string(200, 'a' + t)));
    });
  for (auto& w : writers) w.join();
  std::ifstream in(p, std::ios::binary);
  std::string line;
  int lines = 0;
  const std::regex whole(R"(\S+ \S+ 写入者 (\d) 第 \d+ 行 ([a-h])\2{199}\r)");
  while (std::getline(in, line)) {
    ++lines;
    EXPECT_TRUE(std::regex_match(line, whole)) << line;
  }
  EXPECT_EQ(lines, 800);
}

TEST_F(Logs, FrameLogGoesToTheDataFolderUnderAppData) {
  wchar_t saved[32768];
  const DWORD n = GetEnvironmentVariableW(L"APPDATA", saved, 32768);
  SetEnvironmentVariableW(L"APPDATA", (dir_ / L"漫游").c_str());
  frameLog("set-up done {}", 1);
  frameLog("second");
  SetEnvironmentVariableW(L"APPDATA", n ? saved : nullptr);
  const std::string text = readLog(dir_ / L"漫游" / "Ostrakit" / "frame.log");
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d\d:\d\d:\d\d set-up done 1\n\d\d:\d\d:\d\d second\n)"))) << text;
}

TEST_F(Logs, UnwritableFolderLosesTheLineSilently) {
  const fs::path p = dir_ / "missing folder" / "box_debug.log";
  dlogTo(p, "lost");
  ulogTo(p, "lost");
  EXPECT_FALSE(fs::exists(p));
}
