// Reference planes on flat faces: the user clicks a flat face of the part built so far and a
// reference plane through three points of that face's plane, its normal pointing out of the
// part, is inserted into the feature list.
#include <array>
#include <cmath>
#include <memory>

#include "design.hpp"
#include "kx_parity.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design {
namespace {

using V3 = std::array<double, 3>;

// Each coordinate goes through Python's float, so integers and numpy scalars are accepted as well
// as floats. A count other than three raises ValueError.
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
  // The normal may come in at any length. The test is written as !(len > 0) so that a NaN length
  // is refused along with zero.
  const double len = std::sqrt(dot(n, n));
  if (!(len > 0)) throw ValueError("the face normal is zero");
  n = scale(n, 1.0 / len);
  // k becomes the axis on which n is largest in absolute value; on a tie the lower index stays.
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(n[i]) > std::fabs(n[k])) k = i;
  // A normal within 1e-9 of a coordinate axis is replaced by exactly that axis with its sign kept,
  // so (1e-12, 0, -1) becomes (0, 0, -1). Otherwise the rounding noise of the mesh would reach the
  // stored points of a plane that is really axis-parallel.
  if (std::fabs(std::fabs(n[k]) - 1.0) < 1e-9) {
    const double s = n[k] < 0 ? -1.0 : 1.0;
    n = {0, 0, 0};
    n[k] = s;
  }
  // d is the signed distance of the plane from the model origin along n, and o is the foot of the
  // perpendicular from there. The first point thus depends on the plane alone and not on which
  // point of the face c is: n = (0, 0, 1) with c = (3, 4, 5) gives d = 5 and o = (0, 0, 5).
  const double d = kx::parity::round_digits(dot(n, c), 12);
  const V3 o = scale(n, d);
  // j is the axis least aligned with n. Its unit vector e can't be parallel to n, so what is left
  // of it after removing the part along n is well above zero and can be normalised.
  int j = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(n[i]) < std::fabs(n[j])) j = i;
  V3 e{0, 0, 0};
  e[j] = 1.0;
  V3 u = plus(e, scale(n, -dot(e, n)));
  u = scale(u, 1.0 / std::sqrt(dot(u, u)));
  V3 v = cross(n, u);
  // Turns the pair half way round the normal when v points down, or when v is level and points to
  // negative y. Both vectors change sign, so the normal stays the same. For n = (0, 0, -1), u =
  // (1, 0, 0) first gives v = (0, -1, 0); after the turn u = (-1, 0, 0) and v = (0, 1, 0).
  if (v[2] < -1e-12 || (std::fabs(v[2]) <= 1e-12 && v[1] < -1e-12)) {
    u = scale(u, -1.0);
    v = cross(n, u);
  }
  // A size that isn't positive falls back to a spacing of 0.01, since coinciding points would
  // define no plane. The order o, u, v matters: (p2 - p1) x (p3 - p1) points along n, and
  // lies_on_a_face recovers the outward normal that way.
  const double L = size > 0 ? 0.01 * size : 0.01;
  return {o, plus(o, scale(u, L)), plus(o, scale(v, L))};
}

// Sets the plane parameters q to the three points of the face with point c and normal n.
void on_face(const Obj& q, const Obj& c, const Obj& n, const Obj& size) {
  // All three points are computed before the first parameter is written, so a zero normal or a
  // malformed point throws with q still unchanged.
  auto pts = face_points(v3(n), v3(c), to_float(builtin("float")(size)));
  Obj plane = str("plane");
  put_param(q, plane, "how", str("points"));
  put_param(q, plane, "p1", as_list(pts[0]));
  put_param(q, plane, "p2", as_list(pts[1]));
  put_param(q, plane, "p3", as_list(pts[2]));
  // Made on a face: the workspace checks that a face of the part is still there.
  put_param(q, plane, "face", true_());
}

// Whether the plane of the three points, its normal out of the part, lies on one of the flat
// faces of mm with the same outward normal.
bool lies_on_a_face(const Obj& q, const Obj& mm) {
  const V3 p1 = v3(q["p1"]), p2 = v3(q["p2"]), p3 = v3(q["p3"]);
  // Recovers the normal from the order of the points; swapping p2 and p3 would turn it into the
  // part.
  V3 n = cross(plus(p2, scale(p1, -1)), plus(p3, scale(p1, -1)));
  const double len = std::sqrt(dot(n, n));
  // Points that coincide or lie on one line span no plane, which counts as not lying on a face.
  if (!(len > 0)) return false;
  n = scale(n, 1 / len);
  // The allowed distance from the face grows with the part: 0.001 for a size of 100.
  const double tol = 1e-5 * to_float(mm.attr("size"));
  // Only planes are compared, not outlines. The stored points may well lie outside the face,
  // because the first is the foot of the perpendicular from the origin.
  for (const auto& [tag, flat] : items(this_mod().attr("flat_faces")(mm))) {
    (void)tag;
    // A face entry holds a point of the face first and its outward normal second. The dot product
    // limit below allows a tilt of about 0.08 degrees.
    const V3 c = v3(flat[0]), m = v3(flat[1]);
    // The same side too: the underside of a feature left above the face lies in its plane
    // but faces the other way.
    if (dot(n, m) > 1 - 1e-6 && std::fabs(dot(n, plus(c, scale(p1, -1)))) <= tol) return true;
  }
  return false;
}

