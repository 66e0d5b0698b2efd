// Code signatures of installers and the progress dialog, on Wine.
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "bootstrap/envsetup.h"
#include "common/fakedialog.h"
#include "common/testserver.h"
#include "common/testtool.h"
#include "os/paths.h"
#include "os/codesign_win.h"
#include "os/process_win.h"
#include "os/utf16_win.h"
#include "progress/progressdialog.h"

namespace {
// An installer run's seams on the real system: its pump, clock, hidden
// starts, and a log kept in `log`.
envSeams systemSeams(std::vector<std::string>& log) {
  envSeams s;
  s.pump = pumpMessages;
  s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  s.now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  };
  s.log = [&log](const std::string& l) { log.push_back(l); };
  s.startProgram = startHidden;
  return s;
}
}  // namespace

TEST(Installer, AnUnsignedFileDoesNotVerify) {
  const auto file = std::filesystem::temp_directory_path() / "ostrakit-unsigned.exe";
  std::ofstream(file, std::ios::binary) << "MZ not really a program";
  const auto verdict = verifyAuthenticode(file);
  ASSERT_TRUE(verdict);
  EXPECT_TRUE(verdict->starts_with("数字签名校验失败(0x")) << *verdict;
  std::filesystem::remove(file);
}

TEST(Installer, PumpMessagesRunsWhatIsQueued) {
  static int seen = 0;
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_APP + 7) ++seen;
    return DefWindowProcW(h, m, w, l);
  };
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"OstrakitPumpTest";
  RegisterClassW(&wc);
  HWND h = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(h, nullptr);
  for (int i = 0; i < 3; ++i) PostMessageW(h, WM_APP + 7, 0, 0);
  pumpMessages();
  EXPECT_EQ(seen, 3);
  pumpMessages();  // an empty queue returns at once
  DestroyWindow(h);
}

// The system progress dialog through its method table: it opens with its
// title, takes lines and progress, and reports the Cancel button.
TEST(ProgressDialog, OpensUpdatesAndReportsCancel) {
  if (!GetEnvironmentVariableW(L"DISPLAY", nullptr, 0)) GTEST_SKIP() << "the dialog needs a display under Wine";
  auto dlg = newProgressDlg();
  ASSERT_NE(dlg, nullptr);
  dlg->start("Ostrakit 正在下载界面运行组件", "正在取消下载...");
  dlg->setLine("正在下载(共 190.0 MB)...");
  dlg->setProgress(50, 100);
  HWND win = nullptr;
  for (int i = 0; i < 100 && !win; ++i) {
    pumpMessages();
    win = FindWindowW(nullptr, L"Ostrakit 正在下载界面运行组件");
    if (!win) Sleep(50);
  }
  ASSERT_NE(win, nullptr);
  EXPECT_FALSE(dlg->cancelled());
  // Press its Cancel button the way a click would.
  HWND cancel = FindWindowExW(win, nullptr, L"Button", nullptr);
  ASSERT_NE(cancel, nullptr);
  PostMessageW(cancel, BM_CLICK, 0, 0);
  bool cancelled = false;
  for (int i = 0; i < 100 && !cancelled; ++i) {
    pumpMessages();
    cancelled = dlg->cancelled();
    if (!cancelled) Sleep(20);
  }
  EXPECT_TRUE(cancelled);
  dlg->stop();
  for (int i = 0; i < 50 && IsWindowVisible(win); ++i) {
    pumpMessages();
    Sleep(20);
  }
  EXPECT_FALSE(IsWindowVisible(win));
}

// The installation flow's installer run on the real system: a hidden program
// with the progress dialog's status line, its exit code handed back.
TEST(ProgressDialog, InstallerRunWithItsStatusLine) {
  std::vector<std::string> log;
  envSeams s = systemSeams(log);
  s.newDialog = [] { return GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) ? newProgressDlg() : nullptr; };
  const auto r = runInstallerSilent(s, "cmd.exe", "正在安装 VC++ 运行库,请稍候...", {"/c", "exit 1638"});
  EXPECT_EQ(r.code, 1638u);
  EXPECT_EQ(r.error, "exit status 1638");
  EXPECT_EQ(log.back(), "环境: 安装器退出 cmd.exe [/c exit 1638]: exit status 1638");
}

// Cancel ends a real installer that would never end by itself (the test tool
// runs until it is closed), and the run reports the cancel.
TEST(ProgressDialog, CancelEndsAHungInstaller) {
  scratchDir dir;
  const auto tool = installTestTool(dir.path, "setup.exe");
  fakeDialogs dialogs;
  dialogs.cancelWhen = [](const dialogRecord& d) { return d.cancelPolls >= 5; };
  std::vector<std::string> log;
  envSeams s = systemSeams(log);
  s.newDialog = [&] { return dialogs.make(); };
  const auto r = runInstallerSilent(s, pathText(tool), "正在安装", {});
  EXPECT_EQ(r.error, "已取消安装");
  EXPECT_NE(std::find(log.begin(), log.end(), "环境: 用户取消安装,结束安装器 setup.exe"), log.end());
  EXPECT_TRUE(waitToolRuns(tool).size() <= 1u);
}
