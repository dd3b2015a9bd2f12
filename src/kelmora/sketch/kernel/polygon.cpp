// Signed area, crossing sides and the inside test of closed polylines.
#include <algorithm>
#include <cmath>
#include <set>

#include "sketch2d.hpp"

namespace kx::sketch {

double norm(Pt a) { return std::hypot(a.u, a.v); }

double signed_area(const Poly& p) {
  const size_t m = p.size();
  double s1 = 0.0, s2 = 0.0;
  for (size_t i = 0; i < m; ++i) {
    const Pt& a = p[i];
    const Pt& b = p[(i + 1) % m];
    s1 += a.u * b.v;
    s2 += a.v * b.u;
  }
  return 0.5 * (s1 - s2);
}

namespace {
double orient(Pt p, Pt q, Pt r) { return (q.u - p.u) * (r.v - p.v) - (q.v - p.v) * (r.u - p.u); }
}  // namespace

bool segments_cross(Pt a, Pt b, Pt c, Pt d) {
  const double o1 = orient(a, b, c), o2 = orient(a, b, d);
  const double o3 = orient(c, d, a), o4 = orient(c, d, b);
  return o1 * o2 < 0 && o3 * o4 < 0;
}

namespace {

// A side of the polygon with its ends in sweep order (by u, then v).
struct Side {
  Pt lo, hi;
};

bool sweeps_before(Pt a, Pt b) { return a.u < b.u || (a.u == b.u && a.v < b.v); }

// The order of the sides the sweep line meets, lowest first, for two sides both under the
// line that do not cross: judged at the end of the one the sweep met later, against the
// other's line; sides on one line go by their number.
struct Lower {
  const std::vector<Side>* sides;
  bool operator()(size_t i, size_t j) const {
    if (i == j) return false;
    const Side &a = (*sides)[i], &b = (*sides)[j];
    const bool a_first = !sweeps_before(b.lo, a.lo);
    const Side &first = a_first ? a : b, &later = a_first ? b : a;
    double o = orient(first.lo, first.hi, later.lo);
    if (o == 0) o = orient(first.lo, first.hi, later.hi);
    if (o == 0) return i < j;
    // o > 0: the later side lies above the first one.
    return a_first ? o > 0 : o < 0;
  }
};

// Every pair of sides that share no corner, one by one: the answer for outlines that touch
// themselves, where the sweep's order of the sides is not defined.
bool crosses_pairwise(const Poly& p) {
  const size_t k = p.size();
  for (size_t i = 0; i < k; ++i)
    for (size_t j = i + 2; j < k; ++j) {
      if (i == 0 && j == k - 1) continue;
      if (segments_cross(p[i], p[(i + 1) % k], p[j], p[(j + 1) % k])) return true;
    }
  return false;
}

// Whether q, on the line through a and b, lies within the segment.
bool within(Pt a, Pt b, Pt q) {
  return std::min(a.u, b.u) <= q.u && q.u <= std::max(a.u, b.u) && std::min(a.v, b.v) <= q.v && q.v <= std::max(a.v, b.v);
}

// Whether two segments meet without crossing: an end on the other segment, or on one line
// and overlapping.
bool segments_touch(Pt a, Pt b, Pt c, Pt d) {
  return (orient(a, b, c) == 0 && within(a, b, c)) || (orient(a, b, d) == 0 && within(a, b, d)) ||
         (orient(c, d, a) == 0 && within(c, d, a)) || (orient(c, d, b) == 0 && within(c, d, b));
}

// The most sides an outline that touches itself is checked for pair by pair (some 0.2 s);
// a larger one that touches itself is taken as crossing.
constexpr size_t kMostPairwiseSides = 20000;

}  // namespace

bool self_intersecting(const Poly& p) {
  // A sweep over the sides (Shamos and Hoey): the first place along the sweep where two
  // sides that share no corner meet is between two sides that are neighbours on the sweep
  // line just before it, so only the neighbours a side gains when it comes or goes are
  // tried, n log n in all. Where sides only touch (a corner on another side, sides on one
  // line, a side of no length) the order is not defined past that place, and the pairs are
  // tried one by one.
  const size_t k = p.size();
  if (k < 4) return false;
  bool touching = false;
  std::vector<Side> sides(k);
  for (size_t i = 0; i < k; ++i) {
    const Pt a = p[i], b = p[(i + 1) % k], c = p[(i + 2) % k];
    sides[i] = sweeps_before(b, a) ? Side{b, a} : Side{a, b};
    // A side of no length, or an outline that turns back on itself along a line.
    if ((a.u == b.u && a.v == b.v) || (orient(a, b, c) == 0 && (b.u - a.u) * (c.u - b.u) + (b.v - a.v) * (c.v - b.v) < 0)) touching = true;
  }
  auto settle_touching = [&] { return k > kMostPairwiseSides || crosses_pairwise(p); };
  if (touching) return settle_touching();
  // Events: a side comes at its low end and goes at its high end; at one point every side
  // that comes is put in before any that goes is taken out.
  struct Event {
    Pt at;
    bool goes;
    size_t side;
  };
  std::vector<Event> events;
  events.reserve(2 * k);
  for (size_t i = 0; i < k; ++i) {
    events.push_back({sides[i].lo, false, i});
    events.push_back({sides[i].hi, true, i});
  }
  std::sort(events.begin(), events.end(), [](const Event& x, const Event& y) {
    if (sweeps_before(x.at, y.at)) return true;
    if (sweeps_before(y.at, x.at)) return false;
    return !x.goes && y.goes;
  });
  // 1: the sides cross; 2: they touch; 0: neither, or neighbours along the outline.
  auto meet = [&](size_t i, size_t j) {
    const size_t d = i > j ? i - j : j - i;
    if (d == 1 || d == k - 1) return 0;
    const Pt a = p[i], b = p[(i + 1) % k], c = p[j], e = p[(j + 1) % k];
    if (segments_cross(a, b, c, e)) return 1;
    return segments_touch(a, b, c, e) ? 2 : 0;
  };
  std::set<size_t, Lower> line(Lower{&sides});
  std::vector<std::set<size_t, Lower>::iterator> where(k, line.end());
  for (const Event& e : events) {
    int found = 0;
    if (!e.goes) {
      const auto it = line.insert(e.side).first;
      where[e.side] = it;
      if (it != line.begin()) found = meet(*std::prev(it), e.side);
      if (!found && std::next(it) != line.end()) found = meet(*std::next(it), e.side);
    } else {
      const auto it = where[e.side];
      if (it == line.end()) continue;
      if (it != line.begin() && std::next(it) != line.end()) found = meet(*std::prev(it), *std::next(it));
      line.erase(it);
      where[e.side] = line.end();
    }
    if (found == 1) return true;
    if (found == 2) return settle_touching();
  }
  return false;
}

std::optional<std::pair<size_t, size_t>> crossing_pieces(const std::vector<Poly>& pieces) {
  // Bounding boxes first: most pairs of pieces lie apart.
  struct Box {
    double u0, v0, u1, v1;
  };
  std::vector<Box> boxes;
  for (const Poly& p : pieces) {
    Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const Pt& q : p) b = {std::min(b.u0, q.u), std::min(b.v0, q.v), std::max(b.u1, q.u), std::max(b.v1, q.v)};
    boxes.push_back(b);
  }
  Box all{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const Box& b : boxes) all = {std::min(all.u0, b.u0), std::min(all.v0, b.v0), std::max(all.u1, b.u1), std::max(all.v1, b.v1)};
  // Pieces that meet end to end, tangent ones above all, cross there by rounding only.
  const double tol = 1e-6 * std::hypot(all.u1 - all.u0, all.v1 - all.v0);
  auto at_an_end = [&](const Poly& p, const Poly& q, Pt x) {
    for (Pt e : {p.front(), p.back(), q.front(), q.back()})
      if (norm(x - e) <= tol) return true;
    return false;
  };
  for (size_t i = 0; i < pieces.size(); ++i)
    for (size_t j = i; j < pieces.size(); ++j) {
      const Box &a = boxes[i], &b = boxes[j];
      if (a.u1 < b.u0 || b.u1 < a.u0 || a.v1 < b.v0 || b.v1 < a.v0) continue;
      const Poly &p = pieces[i], &q = pieces[j];
      if (p.size() < 2 || q.size() < 2) continue;
      for (size_t k = 0; k + 1 < p.size(); ++k)
        for (size_t l = (i == j ? k + 2 : 0); l + 1 < q.size(); ++l) {
          const Pt a0 = p[k], a1 = p[k + 1], b0 = q[l], b1 = q[l + 1];
          if (!segments_cross(a0, a1, b0, b1)) continue;
          const Pt d = a1 - a0, e = b1 - b0;
          const double t = ((b0.u - a0.u) * e.v - (b0.v - a0.v) * e.u) / (d.u * e.v - d.v * e.u);
          if (!at_an_end(p, q, a0 + t * d)) return std::make_pair(i, j);
        }
    }
  return std::nullopt;
}

bool inside(const Poly& p, Pt q) {
  const size_t m = p.size();
  bool odd = false;
  for (size_t i = 0; i < m; ++i) {
    const Pt& s = p[i];
    const Pt& t = p[(i + m - 1) % m];
    if ((s.v > q.v) == (t.v > q.v)) continue;  // horizontal sides never get here
    const double x = (t.u - s.u) * (q.v - s.v) / (t.v - s.v) + s.u;
    if (q.u < x) odd = !odd;
  }
  return odd;
}

}  // namespace kx::sketch
