// Process-wide values of the main window, each written once and read by the
// request tasks without a lock; a reader that finds 0 treats the window as
// not yet ready.
#pragma once

#include <atomic>
#include <cstdint>

class webviewHost;

// The web view host, recorded right after the window has been created.
inline std::atomic<webviewHost*> mainHost{nullptr};
// The main window's native handle, recorded by the frameless set-up.
inline std::atomic<std::uintptr_t> mainWindow{0};
