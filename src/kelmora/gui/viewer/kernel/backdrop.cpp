/*
 * Paints an RGB picture by blending soft colour spots into a flat ground, and converts colours
 * between text, fractions and hue form. mesh_gradient gets each spot's colour from hsv_to_rgb with
 * the theme's saturation and value, then blends spot after spot into one buffer, so a later spot
 * partly covers the earlier ones. parse_hex and luminance share one digit reader and differ in how
 * strictly they take the '#'.
 */
#include "backdrop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kx_parity.hpp"

namespace kx::backdrop {

namespace {

struct Patch {
  double x, y, hue, size;
};
// Red, blue, green, violet, amber (just below the picture) and cyan (just above it).
constexpr Patch kPatches[] = {{0.05, 0.1, 0.0, 0.38},  {0.95, 0.05, 0.62, 0.42}, {0.1, 0.95, 0.3, 0.4},
                              {0.92, 0.95, 0.78, 0.4}, {0.55, 1.05, 0.12, 0.3},  {0.5, -0.08, 0.5, 0.3}};
struct Theme {
  Rgb ground;
  double sat, val, weight;
};
constexpr Theme kLight{{0.965, 0.965, 0.975}, 0.16, 1.0, 0.55};
constexpr Theme kDark{{0.118, 0.133, 0.188}, 0.5, 0.42, 0.4};

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads six digits from `at` on and ignores whatever follows, so a caller that allows nothing
// after them has to check the length itself.
std::optional<Rgb> channels(const std::string& s, size_t at) {
  if (s.size() < at + 6) return std::nullopt;
  Rgb c;
  for (int i = 0; i < 3; ++i) {
    int hi = digit(s[at + 2 * i]), lo = digit(s[at + 2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    c[i] = (hi * 16 + lo) / 255.0;
  }
  return c;
}

}  // namespace

Rgb hsv_to_rgb(double h, double s, double v) {
  if (s == 0) return {v, v, v};
  int i = static_cast<int>(h * 6.0);
  double f = h * 6.0 - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  // For h = 0.62, h * 6 is 3.72: sector 3 with f = 0.72, so v lands in blue.
  switch (((i % 6) + 6) % 6) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

std::vector<double> mesh_gradient(bool dark, int h, int w) {
  const Theme& th = dark ? kDark : kLight;
  std::vector<double> out(static_cast<size_t>(h) * w * 3);
  for (size_t i = 0; i < out.size(); ++i) out[i] = th.ground[i % 3];
  for (const Patch& p : kPatches) {
    const Rgb c = hsv_to_rgb(p.hue, th.sat, th.val);
    for (int r = 0; r < h; ++r) {
      // Dividing by h - 1 puts the last row at v = 1 and is why h must be at least 2; h / w
      // measures dy in picture widths, which keeps the spots nearly round.
      const double v = static_cast<double>(r) / (h - 1), dy = (v - p.y) * h / w;
      for (int col = 0; col < w; ++col) {
        const double u = static_cast<double>(col) / (w - 1), dx = u - p.x;
        // k is 1 at the spot's centre and exp(-2), about 0.14, at a distance of `size`.
        const double k = std::exp(-(dx * dx + dy * dy) / (p.size * p.size * 0.5));
        double* px = &out[(static_cast<size_t>(r) * w + col) * 3];
        for (int j = 0; j < 3; ++j) px[j] = px[j] * (1 - th.weight * k) + c[j] * th.weight * k;
      }
    }
  }
  for (double& x : out) x = std::clamp(x, 0.0, 1.0);
  return out;
}

std::optional<Rgb> parse_hex(const std::string& colour) {
  if (colour.size() != 7 || colour[0] != '#') return std::nullopt;
  return channels(colour, 1);
}

std::optional<double> luminance(const std::string& colour) {
  // Accepts no '#', one or several, unlike parse_hex.
  size_t at = colour.find_first_not_of('#');
  if (at == std::string::npos) return std::nullopt;
  auto c = channels(colour, at);
  if (!c) return std::nullopt;
  return 0.2126 * (*c)[0] + 0.7152 * (*c)[1] + 0.0722 * (*c)[2];
}

std::string hex(const Rgb& c) {
  char buf[8];
  int v[3];
  // 0.5 * 255 = 127.5 goes to the even 128, written 80. The masks below hold each channel to two
  // digits, so the text fits buf.
  for (int i = 0; i < 3; ++i) v[i] = static_cast<int>(kx::parity::round_half_even(c[i] * 255));
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", v[0] & 0xFF, v[1] & 0xFF, v[2] & 0xFF);
  return buf;
}

}  // namespace kx::backdrop
