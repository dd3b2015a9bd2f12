// Tidying the lines of a view for exchange: no piece without length, one piece where several
// run on in one straight line, and no hidden piece drawn under a visible one.
#include <algorithm>
#include <cmath>

#include "drawing_kernel.hpp"

namespace kx::drawing {
namespace {

double dist_to_segment(double px, double py, const double* a, const double* b) {
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((px - a[0]) * dx + (py - a[1]) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - a[0] - t * dx, py - a[1] - t * dy);
}

// The points of one polyline (rows of two) left after the cleaning of simplify().
std::vector<double> simplified(const std::vector<double>& P, double tol) {
  std::vector<double> pts;
  for (size_t i = 0; i + 1 < P.size(); i += 2) {
    const size_t k = pts.size();
    if (k >= 2 && std::hypot(P[i] - pts[k - 2], P[i + 1] - pts[k - 1]) <= tol) continue;
    pts.push_back(P[i]);
    pts.push_back(P[i + 1]);
  }
  const size_t n = pts.size() / 2;
  if (n < 3) return pts;
  std::vector<double> out = {pts[0], pts[1]};
  size_t anchor = 0;
  for (size_t c = 2; c < n; ++c) {
    // Can the run from the anchor reach point c in one straight piece, going one way?
    const double* a = &pts[2 * anchor];
    const double* e = &pts[2 * c];
    bool straight = true;
    for (size_t j = anchor + 1; j < c && straight; ++j) {
      const double* q = &pts[2 * j];
      const double* before = &pts[2 * (j - 1)];
      straight = dist_to_segment(q[0], q[1], a, e) <= tol &&
                 (q[0] - before[0]) * (e[0] - a[0]) + (q[1] - before[1]) * (e[1] - a[1]) > 0;
    }
    if (straight) continue;
    anchor = c - 1;
    out.push_back(pts[2 * anchor]);
    out.push_back(pts[2 * anchor + 1]);
  }
  out.push_back(pts[2 * (n - 1)]);
  out.push_back(pts[2 * (n - 1) + 1]);
  return out;
}

}  // namespace

void simplify(std::vector<std::vector<double>>& lines, double tol) {
  std::vector<std::vector<double>> kept;
  kept.reserve(lines.size());
  for (const auto& P : lines) {
    std::vector<double> q = simplified(P, tol);
    if (q.size() >= 4) kept.push_back(std::move(q));
  }
  lines = std::move(kept);
}

void drop_covered(std::vector<std::vector<double>>& hidden,
                  const std::vector<const std::vector<std::vector<double>>*>& shown, double tol) {
  // The shown segments in a grid of cells, each listed in every cell its box touches.
  struct Seg {
    const double* a;
    const double* b;
  };
  std::vector<Seg> segs;
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (const auto* group : shown)
    for (const auto& P : *group)
      for (size_t i = 0; i + 3 < P.size(); i += 2) {
        segs.push_back({&P[i], &P[i + 2]});
        for (int k = 0; k < 2; ++k) {
          lo[k] = std::min({lo[k], P[i + k], P[i + 2 + k]});
          hi[k] = std::max({hi[k], P[i + k], P[i + 2 + k]});
        }
      }
  if (segs.empty() || hidden.empty()) return;
  const int G = static_cast<int>(std::clamp(std::sqrt(static_cast<double>(segs.size())), 1.0, 256.0));
  const double cw = std::max((hi[0] - lo[0]) / G, tol), ch = std::max((hi[1] - lo[1]) / G, tol);
  auto cell = [&](double v, int k) {
    const double c = std::floor((v - lo[k]) / (k == 0 ? cw : ch));
    return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(G - 1)));
  };
  std::vector<std::vector<size_t>> grid(static_cast<size_t>(G) * G);
  for (size_t s = 0; s < segs.size(); ++s) {
    const double* a = segs[s].a;
    const double* b = segs[s].b;
    const int i0 = cell(std::min(a[0], b[0]) - tol, 0), i1 = cell(std::max(a[0], b[0]) + tol, 0);
    const int j0 = cell(std::min(a[1], b[1]) - tol, 1), j1 = cell(std::max(a[1], b[1]) + tol, 1);
    for (int i = i0; i <= i1; ++i)
      for (int j = j0; j <= j1; ++j) grid[static_cast<size_t>(i) * G + j].push_back(s);
  }
  auto on_shown = [&](double x, double y) {
    if (x < lo[0] - tol || x > hi[0] + tol || y < lo[1] - tol || y > hi[1] + tol) return false;
    for (size_t s : grid[static_cast<size_t>(cell(x, 0)) * G + cell(y, 1)])
      if (dist_to_segment(x, y, segs[s].a, segs[s].b) <= tol) return true;
    return false;
  };
  // The stretches [t0, t1] (lengths from a) of segment a-b along which a shown segment on its
  // line runs, joined where they meet. The cells of the segment's box are visited, or, where
  // it crosses many cells aslant, the cells at steps of at most a cell along it with their
  // neighbours: either way every cell it crosses is seen.
  std::vector<size_t> near, seen(segs.size(), 0);
  size_t round = 0;
  std::vector<std::pair<double, double>> along;
  auto covered_stretches = [&](const double* a, const double* b, double L) {
    along.clear();
    near.clear();
    ++round;
    auto visit = [&](int i, int j) {
      for (size_t s : grid[static_cast<size_t>(i) * G + j])
        if (seen[s] != round) seen[s] = round, near.push_back(s);
    };
    const double ux = (b[0] - a[0]) / L, uy = (b[1] - a[1]) / L;
    const int steps = static_cast<int>(std::min(std::ceil(L / std::min(cw, ch)), 4.0 * G)) + 1;
    const int i0 = cell(std::min(a[0], b[0]) - tol, 0), i1 = cell(std::max(a[0], b[0]) + tol, 0);
    const int j0 = cell(std::min(a[1], b[1]) - tol, 1), j1 = cell(std::max(a[1], b[1]) + tol, 1);
    if ((i1 - i0 + 1) * (j1 - j0 + 1) <= 9 * (steps + 1)) {
      for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) visit(i, j);
    } else {
      for (int k = 0; k <= steps; ++k) {
        const double t = L * k / steps;
        const int ci = cell(a[0] + t * ux, 0), cj = cell(a[1] + t * uy, 1);
        for (int i = std::max(ci - 1, 0); i <= std::min(ci + 1, G - 1); ++i)
          for (int j = std::max(cj - 1, 0); j <= std::min(cj + 1, G - 1); ++j) visit(i, j);
      }
    }
    for (size_t s : near) {
      const double* p = segs[s].a;
      const double* q = segs[s].b;
      auto off = [&](const double* r) { return std::fabs((r[0] - a[0]) * uy - (r[1] - a[1]) * ux); };
      if (off(p) > tol || off(q) > tol) continue;
      double t0 = (p[0] - a[0]) * ux + (p[1] - a[1]) * uy, t1 = (q[0] - a[0]) * ux + (q[1] - a[1]) * uy;
      if (t0 > t1) std::swap(t0, t1);
      t0 = std::max(t0, 0.0), t1 = std::min(t1, L);
      if (t1 - t0 > tol) along.push_back({t0, t1});
    }
    std::sort(along.begin(), along.end());
    size_t m = 0;
    for (const auto& iv : along) {
      if (m > 0 && iv.first <= along[m - 1].second + tol)
        along[m - 1].second = std::max(along[m - 1].second, iv.second);
      else
        along[m++] = iv;
    }
    along.resize(m);
  };
  std::vector<std::vector<double>> kept;
  for (const auto& P : hidden) {
    std::vector<double> run;
    auto close_run = [&] {
      if (run.size() >= 4) kept.push_back(run);
      run.clear();
    };
    auto go_to = [&](double x0, double y0, double x1, double y1) {
      if (run.empty()) run.insert(run.end(), {x0, y0});
      run.insert(run.end(), {x1, y1});
    };
    for (size_t i = 0; i + 3 < P.size(); i += 2) {
      const double *a = &P[i], *b = &P[i + 2];
      const bool covered = on_shown(a[0], a[1]) && on_shown(b[0], b[1]) &&
                           on_shown((a[0] + b[0]) / 2, (a[1] + b[1]) / 2);
      if (covered) {
        close_run();
        continue;
      }
      const double L = std::hypot(b[0] - a[0], b[1] - a[1]);
      if (L > 2 * tol) covered_stretches(a, b, L);
      if (L <= 2 * tol || along.empty()) {
        go_to(a[0], a[1], b[0], b[1]);
        continue;
      }
      // What the stretches leave of the segment, kept where longer than tol.
      auto at = [&](double t, int k) { return a[k] + (b[k] - a[k]) * (t / L); };
      double from = 0;
      for (const auto& [t0, t1] : along) {
        if (t0 - from > tol) go_to(at(from, 0), at(from, 1), at(t0, 0), at(t0, 1));
        close_run();
        from = t1;
      }
      if (L - from > tol) go_to(at(from, 0), at(from, 1), b[0], b[1]);
    }
    close_run();
  }
  hidden = std::move(kept);
}

}  // namespace kx::drawing
