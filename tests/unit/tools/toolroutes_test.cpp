// The download, progress and launch routes as the page calls them, with the
// test tool as a real tool inside the shell folder (this test program's).
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdlib>
#include <random>

#include "base/httprecord.h"
#include "common/faultserver.h"
#include "common/testserver.h"
#include "common/testtool.h"
#include "local/credstore.h"
#include "os/paths.h"
#include "os/system.h"
#include "tools/downloadroutes.h"
#include "tools/downloadstate.h"
#include "tools/launch.h"
#include "tools/running.h"
#include "tools/tooldownload.h"
#include "tools/toolfiles.h"
#include "tools/toolmanifest.h"
#include "common/waitfor.h"

using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

json call(void (*handler)(const httpRequest&, httpResponse&), const json& body,
          const httpParams& query = {}) {
  httpRequest req;
  req.body = body.is_null() ? std::string("{not json") : body.dump();
  req.params = query;
  httpResponse res;
  handler(req, res);
  return json::parse(res.body);
}

json waitDone(const std::string& key) {
  for (int i = 0; i < 500; ++i) {
    const json p = call(handleToolDlProgress, json::object(), {{"tool_key", key}});
    if (!p["downloading"].get<bool>()) return p;
    std::this_thread::sleep_for(20ms);
  }
  return {};
}

// The remembered login lives in a private folder for these tests.
struct credHome {
  scratchDir home{"ostrakit-cred"};
  credHome() { ::setenv("XDG_CONFIG_HOME", home.path.c_str(), 1); }
  ~credHome() { ::unsetenv("XDG_CONFIG_HOME"); }
  void remember(const std::string& user, const std::string& password) {
    const auto r = credSaveReply(json{{"username", user}, {"password", password}, {"remember", true}}.dump(),
                                 credStoreDir(), [](std::string_view) {});
    ASSERT_EQ(r["ok"], true) << r.dump();
  }
};

// The test tool installed in `folder` as "tool", with one copy of it started
// outside the shell and running.
std::filesystem::path runningOutsideCopy(const toolFolder& folder, processReaper& reaper) {
  const auto exe = installTestTool(folder.path, "tool");
  const auto pid = startProcess(exe, {});
  EXPECT_TRUE(pid);
  if (pid) reaper.pids.push_back(*pid);
  EXPECT_EQ(waitToolRuns(exe).size(), 1u);
  return exe;
}

}  // namespace

