// Frames of the principal planes and of reference planes, and the resolving of references
// (sketches on reference planes, circular patterns about reference axes).
#include <cmath>

#include "kx_messages.hpp"
#include "partfile.hpp"

using namespace kx::py;

namespace kx::partfile::bind {

namespace {

// Packs origin and the three directions into a new dict of plain lists. The keys are the ones
// plane_feature_frame reads back when one plane is based on another, so writer and reader must
// change together.
Obj frame(const V3& o, const V3& u, const V3& v, const V3& n) {
  Obj f = dict();
  f.set_item("origin", list3(o));
  f.set_item("u", list3(u));
  f.set_item("v", list3(v));
  f.set_item("n", list3(n));
  return f;
}

// Turns a direction, not a position: the axis line runs through the zero point, so the length of x
// stays and no displacement creeps in.
V3 turned(const V3& x, const V3& axis, double angle) {
  return rotate_points({x}, {0.0, 0.0, 0.0}, axis, angle)[0];
}

// Works out one plane feature, calling plane_frame for the plane it is based on. The index i is
// handed on as the bound, so a base plane has to stand earlier in the list than this one.
Obj plane_feature_frame(const Obj& feats, const Obj& f, const Obj& i) {
  Obj q = f["params"];
  Obj how = param(q, "plane", "how");
  const std::string name = text(get(f, "name"));
  if (eq(how, "points")) {
    const V3 p1 = vec3(q["p1"]), p2 = vec3(q["p2"]), p3 = vec3(q["p3"]);
    V3 u = p2 - p1;
    const V3 w = cross(p2 - p1, p3 - p1);
    const double nu = norm(u), nw = norm(w);
    const double ref = nu > 1e-300 ? nu : 1e-300;
    // The length of w is nu times the distance of p3 from the line p1-p2, so this catches
    // coinciding p1 and p2 as well as three points in a line, before the divisions below. With
    // points 0.01 apart at a right angle, nw is 1e-4 against a limit of 1e-19.
    if (nu == 0.0 || nw < 1e-15 * (ref * ref))
      throw ValueError(msg::kPlanePointsInLine(name));
    u = {u[0] / nu, u[1] / nu, u[2] / nu};
    const V3 n = {w[0] / nw, w[1] / nw, w[2] / nw};
    // n cross u completes a right-handed set of unit vectors. The "points" way returns here, so
    // "distance" has no effect on it.
    return frame(p1, u, cross(n, u), n);
  }
  Obj base = plane_frame(feats, get(q, "base", str("XY")), i);
  V3 o = vec3(base["origin"]), u = vec3(base["u"]), v = vec3(base["v"]), n = vec3(base["n"]);
  if (eq(how, "angle")) {
    // A copy, so the axis stays fixed while u, v and n are overwritten in turn. Turning XY by 30
    // degrees about u gives v = (0, 0.866, 0.5) and n = (0, -0.5, 0.866).
    const V3 axis = eq(param(q, "plane", "axis"), "u") ? u : v;
    const double angle = radians(num(q, "angle", 0.0));
    u = turned(u, axis, angle);
    v = turned(v, axis, angle);
    n = turned(n, axis, angle);
  } else if (!eq(how, "offset")) {
    throw ValueError("plane '" + name + "': unknown way '" + text(how) + "'");
  }
  // The shift comes after the turn and so runs along the turned normal; "angle" and "offset" both
  // use it.
  o = o + n * num0(q, "distance");
  return frame(o, u, v, n);
}

}  // namespace

// In XY and YZ, u cross v equals n, but in XZ it equals minus n. Take the normal from "n" and do
// not derive it from u and v.
Obj base_frame(const Obj& name) {
  if (eq(name, "XY")) return frame({0, 0, 0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0});
  if (eq(name, "YZ")) return frame({0, 0, 0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, {1.0, 0.0, 0.0});
  if (eq(name, "XZ")) return frame({0, 0, 0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, {0.0, 1.0, 0.0});
  throw ValueError(msg::kUnknownPlane(text(name)));
}

// The principal names are tested first, so a plane feature called "XY" cannot replace the
// principal plane. Among planes of equal name the first in the list wins.
Obj plane_frame(const Obj& feats, const Obj& name, const Obj& upto) {
  if (eq(name, "XY") || eq(name, "YZ") || eq(name, "XZ")) return base_frame(name);
  std::vector<Obj> all = to_vector(feats);
  const Py_ssize_t n = prefix(static_cast<Py_ssize_t>(all.size()), upto);
  for (Py_ssize_t j = 0; j < n; ++j)
    if (eq(get(all[j], "kind"), "plane") && get(all[j], "name") == name)
      return plane_feature_frame(feats, all[j], integer(j));
  throw ValueError(msg::kPlaneNotYetDefined(text(name)));
}

// Works in place on g and can be repeated: frames and axis numbers are written anew from the
// current planes and axes. An error part way leaves the earlier features already updated.
void resolve_references(const Obj& g) {
  Obj feats = features_of(g);
  std::vector<Obj> all = to_vector(feats);
  for (size_t i = 0; i < all.size(); ++i) {
    const Obj& f = all[i];
    for (const Obj& s : to_vector(sketches_of(f))) {
      Obj plane = get(s, "plane", str("XY"));
      if (!(eq(plane, "XY") || eq(plane, "YZ") || eq(plane, "XZ"))) {
        s.set_item("frame", plane_frame(feats, plane, integer(static_cast<long long>(i))));
        Obj off = get(s, "offset");
        // A sketch with a frame gets an "offset" too; a missing or empty one becomes 0.0.
        s.set_item("offset", off.truthy() ? off : floating(0.0));
      } else if (s.contains(str("frame"))) {
        // The sketch lies on a principal plane now, so a frame kept from a former reference plane
        // would be stale.
        s.del_item(str("frame"));
      }
    }
    if (!eq(get(f, "kind"), "pattern_circular")) continue;
    Obj q = f["params"];
    Obj name = get(q, "axis_ref");
    // Without a named axis the pattern keeps the numbers already in its record.
    if (!name.truthy()) continue;
    const Obj* axis = nullptr;
    // Looks only before the pattern itself and stops at the first match. The pointer stays valid
    // because the vector is not changed afterwards.
    for (size_t j = 0; j < i && !axis; ++j)
      if (eq(get(all[j], "kind"), "axis") && get(all[j], "name") == name) axis = &all[j];
    if (!axis)
      throw ValueError(msg::kPatternAxisNotYetDefined(text(get(f, "name")), text(name)));
    Obj p = (*axis)["params"];
    const V3 p1 = vec3(p["p1"]), p2 = vec3(p["p2"]);
    const V3 d = p2 - p1;
    if (norm(d) == 0.0) throw ValueError(msg::kAxisPointsCoincide(text(name)));
    const char* keys[6] = {"x", "y", "z", "ax", "ay", "az"};
    // The direction is stored with its own length: p1 = (0, 0, 0) and p2 = (0, 0, 0.01) give az =
    // 0.01. rotate_points scales the axis to unit length, so any length but zero will do.
    for (int k = 0; k < 3; ++k) {
      q.set_item(keys[k], p1[k]);
      q.set_item(keys[3 + k], d[k]);
    }
  }
}

void define_frames(Module& m) {
  m.def("base_frame", "name", [](Args& a) { return base_frame(a["name"]); },
        "The frame {'origin', 'u', 'v', 'n'} of a principal plane: 'XY', 'YZ' or 'XZ'.");
  m.def("plane_frame", "feats, name, upto=None", [](Args& a) { return plane_frame(a["feats"], a["name"], a["upto"]); },
        "The frame of the plane called name as seen by the feature at index upto: a principal\n"
        "plane or the first plane feature of that name before upto.");
  m.def("_plane_feature_frame", "feats, f, i", [](Args& a) { return plane_feature_frame(a["feats"], a["f"], a["i"]); },
        "The frame of the plane feature f at index i of feats.");
  m.def("resolve_references", "g", [](Args& a) {
    resolve_references(a["g"]);
    return none();
  }, "Stores, in place, the frame of every sketch on a reference plane and the axis of every\n"
     "circular pattern that names a reference axis.");
}

}  // namespace kx::partfile::bind
