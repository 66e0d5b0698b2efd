#include <gtest/gtest.h>

#include <chrono>

#include "common/redirectchain.h"
#include "common/testserver.h"
#include "net/httpget.h"
#include "os/msgbox.h"
#include "update/remotepolicy.h"

namespace {

constexpr long long build = 20261210;
const std::string networkBox = "软件异常\n\n网络验证失败,请检查网络后重新打开\n如持续异常请联系技术客服";
const std::string killBox = "软件异常关闭,请联系技术客服";

std::string passLine(long long update1, const std::string& update2) {
  return "远程验证: 本地版本=20261210 open检查通过 最低版本=" + std::to_string(update1) + " 更新地址=" + update2;
}

}  // namespace

TEST(VersionPolicy, DecisionsFromTheText) {
  const std::string digits25 = "1234567890123456789012345";
  struct {
    const char* name;
    std::string text;
    policyAction action;
    std::vector<std::string> log;
    std::string box;
  } cases[] = {
      {"empty file", "", policyAction::run, {passLine(0, "")}, ""},
      {"open equal", "open=20261210\n", policyAction::run, {passLine(0, "")}, ""},
      {"open one above", "open=20261211\n", policyAction::refuse, {}, killBox},
      {"open with blanks", "open = 30000000\nopen =30000000\nopen= 30000000\n", policyAction::run, {passLine(0, "")}, ""},
      {"open inside a word", "# reopen=30000000\n", policyAction::refuse, {}, killBox},
      {"open not a number", "open=abc\n", policyAction::run, {passLine(0, "")}, ""},
      {"open of 25 digits", "open=" + digits25, policyAction::refuse, {}, killBox},
      {"update1 without update2", "update1=20261211\n", policyAction::run, {passLine(20261211, "")}, ""},
      {"update2 empty", "update1=20261211\nupdate2=\n", policyAction::run, {passLine(20261211, "")}, ""},
      {"update1 equal", "update1=20261210\nupdate2=http://127.0.0.1:18088/ostra/Ostrakit.exe\n", policyAction::run,
       {passLine(20261210, "http://127.0.0.1:18088/ostra/Ostrakit.exe")}, ""},
      {"update2 then blank and CR", "update1=20261211\r\nupdate2=http://h/new.exe \r\n", policyAction::askUpdate,
       {passLine(20261211, "http://h/new.exe"), "远程验证: 触发强制更新到 V20261211"},
       "当前版本 V20261210,发现新版本 V20261211,需要更新到最新版本!"},
      {"first match wins", "update1=x\nupdate1=20261300\nupdate1=20261400\nupdate2=a\nupdate2=b\n",
       policyAction::askUpdate, {passLine(20261300, "a"), "远程验证: 触发强制更新到 V20261300"},
       "当前版本 V20261210,发现新版本 V20261300,需要更新到最新版本!"},
      {"update1 of 25 digits", "update1=" + digits25 + "\nupdate2=http://h/new.exe\n", policyAction::askUpdate,
       {passLine(9223372036854775807LL, "http://h/new.exe"), "远程验证: 触发强制更新到 V9223372036854775807"},
       "当前版本 V20261210,发现新版本 V9223372036854775807,需要更新到最新版本!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = decideVersionPolicy(c.text, build);
    EXPECT_EQ(v.action, c.action);
    EXPECT_EQ(v.logLines, c.log);
    EXPECT_EQ(v.boxText, c.box);
    if (c.action == policyAction::refuse) {
      EXPECT_EQ(v.boxTitle, "软件异常");
      EXPECT_EQ(v.boxFlags, mb::error);
      EXPECT_EQ(v.exitCode, 1);
    }
    if (c.action == policyAction::askUpdate) {
      EXPECT_EQ(v.boxTitle, "发现新版本");
      EXPECT_EQ(v.boxFlags, 68u);
    }
  }
}

TEST(VersionPolicy, UnreadablePolicyStopsWithTheNetworkMessage) {
  const auto v = decideVersionPolicy(std::unexpected(std::string("HTTP 404")), build);
  EXPECT_EQ(v.action, policyAction::refuse);
  EXPECT_EQ(v.logLines, std::vector<std::string>{"远程验证: 配置获取失败: HTTP 404"});
  EXPECT_EQ(v.boxText, networkBox);
  EXPECT_EQ(v.boxTitle, "软件异常");
  EXPECT_EQ(v.boxFlags, mb::error);
  EXPECT_EQ(v.exitCode, 1);
}

TEST(VersionPolicy, FetchesGmTxtWithCacheBreaker) {
  testServer srv;
  srv.server().Get("/Verification/gm.txt", [&](const httplib::Request& req, httplib::Response& res) {
    srv.record(req);
    res.set_content("open=1\nupdate1=2\n", "text/plain");
  });
  srv.server().Get("/moved/Verification/gm.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/Verification/gm.txt");
  });
  const long long before = unixSeconds();
  auto text = fetchVerifyTxt(srv.base());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "open=1\nupdate1=2\n");
  const auto targets = srv.targets();
  ASSERT_EQ(targets.size(), 1u);
  ASSERT_TRUE(targets[0].starts_with("/Verification/gm.txt?t=")) << targets[0];
  const long long t = std::stoll(targets[0].substr(23));
  EXPECT_GE(t, before);
  EXPECT_LE(t, unixSeconds());

  auto moved = fetchVerifyTxt(srv.base() + "/moved");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, "open=1\nupdate1=2\n");
}

