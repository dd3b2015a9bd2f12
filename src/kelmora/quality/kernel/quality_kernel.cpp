/*
 * Rates the shape of mesh cells by a quality near 1 for the ideal shape and 0 or less for a flat
 * or inverted one, by edge ratio, and by the taper and skew of quadrilateral faces. Each measure
 * reads corners through a Corners view and writes through a Sink, so the same loops serve a whole
 * array or a slice of it. The quality and edge ratio measures run on slices in parallel, and the
 * distortion ones in a plain loop. NaN marks a value that is missing or undefined, and the
 * summaries leave it out of their figures.
 */
#include "quality_kernel.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kx::quality {

using meshkit::cross;
using meshkit::dot;
using meshkit::kInf;
using meshkit::kNaN;
using meshkit::kTiny;
using meshkit::nan_max;
using meshkit::nan_min;
using meshkit::norm;
using meshkit::V3;

// The tables below are never destroyed: a thread that still measures while the process exits
// (a daemon thread of a script) finds them as they were.
const std::vector<MeasuredType>& measured_types() {
  // The number is that of the corners, not of all nodes: tri6, quad9 and tet10 are measured by
  // their corners alone, as if their edges were straight.
  static const std::vector<MeasuredType>& table = *new std::vector<MeasuredType>{
      {"tri3", 3, Family::tri},   {"tri6", 3, Family::tri},      {"quad4", 4, Family::quad},
      {"quad9", 4, Family::quad}, {"tet4", 4, Family::tet},      {"tet10", 4, Family::tet},
      {"hex8", 8, Family::hex},   {"prism6", 6, Family::prism},  {"pyramid5", 5, Family::pyramid},
  };
  return table;
}

const MeasuredType* measured(std::string_view type_name) {
  for (const auto& t : measured_types())
    if (type_name == t.name) return &t;
  return nullptr;
}

bool family_of(std::string_view t, Family& fam) {
  // Only the first three letters count, so tri3 and tri6 give the same family. A name shorter than
  // three letters matches nothing, and fam is then left as it was.
  std::string_view p = t.substr(0, 3);
  if (p == "tri") fam = Family::tri;
  else if (p == "qua") fam = Family::quad;
  else if (p == "tet") fam = Family::tet;
  else if (p == "hex") fam = Family::hex;
  else if (p == "pri") fam = Family::prism;
  else if (p == "pyr") fam = Family::pyramid;
  else return false;
  return true;
}

const char* family_name(Family fam) {
  switch (fam) {
    case Family::tri: return "tri";
    case Family::quad: return "quad";
    case Family::tet: return "tet";
    case Family::hex: return "hex";
    case Family::prism: return "prism";
    case Family::pyramid: return "pyramid";
  }
  return "";
}

