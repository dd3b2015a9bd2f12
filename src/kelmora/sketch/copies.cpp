// Offset copies of chains, mirror images, copies and linear and circular patterns.
#include <cmath>
#include <numbers>
#include <optional>
#include <set>

#include "bind.hpp"
#include "kx_messages.hpp"

namespace kx::sketch::bind {

using namespace py;

namespace {

// The chain written back as points, lines and arcs sharing their ends (or one circle).
Obj add_segments(const Obj& sk, const SegChain& segs, bool closed) {
  if (segs.size() == 1 && segs[0].kind == SegKind::Circle)
    return list({circle(sk, segs[0].c.u, segs[0].c.v, floating(segs[0].r), false)});
  if (segs.empty()) throw IndexError("list index out of range");
  std::vector<std::pair<Segment, int>> pieces;
  for (const Segment& g : segs) {
    const bool arc = g.kind == SegKind::Arc;
    const int turn = arc ? seg_dir(g) : 0;
    if (arc && !pieces.empty() && pieces.back().first.kind == SegKind::Arc) {
      Segment& last = pieces.back().first;
      const bool same_centre = std::fabs(last.c.u - g.c.u) <= 1e-8 + 1e-5 * std::fabs(g.c.u) &&
                               std::fabs(last.c.v - g.c.v) <= 1e-8 + 1e-5 * std::fabs(g.c.v);
      if (same_centre && pieces.back().second == turn) {
        last.b = g.b;
        continue;
      }
    }
    pieces.emplace_back(g, turn);
  }
  const Obj first = add_point(sk, seg_start(segs.front()));
  Obj current = first;
  Obj out = list();
  for (size_t k = 0; k < pieces.size(); ++k) {
    const auto& [g, turn] = pieces[k];
    Obj end = closed && k + 1 == pieces.size() ? first : add_point(sk, seg_end(g));
    Obj id;
    if (g.kind == SegKind::Arc) {
      Obj c = add_point(sk, g.c);
      id = turn > 0 ? add_arc(sk, c, current, end) : add_arc(sk, c, end, current);
    } else {
      id = add_line(sk, current, end);
    }
    append(out, id);
    current = end;
  }
  return out;
}

Obj offset_entities(const Obj& sk, const Obj& ids, double d) {
  Obj work = dict(), ents = list(), rels = list();
  for (const Obj& e : records(sk, "entities"))
    if (type_is(e, "point") || ids.contains(get(e, "id"))) append(ents, e);
  for (const Obj& r : records(sk, "relations"))
    if (type_is(r, "coincident")) append(rels, r);
  work.set_item("entities", ents);
  work.set_item("relations", rels);
  const Contours cs = contours_of(work);
  std::vector<std::pair<Obj, bool>> candidates;
  for (const Contour& c : cs.closed)
    if (c.record["entity"].is_none()) candidates.emplace_back(c.record, true);
  for (const Contour& c : cs.opened) candidates.emplace_back(c.record, false);
  if (candidates.size() != 1) throw ValueError(msg::kPickOffsetChain());
  const auto& [chain, closed] = candidates.front();
  return add_segments(sk, offset_segments(chain_of(chain["segs"]), d, closed), closed);
}

// New ids standing for the points of the given entities, made on first use.
class PointMap {
 public:
  PointMap(const Obj& sk, std::function<Obj(const Obj& pid, Pt p)> image) : P_(point_table(sk)), image_(std::move(image)) {}
  Obj operator()(const Obj& pid) {
    if (map_.contains(pid)) return map_[pid];
    Obj id = image_(pid, P_.at(pid));
    map_.set_item(pid, id);
    return id;
  }

