// Which edge of the frameless window a point lies on: the answers of the
// window's non-client hit test, shared by the shell and the page (the page
// sends the same codes to /app/win/resize).
#pragma once

#include <cstdint>
#include <string_view>

namespace hit {
inline constexpr int caption = 2;
inline constexpr int left = 10;
inline constexpr int right = 11;
inline constexpr int top = 12;
inline constexpr int topLeft = 13;
inline constexpr int topRight = 14;
inline constexpr int bottom = 15;
inline constexpr int bottomLeft = 16;
inline constexpr int bottomRight = 17;
}  // namespace hit

// Width of the band inside each edge that counts as that edge.
inline constexpr int edgeBand = 8;

// A window rectangle in screen coordinates; right and bottom are exclusive.
struct screenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The point packed in a hit-test message's lParam: x in the low 16 bits and
// y in the high 16 bits, each signed (monitors left of or above the primary
// one have negative coordinates).
struct screenPoint {
  int x = 0, y = 0;
};
screenPoint pointFromLParam(std::intptr_t lParam);

// The edge or corner code for a point, or 0 inside the band-free middle and
// always 0 for a maximised window. Corners win over edges.
int hitTestEdge(const screenRect& rect, bool maximised, screenPoint p);
int hitTestEdge(const screenRect& rect, bool maximised, std::intptr_t lParam);

// True for the codes the resize route accepts (10 to 17).
bool isResizeCode(unsigned code);

// The `ht` query value as an unsigned decimal; empty (missing), signed,
// non-digit or out-of-range text counts as 0.
unsigned parseHitCode(std::string_view text);
