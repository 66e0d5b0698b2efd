// Linux only: the GTK main thread, shared by the window, the message boxes and
// every call dispatched to the window's thread.
#pragma once

#include <functional>

// gtk_init_check; remembers whether a display is there and which thread is the main one.
void gtkMainInit(int& argc, char**& argv);
bool gtkReady();
bool onGtkThread();

// Runs `fn` on the GTK main thread: at once when already there, otherwise
// queued to the main loop.
void runOnGtkThread(std::function<void()> fn);
