// The main window with its embedded web view (WebView2 on Windows, WebKitGTK on
// Linux). The shell needs only these operations of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct webviewSettings {
  std::string title;
  int width = 0;   // outer size in pixels
  int height = 0;
  bool debug = false;      // context menus and developer tools
  bool autoFocus = true;   // focus to the web view when the window is activated
  // Script run at the start of every document, before the page's own scripts.
  std::string documentStartScript;
  // The origin of our own page ("http://127.0.0.1:PORT"): the only one the
  // window's top-level document may show, and the only one granted the
  // clipboard. Any other top-level address and every new-window request are
  // cancelled and the web addresses among them handed to `openOutside`
  // (called on the window's thread). Navigations inside frames are the
  // page's own business.
  std::string ownOrigin;
  std::function<void(const std::string&)> openOutside;
  // Test builds: called with the page's address when a document has loaded its DOM.
  std::function<void(const std::string&)> domReady;
  // Called once on the window's thread just before the window is first shown: after
  // the page has drawn its first view, or `showAfterMs` after the first navigation
  // without one.
  std::function<void()> shown;
  int showAfterMs = 3000;
};

// The window is created hidden and shown when the page says it has drawn its first
// view (the page's event "ostrakit-first-frame"). A page that never says so is shown
// this long after its document has loaded (its DOM, and where the engine reports it,
// its navigation's end); a page that never loads, `showAfterMs` after the first
// navigate(). A host never navigated is never shown, so the start can make it (and
// start the web engine) before it knows whether the window may be shown at all.
inline constexpr int firstFrameFallbackMs = 1500;

// Run at the start of the top document: when the page has drawn its first view, posts
// its background colour through `handler` (a function expression), and the host shows
// the window with its web view in that colour.
std::string firstPaintScript(const std::string& handler);

// The colour the page posts (a computed CSS colour, "rgb(r, g, b)" or
// "rgba(r, g, b, a)"), alpha 0-255; nothing for any other text.
struct pageColour {
  unsigned char r = 0, g = 0, b = 0, a = 255;
};
std::optional<pageColour> parsePageColour(std::string_view css);

class webviewHost {
 public:
  virtual ~webviewHost() = default;
  virtual void navigate(const std::string& url) = 0;
  // Runs the window's message loop; returns when the window has been destroyed.
  virtual void run() = 0;
  // Queues `fn` to run on the window's thread; callable from any thread.
  virtual void dispatch(std::function<void()> fn) = 0;
  // The native window (HWND, GtkWindow*) as an integer.
  virtual std::uintptr_t windowHandle() = 0;
  virtual void destroy() = 0;
};

// Creates the window centred on the primary screen, hidden, with its web view and
// the web engine under it started; nothing when the web view cannot be created.
// Destroying the host before it was ever shown leaves nothing on screen.
std::unique_ptr<webviewHost> createWebviewHost(const webviewSettings& settings);
