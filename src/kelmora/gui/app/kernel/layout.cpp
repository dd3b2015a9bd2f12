// See layout.hpp.
#include "layout.hpp"

#include <algorithm>
#include <cmath>

namespace kx::app {
namespace {

// Digits at text[i...]: the value, advancing i; nullopt when there are none or too many.
std::optional<long long> digits(std::string_view t, size_t& i) {
  size_t start = i;
  long long v = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    if (i - start >= 12) return std::nullopt;
    v = v * 10 + (t[i] - '0');
    ++i;
  }
  if (i == start) return std::nullopt;
  return v;
}

// One offset "[+-]-?\d+": its edge and value.
bool offset(std::string_view t, size_t& i, char& sign, long long& v) {
  if (i >= t.size() || (t[i] != '+' && t[i] != '-')) return false;
  sign = t[i++];
  bool neg = i < t.size() && t[i] == '-';
  if (neg) ++i;
  auto d = digits(t, i);
  if (!d) return false;
  v = neg ? -*d : *d;
  return true;
}

std::string text_of(long long w, long long h, long long x, long long y) {
  return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
}

}  // namespace

std::optional<StoredGeometry> parse_geometry(std::string_view t) {
  StoredGeometry g;
  size_t i = 0;
  auto w = digits(t, i);
  if (!w || i >= t.size() || t[i] != 'x') return std::nullopt;
  ++i;
  auto h = digits(t, i);
  if (!h) return std::nullopt;
  g.w = *w;
  g.h = *h;
  if (i < t.size()) {
    if (!offset(t, i, g.sx, g.x) || !offset(t, i, g.sy, g.y) || i != t.size()) return std::nullopt;
    g.placed = true;
  }
  return g;
}

Placement place_window(std::string_view stored, long long sw, long long sh) {
  Placement p{std::string(), std::min(1000LL, sw), std::min(640LL, sh)};
  auto g = parse_geometry(stored);
  if (g && g->w >= 900 && g->w <= sw + 50 && g->h >= 600 && g->h <= sh + 50) {
    p.geometry = std::string(stored);
    if (g->placed) {
      // The window's top left corner on the screen, whichever edge the offsets count from.
      long long left = g->sx == '+' ? g->x : sw - g->w - g->x;
      long long top = g->sy == '+' ? g->y : sh - g->h - g->y;
      // Enough of it to take hold of: 100 pixels across and its top edge on the screen.
      const long long grip = 100;
      bool reachable = left + g->w >= grip && left <= sw - grip && top >= -grip && top <= sh - grip;
      if (!reachable) {
        long long x = std::clamp(left, 0LL, std::max(0LL, sw - g->w));
        long long y = std::clamp(top, 0LL, std::max(0LL, sh - g->h));
        p.geometry = text_of(g->w, g->h, x, y);
      }
    }
    return p;
  }
  long long w = std::max(1000LL, std::min(static_cast<long long>(sw * 0.88), 2400LL));
  long long h = std::max(640LL, std::min(static_cast<long long>(sh * 0.86), 1500LL));
  if (w > sw || h > sh) {
    w = std::min(w, sw);
    h = std::min(h, sh);
  }
  long long x = std::max(0LL, (sw - w) / 2), y = std::max(0LL, (sh - h) / 3);
  // Python's // floors; the free room is never negative here, so / gives the same.
  p.geometry = text_of(w, h, x, y);
  return p;
}

double slide_width(double start, double end, int k, int steps) {
  double t = static_cast<double>(k) / steps;
  double e = 1.0 - std::pow(1.0 - t, 3.0);  // as Python's (1 - t) ** 3
  return start + (end - start) * e;
}

PanelWidths give_way(long long room, PanelWidths want, PanelWidths least, long long view_min) {
  const long long excess = want.side + want.inspector - (room - view_min);
  if (excess <= 0) return want;
  const long long flex_side = want.side > 0 ? std::max(0LL, want.side - least.side) : 0;
  const long long flex_insp = want.inspector > 0 ? std::max(0LL, want.inspector - least.inspector) : 0;
  const long long flex = flex_side + flex_insp;
  if (flex == 0) return want;
  const long long take = std::min(excess, flex);
  const long long from_side = (take * flex_side + flex / 2) / flex;
  return {want.side - from_side, want.inspector - (take - from_side)};
}

}  // namespace kx::app
