// Installing what the web view needs before the window exists: on a bare
// Windows 7 class system two system patches, the VC++ runtime and the
// fixed-version WebView2 runtime, with consent, progress dialogs, installer
// retries and restarts. Every start probes again, so a restart resumes where
// the last run stopped. The flow is written against seams; the Windows side
// fills them with the system's probes, installers and dialogs.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/process.h"
#include "progress/progressdialog.h"
#include "progress/transfer.h"

// The read-only probes of the machine.
struct envProbes {
  std::function<void()> logEnvSnapshot;
  std::function<bool()> webview2Installed;
  // The folder that WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names, when it is one
  // (the web view's loader takes it first); empty otherwise.
  std::function<std::filesystem::path()> namedRuntimeDir;
  std::function<std::filesystem::path()> fixedRuntimeDir;  // empty when there is none
  std::function<bool()> isWin61, sp1Installed, vcRedistInstalled, isAdmin;
  std::function<bool(const std::string& kb)> kbInstalled;
};

struct envSeams {
  envProbes probe;
  std::filesystem::path exeDir;    // where the downloads, ".env_*" files and the runtime go
  unsigned long pid = 0;           // in the names of the downloaded files
  std::string downloadBase;        // the download server's address

  std::function<std::unique_ptr<progressDialog>()> newDialog;
  std::function<void()> pump;
  // The flow's clock: waits and retry schedules sleep on it, so tests need no real time.
  std::function<std::chrono::milliseconds()> now;
  std::function<void(std::chrono::milliseconds)> sleep;

  std::function<void(const std::string&)> log;
  std::function<int(const std::string& text, const std::string& title, unsigned flags)> box;
  std::function<void()> openLogFolder;
  std::filesystem::path logPath;

  std::function<downloadOutcome(const std::string& url, const std::filesystem::path& dest, const std::string& title)>
      download;
  // The file's Authenticode verdict: nothing when it verifies, else the reason.
  std::function<std::optional<std::string>(const std::filesystem::path&)> verifyCode;
  // Starts `program` hidden (no window); a waiter for its end, or the start error.
  std::function<std::expected<programWaiter, std::string>(const std::string& program,
                                                          const std::vector<std::string>& args)>
      startProgram;
  std::function<int(const std::string& imageName)> processCountByName;
  std::function<void(const std::string& name, const std::string& value)> setEnv;
};


enum class envOutcome { ready, failed, restartNeeded };

// The whole flow; `restartNeeded` after a patch that needs a restart (its
// message already shown).
envOutcome ensureWebView2EnvironmentWith(const envSeams& s);

// The flow with the system's seams: true when the window may be created;
// ends the process with exit code 0 when a patch needs a restart.
bool ensureWebView2Environment();

// True when the web view's runtime is there already, with nothing to install
// or ask, so the window may be made before the start gate has passed. Logs
// and shows nothing; a fixed runtime beside the program is named for the
// loader, as the whole flow names it (which then still logs its own lines).
bool webviewEnvironmentReadyNow();

// Deletes every ".env_*" entry of `folder`, logging each one deleted.
void cleanupEnvFiles(const envSeams& s, const std::filesystem::path& folder);

struct installerResult {
  std::uint32_t code = 0;
  std::optional<std::string> error;
};

// The longest an installer may run: a hung one is ended after it.
inline constexpr std::chrono::minutes installerTimeLimit{30};

// Runs one installer hidden, with the waiting dialog. An installer still
// running after installerTimeLimit, or when the user presses Cancel, is ended
// with a log line, and the run fails.
installerResult runInstallerSilent(const envSeams& s, const std::string& program, const std::string& statusLine,
                                   const std::vector<std::string>& args);

// The waits between runs while an installer answers 1618 (another
// installation is in progress): 20, 30, 45, 60, 90 and 120 seconds.
inline constexpr int busyRetrySchedule[] = {20, 30, 45, 60, 90, 120};

installerResult runInstallerBusyRetry(const envSeams& s, const std::string& name, const std::string& program,
                                      const std::string& statusLine, const std::vector<std::string>& args);

// Shows a waiting dialog until `done` or `longest` has passed; true when the
// user cancelled the wait.
bool waitShowing(const envSeams& s, std::chrono::milliseconds longest,
                 const std::function<std::string(long long seconds)>& line, const std::function<bool()>& done);

struct msuResult {
  bool restartNeeded = false;
  bool ok = false;
};

msuResult installMSU(const envSeams& s, const std::string& url, const std::filesystem::path& file,
                     const std::string& kb);
