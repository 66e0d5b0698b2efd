#include "platform/webview_host.h"

// The WebView2 host of our own is not written yet: without it the web view
// cannot be created, and the start-up takes its "WebView2 初始化失败" path.
std::unique_ptr<webviewHost> createWebviewHost(const webviewSettings&) { return nullptr; }
