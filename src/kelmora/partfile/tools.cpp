// Solids that features make from their sketches beyond a plain profile: extrusions whose
// sides lean by a draft angle, and the tool solids of drilled holes.
#include <cmath>

#include "kx_messages.hpp"
#include "partfile.hpp"

using namespace kx::py;

namespace kx::partfile::bind {

// Each contour becomes its own lofted solid, and the solids are then combined level by level, so
// that holes and the islands inside them come out right.
Obj draft_extrude(const Obj& geo, const Obj& q, double a, double b) {
  Obj sk = sketch_module();
  Obj s2 = sk.attr("from_legacy")(q["sketch"]);
  const double angle = num0(q, "draft");
  // The sign of the angle is dropped here; draft_out alone chooses the direction. The negated test
  // also turns away NaN, along with 0 and anything from 89 degrees up.
  if (!(0 < std::fabs(angle) && std::fabs(angle) < 89))
    throw ValueError(msg::kDraftAngle());
  // The sideways shift over the full length: a length of 2 at 45 degrees moves the sides by 2.
  const double delta = (b - a) * std::tan(radians(std::fabs(angle)));
  const double lean = get(q, "draft_out").truthy() ? -1.0 : 1.0;
  std::vector<Obj> cons = to_vector(sk.attr("contours")(s2));
  std::vector<long long> dep;
  for (const Obj& d : to_vector(sk.attr("depths")(s2))) dep.push_back(d.as<long long>());
  // Stays at -1 when the sketch has no contours; the loop is then skipped and the missing shape is
  // reported at the end.
  long long deepest = -1;
  for (long long d : dep) deepest = std::max(deepest, d);
  Obj shape;
  for (long long level = 0; level <= deepest; ++level) {
    Obj layer;
    for (size_t i = 0; i < cons.size(); ++i) {
      // The depths run parallel to the contours; at() throws if there are fewer depths than
      // contours.
      if (dep.at(i) != level) continue;
      Obj segs = cons[i]["segs"];
      for (const Obj& seg : to_vector(segs))
        if (eq(seg[0], "spline")) throw ValueError(msg::kSplinesNotOffset());
      // The sign of the area cancels the direction in which the contour was drawn, so clockwise
      // and anticlockwise outlines lean the same way. Odd levels flip the sign again, as they
      // bound holes. For level 1, lean 1, delta 2 and a negative area, s is +2.
      const double orientation = to_float(sk.attr("_signed_area")(segs)) > 0 ? 1.0 : -1.0;
      const double s = (level % 2 ? -1.0 : 1.0) * lean * delta * orientation;
      Obj top = sk.attr("offset_segments")(segs, s, true);
      // The outline as drawn sits at a and its offset copy at b; the ruled loft joins them with
      // straight sides.
      Obj w1 = sk.attr("wire_from_segments")(geo, s2, segs, a);
      Obj w2 = sk.attr("wire_from_segments")(geo, s2, top, b);
      Obj solid = geo.attr("loft")(list({w1, w2}), "ruled"_a = true);
      layer = layer.is_null() ? solid : geo.attr("fuse")(layer, solid);
    }
    if (layer.is_null()) continue;
    // Levels must be combined from the outside in: odd ones are cut out of what is there, even
    // ones are added back as islands within the holes.
    if (shape.is_null()) shape = layer;
    else shape = geo.attr(level % 2 ? "cut" : "fuse")(shape, layer);
  }
  if (shape.is_null()) throw ValueError(msg::kNoClosedContour());
  return shape;
}

// A cylinder has one radius and ignores r2; only a cone uses both.
Obj round_solid(const Obj& geo, const HolePiece& s) {
  if (s.cone) return geo.attr("cone")(list3(s.base), list3(s.axis), s.r1, s.r2);
  return geo.attr("cylinder")(list3(s.base), list3(s.axis), s.r1);
}

Obj hole_tool(const Obj& geo, const Obj& q, double through, double eps, const Transform* copy) {
  Obj dims = hole_dims(q);
  Obj kind = get(q, "type", str("simple"));
  const V3 ax = hole_axis(q);
  HoleShape h;
  h.d = to_float(dims["d"]);
  // A hole without an "end" is blind and takes its own depth; any other end uses the length passed
  // in as through.
  h.blind = eq(get(q, "end", str("blind")), "blind");
  h.length = h.blind ? to_float(dims["depth"]) : through;
  h.cbore = eq(kind, "cbore");
  h.csk = eq(kind, "csk");
  h.cbore_d = to_float(dims["cbore_d"]);
  h.cbore_depth = to_float(dims["cbore_depth"]);
  h.csk_d = to_float(dims["csk_d"]);
  h.csk_angle = to_float(dims["csk_angle"]);
  Obj tool;
  for (const V3& p : hole_points(q)) {
    std::vector<Obj> parts;
    // With a copy transform the pieces are carried to their new place before any solid is built,
    // so the fuse below already works on the moved shapes.
    for (const HolePiece& s : hole_pieces(p, ax, h, eps)) parts.push_back(round_solid(geo, copy ? carried(s, *copy) : s));
    for (const Obj& piece : parts) tool = tool.is_null() ? piece : geo.attr("fuse")(tool, piece);
  }
  return tool;
}

void define_tools(Module& m) {
  m.def("_draft_extrude", "geo, q, a, b", [](Args& a) {
    return draft_extrude(a["geo"], a["q"], to_float(a["a"]), to_float(a["b"]));
  }, "The solid of an extrusion from a to b along the sketch normal whose sides lean by the\n"
     "draft angle: every closed contour lofted to its offset copy, combined by nesting depth.");
  m.def("_hole_tool", "geo, q, through, eps", [](Args& a) {
    return hole_tool(a["geo"], a["q"], to_float(a["through"]), to_float(a["eps"]));
  }, "The solid a hole feature removes: drill, drill point, counterbore or countersink at every\n"
     "hole point, fused into one tool.");
}

}  // namespace kx::partfile::bind