 private:
  PointTable P_;
  std::function<Obj(const Obj&, Pt)> image_;
  Obj map_ = dict();
};

enum class Kind { Mirror, Copy };

using Made = std::vector<std::pair<Obj, Obj>>;  // (given curve, its new image or copy)

// One image of each entity; relations "equal" tie copied lines and every new circle.
Obj repeat(const Obj& sk, const Obj& ids, PointMap& mp, Kind kind, Made* made = nullptr) {
  Obj out = list();
  auto made_from = [&](const Obj& e, const Obj& id) {
    if (made) made->emplace_back(e["id"], id);
  };
  for (const Obj& ident : to_vector(ids)) {
    Obj e = entity(sk, ident);
    const bool cons = construction(e);
    if (type_is(e, "line")) {
      Obj a = mp(e["p1"]);
      Obj b = mp(e["p2"]);
      Obj id = add_line(sk, a, b, cons);
      append(out, id);
      made_from(e, id);
      if (kind == Kind::Copy) relate(sk, "equal", {e["id"], id});
    } else if (type_is(e, "arc")) {
      Obj c = mp(e["c"]);
      Obj id;
      if (kind == Kind::Mirror) {
        Obj b = mp(e["p2"]);
        Obj a = mp(e["p1"]);
        id = add_arc(sk, c, b, a, cons);
      } else {
        Obj a = mp(e["p1"]);
        Obj b = mp(e["p2"]);
        id = add_arc(sk, c, a, b, cons);
      }
      append(out, id);
      made_from(e, id);
    } else if (type_is(e, "circle")) {
      Obj c = mp(e["c"]);
      Obj id = add_circle(sk, c, floating(to_float(e["r"])), cons);
      append(out, id);
      made_from(e, id);
      relate(sk, "equal", {e["id"], id});
    } else if (type_is(e, "spline")) {
      std::vector<Obj> pts;
      for (const Obj& p : to_vector(e["pts"])) pts.push_back(mp(p));
      append(out, add_spline(sk, pts, get(e, "closed").truthy()));
    } else if (type_is(e, "point")) {
      append(out, mp(e["id"]));
    }
  }
  return out;
}

Obj deepcopy(const Obj& x) { return import("copy").attr("deepcopy")(x); }

// How many of the relations from index `from` on the solve of a copy of sk (with `rels` as its
// relations) names redundant, and its degrees of freedom; nothing when it does not converge.
std::optional<std::pair<long long, long long>> redundancy(const Obj& sk, const Obj& rels, size_t from) {
  Obj probe = deepcopy(sk);
  probe.set_item("relations", rels);
  Obj st = import("kelmora.constraints").attr("solve")(probe);
  if (!st["converged"].truthy()) return std::nullopt;
  long long n = 0;
  for (const Obj& pair : to_vector(st["redundant"]))
    if (equals(pair[0], "relation") && pair[1].as<long long>() >= static_cast<long long>(from)) ++n;
  return std::make_pair(n, st["dof"].as<long long>());
}

// The "equal" relations that could stand for a redundant tie of an image point: one between
// each new curve through the point and its source, an arc about the point first (its ends
// are held already, so its radius is what is left to tie); none that the sketch holds.
std::vector<Obj> stand_ins(const Obj& sk, const Obj& rels, const Obj& tie, const Made& made) {
  std::vector<Obj> first, later;
  if (!type_is(tie, "symmetric")) return first;
  Obj image = tie["items"][integer(1)];
  for (const auto& [given, curve] : made) {
    Obj e = entity(sk, curve);
    bool through = false;
    for (const char* key : {"p1", "p2", "c"}) through = through || (e.contains(key) && e[key] == image);
    if (!through) continue;
    Obj eq = dict();
    eq.set_item("type", "equal");
    eq.set_item("items", list({given, curve}));
    if (rels.contains(eq)) continue;
    (type_is(e, "arc") && e["c"] == image ? first : later).push_back(eq);
  }
  first.insert(first.end(), later.begin(), later.end());
  return first;
}

// The mirror ties every image point to its source, but an image arc's ends and centre are
// held by the arc itself as well, so some of those ties repeat others and the sketch would
// read over-defined. Each tie the solver names redundant is swapped for an "equal" between a
// curve through its image point and that curve's source where that holds as much and repeats
// nothing, dropped where dropping frees nothing, and otherwise kept. All of them are tried at
// once with their first stand-ins before one at a time.
void keep_independent(const Obj& sk, size_t from, const Made& made) {
  std::set<long long> settled;
  bool together = true;
  while (true) {
    Obj rels = get(sk, "relations", list());
    Obj st = import("kelmora.constraints").attr("solve")(deepcopy(sk));
    if (!st["converged"].truthy()) return;
    std::vector<long long> open;
    long long now = 0;
    for (const Obj& pair : to_vector(st["redundant"])) {
      if (!equals(pair[0], "relation")) continue;
      const long long i = pair[1].as<long long>();
      if (i < static_cast<long long>(from)) continue;
      ++now;
      if (!settled.count(i)) open.push_back(i);
    }
    if (open.empty()) return;
    const long long dof = st["dof"].as<long long>();
    auto take = [&](const Obj& c) {
      const auto r = redundancy(sk, c, from);
      if (!r || r->second != dof || r->first >= now) return false;
      sk.set_item("relations", c);
      return true;
    };
    if (together && open.size() > 1) {
      together = false;
      Obj all = builtin("list")(rels);
      for (long long i : open) {
        std::vector<Obj> eq = stand_ins(sk, rels, rels[integer(i)], made);
        if (!eq.empty()) all.set_item(integer(i), eq.front());
      }
      if (take(all)) continue;
    }
    const long long at = open.front();
    std::vector<Obj> choices;
    Obj without = builtin("list")(rels);
    without.attr("pop")(integer(at));
    choices.push_back(without);
    for (const Obj& eq : stand_ins(sk, rels, rels[integer(at)], made)) {
      Obj swapped = builtin("list")(rels);
      swapped.set_item(integer(at), eq);
      choices.push_back(swapped);
    }
    bool done = false;
    for (const Obj& c : choices)
      if ((done = take(c))) break;
    if (!done) settled.insert(at);
  }
}

Obj copy_entities(const Obj& sk, const Obj& ids, const std::function<Pt(Pt)>& move) {
  PointMap mp(sk, [&](const Obj&, Pt p) { return add_point(sk, move(p)); });
  return repeat(sk, ids, mp, Kind::Copy);
}

// The most instances a sketch pattern makes, the chosen items included: each copy looks its
// points up across the whole sketch, so a count typed with a slip (1e9 for 9) would hold
// the window for good.
constexpr double kMostInstances = 1000;
static_assert(kMostInstances == 1000, "the refusal's words say 1000");

void check_count(const Obj& count) {
  const double n = to_float(count);
  if (n < 2) throw ValueError(msg::kPatternTooFew());
  if (n > kMostInstances) throw ValueError(msg::kPatternTooMany());
}

long long instances(const Obj& count) { return builtin("int")(count).as<long long>(); }

}  // namespace

void def_copies(Module& m) {
  m.def("_add_segments", "sk, segs, closed", [](Args& a) {
    return add_segments(a["sk"], chain_of(a["segs"]), a["closed"].truthy());
  }, "New points, lines and arcs along a chain of segments; returns the new curve ids.");
  m.def("offset_entities", "sk, ids, d", [](Args& a) {
    return offset_entities(a["sk"], a["ids"], to_float(a["d"]));
  }, "offset_entities(sk, ids, d) -> list: a copy of the one chain or loop of lines and arcs\n"
        "among the entities moved d metres to its left (negative: right), with sharp corners;\n"
        "returns the new curve ids. Raises ValueError unless the entities form one chain.");

  m.def("mirror_entities", "sk, ids, axis", [](Args& a) {
    Obj sk = a["sk"], axis = a["axis"];
    const PointTable P = point_table(sk);
    Obj ax = entity(sk, axis);
    if (!type_is(ax, "line")) throw ValueError(msg::kMirrorNeedsLine());
    const Pt p1 = P.of(ax, ax["p1"]), p2 = P.of(ax, ax["p2"]);
    const double len = norm(p2 - p1);
    if (!(len > 0)) throw ValueError(msg::kMirrorLineNoLength());
    const Pt d{(p2.u - p1.u) / len, (p2.v - p1.v) / len};
    PointMap mp(sk, [&](const Obj& pid, Pt p) {
      if (on_axis(p1, d, p)) return pid;
      Obj id = add_point(sk, reflect(p1, d, p));
      relate(sk, "symmetric", {pid, id, axis});
      return id;
    });
    const size_t before = get(sk, "relations", list()).len();
    Made made;
    Obj out = repeat(sk, a["ids"], mp, Kind::Mirror, &made);
    keep_independent(sk, before, made);
    return out;
  }, "mirror_entities(sk, ids, axis) -> list: mirror images of the entities about the line axis,\n"
        "tied to them by symmetric relations; returns the new curve ids. Raises ValueError when axis\n"
        "is not a line of some length or a point is missing; KeyError for an unknown axis id.");

  m.def("copy_entities", "sk, ids, move", [](Args& a) {
    Obj move = a["move"];
    return copy_entities(a["sk"], a["ids"], [&](Pt p) {
      std::vector<Obj> r = to_vector(move(vec_of(p)));
      if (r.size() > 2) throw ValueError("too many values to unpack (expected 2)");
      if (r.size() < 2) throw ValueError("not enough values to unpack (expected 2, got " + std::to_string(r.size()) + ")");
      return Pt{to_float(r[0]), to_float(r[1])};
    });
  }, "copy_entities(sk, ids, move) -> list: one copy of the entities with every point moved by\n"
        "move, a function of a position (u, v) in metres returning the new one; copied lines and\n"
        "circles are tied to the originals by equal relations; returns the ids of the new curves. Raises ValueError for a point the sketch lacks.");

  m.def("linear_pattern", "sk, ids, step, count", [](Args& a) {
    Obj sk = a["sk"], ids = a["ids"], count = a["count"];
    check_count(count);
    const Pt s = pt_of(a["step"]);
    if (s.u == 0.0 && s.v == 0.0) throw ValueError(msg::kPatternNoSpacing());
    Obj out = list();
    for (long long k = 1; k < instances(count); ++k) {
      const double f = static_cast<double>(k);
      for (const Obj& id : to_vector(copy_entities(sk, ids, [&](Pt p) { return p + f * s; }))) append(out, id);
    }
    return out;
  }, "linear_pattern(sk, ids, step, count) -> list: count - 1 copies of the entities, each one\n"
        "step (du, dv) in metres further on, lines and circles tied to the originals by equal\n"
        "relations; returns the new curve ids. Raises ValueError for a point the sketch lacks and\n"
        "a count below 2 or above 1000.");

  m.def("circular_pattern", "sk, ids, centre, count, angle=360.0", [](Args& a) {
    Obj sk = a["sk"], ids = a["ids"], count = a["count"];
    check_count(count);
    const double angle = to_float(a["angle"]);
    if (!(0 < std::fabs(angle) && std::fabs(angle) <= 360))
      throw ValueError(msg::kPatternAngle());
    const Pt c = pt_of(a["centre"]);
    const bool full = std::fabs(std::fabs(angle) - 360) < 1e-9;
    const double n = to_float(count);
    const double step = angle * (std::numbers::pi / 180.0) / (full ? n : n - 1);
    Obj out = list();
    for (long long k = 1; k < instances(count); ++k) {
      const double th = static_cast<double>(k) * step, cs = std::cos(th), sn = std::sin(th);
      auto turn = [&](Pt p) {
        const Pt q = p - c;
        return c + Pt{cs * q.u - sn * q.v, sn * q.u + cs * q.v};
      };
      for (const Obj& id : to_vector(copy_entities(sk, ids, turn))) append(out, id);
    }
    return out;
  }, "circular_pattern(sk, ids, centre, count, angle=360.0) -> list: count - 1 copies of the\n"
        "entities turned about centre ((u, v) in metres) and spread evenly over angle degrees;\n"
        "returns the new curve ids. Raises ValueError for a point the sketch lacks and a count\n"
        "below 2 or above 1000.");
}

}  // namespace kx::sketch::bind
