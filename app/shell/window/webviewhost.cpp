#include "window/webviewhost.h"

#include <charconv>
#include <cmath>
#include <string>

// The page says when its first view is drawn (the event "ostrakit-first-frame");
// another page, or ours when it takes too long, is shown firstFrameFallbackMs after
// its DOM has loaded. Timers, not animation frames: a page in a window not yet shown
// gets its animation frames late or never.
std::string firstPaintScript(const std::string& handler) {
  return "(function(){if(self!==top)return;var done=false;"
         "function tell(){if(done)return;done=true;setTimeout(function(){try{"
         "var c=getComputedStyle(document.body||document.documentElement).backgroundColor;" +
         handler +
         "(c)}catch(e){}},0)}"
         "addEventListener('ostrakit-first-frame',tell);"
         "document.addEventListener('DOMContentLoaded',function(){setTimeout(tell," +
         std::to_string(firstFrameFallbackMs) + ")});})();";
}

namespace {

void skipSpaces(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// A number of the colour's list, then its separator (',' or, after the last, ')').
std::optional<double> number(std::string_view& s, char separator) {
  skipSpaces(s);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end == s.data() || !std::isfinite(v)) return std::nullopt;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  skipSpaces(s);
  if (s.empty() || s.front() != separator) return std::nullopt;
  s.remove_prefix(1);
  return v;
}

unsigned char channel(double v) { return static_cast<unsigned char>(std::lround(std::fmin(std::fmax(v, 0.0), 255.0))); }

}  // namespace

std::optional<pageColour> parsePageColour(std::string_view css) {
  const bool withAlpha = css.starts_with("rgba(");
  if (!withAlpha && !css.starts_with("rgb(")) return std::nullopt;
  css.remove_prefix(withAlpha ? 5 : 4);
  const auto r = number(css, ','), g = number(css, ','), b = number(css, withAlpha ? ',' : ')');
  if (!r || !g || !b) return std::nullopt;
  pageColour c{channel(*r), channel(*g), channel(*b), 255};
  if (withAlpha) {
    const auto a = number(css, ')');
    if (!a) return std::nullopt;
    c.a = channel(*a * 255.0);
  }
  skipSpaces(css);
  if (!css.empty()) return std::nullopt;
  return c;
}
