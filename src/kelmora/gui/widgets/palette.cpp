// The palette: three base palettes, six accents, their derivation and the one live
// dictionary PAL, emptied and refilled in place by the look (never rebound).
#include "widgets.hpp"

using namespace kx::py;

namespace kx::widgets {
namespace {

Obj to_dict(const look::Palette& p) {
  Obj d = dict();
  for (const auto& [k, v] : p) d.set_item(k, v);
  return d;
}

bool is_ascii_text(const Obj& x, std::string* out) {
  if (!PyUnicode_Check(x.get())) return false;
  *out = x.as<std::string>();
  for (unsigned char c : *out)
    if (c >= 0x80) return false;
  return true;
}

// The channels read exactly as int(text[i:i + 2], 16) reads them (raising as it does).
std::array<long long, 3> python_channels(const Obj& text) {
  std::array<long long, 3> v{};
  for (int i = 0; i < 3; ++i) {
    Obj piece = Obj::steal(PySequence_GetSlice(text.get(), 1 + 2 * i, 3 + 2 * i));
    v[i] = builtin("int")(piece, 16).as<long long>();
  }
  return v;
}

Obj mix(const Obj& a, const Obj& b, const Obj& t) {
  double f = to_float(t);
  std::string sa, sb;
  if (is_ascii_text(a, &sa) && is_ascii_text(b, &sb)) {
    try {
      return str(look::mix(sa, sb, f));
    } catch (const look::BadChannel&) {
      // Raised below with the interpreter's own message.
    }
  }
  auto x = python_channels(a);
  auto y = python_channels(b);
  return str(look::mix_rgb(x, y, f));
}

}  // namespace

void add_palette(Module& m) {
  Obj base = dict();
  Obj theme_labels = dict();
  for (const look::Theme& th : look::themes()) {
    Obj roles = dict();
    for (int i = 0; i < look::kRoleCount; ++i) roles.set_item(look::kRoles[i], th.colours[i]);
    base.set_item(th.name, roles);
    theme_labels.set_item(th.name, th.label);
  }
  Obj accents = dict(), accent_labels = dict();
  for (const look::Accent& ac : look::accents()) {
    accents.set_item(ac.key, ac.colour);
    accent_labels.set_item(ac.key, ac.label);
  }
  m.add("_BASE", base);
  m.add("ACCENTS", accents);
  m.add("ACCENT_LABELS", accent_labels);
  m.add("THEME_LABELS", theme_labels);

  m.def(
      "mix", "a, b, t", [](Args& a) { return mix(a["a"], a["b"], a["t"]); },
      "The colour the fraction t of the way from colour a to colour b ('#RRGGBB', halves\n"
      "rounded to even, upper-case digits). A pair that is not hexadecimal raises ValueError.");

  m.def(
      "make_palette", "theme='light', accent='blue'",
      [](Args& a) -> Obj {
        Obj theme = a["theme"], accent = a["accent"];
        // A name that is no text, or no UTF-8 (a lone surrogate), is an unknown name.
        auto name = [](const Obj& v, const char* unknown) {
          if (PyUnicode_Check(v.get()))
            if (PyObject* b = PyUnicode_AsUTF8String(v.get())) {
              std::string out(PyBytes_AsString(b), static_cast<size_t>(PyBytes_Size(b)));
              Py_DECREF(b);
              return out;
            }
          PyErr_Clear();
          return std::string(unknown);
        };
        std::string t = name(theme, "\x01"), c = name(accent, "");
        Obj d = to_dict(look::make_palette(t, c));
        d.set_item("theme", theme);  // the name as asked for, unchanged
        return d;
      },
      "A new palette (28 entries: the 21 roles, the accent roles, 'search' and 'theme') for a\n"
      "theme and an accent; unknown names give the light palette and the blue accent.");

  Obj pal = dict();
  m.add("PAL", pal);
  for (auto& [k, v] : items(m.attr("make_palette")())) pal.set_item(k, v);
}

}  // namespace kx::widgets
