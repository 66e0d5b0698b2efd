// The Windows build's HTTP client (libcurl over Winsock) and file checks for
// the start gate, the policy relay and the tool check.
#include <windows.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "os/paths.h"
#include "tools/policyrelay.h"
#include "tools/toolcheck.h"
#include "tools/toolpath.h"
#include "update/remotepolicy.h"
#include "common/waitfor.h"

namespace {

struct confServer {
  httplib::Server srv;
  std::thread t;
  int port = 0;
  std::vector<std::string> targets;
  std::mutex m;
  confServer() {
    srv.Get(R"(/Verification/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(m);
        targets.push_back(req.target);
      }
      if (req.matches[1] == "gm.txt" || req.matches[1] == "动作编辑器.txt")
        res.set_content("open=20261210\r\nupdate1=1.0.3\r\nupdate2=http://127.0.0.1:18088/tools/action_editor.zip\r\n", "text/plain");
      else
        res.status = 404;
    });
    port = srv.bind_to_any_port("127.0.0.1");
    t = std::thread([this] { srv.listen_after_bind(); });
    waitOrFail([&] { return srv.is_running(); }, "the configuration test server to listen");
  }
  ~confServer() {
    srv.stop();
    t.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

}  // namespace

TEST(PolicyOnWindows, FetchAndRelay) {
  confServer conf;
  auto gm = fetchVerifyTxt(conf.base());
  ASSERT_TRUE(gm) << gm.error();
  EXPECT_EQ(decideVersionPolicy(*gm, 20261210).action, policyAction::run);
  EXPECT_EQ(fetchVerifyTxt(conf.base() + "/x").error(), "HTTP 404");

  const auto r = relayPolicyText(conf.base(), "动作编辑器");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "open=20261210\r\nupdate1=1.0.3\r\nupdate2=http://127.0.0.1:18088/tools/action_editor.zip\r\n");
  EXPECT_TRUE(conf.targets.back().starts_with("/Verification/%E5%8A%A8%E4%BD%9C%E7%BC%96%E8%BE%91%E5%99%A8.txt?t="))
      << conf.targets.back();
  EXPECT_EQ(relayPolicyText(conf.base(), "none").status, 502);
  conf.srv.stop();
  EXPECT_EQ(relayPolicyText(conf.base(), "down").body, "官网配置读取失败\n");
  EXPECT_EQ(decideVersionPolicy(fetchVerifyTxt(conf.base()), 20261210).exitCode, 1);
}

TEST(ToolPathOnWindows, InstalledCheckWithWindowsNames) {
  const auto shell = *shellDir();
  const std::string dirName = "工具-" + std::to_string(GetCurrentProcessId());
  const auto dir = shell / pathFromText(dirName);
  std::filesystem::create_directories(dir / pathFromText("子目录"));
  std::filesystem::create_directories(dir / pathFromText("Main.exe"));
  std::ofstream(dir / pathFromText("子目录") / pathFromText("主程序.exe")) << "MZ";

  const std::string path = toolAbsPath("/" + dirName + "/子目录", "主程序.exe");
  EXPECT_EQ(path, pathText(shell) + "\\" + dirName + "\\子目录\\主程序.exe");
  EXPECT_TRUE(fileExists(path));
  EXPECT_TRUE(fileExists(toolAbsPath(dirName + "\\子目录\\", "\\主程序.EXE")));  // Windows names ignore case
  EXPECT_FALSE(fileExists(toolAbsPath(dirName, "Main.exe")));                 // a folder
  EXPECT_EQ(toolAbsPath("C:\\Windows", "notepad.exe"), pathText(shell) + "\\C:\\Windows\\notepad.exe");
  EXPECT_FALSE(fileExists(toolAbsPath("C:\\Windows", "notepad.exe")));
  EXPECT_TRUE(samePath(path, pathText(shell) + "/" + dirName + "/子目录/./主程序.EXE"));
  std::filesystem::remove_all(dir);
}
