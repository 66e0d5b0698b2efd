#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "common/fakedialog.h"
#include "common/minisign.h"
#include "common/testserver.h"
#include "os/msgbox.h"
#include "os/paths.h"
#include "update/selfupdate.h"
#include "update/swapscript.h"

namespace {

namespace fs = std::filesystem;

struct boxShown {
  std::string text, title;
  unsigned flags;
};

// The update server: the new build at /new.exe and its signature beside it
// (each replaceable per case), nothing else.
class SelfUpdate : public ::testing::Test {
 public:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ostrakit-upd-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    key = minisignPair::make(dir / "key");
    other = minisignPair::make(dir / "other");
    ASSERT_FALSE(key.publicLine.empty()) << "minisign missing (scripts/deps-linux.sh installs it)";
    srv.server().Get(R"(/(new\.exe(\.minisig)?))", [this](const httplib::Request& req, httplib::Response& res) {
      const fs::path f = dir / "served" / req.matches[1].str();
      if (!fs::exists(f)) {
        res.status = 404;
        return;
      }
      res.set_content(readWhole(f), "application/octet-stream");
    });
    reset();
  }
  // A fresh old build, a fresh signed new one, and the seams of a good run.
  void reset() {
    fs::remove_all(dir / "app");
    fs::remove_all(dir / "served");
    fs::create_directories(dir / "app");
    fs::create_directories(dir / "served");
    exe = dir / "app" / "ostrakit";
    std::ofstream(exe) << "old build";
    serveBuild(200000);
    key.sign(dir / "served" / "new.exe");
    log.clear();
    boxes.clear();
    swaps.clear();
    swapError.reset();
    dialogs = fakeDialogs{};

    s.exePath = [this] { return std::optional<fs::path>(exe); };
    s.ui.newDialog = [this] { return dialogs.make(); };
    s.ui.pump = [] {};
    s.log = [this](const std::string& l) { log.push_back(l); };
    s.box = [this](const std::string& t, const std::string& title, unsigned f) {
      boxes.push_back({t, title, f});
      return mb::idOk;
    };
    s.publicKey = key.publicLine;
    s.buildVersion = 20261211;
    s.requiredVersion = 20270101;
    s.fetchSignature = fetchSignatureText;
    s.startSwap = [this](const fs::path& staging, const fs::path& target) -> std::optional<std::string> {
      swaps.push_back(staging.filename().string() + " → " + target.filename().string());
      return swapError;
    };
  }
  void TearDown() override { fs::remove_all(dir); }

  void serveBuild(std::size_t size) { std::ofstream(dir / "served" / "new.exe", std::ios::binary) << std::string(size, 'n'); }
  fs::path staging() const { return dir / "app" / ".update_new.exe"; }
  std::string url() const { return srv.base() + "/new.exe"; }
  bool logHas(const std::string& part) const {
    for (const auto& l : log)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  fs::path dir, exe;
  minisignPair key, other;
  testServer srv;
  fakeDialogs dialogs;
  selfUpdateSeams s;
  std::vector<std::string> log, swaps;
  std::vector<boxShown> boxes;
  std::optional<std::string> swapError;
};

}  // namespace

TEST_F(SelfUpdate, ASignedBuildIsHandedToTheSwapScript) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "plain signature" : "prehashed signature");
    log.clear();
    swaps.clear();
    dialogs.records.clear();
    ASSERT_TRUE(key.sign(dir / "served" / "new.exe", legacy));
    EXPECT_EQ(runSelfUpdate(url(), s), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(swaps, std::vector<std::string>{".update_new.exe → ostrakit"});
    EXPECT_EQ(fs::file_size(staging()), 200000u);
    EXPECT_EQ(readWhole(exe), "old build");
    EXPECT_EQ(log.front(), "更新: 进度对话框已创建,开始下载(共 200000 字节)");
    EXPECT_EQ(log.back(), "更新: 一切就绪,2秒后自动替换为新版并重启");
    EXPECT_TRUE(logHas("更新: 下载结束 已下载=200000字节 错误=<nil> 取消=false"));
    EXPECT_TRUE(logHas("更新: 签名校验通过 Ostrakit 20991231 test build"));
    const auto& d = dialogs.records.at(0);
    EXPECT_EQ(d.title, "Ostrakit 正在更新");
    EXPECT_EQ(d.cancelText, "正在取消更新...");
    EXPECT_EQ(d.lines.front(), "正在下载新版本 (共 0.2 MB)...");
    EXPECT_EQ(d.lines.back(), "正在下载 0.2 MB / 0.2 MB");
  }
}

