// The pattern and mirror dialog: which earlier feature (or, for a mirror, the whole body) is
// repeated, and the kind's own values, checked on OK and written into the dialog's copy of
// the feature in SI units. Counts must be whole numbers of at least 2; text that reads as
// infinity or not-a-number is refused in every field.
#include <cmath>

#include "features.hpp"

using namespace kx::py;

namespace kx::features {
namespace {

using gui::N_;

// Rows whose labels live in a table (marked here, translated when the row is made).
struct Row {
  // Matched against the kind passed to rows_of; the row shows only in that kind's dialog.
  const char* kind;
  // Names the value both in the feature's params, where the start text comes from, and in self.v,
  // where copy_ok looks the variable up, so a key changed here must change there too.
  const char* key;
  const char* label;
  const char* unit;
  // Used when the params hold no such key. The rows all start at 0, which copy_ok refuses for
  // spacing, count and angle alike, so a new pattern is not accepted until real values are typed.
  double fallback;
};
const Row kRows[] = {
    {"pattern_linear", "spacing", N_("Spacing"), "length", 0},
    {"pattern_linear", "count", N_("Number of instances"), "", 0},
    {"pattern_circular", "count", N_("Number of instances"), "", 0},
    {"pattern_circular", "angle", N_("Total angle (degrees)"), "", 0},
};

// tkinter unsets the Tcl variable when its Python object is collected, so callers keep the result
// on the dialog (src, v, dirs, centre, axis) for as long as the field is shown.
Obj svar(const Obj& master, const Obj& value) { return tk().attr("StringVar")(master, "value"_a = value); }
// The pass through float() hands num_text a float even where the params store an integer, as they
// do for a count.
Obj start(const Obj& q, const char* key, double fallback) {
  return widgets().attr("num_text")(builtin("float")(get(q, key, floating(fallback))));
}
// Makes variables for the first n keys only, n being the dimension: {"dx", "dy", "dz"} with n = 2
// gives dx and dy. The fallbacks are read at the same positions, so there must be one for each key
// used.
Obj vars_row(const Obj& self, const Obj& q, std::initializer_list<const char*> keys, const double* fallbacks, long long n) {
  Obj out = list();
  long long i = 0;
  for (const char* k : keys) {
    if (i >= n) break;
    append(out, svar(self, start(q, k, fallbacks[i])));
    ++i;
  }
  return out;
}
// Adds the table's rows for one kind. It fills the dict already stored as self.v, so that dict
// must be set before the call.
void rows_of(const Obj& self, const Obj& form, const Obj& q, const char* kind) {
  Obj v = self.attr("v");
  for (const Row& r : kRows) {
    // Made a std::string so that the texts are compared; two const char* would compare addresses.
    if (std::string(r.kind) != kind) continue;
    v.set_item(r.key, svar(self, start(q, r.key, r.fallback)));
    form.attr("entry")(gui::tr(r.label), v[r.key], r.unit);
  }
}

using kx::gui::show_error;

// A whole count of at least 2, finite (inf and nan are no counts).
bool good_count(double c) { return std::isfinite(c) && c >= 2 && std::floor(c) == c; }

// False (with the message shown) for a count beyond the most instances the part description
// builds (a slip such as 1e30 for 10).
bool within_most(const Obj& self, double count) {
  Obj most = import("kelmora.partfile").attr("MOST_INSTANCES");
  if (count <= to_float(most)) return true;
  show_error(self, gui::tr("Enter at most {n} instances", "n"_a = most));
  return false;
}

// Reads plain numbers; false (with the field's refusal shown) at the first that is none.
bool plain(const Obj& self, const Obj& vars, std::vector<double>& out) {
  for (const Obj& var : to_vector(vars)) {
    double x;
    Obj why;
    if (!read_float(builtin("str")(var.attr("get")()), x, &why)) {
      show_error(self, why);
      return false;
    }
    out.push_back(x);
  }
  while (out.size() < 3) out.push_back(0.0);
  // Here out holds at least three numbers, the absent ones as 0, and all_zero relies on that when
  // it reads v[0] to v[2]. A 2D direction (1, 0) comes back as (1, 0, 0).
  return true;
}
// A NaN compares unequal to 0, so a vector holding one passes as non-zero; callers test all_finite
// as well.
bool all_zero(const std::vector<double>& v) { return v[0] == 0 && v[1] == 0 && v[2] == 0; }
bool all_finite(const std::vector<double>& v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// Each failing check shows its message and returns before result is set, so the window stays open.
// Values written to q by then remain in the dialog's copy and are written again by the next OK.
void copy_ok(const Obj& self) {
  if (!self.attr("_finish")().truthy()) return;
  Obj f = self.attr("f"), q = self.attr("q"), v = self.attr("v"), kind = f["kind"];
  Obj whole = mod().attr("WHOLE_BODY"), value_si = widgets().attr("value_si");
  Obj shown = self.attr("src").attr("get")();
  // The list shows the whole body under its translated text, but the params keep the untranslated
  // constant, so a project does not depend on the interface language.
  Obj source = shown == gui::tr(whole) ? whole : shown;
  if (!self.attr("srcs").contains(source)) return show_error(self, N_("Choose the feature to repeat"));
  q.set_item("source", source);
  if (equals(kind, "pattern_linear")) {
    std::vector<double> d;
    // plain has already shown the refusal, so there is nothing to add before returning.
    if (!plain(self, self.attr("dirs"), d)) return;
    if (all_zero(d) || !all_finite(d)) return show_error(self, N_("Give a direction"));
    q.set_item("dx", floating(d[0]));
    q.set_item("dy", floating(d[1]));
    q.set_item("dz", floating(d[2]));
    Obj spacing = value_si(v["spacing"]);
    std::vector<double> count;
    if (!plain(self, list({v["count"]}), count)) return;
    double s;
    // The order matters: s is compared only once finite_float has succeeded. A negative spacing
    // passes; only 0 is refused.
    if (!finite_float(spacing, s) || s == 0 || !good_count(count[0]))
      return show_error(self, gui::number_refusal(N_("Give a spacing and at least 2 instances"), spacing));
    // Must come before the cast to long long below: 1e30 is finite and whole, so good_count
    // accepts it, but converting it would be undefined behaviour.
    if (!within_most(self, count[0])) return;
    q.set_item("spacing", floating(s));
    q.set_item("count", integer(static_cast<long long>(count[0])));
  } else if (equals(kind, "pattern_circular")) {
    std::vector<double> c;
    for (const Obj& var : to_vector(self.attr("centre"))) {
      double x;
      Obj typed = value_si(var);
      if (!finite_float(typed, x)) return show_error(self, gui::number_refusal(N_("The axis point must be numbers"), typed));
      c.push_back(x);
    }
    while (c.size() < 3) c.push_back(0.0);
    q.set_item("x", floating(c[0]));
    q.set_item("y", floating(c[1]));
    q.set_item("z", floating(c[2]));
    // The constructor sets self.axis in 3D only, so reading it for a 2D project would fail.
    if (self.attr("dim") == integer(3)) {
      std::vector<double> ax;
      if (!plain(self, self.attr("axis"), ax)) return;
      if (all_zero(ax) || !all_finite(ax)) return show_error(self, N_("Give an axis direction"));
      q.set_item("ax", floating(ax[0]));
      q.set_item("ay", floating(ax[1]));
      q.set_item("az", floating(ax[2]));
    }
    std::vector<double> count, angle;
    // The || stops at the first refusal, so a bad count shows its own message and the angle is not
    // read.
    if (!plain(self, list({v["count"]}), count) || !plain(self, list({v["angle"]}), angle)) return;
    double a = angle[0];
    // Written as a negated range so that NaN, for which every comparison but != is false, is
    // refused too. -360 and 360 pass; 0 and 361 do not.
    if (!good_count(count[0]) || !(a != 0 && std::fabs(a) <= 360))
      return show_error(self, N_("At least 2 instances and an angle up to 360 degrees"));
    if (!within_most(self, count[0])) return;
    q.set_item("count", integer(static_cast<long long>(count[0])));
    q.set_item("angle", floating(a));
  } else if (equals(kind, "mirror")) {
    Obj plane = key_of(self.attr("planes"), v["plane"].attr("get")());
    // A label that matches no plane leaves the stored plane as it was.
    if (!plane.is_none()) q.set_item("plane", plane);
    double off;
    Obj typed = value_si(v["offset"]);
    if (!finite_float(typed, off)) return show_error(self, gui::number_refusal(N_("The offset must be a number"), typed));
    q.set_item("offset", floating(off));
  }
  f.set_item("op", "pattern");
  // Set before destroy, since a caller reads result once the window has gone. Nothing before this
  // point sets it here, so a refused OK hands nothing back.
  self.setattr("result", f);
  self.attr("destroy")();
}

}  // namespace

void add_copies(Module& m) {
  // The base class is looked up in the module by name, so add_dialogs must have run first.
  Class c(m, "CopyDialog", {m.attr("FeatureDialog")}, "Linear pattern, circular pattern or mirror of an earlier feature.");
  c.def("__init__", "self, app, f, index", [](Args& a) -> Obj {
    Obj self = a.self(), kind = a["f"]["kind"];
    // The base constructor sets f, q, form, index and dim, which everything below uses.
    super(a).attr("__init__")(a["app"], a["f"], a["index"], gui::tr(mod().attr("FEATURE_LABEL")[kind]));
    Obj q = self.attr("q"), form = self.attr("form"), whole = mod().attr("WHOLE_BODY");
    long long dim = self.attr("dim").as<long long>();
    Obj feats = gui::AppRef::of(self).project()["geometry"]["features"];
    // Only features ahead of the edited one can be repeated: index 2 offers from entries 0 and 1,
    // and index 0 from none, which keeps a feature from repeating itself or a later one.
    Obj before = builtin("list")(feats)[builtin("slice")(none(), self.attr("index"))];
    Obj srcs = mod().attr("sources")(before, kind);
    self.setattr("srcs", srcs);
    Obj shown_srcs = list();
    for (const Obj& s : to_vector(srcs)) append(shown_srcs, s == whole ? gui::tr(s) : s);
    Obj stored = get(q, "source", none());
    Obj start_text = stored.is_none() ? str("") : (stored == whole ? gui::tr(stored) : stored);
    Obj src = svar(self, start_text);
    self.setattr("src", src);
    form.attr("combo")(gui::tr("Repeat"), src, shown_srcs);
    self.setattr("v", dict());
    std::string k = kind.as<std::string>();
    if (k == "pattern_linear") {
      const double fb[] = {1, 0, 0};
      Obj dirs = vars_row(self, q, {"dx", "dy", "dz"}, fb, dim);
      self.setattr("dirs", dirs);
      form.attr("vector")(gui::tr("Direction"), dirs);
      rows_of(self, form, q, "pattern_linear");
    } else if (k == "pattern_circular") {
      const double fb0[] = {0, 0, 0}, fb1[] = {0, 0, 1};
      Obj centre = vars_row(self, q, {"x", "y", "z"}, fb0, dim);
      self.setattr("centre", centre);
      form.attr("vector")(gui::tr("Axis point"), centre, "length");
      // In 2D there is no axis direction to choose: the point alone fixes the rotation in the
      // plane.
      if (dim == 3) {
        Obj axis = vars_row(self, q, {"ax", "ay", "az"}, fb1, 3);
        self.setattr("axis", axis);
        form.attr("vector")(gui::tr("Axis direction"), axis);
      }
      rows_of(self, form, q, "pattern_circular");
      form.attr("note")(gui::tr("360 degrees spaces the instances evenly round the circle."));
    } else if (k == "mirror") {
      Obj planes = list(), labels = list();
      for (const Obj& p : to_vector(mod().attr("PLANES_MIRROR"))) {
        // Mirroring a flat shape in its own plane would leave it unchanged, so 2D does not offer
        // XY.
        if (dim == 2 && equals(p[0], "XY")) continue;
        Obj label = gui::tr(p[1]);
        append(planes, tuple({p[0], label}));
        append(labels, label);
      }
      self.setattr("planes", planes);
      // The first label stands in when the stored plane is not among those offered, for instance
      // XY in 2D.
      Obj want = get(q, "plane", str("YZ")), shown = labels[0];
      for (const Obj& p : to_vector(planes))
        if (p[0] == want) shown = p[1];
      Obj v = self.attr("v");
      v.set_item("plane", svar(self, shown));
      form.attr("combo")(gui::tr("Mirror plane"), v["plane"], labels);
      v.set_item("offset", svar(self, start(q, "offset", 0)));
      form.attr("entry")(gui::tr("Offset"), v["offset"], "length");
    }
    Obj err = form.attr("note")("", "style"_a = "Bad.TLabel");
    self.setattr("err", err);
    // The dialog still opens when there is nothing to repeat, but says why; OK then stops at its
    // test of srcs.
    if (!srcs.truthy())
      err.attr("configure")("text"_a = gui::tr("Add a shape or a sketch feature first; patterns repeat an earlier feature."));
    self.attr("buttons")();
    // Comes last, when every variable that copy_ok reads is in place.
    self.attr("run")();
    return none();
  });
  c.def_void(
      "ok", "self", copy_ok,
      "Checks the fields and closes with the edited pattern or mirror.");
  c.finish();
}

}  // namespace kx::features
