#include "bootstrap/envsetup.h"

#include <windows.h>

#include <thread>

#include "os/codesign_win.h"
#include "bootstrap/probes_win.h"
#include "logs/updatelog.h"
#include "os/endprocess.h"
#include "os/fixedruntime.h"
#include "os/msgbox.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/process_win.h"
#include "os/utf16_win.h"
#include "settings.h"

namespace {

constexpr wchar_t runtimeFolderVar[] = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
// The fixed runtime folder this process named for the loader itself, before
// the whole flow ran: that flow still counts it as the fixed folder it is.
std::filesystem::path namedHere;

std::filesystem::path namedRuntimeDir() {
  wchar_t buf[32768];
  const DWORD n = GetEnvironmentVariableW(runtimeFolderVar, buf, 32768);
  std::error_code ec;
  const std::filesystem::path p = n > 0 && n < 32768 ? std::filesystem::path(std::wstring(buf, n)) : std::filesystem::path();
  return !p.empty() && std::filesystem::is_directory(p, ec) ? p : std::filesystem::path();
}

}  // namespace

bool webviewEnvironmentReadyNow() {
  if (webview2Installed() || !namedRuntimeDir().empty()) return true;
  const auto fixed = fixedRuntimeDir();
  if (!fixed) return false;
  if (!SetEnvironmentVariableW(runtimeFolderVar, fixed->wstring().c_str())) return false;
  namedHere = *fixed;
  return true;
}

bool ensureWebView2Environment() {
  envSeams s;
  s.probe.logEnvSnapshot = logEnvSnapshot;
  s.probe.webview2Installed = webview2Installed;
  s.probe.namedRuntimeDir = [] {
    const auto p = namedRuntimeDir();
    return !namedHere.empty() && p == namedHere ? std::filesystem::path() : p;
  };
  s.probe.fixedRuntimeDir = [] { return fixedRuntimeDir().value_or(std::filesystem::path()); };
  s.probe.isWin61 = isWin61;
  s.probe.sp1Installed = sp1Installed;
  s.probe.vcRedistInstalled = vcRedistInstalled;
  s.probe.isAdmin = isAdmin;
  s.probe.kbInstalled = kbInstalled;
  s.exeDir = shellDir().value_or(std::filesystem::path());
  s.pid = GetCurrentProcessId();
  s.downloadBase = settings::downloadBase;
  s.newDialog = newProgressDlg;
  s.pump = pumpMessages;
  s.now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  };
  s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  s.log = [](const std::string& line) { ulogLine(line); };
  s.box = [](const std::string& text, const std::string& title, unsigned flags) { return msgBox(text, title, flags); };
  s.openLogFolder = openLogFolder;
  s.logPath = ulogPath();
  s.download = [](const std::string& url, const std::filesystem::path& dest, const std::string& title) {
    return downloadWithProgress(url, dest, title);
  };
  s.verifyCode = verifyAuthenticode;
  s.startProgram = startHidden;
  s.processCountByName = [](const std::string& name) { return processCountByName(listProcesses(), name); };
  s.setEnv = [](const std::string& name, const std::string& value) {
    SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
  };
  switch (ensureWebView2EnvironmentWith(s)) {
    case envOutcome::ready: return true;
    case envOutcome::failed: return false;
    case envOutcome::restartNeeded: endProcess(0);
  }
  return false;
}
