// Colour texts and colour arithmetic of the artwork (see colour.hpp).
#include "colour.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "kx_parity.hpp"

namespace kx::skin {

namespace {

// The code points of a UTF-8 text, each kept as its own UTF-8 bytes.
std::vector<std::string> characters(std::string_view s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many bytes the character has: 0xC3 >> 5 is 6, so two. A stray
    // continuation byte counts as one character, and substr stops at the end of the text, so a
    // sequence cut short there is kept as it is.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    out.emplace_back(s.substr(i, n));
    i += n;
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// int(text, 16) for the short texts a pair can be: surrounding white space and a sign are
// allowed, as the interpreter allows them.
int parse_hex(const std::string& text) {
  std::string_view t = text;
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!t.empty() && space(t.front())) t.remove_prefix(1);
  while (!t.empty() && space(t.back())) t.remove_suffix(1);
  int sign = 1;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    sign = t.front() == '-' ? -1 : 1;
    t.remove_prefix(1);
  }
  int v = 0;
  // Tested after the sign is removed, so a lone "+" fails just as an empty text does.
  bool ok = !t.empty();
  for (char c : t) {
    int d = hex_digit(c);
    if (d < 0) ok = false;
    // A bad digit counts as 0 and only clears ok; the error is raised after the loop. The sum
    // cannot overflow, as parse_rgb passes at most two characters.
    v = v * 16 + std::max(d, 0);
  }
  if (!ok) throw std::invalid_argument("invalid literal for int() with base 16: " + kx::parity::str_repr(text));
  // "-5" gives −5, so a channel may be negative here; lift() and hex() limit it later.
  return sign * v;
}

int clamp8(int v) { return std::clamp(v, 0, 255); }

}  // namespace

Rgb parse_rgb(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  auto ch = characters(text);
  Rgb out{};
  for (size_t k = 0; k < 3; ++k) {
    std::string pair;
    // "#12345" gives the pairs "12", "34" and "5", that is 18, 52 and 5. With "#1234" the third
    // pair stays empty and parse_hex throws.
    for (size_t i = 2 * k; i < std::min(ch.size(), 2 * k + 2); ++i) pair += ch[i];
    out[k] = parse_hex(pair);
  }
  return out;
}

Rgb mix(const Rgb& a, const Rgb& b, double t) {
  Rgb out{};
  for (int k = 0; k < 3; ++k) out[k] = static_cast<int>(kx::parity::round_to_int(a[k] + (b[k] - a[k]) * t));
  return out;
}

Rgb lift(const Rgb& c, double t) {
  Rgb out = t >= 0 ? mix(c, {255, 255, 255}, t) : mix(c, {0, 0, 0}, -t);
  // Needed for |t| above 1: channel 200 with t = 1.5 comes out of mix() as 282 and is cut to 255.
  for (int& v : out) v = clamp8(v);
  return out;
}

std::string hex(const Rgb& c) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "#";
  for (int v : c) {
    // Limited first, because the two lookups below stay within the 16 digits only for 0 … 255.
    v = clamp8(v);
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

Rgb hsv(double h, double s, double v) {
  // i is the sixth of the colour wheel and f the place within it. Hue 0.5 with full s and v gives
  // i = 3 and f = 0, so p = 0, q = 1 and the result is 0, 255, 255.
  double i = std::trunc(h * 6.0);
  double f = h * 6.0 - i;
  double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
  double r, g, b;
  // Hue 1.0 gives sector 6, which wraps to 0 and so to the same red as hue 0.
  switch (static_cast<int>(kx::parity::floor_mod(static_cast<long long>(i), 6LL))) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  return {static_cast<int>(r * 255), static_cast<int>(g * 255), static_cast<int>(b * 255)};
}

TileColours tile_colours(double hue, bool dark) {
  TileColours c;
  if (0.1 < hue && hue < 0.22) {
    c.top = dark ? hsv(hue, 0.72, 0.90) : hsv(hue, 0.70, 0.96);
    // In this yellow range the lower end also moves 0.035 towards orange, so hue 0.15 ends at
    // 0.115. The shifted hue stays above 0.065.
    c.bottom = dark ? hsv(hue - 0.035, 0.95, 0.66) : hsv(hue - 0.035, 0.95, 0.80);
  } else {
    c.top = dark ? hsv(hue, 0.55, 0.95) : hsv(hue, 0.50, 1.00);
    c.bottom = dark ? hsv(hue, 0.85, 0.70) : hsv(hue, 0.82, 0.86);
  }
  c.base = mix(c.top, c.bottom, 0.5);
  return c;
}

}  // namespace kx::skin
