#include "bootstrap/envsetup.h"

// WebKitGTK is a dependency of the package, so the web view can always run.
bool ensureWebView2Environment() { return true; }

bool webviewEnvironmentReadyNow() { return true; }
