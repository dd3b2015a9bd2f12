// The drawing-settings panel in the design inspector: sheet, projection and scale, the
// views and their options, the title block, the notes, and the lists of sections, details
// and dimensions with their buttons. It is built wholesale from the settings; save_spec
// copies its fields back, each field on its own, so that one field that cannot be read
// never keeps the others from being saved.
#include "drafting.hpp"
#include "kx_json.hpp"

#include <cmath>

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::drafting {

namespace {

// Runs body; a TclError (a widget gone) or ValueError (a text that is no choice) is cleared
// and leaves that one field as it was.
void guarded(const std::function<void()>& body) {
  Obj passed = tuple({tk().attr("TclError"), Obj::borrow(PyExc_ValueError)});
  try {
    body();
  } catch (const error_already_set&) {
    // Any other Python error goes on to the caller. What body wrote before the error stays
    // written, so a body should finish reading its field before it changes the settings.
    if (!clear_error_if(passed)) throw;
  }
}

// Makes the tkinter variable class named by kind. The panel passes the workspace object itself as
// master, which ties the variable to that object's Tcl interpreter.
Obj var(const char* kind, const Obj& master, const Obj& value) { return tk().attr(kind)(master, "value"_a = value); }

// A scale text read back: "Automatic" gives "auto"; a:b gives [a, b], each a whole number
// as an int and another finite positive number as a float. Anything else: no scale (null).
Obj parse_scale(const Obj& text) {
  // The comparison is with the translated word, because that is what the combobox offers and puts
  // into its variable.
  if (text == str(gui::tr("Automatic"))) return str("auto");
  std::vector<Obj> parts = to_vector(builtin("str")(text).attr("split")(":"));
  // The null Obj is distinct from Python's None; save_spec tests for it with is_null and then
  // leaves the stored scale alone.
  if (parts.size() != 2) return Obj();
  Obj out = list();
  for (const Obj& p : parts) {
    double x;
    try {
      // Stripping each part lets "1 : 2" read as [1, 2]; "1:2.5" gives [1, 2.5], while "1:0" and
      // "1:2:3" give no scale.
      x = fl(p.attr("strip")());
    } catch (const error_already_set&) {
      if (!clear_error_if(Obj::borrow(PyExc_ValueError))) throw;
      return Obj();
    }
    // Python's float also accepts "inf" and "nan", so being a number is not enough here.
    if (!std::isfinite(x) || x <= 0) return Obj();
    // Below 1e15 a whole double is exact and fits a long long, so the cast cannot overflow or
    // round; larger values stay floats.
    if (x == std::floor(x) && std::fabs(x) < 1e15) append(out, integer(static_cast<long long>(x)));
    else append(out, floating(x));
  }
  return out;
}

// view name -> its entry in "views" (a later entry of the same name wins).
Obj views_by_name(const Obj& spec) {
  Obj by = dict(), name_of = D().attr("_view_name");
  // An entry is either a bare view name or a dict with options, and _view_name gives the key for
  // both. The values are the entries themselves, not copies, so callers that edit one must copy it
  // first.
  for (const Obj& e : to_vector(get(spec, "views", list()))) by.set_item(name_of(e), e);
  return by;
}

// Gives the translated view name in lower case for use inside a sentence, or an empty string for a
// name outside VIEW_LABEL. Lowering goes through Python's str, which handles accented letters that
// a bytewise lowering would miss.
std::string view_word(const Obj& name) {
  Obj labels = module().attr("VIEW_LABEL");
  if (!labels.contains(name)) return "";
  std::string s = gui::tr("view", labels[name].as<std::string>().c_str());
  return str(s).attr("lower")().as<std::string>();
}

std::string mag_text(const Obj& mag) {
  Obj passed = tuple({Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_TypeError)});
  try {
    // The "g" format drops trailing zeros: 2.0 becomes "2×" and 2.5 becomes "2.5×". A value that
    // cannot be read as a number is shown as its plain text, without the sign.
    return builtin("format")(floating(fl(mag)), "g").as<std::string>() + "\u00d7";
  } catch (const error_already_set&) {
    if (!clear_error_if(passed)) throw;
    return builtin("str")(mag).as<std::string>();
  }
}

// Builds a widget command that calls a method of self with fixed arguments and ignores whatever Tk
// passes. The arguments are stored by value, so a loop index keeps the value it had when the row
// was built. Give one or two arguments; the call below handles no other count.
Obj method_with(const Obj& self, const char* method, std::vector<Obj> args) {
  std::string name = method;
  return gui::callable([self, name, args](const std::vector<Obj>&) -> Obj {
    // The method is looked up by name at each click, not when the button is made.
    Obj f = self.attr(name);
    if (args.size() == 1) f(args[0]);
    else f(args[0], args[1]);
    return none();
  }, method);
}

// The title comes in untranslated and is translated here, which is why callers only mark it with
// gui::N_. Translating it at the call as well would look up an already translated text.
Obj labelframe(const Obj& parent, const char* title, long long pady_top) {
  Obj lf = ttk().attr("Labelframe")(parent, "text"_a = gui::tr(title), "padding"_a = tuple({integer(10), integer(6)}));
  lf.attr("pack")("fill"_a = "x", "pady"_a = tuple({integer(pady_top), integer(0)}));
  return lf;
}

// A row of the lists: its label, which wraps to the room its buttons leave (a long French
// or Portuguese label once squeezed them to empty stubs).
Obj row(const Obj& group, const std::string& text) {
  Obj f = ttk().attr("Frame")(group, "style"_a = "Panel.TFrame");
  f.attr("pack")("fill"_a = "x", "pady"_a = 1);
  Obj label = ttk().attr("Label")(f, "style"_a = "Panel.TLabel", "wraplength"_a = gui::px(170), "justify"_a = "left");
  gui::set_wrapped(label, text);
  label.attr("pack")("side"_a = "left", "fill"_a = "x", "expand"_a = true);
  // button reads this attribute to pack itself ahead of the label.
  f.setattr("_kx_label", label);
  return f;
}

// A button of a row, at its right end; the buttons are given their room before the label.
Obj button(const Obj& f, const char* text, const Obj& command, long long gap = 0) {
  Obj b = ttk().attr("Button")(f, "text"_a = gui::tr(text), "command"_a = command);
  Obj label = f.attr_or("_kx_label", none());
  // A frame not made by row has no such label; its button comes back unpacked and the caller must
  // place it, as build_panel does for "Reset positions".
  if (label.is_none()) return b;
  // Tk's packer hands out space in packing order, so going before the label secures the button's
  // width. Each new button also lands after the earlier ones: the first made sits at the far
  // right, so "Flip" ends up left of "Remove".
  b.attr("pack")("side"_a = "right", "before"_a = label, "padx"_a = tuple({integer(0), integer(gui::px(gap))}));
  return b;
}

// The group "Sections and dimensions": one row per section, detail and dimension.
void build_lists(const Obj& self, const Obj& parent) {
  Obj spec = self.attr("spec"), v = self.attr("v");
  Obj group = labelframe(parent, gui::N_("Sections and dimensions"), 8);
  std::vector<Obj> secs = to_vector(get(spec, "sections", list()));
  std::vector<Obj> dets = to_vector(get(spec, "details", list()));
  std::vector<Obj> dims = to_vector(get(spec, "dims", list()));
  // The hint stands in for the rows only while all three lists are empty.
  if (secs.empty() && dets.empty() && dims.empty())
    gui::widgets()
        .attr("wrap_label")(ttk().attr("Label")(
            group,
            "text"_a = gui::tr("Add them with Section view, Detail view and Dimension in the toolbar, then click or "
                               "drag on the sheet. Click a dimension to select it: drag it to move it, Delete removes it."),
            "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(320), "justify"_a = "left"))
        .attr("pack")("anchor"_a = "w");
  for (size_t i = 0; i < secs.size(); ++i) {
    Obj s = secs[i];
    Obj f = row(group, format(gui::tr("Section {label}-{label} of the {view} view"), "label"_a = get(s, "label", str("A")),
                              "view"_a = view_word(get(s, "view", str("front")))));
    // The index is fixed when the row is built. After entry 1 of 0, 1, 2 goes, the old entry 2 is
    // number 1, so the rows must be rebuilt after each removal; remove does this itself.
    button(f, gui::N_("Remove"), method_with(self, "remove", {str("sections"), integer(i)}));
    button(f, gui::N_("Flip"), method_with(self, "flip_section", {integer(i)}), 4);
  }
  Obj shapes = dict();
  shapes.set_item("circle", gui::tr("circle"));
  shapes.set_item("rect", gui::tr("rectangle"));
  shapes.set_item("free", gui::tr("freehand"));
  std::vector<Obj> choices;
  // The choices and the variable's text below both come from mag_text, so a stored 2.0 matches the
  // choice "2×" exactly.
  for (const Obj& m : to_vector(detail_mags())) choices.push_back(str(mag_text(m)));
  for (size_t i = 0; i < dets.size(); ++i) {
    Obj d = dets[i], view = get(d, "view", str("front"));
    std::string vw;
    Obj labels = module().attr("VIEW_LABEL");
    // A detail may sit on a named view or on a section: "sec_A" is shown as "section A-A", the
    // text after the four characters of the prefix being the letter. Any other name is shown as it
    // is stored.
    if (labels.contains(view)) vw = view_word(view);
    else if (builtin("str")(view).attr("startswith")("sec_").truthy()) {
      Obj letter = str(builtin("str")(view).as<std::string>().substr(4));
      vw = format(gui::tr("section {label}-{label}"), "label"_a = letter);
    } else vw = builtin("str")(view).as<std::string>();
    Obj f = row(group, format(gui::tr("Detail {label} of the {view} view ({shape})"), "label"_a = get(d, "label", str("B")),
                              "view"_a = vw, "shape"_a = get(shapes, builtin("str")(get(d, "shape", str("circle"))).as<std::string>().c_str(), str(""))));
    button(f, gui::N_("Remove"), method_with(self, "remove", {str("details"), integer(i)}));
    // A readonly combobox still displays a variable's value that is not among its choices, so an
    // unusual stored magnification stays visible until another is picked.
    Obj mv = var("StringVar", self, str(mag_text(get(d, "mag", floating(2.0)))));
    // tkinter unsets a variable's Tcl side when its Python object is collected. The reference in
    // v, and the one in the handler below, keep it alive as long as the combobox needs it.
    v.set_item("mag" + std::to_string(i), mv);
    Obj box = ttk().attr("Combobox")(f, "textvariable"_a = mv, "values"_a = list(choices), "state"_a = "readonly",
                                     "width"_a = 5);
    box.attr("pack")("side"_a = "right", "before"_a = f.attr("_kx_label"), "padx"_a = tuple({integer(0), integer(gui::px(4))}));
    Obj self_ = self;
    long long idx = static_cast<long long>(i);
    gui::bind(box, "<<ComboboxSelected>>", gui::callable([self_, mv, idx](const std::vector<Obj>&) -> Obj {
      // Undoes mag_text: the sign is stripped from the right and "2.5×" is read as 2.5. The new
      // value goes through set_detail_mag at once; save_spec does not read the "mag" variables.
      Obj text = builtin("str")(mv.attr("get")()).attr("rstrip")("\u00d7");
      self_.attr("set_detail_mag")(idx, floating(fl(text)));
      return none();
    }, "mag_selected"));
  }
  for (size_t i = 0; i < dims.size(); ++i) {
    Obj d = dims[i], kind = get(d, "kind", none());
    // A kind that is missing or not one of the three tested is labelled as a length.
    std::string word = equals(kind, "diameter") ? gui::tr("Diameter")
                       : equals(kind, "radius") ? gui::tr("Radius")
                       : equals(kind, "note")   ? gui::tr("Note")
                                                : gui::tr("Length");
    Obj f = row(group, word + " (" + view_word(get(d, "view", str("front"))) + ")");
    button(f, gui::N_("Remove"), method_with(self, "remove", {str("dims"), integer(i)}));
  }
}

// The half section's split as the panel shows it: automatic, or upright or across.
const std::pair<const char*, const char*> kSplits[] = {
    {nullptr, gui::N_("Automatic")}, {"v", gui::N_("Vertical")}, {"h", gui::N_("Horizontal")}};

// The split fields into the front view's entry: "axis" and "at" only where they are set.
void save_split(const Obj& v, const Obj& e) {
  // The split's two fields are guarded separately, so an unreadable position does not hold back
  // the chosen axis. Both write into e, the copy save_spec made, and reach the settings only when
  // that entry is stored.
  guarded([&] {
    Obj text = v["half_axis"].attr("get")();
    for (const auto& [key, label] : kSplits)
      if (str(gui::tr(label)) == text) {
        // The null key stands for "Automatic" and is expressed by having no "axis" at all. A text
        // that matches none of the labels changes nothing.
        if (key) e.set_item("axis", key);
        else if (e.contains("axis")) e.del_item(str("axis"));
      }
  });
  guarded([&] {
    Obj at = gui::widgets().attr("value_si")(v["half_at"]);
    // A result that is not a finite float takes "at" out, giving the split back to the automatic
    // position; a ValueError while reading leaves the old "at" in place. The type check comes
    // first so that to_float only sees a float.
    if (PyFloat_Check(at.get()) && std::isfinite(to_float(at))) e.set_item("at", at);
    else if (e.contains("at")) e.del_item(str("at"));
  });
}

}  // namespace

// Registers the panel's methods on the workspace class. build_panel fills self.v with one Tk
// variable per field, and save_spec reads the same keys back into self.spec. The two must agree on
// key names and on the translated labels, since a choice is recognised by comparing its text with
// the label again.
void add_panel(Class& c) {
  c.def(
      "save_spec", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // update_sheet calls this before every layout it starts, possibly before a panel was
        // built; without fields the settings stay as they are.
        if (!self.hasattr("v")) return none();
        Obj v = self.attr("v"), spec = self.attr("spec");
        guarded([&] { spec.set_item("sheet", v["sheet"].attr("get")()); });
        guarded([&] {
          // The field holds a translated label while the settings hold the code beside it in
          // PROJECTIONS. A code build_panel could not find is shown raw, matches no label here and
          // so survives saving.
          Obj text = v["projection"].attr("get")();
          for (const Obj& pair : to_vector(module().attr("PROJECTIONS")))
            if (str(gui::tr(pair[1].as<std::string>().c_str())) == text) {
              spec.set_item("projection", pair[0]);
              // Leaves only this guarded body; the remaining fields are still saved.
              return;
            }
        });
        guarded([&] {
          Obj sc = parse_scale(v["scale"].attr("get")());
          if (!sc.is_null()) spec.set_item("scale", sc);
        });
        guarded([&] {
          // The list is built aside, in VIEW_LABEL order, and stored in one step at the end. If a
          // field fails halfway, the old list stays whole instead of losing the views not yet
          // reached.
          Obj by = views_by_name(spec), views = list();
          for (const Obj& name : to_vector(module().attr("VIEW_LABEL"))) {
            // An unticked view is left out together with its options, so ticking it again after a
            // save starts from a fresh entry.
            if (!v[builtin("str")("view_") .attr("__add__")(name)].attr("get")().truthy()) continue;
            Obj old = get(by, name.as<std::string>().c_str(), none());
            // Edits go to a shallow copy, so the stored entry is untouched until the whole list is
            // replaced.
            Obj e = PyDict_Check(old.get()) ? builtin("dict")(old) : dict();
            if (!PyDict_Check(old.get())) e.set_item("type", name);
            // The flag is written when set or stored before: a drawing only looked at stays
            // as it was read.
            const bool half = v["half_front"].attr("get")().truthy();
            if (equals(name, "front") && (half || e.contains("half_section"))) e.set_item("half_section", boolean(half));
            // With the half section off, "axis" and "at" are neither updated nor removed, so the
            // split returns when it is switched on again.
            if (equals(name, "front") && half) save_split(v, e);
            // An entry with nothing but its type goes back to the short form: {"type": "top"} is
            // stored as "top". Any further key keeps the dict.
            append(views, (e.len() > 1 || flag(e, "half_section")) ? e : name);
          }
          spec.set_item("views", views);
        });
        guarded([&] {
          // A Tk text widget ends its content with a newline of its own; "end-1c" leaves that one
          // out.
          Obj text = self.attr("notes").attr("get")("1.0", "end-1c");
          Obj notes = list();
          for (const Obj& line : to_vector(text.attr("split")("\n")))
            if (line.attr("strip")().truthy()) append(notes, line);
          // An empty list is written only over an existing key. Clearing the field thus clears
          // stored notes, while settings that never had notes do not gain the key.
          if (notes.len() > 0 || spec.contains("notes")) spec.set_item("notes", notes);
        });
        for (const char* key : {"hidden", "auto_dims", "centre_lines"})
          guarded([&] { spec.set_item(key, boolean(v[key].attr("get")().truthy())); });
        // This is the dict inside the settings, so the loop below changes them in place.
        // _title_left has to allow for that when it compares before and after.
        Obj title = spec["title"];
        for (const Obj& pair : to_vector(module().attr("TITLE_FIELDS"))) {
          Obj key = pair[0];
          guarded([&] { title.set_item(key, v[builtin("str")("t_").attr("__add__")(key)].attr("get")()); });
        }
        return none();
      },
      "Copies the panel's fields into the drawing settings, each field on its own.");
  c.def(
      "build_panel", "self, parent",
      [](Args& a) -> Obj {
        Obj self = a.self(), parent = a["parent"], spec = self.attr("spec");
        // The panel is rebuilt from nothing, so everything already in parent goes first; otherwise
        // each rebuild would add a second set of widgets below the old one.
        for (const Obj& child : to_vector(parent.attr("winfo_children")())) child.attr("destroy")();
        // The new dict replaces the previous build's variables. Every key save_spec reads must be
        // put into it below before save_spec next runs.
        Obj v = dict();
        self.setattr("v", v);
        Obj changed = self.attr("changed"), W = gui::widgets();
        // Heading and description.
        Obj head = ttk().attr("Frame")(parent, "style"_a = "Panel.TFrame");
        head.attr("pack")("fill"_a = "x");
        Obj icons = gui::AppRef::of(self).icons_or(none());
        // Without an icon the image option gets an empty string, which Tk takes as no image.
        Obj icon = icons.is_none() ? none() : icons.attr("get")("drawing");
        ttk().attr("Label")(head, "text"_a = " " + gui::tr("Drawing"), "image"_a = icon.is_none() ? str("") : icon,
                            "compound"_a = "left", "style"_a = "Heading.TLabel")
            .attr("pack")("side"_a = "left");
        gui::widgets()
            .attr("wrap_label")(ttk().attr("Label")(parent,
                                                    "text"_a = gui::tr("Views of the part on an ISO sheet. Choose Model at "
                                                                       "the top of the navigator to go back to the part."),
                                                    "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(330),
                                                    "justify"_a = "left"))
            .attr("pack")("anchor"_a = "w", "pady"_a = tuple({integer(2), integer(6)}));
        // Sheet.
        Obj form = W.attr("Form")(labelframe(parent, gui::N_("Sheet"), 0), "label_width"_a = 18).attr("pack")();
        v.set_item("sheet", var("StringVar", self, get(spec, "sheet", str("A3"))));
        // The label starts as the stored code and is replaced when PROJECTIONS has a match, so an
        // unknown code is shown as it is.
        Obj proj = get(spec, "projection", str("first")), proj_label = builtin("str")(proj);
        std::vector<Obj> proj_labels;
        for (const Obj& pair : to_vector(module().attr("PROJECTIONS"))) {
          Obj label = str(gui::tr(pair[1].as<std::string>().c_str()));
          proj_labels.push_back(label);
          if (pair[0] == proj) proj_label = label;
        }
        v.set_item("projection", var("StringVar", self, proj_label));
        // save_spec reads this text back with parse_scale, so it and the choices below must keep
        // to the forms that accepts: the translated "Automatic" or a:b.
        v.set_item("scale", var("StringVar", self, str(scale_text(get(spec, "scale", str("auto"))))));
        std::vector<Obj> scales = {str(gui::tr("Automatic"))};
        for (const Obj& ab : to_vector(D().attr("SCALES")))
          scales.push_back(str(builtin("str")(ab[0]).as<std::string>() + ":" + builtin("str")(ab[1]).as<std::string>()));
        form.attr("combo")(gui::tr("Size"), v["sheet"], builtin("list")(D().attr("SHEETS")), "command"_a = changed);
        form.attr("combo")(gui::tr("Projection"), v["projection"], list(proj_labels), "command"_a = changed);
        form.attr("combo")(gui::tr("Scale"), v["scale"], list(scales), "command"_a = changed);
        // Views.
        Obj views = labelframe(parent, gui::N_("Views"), 8);
        Obj boxes = ttk().attr("Frame")(views, "style"_a = "Panel.TFrame");
        boxes.attr("pack")("fill"_a = "x");
        Obj by = views_by_name(spec);
        // Three to a row, all as wide as the longest name so that they line up in columns (the
        // scrolling frame gives the grid fewer columns when the inspector is narrower). The
        // width counts in widths of "0": the names are measured, since a Chinese or Japanese
        // character is about two of them.
        long long chars = 0;
        Obj named = ttk().attr("Style")(boxes).attr("lookup")("TCheckbutton", "font");
        Obj font = gui::measuring_font(boxes, named);
        // At least 1, because the width calculation below divides by it.
        const long long zero = std::max(1LL, font.attr("measure")("0").as<long long>());
        for (auto& [name, label] : items(module().attr("VIEW_LABEL"))) {
          Obj shown = str(gui::tr("view", label.as<std::string>().c_str()));
          // Takes the larger of the character count and the measured width in zeros, rounded up:
          // 100 pixels with a 7-pixel zero give (100 + 6) / 7 = 15. The extra 1 in the
          // checkbutton's width is slack on top.
          chars = std::max<long long>(chars, std::max<long long>(shown.len(), (font.attr("measure")(shown).as<long long>() + zero - 1) / zero));
        }
        long long i = 0;
        for (auto& [name, label] : items(module().attr("VIEW_LABEL"))) {
          std::string key = "view_" + name.as<std::string>();
          // A view is ticked when the settings hold an entry for it, whether a bare name or a
          // dict.
          v.set_item(key, var("BooleanVar", self, boolean(by.contains(name))));
          ttk().attr("Checkbutton")(boxes, "text"_a = gui::tr("view", label.as<std::string>().c_str()),
                                    "variable"_a = v[key.c_str()], "command"_a = changed, "width"_a = chars + 1)
              .attr("grid")("row"_a = i / 3, "column"_a = i % 3, "sticky"_a = "w",
                            "padx"_a = tuple({integer(0), integer(10)}));
          ++i;
        }
        Obj front = get(by, "front", none());
        // A bare "front" carries no options, so the dict check must come before the flag is looked
        // up.
        v.set_item("half_front", var("BooleanVar", self, boolean(PyDict_Check(front.get()) && flag(front, "half_section"))));
        Obj opts = W.attr("Form")(views, "label_width"_a = 18).attr("pack")("pady"_a = tuple({integer(4), integer(0)}));
        opts.attr("check")(gui::tr("Front view as a half section"), v["half_front"],
                           "tip"_a = gui::tr("The quarter nearest you above the middle is cut away and hatched, as "
                                             "for parts turned on a lathe"),
                           "command"_a = changed);
        // Where the half section splits the view: on the part's axis or the view's line of
        // symmetry by itself, or along the line placed here.
        Obj fe = PyDict_Check(front.get()) ? front : dict();
        Obj axis = get(fe, "axis", none());
        std::vector<Obj> split_labels;
        Obj split_label;
        for (const auto& [key, label] : kSplits) {
          split_labels.push_back(str(gui::tr(label)));
          // An axis other than "v" or "h", or none, counts as automatic. One of the three labels
          // therefore always matches, and split_label is never null when the variable is made from
          // it.
          if ((key == nullptr && !(equals(axis, "v") || equals(axis, "h"))) || (key && equals(axis, key)))
            split_label = split_labels.back();
        }
        v.set_item("half_axis", var("StringVar", self, split_label));
        opts.attr("combo")(gui::tr("Half-section split"), v["half_axis"], list(split_labels), "command"_a = changed);
        v.set_item("half_at", var("StringVar", self, str("")));
        Obj at_entry = opts.attr("entry")(gui::tr("Split at"), v["half_at"], "unit"_a = "length",
                                          "tip"_a = gui::tr("Left blank, the half section splits on the part's own axis, "
                                                            "or on the view's line of symmetry"));
        Obj at = get(fe, "at", none());
        // The field starts blank and is filled only from a stored position, since blank is what
        // stands for the automatic split. set_si writes the value that save_split reads back with
        // value_si.
        if (!at.is_none()) W.attr("set_si")(v["half_at"], at);
        // Typing alone commits nothing; the position takes effect on Return or when the field
        // loses the focus.
        gui::bind(at_entry, "<Return>", changed, false);
        gui::bind(at_entry, "<FocusOut>", changed, false);
        const std::pair<const char*, const char*> kOptions[] = {{"hidden", gui::N_("Hidden lines (dashed)")},
                                                                {"centre_lines", gui::N_("Centre lines")},
                                                                {"auto_dims", gui::N_("Overall sizes and hole diameters")}};
        for (auto& [key, label] : kOptions) {
          // An option missing from the settings counts as on. The keys are the three that
          // save_spec copies back, so a new option has to be added in both places.
          v.set_item(key, var("BooleanVar", self, boolean(get(spec, key, true_()).truthy())));
          opts.attr("check")(gui::tr(label), v[key], "command"_a = changed);
        }
        Obj hint = ttk().attr("Frame")(views, "style"_a = "Panel.TFrame");
        hint.attr("pack")("fill"_a = "x", "pady"_a = tuple({integer(4), integer(0)}));
        gui::widgets()
            .attr("wrap_label")(ttk().attr("Label")(hint, "text"_a = gui::tr("Drag a view on the sheet to move it."),
                                                    "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(220),
                                                    "justify"_a = "left"))
            .attr("pack")("side"_a = "left");
        if (get(spec, "moves", none()).truthy())
          button(hint, gui::N_("Reset positions"), self.attr("reset_moves")).attr("pack")("side"_a = "right");
        // Title block.
        Obj tform = W.attr("Form")(labelframe(parent, gui::N_("Title block"), 8), "label_width"_a = 18).attr("pack")();
        Obj title = spec["title"];
        for (const Obj& pair : to_vector(module().attr("TITLE_FIELDS"))) {
          std::string key = "t_" + pair[0].as<std::string>();
          Obj value = get(title, pair[0].as<std::string>().c_str(), none());
          // A missing value becomes a blank field instead of the text "None".
          v.set_item(key, var("StringVar", self, value.is_none() ? str("") : builtin("str")(value)));
          Obj entry = tform.attr("entry")(gui::tr(pair[1].as<std::string>().c_str()), v[key.c_str()], "width"_a = 22);
          gui::bind(entry, "<Return>", changed, false);
          // Leaving a field goes through _title_left, which compares first, so tabbing through
          // unchanged fields does not call changed. Return calls changed directly.
          gui::bind(entry, "<FocusOut>", self.attr("_title_left"), false);
        }
        // Notes.
        Obj nf = labelframe(parent, gui::N_("Notes (one per line)"), 8);
        Obj notes = tk().attr("Text")(nf, "height"_a = 5, "width"_a = 40, "wrap"_a = "none", "relief"_a = "flat",
                                      "font"_a = "TkDefaultFont");
        W.attr("style_text")(notes);
        // Notes that are missing, None or empty all give a blank field; otherwise each note takes
        // one line, the form save_spec splits again.
        notes.attr("insert")("1.0", str("\n").attr("join")(builtin("list")(get(spec, "notes", list()).truthy()
                                                                            ? get(spec, "notes", list())
                                                                            : list())));
        notes.attr("pack")("fill"_a = "x");
        gui::bind(notes, "<FocusOut>", call_method(self, "_notes_left"), false);
        // save_spec reads the notes from this attribute, not from v, because a text widget has no
        // Tk variable.
        self.setattr("notes", notes);
        build_lists(self, parent);
        // Remembered so that remove can rebuild the panel in the same place.
        self.setattr("panel_parent", parent);
        return none();
      },
      "Builds the drawing-settings panel afresh in parent from the drawing settings.");
  c.def(
      "_notes_left", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), spec = self.attr("spec");
        // A missing key, None and an empty list all become an empty list here, so they compare as
        // equal and do not count as a change. The copy also keeps the old lines apart from what
        // save_spec stores.
        Obj before = builtin("list")(get(spec, "notes", none()).truthy() ? get(spec, "notes", none()) : list());
        self.attr("save_spec")();
        Obj after = builtin("list")(get(spec, "notes", none()).truthy() ? get(spec, "notes", none()) : list());
        if (!(after == before)) self.attr("changed")();
        return none();
      },
      "Commits the notes when they changed.");
  c.def(
      "_title_left", "self, e=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), settings = self.attr("spec");
        // Compares the title as JSON text because save_spec writes into the same dict: a kept
        // reference would show the new values on both sides. Sorted keys keep the order of the
        // fields out of the comparison.
        auto title_key = [&] { return json_dumps(get(settings, "title", none()), JsonText{.sort_keys = true}); };
        const std::string before = title_key();
        self.attr("save_spec")();
        if (title_key() != before) self.attr("changed")();
        return none();
      },
      "Commits the title block when it changed.");
  c.def(
      "remove", "self, what, i",
      [](Args& a) -> Obj {
        Obj self = a.self(), spec = self.attr("spec"), what = a["what"];
        Obj entries = spec[what];
        // Fetched before the deletion, as its label is needed afterwards to find its stored
        // position.
        Obj gone = entries[a["i"]];
        entries.del_item(a["i"]);
        // A later section or detail given the same letter starts where the layout puts it.
        Obj moves = get(spec, "moves", none());
        if (PyDict_Check(moves.get()) && PyDict_Check(gone.get()) && (equals(what, "sections") || equals(what, "details"))) {
          // Positions are keyed by kind and label: section "A" is "sec_A" and detail "B" is
          // "det_B". Dimensions are left out by the condition above.
          Obj name = str(equals(what, "sections") ? "sec_" : "det_").attr("__add__")(builtin("str")(get(gone, "label", str(""))));
          if (moves.contains(name)) moves.del_item(name);
        }
        self.setattr("_sel", none());
        gui::AppRef::of(self).changed();
        // The remaining rows still hold their old indices, so the panel is rebuilt from the
        // shortened list. This comes before update_sheet, which reads the panel's fields back
        // through save_spec when it starts a layout.
        if (self.hasattr("panel_parent")) self.attr("build_panel")(self.attr("panel_parent"));
        self.attr("update_sheet")();
        return none();
      },
      "Removes entry i of the settings' list what (\"sections\", \"details\" or \"dims\").");
}

}  // namespace kx::drafting
