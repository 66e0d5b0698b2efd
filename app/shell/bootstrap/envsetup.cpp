/*
 * Makes sure a WebView2 runtime is there before the program goes on, and installs what is missing.
 * The clock, dialogs, downloads, processes and system checks are reached through envSeams.
 * ensureWebView2EnvironmentWith takes the steps in order: system patches, the VC++ runtime, then
 * the unpacked runtime folder. A patch goes through installMSU to runInstallerBusyRetry, which
 * repeats runInstallerSilent while another installation blocks it. No progress is stored: after a
 * restart or a failure the next run checks the system again and skips what is already installed.
 */
#include "bootstrap/envsetup.h"

#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "logs/format.h"
#include "os/msgbox.h"
#include "base/textutil.h"
#include "os/paths.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* boxTitle = "运行环境安装";
constexpr const char* installTitle = "Ostrakit 正在安装运行环境";
constexpr const char* runtimeVar = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// Windows Installer codes and the patch installer's "already part of the system".
constexpr std::uint32_t busyCode = 1618, restartCode = 3010, otherVersionCode = 1638;
constexpr std::uint32_t alreadyPresent1 = 2359302, alreadyPresent2 = 0x8017CB17;

std::string errText(const std::optional<std::string>& e) { return e ? *e : std::string("<nil>"); }

// For the log only: arguments are joined with blanks and not quoted.
std::string argList(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) out += (i ? " " : "") + args[i];
  return out + "]";
}

double secondsSince(const envSeams& s, std::chrono::milliseconds start) {
  return std::chrono::duration<double>(s.now() - start).count();
}

// The error is dropped on purpose, since the file may not exist after a failed download.
void removeFile(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

struct patch {
  const char* kb;
  const char* listLine;
  const char* path;
  const char* file;  // with the process id for {}
};
// Patches are installed in this order. The flags and loops in ensureWebView2EnvironmentWith are
// written for two rows and use the same index, so a new row needs changes there too.
constexpr patch patches[] = {
    {"KB4490628", "  · 系统补丁 KB4490628 (约 2MB)", "/ostra/windows6.1-kb4490628-x64.msu", ".env_kb4490628_{}.msu"},
    {"KB4474419", "  · 系统补丁 KB4474419 (约 5MB)", "/ostra/windows6.1-kb4474419-v3-x64.msu", ".env_kb4474419_{}.msu"},
};

// The runtime's executable in a runtime folder: "msedgewebview2.exe", else
// "msedge.exe"; empty when neither is a file there.
std::filesystem::path runtimeExecutableIn(const std::filesystem::path& runtimeDir) {
  for (const char* name : {"msedgewebview2.exe", "msedge.exe"}) {
    std::error_code ec;
    const auto p = runtimeDir / name;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return {};
}

}  // namespace

// Matches the prefix shared by the downloaded files whatever process id they carry, so leftovers
// of earlier runs go too, including a patch file that installMSU kept. It must therefore run
// before this run's first download.
void cleanupEnvFiles(const envSeams& s, const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = pathText(it->path().filename());
    if (!name.starts_with(".env_")) continue;
    std::error_code rm;
    if (std::filesystem::remove_all(it->path(), rm) > 0 && !rm) s.log("环境: 清理残留文件 " + name);
  }
}

