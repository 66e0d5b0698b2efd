#include "window/windowcontrol.h"
#include "window/windowcontrol_win.h"

#include <windows.h>

#include "logs/debuglog.h"
#include "window/hittest.h"

// The frameless window on Win32: the caption style comes off, and a subclass
// procedure makes the whole window rectangle client area while it still
// answers the edge bands as sizing borders, so the system's own size loop and
// snapping keep working.

namespace {

// The procedure the subclass replaced; written once on the window's thread
// before the first message reaches the subclass.
WNDPROC previousProc = nullptr;

HWND hwndOf(std::uintptr_t w) { return reinterpret_cast<HWND>(w); }

// The sizing frame and padded border that a maximised window pushes past the
// monitor's edges, read afresh each time (it follows the system's settings).
int framePad() { return GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(92 /* SM_CXPADDEDBORDER */); }

LRESULT CALLBACK subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCALCSIZE:
      if (wParam != 0) {
        if (IsZoomed(hwnd)) {
          auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
          const int pad = framePad();
          params->rgrc[0].left += pad;
          params->rgrc[0].top += pad;
          params->rgrc[0].right -= pad;
          params->rgrc[0].bottom -= pad;
        }
        return 0;
      }
      break;
    case WM_NCHITTEST: {
      RECT r{};
      const bool zoomed = IsZoomed(hwnd) != FALSE;
      if (!zoomed) GetWindowRect(hwnd, &r);
      if (const int code = hitTestEdge(screenRect{r.left, r.top, r.right, r.bottom}, zoomed,
                                       static_cast<std::intptr_t>(lParam)))
        return code;
      break;
    }
    default:
      break;
  }
  return CallWindowProcW(previousProc, hwnd, msg, wParam, lParam);
}

// Installs the subclass, keeping the procedure it replaces.
void installFramelessNC(HWND hwnd) {
  previousProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&subclassProc)));
}

bool subclassed(HWND hwnd) {
  return previousProc && GetWindowLongPtrW(hwnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&subclassProc);
}

void logSubclass(HWND hwnd) {
  frameLog("子类化安装完成 hwnd=0x{:X} old=0x{:X}", reinterpret_cast<std::uintptr_t>(hwnd),
           reinterpret_cast<std::uintptr_t>(previousProc));
}

// Without WS_CAPTION (title bar and thin border); the sizing frame, system
// menu and minimise and maximise boxes stay, and so does the window rectangle.
// The system then asks for the frame again (WM_NCCALCSIZE) through the subclass.
void takeCaptionAway(HWND hwnd, bool shown) {
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  SetWindowLongPtrW(hwnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_CAPTION));
  if (shown) ShowWindow(hwnd, SW_HIDE);
  installFramelessNC(hwnd);
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED | (shown ? 0 : SWP_NOACTIVATE));
}

int showCode(showCommand cmd) {
  switch (cmd) {
    case showCommand::minimise: return SW_MINIMIZE;
    case showCommand::maximise: return SW_MAXIMIZE;
    case showCommand::restore: return SW_RESTORE;
  }
  return SW_RESTORE;
}

// ReleaseCapture, then the press on `code` as the system would have seen it:
// DefWindowProcW runs its modal move or size loop until the button is let go.
void pressNonClient(HWND hwnd, int code) {
  ReleaseCapture();
  DefWindowProcW(hwnd, WM_NCLBUTTONDOWN, static_cast<WPARAM>(code), 0);
}

}  // namespace

void showWindowAsync(std::uintptr_t w, showCommand cmd) { ShowWindowAsync(hwndOf(w), showCode(cmd)); }

bool isMaximised(std::uintptr_t w) { return IsZoomed(hwndOf(w)) != FALSE; }

void postClose(std::uintptr_t w) { PostMessageW(hwndOf(w), WM_CLOSE, 0, 0); }

void beginMove(std::uintptr_t w) { pressNonClient(hwndOf(w), hit::caption); }

void beginResize(std::uintptr_t w, int code) {
  if (isResizeCode(static_cast<unsigned>(code))) pressNonClient(hwndOf(w), code);
}

void prepareFrameless(std::uintptr_t w) {
  HWND hwnd = hwndOf(w);
  if (!subclassed(hwnd) && !IsWindowVisible(hwnd)) takeCaptionAway(hwnd, false);
}

void removeCaption(std::uintptr_t w) {
  HWND hwnd = hwndOf(w);
  if (subclassed(hwnd)) {
    // Made frameless before its first frame: nothing is left to change.
    logSubclass(hwnd);
    return;
  }
  const bool shown = IsWindowVisible(hwnd) != FALSE;
  takeCaptionAway(hwnd, shown);
  logSubclass(hwnd);
  if (!shown) return;  // its host shows it once the page has drawn
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  BringWindowToTop(hwnd);
}
