// Building a geometry from a feature description: the checks and measures of the set-up,
// one feature to shapes, the feature loop with copies, modifications and the tunnel
// enclosure, and the boundary names of the result.
#include <cmath>
#include <numbers>

#include "geo_text.hpp"
#include "kx_messages.hpp"
#include "partfile.hpp"

using namespace kx::py;

namespace kx::partfile::bind {

namespace {

// The feature's name for messages: its "name" as stored ("None" when absent).
std::string stored_name(const Obj& f) { return text(get(f, "name")); }

// The feature's name, or its kind when the name is missing or empty.
std::string name_or_kind(const Obj& f) {
  Obj n = get(f, "name");
  return n.truthy() ? text(n) : text(f["kind"]);
}

Obj empty_if_false(const Obj& x) { return x.truthy() ? x : dict(); }

// Whether the profile reaches past the centre of a bend of the (flat) path it is swept along:
// the solid would cross itself there, which the modeller makes without a word and the mesher
// then refuses. Along a path in one plane the profile keeps its offset across the path, in
// that plane; an arc bending to one side folds the profile that reaches its radius on that side.
bool folds_on_a_bend(const Obj& path, const Obj& segs, const Obj& profile_sketch) {
  std::vector<Obj> all = to_vector(segs);
  if (all.empty()) return false;
  auto xy = [](const Obj& p) { return std::array<double, 2>{to_float(p[0]), to_float(p[1])}; };
  // the path's start and its direction there, in the path's plane
  const Obj first = all.front();
  const auto a = xy(first[1]);
  std::array<double, 2> t{};
  if (eq(first[0], "arc")) {
    const auto c = xy(first[2]), b = xy(first[3]);
    const double turn = (a[0] - c[0]) * (b[1] - c[1]) - (a[1] - c[1]) * (b[0] - c[0]);
    t = turn >= 0 ? std::array<double, 2>{-(a[1] - c[1]), a[0] - c[0]} : std::array<double, 2>{a[1] - c[1], -(a[0] - c[0])};
  } else {
    const auto b = xy(first[2]);
    t = {b[0] - a[0], b[1] - a[1]};
  }
  Obj sk = sketch_module();
  Obj model = sk.attr("to_model")(path, import("numpy").attr("array")(
                                            list({list({floating(a[0]), floating(a[1])}),
                                                  list({floating(a[0] + t[0]), floating(a[1] + t[1])})}),
                                            "dtype"_a = builtin("float")));
  const Points ends = points(model);
  const V3 start = ends[0], along = ends[1] - ends[0];
  const V3 side = cross(sketch_normal(path), along);  // to the left of the path
  const double len = norm(side);
  if (!(len > 0)) return false;
  double left = 0, right = 0;
  for (const V3& p : sketch_outline_points(profile_sketch, true)) {
    const double w = dot(p - start, side) * (1.0 / len);
    left = std::max(left, w);
    right = std::max(right, -w);
  }
  for (const Obj& seg : all) {
    if (!eq(seg[0], "arc")) continue;
    const auto s0 = xy(seg[1]), c = xy(seg[2]), e = xy(seg[3]);
    const double r = std::hypot(s0[0] - c[0], s0[1] - c[1]);
    const double turn = (s0[0] - c[0]) * (e[1] - c[1]) - (s0[1] - c[1]) * (e[0] - c[0]);
    // a half circle either way: the profile's reach to either side
    const double reach = turn > 0 ? left : turn < 0 ? right : std::max(left, right);
    if (reach >= r * (1 - 1e-9)) return true;
  }
  return false;
}

std::string joined(const Obj& problems) { return str("; ").attr("join")(problems).as<std::string>(); }

// Records the deletion of every face that bounds no solid.
void drop_loose_faces(const Obj& geo) { append(geo.attr("_lines"), str(kx::geometry::loose_faces_delete())); }

// The state shared by the inner operations of one build.
struct Build {
  Obj geo;
  Obj pdim;
  double size = 0, through = 0;
  Obj sketch = sketch_module();

  Obj profile(const Obj& sk) { return sketch.attr("profile")(geo, sk); }

