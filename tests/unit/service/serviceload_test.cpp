// The local service under concurrent load: many clients at once, each on its
// own keep-alive connection, mixing routes that log, page files and requests
// that are refused. Every reply must be the right one for its request, and
// the diagnostic log must hold each logged line exactly once and whole. The
// tsan preset runs this under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <fmt/format.h>

#include "common/testserver.h"
#include "logs/debuglog.h"
#include "os/paths.h"
#include "service/localservice.h"
#include "service/routes.h"
#include "common/waitfor.h"

namespace {

constexpr int clients = 50;
constexpr int requestsPerClient = 20;  // 1,000 requests in all

// The routes that touch nothing but the service and its log.
std::vector<route> loadRoutes() {
  std::vector<route> out;
  for (auto& r : buildRouteTable())
    if (r.path == "/app/ping" || r.path == "/app/version" || r.path == "/app/jserr" || r.path == "/app/tool/check")
      out.push_back(std::move(r));
  return out;
}

struct outcome {
  int status = 0;
  std::string body;
  bool ok() const { return status != 0; }
};

}  // namespace

TEST(ServiceLoad, ThousandConcurrentMixedRequests) {
  // The shell empties its diagnostic log once it passes the limit; start this
  // run well below it so that the check below sees every line it caused.
  const auto logPath = *shellDir() / "box_debug.log";
  std::error_code ec;
  if (std::filesystem::file_size(logPath, ec) > diagnosticLogLimit / 2 && !ec)
    std::filesystem::resize_file(logPath, 0, ec);

  localService svc;
  svc.key = newServiceKey();
  ASSERT_TRUE(openListener(svc, 0).has_value());
  svc.routes = loadRoutes();
  ASSERT_EQ(svc.routes.size(), 4u);
  installRoutes(svc);
  std::thread serving([&] { svc.server->listen_after_bind(); });
  waitOrFail([&] { return svc.server->is_running(); }, "the local service to listen");

  const std::string run = fmt::format("load-{}-{}", std::random_device{}(), std::chrono::steady_clock::now().time_since_epoch().count());
  std::atomic<int> failures{0};
  std::vector<std::string> problems[clients];

  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client cli("127.0.0.1", svc.port);
      cli.set_keep_alive(true);
      cli.set_connection_timeout(10);
      cli.set_read_timeout(30);
      auto note = [&](int i, const std::string& what) {
        problems[c].push_back(fmt::format("client {} request {}: {}", c, i, what));
        ++failures;
      };
      const httplib::Headers keyed{{"X-Ostrakit-Key", svc.key}};
      for (int i = 0; i < requestsPerClient; ++i) {
        const std::string marker = fmt::format("{}-{}-{}", run, c, i);
        int wantStatus = 200;
        std::string want;  // a part of the body the reply must hold
        auto send = [&]() -> httplib::Result {
          switch ((c + i) % 7) {
            case 0:
              want = R"({"ok":true})";
              return cli.Get("/app/ping", keyed);
            case 1:  // the page's error report: one log line each
              want = R"({"ok":true})";
              return cli.Post("/app/jserr", keyed,
                              fmt::format(R"({{"msg":"boom {}","url":"http://x/app.js","line":{}}})", marker, i),
                              "application/json");
            case 2:  // the installed check: one log line each
              want = R"({"installed":false})";
              return cli.Get(fmt::format("/app/tool/check?dir=none-{}&exe=tool.exe", marker), keyed);
            case 3:
              want = "<!DOCTYPE html";
              return cli.Get("/");
            case 4:
              want = "{";
              return cli.Get("/css/style.css");
            case 5:  // no key: refused after its body was read, the connection goes on
              wantStatus = 403;
              want = "拒绝访问";
              return cli.Post("/app/jserr", fmt::format(R"({{"msg":"refused {}"}})", marker), "application/json");
            default:  // a foreign page's request, with the key
              wantStatus = 403;
              want = "拒绝访问";
              return cli.Get("/app/version",
                             httplib::Headers{{"X-Ostrakit-Key", svc.key}, {"Origin", "http://evil.example"}});
          }
        };
        const httplib::Result r = send();
        if (!r) {
          note(i, "no reply: " + httplib::to_string(r.error()));
          continue;
        }
        if (r->status != wantStatus) note(i, fmt::format("status {} instead of {}", r->status, wantStatus));
        else if (r->body.find(want) == std::string::npos) note(i, "body " + r->body.substr(0, 80));
      }
    });
  }
  for (auto& t : threads) t.join();
  svc.server->stop();
  serving.join();

  for (const auto& list : problems)
    for (const auto& p : list) ADD_FAILURE() << p;
  EXPECT_EQ(failures.load(), 0);

  // Each logged request gave exactly one whole line; refused ones none.
  std::map<std::string, int> seen;
  const std::regex jsLine("^前端JS异常: boom (" + run + R"(-\d+-\d+) \(来源: http://x/app\.js:\d+\)$)");
  const std::regex checkLine("^工具检测: dir=\"none-(" + run + R"(-\d+-\d+)\" exe="tool\.exe" 归位=".*" 已安装=false$)");
  for (const auto& line : logLinesWith("box_debug.log", run)) {
    std::smatch m;
    if (std::regex_match(line, m, jsLine) || std::regex_match(line, m, checkLine)) ++seen[m[1]];
    else ADD_FAILURE() << "broken or unexpected line: " << line;
  }
  int expected = 0;
  for (int c = 0; c < clients; ++c)
    for (int i = 0; i < requestsPerClient; ++i) {
      const int kind = (c + i) % 7;
      if (kind != 1 && kind != 2) continue;
      ++expected;
      const std::string marker = fmt::format("{}-{}-{}", run, c, i);
      EXPECT_EQ(seen[marker], 1) << marker;
    }
  EXPECT_EQ(static_cast<int>(seen.size()), expected);
}
