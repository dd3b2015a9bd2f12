// Tidying the lines of one view once, before any writer sees them: every piece becomes a
// straight line or an arc of a circle, pieces that lie on one line (or one circle) are joined
// into one wherever they touch or overlap, a tangent piece under a visible one and a hidden
// piece under a visible or tangent one go, and the straight pieces are chained end to end.
// Arcs are given back as polylines sampled from their exact circle, fine enough that the
// DXF writer knows them again as arcs (every 3 degrees).
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "drawing_kernel.hpp"

namespace kx::drawing {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

struct Seg {
  double a[2], b[2];
  int cls;
  bool ellipse = false;
};
struct ArcPiece {
  double c[2];
  double r;
  double a0, span;  // counter-clockwise from a0 (0..2pi) over span (0..2pi]
  int cls;
};

using Interval = std::pair<double, double>;

// The union of intervals, those apart by no more than gap joined.
std::vector<Interval> unite(std::vector<Interval> v, double gap) {
  std::sort(v.begin(), v.end());
  std::vector<Interval> out;
  for (const Interval& i : v) {
    if (!out.empty() && i.first <= out.back().second + gap) out.back().second = std::max(out.back().second, i.second);
    else out.push_back(i);
  }
  return out;
}

// What is left of the intervals v (united) once the united intervals `off` are taken away;
// leftovers no longer than `least` go.
std::vector<Interval> subtract(const std::vector<Interval>& v, const std::vector<Interval>& off, double least) {
  std::vector<Interval> out;
  for (Interval i : v) {
    double start = i.first;
    for (const Interval& o : off) {
      if (o.second <= start || o.first >= i.second) continue;
      if (o.first - start > least) out.push_back({start, o.first});
      start = std::max(start, o.second);
      if (start >= i.second) break;
    }
    if (i.second - start > least) out.push_back({start, i.second});
  }
  return out;
}

// The straight runs of a polyline: greedy, each run as long as every point on it stays
// within tol of the chord from its first point to its last and goes one way along it.
void straight_runs(const std::vector<double>& P, double tol, int cls, std::vector<Seg>& out) {
  const size_t n = P.size() / 2;
  if (n < 2) return;
  auto dist = [&](size_t q, size_t a, size_t e) {
    const double dx = P[2 * e] - P[2 * a], dy = P[2 * e + 1] - P[2 * a + 1];
    const double L = std::hypot(dx, dy);
    const double px = P[2 * q] - P[2 * a], py = P[2 * q + 1] - P[2 * a + 1];
    if (L == 0) return std::hypot(px, py);
    return std::fabs(px * dy - py * dx) / L;
  };
  auto forward = [&](size_t q, size_t a, size_t e) {
    const double dx = P[2 * e] - P[2 * a], dy = P[2 * e + 1] - P[2 * a + 1];
    return (P[2 * q] - P[2 * q - 2]) * dx + (P[2 * q + 1] - P[2 * q - 1]) * dy >= 0;
  };
  size_t anchor = 0;
  auto emit = [&](size_t a, size_t e) {
    if (P[2 * a] == P[2 * e] && P[2 * a + 1] == P[2 * e + 1]) return;
    out.push_back({{P[2 * a], P[2 * a + 1]}, {P[2 * e], P[2 * e + 1]}, cls});
  };
  size_t last_good = 0;
  for (size_t c = 1; c < n; ++c) {
    bool ok = c == anchor + 1;
    if (!ok) {
      ok = true;
      for (size_t j = anchor + 1; j <= c && ok; ++j) ok = forward(j, anchor, c) && (j == c || dist(j, anchor, c) <= tol);
    }
    if (ok) {
      last_good = c;
      continue;
    }
    emit(anchor, last_good);
    anchor = last_good;
    last_good = c;  // the segment from the new anchor to c is always one run
  }
  emit(anchor, last_good);
}

double angle_of(const double p[2], const double c[2]) {
  double a = std::atan2(p[1] - c[1], p[0] - c[0]);
  return a < 0 ? a + kTwoPi : a;
}

// The arc a polyline on the circle (c, r) runs along; false when it runs along none.
bool arc_of(const std::vector<double>& P, const double c[2], double r, int cls, ArcPiece& out) {
  const size_t n = P.size() / 2;
  if (n < 2 || !(r > 0)) return false;
  double turn = 0, prev = angle_of(&P[0], c);
  const double first = prev;
  for (size_t i = 1; i < n; ++i) {
    const double a = angle_of(&P[2 * i], c);
    double d = a - prev;
    if (d > std::numbers::pi) d -= kTwoPi;
    if (d < -std::numbers::pi) d += kTwoPi;
    turn += d;
    prev = a;
  }
  const double span = std::min(std::fabs(turn), kTwoPi);
  if (!(span > 0)) return false;
  out = {{c[0], c[1]}, r, turn >= 0 ? first : prev, span, cls};
  if (span > kTwoPi - 1e-9) out.a0 = 0, out.span = kTwoPi;
  return true;
}

// Intervals of an arc in 0..2pi, split where it passes angle 0.
void arc_intervals(const ArcPiece& a, std::vector<Interval>& into) {
  if (a.span >= kTwoPi) {
    into.push_back({0, kTwoPi});
    return;
  }
  const double end = a.a0 + a.span;
  if (end <= kTwoPi) into.push_back({a.a0, end});
  else {
    into.push_back({a.a0, kTwoPi});
    into.push_back({0, end - kTwoPi});
  }
}

// Points of an arc from a0 over span: both ends, every multiple of `step` between them (so
// the quarter points of the circle are on it) and no gap wider than step.
std::vector<double> arc_points(const double c[2], double r, double a0, double span, double step) {
  std::vector<double> angles = {a0};
  const double end = a0 + span;
  for (double k = std::floor(a0 / step) + 1; k * step < end - 1e-12; ++k)
    if (k * step > a0 + 1e-12) angles.push_back(k * step);
  angles.push_back(end);
  std::vector<double> pts;
  pts.reserve(2 * angles.size());
  for (double t : angles) {
    pts.push_back(c[0] + r * std::cos(t));
    pts.push_back(c[1] + r * std::sin(t));
  }
  if (span >= kTwoPi) {  // closed exactly where it began
    pts[pts.size() - 2] = pts[0];
    pts.back() = pts[1];
  }
  return pts;
}

// Straight pieces of one class chained end to end where exactly two of them meet.
std::vector<std::vector<double>> chained(const std::vector<Seg>& segs, double tol) {
  PointSet w(tol);
  std::vector<std::array<size_t, 2>> ends;
  for (const Seg& s : segs) ends.push_back({w.id(s.a[0], s.a[1]), w.id(s.b[0], s.b[1])});
  std::unordered_map<size_t, std::vector<size_t>> at;
  for (size_t i = 0; i < ends.size(); ++i)
    for (size_t e : ends[i]) at[e].push_back(i);
  std::vector<char> used(segs.size(), 0);
  std::vector<std::vector<double>> out;
  auto point = [&](const Seg& s, int end) { return end == 0 ? s.a : s.b; };
  // From a node, the other unused piece when exactly two pieces meet there.
  auto next = [&](size_t node, size_t from) -> long long {
    const auto& list = at[node];
    if (list.size() != 2) return -1;
    const size_t other = list[0] == from ? list[1] : list[0];
    return used[other] || other == from ? -1 : static_cast<long long>(other);
  };
  auto walk = [&](size_t start, int start_end) {
    std::vector<double> pts;
    const double* p = point(segs[start], start_end);
    pts.insert(pts.end(), p, p + 2);
    size_t cur = start;
    int end = 1 - start_end;
    used[cur] = 1;
    while (true) {
      const double* q = point(segs[cur], end);
      pts.insert(pts.end(), q, q + 2);
      const size_t node = ends[cur][end];
      const long long nx = next(node, cur);
      if (nx < 0) break;
      cur = static_cast<size_t>(nx);
      used[cur] = 1;
      end = ends[cur][0] == node ? 1 : 0;
    }
    return pts;
  };
  // Open chains from their ends first, then what is left (closed loops).
  for (size_t i = 0; i < segs.size(); ++i) {
    if (used[i]) continue;
    for (int e = 0; e < 2 && !used[i]; ++e)
      if (at[ends[i][e]].size() != 2) out.push_back(walk(i, e));
  }
  for (size_t i = 0; i < segs.size(); ++i)
    if (!used[i]) out.push_back(walk(i, 0));
  return out;
}

double length_of(const std::vector<double>& P) {
  double L = 0;
  for (size_t i = 2; i + 1 < P.size(); i += 2) L += std::hypot(P[i] - P[i - 2], P[i + 1] - P[i - 1]);
  return L;
}

// Straight polylines every segment of which (both ends and middle) lies within tol of a
// polyline kept before them or of an arc of their class or a class before it go: visible ones
// first, then tangent, then hidden, each class longest first.
// The fragments of a curved silhouette met more than once go this way; a polyline only
// partly on another stays whole.
void drop_repeats(std::vector<std::vector<double>> (&lines)[3], const std::vector<std::vector<double>> (&arcs)[3],
                  double tol, double fragment) {
  Coverage kept(tol);
  // Only short straight pieces can lie along an arc: the arcs are looked at near them alone.
  std::unordered_set<long long> near_short;
  for (const auto& cls : lines)
    for (const auto& P : cls)
      if (length_of(P) <= fragment)
        for (size_t k = 0; k + 1 < P.size(); k += 2)
          for (int di = -1; di <= 1; ++di)
            for (int dj = -1; dj <= 1; ++dj) near_short.insert(kept.key_at(P[k] + di * kept.cell(), P[k + 1] + dj * kept.cell()));
  for (int c = 0; c < 3; ++c) {
    // The arcs of the class cover its straight pieces too; they repeat nothing themselves.
    if (!near_short.empty())
      for (const auto& P : arcs[c])
        for (size_t k = 0; k + 3 < P.size(); k += 2)
          if (near_short.count(kept.key_at(P[k], P[k + 1])) || near_short.count(kept.key_at(P[k + 2], P[k + 3])))
            kept.add(&P[k], &P[k + 2]);
    auto& cls = lines[c];
    std::vector<size_t> order(cls.size());
    std::vector<double> len(cls.size());
    for (size_t i = 0; i < cls.size(); ++i) order[i] = i, len[i] = length_of(cls[i]);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return len[a] > len[b]; });
    std::vector<std::vector<double>> out;
    for (size_t i : order) {
      const auto& P = cls[i];
      bool all = P.size() >= 4;
      for (size_t k = 0; k + 3 < P.size() && all; k += 2)
        all = kept.covers(P[k], P[k + 1]) && kept.covers(P[k + 2], P[k + 3]) &&
              kept.covers((P[k] + P[k + 2]) / 2, (P[k + 1] + P[k + 3]) / 2);
      if (all) continue;
      for (size_t k = 0; k + 3 < P.size(); k += 2) kept.add(&P[k], &P[k + 2]);
      out.push_back(P);
    }
    cls = std::move(out);
  }
}

