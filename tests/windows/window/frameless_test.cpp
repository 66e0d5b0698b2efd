// The frameless change and the window routes on a plain Win32 window of the
// test's own, with a host whose dispatch runs functions from the window's
// message loop as the web view host does.
#include <windows.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/httprecord.h"
#include "logs/debuglog.h"
#include "window/frameless.h"
#include "window/mainwindow.h"
#include "window/webviewhost.h"
#include "window/windowcontrol.h"
#include "windows/window/winpump.h"

namespace fs = std::filesystem;

namespace {

// Checks the frameless change and the window routes by sending real messages to a window and
// looking at what comes back and what reaches the window's own procedure. The fixture makes the
// window and a host; setUpFrameless installs the subclass, after which each message meets the
// subclass first and ownProc records in `seen` the watched ones that are forwarded. Dispatched
// functions travel through `queue` and a posted runQueued message, so they run only when a test
// pumps. Tests therefore act, pump, then read `seen`, clearing it first where older entries would
// mislead.
constexpr UINT runQueued = WM_APP + 7;
constexpr UINT probe = WM_APP + 9;

struct seenMessage {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Needs no lock: the fixture creates the window on the test's thread, so ownProc and the
// assertions run on that same thread. The queue below has a lock because dispatch may be called
// from another thread.
std::vector<seenMessage> seen;  // what reached the window's own procedure
std::mutex queueLock;
std::deque<std::function<void()>> queue;

// The window's own procedure, the one the subclass replaces and forwards to.
// WM_SYSCOMMAND is recorded and not passed on, so no modal move or size loop
// starts; WM_CLOSE is recorded and the window stays.
LRESULT CALLBACK ownProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case runQueued: {
      // The whole queue is taken under the lock and run after it is released. A function that
      // itself calls dispatch would otherwise lock the same non-recursive mutex again. If three
      // functions were posted, the first message may run all three and the other two find an empty
      // queue.
      std::deque<std::function<void()>> now;
      {
        std::lock_guard lock(queueLock);
        now.swap(queue);
      }
      for (auto& fn : now) fn();
      return 0;
    }
    case WM_NCHITTEST:
    case WM_NCCALCSIZE:
    case probe:
    case WM_SYSCOMMAND:
    case WM_CLOSE:
      seen.push_back({msg, wParam, lParam});
      if (msg == probe) return 0x5A5A;
      if (msg == WM_SYSCOMMAND || msg == WM_CLOSE) return 0;
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool sawMessage(UINT msg) {
  for (const auto& m : seen)
    if (m.msg == msg) return true;
  return false;
}

class testHost final : public webviewHost {
 public:
  explicit testHost(HWND hwnd) : hwnd_(hwnd) {}
  // The fixture owns the window and the tests pump its messages, so loading, looping and
  // destroying have nothing to do here.
  void navigate(const std::string&) override {}
  void run() override {}
  void dispatch(std::function<void()> fn) override {
    {
      // The function is queued before the message is posted; in the other order the window could
      // handle the message first, find nothing and leave the function waiting for a later
      // dispatch.
      std::lock_guard lock(queueLock);
      queue.push_back(std::move(fn));
    }
    PostMessageW(hwnd_, runQueued, 0, 0);
  }
  std::uintptr_t windowHandle() override { return reinterpret_cast<std::uintptr_t>(hwnd_); }
  void destroy() override {}

 private:
  HWND hwnd_;
};

// Packs the point as WM_NCHITTEST carries it, x in the low word and y in the high word, each cut
// to 16 bits. The point (-1497, 400) becomes 0x0190FA27. The casts to WORD keep a negative x from
// spilling its sign bits into y.
LPARAM screenPoint(int x, int y) {
  return static_cast<LPARAM>(static_cast<DWORD>((static_cast<WORD>(y) << 16) | static_cast<WORD>(x)));
}

// withHt tells a missing parameter from an empty one: request() has no "ht", request("", true) has
// one with no text.
httpRequest request(const std::string& ht = {}, bool withHt = false) {
  httpRequest req;
  if (withHt) req.params.emplace("ht", ht);
  return req;
}

class Frameless : public ::testing::Test {
 protected:
  void SetUp() override {
    // The frame log goes to a per-user data folder of the test's own.
    appData_ = fs::temp_directory_path() / fmt::format("ostrakit-frameless-{}", GetCurrentProcessId());
    fs::remove_all(appData_);
    fs::create_directories(appData_);
    SetEnvironmentVariableW(L"APPDATA", appData_.wstring().c_str());

    WNDCLASSW wc{};
    wc.lpfnWndProc = ownProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OstrakitFramelessTest";
    // The class stays registered between tests, so from the second test in a process this call
    // fails and the window is created from the first registration, which names the same procedure.
    RegisterClassW(&wc);
    const int w = 1280, h = 820;
    x_ = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    y_ = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"Ostrakit", WS_OVERLAPPEDWINDOW, x_, y_, w, h, nullptr, nullptr,
                            wc.hInstance, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
    pump(50);
    // Creating and showing the window has already sent recorded messages such as WM_NCCALCSIZE;
    // they are dropped so that a test starts from an empty list.
    seen.clear();
    host_ = std::make_unique<testHost>(hwnd_);
  }
  void TearDown() override {
    // These globals outlive the fixture. Left set, they would give the next test a dead window and
    // make setUpFrameless's wait end at once.
    mainHost = nullptr;
    mainWindow = 0;
    if (hwnd_) DestroyWindow(hwnd_);
    fs::remove_all(appData_);
  }

