// Windows only: finds the web view runtime (window/runtimelookup.h has the
// order), writes which one to the diagnostic log, and loads its engine DLL.
// The DLL stays loaded for the life of the process.
#pragma once

#include <expected>
#include <string>

#include "window/webview2abi_win.h"

struct loadedRuntime {
  wv2::createEnvironmentFn createEnvironment = nullptr;
  std::int32_t runtimeType = wv2::runtimeInstalled;
};

std::expected<loadedRuntime, std::string> loadWebviewRuntime();
