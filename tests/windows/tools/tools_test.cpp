// Tool management on Win32 under Wine with real processes: running copies
// found by toolhelp and file identity, closed with WM_CLOSE or ended, the
// launch route's CreateProcessW quoting read back by the tool, the
// Internet-settings proxy from the registry with a real proxy, and the
// one-step replace of a main file that is held open.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/httprecord.h"
#include "common/testserver.h"
#include "common/testtool.h"
#include "common/zipfixture.h"
#include "net/proxy.h"
#include "os/paths.h"
#include "os/utf16_win.h"
#include "tools/downloadroutes.h"
#include "tools/downloadstate.h"
#include "tools/folderlock.h"
#include "tools/launch.h"
#include "tools/running.h"
#include "tools/tooldownload.h"
#include "tools/toolfiles.h"
#include "tools/toolmanifest.h"
#include "tools/toolpath.h"
#include "tools/unzip.h"

using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// The current user's Internet settings, restored at the end.
struct internetSettings {
  static constexpr const wchar_t* keyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  HKEY key = nullptr;
  internetSettings() {
    RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    clear();
  }
  ~internetSettings() {
    clear();
    RegCloseKey(key);
  }
  void clear() {
    RegDeleteValueW(key, L"ProxyEnable");
    RegDeleteValueW(key, L"ProxyServer");
  }
  void set(std::optional<DWORD> enable, std::optional<std::string> server) {
    clear();
    if (enable) RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*enable), sizeof(DWORD));
    if (server) {
      const std::wstring w = widen(*server);
      RegSetValueExW(key, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                     static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
    }
  }
};

json call(void (*handler)(const httpRequest&, httpResponse&), const json& body) {
  httpRequest req;
  req.body = body.dump();
  httpResponse res;
  handler(req, res);
  return json::parse(res.body);
}

// Runs a Unix program through Wine's start of native programs, without waiting.
void startUnix(const std::string& command) {
  std::wstring cmd = L"Z:\\bin\\sh -c \"" + widen(command) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

// Debian's tinyproxy, started as a native program beside Wine.
struct tinyProxy {
  std::string unixDir;
  int port = 0;
  tinyProxy() {
    std::random_device rd;
    unixDir = "/tmp/ostrakit-wine-proxy-" + std::to_string(rd());
    const std::filesystem::path dir = "Z:" + unixDir;
    std::filesystem::create_directories(dir);
    {
      testServer probe;  // a port that is free now
      port = probe.port();
    }
    std::ofstream(dir / "tp.conf", std::ios::binary) << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
                                   << "PidFile \"" << unixDir << "/tp.pid\"\nLogFile \"" << unixDir << "/tp.log\"\n"
                                   << "ViaProxyName \"ostrakit-test-proxy\"\n";
    // Ends by itself after two minutes should the test not end it.
    startUnix("exec timeout 120 tinyproxy -d -c " + unixDir + "/tp.conf");
    for (int i = 0; i < 250 && !accepting(); ++i) Sleep(20);
  }
  ~tinyProxy() {
    startUnix("kill $(cat " + unixDir + "/tp.pid); sleep 0.2; rm -rf " + unixDir);
  }
  bool accepting() const {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(0, 200000);
    return static_cast<bool>(c.Get("/"));
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port); }
};

}  // namespace

TEST(WinTools, SystemProxyReadsTheInternetSettings) {
  internetSettings settings;
  struct row {
    std::optional<DWORD> enable;
    std::optional<std::string> server;
    std::string proxy;
  };
  const row rows[] = {
      {1, "proxy.lan:3128", "http://proxy.lan:3128"},
      {1, "https=s.lan:443;HTTP=h.lan:8080;ftp=f.lan:21", "http://h.lan:8080"},
      {1, "https=s.lan:443", ""},
      {0, "proxy.lan:3128", ""},
      {std::nullopt, "proxy.lan:3128", ""},
      {1, "", ""},
      {1, std::nullopt, ""},
  };
  for (const auto& r : rows) {
    settings.set(r.enable, r.server);
    EXPECT_EQ(systemProxy(), r.proxy) << r.server.value_or("(none)");
  }
}

