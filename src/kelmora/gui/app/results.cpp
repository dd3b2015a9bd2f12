// The result drawn in the view: which field, in which display unit, deformed by how much,
// which mode shape, whether cut by a section plane, and what the arrows show. Everything is
// read afresh at each call; nothing is kept between calls.
#include <cmath>

#include "app.hpp"

using namespace kx::py;

namespace kx::app {
namespace {

Obj units() { return mod().attr("units")(); }

Obj view_get(const Obj& self, const char* key, const Obj& fallback) {
  return self.attr("view_state").attr("get")(key, fallback);
}

// A missing key, a stored None and a d that is no dict all give None, so callers test one value
// and need no type check of their own.
Obj opt(const Obj& d, const char* key) { return PyDict_Check(d.get()) ? d.attr("get")(key) : none(); }

// An empty list of modes counts as no modes, so the mode branch of draw_result has at least one
// shape to index.
bool has_modes(const Obj& r) { return opt(r, "modes").truthy(); }

Obj points(const Obj& mesh, const Obj& disp, double scale) {
  return import("kelmora.plot").attr("displaced_points")(mesh, disp, floating(scale));
}

// Anything stored under "view" that is not a dict is read as an empty one, so callers can go on to
// call get on the result.
Obj view_settings(const Obj& self) {
  Obj v = self.attr("settings").attr("get")("view", dict());
  return PyDict_Check(v.get()) ? v : dict();
}

// Draws values (titled, their colour scale labelled) on the section plane of the display state
// when the result mesh is 3D and the plane is on, with arrows of `arrows` in the plane when they
// are asked for; false when there is no plane to draw.
bool draw_section(const Obj& self, const Obj& mesh, const Obj& values, const Obj& title, const Obj& label,
                  const Obj& arrows) {
  Obj section = view_get(self, "section", dict());
  // A section entry of another type is treated as a plane that is switched off.
  if (!PyDict_Check(section.get())) section = dict();
  if (mesh.attr("dim").as<long long>() != 3 || !section.attr("get")("on").truthy()) return false;
  Obj axis = section.attr("get")("axis", "x");
  // The default of get covers only a missing key; an axis stored as None or as an empty string
  // needs this second fallback.
  if (!axis.truthy()) axis = str("x");
  Obj value = section.attr("get")("value");
  double pos;
  if (value.is_none()) {
    // No position yet: the middle of the result mesh along the axis, as the panel shows.
    long long k = equals(axis, "y") ? 1 : equals(axis, "z") ? 2 : 0;
    // The mean of the two corners of the bounds along the axis: for axis "y" (k = 1) and corners
    // at 2 and 6 the plane lies at 4.
    Obj b = mesh.attr("bounds");
    pos = 0.5 * (to_float(b[0][integer(k)]) + to_float(b[1][integer(k)]));
  } else if (PyUnicode_Check(value.get()) && !builtin("str")(value).attr("strip")().truthy()) {
    // A blank text is position zero, unlike None, which means the middle. It is caught here
    // because float() refuses a blank string.
    pos = 0.0;
  } else {
    pos = to_float(builtin("float")(value));
  }
  Obj cut = import("kelmora.section").attr("cut")(mesh, axis, floating(pos));
  // Arrows are on unless switched off. The caller's array goes through as it is, so it may also be
  // None when the result has nothing to show.
  Obj vectors = section.attr("get")("arrows", true_()).truthy() ? arrows : none();
  gui::AppRef(self).viewer().section(mesh, values, title, cut, axis,
                                      "flat"_a = boolean(section.attr("get")("flat").truthy()), "vectors"_a = vectors,
                                      "label"_a = label);
  // True tells draw_result that the picture is complete and that it must not draw the whole body
  // over it.
  return true;
}

}  // namespace

void add_results(Class& c) {
  c.def(
      "result_style", "self",
      [](Args& a) -> Obj {
        // The style chosen for the result on show belongs to it (view_state, emptied when a
        // project is opened or a new result arrives); until one is chosen, the view settings'
        // style, the user's default, applies.
        Obj self = a.self(), styles = mod().attr("STYLES");
        // The result's own choice comes first, then the user's default. A name that is not in
        // STYLES is passed over, so a stale setting falls through to the next candidate and at
        // last to contours.
        for (const Obj& style : {view_get(self, "style", none()), view_settings(self).attr("get")("style")})
          if (!style.is_none() && styles.contains(style)) return style;
        return str("contours");
      },
      "The display style of the result on show.");

  c.def(
      "_deform_scale", "self, disp",
      [](Args& a) -> Obj {
        Obj self = a.self(), disp = a["disp"];
        // Zero stands for "not deformed": draw_result then drops the displacement and leaves the
        // factor out of the title.
        if (disp.is_none() || !view_get(self, "deform", true_()).truthy()) return floating(0.0);
        // The factor may be held as a number or as typed text; going through str and strip makes
        // both alike, so 2.5 and " 2.5 " both give 2.5, and " auto " is still recognised.
        Obj s = builtin("str")(view_get(self, "scale", str("auto"))).attr("strip")();
        if (!equals(s, "auto")) {
          // "nan" and "inf" read as floats but scale nothing: the view would come out empty.
          try {
            Obj x = builtin("float")(s);
            if (std::isfinite(to_float(x))) return x;
          } catch (const error_already_set&) {
            // Text that is no number falls through to the automatic scale below; every other
            // Python error is passed on.
            if (!clear_error_if(PyExc_ValueError)) throw;
          }
        }
        Obj np = mod().attr("np");
        Obj b = self.attr("result_mesh").attr("bounds");
        // L is the longest edge of the box around the result mesh, not its diagonal.
        double L = to_float(np.attr("max")(np.attr("subtract")(np.attr("asarray")(b[1], "dtype"_a = "float64"),
                                                               np.attr("asarray")(b[0], "dtype"_a = "float64"))));
        Obj arr = np.attr("asarray")(disp, "dtype"_a = "float64");
        // nanmax raises on an empty array, hence the size test; it skips NaN entries, so a few
        // undefined nodes do not spoil the scale.
        double m = arr.attr("size").as<long long>() ? to_float(np.attr("nanmax")(np.attr("abs")(arr))) : 0.0;
        // Written as a negation so that NaN, left when every entry is NaN, is caught together with
        // zero; either would ruin the division below.
        if (!(m > 0)) return floating(0.0);
        // With L = 2 and a largest component of 0.004 the factor is 0.1 * 2 / 0.004 = 50, which
        // draws that component 0.2 long.
        return floating(0.1 * L / m);
      },
      "The deformation scale: the user's factor, or one that draws the largest displacement\n"
      "component as a tenth of the model's size.");

  c.def(
      "field_label", "self, key",
      [](Args& a) -> Obj {
        Obj f = a.self().attr("result")["fields"][a["key"]];
        Obj args = opt(f, "args");
        // The template is translated first and filled in afterwards, so the translation is looked
        // up with its placeholders intact: "Layer {n}" with n = 3 ends as "Layer 3".
        Obj label = gui::tr(f["label"]).attr("format_map")(args.is_none() ? dict() : args);
        Obj kind = opt(f, "kind");
        if (kind.is_none() || !kind.truthy()) return label;
        Obj unit = units().attr("unit")(kind);
        // A label "Stress" with the unit "MPa" reads "Stress (MPa)"; an empty unit adds no
        // brackets.
        return unit.truthy() ? add(label, add(str(" ("), add(builtin("str")(unit), str(")")))) : label;
      },
      "The label of a field with its display unit.");

  c.def(
      "current_field", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), r = self.attr("result");
        if (r.is_none() || has_modes(r)) return none();
        Obj want = view_get(self, "field", none());
        Obj fields = r["fields"];
        // A field chosen for an earlier result may not exist in this one; the result's own default
        // then takes its place.
        if (!want.is_none() && fields.contains(want)) return want;
        return r["default"];
      },
      "The field to show, or None (no result, or mode shapes).");

  c.def(
      "current_unit", "self",
      [](Args& a) -> Obj {
        // Asking current_field keeps the unit in step with the field drawn, and covers a missing
        // result and mode shapes, which both give None there.
        Obj self = a.self(), name = self.attr("current_field")();
        if (name.is_none()) return str("");
        Obj kind = opt(self.attr("result")["fields"][name], "kind");
        if (kind.is_none() || !kind.truthy()) return str("");
        return units().attr("unit")(kind);
      },
      "The display unit of the current field, or ''.");

  c.def(
      "vector_choices", "self",
      [](Args& a) -> Obj {
        Obj r = a.self().attr("result");
        Obj out = list();
        if (r.is_none()) return out;
        bool modes = has_modes(r);
        // With mode shapes the shape itself serves as the displacement, so the choice is offered
        // even without a displacement entry.
        if (modes || !opt(r, "displacement").is_none()) append(out, "displacement");
        if (!opt(r, "velocity").is_none()) append(out, "velocity");
        if (!opt(r, "stress").is_none() && !modes) append(out, "principal");
        // The list is either empty or "auto" followed by at least one real choice, never "auto"
        // alone; _vectors relies on this when it tests for fewer than two entries.
        if (!out.truthy()) return out;
        Obj all = list({str("auto")});
        all.attr("extend")(out);
        return all;
      },
      "The vectors the view can show for this result: 'auto' and the available ones.");

  c.def(
      "_vectors", "self, mesh, field, disp, scale",
      [](Args& a) -> Obj {
        Obj self = a.self(), r = self.attr("result"), mesh = a["mesh"], field = a["field"], disp = a["disp"];
        Obj choices = self.attr("vector_choices")();
        if (choices.len() < 2) return none();
        // With "auto" cut off, that setting is not found among the choices and takes the automatic
        // pick below, as does a kind this result does not offer.
        choices = choices.attr("__getitem__")(builtin("slice")(1, none()));
        Obj want = view_settings(self).attr("get")("vectors", "auto");
        if (!choices.contains(want)) {
          // The automatic order is velocity, then principal directions if the field shown is a
          // stress, then the first choice. With displacement and principal on offer, a stress
          // field gets principal and any other field displacement.
          bool stress = !field.is_none() && equals(opt(r["fields"][field], "kind"), "stress");
          if (choices.contains(str("velocity"))) want = str("velocity");
          else if (stress && choices.contains(str("principal"))) want = str("principal");
          else want = choices[0];
        }
        Obj u = units(), rec = dict();
        if (equals(want, "velocity")) {
          // Velocities are placed at the result's centres, not at the mesh nodes, and do not
          // follow the deformation.
          rec.set_item("points", r["centres"]);
          rec.set_item("vectors", u.attr("from_si")(mod().attr("np").attr("asarray")(r["velocity"], "dtype"_a = "float64"), "velocity"));
          rec.set_item("label", add(str(gui::tr("Velocity")), str(" (" + builtin("str")(u.attr("unit")("velocity")).str() + ")")));
          rec.set_item("kind", "vector");
          return rec;
        }
        double scale = to_float(a["scale"]);
        // The arrows start at the displaced nodes so that they stay on the deformed body; without
        // a displacement they start at the nodes as meshed.
        Obj pts = disp.is_none() ? mesh.attr("nodes") : points(mesh, disp, scale);
        if (equals(want, "principal")) {
          Obj pd = mod().attr("principal_directions")(r["stress"], mesh.attr("dim"));
          rec.set_item("points", pts);
          rec.set_item("kind", "principal");
          rec.set_item("label", str(gui::tr("Principal stress directions")));
          // Items 0 and 2 are stresses and are converted to the display unit; items 1 and 3 are
          // handed on unchanged.
          rec.set_item("principal", tuple({u.attr("from_si")(pd[0], "stress"), pd[1], u.attr("from_si")(pd[2], "stress"), pd[3]}));
          return rec;
        }
        // draw_result passes None for an undeformed picture, so the displacement is taken from the
        // result itself and the arrows still appear. They carry the true values, not multiplied by
        // the deformation scale.
        Obj vec = disp.is_none() ? opt(r, "displacement") : disp;
        if (vec.is_none()) return none();
        rec.set_item("points", pts);
        rec.set_item("vectors", u.attr("from_si")(mod().attr("np").attr("asarray")(vec, "dtype"_a = "float64"), "displacement"));
        rec.set_item("label", add(str(gui::tr("Displacement")), str(" (" + builtin("str")(u.attr("unit")("displacement")).str() + ")")));
        rec.set_item("kind", "vector");
        return rec;
      },
      "The vectors record for the arrows, streamlines and particles, or None.");

  c.def(
      "draw_result", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), r = self.attr("result"), mesh = self.attr("result_mesh");
        gui::ViewerRef viewer = gui::AppRef(self).viewer();
        if (r.is_none() || mesh.is_none()) {
          viewer.message(str(gui::tr("No results yet")), str(gui::tr("Run the solver in the Solve step.")));
          return none();
        }
        Obj np = mod().attr("np");
        bool edges = view_get(self, "edges", false_()).truthy();
        Obj style = self.attr("result_style")();
        bool want_vectors = equals(style, "arrows") || equals(style, "streamlines") || equals(style, "particles");
        if (has_modes(r)) {
          Obj modes = r["modes"];
          long long n = modes.len();
          // The stored mode number may come from a result with more modes: 7 out of 5 shows index
          // 4, and a negative number shows index 0.
          long long i = std::min<long long>(view_get(self, "mode", integer(0)).as<long long>(), n - 1);
          if (i < 0) i = 0;
          Obj m = modes[integer(i)], shape = np.attr("asarray")(m["shape"], "dtype"_a = "float64");
          double scale = to_float(self.attr("_deform_scale")(shape));
          Obj label = str(gui::tr("Relative amplitude")), title = import("kelmora.gui.runner").attr("mode_label")(m, units());
          Obj vectors = none();
          // The record is built here and not by _vectors, as the arrows must follow the chosen
          // shape and a relative amplitude takes no unit conversion.
          if (want_vectors) {
            vectors = dict();
            vectors.set_item("points", points(mesh, shape, scale));
            vectors.set_item("vectors", shape);
            vectors.set_item("label", label);
            vectors.set_item("kind", "vector");
          }
          // One value per node: the length of its row, so (3, 4) gives 5, or the absolute value
          // when the shape has a single component.
          Obj values = shape.attr("ndim").as<long long>() > 1 ? np.attr("linalg").attr("norm")(shape, "axis"_a = 1)
                                                               : np.attr("abs")(shape);
          // A mode shape is cut by the section plane as a field is (it was once drawn whole).
          if (draw_section(self, mesh, values, title, label, shape)) return none();
          viewer.result(mesh, values, title, "displacement"_a = shape, "scale"_a = scale, "edges"_a = edges,
                                "label"_a = label, "vectors"_a = vectors, "style"_a = style);
          return none();
        }
        Obj name = self.attr("current_field")();
        Obj f = r["fields"][name];
        Obj kind = opt(f, "kind");
        Obj values = np.attr("asarray")(f["values"], "dtype"_a = "float64");
        // Only a field with a kind is converted from SI; the label from field_label names the same
        // unit, so numbers and colour scale agree.
        if (!kind.is_none() && kind.truthy()) values = units().attr("from_si")(values, kind);
        Obj label = self.attr("field_label")(name);
        if (draw_section(self, mesh, values, label, label,
                         !opt(r, "velocity").is_none() ? r["velocity"] : opt(r, "displacement")))
          return none();
        Obj disp = opt(r, "displacement");
        double scale = to_float(self.attr("_deform_scale")(disp));
        // A zero scale turns into no displacement at all, for the viewer and _vectors alike, so
        // the body and its arrows agree on the undeformed nodes.
        Obj shown = scale != 0.0 ? disp : none();
        Obj vectors = want_vectors ? self.attr("_vectors")(mesh, name, shown, floating(scale)) : none();
        // The factor is shown to three significant digits: 50 reads "x 50" and 1234.5 reads "x
        // 1.23e+03". The colour scale keeps the plain label.
        Obj title = scale != 0.0 ? gui::tr("{name}, deformation x {scale:.3g}", "name"_a = label, "scale"_a = floating(scale))
                                 : label;
        viewer.result(mesh, values, title, "displacement"_a = shown, "scale"_a = floating(scale), "edges"_a = edges,
                              "vectors"_a = vectors, "label"_a = label, "style"_a = style);
        return none();
      },
      "Draws the result in the view: a field, a mode shape or a section, deformed and with\n"
      "vectors as the display settings say.");

  c.def(
      "_need_result", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (!self.attr("result").is_none()) return true_();
        message_box(self, "showinfo", str(gui::tr("Results")), str(gui::tr("There are no results yet. Solve the model first.")));
        return false_();
      },
      "True when a result is held; otherwise tells the user and gives False.");
}

}  // namespace kx::app
