// Matching the sections of a loft: each section measured (length, centroid, normal), its
// direction and start chosen against its neighbour, the stations that every section shares,
// the edges split at them, and the checks of the solid so joined. Nothing is kept between
// calls.
#include "sections.hpp"

#include "kx_messages.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <numbers>
#include <string>

namespace kx::geometry {

namespace {

using V = Eigen::Vector3d;
constexpr double kPi = std::numbers::pi;
// Samples along the neighbour when starts are compared, and around a pair of sections when
// the joined solid is checked and measured.
constexpr int kCompareSamples = 512;
constexpr int kJoinSamples = 256;
// Corners of different sections closer than this share of the way round become one station
// (no sliver of a face between them).
constexpr double kMergeShare = 0.01;
// The largest share of a circle one arc of it may take (a three-point arc needs less than
// half a turn).
constexpr double kLongestCircleShare = 0.45;

V vec(const Point3& p) { return {p[0], p[1], p[2]}; }
Point3 point(const V& v) { return {v[0], v[1], v[2]}; }
double frac(double x) { return x - std::floor(x); }

// ---- one edge -----------------------------------------------------------------------------

struct ArcFrame {
  V c, u, w;  // centre, start - centre, the same turned a quarter towards the end
  double angle = 0;
};

ArcFrame arc_frame(const SectionEdge& e) {
  const V a = vec(e.points[0]), c = vec(e.points[1]), b = vec(e.points[2]);
  const V u = a - c, v = b - c;
  const V across = v - u * (u.dot(v) / u.squaredNorm());
  ArcFrame f;
  f.c = c;
  f.u = u;
  f.w = across.norm() > 0 ? V(across.normalized() * u.norm()) : V::Zero();
  f.angle = std::atan2(u.cross(v).norm(), u.dot(v));
  return f;
}

std::vector<double> chord_lengths(const std::vector<Point3>& p) {
  std::vector<double> s{0.0};
  for (size_t k = 1; k < p.size(); ++k) s.push_back(s.back() + (vec(p[k]) - vec(p[k - 1])).norm());
  return s;
}

double edge_length(const SectionEdge& e) {
  switch (e.kind) {
    case SectionEdge::line:
      return (vec(e.points[1]) - vec(e.points[0])).norm();
    case SectionEdge::arc: {
      const ArcFrame f = arc_frame(e);
      return f.u.norm() * f.angle;
    }
    default:
      return chord_lengths(e.points).back();
  }
}

// The point of a spline through p at the share t of its chord-length parameter (the
// parameter OpenCASCADE gives the splines it interpolates). Through three or four points
// OpenCASCADE's curve is the polynomial through them; through more, a Catmull-Rom curve
// with chord-length knots comes close to it.
V spline_at(const std::vector<Point3>& p, double t) {
  const size_t n = p.size();
  const std::vector<double> s = chord_lengths(p);
  if (n == 2 || s.back() == 0) return vec(p[0]) + t * (vec(p[n - 1]) - vec(p[0]));
  const bool closed = (vec(p[0]) - vec(p[n - 1])).norm() <= 1e-12 * s.back();
  const double at = std::clamp(t, 0.0, 1.0) * s.back();
  if (!closed && n <= 4) {
    V out = V::Zero();
    for (size_t i = 0; i < n; ++i) {
      double w = 1;
      for (size_t j = 0; j < n; ++j)
        if (j != i) w *= (at - s[j]) / (s[i] - s[j]);
      out += w * vec(p[i]);
    }
    return out;
  }
  size_t j = static_cast<size_t>(std::upper_bound(s.begin(), s.end(), at) - s.begin());
  j = std::clamp<size_t>(j, 1, n - 1) - 1;
  const V P1 = vec(p[j]), P2 = vec(p[j + 1]);
  const V P0 = j > 0 ? vec(p[j - 1]) : closed ? vec(p[n - 2]) : V(2 * P1 - P2);
  const V P3 = j + 2 < n ? vec(p[j + 2]) : closed ? vec(p[1]) : V(2 * P2 - P1);
  const double t1 = s[j], t2 = s[j + 1], t0 = t1 - (P1 - P0).norm(), t3 = t2 + (P3 - P2).norm();
  if (t2 <= t1) return P1;
  const double x = std::clamp(at, t1, t2);
  if (t1 <= t0 || t3 <= t2) return P1 + (x - t1) / (t2 - t1) * (P2 - P1);
  const V A1 = ((t1 - x) * P0 + (x - t0) * P1) / (t1 - t0);
  const V A2 = ((t2 - x) * P1 + (x - t1) * P2) / (t2 - t1);
  const V A3 = ((t3 - x) * P2 + (x - t2) * P3) / (t3 - t2);
  const V B1 = ((t2 - x) * A1 + (x - t0) * A2) / (t2 - t0);
  const V B2 = ((t3 - x) * A2 + (x - t1) * A3) / (t3 - t1);
  return ((t2 - x) * B1 + (x - t1) * B2) / (t2 - t1);
}

// The point at the share t of an edge's own parameter (length for lines and arcs).
V edge_at(const SectionEdge& e, double t) {
  switch (e.kind) {
    case SectionEdge::line:
      return vec(e.points[0]) + t * (vec(e.points[1]) - vec(e.points[0]));
    case SectionEdge::arc: {
      const ArcFrame f = arc_frame(e);
      return f.c + std::cos(t * f.angle) * f.u + std::sin(t * f.angle) * f.w;
    }
    default:
      return spline_at(e.points, t);
  }
}

SectionEdge reversed(SectionEdge e) {
  if (e.kind == SectionEdge::arc) std::swap(e.points[0], e.points[2]);
  else std::reverse(e.points.begin(), e.points.end());
  return e;
}

// ---- one section --------------------------------------------------------------------------

struct Measured {
  Section edges;
  std::vector<double> at;  // share of the way round where each edge starts, then 1
  V centroid = V::Zero();
  V area = V::Zero();      // area vector: the section runs counter-clockwise about it
  V normal = V::Zero();
  // A full circle: point(f) = centre + r (cos 2 pi f e1 + sin 2 pi f e2), from its start.
  bool circle = false;
  V centre = V::Zero(), e1 = V::Zero(), e2 = V::Zero();
  double r = 0;
  bool closed_spline = false;  // one spline edge through its first point again
};

double distance(const Point3& a, const Point3& b) { return (vec(a) - vec(b)).norm(); }

// The section as a full circle: arcs about one centre, of one radius, in one plane, turning
// one way through a whole turn.
bool as_circle(Measured& m, double tol) {
  for (const SectionEdge& e : m.edges)
    if (e.kind != SectionEdge::arc) return false;
  if (m.edges.empty()) return false;
  double turn = 0;
  V axis = V::Zero();
  const V c = vec(m.edges[0].points[1]);
  for (const SectionEdge& e : m.edges) {
    const ArcFrame f = arc_frame(e);
    const V n = f.u.cross(f.w).normalized();
    if ((f.c - c).norm() > tol) return false;
    if (axis.isZero()) axis = n;
    else if ((n - axis).norm() > 1e-9) return false;
    const double r0 = (vec(m.edges[0].points[0]) - c).norm();
    if (std::fabs(f.u.norm() - r0) > tol || std::fabs((vec(e.points[2]) - c).norm() - r0) > tol) return false;
    turn += f.angle;
  }
  if (std::fabs(turn - 2 * kPi) > 1e-7) return false;
  m.circle = true;
  m.centre = c;
  const V start = vec(m.edges[0].points[0]) - c;
  m.r = start.norm();
  m.e1 = start / m.r;
  m.e2 = axis.cross(m.e1);
  return true;
}

Measured measure(Section edges, double tol) {
  Measured m;
  m.edges = std::move(edges);
  std::vector<double> len;
  double total = 0;
  for (const SectionEdge& e : m.edges) {
    len.push_back(edge_length(e));
    total += len.back();
  }
  m.at.push_back(0);
  double run = 0;
  for (double l : len) {
    run += l;
    m.at.push_back(total > 0 ? run / total : 0);
  }
  m.at.back() = 1;
  // The area vector and the centroid of a fine polygon along the edges.
  std::vector<V> p;
  for (size_t k = 0; k < m.edges.size(); ++k) {
    const int n = std::max(8, static_cast<int>(std::ceil(kCompareSamples * len[k] / std::max(total, 1e-300))));
    for (int j = 0; j < n; ++j) p.push_back(edge_at(m.edges[k], double(j) / n));
  }
  V mean = V::Zero();
  for (const V& q : p) mean += q;
  mean /= double(p.size());
  for (size_t k = 0; k < p.size(); ++k) m.area += 0.5 * (p[k] - mean).cross(p[(k + 1) % p.size()] - mean);
  const double a = m.area.norm();
  if (a > 0) m.normal = m.area / a;
  double w = 0;
  V c = V::Zero();
  for (size_t k = 0; k < p.size(); ++k) {
    const V& q1 = p[k];
    const V& q2 = p[(k + 1) % p.size()];
    const double t = 0.5 * (q1 - mean).cross(q2 - mean).dot(m.normal);
    w += t;
    c += t * (mean + q1 + q2) / 3;
  }
  m.centroid = w != 0 ? V(c / w) : mean;
  as_circle(m, tol);
  m.closed_spline = m.edges.size() == 1 && m.edges[0].kind == SectionEdge::spline &&
                    distance(m.edges[0].points.front(), m.edges[0].points.back()) <= tol;
  return m;
}

// The point at the share f of the way round.
V section_at(const Measured& m, double f, bool free_circle) {
  f = frac(f);
  if (free_circle) return m.centre + m.r * (std::cos(2 * kPi * f) * m.e1 + std::sin(2 * kPi * f) * m.e2);
  size_t k = static_cast<size_t>(std::upper_bound(m.at.begin(), m.at.end(), f) - m.at.begin());
  k = std::clamp<size_t>(k, 1, m.edges.size()) - 1;
  const double span = m.at[k + 1] - m.at[k];
  return edge_at(m.edges[k], span > 0 ? (f - m.at[k]) / span : 0.0);
}

Section reversed(const Section& s) {
  Section out;
  for (auto it = s.rbegin(); it != s.rend(); ++it) out.push_back(reversed(*it));
  return out;
}

Section started_at(const Section& s, size_t k) {
  Section out(s.begin() + static_cast<long>(k), s.end());
  out.insert(out.end(), s.begin(), s.begin() + static_cast<long>(k));
  return out;
}

// A closed spline started at its j-th point: the same points, the same curve.
Section spline_started_at(const Section& s, size_t j) {
  const std::vector<Point3>& p = s[0].points;
  SectionEdge e{SectionEdge::spline, {}};
  for (size_t k = 0; k + 1 < p.size(); ++k) e.points.push_back(p[(j + k) % (p.size() - 1)]);
  e.points.push_back(e.points.front());
  return {e};
}

// ---- maps between neighbours ---------------------------------------------------------------

// A piecewise-linear increasing map of [0, 1] onto itself through (x[k], y[k]).
struct Map {
  std::vector<double> x{0, 1}, y{0, 1};
  static double through(const std::vector<double>& from, const std::vector<double>& to, double v) {
    size_t k = static_cast<size_t>(std::upper_bound(from.begin(), from.end(), v) - from.begin());
    k = std::clamp<size_t>(k, 1, from.size() - 1) - 1;
    const double span = from[k + 1] - from[k];
    return span > 0 ? to[k] + (v - from[k]) / span * (to[k + 1] - to[k]) : to[k];
  }
  double operator()(double v) const { return through(x, y, v); }
  double inverse(double v) const { return through(y, x, v); }
};

// The corners of two sections paired in order, first with first: every corner of the
// one with fewer with a corner of the other, those nearest in share of the way round (the
// least sum of differences), so that corners meet corners wherever they can; the rest of
// the corners meet the other section between its corners. from and to: the shares where
// the corners stand, from 0.
Map corner_map(const std::vector<double>& from, const std::vector<double>& to) {
  const bool swap = from.size() > to.size();
  const std::vector<double>& a = swap ? to : from;
  const std::vector<double>& b = swap ? from : to;
  const size_t n = a.size(), m = b.size();
  Map out;
  if (n == m) {
    out.x.assign(from.begin(), from.end());
    out.y.assign(to.begin(), to.end());
    out.x.push_back(1);
    out.y.push_back(1);
    return out;
  }
  // cost[i][j]: the least sum pairing corners 0..i of a, corner i with corner j of b.
  std::vector<std::vector<double>> cost(n, std::vector<double>(m, INFINITY));
  std::vector<std::vector<size_t>> back(n, std::vector<size_t>(m, 0));
  cost[0][0] = 0;
  for (size_t i = 1; i < n; ++i) {
    double least = INFINITY;
    size_t at = 0;
    for (size_t j = i; j + (n - i) <= m; ++j) {
      if (cost[i - 1][j - 1] < least) {
        least = cost[i - 1][j - 1];
        at = j - 1;
      }
      cost[i][j] = least + std::fabs(a[i] - b[j]);
      back[i][j] = at;
    }
  }
  std::vector<size_t> pick(n, 0);
  if (n > 1) {
    size_t j = n - 1;
    for (size_t k = n - 1; k < m; ++k)
      if (cost[n - 1][k] < cost[n - 1][j]) j = k;
    for (size_t i = n - 1; i > 0; --i) {
      pick[i] = j;
      j = back[i][j];
    }
  }
  out.x.clear();
  out.y.clear();
  for (size_t i = 0; i < n; ++i) {
    out.x.push_back(swap ? b[pick[i]] : a[i]);
    out.y.push_back(swap ? a[i] : b[pick[i]]);
  }
  out.x.push_back(1);
  out.y.push_back(1);
  return out;
}

std::vector<double> corner_shares(const Measured& m) { return {m.at.begin(), m.at.end() - 1}; }

// The rotation that turns the unit vector a onto the unit vector b (the shortest turn).
Eigen::Matrix3d turning(const V& a, const V& b) {
  const V v = a.cross(b);
  const double c = a.dot(b), s = v.norm();
  if (s < 1e-15) return Eigen::Matrix3d::Identity();
  return Eigen::AngleAxisd(std::atan2(s, c), v / s).toRotationMatrix();
}

// ---- choosing the start ---------------------------------------------------------------------

struct Neighbour {
  std::vector<double> f;
  std::vector<V> p;  // centroid-relative points, turned into the plane of the section matched
};

Neighbour sampled(const Measured& nb, bool nb_free, const Measured& cur) {
  Neighbour out;
  const Eigen::Matrix3d R = turning(nb.normal, cur.normal);
  for (int j = 0; j < kCompareSamples; ++j) {
    const double f = double(j) / kCompareSamples;
    out.f.push_back(f);
    out.p.push_back(R * (section_at(nb, f, nb_free) - nb.centroid));
  }
  return out;
}

// Turns a free circle's start to where it lines up best with the neighbour: the sum of
// p . q over the samples is |Z| cos(s + arg Z) for a start turned by s.
void align_circle(Measured& cur, const Neighbour& nb) {
  std::complex<double> Z = 0;
  for (size_t j = 0; j < nb.f.size(); ++j) {
    const double a = nb.p[j].dot(cur.e1), b = nb.p[j].dot(cur.e2);
    Z += std::complex<double>(a, -b) * std::polar(1.0, 2 * kPi * nb.f[j]);
  }
  if (std::abs(Z) <= 1e-12 * cur.r * cur.r * double(nb.f.size())) return;
  const double s = -std::arg(Z);
  const V e1 = std::cos(s) * cur.e1 + std::sin(s) * cur.e2;
  cur.e2 = cur.normal.cross(e1);
  cur.e1 = e1;
}

// How well the section started at share s0 (and, for as many corners, paired corner by
// corner) follows the neighbour: the sum of p . q over the samples.
double likeness(const Measured& cur, double s0, const Map& map, const Neighbour& nb) {
  double sum = 0;
  for (size_t j = 0; j < nb.f.size(); ++j) sum += nb.p[j].dot(section_at(cur, s0 + map(nb.f[j]), false) - cur.centroid);
  return sum;
}

// The section started at the corner (or, for a closed spline, the point it runs through)
// where it lines up best with its neighbour; the start it has wins a tie.
Section best_start(const Measured& cur, const Measured& nb, bool nb_free, const Neighbour& samples) {
  std::vector<double> starts;
  if (cur.closed_spline) {
    const std::vector<double> s = chord_lengths(cur.edges[0].points);
    for (size_t j = 0; j + 1 < s.size(); ++j) starts.push_back(s[j] / s.back());
  } else {
    starts = corner_shares(cur);
  }
  // Scores closer than this are a tie (a symmetric section lines up as well either way).
  double size = 0;
  for (const V& p : samples.p) size += p.norm();
  const double tie = 1e-9 * size * std::sqrt(cur.area.norm());
  size_t best = 0;
  double best_score = -INFINITY;
  // Sections of very many corners are compared point for point at the same share of the way
  // round, which differs little from corners paired (and costs far less).
  const bool pair = !nb_free && !cur.closed_spline &&
                    (starts.size() == nb.at.size() - 1 || starts.size() * (nb.at.size() - 1) <= 20000);
  for (size_t k = 0; k < starts.size(); ++k) {
    Map map;
    if (pair) {
      std::vector<double> turned;
      for (size_t j = 0; j < starts.size(); ++j) turned.push_back(frac(starts[(k + j) % starts.size()] - starts[k]));
      map = corner_map(corner_shares(nb), turned);
    }
    const double score = likeness(cur, starts[k], map, samples);
    if (score > best_score + tie) {
      best_score = score;
      best = k;
    }
  }
  if (best == 0) return cur.edges;
  return cur.closed_spline ? spline_started_at(cur.edges, best) : started_at(cur.edges, best);
}

// ---- stations -------------------------------------------------------------------------------

// A point every section has: its place u on the reference section's way round, and the
// sections that have a corner (or a point of a spline) there, at their own shares.
struct Station {
  double u = 0;
  std::map<size_t, double> own;
};

struct Chain {
  std::vector<Measured> s;
  std::vector<bool> free;
  std::vector<Map> maps;  // from the neighbour nearer the reference to the section
  size_t ref = 0;