  // The whole set-up as the start-up runs it: the task, its wait, then the
  // change on the window's thread.
  void setUpFrameless() {
    mainHost = host_.get();
    setupFrameless(host_.get());
    ASSERT_TRUE(pumpUntil([] { return mainWindow.load() != 0; })) << "set-up never reached the window";
    pump(50);
    seen.clear();
  }

  // The window belongs to the calling thread, so SendMessageW calls its procedure directly: the
  // answer and any new entry in `seen` are there on return, without pumping.
  LRESULT hitTest(int x, int y) { return SendMessageW(hwnd_, WM_NCHITTEST, 0, screenPoint(x, y)); }
  RECT windowRect() {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    return r;
  }

  fs::path appData_;
  HWND hwnd_ = nullptr;
  int x_ = 0, y_ = 0;
  std::unique_ptr<testHost> host_;
};

}  // namespace

TEST_F(Frameless, SetUpTakesTheCaptionAwayAndKeepsTheRectangle) {
  const RECT before = windowRect();
  // Read before the set-up, which replaces the procedure; the log line checked below must give
  // this address as the old one.
  const auto ownAddress = static_cast<std::uintptr_t>(GetWindowLongPtrW(hwnd_, GWLP_WNDPROC));
  const auto start = std::chrono::steady_clock::now();
  setUpFrameless();
  // Only a lower bound, since pumping and scheduling add to the wait.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(mainWindow.load(), reinterpret_cast<std::uintptr_t>(hwnd_));

  const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, and comparing with zero requires both to be
  // gone.
  EXPECT_EQ(style & WS_CAPTION, 0u);
  for (DWORD kept : {WS_THICKFRAME, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_VISIBLE})
    EXPECT_EQ(style & kept, kept) << std::hex << kept;
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  EXPECT_NE(static_cast<std::uintptr_t>(GetWindowLongPtrW(hwnd_, GWLP_WNDPROC)), ownAddress);

  // The outer rectangle stays; all of it is client area now.
  const RECT after = windowRect();
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom);
  RECT client{};
  GetClientRect(hwnd_, &client);
  // A client rectangle starts at 0,0, so right and bottom are its width and height; equality with
  // the outer size leaves no room for a frame.
  EXPECT_EQ(client.right, after.right - after.left);
  EXPECT_EQ(client.bottom, after.bottom - after.top);

  const std::string log = readAll(appData_ / "Ostrakit" / "frame.log");
  const std::regex first(R"(^\d\d:\d\d:\d\d Ostrakit启动 frameless v2\(边缘resize\+还原toggle\) exe目录=.+\n)");
  EXPECT_TRUE(std::regex_search(log, first)) << log;
  const std::string installed = fmt::format("子类化安装完成 hwnd=0x{:X} old=0x{:X}\n",
                                            reinterpret_cast<std::uintptr_t>(hwnd_), ownAddress);
  EXPECT_NE(log.find(installed), std::string::npos) << log;
}

