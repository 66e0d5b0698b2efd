#include "window/navpolicy.h"


#include <fmt/format.h>

#include "base/textutil.h"
#include "logs/debuglog.h"
#include "logs/format.h"
#include "os/testhooks.h"
#include "window/webviewhost.h"

namespace {

// What the browser opens: the same rule as /app/openurl (only http and https).
navAction outside(std::string_view url) { return isWebAddress(url) ? navAction::openOutside : navAction::refuse; }

}  // namespace

std::string originOf(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string scheme = asciiLower(url.substr(0, colon));
  if (!std::all_of(scheme.begin(), scheme.end(),
                   [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }))
    return {};
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return {};
  rest.remove_prefix(2);
  // The authority ends at the path, query or fragment; browsers read a
  // backslash as a slash in web addresses.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return {};
    host = authority.substr(0, close + 1);
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return {};
      port = after.substr(1);
    }
  } else if (const auto c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (host.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
    return {};
  while (port.size() > 1 && port[0] == '0') port.remove_prefix(1);
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port = {};
  std::string origin = scheme + "://" + asciiLower(host);
  if (!port.empty()) origin += ":" + std::string(port);
  return origin;
}

navAction topLevelNavigation(std::string_view ownOrigin, std::string_view url) {
  const std::string origin = originOf(url);
  if (!origin.empty() && origin == originOf(ownOrigin)) return navAction::stay;
  return outside(url);
}

navAction newWindowRequest(std::string_view url) { return outside(url); }

outsideRefusal outsideGate::check(bool byUser, clock::time_point now) {
  if (!byUser) return outsideRefusal::notByUser;
  std::lock_guard lock(m_);
  if (last_ && now - *last_ < std::chrono::seconds(1)) return outsideRefusal::tooSoon;
  last_ = now;
  return outsideRefusal::none;
}

void divertNavigation(const webviewSettings& settings, const std::string& url, navAction action, bool newWindow,
                      bool byUser) {
  if (action == navAction::stay) return;
  static outsideGate gate;
  const char* what = newWindow ? "新窗口" : "页面跳转";
  const char* kind = newWindow ? "new-window" : "navigation";
  if (action == navAction::openOutside && settings.openOutside) {
    switch (gate.check(byUser, outsideGate::clock::now())) {
      case outsideRefusal::none:
        dlog("窗口: 拦截{} {},改在浏览器中打开", what, quoteText(url));
        testEvent(fmt::format("diverted {} {}", kind, url));
        settings.openOutside(url);
        return;
      case outsideRefusal::notByUser:
        dlog("窗口: 拦截{} {},不是用户操作,未打开浏览器", what, quoteText(url));
        break;
      case outsideRefusal::tooSoon:
        dlog("窗口: 拦截{} {},一秒内已打开过浏览器,未再打开", what, quoteText(url));
        break;
    }
    testEvent(fmt::format("blocked {} {}", kind, url));
    return;
  }
  dlog("窗口: 拦截{} {}", what, quoteText(url));
  testEvent(fmt::format("diverted {} {}", kind, url));
}