// Runs a program to its end while a dialog stays responsive. Callers must test `error` and not the
// code alone: a program that could not be started gives code 0 with an error, and one that was
// stopped gives its exit code with the reason for stopping.
installerResult runInstallerSilent(const envSeams& s, const std::string& program, const std::string& statusLine,
                                   const std::vector<std::string>& args) {
  // The dialog may be missing; the installer then runs without one and only the time limit can
  // stop it.
  auto dlg = s.newDialog();
  if (dlg) {
    dlg->start(installTitle, "正在安装,请勿关闭程序...");
    dlg->setLine(statusLine);
  }
  auto started = s.startProgram(program, args);
  if (!started) {
    s.log(fmt::format("环境: 安装器启动失败 {}: {}", program, started.error()));
    if (dlg) dlg->stop();
    return {0, started.error()};
  }
  // One task waits for the installer; its outcome comes back through a one-slot queue.
  struct slot {
    std::mutex m;
    std::optional<programOutcome> outcome;
  };
  // Shared ownership keeps the slot alive for both threads, and its mutex guards the outcome that
  // passes between them.
  auto q = std::make_shared<slot>();
  // Copied out here because the waiting thread takes only `wait`, while this thread may have to
  // end the installer.
  const std::function<void()> endInstaller = started->end;
  // The wait blocks, so it gets its own thread; this one has to keep pumping window messages or
  // the dialog would freeze.
  std::thread waiter([q, wait = std::move(started->wait)] {
    programOutcome o = wait();
    std::lock_guard lock(q->m);
    q->outcome = std::move(o);
  });
  const std::string baseName = pathText(pathFromText(program).filename());
  const auto begun = s.now();
  std::optional<std::string> stopped;  // why the installer was ended
  programOutcome outcome;
  for (;;) {
    s.pump();
    {
      std::lock_guard lock(q->m);
      // Looked at before Cancel and the time limit, so an installer that has already finished
      // keeps its real result.
      if (q->outcome) {
        outcome = *q->outcome;
        break;
      }
    }
    // A hung installer must not hold the start for ever, and Cancel means
    // stop: either ends it, and the waiter then sees it gone.
    if (!stopped) {
      if (dlg && dlg->cancelled()) {
        stopped = "已取消安装";
        s.log(fmt::format("环境: 用户取消安装,结束安装器 {}", baseName));
      } else if (s.now() - begun >= installerTimeLimit) {
        stopped = fmt::format("安装超过 {} 分钟仍未结束,已停止", installerTimeLimit.count());
        s.log(fmt::format("环境: 安装器超过 {} 秒未结束,结束安装器 {}", std::chrono::seconds(installerTimeLimit).count(),
                          baseName));
      }
      // Reached with a reason only once, because `stopped` then closes this block. The loop goes
      // on until the waiter reports the exit, so the join below has nothing long to wait for.
      if (stopped && endInstaller) endInstaller();
    }
    s.sleep(50ms);
  }
  waiter.join();
  s.log(fmt::format("环境: 安装器退出 {} {}: {}", baseName, argList(args), errText(stopped ? stopped : outcome.error)));
  if (dlg) dlg->stop();
  // The reason for stopping wins over the outcome: an installer that still exits with 0 after
  // Cancel is reported as an error.
  if (stopped) return {outcome.exitCode, stopped};
  if (!outcome.error) return {0, std::nullopt};
  return {outcome.exitCode, outcome.error};
}

// Waits with a dialog until `done` holds, `longest` has passed or the user cancels. Only Cancel
// gives true; the other two ends look the same, so a caller that needs to tell them apart has to
// check its condition again.
bool waitShowing(const envSeams& s, std::chrono::milliseconds longest,
                 const std::function<std::string(long long)>& line, const std::function<bool()>& done) {
  auto dlg = s.newDialog();
  if (dlg) dlg->start(installTitle, "请勿关闭程序,正在等待系统完成其他安装...");
  const auto start = s.now();
  for (;;) {
    s.pump();
    const auto waited = s.now() - start;
    // Tested before the dialog is updated, so a condition that already holds returns without
    // sleeping.
    if (done() || waited >= longest) {
      if (dlg) dlg->stop();
      return false;
    }
    if (dlg) {
      if (dlg->cancelled()) break;
      dlg->setLine(line(std::chrono::duration_cast<std::chrono::seconds>(waited).count()));
    }
    s.sleep(1s);
  }
  s.log(fmt::format("环境: 用户取消等待(已等待 {:.0f} 秒)", secondsSince(s, start)));
  // No null check is needed: the only way out of the loop to this point is the Cancel test inside
  // `if (dlg)`.
  dlg->stop();
  return true;
}