TEST(ToolRoutes, DownloadRefusesBadRequestsAndReportsProgress) {
  for (const json& body : {json(nullptr), json{{"tool_key", "k"}, {"url", "http://x/"}, {"install_dir", "d"}},
                           json{{"tool_key", "k"}, {"url", "http://x/"}, {"install_dir", "a/../b"}, {"exe_path", "x"}},
                           json{{"tool_key", "k"}, {"url", "http://x/"}, {"install_dir", "d"}, {"exe_path", "x..y"}},
                           json{{"tool_key", 1}, {"url", "http://x/"}, {"install_dir", "d"}, {"exe_path", "x"}}})
    EXPECT_EQ(call(handleToolDownload, body), (json{{"ok", false}, {"msg", "参数错误"}})) << body.dump();
  // A tool may not replace the shell or anything it keeps beside itself.
  const std::string self = pathText(executablePath()->filename());
  for (const auto& [dir, exe] : std::vector<std::pair<std::string, std::string>>{
           {".", self}, {"./", "x"}, {"posters", "p.png"}, {self, "x"}, {"C:\\Tools", "x.exe"}}) {
    const json body{{"tool_key", "k"}, {"url", "http://x/"}, {"install_dir", dir}, {"exe_path", exe}};
    EXPECT_EQ(call(handleToolDownload, body), (json{{"ok", false}, {"msg", "参数错误"}})) << body.dump();
  }
  EXPECT_EQ(logLinesWith("box_debug.log", "工具下载拦截: dir=\".\" ").back(),
            "工具下载拦截: dir=\".\" exe=\"" + self + "\" 原因=不是工具目录下的子文件夹");
  EXPECT_EQ(call(handleToolDlProgress, json::object(), {{"tool_key", "never-downloaded"}}), (json{{"known", false}}));

  testServer server;
  std::atomic<bool> release{false};
  server.server().Get("/slow.exe", [&](const httplib::Request&, httplib::Response& res) {
    waitOrFail([&] { return release.load(); }, "the test to release the slow download", 60s);
    res.set_content("tool bytes", "application/octet-stream");
  });
  toolFolder folder;
  const json body{{"tool_key", "route-tool"}, {"url", server.base() + "/slow.exe"}, {"install_dir", folder.dir},
                  {"exe_path", "tool.exe"}};
  EXPECT_EQ(call(handleToolDownload, body), (json{{"ok", true}}));
  EXPECT_EQ(call(handleToolDownload, body), (json{{"ok", false}, {"msg", "正在下载中,请稍候"}}));
  const json during = call(handleToolDlProgress, json::object(), {{"tool_key", "route-tool"}});
  EXPECT_EQ(during["known"], true);
  EXPECT_EQ(during["downloading"], true);
  EXPECT_EQ(during["done"], false);
  release = true;
  const json after = waitDone("route-tool");
  EXPECT_EQ(after, (json{{"known", true}, {"downloading", false}, {"phase", "data"}, {"percent", 100},
                         {"total", 10}, {"written", 10}, {"done", true}, {"error", ""}, {"cancelled", false},
                         {"speed", after["speed"]}, {"eta", after["eta"]}}));
  EXPECT_EQ(readWhole(folder.path / "tool.exe"), "tool bytes");

  // An ended download is replaced by the next one; its failure is told in `error`.
  json again = body;
  again["url"] = server.base() + "/missing.exe";
  EXPECT_EQ(call(handleToolDownload, again), (json{{"ok", true}}));
  const json failed = waitDone("route-tool");
  EXPECT_EQ(failed["error"], "下载失败 HTTP 404");
  EXPECT_EQ(failed["done"], false);
  EXPECT_EQ(readWhole(folder.path / "tool.exe"), "tool bytes");
}

TEST(ToolRoutes, UpdateOfARunningToolIsRefusedUnlessForced) {
  testServer server;
  server.server().Get("/tool", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(readWhole(testToolBuild()), "application/octet-stream");
  });
  toolFolder folder;
  processReaper reaper;
  const auto exe = runningOutsideCopy(folder, reaper);
  ASSERT_EQ(reaper.pids.size(), 1u);
  const auto pid = reaper.pids[0];

  json body{{"tool_key", "update-tool"}, {"url", server.base() + "/tool"}, {"install_dir", folder.dir},
            {"exe_path", "tool"},         {"is_update", true}};
  EXPECT_EQ(call(handleToolDownload, body), (json{{"ok", false}, {"running", true}, {"msg", "工具正在运行"}}));
  EXPECT_FALSE(toolDownloadState("update-tool"));
  body["force"] = true;
  EXPECT_EQ(call(handleToolDownload, body), (json{{"ok", true}}));
  EXPECT_EQ(waitPidsExit({pid}, 2s), 0u);
  EXPECT_EQ(waitDone("update-tool")["done"], true);
  EXPECT_EQ(logLinesWith("box_debug.log", "工具更新前自动关闭: " ).back(),
            "工具更新前自动关闭: \"" + pathText(exe) + "\" 命中1个 结束1个");
}