// Every way a build can fail to be acceptable: refused with its box and exit
// code 1, the old executable untouched, nothing handed to the swap script.
TEST_F(SelfUpdate, RefusalsFailClosed) {
  struct refusal {
    const char* name;
    std::function<void(SelfUpdate&)> setup;
    std::string box;
    std::string logLine;
    bool stagingKept;
  };
  const refusal cases[] = {
      {"no key in the build", [](SelfUpdate& t) { t.s.publicKey = ""; },
       "新版本签名校验失败,已拒绝更新\n未配置更新签名公钥", "更新: 签名校验失败,已删除临时文件: 未配置更新签名公钥", false},
      {"no signature on the server", [](SelfUpdate& t) { fs::remove(t.dir / "served" / "new.exe.minisig"); },
       "新版本签名校验失败,已拒绝更新\n签名文件获取失败: HTTP 404", "签名文件获取失败: HTTP 404", false},
      {"signed by another key", [](SelfUpdate& t) { t.other.sign(t.dir / "served" / "new.exe"); },
       "新版本签名校验失败,已拒绝更新\n签名密钥与本程序的更新公钥不符", "签名密钥与本程序的更新公钥不符", false},
      {"the build changed after signing", [](SelfUpdate& t) { t.serveBuild(200001); },
       "新版本签名校验失败,已拒绝更新\n签名与新版本文件不符", "签名与新版本文件不符", false},
      {"the build is missing", [](SelfUpdate& t) { fs::remove(t.dir / "served" / "new.exe"); },
       "新版本下载失败(HTTP 404),请稍后重试", "更新: 下载请求被拒绝 HTTP 404", false},
      {"one byte under the smallest build", [](SelfUpdate& t) { t.serveBuild(102399); },
       "下载的新版本文件无效,请稍后重试", "更新: 下载的文件无效(不存在或小于100KB)", true},
      // A signed build replaces this one only when it is newer and at least
      // the policy's version: no signed old build comes back.
      {"an older signed build", [](SelfUpdate& t) { t.key.sign(t.dir / "served" / "new.exe", false, "Ostrakit 20200101"); },
       "新版本版本号校验失败,已拒绝更新\n签名版本 20200101 低于要求的版本 20270101",
       "更新: 版本校验失败,已删除临时文件: 签名版本 20200101 低于要求的版本 20270101", false},
      {"the running build again",
       [](SelfUpdate& t) {
         t.s.requiredVersion = 0;
         t.key.sign(t.dir / "served" / "new.exe", false, "Ostrakit 20261211");
       },
       "新版本版本号校验失败,已拒绝更新\n签名版本 20261211 不高于当前版本 20261211", "不高于当前版本", false},
      {"a signature without a version",
       [](SelfUpdate& t) { t.key.sign(t.dir / "served" / "new.exe", false, "timestamp:1700000000 file:new.exe"); },
       "新版本版本号校验失败,已拒绝更新\n签名未注明版本号", "签名未注明版本号", false},
      {"a signature file far too large",
       [](SelfUpdate& t) { std::ofstream(t.dir / "served" / "new.exe.minisig") << std::string(4 << 20, 's'); },
       "新版本签名校验失败,已拒绝更新\n签名文件获取失败: 内容过大(超过 8192 字节)", "内容过大(超过 8192 字节)", false},
      {"the swap script cannot start", [](SelfUpdate& t) { t.swapError = "exec: \"powershell\": not found"; },
       "更新脚本启动失败,请稍后重试\nexec: \"powershell\": not found", "更新: 替换脚本启动失败: exec: \"powershell\": not found",
       true},
      {"the executable's path is unknown", [](SelfUpdate& t) { t.s.exePath = [] { return std::optional<fs::path>(); }; },
       "更新失败: 无法定位程序路径\n", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.setup(*this);
    EXPECT_EQ(runSelfUpdate(url(), s), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.starts_with(c.box)) << boxes[0].text;
    EXPECT_EQ(boxes[0].title, "更新失败");
    EXPECT_EQ(boxes[0].flags, mb::error);
    if (!c.logLine.empty()) EXPECT_TRUE(logHas(c.logLine)) << c.logLine;
    EXPECT_EQ(fs::exists(staging()), c.stagingKept);
    EXPECT_EQ(readWhole(exe), "old build");
    if (std::string(c.name) != "the swap script cannot start") EXPECT_TRUE(swaps.empty());
  }
}

TEST_F(SelfUpdate, CancelAndBrokenDownloads) {
  // Cancel in the dialog: the staging file goes, an information box, exit code 0.
  dialogs.cancelWhen = [](const dialogRecord&) { return true; };
  srv.server().Get("/slow.exe", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (offset > (4 << 20)) return false;
      sink.write(std::string(65536, 's').data(), 65536);
      return true;
    });
  });
  EXPECT_EQ(runSelfUpdate(srv.base() + "/slow.exe", s), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "已取消更新,程序即将退出。");
  EXPECT_EQ(boxes[0].title, "更新取消");
  EXPECT_EQ(boxes[0].flags, mb::info);
  EXPECT_TRUE(logHas("更新: 进度对话框已创建,开始下载(共 -1 字节)"));
  EXPECT_TRUE(logHas("更新: 用户取消,已删除临时文件退出"));
  EXPECT_EQ(dialogs.records[0].lines.front(), "正在下载新版本...");
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_TRUE(swaps.empty());

  // A body that breaks off: refused, the partial staging file deleted.
  reset();
  srv.server().Get("/cut.exe", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(300000, "application/octet-stream", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      if (offset >= 150000) return false;
      sink.write(std::string(150000, 'c').data(), 150000);
      return true;
    });
  });
  EXPECT_EQ(runSelfUpdate(srv.base() + "/cut.exe", s), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.starts_with("新版本下载失败,请稍后重试\n")) << boxes[0].text;
  EXPECT_TRUE(logHas("更新: 下载失败,已删除临时文件退出"));
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_EQ(readWhole(exe), "old build");

  // Without a dialog the download runs silently; a build of exactly the smallest size passes.
  reset();
  dialogs.available = false;
  serveBuild(static_cast<std::size_t>(minUpdateSize));
  key.sign(dir / "served" / "new.exe");
  std::ofstream(staging()) << std::string(500000, 'o');  // an earlier attempt's file: truncated
  EXPECT_EQ(runSelfUpdate(url(), s), 0);
  EXPECT_EQ(log.front(), "更新: 进度对话框不可用,降级为静默下载(共 102400 字节)");
  EXPECT_TRUE(logHas("更新: 静默下载完成"));
  EXPECT_EQ(fs::file_size(staging()), 102400u);

  // An unreachable server.
  reset();
  EXPECT_EQ(runSelfUpdate(deadBase() + "/new.exe", s), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.starts_with("新版本下载失败,请稍后重试\nGET http://127.0.0.1:")) << boxes[0].text;
  EXPECT_TRUE(logHas("更新: 下载请求失败: GET http://127.0.0.1:"));
}

