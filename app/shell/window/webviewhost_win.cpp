#include "window/webviewhost.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "logs/debuglog.h"
#include "os/system.h"
#include "os/webprofile.h"
#include "os/utf16_win.h"
#include "window/navpolicy.h"
#include "window/runtimeloader_win.h"
#include "window/webview2abi_win.h"
#include "window/windowcontrol_win.h"

// The web view host on Windows: a top-level window of our own with the web
// view runtime's controller filling its client area. Creation is
// asynchronous in the runtime (environment, then controller, then the
// document-start script), so create() pumps the thread's messages until the
// last step has answered; every call and callback stays on this thread.
//
// The window is created hidden and frameless and shown once the page has drawn
// its first view (it says so with a web message), so the first frame anyone
// sees is the page, in its theme's colour: no blank, white or captioned frame.
// A page that never says so is shown after its navigation has ended, and one
// that never loads settings.showAfterMs after it was asked for (webviewhost.h).
// Until the first navigation nothing shows it: the start makes the window
// while its gate is still deciding.

namespace {

// An owned interface pointer.
template <typename T>
class comPtr {
 public:
  comPtr() = default;
  comPtr(const comPtr&) = delete;
  comPtr& operator=(const comPtr&) = delete;
  ~comPtr() { reset(); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** put() {
    reset();
    return &p_;
  }
  // Keeps a borrowed pointer (adds a reference).
  void keep(T* p) {
    if (p) p->AddRef();
    reset();
    p_ = p;
  }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }

 private:
  T* p_ = nullptr;
};

// A handler object for one of the runtime's callback interfaces, forwarding
// Invoke to a function. It answers IUnknown and its own interface only.
template <typename I, typename... A>
class callback final : public I {
 public:
  callback(const GUID& iid, std::function<HRESULT(A...)> fn) : iid_(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == iid_) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Invoke(A... args) override { return fn_(args...); }

 private:
  ~callback() = default;
  GUID iid_;
  std::function<HRESULT(A...)> fn_;
  std::atomic<ULONG> refs_{1};
};

// Takes a string the runtime allocated for us.
std::string takeText(LPWSTR s) {
  if (!s) return {};
  std::string out = narrow(s);
  CoTaskMemFree(s);
  return out;
}

constexpr UINT runQueued = WM_APP + 1;
constexpr UINT_PTR showTimer = 1;        // showAfterMs after the first navigation
constexpr UINT_PTR navigationTimer = 2;  // firstFrameFallbackMs after the navigation ended
// What the page's first-paint script posts through (webviewhost.cpp).
constexpr char postMessageCall[] = "window.chrome.webview.postMessage";
constexpr wchar_t mainClass[] = L"OstrakitWindow";
constexpr wchar_t queueClass[] = L"OstrakitDispatch";
// How long the runtime may take to bring the web view up.
constexpr auto creationLimit = std::chrono::seconds(60);

class win32WebviewHost final : public webviewHost {
 public:
  explicit win32WebviewHost(const webviewSettings& s) : settings_(s) {}
  ~win32WebviewHost() override { destroy(); }

