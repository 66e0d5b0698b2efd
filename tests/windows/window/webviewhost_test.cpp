// The web view host on its real window, against the test runtime
// (fakeruntime.cpp), which records every call the host makes: the order of
// creation, the settings' values, the bounds after a resize, the
// navigation policy's cancels, the dispatch queue and the teardown; then the
// frameless set-up on that same window, and the loader's choices.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/utf16_win.h"
#include "window/frameless.h"
#include "window/mainwindow.h"
#include "window/runtimeloader_win.h"
#include "window/webviewhost.h"
#include "windows/window/winpump.h"

namespace fs = std::filesystem;

namespace {

const std::string ownOrigin = "http://127.0.0.1:23456";

// Both the system's environment (what the runtime and the loader read) and
// the C runtime's copy (what the shell's test hooks read).
void setEnv(const wchar_t* name, const std::wstring* value) {
  _wputenv_s(name, value ? value->c_str() : L"");
  SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
}

// The test runtime's own functions, once the loader has loaded it.
struct fakeRuntime {
  const char* (*log)() = nullptr;
  void (*clearLog)() = nullptr;
  int (*liveObjects)() = nullptr;
  int (*fire)(const char*, const wchar_t*, int) = nullptr;
  int (*post)(const wchar_t*, const wchar_t*) = nullptr;

  static fakeRuntime get() {
    fakeRuntime f;
    HMODULE m = GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
    if (!m) return f;
    auto bind = [m](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(reinterpret_cast<void*>(GetProcAddress(m, name)));
    };
    bind(f.log, "fakeRuntimeLog");
    bind(f.clearLog, "fakeRuntimeClearLog");
    bind(f.liveObjects, "fakeRuntimeLiveObjects");
    bind(f.fire, "fakeRuntimeFire");
    bind(f.post, "fakeRuntimePost");
    return f;
  }
  explicit operator bool() const { return log && clearLog && liveObjects && fire && post; }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::string all = log();
    for (std::size_t at = 0; at < all.size();) {
      const auto nl = all.find('\n', at);
      out.push_back(all.substr(at, nl - at));
      at = nl + 1;
    }
    return out;
  }
};

// Each of `wanted` appears in the log, in this order (other lines between).
::testing::AssertionResult inOrder(const std::vector<std::string>& log, const std::vector<std::string>& wanted) {
  std::size_t i = 0;
  for (const auto& line : log)
    if (i < wanted.size() && line == wanted[i]) ++i;
  if (i == wanted.size()) return ::testing::AssertionSuccess();
  std::string all;
  for (const auto& l : log) all += "  " + l + "\n";
  return ::testing::AssertionFailure() << "missing \"" << wanted[i] << "\" in order; the log:\n" << all;
}

