// Right-to-left texts where the program draws them: visual_text gives a text in the order it
// is read on a line drawn from the left, Arabic joined, for Tk labels; bidi_plot_texts has the
// plotting library lay its texts out so, on the screen and in every file it writes (PNG, PDF,
// SVG). A text already in visual order is marked `_kx_visual` by whoever drew it so.
#include "bidi.hpp"
#include "widgets.hpp"

using namespace kx::py;

namespace kx::widgets {
namespace {

// Text._get_layout with the text in visual order while it is laid out, then given back as
// stored: the layout gives both the lines drawn and the extent that boxes (a legend's) and
// alignment are measured by, and the glyphs of joined Arabic are not as wide as the stored ones.
Obj layout_visual(const Obj& original, const Obj& self, const Obj& renderer) {
  Obj text = self.attr_or("_text", none());
  if (!PyUnicode_Check(text.get()) || self.attr_or("_kx_visual", false_()).truthy()) return original(self, renderer);
  const std::string stored = text.as<std::string>();
  if (!look::has_rtl(stored)) return original(self, renderer);
  self.setattr("_text", str(look::visual(stored)));
  try {
    Obj out = original(self, renderer);
    self.setattr("_text", text);
    return out;
  } catch (...) {
    quietly([&] { self.setattr("_text", text); });
    throw;
  }
}

}  // namespace

void add_bidi(Module& m) {
  m.def(
      "visual_text", "text",
      [](Args& a) -> Obj {
        Obj text = builtin("str")(a["text"]);
        const std::string s = text.as<std::string>();
        return look::has_rtl(s) ? str(look::visual(s)) : text;
      },
      "The text in the order it reads on a line drawn from the left: each line in the direction\n"
      "of its first strong letter (the Unicode bidirectional algorithm), Arabic joined. A text\n"
      "without Arabic, Hebrew or another right-to-left script is returned as it is.");
  m.def(
      "bidi_plot_texts", "",
      [](Args&) -> Obj {
        return boolean(wrap_text_method("_get_layout", "_kx_logical_layout", layout_visual));
      },
      "Has Matplotlib draw texts that hold Arabic, Hebrew or another right-to-left script in\n"
      "visual order (visual_text) on every output, raster or vector; a text whose _kx_visual\n"
      "is true is drawn as it is. Once per process; whether it is in place.");
}

}  // namespace kx::widgets
