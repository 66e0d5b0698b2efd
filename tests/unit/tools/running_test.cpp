// Running copies of a tool, with real processes of the test tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "common/testserver.h"
#include "common/testtool.h"
#include "os/paths.h"
#include "tools/running.h"

using namespace std::chrono_literals;

namespace {

std::uint32_t startTool(const std::filesystem::path& exe, processReaper& reaper, std::size_t runsBefore = 0) {
  const auto pid = startProcess(exe, {});
  EXPECT_TRUE(pid) << pid.error().text;
  if (!pid) return 0;
  reaper.pids.push_back(*pid);
  EXPECT_EQ(waitToolRuns(exe, runsBefore + 1).size(), runsBefore + 1);
  return *pid;
}

}  // namespace

TEST(Running, CopiesAreFoundByPathAndThroughAnotherSpelling) {
  scratchDir dir;
  const auto exe = installTestTool(dir.path / "real", "编辑器");
  const auto other = installTestTool(dir.path / "other", "编辑器");  // same name, another file
  std::filesystem::create_directory_symlink(dir.path / "real", dir.path / "link");
  processReaper reaper;
  const auto a = startTool(exe, reaper);
  const auto b = startTool(exe, reaper, 1);
  const auto c = startTool(other, reaper);

  const std::string path = pathText(exe);
  const std::string spelled = pathText(dir.path / "link" / "编辑器");
  EXPECT_EQ(runningInstances(path), (instanceList{a, b}));
  EXPECT_EQ(runningInstances(spelled), (instanceList{a, b}));  // by file identity
  EXPECT_EQ(runningPIDsByPath(path), (instanceList{a, b}));
  EXPECT_TRUE(runningPIDsByPath(spelled).empty());            // text only
  EXPECT_EQ(runningInstances(pathText(other)), (instanceList{c}));
  EXPECT_EQ(processCountByName("编辑器"), 3);
  EXPECT_TRUE(sameFile(path, spelled));
  EXPECT_FALSE(sameFile(path, pathText(other)));

  // The shell never counts itself, even when a tool path names its program
  // (other copies of this test program may run beside it, and count).
  const std::string self = pathText(*processImagePath(currentProcessId()));
  const auto notSelf = [](const instanceList& l) {
    return std::find(l.begin(), l.end(), currentProcessId()) == l.end();
  };
  EXPECT_TRUE(notSelf(runningInstances(self)));
  EXPECT_TRUE(notSelf(runningPIDsByPath(self)));

  EXPECT_EQ(killPIDs({a, b}), 2);
  EXPECT_EQ(waitPidsExit({a, b}, 5s), 0u);
  EXPECT_TRUE(runningInstances(path).empty());
  EXPECT_EQ(killPIDs({a}), 0);
}

TEST(Running, CloseByActionAsksFirstAndEndsWhatStays) {
  scratchDir dir;
  const auto polite = installTestTool(dir.path / "polite", "tool");
  const auto hung = installTestTool(dir.path / "hung", "tool");
  processReaper reaper;
  const auto p = startTool(polite, reaper);
  ::setenv("OSTRAKIT_TESTTOOL_IGNORE_CLOSE", "1", 1);
  const auto h = startTool(hung, reaper);
  ::unsetenv("OSTRAKIT_TESTTOOL_IGNORE_CLOSE");

  EXPECT_EQ(closeRunningByAction(pathText(polite)), closeOutcome::closed);
  EXPECT_TRUE(runningInstances(pathText(polite)).empty());
  // It closed on the request: asked once, never ended by force.
  const auto asked = logLinesWith("box_debug.log", fmt::format("实例 {} ", p));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], fmt::format("启动工具: 请求实例 {} 关闭(已向 1 个窗口发送关闭消息)", p));

  EXPECT_EQ(closeRunningByAction(pathText(hung)), closeOutcome::closed);
  EXPECT_TRUE(runningInstances(pathText(hung)).empty());
  const auto forced = logLinesWith("box_debug.log", fmt::format("实例 {} ", h));
  ASSERT_EQ(forced.size(), 2u);
  EXPECT_EQ(forced[0], fmt::format("启动工具: 请求实例 {} 关闭(已向 1 个窗口发送关闭消息)", h));
  EXPECT_EQ(forced[1], fmt::format("启动工具: 实例 {} 未自行退出, 强制结束", h));
  EXPECT_EQ(closeRunningByAction(pathText(hung)), closeOutcome::closed);  // nothing running: nothing to do
}

TEST(Running, LaunchGateReusesAVerdictForStrictlyThreeSeconds) {
  std::size_t scans = 0, running = 1;
  launchGateTable gate([&](std::string_view) {
    ++scans;
    return running;
  });
  const auto t0 = std::chrono::steady_clock::now();
  auto v = gate.check("/t/tool", t0);
  EXPECT_FALSE(v.pass);
  EXPECT_EQ(v.why, "running");
  running = 0;
  v = gate.check("/t/tool", t0 + 2999ms);  // reused without a scan
  EXPECT_FALSE(v.pass);
  EXPECT_EQ(scans, 1u);
  v = gate.check("/t/tool", t0 + 3s);  // exactly 3 s: a new scan
  EXPECT_TRUE(v.pass);
  EXPECT_EQ(v.why, "");
  EXPECT_EQ(scans, 2u);

  running = 1;
  gate.markPassed("/t/other", t0);
  EXPECT_TRUE(gate.check("/t/other", t0 + 2s).pass);
  EXPECT_TRUE(gate.check("/t//./other", t0 + 2s).pass);  // the same path, spelled untidily
  EXPECT_EQ(scans, 2u);
  EXPECT_FALSE(gate.check("/t/Other", t0 + 2s).pass);  // Linux paths keep their case
  EXPECT_EQ(scans, 3u);
}
