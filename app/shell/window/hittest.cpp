#include "window/hittest.h"

#include <charconv>

screenPoint pointFromLParam(std::intptr_t lParam) {
  const auto bits = static_cast<std::uint32_t>(static_cast<std::uintptr_t>(lParam));
  return {static_cast<std::int16_t>(bits & 0xFFFF), static_cast<std::int16_t>((bits >> 16) & 0xFFFF)};
}

int hitTestEdge(const screenRect& rect, bool maximised, screenPoint p) {
  if (maximised) return 0;
  const bool left = p.x < rect.left + edgeBand;
  const bool right = !left && p.x > rect.right - edgeBand;
  const bool top = p.y < rect.top + edgeBand;
  const bool bottom = !top && p.y > rect.bottom - edgeBand;
  if (top && left) return hit::topLeft;
  if (top && right) return hit::topRight;
  if (bottom && left) return hit::bottomLeft;
  if (bottom && right) return hit::bottomRight;
  if (top) return hit::top;
  if (bottom) return hit::bottom;
  if (left) return hit::left;
  if (right) return hit::right;
  return 0;
}

int hitTestEdge(const screenRect& rect, bool maximised, std::intptr_t lParam) {
  return hitTestEdge(rect, maximised, pointFromLParam(lParam));
}

bool isResizeCode(unsigned code) { return code >= hit::left && code <= hit::bottomRight; }

unsigned parseHitCode(std::string_view text) {
  if (text.empty()) return 0;
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  if (ec != std::errc() || ptr != end) return 0;
  return value;
}
