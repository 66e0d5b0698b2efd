#include "window/webviewhost.h"

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "logs/debuglog.h"
#include "os/gtkmain_linux.h"
#include "os/system.h"
#include "os/webpaint_linux.h"
#include "os/webprofile.h"
#include "window/navpolicy.h"

namespace {

class gtkWebviewHost final : public webviewHost {
 public:
  explicit gtkWebviewHost(const webviewSettings& s) : settings_(s) {}
  ~gtkWebviewHost() override { destroy(); }

  bool create();
  void navigate(const std::string& url) override {
    runOnGtkThread([this, url] {
      if (!view_) return;
      // The fallback that shows a page which never tells counts from the
      // first navigation: a window still waiting to be given its page stays
      // hidden however long that takes.
      if (!navigated_) showTimer_ = g_timeout_add(static_cast<guint>(settings_.showAfterMs), onShowTimeout, this);
      navigated_ = true;
      webkit_web_view_load_uri(view_, url.c_str());
    });
  }
  void run() override {
    if (window_) gtk_main();
  }
  void dispatch(std::function<void()> fn) override {
    if (onGtkThread()) {
      // Queued even on the window's thread, as a posted message would be.
      g_idle_add_full(G_PRIORITY_DEFAULT,
                      [](gpointer d) -> gboolean {
                        (*static_cast<std::function<void()>*>(d))();
                        return G_SOURCE_REMOVE;
                      },
                      new std::function<void()>(std::move(fn)),
                      [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
      return;
    }
    runOnGtkThread(std::move(fn));
  }
  std::uintptr_t windowHandle() override { return reinterpret_cast<std::uintptr_t>(window_); }
  void destroy() override {
    // Nothing of this host may be called back once it is gone, also when it
    // goes before the main loop ever ran (a start that ends at a box).
    for (guint id : signalSources_) g_source_remove(id);
    signalSources_.clear();
    if (showTimer_) g_source_remove(showTimer_);
    showTimer_ = 0;
    if (ucm_) {
      g_signal_handlers_disconnect_by_data(ucm_, this);
      g_object_unref(ucm_);
      ucm_ = nullptr;
    }
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    if (window_) {
      GtkWidget* w = window_;
      window_ = nullptr;
      view_ = nullptr;
      gtk_widget_destroy(w);  // its "destroy" handler ends a running main loop
    }
  }

 private:
  static void onDestroy(GtkWidget*, gpointer self) {
    auto* h = static_cast<gtkWebviewHost*>(self);
    h->window_ = nullptr;
    h->view_ = nullptr;
    if (gtk_main_level() > 0) gtk_main_quit();
  }
  // A session that ends (or a terminal's Ctrl+C) closes the window as its
  // close button would, so the process ends through its normal path.
  static gboolean onQuitSignal(gpointer self) {
    static_cast<gtkWebviewHost*>(self)->destroy();
    return G_SOURCE_CONTINUE;
  }
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self) {
    return static_cast<gtkWebviewHost*>(self)->settings_.debug ? FALSE : TRUE;
  }
  // WebKit asks about every navigation of every frame before it is sent, but
  // without saying which frame; only the response decision tells the main
  // frame's document apart. So a top-level navigation away from our page is
  // stopped when its response arrives (the window never shows it), and a
  // new-window request is stopped outright. Frames are left alone.
  //
  // Only the navigation action says whether a user gesture caused it, so each
  // action's answer is noted under its address for the response (or the
  // failed load) that decides.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self) {
    auto* h = static_cast<gtkWebviewHost*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const bool byUser = webkit_navigation_action_is_user_gesture(action);
      webkit_policy_decision_ignore(decision);
      divertNavigation(h->settings_, url, newWindowRequest(url), true, byUser);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      h->noteGesture(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)),
                     webkit_navigation_action_is_user_gesture(action));
      return FALSE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const std::string url = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      const navAction verdict = topLevelNavigation(h->settings_.ownOrigin, url);
      if (verdict == navAction::stay) return FALSE;
      webkit_policy_decision_ignore(decision);
      divertNavigation(h->settings_, url, verdict, false, h->takeGesture(url));
      return TRUE;
    }
    return FALSE;
  }
  // The last few navigation actions' addresses with whether the user caused
  // them; an address not noted counts as not caused by the user.
  void noteGesture(const char* url, bool byUser) {
    if (!url) return;
    std::erase_if(gestures_, [&](const auto& g) { return g.first == url; });
    gestures_.emplace_back(url, byUser);
    if (gestures_.size() > 32) gestures_.erase(gestures_.begin());
  }
  bool takeGesture(const std::string& url) {
    for (auto it = gestures_.begin(); it != gestures_.end(); ++it)
      if (it->first == url) {
        const bool byUser = it->second;
        gestures_.erase(it);
        return byUser;
      }
    return false;
  }
  // A navigation away whose server never answers has no response to stop:
  // WebKit would show its error page in place of ours. The address goes to
  // the browser as any other one would, and our page stays. Loads stopped by
  // the decision above or cancelled fail here too and were dealt with already.
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    auto* h = static_cast<gtkWebviewHost*>(self);
    if (!uri || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
      return FALSE;
    const navAction verdict = topLevelNavigation(h->settings_.ownOrigin, uri);
    if (verdict == navAction::stay) return FALSE;
    divertNavigation(h->settings_, uri, verdict, false, h->takeGesture(uri));
    return TRUE;
  }
  // Clipboard reading is granted to our own page only (a frame's request
  // comes through the same view, so the shown page's origin decides).
  static gboolean onPermission(WebKitWebView* view, WebKitPermissionRequest* req, gpointer self) {
    auto* h = static_cast<gtkWebviewHost*>(self);
    const char* shown = webkit_web_view_get_uri(view);
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(req)) {
      if (!shown || originOf(shown) != originOf(h->settings_.ownOrigin)) {
        webkit_permission_request_deny(req);
        return TRUE;
      }
      webkit_permission_request_allow(req);
      return TRUE;
    }
    return FALSE;  // everything else keeps WebKit's default (denied)
  }
  static gboolean onFocusIn(GtkWidget*, GdkEventFocus*, gpointer self) {
    auto* h = static_cast<gtkWebviewHost*>(self);
    if (h->settings_.autoFocus && h->view_) gtk_widget_grab_focus(GTK_WIDGET(h->view_));
    return FALSE;
  }
  // The page's first frame is painted: the window shows, the web view's own
  // background in the page's colour, so no frame of another colour comes first.
  static void onPainted(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer self) {
    auto* h = static_cast<gtkWebviewHost*>(self);
    if (!h->navigated_) return;  // not yet given its page: nothing of ours has drawn
    gchar* s = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
    GdkRGBA c{};
    if (s && h->view_ && gdk_rgba_parse(&c, s) && c.alpha > 0) webkit_web_view_set_background_color(h->view_, &c);
    g_free(s);
    h->show();
  }
  static gboolean onShowTimeout(gpointer self) {
    auto* h = static_cast<gtkWebviewHost*>(self);
    h->showTimer_ = 0;
    h->show();
    return G_SOURCE_REMOVE;
  }
  void show() {
    if (shown_ || !window_) return;
    shown_ = true;
    if (settings_.shown) settings_.shown();
    centre();  // placed as it maps: a position asked for long before is not always kept
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }
  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer self) {
    auto* h = static_cast<gtkWebviewHost*>(self);
    JSCValue* v = webkit_javascript_result_get_js_value(r);
    gchar* s = jsc_value_to_string(v);
    if (h->settings_.domReady && s) h->settings_.domReady(s);
    g_free(s);
  }
  // The outer size (frame included) is what the window must measure; once the
  // window manager has framed the window, correct the client size for the
  // frame and centre the frame on the primary monitor.
  static gboolean onConfigure(GtkWidget* w, GdkEvent*, gpointer self) {
    auto* h = static_cast<gtkWebviewHost*>(self);
    if (h->framed_) return FALSE;
    GdkWindow* gw = gtk_widget_get_window(w);
    if (!gw) return FALSE;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gw, &frame);
    int cw = 0, ch = 0;
    gtk_window_get_size(GTK_WINDOW(w), &cw, &ch);
    const int dx = frame.width - cw, dy = frame.height - ch;
    if (dx <= 0 && dy <= 0) return FALSE;  // not framed (yet)
    h->framed_ = true;
    gtk_window_resize(GTK_WINDOW(w), h->settings_.width - dx, h->settings_.height - dy);
    h->centre();
    return FALSE;
  }
  void centre() {
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
    if (!m && d) m = gdk_display_get_monitor(d, 0);
    if (!m) return;
    GdkRectangle g{};
    gdk_monitor_get_geometry(m, &g);
    gtk_window_move(GTK_WINDOW(window_), g.x + (g.width - settings_.width) / 2, g.y + (g.height - settings_.height) / 2);
  }

  webviewSettings settings_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;  // a reference of our own, for the teardown
  guint showTimer_ = 0;
  bool navigated_ = false;  // navigate() has been called
  std::vector<guint> signalSources_;
  bool framed_ = false;
  bool shown_ = false;
  std::vector<std::pair<std::string, bool>> gestures_;  // see noteGesture
};