// Tells planes that were put on a face from other reference planes. A plane whose "how" has since
// been changed from "points" is no longer checked, even though its "face" mark may remain.
bool face_plane(const Obj& f) {
  if (!equals(get(f, "kind", str("")), "plane")) return false;
  Obj q = get(f, "params");
  return !q.is_none() && get(q, "face").truthy() && equals(get(q, "how", str("")), "points");
}

}  // namespace

// The methods build on one another: put_on_face calls pick_face_plane, which ends in
// put_face_plane or add_face_plane once a face is clicked. check_face_planes stands apart and
// later tests the planes those two have marked. They work on the workspace object self and share
// its feature list.
void add_face_planes(Class& c) {
  c.def(
      "add_face_plane", "self, c, n, at, size",
      [](Args& a) -> Obj {
        Obj self = a.self(), feats = self.attr("feats");
        Obj rec = this_mod().attr("new_feature")("plane", "ref", feats, none());
        // The record is filled before it is inserted, so an error from on_face leaves the feature
        // list as it was.
        on_face(rec["params"], a["c"], a["n"], a["size"]);
        feats.attr("insert")(a["at"], rec);
        gui::AppRef::of(self).changed();
        return rec["name"];
      },
      "Inserts at index `at` a reference plane through the face with point c and outward\n"
      "normal n (three points spaced by 1 % of `size`); returns its name.");
  c.def(
      "put_face_plane", "self, i, c, n, size",
      [](Args& a) -> Obj {
        Obj self = a.self(), f = self.attr("feats")[a["i"]];
        // Only plane parameters are rewritten. The feature keeps its name, and sketches refer to a
        // plane by name, so they follow it to the new face.
        on_face(f["params"], a["c"], a["n"], a["size"]);
        gui::AppRef::of(self).changed();
        return f["name"];
      },
      "Puts reference plane i on the face with point c and outward normal n; returns its name.");
  c.def(
      "check_face_planes", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), feats = self.attr("feats");
        // Builds may finish after the features have changed again. Each call therefore takes a new
        // round number, and callbacks carrying an older one do nothing.
        const long long round = self.attr_or("_plane_round", integer(0)).as<long long>() + 1;
        self.setattr("_plane_round", integer(round));
        std::vector<Obj> all = to_vector(feats);
        // fresh collects the warnings by feature index and pending counts the answers still due;
        // all callbacks of one round share both.
        auto fresh = std::make_shared<Obj>(dict());
        auto pending = std::make_shared<long long>(0);
        // The full count is taken before the first build is requested, so a callback that comes at
        // once can't bring it to zero while other planes are still waiting.
        for (const Obj& f : all) *pending += face_plane(f) ? 1 : 0;
        // With no plane to check, no callback would ever publish a result, so old marks are
        // cleared here.
        if (*pending == 0) {
          self.setattr("_plane_marks", dict());
          self.attr("_show_marks")();
          return none();
        }
        Obj sketches_of = import("kelmora.partfile").attr("sketches_of");
        for (size_t i = 0; i < all.size(); ++i) {
          if (!face_plane(all[i])) continue;
          Obj f = all[i];
          Obj done = gui::callable(
              [self, f, i, all, round, fresh, pending, sketches_of](const std::vector<Obj>& args) -> Obj {
                if (self.attr("_plane_round").as<long long>() != round) return none();
                Obj mm = args.at(0);
                // When the build gave nothing or failed, the plane can't be judged. It gets no
                // mark, but it still counts as answered below.
                if (!mm.is_none() && !mm.isinstance(builtin("BaseException")) && !lies_on_a_face(f["params"], mm)) {
                  Obj name = get(f, "name", str(""));
                  Obj why = gui::tr("'{name}' no longer lies on a face of the part, so what is sketched on it is not "
                                  "where the face is. Right-click the plane and choose \"Put on a face ...\".",
                                "name"_a = name);
                  fresh->set_item(integer(static_cast<long long>(i)), why);
                  // Only features after the plane are searched for sketches on it. With the plane
                  // at index 2 and an extrusion at index 4 sketched on it, entries 2 and 4 get the
                  // same text.
                  for (size_t j = i + 1; j < all.size(); ++j)
                    for (const Obj& sk : to_vector(sketches_of(all[j])))
                      if (get(sk, "plane") == name) fresh->set_item(integer(static_cast<long long>(j)), why);
                }
                // The marks are replaced in one go with the last answer, so the tree doesn't show
                // a half-finished check.
                if (--*pending == 0) {
                  self.setattr("_plane_marks", *fresh);
                  self.attr("_show_marks")();
                }
                return none();
              },
              "face_plane_checked");
          // Each plane is tested against the geometry up to its own index, so features that come
          // after it have no influence.
          self.attr("builder").attr("get")(self.attr("geometry")(integer(static_cast<long long>(i))), done);
        }
        return none();
      },
      "Checks that every plane made on a face still lies on a face of the part before it; one\n"
      "that does not is marked in the tree, with the features sketched on it.");
  c.def(
      "put_on_face", "self, i",
      [](Args& a) -> Obj {
        Obj self = a.self();
        const long long i = a["i"].as<long long>();
        Obj done = gui::callable(
            [self](const std::vector<Obj>&) -> Obj {
              gui::PanelRef(self.attr("panel")).refresh();
              return none();
            },
            "put_back");
        // The index serves both as the limit of the part and as the plane to replace. The faces
        // offered are thus those before the plane, and it can't end up on something built from
        // itself.
        self.attr("pick_face_plane")(integer(i), done, "replace"_a = integer(i));
        return none();
      },
      "Has the user click a flat face of the part before reference plane i and puts the plane on\n"
      "it; the Geometry step is shown again.");
  c.def(
      "pick_face_plane", "self, upto, then, replace=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), upto = a["upto"], then = a["then"];
        gui::AppRef app = gui::AppRef::of(self);
        Obj replace = a["replace"];
        Obj g = self.attr("geometry")(upto);
        if (!has_material(g)) {
          messagebox().attr("showinfo")(str(gui::tr("Sketch on a face")),
                                        str(gui::tr("There is no part yet: sketch on one of the three planes.")),
                                        "parent"_a = app.root());
          return none();
        }
        Obj ready = gui::callable(
            [self, upto, then, app, replace](const std::vector<Obj>& args) -> Obj {
              // The build may answer after the user has gone elsewhere, so the mode is read again
              // here; outside these two modes the viewer is left alone.
              Obj mm = args.at(0), mode = self.attr("mode");
              if (!equals(mode, "model") && !equals(mode, "property")) return none();
              // Say why nothing can be clicked rather than leaving the user waiting.
              if (mm.is_none() || mm.isinstance(builtin("BaseException"))) {
                app.hint(str(gui::tr("The part could not be built, so no face can be picked.")));
                return none();
              }
              Obj mod = this_mod(), np = import("numpy");
              Obj flats = mod.attr("flat_faces")(mm);
              if (!flats.truthy()) {
                app.hint(str(gui::tr("The part has no flat face to sketch on.")));
                return none();
              }
              app.viewer().solid(mm, "title"_a = str(gui::tr("Click a flat face to sketch on")));
              self.setattr("_shown_key", none());
              Obj candidates = dict(), faces = mm.attr("faces"), nodes = mm.attr("nodes");
              for (const Obj& tag : to_vector(flats)) {
                // tri holds three node indices per triangle. The points offered for picking are
                // the triangle centroids plus each node of the face once: a rectangle of two
                // triangles gives 2 + 4 = 6 points.
                Obj tri = np.attr("asarray")(faces.item(tag));
                Obj centroids = nodes.item(tri).attr("mean")("axis"_a = 1);
                Obj distinct = nodes.item(np.attr("unique")(tri));
                candidates.set_item(add(str("face:"), builtin("str")(tag)),
                                    np.attr("vstack")(list({centroids, distinct})));
              }
              app.hint(str(gui::tr("Click a flat face to sketch on")));
              Obj chosen = gui::callable(
                  [self, upto, then, app, flats, mm, replace](const std::vector<Obj>& args) -> Obj {
                    // Picking is switched off first, so that one click sets one plane.
                    app.viewer().set_pick(none());
                    app.hint("");
                    std::string name = args.at(0).as<std::string>();
                    // The candidate keys have the form "face:12"; the text after the colon is
                    // turned back into the integer tag that flats is keyed by.
                    Obj tag = builtin("int")(str(name.substr(name.find(':') + 1)));
                    std::vector<Obj> cn = gui::unpack(flats.item(tag), 2);
                    // The test is for None and not for truth, because 0 is a valid index to
                    // replace.
                    if (!replace.is_none())
                      then(self.attr("put_face_plane")(replace, cn[0], cn[1], mm.attr("size")));
                    else
                      then(self.attr("add_face_plane")(cn[0], cn[1], upto, mm.attr("size")));
                    return none();
                  },
                  "face_chosen");
              app.viewer().set_pick(chosen, candidates);
              return none();
            },
            "face_part_ready");
        self.attr("builder").attr("get")(g, ready);
        return none();
      },
      "Has the user click a flat face of the part built before feature `upto`; a reference\n"
      "plane on it is inserted at `upto` (or plane `replace` put on it) and then(name) called.");
}

}  // namespace kx::design