TEST(ToolRoutes, LaunchFillsTheTemplateAndKeepsTheGate) {
  credHome cred;
  toolFolder folder;
  const auto exe = installTestTool(folder.path / "bin", "tool");
  processReaper reaper;
  const auto launch = [&](const std::string& action, const std::string& tmpl = "") {
    return call(handleToolLaunch, json{{"dir", folder.dir}, {"exe", "bin/tool"}, {"args_template", tmpl},
                                       {"name", "地图编辑器"}, {"action", action}});
  };
  const auto lastRun = [&](std::size_t n) {
    const auto runs = waitToolRuns(exe, n);
    EXPECT_EQ(runs.size(), n);
    if (runs.size() < n) return json();
    reaper.pids.push_back(runs.back()["pid"].get<std::uint32_t>());
    return runs.back();
  };

  EXPECT_EQ(call(handleToolLaunch, json{{"dir", folder.dir}, {"exe", "missing"}}),
            (json{{"ok", false}, {"msg", "工具尚未安装,自动下载功能即将上线,请联系管理员获取安装包"}}));
  EXPECT_EQ(call(handleToolLaunch, json(nullptr)), (json{{"ok", false}, {"msg", "参数错误"}}));

  // Without a remembered login the placeholders stay as written.
  EXPECT_EQ(launch("", "-u {username}  -p\t{password}"), (json{{"ok", true}, {"msg", "已启动"}}));
  json run = lastRun(1);
  EXPECT_EQ(run["args"], json({"-u", "{username}", "-p", "{password}"}));
  EXPECT_EQ(run["cwd"], pathText(folder.path / "bin"));

  // Within 3 s of a start the tool counts as not running: another copy starts.
  EXPECT_EQ(launch("")["ok"], true);
  lastRun(2);
  std::this_thread::sleep_for(3100ms);
  // After that the gate scans and finds the copies.
  EXPECT_EQ(launch(""), (json{{"ok", false}, {"running", true}, {"msg", "工具正在运行"}}));
  EXPECT_EQ(launch("whatever"), (json{{"ok", false}, {"running", true}, {"msg", "工具正在运行"}}));

  // "new" starts another copy regardless, with the login filled in; a
  // password with a blank becomes two arguments.
  cred.remember("gm_demo", "pass word");
  EXPECT_EQ(launch("new", "-u {username} -p {password} {username}")["ok"], true);
  run = lastRun(3);
  EXPECT_EQ(run["args"], json({"-u", "gm_demo", "-p", "pass", "word", "gm_demo"}));
  const auto started = logLinesWith("box_debug.log", "启动工具: \"" + pathText(exe) + "\" 参数个数=");
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(started.back(), "启动工具: \"" + pathText(exe) + "\" 参数个数=6 工作目录=\"" +
                                pathText(folder.path / "bin") + "\"");
  EXPECT_TRUE(logLinesWith("box_debug.log", "pass word").empty());
  EXPECT_TRUE(logLinesWith("box_debug.log", "gm_demo").empty());

  // "close" ends the three copies, then starts one.
  EXPECT_EQ(runningInstances(pathText(exe)).size(), 3u);
  EXPECT_EQ(launch("close"), (json{{"ok", true}, {"msg", "已启动"}}));
  lastRun(4);
  EXPECT_EQ(runningInstances(pathText(exe)).size(), 1u);
}

TEST(ToolRoutes, AStartByNewOrCloseLetsAPlainPressThroughTheGate) {
  // A copy started outside the shell makes the gate's verdict "running"; a
  // start by "new" or "close" replaces it, so a plain press within 3 s starts
  // another copy instead of being refused.
  for (const std::string action : {"new", "close"}) {
    SCOPED_TRACE(action);
    toolFolder folder;
    processReaper reaper;
    const auto exe = runningOutsideCopy(folder, reaper);
    const auto launch = [&](const std::string& a) {
      return call(handleToolLaunch, json{{"dir", folder.dir}, {"exe", "tool"}, {"args_template", ""},
                                         {"name", "地图编辑器"}, {"action", a}});
    };
    EXPECT_EQ(launch(""), (json{{"ok", false}, {"running", true}, {"msg", "工具正在运行"}}));
    EXPECT_EQ(launch(action), (json{{"ok", true}, {"msg", "已启动"}}));
    EXPECT_EQ(launch(""), (json{{"ok", true}, {"msg", "已启动"}}));
    for (const auto& run : waitToolRuns(exe, 3)) reaper.pids.push_back(run["pid"].get<std::uint32_t>());
  }
}

TEST(ToolRoutes, DamagedToolIsReportedCorrupt) {
  toolFolder folder;
  std::filesystem::create_directories(folder.path);
  const auto exe = folder.path / "broken";
  std::filesystem::copy_file(testToolBuild(), exe);
  std::filesystem::resize_file(exe, 3000);  // a download cut short
  const json r = call(handleToolLaunch, json{{"dir", folder.dir}, {"exe", "broken"}, {"action", "new"}});
  EXPECT_EQ(r, (json{{"ok", false}, {"corrupt", true}, {"msg", "工具文件已损坏,请重新下载"}}));
}