class WebviewHost : public ::testing::Test {
 protected:
  void SetUp() override {
    appData_ = fs::temp_directory_path() / fmt::format("ostrakit-webview-{}", GetCurrentProcessId());
    fs::remove_all(appData_);
    fs::create_directories(appData_);
    const std::wstring a = appData_.wstring(), rt = widen(OSTRAKIT_FAKE_RUNTIME_DIR);
    setEnv(L"APPDATA", &a);
    setEnv(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", &rt);
    setEnv(L"OSTRAKIT_FAKE_RUNTIME_FAIL", nullptr);
    // The stand-in runtime carries no code signature.
    const std::wstring one = L"1";
    setEnv(L"OSTRAKIT_TEST_UNSIGNED_RUNTIME", &one);
    settings_.title = "Ostrakit";
    settings_.width = 1280;
    settings_.height = 820;
    settings_.debug = false;
    settings_.autoFocus = true;
    settings_.documentStartScript = "if(self.origin===\"http://127.0.0.1:23456\"){/* key */}";
    settings_.ownOrigin = ownOrigin;
    settings_.openOutside = [this](const std::string& url) { opened_.push_back(url); };
    if (auto f = fakeRuntime::get()) f.clearLog();
  }
  void TearDown() override {
    host_.reset();
    mainHost = nullptr;
    mainWindow = 0;
    setEnv(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
    setEnv(L"OSTRAKIT_FAKE_RUNTIME_FAIL", nullptr);
    setEnv(L"OSTRAKIT_TEST_UNSIGNED_RUNTIME", nullptr);
    pump(20);
    fs::remove_all(appData_);
  }
  HWND window() const { return reinterpret_cast<HWND>(host_->windowHandle()); }
  void create() {
    host_ = createWebviewHost(settings_);
    ASSERT_TRUE(host_) << "the host was not created";
    fake_ = fakeRuntime::get();
    ASSERT_TRUE(fake_) << "the test runtime was not loaded";
  }
  std::string boundsLine() {
    RECT c{};
    GetClientRect(window(), &c);
    return fmt::format("bounds 0 0 {} {}", c.right, c.bottom);
  }
  std::string lastLine(std::string_view prefix) {
    std::string last;
    for (const auto& l : fake_.lines())
      if (l.starts_with(prefix)) last = l;
    return last;
  }

  fs::path appData_;
  webviewSettings settings_;
  std::vector<std::string> opened_;
  std::unique_ptr<webviewHost> host_;
  fakeRuntime fake_;
};

fs::path testExe() {
  wchar_t buf[MAX_PATH];
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return buf;
}

}  // namespace

TEST_F(WebviewHost, CreatesTheWindowAndTheWebViewInOrder) {
  create();
  HWND w = window();
  ASSERT_TRUE(IsWindow(w));
  // The window: top-level, hidden until its page has drawn and frameless before
  // that (sizing frame, system menu and boxes, no caption; all of it client
  // area), titled, 1280 × 820 outside, centred, with the program's icon.
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE));
  EXPECT_EQ(style & WS_CAPTION, 0u);
  for (DWORD kept : {WS_THICKFRAME, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX})
    EXPECT_EQ(style & kept, kept) << std::hex << kept;
  EXPECT_FALSE(style & WS_VISIBLE);
  EXPECT_EQ(GetAncestor(w, GA_ROOT), w);
  wchar_t title[64];
  GetWindowTextW(w, title, 64);
  EXPECT_EQ(std::wstring(title), L"Ostrakit");
  RECT r{};
  GetWindowRect(w, &r);
  EXPECT_EQ(r.right - r.left, 1280);
  EXPECT_EQ(r.bottom - r.top, 820);
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 1280) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 820) / 2);
  EXPECT_EQ(boundsLine(), "bounds 0 0 1280 820");
  EXPECT_NE(GetClassLongPtrW(w, GCLP_HICON), 0);

  // The runtime's side: environment (fixed folder, profile named after the
  // executable), controller on our window, settings with debug off,
  // handlers, bounds, the key script followed by the first-paint one;
  // navigation waits for the scripts.
  const std::string profile = narrow((appData_ / testExe().filename()).wstring());
  EXPECT_TRUE(inOrder(fake_.lines(), {
      "environment flag=1 type=1 profile=" + profile + " options=none",
      "controller parent=Ostrakit top-level",
      "setting AreDefaultContextMenusEnabled=0",
      "setting AreDevToolsEnabled=0",
      "setting IsStatusBarEnabled=0",
      "add PermissionRequested",
      "add WebMessageReceived",
      "add NavigationCompleted",
      "add NavigationStarting",
      "add NewWindowRequested",
      boundsLine(),
      "visible 1",
  }));
  const std::string script = lastLine("script ");
  EXPECT_TRUE(script.starts_with("script " + settings_.documentStartScript + ";")) << script;
  for (const char* part : {"'ostrakit-first-frame'", "window.chrome.webview.postMessage(c)"})
    EXPECT_NE(script.find(part), std::string::npos) << part << " in " << script;
  for (const auto& l : fake_.lines()) EXPECT_FALSE(l.starts_with("navigate")) << "navigated before it was asked";

  const std::string url = ownOrigin + "/?_v=1767052800";
  host_->navigate(url);
  EXPECT_EQ(lastLine("navigate"), "navigate " + url);
  pump(50);
  EXPECT_EQ(lastLine("cancelled"), "");
  EXPECT_TRUE(opened_.empty());

  // Shown (here by the navigation's fallback), the window takes the focus into
  // the web view; so does every activation.
  ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(w) != FALSE; }, 5000));
  EXPECT_EQ(lastLine("focus"), "focus 0");
  fake_.clearLog();
  SendMessageW(w, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(lastLine("focus"), "focus 0");

  // The loader said which runtime it took.
  const std::string diag = readAll(testExe().parent_path() / "box_debug.log");
  EXPECT_NE(diag.find("WebView2: 运行时=免安装版 来源=WEBVIEW2_BROWSER_EXECUTABLE_FOLDER 目录=" OSTRAKIT_FAKE_RUNTIME_DIR),
            std::string::npos)
      << diag;
}