  bool create();
  void navigate(const std::string& url) override {
    if (GetCurrentThreadId() != thread_) {
      dispatch([this, url] { navigate(url); });
      return;
    }
    if (!view_) return;
    // The fallback that shows a page which never loads counts from the first
    // navigation: a window still waiting to be given its page (while the
    // start gate decides) stays hidden however long that takes.
    if (!navigateAsked_ && hwnd_ && !shown_) SetTimer(hwnd_, showTimer, static_cast<UINT>(settings_.showAfterMs), nullptr);
    navigateAsked_ = true;
    view_->Navigate(widen(url).c_str());
  }
  void run() override {
    if (!hwnd_ && !quitPosted_) return;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  void dispatch(std::function<void()> fn) override {
    std::lock_guard lock(queueLock_);
    if (!queue_) return;  // the window is gone: nothing is left to run it
    queued_.push_back(std::move(fn));
    PostMessageW(queue_, runQueued, 0, 0);
  }
  std::uintptr_t windowHandle() override { return reinterpret_cast<std::uintptr_t>(hwnd_); }
  void destroy() override;

 private:
  enum class phase { creating, ready, failed };

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK queueProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT onMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  bool registerClasses();
  void startEnvironment();
  void retryOrFail(HRESULT hr, const char* step);
  HRESULT onEnvironment(HRESULT hr, wv2::Environment* environment);
  HRESULT onController(HRESULT hr, wv2::Controller* controller);
  HRESULT onScriptAdded(HRESULT hr, LPCWSTR id);
  HRESULT onPermission(wv2::WebView* sender, wv2::PermissionRequestedArgs* args);
  HRESULT onNavigationStarting(wv2::WebView* sender, wv2::NavigationStartingArgs* args);
  HRESULT onNewWindow(wv2::WebView* sender, wv2::NewWindowRequestedArgs* args);
  HRESULT onNavigationCompleted(wv2::WebView* sender, wv2::NavigationCompletedArgs* args);
  HRESULT onWebMessage(wv2::WebView* sender, wv2::WebMessageReceivedArgs* args);
  void show();
  void addHandlers();
  void fail(std::string why) {
    if (phase_ != phase::creating) return;
    failure_ = std::move(why);
    phase_ = phase::failed;
  }
  void fitToClient() {
    RECT r{};
    if (controller_ && hwnd_ && GetClientRect(hwnd_, &r)) controller_->put_Bounds(r);
  }
  void focusWebview() {
    if (controller_) controller_->MoveFocus(wv2::focusProgrammatic);
  }
  void closeWebview();
  void runQueue() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(queueLock_);
      now.swap(queued_);
    }
    for (auto& fn : now) fn();
  }

  // Calls `method` on the host while it lives: the runtime may still hold a
  // handler when a failed or timed-out creation has already ended the host.
  template <typename R, typename... A>
  std::function<HRESULT(A...)> guarded(R (win32WebviewHost::*method)(A...)) {
    return [alive = alive_, method](A... args) -> HRESULT {
      if (auto* self = *alive) return (self->*method)(args...);
      return S_OK;
    };
  }

  // Registers `method` for one of the web view's events, through its add_ method
  // and the handler interface `iid`; the registration lasts as long as the web view.
  template <typename H, typename Args>
  void listen(HRESULT (STDMETHODCALLTYPE wv2::WebView::*add)(H*, wv2::token*), const GUID& iid,
              HRESULT (win32WebviewHost::*method)(wv2::WebView*, Args*)) {
    auto* handler = new callback<H, wv2::WebView*, Args*>(iid, guarded(method));
    wv2::token t{};
    (view_.get()->*add)(handler, &t);
    handler->Release();
  }

  webviewSettings settings_;
  std::shared_ptr<win32WebviewHost*> alive_ = std::make_shared<win32WebviewHost*>(this);
  DWORD thread_ = 0;
  HWND hwnd_ = nullptr;
  HWND queue_ = nullptr;  // message-only window that runs dispatched functions
  bool destroying_ = false;
  bool quitPosted_ = false;
  bool shown_ = false;
  bool navigateAsked_ = false;  // navigate() has been called
  bool navigated_ = false;  // the first navigation has ended
  loadedRuntime runtime_;
  std::wstring profile_;
  int attempts_ = 0;
  phase phase_ = phase::creating;
  std::string failure_;
  comPtr<wv2::Environment> env_;
  comPtr<wv2::Controller> controller_;
  comPtr<wv2::Controller2> controller2_;  // empty on runtimes without it
  comPtr<wv2::WebView> view_;
  std::mutex queueLock_;
  std::deque<std::function<void()>> queued_;
};