  Obj make(const Obj& f) {
    Obj q = f["params"];
    Obj k = f["kind"];
    if (eq(k, "stl")) {
      Obj args = import_args(q);
      Obj unit = args["units"];
      if (eq(unit, "auto")) unit = str("m");
      Obj units = geometry_module().attr("UNITS");
      const double per = units.contains(unit) ? to_float(units[unit]) : 1.0;
      return geo.attr("import_stl")(q["file"], "scale"_a = to_float(args["scale"]) * per,
                                    "angle"_a = args["angle"], "remesh"_a = args["remesh"]);
    }
    if (eq(k, "cad")) {
      Obj args = import_args(q);
      Obj s = geo.attr("import_cad")(q["file"], "units"_a = args["units"], "heal"_a = args["heal"],
                                     "scale"_a = args["scale"]);
      if (std::trunc(to_float(get(q, "volumes", integer(1)))) > 1) geo.attr("conformal")();
      return s;
    }
    if (eq(k, "extrude")) {
      auto [a, b] = extrude_span(q, through);
      const V3 n = sketch_normal(q["sketch"]);
      const double draft = num0(q, "draft");
      if (draft != 0.0 || std::isnan(draft)) return draft_extrude(geo, q, a, b);
      Obj s = profile(q["sketch"]);
      if (a != 0) geo.attr("translate")(s, list3(n * a));
      return geo.attr("extrude")(s, list3(n * (b - a)));
    }
    if (eq(k, "sweep")) {
      Obj prof = profile(q["sketch"]);
      Obj path = sketch.attr("from_legacy")(q["path"]);
      Obj chains = sketch.attr("paths")(path);
      if (chains.len() == 0) chains = sketch.attr("contours")(path);
      if (chains.len() != 1)
        throw ValueError(msg::kSweepPathOneContour(stored_name(f)));
      const std::string what = "sweep '" + stored_name(f) + "'";
      if (folds_on_a_bend(path, chains[0]["segs"], q["sketch"])) throw ValueError(msg::kProfileNotSwept(what));
      Obj w = sketch.attr("wire_from_segments")(geo, path, chains[0]["segs"]);
      return geo.attr("sweep")(prof, w, "what"_a = what);
    }
    if (eq(k, "loft")) {
      Obj wires = list();
      for (const Obj& sec : to_vector(q["sections"])) {
        Obj c = sketch.attr("contours")(sketch.attr("from_legacy")(sec))[0];
        append(wires, sketch.attr("wire_from_segments")(geo, sec, c["segs"]));
      }
      return geo.attr("loft")(wires, "ruled"_a = param(q, "loft", "ruled").truthy(),
                              "what"_a = "loft '" + stored_name(f) + "'");
    }
    if (eq(k, "rib")) {
      Obj s2 = sketch.attr("from_legacy")(q["sketch"]);
      Obj chains = sketch.attr("paths")(s2);
      if (chains.len() != 1)
        throw ValueError(msg::kRibOpenLine(stored_name(f)));
      const double t = num0(q, "thickness"), depth = num0(q, "depth");
      if (!(t > 0 && depth > 0))
        throw ValueError(msg::kRibSizes(stored_name(f)));
      Obj loop = sketch.attr("thicken")(chains[0]["segs"], t, param(q, "rib", "side"));
      Obj s = sketch.attr("surface_from_segments")(geo, s2, loop);
      V3 n = sketch_normal(s2);
      if (param(q, "rib", "reverse").truthy()) n = n * -1.0;
      return geo.attr("extrude")(s, list3(n * depth));
    }
    if (eq(k, "hole")) return hole_tool(geo, q, through, size * 0.001);
    if (eq(k, "revolve")) {
      Obj s = profile(q["sketch"]);
      Obj axis = import("kelmora.partfile").attr("revolve_axis")(q);
      const double angle = radians(param_num(q, "revolve", "angle"));
      return geo.attr("revolve")(s, list3(vec3(axis[2])), list3(vec3(axis[3])), angle);
    }
    return pdim == integer(2) ? add_2d(geo, k, q) : add_3d(geo, k, q);
  }