TEST_F(WebviewHost, TheWebViewFollowsEveryResize) {
  create();
  HWND w = window();
  for (auto [cx, cy] : {std::pair{1000, 700}, std::pair{1600, 900}, std::pair{640, 480}}) {
    SetWindowPos(w, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER);
    pump(20);
    EXPECT_EQ(lastLine("bounds"), boundsLine()) << cx << "x" << cy;
  }
  ShowWindow(w, SW_MAXIMIZE);
  pump(50);
  EXPECT_EQ(lastLine("bounds"), boundsLine());
  // Minimised, the web view is hidden; restored, shown at the restored size.
  ShowWindow(w, SW_MINIMIZE);
  pump(50);
  EXPECT_EQ(lastLine("visible"), "visible 0");
  ShowWindow(w, SW_RESTORE);
  pump(50);
  EXPECT_EQ(lastLine("visible"), "visible 1");
  EXPECT_EQ(lastLine("bounds"), boundsLine());
}

TEST_F(WebviewHost, TheWindowNeverLeavesOurPage) {
  create();
  struct row {
    const char* event;
    const wchar_t* uri;
    int kind;
    int answer;           // cancelled / handled / permission state
    const char* opened;   // what went to the browser, if anything
  } rows[] = {
      {"navigation", L"http://127.0.0.1:23456/?_v=2", 0, 0, nullptr},
      {"navigation", L"http://127.0.0.1:23456/#/points", 0, 0, nullptr},
      // Kind 1: the user started it. Only then does the browser open, and
      // at most once a second.
      {"navigation", L"https://forum.example/thread/7", 1, 1, "https://forum.example/thread/7"},
      {"navigation", L"https://forum.example/again", 1, 1, nullptr},  // within the second
      {"navigation", L"http://localhost:23456/", 1, 1, "http://localhost:23456/"},
      {"navigation", L"https://ads.example/", 0, 1, nullptr},  // the page's own doing
      {"navigation", L"about:blank", 1, 1, nullptr},
      {"navigation", L"file:///C:/Windows/win.ini", 1, 1, nullptr},
      {"new-window", L"https://ai.example/chat", 1, 1, "https://ai.example/chat"},
      {"new-window", L"https://popup.example/", 0, 1, nullptr},
      {"new-window", L"http://127.0.0.1:23456/kaiqu.html", 1, 1, "http://127.0.0.1:23456/kaiqu.html"},
      {"new-window", L"javascript:alert(1)", 1, 1, nullptr},
      // Clipboard reading (kind 6) is granted to our own page only; other
      // kinds keep the runtime's answer (0, its default).
      {"permission", L"http://127.0.0.1:23456/", 6, 1, nullptr},
      {"permission", L"https://ai.example/", 6, 0, nullptr},
      {"permission", L"http://127.0.0.1:23456/", 2, 0, nullptr},
  };
  for (const auto& r : rows) {
    opened_.clear();
    // Each opening waits out the second of the one before, except the row
    // that tests it.
    if (r.opened) Sleep(1100);
    EXPECT_EQ(fake_.fire(r.event, r.uri, r.kind), r.answer) << r.event << " " << narrow(r.uri);
    if (r.opened) EXPECT_EQ(opened_, std::vector<std::string>{r.opened}) << narrow(r.uri);
    else EXPECT_TRUE(opened_.empty()) << narrow(r.uri);
  }
  const std::string diag = readAll(testExe().parent_path() / "box_debug.log");
  EXPECT_NE(diag.find("窗口: 拦截页面跳转 \"https://forum.example/thread/7\",改在浏览器中打开"), std::string::npos) << diag;
  EXPECT_NE(diag.find("窗口: 拦截页面跳转 \"https://ads.example/\",不是用户操作,未打开浏览器"), std::string::npos) << diag;
  EXPECT_NE(diag.find("窗口: 拦截页面跳转 \"https://forum.example/again\",一秒内已打开过浏览器,未再打开"), std::string::npos)
      << diag;
}