// The circle nearest to the points (x, y pairs) in the least-squares sense of x^2 + y^2 +
// D x + E y + F (Kasa's fit), about their mean; false when they are on a line.
bool fit_circle(const std::vector<double>& P, double c[2], double& r) {
  const size_t n = P.size() / 2;
  if (n < 3) return false;
  double mx = 0, my = 0;
  for (size_t i = 0; i < n; ++i) mx += P[2 * i], my += P[2 * i + 1];
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double A[3][4] = {};
  for (size_t i = 0; i < n; ++i) {
    const double x = P[2 * i] - mx, y = P[2 * i + 1] - my, row[3] = {x, y, 1}, rhs = -(x * x + y * y);
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) A[a][b] += row[a] * row[b];
      A[a][3] += row[a] * rhs;
    }
  }
  for (int k = 0; k < 3; ++k) {  // Gauss-Jordan with partial pivoting
    int piv = k;
    for (int i = k + 1; i < 3; ++i)
      if (std::fabs(A[i][k]) > std::fabs(A[piv][k])) piv = i;
    if (!(std::fabs(A[piv][k]) > 1e-300)) return false;
    for (int j = 0; j < 4; ++j) std::swap(A[k][j], A[piv][j]);
    for (int i = 0; i < 3; ++i) {
      if (i == k) continue;
      const double f = A[i][k] / A[k][k];
      for (int j = k; j < 4; ++j) A[i][j] -= f * A[k][j];
    }
  }
  const double D = A[0][3] / A[0][0], E = A[1][3] / A[1][1], F = A[2][3] / A[2][2];
  c[0] = mx - D / 2;
  c[1] = my - E / 2;
  const double rr = D * D / 4 + E * E / 4 - F;
  if (!(rr > 0)) return false;
  r = std::sqrt(rr);
  // Then Gauss-Newton on the distances themselves: Kasa's fit leans towards where the points
  // crowd.
  for (int it = 0; it < 20 && std::isfinite(r); ++it) {
    double N[3][4] = {};
    for (size_t i = 0; i < n; ++i) {
      const double dx = P[2 * i] - c[0], dy = P[2 * i + 1] - c[1], d = std::hypot(dx, dy);
      if (!(d > 0)) continue;
      const double J[3] = {-dx / d, -dy / d, -1.0}, res = d - r;
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) N[a][b] += J[a] * J[b];
        N[a][3] -= J[a] * res;
      }
    }
    for (int k = 0; k < 3; ++k) {
      int piv = k;
      for (int i = k + 1; i < 3; ++i)
        if (std::fabs(N[i][k]) > std::fabs(N[piv][k])) piv = i;
      if (!(std::fabs(N[piv][k]) > 1e-300)) return std::isfinite(r);
      for (int j = 0; j < 4; ++j) std::swap(N[k][j], N[piv][j]);
      for (int i = 0; i < 3; ++i) {
        if (i == k) continue;
        const double f = N[i][k] / N[k][k];
        for (int j = k; j < 4; ++j) N[i][j] -= f * N[k][j];
      }
    }
    const double step[3] = {N[0][3] / N[0][0], N[1][3] / N[1][1], N[2][3] / N[2][2]};
    c[0] += step[0];
    c[1] += step[1];
    r += step[2];
    if (std::fabs(step[0]) + std::fabs(step[1]) + std::fabs(step[2]) < 1e-12 * (std::fabs(r) + 1e-300)) break;
  }
  return std::isfinite(r) && r > 0;
}

