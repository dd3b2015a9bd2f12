// Form: rows of labelled fields on a three-column grid (label, field, unit), and the small
// pieces that give panels a common look: section headings, titled groups and the mark of
// an entry whose text is not acceptable.
//
// Quantities stay in SI in the model; a field given a quantity kind shows its text in the
// display unit of that kind, and its variable carries the kind (_kind) so that value_si
// reads the typed text back into SI. Labels and tips come already translated.
#include "widgets.hpp"
#include "wrap.hpp"

using namespace kx::py;

namespace kx::widgets {
namespace {

Obj ttk() { return import("tkinter.ttk"); }

bool is_kind(const Obj& unit) {
  if (!PyUnicode_Check(unit.get())) return false;
  return import("kelmora.units").attr("KINDS").contains(unit);
}

// The kind a variable is marked with, or None.
Obj kind_of(const Obj& var) { return var.attr_or("_kind", none()); }

void drop_mark(const Obj& var) {
  for (const char* name : {"_kind", "_unit"})
    if (var.hasattr(name)) PyObject_DelAttrString(var.get(), name);
}

// Gives the variables of one row the unit of the row; returns the unit text to show.
// A variable is converted once, through its SI value: its text is read in the unit it
// stands in now (SI when it is unmarked), then written in the display unit of the kind.
// A unit that is no kind shows as written; a variable marked before goes back to its SI
// text and loses the mark, so that nothing converts behind a "%" or an empty unit.
Obj unit_of_row(const Obj& mod, const Obj& vars, const Obj& unit) {
  bool kind = is_kind(unit);
  for (const Obj& var : to_vector(vars)) {
    Obj old = kind_of(var);
    if (kind && old == unit) continue;
    if (!kind && !old.truthy()) continue;
    Obj si = mod.attr("value_si")(var);
    if (!kind) {
      drop_mark(var);
      if (PyFloat_Check(si.get())) var.attr("set")(mod.attr("num_text")(si));
      continue;
    }
    var.setattr("_kind", unit);
    if (PyFloat_Check(si.get())) mod.attr("set_si")(var, si);
  }
  if (!kind) return unit;
  return mod.attr("units")().attr("unit")(unit);
}

Obj pad(long long a, long long b) { return tuple({integer(a), integer(b)}); }

// Shows, in the row under an entry, that the decimal mark is a point while the entry's text
// reads as a number with a comma for it ("0,5"), or, for a name (name), why the name cannot
// be taken (gui::name_refusal), with the entry marked; both go once the text is mended. A mark
// another check put on the entry is left to it.
void field_hint(const Obj& frame, const Obj& entry, const Obj& var, const Obj& row, bool name) {
  // The handler holds the variable weakly: a variable its own trace held would outlive the
  // field (Tcl keeps the handler while the trace stands).
  Obj held = import("weakref").attr("ref")(var);
  auto update = [frame, entry, held, row, name](const std::vector<Obj>&) -> Obj {
    Obj var = held();
    if (var.is_none()) return none();
    gui::tcl_guard([&] {
      const std::string why = name ? gui::name_refusal(gui::typed_name(var.attr("get")()))
                              : gui::decimal_comma(var.attr("get")())
                                  ? gui::tr("The decimal mark is a point: write 0.5, not 0,5.")
                                  : std::string();
      const bool comma = !why.empty();
      Obj hint = entry.attr_or("_kx_comma_hint", none());
      if (comma && hint.is_none()) {
        hint = ttk().attr("Label")(frame, "style"_a = "Bad.TLabel", "wraplength"_a = gui::px(220), "justify"_a = "left");
        entry.setattr("_kx_comma_hint", hint);
      }
      if (comma) {
        hint.attr("configure")("text"_a = str(why));
        hint.attr("grid")("row"_a = row, "column"_a = 1, "columnspan"_a = 2, "sticky"_a = "w");
        entry.attr("configure")("style"_a = "Invalid.TEntry");
      } else if (!hint.is_none() && hint.attr("winfo_manager")().truthy()) {
        hint.attr("grid_remove")();
        entry.attr("configure")("style"_a = "TEntry");
      }
    });
    return none();
  };
  gui::trace(var, "write", gui::callable(update, "field_hint"));
  update({});
}

void tooltip(const Obj& mod, const Obj& widget, const Obj& tip) {
  if (tip.truthy()) mod.attr("Tooltip")(widget, tip);
}

// The ScrollFrame that holds widget, or None.
Obj scroll_owner(const Obj& mod, Obj w) {
  Obj cls = mod.attr("ScrollFrame");
  while (!w.is_none()) {
    if (w.isinstance(cls)) return w;
    w = w.attr_or("master", none());
  }
  return none();
}

// A read-only combobox inside a scrolling panel would change its value under the wheel (and
// tell its command); there the wheel scrolls the panel instead.
void wheel_scrolls_panel(const Obj& mod, const Obj& combo) {
  struct Seq {
    const char* sequence;
    int units;  // 0: by the event's delta
  };
  static const Seq kSeqs[] = {{"<MouseWheel>", 0}, {"<Button-4>", -2}, {"<Button-5>", 2}};
  for (const Seq& s : kSeqs) {
    int units = s.units;
    gui::bind(combo, s.sequence, gui::callable([mod, combo, units](const std::vector<Obj>& args) -> Obj {
                Obj frame = scroll_owner(mod, combo);
                if (frame.is_none()) return none();
                if (units == 0) frame.attr("_wheel")(args.at(0));
                else frame.attr("canvas").attr("yview_scroll")(units, "units");
                return str("break");
              }));
  }
}

// A label of a scrolling frame given a text that it has no room for is laid out again: the
// frame narrows its texts when its content changes size, and a new text of as many lines as
// the old one (a message in a label that was empty) changes nothing but the label's asked
// width, which sends no event.
void fit_if_cut(const Obj& label) {
  const long long width = label.attr("winfo_width")().as<long long>();
  if (width <= 1 || label.attr("winfo_reqwidth")().as<long long>() <= width + 1) return;
  Obj frame_class = import("kelmora.gui.widgets").attr("ScrollFrame");
  for (Obj w = label.attr_or("master", none()); !w.is_none(); w = w.attr_or("master", none()))
    if (w.isinstance(frame_class)) {
      w.attr("fit_soon")();
      return;
    }
}

// Chinese and Japanese are broken into lines by their own rules (Tk would start a line with
// "。" or leave "3D" alone at a line's end), at the label's wrap length; other languages are
// left to Tk.
Obj break_label(const Obj& label) {
  Obj lang = import("kelmora.gui.translations").attr("language")();
  if (!equals(lang, "ja") && !equals(lang, "zh")) return label;
  Obj text = label.attr("cget")("text");
  // Broken again from its whole text when its wrap length changes (a scrolling frame narrows
  // it); a text set since is taken as it is.
  Obj kept = label.attr_or("_kx_whole", none());
  const bool ours = !kept.is_none() && equals(builtin("str")(text), builtin("str")(kept[1]).as<std::string>().c_str());
  if (ours) text = kept[0];
  if (!PyUnicode_Check(text.get())) return label;
  Obj given = builtin("str")(label.attr("cget")("wraplength"));
  const long long wrap =
      given.truthy() ? static_cast<long long>(to_float(label.attr("winfo_fpixels")(given))) - 2 : 0;
  if (wrap <= 0) {  // wraps no more (a scrolling frame gave it back its own width): shown whole
    if (ours) {
      label.attr("configure")("text"_a = text);
      PyObject_DelAttrString(label.get(), "_kx_whole");
    }
    return label;
  }
  // A classic label names its own font; a ttk one takes it from its style.
  Obj named;
  if (equals(label.attr("winfo_class")(), "Label")) {
    named = label.attr("cget")("font");
  } else {
    Obj style = label.attr("cget")("style");
    named = ttk().attr("Style")(label).attr("lookup")(style.truthy() ? style : label.attr("winfo_class")(), "font");
  }
  Obj font = gui::measuring_font(label, named);
  Obj shown = str(look::wrap_cjk(text.as<std::string>(), wrap, [&](const std::string& t) {
    return font.attr("measure")(t).as<long long>();
  }));
  label.attr("configure")("text"_a = shown);
  label.setattr("_kx_whole", tuple({text, shown}));
  return label;
}

// Broken as its language wants, then, in a scrolling frame it no longer fits, laid out again.
Obj wrap_label(const Obj& label) {
  Obj out = break_label(label);
  gui::tcl_guard([&] { fit_if_cut(label); });  // a label already gone needs no room
  return out;
}

// The width of text in a Tk font, remembered by the font's form and the text: measuring takes
// about a millisecond under X, and forms and lists laid out again at each size a window
// passes through while it settles measured the same texts over and over. The form is the
// font's configuration (a copy of a named font holds the named font's actual form), read in
// microseconds where asking Tk for the actual font takes as long as a measure.
long long text_width(const Obj& font, const Obj& text) {
  Obj widths = import("kelmora.gui.widgets").attr("_widths");
  if (widths.len() > 20000) widths.attr("clear")();
  Obj key = tuple({font.attr("configure")().attr("__repr__")(), builtin("str")(text)});
  Obj known = widths.attr("get")(key);
  if (!known.is_none()) return known.as<long long>();
  Obj w = font.attr("measure")(text);
  widths.set_item(key, w);
  return w.as<long long>();
}

// Each combobox of the form beside its label when its longest value fits there, else under
// the label over the whole row: a read-only combobox cannot end a value in "...", so a value
// is shown whole. Decided on the form's width, which the placement does not change.
void place_combos(const Obj& self) {
  Obj frame = self.attr("frame");
  const long long width = frame.attr("winfo_width")().as<long long>();
  if (width <= 1) return;
  // The label column is as wide as its widest label, wherever its combobox stands.
  long long labels = 0;
  for (const Obj& w : to_vector(self.attr("_labels")))
    labels = std::max(labels, w.attr("winfo_reqwidth")().as<long long>());
  for (const Obj& rec : to_vector(self.attr("_combos"))) {
    Obj label = rec[0], box = rec[1], row = rec[2];
    Obj named = ttk().attr("Style")(box).attr("lookup")("TCombobox", "font");
    Obj font = gui::measuring_font(box, named);
    long long longest = 0;
    for (const Obj& v : to_vector(box.attr("tk").attr("splitlist")(box.attr("cget")("values"))))
      longest = std::max(longest, text_width(font, v));
    // The arrow, the field's borders and inner padding take about 34 px at 96 dpi.
    const long long need = labels + gui::px(8) + longest + gui::px(34);
    const bool under = width < need;
    if (under == rec[3].truthy()) continue;
    // Moved at most once for a width: the move itself can change the form's width a little
    // (a scroll bar that comes or goes with the extra row, labels wrapped anew), and deciding
    // again on that width would move the box back and forth for ever.
    const long long moved_at = rec[4].as<long long>();
    if (moved_at > 0 && std::llabs(width - moved_at) <= gui::px(24)) continue;
    rec.set_item(4, integer(width));
    rec.set_item(3, boolean(under));
    if (under) {
      label.attr("grid_configure")("columnspan"_a = 3);
      box.attr("grid_configure")("row"_a = add(row, integer(1)), "column"_a = 0, "columnspan"_a = 3);
    } else {
      label.attr("grid_configure")("columnspan"_a = 1);
      box.attr("grid_configure")("row"_a = row, "column"_a = 1, "columnspan"_a = 2);
    }
  }
}

}  // namespace

void add_form(Module& m) {
  Class c(m, "Form", {}, "Rows of labelled fields: label, field and unit on a grid.");
  c.def("__init__", "self, parent, label_width=18", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj frame = ttk().attr("Frame")(a["parent"], "style"_a = "Panel.TFrame");
    frame.attr("columnconfigure")(1, "weight"_a = 1);
    self.setattr("frame", frame);
    self.setattr("row", integer(0));
    // Accepted for the callers' sake: labels take their natural width and wrap instead.
    self.setattr("label_width", a["label_width"]);
    self.setattr("entries", dict());
    self.setattr("_labels", list());
    return none();
  });
  c.def(
      "pack", "self, **kw",
      [](Args& a) -> Obj {
        a.self().attr("frame").attr("pack")("fill"_a = "x", starstar(a["kw"]));
        return a.self();
      },
      "Packs the form's frame filling the width; returns the form.");
  c.def(
      "_label", "self, text",
      [](Args& a) -> Obj {
        Obj self = a.self();
        Obj label = wrap_label(ttk().attr("Label")(self.attr("frame"), "text"_a = a["text"], "style"_a = "Panel.TLabel",
                                                   "wraplength"_a = gui::px(165), "justify"_a = "left"));
        label.attr("grid")("row"_a = self.attr("row"), "column"_a = 0, "sticky"_a = "w", "padx"_a = pad(0, 8),
                           "pady"_a = 3);
        append(self.attr("_labels"), label);
        return label;
      },
      "Places a row label in column 0 of the current row; returns it.");
  c.def(
      "_unit", "self, var_list, unit", [](Args& a) { return unit_of_row(a.module(), a["var_list"], a["unit"]); },
      "Shows the row's variables in the display unit of a quantity kind; returns the unit text.");
  auto next_row = [](const Obj& self) { self.setattr("row", add(self.attr("row"), integer(1))); };
  auto unit_label = [](const Obj& self, const Obj& parent, const Obj& shown) {
    if (!shown.truthy()) return;
    ttk().attr("Label")(parent, "text"_a = shown, "style"_a = "Muted.TLabel")
        .attr("grid")("row"_a = self.attr("row"), "column"_a = 2, "sticky"_a = "w", "padx"_a = pad(6, 0));
  };
  c.def(
      "entry", "self, label, var, unit='', tip='', width=14, name=False",
      [next_row, unit_label](Args& a) -> Obj {
        Obj self = a.self(), frame = self.attr("frame");
        self.attr("_label")(a["label"]);
        Obj shown = self.attr("_unit")(list({a["var"]}), a["unit"]);
        Obj e = ttk().attr("Entry")(frame, "textvariable"_a = a["var"], "width"_a = a["width"]);
        e.attr("grid")("row"_a = self.attr("row"), "column"_a = 1, "sticky"_a = "ew", "pady"_a = 3);
        unit_label(self, frame, shown);
        tooltip(a.module(), e, a["tip"]);
        self.attr("entries").set_item(a["label"], e);
        next_row(self);
        // A number typed with a decimal comma is said under the field as it is typed (the
        // steps take it as text and refuse it only at Solve), and so is a name that cannot be
        // taken; the row stays empty otherwise.
        field_hint(frame, e, a["var"], self.attr("row"), a["name"].truthy());
        next_row(self);
        return e;
      },
      "A labelled entry bound to var, with a unit (a quantity kind or a plain text) and a tip;\n"
      "a number typed with a decimal comma is said under it, and for a name (name=True) a\n"
      "character a name cannot hold.");
  c.def(
      "combo", "self, label, var, values, tip='', command=None",
      [next_row](Args& a) -> Obj {
        Obj self = a.self();
        Obj label = self.attr("_label")(a["label"]);
        Obj box = ttk().attr("Combobox")(self.attr("frame"), "textvariable"_a = a["var"],
                                         "values"_a = builtin("list")(a["values"]), "state"_a = "readonly");
        box.attr("grid")("row"_a = self.attr("row"), "column"_a = 1, "columnspan"_a = 2, "sticky"_a = "ew", "pady"_a = 3);
        // The row below stays empty unless the combobox moves under its label (place_combos).
        if (!self.hasattr("_combos")) {
          self.setattr("_combos", list());
          gui::bind(self.attr("frame"), "<Configure>", gui::callable([self](const std::vector<Obj>&) -> Obj {
                      place_combos(self);
                      return none();
                    }));
        }
        append(self.attr("_combos"), list({label, box, self.attr("row"), false_(), integer(0)}));
        next_row(self);
        Obj command = a["command"];
        if (!command.is_none())
          gui::bind(box, "<<ComboboxSelected>>",
                    gui::callable([command](const std::vector<Obj>&) -> Obj {
                      command();
                      return none();
                    }));
        wheel_scrolls_panel(a.module(), box);
        tooltip(a.module(), box, a["tip"]);
        next_row(self);
        return box;
      },
      "A labelled read-only combobox; command() runs when the user picks a value.");
  c.def(
      "check", "self, label, var, tip='', command=None",
      [next_row](Args& a) -> Obj {
        Obj self = a.self();
        Obj kw = dict();
        kw.set_item("text", a["label"]);
        kw.set_item("variable", a["var"]);
        if (!a["command"].is_none()) kw.set_item("command", a["command"]);
        Obj b = ttk().attr("Checkbutton")(self.attr("frame"), starstar(kw));
        b.attr("grid")("row"_a = self.attr("row"), "column"_a = 0, "columnspan"_a = 3, "sticky"_a = "w", "pady"_a = 3);
        tooltip(a.module(), b, a["tip"]);
        next_row(self);
        return b;
      },
      "A check button over the whole row, its label as its own text.");
  c.def(
      "vector", "self, label, vars_, unit='', tip=''",
      [next_row, unit_label](Args& a) -> Obj {
        Obj self = a.self(), frame = self.attr("frame");
        self.attr("_label")(a["label"]);
        Obj vars = builtin("list")(a["vars_"]);
        Obj shown = self.attr("_unit")(vars, a["unit"]);
        Obj box = ttk().attr("Frame")(frame, "style"_a = "Panel.TFrame");
        box.attr("grid")("row"_a = self.attr("row"), "column"_a = 1, "sticky"_a = "ew", "pady"_a = 3);
        // The components share the row evenly and shrink evenly with it.
        Obj out = list();
        long long col = 0;
        for (const Obj& var : to_vector(vars)) {
          Obj e = ttk().attr("Entry")(box, "textvariable"_a = var, "width"_a = 8);
          box.attr("columnconfigure")(col, "weight"_a = 1, "uniform"_a = "component");
          e.attr("grid")("row"_a = 0, "column"_a = col, "sticky"_a = "ew", "padx"_a = pad(col ? 4 : 0, 0));
          ++col;
          append(out, e);
          tooltip(a.module(), e, a["tip"]);
        }
        unit_label(self, frame, shown);
        next_row(self);
        return out;
      },
      "One labelled row of entries (a vector's components) sharing one unit.");
  c.def(
      "note", "self, text, style='Muted.TLabel', wrap=330",
      [next_row](Args& a) -> Obj {
        Obj self = a.self();
        Obj label = ttk().attr("Label")(self.attr("frame"), "text"_a = a["text"], "style"_a = a["style"],
                                        "wraplength"_a = a["wrap"], "justify"_a = "left");
        wrap_label(label);
        label.attr("grid")("row"_a = self.attr("row"), "column"_a = 0, "columnspan"_a = 3, "sticky"_a = "w",
                           "pady"_a = pad(2, 6));
        next_row(self);
        return label;
      },
      "A wrapped text over the whole width of the form.");
  c.def(
      "widget", "self, w, pady=4",
      [next_row](Args& a) -> Obj {
        Obj self = a.self(), w = a["w"];
        w.attr("grid")("row"_a = self.attr("row"), "column"_a = 0, "columnspan"_a = 3, "sticky"_a = "ew",
                       "pady"_a = a["pady"]);
        next_row(self);
        return w;
      },
      "Places the caller's widget (a child of frame) over the whole width of the form.");
  c.finish();

