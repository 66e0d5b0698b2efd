// What the shell does to its main window: the frameless change and the
// window commands the page asks for. `window` is the host's native handle
// (HWND, GtkWindow*) as an integer, never 0 here.
#pragma once

#include <cstdint>

enum class showCommand { minimise, maximise, restore };

// Callable from any thread; neither waits for the window.
void showWindowAsync(std::uintptr_t window, showCommand cmd);
bool isMaximised(std::uintptr_t window);
// Asks the window to close, as the user's close button would; the host then
// destroys it and the message loop ends.
void postClose(std::uintptr_t window);

// On the window's thread only: the system's own move and size loops, started
// as if the user had pressed the caption or the edge `code` (10 to 17) and
// held the primary button.
void beginMove(std::uintptr_t window);
void beginResize(std::uintptr_t window, int code);

// On the window's thread only: takes the system caption and border away while
// the window keeps its outer rectangle, its sizing, its system menu and its
// minimise and maximise boxes; hooks what the window needs to be moved and
// sized from the page; shows it again in front. A window still waiting for its
// page's first view stays hidden (its host shows it then), and one made
// frameless before it was first shown is left as it is.
void removeCaption(std::uintptr_t window);
