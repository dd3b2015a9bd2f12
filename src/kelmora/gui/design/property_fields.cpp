// The fields of each feature kind in the property panel, with the rules that enable them:
// sketched solids (extrusion, revolution, sweep, loft, rib), the hole tool and its note of
// standard sizes, patterns and mirrors, reference planes and axes. Fields start from the
// feature's params, or from the kind's start value when a key is missing.
#include <cmath>

#include "kx_parity.hpp"
#include "property_panel.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design::panel {
namespace {

// The params value under key (none included), or the start value when the key is missing.
Obj stored(const Obj& self, const char* key, Obj fallback) {
  // The fallback is only handed back, not written into q, so laying out a field does not add its
  // key to the feature's params.
  Obj q = self.attr("q");
  return q.contains(key) ? q[key] : fallback;
}
// The same with none counting as missing, for values that must be numbers or lists.
Obj stored_or(const Obj& self, const char* key, Obj fallback) {
  // With p1 stored as none, stored() returns that none and this returns the fallback, so fl() and
  // to_vector() in the callers get a value they can work on.
  Obj x = stored(self, key, fallback);
  return x.is_none() ? fallback : x;
}

// Python's own float(): whole numbers become floats, while none raises TypeError. That is why
// callers take the value through stored_or or test it for none first.
Obj fl(const Obj& x) { return builtin("float")(x); }

// Gives the stored key of a choice, not the translated label on screen, so comparisons such as
// "blind" hold in every language. The field must already have been made by _choice, because
// _chosen reads its variable and its list of pairs.
Obj chosen(const Obj& self, const char* key) { return self.attr("_chosen")(key); }

// Takes the untranslated text, which callers mark with N_, and translates it here.
Obj note(const Obj& parent, const char* text) {
  Obj l = T().attr("Label")(parent, "text"_a = str(gui::tr(text)), "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(330),
                            "justify"_a = "left");
  l.attr("pack")("anchor"_a = "w", "pady"_a = pad(6, 0));
  return gui::widgets().attr("wrap_label")(l);
}

// Text variables holding num_text of the floats of params `keys`, with their fallbacks.
Obj point_vars(const Obj& self, std::initializer_list<std::pair<const char*, double>> keys) {
  // The variables come out in the order of `keys`, and callers rely on it: a revolution takes
  // items 0 and 1 as its first axis point and items 2 and 3 as its second.
  Obj out = list();
  for (const auto& [key, fallback] : keys)
    append(out, string_var(self, W().attr("num_text")(fl(stored_or(self, key, floating(fallback))))));
  return out;
}

// The labels stay untranslated here, because _choice translates every label it is given.
Obj choices(std::initializer_list<std::pair<const char*, const char*>> rows) {
  Obj out = list();
  for (const auto& [k, l] : rows) append(out, tuple({str(k), str(l)}));
  return out;
}

// Accepts none and an empty list as nothing to switch, so callers may pass the result of a lookup
// for a row that was not laid out.
void enable_all(const Obj& entries, bool on) {
  if (entries.is_none()) return;
  for (const Obj& e : to_vector(entries)) enable(e, on);
}

// The three point rows of a plane or the two of an axis; p3 holds their variables.
void point_rows(const Obj& self, const Obj& form, int rows, bool keep) {
  // These tables have three entries, so `rows` must not exceed 3.
  static const char* const kKeys[] = {"p1", "p2", "p3"};
  static const char* const kLabels[] = {N_("Point 1"), N_("Point 2"), N_("Point 3")};
  // A fresh list replaces the old one on every layout. Without it, building the panel again would
  // add the new variables behind those of the previous fields.
  Obj p3 = list();
  self.setattr("p3", p3);
  for (int i = 0; i < rows; ++i) {
    // A missing or none point starts at 0, 0, 0. The row gets one variable for each number in the
    // stored list, so a point is expected to hold three.
    Obj pt = stored_or(self, kKeys[i], list({floating(0), floating(0), floating(0)}));
    Obj vars = list();
    for (const Obj& x : to_vector(pt)) append(vars, string_var(self, W().attr("num_text")(fl(x))));
    append(p3, vars);
    Obj entries = form.attr("vector")(str(gui::tr(kLabels[i])), vars, "length");
    // The plane keeps its entries under p1 to p3 so that _plane_enable can switch them. The axis
    // passes false because its two points always apply.
    if (keep) self.attr("widgets").set_item(kKeys[i], entries);
  }
}

}  // namespace