bool win32WebviewHost::registerClasses() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = inst;
  wc.lpszClassName = mainClass;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Under the web view only until it has drawn: the dark theme's background, the
  // page's default, never white.
  static const HBRUSH pageDefault = CreateSolidBrush(RGB(0x0d, 0x0b, 0x10));
  wc.hbrBackground = pageDefault;
  // The program's icon (resource 1), at the sizes the system asks for.
  wc.hIcon = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                           GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  wc.hIconSm = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  WNDCLASSEXW qc{};
  qc.cbSize = sizeof qc;
  qc.lpfnWndProc = queueProc;
  qc.hInstance = inst;
  qc.lpszClassName = queueClass;
  return RegisterClassExW(&qc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool win32WebviewHost::create() {
  thread_ = GetCurrentThreadId();
  if (!registerClasses()) {
    dlog("WebView2: 窗口类注册失败 (错误 {})", GetLastError());
    return false;
  }
  HINSTANCE inst = GetModuleHandleW(nullptr);
  // The outer size, centred on the primary screen.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - settings_.width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - settings_.height) / 2;
  hwnd_ = CreateWindowExW(0, mainClass, widen(settings_.title).c_str(), WS_OVERLAPPEDWINDOW, x, y, settings_.width,
                          settings_.height, nullptr, nullptr, inst, this);
  queue_ = CreateWindowExW(0, queueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, this);
  if (!hwnd_ || !queue_) {
    dlog("WebView2: 窗口创建失败 (错误 {})", GetLastError());
    destroy();
    return false;
  }
  // Hidden until the page has drawn, and frameless before its first frame.
  prepareFrameless(reinterpret_cast<std::uintptr_t>(hwnd_));

  auto runtime = loadWebviewRuntime();
  if (!runtime) {
    destroy();
    return false;
  }
  runtime_ = *runtime;
  // The profile (os/webprofile.h): made before the runtime writes into it,
  // inheriting the access list of the user's own folders.
  if (const auto dirs = makeWebProfileDirs(); dirs && !dirs->empty()) profile_ = dirs->front().wstring();
  else if (!dirs) dlog("WebView2: 网页数据目录创建失败: {}", dirs.error());
  startEnvironment();

  const auto until = std::chrono::steady_clock::now() + creationLimit;
  bool quit = false;
  int quitCode = 0;
  while (phase_ == phase::creating && !quit) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      fail("超时未完成");
      break;
    }
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        quit = true;
        quitCode = static_cast<int>(m.wParam);
        break;
      }
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  if (quit) {
    // The user closed the window while it was coming up: the run ends as
    // after any close.
    PostQuitMessage(quitCode);
    return true;
  }
  if (phase_ != phase::ready) {
    dlog("WebView2: 界面创建失败: {}", failure_);
    destroy();
    return false;
  }
  if (shown_) focusWebview();  // shown by the fallback while the web view came up
  return true;
}

void win32WebviewHost::startEnvironment() {
  ++attempts_;
  auto* handler = new callback<wv2::EnvironmentCompletedHandler, HRESULT, wv2::Environment*>(
      wv2::iidEnvironmentCompleted, guarded(&win32WebviewHost::onEnvironment));
  const HRESULT hr = runtime_.createEnvironment(TRUE, runtime_.runtimeType, profile_.empty() ? nullptr : profile_.c_str(),
                                                nullptr, handler);
  handler->Release();
  if (FAILED(hr)) retryOrFail(hr, "环境");
}

// One more try with a fresh environment, as the runtime's documentation
// advises, except when the profile is in use with other options.
void win32WebviewHost::retryOrFail(HRESULT hr, const char* step) {
  if (phase_ != phase::creating) return;
  dlog("WebView2: {}创建失败 hr=0x{:08X} (第{}次)", step, static_cast<unsigned long>(hr), attempts_);
  env_.reset();
  if (attempts_ < 2 && hr != HRESULT_FROM_WIN32(ERROR_INVALID_STATE) && hr != E_ABORT && hwnd_) {
    startEnvironment();
    return;
  }
  fail(fmt::format("{} hr=0x{:08X}", step, static_cast<unsigned long>(hr)));
}

HRESULT win32WebviewHost::onEnvironment(HRESULT hr, wv2::Environment* environment) {
  if (phase_ != phase::creating) return S_OK;
  if (FAILED(hr) || !environment) {
    retryOrFail(FAILED(hr) ? hr : E_POINTER, "环境");
    return S_OK;
  }
  if (FAILED(environment->QueryInterface(wv2::iidEnvironment, reinterpret_cast<void**>(env_.put()))))
    env_.keep(environment);
  auto* handler = new callback<wv2::ControllerCompletedHandler, HRESULT, wv2::Controller*>(
      wv2::iidControllerCompleted, guarded(&win32WebviewHost::onController));
  const HRESULT created = env_->CreateCoreWebView2Controller(hwnd_, handler);
  handler->Release();
  if (FAILED(created)) retryOrFail(created, "控件");
  return S_OK;
}