TEST(WinTools, DownloadFallsBackToTheInternetSettingsProxy) {
  testServer server;
  server.server().Get("/map.exe", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Via").find("ostrakit-test-proxy") == std::string::npos) {
      res.status = 403;
      return;
    }
    res.set_content("via proxy", "application/octet-stream");
  });
  internetSettings settings;
  scratchDir shell;
  dlState direct;
  const toolJob job{.toolKey = "map", .url = server.base() + "/map.exe", .installDir = "Tools\\Map", .exePath = "map.exe"};
  auto got = downloadInstall(job, direct, shell.path);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "下载失败 HTTP 403");

  tinyProxy proxy;
  ASSERT_TRUE(proxy.accepting()) << "tinyproxy did not start";
  settings.set(1, "ftp=f.lan:21;http=" + proxy.address());
  dlState viaProxy;
  got = downloadInstall(job, viaProxy, shell.path);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(readWhole(shell.path / "Tools" / "Map" / "map.exe"), "via proxy");
  EXPECT_EQ(viaProxy.phase, "data");
}

TEST(WinTools, HeldMainFileIsNotLostByAnUpdate) {
  testServer server;
  server.server().Get("/map.exe", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("new version", "application/octet-stream");
  });
  scratchDir shell;
  const auto target = shell.path / "Tools" / "Map" / "map.exe";
  std::filesystem::create_directories(target.parent_path());
  std::ofstream(target) << "old version";
  // Held open the way a running program holds its file: no sharing of delete.
  HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  dlState state;
  const auto got = downloadInstall(
      {.toolKey = "map", .url = server.base() + "/map.exe", .installDir = "Tools/Map", .exePath = "map.exe"}, state,
      shell.path);
  CloseHandle(held);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "工具正在运行导致无法替换,请先关闭工具窗口再点击下载");
  EXPECT_EQ(readWhole(target), "old version");
  EXPECT_FALSE(std::filesystem::exists(target.parent_path() / ".download_tmp"));
}

// Two tools whose folders are one folder spelled otherwise take turns on its
// temporary file.
TEST(WinTools, FolderLocksFollowWindowsPathRules) {
  folderLockTable locks;
  const auto shared = locks.forFolder("C:\\S\\Tools\\Shared");
  EXPECT_EQ(locks.forFolder("c:/s/tools/SHARED/"), shared);
  EXPECT_NE(locks.forFolder("C:\\S\\Tools\\Map"), shared);
}

TEST(WinTools, RunningCopiesAreFoundClosedAndEnded) {
  toolFolder folder;
  const auto exe = installTestTool(folder.path / "a", "tool.exe");
  std::filesystem::create_directories(folder.path / "b");
  std::filesystem::create_hard_link(exe, folder.path / "b" / "tool.exe");  // the same file, spelled otherwise
  processReaper reaper;
  const auto pid = startProcess(exe, {});
  ASSERT_TRUE(pid);
  reaper.pids.push_back(*pid);
  ASSERT_EQ(waitToolRuns(exe).size(), 1u);

  const std::string path = pathText(exe);
  std::string upper = path;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  const std::string linked = pathText(folder.path / "b" / "tool.exe");
  EXPECT_EQ(runningInstances(path), (instanceList{*pid}));
  EXPECT_EQ(runningInstances(upper), (instanceList{*pid}));
  EXPECT_EQ(runningInstances(linked), (instanceList{*pid}));
  EXPECT_EQ(runningPIDsByPath(upper), (instanceList{*pid}));
  EXPECT_TRUE(runningPIDsByPath(linked).empty());
  EXPECT_GE(processCountByName("TOOL.EXE"), 1);
  const std::string self = pathText(*processImagePath(currentProcessId()));
  const auto mine = runningInstances(self);
  EXPECT_EQ(std::find(mine.begin(), mine.end(), currentProcessId()), mine.end());

  // The visible window closes on WM_CLOSE, well before the forced end.
  for (int i = 0; i < 100 && postCloseToWindows(*pid) == 0; ++i) Sleep(50);
  EXPECT_EQ(waitPidsExit({*pid}, 5s), 0u);

  // A copy without a window gets no close message and is ended by force.
  SetEnvironmentVariableA("OSTRAKIT_TESTTOOL_HIDDEN", "1");
  const auto hidden = startProcess(exe, {});
  SetEnvironmentVariableA("OSTRAKIT_TESTTOOL_HIDDEN", nullptr);
  ASSERT_TRUE(hidden) << hidden.error().code << " " << hidden.error().text;
  reaper.pids.push_back(*hidden);
  ASSERT_EQ(waitToolRuns(exe, 2).size(), 2u);
  EXPECT_EQ(closeRunningByAction(path), closeOutcome::closed);
  EXPECT_TRUE(runningInstances(path).empty());
  const auto lines = logLinesWith("box_debug.log", "实例 " + std::to_string(*hidden) + " ");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "启动工具: 请求实例 " + std::to_string(*hidden) + " 关闭(已向 0 个窗口发送关闭消息)");
  EXPECT_EQ(lines[1], "启动工具: 实例 " + std::to_string(*hidden) + " 未自行退出, 强制结束");
}

