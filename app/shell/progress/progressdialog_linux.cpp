/*
 * Shows progress in a small GTK window whose events are run from the caller's own loop. An object
 * is given out only when GTK is ready and the call is on its thread; start then builds the
 * widgets, the setters update them and stop destroys them. A click on Cancel reaches cancelled()
 * only once GTK's events have been handled, so a working caller has to keep calling pumpMessages.
 * Handlers and updates share one thread, which is why the members have no lock.
 */
#include "progress/progressdialog.h"

#include <chrono>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "os/gtkmain_linux.h"

namespace {

// A small GTK window in the manner of the system progress dialogs: the status
// line, a bar, the estimated time left and a Cancel button. It has no owner
// and lives on the GTK main thread, which is the start-up thread.
class gtkProgressDialog final : public progressDialog {
 public:
  // The signal handlers hold a raw pointer to this object, so the window must go before the object
  // does.
  ~gtkProgressDialog() override { stop(); }

  void start(const std::string& title, const std::string& cancelText) override {
    cancelText_ = cancelText;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window_), 420, -1);
    gtk_container_set_border_width(GTK_CONTAINER(window_), 16);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    line_ = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(line_), 0);
    gtk_label_set_line_wrap(GTK_LABEL(line_), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(line_), 52);
    bar_ = gtk_progress_bar_new();
    time_ = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(time_), 0);
    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    cancel_ = gtk_button_new_with_label("取消");
    gtk_container_add(GTK_CONTAINER(buttons), cancel_);
    gtk_box_pack_start(GTK_BOX(box), line_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), bar_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), time_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    g_signal_connect(cancel_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<gtkProgressDialog*>(self)->onCancel();
                     }), this);
    // Closing the window counts as Cancel; the window stays until stop().
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<gtkProgressDialog*>(self)->onCancel();
                       // TRUE stops GTK's default handling, which would destroy the window and
                       // leave window_ dangling.
                       return TRUE;
                     }), this);
    gtk_widget_show_all(window_);
    started_ = std::chrono::steady_clock::now();
  }

  void setLine(const std::string& text) override {
    // After Cancel the cancel text stays, whatever status lines still arrive.
    if (window_ && !cancelled_) gtk_label_set_text(GTK_LABEL(line_), text.c_str());
  }

  void setProgress(std::uint64_t done, std::uint64_t total) override {
    // A total of 0 means there is nothing to measure against; the bar stays as it was and the
    // division below is avoided.
    if (!window_ || total == 0) return;
    const double f = done >= total ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), f);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // The estimate divides by done, and in the first second the rate says too little.
    if (done == 0 || elapsed < 1) return;
    // Average time per unit since start(), times the units left: 40 of 100 done after 50 seconds
    // gives 1.25 * 60 = 75, shown as 1 minute 15 seconds.
    const auto left = static_cast<long long>(elapsed / static_cast<double>(done) * static_cast<double>(total - std::min(done, total)));
    const std::string text = left >= 60 ? fmt::format("剩余时间: 约 {} 分 {} 秒", left / 60, left % 60)
                                        : fmt::format("剩余时间: 约 {} 秒", left);
    gtk_label_set_text(GTK_LABEL(time_), text.c_str());
  }

  void stop() override {
    if (!window_) return;
    gtk_widget_destroy(window_);
    // Makes a second stop, such as the destructor's, return at once.
    window_ = nullptr;
    // Lets GTK take the window off the screen now, as the caller may not pump again.
    pumpMessages();
  }

  bool cancelled() override { return cancelled_; }

 private:
  void onCancel() {
    // The button and the window's close box both lead here; only the first one acts.
    if (cancelled_) return;
    cancelled_ = true;
    gtk_label_set_text(GTK_LABEL(line_), cancelText_.c_str());
    gtk_widget_set_sensitive(cancel_, FALSE);
  }

  // The widgets belong to GTK: the window holds the others, so destroying it ends them all. The
  // setters check window_ before they touch the rest.
  GtkWidget* window_ = nullptr;
  GtkWidget* line_ = nullptr;
  GtkWidget* bar_ = nullptr;
  GtkWidget* time_ = nullptr;
  GtkWidget* cancel_ = nullptr;
  std::string cancelText_;
  // Never cleared, not even by stop(), so callers can still ask after the window is gone.
  bool cancelled_ = false;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace

std::unique_ptr<progressDialog> newProgressDlg() {
  // Without a display (or off the GTK thread) there is no dialog, and callers work silently.
  if (!gtkReady() || !onGtkThread()) return nullptr;
  return std::make_unique<gtkProgressDialog>();
}

void pumpMessages() {
  // Does nothing without GTK or on another thread, so callers may pump whether or not they got a
  // dialog.
  if (!gtkReady() || !onGtkThread()) return;
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}