void add_panel_solids(Class& c) {
  // build() finds this method by name, from "_fields_" and the feature's kind. The labelled fields
  // go into `form`, the sketch row into `parent` itself.
  c.def("_fields_extrude", "self, parent, form", [](Args& a) -> Obj {
    Obj self = a.self(), form = a["form"], w = self.attr("widgets");
    self.attr("_ops")(form);
    // _enable runs as the command of this choice, so it follows later changes by the user; the
    // call at the end of the method covers the value shown at the start.
    self.attr("_choice")(form, "mode", str(gui::tr("End condition")), this_mod().attr("MODES"),
                         stored(self, "mode", str("blind")), method_action(self, "_enable"));
    // Depth and direction are kept in `widgets` because _enable switches them by the end
    // condition. The draft fields below are not kept, as they apply to every end condition.
    w.set_item("depth", self.attr("_length")(form, "depth", str(gui::tr("Depth")), stored(self, "depth", floating(0.01))));
    w.set_item("reverse", self.attr("_check")(form, "reverse", str(gui::tr("Reverse direction")), stored(self, "reverse", false_())));
    self.attr("_number")(form, "draft", str(gui::tr("Draft angle")), stored(self, "draft", floating(0.0)), str(gui::tr("degrees")),
                         str(gui::tr("0 for straight sides; the sides lean in by this angle (out with the box below)")));
    self.attr("_check")(form, "draft_out", str(gui::tr("Draft outward")), stored(self, "draft_out", false_()));
    self.attr("_sketch_row")(a["parent"], "sketch", str(gui::tr("Sketch")));
    // Has to come after depth and reverse are stored in `widgets`: _enable skips a field it does
    // not find there, and the panel would open with both enabled whatever the mode.
    self.attr("_enable")();
    return none();
  });
  c.def("_fields_revolve", "self, parent, form", [](Args& a) -> Obj {
    Obj self = a.self(), form = a["form"];
    self.attr("_ops")(form);
    self.attr("_choice")(form, "axis", str(gui::tr("Axis")), this_mod().attr("AXES"), stored(self, "axis", str("v")),
                         method_action(self, "_enable"));
    // The start values describe an axis from (0, 0) to (0, 1), along v. A second point equal to
    // the first would give no direction.
    Obj pts = point_vars(self, {{"u1", 0}, {"v1", 0}, {"u2", 0}, {"v2", 1}});
    self.setattr("pts", pts);
    Obj e1 = form.attr("vector")(str(gui::tr("Axis point 1 (u, v)")), list({pts[0], pts[1]}), "length");
    Obj e2 = form.attr("vector")(str(gui::tr("Axis point 2 (u, v)")), list({pts[2], pts[3]}), "length");
    // The entries of both points are joined into one list, so _enable switches all four with a
    // single call.
    self.attr("widgets").set_item("pts", add(e1, e2));
    // These variables come from point_vars, not from _length or _number, so nothing watches them
    // yet. Each gets its own trace here, or typing a coordinate would not ask for a new preview.
    for (const Obj& var : to_vector(pts)) gui::trace(var, "write", later(self));
    self.attr("_number")(form, "angle", str(gui::tr("Angle (degrees)")), stored(self, "angle", floating(360.0)));
    self.attr("_sketch_row")(a["parent"], "sketch", str(gui::tr("Sketch")));
    self.attr("_enable")();
    return none();
  });
  // The row keys "sketch" and "path" must match those sketch_keys lists for a sweep, since
  // get_sketch and set_sketch refuse other keys.
  c.def("_fields_sweep", "self, parent, form", [](Args& a) -> Obj {
    Obj self = a.self(), parent = a["parent"];
    self.attr("_ops")(a["form"]);
    self.attr("_sketch_row")(parent, "sketch", str(gui::tr("Profile (a closed sketch)")));
    self.attr("_sketch_row")(parent, "path", str(gui::tr("Path (an open or closed chain)")), true_());
    note(parent, N_("Draw the path on a plane that crosses the profile, starting in the profile."));
    return none();
  });
  c.def("_fields_loft", "self, parent, form", [](Args& a) -> Obj {
    Obj self = a.self(), parent = a["parent"], form = a["form"];
    self.attr("_ops")(form);
    self.attr("_check")(form, "ruled", str(gui::tr("Straight (ruled) sides")), stored(self, "ruled", false_()),
                        str(gui::tr("Flat sides between the sections; off: a smooth blend through them")));
    // Missing or none sections count as an empty list, which gives no rows but still the two
    // buttons. Row keys count from 0 and labels from 1: "sections.0" is shown as Section 1.
    Obj sections = stored_or(self, "sections", list());
    for (Py_ssize_t i = 0; i < sections.len(); ++i)
      self.attr("_sketch_row")(parent, str("sections." + std::to_string(i)),
                               gui::tr("Section {n}", "n"_a = i + 1));
    // The section rows are fixed once this method has run, so the commands of both buttons change
    // the list and then have the whole panel laid out again.
    Obj bar = T().attr("Frame")(parent, "style"_a = "Panel.TFrame");
    bar.attr("pack")("fill"_a = "x", "pady"_a = pad(6, 0));
    T().attr("Button")(bar, "text"_a = str(gui::tr("Add section")), "command"_a = method_action(self, "add_section"))
        .attr("pack")("side"_a = "left");
    T().attr("Button")(bar, "text"_a = str(gui::tr("Remove the last")), "command"_a = method_action(self, "remove_section"))
        .attr("pack")("side"_a = "left", "padx"_a = pad(4, 0));
    return none();
  });
  // A rib calls neither _ops nor _enable: it offers no choice of operation, and all its fields
  // apply for every side and direction.
  c.def("_fields_rib", "self, parent, form", [](Args& a) -> Obj {
    Obj self = a.self(), parent = a["parent"], form = a["form"];
    self.attr("_length")(form, "thickness", str(gui::tr("Thickness")), stored(self, "thickness", floating(0.002)));
    self.attr("_choice")(form, "side", str(gui::tr("Thickness on")), this_mod().attr("SIDES"), stored(self, "side", str("both")));
    self.attr("_length")(form, "depth", str(gui::tr("Depth")), stored(self, "depth", floating(0.01)));
    self.attr("_check")(form, "reverse", str(gui::tr("Reverse direction")), stored(self, "reverse", false_()));
    self.attr("_sketch_row")(parent, "sketch", str(gui::tr("Sketch (an open line or chain)")), true_());
    note(parent, N_("The rib is a wall of the given depth; it does not grow until it meets the part."));
    return none();
  });
  c.def(
      "_enable", "self",
      [](Args& a) -> Obj {
        // Serves both the extrusion and the revolution. It looks at which fields exist instead of
        // at the kind, so each test pairs the choice with the widgets it governs.
        Obj self = a.self(), v = self.attr("v"), w = self.attr("widgets");
        if (v.contains("mode") && w.contains("depth")) {
          Obj mode = chosen(self, "mode");
          // Three cases follow from the two tests. "through" disables depth and direction, "blind"
          // enables both, and any other mode keeps the depth but disables the direction.
          enable(w["depth"], !equals(mode, "through"));
          if (w.contains("reverse")) enable(w["reverse"], equals(mode, "blind"));
        }
        // Testing for "pts" matters because a reference plane also has a choice named "axis" but
        // no such points.
        if (v.contains("axis") && w.contains("pts")) enable_all(w["pts"], equals(chosen(self, "axis"), "custom"));
        return none();
      },
      "Enables the depth and direction of an extrusion, the axis points of a revolution.");
  c.def(
      "add_section", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // Reads the typed values before the panel is laid out again, since the new fields start
        // from the stored params. A ValueError, for instance from a half-typed number, is dropped
        // here so that it does not stop the section from being added.
        value_error_of([&] { self.attr("read")("check"_a = false_()); });
        Obj q = self.attr("q");
        // Makes sure a real list is stored in the params. Appending to a temporary fallback list
        // would lose the new section.
        if (!q.contains("sections") || q["sections"].is_none()) put_param(q, str("loft"), "sections", list());
        Obj sections = q["sections"];
        Obj plane = str("XY");
        double offset = 0.0;
        // The new section takes its plane and offset from the last one. A none plane keeps XY, and
        // a none or zero offset keeps 0.0.
        if (sections.len() > 0) {
          Obj last = sections[-1];
          Obj p = get(last, "plane", str("XY"));
          if (!p.is_none()) plane = p;
          Obj off = get(last, "offset", floating(0.0));
          if (!off.is_none() && off.truthy()) offset = to_float(fl(off));
        }
        // With the last section at 0.03 the new one lands at 0.05, on the same plane. In an empty
        // loft the first section lands at 0.02, because the step is added to the start value 0.0
        // as well.
        append(sections, import("kelmora.sketch").attr("new")(plane, offset + 0.02));
        self.attr("ws").attr("show_property")();
        return none();
      },
      "Appends an empty loft section 0.02 m beyond the last one and lays the panel out again.");
  c.def(
      "remove_section", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // As in add_section, typed values are read first and a ValueError is dropped. This happens
        // even when the test below then finds nothing to remove.
        value_error_of([&] { self.attr("read")("check"_a = false_()); });
        Obj sections = get(self.attr("q"), "sections", list());
        // Three sections may become two, but two stay two. The same test covers the empty fallback
        // list, so pop is not reached without a section to take.
        if (sections.is_none() || sections.len() < 3) return none();
        // Removes the section together with the sketch drawn in it, in the stored list itself.
        sections.attr("pop")();
        self.attr("ws").attr("show_property")();
        return none();
      },
      "Removes the last loft section (a loft keeps two) and lays the panel out again.");
}