  size_t toward_ref(size_t i) const { return i > ref ? i - 1 : i + 1; }
  double share(size_t i, double u) const { return i == ref ? u : maps[i](share(toward_ref(i), u)); }
  double place(size_t i, double f) const { return i == ref ? f : place(toward_ref(i), maps[i].inverse(f)); }
};

std::vector<Station> stations_of(const Chain& c) {
  struct Item {
    double u;
    size_t section;
    double own;
  };
  std::vector<Item> items;
  for (size_t i = 0; i < c.s.size(); ++i) {
    if (c.free[i]) continue;
    for (size_t k = 0; k + 1 < c.s[i].at.size(); ++k) items.push_back({c.place(i, c.s[i].at[k]), i, c.s[i].at[k]});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.u < b.u; });
  // Each station gathers the corners after its first one, up to the merging distance, one
  // of each section at most; it stands at their mean place.
  std::vector<Station> out;
  std::vector<double> first, sum;
  for (const Item& it : items) {
    if (out.empty() || it.u - first.back() > kMergeShare || out.back().own.count(it.section)) {
      out.push_back({});
      first.push_back(it.u);
      sum.push_back(0);
    }
    out.back().own[it.section] = it.own;
    sum.back() += it.u;
  }
  for (size_t k = 0; k < out.size(); ++k) out[k].u = sum[k] / double(out[k].own.size());
  if (out.empty()) out.push_back({});
  out.front().u = 0;
  return out;
}

// A station added in the middle of the gap after station k, at a point of a spline where
// one lies near the middle.
Station middle(const Chain& c, const std::vector<Station>& st, size_t k) {
  const double a = st[k].u, b = k + 1 < st.size() ? st[k + 1].u : 1.0, mid = (a + b) / 2;
  Station out{mid, {}};
  double best = (b - a) / 4;
  for (size_t i = 0; i < c.s.size(); ++i) {
    if (c.free[i]) continue;
    for (size_t e = 0; e < c.s[i].edges.size(); ++e) {
      const SectionEdge& edge = c.s[i].edges[e];
      if (edge.kind != SectionEdge::spline) continue;
      const std::vector<double> s = chord_lengths(edge.points);
      for (size_t j = 1; j + 1 < s.size(); ++j) {
        const double own = c.s[i].at[e] + s[j] / s.back() * (c.s[i].at[e + 1] - c.s[i].at[e]);
        const double u = c.place(i, own);
        if (std::fabs(u - mid) < best) {
          best = std::fabs(u - mid);
          out = {u, {{i, own}}};
        }
      }
    }
  }
  return out;
}

// Stations added until there are three at least (a loft of single closed edges comes out
// twisted) and no piece of a free circle takes too much of its turn.
void fill_gaps(const Chain& c, std::vector<Station>& st) {
  for (int round = 0; round < 64; ++round) {
    size_t worst = st.size();
    double widest = 0;
    for (size_t k = 0; k < st.size(); ++k) {
      const double b = k + 1 < st.size() ? st[k + 1].u : 1.0;
      double need = st.size() < 3 ? b - st[k].u : 0;
      for (size_t i = 0; i < c.s.size(); ++i)
        if (c.free[i]) {
          const double piece = (k + 1 < st.size() ? c.share(i, b) : 1.0) - c.share(i, st[k].u);
          if (piece > kLongestCircleShare) need = std::max(need, piece);
        }
      if (need > widest) {
        widest = need;
        worst = k;
      }
    }
    if (worst == st.size()) return;
    st.insert(st.begin() + static_cast<long>(worst) + 1, middle(c, st, worst));
  }
}

// ---- the split edges ------------------------------------------------------------------------

// The pieces of one edge between the shares t (ascending, inside (0, 1)) of its parameter.
void split_edge(const SectionEdge& e, const std::vector<double>& t, Section& out) {
  if (t.empty()) {
    out.push_back(e);
    return;
  }
  std::vector<double> cut{0};
  cut.insert(cut.end(), t.begin(), t.end());
  cut.push_back(1);
  if (e.kind == SectionEdge::line || e.kind == SectionEdge::arc) {
    for (size_t k = 0; k + 1 < cut.size(); ++k) {
      const Point3 a = k == 0 ? e.points.front() : point(edge_at(e, cut[k]));
      const Point3 b = k + 2 == cut.size() ? e.points.back() : point(edge_at(e, cut[k + 1]));
      if (e.kind == SectionEdge::line) out.push_back({SectionEdge::line, {a, b}});
      else out.push_back({SectionEdge::arc, {a, e.points[1], b}});
    }
    return;
  }
  const std::vector<double> s = chord_lengths(e.points);
  const double total = s.back();
  for (size_t k = 0; k + 1 < cut.size(); ++k) {
    auto at = [&](double x) -> Point3 {
      if (x <= 0) return e.points.front();
      if (x >= 1) return e.points.back();
      for (size_t j = 0; j < s.size(); ++j)
        if (std::fabs(s[j] / total - x) <= 1e-12) return e.points[j];
      return point(spline_at(e.points, x));
    };
    SectionEdge piece{SectionEdge::spline, {at(cut[k])}};
    for (size_t j = 0; j < s.size(); ++j) {
      const double x = s[j] / total;
      if (x > cut[k] + 1e-12 && x < cut[k + 1] - 1e-12) piece.points.push_back(e.points[j]);
    }
    piece.points.push_back(at(cut[k + 1]));
    if (piece.points.size() == 2) piece.kind = SectionEdge::line;
    out.push_back(std::move(piece));
  }
}

// The section cut at the shares f (ascending, from 0) of its way round. A cut inside a
// spline moves onto the nearest point the spline runs through, when that keeps the cuts
// apart: the pieces then run through the spline's own points only (OpenCASCADE's curve
// between them is not quite the one spline_at follows).
Section cut_at(const Measured& m, bool free_circle, std::vector<double> f) {
  Section out;
  if (free_circle) {
    f.push_back(1);
    for (size_t k = 0; k + 1 < f.size(); ++k)
      out.push_back({SectionEdge::arc, {point(section_at(m, f[k], true)), point(m.centre),
                                        point(section_at(m, f[k + 1], true))}});
    return out;
  }
  for (size_t e = 0; e < m.edges.size(); ++e) {
    const double a = m.at[e], b = m.at[e + 1], span = b - a;
    std::vector<double> t;
    for (double x : f)
      if (x > a + 1e-12 && x < b - 1e-12) t.push_back((x - a) / span);
    const SectionEdge& edge = m.edges[e];
    if (edge.kind == SectionEdge::spline && !t.empty()) {
      const std::vector<double> s = chord_lengths(edge.points);
      for (size_t q = 0; q < t.size(); ++q) {
        double nearest = t[q], gap = INFINITY;
        for (size_t j = 1; j + 1 < s.size(); ++j) {
          const double x = s[j] / s.back();
          if (std::fabs(x - t[q]) < gap) {
            gap = std::fabs(x - t[q]);
            nearest = x;
          }
        }
        const double lo = q > 0 ? t[q - 1] : 0.0, hi = q + 1 < t.size() ? t[q + 1] : 1.0;
        if (nearest > lo + 1e-9 && nearest < hi - 1e-9) t[q] = nearest;
      }
    }
    split_edge(edge, t, out);
  }
  return out;
}

bool same_sections(const std::vector<Section>& a, const std::vector<Section>& b, double tol) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t k = 0; k < a[i].size(); ++k) {
      const SectionEdge &x = a[i][k], &y = b[i][k];
      if (x.kind != y.kind || x.points.size() != y.points.size()) return false;
      for (size_t j = 0; j < x.points.size(); ++j)
        if (distance(x.points[j], y.points[j]) > tol) return false;
    }
  }
  return true;
}

