// The runtime environment the window needs.
#pragma once

// True when the window can be created. On Linux the web engine is a package
// dependency, so the environment is always ready; the Windows runtime
// bootstrap comes with its own change.
bool ensureRuntimeEnvironment();
