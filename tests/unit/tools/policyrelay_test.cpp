#include <gtest/gtest.h>

#include "base/httprecord.h"
#include "common/redirectchain.h"
#include "common/testserver.h"
#include "tools/policyrelay.h"

namespace {

// A configuration server with a few tools' policy texts.
struct confServer : testServer {
  confServer() {
    server().Get(R"(/Verification/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      const std::string file = req.matches[1];
      if (file == "动作编辑器.txt") {
        res.set_content("update1=1.0.3\r\nupdate2=http://127.0.0.1:18088/tools/动作编辑器.zip\r\n", "text/plain");
      } else if (file == "plain.txt") {
        // No update2 line; bytes that are not UTF-8 and a NUL stay as they are.
        res.set_content(std::string("update1 = 2.0\n\xff\xfe\0end", 18), "application/octet-stream");
      } else if (file == "lines.txt") {
        res.set_content("  update2=http://a/1.zip  \n#update2=no\nxupdate2=no\n\tupdate2=http://a/2.zip", "text/plain");
      } else if (file == "moved.txt") {
        res.set_redirect("/Verification/plain.txt");
      } else if (file == "loop.txt") {
        res.set_redirect("/Verification/loop.txt");
      } else if (file == "short.txt") {
        res.set_header("Content-Length", "100");
        res.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
          sink.write("update1=1\n", 10);
          return false;  // the connection ends before the promised length
        });
      } else {
        res.status = 404;
        res.set_content("not found", "text/plain");
      }
    });
  }
};

const std::string failed = "官网配置读取失败\n";

}  // namespace

TEST(DlConf, BlankNameIsRefused) {
  for (const char* name : {"", "   ", "\t\r\n"}) {
    const auto r = relayPolicyText("http://127.0.0.1:9", name);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "missing name\n");
  }
}

TEST(DlConf, RelaysTheTextUnchanged) {
  confServer srv;
  const auto r = relayPolicyText(srv.base(), " 动作编辑器 ");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "update1=1.0.3\r\nupdate2=http://127.0.0.1:18088/tools/动作编辑器.zip\r\n");
  ASSERT_EQ(srv.targets().size(), 1u);
  EXPECT_TRUE(srv.targets()[0].starts_with(
      "/Verification/%E5%8A%A8%E4%BD%9C%E7%BC%96%E8%BE%91%E5%99%A8.txt?t="))
      << srv.targets()[0];
  EXPECT_EQ(logLinesWith("box_debug.log", "读取验证配置: name=\"动作编辑器\"").back(),
            "读取验证配置: name=\"动作编辑器\" update2=http://127.0.0.1:18088/tools/动作编辑器.zip");

  const auto plain = relayPolicyText(srv.base(), "plain");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, std::string("update1 = 2.0\n\xff\xfe\0end", 18));

  const auto moved = relayPolicyText(srv.base(), "moved");
  EXPECT_EQ(moved.status, 200);
  EXPECT_EQ(moved.body, plain.body);
}

TEST(DlConf, EscapesTheNameAsAQueryComponent) {
  confServer srv;
  relayPolicyText(srv.base(), "a b/c?d&e+f%~._-");
  ASSERT_EQ(srv.targets().size(), 1u);
  EXPECT_TRUE(srv.targets()[0].starts_with("/Verification/a+b%2Fc%3Fd%26e%2Bf%25~._-.txt?t=")) << srv.targets()[0];
}

TEST(DlConf, LogsEveryUpdate2Line) {
  confServer srv;
  const std::string name = "lines";
  EXPECT_EQ(relayPolicyText(srv.base(), name).status, 200);
  const auto lines = logLinesWith("box_debug.log", "读取验证配置: name=\"lines\"");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "读取验证配置: name=\"lines\" update2=http://a/1.zip");
  EXPECT_EQ(lines[lines.size() - 1], "读取验证配置: name=\"lines\" update2=http://a/2.zip");
}

TEST(DlConf, ServerFailuresGive502) {
  confServer srv;
  const auto missing = relayPolicyText(srv.base(), "absent");
  EXPECT_EQ(missing.status, 502);
  EXPECT_EQ(missing.body, failed);
  EXPECT_EQ(logLinesWith("box_debug.log", "name=\"absent\"").back(), "读取验证配置异常: name=\"absent\" 状态=404 错误=<nil>");

  const auto cut = relayPolicyText(srv.base(), "short");
  EXPECT_EQ(cut.status, 502);
  const auto cutLine = logLinesWith("box_debug.log", "name=\"short\"").back();
  EXPECT_TRUE(cutLine.starts_with("读取验证配置异常: name=\"short\" 状态=200 错误=")) << cutLine;
  EXPECT_FALSE(cutLine.ends_with("<nil>"));

  const auto loop = relayPolicyText(srv.base(), "loop");
  EXPECT_EQ(loop.status, 502);
  EXPECT_TRUE(logLinesWith("box_debug.log", "name=\"loop\"").back().starts_with("读取验证配置失败: name=\"loop\" 错误="));
  EXPECT_LE(srv.targets().size(), 1u + 1u + 11u);  // absent, short, and the loop cut after 10 redirects

  const auto down = relayPolicyText(deadBase(), "down");
  EXPECT_EQ(down.status, 502);
  EXPECT_EQ(down.body, failed);
  EXPECT_TRUE(logLinesWith("box_debug.log", "name=\"down\"").back().starts_with("读取验证配置失败: name=\"down\" 错误="));
}

TEST(DlConf, TenRedirectsAreFollowedAndAnEleventhFails) {
  testServer srv;
  serveRedirectChain(srv.server(), "update2=http://a/1.zip\n");
  for (int n : {1, 10}) {
    const auto r = relayPolicyText(srv.base() + "/r/" + std::to_string(n), "chain");
    EXPECT_EQ(r.status, 200) << n << " redirects";
    EXPECT_EQ(r.body, "update2=http://a/1.zip\n") << n << " redirects";
  }
  EXPECT_EQ(relayPolicyText(srv.base() + "/r/11", "chain").status, 502);
}

TEST(DlConf, RouteReplyForm) {
  confServer srv;
  httpRequest req;
  req.params.emplace("name", "plain");
  req.params.emplace("name", "动作编辑器");  // only the first value counts
  httpResponse res;
  ::setenv("OSTRAKIT_TEST_CONF_BASE", srv.base().c_str(), 1);
  handleDlConf(req, res);
  httpResponse blank;
  handleDlConf(httpRequest{}, blank);
  ::unsetenv("OSTRAKIT_TEST_CONF_BASE");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(res.body, std::string("update1 = 2.0\n\xff\xfe\0end", 18));
  EXPECT_FALSE(res.has_header("Cache-Control"));
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.body, "missing name\n");
  EXPECT_EQ(blank.get_header_value("Content-Type"), "text/plain; charset=utf-8");
}