// The window stays hidden until our page says it has drawn its first view;
// a message from any other address changes nothing. The web view's own
// background takes the page's colour where the runtime has the means and the
// colour is opaque. The window is frameless at the instant it first shows.
TEST_F(WebviewHost, TheWindowShowsWhenOurPageHasDrawnItsFirstView) {
  settings_.showAfterMs = 60000;  // no fallback within the test; no navigation either
  struct row {
    const wchar_t* runtime;  // OSTRAKIT_FAKE_RUNTIME_FAIL
    const wchar_t* colour;   // what the page posts
    const char* background;  // what the web view's background became, "" untouched
  } rows[] = {
      {L"", L"rgb(13, 11, 16)", "background 255 13 11 16"},        // dark theme
      {L"", L"rgb(246, 242, 233)", "background 255 246 242 233"},  // day theme
      {L"", L"rgba(0, 0, 0, 0)", ""},                              // no colour of its own
      {L"", L"first frame", ""},                                   // not a colour
      {L"controller2", L"rgb(13, 11, 16)", ""},                    // an older runtime
  };
  for (const auto& r : rows) {
    const std::wstring runtime = r.runtime;
    setEnv(L"OSTRAKIT_FAKE_RUNTIME_FAIL", &runtime);
    struct seen {
      bool visible = true, caption = true, whole = false;
      int times = 0;
    } atShow;
    settings_.shown = [&] {
      HWND w = window();
      RECT outer{}, client{};
      GetWindowRect(w, &outer);
      GetClientRect(w, &client);
      atShow = {IsWindowVisible(w) != FALSE, (GetWindowLongPtrW(w, GWL_STYLE) & WS_CAPTION) != 0,
                client.right == outer.right - outer.left && client.bottom == outer.bottom - outer.top, atShow.times + 1};
    };
    create();
    const std::string what = narrow(r.colour) + " " + narrow(r.runtime);
    HWND w = window();
    pump(200);
    EXPECT_FALSE(IsWindowVisible(w)) << what;
    for (const wchar_t* other : {L"https://forum.example/", L"http://127.0.0.1:23457/", L"about:blank"}) {
      ASSERT_EQ(fake_.post(other, r.colour), 1);
      pump(150);
      EXPECT_FALSE(IsWindowVisible(w)) << "a message from " << narrow(other) << " showed the window";
    }
    ASSERT_EQ(fake_.post(widen(ownOrigin + "/?_v=1").c_str(), r.colour), 1);
    ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(w) != FALSE; })) << what;
    EXPECT_EQ(atShow.times, 1) << what;
    EXPECT_FALSE(atShow.visible) << what;
    EXPECT_FALSE(atShow.caption) << what;
    EXPECT_TRUE(atShow.whole) << what;
    EXPECT_EQ(lastLine("background"), r.background) << what;
    EXPECT_EQ(lastLine("focus"), "focus 0") << what;
    // Later messages change nothing.
    ASSERT_EQ(fake_.post(widen(ownOrigin + "/").c_str(), L"rgb(1, 2, 3)"), 1);
    pump(100);
    EXPECT_EQ(lastLine("background"), r.background) << what;
    EXPECT_EQ(atShow.times, 1) << what;
    host_.reset();
    if (auto f = fakeRuntime::get()) f.clearLog();
  }
  const std::string diag = readAll(testExe().parent_path() / "box_debug.log");
  EXPECT_NE(diag.find("WebView2: 忽略来自 \"https://forum.example/\" 的页面消息"), std::string::npos) << diag;
}