TEST(WinTools, LaunchQuotesTheArgumentsForTheTool) {
  toolFolder folder;
  const auto exe = installTestTool(folder.path / "bin dir", "地图编辑器.exe");
  processReaper reaper;
  const json reply = call(handleToolLaunch, json{{"dir", folder.dir}, {"exe", "bin dir/地图编辑器.exe"},
                                                  {"args_template", "say\"hi\" C:\\end\\ 密码 {x}"},
                                                  {"action", "new"}});
  EXPECT_EQ(reply, (json{{"ok", true}, {"msg", "已启动"}}));
  const auto runs = waitToolRuns(exe);
  ASSERT_EQ(runs.size(), 1u);
  reaper.pids.push_back(runs[0]["pid"].get<std::uint32_t>());
  EXPECT_EQ(runs[0]["args"], json({"say\"hi\"", "C:\\end\\", "密码", "{x}"}));
  EXPECT_EQ(std::filesystem::path(pathFromText(runs[0]["cwd"].get<std::string>())), folder.path / "bin dir");

  // A main file cut short asks the page to download the tool again.
  killPIDs(reaper.pids);
  waitPidsExit(reaper.pids, 5s);
  std::filesystem::resize_file(exe, 4000);
  EXPECT_EQ(call(handleToolLaunch, json{{"dir", folder.dir}, {"exe", "bin dir/地图编辑器.exe"}, {"action", "new"}}),
            (json{{"ok", false}, {"corrupt", true}, {"msg", "工具文件已损坏,请重新下载"}}));
}

TEST(WinTools, ArchiveEntriesStayInsideTheToolFolder) {
  scratchDir dir;
  const auto zip = dir.path / pathFromText("包.zip");
  ASSERT_TRUE(writeZip(zip, {{"地图\\编辑器.exe", "program"},
                             {"\\lead\\x.txt", "lead"},
                             {"..\\outside.txt", "escape"},
                             {"C:\\outside2.txt", "escape"},
                             {"C:outside3.txt", "escape"},
                             {"tool.exe:stream", "escape"},
                             {"a\xEF\xBC\x8F" "b.txt", "escape"}}));
  const auto folder = dir.path / "tool";
  ASSERT_TRUE(unzipTo(zip, folder));
  EXPECT_EQ(readWhole(folder / pathFromText("地图") / pathFromText("编辑器.exe")), "program");
  EXPECT_EQ(readWhole(folder / "lead" / "x.txt"), "lead");
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::recursive_directory_iterator(dir.path)) ++count;
  EXPECT_EQ(count, 6u);  // 包.zip, tool, 地图, 编辑器.exe, lead, x.txt
}

// The names a tool's folder may not take, as Windows itself reads them: each
// refused spelling below does reach the shell's own file on this system
// (case, trailing dots and blanks, the short name), or names a stream or a
// drive; the tool folder rules refuse them all, and a plain folder passes.
TEST(WinTools, ToolFoldersCannotReachTheShellsOwnFiles) {
  scratchDir base;
  std::ofstream(base.path / "Ostrakit.exe") << "the shell";
  std::filesystem::create_directories(base.path / "posters");
  std::filesystem::create_directories(base.path / "Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64");
  const auto reaches = [&](const std::string& name, const char* owned) {
    const auto a = GetFileAttributesW((base.path / widen(name)).c_str());
    const auto b = GetFileAttributesW((base.path / owned).c_str());
    return a != INVALID_FILE_ATTRIBUTES && a == b;
  };
  wchar_t shortName[MAX_PATH] = {};
  GetShortPathNameW((base.path / "Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64").c_str(), shortName, MAX_PATH);
  const std::string shortRuntime = pathText(std::filesystem::path(shortName).filename());

  struct row {
    std::string dir;
    const char* owned;  // the shell's file the name reaches here, or nullptr
  } rows[] = {
      {"OSTRAKIT.EXE", "Ostrakit.exe"},
      {"Ostrakit.exe.", "Ostrakit.exe"},
      {"Ostrakit.exe  ", "Ostrakit.exe"},
      {"Ostrakit.exe. .", "Ostrakit.exe"},
      {"POSTERS", "posters"},
      {"posters.", "posters"},
      {shortRuntime, "Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64"},
      {"microsoft.webview2.fixedversionruntime.109.0.1518.78.x64", "Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64"},
      {"Tools:evil", nullptr},
      {"Tools::$DATA", nullptr},
      {"C:\\Tools", nullptr},
      {".", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.dir);
    if (r.owned) EXPECT_TRUE(reaches(r.dir, r.owned)) << "the system reads this name as the shell's own";
    EXPECT_TRUE(toolFolderProblemIn(base.path, r.dir, "x.exe", "Ostrakit.exe", {}));
  }
  EXPECT_TRUE(shortRuntime.find('~') != std::string::npos) << shortRuntime;
  EXPECT_FALSE(toolFolderProblemIn(base.path, "Tools\\Map", "map.exe", "Ostrakit.exe", {}));
}