void add_panel_hole(Class& c) {
  c.def("_fields_hole", "self, parent, form", [](Args& a) -> Obj {
    Obj self = a.self(), parent = a["parent"], form = a["form"], mod = this_mod(), w = self.attr("widgets");
    Obj pf = import("kelmora.partfile");
    Obj sizes = list();
    // A size's key is also its label, as in ("M6", "M6"). Only "custom" needs a label of its own,
    // which _choice translates.
    for (const Obj& k : to_vector(pf.attr("HOLE_SIZES"))) append(sizes, tuple({k, k}));
    append(sizes, tuple({str("custom"), str(N_("Custom"))}));
    // Type, size, fit and end share one command, because _hole_enable works out all enabled fields
    // and the note from the four choices together.
    Obj enable_cmd = method_action(self, "_hole_enable");
    // Held in locals because the same three values fill the choices and the query for the standard
    // diameter below.
    Obj type = stored(self, "type", str("simple")), size = stored(self, "size", str("M6")),
        fit = stored(self, "fit", str("normal"));
    self.attr("_choice")(form, "type", str(gui::tr("Hole type")), mod.attr("HOLE_TYPE_LABEL"), type, enable_cmd);
    self.attr("_choice")(form, "size", str(gui::tr("Size")), sizes, size, enable_cmd);
    // The ISO fit class of the hole, not the view's "Fit": a word of its own in most languages.
    self.attr("_choice")(form, "fit", str(gui::tr("hole", "Fit")), mod.attr("FITS"), fit, enable_cmd);
    self.attr("_choice")(form, "end", str(gui::tr("End condition")), mod.attr("ENDS"), stored(self, "end", str("through")),
                         enable_cmd);
    w.set_item("depth", self.attr("_length")(form, "depth", str(gui::tr("Depth")), stored(self, "depth", floating(0.01))));
    self.attr("_check")(form, "reverse", str(gui::tr("Reverse direction")), stored(self, "reverse", false_()));
    // The stored diameter counts only for a custom hole. For a standard size it is replaced below
    // by the one hole_dims gives, so the field opens with the size that is used.
    Obj diameter = stored_or(self, "diameter", floating(0.006));
    // The query names the end as "through" and carries no depth, whatever end the hole has: only
    // the diameter is wanted. If hole_dims raises ValueError, the assignment does not happen and
    // the field shows the stored diameter, or 0.006 without one.
    if (!equals(size, "custom")) {
      Obj q = dict();
      q.set_item("type", type);
      q.set_item("size", size);
      q.set_item("fit", fit);
      q.set_item("end", "through");
      value_error_of([&] { diameter = pf.attr("hole_dims")(q)["d"]; });
    }
    w.set_item("diameter", self.attr("_length")(form, "diameter", str(gui::tr("Hole diameter")), diameter));
    // Shared by the three counterbore and countersink sizes that follow the hole size. The
    // countersink angle starts at 90 and has no such zero, so it does not get this tip.
    Obj tip = str(gui::tr("0: the standard size"));
    w.set_item("cbore_d", self.attr("_length")(form, "cbore_d", str(gui::tr("Counterbore diameter")),
                                               stored(self, "cbore_d", floating(0)), tip));
    w.set_item("cbore_depth", self.attr("_length")(form, "cbore_depth", str(gui::tr("Counterbore depth")),
                                                   stored(self, "cbore_depth", floating(0)), tip));
    w.set_item("csk_d", self.attr("_length")(form, "csk_d", str(gui::tr("Countersink diameter")),
                                             stored(self, "csk_d", floating(0)), tip));
    w.set_item("csk_angle", self.attr("_number")(form, "csk_angle", str(gui::tr("Countersink angle")),
                                                 stored(self, "csk_angle", floating(90)), str(gui::tr("degrees"))));
    self.attr("_sketch_row")(parent, "sketch", str(gui::tr("Positions (sketch points)")), false_(), true_());
    // Starts empty and is filled by _hole_enable, so the label must exist and be stored in
    // hole_note before the call at the end.
    Obj hn = T().attr("Label")(parent, "text"_a = "", "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(330),
                               "justify"_a = "left");
    hn.attr("pack")("anchor"_a = "w", "pady"_a = pad(6, 0));
    self.setattr("hole_note", hn);
    // Comes last because _hole_enable looks up the depth, diameter, counterbore and countersink
    // widgets without testing whether they are there.
    self.attr("_hole_enable")();
    return none();
  });
  c.def(
      "_hole_enable", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), w = self.attr("widgets");
        Obj type = chosen(self, "type"), size = chosen(self, "size"), end = chosen(self, "end");
        const bool custom = equals(size, "custom");
        // Each field is open only where it has an effect: depth for a blind end, the diameter for
        // a custom size, and the other two groups for their own hole type.
        enable(w["depth"], equals(end, "blind"));
        enable(w["diameter"], custom);
        for (const char* k : {"cbore_d", "cbore_depth"}) enable(w[k], equals(type, "cbore"));
        for (const char* k : {"csk_d", "csk_angle"}) enable(w[k], equals(type, "csk"));
        // Stays empty for a custom hole and when hole_dims raises ValueError, so the old note is
        // cleared instead of describing the previous size.
        Obj text = str("");
        if (!custom) {
          value_error_of([&] {
            Obj q = dict();
            q.set_item("type", type);
            q.set_item("size", size);
            q.set_item("fit", chosen(self, "fit"));
            q.set_item("end", "through");
            Obj dims = import("kelmora.partfile").attr("hole_dims")(q);
            Obj var = self.attr("v")["diameter"];
            // The result is tested with is_float before use, because text that is not a number has
            // no value to compare.
            Obj now = W().attr("value_si")(var);
            double d = to_float(dims["d"]);
            // The diameter is written only when it differs by more than 1e-12. The variable is
            // watched, so writing an equal value would ask for a preview without need.
            if (!is_float(now) || std::fabs(now.as<double>() - d) > 1e-12) W().attr("set_si")(var, dims["d"]);
            // The counterbore and countersink fields show the sizes used: the standard ones of
            // the size chosen, until the user types others (read_hole stores a standard size as
            // 0, which keeps following the size).
            Obj standard = self.attr_or("_hole_standard", dict()), fresh = dict();
            // `standard` holds the sizes of the previous choice, `fresh` those of the new one.
            // Suppose the old standard counterbore is 0.011 and the new one 0.015: a field at
            // 0.011 changes to 0.015, while a typed 0.012 stays.
            for (const char* k : {"cbore_d", "cbore_depth", "csk_d"}) {
              Obj field = self.attr("v")[k];
              Obj typed = W().attr("value_si")(field);
              // Must be taken before dims[k] may be overwritten with the typed value below.
              // Otherwise the next change of size would mistake the user's own number for a
              // standard one and replace it.
              fresh.set_item(k, dims[k]);
              // A field follows the size when it holds no number, holds 0, or still equals the
              // previous standard. On the first call there is no previous standard, so a stored
              // size other than 0 is kept as typed.
              const bool follows = !is_float(typed) || typed.as<double>() == 0.0 ||
                                   (standard.contains(k) && std::fabs(typed.as<double>() - to_float(standard[k])) <= 1e-12);
              // Typed sizes go into dims too, so the note gives the sizes in force and not just
              // the standard ones.
              if (follows) W().attr("set_si")(field, dims[k]);
              else dims.set_item(k, typed);
            }
            // Remembered for the next change of type, size, fit or end, when these become the
            // previous standard sizes.
            self.setattr("_hole_standard", fresh);
            Obj u = W().attr("units")();
            auto len = [&](const char* k) { return u.attr("fmt")(dims[k], "length"); };
            // At most one part is added after the diameter, by hole type. Lengths follow the
            // display unit, but the thread pitch is multiplied by 1000 and cut to six significant
            // digits: 0.00125 is written as 1.25.
            text = gui::tr("Hole {d}", "d"_a = len("d"));
            if (equals(type, "cbore"))
              text = add(text, add(str(", "), gui::tr("counterbore {d} x {h}",
                                                  "d"_a = len("cbore_d"), "h"_a = len("cbore_depth"))));
            else if (equals(type, "csk"))
              text = add(text, add(str(", "), gui::tr("countersink {d}", "d"_a = len("csk_d"))));
            else if (equals(type, "tapped"))
              text = add(text, add(str(", "), gui::tr("thread {size} x {p} (the thread itself is not modelled)",
                                                  "size"_a = size,
                                                                  "p"_a = str(parity::format_g(to_float(dims["pitch"]) * 1000, 6)))));
          });
        }
        Obj hn = self.attr("hole_note");
        // Reached for custom holes as well, where the empty text wipes the note.
        if (!hn.is_none()) gui::tcl_guard([&] { gui::set_wrapped(hn, text); });
        return none();
      },
      "Enables the hole's fields for its type, size and end, and writes the note of its standard sizes.");
}