// A page that never says it has drawn still gets its window: after its
// navigation has ended, or, when it never loads, showAfterMs after it was asked
// for. Until the first navigation nothing shows the window, however long that
// takes: the start makes it while its gate is still deciding.
TEST_F(WebviewHost, AWindowWhosePageNeverTellsIsShownAnyway) {
  for (const bool loads : {true, false}) {
    const std::wstring fail = loads ? L"" : L"navigation";
    setEnv(L"OSTRAKIT_FAKE_RUNTIME_FAIL", &fail);
    settings_.showAfterMs = loads ? 60000 : 1500;
    int shown = 0;
    settings_.shown = [&] { ++shown; };
    create();
    HWND w = window();
    pump(loads ? 600 : 2500);
    EXPECT_FALSE(IsWindowVisible(w)) << "shown before it was given a page; loads=" << loads;
    host_->navigate(ownOrigin + "/");
    pump(loads ? 600 : 1000);
    EXPECT_FALSE(IsWindowVisible(w)) << "loads=" << loads;
    ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(w) != FALSE; }, 10000)) << "loads=" << loads;
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(lastLine("focus"), "focus 0");
    EXPECT_EQ(lastLine("background"), "") << "no colour was told";
    host_.reset();
  }
}

TEST_F(WebviewHost, DispatchRunsOnTheWindowThreadInOrder) {
  create();
  const DWORD windowThread = GetCurrentThreadId();
  struct ran {
    int from, seq;
    DWORD thread;
  };
  std::vector<ran> seen;  // touched on the window's thread only
  constexpr int threads = 4, each = 50;
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) host_->dispatch([&seen, t, i] { seen.push_back({t, i, GetCurrentThreadId()}); });
    });
  for (auto& s : senders) s.join();
  EXPECT_TRUE(seen.empty()) << "nothing runs before the window's thread pumps";
  ASSERT_TRUE(pumpUntil([&] { return seen.size() == threads * each; }));
  std::vector<int> next(threads, 0);
  for (const auto& r : seen) {
    EXPECT_EQ(r.thread, windowThread);
    EXPECT_EQ(r.seq, next[r.from]++) << "out of order from sender " << r.from;
  }
  // A function dispatched from the window's thread itself waits its turn too.
  bool later = false;
  host_->dispatch([&] { later = true; });
  EXPECT_FALSE(later);
  EXPECT_TRUE(pumpUntil([&] { return later; }));
  // After the teardown, dispatching is harmless and runs nothing.
  host_->destroy();
  bool afterwards = false;
  host_->dispatch([&] { afterwards = true; });
  pump(50);
  EXPECT_FALSE(afterwards);
}

TEST_F(WebviewHost, TeardownClosesTheControllerAndReleasesEverything) {
  create();
  HWND w = window();
  host_->navigate(ownOrigin + "/");
  pump(20);
  EXPECT_GT(fake_.liveObjects(), 0);
  host_->destroy();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_TRUE(inOrder(fake_.lines(), {"close", "release webview", "release controller"}));
  EXPECT_EQ(fake_.liveObjects(), 0);
  // A second destroy (the start-up's, after the loop) finds nothing left.
  host_->destroy();
  // Closing the window ends the message loop; the run returns.
  create();
  PostMessageW(window(), WM_CLOSE, 0, 0);
  host_->run();
  EXPECT_EQ(host_->windowHandle(), 0u);
  EXPECT_TRUE(inOrder(fake_.lines(), {"close"}));
  host_->destroy();
  EXPECT_EQ(fake_.liveObjects(), 0);
}