TEST(ToolRoutes, ArgumentTemplate) {
  struct row {
    const char* tmpl;
    bool login;
    std::vector<std::string> args;
  };
  const row rows[] = {
      {"", true, {}},
      {"  \t ", true, {}},
      {"a {username} b {password}", true, {"a", "u\"1", "b", "p", "w"}},
      {"a {username} b {password}", false, {"a", "{username}", "b", "{password}"}},
      {"{username}{password}", true, {"u\"1p", "w"}},
      {"\"quoted arg\"\u3000x", true, {"\"quoted", "arg\"", "x"}},
  };
  for (const auto& r : rows) {
    const auto args = r.login ? launchArguments(r.tmpl, std::string("u\"1"), std::string("p w"))
                              : launchArguments(r.tmpl, std::nullopt, std::nullopt);
    EXPECT_EQ(args, r.args) << r.tmpl;
  }
}

// A cancel ends the transfer at once, is told apart from a failure, and keeps
// the part for the next download, which continues it.
TEST(ToolRoutes, CancelledDownloadKeepsItsPartAndTheNextOneResumes) {
  std::string body(400000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);
  std::atomic<bool> first{true};
  faultServer server([&](const std::string& req, faultServer::conn& c) {
    if (first.exchange(false)) {
      // 100000 bytes, then nothing for far longer than any cancel takes.
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 400000\r\nConnection: close\r\n\r\n" + body.substr(0, 100000));
      c.stall(std::chrono::seconds(30));
      return;
    }
    if (requestHeader(req, "range") == "bytes=100000-")
      c.send("HTTP/1.1 206 Partial Content\r\nContent-Length: 300000\r\nContent-Range: bytes 100000-399999/400000\r\n"
             "Connection: close\r\n\r\n" + body.substr(100000));
    else
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 400000\r\nConnection: close\r\n\r\n" + body);
  });
  toolFolder folder;
  const json request{{"tool_key", "cancel-tool"}, {"url", server.base() + "/tool.exe"}, {"install_dir", folder.dir},
                     {"exe_path", "tool.exe"}};
  EXPECT_EQ(call(handleToolDlCancel, json::object(), {{"tool_key", "cancel-tool"}}),
            (json{{"ok", false}, {"msg", "没有正在进行的下载"}}));
  ASSERT_EQ(call(handleToolDownload, request), (json{{"ok", true}}));
  for (int i = 0; i < 500; ++i) {
    if (call(handleToolDlProgress, json::object(), {{"tool_key", "cancel-tool"}})["written"] == 100000) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(call(handleToolDlCancel, json::object(), {{"tool_key", "cancel-tool"}}), (json{{"ok", true}}));
  const json cancelled = waitDone("cancel-tool");
  EXPECT_EQ(cancelled["cancelled"], true);
  EXPECT_EQ(cancelled["error"], "已取消下载");
  EXPECT_EQ(cancelled["done"], false);
  EXPECT_EQ(std::filesystem::file_size(folder.path / ".download_tmp"), 100000u);
  EXPECT_TRUE(std::filesystem::exists(folder.path / ".download_tmp.resume"));
  EXPECT_FALSE(std::filesystem::exists(folder.path / "tool.exe"));

  ASSERT_EQ(call(handleToolDownload, request), (json{{"ok", true}}));
  const json resumed = waitDone("cancel-tool");
  EXPECT_EQ(resumed["done"], true) << resumed.dump();
  EXPECT_EQ(resumed["cancelled"], false);
  EXPECT_EQ(readWhole(folder.path / "tool.exe"), body);
  EXPECT_EQ(requestHeader(server.requests().back(), "range"), "bytes=100000-");
  // The install's file list names the main file.
  const auto m = readManifest(folder.path, "cancel-tool");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->files.size(), 1u);
  EXPECT_EQ(m->files[0].path, "tool.exe");
  EXPECT_EQ(m->files[0].size, 400000);
}