  m.def(
      "wrap_label", "label", [](Args& a) { return wrap_label(a["label"]); },
      "Breaks a wrapped label's Chinese or Japanese text into lines by the rules of those\n"
      "languages (no line starts with a closing mark, none ends with an opening one, runs of\n"
      "Latin letters and digits stay whole); a label of a ScrollFrame that its text no longer\n"
      "fits has the frame lay it out again soon. Returns label.");
  m.def(
      "wrap_text", "text, font, width",
      [](Args& a) -> Obj {
        Obj lang = import("kelmora.gui.translations").attr("language")();
        Obj text = builtin("str")(a["text"]);
        if (!equals(lang, "ja") && !equals(lang, "zh")) return text;
        Obj measure = a["font"].attr("measure");
        return str(look::wrap_cjk(text.as<std::string>(), builtin("int")(a["width"]).as<long long>(),
                                  [&](const std::string& t) { return measure(t).as<long long>(); }));
      },
      "A text that Tk wraps itself at width pixels in the Tk font (a canvas text, say), broken\n"
      "first by the rules of Chinese or Japanese where the interface speaks one of them, as\n"
      "wrap_label breaks a label; in the other languages the text unchanged.");
  m.add_obj("_widths", dict());
  m.def(
      "_text_width", "font, text", [](Args& a) { return integer(text_width(a["font"], a["text"])); },
      "The width of text in pixels in the Tk font, measured once for each font form.");
  m.def(
      "_measuring_font", "widget, font=None", [](Args& a) { return gui::measuring_font(a["widget"], a["font"]); },
      "The Font the windows measure texts in for a font as widgets name it (a named font, a\n"
      "description or None), kept loaded by Tk for the life of widget's interpreter.");
  m.def(
      "elide", "text, font, room",
      [](Args& a) -> Obj {
        Obj font = a["font"];
        // A text of any length from the data is measured by the head the window would show.
        Obj src = gui::display_text(a["text"]);
        const std::string t = src.as<std::string>();
        // Measured through the memo of widths: a list fitted again at each of its sizes while
        // a window lays itself out measured the same heads over and over.
        const std::string r = look::elide(t, builtin("int")(a["room"]).as<long long>(),
                                          [&](const std::string& x) { return text_width(font, str(x)); });
        return r == t ? (src.is(a["text"]) ? a["text"] : src) : str(r);
      },
      "The text, or its longest head followed by \"...\" that fits room pixels in the font.");
  m.def(
      "fit_lines", "text, font, width, lines=2",
      [](Args& a) -> Obj {
        Obj lang = import("kelmora.gui.translations").attr("language")();
        Obj measure = a["font"].attr("measure");
        const std::string text = builtin("str")(a["text"]).as<std::string>();
        return str(look::fit_lines(text, builtin("int")(a["width"]).as<long long>(),
                                   static_cast<int>(builtin("int")(a["lines"]).as<long long>()),
                                   equals(lang, "ja") || equals(lang, "zh"),
                                   [&](const std::string& t) { return measure(t).as<long long>(); }));
      },
      "The text in at most `lines` lines no wider than width pixels in the Tk font (broken by\n"
      "the rules of the interface language), the last one ending in \"...\" where the rest\n"
      "does not fit.");
  m.def(
      "section", "parent, title, subtitle=''",
      [](Args& a) -> Obj {
        Obj parent = a["parent"];
        ttk().attr("Label")(parent, "text"_a = a["title"], "style"_a = "Heading.TLabel").attr("pack")("anchor"_a = "w");
        if (a["subtitle"].truthy())
          wrap_label(ttk().attr("Label")(parent, "text"_a = a["subtitle"], "style"_a = "Muted.TLabel",
                                         "wraplength"_a = gui::px(340), "justify"_a = "left"))
              .attr("pack")("anchor"_a = "w", "pady"_a = pad(2, 10));
        return parent;
      },
      "Packs a heading (and a wrapped subtitle) into parent; returns parent.");
  m.def(
      "group", "parent, title",
      [](Args& a) -> Obj {
        Obj box = ttk().attr("Labelframe")(a["parent"], "text"_a = a["title"], "padding"_a = pad(10, 6));
        box.attr("pack")("fill"_a = "x", "pady"_a = pad(8, 4));
        return box;
      },
      "Makes and packs a titled frame for one group of fields; returns it.");
  m.def(
      "fit_rows", "tree",
      [](Args& a) -> Obj {
        Obj tree = a["tree"];
        tree.setattr("_kx_rows", dict());  // iid -> (whole text, text shown)
        Obj fit = gui::callable(
            [tree](const std::vector<Obj>& given) -> Obj {
              gui::tcl_guard([&] {
                Obj style = tree.attr("cget")("style");
                Obj named = ttk().attr("Style")(tree).attr("lookup")(style.truthy() ? style : str("Treeview"), "font");
                Obj font = gui::measuring_font(tree, named);
                Obj elide = import("kelmora.gui.widgets").attr("elide");
                Obj rows = tree.attr("_kx_rows");
                // The first column stretches over the list (a wider one scrolls: not fitted here).
                const long long width = tree.attr("winfo_width")().as<long long>();
                if (width <= 1) return;  // not laid out yet: fitted when it is
                // Measuring a text is slow (about a millisecond under X): a text of printable
                // ASCII no longer than the room holds of the font's widest such character fits
                // unmeasured. The widest is measured once a font in the program (by its form: a
                // new look or interface size is another font), not once a list.
                Obj widths = import("kelmora.gui.widgets").attr("_widest_ascii");
                Obj key = font.attr("configure")().attr("__repr__")();
                if (!widths.contains(key)) {
                  long long widest = 1;
                  for (char c = 32; c < 127; ++c)
                    widest = std::max(widest, font.attr("measure")(std::string(1, c)).as<long long>());
                  widths.set_item(key, integer(widest));
                }
                const long long widest = widths[key].as<long long>();
                auto surely_fits = [&](const Obj& text, long long room) {
                  const std::string s = text.as<std::string>();
                  if (static_cast<long long>(s.size()) * widest > room) return false;
                  for (char c : s)
                    if (c < 32 || c > 126) return false;
                  return true;
                };
                auto fit_row = [&](const Obj& iid, long long depth) {
                    Obj now = builtin("str")(tree.attr("item")(iid, "text"));
                    Obj kept = rows.attr("get")(iid);
                    // A row whose text was changed since it was fitted is fitted from its new text.
                    Obj whole = (!kept.is_none() && equals(kept[1], now.as<std::string>().c_str())) ? kept[0] : now;
                    Obj image = tree.attr("item")(iid, "image");
                    long long room = width - gui::px(20) * (depth + 1) - gui::px(8);
                    if (image.truthy()) room -= tree.attr("tk").attr("call")("image", "width", image[0]).as<long long>();
                    Obj shown = surely_fits(whole, room) ? whole : elide(whole, font, std::max(room, 1LL));
                    if (!equals(shown, now.as<std::string>().c_str())) tree.attr("item")(iid, "text"_a = shown);
                    rows.set_item(iid, tuple({whole, shown}));
                };
                if (!given.empty() && (PyList_Check(given[0].get()) || PyTuple_Check(given[0].get()))) {
                  // Only these rows (added to a long list in pieces), at their depths.
                  for (const Obj& iid : to_vector(given[0])) {
                    long long depth = 0;
                    for (Obj up = tree.attr("parent")(iid); up.truthy(); up = tree.attr("parent")(up)) ++depth;
                    fit_row(iid, depth);
                  }
                  return;
                }
                std::function<void(const Obj&, long long)> walk = [&](const Obj& parent, long long depth) {
                  for (const Obj& iid : to_vector(tree.attr("get_children")(parent))) {
                    fit_row(iid, depth);
                    walk(iid, depth + 1);
                  }
                };
                walk(str(""), 0);
              });
              return none();
            },
            "fit_rows");
        gui::bind(tree, "<Configure>", fit);
        tree.setattr("_kx_fit_rows", fit);
        return tree;
      },
      "Rows of a tree list wider than the list end in an ellipsis, fitted again whenever the\n"
      "list changes size (their whole texts come back when there is room) and when its owner\n"
      "calls tree._kx_fit_rows() after filling it anew (tree._kx_fit_rows(iids) fits only those\n"
      "rows, added to a long list in pieces); returns tree.");
  m.def(
      "whole_text", "tree, iid",
      [](Args& a) -> Obj {
        Obj tree = a["tree"], iid = a["iid"];
        Obj now = builtin("str")(tree.attr("item")(iid, "text"));
        Obj kept = tree.attr_or("_kx_rows", dict()).attr("get")(iid);
        return (!kept.is_none() && equals(kept[1], now.as<std::string>().c_str())) ? kept[0] : now;
      },
      "The whole text of a row of a list given to fit_rows (its shown text otherwise).");
  m.def(
      "mark", "entry, ok",
      [](Args& a) -> Obj {
        a["entry"].attr("configure")("style"_a = a["ok"].truthy() ? "TEntry" : "Invalid.TEntry");
        return none();
      },
      "Shows an entry as acceptable (style TEntry) or not (Invalid.TEntry).");
}

}  // namespace kx::widgets
