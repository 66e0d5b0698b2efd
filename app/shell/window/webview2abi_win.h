// Our own declarations of the web view runtime's COM interfaces that the
// Windows host calls or implements. Each interface lists its methods in the
// runtime's published order, because a COM call is a call through the
// method's slot in the table: IUnknown takes slots 0-2, and methods the host
// never calls are kept as numbered placeholders so that the ones it does
// call land in the right slot. No destructor and no overloads may appear in
// an interface (either would add or move slots).
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cstdint>

namespace wv2 {

// The interfaces' identities (current release values).
inline constexpr GUID iidEnvironment{0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
inline constexpr GUID iidController{0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
inline constexpr GUID iidWebView{0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
inline constexpr GUID iidSettings{0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
inline constexpr GUID iidEnvironmentCompleted{0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
inline constexpr GUID iidControllerCompleted{0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
inline constexpr GUID iidPermissionRequested{0x15E1C6A3, 0xC72A, 0x4DF3, {0x91, 0xD7, 0xD0, 0x97, 0xFB, 0xEC, 0x6B, 0xFD}};
inline constexpr GUID iidScriptAdded{0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};
inline constexpr GUID iidNavigationStarting{0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
inline constexpr GUID iidNewWindowRequested{0xD4C185FE, 0xC81C, 0x4989, {0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51}};
inline constexpr GUID iidNavigationCompleted{0xD33A35BF, 0x1C49, 0x4F98, {0x93, 0xAB, 0x00, 0x6E, 0x05, 0x33, 0xFE, 0x1C}};
inline constexpr GUID iidWebMessageReceived{0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
// The controller's second interface (runtimes from 2020 on): its default background colour.
inline constexpr GUID iidController2{0xC979903E, 0xD4CA, 0x4228, {0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB}};

inline constexpr std::int32_t permissionClipboardRead = 6;
inline constexpr std::int32_t permissionAllow = 1;
inline constexpr std::int32_t permissionDeny = 2;
inline constexpr std::int32_t focusProgrammatic = 0;
inline constexpr std::int32_t runtimeInstalled = 0;
inline constexpr std::int32_t runtimeFixed = 1;

// A colour as the runtime takes it: four bytes, alpha first, passed by value.
// The runtime draws only an opaque (255) or a fully transparent (0) one.
struct colour {
  BYTE a, r, g, b;
};

// An event registration: add_* fills one in, remove_* takes it by value.
struct token {
  std::int64_t value;
};

struct Environment;
struct Controller;
struct WebView;
struct Settings;
struct PermissionRequestedArgs;
struct NavigationStartingArgs;
struct NewWindowRequestedArgs;
struct NavigationCompletedArgs;
struct WebMessageReceivedArgs;

#define WV2_SLOT(n) virtual HRESULT STDMETHODCALLTYPE slot##n() = 0

// The handlers the host implements: IUnknown, then Invoke in slot 3.
struct EnvironmentCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, Environment* environment) = 0;
};
struct ControllerCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, Controller* controller) = 0;
};
struct PermissionRequestedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(WebView* sender, PermissionRequestedArgs* args) = 0;
};
struct ScriptAddedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};
struct NavigationStartingHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(WebView* sender, NavigationStartingArgs* args) = 0;
};
struct NewWindowRequestedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(WebView* sender, NewWindowRequestedArgs* args) = 0;
};
struct NavigationCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(WebView* sender, NavigationCompletedArgs* args) = 0;
};
struct WebMessageReceivedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(WebView* sender, WebMessageReceivedArgs* args) = 0;
};

struct Environment : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, ControllerCompletedHandler* handler) = 0;  // 3
};

struct Controller : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;   // 4
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;      // 5
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;       // 6
  WV2_SLOT(7);   // get_ZoomFactor
  WV2_SLOT(8);   // put_ZoomFactor
  WV2_SLOT(9);   // add_ZoomFactorChanged
  WV2_SLOT(10);  // remove_ZoomFactorChanged
  WV2_SLOT(11);  // SetBoundsAndZoomFactor
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(std::int32_t reason) = 0;  // 12
  WV2_SLOT(13);  // add_MoveFocusRequested
  WV2_SLOT(14);  // remove_MoveFocusRequested
  WV2_SLOT(15);  // add_GotFocus
  WV2_SLOT(16);  // remove_GotFocus
  WV2_SLOT(17);  // add_LostFocus
  WV2_SLOT(18);  // remove_LostFocus
  WV2_SLOT(19);  // add_AcceleratorKeyPressed
  WV2_SLOT(20);  // remove_AcceleratorKeyPressed
  WV2_SLOT(21);  // get_ParentWindow
  WV2_SLOT(22);  // put_ParentWindow
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;  // 23
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;                              // 24
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(WebView** webView) = 0;  // 25
};

// Asked for with QueryInterface; a runtime that predates it answers E_NOINTERFACE.
struct Controller2 : Controller {
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(colour* c) = 0;  // 26
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(colour c) = 0;   // 27
};