// Fragments of one curved silhouette (short silhouette pieces whose ends meet within `join`)
// that lie on one circle (every point within their own tolerance of it) become pieces of
// that circle, so that they join into one arc.
void fit_fragments(std::vector<RawPiece>& pieces, double join, double longest) {
  // A lone piece counts when it bends: three points or more, not all on its chord.
  auto bends = [&](const RawPiece& p) {
    const size_t n = p.pts.size() / 2;
    if (n < 3) return false;
    const double ax = p.pts[0], ay = p.pts[1], bx = p.pts[2 * n - 2], by = p.pts[2 * n - 1];
    const double L = std::hypot(bx - ax, by - ay);
    for (size_t k = 1; k + 1 < n; ++k)
      if (L > 0 && std::fabs((p.pts[2 * k] - ax) * (by - ay) - (p.pts[2 * k + 1] - ay) * (bx - ax)) / L > p.straight_tol)
        return true;
    return false;
  };
  // Short pieces, and longer ones that bend (a straight run beside an arc is no part of it).
  std::vector<size_t> idx;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const RawPiece& p = pieces[i];
    const double len = length_of(p.pts);
    if (p.silhouette && !p.on_circle && p.pts.size() >= 4 && len <= longest && (len <= 0.25 * longest || bends(p)))
      idx.push_back(i);
  }
  std::vector<size_t> parent(idx.size());
  for (size_t i = 0; i < idx.size(); ++i) parent[i] = i;
  std::function<size_t(size_t)> root = [&](size_t i) { return parent[i] == i ? i : parent[i] = root(parent[i]); };
  // The vertices of the pieces in cells `join` wide: a piece's ends meet another piece where
  // one of its vertices lies within join of them.
  std::unordered_map<long long, std::vector<std::pair<size_t, size_t>>> cells;  // (piece, vertex)
  auto key = [&](double x, double y) {
    return static_cast<long long>(std::floor(x / join)) * 73856093LL ^ static_cast<long long>(std::floor(y / join)) * 19349663LL;
  };
  for (size_t i = 0; i < idx.size(); ++i) {
    const auto& P = pieces[idx[i]].pts;
    for (size_t k = 0; k + 1 < P.size(); k += 2) cells[key(P[k], P[k + 1])].push_back({i, k});
  }
  for (size_t i = 0; i < idx.size(); ++i) {
    const auto& P = pieces[idx[i]].pts;
    for (size_t e : {size_t{0}, P.size() - 2}) {
      const double x = P[e], y = P[e + 1];
      for (int di = -1; di <= 1; ++di)
        for (int dj = -1; dj <= 1; ++dj) {
          auto it = cells.find(key(x + di * join, y + dj * join));
          if (it == cells.end()) continue;
          for (const auto& [j, k] : it->second) {
            if (j == i) continue;
            const auto& Q = pieces[idx[j]].pts;
            const double dx = Q[k] - x, dy = Q[k + 1] - y;
            if (dx * dx + dy * dy <= join * join) parent[root(i)] = root(j);
          }
        }
    }
  }
  std::map<size_t, std::vector<size_t>> groups;
  for (size_t i = 0; i < idx.size(); ++i) groups[root(i)].push_back(idx[i]);
  for (const auto& [g, members] : groups) {
    const size_t least = members.size() == 1 && bends(pieces[members[0]]) ? 1 : 2;
    if (members.size() < least) continue;
    // Fitted to all, then again to those that lie on the circle found, until they all do.
    std::vector<size_t> on = members;
    double c[2] = {0, 0}, r = 0;
    bool found = false;
    for (int round = 0; round < 4 && on.size() >= least; ++round) {
      std::vector<double> all;
      for (size_t m : on) all.insert(all.end(), pieces[m].pts.begin(), pieces[m].pts.end());
      if (!fit_circle(all, c, r) || r > longest) break;
      std::vector<size_t> keep;
      for (size_t m : on) {
        bool ok = true;
        for (size_t k = 0; k + 1 < pieces[m].pts.size() && ok; k += 2)
          ok = std::fabs(std::hypot(pieces[m].pts[k] - c[0], pieces[m].pts[k + 1] - c[1]) - r) <= pieces[m].straight_tol;
        if (ok) keep.push_back(m);
      }
      found = keep.size() == on.size();
      if (found) break;
      on = std::move(keep);
    }
    if (!found || on.size() < least) continue;
    for (size_t m : on) {
      pieces[m].on_circle = true;
      pieces[m].centre[0] = c[0];
      pieces[m].centre[1] = c[1];
      pieces[m].radius = r;
    }
  }
}

