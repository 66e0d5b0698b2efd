#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "bootstrap/envsetup.h"
#include "common/fakedialog.h"
#include "os/msgbox.h"
#include "os/paths.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr unsigned long pid = 4242;
const std::string base = "http://dl.test";

struct boxShown {
  std::string text, title;
  unsigned flags;
};

// A machine for the installation flow: what the probes answer, what each
// installer exits with, which downloads fail, how long other installers run.
// Everything the flow does is recorded.
struct fakeMachine {
  bool evergreen = false, win61 = false, sp1 = true, vc = true, admin = true;
  std::vector<std::string> patches;  // installed KB identifiers
  fs::path runtimeDir;               // a runtime folder already there
  fs::path namedDir;                 // the folder the loader's variable names
  bool expandMakesRuntime = true, runtimeSigned = true, vcSigned = true;
  std::map<std::string, std::deque<std::uint32_t>> exits;  // installer base name → exit codes in turn
  std::map<std::string, std::string> downloadErrors;       // download path → error
  int wusaRunning = 0;            // other patch installers; they end after `wusaEndsAfter`
  std::chrono::milliseconds wusaEndsAfter = std::chrono::hours(1);
  std::vector<int> boxAnswers;    // answers of the Yes/No boxes in turn (default Yes)

  fs::path dir;
  fakeDialogs dialogs;
  std::chrono::milliseconds clock{0};
  std::vector<std::string> log, runs, downloads, probed;
  std::vector<boxShown> boxes;
  std::map<std::string, std::string> env;
  int logFolderOpened = 0;

  envSeams seams() {
    envSeams s;
    s.probe.logEnvSnapshot = [this] { log.push_back("snapshot"); };
    s.probe.webview2Installed = [this] { probed.push_back("evergreen"); return evergreen; };
    s.probe.namedRuntimeDir = [this] { probed.push_back("named"); return namedDir; };
    s.probe.fixedRuntimeDir = [this] { probed.push_back("runtime"); return runtimeDir; };
    s.probe.isWin61 = [this] { probed.push_back("win61"); return win61; };
    s.probe.sp1Installed = [this] { return sp1; };
    s.probe.vcRedistInstalled = [this] { probed.push_back("vc"); return vc; };
    s.probe.isAdmin = [this] { probed.push_back("admin"); return admin; };
    s.probe.kbInstalled = [this](const std::string& kb) {
      probed.push_back(kb);
      return std::find(patches.begin(), patches.end(), kb) != patches.end();
    };
    s.exeDir = dir;
    s.pid = pid;
    s.downloadBase = base;
    s.newDialog = [this] { return dialogs.make(); };
    s.pump = [] {};
    s.now = [this] { return clock; };
    // Short polls also give the installer's waiting task a moment of real time.
    s.sleep = [this](std::chrono::milliseconds d) {
      clock += d;
      if (d < 1s) std::this_thread::sleep_for(1ms);
    };
    s.log = [this](const std::string& line) { log.push_back(line); };
    s.box = [this](const std::string& text, const std::string& title, unsigned flags) {
      boxes.push_back({text, title, flags});
      if (flags != mb::question) return mb::idOk;
      if (boxAnswers.empty()) return mb::idYes;
      const int a = boxAnswers.front();
      boxAnswers.erase(boxAnswers.begin());
      return a;
    };
    s.openLogFolder = [this] { ++logFolderOpened; };
    s.logPath = dir / "update_debug.log";
    s.download = [this](const std::string& url, const fs::path& dest, const std::string& title) -> downloadOutcome {
      const std::string path = url.substr(base.size());
      downloads.push_back(path + " → " + pathText(dest.filename()) + " (" + title + ")");
      std::ofstream(dest) << "partial";
      if (auto e = downloadErrors.find(path); e != downloadErrors.end()) return {7, e->second};
      return {7, std::nullopt};
    };
    s.verifyCode = [this](const fs::path& p) -> std::optional<std::string> {
      const bool ok = p.filename() == "msedgewebview2.exe" ? runtimeSigned : vcSigned;
      return ok ? std::nullopt : std::optional<std::string>("数字签名校验失败(0x800B0100)");
    };
    s.startProgram = [this](const std::string& program, const std::vector<std::string>& args)
        -> std::expected<programWaiter, std::string> {
      const std::string name = pathText(pathFromText(program).filename());
      std::string line = name;
      for (const auto& a : args) line += " " + (a.starts_with(pathText(dir)) ? pathText(pathFromText(a).filename()) : a);
      runs.push_back(line);
      std::uint32_t code = 0;
      auto& q = exits[name.starts_with(".env_vc_") ? "vc" : name];
      if (!q.empty()) {
        code = q.front();
        if (q.size() > 1) q.pop_front();
      }
      if (name == "expand.exe" && code == 0 && expandMakesRuntime) {
        fs::create_directories(dir / "Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64");
        std::ofstream(dir / "Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64" / "msedgewebview2.exe") << "x";
        runtimeDir = dir / "Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64";
      }
      return programWaiter([code] {
        programOutcome o;
        if (code) {
          o.exitCode = code;
          o.error = fmt::format("exit status {}", code);
        }
        return o;
      });
    };
    s.processCountByName = [this](const std::string& name) {
      return name == "wusa.exe" && clock < wusaEndsAfter ? wusaRunning : 0;
    };
    s.setEnv = [this](const std::string& n, const std::string& v) { env[n] = v; };
    return s;
  }

