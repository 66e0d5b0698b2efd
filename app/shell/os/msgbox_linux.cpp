/*
 * Shows Win32-style message boxes as GTK dialogs, mapping flag bits to an icon and buttons, and
 * the response back to a Win32 button code. The GTK thread runs the dialog directly; another
 * thread queues it there and sleeps until the result is posted. Without a display the text goes to
 * standard error and the result is 0, which matches no button.
 */
#include "os/msgbox.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtk/gtk.h>

#include "os/gtkmain_linux.h"
#include "os/system.h"

namespace {

constexpr unsigned buttonsMask = 0x0F, iconMask = 0xF0, topmostFlag = 0x40000;

int showDialog(const std::string& text, const std::string& title, unsigned flags) {
  GtkMessageType type = GTK_MESSAGE_OTHER;
  // For mb::question, 0x44, the icon bits 0x40 select the information icon and the button bits 4
  // select Yes/No.
  switch (flags & iconMask) {
    case 0x10: type = GTK_MESSAGE_ERROR; break;
    case 0x20: type = GTK_MESSAGE_QUESTION; break;
    case 0x30: type = GTK_MESSAGE_WARNING; break;
    case 0x40: type = GTK_MESSAGE_INFO; break;
  }
  const unsigned buttons = flags & buttonsMask;
  GtkButtonsType gb = buttons == 4 ? GTK_BUTTONS_YES_NO : buttons == 1 ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK;
  GtkWidget* dlg = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, gb, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dlg), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dlg), GTK_WIN_POS_CENTER);
  if (flags & topmostFlag) gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  gtk_window_present(GTK_WINDOW(dlg));
  const int r = gtk_dialog_run(GTK_DIALOG(dlg));
  gtk_widget_destroy(dlg);
  while (gtk_events_pending()) gtk_main_iteration();
  switch (r) {
    case GTK_RESPONSE_YES: return mb::idYes;
    case GTK_RESPONSE_NO: return mb::idNo;
    case GTK_RESPONSE_OK: return mb::idOk;
    case GTK_RESPONSE_CANCEL: return 2;
    default:  // closed by the window manager: the box's "no" answer
      return buttons == 4 ? mb::idNo : buttons == 1 ? 2 : mb::idOk;
  }
}

}  // namespace

int msgBox(const std::string& text, const std::string& title, unsigned flags) {
  if (!gtkReady()) {
    // No display: the text still reaches whoever started the program.
    writeStderr(title + ": " + text);
    return 0;
  }
  if (onGtkThread()) return showDialog(text, title, flags);
  // From another thread: the dialog runs on the GTK thread; this thread waits.
  struct waiter {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int result = 0;
  };
  // Shared ownership keeps the mutex alive while the GTK thread is still unlocking it after this
  // thread has woken and returned.
  auto w = std::make_shared<waiter>();
  runOnGtkThread([w, text, title, flags] {
    const int r = showDialog(text, title, flags);
    std::lock_guard lock(w->m);
    w->result = r;
    w->done = true;
    w->cv.notify_all();
  });
  std::unique_lock lock(w->m);
  // The predicate covers spurious wake-ups and a dialog that finished before the wait began.
  w->cv.wait(lock, [&] { return w->done; });
  return w->result;
}
