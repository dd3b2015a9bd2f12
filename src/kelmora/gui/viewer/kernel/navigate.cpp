/*
 * Stateless helpers that name the held modifier and do the arithmetic on view limits and view
 * axes. Limits go in and come back as new values, so the caller decides when a view changes.
 */
#include "navigate.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kx::navigate {

long alt_mask(Windowing w) {
  switch (w) {
    case Windowing::Windows: return 0x20000;
    case Windowing::Mac: return 0x0010;
    default: return 0x0008;
  }
}

std::string modifier(const std::string& key, long state, Windowing w) {
  std::string k = key;
  std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  auto has = [&](const char* s) { return k.find(s) != std::string::npos; };
  // Searching for a substring lets a longer key text match too, and either the text or the state
  // bit is enough.
  if (has("ctrl") || has("control") || (state & 0x0004)) return "ctrl";
  if (has("shift") || (state & 0x0001)) return "shift";
  if (has("alt") || (state & alt_mask(w))) return "alt";
  return "";
}

Vec3 centre(const Limits& l) {
  return {(l[0][0] + l[0][1]) / 2, (l[1][0] + l[1][1]) / 2, (l[2][0] + l[2][1]) / 2};
}

Limits shifted(const Limits& l, const Vec3& d) {
  Limits r = l;
  for (int i = 0; i < 3; ++i) r[i] = {l[i][0] + d[i], l[i][1] + d[i]};
  return r;
}

Limits scaled(const Limits& l, double factor, const Vec3& c) {
  Limits r;
  for (int i = 0; i < 3; ++i) {
    // The result is centred on c, not on the old middle: (2, 6) with factor 0.5 and c = 10 gives
    // (9, 11).
    const double half = (l[i][1] - l[i][0]) / 2 * factor;
    r[i] = {c[i] - half, c[i] + half};
  }
  return r;
}

bool orthonormal(const Vec3& towards_eye, const Vec3& up, Vec3& w, Vec3& u) {
  const double n = std::sqrt(towards_eye[0] * towards_eye[0] + towards_eye[1] * towards_eye[1] +
                             towards_eye[2] * towards_eye[2]);
  if (!(n > 0) || !std::isfinite(n)) return false;
  Vec3 a{towards_eye[0] / n, towards_eye[1] / n, towards_eye[2] / n};
  const double d = up[0] * a[0] + up[1] * a[1] + up[2] * a[2];
  // Taking away the part of up along a leaves the part square to it.
  Vec3 b{up[0] - d * a[0], up[1] - d * a[1], up[2] - d * a[2]};
  const double m = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  const double un = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
  // Measured against up's own length, so the test for parallel does not depend on scale. The
  // outputs are written only after this last check.
  if (!(m > 1e-9 * std::max(un, 1e-300)) || !std::isfinite(m)) return false;
  w = a;
  u = {b[0] / m, b[1] / m, b[2] / m};
  return true;
}

double box_factor(double bw, double bh, double width, double height) {
  // A 200 x 100 box in 800 x 600 gives max(0.25, 0.167) = 0.25, at which the whole box still fits.
  return std::max(bw / width, bh / height);
}

}  // namespace kx::navigate