struct WebView : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(Settings** settings) = 0;  // 3
  WV2_SLOT(4);  // get_Source
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;  // 5
  WV2_SLOT(6);  // NavigateToString
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(NavigationStartingHandler* handler, token* t) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(token t) = 0;                                 // 8
  WV2_SLOT(9);   // add_ContentLoading
  WV2_SLOT(10);  // remove_ContentLoading
  WV2_SLOT(11);  // add_SourceChanged
  WV2_SLOT(12);  // remove_SourceChanged
  WV2_SLOT(13);  // add_HistoryChanged
  WV2_SLOT(14);  // remove_HistoryChanged
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(NavigationCompletedHandler* handler, token* t) = 0;  // 15
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(token t) = 0;                                  // 16
  WV2_SLOT(17);  // add_FrameNavigationStarting
  WV2_SLOT(18);  // remove_FrameNavigationStarting
  WV2_SLOT(19);  // add_FrameNavigationCompleted
  WV2_SLOT(20);  // remove_FrameNavigationCompleted
  WV2_SLOT(21);  // add_ScriptDialogOpening
  WV2_SLOT(22);  // remove_ScriptDialogOpening
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(PermissionRequestedHandler* handler, token* t) = 0;  // 23
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(token t) = 0;                                  // 24
  WV2_SLOT(25);  // add_ProcessFailed
  WV2_SLOT(26);  // remove_ProcessFailed
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script, ScriptAddedHandler* handler) = 0;  // 27
  WV2_SLOT(28);  // RemoveScriptToExecuteOnDocumentCreated
  WV2_SLOT(29);  // ExecuteScript
  WV2_SLOT(30);  // CapturePreview
  WV2_SLOT(31);  // Reload
  WV2_SLOT(32);  // PostWebMessageAsJson
  WV2_SLOT(33);  // PostWebMessageAsString
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(WebMessageReceivedHandler* handler, token* t) = 0;  // 34
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(token t) = 0;                                 // 35
  WV2_SLOT(36);  // CallDevToolsProtocolMethod
  WV2_SLOT(37);  // get_BrowserProcessId
  WV2_SLOT(38);  // get_CanGoBack
  WV2_SLOT(39);  // get_CanGoForward
  WV2_SLOT(40);  // GoBack
  WV2_SLOT(41);  // GoForward
  WV2_SLOT(42);  // GetDevToolsProtocolEventReceiver
  WV2_SLOT(43);  // Stop
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(NewWindowRequestedHandler* handler, token* t) = 0;  // 44
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(token t) = 0;                                 // 45
  // 46-60 follow in the runtime's table; the host calls none of them.
};

struct Settings : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* v) = 0;                 // 3
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) = 0;                  // 4
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* v) = 0;             // 5
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) = 0;              // 6
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* v) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) = 0;   // 8
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* v) = 0;              // 9
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) = 0;               // 10
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* v) = 0;              // 11
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) = 0;               // 12
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* v) = 0;   // 13
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) = 0;    // 14
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* v) = 0;           // 15
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) = 0;            // 16
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* v) = 0;            // 17
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) = 0;             // 18
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* v) = 0;       // 19
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL v) = 0;        // 20
};

struct PermissionRequestedArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;                    // 3, CoTaskMemFree
  virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(std::int32_t* kind) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) = 0;            // 5
  virtual HRESULT STDMETHODCALLTYPE get_State(std::int32_t* state) = 0;          // 6
  virtual HRESULT STDMETHODCALLTYPE put_State(std::int32_t state) = 0;           // 7
};

struct NavigationStartingArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3, CoTaskMemFree
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* byUser) = 0;  // 4
  WV2_SLOT(5);  // get_IsRedirected
  WV2_SLOT(6);  // get_RequestHeaders
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;   // 8
};

struct NewWindowRequestedArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3, CoTaskMemFree
  WV2_SLOT(4);  // put_NewWindow
  WV2_SLOT(5);  // get_NewWindow
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;  // 6
  WV2_SLOT(7);  // get_Handled
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* byUser) = 0;  // 8
};

// A top-level navigation has ended, with the page or with an error.
struct NavigationCompletedArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* ok) = 0;                // 3
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(std::int32_t* s) = 0;    // 4
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(std::uint64_t* id) = 0;   // 5
};

// What the top-level document posted with window.chrome.webview.postMessage.
struct WebMessageReceivedArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;  // 3, CoTaskMemFree: the sender's address
  WV2_SLOT(4);  // get_WebMessageAsJson
  // E_INVALIDARG when the message is not a string; CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;  // 5
};

#undef WV2_SLOT

// The engine DLL's entry point: (an unnamed flag the runtime expects as 1,
// runtime type, profile folder, options or null, completion handler).
using createEnvironmentFn = HRESULT(STDMETHODCALLTYPE*)(BOOL, std::int32_t, LPCWSTR, IUnknown*,
                                                         EnvironmentCompletedHandler*);

}  // namespace wv2