// ---- the joined solid -----------------------------------------------------------------------

// Points of two matched sections that the loft joins: edge k of one to edge k of the other,
// at the same shares of their parameters.
void joined_points(const Section& a, const Section& b, std::vector<V>& p, std::vector<V>& q) {
  double la = 0, lb = 0;
  for (const SectionEdge& e : a) la += edge_length(e);
  for (const SectionEdge& e : b) lb += edge_length(e);
  for (size_t k = 0; k < a.size(); ++k) {
    const double share = std::max(edge_length(a[k]) / std::max(la, 1e-300), edge_length(b[k]) / std::max(lb, 1e-300));
    const int n = std::max(2, static_cast<int>(std::ceil(kJoinSamples * share)));
    for (int j = 0; j < n; ++j) {
      p.push_back(edge_at(a[k], double(j) / n));
      q.push_back(edge_at(b[k], double(j) / n));
    }
  }
}

double cross2(const Eigen::Vector2d& a, const Eigen::Vector2d& b) { return a.x() * b.y() - a.y() * b.x(); }

bool segments_cross(const Eigen::Vector2d& a, const Eigen::Vector2d& b, const Eigen::Vector2d& c,
                    const Eigen::Vector2d& d) {
  const double d1 = cross2(b - a, c - a), d2 = cross2(b - a, d - a), d3 = cross2(d - c, a - c), d4 = cross2(d - c, b - c);
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 && d4 != 0;
}