// A tool's file list under Windows path rules: written by the install, the
// check finds a changed file, a shared file is known whatever its letter case,
// and a file held open is not lost from the list by the uninstall.
TEST(WinTools, FileListRepairCheckAndUninstall) {
  testServer server;
  std::map<std::string, std::string> zips;
  for (const auto& [name, entries] : std::map<std::string, std::vector<zipEntry>>{
           {"a", {{"A.exe", "tool a"}, {"Common\\Lib.dll", "lib"}, {"a-data/x.txt", "x"}}},
           {"b", {{"B.exe", "tool b"}, {"common/lib.dll", "lib"}}}}) {
    scratchDir d;
    writeZip(d.path / "z.zip", entries);
    zips[name] = readWhole(d.path / "z.zip");
  }
  server.server().Get(R"(/(a|b)\.zip)", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_content(zips[req.matches[1]], "application/zip");
  });
  scratchDir shell;
  for (const char* key : {"a", "b"}) {
    dlState state;
    const auto got = downloadInstall({.toolKey = key, .url = server.base() + "/" + key + ".zip", .installDir = "Tools\\Shared",
                                      .exePath = std::string(1, static_cast<char>(std::toupper(key[0]))) + ".exe"},
                                     state, shell.path);
    ASSERT_TRUE(got) << got.error();
  }
  const auto folder = shell.path / "Tools" / "Shared";
  const auto a = readManifest(folder, "a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->files.size(), 3u);
  EXPECT_TRUE(damagedFiles(folder, *a).empty());
  std::ofstream(folder / "a-data" / "x.txt", std::ios::binary | std::ios::trunc) << "y";
  EXPECT_EQ(damagedFiles(folder, *a), (std::vector<std::string>{"a-data/x.txt"}));

  // A.exe is held the way a running program holds its file.
  HANDLE held = CreateFileW((folder / "A.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto r = uninstallFiles(folder, "a", "A.exe");
  CloseHandle(held);
  EXPECT_EQ(r.shared, 1);  // Common\Lib.dll is b's common/lib.dll
  EXPECT_EQ(r.removed, 1);
  EXPECT_EQ(r.failed, (std::vector<std::string>{"A.exe"}));
  EXPECT_TRUE(std::filesystem::exists(folder / "common" / "lib.dll"));
  ASSERT_TRUE(readManifest(folder, "a"));
  EXPECT_EQ(readManifest(folder, "a")->files.size(), 1u);
  // Once it is free, a second uninstall takes it.
  r = uninstallFiles(folder, "a", "A.exe");
  EXPECT_EQ(r.removed, 1);
  EXPECT_FALSE(readManifest(folder, "a"));
  r = uninstallFiles(folder, "b", "B.exe");
  EXPECT_EQ(r.removed, 2);
  EXPECT_TRUE(r.folderGone);
}

// A cancel stops the transfer and keeps its part; the next download asks for
// the rest only. Then the uninstall of the running tool is refused until the
// user lets it close the tool.
TEST(WinTools, CancelResumesAndUninstallClosesTheRunningTool) {
  const std::string body = readWhole(testToolBuild());
  const std::size_t part = body.size() / 4;
  std::atomic<bool> stop{false};
  std::atomic<int> served{0};
  std::vector<std::string> ranges;
  std::mutex m;
  testServer server;
  server.server().Get("/tool.exe", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(m);
      ranges.push_back(req.get_header_value("Range"));
    }
    const bool first = served++ == 0;
    res.set_content_provider(body.size(), "application/octet-stream",
                             [&, first](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               if (first && offset >= part) {
                                 // Hold the rest back until the client goes or the test ends.
                                 for (int i = 0; i < 1000 && !stop && sink.is_writable(); ++i) Sleep(10);
                                 return false;
                               }
                               const std::size_t n = std::min(length, first ? part - offset : std::size_t{65536});
                               return sink.write(body.data() + offset, n);
                             });
  });
  toolFolder folder;
  const json request{{"tool_key", "win-cancel"}, {"url", server.base() + "/tool.exe"}, {"install_dir", folder.dir},
                     {"exe_path", "tool.exe"}};
  ASSERT_EQ(call(handleToolDownload, request), (json{{"ok", true}}));
  std::shared_ptr<dlState> state;
  for (int i = 0; i < 500; ++i) {
    state = toolDownloadState("win-cancel");
    if (state && state->writtenNow() >= static_cast<long long>(part)) break;
    Sleep(10);
  }
  ASSERT_TRUE(shellDownloadStates().cancel("win-cancel"));
  for (int i = 0; i < 500 && state->progress()["downloading"] == true; ++i) Sleep(10);
  stop = true;
  EXPECT_EQ(state->progress()["cancelled"], true);
  EXPECT_EQ(std::filesystem::file_size(folder.path / ".download_tmp"), part);
  ASSERT_EQ(call(handleToolDownload, request), (json{{"ok", true}}));
  state = toolDownloadState("win-cancel");
  for (int i = 0; i < 1000 && state->progress()["downloading"] == true; ++i) Sleep(10);
  ASSERT_EQ(state->progress()["done"], true) << state->progress().dump();
  EXPECT_EQ(readWhole(folder.path / "tool.exe"), body);
  {
    std::lock_guard lock(m);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[1], "bytes=" + std::to_string(part) + "-");
  }

  processReaper reaper;
  const auto pid = startProcess(folder.path / "tool.exe", {});
  ASSERT_TRUE(pid);
  reaper.pids.push_back(*pid);
  ASSERT_EQ(waitToolRuns(folder.path / "tool.exe").size(), 1u);
  json target{{"tool_key", "win-cancel"}, {"install_dir", folder.dir}, {"exe_path", "tool.exe"}};
  EXPECT_EQ(call(handleToolUninstall, target), (json{{"ok", false}, {"running", true}, {"msg", "工具正在运行"}}));
  target["close"] = true;
  const json done = call(handleToolUninstall, target);
  EXPECT_EQ(done["ok"], true) << done.dump();
  EXPECT_EQ(done["listed"], true);  // the plain file's install wrote its list
  EXPECT_EQ(done["removed"], 1);
  EXPECT_FALSE(std::filesystem::exists(folder.path / "tool.exe"));
}

