// Reference planes on flat faces: the user clicks a flat face of the part built so far and a
// reference plane through three points of that face's plane, its normal pointing out of the
// part, is inserted into the feature list.
#include <array>
#include <cmath>

#include "design.hpp"
#include "kx_parity.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design {
namespace {

using V3 = std::array<double, 3>;

V3 v3(const Obj& x) {
  Obj fl = builtin("float");
  std::vector<Obj> c = to_vector(x);
  if (c.size() != 3) throw ValueError("a point or direction needs three coordinates");
  return {to_float(fl(c[0])), to_float(fl(c[1])), to_float(fl(c[2]))};
}
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 scale(const V3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
V3 plus(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Obj as_list(const V3& a) { return list({floating(a[0]), floating(a[1]), floating(a[2])}); }

// The three points of the plane through c with outward normal n, spaced by L.
std::array<V3, 3> face_points(V3 n, const V3& c, double size) {
  const double len = std::sqrt(dot(n, n));
  if (!(len > 0)) throw ValueError("the face normal is zero");
  n = scale(n, 1.0 / len);
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(n[i]) > std::fabs(n[k])) k = i;
  if (std::fabs(std::fabs(n[k]) - 1.0) < 1e-9) {
    const double s = n[k] < 0 ? -1.0 : 1.0;
    n = {0, 0, 0};
    n[k] = s;
  }
  const double d = kx::parity::round_digits(dot(n, c), 12);
  const V3 o = scale(n, d);
  int j = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(n[i]) < std::fabs(n[j])) j = i;
  V3 e{0, 0, 0};
  e[j] = 1.0;
  V3 u = plus(e, scale(n, -dot(e, n)));
  u = scale(u, 1.0 / std::sqrt(dot(u, u)));
  V3 v = cross(n, u);
  if (v[2] < -1e-12 || (std::fabs(v[2]) <= 1e-12 && v[1] < -1e-12)) {
    u = scale(u, -1.0);
    v = cross(n, u);
  }
  const double L = size > 0 ? 0.01 * size : 0.01;
  return {o, plus(o, scale(u, L)), plus(o, scale(v, L))};
}

}  // namespace

void add_face_planes(Class& c) {
  c.def(
      "add_face_plane", "self, c, n, at, size",
      [](Args& a) -> Obj {
        Obj self = a.self(), feats = self.attr("feats");
        auto pts = face_points(v3(a["n"]), v3(a["c"]), to_float(builtin("float")(a["size"])));
        Obj rec = this_mod().attr("new_feature")("plane", "ref", feats, none());
        Obj q = rec["params"];
        q.set_item("how", str("points"));
        q.set_item("p1", as_list(pts[0]));
        q.set_item("p2", as_list(pts[1]));
        q.set_item("p3", as_list(pts[2]));
        feats.attr("insert")(a["at"], rec);
        self.attr("app").attr("changed")();
        return rec["name"];
      },
      "Inserts at index `at` a reference plane through the face with point c and outward\n"
      "normal n (three points spaced by 1 % of `size`); returns its name.");
  c.def(
      "pick_face_plane", "self, upto, then",
      [](Args& a) -> Obj {
        Obj self = a.self(), upto = a["upto"], then = a["then"], app = self.attr("app");
        Obj g = self.attr("geometry")(upto);
        if (!has_material(g)) {
          messagebox().attr("showinfo")(tr(N_("Sketch on a face")),
                                        tr(N_("There is no part yet: sketch on one of the three planes.")),
                                        "parent"_a = app.attr("root"));
          return none();
        }
        Obj ready = gui::callable(
            [self, upto, then, app](const std::vector<Obj>& args) -> Obj {
              Obj mm = args.at(0), mode = self.attr("mode");
              if (!equals(mode, "model") && !equals(mode, "property")) return none();
              // Say why nothing can be clicked rather than leaving the user waiting.
              if (mm.is_none() || mm.isinstance(builtin("BaseException"))) {
                app.attr("hint")(tr(N_("The part could not be built, so no face can be picked.")));
                return none();
              }
              Obj mod = this_mod(), np = import("numpy");
              Obj flats = mod.attr("flat_faces")(mm);
              if (!flats.truthy()) {
                app.attr("hint")(tr(N_("The part has no flat face to sketch on.")));
                return none();
              }
              app.attr("viewer").attr("solid")(mm, "title"_a = tr(N_("Click a flat face to sketch on")));
              self.setattr("_shown_key", none());
              Obj candidates = dict(), faces = mm.attr("faces"), nodes = mm.attr("nodes");
              for (const Obj& tag : to_vector(flats)) {
                Obj tri = np.attr("asarray")(faces.item(tag));
                Obj centroids = nodes.item(tri).attr("mean")("axis"_a = 1);
                Obj distinct = nodes.item(np.attr("unique")(tri));
                candidates.set_item(add(str("face:"), builtin("str")(tag)),
                                    np.attr("vstack")(list({centroids, distinct})));
              }
              app.attr("hint")(tr(N_("Click a flat face to sketch on")));
              Obj chosen = gui::callable(
                  [self, upto, then, app, flats, mm](const std::vector<Obj>& args) -> Obj {
                    app.attr("viewer").attr("set_pick")(none());
                    app.attr("hint")("");
                    std::string name = args.at(0).as<std::string>();
                    Obj tag = builtin("int")(str(name.substr(name.find(':') + 1)));
                    std::vector<Obj> cn = gui::unpack(flats.item(tag), 2);
                    then(self.attr("add_face_plane")(cn[0], cn[1], upto, mm.attr("size")));
                    return none();
                  },
                  "face_chosen");
              app.attr("viewer").attr("set_pick")(chosen, candidates);
              return none();
            },
            "face_part_ready");
        self.attr("builder").attr("get")(g, ready);
        return none();
      },
      "Has the user click a flat face of the part built before feature `upto`; a reference\n"
      "plane on it is inserted at `upto` and then(name) called.");
}

}  // namespace kx::design
