// Coincident points, the contour walker, chained contours, contour queries, nesting
// depths and bounding boxes.
#include <algorithm>
#include <limits>

#include "bind.hpp"
#include "kx_messages.hpp"

namespace kx::sketch::bind {

using namespace py;

namespace {

// The keys here are on every contour record. For contours built from primitives entity is None,
// and only chain_contour adds "ids" afterwards. crossings_of relies on this: a record with an
// entity index or without "ids" (a circle, a closed spline) is passed over there.
Obj contour_record(Obj segs, const Poly& outline, Obj entity) {
  Obj c = dict();
  c.set_item("segs", segs);
  c.set_item("outline", array_of(outline));
  c.set_item("entity", entity);
  return c;
}

std::string id_text(const Obj& e) { return get(e, "id").str(); }

// Representative point (index into P) of every point of the table.
std::vector<int> merged(const Obj& sk, const PointTable& P) {
  // Only the sketch's coincident relations join points; positions are not compared. A relation
  // that does not have two items, or that names a point the table lacks, is skipped without an
  // error, so it joins nothing.
  std::vector<std::pair<int, int>> links;
  Obj rels = get(sk, "relations");
  if (!rels.is_none() && rels.truthy()) {
    for (const Obj& r : to_vector(rels)) {
      if (!is_text(get(r, "type"), "coincident")) continue;
      Obj items = r["items"];
      if (items.len() != 2) continue;
      const int a = P.find(items[0]);
      if (a < 0) continue;
      const int b = P.find(items[1]);
      if (b < 0) continue;
      links.emplace_back(a, b);
    }
  }
  return merge_groups(static_cast<int>(P.ids.size()), links);
}

// Appends to out without clearing it. Each pair is read by position, the entity first and then its
// direction, which counts by truth value.
Obj chain_of(const Obj& chain, std::vector<std::pair<Obj, bool>>& out) {
  for (const Obj& pair : to_vector(chain)) out.emplace_back(pair[0], pair[1].truthy());
  return chain;
}

}  // namespace

// Builds two descriptions side by side: segs holds the defining points of each item, outline the
// sampled points. Both follow the direction of the walk, so an item walked backwards has to be
// turned round in each of them, or the contour would jump between its ends.
Contour chain_contour(const PointTable& P, const std::vector<std::pair<Obj, bool>>& chain, bool closed) {
  Obj segs = list(), ids = list();
  std::vector<Poly> parts;
  for (const auto& [e, forward] : chain) {
    Poly s = segment_points_of(P, e, 48);
    if (!forward) std::reverse(s.begin(), s.end());
    parts.push_back(std::move(s));
    Obj t = e["type"];
    if (is_text(t, "line")) {
      const Pt a = P.of(e, e["p1"]), b = P.of(e, e["p2"]);
      // A line from (0, 0) to (1, 0) walked backwards is stored as ("line", (1, 0), (0, 0)).
      append(segs, tuple({str("line"), pair_of(forward ? a : b), pair_of(forward ? b : a)}));
    } else if (is_text(t, "arc")) {
      const Pt c = P.of(e, e["c"]), a = P.of(e, e["p1"]), b = P.of(e, e["p2"]);
      // The ends are not swapped here; arc_pieces gets the direction instead. One arc can give
      // several segments: a half circle is over the limit of 0.9 pi, so it takes at least two.
      // segs can therefore be longer than ids, and an index into one does not fit the other.
      for (const ArcPiece& p : arc_pieces(c, a, b, forward))
        append(segs, tuple({str("arc"), pair_of(p.a), pair_of(p.c), pair_of(p.b)}));
    } else {
      // Any type other than line and arc ends up here and needs "pts". contours_of lets only open
      // splines through to this branch.
      std::vector<Obj> q;
      for (const Obj& id : to_vector(e["pts"])) q.push_back(pair_of(P.of(e, id)));
      if (!forward) std::reverse(q.begin(), q.end());
      append(segs, tuple({str("spline"), list(q)}));
    }
    // One id per item, in walk order. crossings_of samples one piece per id and uses the index of
    // a piece to find its id again.
    append(ids, get(e, "id"));
  }
  Poly outline = join_samples(parts, closed);
  Obj rec = contour_record(segs, outline, none());
  rec.set_item("ids", ids);
  return {rec, std::move(outline)};
}

// Closed contours come out in a fixed order: legacy shapes, then circles and closed splines as
// they stand in the entity list, then the loops found by the walk. outlines_of and depths_of keep
// that order, so their results match contours() index by index.
Contours contours_of(const Obj& sk) {
  const std::vector<Obj> ents = entities_of(sk);
  Contours out;
  for (size_t i = 0; i < ents.size(); ++i) {
    const Obj& e = ents[i];
    if (is_primitive(e) || construction(e)) continue;
    Poly o = outline_of(e, 48);
    // The index counts all entities, primitives and construction included: a legacy shape after
    // one line gets 1. Braced initialisers run from left to right, so the record copies o before
    // it is moved away; swapping the two would leave the record an emptied outline.
    out.closed.push_back({contour_record(none(), o, integer(static_cast<long long>(i))), std::move(o)});
  }

  const PointTable P = point_table(sk);
  const std::vector<int> rep = merged(sk, P);
  // P.of comes before the lookup, and its result is dropped. A negative index from find would turn
  // into a huge one in the cast, and the ids in a spline's "pts" do not go through the check of
  // p1, p2 and c below.
  auto node = [&](const Obj& e, const Obj& id) {
    P.of(e, id);
    return rep[static_cast<size_t>(P.find(id))];
  };
  // These two grow together: edge k of the walk belongs to edge_entity[k], which is how build gets
  // back from edge numbers to entities.
  std::vector<Obj> edge_entity;
  std::vector<std::pair<int, int>> edges;
  for (const Obj& e : ents) {
    if (!is_primitive(e) || construction(e)) continue;
    Obj t = e["type"];
    const std::string type = t.str();
    // Runs for every non-construction primitive, whatever its type, and only on the keys it has.
    for (const char* key : {"p1", "p2", "c"}) {
      Obj k = str(key);
      if (e.contains(k) && P.find(e[k]) < 0)
        throw ValueError(type + " '" + id_text(e) + "' refers to the missing point '" + e[k].str() + "'");
    }
    if (type == "circle") {
      const double r = to_float(e["r"]);
      // Written as a negation so that NaN is refused along with zero and negative radii.
      if (!(r > 0)) throw ValueError(msg::kCircleRadius(id_text(e)));
      const Pt c = P.of(e, e["c"]);
      Obj segs = list({tuple({str("circle"), pair_of(c), floating(r)})});
      Poly o = circle_samples(c, r, 48);
      out.closed.push_back({contour_record(segs, o, none()), std::move(o)});
      continue;
    }
    const bool spline = type == "spline";
    std::vector<Obj> pts;
    if (spline) {
      Obj p = get(e, "pts");
      if (!p.is_none() && p.truthy()) pts = to_vector(p);
    }
    if (spline && get(e, "closed").truthy()) {
      Poly pos;
      for (const Obj& id : pts) pos.push_back(P.of(e, id));
      if (pos.size() < 3)
        throw ValueError(msg::kSplineClosedPoints(id_text(e)));
      std::vector<Obj> q;
      for (const Pt& p : pos) q.push_back(pair_of(p));
      // The segment names its first point again at the end, so three points give four entries,
      // while the outline below gives up its last sample.
      q.push_back(pair_of(pos.front()));
      Obj segs = list({tuple({str("spline"), list(q)})});
      Poly o = spline_points(pos, true, 12);
      o.pop_back();
      out.closed.push_back({contour_record(segs, o, none()), std::move(o)});
      continue;
    }
    if (type != "line" && type != "arc" && !spline) continue;
    // Has to come before front() and back(), which are undefined on an empty vector.
    if (spline && pts.size() < 2) throw ValueError(msg::kSplinePoints(id_text(e)));
    Obj a = spline ? pts.front() : e["p1"];
    Obj b = spline ? pts.back() : e["p2"];
    // Compares positions, not ids, so a line between two separate points at the same place is
    // refused too.
    if (type == "line" && P.of(e, a) == P.of(e, b)) throw ValueError(msg::kLineZeroLength(id_text(e)));
    // Edges run between representatives, not the points themselves. If line A ends in point 2 and
    // line B starts in point 3, they meet only when relations tie 2 and 3 together; equal
    // coordinates are not enough.
    const int from = node(e, a);
    const int to = node(e, b);
    edge_entity.push_back(e);
    edges.emplace_back(from, to);
  }

  const Chains chains = walk_edges(edges);
  auto build = [&](const Chain& ch, bool closed) {
    std::vector<std::pair<Obj, bool>> c;
    for (auto [k, forward] : ch) c.emplace_back(edge_entity[static_cast<size_t>(k)], forward);
    return chain_contour(P, c, closed);
  };
  for (const Chain& ch : chains.open) out.opened.push_back(build(ch, false));
  for (const Chain& ch : chains.closed) out.closed.push_back(build(ch, true));
  return out;
}

std::vector<Poly> outlines_of(const Obj& sk, bool open_too) {
  const Contours cs = contours_of(sk);
  std::vector<Poly> out;
  for (const Contour& c : cs.closed) out.push_back(c.outline);
  if (open_too) {
    for (const Contour& c : cs.opened) out.push_back(c.outline);
    // The table is built at the first construction item that needs it, so a sketch without any
    // does not pay for a second one.
    std::optional<PointTable> P;
    for (const Obj& e : entities_of(sk)) {
      if (!construction(e) || !is_primitive(e) || is_text(get(e, "type"), "point")) continue;
      if (!P) P = point_table(sk);
      out.push_back(segment_points_of(*P, e, 48));
    }
  }
  // Tested after the open and construction outlines are added: a sketch with one open line passes
  // with open_too and throws without it.
  if (out.empty()) throw ValueError(msg::kSketchIsEmpty());
  return out;
}

// Runs without the interpreter lock, so nothing in here may touch a Python object; the outlines
// are plain C++ data.
std::vector<long> depths_of(const std::vector<Poly>& outlines) {
  NoGil unlocked;
  return nesting_depths(outlines);
}

void def_contours(Module& m) {
  m.def("_merged", "sk", [](Args& a) {
    Obj sk = a["sk"];
    const PointTable P = point_table(sk);
    const std::vector<int> rep = merged(sk, P);
    Obj out = dict();
    for (size_t i = 0; i < P.ids.size(); ++i) out.set_item(P.ids[i], P.ids[static_cast<size_t>(rep[i])]);
    return out;
  }, "Point id -> the id that represents its group of coincident points.");

  m.def("_contours", "sk", [](Args& a) {
    const Contours cs = contours_of(a["sk"]);
    Obj closed = list(), opened = list();
    for (const Contour& c : cs.closed) append(closed, c.record);
    for (const Contour& c : cs.opened) append(opened, c.record);
    return tuple({closed, opened});
  }, "(closed contours, open contours) of the sketch.");

  m.def("_arc_segs", "c, a, b, forward", [](Args& a) {
    Obj out = list();
    const Pt c = pt_of(a["c"]), from = pt_of(a["a"]), to = pt_of(a["b"]);
    for (const ArcPiece& p : arc_pieces(c, from, to, a["forward"].truthy()))
      append(out, tuple({str("arc"), pair_of(p.a), pair_of(p.c), pair_of(p.b)}));
    return out;
  }, "A counter-clockwise arc from a to b about c as pieces of at most 0.9 pi.");

  m.def("_chain_contour", "sk, chain, closed", [](Args& a) {
    std::vector<std::pair<Obj, bool>> chain;
    chain_of(a["chain"], chain);
    return chain_contour(point_table(a["sk"]), chain, a["closed"].truthy()).record;
  }, "The contour record of a chain of (entity, forward) pairs.");

  m.def("contours", "sk", [](Args& a) {
    Obj out = list();
    for (const Contour& c : contours_of(a["sk"]).closed) append(out, c.record);
    return out;
  }, "contours(sk) -> list: the closed contours of the sketch's non-construction geometry, each a\n"
        "dict {\"segs\": segment tuples (\"line\", a, b), (\"arc\", a, centre, b), (\"circle\", centre, r),\n"
        "(\"spline\", points) in metres, \"outline\": an array (m, 2) of points along it, \"entity\": the\n"
        "index of a legacy shape or None, \"ids\": the entity ids it runs through}.\n"
        "Raises ValueError for a sketch it cannot read (a point an entity names that is missing,\n"
        "an unknown plane), a branching or self-touching chain, or\n"
        "curves of zero length.");

  m.def("paths", "sk", [](Args& a) {
    Obj out = list();
    for (const Contour& c : contours_of(a["sk"]).opened) append(out, c.record);
    return out;
  }, "paths(sk) -> list: the open contours (chains with two free ends) of the sketch, as contours()\n"
        "gives its closed ones. Raises ValueError as contours does.");

  m.def("outlines", "sk, open_too=False", [](Args& a) {
    Obj out = list();
    for (const Poly& p : outlines_of(a["sk"], a["open_too"].truthy())) append(out, array_of(p));
    return out;
  }, "outlines(sk, open_too=False) -> list: the point arrays (m, 2) in metres of the closed\n"
        "contours; with open_too also of the open ones and of construction geometry.\n"
        "Raises ValueError as contours does.");

  m.def("depths", "sk", [](Args& a) {
    Obj out = list();
    for (long d : depths_of(outlines_of(a["sk"], false))) append(out, integer(d));
    return out;
  }, "depths(sk) -> list: the nesting depth of every closed contour, in the order of contours():\n"
        "0 outer, 1 a hole, 2 an island in a hole, ... Raises ValueError as contours does.");

  m.def("bbox2", "sk", [](Args& a) {
    // Starting from an inverted infinite box lets the first point set both corners. outlines_of
    // throws when there are no outlines.
    Pt lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    Pt hi = -1.0 * lo;
    for (const Poly& p : outlines_of(a["sk"], true))
      for (const Pt& q : p) {
        lo = {std::min(lo.u, q.u), std::min(lo.v, q.v)};
        hi = {std::max(hi.u, q.u), std::max(hi.v, q.v)};
      }
    return tuple({vec_of(lo), vec_of(hi)});
  }, "bbox2(sk) -> (lo, hi): the corners (u, v) in metres, arrays of two, of the box round the\n"
        "sketch's outlines in the sketch plane. Raises ValueError as bbox does.");

  m.def("bbox", "sk", [](Args& a) {
    Obj sk = a["sk"];
    const std::vector<Poly> outs = outlines_of(sk, true);
    Vec3 lo, hi;
    lo.fill(std::numeric_limits<double>::infinity());
    hi.fill(-std::numeric_limits<double>::infinity());
    for (const Poly& p : outs)
      for (const Vec3& q : to_model(sk, p))
        for (int i = 0; i < 3; ++i) {
          lo[i] = std::min(lo[i], q[i]);
          hi[i] = std::max(hi[i], q[i]);
        }
    Array<double> l = new_array<double>({3}), h = new_array<double>({3});
    for (int i = 0; i < 3; ++i) {
      l[i] = lo[i];
      h[i] = hi[i];
    }
    return tuple({l.obj, h.obj});
  }, "bbox(sk) -> (lo, hi): the corners, in model coordinates (metres, arrays of three), of the box\n"
        "round the sketch's outlines. Raises ValueError for an empty sketch or as contours does.");
}

}  // namespace kx::sketch::bind