bool gtkWebviewHost::create() {
  if (!gtkReady()) return false;
  // The web profile (os/webprofile.h) holds the session's token: its folders
  // are made private before WebKit writes anything into them.
  const auto dirs = makeWebProfileDirs();
  if (!dirs) dlog("窗口: 网页数据目录创建失败: {}", dirs.error());
  const std::string dataDir = dirs && dirs->size() == 2 ? (*dirs)[0].string() : std::string();
  const std::string cacheDir = dirs && dirs->size() == 2 ? (*dirs)[1].string() : std::string();
  WebKitWebsiteDataManager* data =
      dataDir.empty() ? webkit_website_data_manager_new_ephemeral()
                      : webkit_website_data_manager_new("base-data-directory", dataDir.c_str(), "base-cache-directory",
                                                        cacheDir.c_str(), nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  if (!settings_.documentStartScript.empty()) {
    WebKitUserScript* script =
        webkit_user_script_new(settings_.documentStartScript.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }
  if (settings_.domReady) {
    webkit_user_content_manager_register_script_message_handler(ucm, "ostrakitTest");
    g_signal_connect(ucm, "script-message-received::ostrakitTest", G_CALLBACK(onScriptMessage), this);
    WebKitUserScript* script = webkit_user_script_new(
        "document.addEventListener('DOMContentLoaded',function(){try{"
        "window.webkit.messageHandlers.ostrakitTest.postMessage(location.href)}catch(e){}});",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler(ucm, "ostrakitPainted");
  g_signal_connect(ucm, "script-message-received::ostrakitPainted", G_CALLBACK(onPainted), this);
  {
    const std::string painted = firstPaintScript("window.webkit.messageHandlers.ostrakitPainted.postMessage");
    WebKitUserScript* script = webkit_user_script_new(painted.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
  g_object_unref(ctx);
  ucm_ = ucm;
  if (!view_) return false;
  WebKitSettings* ws = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(ws, settings_.debug ? TRUE : FALSE);
  // Drawn in software, the page is painted without compositing: composited
  // there, every blink of a caret composites the whole window and each layer
  // of the page (a scroll box is one) with Mesa's rasteriser on every core; a
  // change now repaints only its own rectangle (a caret, a counter), the page
  // at rest costs next to nothing, and scrolling the hall costs less than
  // compositing its layers. With a GPU the engine's own choice stands.
  if (webPaintsInSoftware())
    webkit_settings_set_hardware_acceleration_policy(ws, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(onPermission), this);
  if (!settings_.ownOrigin.empty()) {
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
  }

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), settings_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), settings_.width, settings_.height);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(onFocusIn), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(onConfigure), this);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) signalSources_.push_back(g_unix_signal_add(sig, onQuitSignal, this));
  centre();
  // Frameless from the start, realized and laid out but not mapped: the page loads and
  // draws its first view before the window manager shows anything (no blank,
  // decorated or half-sized frame).
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_realize(window_);
  // WebKit starts the web process at the first load unless asked earlier: a
  // script run in the empty view starts it now, so it boots while the start
  // gate decides, and the first navigation takes it over.
  webkit_web_view_evaluate_javascript(view_, "void 0", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return true;
}

}  // namespace

std::unique_ptr<webviewHost> createWebviewHost(const webviewSettings& settings) {
  auto host = std::make_unique<gtkWebviewHost>(settings);
  if (!host->create()) return nullptr;
  return host;
}