TEST_F(Frameless, HitTestAnswersTheEdgeBandsAndForwardsTheMiddle) {
  setUpFrameless();
  const RECT r = windowRect();
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // On a 1920 by 1080 screen the window spans x 320 to 1600, so 327 must still be the left edge
  // and 1593 the right. The corner points lie 2 pixels in on both axes, where two bands overlap
  // and the corner code must win.
  struct { int x, y; LRESULT code; } cases[] = {
      {r.left + 7, cy, HTLEFT},          {r.right - 7, cy, HTRIGHT},
      {cx, r.top + 7, HTTOP},            {cx, r.bottom - 7, HTBOTTOM},
      {r.left + 2, r.top + 2, HTTOPLEFT}, {r.right - 2, r.top + 2, HTTOPRIGHT},
      {r.left + 2, r.bottom - 2, HTBOTTOMLEFT}, {r.right - 2, r.bottom - 2, HTBOTTOMRIGHT},
  };
  for (const auto& c : cases) EXPECT_EQ(hitTest(c.x, c.y), c.code) << c.x << "," << c.y;
  EXPECT_FALSE(sawMessage(WM_NCHITTEST)) << "edge answers are the subclass's own";

  // x = left + 8 is outside the band: the window's own procedure answers.
  EXPECT_EQ(hitTest(r.left + 8, cy), HTCLIENT);
  EXPECT_EQ(hitTest(cx, cy), HTCLIENT);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].msg, static_cast<UINT>(WM_NCHITTEST));
  EXPECT_EQ(seen[1].lParam, screenPoint(cx, cy));
}

TEST_F(Frameless, LeftBandOnAMonitorLeftOfThePrimary) {
  setUpFrameless();
  SetWindowPos(hwnd_, nullptr, -1500, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT r = windowRect();
  ASSERT_EQ(r.left, -1500);
  // x is -1497 here and travels as 0xFA27. Read back without its sign it would be 64039, far to
  // the right of the window, and the left band would be missed.
  EXPECT_EQ(hitTest(r.left + 3, r.top + 300), HTLEFT);
  EXPECT_EQ(hitTest(r.left + 3, r.top + 3), HTTOPLEFT);
  EXPECT_EQ(hitTest(r.left + 3, r.bottom - 3), HTBOTTOMLEFT);
  EXPECT_EQ(hitTest(r.left + 8, r.top + 300), HTCLIENT);
}

TEST_F(Frameless, NcCalcSizeLeavesNoFrameAndThePaddingWhenMaximised) {
  setUpFrameless();
  NCCALCSIZE_PARAMS p{};
  // On entry rgrc[0] is the proposed window rectangle, on return the client area; unchanged values
  // mean that no frame was taken out.
  p.rgrc[0] = RECT{100, 50, 1380, 870};
  EXPECT_EQ(SendMessageW(hwnd_, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p)), 0);
  EXPECT_EQ(p.rgrc[0].left, 100);
  EXPECT_EQ(p.rgrc[0].top, 50);
  EXPECT_EQ(p.rgrc[0].right, 1380);
  EXPECT_EQ(p.rgrc[0].bottom, 870);

  ShowWindow(hwnd_, SW_MAXIMIZE);
  pump(100);
  ASSERT_TRUE(IsZoomed(hwnd_));
  seen.clear();
  const int pad = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(92);
  ASSERT_GT(pad, 0);
  // The rectangle overhangs a 1920 by 1080 area by pad on each side, as a maximised window does.
  // With a pad of 8, -8 must come back as 0 and 1928 as 1920.
  p.rgrc[0] = RECT{-pad, -pad, 1920 + pad, 1080 + pad};
  EXPECT_EQ(SendMessageW(hwnd_, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p)), 0);
  EXPECT_EQ(p.rgrc[0].left, 0);
  EXPECT_EQ(p.rgrc[0].top, 0);
  EXPECT_EQ(p.rgrc[0].right, 1920);
  EXPECT_EQ(p.rgrc[0].bottom, 1080);
  EXPECT_FALSE(sawMessage(WM_NCCALCSIZE));

  // A maximised window has no edge bands of its own: the screen's corner is
  // client area, answered by the window's own procedure.
  const RECT r = windowRect();
  EXPECT_EQ(hitTest(r.left + pad + 2, r.top + pad + 2), HTCLIENT);
  EXPECT_TRUE(sawMessage(WM_NCHITTEST));

  // wParam 0 is the system's own business.
  seen.clear();
  // With wParam FALSE, lParam points to a single RECT and not to NCCALCSIZE_PARAMS, so the message
  // has to be told apart before the structure is read.
  RECT plain{0, 0, 10, 10};
  SendMessageW(hwnd_, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&plain));
  EXPECT_TRUE(sawMessage(WM_NCCALCSIZE));
}

TEST_F(Frameless, OtherMessagesReachTheWindowsOwnProcedureUnchanged) {
  setUpFrameless();
  EXPECT_EQ(SendMessageW(hwnd_, probe, 0x1234, 0x5678), 0x5A5A);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].msg, probe);
  EXPECT_EQ(seen[0].wParam, 0x1234u);
  EXPECT_EQ(seen[0].lParam, 0x5678);
}

