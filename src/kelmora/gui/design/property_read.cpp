// Reading the property panel: read(check) copies what the panel shows into the working
// feature and, when checking, refuses the first bad value with the sentence the user sees.
// The frame does the name, the operation, the sketch planes and the sketch checks; one step
// per kind reads the kind's fields. Text that is not a finite number ("nan", "inf") is
// refused wherever a number is typed, so no such value reaches the project file.
#include <cmath>

#include "kx_limits.hpp"
#include "kx_parity.hpp"
#include "property_panel.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design::panel {
namespace {

Obj fl(double x) { return floating(x); }

// The working feature's parameters, written only through the parameter table.
struct Params {
  Obj q, kind;
  void set_item(const char* key, const Obj& value) const { put_param(q, kind, key, value); }
  Obj operator[](const char* key) const { return q[key]; }
  bool contains(const char* key) const { return q.contains(key); }
  void del_item(const char* key) const { q.del_item(str(key)); }
};

// The longest length a feature takes, in metres (as for a simple block).
constexpr double kLongest = kx::limits::kLongestLength;

// A count beyond the most instances the part description builds (a slip such as 1e30 for
// 10) is refused here, in the panel's words.
void check_instances(double count) {
  Obj most = import("kelmora.partfile").attr("MOST_INSTANCES");
  if (count > to_float(most))
    throw ValueError(gui::tr("Enter at most {n} instances", "n"_a = most).as<std::string>());
}

double len(const Obj& self, const char* key, bool positive = true, bool zero_ok = false) {
  return to_float(self.attr("_len")(key, positive, zero_ok));
}
double num(const Obj& self, const char* key) { return to_float(self.attr("_num")(key)); }
Obj chosen(const Obj& self, const char* key) { return self.attr("_chosen")(key); }
bool ticked(const Obj& self, const char* key) { return self.attr("v")[key].attr("get")().truthy(); }

// Refuses a field's text that is no number with the field's message (and the hint of the
// decimal mark where it fits).
[[noreturn]] void refuse_number(const char* message, const Obj& typed) {
  throw ValueError(gui::number_refusal(message, typed).as<std::string>());
}

// The typed number of a field without unit: a finite number, or the field is refused with
// "Enter a number" (no "nan" or "inf" words, no "_" between digits). Empty text is 0 where
// `blank_zero`.
double plain_number(const Obj& var, bool blank_zero) {
  Obj text = var.attr("get")();
  if (!PyUnicode_Check(text.get())) text = builtin("str")(text);
  text = text.attr("strip")();
  if (blank_zero && !text.truthy()) return 0.0;
  auto x = gui::field_number(text);
  if (!x || !std::isfinite(*x) || text.as<std::string>().find('_') != std::string::npos)
    refuse_number(N_("Enter a number"), text);
  return *x;
}

// A component of a direction: empty text counts as 0; anything else must be a finite number.
double component(const Obj& var) { return plain_number(var, true); }

// The SI values of a row of length variables; the first that is not a finite number is
// refused with `message`.
Obj lengths(const Obj& vars, const char* message) {
  Obj out = list();
  for (const Obj& var : to_vector(vars)) {
    Obj typed = W().attr("value_si")(var);
    auto x = finite(typed);
    if (!x) refuse_number(message, typed);
    append(out, fl(*x));
  }
  return out;
}

void read_extrude(const Obj& self, const Params& q) {
  Obj mode = chosen(self, "mode");
  q.set_item("mode", mode);
  if (equals(mode, "through") && !equals(get(self.attr("f"), "op", str("add")), "cut"))
    refuse(N_("'Through all' is for cuts; choose a depth for a boss"));
  if (!equals(mode, "through")) q.set_item("depth", fl(len(self, "depth")));
  q.set_item("reverse", boolean(ticked(self, "reverse")));
  double draft = num(self, "draft");
  q.set_item("draft", fl(draft));
  if (draft != 0 && !(std::fabs(draft) > 0 && std::fabs(draft) < 89))
    refuse(N_("The draft angle must be between 0 and 89 degrees"));
  q.set_item("draft_out", boolean(ticked(self, "draft_out")));
}

void read_revolve(const Obj& self, const Params& q) {
  q.set_item("axis", chosen(self, "axis"));
  const char* keys[] = {"u1", "v1", "u2", "v2"};
  std::vector<Obj> pts = to_vector(self.attr("pts"));
  for (size_t i = 0; i < 4 && i < pts.size(); ++i) {
    Obj typed = W().attr("value_si")(pts[i]);
    auto x = finite(typed);
    if (!x) refuse_number(N_("The axis points must be numbers"), typed);
    q.set_item(keys[i], fl(*x));
  }
  double angle = num(self, "angle");
  if (!(angle > 0 && angle <= 360)) refuse(N_("The angle must be more than 0 and at most 360 degrees"));
  q.set_item("angle", fl(angle));
}

void read_rib(const Obj& self, const Params& q) {
  q.set_item("thickness", fl(len(self, "thickness")));
  q.set_item("depth", fl(len(self, "depth")));
  q.set_item("side", chosen(self, "side"));
  q.set_item("reverse", boolean(ticked(self, "reverse")));
}

void read_hole(const Obj& self, const Params& q) {
  for (const char* k : {"type", "size", "fit", "end"}) q.set_item(k, chosen(self, k));
  q.set_item("reverse", boolean(ticked(self, "reverse")));
  if (equals(q["end"], "blind")) q.set_item("depth", fl(len(self, "depth")));
  if (equals(q["size"], "custom")) q.set_item("diameter", fl(len(self, "diameter")));
  // A field showing the standard size of the size chosen stores 0: it follows the size.
  Obj standard = equals(q["size"], "custom") ? dict() : self.attr_or("_hole_standard", dict());
  for (const char* k : {"cbore_d", "cbore_depth", "csk_d"}) {
    double v = len(self, k, true, true);
    if (standard.contains(k) && std::fabs(v - to_float(standard[k])) <= 1e-12) v = 0.0;
    q.set_item(k, fl(v));
  }
  double angle = num(self, "csk_angle");
  // A countersink's angle lies between 0 and 180 degrees; 0 stands for the standard 90.
  if (angle < 0 || angle >= 180) refuse(N_("The countersink angle must be between 0 and 180 degrees"));
  q.set_item("csk_angle", fl(angle));
}

void read_picks(const Obj& self, const Params& q, const Obj& kind, bool check) {
  const bool shell = equals(kind, "shell");
  const char* key = shell ? "thickness" : equals(kind, "fillet") ? "radius" : "distance";
  q.set_item(key, fl(len(self, key)));
  if (shell) q.set_item("outward", boolean(ticked(self, "outward")));
  Obj mm = self.attr("mesh_before");
  if (!mm.is_none()) {
    Obj box = this_mod().attr(shell ? "face_box" : "curve_box");
    Obj boxes = list(), traits = list();
    for (const Obj& tag : to_vector(self.attr("picked"))) {
      append(boxes, box(mm, tag));
      if (!shell) append(traits, this_mod().attr("curve_traits")(mm, tag));
    }
    q.set_item(shell ? "faces" : "edges", boxes);
    if (!shell) q.set_item("edge_traits", traits);
  }
  if (check && !shell) {
    Obj edges = get(q.q, "edges", list());
    if (edges.is_none() || edges.len() == 0) refuse(N_("Pick at least one edge"));
  }
  self.attr("f").set_item("op", "modify");
}

void read_linear(const Obj& self, const Params& q) {
  q.set_item("source", chosen(self, "source"));
  std::vector<double> d;
  for (const Obj& var : to_vector(self.attr("dirs"))) d.push_back(component(var));
  if (d.size() != 3 || (d[0] == 0 && d[1] == 0 && d[2] == 0)) refuse(N_("Give a direction"));
  q.set_item("dx", fl(d[0]));
  q.set_item("dy", fl(d[1]));
  q.set_item("dz", fl(d[2]));
  double spacing = len(self, "spacing", false);
  q.set_item("spacing", fl(spacing));
  double count = num(self, "count");
  if (count < 2 || count != std::floor(count) || spacing == 0) refuse(N_("Give a spacing and at least 2 instances"));
  check_instances(count);
  q.set_item("count", integer(static_cast<long long>(count)));
}

void read_circular(const Obj& self, const Params& q) {
  q.set_item("source", chosen(self, "source"));
  Obj ref = chosen(self, "axis_ref");
  if (ref.truthy()) {
    q.set_item("axis_ref", ref);
  } else {
    if (q.contains("axis_ref")) q.del_item("axis_ref");
    Obj c = lengths(self.attr("centre"), N_("The axis point must be numbers"));
    q.set_item("x", c[0]);
    q.set_item("y", c[1]);
    q.set_item("z", c[2]);
    std::vector<double> ax;
    for (const Obj& var : to_vector(self.attr("axis"))) ax.push_back(component(var));
    if (ax.size() != 3 || (ax[0] == 0 && ax[1] == 0 && ax[2] == 0)) refuse(N_("Give an axis direction"));
    q.set_item("ax", fl(ax[0]));
    q.set_item("ay", fl(ax[1]));
    q.set_item("az", fl(ax[2]));
  }
  double count = num(self, "count"), angle = num(self, "angle");
  if (count < 2 || count != std::floor(count) || !(std::fabs(angle) > 0 && std::fabs(angle) <= 360))
    refuse(N_("At least 2 instances and an angle up to 360 degrees"));
  check_instances(count);
  q.set_item("count", integer(static_cast<long long>(count)));
  q.set_item("angle", fl(angle));
}

void read_mirror(const Obj& self, const Params& q) {
  q.set_item("source", chosen(self, "source"));
  q.set_item("plane", chosen(self, "plane"));
  q.set_item("offset", fl(len(self, "offset", false)));
}

void read_points(const Obj& self, const Params& q, int rows) {
  const char* keys[] = {"p1", "p2", "p3"};
  std::vector<Obj> vars = to_vector(self.attr("p3"));
  for (int i = 0; i < rows && i < static_cast<int>(vars.size()); ++i) {
    q.set_item(keys[i], lengths(vars[i], N_("The points must be numbers")));
  }
}

void read_plane(const Obj& self, const Params& q) {
  q.set_item("how", chosen(self, "how"));
  Obj shown = self.attr("v")["base"].attr("get")();
  Obj base = str("XY");
  for (const Obj& p : to_vector(self.attr("widgets")["base_choices"]))
    if (p[1] == shown) {
      base = p[0];
      break;
    }
  q.set_item("base", base);
  q.set_item("distance", fl(len(self, "distance", false)));
  q.set_item("axis", chosen(self, "axis"));
  q.set_item("angle", fl(num(self, "angle")));
  read_points(self, q, 3);
  self.attr("f").set_item("op", "ref");
}

void read_axis(const Obj& self, const Params& q) {
  read_points(self, q, 2);
  std::vector<double> p1 = q["p1"].as<std::vector<double>>(), p2 = q["p2"].as<std::vector<double>>();
  bool same = p1.size() == p2.size();
  for (size_t i = 0; same && i < p1.size(); ++i) same = std::fabs(p1[i] - p2[i]) <= 1e-08 + 1e-05 * std::fabs(p2[i]);
  if (same) refuse(N_("The two points must differ"));
  self.attr("f").set_item("op", "ref");
}

void kind_step(const Obj& self, const Obj& kind, bool check) {
  const Params q{self.attr("q"), kind};
  if (equals(kind, "extrude")) read_extrude(self, q);
  else if (equals(kind, "revolve")) read_revolve(self, q);
  else if (equals(kind, "loft")) q.set_item("ruled", boolean(ticked(self, "ruled")));
  else if (equals(kind, "rib")) read_rib(self, q);
  else if (equals(kind, "hole")) read_hole(self, q);
  else if (equals(kind, "fillet") || equals(kind, "chamfer") || equals(kind, "shell")) read_picks(self, q, kind, check);
  else if (equals(kind, "pattern_linear")) read_linear(self, q);
  else if (equals(kind, "pattern_circular")) read_circular(self, q);
  else if (equals(kind, "mirror")) read_mirror(self, q);
  else if (equals(kind, "plane")) read_plane(self, q);
  else if (equals(kind, "axis")) read_axis(self, q);
}

[[noreturn]] void refuse_sketch(const Obj& self, const Obj& key, const Obj& text) {
  throw ValueError(add(add(self.attr("sketch_title")(key), str(": ")), text).as<std::string>());
}

// What is wrong with the offset text of sketch row `key` (no finite number, or farther than
// a part reaches), in the window's language; nothing when it is fine.
std::optional<Obj> bad_offset(const Obj& self, const Obj& key) {
  Obj v = self.attr("v"), k = add(key, str(".offset"));
  if (!v.contains(k)) return std::nullopt;
  Obj typed = W().attr("value_si")(v[k]);
  auto x = finite(typed);
  if (!x) return gui::number_refusal(N_("the offset from the plane must be a number"), typed);
  if (std::fabs(*x) > kLongest) return str(gui::tr("the offset from the plane must be at most 1000 km"));
  return std::nullopt;
}

void check_sketches(const Obj& self, const Obj& kind) {
  for (const Obj& key : to_vector(self.attr("sketch_keys")())) {
    Obj sk = self.attr("get_sketch")(key);
    if (auto why = bad_offset(self, key)) refuse_sketch(self, key, *why);
    const bool hole = equals(kind, "hole");
    if (hole) {
      bool point = false;
      Obj ents = get(sk, "entities", list());
      if (!ents.is_none())
        for (const Obj& e : to_vector(ents))
          point = point || (equals(get(e, "type", str("")), "point") && !get(e, "construction", false_()).truthy());
      if (!point) refuse(N_("Place at least one hole: add points to the sketch"));
    }
    Obj plane = get(sk, "plane", str("XY"));
    if (plane.is_none()) plane = str("XY");
    Obj work = placed_sketch(self.attr("ws").attr("feats"), sk, self.attr("index"));
    if (work.is_none())
      refuse_sketch(self, key, gui::tr("the plane '{name}' is not defined before this feature", "name"_a = plane));
    // A hole's positions are points: the plane is all there is to check besides them.
    if (hole) continue;
    const bool open_ok = equals(kind, "rib") || equals(key, "path");
    Obj problems = import("kelmora.sketch").attr("check")(work, "open_ok"_a = boolean(open_ok));
    if (problems.truthy()) refuse_sketch(self, key, gui::library_text(str("; ").attr("join")(problems)));
  }
}

}  // namespace