// Silhouette pieces that run along model edges go: the edge draws it (a fillet's facets next
// to its tangent edge). A visible or tangent silhouette goes along a visible or tangent edge,
// a hidden one along any edge.
void drop_silhouettes_on_edges(std::array<std::vector<RawPiece>, 3>& raw, double tol) {
  Coverage shown(tol), any(tol);
  for (int cls = 0; cls < 3; ++cls)
    for (const RawPiece& p : raw[cls]) {
      if (p.silhouette) continue;
      for (size_t k = 0; k + 3 < p.pts.size(); k += 2) {
        if (cls < 2) shown.add(&p.pts[k], &p.pts[k + 2]);
        any.add(&p.pts[k], &p.pts[k + 2]);
      }
    }
  for (int cls = 0; cls < 3; ++cls) {
    const Coverage& by = cls < 2 ? shown : any;
    std::vector<RawPiece> kept;
    for (RawPiece& p : raw[cls]) {
      bool all = p.silhouette && p.pts.size() >= 4;
      for (size_t k = 0; k + 3 < p.pts.size() && all; k += 2)
        all = by.covers(p.pts[k], p.pts[k + 1]) && by.covers(p.pts[k + 2], p.pts[k + 3]) &&
              by.covers((p.pts[k] + p.pts[k + 2]) / 2, (p.pts[k + 1] + p.pts[k + 3]) / 2);
      if (!all) kept.push_back(std::move(p));
    }
    raw[cls] = std::move(kept);
  }
}

}  // namespace

