// Opening the log folder starts Explorer without waiting for it.
#include <windows.h>
#include <tlhelp32.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "logs/updatelog.h"
#include "os/handle_win.h"
#include "os/reveal.h"

namespace {

// A running explorer.exe started by this process, or 0.
DWORD explorerChild() {
  const ownedHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return 0;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  DWORD found = 0;
  for (BOOL more = Process32FirstW(snap.get(), &e); more && !found; more = Process32NextW(snap.get(), &e))
    if (e.th32ParentProcessID == GetCurrentProcessId() && lstrcmpiW(e.szExeFile, L"explorer.exe") == 0)
      found = e.th32ProcessID;
  return found;
}

}  // namespace

TEST(Reveal, OpenLogFolderStartsExplorerAndReturnsAtOnce) {
  openLogFolder();
  DWORD pid = 0;
  for (int i = 0; i < 100 && !(pid = explorerChild()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(pid, 0u) << "no explorer.exe started";
  // Explorer is still running: the call did not wait for the window it opened.
  if (const ownedHandle p(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)); p) {
    EXPECT_EQ(WaitForSingleObject(p.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    TerminateProcess(p.get(), 0);
  }
}
