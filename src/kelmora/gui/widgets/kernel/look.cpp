// Palette tables, colour mixing and the scaling arithmetic of the interface.
#include "look.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kx_parity.hpp"

namespace kx::look {

namespace {
// Marks a label for the translation catalogues; it is translated where it is shown.
constexpr const char* N_(const char* text) { return text; }
}  // namespace

// The position is the only link between a role and its colour: make_palette pairs kRoles[i] with
// colours[i], so moving a role means moving its colour in each theme. Index 4, "sel", is "#E4E4EB"
// in the light theme.
const std::array<const char*, kRoleCount> kRoles = {
    "bg",     "panel",         "chrome",     "nav",        "sel",  "fill", "fill_hover",
    "field",  "field_focus",   "switch_off", "segment_track", "segment_on", "ink", "muted",
    "line",   "ok",            "bad",        "warn",       "invalid", "tip_bg", "tip_fg"};

const std::vector<Theme>& themes() {
  // The first entry must stay the light theme, as make_palette starts from it when no name
  // matches.
  static const std::vector<Theme> table = {
      {"light", N_("Light"),
       {"#EDEDF2", "#FFFFFF", "#FAFAFC", "#F2F2F6", "#E4E4EB", "#EFEFF4", "#E4E4EB",
        "#F2F2F6", "#FFFFFF", "#E3E3E9", "#E6E6EC", "#FFFFFF", "#1C1C1E", "#6E6E76",
        "#E2E2E8", "#2F9558", "#C9433A", "#BE7A1E", "#FBE7E5", "#2C2C30", "#FFFFFF"}},
      {"dark", N_("Dark"),
       {"#18181B", "#28282C", "#232326", "#202023", "#38383E", "#36363B", "#424248",
        "#323237", "#2B2B30", "#45454B", "#323237", "#4A4A51", "#ECECF1", "#9C9CA6",
        "#3A3A40", "#5CC48C", "#F07C72", "#E7AE57", "#55302E", "#ECECF1", "#1E1E21"}},
      {"contrast", N_("High contrast"),
       {"#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF", "#D0D0D0", "#FFFFFF", "#E6E6E6",
        "#FFFFFF", "#FFFFFF", "#BDBDBD", "#E6E6E6", "#FFFFFF", "#000000", "#1A1A1A",
        "#000000", "#005A1E", "#A00000", "#7A4100", "#FFD6D6", "#000000", "#FFFFFF"}},
  };
  return table;
}

const std::vector<Accent>& accents() {
  // The first entry is likewise the fallback accent.
  static const std::vector<Accent> table = {
      {"blue", "#3874D8", N_("Blue")},     {"teal", "#1C8389", N_("Teal")},     {"green", "#2F8A55", N_("Green")},
      {"purple", "#7656C2", N_("Purple")}, {"orange", "#C9692A", N_("Orange")}, {"red", "#C7484A", N_("Red")},
  };
  return table;
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A pair past the end counts as empty instead of making substr throw: "#FFF" gives 255, then 15
// from the lone "F", then BadChannel with an empty pair.
long long channel(std::string_view s, size_t from) {
  std::string_view pair = from < s.size() ? s.substr(from, 2) : std::string_view();
  long long v = 0;
  if (!parse_channel(pair, &v)) throw BadChannel{std::string(pair)};
  return v;
}

// Pads to two digits but does not cut: 10 gives "0A", 300 gives "12C" and -5 gives "-5".
std::string hex2(long long v) {
  char buf[32];
  if (v < 0) std::snprintf(buf, sizeof buf, "-%X", static_cast<unsigned>(-v));
  else std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(v));
  return buf;
}

}  // namespace

// Strips white space, takes one sign, then hex digits with single underscores between them: "1_F"
// is 31, "1__F" fails. The value is written only on success.
bool parse_channel(std::string_view pair, long long* value) {
  size_t b = 0, e = pair.size();
  while (b < e && is_space(pair[b])) ++b;
  while (e > b && is_space(pair[e - 1])) --e;
  std::string_view s = pair.substr(b, e - b);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Also refuses a sign with nothing after it.
  if (s.empty() || s.front() == '_' || s.back() == '_') return false;
  long long v = 0;
  char prev = 0;
  for (char c : s) {
    if (c == '_') {
      if (prev == '_') return false;
    } else {
      int d = hex_digit(c);
      if (d < 0) return false;
      v = v * 16 + d;
    }
    prev = c;
  }
  *value = negative ? -v : v;
  return true;
}

// t is not clamped, so a t outside 0..1 can carry a channel below 0 or above 255. From 56 to 255
// at 0.3 is 115.7, rounded to 116, written "74".
std::string mix_rgb(const std::array<long long, 3>& a, const std::array<long long, 3>& b, double t) {
  std::string out = "#";
  for (int i = 0; i < 3; ++i) {
    double v = static_cast<double>(a[i]) + static_cast<double>(b[i] - a[i]) * t;
    out += hex2(kx::parity::round_to_int(v));
  }
  return out;
}