PointSet::PointSet(double tol) : tol_(tol > 0 ? tol : 1e-300) {}

long long PointSet::cell_key(long long i, long long j) { return i * 73856093LL ^ j * 19349663LL; }

std::optional<size_t> PointSet::find(double x, double y) const {
  const long long i = static_cast<long long>(std::floor(x / tol_)), j = static_cast<long long>(std::floor(y / tol_));
  for (long long di = -1; di <= 1; ++di)
    for (long long dj = -1; dj <= 1; ++dj) {
      auto it = cells_.find(cell_key(i + di, j + dj));
      if (it == cells_.end()) continue;
      for (size_t k : it->second) {
        const double dx = pts_[k][0] - x, dy = pts_[k][1] - y;
        if (dx * dx + dy * dy <= tol_ * tol_) return k;
      }
    }
  return std::nullopt;
}

size_t PointSet::id(double x, double y) {
  if (auto k = find(x, y)) return *k;
  pts_.push_back({x, y});
  cells_[cell_key(static_cast<long long>(std::floor(x / tol_)), static_cast<long long>(std::floor(y / tol_)))].push_back(
      pts_.size() - 1);
  return pts_.size() - 1;
}

bool PointSet::add(double x, double y) {
  const size_t before = pts_.size();
  return id(x, y) == before;
}

