// A finished sheet drawn on Matplotlib axes (draw_on, figure) and saved as PDF, SVG or PNG
// through Matplotlib or as DXF R12 (save, save_dxf), and the entities of a DXF file counted
// (read_dxf_entities). Matplotlib is imported by the calls that draw, never when the module
// loads, and never through pyplot: nothing global is touched. The sheet is only read.
#include "drawing.hpp"
#include "kx_hook.hpp"
#include "dxf_kernel.hpp"
#include "pdf_kernel.hpp"
#include "bidi.hpp"
#include "scripts.hpp"

namespace kx::drawing::bind {

namespace D = kx::drawing::dxf;

namespace {

// Points per paper millimetre at true size.
constexpr double kPtPerMm = 72.0 / 25.4;
// A text's capital height to its font size.
constexpr double kCapHeight = 0.72;

// The two items of a sheet entry that must be a pair, with the interpreter's messages.
std::pair<Obj, Obj> pair_of(const Obj& x) {
  std::vector<Obj> items = to_vector(x);
  if (items.size() > 2) throw ValueError("too many values to unpack (expected 2)");
  if (items.size() < 2)
    throw ValueError("not enough values to unpack (expected 2, got " + std::to_string(items.size()) + ")");
  return {items[0], items[1]};
}

std::vector<Obj> six(const Obj& x) {
  std::vector<Obj> items = to_vector(x);
  if (items.size() > 6) throw ValueError("too many values to unpack (expected 6)");
  if (items.size() < 6)
    throw ValueError("not enough values to unpack (expected 6, got " + std::to_string(items.size()) + ")");
  return items;
}

// A UTF-8 text with its control codes (D::control_code) as blanks, as the DXF file writes
// them: every control code has a one-byte form (C0, DEL) or the two bytes C2 80 to C2 9F (C1).
std::string blank_controls(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const bool two = b == 0xC2 && i + 1 < s.size();
    const char32_t c = two ? char32_t(0x80 | (static_cast<unsigned char>(s[i + 1]) & 0x3F)) : char32_t(b);
    if ((b < 0x80 || two) && D::control_code(c)) {
      out += ' ';
      i += two ? 1 : 0;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Typefaces of the scripts that a title, a note or a material name may be written in beyond
// the sheet's own typeface (DejaVu Sans writes Latin, Greek and Cyrillic): each glyph of a
// text comes from the first of them that has it. A Chinese or a Japanese text takes a face of
// its own language first (the same character is drawn differently in each); Noto CJK, whose
// outlines are CFF, comes after the smaller TrueType faces and is embedded as what it is.
const char* const kJapanese[] = {"IPAexGothic", "WenQuanYi Micro Hei", "Noto Sans CJK JP", "Noto Sans CJK SC"};
const char* const kChinese[] = {"WenQuanYi Micro Hei", "IPAexGothic", "Noto Sans CJK SC", "Noto Sans CJK JP"};
const char* const kIndic[] = {"Noto Sans Devanagari", "Noto Sans Kannada"};
// The ISO 129 symbols of hole callouts that DejaVu Sans lacks: counterbore ⌴, countersink ⌵.
const char* const kSymbols[] = {"Noto Sans Symbols"};

// The names of the installed typefaces, looked up once per process and kept on the module.
Obj installed_families() {
  Obj mod = Obj::borrow(PyImport_AddModule("kelmora.drawing"));
  Obj known = mod.attr_or("_installed_families", none());
  if (!known.is_none()) return known;
  Obj installed = builtin("set")();
  for (const Obj& f : to_vector(import("matplotlib.font_manager").attr("fontManager").attr("ttflist")))
    installed.attr("add")(f.attr("name"));
  mod.setattr("_installed_families", installed);
  return installed;
}

// ["DejaVu Sans", then the installed faces of the other scripts] for text.
Obj text_families(const Obj& text) {
  Obj installed = installed_families(), out = list({str("DejaVu Sans")});
  // The interface language of the program showing the drawing (set_interface_language).
  Obj language = hooked(Obj::borrow(PyImport_AddModule("kelmora.drawing")), "_INTERFACE_LANGUAGE");
  const std::string ui = language.is_none() ? std::string("en") : language().as<std::string>();
  const bool japanese = std::string(look::cjk_language(builtin("str")(text).as<std::string>(), ui)) == "ja";
  auto add = [&](const char* family) {
    if (installed.contains(str(family))) append(out, str(family));
  };
  for (const char* family : japanese ? kJapanese : kChinese) add(family);
  for (const char* family : kIndic) add(family);
  for (const char* family : kSymbols) add(family);
  return out;
}

void draw(const Obj& ax, const Obj& sheet, const Obj& colour, double k) {
  Obj collections = import("matplotlib.collections");
  Obj styles = Obj::borrow(PyImport_AddModule("kelmora.drawing")).attr("STYLES");
  const double pt = kPtPerMm * k;
  // One collection per line style, styles in the order they first come up.
  Obj by_style = dict();
  for (const Obj& entry : to_vector(sheet.attr("lines"))) {
    auto [pts, style] = pair_of(entry);
    Obj bucket = by_style.attr("get")(style);
    if (bucket.is_none()) {
      bucket = list();
      by_style.set_item(style, bucket);
    }
    append(bucket, pts);
  }
  Obj LineCollection = collections.attr("LineCollection");
  for (const auto& [style, polylines] : items(by_style)) {
    Obj entry = styles.contains(style) ? styles[style] : styles["thin"];
    const double w = to_float(entry[0]);
    Obj dash = entry[1];
    Obj lc = LineCollection(polylines, "colors"_a = colour, "linewidths"_a = w * pt, "capstyle"_a = "round",
                            "joinstyle"_a = "round");
    if (!dash.is_none() && dash.truthy()) {
      // Matplotlib scales dashes by the line width in points: x / w gives x mm at any k.
      Obj lengths = list();
      for (const Obj& x : to_vector(dash)) append(lengths, floating(to_float(x) / w));
      lc.attr("set_linestyle")(tuple({integer(0), lengths}));
    }
    ax.attr("add_collection")(lc);
  }
  Obj solids = sheet.attr("solids");
  if (solids.len() > 0)
    ax.attr("add_collection")(collections.attr("PolyCollection")(solids, "facecolors"_a = colour, "edgecolors"_a = "none"));
  Obj text = ax.attr("text");
  for (const Obj& t : to_vector(sheet.attr("texts"))) {
    std::vector<Obj> f = six(t);
    Obj families = text_families(f[0]);
    // An Arabic or Hebrew name (a face, the title) in the order it is read, Arabic joined:
    // the plotting library lays letters out from the left as they are stored.
    const std::string logical = PyUnicode_Check(f[0].get()) ? f[0].as<std::string>() : std::string();
    const bool rtl = look::has_rtl(logical);
    const std::string blanked = blank_controls(logical);
    Obj shown = rtl ? str(look::visual(blanked)) : blanked != logical ? str(blanked) : f[0];
    // Texts are shown as written: "$" opens no formula ("$5 and $10" stays as it is, and a
    // name such as "$\frac$" cannot stop the drawing from being drawn or saved).
    Obj item = text(f[1], f[2], shown, "fontsize"_a = to_float(f[3]) * pt / kCapHeight, "rotation"_a = f[4],
                    "ha"_a = f[5], "va"_a = "center", "color"_a = colour, "rotation_mode"_a = "anchor",
                    "family"_a = families, "parse_math"_a = false);
    if (rtl) item.setattr("_kx_visual", true_());
  }
}

Obj draw_on(Args& a) {
  draw(a["ax"], a["sheet"], a["colour"], to_float(a["k"]));
  return none();
}

Obj make_figure(const Obj& sheet) {
  const double w = to_float(sheet.attr("w")), h = to_float(sheet.attr("h"));
  Obj fig = import("matplotlib.figure").attr("Figure")("figsize"_a = tuple({floating(w / 25.4), floating(h / 25.4)}));
  Obj ax = fig.attr("add_axes")(list({integer(0), integer(0), integer(1), integer(1)}));
  ax.attr("set_xlim")(0, w);
  ax.attr("set_ylim")(0, h);
  ax.attr("set_aspect")("equal");
  ax.attr("axis")("off");
  draw(ax, sheet, str("black"), 1.0);
  return fig;
}

Obj figure(Args& a) { return make_figure(a["sheet"]); }

std::u32string code_points(const Obj& s) {
  Obj text = PyUnicode_Check(s.get()) ? s : Obj::steal(PyObject_Str(s.get()));
  const Py_ssize_t n = PyUnicode_GetLength(text.get());
  check(n >= 0);
  std::u32string codes(static_cast<size_t>(n), U'\0');
  if (n > 0) check(PyUnicode_AsUCS4(text.get(), reinterpret_cast<Py_UCS4*>(codes.data()), n, 0) != nullptr);
  return codes;
}

std::string text_or_empty(const Obj& x) { return PyUnicode_Check(x.get()) ? x.as<std::string>() : std::string(); }

void write_dxf(const Obj& sheet, const Obj& path) {
  // Everything is read and checked before the file is opened.
  std::vector<Array<double>> keep;
  std::vector<D::Polyline> lines;
  for (const Obj& entry : to_vector(sheet.attr("lines"))) {
    auto [pts, style] = pair_of(entry);
    Array<double> p = as_array<double>(pts);
    if (p.size() % 2) throw ValueError("a sheet polyline must be an n x 2 array");
    lines.push_back({p.data, p.size() / 2, text_or_empty(style)});
    keep.push_back(std::move(p));
  }
  std::vector<D::Triangle> solids;
  for (const Obj& s : to_vector(sheet.attr("solids"))) {
    Array<double> t = as_array<double>(s);
    if (t.size() < 6 || t.size() % 2) throw ValueError("a filled area of a sheet needs three corners or more");
    solids.push_back({{t[0], t[2], t[4]}, {t[1], t[3], t[5]}});
  }
  std::vector<D::Text> texts;
  for (const Obj& t : to_vector(sheet.attr("texts"))) {
    std::vector<Obj> f = six(t);
    texts.push_back({code_points(f[0]), to_float(f[1]), to_float(f[2]), to_float(f[3]), to_float(f[4]),
                     text_or_empty(f[5])});
  }
  const double w = to_float(sheet.attr("w")), h = to_float(sheet.attr("h"));
  std::string text;
  {
    NoGil nogil;
    text = D::write(w, h, lines, solids, texts);
  }
  write_text_atomic(path, text);  // the file is replaced only once whole (a full disk leaves the older one)
}

Obj save_dxf(Args& a) {
  write_dxf(a["sheet"], a["path"]);
  return none();
}

Obj save(Args& a) {
  Obj sheet = a["sheet"], path = a["path"];
  Obj ext = import("os.path").attr("splitext")(path)[1].attr("lower")();
  if (equals(ext, ".dxf")) {
    write_dxf(sheet, path);
    return none();
  }
  if (!equals(ext, ".pdf") && !equals(ext, ".svg") && !equals(ext, ".png"))
    throw ValueError("save drawings as .pdf, .svg, .png or .dxf");
  Obj fig = make_figure(sheet);
  import("matplotlib.backends.backend_agg").attr("FigureCanvasAgg")(fig);
  // Drawn into memory first: the file is replaced only once the picture is whole.
  Obj buffer = import("io").attr("BytesIO")();
  // TrueType fonts embedded whole-glyph (type 42) carry the characters they draw: the PDF's
  // texts can be found and copied in every script ("⌀", Chinese, Japanese, Devanagari), which
  // the drawn-glyph fonts of type 3 lose.
  Obj settings = dict();
  settings.set_item("pdf.fonttype", integer(42));
  Obj context = import("matplotlib").attr("rc_context")(settings);
  context.attr("__enter__")();
  try {
    fig.attr("savefig")(buffer, "format"_a = ext.attr("__getitem__")(builtin("slice")(integer(1), none())),
                        "dpi"_a = equals(ext, ".png") ? 200 : 72);
  } catch (...) {
    quietly([&] { context.attr("__exit__")(none(), none(), none()); });
    throw;
  }
  context.attr("__exit__")(none(), none(), none());
  Obj bytes = buffer.attr("getvalue")();
  if (equals(ext, ".pdf")) {
    // Matplotlib embeds every face as TrueType; a face of CFF outlines is written again as
    // the OpenType font it is, so that PDF readers take it without a warning.
    char* data = nullptr;
    Py_ssize_t n = 0;
    check(PyBytes_AsStringAndSize(bytes.get(), &data, &n) == 0);
    std::optional<std::string> fixed;
    {
      NoGil nogil;
      fixed = pdf::embed_fonts_as_they_are(std::string_view(data, static_cast<size_t>(n)));
    }
    if (fixed) {
      write_text_atomic(path, *fixed);
      return none();
    }
  }
  write_bytes_atomic(path, bytes);
  return none();
}

Obj read_dxf_entities(Args& a) {
  const std::string file = fspath(a["path"]);
  std::vector<std::pair<std::string, long long>> counts;
  parity::ReadLimits limits;
  limits.kind = kx::msg::kDxfFile.text;
  limits.check = [](std::string_view piece, size_t offset, void*) {
    if (offset == 0 && !D::begins_like_dxf(piece)) throw std::invalid_argument("line 1: no group code (not a DXF file)");
  };
  reading(a["path"], [&] {
    const std::string text = read_file(a["path"], limits);
    try {
      NoGil nogil;
      counts = D::count_entities(text);
    } catch (const std::invalid_argument& e) {
      throw ValueError(file + ": " + e.what());
    }
    return Obj();
  });
  Obj out = dict();
  for (const auto& [kind, n] : counts) out.set_item(str(kind), integer(n));
  return out;
}

}  // namespace

void def_output(Module& m) {
  def_hook(m, "_INTERFACE_LANGUAGE", "set_interface_language", "language",
      "Makes language() the code of the interface language, which decides whether Chinese\n"
      "characters of a drawing are set in a Chinese or a Japanese face (None: English);\n"
      "returns the one it replaces.");
  m.def("draw_on", "ax, sheet, colour='black', k=1.0", draw_on,
        "Draws the sheet on Matplotlib axes whose data units are paper mm: one line collection\n"
        "per line style, the arrowheads, the texts; widths, dashes and lettering k times true size.");
  m.def("figure", "sheet", figure, "A new Matplotlib Figure of the sheet's size holding the sheet in black.");
  m.def("save", "sheet, path", save,
        "Saves the sheet as .pdf or .svg (72 dpi), .png (200 dpi) or .dxf, by the extension.");
  m.def("save_dxf", "sheet, path", save_dxf,
        "Writes the sheet as DXF R12 in paper mm: LINE entities on one layer per line style,\n"
        "arrowheads as SOLID, texts as TEXT.");
  m.def("read_dxf_entities", "path", read_dxf_entities,
        "The entities of a DXF file's ENTITIES section counted by type ({'LINE': n, ...}).");
}

}  // namespace kx::drawing::bind