namespace {
// A symbolic link at `link` naming `target`, made on the Unix side: Wine's
// CreateSymbolicLinkW does nothing and it has no reparse points, but it
// follows a Unix link as Windows follows a symbolic link, so the unpacker
// meets the same trap.
bool plantUnixLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  using unixNameFn = char* (*)(const wchar_t*);
  const auto unixName =
      reinterpret_cast<unixNameFn>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (!unixName) return false;
  std::wstring cmd = L"ln -s \"" + widen(unixName(target.c_str())) + L"\" \"" + widen(unixName(link.c_str())) + L"\"";
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(L"Z:\\bin\\ln", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // Wine does not wait for a Unix process: wait for the link to appear.
  for (int i = 0; i < 250; ++i, Sleep(20))
    if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  return false;
}
}  // namespace

TEST(WinTools, ALinkAtAnEntrysTargetIsReplacedNotWrittenThrough) {
  scratchDir dir;
  const auto zip = dir.path / "t.zip";
  ASSERT_TRUE(writeZip(zip, {{"tool.exe", "program"}}));
  const auto folder = dir.path / "tool";
  std::filesystem::create_directories(folder);
  const auto outside = dir.path / "outside.txt";
  std::ofstream(outside) << "outside";
  const auto link = folder / "tool.exe";
  ASSERT_TRUE(plantUnixLink(outside, link));
  ASSERT_EQ(readWhole(link), "outside");  // an ordinary open follows it
  ASSERT_TRUE(unzipTo(zip, folder));
  EXPECT_EQ(readWhole(outside), "outside");
  EXPECT_EQ(readWhole(link), "program");
}