void add_panel_copies(Class& c) {
  c.def(
      "_source", "self, form",
      [](Args& a) -> Obj {
        Obj self = a.self(), f = self.attr("f"), pf = import("kelmora.partfile");
        // Only features before this one in the list are offered: with index 2 those are features 0
        // and 1. A pattern or mirror can therefore not copy itself or anything that comes after
        // it.
        Obj before = self.attr("ws").attr("feats")[builtin("slice")(none(), self.attr("index"))];
        Obj names = this_mod().attr("sources")(before, get(f, "kind", str("")));
        Obj pairs = list(), labels = list();
        for (const Obj& n : to_vector(names)) {
          // Only the entry for the whole body is translated; the other names appear exactly as
          // they are stored.
          Obj label = n == pf.attr("WHOLE_BODY") ? gui::tr(n) : n;
          append(pairs, tuple({n, label}));
          append(labels, label);
        }
        // With nothing to copy, one empty pair keeps the drop-down valid and gives pairs[-1] below
        // an element to read.
        if (pairs.len() == 0) {
          append(pairs, tuple({str(""), str("")}));
          append(labels, str(""));
        }
        Obj src = get(self.attr("q"), "source", str(""));
        if (src.is_none()) src = str("");
        // When the stored source is empty or no longer offered, the last entry is shown; otherwise
        // the loop replaces it with the matching label.
        Obj shown = pairs[-1][1];
        for (const Obj& p : to_vector(pairs))
          if (p[0] == src) {
            shown = p[1];
            break;
          }
        Obj var = string_var(self, shown);
        self.attr("v").set_item("source", var);
        // Kept under the key that _choice would use, so _chosen("source") can turn the shown label
        // back into the feature's name.
        self.attr("widgets").set_item("source_choices", pairs);
        a["form"].attr("combo")(str(gui::tr("Repeat")), var, labels, "", later(self));
        return none();
      },
      "The \"Repeat\" row: the earlier features that can be copied.");
  c.def("_fields_pattern_linear", "self, parent, form", [](Args& a) -> Obj {
    Obj self = a.self(), form = a["form"];
    self.attr("_source")(form);
    // The start direction is (1, 0, 0), along x. The row is laid out without "length", since these
    // numbers are parts of a direction and not distances.
    Obj dirs = point_vars(self, {{"dx", 1}, {"dy", 0}, {"dz", 0}});
    self.setattr("dirs", dirs);
    form.attr("vector")(str(gui::tr("Direction")), dirs);
    self.attr("_length")(form, "spacing", str(gui::tr("Spacing")), stored(self, "spacing", floating(0.02)));
    self.attr("_number")(form, "count", str(gui::tr("Number of instances")), stored(self, "count", integer(3)));
    return none();
  });
  c.def("_fields_pattern_circular", "self, parent, form", [](Args& a) -> Obj {
    Obj self = a.self(), form = a["form"], w = self.attr("widgets");
    self.attr("_source")(form);
    // The empty key of this first row stands for no reference axis; _enable_axis tests for exactly
    // that.
    Obj rows = choices({{"", N_("Point and direction below")}});
    Obj before = self.attr("ws").attr("feats")[builtin("slice")(none(), self.attr("index"))];
    // Only axes that come before this feature are listed. An axis is referred to by its name,
    // which serves as both key and label.
    for (const Obj& f : to_vector(before))
      if (equals(get(f, "kind", str("")), "axis")) append(rows, tuple({get(f, "name", str("")), get(f, "name", str(""))}));
    self.attr("_choice")(form, "axis_ref", str(gui::tr("Axis")), rows, stored(self, "axis_ref", str("")),
                         method_action(self, "_enable_axis"));
    // Without stored values the copies turn about the z axis through the origin: point (0, 0, 0),
    // direction (0, 0, 1).
    Obj centre = point_vars(self, {{"x", 0}, {"y", 0}, {"z", 0}});
    self.setattr("centre", centre);
    w.set_item("centre", form.attr("vector")(str(gui::tr("Axis point")), centre, "length"));
    Obj axis = point_vars(self, {{"ax", 0}, {"ay", 0}, {"az", 1}});
    self.setattr("axis", axis);
    w.set_item("axisdir", form.attr("vector")(str(gui::tr("Axis direction")), axis));
    // The start values, 4 instances over 360 degrees, place the copies 90 degrees apart.
    self.attr("_number")(form, "count", str(gui::tr("Number of instances")), stored(self, "count", integer(4)));
    self.attr("_number")(form, "angle", str(gui::tr("Total angle (degrees)")), stored(self, "angle", integer(360)));
    form.attr("note")(str(gui::tr("360 degrees spaces the instances evenly round the circle.")));
    // Called once both rows are in `widgets`, so a feature stored with a reference axis opens with
    // its point and direction disabled.
    self.attr("_enable_axis")();
    return none();
  });
  c.def(
      "_enable_axis", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), w = self.attr("widgets");
        // The key of "Point and direction below" is empty and so counts as false. Any named axis
        // makes `free` false and disables both rows.
        const bool free = !chosen(self, "axis_ref").truthy();
        enable_all(get(w, "centre", list()), free);
        enable_all(get(w, "axisdir", list()), free);
        return none();
      },
      "The axis point and direction can be typed only without a reference axis.");
  c.def("_fields_mirror", "self, parent, form", [](Args& a) -> Obj {
    // Plane and offset apply to every mirror, so there is no enabling method to call at the end.
    Obj self = a.self(), form = a["form"];
    self.attr("_source")(form);
    self.attr("_choice")(form, "plane", str(gui::tr("Mirror plane")), this_mod().attr("MIRROR_PLANES"),
                         stored(self, "plane", str("YZ")));
    self.attr("_length")(form, "offset", str(gui::tr("Offset")), stored(self, "offset", floating(0)));
    return none();
  });
}