// Whether the closed polygon, seen along n, turns clockwise or crosses itself.
bool folded(const std::vector<V>& p, const V& n) {
  V e1 = n.unitOrthogonal(), e2 = n.cross(e1);
  std::vector<Eigen::Vector2d> q;
  for (const V& x : p) q.emplace_back(x.dot(e1), x.dot(e2));
  const size_t m = q.size();
  double area = 0;
  for (size_t k = 0; k < m; ++k) area += cross2(q[k], q[(k + 1) % m]);
  if (area <= 0) return true;
  for (size_t i = 0; i < m; ++i) {
    const Eigen::Vector2d &a = q[i], &b = q[(i + 1) % m];
    const Eigen::Vector2d lo = a.cwiseMin(b), hi = a.cwiseMax(b);
    for (size_t j = i + 2; j < m; ++j) {
      if (i == 0 && j + 1 == m) continue;
      const Eigen::Vector2d &c = q[j], &d = q[(j + 1) % m];
      if (c.cwiseMax(d).x() < lo.x() || c.cwiseMin(d).x() > hi.x() || c.cwiseMax(d).y() < lo.y() ||
          c.cwiseMin(d).y() > hi.y())
        continue;
      if (segments_cross(a, b, c, d)) return true;
    }
  }
  return false;
}

