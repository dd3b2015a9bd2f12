// Hindi (Devanagari) and Kannada drawn shaped. Tk 8.6 and Matplotlib 3.6 place each letter on
// its own (a vowel sign such as "ि" after its consonant, conjuncts with a visible virama);
// Pillow with libraqm (HarfBuzz) shapes them. shaped_image draws a text through it, each run
// of one script in a typeface that has its letters (a Chinese or Japanese run among them in
// the CJK typeface of its language); the plots' texts in those scripts are drawn that way on
// the screen and in PNG pictures (shape_plot_texts). Where Pillow lacks the layout engine or
// no typeface of the Indic script is installed, nothing changes.
#include <cmath>
#include <functional>

#include "scripts.hpp"
#include "widgets.hpp"

using namespace kx::py;

namespace kx::widgets {
namespace {

// The language whose typefaces draw a run of script s in text.
const char* language_of(look::Script s, const std::string& text) {
  if (s == look::Script::cjk)
    return look::cjk_language(text, import("kelmora.gui.translations").attr("language")().as<std::string>());
  return s == look::Script::kannada ? "kn" : "hi";
}

// The file of an installed typeface family (upright, regular weight), or None.
Obj family_file(const Obj& family) {
  for (const Obj& f : to_vector(import("matplotlib.font_manager").attr("fontManager").attr("ttflist")))
    if (f.attr("name") == family && equals(f.attr("style"), "normal") && f.attr("weight") == integer(400))
      return f.attr("fname");
  return none();
}

// The typeface file of a language's script: the first installed family the translations name
// for it (upright, regular weight); None when none is installed.
Obj script_font_file(const char* code) {
  for (const Obj& family : to_vector(import("kelmora.gui.translations").attr("font_candidates")(code))) {
    Obj file = family_file(family);
    if (!file.is_none()) return file;
  }
  return none();
}

// A Pillow font of file at size pixels laid out by libraqm, kept for the next call.
Obj raqm_font(const Obj& mod, const Obj& file, long long size) {
  Obj cache = mod.attr("_SHAPED_FONTS");
  Obj key = tuple({file, integer(size)});
  if (!cache.contains(key)) {
    Obj image_font = import("PIL.ImageFont");
    cache.set_item(key, image_font.attr("truetype")(file, size, "layout_engine"_a = image_font.attr("Layout").attr("RAQM")));
  }
  return cache[key];
}

bool has_raqm() {
  try {
    return import("PIL.features").attr("check")("raqm").truthy();
  } catch (const error_already_set&) {
    if (clear_error_if(PyExc_ImportError)) return false;
    throw;
  }
}

// fn's picture; None when Pillow or the typeface file failed (a broken or unreadable file).
Obj or_none(const std::function<Obj()>& fn) {
  try {
    return fn();
  } catch (const error_already_set&) {
    if (clear_error_if({PyExc_OSError, PyExc_ValueError, PyExc_ImportError})) return none();
    throw;
  }
}

// The text drawn shaped on a transparent ground, or None (see the module's shaped_image).
Obj shaped_image(const Obj& mod, const std::string& text, double size_px, const Obj& fill, const std::string& align,
                 const Obj& latin) {
  if (!look::needs_shaping(text) || !has_raqm()) return none();
  const long long size = std::max<long long>(1, std::llround(size_px));
  Obj other = latin.is_none() ? import("matplotlib.font_manager").attr("findfont")("DejaVu Sans") : latin;
  struct Piece {
    Obj font;
    Obj text;
    double width;
  };
  struct Line {
    std::vector<Piece> pieces;
    double width = 0;
    long long ascent = 0, descent = 0;
  };
  std::vector<Line> lines;
  for (const Obj& row : to_vector(str(text).attr("split")("\n"))) {
    Line line;
    for (const look::ScriptRun& run : look::script_runs(row.as<std::string>())) {
      Obj file = run.script == look::Script::other ? other : script_font_file(language_of(run.script, text));
      if (file.is_none() && run.script == look::Script::cjk) file = other;
      if (file.is_none()) return none();
      Obj font = raqm_font(mod, file, size);
      Obj piece = str(run.text);
      const double w = to_float(font.attr("getlength")(piece));
      std::vector<Obj> metrics = to_vector(font.attr("getmetrics")());
      line.ascent = std::max(line.ascent, metrics[0].as<long long>());
      line.descent = std::max(line.descent, metrics[1].as<long long>());
      line.pieces.push_back({font, piece, w});
      line.width += w;
    }
    if (line.pieces.empty()) line.ascent = line.descent = size / 2;
    lines.push_back(std::move(line));
  }
  long long width = 1, height = 0;
  for (const Line& l : lines) {
    width = std::max(width, static_cast<long long>(std::ceil(l.width)) + 2);
    height += std::max(l.ascent + l.descent, std::llround(1.2 * size));
  }
  // Drawn as coverage, then given the colour: the edges keep their own transparency.
  Obj image = import("PIL.Image"), draw_mod = import("PIL.ImageDraw");
  Obj mask = image.attr("new")("L", tuple({integer(width), integer(height)}), 0);
  Obj pen = draw_mod.attr("Draw")(mask);
  long long top = 0;
  for (const Line& l : lines) {
    const long long line_h = std::max(l.ascent + l.descent, std::llround(1.2 * size));
    double x = align == "center" ? (width - l.width) / 2 : align == "right" ? width - 1 - l.width : 1;
    const long long baseline = top + (line_h - l.ascent - l.descent) / 2 + l.ascent;
    for (const Piece& p : l.pieces) {
      pen.attr("text")(tuple({floating(x), integer(baseline)}), p.text, "font"_a = p.font, "fill"_a = 255, "anchor"_a = "ls");
      x += p.width;
    }
    top += line_h;
  }
  std::vector<Obj> rgba = to_vector(import("matplotlib.colors").attr("to_rgba")(fill));
  auto channel = [&](size_t i) { return integer(std::llround(255 * to_float(rgba[i]))); };
  Obj out = image.attr("new")("RGBA", tuple({integer(width), integer(height)}),
                              tuple({channel(0), channel(1), channel(2), integer(0)}));
  const double alpha = to_float(rgba[3]);
  out.attr("putalpha")(alpha >= 1 ? mask : mask.attr("point")(gui::callable([alpha](const std::vector<Obj>& v) -> Obj {
    return integer(std::llround(v.at(0).as<long long>() * alpha));
  })));
  return out;
}

// The text drawn shaped for a Tk widget in the Tk font given, as a Tk picture; None as for
// shaped_image.
Obj shaped_photo(const Obj& mod, const Obj& widget, const std::string& text, const Obj& tk_font, const Obj& fill,
                 const std::string& align) {
  Obj font = gui::measuring_font(widget, tk_font);
  const double size = to_float(font.attr("actual")("size"));  // points, or pixels when below 0
  const double px = size < 0 ? -size : size * to_float(widget.attr("winfo_fpixels")("1p"));
  Obj colour = fill;
  if (builtin("str")(fill).as<std::string>().rfind('#', 0) != 0) {  // a Tk colour name: as 16-bit channels
    std::vector<Obj> rgb = to_vector(widget.attr("winfo_rgb")(fill));
    colour = tuple({floating(rgb[0].as<long long>() / 65535.0), floating(rgb[1].as<long long>() / 65535.0),
                    floating(rgb[2].as<long long>() / 65535.0)});
  }
  // The other runs in the font's own family, unless that is a typeface of the Indic script
  // itself (they have no Latin letters).
  Obj family = font.attr("actual")("family"), tr = import("kelmora.gui.translations");
  const bool indic = tr.attr("font_candidates")("hi").contains(family) || tr.attr("font_candidates")("kn").contains(family);
  Obj picture = shaped_image(mod, text, px, colour, align, indic ? none() : family_file(family));
  if (picture.is_none()) return none();
  return import("PIL.ImageTk").attr("PhotoImage")(picture, "master"_a = widget);
}

// Text.draw for a text in a script that must be shaped, on a raster renderer: the text's own
// drawing (its box, an annotation's arrow) with its letters transparent, and the shaped
// picture over the place the letters took, aligned as they were.
Obj draw_shaped(const Obj& mod, const Obj& original, const Obj& self, const Obj& renderer) {
  const std::string text = builtin("str")(self.attr("get_text")()).as<std::string>();
  if (!self.attr("get_visible")().truthy() || !look::needs_shaping(text) ||
      !renderer.isinstance(import("matplotlib.backends.backend_agg").attr("RendererAgg")))
    return original(self, renderer);
  // Mathematical text ("$\\sigma$") and TeX are laid out by Matplotlib's own engines.
  if (self.attr("_preprocess_math")(str(text))[1].truthy()) return original(self, renderer);
  Obj picture = or_none([&] {
    const double px = to_float(renderer.attr("points_to_pixels")(self.attr("get_fontsize")()));
    Obj colour = import("matplotlib.colors").attr("to_rgba")(self.attr("get_color")(), self.attr("get_alpha")());
    Obj ma = self.attr_or("_multialignment", none());
    Obj align = ma.is_none() ? self.attr("get_horizontalalignment")() : ma;
    Obj latin = import("matplotlib.font_manager").attr("findfont")(self.attr("get_fontproperties")());
    return shaped_image(mod, text, px, colour, align.as<std::string>(), latin);
  });
  if (picture.is_none()) return original(self, renderer);
  const double angle = to_float(self.attr("get_rotation")());
  if (std::fabs(angle) > 1e-9)
    picture = picture.attr("rotate")(angle, "expand"_a = true_(), "resample"_a = import("PIL.Image").attr("BICUBIC"));
  Obj colour = self.attr("_color"), alpha = self.attr("_alpha");
  self.setattr("_color", tuple({floating(0), floating(0), floating(0), floating(0)}));
  self.setattr("_alpha", none());
  try {
    original(self, renderer);
  } catch (...) {
    quietly([&] {
      self.setattr("_color", colour);
      self.setattr("_alpha", alpha);
    });
    throw;
  }
  self.setattr("_color", colour);
  self.setattr("_alpha", alpha);
  Obj box = self.attr("get_window_extent")(renderer);
  const double w = picture.attr("width").as<long long>(), h = picture.attr("height").as<long long>();
  const std::string ha = self.attr("get_horizontalalignment")().as<std::string>();
  const std::string va = self.attr("get_verticalalignment")().as<std::string>();
  const double x0 = to_float(box.attr("x0")), x1 = to_float(box.attr("x1"));
  const double y0 = to_float(box.attr("y0")), y1 = to_float(box.attr("y1"));
  const double x = ha == "left" ? x0 : ha == "right" ? x1 - w : (x0 + x1 - w) / 2;
  const double y = va == "bottom" ? y0 : va == "top" ? y1 - h : (y0 + y1 - h) / 2;
  Obj gc = renderer.attr("new_gc")();
  self.attr("_set_gc_clip")(gc);
  // The renderer takes the rows from the bottom up.
  Obj rows = picture.attr("transpose")(import("PIL.Image").attr("Transpose").attr("FLIP_TOP_BOTTOM"));
  renderer.attr("draw_image")(gc, std::round(x), std::round(y), import("numpy").attr("asarray")(rows));
  gc.attr("restore")();
  return none();
}

}  // namespace

bool wrap_text_method(const char* method, const char* kept_as,
                      const std::function<Obj(const Obj&, const Obj&, const Obj&)>& fn) {
  Obj text_cls = import("matplotlib.text").attr("Text");
  if (text_cls.hasattr(kept_as)) return true;
  Obj original = text_cls.attr(method);
  text_cls.setattr(kept_as, original);
  const std::string name = method;
  Obj call = gui::callable(
      [fn, original, name](const std::vector<Obj>& args) -> Obj {
        if (args.size() != 2) throw TypeError(name + " takes the text and the renderer");
        return fn(original, args[0], args[1]);
      },
      method);
  // partialmethod: the callable becomes a method of every text, given the text first.
  text_cls.setattr(method, import("functools").attr("partialmethod")(call));
  return true;
}

void add_shaping(Module& m) {
  m.add_obj("_SHAPED_FONTS", dict());
  m.def(
      "needs_shaping", "text", [](Args& a) { return boolean(look::needs_shaping(builtin("str")(a["text"]).as<std::string>())); },
      "Whether the text holds Devanagari or Kannada, which Tk and the plots draw unshaped.");
  m.def(
      "shaped_image", "text, size, fill, align='left', latin=None",
      [](Args& a) -> Obj {
        return or_none([&] {
          return shaped_image(a.module(), builtin("str")(a["text"]).as<std::string>(), to_float(a["size"]), a["fill"],
                              builtin("str")(a["align"]).as<std::string>(), a["latin"]);
        });
      },
      "The text drawn shaped by Pillow's libraqm layout as an RGBA picture on a transparent\n"
      "ground: letters of size pixels in the colour fill (any Matplotlib colour), its lines\n"
      "aligned 'left', 'center' or 'right'; Devanagari and Kannada in a typeface of their script,\n"
      "the rest in the typeface file latin (DejaVu Sans when None). None when the text needs no\n"
      "shaping, Pillow has no libraqm, or no typeface of the script is installed.");
  m.def(
      "shaped_photo", "widget, text, font, fill, align='left'",
      [](Args& a) -> Obj {
        Obj picture = none();
        gui::tcl_guard([&] {
          picture = or_none([&] {
            return shaped_photo(a.module(), a["widget"], builtin("str")(a["text"]).as<std::string>(), a["font"],
                                a["fill"], builtin("str")(a["align"]).as<std::string>());
          });
        });
        return picture;
      },
      "shaped_image for a Tk widget: the text in the Tk font given and the Tk colour fill, as a\n"
      "Tk picture (which must be kept while it is shown); None where shaped_image gives None.");
  m.def(
      "shape_plot_texts", "",
      [](Args& a) -> Obj {
        Obj mod = a.module();
        if (import("matplotlib.text").attr("Text").hasattr("_kx_unshaped_draw")) return true_();
        if (!has_raqm()) return false_();
        return boolean(wrap_text_method("draw", "_kx_unshaped_draw", [mod](const Obj& original, const Obj& self, const Obj& renderer) {
          return draw_shaped(mod, original, self, renderer);
        }));
      },
      "Has Matplotlib draw its texts in Devanagari and Kannada shaped on raster output (the\n"
      "screen, PNG): through shaped_image, placed where the unshaped letters would stand. Vector\n"
      "output (PDF, SVG) keeps the letters as text. Once per process; whether it is in place.");
}

}  // namespace kx::widgets
