/*
 * Records the main thread and whether a display opened, then passes other threads' work to GTK's
 * default main context. gtkMainInit must run first, on the main thread, because onGtkThread
 * compares against the id stored there.
 */
#include "os/gtkmain_linux.h"

#include <atomic>
#include <thread>

#include <gtk/gtk.h>

namespace {
std::atomic<bool> ready{false};
std::thread::id mainThread;

gboolean runQueued(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void freeQueued(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void gtkMainInit(int& argc, char**& argv) {
  mainThread = std::this_thread::get_id();
  ready = gtk_init_check(&argc, &argv);
}

bool gtkReady() { return ready; }

bool onGtkThread() { return std::this_thread::get_id() == mainThread; }

void runOnGtkThread(std::function<void()> fn) {
  if (onGtkThread()) {
    fn();
    return;
  }
  // The heap copy outlives this call; freeQueued deletes it after its single run.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runQueued, new std::function<void()>(std::move(fn)),
                             freeQueued);
}