  bool logHas(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  std::vector<std::string> logWith(const std::string& part) const {
    std::vector<std::string> out;
    for (const auto& l : log)
      if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
  }
};

class EnvFlow : public ::testing::Test {
 protected:
  // A folder of this process's own: ctest runs the tests of this fixture side by
  // side, each in a process of its own.
  void SetUp() override {
    std::random_device rd;
    dir = fs::temp_directory_path() / fmt::format("ostrakit-env-{}-{}", rd(), rd());
    m.dir = dir;
    fs::remove_all(m.dir);
    fs::create_directories(m.dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  fakeMachine m;
};

const std::string runtimeLine = "  · 界面运行组件 (约 200MB,免安装)";
std::string consent(const std::string& list) {
  return "首次在本机运行需要安装运行环境\n\n检测到缺少以下组件(已装的自动跳过):\n\n" + list +
         "\n\n点击 [是] 立即自动下载并安装\n期间请耐心等待,不要关闭程序\n\n安装系统补丁后可能要求重启电脑\n"
         "重启后重新打开程序会自动继续\n\n点击 [否] 退出程序";
}
const std::string wusa1 = "wusa.exe .env_kb4490628_4242.msu /quiet /norestart";
const std::string wusa2 = "wusa.exe .env_kb4474419_4242.msu /quiet /norestart";
const std::string vcRun = ".env_vc_4242.exe /install /quiet /norestart";
const std::string expandRun = "expand.exe -F:* .env_webview2_4242.cab";  // + the folder

}  // namespace

// The scenarios of the flow, each from a fresh machine: the outcome, what was
// installed in which order, and the boxes in the order shown.
TEST_F(EnvFlow, Scenarios) {
  struct scenario {
    const char* name;
    std::function<void(fakeMachine&)> setup;
    envOutcome outcome;
    std::vector<std::string> runs;        // installers, their local files by base name
    std::vector<std::string> boxTexts;    // every box in order (prefix match for the long ones)
    std::function<void(const fakeMachine&)> check;
  };
  const std::string win7 = "Win7 without both patches";
  auto win7Bare = [](fakeMachine& m) {
    m.win61 = true;
    m.vc = false;
  };
  const scenario cases[] = {
      {"Evergreen runtime installed", [](fakeMachine& m) { m.evergreen = true; }, envOutcome::ready, {}, {},
       [](const fakeMachine& m) {
         EXPECT_EQ(m.log, (std::vector<std::string>{"snapshot", "环境: WebView2 Evergreen 已安装,直接就绪"}));
         EXPECT_EQ(m.probed, std::vector<std::string>{"evergreen"});
       }},
      {"a runtime folder named for the loader", [](fakeMachine& m) { m.namedDir = "/opt/webview2"; }, envOutcome::ready,
       {}, {},
       [](const fakeMachine& m) {
         EXPECT_EQ(m.log, (std::vector<std::string>{"snapshot", "环境: 使用环境变量指定的界面运行组件 /opt/webview2"}));
         EXPECT_EQ(m.env.size(), 0u);
       }},
      {"fixed runtime folder beside the program",
       [](fakeMachine& m) { m.runtimeDir = m.dir / "Microsoft.WebView2.FixedVersionRuntime.120.0.1.1.x64"; },
       envOutcome::ready, {}, {},
       [](const fakeMachine& m) {
         EXPECT_TRUE(m.logHas("环境: 使用本地免安装界面运行组件 Microsoft.WebView2.FixedVersionRuntime.120.0.1.1.x64"));
         EXPECT_EQ(m.env.at("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), pathText(m.runtimeDir));
         EXPECT_TRUE(m.downloads.empty());
       }},
      {"Windows 7 without SP1", [](fakeMachine& m) { m.win61 = true; m.sp1 = false; }, envOutcome::failed, {},
       {"当前系统未安装 Service Pack 1\n\n系统补丁(KB4490628/KB4474419)要求 SP1 才能安装"},
       [](const fakeMachine& m) {
         EXPECT_TRUE(m.logHas("环境: Win7/2008R2 未装 SP1,KB 补丁装不上(先装 KB976932)"));
         EXPECT_EQ(m.boxes[0].flags, mb::error);
       }},
      {"Windows 10 with the VC++ runtime: only the runtime, no administrator needed",
       [](fakeMachine& m) { m.admin = false; }, envOutcome::ready, {expandRun}, {consent(runtimeLine)},
       [](const fakeMachine& m) {
         EXPECT_TRUE(m.logHas("环境: Win7/2008R2=false 缺KB4490628=false 缺KB4474419=false 缺VC++=false"));
         EXPECT_TRUE(m.logHas("环境: VC++ 运行库已安装,跳过下载"));
         EXPECT_EQ(std::count(m.probed.begin(), m.probed.end(), "admin"), 0);
         EXPECT_TRUE(m.logHas("环境: 界面运行组件就绪(免安装版) Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64"));
         EXPECT_FALSE(m.env.at("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER").empty());
         EXPECT_FALSE(fs::exists(m.dir / ".env_webview2_4242.cab"));
       }},
      {"Windows 10 without the VC++ runtime and without administrator rights",
       [](fakeMachine& m) { m.vc = false; m.admin = false; }, envOutcome::failed, {},
       {consent("  · VC++ 运行库 (约 25MB)\n" + runtimeLine), "安装运行环境需要管理员权限"},
       [](const fakeMachine& m) { EXPECT_TRUE(m.logHas("环境: 当前非管理员权限,提示提权后重试")); }},
      {"consent refused", [](fakeMachine& m) { m.boxAnswers = {mb::idNo}; }, envOutcome::failed, {},
       {consent(runtimeLine)}, [](const fakeMachine& m) { EXPECT_TRUE(m.logHas("环境: 用户拒绝安装,退出")); }},
      {"KB4490628 missing, installs with 0, the flow goes on",
       [](fakeMachine& m) { m.win61 = true; m.patches = {"KB4474419"}; }, envOutcome::ready, {wusa1, expandRun},
       {consent("  · 系统补丁 KB4490628 (约 2MB)\n" + runtimeLine)},
       [](const fakeMachine& m) {
         EXPECT_EQ(m.downloads[0],
                   "/ostra/windows6.1-kb4490628-x64.msu → .env_kb4490628_4242.msu (Ostrakit 正在下载系统补丁 KB4490628)");
         EXPECT_FALSE(fs::exists(m.dir / ".env_kb4490628_4242.msu"));
         EXPECT_TRUE(m.logHas("环境: KB4490628 安装结果 code=0(3010=需重启生效;2359302/0x8017CB17=系统已含,视为成功)"));
       }},
      {"KB4474419 missing", [](fakeMachine& m) { m.win61 = true; m.patches = {"KB4490628"}; }, envOutcome::ready,
       {wusa2, expandRun}, {consent("  · 系统补丁 KB4474419 (约 5MB)\n" + runtimeLine)}, {}},
      {"KB4490628 answers 3010: restart message, nothing more this run",
       [&](fakeMachine& m) { win7Bare(m); m.exits["wusa.exe"] = {3010}; }, envOutcome::restartNeeded, {wusa1},
       {consent("  · 系统补丁 KB4490628 (约 2MB)\n  · 系统补丁 KB4474419 (约 5MB)\n  · VC++ 运行库 (约 25MB)\n" +
                runtimeLine),
        "系统补丁 KB4490628 安装成功!\n\n需要重启电脑后生效\n\n重启后请重新打开 Ostrakit\n程序会自动继续安装剩余环境"},
       [](const fakeMachine& m) {
         EXPECT_EQ(m.boxes[1].flags, mb::info);
         EXPECT_TRUE(m.logHas("环境: KB4490628 需重启生效,提示用户重启"));
       }},
      {"wusa answers 2359302 and 0x8017CB17: already in the system, same run goes on",
       [&](fakeMachine& m) { win7Bare(m); m.exits["wusa.exe"] = {2359302, 0x8017CB17}; m.exits["vc"] = {0}; },
       envOutcome::ready, {wusa1, wusa2, vcRun, expandRun}, {"首次在本机运行"}, {}},
      {"the VC++ installer answers 1638: another version is there",
       [](fakeMachine& m) { m.vc = false; m.exits["vc"] = {1638}; }, envOutcome::ready, {vcRun, expandRun},
       {"首次在本机运行"},
       [](const fakeMachine& m) {
         EXPECT_TRUE(m.logHas("环境: VC++ 运行库安装完成 code=1638"));
         EXPECT_FALSE(fs::exists(m.dir / ".env_vc_4242.exe"));
       }},
      {"a VC++ installer without a valid code signature is not run",
       [](fakeMachine& m) { m.vc = false; m.vcSigned = false; }, envOutcome::failed, {},
       {"首次在本机运行", "运行环境下载失败,请检查网络后重新打开程序\n数字签名校验失败(0x800B0100)"},
       [](const fakeMachine& m) {
         EXPECT_TRUE(m.logHas("环境: VC++ 运行库下载失败: 数字签名校验失败(0x800B0100)"));
         EXPECT_FALSE(fs::exists(m.dir / ".env_vc_4242.exe"));
       }},
      {"KB4490628 answers 1618 seven times: six waits, then the 1618 message",
       [&](fakeMachine& m) { win7Bare(m); m.exits["wusa.exe"] = {1618}; m.boxAnswers = {mb::idYes, mb::idYes}; },
       envOutcome::failed, std::vector<std::string>(7, wusa1), {"首次在本机运行", "系统补丁 KB4490628 暂时无法安装(代码 1618)"},
       [](const fakeMachine& m) {
         std::vector<std::string> waits;
         for (const auto& l : m.logWith("安装器返回 1618")) waits.push_back(l.substr(l.find("第 ")));
         EXPECT_EQ(waits, (std::vector<std::string>{"第 1/6 次等待 20 秒后重试", "第 2/6 次等待 30 秒后重试",
                                                    "第 3/6 次等待 45 秒后重试", "第 4/6 次等待 60 秒后重试",
                                                    "第 5/6 次等待 90 秒后重试", "第 6/6 次等待 120 秒后重试"}));
         EXPECT_GE(m.clock, 365s);
         EXPECT_LT(m.clock, 367s);
         EXPECT_EQ(m.logWith("第 6 次重试退出").at(0),
                   "环境: KB4490628 第 6 次重试退出: code=1618(0x00000652) err=exit status 1618");
         EXPECT_TRUE(m.boxes[1].text.find(".env_kb4490628_4242.msu") != std::string::npos);
         EXPECT_EQ(m.boxes[1].flags, mb::question);
         EXPECT_EQ(m.logFolderOpened, 1);
         EXPECT_TRUE(fs::exists(m.dir / ".env_kb4490628_4242.msu"));  // kept for a manual installation
         // The waiting dialogs show the retry and the seconds waited so far.
         const auto& wait1 = m.dialogs.records[1];
         EXPECT_EQ(wait1.title, "Ostrakit 正在安装运行环境");
         EXPECT_EQ(wait1.cancelText, "请勿关闭程序,正在等待系统完成其他安装...");
         EXPECT_EQ(wait1.lines.front(), "系统正在安装其他更新或程序\n等待后自动重试(第 1/6 次,已等待 0 秒)...");
         EXPECT_EQ(wait1.lines.back(), "系统正在安装其他更新或程序\n等待后自动重试(第 1/6 次,已等待 19 秒)...");
         EXPECT_TRUE(wait1.stopped);
       }},
      {"Cancel during a busy wait: no more retries, the last 1618 decides",
       [&](fakeMachine& m) {
         win7Bare(m);
         m.exits["wusa.exe"] = {1618};
         m.boxAnswers = {mb::idYes, mb::idNo};
         m.dialogs.cancelWhen = [](const dialogRecord& d) {
           return d.cancelText.starts_with("请勿关闭程序") && d.cancelPolls > 3;
         };
       },
       envOutcome::failed, {wusa1}, {"首次在本机运行", "系统补丁 KB4490628 暂时无法安装(代码 1618)"},
       [](const fakeMachine& m) {
         EXPECT_TRUE(m.logHas("环境: 用户取消等待(已等待 3 秒)"));
         EXPECT_EQ(m.logFolderOpened, 0);
       }},
      {"wusa.exe still running after 600 s: the installation goes ahead",
       [](fakeMachine& m) { m.win61 = true; m.patches = {"KB4474419"}; m.wusaRunning = 1; }, envOutcome::ready,
       {wusa1, expandRun}, {"首次在本机运行"},
       [](const fakeMachine& m) {
         EXPECT_TRUE(m.logHas("环境: 检测到 1 个 wusa.exe 正在运行,等待其结束(最多 10 分钟)"));
         EXPECT_TRUE(m.logHas("环境: wusa 等待结束 用户取消=false 仍在运行=1"));
         EXPECT_GE(m.clock, 600s);
       }},
      {"another wusa.exe ends after 30 s", [](fakeMachine& m) {
         m.win61 = true; m.patches = {"KB4474419"}; m.wusaRunning = 2; m.wusaEndsAfter = 30s; },
       envOutcome::ready, {wusa1, expandRun}, {"首次在本机运行"},
       [](const fakeMachine& m) {
         EXPECT_TRUE(m.logHas("环境: wusa 等待结束 用户取消=false 仍在运行=0"));
         EXPECT_LT(m.clock, 32s);
       }},
      {"a patch installer failing otherwise: the general message",
       [&](fakeMachine& m) { win7Bare(m); m.exits["wusa.exe"] = {0x80070005}; m.boxAnswers = {mb::idYes, mb::idNo}; },
       envOutcome::failed, {wusa1},
       {"首次在本机运行", "系统补丁 KB4490628 安装失败(代码 2147942405 / 0x80070005)\n\n常见原因与解决"}, {}},
      {"the VC++ installer failing with 1618 after every retry",
       [](fakeMachine& m) { m.vc = false; m.exits["vc"] = {1618}; m.boxAnswers = {mb::idYes, mb::idNo}; },
       envOutcome::failed, std::vector<std::string>(7, vcRun),
       {"首次在本机运行", "VC++ 运行库安装失败(代码 1618 / 0x00000652)\n\n原因: 系统仍在安装其他更新或程序"},
       [](const fakeMachine& m) { EXPECT_FALSE(fs::exists(m.dir / ".env_vc_4242.exe")); }},
      {"a cancelled runtime download",
       [](fakeMachine& m) {
         m.downloadErrors["/ostra/Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64.cab"] = "已取消下载";
       },
       envOutcome::failed, {}, {"首次在本机运行", "运行环境下载失败,请检查网络后重新打开程序\n已取消下载"},
       [](const fakeMachine& m) {
         EXPECT_TRUE(m.logHas("环境: 界面运行组件下载失败: 已取消下载"));
         EXPECT_FALSE(fs::exists(m.dir / ".env_webview2_4242.cab"));
       }},
      {"a patch download failing", [](fakeMachine& m) {
         m.win61 = true; m.patches = {"KB4474419"};
         m.downloadErrors["/ostra/windows6.1-kb4490628-x64.msu"] = "服务器返回 HTTP 404(文件不存在或地址失效)"; },
       envOutcome::failed, {}, {"首次在本机运行", "系统补丁下载失败,请检查网络后重新打开程序\n服务器返回 HTTP 404(文件不存在或地址失效)"},
       [](const fakeMachine& m) { EXPECT_FALSE(fs::exists(m.dir / ".env_kb4490628_4242.msu")); }},
      {"unpacking fails", [](fakeMachine& m) { m.exits["expand.exe"] = {1}; }, envOutcome::failed, {expandRun},
       {"首次在本机运行", "界面运行组件解压失败\n\n请重新打开程序重试,如仍失败请联系技术客服"},
       [](const fakeMachine& m) { EXPECT_TRUE(m.logHas("环境: 界面运行组件解压失败 code=1 err=exit status 1")); }},
      {"the unpacked runtime's executable is not validly signed", [](fakeMachine& m) { m.runtimeSigned = false; },
       envOutcome::failed, {expandRun}, {"首次在本机运行", "界面运行组件解压异常\n\n请重新打开程序重试,如仍失败请联系技术客服"},
       [](const fakeMachine& m) {
         EXPECT_TRUE(m.logHas("环境: 解压完成但未找到运行组件目录"));
         EXPECT_EQ(m.env.count("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), 0u);
       }},
      {"unpacking leaves no runtime folder", [](fakeMachine& m) { m.expandMakesRuntime = false; }, envOutcome::failed,
       {expandRun}, {"首次在本机运行", "界面运行组件解压异常"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeMachine& machine = m;
    fs::remove_all(machine.dir);
    fs::create_directories(machine.dir);
    machine = fakeMachine{};
    machine.dir = dir;
    c.setup(machine);
    const auto seams = machine.seams();
    EXPECT_EQ(ensureWebView2EnvironmentWith(seams), c.outcome);
    std::vector<std::string> runs;
    for (const auto& r : machine.runs) runs.push_back(r.starts_with("expand.exe") ? r.substr(0, expandRun.size()) : r);
    EXPECT_EQ(runs, c.runs);
    ASSERT_EQ(machine.boxes.size(), c.boxTexts.size());
    for (std::size_t i = 0; i < c.boxTexts.size(); ++i) {
      EXPECT_TRUE(machine.boxes[i].text.starts_with(c.boxTexts[i])) << machine.boxes[i].text;
      EXPECT_EQ(machine.boxes[i].title, "运行环境安装");
    }
    if (c.check) c.check(machine);
    for (const auto& d : machine.dialogs.records) EXPECT_TRUE(d.stopped) << d.title;
  }
}

// Leftovers of an earlier run go only once the user agreed and the rights are there.
TEST_F(EnvFlow, LeftoversAreDeletedOnlyAfterConsentAndTheAdministratorCheck) {
  struct {
    const char* name;
    int answer;
    bool admin;
    bool deleted;
  } cases[] = {
      {"consent refused", mb::idNo, true, false},
      {"not an administrator", mb::idYes, false, false},
      {"agreed as administrator", mb::idYes, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.log.clear();
    m.vc = false;
    m.admin = c.admin;
    m.boxAnswers = {c.answer};
    std::ofstream(m.dir / ".env_kb4490628_17.msu") << "old";
    std::ofstream(m.dir / ".envelope") << "not ours";
    m.exits["vc"] = {0};
    ensureWebView2EnvironmentWith(m.seams());
    EXPECT_EQ(fs::exists(m.dir / ".env_kb4490628_17.msu"), !c.deleted);
    EXPECT_EQ(m.logHas("环境: 清理残留文件 .env_kb4490628_17.msu"), c.deleted);
    EXPECT_TRUE(fs::exists(m.dir / ".envelope"));
  }
}

// An installer that cannot start counts as failed with code 0; its dialog
// shows the status line and closes.
TEST_F(EnvFlow, InstallerThatCannotStart) {
  auto s = m.seams();
  s.startProgram = [](const std::string&, const std::vector<std::string>&) -> std::expected<programWaiter, std::string> {
    return std::unexpected(std::string("exec: \"expand.exe\": not found"));
  };
  const auto r = runInstallerSilent(s, "expand.exe", "正在解压", {"-F:*"});
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.error, "exec: \"expand.exe\": not found");
  EXPECT_EQ(m.log, std::vector<std::string>{"环境: 安装器启动失败 expand.exe: exec: \"expand.exe\": not found"});
  ASSERT_EQ(m.dialogs.records.size(), 1u);
  EXPECT_EQ(m.dialogs.records[0].title, "Ostrakit 正在安装运行环境");
  EXPECT_EQ(m.dialogs.records[0].cancelText, "正在安装,请勿关闭程序...");
  EXPECT_EQ(m.dialogs.records[0].lines, std::vector<std::string>{"正在解压"});
  EXPECT_TRUE(m.dialogs.records[0].stopped);
}

TEST(EnvProcesses, CountByImageNameIgnoresCase) {
  const std::vector<processEntry> list = {{1, "wusa.exe"}, {2, "WUSA.EXE"}, {3, "wusa.exe.bak"}, {4, "explorer.exe"}};
  EXPECT_EQ(processCountByName(list, "wusa.exe"), 2);
  EXPECT_EQ(processCountByName({}, "wusa.exe"), 0);
}

// A hung installer does not hold the start for ever, and Cancel stops it:
// either way the installer is ended, the run fails with its reason, and the
// log says which.
TEST_F(EnvFlow, HungInstallerIsEndedAfterItsLimitOrOnCancel) {
  struct row {
    const char* name;
    bool cancel;
    std::string error, logLine;
  };
  const row rows[] = {
      {"time limit", false, "安装超过 30 分钟仍未结束,已停止", "环境: 安装器超过 1800 秒未结束,结束安装器 expand.exe"},
      {"cancel", true, "已取消安装", "环境: 用户取消安装,结束安装器 expand.exe"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    m.log.clear();
    auto s = m.seams();
    s.sleep = [this](std::chrono::milliseconds) {
      m.clock += std::chrono::minutes(1);
      std::this_thread::sleep_for(1ms);
    };
    m.dialogs.cancelWhen = [cancel = r.cancel](const dialogRecord& d) { return cancel && d.cancelPolls >= 3; };
    auto ended = std::make_shared<std::promise<void>>();
    int ends = 0;
    s.startProgram = [&](const std::string&, const std::vector<std::string>&) -> std::expected<programWaiter, std::string> {
      auto gone = ended->get_future().share();
      return programWaiter(
          [gone] {
            gone.wait();
            return programOutcome{1, "exit status 1"};
          },
          [&ends, ended] {
            if (ends++ == 0) ended->set_value();
          });
    };
    const auto got = runInstallerSilent(s, "expand.exe", "正在解压", {"-F:*"});
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(got.error, r.error);
    EXPECT_NE(std::find(m.log.begin(), m.log.end(), r.logLine), m.log.end());
    EXPECT_EQ(m.log.back(), "环境: 安装器退出 expand.exe [-F:*]: " + r.error);
  }
}
