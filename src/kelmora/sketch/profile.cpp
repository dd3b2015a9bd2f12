// Sketch regions, legacy shapes, curve loops and wires written into a geometry script,
// and their placement on the sketch plane. The Geometry and Shape come from
// kelmora.geometry, imported when first needed.
#include <cmath>
#include <numbers>

#include "bind.hpp"
#include "geo_text.hpp"

namespace kx::sketch::bind {

using namespace py;

namespace {

constexpr double kPi = std::numbers::pi;

// Importing at the call, not at load time, lets this module load without kelmora.geometry.
Obj shape(const std::string& var, int dim) { return import("kelmora.geometry").attr("Shape")(var, dim); }

// Passes the numbers through the geometry's own _f, as write_loop does for its points, so both are
// written in the same format.
std::string fmt(const Obj& geo, std::initializer_list<double> v) {
  std::vector<Obj> args;
  for (double x : v) args.push_back(floating(x));
  return geo.attr("_f")(star(tuple(args))).as<std::string>();
}

// Readers take these fields by position: an arc's centre stands between its two ends, the order
// the script's Circle statement is written in.
Obj seg_obj(const Seg& s) {
  if (s.arc) return tuple({str("arc"), vec_of(s.a), vec_of(s.c), vec_of(s.b)});
  return tuple({str("line"), vec_of(s.a), vec_of(s.b)});
}
Obj seg_list(const std::vector<Seg>& segs) {
  Obj out = list();
  for (const Seg& s : segs) append(out, seg_obj(s));
  return out;
}

// The three points that split a circle into the arcs of a curve loop, from angle 0.
std::vector<Pt> circle_rim(Pt c, double r) {
  // Three points give arcs of 120 degrees, below the half turn at which start, centre and end no
  // longer tell which way the arc runs. About the origin with r = 1 they are (1, 0), (-0.5, 0.866)
  // and (-0.5, -0.866).
  std::vector<Pt> out;
  for (int k = 0; k < 3; ++k) {
    const double t = 2 * kPi * k / 3;
    out.push_back({c.u + r * std::cos(t), c.v + r * std::sin(t)});
  }
  return out;
}

}  // namespace

// Points, curves and (with surface) a curve loop and plane surface for a chain of
// segments, written as one script line. Returns the surface, or the curve list.
Obj write_loop(const Obj& geo, const Obj& segs, bool surface, const Transform& transform) {
  // V is the prefix of all names this loop uses in the script: V + "p" lists its points, V + "c"
  // its curves, and V itself holds the surface.
  const std::string V = geo.attr("_var")().as<std::string>();
  std::string line = V + "p[] = {}; " + V + "c[] = {};";
  // Lives for one call, so segments of this chain share points while separate loops do not.
  PointIndex index;
  // Returns a script reference to the point, writing a Point statement only on first use. A fresh
  // point is appended to the index and to the script's list in the same step, so position i means
  // the same point in both. Matching uses plane coordinates, before any transform.
  auto point = [&](const Obj& q) {
    bool fresh = false;
    const size_t i = index.find_or_add(pt_of(q), fresh);
    if (fresh) {
      Obj xyz = transform ? transform(q) : tuple({floating(pt_of(q).u), floating(pt_of(q).v), floating(0.0)});
      line += " k = newp; Point(k) = {" + geo.attr("_f")(star(xyz)).as<std::string>() + "}; " + V + "p[] += k;";
    }
    return V + "p[" + std::to_string(i) + "]";
  };
  // The references must be built before this is called: point() may add Point statements, and
  // these have to stand in the line ahead of the curve that uses them.
  auto curve = [&](const char* what, const std::string& refs) {
    line += std::string(" k = newc; ") + what + "(k) = {" + refs + "}; " + V + "c[] += k;";
  };
  for (const Obj& s : to_vector(segs)) {
    Obj kind = s[0];
    if (is_text(kind, "line")) {
      // Separate statements fix the numbering, start before end. Calls inside one concatenation
      // could run in either order.
      const std::string a = point(s[1]);
      const std::string b = point(s[2]);
      curve("Line", a + ", " + b);
    } else if (is_text(kind, "arc")) {
      // The centre takes a place in the point list too, so arcs about the same centre share it.
      const std::string a = point(s[1]);
      const std::string c = point(s[2]);
      const std::string b = point(s[3]);
      curve("Circle", a + ", " + c + ", " + b);
    } else if (is_text(kind, "spline")) {
      // A spline whose last point repeats its first gets the same reference at both ends, which
      // closes the curve: p0, p1, p2, p0 becomes p[0], p[1], p[2], p[0].
      std::string refs;
      for (const Obj& q : to_vector(s[1])) refs += (refs.empty() ? "" : ", ") + point(q);
      curve("Spline", refs);
    } else if (is_text(kind, "circle")) {
      const std::vector<Pt> rim = circle_rim(pt_of(s[1]), to_float(s[2]));
      // In a chain that holds just this circle the centre becomes p[0] and the rim p[1] to p[3],
      // so the arcs run 1-2, 2-3 and 3-1 about 0.
      const std::string C = point(s[1]);
      std::string R[3];
      for (int k = 0; k < 3; ++k) R[k] = point(pair_of(rim[k]));
      for (int k = 0; k < 3; ++k) curve("Circle", R[k] + ", " + C + ", " + R[(k + 1) % 3]);
    } else {
      // The line is still a local string here, so a refused segment leaves the geometry's list of
      // lines as it was.
      throw ValueError("unknown segment '" + kind.str() + "'");
    }
  }
  Obj lines = geo.attr("_lines");
  // Without a surface the result is the curve list, of dimension 1, and the geometry's shape count
  // is not raised.
  if (!surface) {
    append(lines, str(line));
    return shape(V + "c", 1);
  }
  line += " k = " + std::string(kx::geometry::kNewCurveLoop) + "; Curve Loop(k) = {" + V + "c[]}; t = news; Plane Surface(t) = {k}; " + V + "[] = {t};";
  // Called before the line is appended, so if it raises, neither the lines nor the shape count
  // have changed.
  geo.attr("_no_stl")();
  append(lines, str(line));
  geo.setattr("_n_shapes", add(geo.attr("_n_shapes"), integer(1)));
  return shape(V, 2);
}

namespace {

Obj disk(const Obj& geo, Pt c, double r) {
  return geo.attr("_new")(2, kx::geometry::round_face(c.u, c.v, r));
}

// Circles and sharp rectangles become single script statements; the other shapes are written as a
// loop of segments. A type that is none of the known ones ends in the refusal of corners_of.
Obj profile_entity(const Obj& geo, const Obj& e) {
  Obj t = get(e, "type");
  if (is_text(t, "circle")) {
    const auto [xc, yc, r] = circle_fields(e);
    return disk(geo, {xc, yc}, r);
  }
  // Only a radius of exactly zero takes this branch. For x = 1, y = 2, w = 3, h = 4 the numbers
  // are 1, 2, 0, 3, 4, the third being z.
  if (is_text(t, "rectangle") && corner_radius(e) == 0.0) {
    const auto [x, y, w, h] = rectangle_fields(e);
    return geo.attr("_new")(2, "Rectangle# = {" + fmt(geo, {x, y, 0.0, w, h}) + "}");
  }
  if (is_text(t, "slot")) {
    const auto [x1, y1, x2, y2, r] = slot_fields(e);
    return write_loop(geo, seg_list(slot_segments(x1, y1, x2, y2, r)), true, nullptr);
  }
  Poly pts = corners_of(e);
  const double r = corner_radius(e);
  return write_loop(geo, seg_list(cornered_segments(std::move(pts), r)), true, nullptr);
}

// A contour with an entity index stands for a whole legacy shape and is drawn from that record;
// otherwise its own segments are used. A lone circle is written as a disk, which spares the three
// arcs write_loop would make.
Obj contour_surface(const Obj& geo, const Obj& sk, const Obj& c) {
  Obj index = c["entity"];
  if (!index.is_none()) return profile_entity(geo, entities_of(sk).at(static_cast<size_t>(index.as<long long>())));
  Obj segs = c["segs"];
  if (segs.len() == 1 && is_text(segs[0][0], "circle")) return disk(geo, pt_of(segs[0][1]), to_float(segs[0][2]));
  return write_loop(geo, segs, true, nullptr);
}

Obj vec3_list(const Vec3& v) { return list({floating(v[0]), floating(v[1]), floating(v[2])}); }

}  // namespace

// Writes the segments at their model position, moved by shift along the plane's normal if one is
// given, and returns the wire's variable. Without a shift n stays zero and the added term
// vanishes.
Obj write_wire(const Obj& geo, const Obj& sk, const Obj& segs, std::optional<double> shift) {
  Vec3 n{0.0, 0.0, 0.0};
  if (shift) {
    // Refuses an unknown plane name before anything is written. A sketch with its own frame does
    // not need the name.
    if (!has_frame(sk) && !principal_plane(get(sk, "plane", str("XY")))) refuse_plane(get(sk, "plane", str("XY")));
    n = frame_of(sk).n;
  }
  const double w = shift.value_or(0.0);
  // Maps a sketch point to the model and then adds the shift: with normal (0, 0, 1) and shift 0.5,
  // a point at (1, 2, 0) goes to (1, 2, 0.5).
  Transform to_xyz = [sk, n, w](const Obj& q) {
    const Vec3 x = to_model(sk, {pt_of(q)})[0];
    return tuple({floating(x[0] + w * n[0]), floating(x[1] + w * n[1]), floating(x[2] + w * n[2])});
  };
  Obj curves = write_loop(geo, segs, false, to_xyz);
  const std::string C = curves.attr("var").as<std::string>();
  const std::string W = geo.attr("_var")().as<std::string>();
  append(geo.attr("_lines"), str(W + " = " + std::string(kx::geometry::kNewCurveLoop) + "; Wire(" + W + ") = {" + C +
                                 "[]};"));
  // The wire's edges at their model positions, as write_loop made them (a circle as three
  // arcs), with the variable of its points and curves: a loft through it matches them.
  if (PyObject_HasAttrString(geo.get(), "_sections")) {
    Obj edges = list();
    // Uses the same transform as the script's points, so the recorded positions agree with the
    // written ones. An arc's centre is transformed along with its ends.
    auto edge = [&](const char* kind, std::vector<Obj> points) {
      Obj xyz = list();
      for (const Obj& q : points) append(xyz, to_xyz(q));
      append(edges, tuple({str(kind), xyz}));
    };
    for (const Obj& s : to_vector(segs)) {
      Obj kind = s[0];
      if (is_text(kind, "line")) edge("line", {s[1], s[2]});
      else if (is_text(kind, "arc")) edge("arc", {s[1], s[2], s[3]});
      else if (is_text(kind, "spline")) edge("spline", to_vector(s[1]));
      else {
        // Must split the circle with the same function as write_loop, or the recorded arcs would
        // no longer correspond to the curves in the script.
        const std::vector<Pt> rim = circle_rim(pt_of(s[1]), to_float(s[2]));
        for (int k = 0; k < 3; ++k) edge("arc", {pair_of(rim[k]), s[1], pair_of(rim[(k + 1) % 3])});
      }
    }
    // Dropping the last character removes the "c" that write_loop added, leaving the prefix shared
    // by the point and curve lists: "s1c" becomes "s1".
    geo.attr("_sections").set_item(str(W), tuple({str(C.substr(0, C.size() - 1)), edges}));
  }
  return str(W);
}

// Turns first and moves afterwards. The rotations are about the model origin, so a shape already
// moved away from it would be swung to another place. A frame, where present, takes precedence
// over the plane's name.
void place_on_plane(const Obj& geo, const Obj& shp, const Obj& sk) {
  const Obj origin = vec3_list({0.0, 0.0, 0.0});
  if (has_frame(sk)) {
    const Frame f = frame_of(sk);
    const Rotation rot = plane_rotation(f.u, f.v);
    // A zero angle or a zero move is left out, so a frame that equals the XY plane adds no
    // operation.
    if (rot.angle != 0.0) geo.attr("rotate")(shp, origin, vec3_list(rot.axis), rot.angle);
    if (std::sqrt(f.origin[0] * f.origin[0] + f.origin[1] * f.origin[1] + f.origin[2] * f.origin[2]) != 0.0)
      geo.attr("translate")(shp, vec3_list(f.origin));
    return;
  }
  Obj plane = get(sk, "plane", str("XY"));
  const double off = offset_of(sk);
  // A quarter turn about x carries (u, v, 0) to (u, 0, v), which is the XZ plane. For YZ a second
  // quarter turn, about z, carries that on to (0, u, v), so the order of the two matters.
  if (is_text(plane, "XZ") || is_text(plane, "YZ"))
    geo.attr("rotate")(shp, origin, vec3_list({1.0, 0.0, 0.0}), kPi / 2);
  if (is_text(plane, "YZ")) geo.attr("rotate")(shp, origin, vec3_list({0.0, 0.0, 1.0}), kPi / 2);
  if (off != 0.0) {
    if (!principal_plane(plane)) refuse_plane(plane);
    const Vec3 n = frame_of(sk).n;
    geo.attr("translate")(shp, vec3_list({n[0] * off, n[1] * off, n[2] * off}));
  }
}

void def_profile(Module& m) {
  m.def("_profile_entity", "geo, e", [](Args& a) { return profile_entity(a["geo"], a["e"]); },
        "A closed legacy shape as one surface in the plane z = 0 of the geometry script.");

  m.def("_loop", "geo, segs, surface=True, transform=None", [](Args& a) {
    Obj tf = a["transform"];
    Transform t;
    // With None the function stays empty, which write_loop tests for, and points are then written
    // with z = 0. The callable receives the point as it stands in the segment.
    if (!tf.is_none()) t = [tf](const Obj& q) { return tf(q); };
    return write_loop(a["geo"], a["segs"], a["surface"].truthy(), t);
  }, "Points, curves and (with surface) a curve loop and plane surface for a chain of segments.");

  m.def("_contour_surface", "geo, sk, c", [](Args& a) { return contour_surface(a["geo"], a["sk"], a["c"]); },
        "One closed contour as one surface in the plane z = 0.");

  m.def("profile", "geo, sk, place=True", [](Args& a) {
    Obj geo = a["geo"], sk = a["sk"];
    // All problems are gathered into one message, and the refusal comes before anything is written
    // to the geometry.
    const std::vector<std::string> problems = sketch_problems(sk, false);
    if (!problems.empty()) {
      std::string text;
      for (const std::string& p : problems) text += (text.empty() ? "" : "; ") + p;
      throw ValueError(text);
    }
    const Contours cs = contours_of(sk);
    std::vector<Poly> outlines;
    for (const Contour& c : cs.closed) outlines.push_back(c.outline);
    const std::vector<long> depth = depths_of(outlines);
    const long deepest = *std::max_element(depth.begin(), depth.end());
    Obj region;
    // Levels must be taken from the outside inwards. For nested squares of side 10, 6 and 2 the
    // area goes 100, then 100 - 36 = 64, then 64 + 4 = 68; adding the island before cutting the
    // hole would lose it.
    for (long level = 0; level <= deepest; ++level) {
      // A null object means that no contour of this level has been met yet; contours of equal
      // depth are fused into one layer before it is applied to the region.
      Obj layer;
      for (size_t i = 0; i < cs.closed.size(); ++i) {
        if (depth[i] != level) continue;
        Obj s = contour_surface(geo, sk, cs.closed[i].record);
        layer = layer.is_null() ? s : geo.attr("fuse")(layer, s);
      }
      if (layer.is_null()) continue;
      if (region.is_null()) region = layer;
      else region = geo.attr(level % 2 ? "cut" : "fuse")(region, layer);
    }
    // Placing comes last, since the surfaces are built and combined in the plane z = 0; the
    // finished region is then moved once.
    if (a["place"].truthy()) place_on_plane(geo, region, sk);
    return region;
  }, "profile(geo, sk, place=True) -> Shape: the region that the sketch's closed contours enclose,\n"
        "recorded in the Geometry geo as plane surfaces (even depths add, odd depths cut), placed on\n"
        "the sketch plane unless place is false (then in the plane z = 0). Raises ValueError for a\n"
        "sketch that check() refuses.");

  m.def("wire", "geo, sk, contour", [](Args& a) {
    Obj contour = a["contour"];
    Obj segs = contour["segs"];
    // A contour without segments is replaced by straight sides between its outline points, so its
    // round parts become chords. The remainder closes the ring: three points give sides 0-1, 1-2
    // and 2-0.
    if (segs.is_none()) {
      const Poly p = poly_of(contour["outline"]);
      segs = list();
      for (size_t i = 0; i < p.size(); ++i)
        append(segs, tuple({str("line"), vec_of(p[i]), vec_of(p[(i + 1) % p.size()])}));
    }
    return write_wire(a["geo"], a["sk"], segs, std::nullopt);
  }, "wire(geo, sk, contour) -> str: records a contour (from contours() or paths()) as a wire at\n"
        "its model position in the Geometry geo and returns the script variable of the wire.");

  // The two parts are meant to be applied in the order returned, turn and then move, as
  // place_on_plane does for a frame.
  m.def("rotation_of", "sk", [](Args& a) {
    const Frame f = frame_of(a["sk"]);
    const Rotation r = plane_rotation(f.u, f.v);
    Array<double> axis = new_array<double>({3}), t = new_array<double>({3});
    for (int i = 0; i < 3; ++i) {
      axis[i] = r.axis[i];
      t[i] = f.origin[i];
    }
    return tuple({axis.obj, floating(r.angle), t.obj});
  }, "rotation_of(sk) -> (axis, angle, translation): the turn about axis (unit vector) by angle\n"
        "(radians) and the move (metres) that carry the plane z = 0 onto the sketch plane.");

  m.def("place_on_plane", "geo, shape, sk", [](Args& a) {
    place_on_plane(a["geo"], a["shape"], a["sk"]);
    return none();
  }, "place_on_plane(geo, shape, sk) -> None: turns and moves a shape recorded in geo in the plane\n"
        "z = 0 onto the sketch plane. Raises ValueError for an unknown plane.");
}

}  // namespace kx::sketch::bind
