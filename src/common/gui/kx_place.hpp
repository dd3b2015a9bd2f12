// Where a dialog sits over its parent window: pure arithmetic on screen pixels, no Tk.
//
//   centred(parent, window, divisor, clamp)   centred across, 1/divisor of the spare height
//                                              down; clamp says what may not go below 0
#pragma once

namespace kx::gui {

struct Rect {
  long long x, y, w, h;  // screen position and size
};
struct Pos {
  long long x, y;
};

enum class Clamp {
  Offsets,   // the offsets from the parent's corner are at least 0 (never left of or above it)
  Position,  // the screen position is at least 0 (never off the screen's top left)
};

// Python's floor division of whole numbers.
constexpr long long floor_div(long long a, long long b) {
  long long q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
constexpr long long at_least_0(long long v) { return v < 0 ? 0 : v; }

constexpr Pos centred(const Rect& parent, long long w, long long h, int divisor, Clamp clamp) {
  long long dx = floor_div(parent.w - w, 2), dy = floor_div(parent.h - h, divisor);
  if (clamp == Clamp::Offsets) return {parent.x + at_least_0(dx), parent.y + at_least_0(dy)};
  return {at_least_0(parent.x + dx), at_least_0(parent.y + dy)};
}

}  // namespace kx::gui
