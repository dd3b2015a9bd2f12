// Closed shapes of the older sketch form turned into editable primitives with the
// relations that keep their character.
#include <numeric>

#include "bind.hpp"
#include "kx_parity.hpp"

namespace kx::sketch::bind {

using namespace py;

namespace {

// Copies only the outer dict: lists or other values inside the record remain shared with the
// source.
Obj copied(const Obj& r) { return builtin("dict")(r); }

// Points, lines and arcs of a straight-sided shape with rounded corners.
void rounded(const Obj& sk, const Poly& P, const std::vector<std::optional<Fillet>>& f, bool rectangle) {
  // P must run counter-clockwise, as convert arranges, with f holding one entry per corner. Side i
  // runs from slot i to slot n + (i + 1) % n; with n = 4, side 3 runs from slot 3 to slot 4.
  const size_t n = P.size();
  // Slots: s(i) = i, e(i) = n + i. A sharp corner's end is its start; a side whose straight
  // part has vanished joins its rounded ends into one point and gets no line.
  std::vector<size_t> rep(2 * n);
  std::iota(rep.begin(), rep.end(), size_t{0});
  auto root = [&](size_t k) {
    while (rep[k] != k) k = rep[k];
    return k;
  };
  // The lower slot becomes the root, so rep[k] never exceeds k and root always ends.
  auto join = [&](size_t a, size_t b) {
    a = root(a);
    b = root(b);
    if (a != b) rep[std::max(a, b)] = std::min(a, b);
  };
  std::vector<Pt> pos(2 * n);
  std::vector<bool> vanished(n, false);
  for (size_t i = 0; i < n; ++i) {
    pos[i] = f[i] ? f[i]->out : P[i];
    pos[n + i] = f[i] ? f[i]->in : P[i];
    if (!f[i]) join(i, n + i);
  }
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    // For example, a side 10 long whose rounded ends both fall 5 along it has nothing straight
    // left, so slots i and n + j become one.
    vanished[i] = side_vanishes(pos[i], pos[n + j], P[i], P[j]);
    if (vanished[i]) join(i, n + j);
  }
  std::vector<Obj> pid(2 * n);
  // Only root slots receive a point, placed at the root's own position. Later code must look ids
  // up through point(), since pid is unset for the other slots.
  for (size_t k = 0; k < 2 * n; ++k)
    if (root(k) == k) pid[k] = add_point(sk, pos[k]);
  auto point = [&](size_t k) { return pid[root(k)]; };
  std::vector<Obj> line(n);
  for (size_t i = 0; i < n; ++i)
    if (!vanished[i]) line[i] = add_line(sk, point(i), point(n + (i + 1) % n));
  for (size_t i = 0; i < n; ++i) {
    if (!f[i]) continue;
    Obj c = add_point(sk, f[i]->centre);
    const Pt din = P[i] - P[(i + n - 1) % n], dout = P[(i + 1) % n] - P[i];
    // The cross product tells a left turn from a right one: din (10, 0) and dout (0, 5) give 50, a
    // left turn. Arcs run counter-clockwise from their first end to their second, so at a right
    // turn, a notch in the outline, the ends are swapped.
    const bool left = din.u * dout.v - din.v * dout.u > 0;
    Obj arc = left ? add_arc(sk, c, point(n + i), point(i)) : add_arc(sk, c, point(i), point(n + i));
    // A vanished neighbouring side has no line, so its tangent relation is skipped.
    for (const Obj& l : {line[(i + n - 1) % n], line[i]})
      if (!l.is_null()) relate(sk, "tangent", {l, arc});
  }
  // Even sides are taken as horizontal and odd ones as vertical. Reversing four corners keeps that
  // parity: the new side 0 is the old side 2, the new side 1 the old side 1.
  if (rectangle)
    for (size_t k = 0; k < n; ++k)
      if (!line[k].is_null()) relate(sk, k % 2 ? "vertical" : "horizontal", {line[k]});
}

// Draws one legacy record into sk, which must already hold its final entity and relation lists
// because the helpers add to them.
void convert(const Obj& sk, const Obj& e) {
  Obj t = e["type"];
  if (is_text(t, "circle")) {
    circle(sk, to_float(e["xc"]), to_float(e["yc"]), floating(to_float(e["r"])), false);
    return;
  }
  if (is_text(t, "slot")) {
    slot(sk, to_float(e["x1"]), to_float(e["y1"]), to_float(e["x2"]), to_float(e["y2"]), to_float(e["r"]));
    return;
  }
  Poly P = corners_of(e);
  // The direction has to be settled before fillets runs, since its results are indexed by corner
  // and tell arriving from leaving.
  if (signed_area(P) < 0) std::reverse(P.begin(), P.end());
  const auto f = fillets(P, corner_radius(e));
  bool any = false;
  for (const auto& x : f) any = any || x.has_value();
  // One rounded corner is enough to send the whole shape through rounded. Otherwise rectangles and
  // regular polygons are rebuilt from their own fields, not from P, and other shapes become a
  // closed polyline.
  if (any) {
    rounded(sk, P, f, is_text(t, "rectangle"));
  } else if (is_text(t, "rectangle")) {
    rectangle(sk, to_float(e["x"]), to_float(e["y"]), to_float(e["w"]), to_float(e["h"]), false);
  } else if (is_text(t, "regular")) {
    // Halves go to the even neighbour: 6.5 gives 6 sides and 7.5 gives 8.
    const long n = static_cast<long>(parity::round_half_even(to_float(e["n"])));
    Obj angle = get(e, "angle", floating(90.0));
    // A missing angle means 90 degrees, while one present but None or zero means 0.
    const double deg = angle.is_none() || !angle.truthy() ? 0.0 : to_float(angle);
    regular_polygon(sk, to_float(e["xc"]), to_float(e["yc"]), to_float(e["r"]), n, deg);
  } else {
    polyline(sk, P, true, false);
  }
}

}  // namespace

void def_legacy_convert(Module& m) {
  m.def("from_legacy", "sk", [](Args& a) {
    Obj sk = a["sk"];
    Obj out = dict();
    // Lists are rebuilt so that appending to the result leaves the input's lists alone; other
    // values are passed on as they are.
    for (const auto& [k, v] : items(sk)) out.set_item(k, PyList_Check(v.get()) ? list(to_vector(v)) : v);
    std::vector<Obj> legacy;
    Obj ents = list();
    for (const Obj& e : records(sk, "entities")) {
      if (is_primitive(e)) append(ents, copied(e));
      else legacy.push_back(e);
    }
    out.set_item("entities", ents);
    for (const char* key : {"relations", "dims"}) {
      Obj copies = list();
      for (const Obj& r : records(sk, key)) append(copies, copied(r));
      out.set_item(key, copies);
    }
    // Conversion waits until the entities, relations and dims of out are set, as those assignments
    // would otherwise overwrite what it adds.
    for (const Obj& e : legacy) convert(out, e);
    return out;
  }, "from_legacy(sk) -> dict: a copy of the sketch with every closed legacy shape drawn as points,\n"
        "lines and arcs with their relations. Raises ValueError for a shape with unusable sizes.");
}

}  // namespace kx::sketch::bind