void add_panel_references(Class& c) {
  c.def("_fields_plane", "self, parent, form", [](Args& a) -> Obj {
    Obj self = a.self(), form = a["form"], w = self.attr("widgets"), mod = this_mod();
    self.attr("_choice")(form, "how", str(gui::tr("Defined by")), mod.attr("PLANE_WAYS"), stored(self, "how", str("offset")),
                         method_action(self, "_plane_enable"));
    Obj pairs = list(), labels = list();
    // The list is built from this feature's index, and plane_label supplies the text for each
    // plane. The pairs go under "base_choices", where _chosen("base") looks for them.
    for (const Obj& p : to_vector(mod.attr("planes_before")(self.attr("ws").attr("feats"), self.attr("index")))) {
      Obj label = mod.attr("plane_label")(p);
      append(pairs, tuple({p, label}));
      append(labels, label);
    }
    w.set_item("base_choices", pairs);
    // The label is made from the stored plane itself, not looked up among the pairs, and a missing
    // key starts at XY.
    Obj var = string_var(self, mod.attr("plane_label")(stored(self, "base", str("XY"))));
    self.attr("v").set_item("base", var);
    w.set_item("base", form.attr("combo")(str(gui::tr("Plane")), var, labels, "", later(self)));
    w.set_item("distance", self.attr("_length")(form, "distance", str(gui::tr("Distance")), stored(self, "distance", floating(0))));
    self.attr("_choice")(form, "axis", str(gui::tr("Turn about")),
                         choices({{"u", N_("Its horizontal axis (u)")}, {"v", N_("Its vertical axis (v)")}}),
                         stored(self, "axis", str("u")));
    w.set_item("angle", self.attr("_number")(form, "angle", str(gui::tr("Angle (degrees)")), stored(self, "angle", floating(0))));
    // Passes true so that the point entries are stored; _plane_enable below depends on them to
    // open or close the three rows.
    point_rows(self, form, 3, true);
    self.attr("_plane_enable")();
    return none();
  });
  c.def(
      "_plane_enable", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), w = self.attr("widgets");
        Obj how = chosen(self, "how");
        const bool points = equals(how, "points");
        // The points and the base plane exclude each other: "points" opens the three rows and
        // closes the base, distance and angle, while the other ways close the rows.
        for (const char* k : {"p1", "p2", "p3"}) enable_all(get(w, k, list()), points);
        Obj base = w["base"];
        // Disabled and readonly are separate ttk state flags. When the list is enabled again,
        // readonly is set as well, so the user picks a plane from the list but cannot type one.
        base.attr("state")(list({str(points ? "disabled" : "!disabled")}));
        if (!points) base.attr("state")(list({str("readonly")}));
        // Distance stays open for every way except points, so a plane defined by an angle can also
        // be moved. The angle itself is open only for "angle".
        enable(w["distance"], !points);
        enable(w["angle"], equals(how, "angle"));
        return none();
      },
      "Enables the plane's fields for the chosen way of defining it.");
  c.def("_fields_axis", "self, parent, form", [](Args& a) -> Obj {
    // Two points define the axis, and their variables end up in p3 just like the plane's three.
    point_rows(a.self(), a["form"], 2, false);
    return none();
  });
}

}  // namespace kx::design::panel