// The stretches of the line through o along l that lie inside the closed planar polygon
// (whose plane holds the line; across: the unit vector in that plane across the line).
std::vector<std::pair<double, double>> inside_on_line(const std::vector<V>& p, const V& o, const V& l, const V& across) {
  std::vector<double> t;
  for (size_t k = 0; k < p.size(); ++k) {
    const V& a = p[k];
    const V& b = p[(k + 1) % p.size()];
    const double sa = (a - o).dot(across), sb = (b - o).dot(across);
    if ((sa > 0) == (sb > 0)) continue;
    const V x = a + sa / (sa - sb) * (b - a);
    t.push_back((x - o).dot(l));
  }
  std::sort(t.begin(), t.end());
  std::vector<std::pair<double, double>> out;
  for (size_t k = 0; k + 1 < t.size(); k += 2) out.emplace_back(t[k], t[k + 1]);
  return out;
}

// Whether two sections on planes that meet cut through each other: the line where the
// planes meet runs inside both at once.
bool sections_cross(const std::vector<V>& p, const V& na, const std::vector<V>& q, const V& nb, double size) {
  const V l0 = na.cross(nb);
  if (l0.norm() < 1e-9) return false;
  const V l = l0.normalized();
  const double da = na.dot(p[0]), db = nb.dot(q[0]);
  const V o = (da * nb.cross(l0) + db * l0.cross(na)) / l0.squaredNorm();
  for (const auto& [a0, a1] : inside_on_line(p, o, l, na.cross(l)))
    for (const auto& [b0, b1] : inside_on_line(q, o, l, nb.cross(l)))
      if (std::min(a1, b1) - std::max(a0, b0) > 1e-9 * size) return true;
  return false;
}

