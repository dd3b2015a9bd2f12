// PropertyPanel, the settings of one feature in the inspector beside the graphics area, with
// OK and Cancel. This file holds the panel's state, the addressing of the feature's sketches,
// the frame that build() lays out and the field builders every kind uses; the kinds' fields,
// reading, picking and the preview are added by the files named after them. The panel
// changes nothing but the feature record it was given.
#include "property_panel.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design::panel {

// Translates the message at the moment it is thrown. Run inside value_error_of, the refusal comes
// back as text to show instead of leaving the panel as an exception.
void refuse(const char* text) { throw ValueError(gui::tr(text)); }

// Runs `body` and returns the message of a ValueError, or nothing when it succeeds. Other errors
// pass through. What the body changed before it failed stays changed, so callers set their
// fallback values beforehand.
std::optional<Obj> value_error_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const error_already_set&) {
    // The error came from a Python call. A null result means it is not a ValueError, and it is
    // thrown on unchanged.
    Obj err = take_error_if(PyExc_ValueError);
    if (err.is_null()) throw;
    return str(gui::error_text(err));
  } catch (const Exception& e) {
    // Errors thrown on the C++ side carry their Python type, so subclasses of ValueError are
    // caught here too, as in a Python except clause.
    if (!PyObject_IsSubclass(e.type.get(), PyExc_ValueError)) throw;
    return str(gui::caught_text());
  }
  return std::nullopt;
}

// A whole number is not a float here: 3 gives false and 3.0 gives true. Callers use this to tell a
// parsed field from one without a number.
bool is_float(const Obj& x) { return x.isinstance(builtin("float")); }