Coverage::Coverage(double tol, double cell) : tol_(tol), cell_(std::max(std::max(4 * tol, cell), 1e-300)) {}

long long Coverage::cell(double v) const { return static_cast<long long>(std::floor(v / cell_)); }

long long Coverage::key(long long i, long long j) { return i * 73856093LL ^ j * 19349663LL; }

bool Coverage::covers(double x, double y) const {
  const long long i = cell(x), j = cell(y);
  for (long long di = -1; di <= 1; ++di)
    for (long long dj = -1; dj <= 1; ++dj) {
      auto it = cells_.find(key(i + di, j + dj));
      if (it == cells_.end()) continue;
      for (size_t k : it->second) {
        const auto& q = segs_[k];
        const double dx = q[2] - q[0], dy = q[3] - q[1], L2 = dx * dx + dy * dy;
        double t = L2 > 0 ? ((x - q[0]) * dx + (y - q[1]) * dy) / L2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        if (std::hypot(x - q[0] - t * dx, y - q[1] - t * dy) <= tol_ + q[4]) return true;
      }
    }
  return false;
}

void Coverage::add(const double* a, const double* b, double extra) {
  extra = std::max(extra, 0.0);
  segs_.push_back({a[0], a[1], b[0], b[1], extra});
  const double L = std::hypot(b[0] - a[0], b[1] - a[1]);
  const size_t steps = static_cast<size_t>(std::ceil(L / (cell_ / 2)));
  // A query looks one cell round its own; a wider reach is registered in the cells round.
  const long long r = static_cast<long long>(std::ceil(extra / cell_));
  const size_t me = segs_.size() - 1;
  for (size_t k = 0; k <= steps; ++k) {
    const double t = steps ? static_cast<double>(k) / static_cast<double>(steps) : 0.0;
    const long long i = cell(a[0] + t * (b[0] - a[0])), j = cell(a[1] + t * (b[1] - a[1]));
    for (long long di = -r; di <= r; ++di)
      for (long long dj = -r; dj <= r; ++dj) {
        auto& list = cells_[key(i + di, j + dj)];
        if (list.empty() || list.back() != me) list.push_back(me);
      }
  }
}

