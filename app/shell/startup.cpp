#include "startup.h"

#include <chrono>
#include <expected>
#include <future>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bootstrap/envsetup.h"
#include "local/openurl.h"
#include "local/shortcut.h"
#include "logs/debuglog.h"
#include "logs/updatelog.h"
#include "os/endprocess.h"
#include "os/msgbox.h"
#include "os/system.h"
#include "os/testhooks.h"
#include "service/localservice.h"
#include "service/routes.h"
#include "settings.h"
#include "update/remotepolicy.h"
#include "window/frameless.h"
#include "window/mainwindow.h"
#include "window/webviewhost.h"

int runShell(int argc, char** argv) {
  initPlatform(argc, argv);

  // 1–8: the start gate's fetch goes out first, on a task of its own; the
  // desktop shortcut and the local service get ready while it is under way.
  // Its verdict is carried out before anything is served, reported or shown:
  // a refused build ends at its box with no window.
  std::future<std::expected<std::string, std::string>> gate =
      std::async(std::launch::async, [] { return fetchVersionPolicy(); });
  ensureDesktopShortcut();

  localService svc;
  svc.key = testKey().value_or(newServiceKey());
  const unsigned preferred =
      testPort().value_or(preferredPort(userAccountName(), settings::portBase, settings::portSpan));
  auto port = testFailure("listen") ? std::unexpected(std::string("listen tcp 127.0.0.1:0: test failure"))
                                    : openListener(svc, preferred);
  std::string origin, baseUrl;
  if (port && !svc.key.empty()) {
    origin = serviceOrigin(*port);
    baseUrl = origin + "/";
    svc.routes = buildRouteTable();
    installRoutes(svc);
  }

  // 8: the window's settings.
  webviewSettings ws;
  ws.title = settings::productName;
  ws.width = 1280;
  ws.height = 820;
  ws.debug = false;
  ws.autoFocus = true;
  ws.documentStartScript = keyScript(origin, svc.key);
  ws.ownOrigin = origin;
  ws.openOutside = [](const std::string& url) { (void)openInUserBrowser(url); };
  if (auto script = testScript())
    ws.documentStartScript += fmt::format(
        "if(self.origin==={}&&self===top)document.addEventListener('DOMContentLoaded',function(){{{}\n}});",
        nlohmann::json(origin).dump(), *script);
  if (testEventsWanted()) {
    ws.domReady = [](const std::string& url) { testEvent("dom-ready " + url); };
    ws.shown = [] { testEvent("window-shown"); };
  }

  // While the gate's fetch is out, the hidden window and its web view are
  // made and the web engine starts, where nothing needs asking for first:
  // the listener is open and the runtime is already there (else the window
  // waits for the environment step after the gate). A failure here is told
  // only in its turn, after the gate.
  std::unique_ptr<webviewHost> host;
  bool hostTried = false;
  dlogHoldUntilStartup();
  if (port && !svc.key.empty() && !testFailure("environment") && webviewEnvironmentReadyNow()) {
    hostTried = true;
    if (!testFailure("webview")) host = createWebviewHost(ws);
  }

  // A verdict that stops the start takes the unshown window away before its
  // box, so none of it is ever seen.
  applyVersionPolicy(gate.get(), [&host] { host.reset(); });
  dlogStartup();

  if (!port || svc.key.empty()) {
    writeStderr(fmt::format("本地服务启动失败: {}", port ? std::string("no key from the system's generator")
                                                        : port.error()));
    endProcess(1);
  }
  startServing(svc, testFailure("serve"));
  testEvent(fmt::format("listening {}", *port));

  // 9: the runtime environment.
  if (testFailure("environment") || !ensureWebView2Environment()) {
    host.reset();
    ulog("主流程: 运行环境未就绪,退出");
    msgBox("界面引擎初始化失败\n\n运行环境未就绪,程序即将退出", "启动失败", mb::error);
    endProcess(1);
  }

  // 10–11: the window.
  if (!hostTried && !testFailure("webview")) host = createWebviewHost(ws);
  if (!host) {
    ulog("主流程: WebView2 初始化失败");
    msgBox("界面引擎初始化失败\n\n请重新打开程序,若仍无法启动请联系技术客服", "启动失败", mb::error);
    endProcess(1);
  }
  mainHost = host.get();

  // 12–14: frameless set-up, navigation, the message loop.
  setupFrameless(host.get());
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::string url = fmt::format("{}?_v={}", baseUrl, now);
  testEvent("navigate " + url);
  host->navigate(url);
  host->run();
  host->destroy();
  // The serving task and any running request end with the process.
  endProcess(0);
}
