// Bounding boxes: extrusion spans, the boxes of single features and of the whole body.
#include <cmath>

#include "kx_messages.hpp"
#include "partfile.hpp"

using namespace kx::py;

namespace kx::partfile::bind {

// Returns signed distances along the sketch normal. A depth of 10 gives (0, 10), or (-10, 0) with
// reverse, or (-5, 5) for mid. Mid and through are decided before reverse is read, so reverse has
// no effect on them.
std::pair<double, double> extrude_span(const Obj& q, double through) {
  Obj mode = get(q, "mode", str("blind"));
  if (eq(mode, "through")) {
    if (through > 0) return {-through, through};
    throw ValueError(msg::kThroughAllNeedsBody());
  }
  const double depth = num0(q, "depth");
  // Written as a negated test so that a NaN depth is refused too; depth <= 0 would let it pass.
  if (!(depth > 0)) throw ValueError(msg::kExtrusionDepth());
  if (eq(mode, "mid")) return {-0.5 * depth, 0.5 * depth};
  if (get(q, "reverse").truthy()) return {-depth, 0.0};
  return {0.0, depth};
}

namespace {

constexpr double kInf = INFINITY;

// Moving a box keeps its shape, so two opposite corners at both ends of the move are enough to
// bound everything between.
std::pair<V3, V3> sketch_box_along(const V3& lo, const V3& hi, const V3& v1, const V3& v2) {
  return bounds({lo + v1, hi + v1, lo + v2, hi + v2});
}

// With std::min alone, a NaN is kept or lost depending on the argument order. Here a NaN in either
// operand stays in the result, so a bad coordinate can reach the size check in build_spec instead
// of hiding behind a good one.
V3 vmin(const V3& a, const V3& b) {
  V3 r;
  for (int i = 0; i < 3; ++i) r[i] = std::isnan(a[i]) || std::isnan(b[i]) ? NAN : std::min(a[i], b[i]);
  return r;
}
V3 vmax(const V3& a, const V3& b) {
  V3 r;
  for (int i = 0; i < 3; ++i) r[i] = std::isnan(a[i]) || std::isnan(b[i]) ? NAN : std::max(a[i], b[i]);
  return r;
}

std::pair<V3, V3> centred(const V3& c, const V3& half) { return {c - half, c + half}; }

// The box may be looser than the shape, as for a cylinder or a rib. dim matters just for a cad or
// stl feature whose box is not stored yet, because its file is then imported.
std::pair<V3, V3> shape_box(const Module& m, const Obj& f, const Obj& dim) {
  Obj q = f["params"];
  Obj k = f["kind"];
  auto f3 = [&](const char* a, const char* b, const char* c) { return V3{to_float(q[a]), to_float(q[b]), to_float(q[c])}; };
  if (eq(k, "rectangle")) {
    const V3 lo = {to_float(q["x"]), to_float(q["y"]), 0.0};
    return {lo, lo + V3{to_float(q["width"]), to_float(q["height"]), 0.0}};
  }
  if (eq(k, "disk") || eq(k, "ellipse")) {
    const V3 c = {to_float(q["xc"]), to_float(q["yc"]), 0.0};
    // A half-axis of its own wins over the common radius, so disks and ellipses share this branch.
    auto half = [&](const char* own) {
      if (q.contains(str(own))) return to_float(q[own]);
      return to_float(get(q, "r"));
    };
    return centred(c, {half("rx"), half("ry"), 0.0});
  }
  if (eq(k, "polygon")) {
    Points P;
    for (const Obj& p : to_vector(parse_points(q["points"]))) P.push_back({to_float(p[0]), to_float(p[1]), 0.0});
    return bounds(P);
  }
  if (eq(k, "box")) {
    const V3 lo = f3("x", "y", "z");
    return {lo, lo + f3("dx", "dy", "dz")};
  }
  if (eq(k, "cylinder") || eq(k, "cone")) {
    const V3 a = f3("x", "y", "z"), v = f3("ax", "ay", "az");
    const double r = std::max({num0(q, "r1"), num0(q, "r2"), num0(q, "r")});
    const V3 b = a + v, rr = {r, r, r};
    // The radius is added along the axis too, so the ends are padded: base (0, 0, 0), axis (0, 0,
    // 10) and r = 2 give z from -2 to 12. The axis may point in a negative direction, hence vmin
    // and vmax of both ends.
    return {vmin(a, b) - rr, vmax(a, b) + rr};
  }
  if (eq(k, "sphere")) {
    const double r = to_float(q["r"]);
    return centred(f3("xc", "yc", "zc"), {r, r, r});
  }
  if (eq(k, "torus")) {
    const V3 c = f3("xc", "yc", "zc");
    const double r1 = to_float(q["r1"]), r2 = to_float(q["r2"]);
    // The ring lies around z: r1 = 5 and r2 = 1 reach 6 in x and y but 1 in z.
    return centred(c, {r1 + r2, r1 + r2, r2});
  }
  if (eq(k, "sketch")) return sketch_bbox(q["sketch"]);
  if (eq(k, "extrude")) return extrude_box(q, 0.0);
  if (eq(k, "revolve")) return revolve_box(q);
  if (eq(k, "sweep")) return sweep_extent(q);
  if (eq(k, "loft")) {
    std::vector<Obj> sections = to_vector(q["sections"]);
    // Must precede sections[0] below, which needs at least one section.
    if (sections.empty()) throw ValueError("zero-size array to reduction operation minimum which has no identity");
    std::pair<V3, V3> all = sketch_bbox(sections[0]);
    for (size_t i = 1; i < sections.size(); ++i) {
      auto b = sketch_bbox(sections[i]);
      all = {vmin(all.first, b.first), vmax(all.second, b.second)};
    }
    return all;
  }
  if (eq(k, "rib")) return rib_box(q);
  if (eq(k, "hole")) return hole_box(q, 0.0);
  if (eq(k, "cad") || eq(k, "stl")) {
    Obj bb = get(q, "bbox");
    if (bb.is_none() || bb.len() == 0) {
      Obj rec = m.attr("import_feature")(q["file"], dim, starstar(import_args(q)));
      bb = rec["params"]["bbox"];
      // Writes into the feature's own params, so the caller's description changes and later calls
      // read the stored box instead of importing the file again.
      q.set_item("bbox", bb);
    }
    std::vector<Obj> v = to_vector(bb);
    if (v.size() < 6) throw ValueError("a stored box needs six numbers: xmin, ymin, zmin, xmax, ymax, zmax");
    return {V3{to_float(v[0]), to_float(v[1]), to_float(v[2])}, V3{to_float(v[3]), to_float(v[4]), to_float(v[5])}};
  }
  throw ValueError("unknown shape '" + text(k) + "'");
}

}  // namespace

std::pair<V3, V3> extrude_box(const Obj& q, double through) {
  Obj sk = q["sketch"];
  auto [lo, hi] = sketch_bbox(sk);
  const V3 n = sketch_normal(sk);
  // Must come before extrude_span, which throws for a through-all extrusion without a length. The
  // result is then the sketch's own box, with no extrusion.
  if (eq(get(q, "mode"), "through") && through == 0.0) return {lo, hi};
  auto [a, b] = extrude_span(q, through);
  return sketch_box_along(lo, hi, n * a, n * b);
}

std::pair<V3, V3> sweep_box(const Obj& q) {
  auto [plo, phi] = sketch_bbox(q["sketch"]);
  // The diagonal is the largest distance within the profile's box, so the margin holds however the
  // profile turns along the path. A 3 by 4 profile gives 5.
  const double r = norm(phi - plo);
  auto [tlo, thi] = sketch_bbox(q["path"]);
  const V3 rr = {r, r, r};
  return {vmin(plo, tlo - rr), vmax(phi, thi + rr)};
}

// Bounds the outline points carried along the path, which is tighter than sweep_box. The fallbacks
// return a box rather than throw, because build_spec measures the body before Build::make refuses
// a path that is not one contour.
std::pair<V3, V3> sweep_extent(const Obj& q) {
  Obj sk = sketch_module();
  const Points profile = sketch_outline_points(q["sketch"], true);
  Obj path = sk.attr("from_legacy")(q["path"]);
  Obj chains = sk.attr("paths")(path);
  // Open paths first, then closed contours: the same choice as in Build::make, so the box and the
  // solid follow the same chain.
  if (chains.len() == 0) chains = sk.attr("contours")(path);
  if (chains.len() != 1 || profile.empty()) return sweep_box(q);
  const Points along = points(sk.attr("to_model")(path, chains[0]["outline"]));
  const Points all = swept_points(profile, along, sketch_normal(path));
  if (all.empty()) return sweep_box(q);
  return bounds(all);
}

// The thickness pads all three axes, the normal included. A line from (0, 0, 0) to (5, 0, 0) with
// normal z, thickness 1 and depth 10 gives (-1, -1, -1) to (6, 1, 11). naming_box sets the
// thickness to 0 to avoid this padding.
std::pair<V3, V3> rib_box(const Obj& q) {
  Obj sk = q["sketch"];
  auto [lo, hi] = sketch_bbox(sk);
  const double t = num0(q, "thickness");
  const V3 tt = {t, t, t};
  lo = lo - tt;
  hi = hi + tt;
  V3 v = sketch_normal(sk) * num0(q, "depth");
  if (get(q, "reverse").truthy()) v = v * -1.0;
  return sketch_box_along(lo, hi, {0.0, 0.0, 0.0}, v);
}

Obj feature_bbox(const Module& m, const Obj& f, const Obj& dim) {
  auto [lo, hi] = shape_box(m, f, dim);
  return box(lo, hi);
}

void define_boxes(Module& m) {
  m.def("_extrude_span", "q, through=0.0", [](Args& a) {
    auto [s, e] = extrude_span(a["q"], to_float(a["through"]));
    return tuple({floating(s), floating(e)});
  }, "(start, end) of an extrusion along the sketch normal, from the sketch plane.");
  m.def("_extrude_bbox", "q, through=0.0", [](Args& a) {
    auto [lo, hi] = extrude_box(a["q"], to_float(a["through"]));
    return box(lo, hi);
  }, "The box of an extrusion: the sketch's box swept over the span.");
  m.def("_sweep_bbox", "q", [](Args& a) {
    auto [lo, hi] = sweep_box(a["q"]);
    return box(lo, hi);
  }, "A box containing a sweep: the profile's box and the path's box grown by the profile's\n"
     "diagonal.");
  m.def("_rib_bbox", "q", [](Args& a) {
    auto [lo, hi] = rib_box(a["q"]);
    return box(lo, hi);
  }, "A box containing a rib: the sketch's box grown by the thickness and moved along the\n"
     "normal by the depth.");

  m.def("feature_bbox", "f, dim", [](Args& a) {
    Module mod(a.module());
    return feature_bbox(mod, a["f"], a["dim"]);
  }, "Axis-aligned bounding box of one feature (lo, hi), in metres.");

  m.def("body_bbox", "g, dim", [](Args& a) {
    Module mod(a.module());
    Obj g = a["g"], dim = a["dim"];
    resolve_references(g);
    std::vector<Obj> feats = to_vector(features_of(g));
    Obj feats_obj = list(feats);
    const bool profile = extruded(g, dim);
    Obj pdim = profile ? integer(2) : dim;
    // Starts inverted, so the first box added replaces it. If nothing is added it is returned like
    // this; build_spec checks for an added shape before it asks for the box.
    V3 lo = {kInf, kInf, kInf}, hi = {-kInf, -kInf, -kInf};
    auto widen = [&](const V3& l, const V3& h) {
      lo = vmin(lo, l);
      hi = vmax(hi, h);
    };
    // The box of a feature, or nothing for a through-all extrusion.
    auto box_of = [&](const Obj& f) -> std::optional<std::pair<V3, V3>> {
      if (eq(get(f, "kind"), "extrude") && eq(get(f["params"], "mode"), "through")) return std::nullopt;
      return shape_box(mod, f, pdim);
    };
    Obj modify = mod.attr("MODIFY_KINDS"), refs = mod.attr("REF_KINDS"), copies = mod.attr("COPY_KINDS");
    for (size_t i = 0; i < feats.size(); ++i) {
      const Obj& f = feats[i];
      Obj kind = get(f, "kind");
      if (modify.contains(kind) || refs.contains(kind)) continue;
      if (copies.contains(kind)) {
        Obj src = source_of(feats_obj, f, integer(static_cast<long long>(i)));
        std::optional<std::pair<V3, V3>> b;
        if (src.is_none()) {
          // No source means the whole body so far is copied. Before anything is added the box is
          // still infinite and must not be transformed. The pair is a snapshot, so widening below
          // does not feed back into later copies.
          if (std::isfinite(lo[0]) && std::isfinite(lo[1]) && std::isfinite(lo[2])) b = std::make_pair(lo, hi);
        } else if (eq(get(src, "op", str("add")), "add") && !eq(get(src, "kind"), "hole")) {
          // a repeated hole removes material, like the hole itself
          b = box_of(src);
        }
        if (b) {
          // Copies of a profile that is extruded later stay in its plane.
          const std::vector<Transform> ts = transforms(f, pdim);
          for (const Transform& t : ts) {
            // All corners are carried, since a turn can make any of them the extreme one: a 2 by 1
            // box turned 45 degrees about its lower left corner reaches x = -0.71 through its
            // upper left corner.
            auto c = bounds(carry(box_corners(b->first, b->second), t));
            widen(c.first, c.second);
          }
        }
        continue;
      }
      // Cuts and intersections are passed over, so the box can be larger than the finished part.
      if (!eq(get(f, "op", str("add")), "add") || eq(kind, "hole")) continue;
      auto b = box_of(f);
      // The through length is worked out from this very box in build_spec, so added material
      // cannot depend on it. A copy of such an extrusion is passed over above without an error.
      if (!b) throw ValueError(msg::kThroughAllForCuts(text(get(f, "name"))));
      widen(b->first, b->second);
    }
    if (profile && !(pdim == dim)) {
      const double depth = num0(g["extrude"], "depth");
      if (depth <= 0) throw ValueError(msg::kExtrusionDepth());
      // The loop measured the flat profile; z now takes the range of the vector (0, 0, depth) by
      // which build_spec extrudes it.
      lo[2] = 0.0;
      hi[2] = depth;
    }
    return box(lo, hi);
  }, "Axis-aligned bounding box (lo, hi) of the material the features add, copies of\n"
     "patterns and mirrors included; references are resolved in g first.");
}

}  // namespace kx::partfile::bind
