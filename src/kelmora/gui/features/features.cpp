// kelmora.gui.features: the module, the names it takes from the rest of the program, the
// vocabulary of feature kinds, menus and options, and the functions that make a new feature
// record, describe one in a line, list what a pattern may repeat, and gather the faint
// references of the sketch editor. Nothing here keeps state; records are only read, except
// the new record that default_feature returns.
#include "kx_imports.hpp"
#include <cmath>
#include <limits>

#include "edge_math.hpp"
#include "features.hpp"

using namespace kx::py;

namespace kx::features {

// Builds the Python module's tables at load time and registers functions that work on feature
// records, plain dicts holding name, kind, op and params. The kind steers nearly everything:
// default_feature picks the starting params by it, summary the wording, edit the dialog class.
// default_feature also calls sources, so that a new pattern starts from a feature it can repeat.
// The registered functions take tables, imported names and dialog classes from the module's
// attributes at each call, so add_tables must have filled the module before they are used.
Obj mod() { return import("kelmora.gui.features"); }
using kx::gui::tk;
using kx::gui::ttk;
using kx::gui::pad;
// The lambda owns copies of self and of the method name, because it runs long after this call has
// returned. It therefore keeps self alive as long as the command exists. The method is looked up
// when the command fires, not here.
Obj call_later(const Obj& self, const char* method) {
  std::string name = method;
  return gui::callable([self, name](const std::vector<Obj>&) -> Obj { return self.attr(name)(); }, method);
}

// The first row with the key wins, and its label is translated at each call, so the table itself
// can stay untranslated.
Obj label_of(const Obj& table, const Obj& key) {
  for (const Obj& row : to_vector(table))
    if (row[0] == key) return gui::tr(row[1]);
  return none();
}
// The text is compared with the labels as they stand. To look up a shown label, pass the list that
// translated() gave, not the raw table. If two labels translate to the same text, the first key is
// returned.
Obj key_of(const Obj& pairs, const Obj& text) {
  for (const Obj& row : to_vector(pairs))
    if (row[1] == text) return row[0];
  return none();
}
// Builds a new list and leaves the table alone. Keys pass through unchanged, since records store
// keys and never the shown text.
Obj translated(const Obj& table) {
  Obj out = list();
  for (const Obj& row : to_vector(table)) append(out, tuple({row[0], gui::tr(row[1])}));
  return out;
}

// Only text is stripped; other objects go to the number rule as they are. On failure out keeps its
// old value, so a caller may preset it.
bool read_float(const Obj& x, double& out, Obj* refusal) {
  Obj typed = PyUnicode_Check(x.get()) ? x.attr("strip")() : x;
  if (auto v = gui::field_number(typed)) {
    out = *v;
    return true;
  }
  if (refusal) *refusal = gui::number_refusal(gui::N_("Enter a number"), typed);
  return false;
}

// An int fails this test even though it is a finite number, because only float and its subclasses
// pass. For inf or nan the result is false but out has already been overwritten, so use out only
// after true.
bool finite_float(const Obj& v, double& out) {
  if (!PyFloat_Check(v.get())) return false;
  out = v.as<double>();
  return std::isfinite(out);
}

namespace {

using gui::N_;

using gui::Bound;
// Each row gives the module, the attribute taken from it (nullptr binds the module itself) and the
// name it gets here. The third column is what the code below asks for, as in M.attr("np") or
// M.attr("S"), so renaming an entry there breaks those lookups at call time.
const Bound kImports[] = {
    {"copy", nullptr, "copy"},
    {"tempfile", nullptr, "tempfile"},
    {"tkinter", nullptr, "tk"},
    {"tkinter.ttk", nullptr, "ttk"},
    {"numpy", nullptr, "np"},
    {"kelmora.sketch", nullptr, "S"},
    {"kelmora.partfile", "COPY_KINDS", "COPY_KINDS"},
    {"kelmora.partfile", "MODIFY_KINDS", "MODIFY_KINDS"},
    {"kelmora.partfile", "WHOLE_BODY", "WHOLE_BODY"},
    {"kelmora.partfile", "geometry_from_spec", "geometry_from_spec"},
    {"kelmora.partfile", "feature_bbox", "feature_bbox"},
    {"kelmora.partfile", "check_revolve", "check_revolve"},
    {"kelmora.gui.translations", "N_", "N_"},
    {"kelmora.gui.translations", "text_font", "text_font"},
    {"kelmora.gui.translations", "tr", "tr"},
    {"kelmora.gui.panels", "Dialog", "Dialog"},
    {"kelmora.gui.panels", "pick_points", "pick_points"},
    {"kelmora.gui.sketcher", "SketchEditor", "SketchEditor"},
    {"kelmora.gui.sketcher", "describe", "describe"},
    {"kelmora.gui.widgets", "PAL", "PAL"},
    {"kelmora.gui.widgets", "Form", "Form"},
    {"kelmora.gui.widgets", "num_text", "num_text"},
    {"kelmora.gui.widgets", "px", "px"},
    {"kelmora.gui.widgets", "units", "units"},
    {"kelmora.gui.widgets", "value_si", "value_si"},
};

// A stored key with its label in untranslated form; tr is applied when the label is shown.
struct Pair {
  const char* key;
  const char* label;
};
// default_feature indexes the dict made from this table, so a kind that is missing here cannot be
// created: the lookup raises KeyError.
const Pair kFeatureLabel[] = {
    {"sketch", N_("Sketched region")},     {"extrude", N_("Extrusion")},
    {"revolve", N_("Revolution")},         {"fillet", N_("Fillet")},
    {"chamfer", N_("Chamfer")},            {"pattern_linear", N_("Linear pattern")},
    {"pattern_circular", N_("Circular pattern")}, {"mirror", N_("Mirror")},
};
struct MenuRow {
  const char* label;  // nullptr: a separator
  const char* kind;
  const char* op;
};
// The third column becomes the op of the new record. Extrude and revolve appear twice with
// different ops, so kind alone does not identify a menu entry.
const MenuRow kMenu3D[] = {
    {N_("Extruded boss"), "extrude", "add"},
    {N_("Extruded cut"), "extrude", "cut"},
    {N_("Revolved boss"), "revolve", "add"},
    {N_("Revolved cut"), "revolve", "cut"},
    {nullptr, nullptr, nullptr},
    {N_("Fillet"), "fillet", "modify"},
    {N_("Chamfer"), "chamfer", "modify"},
    {nullptr, nullptr, nullptr},
    {N_("Linear pattern"), "pattern_linear", "pattern"},
    {N_("Circular pattern"), "pattern_circular", "pattern"},
    {N_("Mirror"), "mirror", "pattern"},
};
// A flat model gets its material straight from sketched regions, so this menu has no extrusion,
// revolution, fillet or chamfer.
const MenuRow kMenu2D[] = {
    {N_("Sketched region (add)"), "sketch", "add"},
    {N_("Sketched cut"), "sketch", "cut"},
    {nullptr, nullptr, nullptr},
    {N_("Linear pattern"), "pattern_linear", "pattern"},
    {N_("Circular pattern"), "pattern_circular", "pattern"},
    {N_("Mirror"), "mirror", "pattern"},
};
const Pair kOps[] = {
    {"add", N_("Add material (boss)")},
    {"cut", N_("Remove material (cut)")},
    {"intersect", N_("Keep the overlap")},
};
const Pair kModes[] = {
    {"blind", N_("Blind (given depth)")},
    {"mid", N_("Mid-plane (depth split both ways)")},
    {"through", N_("Through all (cuts only)")},
};
const Pair kAxes[] = {
    {"u", N_("Sketch horizontal axis")},
    {"v", N_("Sketch vertical axis")},
    {"custom", N_("Line through two points")},
};
const Pair kPlanesMirror[] = {
    {"YZ", N_("Plane x = offset (YZ)")},
    {"XZ", N_("Plane y = offset (XZ)")},
    {"XY", N_("Plane z = offset (XY)")},
};
// partfile.WHOLE_BODY, stored as it stands and shown translated.
const char* const kWholeBody = N_("(whole body)");
// Kinds that bring a shape of their own. Patterns, mirrors, fillets and chamfers are absent, which
// is how sources keeps them from being repeated.
const char* const kPrimary[] = {"rectangle", "disk", "ellipse", "polygon", "box", "cylinder", "cone",
                                "sphere",    "torus", "sketch", "extrude", "revolve", "cad"};

// The array is taken by reference so that N is deduced, and a row added to a table needs no count
// changed elsewhere.
template <size_t N>
Obj pairs(const Pair (&rows)[N]) {
  Obj out = list();
  for (const Pair& p : rows) append(out, tuple({str(p.key), str(p.label)}));
  return out;
}
// A separator row, known by its null label, becomes None in the Python list. The null check also
// keeps str from being given a null pointer.
template <size_t N>
Obj menu(const MenuRow (&rows)[N]) {
  Obj out = list();
  for (const MenuRow& r : rows)
    append(out, r.label ? tuple({str(r.label), str(r.kind), str(r.op)}) : none());
  return out;
}

// ---- summary ----------------------------------------------------------------------------

Obj length_text(const Obj& u, const Obj& v) { return u.attr("fmt")(builtin("float")(v), "length"); }
Obj angle_text(const Obj& v) { return builtin("format")(builtin("float")(v), "g"); }
// The template is translated before it is filled, so a translation may reorder the named
// placeholders but must not rename them: an unknown name makes format raise KeyError, which
// summary turns into an empty line.
Obj fill(const char* tmpl, const std::vector<Arg>& args) {
  Obj f = gui::tr(str(tmpl)).attr("format");
  detail::CallBuilder b;
  for (const Arg& a : args) b.add(a);
  return b.call(f);
}
Obj count_of(const Obj& seq) { return integer(seq.len()); }

// Missing params mostly fall back to defaults, but the sketch is indexed directly, so a sketched
// feature without one raises KeyError for summary to catch. The defaults serve only the text;
// nothing is written back to the record.
Obj summary_line(const Obj& f) {
  Obj q = f["params"], kind = f["kind"];
  Obj u = widgets().attr("units")();
  Obj zero = integer(0);
  auto where = [&](const Obj& sk) { return fill(N_("on {plane}"), {"plane"_a = get(sk, "plane", str("XY"))}); };
  auto shapes = [&](const Obj& sk) { return count_of(get(sk, "entities", list())); };
  if (equals(kind, "sketch")) return fill(N_("{n} shapes"), {"n"_a = shapes(q["sketch"])});
  if (equals(kind, "extrude")) {
    Obj sk = q["sketch"];
    // For a through cut the stored depth is ignored, although default_feature still stores one.
    Obj depth = equals(get(q, "mode", str("blind")), "through") ? str(gui::tr("through all"))
                                                               : length_text(u, get(q, "depth", zero));
    return fill(N_("{n} shapes {where}, {depth}"), {"n"_a = shapes(sk), "where"_a = where(sk), "depth"_a = depth});
  }
  if (equals(kind, "revolve")) {
    Obj sk = q["sketch"];
    return fill(N_("{n} shapes {where}, {angle} degrees"),
                {"n"_a = shapes(sk), "where"_a = where(sk), "angle"_a = angle_text(get(q, "angle", integer(360)))});
  }
  if (equals(kind, "fillet"))
    return fill(N_("radius {r}, {n} edges"),
                {"r"_a = length_text(u, get(q, "radius", zero)), "n"_a = count_of(get(q, "edges", list()))});
  if (equals(kind, "chamfer"))
    return fill(N_("distance {d}, {n} edges"),
                {"d"_a = length_text(u, get(q, "distance", zero)), "n"_a = count_of(get(q, "edges", list()))});
  Obj whole = mod().attr("WHOLE_BODY");
  // The count goes through int, so a stored 3.0 reads as 3. With source "boss 1" the line begins 3
  // x 'boss 1'.
  if (equals(kind, "pattern_linear"))
    return fill(N_("{n} x '{src}', every {s}"), {"n"_a = builtin("int")(get(q, "count", integer(2))),
                                                 "src"_a = get(q, "source", str("")),
                                                 "s"_a = length_text(u, get(q, "spacing", zero))});
  if (equals(kind, "pattern_circular"))
    return fill(N_("{n} x '{src}' over {a} degrees"), {"n"_a = builtin("int")(get(q, "count", integer(2))),
                                                       "src"_a = get(q, "source", str("")),
                                                       "a"_a = angle_text(get(q, "angle", integer(360)))});
  if (equals(kind, "mirror")) {
    Obj src = get(q, "source", none());
    // A missing, None or empty source is read as the whole body.
    if (src.is_none() || !src.truthy()) src = whole;
    // Only the whole-body marker is translated; any other source is a feature's name and is shown
    // as the user wrote it.
    if (src == whole) src = gui::tr(whole);
    return fill(N_("'{src}' in {plane} at {off}"), {"src"_a = src, "plane"_a = get(q, "plane", str("YZ")),
                                                    "off"_a = length_text(u, get(q, "offset", zero))});
  }
  // Kinds without a wording here, such as box or cylinder, get an empty line.
  return str("");
}

// ---- references -------------------------------------------------------------------------

std::pair<int, int> plane_axes(const Obj& plane) {
  // The result holds indices into (x, y, z), horizontal first: YZ gives 1 and 2, so y runs across
  // and z up. Any value other than YZ and XZ is treated as XY.
  if (equals(plane, "YZ")) return {1, 2};
  if (equals(plane, "XZ")) return {0, 2};
  return {0, 1};
}

}  // namespace

void add_tables(Module& m) {
  // Imports are bound first because the check at the end reads WHOLE_BODY from the module.
  gui::bind_imports(m, kImports);
  Obj labels = dict();
  for (const Pair& p : kFeatureLabel) labels.set_item(p.key, p.label);
  m.add_obj("FEATURE_LABEL", labels);
  m.add_obj("MENU_3D", menu(kMenu3D));
  m.add_obj("MENU_2D", menu(kMenu2D));
  m.add_obj("OPS", pairs(kOps));
  m.add_obj("MODES", pairs(kModes));
  m.add_obj("AXES", pairs(kAxes));
  m.add_obj("PLANES_MIRROR", pairs(kPlanesMirror));
  std::vector<Obj> primary;
  for (const char* k : kPrimary) primary.push_back(str(k));
  m.add_obj("PRIMARY", tuple(primary));
  // The marker is kept twice, once in partfile and once here as marked text for translation. If
  // they differed, tr would be asked for a text that was never marked, so loading the module stops
  // instead.
  if (!equals(m.attr("WHOLE_BODY"), kWholeBody)) throw RuntimeError("partfile.WHOLE_BODY is not the text translated here");
}

void add_functions(Module& m) {
  m.def(
      "sources", "features, kind",
      [](Args& a) -> Obj {
        Obj primary = a.module().attr("PRIMARY");
        Obj out = list();
        // Only a mirror may take the whole body, and it is offered first.
        if (equals(a["kind"], "mirror")) append(out, a.module().attr("WHOLE_BODY"));
        for (const Obj& f : to_vector(a["features"])) {
          Obj kind = f["kind"];
          // An imported "cad" part is in PRIMARY but is not offered as a source.
          if (!primary.contains(kind) || equals(kind, "cad")) continue;
          append(out, get(f, "name", str("")));
        }
        return out;
      },
      "Features a pattern or mirror can repeat.");
  m.def(
      "default_feature", "kind, op, dim, n, features",
      [](Args& a) -> Obj {
        Obj M = a.module(), kind = a["kind"], op = a["op"];
        Obj label = M.attr("FEATURE_LABEL")[kind];
        // The number shown is n + 1: for a fillet with n = 2 the untranslated name is "fillet 3".
        // The name is fixed in the language of the moment and stored, not translated again later.
        Obj name = add(add(gui::tr(label).attr("lower")(), str(" ")), builtin("str")(add(a["n"], integer(1))));
        Obj q = dict();
        auto F = [](double v) { return floating(v); };
        if (equals(kind, "sketch") || equals(kind, "extrude") || equals(kind, "revolve")) {
          // In 3D a revolution is sketched on XZ, where the sketch's vertical axis is z, so the
          // default axis "v" turns it about z. With dim 2 it stays on XY.
          bool xz = equals(kind, "revolve") && !(a["dim"] == integer(2));
          q.set_item("sketch", M.attr("S").attr("new")(xz ? "XZ" : "XY"));
        }
        Obj srcs = M.attr("sources")(a["features"], kind);
        // Sources keep the order of the features, so the last entry is the newest one that can be
        // repeated; with none, the source starts empty.
        Obj last = srcs.truthy() ? srcs[-1] : str("");
        if (equals(kind, "extrude")) {
          q.set_item("depth", F(0.01));
          // A cut starts as through all, anything else as a blind extrusion of the depth above.
          q.set_item("mode", equals(op, "cut") ? "through" : "blind");
          q.set_item("reverse", false_());
        } else if (equals(kind, "revolve")) {
          q.set_item("axis", "v");
          q.set_item("angle", F(360.0));
          q.set_item("u1", F(0.0));
          q.set_item("v1", F(0.0));
          q.set_item("u2", F(0.0));
          // The two points (0, 0) and (0, 1) lie on the sketch's vertical axis, so switching to
          // "custom" starts from a line of nonzero length that matches the default.
          q.set_item("v2", F(1.0));
        } else if (equals(kind, "fillet")) {
          q.set_item("radius", F(0.002));
          q.set_item("edges", list());
        } else if (equals(kind, "chamfer")) {
          q.set_item("distance", F(0.002));
          q.set_item("edges", list());
        } else if (equals(kind, "pattern_linear")) {
          q.set_item("source", last);
          q.set_item("dx", F(1.0));
          q.set_item("dy", F(0.0));
          q.set_item("dz", F(0.0));
          q.set_item("spacing", F(0.02));
          q.set_item("count", integer(3));
        } else if (equals(kind, "pattern_circular")) {
          q.set_item("source", last);
          for (const char* k : {"x", "y", "z", "ax", "ay"}) q.set_item(k, F(0.0));
          q.set_item("az", F(1.0));
          q.set_item("count", integer(4));
          q.set_item("angle", F(360.0));
        } else if (equals(kind, "mirror")) {
          // The mirror starts from the whole body rather than from the last source, so it has a
          // valid source even when no feature can be repeated.
          q.set_item("source", M.attr("WHOLE_BODY"));
          q.set_item("plane", "YZ");
          q.set_item("offset", F(0.0));
        }
        Obj f = dict();
        f.set_item("name", name);
        f.set_item("kind", kind);
        f.set_item("op", op);
        f.set_item("params", q);
        return f;
      },
      "A new feature with sensible starting values.");
  m.def(
      "summary", "f",
      [](Args& a) -> Obj {
        Obj f = a["f"];
        f["params"];  // a record without params or kind is the caller's error
        f["kind"];
        // These are the errors a half-filled record causes: a missing entry, a value of the wrong
        // type, text that is no number, or a number too large to convert.
        Obj caught = tuple({Obj::borrow(PyExc_KeyError), Obj::borrow(PyExc_TypeError), Obj::borrow(PyExc_ValueError),
                            Obj::borrow(PyExc_OverflowError)});
        try {
          return summary_line(f);
        } catch (const error_already_set&) {
          // Such a record gets a blank line so that the feature tree can still be drawn. Other
          // errors are rethrown.
          if (!clear_error_if(caught)) throw;
          return str("");
        }
      },
      "One line describing a feature for the feature tree.");
  m.def(
      "_references", "features, upto, sk, dim",
      [](Args& a) -> Obj {
        Obj M = a.module(), np = M.attr("np"), S = M.attr("S");
        Obj plane = get(a["sk"], "plane", none());
        if (plane.is_none()) plane = str("XY");
        bool two = a["dim"] == integer(2);
        Obj skip_outline = tuple({Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_KeyError)});
        Obj skip_box = tuple({Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_KeyError),
                              Obj::borrow(PyExc_RuntimeError), Obj::borrow(PyExc_OSError)});
        // Copies and modifiers are left out of the extent. Adding the two with Python's + requires
        // both to be the same sequence type.
        Obj pass_over = add(M.attr("COPY_KINDS"), M.attr("MODIFY_KINDS"));
        Obj deepcopy = M.attr("copy").attr("deepcopy");
        double inf = std::numeric_limits<double>::infinity();
        // An inverted, empty box: the first measured feature replaces every bound. If nothing can
        // be measured, lo stays infinite and no extent is added below.
        double lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf};
        Obj out = list();
        std::vector<Obj> feats = to_vector(a["features"]);
        long long upto = a["upto"].as<long long>();
        // upto is exclusive, so a feature being edited at index 2 sees features 0 and 1. A value
        // past the end is cut to the list, and zero or less gives nothing.
        for (long long i = 0; i < upto && i < static_cast<long long>(feats.size()); ++i) {
          Obj f = feats[static_cast<size_t>(i)], kind = get(f, "kind", none());
          Obj q = get(f, "params", none());
          if (q.is_none()) q = dict();
          if (equals(kind, "sketch") || equals(kind, "extrude") || equals(kind, "revolve")) {
            Obj sk = get(q, "sketch", none());
            Obj own = sk.is_none() ? none() : get(sk, "plane", none());
            if (own.is_none()) own = str("XY");
            // A record without its sketch has no outline to show.
            if (!sk.is_none() && (two || own == plane)) {
              Obj label = get(f, "name", str(""));
              for (const Obj& e : to_vector(get(sk, "entities", list()))) {
                // The try surrounds one entity, so an entity that cannot be outlined is dropped
                // while the rest of its sketch is still shown.
                try {
                  append(out, tuple({label, np.attr("asarray")(S.attr("outline")(e), "dtype"_a = "float")}));
                } catch (const error_already_set&) {
                  if (!clear_error_if(skip_outline)) throw;
                }
              }
            }
          }
          if (pass_over.contains(kind)) continue;
          try {
            // Measured on a copy: measuring an imported part stores its box in the record.
            Obj box = M.attr("feature_bbox")(deepcopy(f), a["dim"]);
            // Both corners are read before lo or hi changes, so a failure here leaves the extent
            // as it was. The op is not consulted: a cut widens the extent too.
            Array<double> b0 = as_array<double>(box[0]), b1 = as_array<double>(box[1]);
            for (int k = 0; k < 3; ++k) {
              lo[k] = std::min(lo[k], b0[k]);
              hi[k] = std::max(hi[k], b1[k]);
            }
          } catch (const error_already_set&) {
            if (!clear_error_if(skip_box)) throw;
          }
        }
        if (std::isfinite(lo[0]) && std::isfinite(lo[1]) && std::isfinite(lo[2])) {
          // Only dim 3 projects the extent onto the sketch's plane; any other dim uses x and y.
          auto [i, j] = two || !(a["dim"] == integer(3)) ? std::pair<int, int>{0, 1} : plane_axes(plane);
          Array<double> c = new_array<double>({4, 2});
          // Four corners, counterclockwise from the lower left, with the first not repeated. A box
          // from (0, 0, 0) to (4, 2, 1) seen on XZ gives (0, 0), (4, 0), (4, 1), (0, 1).
          double pts[8] = {lo[i], lo[j], hi[i], lo[j], hi[i], hi[j], lo[i], hi[j]};
          for (int k = 0; k < 8; ++k) c[k] = pts[k];
          append(out, tuple({str(""), c.obj}));
        }
        return out;
      },
      "Outlines of earlier sketches on the same plane, and the model's extent, for the sketch editor.");
  m.def(
      "_chain_length", "X",
      [](Args& a) -> Obj {
        Array<double> x = as_array<double>(a["X"]);
        size_t n = x.shape.empty() ? 0 : static_cast<size_t>(x.rows());
        // chain_length steps through memory three values at a time, so rows of two coordinates
        // would make it read past the end. An empty array passes whatever its shape and measures
        // 0.
        if (n && (x.shape.size() != 2 || x.cols() != 3)) throw ValueError("expected n points of three coordinates");
        return floating(chain_length(x.data, n));
      },
      "Length of a curve through unordered points (closed curves such as circles are closed up).");
}