// Repeats the installer only while it fails with 1618, waiting before each retry for the seconds
// given in busyRetrySchedule. A schedule of n entries allows n + 1 runs at most. Any other result,
// good or bad, is returned at once.
installerResult runInstallerBusyRetry(const envSeams& s, const std::string& name, const std::string& program,
                                      const std::string& statusLine, const std::vector<std::string>& args) {
  const auto start = s.now();
  installerResult r = runInstallerSilent(s, program, statusLine, args);
  constexpr int tries = static_cast<int>(std::size(busyRetrySchedule));
  for (int i = 1; i <= tries && r.error && r.code == busyCode; ++i) {
    const int wait = busyRetrySchedule[i - 1];
    s.log(fmt::format("环境: {} 安装器返回 1618(另一安装正在进行),第 {}/{} 次等待 {:.0f} 秒后重试", name, i, tries,
                      static_cast<double>(wait)));
    // The condition is always false, so the wait lasts its full time unless the user cancels.
    const bool cancelled = waitShowing(
        s, std::chrono::seconds(wait),
        [&](long long secs) {
          return fmt::format("系统正在安装其他更新或程序\n等待后自动重试(第 {}/{} 次,已等待 {} 秒)...", i, tries, secs);
        },
        [] { return false; });
    // `r` still holds the 1618 failure here, so a cancelled wait reaches the caller as "busy".
    if (cancelled) break;
    r = runInstallerSilent(s, program, statusLine, args);
    s.log(fmt::format("环境: {} 第 {} 次重试退出: code={}(0x{:08X}) err={}", name, i, r.code, r.code, errText(r.error)));
  }
  s.log(fmt::format("环境: {} 安装器最终结果 code={}(0x{:08X}) err={} 总耗时={:.1f}s", name, r.code, r.code,
                    errText(r.error), secondsSince(s, start)));
  return r;
}

// Downloads one patch and installs it through wusa.exe. The result holds first whether a restart
// is needed, then whether the patch counts as installed. Failures have already been shown to the
// user when it returns, so the caller just stops.
msuResult installMSU(const envSeams& s, const std::string& url, const std::filesystem::path& file,
                     const std::string& kb) {
  s.log("环境: 开始下载系统补丁 " + kb);
  const auto d = s.download(url, file, "Ostrakit 正在下载系统补丁 " + kb);
  if (d.error) {
    s.log(fmt::format("环境: {} 下载失败: {}", kb, *d.error));
    removeFile(file);
    s.box("系统补丁下载失败,请检查网络后重新打开程序\n" + *d.error, boxTitle, mb::error);
    return {false, false};
  }
  s.log(fmt::format("环境: {} 下载完成,静默安装中", kb));
  // Another update in progress would make ours fail as busy, so it is given up to ten minutes to
  // end. The outcome of this wait is only logged: after Cancel or a timeout the installation is
  // tried all the same, and the busy retry takes over.
  if (const int running = s.processCountByName("wusa.exe"); running > 0) {
    s.log(fmt::format("环境: 检测到 {} 个 wusa.exe 正在运行,等待其结束(最多 10 分钟)", running));
    const bool cancelled = waitShowing(
        s, 600s,
        [](long long secs) {
          return fmt::format("检测到系统正在安装其他更新或补丁\n正在等待其完成(已等待 {} 秒)...", secs);
        },
        [&] { return s.processCountByName("wusa.exe") == 0; });
    s.log(fmt::format("环境: wusa 等待结束 用户取消={} 仍在运行={}", vText(cancelled), s.processCountByName("wusa.exe")));
  }
  const auto r = runInstallerBusyRetry(s, kb, "wusa.exe", "正在安装系统补丁 " + kb + ",请耐心等待(约1-3分钟)...",
                                       {pathText(file), "/quiet", "/norestart"});
  // Some codes arrive as errors but mean success: 3010 is installed with a restart pending, and
  // the other two say the system already has the patch.
  const bool ok = !r.error || r.code == restartCode || r.code == alreadyPresent1 || r.code == alreadyPresent2;
  if (!ok) {
    s.log(fmt::format("环境: {} 安装失败 code={}(0x{:08X}) err={},保留msu供手动安装;深度原因可查 "
                      "C:\\Windows\\WindowsUpdate.log 与 C:\\Windows\\Logs\\CBS\\CBS.log",
                      kb, r.code, r.code, errText(r.error)));
    // The patch file stays on disk in this branch because the message tells the user to open it by
    // hand.
    const std::string fileName = pathText(file.filename());
    const std::string text =
        r.code == busyCode
            ? fmt::format("系统补丁 {} 暂时无法安装(代码 1618)\n\n原因: 系统正在安装其他更新或程序,\n同一时间只能进行一个安装\n\n"
                          "解决方法:\n1. 等系统更新安装完成(通常几分钟到几十分钟),\n   或重启电脑后重新打开本程序\n"
                          "   程序会自动继续安装,无需其它操作\n2. 手动安装: 双击程序目录下的\n   {}\n"
                          "   装完(如提示重启请重启)再打开本程序\n\n详细日志已保存:\n{}\n\n点击[是]打开日志所在文件夹",
                          kb, fileName, pathText(s.logPath))
            : fmt::format("系统补丁 {} 安装失败(代码 {} / 0x{:08X})\n\n常见原因与解决:\n1. 组件存储损坏: 管理员CMD依次执行\n"
                          "   sfc /scannow\n   Dism /Online /Cleanup-Image /RestoreHealth\n   完成后重启电脑再打开本程序\n"
                          "2. 手动安装: 双击程序目录下的\n   {}\n   装完(如提示重启请重启)再打开本程序\n\n"
                          "详细日志已保存:\n{}\n\n点击[是]打开日志所在文件夹,\n把日志文件发给技术客服远程排查",
                          kb, r.code, r.code, fileName, pathText(s.logPath));
    // Both texts offer [是] to open the log folder; the answer does not change the result.
    if (s.box(text, boxTitle, mb::question) == mb::idYes) s.openLogFolder();
    return {false, false};
  }
  removeFile(file);
  s.log(fmt::format("环境: {} 安装结果 code={}(3010=需重启生效;2359302/0x8017CB17=系统已含,视为成功)", kb, r.code));
  return {r.code == restartCode, true};
}