TEST_F(WebviewHost, AFailedStepYieldsNoHostAndNoWindow) {
  for (const wchar_t* step : {L"environment", L"controller", L"script"}) {
    const std::wstring s = step;
    setEnv(L"OSTRAKIT_FAKE_RUNTIME_FAIL", &s);
    if (auto f = fakeRuntime::get()) f.clearLog();
    EXPECT_EQ(createWebviewHost(settings_), nullptr) << narrow(step);
    EXPECT_EQ(FindWindowW(L"OstrakitWindow", nullptr), nullptr) << narrow(step);
    auto f = fakeRuntime::get();
    ASSERT_TRUE(f);
    EXPECT_EQ(f.liveObjects(), 0) << narrow(step);
    // Environment and controller failures are tried once more with a fresh environment.
    int environments = 0;
    for (const auto& l : f.lines()) environments += l.starts_with("environment ");
    EXPECT_EQ(environments, s == L"script" ? 1 : 2) << narrow(step);
  }
  // No runtime where the variable points: no host, and the reason is logged.
  const std::wstring empty = (appData_ / "no-runtime").wstring();
  fs::create_directories(appData_ / "no-runtime");
  setEnv(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", &empty);
  setEnv(L"OSTRAKIT_FAKE_RUNTIME_FAIL", nullptr);
  EXPECT_EQ(createWebviewHost(settings_), nullptr);
  EXPECT_EQ(FindWindowW(L"OstrakitWindow", nullptr), nullptr);
  const std::string diag = readAll(testExe().parent_path() / "box_debug.log");
  EXPECT_NE(diag.find("WebView2: WEBVIEW2_BROWSER_EXECUTABLE_FOLDER 的目录中没有 " + narrow(empty) +
                      "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"),
            std::string::npos)
      << diag;
}

// Without the tests' hook the unsigned stand-in runtime is never loaded: the
// folder the variable names is passed over with its reason, and with no
// other runtime there is no host.
TEST_F(WebviewHost, AnUnsignedRuntimeIsNotLoaded) {
  setEnv(L"OSTRAKIT_TEST_UNSIGNED_RUNTIME", nullptr);
  EXPECT_EQ(createWebviewHost(settings_), nullptr);
  const std::string diag = readAll(testExe().parent_path() / "box_debug.log");
  EXPECT_NE(diag.find("WebView2: 跳过未签名的运行时 WEBVIEW2_BROWSER_EXECUTABLE_FOLDER " OSTRAKIT_FAKE_RUNTIME_DIR ": " OSTRAKIT_FAKE_RUNTIME_DIR
                      "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll 数字签名校验失败("),
            std::string::npos)
      << diag;
}

TEST_F(WebviewHost, FramelessSetUpOnTheHostsWindow) {
  settings_.showAfterMs = 60000;
  create();
  HWND w = window();
  // The host's own procedure, which the subclass (in place since the window's
  // creation) forwards to.
  const auto hostProc = static_cast<std::uintptr_t>(GetClassLongPtrW(w, GCLP_WNDPROC));
  const RECT before = [&] { RECT r{}; GetWindowRect(w, &r); return r; }();
  mainHost = host_.get();
  setupFrameless(host_.get());
  ASSERT_TRUE(pumpUntil([] { return mainWindow.load() != 0; }, 5000));
  pump(50);
  EXPECT_EQ(mainWindow.load(), reinterpret_cast<std::uintptr_t>(w));
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE));
  EXPECT_EQ(style & WS_CAPTION, 0u);
  for (DWORD kept : {WS_THICKFRAME, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX})
    EXPECT_EQ(style & kept, kept) << std::hex << kept;
  EXPECT_FALSE(IsWindowVisible(w)) << "the set-up showed a window still waiting for its page";
  ASSERT_EQ(fake_.post(widen(ownOrigin + "/").c_str(), L"rgb(13, 11, 16)"), 1);
  ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(w) != FALSE; }));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE)) & WS_CAPTION, 0u);

  // The whole outer rectangle is client area, and the web view covers it.
  RECT r{};
  GetWindowRect(w, &r);
  EXPECT_EQ(r.right - r.left, before.right - before.left);
  EXPECT_EQ(r.bottom - r.top, before.bottom - before.top);
  EXPECT_EQ(lastLine("bounds"), fmt::format("bounds 0 0 {} {}", r.right - r.left, r.bottom - r.top));

  auto hit = [&](int x, int y) {
    return SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  };
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  EXPECT_EQ(hit(r.left + 3, cy), HTLEFT);
  EXPECT_EQ(hit(r.right - 3, cy), HTRIGHT);
  EXPECT_EQ(hit(cx, r.top + 3), HTTOP);
  EXPECT_EQ(hit(cx, r.bottom - 3), HTBOTTOM);
  EXPECT_EQ(hit(r.left + 3, r.top + 3), HTTOPLEFT);
  EXPECT_EQ(hit(r.right - 3, r.bottom - 3), HTBOTTOMRIGHT);
  EXPECT_EQ(hit(r.left + 8, cy), HTCLIENT);

  const std::string log = readAll(appData_ / "Ostrakit" / "frame.log");
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\d\d:\d\d:\d\d Ostrakit启动 frameless v2\(边缘resize\+还原toggle\) exe目录=.+\n)")))
      << log;
  EXPECT_NE(log.find(fmt::format("子类化安装完成 hwnd=0x{:X} old=0x{:X}\n", reinterpret_cast<std::uintptr_t>(w), hostProc)),
            std::string::npos)
      << log;

  // Through the subclass the host still sees every resize.
  SetWindowPos(w, nullptr, 0, 0, 900, 600, SWP_NOMOVE | SWP_NOZORDER);
  pump(20);
  EXPECT_EQ(lastLine("bounds"), "bounds 0 0 900 600");
}