TEST(SwapScripts, QuotesPathsAndEncodesForPowerShell) {
  const fs::path staging = pathFromText("/home/o'brien/𝄞 app/.update_new.exe");
  const fs::path exe = pathFromText("/home/o'brien/𝄞 app/ostrakit");
  EXPECT_EQ(powershellSwapScript(staging, exe),
            "Start-Sleep -Seconds 2; Move-Item -LiteralPath '/home/o''brien/𝄞 app/.update_new.exe' -Destination "
            "'/home/o''brien/𝄞 app/ostrakit' -Force; Start-Process -FilePath '/home/o''brien/𝄞 app/ostrakit'");
  EXPECT_EQ(shSwapScript(staging, exe),
            "sleep 2; mv -f -- '/home/o'\\''brien/𝄞 app/.update_new.exe' '/home/o'\\''brien/𝄞 app/ostrakit'; exec "
            "'/home/o'\\''brien/𝄞 app/ostrakit'");
  // PowerShell also ends a single-quoted string at the typographic single quotes.
  EXPECT_EQ(powershellSwapScript(pathFromText("/a‘b’c‚d‛e"), pathFromText("/x’")),
            "Start-Sleep -Seconds 2; Move-Item -LiteralPath '/a‘‘b’’c‚‚d‛‛e' -Destination '/x’’' -Force; "
            "Start-Process -FilePath '/x’’'");
  EXPECT_EQ(shSwapScript(pathFromText("/a’"), pathFromText("/x")), "sleep 2; mv -f -- '/a’' '/x'; exec '/x'");
  // UTF-16LE: "a" is 61 00; U+1D11E is the surrogate pair D834 DD1E.
  EXPECT_EQ(encodedCommand("a"), "YQA=");
  EXPECT_EQ(encodedCommand("a𝄞"), "YQA02B7d");
  EXPECT_EQ(encodedCommand(""), "");
}

// An installed copy that cannot replace its own program never downloads: the
// user learns where the new version is, and the files stay as they are.
TEST_F(SelfUpdate, AnInstalledCopyPointsToTheNewVersion) {
  struct {
    bool packaged;
    std::string box, logLine;
  } cases[] = {
      {true, "此版本需要更新。Ostrakit 由系统的软件包管理器安装,不会自行替换程序文件。\n"
             "请用软件包管理器安装新版本的安装包;新版本的下载地址:\n",
       "更新: 程序由软件包管理,不自行替换,已告知新版本地址 "},
      {false, "此版本需要更新。Ostrakit 所在的文件夹无法写入,不能自动替换程序文件。\n"
              "请在浏览器中打开下面的地址下载新版本,然后重新安装:\n",
       "更新: 程序目录不可写入,不自行替换,已告知新版本地址 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packaged ? "packaged" : "read-only folder");
    reset();
    s.home = dataHomeChoice{dir / "per-user", false, c.packaged};
    EXPECT_EQ(runSelfUpdate(url(), s), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box + url());
    EXPECT_EQ(boxes[0].title, "需要更新");
    EXPECT_EQ(boxes[0].flags, mb::info);
    EXPECT_EQ(log, std::vector<std::string>{c.logLine + url()});
    EXPECT_TRUE(dialogs.records.empty()) << "nothing was downloaded";
    EXPECT_FALSE(fs::exists(dir / "per-user"));
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_TRUE(swaps.empty());
    EXPECT_EQ(readWhole(exe), "old build");
  }
}