TEST(VersionPolicy, TenRedirectsAreFollowedAndAnEleventhFails) {
  testServer srv;
  serveRedirectChain(srv.server(), "open=1\n");
  for (int n : {0, 1, 2, 10}) {
    auto text = fetchVerifyTxt(srv.base() + "/r/" + std::to_string(n));
    ASSERT_TRUE(text) << n << " redirects: " << text.error();
    EXPECT_EQ(*text, "open=1\n");
  }
  EXPECT_FALSE(fetchVerifyTxt(srv.base() + "/r/11"));
}

TEST(VersionPolicy, ServerFailuresStopTheStart) {
  testServer srv;
  srv.server().Get("/500/Verification/gm.txt", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("open=1", "text/plain");
  });
  // Headers, then a body that never ends: the overall limit covers the body too.
  srv.server().Get("/stall/Verification/gm.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      sink.write("open=1\n", 7);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return true;
    });
  });
  EXPECT_EQ(fetchVerifyTxt(srv.base() + "/none").error(), "HTTP 404");
  EXPECT_EQ(fetchVerifyTxt(srv.base() + "/500").error(), "HTTP 500");

  const auto dead = fetchVerifyTxt(deadBase());
  ASSERT_FALSE(dead);
  EXPECT_NE(dead.error().find("/Verification/gm.txt?t="), std::string::npos) << dead.error();

  // The stalling body never ends, so only a deadline over the whole exchange returns.
  const auto stalled = fetchVerifyTxt(srv.base() + "/stall", std::chrono::milliseconds(700));
  ASSERT_FALSE(stalled);
  EXPECT_NE(stalled.error().find("timed out"), std::string::npos) << stalled.error();

  for (const auto* fetched : {&dead, &stalled}) {
    const auto v = decideVersionPolicy(*fetched, build);
    EXPECT_EQ(v.action, policyAction::refuse);
    EXPECT_EQ(v.boxText, networkBox);
    EXPECT_EQ(v.exitCode, 1);
    EXPECT_EQ(v.logLines.at(0), "远程验证: 配置获取失败: " + fetched->error());
  }
}

namespace {

struct exited {
  int code;
};

struct recorder {
  std::vector<std::string> log;
  std::vector<std::string> boxes;
  std::vector<std::string> updates;
  int answer = 0;
  policyEffects effects() {
    return {[this](const std::string& l) { log.push_back(l); },
            [this](const std::string& text, const std::string& title, unsigned flags) {
              boxes.push_back(title + "|" + text + "|" + std::to_string(flags));
              return answer;
            },
            [](int code) { throw exited{code}; },
            [this](const std::string& url, long long required) {
              updates.push_back(url + " " + std::to_string(required));
            }};
  }
};

int exitCodeOf(const policyVerdict& v, recorder& r) {
  try {
    carryOutVerdict(v, r.effects());
  } catch (const exited& e) {
    return e.code;
  }
  return -1;  // returned: start-up goes on
}

}  // namespace

TEST(VersionPolicy, CarryingOutTheVerdict) {
  const auto ask = decideVersionPolicy(std::string("update1=20261211\nupdate2=http://h/new.exe\n"), build);

  recorder yes;
  yes.answer = mb::idYes;
  EXPECT_EQ(exitCodeOf(ask, yes), 0);  // only if the self-update ever came back
  EXPECT_EQ(yes.updates, std::vector<std::string>{"http://h/new.exe 20261211"});  // the required version goes along
  EXPECT_EQ(yes.log.back(), "远程验证: 用户确认更新,开始下载");
  EXPECT_EQ(yes.boxes, std::vector<std::string>{"发现新版本|当前版本 V20261210,发现新版本 V20261211,需要更新到最新版本!|68"});

  for (int answer : {mb::idNo, 0, 2}) {  // No, no display, closed
    recorder no;
    no.answer = answer;
    EXPECT_EQ(exitCodeOf(ask, no), 0);
    EXPECT_TRUE(no.updates.empty());
    EXPECT_EQ(no.log, (std::vector<std::string>{passLine(20261211, "http://h/new.exe"), "远程验证: 触发强制更新到 V20261211",
                                                "远程验证: 用户拒绝更新,退出"}));
  }

  recorder killed;
  EXPECT_EQ(exitCodeOf(decideVersionPolicy(std::string("open=20261211"), build), killed), 1);
  EXPECT_TRUE(killed.log.empty());
  EXPECT_EQ(killed.boxes, std::vector<std::string>{"软件异常|" + killBox + "|16"});

  recorder runs;
  EXPECT_EQ(exitCodeOf(decideVersionPolicy(std::string("update1=1\n"), build), runs), -1);
  EXPECT_EQ(runs.log, std::vector<std::string>{passLine(1, "")});
  EXPECT_TRUE(runs.boxes.empty());
}