HRESULT win32WebviewHost::onController(HRESULT hr, wv2::Controller* controller) {
  if (phase_ != phase::creating) return S_OK;
  if (FAILED(hr) || !controller) {
    retryOrFail(FAILED(hr) ? hr : E_POINTER, "控件");
    return S_OK;
  }
  controller_.keep(controller);
  // Older runtimes lack it; their web view keeps its own background.
  if (FAILED(controller_->QueryInterface(wv2::iidController2, reinterpret_cast<void**>(controller2_.put()))))
    controller2_.reset();
  if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) {
    fail("没有网页视图");
    return S_OK;
  }
  comPtr<wv2::Settings> settings;
  if (SUCCEEDED(view_->get_Settings(settings.put())) && settings) {
    const BOOL debug = settings_.debug ? TRUE : FALSE;
    settings->put_AreDefaultContextMenusEnabled(debug);
    settings->put_AreDevToolsEnabled(debug);
    // No browser status bubble with link addresses in the window's corner.
    settings->put_IsStatusBarEnabled(FALSE);
  }
  addHandlers();
  fitToClient();
  controller_->put_IsVisible(TRUE);
  // Navigation waits for this answer: the script is only sure to run in
  // documents created after it.
  auto* added = new callback<wv2::ScriptAddedHandler, HRESULT, LPCWSTR>(wv2::iidScriptAdded,
                                                                      guarded(&win32WebviewHost::onScriptAdded));
  const std::string script = settings_.documentStartScript + ";\n" + firstPaintScript(postMessageCall);
  const HRESULT queued = view_->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), added);
  added->Release();
  if (FAILED(queued)) fail(fmt::format("页面脚本 hr=0x{:08X}", static_cast<unsigned long>(queued)));
  return S_OK;
}

HRESULT win32WebviewHost::onScriptAdded(HRESULT hr, LPCWSTR) {
  if (FAILED(hr)) fail(fmt::format("页面脚本 hr=0x{:08X}", static_cast<unsigned long>(hr)));
  else if (phase_ == phase::creating) phase_ = phase::ready;
  return S_OK;
}

void win32WebviewHost::addHandlers() {
  listen(&wv2::WebView::add_PermissionRequested, wv2::iidPermissionRequested, &win32WebviewHost::onPermission);
  listen(&wv2::WebView::add_WebMessageReceived, wv2::iidWebMessageReceived, &win32WebviewHost::onWebMessage);
  listen(&wv2::WebView::add_NavigationCompleted, wv2::iidNavigationCompleted,
         &win32WebviewHost::onNavigationCompleted);
  if (settings_.ownOrigin.empty()) return;
  listen(&wv2::WebView::add_NavigationStarting, wv2::iidNavigationStarting, &win32WebviewHost::onNavigationStarting);
  listen(&wv2::WebView::add_NewWindowRequested, wv2::iidNewWindowRequested, &win32WebviewHost::onNewWindow);
}

// Clipboard reading for our own page only; every other request keeps the
// runtime's own answer.
HRESULT win32WebviewHost::onPermission(wv2::WebView*, wv2::PermissionRequestedArgs* args) {
  std::int32_t kind = -1;
  if (!args || FAILED(args->get_PermissionKind(&kind)) || kind != wv2::permissionClipboardRead) return S_OK;
  LPWSTR uri = nullptr;
  args->get_Uri(&uri);
  const std::string from = takeText(uri);
  if (!settings_.ownOrigin.empty() && originOf(from) == originOf(settings_.ownOrigin))
    args->put_State(wv2::permissionAllow);
  return S_OK;
}

// The window never leaves our page. This event is the top-level document's
// only; frames have their own, which stays unhandled.
HRESULT win32WebviewHost::onNavigationStarting(wv2::WebView*, wv2::NavigationStartingArgs* args) {
  LPWSTR uri = nullptr;
  if (!args || FAILED(args->get_Uri(&uri))) return S_OK;
  const std::string url = takeText(uri);
  const navAction verdict = topLevelNavigation(settings_.ownOrigin, url);
  if (verdict == navAction::stay) return S_OK;
  args->put_Cancel(TRUE);
  BOOL byUser = FALSE;
  if (FAILED(args->get_IsUserInitiated(&byUser))) byUser = FALSE;
  divertNavigation(settings_, url, verdict, false, byUser != FALSE);
  return S_OK;
}