// Refuses the loft when two neighbours lie in one plane, or when they cut through each
// other or their ruled join turns inside out or crosses itself anywhere between them.
void check_join(const Section& a, const Section& b, const V& na, const V& nb, size_t i) {
  std::vector<V> p, q;
  joined_points(a, b, p, q);
  double apart = 0, size = 0;
  for (size_t j = 0; j < p.size(); ++j) {
    apart = std::max({apart, std::fabs((q[j] - p[0]).dot(na)), std::fabs((p[j] - q[0]).dot(nb))});
    size = std::max({size, (p[j] - p[0]).norm(), (q[j] - q[0]).norm()});
  }
  const std::string first = std::to_string(i + 1), second = std::to_string(i + 2);
  if (apart <= 1e-9 * size) throw LoftRefusal(msg::kLoftSectionsInOnePlane(first, second));
  const std::string crossing = msg::kLoftSectionsCross(first, second);
  if (sections_cross(p, na, q, nb, size)) throw LoftRefusal(crossing);
  for (int k = 1; k < 8; ++k) {
    const double l = k / 8.0;
    std::vector<V> c(p.size());
    for (size_t j = 0; j < p.size(); ++j) c[j] = (1 - l) * p[j] + l * q[j];
    const V n = ((1 - l) * na + l * nb).normalized();
    if (folded(c, n)) throw LoftRefusal(crossing);
  }
}