  // A copy of a hole or of a round primitive made directly where it belongs, and a mirror
  // copy of a box: Gmsh 4.8 reflects a solid by turning its faces into B-splines, and the
  // faces a turned tool cuts are measured by boxes far larger than they are, so names given
  // by a box or a plane miss them. Null for what is moved, turned or reflected as built.
  Obj copied(const Obj& f, const Transform& t) {
    if (!(pdim == integer(3))) return Obj();
    Obj k = f["kind"], q = f["params"];
    auto point = [&](const char* a, const char* b, const char* c) {
      return carry({V3{to_float(q[a]), to_float(q[b]), to_float(q[c])}}, t)[0];
    };
    if (eq(k, "hole")) return hole_tool(geo, q, through, size * 0.001, &t);
    if (eq(k, "cylinder") || eq(k, "cone")) {
      HolePiece s;
      s.cone = eq(k, "cone");
      s.base = {to_float(q["x"]), to_float(q["y"]), to_float(q["z"])};
      s.axis = {to_float(q["ax"]), to_float(q["ay"]), to_float(q["az"])};
      s.r1 = to_float(q[s.cone ? "r1" : "r"]);
      s.r2 = s.cone ? to_float(q["r2"]) : 0.0;
      return round_solid(geo, carried(s, t));
    }
    if (eq(k, "sphere")) return geo.attr("sphere")(list3(point("xc", "yc", "zc")), to_float(q["r"]));
    if (t.kind != Transform::mirror) return Obj();
    if (eq(k, "box")) {
      const V3 lo = {to_float(q["x"]), to_float(q["y"]), to_float(q["z"])};
      const V3 hi = lo + V3{to_float(q["dx"]), to_float(q["dy"]), to_float(q["dz"])};
      auto [a, b] = bounds(carry({lo, hi}, t));
      return geo.attr("box")(a[0], a[1], a[2], b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    }
    if (eq(k, "torus"))  // about z, which every mirror plane keeps
      return geo.attr("torus")(list3(point("xc", "yc", "zc")), to_float(q["r1"]), to_float(q["r2"]));
    return Obj();
  }

  // The part after a feature: no face that bounds no solid stays beside the solids (a sweep
  // leaves its profile, a boolean may leave a face of either operand).
  Obj settled(const Obj& s) {
    if (pdim == integer(3) && s.attr("dim") == integer(3)) drop_loose_faces(geo);
    return s;
  }

  // With measure: which feature and copy the next combine belongs to, and the share of its
  // tool that starts before the sketch plane.
  bool measure = false;
  long long feature = 0, copy = 0;
  double margin = 0;
  std::string measured_var;  // the part the last measured feature left

  Obj combine(const Obj& shape, const Obj& s, const Obj& op, const std::string& name) {
    if (shape.is_none() && !eq(op, "add"))
      throw ValueError(msg::kFirstShapeAdd(name));
    // An STL surface is the only shape of its geometry and no modeller's solid to measure.
    const bool measured = measure && pdim == integer(3) && s.attr("dim") == integer(3) && geo.attr("_stl").is_none();
    if (measured) {
      // The part is still what the last measured feature left: its volume is known.
      const std::string part = shape.is_none() ? std::string() : shape.attr("var").str();
      append(geo.attr("_lines"), str(kx::geometry::feature_measure_before(part, s.attr("var").str(),
                                                                          !part.empty() && part == measured_var)));
    }
    Obj out;
    if (shape.is_none()) out = s;
    else if (eq(op, "add")) out = geo.attr("fuse")(shape, s);
    else if (eq(op, "cut")) out = geo.attr("cut")(shape, s);
    else if (eq(op, "intersect")) out = geo.attr("intersect")(shape, s);
    else throw ValueError("unknown operation '" + text(op) + "'");
    if (measured) {
      append(geo.attr("_lines"),
             str(kx::geometry::feature_measure_after(out.attr("var").str(), feature, copy, margin)));
      measured_var = out.attr("var").str();
    }
    return settled(out);
  }

  // Where the next combine's tool comes from; a hole starts eps before its sketch plane.
  void placing(long long i, long long j, const Obj& f) {
    feature = i;
    copy = j;
    margin = 0;
    if (!eq(f["kind"], "hole")) return;
    Obj q = f["params"];
    const double eps = size * 0.001;
    const double length = eq(get(q, "end", str("blind")), "blind") ? to_float(hole_dims(q)["depth"]) : through;
    margin = eps / (length + eps);
  }

  Obj transform(const Obj& s, const Transform& t) {
    switch (t.kind) {
      case Transform::translate:
        return geo.attr("translate")(s, list3(t.vec));
      case Transform::rotate:
        return geo.attr("rotate")(s, list3(t.vec), list3(t.axis), t.angle);
      default:
        return geo.attr("mirror")(s, tuple({floating(t.plane[0]), floating(t.plane[1]), floating(t.plane[2]),
                                            floating(t.plane[3])}));
    }
  }
};

struct CopyName {
  std::string name;
  V3 lo, hi;
};

std::vector<Obj> boxes(const Obj& list_of_boxes) {
  std::vector<Obj> out;
  for (const Obj& b : to_vector(list_of_boxes)) {
    Obj row = list();
    for (const Obj& x : to_vector(b)) append(row, floating(to_float(x)));
    out.push_back(row);
  }
  return out;
}

Obj box6(const V3& lo, const V3& hi) { return cast(std::vector<double>{lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]}); }

// The element layers of the extruded profile: int(float(layers)), 0 when missing or false.
long long profile_layers(const Obj& g) {
  Obj ex = get(g, "extrude");
  if (!ex.truthy()) return 0;
  return static_cast<long long>(std::trunc(num0(ex, "layers")));
}

}  // namespace

namespace {

// The box in which the outer faces are named: the part's own box. The body's box only has
// to hold the material, and pads some features all round (a rib by its thickness, a sweep by
// its profile's diagonal, a cylinder by its radius along its axis too): a face that lies on
// the part's box would then lie inside the padded one and lose its name. Here each such
// feature stands for exactly what it builds: a rib whose wall is made of straight lines by
// that wall, a sweep and a round solid by a box of their own extent.
std::pair<V3, V3> naming_box(const Module& m, const Obj& g, const Obj& dim, std::pair<V3, V3> body) {
  Obj feats = get(g, "features");
  if (!feats.truthy()) return body;
  Obj sketch = sketch_module();
  Obj copy = import("copy").attr("deepcopy")(g);
  bool changed = false;
  auto as_box = [](const Obj& f, const std::pair<V3, V3>& b) {
    Obj q = dict();
    const char* corner[] = {"x", "y", "z"};
    const char* side[] = {"dx", "dy", "dz"};
    for (size_t k = 0; k < 3; ++k) {
      q.set_item(corner[k], floating(b.first[k]));
      q.set_item(side[k], floating(b.second[k] - b.first[k]));
    }
    f.set_item("kind", "box");
    f.set_item("params", q);
  };
  for (const Obj& f : to_vector(copy["features"])) {
    Obj k = get(f, "kind");
    const bool adds = dim == integer(3) && eq(get(f, "op", str("add")), "add");
    if (adds && eq(k, "sweep")) {
      as_box(f, sweep_extent(f["params"]));
      changed = true;
      continue;
    }
    if (adds && (eq(k, "cylinder") || eq(k, "cone"))) {
      Obj q = f["params"];
      const bool cone = eq(k, "cone");
      as_box(f, round_box({to_float(q["x"]), to_float(q["y"]), to_float(q["z"])},
                          {to_float(q["ax"]), to_float(q["ay"]), to_float(q["az"])}, to_float(q[cone ? "r1" : "r"]),
                          cone ? to_float(q["r2"]) : to_float(q["r"])));
      changed = true;
      continue;
    }
    if (!eq(k, "rib")) continue;
    Obj q = f["params"];
    Obj s2 = sketch.attr("from_legacy")(q["sketch"]);
    Obj chains = sketch.attr("paths")(s2);
    const double t = num0(q, "thickness");
    if (chains.len() != 1 || !(t > 0)) continue;
    Obj loop = sketch.attr("thicken")(chains[0]["segs"], t, param(q, "rib", "side"));
    Obj entities = list();
    long long n = 0;
    bool lines = true;
    for (const Obj& seg : to_vector(loop)) {
      if (!eq(seg[0], "line")) {
        lines = false;
        break;
      }
      for (long long end : {1LL, 2LL}) {
        Obj pt = dict();
        pt.set_item("type", "point");
        pt.set_item("id", "W" + std::to_string(n++));
        pt.set_item("x", floating(to_float(seg[end][0])));
        pt.set_item("y", floating(to_float(seg[end][1])));
        append(entities, pt);
      }
      Obj line = dict();
      line.set_item("type", "line");
      line.set_item("id", "L" + std::to_string(n));
      line.set_item("p1", "W" + std::to_string(n - 2));
      line.set_item("p2", "W" + std::to_string(n - 1));
      append(entities, line);
    }
    if (!lines || n == 0) continue;
    Obj wall = dict();
    for (auto& [k, v] : items(s2)) wall.set_item(k, v);
    wall.set_item("entities", entities);
    wall.set_item("relations", list());
    wall.set_item("dims", list());
    q.set_item("sketch", wall);
    q.set_item("thickness", 0.0);
    changed = true;
  }
  return changed ? box_of(m.attr("body_bbox")(copy, dim)) : body;
}

// The build; `at` follows the feature being read, so that a record of the wrong shape is
// refused naming it.
Obj build_spec(const Module& m, const Obj& g, const Obj& dim, bool face_names, const Obj& swept_layers, bool measure,
               long long& at) {
  Obj sk = sketch_module();
  Obj non_solid = m.attr("NON_SOLID"), copy_kinds = m.attr("COPY_KINDS"), modify = m.attr("MODIFY_KINDS"),
      refs = m.attr("REF_KINDS");

  // 1. The sweep plan, worked out before references are resolved.
  Obj plan = none();
  if (swept_layers.truthy()) {
    plan = sweep_plan(g, dim);
    if (plan.is_none()) throw ValueError(msg::kSweptMeshOneExtrusion());
  }
  // 2, 3. The features; references resolved in place.
  Obj feats_obj = g.contains(str("features")) ? g["features"] : list();
  resolve_references(g);
  std::vector<Obj> feats = to_vector(feats_obj);

  // 4. Something to add.
  bool adds = false;
  for (size_t i = 0; i < feats.size(); ++i) {
    const Obj& f = feats[i];
    at = static_cast<long long>(i);
    Obj k = f["kind"];
    if (eq(get(f, "op", str("add")), "add") && !non_solid.contains(k) && !eq(k, "hole")) adds = true;
  }
  at = -1;
  if (!adds) throw ValueError(msg::kNoShapeAdded());

  // 5. The dimension the features are built in.
  const bool ext = extruded(g, dim);
  Obj pdim = ext ? integer(2) : dim;
  Obj allowed = m.attr(pdim == integer(2) ? "KINDS_2D" : "KINDS_3D");

  // 6. Checks of each feature.
  auto check_sketch = [&](const Obj& skr, bool open_ok, const std::string& head) {
    Obj msgs = sk.attr("check")(empty_if_false(skr), "open_ok"_a = open_ok);
    if (msgs.len()) throw ValueError(head + joined(msgs));
  };
  for (size_t i = 0; i < feats.size(); ++i) {
    const Obj& f = feats[i];
    at = static_cast<long long>(i);
    Obj k = f["kind"];
    if (!allowed.contains(k)) {
      std::string what = ext ? "an extruded 2D profile" : "a " + text(dim) + "D model";
      std::string name = f.contains(str("name")) ? text(f["name"]) : text(k);
      throw ValueError("the shape '" + name + "' (" + text(k) + ") cannot be used in " + what);
    }
    if (ext && eq(k, "cad")) throw ValueError(msg::kCadNotExtruded());
    const std::string nm = stored_name(f);
    if (eq(k, "sketch") || eq(k, "extrude") || eq(k, "revolve") || eq(k, "sweep"))
      check_sketch(get(f["params"], "sketch"), false, msg::kSketchOf(nm) + " ");
    if (eq(k, "sweep")) check_sketch(get(f["params"], "path"), true, msg::kPathOf(nm) + " ");
    if (eq(k, "rib")) check_sketch(get(f["params"], "sketch"), true, msg::kSketchOf(nm) + " ");
    if (eq(k, "loft")) {
      Obj secs = get(f["params"], "sections");
      std::vector<Obj> sections = secs.truthy() ? to_vector(secs) : std::vector<Obj>{};
      if (sections.size() < 2) throw ValueError(msg::kLoftTwoSections(nm));
      for (size_t i = 0; i < sections.size(); ++i) {
        Obj msgs = sk.attr("check")(sections[i]);
        if (msgs.len() == 0 && sk.attr("contours")(sections[i]).len() != 1)
          msgs = list({str(msg::kSectionOneContour())});
        if (msgs.len())
          throw ValueError(msg::kSectionOf(std::to_string(i + 1), nm) + " " + joined(msgs));
      }
    }
    if (eq(k, "revolve")) m.attr("check_revolve")(f["params"]);
  }
  at = -1;

  // 7. An STL surface stands alone.
  bool has_stl = false;
  for (const Obj& f : feats) has_stl = has_stl || eq(f["kind"], "stl");
  if (has_stl && feats.size() > 1)
    throw ValueError(msg::kStlOnlyItem());

  // 8. The first feature makes material.
  for (const Obj& f : feats) {
    Obj k = f["kind"];
    if (refs.contains(k)) continue;
    if (copy_kinds.contains(k) || modify.contains(k) || eq(k, "hole"))
      throw ValueError(msg::kFirstFeatureMakesMaterial());
    break;
  }

  // 9 to 12. The body: its box, depth, size and through length.
  auto [lo_all, hi_all] = box_of(m.attr("body_bbox")(g, dim));
  const double depth = ext ? num0(g["extrude"], "depth") : 0.0;
  const int ndim = dim == integer(2) ? 2 : 3;
  double size = -INFINITY;
  for (int i = 0; i < ndim; ++i) size = std::max(size, hi_all[i] - lo_all[i]);
  for (int i = 0; i < ndim; ++i)
    if (std::isnan(hi_all[i] - lo_all[i])) size = NAN;
  if (!(size > 0)) throw ValueError(msg::kGeometryZeroSize());
  double far = 0;
  for (int i = 0; i < 3; ++i) far = std::max({far, std::fabs(lo_all[i]), std::fabs(hi_all[i])});
  const double through = 2 * norm(hi_all - lo_all) + far;

  // 13, 14. The geometry and the build state.
  Build b;
  b.geo = geometry_module().attr("Geometry")(dim, "tolerance"_a = std::min(size * 1e-5, 1e-6),
                                             "select_tolerance"_a = size * 1e-4);
  b.pdim = pdim;
  b.size = size;
  b.through = through;
  b.measure = measure;
  Obj geo = b.geo;

  // 15. The feature loop.
  Obj shape = none();
  std::vector<CopyName> copy_names;
  for (size_t i = 0; i < feats.size(); ++i) {
    const Obj& f = feats[i];
    at = static_cast<long long>(i);
    Obj k = f["kind"];
    const std::string name = name_or_kind(f);
    if (eq(k, "shell")) {
      Obj q = f["params"];
      shape = geo.attr("shell")(shape, list(boxes(param(q, "shell", "faces"))), num0(q, "thickness"),
                                param(q, "shell", "outward").truthy(), "what"_a = "shell '" + name + "'");
    } else if (modify.contains(k)) {
      Obj q = f["params"];
      std::vector<Obj> edges = boxes(param(q, k.as<std::string>(), "edges"));
      if (edges.empty()) throw ValueError(eq(k, "chamfer") ? msg::kChamferPickEdge(name) : msg::kFilletPickEdge(name));
      // The traits stored beside the boxes find the edges again on a changed part.
      Obj traits = param(q, k.as<std::string>(), "edge_traits");
      if (eq(k, "fillet"))
        shape = geo.attr("fillet")(shape, list(edges), num(q, "radius", 0.0), "what"_a = "fillet '" + name + "'",
                                   "traits"_a = traits);
      else
        shape = geo.attr("chamfer")(shape, list(edges), num(q, "distance", 0.0), "what"_a = "chamfer '" + name + "'",
                                    "traits"_a = traits);
    } else if (copy_kinds.contains(k)) {
      Obj src = source_of(feats_obj, f, integer(static_cast<long long>(i)));
      // Copies of a profile that is extruded later stay in its plane.
      const std::vector<Transform> ts = transforms(f, pdim);
      if (src.is_none()) {
        Obj twin = geo.attr("mirror")(shape, tuple({floating(ts.at(0).plane[0]), floating(ts[0].plane[1]),
                                                    floating(ts[0].plane[2]), floating(ts[0].plane[3])}),
                                      "copy"_a = true);
        shape = b.settled(geo.attr("fuse")(shape, twin));
        continue;
      }
      // A hole removes material wherever it is repeated.
      const bool hole = eq(src["kind"], "hole");
      Obj op = hole ? str("cut") : get(src, "op", str("add"));
      std::optional<std::pair<V3, V3>> b0;
      if (hole) b0 = hole_box(src["params"], through);
      else if (eq(op, "cut") && eq(src["kind"], "extrude")) b0 = extrude_box(src["params"], through);
      else if (eq(op, "cut")) b0 = box_of(feature_bbox(m, src, pdim));
      for (size_t j = 0; j < ts.size(); ++j) {
        Obj copy = b.copied(src, ts[j]);
        if (copy.is_null()) copy = b.transform(b.make(src), ts[j]);
        b.placing(static_cast<long long>(i), static_cast<long long>(j), src);
        shape = b.combine(shape, copy, op, name);
        if (!b0) continue;
        auto [clo, chi] = bounds(carry(box_corners(b0->first, b0->second), ts[j]));
        std::string nm = m.attr("safe_name")(name).as<std::string>();
        if (ts.size() >= 2) nm += "_" + std::to_string(j + 1);
        copy_names.push_back({nm, clo, chi});
      }
    } else if (refs.contains(k)) {
      continue;
    } else if (!plan.is_none()) {
      if (shape.is_none()) shape = swept_part(geo, plan[0], plan[1], swept_layers);
    } else {
      Obj s = b.make(f);
      Obj op = eq(k, "hole") ? str("cut") : get(f, "op", str("add"));
      b.placing(static_cast<long long>(i), 0, f);
      shape = b.combine(shape, s, op, name);
    }
  }
  at = -1;
  const long long layers = ext ? profile_layers(g) : 0;
  if (ext) {
    Obj vector = list3({0.0, 0.0, depth});
    if (layers > 0) shape = geo.attr("extrude")(shape, vector, "layers"_a = layers);
    else shape = geo.attr("extrude")(shape, vector, "layers"_a = none());
  }

  // The tunnel enclosure.
  Obj tunnel = tunnel_module();
  Obj t = tunnel.attr("settings")(g);
  const bool tunnel_on = t["on"].truthy();
  V3 ta{}, tb{};
  double tL = 0;
  if (tunnel_on) {
    if (has_stl) throw ValueError(msg::kTunnelNoStl());
    if (ext && layers > 0) throw ValueError(msg::kTunnelFreeMesh());
    Obj tb_obj = tunnel.attr("box")(array3(lo_all), array3(hi_all), t, dim);
    ta = vec3(tb_obj[0]);
    tb = vec3(tb_obj[1]);
    tL = to_float(tb_obj[2]);
    Obj enc = ndim == 3 ? geo.attr("box")(ta[0], ta[1], ta[2], tb[0] - ta[0], tb[1] - ta[1], tb[2] - ta[2])
                        : geo.attr("rectangle")(ta[0], ta[1], tb[0] - ta[0], tb[1] - ta[1]);
    shape = geo.attr("cut")(enc, shape);
    if (ndim == 3) drop_loose_faces(geo);
  }

  // 16. The boundary names.
  Obj names = list();
  Obj rules_obj = get(g, "names");
  std::vector<Obj> rules = rules_obj.truthy() ? to_vector(rules_obj) : std::vector<Obj>{};
  Obj safe = m.attr("safe_name");
  Obj user = builtin("set")();
  std::vector<Obj> safe_names;  // each rule's name made safe once
  safe_names.reserve(rules.size());
  for (const Obj& r : rules) {
    safe_names.push_back(safe(r["name"]));
    user.attr("add")(safe_names.back());
  }
  for (size_t ri = 0; ri < rules.size(); ++ri) {
    const Obj& r = rules[ri];
    Obj nm = safe_names[ri];
    Obj how = get(r, "how", str("x"));
    if (eq(how, "faces")) {
      if (!face_names) continue;
      Obj faces = list();
      for (const Obj& x : to_vector(r["faces"])) append(faces, builtin("int")(x));
      geo.attr("name_faces")(nm, faces);
    } else if (eq(how, "box")) {
      geo.attr("name_boundary")(nm, "box"_a = boxes(list({r["box"]}))[0]);
    } else {
      Obj kw = dict();
      kw.set_item(how, floating(to_float(r["value"])));
      geo.attr("name_boundary")(nm, starstar(kw));
    }
    append(names, nm);
  }
  auto listed = [&](const Obj& n) { return names.contains(n); };
  auto plane = [&](const char* nm, int axis, double value, bool required, bool add) {
    Obj kw = dict();
    const char* axes[] = {"x", "y", "z"};
    kw.set_item(axes[axis], floating(value));
    kw.set_item("required", boolean(required));
    if (add) kw.set_item("add", true_());
    geo.attr("name_boundary")(nm, starstar(kw));
  };
  if (tunnel_on) {
    const double pad = 0.001 * tL;
    V3 blo = lo_all - V3{pad, pad, pad}, bhi = hi_all + V3{pad, pad, pad};
    if (ndim == 2) blo[2] = -1.0, bhi[2] = 1.0;
    // The modeller bounds B-spline faces and curves loosely (the screw's faces by half its
    // length beyond the part): the body also takes the faces (curves in 2D) whose centres lie
    // in its box and whose boxes lie inside the enclosure. Every wall of the enclosure spans it
    // from side to side, so none of them lies inside it shrunk by the pad.
    V3 wlo = ta + V3{pad, pad, pad}, whi = tb - V3{pad, pad, pad};
    if (ndim == 2) wlo[2] = -1e100, whi[2] = 1e100;  // a curve in z = 0 may be bounded loosely in z too
    Obj within = box6(wlo, whi);
    geo.attr("name_boundary")("body", "box"_a = box6(blo, bhi), "within"_a = within);
    plane("inlet", 0, ta[0], true, false);
    plane("outlet", 0, tb[0], true, false);
    const int up = ndim - 1;
    const bool floor = get(t, "floor").truthy();
    bool first = true;
    for (int axis = 1; axis < ndim; ++axis) {
      if (!(floor && axis == up)) {
        plane("sides", axis, ta[axis], true, !first);
        first = false;
      }
      plane("sides", axis, tb[axis], true, !first);
      first = false;
    }
    if (floor) plane("floor", up, ta[up], true, false);
    for (const Obj& n : to_vector(tunnel.attr("name_list")(t)))
      if (!listed(n)) append(names, n);
  } else if (get(g, "auto_names", true_()).truthy()) {
    struct Auto {
      const char* name;
      int axis;
      bool high;
    };
    std::vector<Auto> planes = {{"left", 0, false}, {"right", 0, true}};
    if (ndim == 2 || !m.attr("z_up")(g).truthy()) {
      planes.insert(planes.end(), {{"bottom", 1, false}, {"top", 1, true}});
      if (ndim == 3) planes.insert(planes.end(), {{"back", 2, false}, {"front", 2, true}});
    } else {
      planes.insert(planes.end(), {{"front", 1, false}, {"back", 1, true}, {"bottom", 2, false}, {"top", 2, true}});
    }
    // A shell leaves its faces with a loose tolerance (half the wall thickness, as the
    // modeller bounds them): the planes of the sides then select with that much more slack.
    // Less than the wall, so the inside faces stay apart.
    double shell_slack = 0.0, shell_reach = 0.0;
    for (const Obj& f : feats) {
      if (!eq(f["kind"], "shell")) continue;
      const double t = std::fabs(num0(f["params"], "thickness"));
      if (!std::isfinite(t)) continue;
      shell_slack = std::max(shell_slack, 0.6 * t);
      shell_reach = std::max(shell_reach, get(f["params"], "outward").truthy() ? t : 0.0);
    }
    const double sel = to_float(geo.attr("sel_tol"));
    const auto [name_lo, name_hi] = naming_box(m, g, dim, {lo_all, hi_all});
    for (const Auto& p : planes) {
      if (user.contains(str(p.name))) continue;
      const double at = p.high ? name_hi[p.axis] : name_lo[p.axis];
      if (shell_slack > 0) {
        using kx::geometry::kBig;
        V3 lo{-kBig, -kBig, -kBig}, hi{kBig, kBig, kBig};
        lo[p.axis] = at - sel - shell_slack;
        hi[p.axis] = at + sel + shell_slack;
        geo.attr("name_boundary")(p.name, "box"_a = box6(lo, hi), "required"_a = false);
      } else {
        plane(p.name, p.axis, at, false, false);
      }
      append(names, p.name);
    }
    // The shapes that remove material name what they leave behind.
    const double tol = 1e-6 * size;
    std::vector<CopyName> cuts;
    for (const Obj& f : feats) {
      Obj k = f["kind"];
      if (non_solid.contains(k)) continue;
      if (!(eq(get(f, "op"), "cut") || eq(k, "hole"))) continue;
      std::pair<V3, V3> bx;
      if (eq(k, "extrude")) bx = extrude_box(f["params"], through);
      else if (eq(k, "hole")) bx = hole_box(f["params"], through);
      else bx = box_of(feature_bbox(m, f, pdim));
      cuts.push_back({safe(name_or_kind(f)).as<std::string>(), bx.first, bx.second});
    }
    cuts.insert(cuts.end(), copy_names.begin(), copy_names.end());
    // The inside of a shelled part takes the shell's name: the faces that the sides and the
    // cuts leave, within the body's box grown by the shell's slack (not clipped to it).
    const size_t clipped = cuts.size();
    for (const Obj& f : feats)
      if (eq(f["kind"], "shell")) {
        const double grow = shell_reach + shell_slack;
        cuts.push_back({safe(name_or_kind(f)).as<std::string>(), lo_all - V3{grow, grow, grow},
                        hi_all + V3{grow, grow, grow}});
      }
    for (size_t ci = 0; ci < cuts.size(); ++ci) {
      const CopyName& c = cuts[ci];
      Obj nm = str(c.name);
      if (user.contains(nm)) continue;  // the user's own rule for that name names it
      // A name that a side, an earlier cut or the mesher's own sets ("domain", "boundary",
      // "point_<n>", ...) already take would merge the cut's faces into that set or drop them:
      // the cut's set takes the first free "<name>_<k>" instead.
      auto reserved = [&](const Obj& n) {
        try {
          geo.attr("_check_name")(n);
          return false;
        } catch (const error_already_set&) {
          if (!clear_error_if(PyExc_ValueError)) throw;
          return true;
        }
      };
      auto taken = [&](const Obj& n) { return listed(n) || user.contains(n) || reserved(n); };
      for (int k = 2; taken(nm); ++k) nm = str(c.name + "_" + std::to_string(k));
      V3 lo, hi;
      const double margin = 0.001 * size, pad = 0.001 * size + tol;
      for (int i = 0; i < 3; ++i) {
        lo[i] = (ci < clipped ? std::max(c.lo[i], lo_all[i] - margin) : c.lo[i]) - pad;
        hi[i] = (ci < clipped ? std::min(c.hi[i], hi_all[i] + margin) : c.hi[i]) + pad;
      }
      if (pdim == integer(2)) {
        if (ndim == 2) lo[2] = -1.0, hi[2] = 1.0;
        else lo[2] = -pad, hi[2] = depth + pad;
      }
      // A cut's own box, not clipped to the body's: a face of the cut that the modeller bounds
      // loosely (a slanted hole's wall, bounded by its whole cylinder) lies in it, and is the
      // cut's where its centre of mass lies in the clipped box.
      Obj within = none();
      if (ci < clipped && pdim == integer(3)) within = box6(c.lo - V3{pad, pad, pad}, c.hi + V3{pad, pad, pad});
      geo.attr("name_boundary")(nm, "box"_a = box6(lo, hi), "required"_a = false, "within"_a = within);
      append(names, nm);
    }
  }
  return tuple({geo, names});
}

}  // namespace

Obj geometry_from_spec(const Module& m, const Obj& g, const Obj& dim, bool face_names, const Obj& swept_layers,
                       bool measure) {
  long long at = -1;
  try {
    return build_spec(m, g, dim, face_names, swept_layers, measure, at);
  } catch (...) {
    translate_current_exception();
    auto what = take_data_error();
    if (!what) throw error_already_set();
    std::string where = "the geometry";
    if (at >= 0) {
      where = "feature " + std::to_string(at + 1);
      Obj f = to_vector(g["features"])[static_cast<size_t>(at)];
      if (PyDict_Check(f.get()) && f.contains(str("name"))) where += " '" + text(f["name"]) + "'";
    }
    throw ValueError(where + ": " + *what);
  }
}

void define_build(Module& m) {
  m.def("geometry_from_spec", "g, dim, face_names=True, swept_layers=0, measure=False", [](Args& a) {
    Module mod(a.module());
    return geometry_from_spec(mod, a["g"], a["dim"], a["face_names"].truthy(), a["swept_layers"],
                              a["measure"].truthy());
  }, "Build the geometry description g into a Geometry of dimension dim: returns (geometry,\n"
     "boundary names). face_names=False leaves out the names given by face numbers;\n"
     "swept_layers=n builds a part made by one extrusion as n element layers; measure=True\n"
     "has the script print, for each solid feature of a 3D part and each of its copies, the\n"
     "volumes of its tool and of the part before and after it (the lines \"KEL feature\").");
}

}  // namespace kx::partfile::bind