void add_panel_read(Class& c) {
  c.def(
      "read", "self, check=True",
      [](Args& a) -> Obj {
        Obj self = a.self(), f = self.attr("f");
        const bool check = a["check"].truthy();
        Obj kind = get(f, "kind", str(""));
        Obj typed = self.attr("v")["name"].attr("get")();
        Obj name = gui::typed_name(typed);
        if (check) {
          if (const std::string why = gui::name_refusal(name); !why.empty()) throw ValueError(why);
          if (!name.truthy()) refuse(N_("Enter a name"));
          // The principal planes and the whole body are named by these words already.
          Obj reserved = add(builtin("list")(import("kelmora.partfile").attr("BASE_PLANES")),
                             list({import("kelmora.partfile").attr("WHOLE_BODY")}));
          if (reserved.contains(name))
            throw ValueError(gui::tr("The name '{name}' is reserved", "name"_a = name).as<std::string>());
          std::vector<Obj> feats = to_vector(self.attr("ws").attr("feats"));
          const bool fresh = self.attr("new").truthy();
          long long index = self.attr("index").as<long long>();
          for (size_t i = 0; i < feats.size(); ++i) {
            if (!fresh && static_cast<long long>(i) == index) continue;
            if (get(feats[i], "name", none()) == name)
              throw ValueError(
                  gui::tr("Another feature is already called '{name}'", "name"_a = name).as<std::string>());
          }
        }
        f.set_item("name", name);
        for (const Obj& key : to_vector(self.attr("sketch_keys")())) self.attr("_read_sketch_plane")(key);
        if (self.attr("v").contains("op")) f.set_item("op", chosen(self, "op"));
        auto err = value_error_of([&] { kind_step(self, kind, check); });
        if (err && check) throw ValueError(err->as<std::string>());
        if (check) check_sketches(self, kind);
        return none();
      },
      "Copies the panel into the working feature; with check, refuses the first bad value with\n"
      "a ValueError whose message is the sentence shown to the user.");
  c.def(
      "_len", "self, key, positive=True, zero_ok=False",
      [](Args& a) -> Obj {
        Obj x = W().attr("value_si")(a.self().attr("v")[a["key"]]);
        auto d = finite(x);
        if (!d) refuse_number(N_("Enter a size greater than zero"), x);
        if (a["positive"].truthy() && !(*d > 0 || (a["zero_ok"].truthy() && *d == 0)))
          refuse(N_("Enter a size greater than zero"));
        // Past 1000 km no part can be built: gmsh's own arithmetic overflows on it.
        if (std::fabs(*d) > kLongest) refuse(N_("Enter a length of at most 1000 km"));
        return floating(*d);
      },
      "The field's length in metres; refused unless a finite number of at most 1000 km\n"
      "(greater than zero when positive, or zero with zero_ok).");
  c.def(
      "_num", "self, key",
      [](Args& a) -> Obj { return floating(plain_number(a.self().attr("v")[a["key"]], false)); },
      "The number typed in the field, no unit conversion; refused unless a finite number.");
  c.def(
      "_read_sketch_plane", "self, key",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = a["key"], v = self.attr("v"), mod = this_mod();
        Obj pk = add(key, str(".plane"));
        if (!v.contains(pk)) return none();
        Obj sk = self.attr("get_sketch")(key);
        Obj shown = v[pk].attr("get")();
        Obj plane = get(sk, "plane", str("XY"));
        if (plane.is_none()) plane = str("XY");
        for (const Obj& p : to_vector(self.attr("widgets")[add(key, str(".planes"))]))
          if (mod.attr("plane_label")(p) == shown) {
            plane = p;
            break;
          }
        sk.set_item("plane", plane);
        auto off = finite(W().attr("value_si")(v[add(key, str(".offset"))]));
        if (off) sk.set_item("offset", floating(*off));
        return none();
      },
      "Writes the plane and offset of sketch row `key` into the sketch.");
}

}  // namespace kx::design::panel
