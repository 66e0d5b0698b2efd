// The frameless main window: the set-up task that takes the system caption
// away, and the window routes through which the page moves, sizes, minimises,
// maximises and closes it.
#pragma once

#include <cstdint>

namespace httplib { struct Request; struct Response; }

class webviewHost;

// Started once by the start-up: writes the frame-log line, waits 500 ms off
// the window's thread, then on the window's thread records the main window
// handle and makes the window frameless. A host without a window handle
// keeps its system frame and the window routes stay inert.
void setupFrameless(webviewHost* host);

// The part of the set-up that runs on the window's thread, for a window that
// has a handle.
void makeFrameless(std::uintptr_t window);

void handleWinMin(const httplib::Request& req, httplib::Response& res);
void handleWinMax(const httplib::Request& req, httplib::Response& res);
void handleWinClose(const httplib::Request& req, httplib::Response& res);
void handleWinDrag(const httplib::Request& req, httplib::Response& res);
void handleWinResize(const httplib::Request& req, httplib::Response& res);
