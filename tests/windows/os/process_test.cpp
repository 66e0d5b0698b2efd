// The process facilities on Win32 under Wine, with real processes of the test
// tool: toolhelp listing, image path, file identity, WM_CLOSE to a real
// window, TerminateProcess, CreateProcessW's quoting read back by the child,
// and the hidden starts with their exit codes and captured output.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "common/testtool.h"
#include "os/paths.h"
#include "os/process_win.h"

namespace {

bool listed(std::uint32_t pid, const std::string& name) {
  const auto all = listProcesses();
  return std::any_of(all.begin(), all.end(), [&](const processEntry& p) { return p.pid == pid && p.exeName == name; });
}

struct envFlag {
  const char* name;
  explicit envFlag(const char* n) : name(n) { SetEnvironmentVariableA(n, "1"); }
  ~envFlag() { SetEnvironmentVariableA(name, nullptr); }
};

}  // namespace

TEST(Process, StartedToolIsListedIdentifiedAndClosesPolitely) {
  scratchDir dir;
  const auto exe = installTestTool(dir.path / "tool dir", "地图编辑器.exe");
  processReaper reaper;
  const std::vector<std::string> args = {"two words", "say \"hi\"", "C:\\trailing\\", "", "密码"};
  const auto pid = startProcess(exe, args, {.workDir = dir.path, .noWindow = true});
  ASSERT_TRUE(pid) << pid.error().text;
  reaper.pids.push_back(*pid);

  const auto runs = waitToolRuns(exe);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["pid"], *pid);
  EXPECT_EQ(std::filesystem::path(pathFromText(runs[0]["cwd"].get<std::string>())), dir.path);
  EXPECT_EQ(runs[0]["args"], nlohmann::json(args));

  EXPECT_TRUE(listed(*pid, "地图编辑器.exe"));
  EXPECT_TRUE(listed(currentProcessId(), "ostrakit-win-tests.exe"));
  const auto image = processImagePath(*pid);
  ASSERT_TRUE(image);
  EXPECT_EQ(*image, exe);

  std::filesystem::create_hard_link(exe, dir.path / "link.exe");
  ASSERT_TRUE(fileIdentity(exe));
  EXPECT_EQ(fileIdentity(dir.path / "link.exe"), fileIdentity(exe));
  EXPECT_NE(fileIdentity(testToolBuild()), fileIdentity(exe));
  EXPECT_FALSE(fileIdentity(dir.path / "missing.exe"));

  // The window appears a moment after the start.
  int asked = 0;
  for (int i = 0; i < 100 && asked == 0; ++i) {
    asked = askProcessToClose(*pid);
    if (!asked) Sleep(50);
  }
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(waitProcessesExit({*pid}, std::chrono::seconds(5)), 0u);
}

TEST(Process, HiddenToolGetsNoCloseAndIsEndedByForce) {
  scratchDir dir;
  const auto exe = installTestTool(dir.path, "tray.exe");
  processReaper reaper;
  std::expected<std::uint32_t, startFailure> pid;
  {
    envFlag hidden("OSTRAKIT_TESTTOOL_HIDDEN");
    pid = startProcess(exe, {});
  }
  ASSERT_TRUE(pid);
  reaper.pids.push_back(*pid);
  ASSERT_EQ(waitToolRuns(exe).size(), 1u);
  Sleep(300);
  EXPECT_EQ(askProcessToClose(*pid), 0);
  EXPECT_EQ(waitProcessesExit({*pid}, std::chrono::milliseconds(400)), 1u);
  EXPECT_EQ(terminateProcess(*pid), terminateResult::ended);
  EXPECT_EQ(waitProcessesExit({*pid}, std::chrono::seconds(5)), 0u);
}

TEST(Process, DamagedProgramFileIsTold) {
  scratchDir dir;
  // A program file cut short, as a broken download leaves it.
  const auto damaged = dir.path / "damaged.exe";
  std::filesystem::copy_file(testToolBuild(), damaged);
  std::filesystem::resize_file(damaged, 4000);
  auto pid = startProcess(damaged, {});
  ASSERT_FALSE(pid);
  EXPECT_TRUE(pid.error().notAProgram) << pid.error().code << " " << pid.error().text;
  pid = startProcess(dir.path / "missing.exe", {});
  ASSERT_FALSE(pid);
  EXPECT_FALSE(pid.error().notAProgram);
  EXPECT_EQ(pid.error().code, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST(HiddenStart, ExitCodesComeBackThroughTheWaiter) {
  for (const DWORD code : {0ul, 1618ul, 3010ul, 2359302ul}) {
    SCOPED_TRACE(code);
    auto w = startHidden("cmd.exe", {"/c", "exit " + std::to_string(code)});
    ASSERT_TRUE(w) << w.error();
    const programOutcome o = (*w)();
    EXPECT_EQ(o.exitCode, code);
    EXPECT_EQ(o.error.has_value(), code != 0);
    if (code) EXPECT_EQ(*o.error, "exit status " + std::to_string(code));
  }
  const auto missing = startHidden("no-such-installer.exe", {"/quiet"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("exec: \"no-such-installer.exe\": ")) << missing.error();
}

TEST(HiddenStart, CapturedOutputOfAQuery) {
  const auto r = runCaptured("cmd.exe", {"/c", "echo HotFixID& echo KB4490628"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exitCode, 0u);
  EXPECT_NE(r->output.find("KB4490628"), std::string::npos) << r->output;
  EXPECT_FALSE(runCaptured("no-such-tool.exe", {}));
}

// The elevated start hands the tool the same arguments as the normal one:
// blanks, quotes and trailing backslashes survive ShellExecuteW's one text.
TEST(Process, ElevatedStartQuotesLikeTheNormalStart) {
  scratchDir dir;
  const auto exe = installTestTool(dir.path / "tool dir", "admin tool.exe");
  processReaper reaper;
  const std::vector<std::string> args = {"two words", "say \"hi\"", "C:\\trailing\\", "", "密码"};
  const auto started = startElevated(exe, args, dir.path);
  ASSERT_TRUE(started) << started.error().text;
  const auto runs = waitToolRuns(exe);
  ASSERT_EQ(runs.size(), 1u);
  reaper.pids.push_back(runs[0]["pid"].get<std::uint32_t>());
  EXPECT_EQ(runs[0]["args"], nlohmann::json(args));
}
