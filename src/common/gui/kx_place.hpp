// Where a dialog sits over its parent window: pure arithmetic on screen pixels, no Tk.
//
//   centred(parent, window, divisor, clamp)   centred across, 1/divisor of the spare height
//                                              down; clamp says what may not go below 0
#pragma once

#include "kx_parity.hpp"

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

constexpr long long at_least_0(long long v) { return v < 0 ? 0 : v; }

inline Pos centred(const Rect& parent, long long w, long long h, int divisor, Clamp clamp) {
  long long dx = parity::floor_div(parent.w - w, 2LL), dy = parity::floor_div(parent.h - h, static_cast<long long>(divisor));
  if (clamp == Clamp::Offsets) return {parent.x + at_least_0(dx), parent.y + at_least_0(dy)};
  return {at_least_0(parent.x + dx), at_least_0(parent.y + dy)};
}

}  // namespace kx::gui
