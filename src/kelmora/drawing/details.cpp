// Section hatching, polygon area, containment and polyline clipping, and detail views: the
// outline of a detail entry and the part of a view inside it.
#include <stdexcept>

#include "drawing.hpp"

namespace kx::drawing::bind {

namespace S = kx::drawing::sheet;

namespace {

// Reads the triangles as a flat run of six doubles each, computes the segments in the kernel, then
// appends them straight to the sheet's lines as pairs of a two-point array and the style name.
Obj hatch_fn(Args& a) {
  Obj sheet = a["sheet"];
  Array<double> T = as_array<double>(a["tris"]);
  // The check is on the total count, so what matters is that the numbers divide into whole
  // triangles.
  if (T.size() % 6) throw ValueError("hatch triangles must be a k x 3 x 2 array");
  const double spacing = to_float(a["spacing"]), angle = to_float(a["angle"]);
  std::vector<std::array<S::P2, 2>> segs;
  try {
    // The kernel works on plain doubles, so the interpreter lock can be released; T keeps the
    // array alive meanwhile. The guard ends with the try block, before the handler raises a Python
    // error, which needs the lock.
    NoGil nogil;
    segs = S::hatch(T.data, T.size() / 6, spacing, angle);
  } catch (const std::invalid_argument& e) {
    throw ValueError(e.what());
  }
  Obj lines = sheet.attr("lines"), style = str("hatch");
  for (const auto& s : segs) append(lines, tuple({points_array({s[0], s[1]}), style}));
  return none();
}

// Shared check for outlines: an even count of numbers, read as x, y pairs. Callers take size() / 2
// as the number of points.
Array<double> outline(const Obj& poly) {
  Array<double> p = as_array<double>(poly);
  if (p.size() % 2) throw ValueError("an outline must be a k x 2 array");
  return p;
}

Obj area_fn(Args& a) {
  Array<double> P = outline(a["P"]);
  return floating(S::polygon_area(P.data, P.size() / 2));
}

Obj inside(const Obj& poly, const Obj& pts) {
  Obj np = import("numpy");
  Obj Path = import("matplotlib.path").attr("Path");
  // The reshape lets a single pair (x, y) through as one point, and the answer then holds one
  // flag.
  Obj q = np.attr("asarray")(pts, "dtype"_a = "float64").attr("reshape")(-1, 2);
  return Path(np.attr("asarray")(poly, "dtype"_a = "float64")).attr("contains_points")(q);
}

Obj inside_fn(Args& a) { return inside(a["poly"], a["pts"]); }

// One polyline can leave and enter the outline again, so the result is a list: empty when nothing
// lies inside, or several pieces. Each piece is a new array.
Obj clip(const Obj& P, const Array<double>& poly) {
  Array<double> p = as_array<double>(P);
  if (p.size() % 2) throw ValueError("a polyline must be an n x 2 array");
  std::vector<std::vector<S::P2>> pieces;
  {
    NoGil nogil;
    pieces = S::clip_polyline(p.data, p.size() / 2, poly.data, poly.size() / 2);
  }
  Obj out = list();
  for (const auto& piece : pieces) append(out, points_array(piece));
  return out;
}

Obj clip_fn(Args& a) { return clip(a["P"], outline(a["poly"])); }

// Exactly n numbers, with the interpreter's messages for unpacking too few or too many.
std::vector<double> unpack(const Obj& x, size_t n) {
  // The count is checked before any value is converted, so an entry of the wrong length is
  // reported as such even when it also holds something that is not a number.
  std::vector<Obj> items = to_vector(x);
  if (items.size() > n) throw ValueError("too many values to unpack (expected " + std::to_string(n) + ")");
  if (items.size() < n)
    throw ValueError("not enough values to unpack (expected " + std::to_string(n) + ", got " +
                     std::to_string(items.size()) + ")");
  std::vector<double> out;
  for (const Obj& i : items) out.push_back(to_float(i));
  return out;
}

// A missing shape means a circle, and any name other than circle or rect is read as a freehand
// outline from points. Each branch rejects an outline without area before returning it.
Obj detail_boundary_fn(Args& a) {
  Obj d = a["d"];
  Obj shape = get(d, "shape", str("circle"));
  if (equals(shape, "circle")) {
    std::vector<double> c = unpack(d["centre"], 2);
    const double r = to_float(d["r"]);
    // Written as a negation so that a NaN radius, for which every comparison is false, is refused
    // too. The rectangle test below does the same.
    if (!(r > 0)) throw ValueError("a detail circle needs a radius greater than zero");
    return points_array(S::detail_circle({c[0], c[1]}, r));
  }
  if (equals(shape, "rect")) {
    std::vector<double> v = unpack(d["rect"], 4);
    // Opposite corners may come in any order: (30, 5, 10, 20) becomes x 10 to 30 and y 5 to 20.
    // The outline then starts at the lower left and runs counter-clockwise.
    const double x0 = std::min(v[0], v[2]), x1 = std::max(v[0], v[2]);
    const double y0 = std::min(v[1], v[3]), y1 = std::max(v[1], v[3]);
    if (!(x1 > x0 && y1 > y0)) throw ValueError("a detail rectangle needs a width and a height");
    return points_array({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
  }
  Obj pts = get(d, "points");
  // Absent or empty points become an empty list, which reshapes to 0 x 2 and so meets the same
  // error as an outline with too few points.
  if (pts.is_null() || pts.is_none() || !pts.truthy()) pts = list();
  Obj P = import("numpy").attr("asarray")(pts, "dtype"_a = "float64").attr("reshape")(-1, 2);
  Array<double> p = as_array<double>(P);
  const size_t k = p.size() / 2;
  // The count is tested first, so the area is computed for three points or more. Points in one
  // straight line give an area of zero.
  if (k < 3 || S::polygon_area(p.data, k) == 0.0)
    throw ValueError("a freehand detail outline needs three points or more round an area");
  return p.obj;
}

// Fills a new Projection from the parent, which is only read. Lines are cut at the outline;
// circles, hatch triangles and snap points are kept or dropped whole by testing one point of each.
Obj detail_projection_fn(Args& a) {
  Obj parent = a["parent"], mod = a.module();
  Array<double> poly = outline(a["poly"]);
  Obj out = mod.attr("Projection")();
  for (const char* field : {"visible", "tangent", "hidden"}) {
    Obj into = out.attr(field);
    for (const Obj& line : to_vector(parent.attr(field)))
      for (const Obj& piece : to_vector(clip(line, poly))) append(into, piece);
  }
  std::vector<Obj> circles = to_vector(parent.attr("circles"));
  if (!circles.empty()) {
    std::vector<S::P2> centres;
    // The centre alone decides: a circle centred inside is kept whole even where it reaches past
    // the outline, and one centred outside is dropped even where it overlaps.
    for (const Obj& c : circles) centres.push_back(point(c[0], "a circle's centre"));
    Array<bool> in = as_array<bool>(inside(poly.obj, points_array(centres)));
    Obj keep = out.attr("circles");
    for (size_t i = 0; i < circles.size(); ++i)
      if (in[i]) append(keep, circles[i]);
  }
  Obj hatch = out.attr("hatch");
  for (const Obj& region : to_vector(parent.attr("hatch"))) {
    Array<double> R = as_array<double>(region);
    if (R.size() % 6) throw ValueError("a hatch region must be an m x 3 x 2 array");
    const size_t m = R.size() / 6;
    if (m == 0) continue;
    std::vector<S::P2> centroids(m);
    for (size_t t = 0; t < m; ++t) {
      const double* p = R.data + 6 * t;
      // Each triangle is stored as x0, y0, x1, y1, x2, y2, and its centroid stands for it. Corners
      // (0, 0), (3, 0) and (0, 3) are tested at (1, 1). The edge of the kept hatching therefore
      // follows whole triangles, not the outline.
      centroids[t] = {(p[0] + p[2] + p[4]) / 3, (p[1] + p[3] + p[5]) / 3};
    }
    Array<bool> in = as_array<bool>(inside(poly.obj, points_array(centroids)));
    std::vector<size_t> kept;
    for (size_t t = 0; t < m; ++t)
      if (in[t]) kept.push_back(t);
    // A region with no triangle inside is left out, so the result holds no empty arrays.
    if (kept.empty()) continue;
    Array<double> sub = new_array<double>({static_cast<Py_ssize_t>(kept.size()), 3, 2});
    // Packs the kept triangles together, six doubles at a time: with 1 and 4 kept, they land in
    // slots 0 and 1.
    for (size_t i = 0; i < kept.size(); ++i) std::copy(R.data + 6 * kept[i], R.data + 6 * kept[i] + 6, sub.data + 6 * i);
    append(hatch, sub.obj);
  }
  std::vector<Obj> snaps = to_vector(parent.attr("snap"));
  if (!snaps.empty()) {
    std::vector<S::P2> pts;
    for (const Obj& s : snaps) pts.push_back(point(s, "a snap point"));
    Array<bool> in = as_array<bool>(inside(poly.obj, points_array(pts)));
    Obj keep = out.attr("snap");
    // The flags come in the order of pts. Snap points are written anew as tuples of two floats,
    // whatever form the parent held them in.
    for (size_t i = 0; i < pts.size(); ++i)
      if (in[i]) append(keep, tuple({floating(pts[i].x), floating(pts[i].y)}));
  }
  // The bounds come from the outline, not from what was found inside it, so a detail keeps its
  // full extent even when little or nothing falls within. Even positions are x and odd ones y, and
  // the infinite starting values give way to the first point.
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  for (size_t i = 0; i < poly.size(); ++i) {
    lo[i % 2] = std::min(lo[i % 2], poly[i]);
    hi[i % 2] = std::max(hi[i % 2], poly[i]);
  }
  out.setattr("bounds", tuple({float_array(lo, {2}), float_array(hi, {2})}));
  return out;
}

}  // namespace

void def_details(Module& m) {
  m.def("_hatch", "sheet, tris, spacing, angle=45.0", hatch_fn,
        "Hatches a region of triangles (k x 3 x 2, paper mm) with lines spacing mm apart at angle\n"
        "degrees, anchored at the sheet's origin so that neighbouring regions line up.");
  m.def("_polygon_area", "P", area_fn, "The signed area of a polygon (positive counter-clockwise).");
  m.def("_inside", "poly, pts", inside_fn,
        "One flag per point: inside the closed outline poly by the even-odd rule (Matplotlib's\n"
        "path containment test).");
  m.def("clip_polyline", "P, poly", clip_fn, "The pieces of polyline P inside the closed outline poly, in order.");
  m.def("detail_boundary", "d", detail_boundary_fn,
        "The closed outline of a detail entry (circle, rect or freehand) in its view's coordinates.");
  m.def("detail_projection", "parent, poly", detail_projection_fn,
        "A new Projection holding the part of the parent view inside the outline poly.");
}

}  // namespace kx::drawing::bind
