#include "window/frameless.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/httprecord.h"
#include "base/reply.h"
#include "logs/debuglog.h"
#include "os/paths.h"
#include "os/testhooks.h"
#include "window/hittest.h"
#include "window/mainwindow.h"
#include "window/webviewhost.h"
#include "window/windowcontrol.h"

namespace {

// Every window route answers this at once, whether or not it acted.
void answerOk(httpResponse& res) { writeJSON(res, {{"ok", true}}); }

// A show command for the main window, from any thread; nothing until the
// set-up has recorded the handle.
void showWin(showCommand cmd) {
  if (const auto w = mainWindow.load()) showWindowAsync(w, cmd);
}

// Runs `fn` with the main window handle on the window's thread, when both the
// host and the handle are there.
template <typename F>
void onWindowThread(F fn) {
  const auto w = mainWindow.load();
  webviewHost* host = mainHost.load();
  if (!w || !host) return;
  host->dispatch([w, fn] { fn(w); });
}

}  // namespace

void makeFrameless(std::uintptr_t window) {
  mainWindow = window;
  removeCaption(window);
}

void setupFrameless(webviewHost* host) {
  if (!host) return;
  // The host made its window frameless before its first frame; the set-up
  // waits until the host has settled the window, then records its handle
  // (the window routes act from then on) and completes the change. The task
  // writes its line itself, off the window's thread.
  std::thread([host] {
    const auto dir = shellDir();
    frameLog("Ostrakit启动 frameless v2(边缘resize+还原toggle) exe目录={}", dir ? pathText(*dir) : std::string("?"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    host->dispatch([host] {
      if (const auto w = host->windowHandle()) makeFrameless(w);
    });
  }).detach();
}

void handleWinMin(const httpRequest&, httpResponse& res) {
  showWin(showCommand::minimise);
  answerOk(res);
}

void handleWinMax(const httpRequest&, httpResponse& res) {
  if (const auto w = mainWindow.load()) showWin(isMaximised(w) ? showCommand::restore : showCommand::maximise);
  answerOk(res);
}

void handleWinClose(const httpRequest&, httpResponse& res) {
  if (const auto w = mainWindow.load()) postClose(w);
  answerOk(res);
}

void handleWinDrag(const httpRequest&, httpResponse& res) {
  onWindowThread([](std::uintptr_t w) {
    testEvent("drag");
    beginMove(w);
  });
  answerOk(res);
}

void handleWinResize(const httpRequest& req, httpResponse& res) {
  const unsigned code = parseHitCode(req.get_param_value("ht"));  // "" when missing
  const auto w = mainWindow.load();
  if (isResizeCode(code) && w && !isMaximised(w))
    onWindowThread([code](std::uintptr_t win) {
      // Before the call: on Windows the size loop runs inside it.
      testEvent(fmt::format("resize {}", code));
      beginResize(win, static_cast<int>(code));
    });
  answerOk(res);
}
