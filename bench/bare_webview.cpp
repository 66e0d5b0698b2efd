// The peer of the start-up benchmark: the least a GTK + WebKitGTK program does
// to show a page in a 1280 × 820 window. It reports DOMContentLoaded the same
// way the shell's test build does (a line "dom-ready URL" appended to the file
// named by OSTRAKIT_TEST_EVENTS), so both are timed alike. OSTRAKIT_BENCH_SCRIPT
// is run at the start of every document (the idle bench hands the page a
// session and the local key with it, as the shell's window would, and may post
// notes to window.webkit.messageHandlers.ostrakitBenchNote).
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// Appends "KIND TEXT" to the events file: "dom-ready URL" from the script
// below, "note TEXT" from a bench's own script (what the page was doing).
static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer kind) {
  gchar* s = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
  if (const char* f = std::getenv("OSTRAKIT_TEST_EVENTS")) {
    if (FILE* out = std::fopen(f, "a")) {
      std::fprintf(out, "%s %s\n", static_cast<const char*>(kind), s);
      std::fclose(out);
    }
  }
  g_free(s);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(ucm, "ostrakitTest");
  g_signal_connect(ucm, "script-message-received::ostrakitTest", G_CALLBACK(onMessage), const_cast<char*>("dom-ready"));
  webkit_user_content_manager_register_script_message_handler(ucm, "ostrakitBenchNote");
  g_signal_connect(ucm, "script-message-received::ostrakitBenchNote", G_CALLBACK(onMessage), const_cast<char*>("note"));
  WebKitUserScript* script = webkit_user_script_new(
      "document.addEventListener('DOMContentLoaded',function(){"
      "window.webkit.messageHandlers.ostrakitTest.postMessage(location.href)});",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  if (const char* extra = std::getenv("OSTRAKIT_BENCH_SCRIPT"))
    webkit_user_content_manager_add_script(
        ucm, webkit_user_script_new(extra, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                    nullptr, nullptr));
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
  // OSTRAKIT_BENCH_NO_COMPOSITING=1: drawn as the shell draws where there is no
  // GPU (no compositing), for benches that measure the page as the shell shows it.
  if (const char* nc = std::getenv("OSTRAKIT_BENCH_NO_COMPOSITING"); nc && std::string_view(nc) == "1")
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1280, 820);
  gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  return 0;
}