bool chained(const Section& s, double tol) {
  if (s.empty()) return false;
  for (const SectionEdge& e : s) {
    const size_t n = e.points.size();
    if (e.kind == SectionEdge::spline ? n < 2 : n != (e.kind == SectionEdge::arc ? 3u : 2u)) return false;
  }
  for (size_t k = 0; k < s.size(); ++k)
    if (distance(s[k].points.back(), s[(k + 1) % s.size()].points.front()) > tol) return false;
  return true;
}

double extent(const std::vector<Section>& sections) {
  V lo = V::Constant(INFINITY), hi = V::Constant(-INFINITY);
  for (const Section& s : sections)
    for (const SectionEdge& e : s)
      for (const Point3& p : e.points) {
        lo = lo.cwiseMin(vec(p));
        hi = hi.cwiseMax(vec(p));
      }
  return std::isfinite(lo[0]) ? (hi - lo).norm() : 0.0;
}

}  // namespace

bool closed_section(const Section& section) { return chained(section, 1e-9 * std::max(extent({section}), 1e-300)); }

MatchedSections match_sections(const std::vector<Section>& given) {
  const double tol = 1e-9 * std::max(extent(given), 1e-300);
  Chain c;
  for (size_t i = 0; i < given.size(); ++i) {
    if (!chained(given[i], tol)) throw LoftRefusal(msg::kLoftSectionOpen(std::to_string(i + 1)));
    c.s.push_back(measure(given[i], tol));
    if (c.s.back().area.norm() <= 1e-12 * std::pow(extent({given[i]}), 2))
      throw LoftRefusal(msg::kLoftSectionNoArea(std::to_string(i + 1)));
  }
  const size_t n = c.s.size();
  while (c.ref < n && c.s[c.ref].circle) ++c.ref;
  if (c.ref == n) c.ref = 0;
  c.free.assign(n, false);
  for (size_t i = 0; i < n; ++i) c.free[i] = c.s[i].circle && i != c.ref;

  // Every section the same way round as its neighbour, from the reference outwards; then
  // each started where it lines up best with that neighbour.
  std::vector<size_t> order;
  for (size_t i = c.ref + 1; i < n; ++i) order.push_back(i);
  for (size_t i = c.ref; i-- > 0;) order.push_back(i);
  for (size_t i : order) {
    Measured& cur = c.s[i];
    const Measured& nb = c.s[c.toward_ref(i)];
    if (cur.area.dot(nb.area) < 0) cur = measure(reversed(cur.edges), tol);
    const Neighbour samples = sampled(nb, c.free[c.toward_ref(i)], cur);
    if (c.free[i]) align_circle(cur, samples);
    else cur = measure(best_start(cur, nb, c.free[c.toward_ref(i)], samples), tol);
  }

  // The maps from each section's neighbour to it, the stations, and every section cut there.
  c.maps.assign(n, Map{});
  for (size_t i : order) {
    const size_t j = c.toward_ref(i);
    if (!c.free[i] && !c.free[j]) c.maps[i] = corner_map(corner_shares(c.s[j]), corner_shares(c.s[i]));
  }
  std::vector<Station> st = stations_of(c);
  fill_gaps(c, st);

  MatchedSections out;
  for (size_t i = 0; i < n; ++i) {
    std::vector<double> f;
    for (const Station& s : st) {
      auto it = s.own.find(i);
      f.push_back(it != s.own.end() ? it->second : c.share(i, s.u));
    }
    f.front() = 0;
    out.sections.push_back(cut_at(c.s[i], c.free[i], f));
  }
  out.changed = !same_sections(out.sections, given, 1e3 * tol);
  if (!out.changed) out.sections = given;
  for (size_t i = 0; i + 1 < n; ++i) {
    const V na = measure(out.sections[i], tol).normal, nb = measure(out.sections[i + 1], tol).normal;
    check_join(out.sections[i], out.sections[i + 1], na, nb, i);
  }
  return out;
}

