// Pattern and mirror copies: copy transforms, carried points and the boxes of copies.
#include <cmath>

#include "partfile.hpp"
#include "kx_messages.hpp"

using namespace kx::py;

namespace kx::partfile::bind {

namespace {

// round(float(x)) with the interpreter's errors for not-a-number and infinity; a count of
// more than kMostInstances instances is refused.
long long rounded_count(const Obj& x, const std::string& name) {
  const double v = to_float(x);
  if (std::isnan(v)) throw ValueError("cannot convert float NaN to integer");
  if (std::isinf(v)) throw OverflowError("cannot convert float infinity to integer");
  // Halves go to the even neighbour, so 2.5 counts as 2 and 1000.5 as 1000, which still passes the
  // limit below; 1000.6 becomes 1001 and is refused.
  const double n = kx::parity::round_half_even(v);
  static_assert(kMostInstances == 1000, "the refusal's words say 1000");
  if (n > static_cast<double>(kMostInstances))
    throw ValueError(msg::kPatternNamedTooMany(name));
  // The limit is tested while the value is still a double, and every negative count collapses to
  // -1, so the cast only sees 0 to 1000 and cannot overflow.
  return n < 0 ? -1 : static_cast<long long>(n);
}

// Gives the (kind, data) tuple that from_python reads back; the two must change together, since
// callers may pass a result of copy_transforms to apply_transform_points.
Obj to_python(const Transform& t) {
  switch (t.kind) {
    case Transform::translate:
      return tuple({str("translate"), list3(t.vec)});
    case Transform::rotate:
      return tuple({str("rotate"), tuple({list3(t.vec), list3(t.axis), floating(t.angle)})});
    default:
      return tuple({str("mirror"), tuple({floating(t.plane[0]), floating(t.plane[1]), floating(t.plane[2]),
                                          floating(t.plane[3])})});
  }
}

// Any kind other than "translate" and "rotate" is read as a mirror, so its data must then hold
// four numbers.
Transform from_python(const Obj& t) {
  Obj kind = t[0], data = t[1];
  Transform out;
  if (eq(kind, "translate")) {
    out.kind = Transform::translate;
    out.vec = vec3(data);
  } else if (eq(kind, "rotate")) {
    out.kind = Transform::rotate;
    out.vec = vec3(data[0]);
    out.axis = vec3(data[1]);
    out.angle = to_float(data[2]);
  } else {
    out.kind = Transform::mirror;
    std::vector<Obj> p = to_vector(data);
    // Checked before the loop, which reads exactly four entries.
    if (p.size() != 4) throw ValueError("a mirror plane needs four numbers (a, b, c, d)");
    for (int i = 0; i < 4; ++i) out.plane[i] = to_float(p[i]);
  }
  return out;
}

}  // namespace

// Turns one feature's params into its copy transforms, refusing bad values with a ValueError that
// carries the feature's name. Both copy_transforms and copies_bbox go through here, so they accept
// the same features and give copies in the same order.
std::vector<Transform> transforms(const Obj& f, const Obj& dim) {
  Obj q = f["params"];
  Obj kind = f["kind"];
  const std::string name = text(get(f, "name"));
  // Any other dimension is treated as planar: z parts are 0 and are not read from the params.
  const bool three = dim == integer(3);
  if (eq(kind, "pattern_linear")) {
    constexpr std::string_view row = "pattern_linear";
    V3 d = {param_num(q, row, "dx"), param_num(q, row, "dy"), three ? param_num(q, row, "dz") : 0.0};
    const double len = norm(d);
    // Must come before the division. Only the direction of (dx, dy, dz) counts: (3, 4, 0) has
    // length 5 and becomes (0.6, 0.8, 0), while the step between copies comes from "spacing".
    if (len == 0.0) throw ValueError(msg::kPatternDirection(name));
    d = {d[0] / len, d[1] / len, d[2] / len};
    const long long n = rounded_count(get(q, "count", integer(2)), name);
    const double s = num(q, "spacing", 0.0);
    // A count below 2 would leave no copy beside the original. Negative spacing is accepted.
    if (n < 2 || s == 0.0) throw ValueError(msg::kPatternNamedLinear(name));
    return linear_copies(d, n, s);
  }
  if (eq(kind, "pattern_circular")) {
    constexpr std::string_view row = "pattern_circular";
    const V3 point = {param_num(q, row, "x"), param_num(q, row, "y"), three ? param_num(q, row, "z") : 0.0};
    // In the plane the rotation axis is fixed to z; in 3D it may have any length but zero, as it
    // is not normalised here.
    const V3 axis = three ? V3{param_num(q, row, "ax"), param_num(q, row, "ay"), param_num(q, row, "az")}
                          : V3{0.0, 0.0, 1.0};
    if (norm(axis) == 0.0) throw ValueError(msg::kPatternAxisDirection(name));
    const long long n = rounded_count(param(q, row, "count"), name);
    const double total = param_num(q, row, "angle");
    auto out = circular_copies(point, axis, n, total);
    // The count has no lower check of its own here, unlike the linear case; an empty result from
    // circular_copies is what signals refusal.
    if (!out) throw ValueError(msg::kPatternNamedCircular(name));
    return *out;
  }
  if (eq(kind, "mirror")) {
    Obj plane = param(q, "mirror", "plane");
    const double offset = num0(q, "offset");
    Transform t;
    t.kind = Transform::mirror;
    // With the plane read as ax + by + cz + d = 0, an offset of 0.5 on "YZ" gives (1, 0, 0, -0.5),
    // which is x = 0.5. "XY" is refused in 2D.
    if (eq(plane, "YZ")) t.plane = {1.0, 0.0, 0.0, -offset};
    else if (eq(plane, "XZ")) t.plane = {0.0, 1.0, 0.0, -offset};
    else if (eq(plane, "XY") && three) t.plane = {0.0, 0.0, 1.0, -offset};
    else throw ValueError(msg::kMirrorPlane(name));
    return {t};
  }
  throw ValueError("'" + text(kind) + "' does not make copies");
}

void define_copies(Module& m) {
  m.def("copy_transforms", "f, dim", [](Args& a) {
    Obj out = list();
    for (const Transform& t : transforms(a["f"], a["dim"])) append(out, to_python(t));
    return out;
  }, "The copies a pattern or mirror makes, as ('translate', d), ('rotate', (point, axis,\n"
     "radians)) or ('mirror', (a, b, c, d)), instance 1 to n - 1.");

  m.def("apply_transform_points", "P, t", [](Args& a) {
    return points_array(carry(points(a["P"]), from_python(a["t"])));
  }, "Points (n, 3) carried by one copy transform.");

  m.def("_box_corners", "lo, hi", [](Args& a) { return points_array(box_corners(vec3(a["lo"]), vec3(a["hi"]))); },
        "The eight corners (8, 3) of a box, z changing fastest, then y, then x.");

  m.def("copies_bbox", "f, lo, hi, dim", [](Args& a) {
    // Computed once, as every copy starts from the same original box.
    const Points corners = box_corners(vec3(a["lo"]), vec3(a["hi"]));
    Obj out = list();
    for (const Transform& t : transforms(a["f"], a["dim"])) {
      // The result is aligned to the axes, so a rotated copy's box can grow: a unit square turned
      // by 45 degrees gets one about 1.414 wide.
      auto [lo, hi] = bounds(carry(corners, t));
      append(out, box(lo, hi));
    }
    return out;
  }, "The box (lo, hi) of every copy a pattern or mirror makes of the box (lo, hi).");
}

}  // namespace kx::partfile::bind