TEST(RuntimeLoader, FindsAnInstalledRuntimeThroughTheRegistry) {
  // A per-user runtime registered as EdgeUpdate does, holding the test runtime.
  const fs::path root = fs::temp_directory_path() / fmt::format("ostrakit-evergreen-{}", GetCurrentProcessId());
  const fs::path version = root / "109.0.1518.78";
  fs::create_directories(version / "EBWebView" / "x64");
  // (Still there and loaded when the test runs again in the same process.)
  const fs::path dll = version / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
  if (!fs::exists(dll))
    fs::copy_file(fs::path(widen(OSTRAKIT_FAKE_RUNTIME_DIR)) / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll", dll);
  const wchar_t* key = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
  const std::wstring folder = version.wstring();
  RegSetValueExW(k, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);

  // Absent, and present but empty: both look for an installed runtime.
  for (bool emptyVariable : {false, true}) {
    const std::wstring none;
    setEnv(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", emptyVariable ? &none : nullptr);
    const auto got = loadWebviewRuntime();
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->runtimeType, wv2::runtimeInstalled);
    EXPECT_NE(got->createEnvironment, nullptr);
  }
  const std::string diag = readAll(testExe().parent_path() / "box_debug.log");
  EXPECT_NE(diag.find("WebView2: 运行时=已安装版 来源=已安装 stable HKCU 目录=" + narrow(folder) + " 版本=109.0.1518.78"),
            std::string::npos)
      << diag;

  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate");
  setEnv(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
  const auto none = loadWebviewRuntime();
  EXPECT_FALSE(none.has_value());
  std::error_code ec;
  fs::remove_all(root, ec);  // the loaded copy may stay locked until the process ends
}
