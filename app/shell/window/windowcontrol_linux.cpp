#include "window/windowcontrol.h"

#include <atomic>
#include <cmath>

#include <gtk/gtk.h>

#include "os/gtkmain_linux.h"
#include "window/hittest.h"

// The window manager moves and sizes the window (_NET_WM_MOVERESIZE through
// gtk_window_begin_*_drag). It needs the button, root position and time of
// the press that started it; the page only says which part was pressed, so
// the web view's own button presses are recorded here (on the GTK thread,
// which is the only thread that reads them).

namespace {

struct pressRecord {
  bool valid = false;
  guint button = 0;
  double xRoot = 0, yRoot = 0;
  guint32 time = 0;
};

pressRecord lastPress;
// A move the page asked for, waiting for the pointer to leave the drag
// threshold. Starting it at the press itself would hand the button release
// to the window manager, and the page would never see a click or a
// double-click on its title bar.
bool moveArmed = false;
// Kept by window-state events, so that request tasks can read it.
std::atomic<bool> maximised{false};

GtkWindow* windowOf(std::uintptr_t w) { return GTK_WINDOW(reinterpret_cast<GtkWidget*>(w)); }

GdkModifierType buttonMask(guint button) {
  switch (button) {
    case 1: return GDK_BUTTON1_MASK;
    case 2: return GDK_BUTTON2_MASK;
    case 3: return GDK_BUTTON3_MASK;
    case 4: return GDK_BUTTON4_MASK;
    case 5: return GDK_BUTTON5_MASK;
    default: return GdkModifierType(0);
  }
}

// Whether the recorded press's button is still held, asked of the server now:
// a request that arrives after the release must not start a move or a size
// loop that no release would end.
bool pressStillHeld(GtkWindow* win) {
  if (!lastPress.valid) return false;
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(win));
  if (!gw) return false;
  GdkDisplay* d = gdk_window_get_display(gw);
  GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return false;
  GdkModifierType mask = GdkModifierType(0);
  gdk_window_get_device_position(gdk_screen_get_root_window(gdk_window_get_screen(gw)), pointer, nullptr, nullptr,
                                 &mask);
  return (mask & buttonMask(lastPress.button)) != 0;
}

int dragThreshold(GtkWidget* w) {
  int t = 8;
  g_object_get(gtk_widget_get_settings(w), "gtk-dnd-drag-threshold", &t, nullptr);
  return t > 0 ? t : 1;
}

gboolean onPress(GtkWidget*, GdkEventButton* e, gpointer) {
  if (e->type == GDK_BUTTON_PRESS) {
    lastPress = {true, e->button, e->x_root, e->y_root, e->time};
    moveArmed = false;
  }
  return FALSE;  // the page gets every press
}

gboolean onRelease(GtkWidget*, GdkEventButton*, gpointer) {
  moveArmed = false;
  return FALSE;
}

gboolean onMotion(GtkWidget* view, GdkEventMotion* e, gpointer win) {
  if (!moveArmed) return FALSE;
  if (!(e->state & buttonMask(lastPress.button))) {
    moveArmed = false;
    return FALSE;
  }
  const int t = dragThreshold(view);
  if (std::fabs(e->x_root - lastPress.xRoot) < t && std::fabs(e->y_root - lastPress.yRoot) < t) return FALSE;
  moveArmed = false;
  // From the press position, so the window catches up with the pointer.
  gtk_window_begin_move_drag(GTK_WINDOW(win), static_cast<gint>(lastPress.button), static_cast<gint>(lastPress.xRoot),
                             static_cast<gint>(lastPress.yRoot), e->time);
  return FALSE;
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* e, gpointer) {
  maximised = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return FALSE;
}

GdkWindowEdge edgeOf(int code) {
  switch (code) {
    case hit::left: return GDK_WINDOW_EDGE_WEST;
    case hit::right: return GDK_WINDOW_EDGE_EAST;
    case hit::top: return GDK_WINDOW_EDGE_NORTH;
    case hit::topLeft: return GDK_WINDOW_EDGE_NORTH_WEST;
    case hit::topRight: return GDK_WINDOW_EDGE_NORTH_EAST;
    case hit::bottom: return GDK_WINDOW_EDGE_SOUTH;
    case hit::bottomLeft: return GDK_WINDOW_EDGE_SOUTH_WEST;
    default: return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
}

}  // namespace

void showWindowAsync(std::uintptr_t w, showCommand cmd) {
  runOnGtkThread([w, cmd] {
    GtkWindow* win = windowOf(w);
    switch (cmd) {
      case showCommand::minimise: gtk_window_iconify(win); break;
      case showCommand::maximise: gtk_window_maximize(win); break;
      case showCommand::restore:
        // Restores from either state, as SW_RESTORE does.
        gtk_window_deiconify(win);
        gtk_window_unmaximize(win);
        break;
    }
  });
}

bool isMaximised(std::uintptr_t) { return maximised; }

void postClose(std::uintptr_t w) {
  runOnGtkThread([w] { gtk_window_close(windowOf(w)); });
}

void beginMove(std::uintptr_t w) {
  if (pressStillHeld(windowOf(w))) moveArmed = true;
}

void beginResize(std::uintptr_t w, int code) {
  GtkWindow* win = windowOf(w);
  if (!isResizeCode(static_cast<unsigned>(code)) || !pressStillHeld(win)) return;
  moveArmed = false;
  gtk_window_begin_resize_drag(win, edgeOf(code), static_cast<gint>(lastPress.button),
                               static_cast<gint>(lastPress.xRoot), static_cast<gint>(lastPress.yRoot),
                               lastPress.time);
}

void removeCaption(std::uintptr_t w) {
  GtkWindow* win = windowOf(w);
  GtkWidget* widget = GTK_WIDGET(win);
  // The window manager's frame is part of the outer rectangle: keep that
  // rectangle by giving the client the frame's place.
  GdkRectangle outer{};
  GdkWindow* gw = gtk_widget_get_window(widget);
  if (gw) {
    gdk_window_get_frame_extents(gw, &outer);
  } else {
    gtk_window_get_position(win, &outer.x, &outer.y);
    gtk_window_get_size(win, &outer.width, &outer.height);
  }

  // The window manager takes the changed decoration hints on the mapped
  // window. Unmapping it for the change would cost more than it hides: the
  // web view then answers no input for about two seconds while it rebuilds
  // its surface.
  gtk_window_set_decorated(win, FALSE);
  gtk_window_resize(win, outer.width, outer.height);
  gtk_window_move(win, outer.x, outer.y);

  if (GtkWidget* view = gtk_bin_get_child(GTK_BIN(win))) {
    gtk_widget_add_events(view, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
    g_signal_connect(view, "button-press-event", G_CALLBACK(onPress), nullptr);
    g_signal_connect(view, "button-release-event", G_CALLBACK(onRelease), nullptr);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(onMotion), win);
  }
  g_signal_connect(widget, "window-state-event", G_CALLBACK(onWindowState), nullptr);
  maximised = gtk_window_is_maximized(win) != FALSE;

  // A window still waiting for the page's first view is shown by its host then.
  if (gtk_widget_get_visible(widget)) gtk_window_present(win);
}