void add_edit(Module& m) {
  m.def(
      "edit", "app, f, index",
      [](Args& a) -> Obj {
        Obj M = a.module(), kind = a["f"]["kind"];
        // Classes are named here and fetched from the module at the call, so this function does
        // not depend on when the dialogs are registered.
        const char* cls = nullptr;
        if (equals(kind, "sketch") || equals(kind, "extrude") || equals(kind, "revolve")) cls = "SketchFeatureDialog";
        else if (M.attr("MODIFY_KINDS").contains(kind)) cls = "EdgeDialog";
        else if (M.attr("COPY_KINDS").contains(kind)) cls = "CopyDialog";
        // Kinds without a dialog here, such as primitives, return None, the same answer as a
        // dialog that yields no edited feature.
        if (!cls) return none();
        // The result is read straight after construction, so the dialog's constructor must not
        // return before the user has finished.
        return M.attr(cls)(a["app"], a["f"], a["index"]).attr("result");
      },
      "Open the dialog for a feature; returns the edited feature or None.");
}

}  // namespace kx::features

KX_MODULE(m) {
  m.add("__doc__", "The dialogs of a part's CAD-style features: sketched regions, extrusions, revolutions, "
                   "fillets, chamfers, patterns and mirrors.");
  // Tables come first: a WHOLE_BODY mismatch then stops the load before any function or dialog is
  // registered.
  kx::features::add_tables(m);
  kx::features::add_functions(m);
  kx::features::add_dialogs(m);
  kx::features::add_copies(m);
  kx::features::add_edges(m);
  kx::features::add_edit(m);
}