TEST_F(Frameless, RoutesBeforeTheSetUpDoNothing) {
  mainHost = host_.get();  // the host exists, the handle is not recorded yet
  httpResponse res;
  handleWinMin(request(), res);
  handleWinMax(request(), res);
  handleWinClose(request(), res);
  handleWinDrag(request(), res);
  // 17 is a valid edge code, so the unrecorded handle is what must stop this request.
  handleWinResize(request("17", true), res);
  EXPECT_EQ(res.body, "{\"ok\":true}\n");
  // Nothing happening can only be shown by waiting: the pump gives work queued by the routes time
  // to run before the checks.
  pump(300);
  EXPECT_FALSE(IsIconic(hwnd_));
  EXPECT_FALSE(IsZoomed(hwnd_));
  EXPECT_FALSE(sawMessage(WM_CLOSE));
  EXPECT_FALSE(sawMessage(WM_SYSCOMMAND));
}

TEST_F(Frameless, MinimiseMaximiseRestoreAndClose) {
  setUpFrameless();
  httpResponse res;
  handleWinMin(request(), res);
  EXPECT_EQ(res.body, "{\"ok\":true}\n");
  EXPECT_TRUE(pumpUntil([&] { return IsIconic(hwnd_) != FALSE; }));
  showWindowAsync(reinterpret_cast<std::uintptr_t>(hwnd_), showCommand::restore);
  EXPECT_TRUE(pumpUntil([&] { return !IsIconic(hwnd_); }));

  handleWinMax(request(), res);
  EXPECT_TRUE(pumpUntil([&] { return IsZoomed(hwnd_) != FALSE; }));
  EXPECT_TRUE(isMaximised(mainWindow));
  // The same route toggles, choosing by the window's present state, so the wait above must see the
  // window maximised before this second call.
  handleWinMax(request(), res);
  EXPECT_TRUE(pumpUntil([&] { return !IsZoomed(hwnd_); }));

  handleWinClose(request(), res);
  EXPECT_TRUE(pumpUntil([] { return sawMessage(WM_CLOSE); }));
}

TEST_F(Frameless, DragAndResizeStartTheSystemLoopsOnTheWindowThread) {
  setUpFrameless();
  httpResponse res;
  handleWinDrag(request(), res);
  EXPECT_EQ(res.body, "{\"ok\":true}\n");
  // This test calls the route on the window's own thread, so a command sent directly would already
  // be recorded. An empty list shows that the work was queued.
  EXPECT_FALSE(sawMessage(WM_SYSCOMMAND)) << "not on the request's thread";
  ASSERT_TRUE(pumpUntil([] { return sawMessage(WM_SYSCOMMAND); }));
  EXPECT_EQ(seen.back().wParam & 0xFFFF, static_cast<WPARAM>(SC_MOVE | HTCAPTION));

  // SC_SIZE carries the edge as WMSZ_LEFT (1) .. WMSZ_BOTTOMRIGHT (8).
  for (int code = HTLEFT; code <= HTBOTTOMRIGHT; ++code) {
    // Without this the wait would end at once on the previous code's message.
    seen.clear();
    handleWinResize(request(std::to_string(code), true), res);
    ASSERT_TRUE(pumpUntil([] { return sawMessage(WM_SYSCOMMAND); })) << code;
    // Code 10 (HTLEFT) gives 0xF000 + 10 - 10 + 1 = 0xF001, and code 17 (HTBOTTOMRIGHT) gives
    // 0xF008.
    EXPECT_EQ(seen.back().wParam & 0xFFFF, static_cast<WPARAM>(SC_SIZE + code - HTLEFT + 1)) << code;
  }

  // Codes outside 10-17, and any code while maximised, start nothing.
  pump(100);
  seen.clear();
  // 9 and 18 lie just outside the range, "abc" and the empty text are no numbers, and 2 is
  // HTCAPTION, a real hit-test code but not an edge.
  for (const char* ht : {"9", "18", "abc", "", "2"}) handleWinResize(request(ht, true), res);
  handleWinResize(request(), res);
  pump(200);
  EXPECT_FALSE(sawMessage(WM_SYSCOMMAND));
  ShowWindow(hwnd_, SW_MAXIMIZE);
  pump(100);
  seen.clear();
  // 17 started a resize in the loop above, so here only the maximised state can hold it back.
  handleWinResize(request("17", true), res);
  pump(200);
  EXPECT_FALSE(sawMessage(WM_SYSCOMMAND));
}