// Returns nothing for values that are not floats and for nan and the infinities, so a caller that
// gets a number can calculate with it.
std::optional<double> finite(const Obj& x) {
  if (!is_float(x)) return std::nullopt;
  double d = x.as<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

Obj root_of(const Obj& self) { return gui::AppRef::of(self).root(); }

// Tkinter removes a variable from Tk when its Python object is collected. The callers therefore
// keep the result in `v` or in a list on the panel for as long as the field is shown.
Obj string_var(const Obj& self, const Obj& value) { return K().attr("StringVar")(root_of(self), "value"_a = value); }

// Changes the disabled flag alone; other ttk states such as readonly stay as they are.
void enable(const Obj& widget, bool on) { widget.attr("state")(list({str(on ? "!disabled" : "disabled")})); }

// Ignores whatever arguments the trace or the widget passes, so one handler serves both. It holds
// a reference to the panel, which lives at least as long as the callback.
Obj later(const Obj& self) {
  return gui::callable([self](const std::vector<Obj>&) { return self.attr("preview_later")(); }, "preview_later");
}

// Compares identity, not equality: true only while the workspace's `prop` is this very panel. A
// workspace without `prop` counts as showing none.
bool current(const Obj& self) {
  Obj prop = self.attr("ws").attr_or("prop", none());
  return prop.get() == self.get();
}

namespace {

Obj num_text_of(const Obj& value) {
  // None, zero and empty text all become 0.0, so a field whose stored value is none opens as zero
  // instead of failing in float().
  Obj x = value.is_none() || !value.truthy() ? floating(0.0) : builtin("float")(value);
  return W().attr("num_text")(x);
}

// The index N of a key "sections.N", or -1 for another key.
long long section_index(const std::string& key) {
  // The prefix "sections." is nine characters long, so "sections.12" gives 12. The rest must begin
  // with a number, or stoll throws.
  if (key.rfind("sections.", 0) != 0) return -1;
  return std::stoll(key.substr(9));
}

void known_key(const Obj& self, const Obj& key) {
  // This also keeps section numbers in range. For a loft with two sections only "sections.0" and
  // "sections.1" are listed, so "sections.2" and "sections.-1" raise KeyError before any indexing.
  if (!self.attr("sketch_keys")().contains(key)) throw KeyError(key);
}

Obj image(const Obj& self, const Obj& name) { return gui::AppRef::of(self).icons().attr("get")(name); }

// A field's watcher: every later write of the variable asks for a preview.
void watch(const Obj& self, const Obj& var) {
  gui::trace(var, "write", gui::callable([self](const std::vector<Obj>&) { return self.attr("preview_later")(); },
                                         "field_changed"));
}

// The change handler of a choice or check field: the command, then a preview later.
Obj changed(const Obj& self, const Obj& command) {
  return gui::callable(
      [self, command](const std::vector<Obj>&) -> Obj {
        // The command goes first because it may change other fields, as _op_switched sets the
        // direction and _hole_enable the sizes. The preview asked for afterwards then covers those
        // changes too.
        if (!command.is_none()) command();
        return self.attr("preview_later")();
      },
      "choice_changed");
}

Obj entry_field(const Obj& self, const Obj& form, const Obj& key, const Obj& label, const Obj& value, const Obj& unit,
                const Obj& tip) {
  // The variable is stored in `v` under the field's key, which is how other methods reach it. The
  // watcher is attached last, so nothing done while the entry is being made asks for a preview.
  Obj var = string_var(self, num_text_of(value));
  self.attr("v").set_item(key, var);
  Obj e = form.attr("entry")(label, var, unit, tip);
  watch(self, var);
  return e;
}

}  // namespace

void add_panel_frame(Class& c) {
  c.def("__init__", "self, ws, f, index, new", [](Args& a) -> Obj {
    Obj self = a.self(), ws = a["ws"], f = a["f"];
    self.setattr("ws", ws);
    self.setattr("app", gui::AppRef::of(ws));
    self.setattr("f", f);
    // A missing or none params is replaced inside the feature record, so `q` is the record's own
    // dictionary and a write to it changes the feature directly.
    if (!f.contains("params") || get(f, "params").is_none()) f.set_item("params", dict());
    self.setattr("q", f["params"]);
    self.setattr("index", a["index"]);
    self.setattr("new", boolean(a["new"].truthy()));
    // `v` maps a field's key to its Tk variable. `widgets` maps keys to the entries that get
    // enabled or disabled, and also holds the (key, label) pairs of choices under "<key>_choices".
    self.setattr("v", dict());
    self.setattr("widgets", dict());
    self.setattr("_preview_job", none());
    self.setattr("mesh_before", none());
    self.setattr("picked", list());
    // Members the kinds' fields fill in.
    self.setattr("pick_what", none());
    self.setattr("pick_label", none());
    self.setattr("hole_note", none());
    self.setattr("pts", list());
    self.setattr("dirs", list());
    self.setattr("centre", list());
    self.setattr("axis", list());
    self.setattr("p3", list());
    // The preview's requests: numbered; one build at a time, the newest waiting one next.
    self.setattr("_request", 0);
    self.setattr("_building", false_());
    self.setattr("_waiting", none());
    // True while the view shows the part with the feature instead of the pick view.
    self.setattr("_full_shown", false_());
    // The reference plane "On a face ..." added for this panel (removed again on Cancel).
    self.setattr("_added_planes", list());
    return none();
  });
  c.def(
      "sketch_keys", "self",
      [](Args& a) -> Obj {
        // get_sketch and set_sketch accept only keys from this list, so a new kind with sketches
        // has to be added here. A kind without sketches returns an empty list, and every key is
        // then refused.
        Obj self = a.self(), kind = get(self.attr("f"), "kind", str("")), q = self.attr("q");
        if (equals(kind, "sweep")) return list({str("sketch"), str("path")});
        if (equals(kind, "loft")) {
          Obj out = list();
          // Missing or none sections give no keys. Two sections give "sections.0" and
          // "sections.1".
          Obj sections = get(q, "sections", list());
          if (sections.is_none()) return out;
          for (Py_ssize_t i = 0; i < sections.len(); ++i) append(out, str("sections." + std::to_string(i)));
          return out;
        }
        for (const char* k : {"extrude", "revolve", "rib", "hole"})
          if (equals(kind, k)) return list({str("sketch")});
        return list();
      },
      "The keys of the feature's sketches, in row order.");
  c.def(
      "get_sketch", "self, key",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = a["key"];
        // Checked before the key is parsed, so the section number used below is known to be in the
        // list.
        known_key(self, key);
        long long n = section_index(key.as<std::string>());
        if (n >= 0) return self.attr("q")["sections"][n];
        return self.attr("q").item(key);
      },
      "The sketch record stored under `key` (the record itself, not a copy).");
  c.def(
      "set_sketch", "self, key, sk",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = a["key"];
        known_key(self, key);
        long long n = section_index(key.as<std::string>());
        // Since known_key admits only numbers below the list's length, this replaces a section and
        // does not lengthen the list; add_section does that.
        if (n >= 0) {
          Obj sections = self.attr("q")["sections"];
          sections.item(integer(n));
          sections.set_item(integer(n), a["sk"]);
        } else {
          self.attr("q").set_item(key, a["sk"]);
        }
        return none();
      },
      "Puts the sketch record `sk` under `key`.");
  c.def(
      "sketch_title", "self, key",
      [](Args& a) -> Obj {
        Obj self = a.self(), f = self.attr("f");
        Obj name = get(f, "name", str(""));
        if (name.is_none()) name = str("");
        std::string key = a["key"].as<std::string>();
        // The key is not checked against sketch_keys here, so a title can also be made for a key
        // the feature does not hold.
        long long n = section_index(key);
        if (key == "path") return gui::tr("Path of '{name}'", "name"_a = name);
        // Keys count from 0 and titles from 1: "sections.0" becomes Section 1, matching the row
        // labels of the loft.
        if (n >= 0) return gui::tr("Section {n} of '{name}'", "n"_a = n + 1, "name"_a = name);
        // The path has been dealt with above, so what remains of a sweep is its profile.
        if (equals(get(f, "kind", str("")), "sweep"))
          return gui::tr("Profile of '{name}'", "name"_a = name);
        return gui::tr("Sketch of '{name}'", "name"_a = name);
      },
      "The sketch's title in the sketch editor and in messages.");
  c.def(
      "build", "self, parent",
      [](Args& a) -> Obj {
        Obj self = a.self(), parent = a["parent"], f = self.attr("f");
        Obj kind = get(f, "kind", str(""));
        Obj head = T().attr("Frame")(parent, "style"_a = "Panel.TFrame");
        head.attr("pack")("fill"_a = "x");
        Obj icon = image(self, this_mod().attr("feature_icon")(f));
        // A kind without an entry in KIND_LABEL is shown by its own key.
        Obj label = add(str(" "), gui::tr(get(this_mod().attr("KIND_LABEL"), kind.as<std::string>().c_str(), kind)));
        Obj heading = T().attr("Label")(head, "text"_a = label, "style"_a = "Heading.TLabel");
        if (!icon.is_none()) heading.attr("configure")("image"_a = icon, "compound"_a = "left");
        Obj Tooltip = W().attr("Tooltip");
        // The two buttons carry only an icon, with the words in their tooltips, and takefocus
        // keeps them out of the Tab order so that Tab moves between the fields.
        Obj cancel = T().attr("Button")(head, "style"_a = "Tool.TButton", "command"_a = method_action(self, "cancel"),
                                        "takefocus"_a = false_());
        Obj ok = T().attr("Button")(head, "style"_a = "Tool.TButton", "command"_a = method_action(self, "ok"),
                                    "takefocus"_a = false_());
        Obj no = image(self, str("cancel")), yes = image(self, str("ok"));
        if (!no.is_none()) cancel.attr("configure")("image"_a = no);
        if (!yes.is_none()) ok.attr("configure")("image"_a = yes);
        // Of the widgets packed to the right, the first one goes outermost, so Cancel sits at the
        // edge with OK to its left.
        cancel.attr("pack")("side"_a = "right");
        ok.attr("pack")("side"_a = "right", "padx"_a = pad(0, 2));
        // Packed after the buttons: a long name of the kind gives way (it wraps) rather than
        // pushing OK out of the panel.
        heading.attr("pack")("side"_a = "left");
        Tooltip(cancel, str(gui::tr("Cancel (Esc)")));
        Tooltip(ok, str(gui::tr("OK: keep the feature")));
        self.setattr("_ok_button", ok);
        self.setattr("_cancel_button", cancel);
        Obj msg = T().attr("Label")(parent, "text"_a = "", "style"_a = "Bad.TLabel", "wraplength"_a = gui::px(330),
                                    "justify"_a = "left");
        msg.attr("pack")("anchor"_a = "w", "fill"_a = "x", "pady"_a = pad(4, 0));
        // Wrapped within the panel, which at a large interface size is narrower than 330 px.
        // Only a new width is followed: the scrolling frame's fitter then takes off what the
        // label's padding adds, which changes the label's height but not its width (following
        // every <Configure> would undo the fitter's narrowing, and the two would take turns for
        // ever).
        msg.attr("bind")("<Configure>", gui::callable(
                                            [](const std::vector<Obj>& e) -> Obj {
                                              // Tk reports a width of 1 for a widget that is not
                                              // laid out yet; wrapping to that would break the
                                              // message into single letters.
                                              const long long w = e[0].attr("width").as<long long>();
                                              Obj label = e[0].attr("widget");
                                              if (w <= 1 || label.attr_or("_kx_fit_width", integer(0)).as<long long>() == w)
                                                return none();
                                              // Noted before the wrap length is set, so that a
                                              // <Configure> event with the same width, caused by
                                              // the new wrapping, returns at once.
                                              label.setattr("_kx_fit_width", integer(w));
                                              gui::set_wrap_length(label, std::min<long long>(w, gui::px(330)));
                                              return none();
                                            },
                                            "fit_message"));
        self.setattr("msg", msg);
        // The result of pack is used as the form, so Form's pack has to return the form itself;
        // Tk's own pack returns nothing.
        Obj form = W().attr("Form")(parent, 20).attr("pack")("pady"_a = pad(4, 0));
        self.setattr("form", form);
        Obj name = get(f, "name", str(""));
        // Made without the watcher the other fields get, because the name has no effect on the
        // shape.
        Obj var = string_var(self, name.is_none() ? str("") : name);
        self.attr("v").set_item("name", var);
        form.attr("entry")(str(gui::tr("Name")), var, "", "", 24);
        // The kind picks the method by name: "hole" calls _fields_hole. A new kind needs a method
        // named this way, or the lookup fails here with the panel half laid out.
        self.attr(("_fields_" + kind.as<std::string>()).c_str())(parent, form);
        T().attr("Button")(parent, "text"_a = str(gui::tr("Preview")),
                           "command"_a = method_action(self, "preview", {true_()}))
            .attr("pack")("anchor"_a = "w", "pady"_a = pad(10, 0));
        // Asked for once all fields exist, so the first preview finds every variable the kind
        // needs.
        self.attr("preview_later")(10);
        return none();
      },
      "Lays the panel out in `parent` (the inspector's inner frame); may be called again.");
  c.def(
      "_choice", "self, form, key, label, choices, value, command=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = a["key"], value = a["value"];
        Obj pairs = list(), labels = list();
        // Labels are translated once here, and the same translated text goes into both the pairs
        // and the list, so _chosen can match them exactly.
        for (const Obj& row : to_vector(a["choices"])) {
          std::vector<Obj> kl = gui::unpack(row, 2);
          Obj shown = gui::tr(kl[1]);
          append(pairs, tuple({kl[0], shown}));
          append(labels, shown);
        }
        // The first choice is shown when `value` matches no key, so `choices` must hold at least
        // one row.
        Obj text = pairs[0][1];
        for (const Obj& p : to_vector(pairs))
          if (p[0] == value) {
            text = p[1];
            break;
          }
        Obj var = string_var(self, text);
        self.attr("v").set_item(key, var);
        // For the key "mode" the pairs are stored under "mode_choices", and _chosen builds the
        // same name to find them.
        self.attr("widgets").set_item(add(key, str("_choices")), pairs);
        return a["form"].attr("combo")(a["label"], var, labels, "", changed(self, a["command"]));
      },
      "A drop-down list of (key, label) choices showing the label of `value`.");
  c.def(
      "_chosen", "self, key",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = a["key"];
        Obj pairs = self.attr("widgets")[add(key, str("_choices"))];
        Obj text = self.attr("v")[key].attr("get")();
        // The field holds only the label, so the key is found by comparing texts. Two choices with
        // the same label could not be told apart: the first would win.
        for (const Obj& p : to_vector(pairs))
          if (p[1] == text) return p[0];
        return pairs[0][0];
      },
      "The key of the choice the field shows (the first key when it shows none).");
  c.def(
      "_length", "self, form, key, label, value, tip=''",
      [](Args& a) { return entry_field(a.self(), a["form"], a["key"], a["label"], a["value"], str("length"), a["tip"]); },
      "A length entry shown in the display unit of length.");
  c.def(
      "_number", "self, form, key, label, value, unit='', tip=''",
      [](Args& a) { return entry_field(a.self(), a["form"], a["key"], a["label"], a["value"], a["unit"], a["tip"]); },
      "A number entry with an optional unit text.");
  c.def(
      "_check", "self, form, key, label, value, tip='', command=None",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // None and 0 count as unchecked, so a value stored as none opens as an empty box.
        Obj var = K().attr("BooleanVar")(root_of(self), "value"_a = boolean(a["value"].truthy()));
        self.attr("v").set_item(a["key"], var);
        return a["form"].attr("check")(a["label"], var, a["tip"], changed(self, a["command"]));
      },
      "A check box.");
  c.def(
      "_ops", "self, form, allowed=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), allowed = a["allowed"], rows = list();
        // `allowed` narrows the list while keeping its order; none offers every operation.
        for (const Obj& row : to_vector(this_mod().attr("OPS")))
          if (allowed.is_none() || allowed.contains(row[0])) append(rows, row);
        // The operation is read from the feature record itself, beside its name and kind, and not
        // from the params like the other fields.
        Obj op = get(self.attr("f"), "op", str("add"));
        self.attr("_choice")(a["form"], "op", str(gui::tr("Operation")), rows, op, method_action(self, "_op_switched"));
        return none();
      },
      "The operation field.");
  c.def(
      "_op_switched", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), v = self.attr("v");
        // Only a new extrusion is adjusted. For an existing feature the direction is part of what
        // the user has already settled, and switching the operation must not turn it round.
        if (!self.attr("new").truthy() || !equals(get(self.attr("f"), "kind", str("")), "extrude")) return none();
        if (!equals(self.attr("_chosen")("op"), "cut") || !v.contains("reverse")) return none();
        // A new cut starts in the direction that goes into the part.
        Obj r = entering_reverse(self.attr("ws").attr("feats"), self.attr("index").as<long long>(), str("extrude"),
                                 self.attr("get_sketch")("sketch"));
        // None leaves the check box as it is. Setting the variable from code does not run the
        // box's own command; the preview comes from the handler of the operation field, which runs
        // this method first.
        if (!r.is_none()) v.item("reverse").attr("set")(r);
        return none();
      },
      "The operation of a new sketch feature became a cut: its direction is set to go into the part.");
}

}  // namespace kx::design::panel

namespace kx::design {

void add_property_panel(Module& m) {
  // All the add_panel functions add methods to this one class. The methods call each other by name
  // through `self`, so one group can use another's whichever was added first, but finish() must
  // come after them all.
  Class c(m, "PropertyPanel", {}, "The settings of one feature beside the graphics area, with OK and Cancel.");
  panel::add_panel_frame(c);
  panel::add_panel_sketch_rows(c);
  panel::add_panel_solids(c);
  panel::add_panel_hole(c);
  panel::add_panel_picking(c);
  panel::add_panel_copies(c);
  panel::add_panel_references(c);
  panel::add_panel_read(c);
  panel::add_panel_preview(c);
  c.finish();
}

}  // namespace kx::design