// The first character is skipped unchecked, and a is read whole before b, so a bad pair in a is
// the one reported.
std::string mix(std::string_view a, std::string_view b, double t) {
  std::array<long long, 3> x{}, y{};
  for (int i = 0; i < 3; ++i) x[i] = channel(a, 1 + 2 * i);
  for (int i = 0; i < 3; ++i) y[i] = channel(b, 1 + 2 * i);
  return mix_rgb(x, y, t);
}

Palette make_palette(std::string_view theme, std::string_view accent) {
  const Theme* base = &themes()[0];
  for (const Theme& th : themes())
    if (theme == th.name) base = &th;
  std::string acc = accents()[0].colour;
  for (const Accent& ac : accents())
    if (accent == ac.key) acc = ac.colour;

  Palette p;
  // The base roles go in first, since the derived colours below read "panel", "nav" and "sel" from
  // p.
  for (int i = 0; i < kRoleCount; ++i) p.emplace_back(kRoles[i], base->colours[i]);
  // An absent role gives an empty string, on which mix throws BadChannel; a role must therefore be
  // set before it is read, as "accent" is before "accent_active".
  auto get = [&](const char* role) -> std::string {
    for (auto& [k, v] : p)
      if (k == role) return v;
    return {};
  };
  // Replaces in place, so the light theme's new "sel" keeps its position; new roles go to the end
  // in the order of the calls.
  auto set = [&](const char* role, std::string value) {
    for (auto& [k, v] : p)
      if (k == role) {
        v = std::move(value);
        return;
      }
    p.emplace_back(role, std::move(value));
  };

  // An unknown theme name matches neither flag and takes the light derivations along with the
  // light table.
  const bool dark = theme == "dark", contrast = theme == "contrast";
  if (dark) {
    set("accent", mix(acc, "#FFFFFF", 0.3));
    set("accent_soft", mix(get("panel"), acc, 0.38));
    set("accent_active", mix(get("accent"), "#FFFFFF", 0.15));
    set("on_accent", "#111114");
    set("switch_on", mix(acc, "#FFFFFF", 0.12));
  } else if (contrast) {
    set("accent", mix(acc, "#000000", 0.25));
    set("accent_soft", mix("#FFFFFF", acc, 0.25));
    set("accent_active", mix(get("accent"), "#000000", 0.2));
    set("on_accent", "#FFFFFF");
    set("switch_on", get("accent"));
  } else {
    set("accent", acc);
    set("accent_soft", mix("#FFFFFF", acc, 0.14));
    set("accent_active", mix(acc, "#000000", 0.12));
    set("on_accent", "#FFFFFF");
    set("switch_on", mix(acc, "#FFFFFF", 0.08));
    set("sel", mix(get("sel"), get("accent_soft"), 0.35));
  }
  set("search", dark ? mix(get("nav"), "#FFFFFF", 0.07) : mix(get("nav"), "#000000", 0.045));
  set("theme", std::string(theme));
  return p;
}

// Written as a negated comparison so that NaN gives 1.0 too; 1.333 gives 1.33.
double screen_factor(double raw) {
  if (!(raw > 1.05)) return 1.0;
  return parity::round_digits(raw, 2);
}

// A scale of 1.5 on a 1.33 screen gives 1.995; NaN falls to 0.5.
double pixel_factor(double screen, double ui_scale) {
  double f = ui_scale * screen;
  return f > 0.5 ? f : 0.5;
}

// Ties go to the even number: 5 at 0.5 is 2, 7 at 0.5 is 4.
long long px(double n, double f) { return kx::parity::round_to_int(n * f); }

// The floor applies after rounding: 10 * 0.7 is 7 and becomes 8.
int base_size(double scale, bool mac) {
  double b = mac ? 13.0 : 10.0;
  return std::max(static_cast<int>(kx::parity::round_to_int(b * scale)), 8);
}

// Undoes pixel_factor: 1.995 / 1.5 is 1.33 again. Where the 0.5 floor took effect the screen
// factor does not come back: scale 0.4 on screen 1.0 gives 1.25.
double screen_share(double f, double ui_scale) {
  if (!(ui_scale > 0)) return f;
  return parity::round_digits(f / ui_scale, 2);
}

// Size 15, k 1.9, f 1.995 and scale 1.5 give 28.5 * 1.33 = 37.905, cut to 37.
int row_height(int size, double k, double f, double ui_scale) {
  return static_cast<int>((size * k) * screen_share(f, ui_scale));
}

// Fractions are kept: on Windows 60 is half a step, while -1200 would be -10 and is held at -5.
double wheel_steps(double delta, bool windows) {
  double s = windows ? delta / 120.0 : delta;
  return std::clamp(s, -5.0, 5.0);
}

// The cast prevents integer division, which would give 0 until the last step: 3 of 8 is 0.375.
// Steps past the end stay at 1.0.
double fade_alpha(int k, int steps) { return std::min(static_cast<double>(k) / steps, 1.0); }

}  // namespace kx::look