TidyView tidy(std::array<std::vector<RawPiece>, 3> raw, double tol, double fragment) {
  std::vector<Seg> segs;
  std::vector<ArcPiece> arcs;
  drop_silhouettes_on_edges(raw, tol);
  if (fragment > 0)
    for (auto& cls : raw) fit_fragments(cls, 6 * tol, fragment);
  for (int cls = 0; cls < 3; ++cls)
    for (const RawPiece& p : raw[cls]) {
      ArcPiece a;
      if (p.on_circle && arc_of(p.pts, p.centre, p.radius, cls, a)) arcs.push_back(a);
      else {
        const size_t from = segs.size();
        straight_runs(p.pts, p.straight_tol > 0 ? p.straight_tol : 1e-3 * tol, cls, segs);
        for (size_t i = from; i < segs.size(); ++i) segs[i].ellipse = p.ellipse;
      }
    }
  TidyView out;
  std::vector<Seg> kept[3];

  // ---- straight pieces: one group per line ----
  struct Group {
    double p0[2], d[2];
    std::vector<size_t> members;
    bool ellipse = false;
  };
  std::vector<Group> groups;
  std::vector<size_t> order(segs.size());
  std::vector<double> len(segs.size());
  for (size_t i = 0; i < segs.size(); ++i) {
    order[i] = i;
    len[i] = std::hypot(segs[i].b[0] - segs[i].a[0], segs[i].b[1] - segs[i].a[1]);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return len[x] > len[y]; });
  // The groups near a piece are found through the cells their members pass over.
  const double cell = 16 * tol;
  std::unordered_map<long long, std::vector<size_t>> near;
  auto cell_key = [&](double x, double y) {
    const long long i = static_cast<long long>(std::floor(x / cell)), j = static_cast<long long>(std::floor(y / cell));
    return i * 73856093LL ^ j * 19349663LL;
  };
  // Along a piece every half cell; with its neighbouring cells (registering) or without.
  auto cells_of = [&](const Seg& s, bool around, auto&& visit) {
    const double L = std::hypot(s.b[0] - s.a[0], s.b[1] - s.a[1]);
    const size_t steps = static_cast<size_t>(std::ceil(L / (cell / 2)));
    const int r = around ? 1 : 0;
    for (size_t k = 0; k <= steps; ++k) {
      const double t = steps ? static_cast<double>(k) / static_cast<double>(steps) : 0.0;
      const double x = s.a[0] + t * (s.b[0] - s.a[0]), y = s.a[1] + t * (s.b[1] - s.a[1]);
      for (int di = -r; di <= r; ++di)
        for (int dj = -r; dj <= r; ++dj) visit(cell_key(x + di * cell, y + dj * cell));
    }
  };
  auto off_line = [](const Group& g, const double q[2]) {
    return std::fabs((q[0] - g.p0[0]) * g.d[1] - (q[1] - g.p0[1]) * g.d[0]);
  };
  for (size_t i : order) {
    const Seg& s = segs[i];
    if (!(len[i] > 0)) continue;
    const double d[2] = {(s.b[0] - s.a[0]) / len[i], (s.b[1] - s.a[1]) / len[i]};
    long long found = -1;
    cells_of(s, false, [&](long long key) {
      if (found >= 0) return;
      auto it = near.find(key);
      if (it == near.end()) return;
      for (size_t g : it->second)
        if (!s.ellipse && !groups[g].ellipse && off_line(groups[g], s.a) <= tol && off_line(groups[g], s.b) <= tol) {
          found = static_cast<long long>(g);
          return;
        }
    });
    if (found < 0) {
      groups.push_back({{s.a[0], s.a[1]}, {d[0], d[1]}, {}, s.ellipse});
      found = static_cast<long long>(groups.size() - 1);
    }
    const size_t g = static_cast<size_t>(found);
    groups[g].members.push_back(i);
    cells_of(s, true, [&](long long key) {
      auto& list = near[key];
      if (list.empty() || list.back() != g) list.push_back(g);
    });
  }
  for (const Group& g : groups) {
    std::vector<Interval> by[3];
    // Every bound of a joined piece is the end of one of the pieces joined: it is drawn there,
    // not at its foot on the group's line, which may run up to tol beyond the part (a chord
    // leaning towards a round part's top, carried on past it).
    std::vector<std::pair<double, const double*>> ends;
    for (size_t i : g.members) {
      const Seg& s = segs[i];
      const double ta = (s.a[0] - g.p0[0]) * g.d[0] + (s.a[1] - g.p0[1]) * g.d[1];
      const double tb = (s.b[0] - g.p0[0]) * g.d[0] + (s.b[1] - g.p0[1]) * g.d[1];
      by[s.cls].push_back({std::min(ta, tb), std::max(ta, tb)});
      ends.push_back({ta, s.a});
      ends.push_back({tb, s.b});
    }
    auto at = [&](double t, double q[2]) {
      const double* best = nullptr;
      double off = HUGE_VAL;
      for (const auto& [te, e] : ends)
        if (te == t && off_line(g, e) < off) best = e, off = off_line(g, e);
      q[0] = best ? best[0] : g.p0[0] + t * g.d[0];
      q[1] = best ? best[1] : g.p0[1] + t * g.d[1];
    };
    for (auto& v : by) v = unite(std::move(v), tol);
    by[1] = subtract(by[1], by[0], tol);
    by[2] = subtract(by[2], unite([&] {
                       std::vector<Interval> shown = by[0];
                       shown.insert(shown.end(), by[1].begin(), by[1].end());
                       return shown;
                     }(), 0), tol);
    for (int cls = 0; cls < 3; ++cls)
      for (const Interval& iv : by[cls]) {
        Seg s{{0, 0}, {0, 0}, cls};
        at(iv.first, s.a);
        at(iv.second, s.b);
        kept[cls].push_back(s);
        if (cls == 2) continue;
        out.ends.push_back({s.a[0], s.a[1]});
        out.ends.push_back({s.b[0], s.b[1]});
      }
  }
  for (int cls = 0; cls < 3; ++cls)
    for (auto& pl : chained(kept[cls], 1e-3 * tol)) out.lines[cls].push_back(std::move(pl));

  // ---- arcs: one group per circle ----
  std::vector<std::vector<double>> arc_lines[3];
  std::vector<std::vector<size_t>> circles;
  for (size_t i = 0; i < arcs.size(); ++i) {
    bool placed = false;
    for (auto& c : circles) {
      const ArcPiece& m = arcs[c[0]];
      if (std::hypot(m.c[0] - arcs[i].c[0], m.c[1] - arcs[i].c[1]) <= tol && std::fabs(m.r - arcs[i].r) <= tol) {
        c.push_back(i);
        placed = true;
        break;
      }
    }
    if (!placed) circles.push_back({i});
  }
  for (const auto& members : circles) {
    const ArcPiece& m = arcs[members[0]];
    const double gap = tol / m.r;
    // Angles measured from 0 on the first member's circle; the pieces of all members count.
    std::vector<Interval> by[3];
    for (size_t i : members) arc_intervals(arcs[i], by[arcs[i].cls]);
    for (auto& v : by) v = unite(std::move(v), gap);
    by[1] = subtract(by[1], by[0], gap);
    std::vector<Interval> shown = by[0];
    shown.insert(shown.end(), by[1].begin(), by[1].end());
    by[2] = subtract(by[2], unite(shown, 0), gap);
    const double step = std::numbers::pi / 60;  // 3 degrees
    for (int cls = 0; cls < 3; ++cls) {
      std::vector<Interval>& v = by[cls];
      if (v.empty()) continue;
      // An arc that runs on through angle 0 is one piece.
      if (v.size() >= 2 && v.front().first <= gap && v.back().second >= kTwoPi - gap) {
        v.back().second = v.front().second + kTwoPi;
        v.erase(v.begin());
      }
      for (const Interval& iv : v) {
        const double span = std::min(iv.second - iv.first, kTwoPi);
        const bool whole = span >= kTwoPi - gap;
        const double a0 = whole ? 0.0 : iv.first;
        arc_lines[cls].push_back(arc_points(m.c, m.r, a0, whole ? kTwoPi : span, step));
        // An arc's ends (a whole circle has none: it is picked as a circle).
        if (cls == 2 || whole) continue;
        const auto& pl = arc_lines[cls].back();
        out.ends.push_back({pl[0], pl[1]});
        out.ends.push_back({pl[pl.size() - 2], pl.back()});
      }
    }
  }
  drop_repeats(out.lines, arc_lines, tol, 20 * tol);
  for (int cls = 0; cls < 3; ++cls)
    for (auto& pl : arc_lines[cls]) out.lines[cls].push_back(std::move(pl));
  return out;
}

}  // namespace kx::drawing