// The repair's check: nothing to do, a damaged file, no list at all; then the
// uninstall, refused while the tool runs and done once it is closed.
TEST(ToolRoutes, VerifyAndUninstallAnInstalledTool) {
  testServer server;
  server.server().Get("/tool", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(readWhole(testToolBuild()), "application/octet-stream");
  });
  toolFolder folder;
  json target{{"tool_key", "files-tool"}, {"install_dir", folder.dir}, {"exe_path", "tool"}};
  json request = target;
  request["url"] = server.base() + "/tool";
  ASSERT_EQ(call(handleToolDownload, request), (json{{"ok", true}}));
  ASSERT_EQ(waitDone("files-tool")["done"], true);

  for (const json& bad : {json(nullptr), json{{"tool_key", "files-tool"}, {"install_dir", "a/../b"}, {"exe_path", "x"}}}) {
    EXPECT_EQ(call(handleToolVerify, bad), (json{{"ok", false}, {"msg", "参数错误"}})) << bad.dump();
    EXPECT_EQ(call(handleToolUninstall, bad), (json{{"ok", false}, {"msg", "参数错误"}})) << bad.dump();
  }
  json v = call(handleToolVerify, target);
  EXPECT_EQ(v["listed"], true);
  EXPECT_EQ(v["needed"], false);
  {
    std::fstream f(folder.path / "tool", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f.put('\x5a');
  }
  v = call(handleToolVerify, target);
  EXPECT_EQ(v["needed"], true);
  EXPECT_EQ(v["damaged"], json::array({"tool"}));
  json other = target;
  other["tool_key"] = "never-installed";
  v = call(handleToolVerify, other);
  EXPECT_EQ(v["listed"], false);
  EXPECT_EQ(v["needed"], true);

  // Repaired by a fresh download, then started.
  ASSERT_EQ(call(handleToolDownload, request), (json{{"ok", true}}));
  ASSERT_EQ(waitDone("files-tool")["done"], true);
  EXPECT_EQ(call(handleToolVerify, target)["needed"], false);
  processReaper reaper;
  const auto pid = startProcess(folder.path / "tool", {});
  ASSERT_TRUE(pid);
  reaper.pids.push_back(*pid);
  ASSERT_EQ(waitToolRuns(folder.path / "tool").size(), 1u);

  EXPECT_EQ(call(handleToolUninstall, target), (json{{"ok", false}, {"running", true}, {"msg", "工具正在运行"}}));
  EXPECT_TRUE(std::filesystem::exists(folder.path / "tool"));
  json closing = target;
  closing["close"] = true;
  const json done = call(handleToolUninstall, closing);
  EXPECT_EQ(done["ok"], true) << done.dump();
  EXPECT_EQ(done["listed"], true);
  EXPECT_EQ(done["removed"], 1);
  // The tool's own record of its runs is a file the tool made: it stays, and is told.
  EXPECT_EQ(done["left"], json::array({"tool.runs"}));
  EXPECT_FALSE(std::filesystem::exists(folder.path / "tool"));
  EXPECT_FALSE(readManifest(folder.path, "files-tool"));
}

TEST(ToolRoutes, RevealShowsTheMainFileOrItsFolder) {
  // The reveal is recorded as a test event instead of opening a file manager.
  scratchDir events;
  ::setenv("OSTRAKIT_TEST_EVENTS", pathText(events.path / "events").c_str(), 1);
  toolFolder folder;
  const json target{{"tool_key", "k"}, {"install_dir", folder.dir}, {"exe_path", "tool.exe"}};
  EXPECT_EQ(call(handleToolReveal, target), (json{{"ok", false}, {"msg", "工具文件夹不存在"}}));
  std::filesystem::create_directories(folder.path);
  EXPECT_EQ(call(handleToolReveal, target)["path"], pathText(folder.path));
  std::ofstream(folder.path / "tool.exe") << "x";
  EXPECT_EQ(call(handleToolReveal, target)["path"], pathText(folder.path / "tool.exe"));
  ::unsetenv("OSTRAKIT_TEST_EVENTS");
  EXPECT_NE(readWhole(events.path / "events").find("reveal " + pathText(folder.path / "tool.exe")), std::string::npos);
}