double loft_volume(const std::vector<Section>& matched) {
  // The closed surface of the ruled faces and the two end caps: the volume by the
  // divergence theorem, a third of the flux of x through it. Each ruled face between two
  // pairs of joined points is a bilinear patch, on which x . (x_s x x_t) is of degree two
  // in s and in t: Gauss's rule of two points each way gives its flux exactly.
  double flux = 0;
  const double g[2] = {0.5 - 0.5 / std::sqrt(3.0), 0.5 + 0.5 / std::sqrt(3.0)};
  auto patch = [&](const V& p0, const V& p1, const V& q0, const V& q1) {
    for (double s : g)
      for (double t : g) {
        const V x = (1 - t) * ((1 - s) * p0 + s * p1) + t * ((1 - s) * q0 + s * q1);
        const V xs = (1 - t) * (p1 - p0) + t * (q1 - q0);
        const V xt = (1 - s) * (q0 - p0) + s * (q1 - p1);
        flux += 0.25 * x.dot(xs.cross(xt));
      }
  };
  auto cap = [&](const std::vector<V>& p, bool forward) {
    V o = V::Zero();
    for (const V& x : p) o += x;
    o /= double(p.size());
    for (size_t j = 0; j < p.size(); ++j) {
      const V& a = p[j];
      const V& b = p[(j + 1) % p.size()];
      const double f = 0.5 * o.dot((a - o).cross(b - o));
      flux += forward ? f : -f;
    }
  };
  for (size_t i = 0; i + 1 < matched.size(); ++i) {
    std::vector<V> p, q;
    joined_points(matched[i], matched[i + 1], p, q);
    const size_t m = p.size();
    for (size_t j = 0; j < m; ++j) patch(p[j], p[(j + 1) % m], q[j], q[(j + 1) % m]);
    if (i == 0) cap(p, false);
    if (i + 2 == matched.size()) cap(q, true);
  }
  return std::fabs(flux) / 3;
}

double loft_volume_tolerance(const std::vector<Section>& matched) {
  for (const Section& s : matched)
    for (const SectionEdge& e : s)
      if (e.kind == SectionEdge::spline && e.points.size() > 4) return 0.05;
  return 0.01;
}

}  // namespace kx::geometry
