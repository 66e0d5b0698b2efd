// A stand-in for the web view runtime's engine DLL, for the tests under
// Wine: it exports the entry point the loader calls and answers with
// recording objects. Their method tables are filled by slot number, written
// out here, and their identities are parsed from the string forms, so a
// host whose own declarations put a method in the wrong slot, or carry a
// wrong identity, fails against it. Completions arrive later from the
// thread's message queue, as the real runtime's do.
//
// What it saw is kept as lines ("navigate http://…") for fakeRuntimeLog()
// and, when OSTRAKIT_FAKE_RUNTIME_LOG names a file, appended there too.
// OSTRAKIT_FAKE_RUNTIME_FAIL=environment|controller|script makes that step fail;
// =controller2 answers as a runtime without the controller's second interface;
// =navigation takes navigations that never end.
//
// Its page: a navigation that no handler cancelled becomes the page and ends
// with NavigationCompleted; what the page posts (fakeRuntimePost) arrives as
// WebMessageReceived with the page's address, while web messages are enabled.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::string narrow(const wchar_t* w) {
  if (!w) return "(null)";
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::string envText(const wchar_t* name) {
  wchar_t buf[2048];
  const DWORD n = GetEnvironmentVariableW(name, buf, 2048);
  return n && n < 2048 ? narrow(buf) : std::string();
}

std::mutex logLock;
std::vector<std::string> lines;
void record(const std::string& line) {
  std::lock_guard lock(logLock);
  lines.push_back(line);
  if (const std::string file = envText(L"OSTRAKIT_FAKE_RUNTIME_LOG"); !file.empty()) {
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << line << "\n";
  }
}

bool failing(const char* step) { return envText(L"OSTRAKIT_FAKE_RUNTIME_FAIL") == step; }

GUID iid(const wchar_t* text) {
  GUID g{};
  CLSIDFromString(text, &g);
  return g;
}
const GUID iidUnknown = iid(L"{00000000-0000-0000-C000-000000000046}");
const GUID iidEnvironment = iid(L"{B96D755E-0319-4E92-A296-23436F46A1FC}");
const GUID iidController = iid(L"{4D00C0D1-9434-4EB6-8078-8697A560334F}");
const GUID iidWebView = iid(L"{76ECEACB-0462-4D94-AC83-423A6793775E}");
const GUID iidSettings = iid(L"{E562E4F0-D7FA-43AC-8D71-C05150499F00}");
const GUID iidEnvironmentDone = iid(L"{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}");
const GUID iidControllerDone = iid(L"{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}");
const GUID iidPermissionHandler = iid(L"{15E1C6A3-C72A-4DF3-91D7-D097FBEC6BFD}");
const GUID iidScriptDone = iid(L"{B99369F3-9B11-47B5-BC6F-8E7895FCEA17}");
const GUID iidNavigationHandler = iid(L"{9ADBE429-F36D-432B-9DDC-F8881FBD76E3}");
const GUID iidNewWindowHandler = iid(L"{D4C185FE-C81C-4989-97AF-2D3FA7AB5651}");
const GUID iidPermissionArgs = iid(L"{973AE2EF-FF18-4894-8FB2-3C758F046810}");
const GUID iidNavigationArgs = iid(L"{5B495469-E119-438A-9B18-7604F25F2E49}");
const GUID iidNewWindowArgs = iid(L"{00000000-0000-0000-0000-000000000000}");  // the host never asks
const GUID iidController2 = iid(L"{C979903E-D4CA-4228-92EB-47EE3FA96EAB}");
const GUID iidCompletedHandler = iid(L"{D33A35BF-1C49-4F98-93AB-006E0533FE1C}");
const GUID iidMessageHandler = iid(L"{57213F19-00E6-49FA-8E07-898EA01ECBD2}");
const GUID iidCompletedArgs = iid(L"{30D68B7D-20D9-4752-A9CA-EC8448FBB5C1}");
const GUID iidMessageArgs = iid(L"{0F99A40C-E962-4207-9E92-E3D542EFF849}");

// Every object: its table, its count, its name and identity.
struct object {
  void** table;
  LONG refs;
  const char* name;
  GUID id;
  GUID also{};  // a second interface it answers (all zero: none)
};
int live = 0;

