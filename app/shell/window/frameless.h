// The frameless main window: the set-up task that takes the system caption
// away, and the window routes through which the page moves, sizes, minimises,
// maximises and closes it.
#pragma once

#include <cstdint>

struct httpRequest;
struct httpResponse;

class webviewHost;

// Started once by the start-up: writes the frame-log line, waits 500 ms off
// the window's thread, then on the window's thread records the main window
// handle and makes the window frameless. A host without a window handle
// keeps its system frame and the window routes stay inert.
void setupFrameless(webviewHost* host);

// The part of the set-up that runs on the window's thread, for a window that
// has a handle.
void makeFrameless(std::uintptr_t window);

void handleWinMin(const httpRequest& req, httpResponse& res);
void handleWinMax(const httpRequest& req, httpResponse& res);
void handleWinClose(const httpRequest& req, httpResponse& res);
void handleWinDrag(const httpRequest& req, httpResponse& res);
void handleWinResize(const httpRequest& req, httpResponse& res);