HRESULT win32WebviewHost::onNewWindow(wv2::WebView*, wv2::NewWindowRequestedArgs* args) {
  LPWSTR uri = nullptr;
  if (!args || FAILED(args->get_Uri(&uri))) return S_OK;
  const std::string url = takeText(uri);
  // Handled without a new web view: the runtime opens no window.
  args->put_Handled(TRUE);
  BOOL byUser = FALSE;
  if (FAILED(args->get_IsUserInitiated(&byUser))) byUser = FALSE;
  divertNavigation(settings_, url, newWindowRequest(url), true, byUser != FALSE);
  return S_OK;
}

// The page has drawn its first view and posted its background colour: the web
// view's own background takes that colour (what shows wherever the page has not
// drawn yet, as while the window grows), then the window shows. Only our own
// page is heard.
HRESULT win32WebviewHost::onWebMessage(wv2::WebView*, wv2::WebMessageReceivedArgs* args) {
  LPWSTR source = nullptr;
  if (shown_ || !args || FAILED(args->get_Source(&source))) return S_OK;
  const std::string from = takeText(source);
  if (settings_.ownOrigin.empty() || originOf(from) != originOf(settings_.ownOrigin)) {
    dlog("WebView2: 忽略来自 \"{}\" 的页面消息", from);
    return S_OK;
  }
  LPWSTR text = nullptr;
  const std::string message = SUCCEEDED(args->TryGetWebMessageAsString(&text)) ? takeText(text) : std::string();
  if (const auto c = parsePageColour(message); c && c->a == 255 && controller2_)
    controller2_->put_DefaultBackgroundColor(wv2::colour{255, c->r, c->g, c->b});
  show();
  return S_OK;
}

// A page that never tells (an error page, a page of another build) is shown
// a moment after its navigation has ended.
HRESULT win32WebviewHost::onNavigationCompleted(wv2::WebView*, wv2::NavigationCompletedArgs*) {
  if (shown_ || navigated_ || !hwnd_) return S_OK;
  navigated_ = true;
  SetTimer(hwnd_, navigationTimer, firstFrameFallbackMs, nullptr);
  return S_OK;
}

// Shown once, as a window the user just opened: in front, active, the focus
// in the web view.
void win32WebviewHost::show() {
  if (shown_ || !hwnd_) return;
  shown_ = true;
  KillTimer(hwnd_, showTimer);
  KillTimer(hwnd_, navigationTimer);
  if (settings_.shown) settings_.shown();
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
  SetForegroundWindow(hwnd_);
  BringWindowToTop(hwnd_);
  SetFocus(hwnd_);
  focusWebview();
}

void win32WebviewHost::closeWebview() {
  // Close first: it releases the runtime's references to our handlers,
  // which would otherwise keep each other alive.
  if (controller_) controller_->Close();
  view_.reset();
  controller2_.reset();
  controller_.reset();
  env_.reset();
}

void win32WebviewHost::destroy() {
  destroying_ = true;
  *alive_ = nullptr;
  closeWebview();
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(std::exchange(hwnd_, nullptr));
  }
  HWND q = nullptr;
  {
    std::lock_guard lock(queueLock_);
    q = std::exchange(queue_, nullptr);
    queued_.clear();
  }
  if (q) {
    SetWindowLongPtrW(q, GWLP_USERDATA, 0);
    DestroyWindow(q);
  }
}

LRESULT CALLBACK win32WebviewHost::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  if (auto* self = reinterpret_cast<win32WebviewHost*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
    return self->onMessage(hwnd, msg, wParam, lParam);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK win32WebviewHost::queueProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<win32WebviewHost*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && msg == runQueued) {
    self->runQueue();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT win32WebviewHost::onMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SIZE:
      if (controller_) {
        // A minimised window's web view gets nothing to draw; hidden, it
        // spends nothing on it.
        controller_->put_IsVisible(wParam == SIZE_MINIMIZED ? FALSE : TRUE);
        if (wParam != SIZE_MINIMIZED) fitToClient();
      }
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_TIMER:
      if (wParam == showTimer || wParam == navigationTimer) {
        KillTimer(hwnd, wParam);
        show();
        return 0;
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && settings_.autoFocus) focusWebview();
      break;
    case WM_CLOSE:
      closeWebview();
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      closeWebview();
      hwnd_ = nullptr;
      if (!destroying_) {
        quitPosted_ = true;
        PostQuitMessage(0);
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

std::unique_ptr<webviewHost> createWebviewHost(const webviewSettings& settings) {
  auto host = std::make_unique<win32WebviewHost>(settings);
  if (!host->create()) return nullptr;
  return host;
}