const std::vector<Edge>& edges(Family fam) {
  static const std::vector<Edge>& tri = *new std::vector<Edge>{{0, 1}, {1, 2}, {2, 0}};
  static const std::vector<Edge>& quad = *new std::vector<Edge>{{0, 1}, {1, 2}, {2, 3}, {3, 0}};
  static const std::vector<Edge>& tet = *new std::vector<Edge>{{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
  static const std::vector<Edge>& hex = *new std::vector<Edge>{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                        {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  static const std::vector<Edge>& prism = *new std::vector<Edge>{{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5},
                                          {5, 3}, {0, 3}, {1, 4}, {2, 5}};
  static const std::vector<Edge>& pyramid = *new std::vector<Edge>{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 4}, {2, 4}, {3, 4}};
  switch (fam) {
    case Family::tri: return tri;
    case Family::quad: return quad;
    case Family::tet: return tet;
    case Family::hex: return hex;
    case Family::prism: return prism;
    case Family::pyramid: return pyramid;
  }
  return tri;
}

const std::vector<Frame>& hex_frames() {
  // The order of the three neighbours matters: it makes the triple product positive at every
  // corner of a cell numbered this way. At corner 4 of a unit cube, the edges to 7, 5 and 0 run
  // along y, x and -z, which gives +1; swapping two of them would make a good cell look inverted.
  static const std::vector<Frame>& f = *new std::vector<Frame>{{0, 1, 3, 4}, {1, 2, 0, 5}, {2, 3, 1, 6}, {3, 0, 2, 7},
                                       {4, 7, 5, 0}, {5, 4, 6, 1}, {6, 5, 7, 2}, {7, 6, 4, 3}};
  return f;
}
const std::vector<Frame>& prism_frames() {
  static const std::vector<Frame>& f = *new std::vector<Frame>{{0, 1, 2, 3}, {1, 2, 0, 4}, {2, 0, 1, 5},
                                       {3, 5, 4, 0}, {4, 3, 5, 1}, {5, 4, 3, 2}};
  return f;
}
const std::vector<Frame>& pyramid_frames() {
  // The apex has no frame, because four edges meet there and a frame takes three.
  static const std::vector<Frame>& f = *new std::vector<Frame>{{0, 1, 3, 4}, {1, 2, 0, 4}, {2, 3, 1, 4}, {3, 0, 2, 4}};
  return f;
}
double ideal_hex() { return 1.0; }
// The corner value of a prism with equilateral ends and upright sides: the sine of 60 degrees,
// about 0.866.
double ideal_prism() { return std::sqrt(3.0) / 2.0; }
// The corner value of a pyramid with all edges equal. With edges of 1 the apex stands sqrt(1 -
// 1/2), about 0.707, above the square base, and that height is the triple product.
double ideal_pyramid() { return std::sqrt(2.0) / 2.0; }

namespace {
double squared_edge_sum(const Corners& x, size_t i, const std::vector<Edge>& es) {
  double L = 0.0;
  for (const auto& [a, b] : es) {
    V3 d = x.at(i, b) - x.at(i, a);
    L += dot(d, d);
  }
  return L;
}
}  // namespace

namespace {
void triangles(const Corners& x, const Sink& q) {
  // Scales the equilateral triangle to 1: with sides of 1 the area is sqrt(3)/4, so the numerator
  // is 3, as is the sum of squared edges. A right triangle with legs of 1 gets 3.464 * 0.5 / 4,
  // about 0.87. The area comes from a norm, so the result is never negative.
  const double factor = 4.0 * std::sqrt(3.0);
  const auto& es = edges(Family::tri);
  for (size_t i = 0; i < x.count; ++i) {
    V3 p0 = x.at(i, 0);
    double area = 0.5 * norm(cross(x.at(i, 1) - p0, x.at(i, 2) - p0));
    q.put(i, factor * area / nan_max(squared_edge_sum(x, i, es), kTiny));
  }
}

void tetrahedra(const Corners& x, const Sink& q) {
  const auto& es = edges(Family::tet);
  for (size_t i = 0; i < x.count; ++i) {
    V3 p0 = x.at(i, 0);
    double v = dot(x.at(i, 1) - p0, cross(x.at(i, 2) - p0, x.at(i, 3) - p0)) / 6.0;
    double L = squared_edge_sum(x, i, es);
    // The cube root squared turns a volume into a squared length, which makes the measure
    // independent of size. A regular tetrahedron with edges of 1 has 3|v| = 0.354, so c * c = 0.5
    // and 12 * 0.5 / 6 = 1. The sign is put back at the end, so an inverted cell comes out
    // negative.
    double c = std::cbrt(3.0 * std::fabs(v));
    q.put(i, 12.0 * (c * c) / nan_max(L, kTiny) * meshkit::sign(v));
  }
}

void quads(const Corners& x, const Sink& q) {
  for (size_t i = 0; i < x.count; ++i) {
    V3 p[4] = {x.at(i, 0), x.at(i, 1), x.at(i, 2), x.at(i, 3)};
    // The cross product of the diagonals gives one normal for the whole cell, even when its
    // corners are not in one plane. Each corner's sine is signed against it, so a re-entrant
    // corner is negative.
    V3 n = cross(p[2] - p[0], p[3] - p[1]);
    n = n / nan_max(norm(n), kTiny);
    double best = kInf;
    for (int c = 0; c < 4; ++c) {
      V3 e1 = p[(c + 1) % 4] - p[c];
      // (c + 3) % 4 is the corner before c without a negative remainder: 3 for corner 0. The edges
      // to the next and the previous corner give sine 1 in a rectangle and about 0.87 in a
      // parallelogram of 60 degrees.
      V3 e2 = p[(c + 3) % 4] - p[c];
      double s = dot(cross(e1, e2), n) / nan_max(norm(e1) * norm(e2), kTiny);
      best = nan_min(best, s);
    }
    q.put(i, best);
  }
}

void jacobians(const Corners& x, const Frame* frames, size_t n_frames, double ideal, const Sink& q) {
  for (size_t i = 0; i < x.count; ++i) {
    double best = kInf;
    for (size_t f = 0; f < n_frames; ++f) {
      const Frame& fr = frames[f];
      V3 pc = x.at(i, fr[0]);
      V3 e1 = x.at(i, fr[1]) - pc, e2 = x.at(i, fr[2]) - pc, e3 = x.at(i, fr[3]) - pc;
      double det = dot(e1, cross(e2, e3));
      double nrm = norm(e1) * norm(e2) * norm(e3);
      // The worst corner decides, and nan_min carries a NaN from any corner into the result.
      best = nan_min(best, det / nan_max(nrm, kTiny));
    }
    // Dividing by the ideal can lead above 1: a pyramid of height 10 on a unit square has about
    // 0.998 at each corner, hence 1.41. A Sink with cut_at_one limits that to 1.
    q.put(i, best / ideal);
  }
}

void ratios(const std::vector<Edge>& es, const Corners& x, const Sink& out) {
  for (size_t i = 0; i < x.count; ++i) {
    double longest = -kInf, shortest = kInf;
    for (const auto& [a, b] : es) {
      double len = norm(x.at(i, b) - x.at(i, a));
      longest = nan_max(longest, len);
      shortest = nan_min(shortest, len);
    }
    out.put(i, longest / nan_max(shortest, kTiny));
  }
}

// Runs one measure over slices of the cells on several threads.
template <class F>
void in_parallel(const Corners& x, const Sink& q, F&& f) {
  // Cells and results are cut at the same place, so index i means the same cell in both parts.
  // When the Sink has ids, they must differ from cell to cell, or two threads could write the same
  // value.
  meshkit::parallel_for(x.count, [&](size_t b, size_t e) { f(x.slice(b, e), q.slice(b)); });
}
}  // namespace

void triangle_measure(const Corners& x, double* q) { triangles(x, Sink{q}); }
void tetrahedron_measure(const Corners& x, double* q) { tetrahedra(x, Sink{q}); }
void quad_measure(const Corners& x, double* q) { quads(x, Sink{q}); }
void scaled_jacobian_3d(const Corners& x, const Frame* frames, size_t n_frames, double ideal, double* q) {
  jacobians(x, frames, n_frames, ideal, Sink{q});
}

void measure(Family fam, const Corners& x, const Sink& q) {
  in_parallel(x, q, [fam](const Corners& part, const Sink& to) {
    switch (fam) {
      case Family::tri: return triangles(part, to);
      case Family::tet: return tetrahedra(part, to);
      case Family::quad: return quads(part, to);
      case Family::hex: return jacobians(part, hex_frames().data(), hex_frames().size(), ideal_hex(), to);
      case Family::prism:
        return jacobians(part, prism_frames().data(), prism_frames().size(), ideal_prism(), to);
      case Family::pyramid:
        return jacobians(part, pyramid_frames().data(), pyramid_frames().size(), ideal_pyramid(), to);
    }
  });
}

void aspect_ratio(Family fam, const Corners& x, const Sink& out) {
  const auto& es = edges(fam);
  in_parallel(x, out, [&es](const Corners& part, const Sink& to) { ratios(es, part, to); });
}

namespace {

// The angle between two vectors in degrees (0 when one of them vanishes).
double angle(V3 a, V3 b) {
  const double na = norm(a), nb = norm(b);
  // Written as a negated test so that a NaN length also ends here with 0. The atan2 below stays
  // accurate near 0 and 180 degrees, where an arc cosine loses digits.
  if (!(na > 0) || !(nb > 0)) return 0.0;
  return std::atan2(norm(cross(a, b)), dot(a, b)) * (180.0 / std::numbers::pi);
}

// Taper and skew of one face, its corners in cyclic order.
void face_distortion(V3 p0, V3 p1, V3 p2, V3 p3, double& taper, double& skew) {
  // Opposite edges are taken in the same direction, so a parallelogram has taper 0.
  taper = std::max(angle(p1 - p0, p2 - p3), angle(p3 - p0, p2 - p1)) / 2;
  // The differences are twice the lines joining the midpoints of opposite edges, a factor the
  // angle does not notice. A parallelogram of 60 degrees has skew 30.
  skew = std::abs(90.0 - angle((p1 + p2) - (p0 + p3), (p2 + p3) - (p0 + p1)));
}

// Corners run round each face, as face_distortion needs, but not all faces turn outwards: the
// first two turn the same way. The angles carry no sign, so this has no effect here; do not use
// the table for outward normals.
constexpr int kHexFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

}  // namespace

void distortion(Family fam, const Corners& x, const Sink& taper, const Sink& skew) {
  for (size_t i = 0; i < x.count; ++i) {
    double t = kNaN, s = kNaN;
    if (fam == Family::quad) {
      face_distortion(x.at(i, 0), x.at(i, 1), x.at(i, 2), x.at(i, 3), t, s);
    } else if (fam == Family::hex) {
      // Must start from 0: std::max(NaN, x) returns its first argument, so the NaN would stay.
      t = s = 0;
      for (const auto& f : kHexFaces) {
        double ft, fs;
        face_distortion(x.at(i, f[0]), x.at(i, f[1]), x.at(i, f[2]), x.at(i, f[3]), ft, fs);
        t = std::max(t, ft), s = std::max(s, fs);
      }
      V3 p[8];
      for (int c = 0; c < 8; ++c) p[c] = x.at(i, c);
      // Each axis is the sum of the four corners on one side minus that on the opposite side, four
      // times the line between the two face centres. Only its direction is used.
      const V3 a = (p[1] + p[2] + p[5] + p[6]) - (p[0] + p[3] + p[4] + p[7]);
      const V3 b = (p[2] + p[3] + p[6] + p[7]) - (p[0] + p[1] + p[4] + p[5]);
      const V3 c = (p[4] + p[5] + p[6] + p[7]) - (p[0] + p[1] + p[2] + p[3]);
      s = std::max({s, std::abs(90.0 - angle(a, b)), std::abs(90.0 - angle(b, c)), std::abs(90.0 - angle(a, c))});
    }
    taper.put(i, t);
    skew.put(i, s);
  }
}

bool distortion_limits(std::string_view t, DistortionLimits& lim) {
  if (t == "quad4" || t == "hex8") lim = {5.0, 30.0};
  else if (t == "quad9") lim = {65.0, 50.0};
  else return false;
  return true;
}

namespace {

// What a taper does to a first-order cell grows with the cell's length across the tapered
// pair of edges over their own length: MacNeal's beam of six quad4 trapezoids (length over
// height 5) bends 0.94 / 0.88 / 0.82 of the reference at 2 / 3 / 4 degrees, of twelve (2.5)
// 0.90 at 5, of thirty (1) 0.91 at 12. The answer stays within 10 % while tan(taper) times
// that ratio stays below kTaperBending.
constexpr double kTaperBending = 0.22;

// The ratio of the largest taper of a face's two pairs of opposite edges to the taper that
// pair bears (above 1: the face spoils the bending); the pair's own bearable taper too.
double face_taper_use(V3 p0, V3 p1, V3 p2, V3 p3, double& bearable) {
  const V3 e[4] = {p1 - p0, p2 - p1, p2 - p3, p3 - p0};  // e0 opposite e2, e1 opposite e3
  double use = 0;
  bearable = 90;
  for (int k = 0; k < 2; ++k) {
    // For k = 0 the pair is e1 and e3 with e0 and e2 across it; for k = 1 the two pairs change
    // places.
    const V3 a = e[k == 0 ? 1 : 0], b = e[k == 0 ? 3 : 2];    // the pair whose angle is the taper
    const V3 c = e[k == 0 ? 0 : 1], d = e[k == 0 ? 2 : 3];    // the pair across it
    const double taper = angle(a, b) / 2, own = 0.5 * (norm(a) + norm(b)), across = 0.5 * (norm(c) + norm(d));
    // On a face where the pair is 1 long and the distance across is 2, the limit is atan(0.22 * 1
    // / 2), about 6.3 degrees, so a taper of 3.15 counts as a use of 0.5. A pair of no length gets
    // 90 and no division takes place.
    const double limit = own > 0 ? std::atan2(kTaperBending * own, across) * (180.0 / std::numbers::pi) : 90.0;
    bearable = std::min(bearable, limit);
    if (limit > 0) use = std::max(use, taper / limit);
  }
  return use;
}

}  // namespace

void taper_limit(Family fam, std::string_view type, const Corners& x, const Sink& out) {
  DistortionLimits lim;
  // For a type without limits out is left untouched, so the caller has to fill it beforehand if it
  // reads it.
  if (!distortion_limits(type, lim)) return;
  const bool first_order = type == "quad4" || type == "hex8";
  for (size_t i = 0; i < x.count; ++i) {
    if (!first_order) {
      out.put(i, lim.taper);
      continue;
    }
    // The cell's taper (its largest) measured against the pair that is nearest its limit, so
    // that the taper passes the limit exactly when some pair passes the one it bears.
    double use = 0, bearable = 90, taper = 0;
    auto face = [&](V3 p0, V3 p1, V3 p2, V3 p3) {
      double b, t, sk;
      use = std::max(use, face_taper_use(p0, p1, p2, p3, b));
      bearable = std::min(bearable, b);
      face_distortion(p0, p1, p2, p3, t, sk);
      taper = std::max(taper, t);
    };
    // fam must be the family of type: whatever is not a quad is read here as a hexahedron with
    // eight corners.
    if (fam == Family::quad) face(x.at(i, 0), x.at(i, 1), x.at(i, 2), x.at(i, 3));
    else
      for (const auto& f : kHexFaces) face(x.at(i, f[0]), x.at(i, f[1]), x.at(i, f[2]), x.at(i, f[3]));
    // Say one pair tapers by 6 degrees and bears 12, and another tapers by 4 and bears 2.5. Then
    // use is 1.6 and taper is 6, so the limit is 3.75, which 6 exceeds just as 4 exceeds 2.5.
    // Without any taper there is no ratio to divide by, and the smallest bearable taper is given.
    out.put(i, use > 0 ? taper / use : bearable);
  }
}

void summarize_distortion(Summary& s, const double* taper, const double* skew, const double* taper_limit,
                          const double* skew_limit, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // The maximum stays NaN until the first number arrives. Values already in s are kept, so calls
    // for several element types can add to one summary.
    if (!std::isnan(taper[i])) s.max_taper = std::isnan(s.max_taper) ? taper[i] : std::fmax(s.max_taper, taper[i]);
    if (!std::isnan(skew[i])) s.max_skew = std::isnan(s.max_skew) ? skew[i] : std::fmax(s.max_skew, skew[i]);
    // Comparisons with NaN are false, so a cell without a value or a limit is not counted; one
    // beyond both limits counts once.
    if (taper[i] > taper_limit[i] || skew[i] > skew_limit[i]) ++s.distorted_cells;
  }
}

Summary summarize(const double* q, const double* ar, size_t n, double poor) {
  Summary s{kNaN, kNaN, kNaN, 0, 0};
  std::vector<double> good;
  good.reserve(n);
  // Unmeasured cells are dropped before the mean is taken, so they do not count in its divisor.
  // With no measured cell, the minimum and mean stay NaN and the counts 0.
  for (size_t i = 0; i < n; ++i)
    if (!std::isnan(q[i])) good.push_back(q[i]);
  if (!good.empty()) {
    double lo = good[0];
    for (double v : good) {
      lo = v < lo ? v : lo;
      // The two counts overlap. For qualities 0.2, NaN, 0.6 and -0.1 with poor = 0.3, two cells
      // are poor, one of these is also inverted, the minimum is -0.1 and the mean 0.7 / 3. A flat
      // cell with quality 0 counts as inverted.
      if (v < poor) ++s.poor_cells;
      if (v <= 0.0) ++s.inverted_cells;
    }
    s.min_quality = lo;
    s.mean_quality = kx::parity::numpy_sum(good.data(), good.size()) / static_cast<double>(good.size());
  }
  for (size_t i = 0; i < n; ++i)
    if (!std::isnan(ar[i])) s.max_aspect_ratio = std::isnan(s.max_aspect_ratio) ? ar[i] : std::fmax(s.max_aspect_ratio, ar[i]);
  return s;
}

}  // namespace kx::quality
