// Where the window may go. Our own page stays in the window; any other
// top-level address, and every new window a page asks for, goes to the
// user's browser instead, so an embedded site can never take the window
// away (a frameless window has no title bar and no way back).
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

enum class navAction {
  stay,         // let the navigation go on
  openOutside,  // cancel it and open the address in the user's browser
  refuse,       // cancel it (not a web address the browser should get)
};

// "scheme://host[:port]" of an absolute hierarchical address, scheme and
// host in lower case, the scheme's default port dropped, user info ignored;
// empty when `url` has no such origin (about:, data:, javascript:, …).
std::string originOf(std::string_view url);

// A navigation of the window's top-level document to `url`, while our own
// page is served from `ownOrigin` ("http://127.0.0.1:PORT").
navAction topLevelNavigation(std::string_view ownOrigin, std::string_view url);

// A request for a new window (a target="_blank" link, window.open): the
// window never opens a second one.
navAction newWindowRequest(std::string_view url);

// Why an address bound for the browser does not go there: only the user
// opens the browser, and at most once a second, so no page can open it at
// will.
enum class outsideRefusal { none, notByUser, tooSoon };

class outsideGate {
 public:
  using clock = std::chrono::steady_clock;
  // A granted opening counts toward the next second.
  outsideRefusal check(bool byUser, clock::time_point now);

 private:
  std::mutex m_;
  std::optional<clock::time_point> last_;
};

struct webviewSettings;

// Carries out a verdict other than `stay` for `url`: the cancel is logged and
// a web address goes to the settings' openOutside when the user started the
// navigation (`byUser`) and the window's gate lets it through. `newWindow`
// tells a new-window request from a top-level navigation.
void divertNavigation(const webviewSettings& settings, const std::string& url, navAction action, bool newWindow,
                      bool byUser);