HRESULT STDMETHODCALLTYPE notImplemented(object*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE queryInterface(object* self, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == iidUnknown || riid == self->id || (riid == self->also && self->also != GUID{})) {
    *out = self;
    InterlockedIncrement(&self->refs);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE addRef(object* self) { return InterlockedIncrement(&self->refs); }
ULONG STDMETHODCALLTYPE release(object* self);

void** table(int slots, std::map<int, void*> methods) {
  void** t = new void*[slots];
  for (int i = 0; i < slots; ++i) t[i] = reinterpret_cast<void*>(&notImplemented);
  t[0] = reinterpret_cast<void*>(&queryInterface);
  t[1] = reinterpret_cast<void*>(&addRef);
  t[2] = reinterpret_cast<void*>(&release);
  for (auto& [slot, fn] : methods) t[slot] = fn;
  return t;
}
template <typename F>
void* fn(F f) {
  return reinterpret_cast<void*>(f);
}

// Calls through a handler the host gave us, by slot, as the runtime does.
IUnknown* asUnknown(void* p) { return static_cast<IUnknown*>(p); }
template <typename... A>
HRESULT invoke(void* handler, A... args) {
  using fnType = HRESULT(STDMETHODCALLTYPE*)(void*, A...);
  return reinterpret_cast<fnType>((*static_cast<void***>(handler))[3])(handler, args...);
}

// Completions come back from the thread's message queue.
std::deque<std::function<void()>> later;
void CALLBACK runLater(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  while (!later.empty()) {
    auto f = std::move(later.front());
    later.pop_front();
    f();
  }
}
void queue(std::function<void()> f) {
  later.push_back(std::move(f));
  SetTimer(nullptr, 0, 1, runLater);
}

struct settingsObject : object {
  std::map<int, BOOL> values;  // by the put slot
};
struct webviewObject : object {
  settingsObject* settings = nullptr;
  std::map<std::string, std::vector<void*>> handlers;  // event -> host handlers
  std::string source;
  std::int64_t nextToken = 1;
};
struct controllerObject : object {
  webviewObject* view = nullptr;
  BOOL visible = FALSE;
  RECT bounds{};
  HWND parent = nullptr;
  bool closed = false;
  std::uint32_t background = 0xFFFFFFFF;  // opaque white, the runtime's own default
};
struct environmentObject : object {};
struct argsObject : object {
  std::wstring uri;
  std::wstring text;  // a web message's
  std::int32_t kind = 0;
  std::int32_t state = 0;
  BOOL flag = FALSE;  // cancel or handled
};

webviewObject* theView = nullptr;
controllerObject* theController = nullptr;

ULONG STDMETHODCALLTYPE release(object* self) {
  const LONG n = InterlockedDecrement(&self->refs);
  if (n == 0) {
    if (self == theView) theView = nullptr;
    if (self == theController) theController = nullptr;
    if (std::string(self->name) != "args") record(std::string("release ") + self->name);
    --live;
    delete self;  // the tables are shared by kind and stay
  }
  return n;
}

template <typename T>
T* make(void** t, const char* name, const GUID& id) {
  auto* o = new T();
  o->table = t;
  o->refs = 1;
  o->name = name;
  o->id = id;
  ++live;
  return o;
}

LPWSTR taskCopy(const std::wstring& s) {
  const size_t bytes = (s.size() + 1) * sizeof(wchar_t);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  memcpy(out, s.c_str(), bytes);
  return out;
}

HRESULT STDMETHODCALLTYPE takeUri(argsObject* self, LPWSTR* out) {
  *out = taskCopy(self->uri);
  return S_OK;
}

const char* settingName(int putSlot) {
  switch (putSlot) {
    case 4: return "IsScriptEnabled";
    case 6: return "IsWebMessageEnabled";
    case 8: return "AreDefaultScriptDialogsEnabled";
    case 10: return "IsStatusBarEnabled";
    case 12: return "AreDevToolsEnabled";
    case 14: return "AreDefaultContextMenusEnabled";
    case 16: return "AreHostObjectsAllowed";
    case 18: return "IsZoomControlEnabled";
    case 20: return "IsBuiltInErrorPageEnabled";
  }
  return "?";
}

template <int Put>
HRESULT STDMETHODCALLTYPE putSetting(settingsObject* self, BOOL v) {
  self->values[Put] = v;
  record(std::string("setting ") + settingName(Put) + "=" + std::to_string(v));
  return S_OK;
}
template <int Put>
HRESULT STDMETHODCALLTYPE getSetting(settingsObject* self, BOOL* v) {
  auto it = self->values.find(Put);
  *v = it == self->values.end() ? TRUE : it->second;
  return S_OK;
}

void** settingsTable() {
  static void** t = table(21, {
      {3, fn(&getSetting<4>)},   {4, fn(&putSetting<4>)},   {5, fn(&getSetting<6>)},   {6, fn(&putSetting<6>)},
      {7, fn(&getSetting<8>)},   {8, fn(&putSetting<8>)},   {9, fn(&getSetting<10>)},  {10, fn(&putSetting<10>)},
      {11, fn(&getSetting<12>)}, {12, fn(&putSetting<12>)}, {13, fn(&getSetting<14>)}, {14, fn(&putSetting<14>)},
      {15, fn(&getSetting<16>)}, {16, fn(&putSetting<16>)}, {17, fn(&getSetting<18>)}, {18, fn(&putSetting<18>)},
      {19, fn(&getSetting<20>)}, {20, fn(&putSetting<20>)},
  });
  return t;
}

void** argsTable(const char* kind) {
  using A = argsObject;
  // `kind` 1: the user started it (IsUserInitiated).
  static void** navigation = table(10, {
      {3, fn(&takeUri)},
      {4, fn(+[](A* s, BOOL* v) -> HRESULT { *v = s->kind == 1; return S_OK; })},
      {7, fn(+[](A* s, BOOL* v) -> HRESULT { *v = s->flag; return S_OK; })},
      {8, fn(+[](A* s, BOOL v) -> HRESULT { s->flag = v; return S_OK; })},
  });
  static void** newWindow = table(11, {
      {3, fn(&takeUri)},
      {6, fn(+[](A* s, BOOL v) -> HRESULT { s->flag = v; return S_OK; })},
      {7, fn(+[](A* s, BOOL* v) -> HRESULT { *v = s->flag; return S_OK; })},
      {8, fn(+[](A* s, BOOL* v) -> HRESULT { *v = s->kind == 1; return S_OK; })},
  });
  static void** permission = table(9, {
      {3, fn(&takeUri)},
      {4, fn(+[](A* s, std::int32_t* k) -> HRESULT { *k = s->kind; return S_OK; })},
      {6, fn(+[](A* s, std::int32_t* v) -> HRESULT { *v = s->state; return S_OK; })},
      {7, fn(+[](A* s, std::int32_t v) -> HRESULT { s->state = v; return S_OK; })},
  });
  static void** completed = table(6, {
      {3, fn(+[](A* s, BOOL* v) -> HRESULT { *v = s->flag; return S_OK; })},
      {4, fn(+[](A*, std::int32_t* v) -> HRESULT { *v = 0; return S_OK; })},
      {5, fn(+[](A*, std::uint64_t* v) -> HRESULT { *v = 1; return S_OK; })},
  });
  static void** message = table(6, {
      {3, fn(&takeUri)},
      {5, fn(+[](A* s, LPWSTR* out) -> HRESULT { *out = taskCopy(s->text); return S_OK; })},
  });
  const std::string k = kind;
  return k == "navigation"  ? navigation
         : k == "new-window" ? newWindow
         : k == "completed"  ? completed
         : k == "message"    ? message
                             : permission;
}

HRESULT addHandler(webviewObject* self, const char* event, const GUID& handlerIid, void* handler, std::int64_t* token) {
  if (!handler || !token) return E_POINTER;
  // The runtime holds the handler by its own interface.
  void* h = nullptr;
  if (FAILED(asUnknown(handler)->QueryInterface(handlerIid, &h))) {
    record(std::string("refused ") + event + " handler (wrong identity)");
    return E_NOINTERFACE;
  }
  self->handlers[event].push_back(h);
  *token = self->nextToken++;
  record(std::string("add ") + event);
  return S_OK;
}

template <typename... A>
void fire(const char* event, A... args) {
  if (!theView) return;
  for (void* h : theView->handlers[event]) invoke(h, static_cast<void*>(theView), args...);
}

// Fires NavigationStarting for `uri` and tells whether a handler cancelled it.
bool startNavigation(const std::wstring& uri, bool byUser = false) {
  auto* a = make<argsObject>(argsTable("navigation"), "args", iidNavigationArgs);
  a->uri = uri;
  a->kind = byUser ? 1 : 0;
  fire("NavigationStarting", static_cast<void*>(a));
  const bool cancelled = a->flag;
  release(a);
  return cancelled;
}

void** webviewTable() {
  using W = webviewObject;
  static void** t = table(61, {
      {3, fn(+[](W* s, object** out) -> HRESULT {
         addRef(s->settings);
         *out = s->settings;
         return S_OK;
       })},
      {5, fn(+[](W* s, LPCWSTR uri) -> HRESULT {
         const std::wstring u = uri ? uri : L"";
         record("navigate " + narrow(u.c_str()));
         if (failing("navigation")) return S_OK;  // a page that never loads
         addRef(s);
         queue([s, u] {
           if (s->refs > 1) {
             if (startNavigation(u)) {
               record("cancelled " + narrow(u.c_str()));
             } else {
               s->source = narrow(u.c_str());
               auto* a = make<argsObject>(argsTable("completed"), "args", iidCompletedArgs);
               a->flag = TRUE;
               fire("NavigationCompleted", static_cast<void*>(a));
               release(a);
             }
           }
           release(s);
         });
         return S_OK;
       })},
      {7, fn(+[](W* s, void* h, std::int64_t* t) -> HRESULT { return addHandler(s, "NavigationStarting", iidNavigationHandler, h, t); })},
      {15, fn(+[](W* s, void* h, std::int64_t* t) -> HRESULT { return addHandler(s, "NavigationCompleted", iidCompletedHandler, h, t); })},
      {23, fn(+[](W* s, void* h, std::int64_t* t) -> HRESULT { return addHandler(s, "PermissionRequested", iidPermissionHandler, h, t); })},
      {27, fn(+[](W* s, LPCWSTR script, void* handler) -> HRESULT {
         std::string text = narrow(script);
         std::replace(text.begin(), text.end(), '\n', ' ');  // one log line
         record("script " + text);
         const HRESULT hr = failing("script") ? E_FAIL : S_OK;
         void* h = nullptr;
         if (FAILED(asUnknown(handler)->QueryInterface(iidScriptDone, &h))) return E_NOINTERFACE;
         addRef(s);
         queue([s, h, hr] {
           invoke(h, hr, static_cast<LPCWSTR>(SUCCEEDED(hr) ? L"script-1" : nullptr));
           asUnknown(h)->Release();
           release(s);
         });
         return S_OK;
       })},
      {34, fn(+[](W* s, void* h, std::int64_t* t) -> HRESULT { return addHandler(s, "WebMessageReceived", iidMessageHandler, h, t); })},
      {44, fn(+[](W* s, void* h, std::int64_t* t) -> HRESULT { return addHandler(s, "NewWindowRequested", iidNewWindowHandler, h, t); })},
  });
  return t;
}

void releaseHandlers(webviewObject* v) {
  for (auto& [event, list] : v->handlers)
    for (void* h : list) asUnknown(h)->Release();
  v->handlers.clear();
}

void** controllerTable() {
  using C = controllerObject;
  static void** t = table(28, {
      {3, fn(+[](C* s, BOOL* v) -> HRESULT { *v = s->visible; return S_OK; })},
      {4, fn(+[](C* s, BOOL v) -> HRESULT {
         if (s->visible != v) record("visible " + std::to_string(v));
         s->visible = v;
         return S_OK;
       })},
      {5, fn(+[](C* s, RECT* r) -> HRESULT { *r = s->bounds; return S_OK; })},
      {6, fn(+[](C* s, RECT r) -> HRESULT {
         s->bounds = r;
         record("bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
                std::to_string(r.bottom));
         return S_OK;
       })},
      {12, fn(+[](C*, std::int32_t reason) -> HRESULT { record("focus " + std::to_string(reason)); return S_OK; })},
      {23, fn(+[](C*) -> HRESULT { return S_OK; })},
      {24, fn(+[](C* s) -> HRESULT {
         if (s->closed) return S_OK;
         s->closed = true;
         record("close");
         if (s->view) releaseHandlers(s->view);
         return S_OK;
       })},
      {25, fn(+[](C* s, object** out) -> HRESULT {
         addRef(s->view);
         *out = s->view;
         return S_OK;
       })},
      // The second interface: the web view's default background (alpha, red, green, blue).
      {26, fn(+[](C* s, std::uint32_t* packed) -> HRESULT { *packed = s->background; return S_OK; })},
      {27, fn(+[](C* s, std::uint32_t packed) -> HRESULT {
         s->background = packed;
         const auto* b = reinterpret_cast<const unsigned char*>(&packed);
         record("background " + std::to_string(b[0]) + " " + std::to_string(b[1]) + " " + std::to_string(b[2]) + " " +
                std::to_string(b[3]));
         return S_OK;
       })},
  });
  return t;
}

// The controller owns its web view, which owns its settings.
ULONG STDMETHODCALLTYPE releaseController(controllerObject* self) {
  if (self->refs == 1) {
    if (self->view) {
      releaseHandlers(self->view);
      release(self->view->settings);
      release(self->view);
    }
  }
  return release(self);
}

void** environmentTable() {
  static void** t = table(8, {
      {3, fn(+[](environmentObject* s, HWND parent, void* handler) -> HRESULT {
         wchar_t title[256] = L"";
         GetWindowTextW(parent, title, 256);
         record("controller parent=" + narrow(title) + (GetAncestor(parent, GA_ROOT) == parent ? " top-level" : " child"));
         void* h = nullptr;
         if (FAILED(asUnknown(handler)->QueryInterface(iidControllerDone, &h))) return E_NOINTERFACE;
         addRef(s);
         queue([s, h, parent] {
           if (failing("controller")) {
             invoke(h, E_FAIL, static_cast<void*>(nullptr));
           } else {
             static void** ct = [] {
               void** t = controllerTable();
               t[2] = reinterpret_cast<void*>(&releaseController);
               return t;
             }();
             auto* c = make<controllerObject>(ct, "controller", iidController);
             if (!failing("controller2")) c->also = iidController2;
             c->parent = parent;
             c->view = make<webviewObject>(webviewTable(), "webview", iidWebView);
             c->view->settings = make<settingsObject>(settingsTable(), "settings", iidSettings);
             theController = c;
             theView = c->view;
             invoke(h, S_OK, static_cast<void*>(c));
             release(c);  // the host keeps its own reference
           }
           asUnknown(h)->Release();
           release(s);
         });
         return S_OK;
       })},
  });
  return t;
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(BOOL flag, std::int32_t type,
                                                                                           LPCWSTR profile, IUnknown* options,
                                                                                           IUnknown* handler) {
  record("environment flag=" + std::to_string(flag) + " type=" + std::to_string(type) + " profile=" + narrow(profile) +
         " options=" + (options ? "some" : "none"));
  if (!handler) return E_POINTER;
  void* h = nullptr;
  if (FAILED(handler->QueryInterface(iidEnvironmentDone, &h))) return E_NOINTERFACE;
  queue([h] {
    if (failing("environment")) {
      invoke(h, E_FAIL, static_cast<void*>(nullptr));
    } else {
      auto* e = make<environmentObject>(environmentTable(), "environment", iidEnvironment);
      invoke(h, S_OK, static_cast<void*>(e));
      release(e);
    }
    asUnknown(h)->Release();
  });
  return S_OK;
}

// For the tests: what was seen, one line each.
__declspec(dllexport) const char* fakeRuntimeLog() {
  static std::string joined;
  std::lock_guard lock(logLock);
  joined.clear();
  for (const auto& l : lines) joined += l + "\n";
  return joined.c_str();
}
__declspec(dllexport) void fakeRuntimeClearLog() {
  std::lock_guard lock(logLock);
  lines.clear();
}
__declspec(dllexport) int fakeRuntimeLiveObjects() { return live; }

// Raises an event in the page as the engine would: "navigation" (a
// top-level navigation to `uri`; answers 1 when a handler cancelled it),
// "new-window" (answers 1 when handled), "permission" (answers the state).
// For the first two, `kind` 1 says the user started it.
// The page posts `text` (window.chrome.webview.postMessage); the host hears
// it later from the queue, with `source` as the sender's address (null: the
// page's own). Answers 0 when web messages are off or there is no page.
__declspec(dllexport) int fakeRuntimePost(const wchar_t* source, const wchar_t* text) {
  if (!theView || !theView->settings) return 0;
  if (auto it = theView->settings->values.find(6); it != theView->settings->values.end() && !it->second) return 0;
  std::wstring from = source ? source : L"";
  if (!source) {
    const std::string& page = theView->source;
    from.assign(page.begin(), page.end());  // our addresses are ASCII
  }
  const std::wstring t = text ? text : L"";
  queue([from, t] {
    auto* a = make<argsObject>(argsTable("message"), "args", iidMessageArgs);
    a->uri = from;
    a->text = t;
    fire("WebMessageReceived", static_cast<void*>(a));
    release(a);
  });
  return 1;
}

__declspec(dllexport) int fakeRuntimeFire(const char* what, const wchar_t* uri, int kind) {
  const std::string w = what;
  if (w == "navigation") return startNavigation(uri, kind == 1) ? 1 : 0;
  auto* a = make<argsObject>(argsTable(what), "args", w == "new-window" ? iidNewWindowArgs : iidPermissionArgs);
  a->uri = uri;
  a->kind = kind;
  fire(w == "new-window" ? "NewWindowRequested" : "PermissionRequested", static_cast<void*>(a));
  const int answer = w == "new-window" ? a->flag : a->state;
  release(a);
  return answer;
}

}  // extern "C"