// Looks for a usable runtime from the cheapest source on and returns at the first hit: the
// installed one, a folder named by the environment, then a folder unpacked earlier. Only when all
// are absent does it ask the user and install. `ready` means the program can go on,
// `restartNeeded` that a patch waits for a reboot, and `failed` covers refusal as well as errors.
envOutcome ensureWebView2EnvironmentWith(const envSeams& s) {
  s.probe.logEnvSnapshot();
  if (s.probe.webview2Installed()) {
    s.log("环境: WebView2 Evergreen 已安装,直接就绪");
    return envOutcome::ready;
  }
  // A runtime folder named for the loader (by an administrator, or a test) is used as it is.
  if (const auto named = s.probe.namedRuntimeDir(); !named.empty()) {
    s.log("环境: 使用环境变量指定的界面运行组件 " + pathText(named));
    return envOutcome::ready;
  }
  if (const auto dir = s.probe.fixedRuntimeDir(); !dir.empty()) {
    s.log("环境: 使用本地免安装界面运行组件 " + pathText(dir.filename()));
    // The WebView2 loader reads this variable when it creates an environment, so it has to be set
    // before the first one is made.
    s.setEnv(runtimeVar, pathText(dir));
    return envOutcome::ready;
  }
  s.log("环境: 未检测到界面运行组件,开始检测缺失环境");
  const bool win61 = s.probe.isWin61();
  // Checked before anything is offered or downloaded, because the patches cannot be installed
  // without the service pack.
  if (win61 && !s.probe.sp1Installed()) {
    s.log("环境: Win7/2008R2 未装 SP1,KB 补丁装不上(先装 KB976932)");
    s.box("当前系统未安装 Service Pack 1\n\n系统补丁(KB4490628/KB4474419)要求 SP1 才能安装\n\n"
          "请先安装 Windows Server 2008 R2 / Win7 的\nService Pack 1(KB976932)并重启电脑,\n"
          "再重新打开本程序自动继续安装运行环境\n\n如需协助请联系技术客服",
          boxTitle, mb::error);
    return envOutcome::failed;
  }
  // The flags stay false on other Windows versions, so there the patches are neither listed nor
  // installed.
  bool missingKb[2] = {false, false};
  if (win61)
    for (int i = 0; i < 2; ++i) missingKb[i] = !s.probe.kbInstalled(patches[i].kb);
  const bool missingVc = !s.probe.vcRedistInstalled();
  s.log(fmt::format("环境: Win7/2008R2={} 缺KB4490628={} 缺KB4474419={} 缺VC++={}", vText(win61), vText(missingKb[0]),
                    vText(missingKb[1]), vText(missingVc)));

  std::string list;
  for (int i = 0; i < 2; ++i)
    if (missingKb[i]) list += std::string(patches[i].listLine) + "\n";
  if (missingVc) list += "  · VC++ 运行库 (约 25MB)\n";
  // Added without a condition: this point is reached only when no runtime was found. With just
  // VC++ missing the list has two entries, VC++ and this one.
  list += "  · 界面运行组件 (约 200MB,免安装)";
  const int answer = s.box("首次在本机运行需要安装运行环境\n\n检测到缺少以下组件(已装的自动跳过):\n\n" + list +
                               "\n\n点击 [是] 立即自动下载并安装\n期间请耐心等待,不要关闭程序\n\n"
                               "安装系统补丁后可能要求重启电脑\n重启后重新打开程序会自动继续\n\n点击 [否] 退出程序",
                           boxTitle, mb::question);
  if (answer != mb::idYes) {
    s.log("环境: 用户拒绝安装,退出");
    return envOutcome::failed;
  }
  // Only the patches and the VC++ runtime install system-wide; the runtime folder needs no rights.
  if ((missingKb[0] || missingKb[1] || missingVc) && !s.probe.isAdmin()) {
    s.log("环境: 当前非管理员权限,提示提权后重试");
    s.box("安装运行环境需要管理员权限\n\n请关闭程序,右键 Ostrakit\n选择「以管理员身份运行」后重新打开", boxTitle,
          mb::error);
    return envOutcome::failed;
  }

  // Comes after the consent and the rights check, so a run that ends there deletes nothing.
  cleanupEnvFiles(s, s.exeDir);
  for (int i = 0; i < 2; ++i) {
    if (!missingKb[i]) continue;
    const auto& p = patches[i];
    // The row is picked at run time, so its file pattern needs fmt::runtime; process id 1234 gives
    // ".env_kb4490628_1234.msu".
    const auto r = installMSU(s, s.downloadBase + p.path, s.exeDir / fmt::format(fmt::runtime(p.file), s.pid), p.kb);
    if (!r.ok) return envOutcome::failed;
    // Ends the run at the first patch that wants a restart. If KB4490628 does, KB4474419 is left
    // to the next start, where the check finds the first one installed and goes on from there.
    if (r.restartNeeded) {
      s.log(fmt::format("环境: {} 需重启生效,提示用户重启", p.kb));
      s.box(fmt::format("系统补丁 {} 安装成功!\n\n需要重启电脑后生效\n\n重启后请重新打开 Ostrakit\n程序会自动继续安装剩余环境",
                        p.kb),
            boxTitle, mb::info);
      return envOutcome::restartNeeded;
    }
  }

  // The shared ending for a download that failed or whose signature was refused: it logs, deletes
  // the file, tells the user and gives the value to return.
  auto downloadFailed = [&](const std::string& logPrefix, const std::filesystem::path& file, const std::string& err) {
    s.log(logPrefix + err);
    removeFile(file);
    s.box("运行环境下载失败,请检查网络后重新打开程序\n" + err, boxTitle, mb::error);
    return envOutcome::failed;
  };

  if (!missingVc) {
    s.log("环境: VC++ 运行库已安装,跳过下载");
  } else {
    s.log("环境: 开始下载 VC++ 运行库");
    const auto file = s.exeDir / fmt::format(".env_vc_{}.exe", s.pid);
    const auto d = s.download(s.downloadBase + "/ostra/VC_redist.x64.exe", file, "Ostrakit 正在下载 VC++ 运行库");
    if (d.error) return downloadFailed("环境: VC++ 运行库下载失败: ", file, *d.error);
    // A downloaded installer runs only with a valid code signature.
    if (const auto bad = s.verifyCode(file)) return downloadFailed("环境: VC++ 运行库下载失败: ", file, *bad);
    s.log("环境: VC++ 运行库下载完成,静默安装中");
    const auto r = runInstallerBusyRetry(s, "VC++ 运行库", pathText(file), "正在安装 VC++ 运行库,请稍候...",
                                         {"/install", "/quiet", "/norestart"});
    // Deleted before the result is looked at, so neither outcome leaves the installer behind.
    removeFile(file);
    // 1638 means another version is already installed, which is good enough. 3010 also passes, and
    // unlike with the patches the run goes on without asking for a restart.
    if (r.error && r.code != otherVersionCode && r.code != restartCode) {
      s.log(fmt::format("环境: VC++ 运行库安装失败 code={}(0x{:08X}) err={}", r.code, r.code, errText(r.error)));
      const std::string reason =
          r.code == busyCode ? "原因: 系统仍在安装其他更新或程序\n请等它装完或重启电脑后重新打开本程序\n\n" : "";
      const std::string text = fmt::format(
          "VC++ 运行库安装失败(代码 {} / 0x{:08X})\n\n{}详细日志已保存:\n{}\n\n点击[是]打开日志所在文件夹,\n"
          "把日志文件发给技术客服远程排查",
          r.code, r.code, reason, pathText(s.logPath));
      if (s.box(text, boxTitle, mb::question) == mb::idYes) s.openLogFolder();
      return envOutcome::failed;
    }
    s.log(fmt::format("环境: VC++ 运行库安装完成 code={}", r.code));
  }

  s.log("环境: 开始下载界面运行组件");
  const auto cab = s.exeDir / fmt::format(".env_webview2_{}.cab", s.pid);
  const auto d = s.download(s.downloadBase + "/ostra/Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64.cab",
                            cab, "Ostrakit 正在下载界面运行组件");
  if (d.error) return downloadFailed("环境: 界面运行组件下载失败: ", cab, *d.error);
  s.log("环境: 界面运行组件下载完成,解压中");
  // expand.exe unpacks every file of the cabinet into the program's folder, where fixedRuntimeDir
  // looks again below. It is not a Windows Installer package, so the busy retry is not used.
  const auto r = runInstallerSilent(s, "expand.exe", "正在解压界面运行组件,请耐心等待(约1-3分钟)...",
                                    {"-F:*", pathText(cab), pathText(s.exeDir)});
  removeFile(cab);
  if (r.error) {
    s.log(fmt::format("环境: 界面运行组件解压失败 code={} err={}", r.code, *r.error));
    s.box("界面运行组件解压失败\n\n请重新打开程序重试,如仍失败请联系技术客服", boxTitle, mb::error);
    return envOutcome::failed;
  }
  // The unpacked runtime is used only with a valid code signature on its executable.
  const auto dir = s.probe.fixedRuntimeDir();
  const auto exe = dir.empty() ? dir : runtimeExecutableIn(dir);
  // The order matters: the signature is checked only when an executable was found. A missing
  // folder, a missing executable and a refused signature all end with the same message.
  if (dir.empty() || exe.empty() || s.verifyCode(exe)) {
    s.log("环境: 解压完成但未找到运行组件目录");
    s.box("界面运行组件解压异常\n\n请重新打开程序重试,如仍失败请联系技术客服", boxTitle, mb::error);
    return envOutcome::failed;
  }
  // Set only after the signature check, so a refused runtime is never handed to the loader in this
  // run.
  s.setEnv(runtimeVar, pathText(dir));
  s.log("环境: 界面运行组件就绪(免安装版) " + pathText(dir.filename()));
  return envOutcome::ready;
}
