// Segments of a chain moved sideways and re-joined: chain offsets with sharp corners,
// reversed chains, enclosed areas and walls along open chains.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "kx_messages.hpp"
#include "kx_parity.hpp"
#include "sketchops.hpp"

namespace kx::sketch {

namespace {

// Moves the segments of a chain sideways, a positive distance going to the left of travel, and
// joins them again with sharp corners. offset_segments shifts each piece on its own with
// offset_seg, moves the ends that no longer meet to where intersect_carriers finds the extended
// pieces crossing, and refuses a result in which a piece has turned round. thicken builds a wall
// from two such offsets, the second one run backwards through reversed_segments.
constexpr double kPi = std::numbers::pi;

// Start point and unit direction of a line segment.
void line_of(const Segment& g, Pt& p, Pt& d) {
  p = seg_start(g);
  const Pt q = seg_end(g);
  const Pt e = q - p;
  const double len = norm(e);
  d = {e.u / len, e.v / len};
}

Pt midpoint(Pt a, Pt b) { return 0.5 * (a + b); }

}  // namespace

// 1 for counter-clockwise, -1 for clockwise. The sign of the cross product tells this only for
// arcs shorter than a half turn.
int seg_dir(const Segment& g) { return cross(g.a - g.c, g.b - g.c) > 0 ? 1 : -1; }

Segment offset_seg(const Segment& g, double s) {
  Segment out = g;
  switch (g.kind) {
    case SegKind::Line: {
      const Pt e = g.b - g.a;
      const double len = norm(e);
      const Pt d{e.u / len, e.v / len};
      const Pt nl{-d.v, d.u};
      out.a = g.a + s * nl;
      out.b = g.b + s * nl;
      return out;
    }
    case SegKind::Arc: {
      const double r = norm(g.a - g.c);
      // The left of a counter-clockwise arc is its inner side, so a positive s shrinks it and
      // widens a clockwise one: r = 5 and s = 1 give 4 or 6.
      const double r2 = r - s * seg_dir(g);
      if (r2 <= 1e-12 * std::max(r, 1e-300))
        throw std::invalid_argument("the offset is larger than the radius of an arc in the contour");
      const Pt da = g.a - g.c, db = g.b - g.c;
      out.a = g.c + Pt{da.u * r2 / r, da.v * r2 / r};
      out.b = g.c + Pt{db.u * r2 / r, db.v * r2 / r};
      return out;
    }
    case SegKind::Circle: {
      // A circle has no direction of its own and counts as counter-clockwise: a positive s shrinks
      // it.
      const double r2 = g.r - s;
      if (r2 <= 0) throw std::invalid_argument("the offset is larger than the radius of a circle in the contour");
      out.r = r2;
      return out;
    }
    default:
      throw std::invalid_argument(msg::kSplinesNotOffset());
  }
}

Pt seg_start(const Segment& g) {
  if (g.kind == SegKind::Spline) return g.pts.empty() ? Pt{} : g.pts.front();
  return g.a;
}

Pt seg_end(const Segment& g) {
  if (g.kind == SegKind::Spline) return g.pts.empty() ? Pt{} : g.pts.back();
  return g.b;
}

// Treats the segments as endless lines and full circles, so the result may lie outside both. Where
// there are two solutions, the one closer to near wins.
Pt intersect_carriers(const Segment& s1, const Segment& s2, Pt near) {
  const bool l1 = s1.kind == SegKind::Line, l2 = s2.kind == SegKind::Line;
  Pt cand[2];
  if (l1 && l2) {
    Pt p, d, q, e;
    line_of(s1, p, d);
    line_of(s2, q, e);
    const double den = cross(d, e);
    // Parallel lines have no single crossing; halfway between the loose ends is used.
    if (std::fabs(den) < 1e-12) return midpoint(seg_end(s1), seg_start(s2));
    const double t = cross(q - p, e) / den;
    return p + t * d;
  }
  if (l1 || l2) {
    const Segment& line = l1 ? s1 : s2;
    const Segment& arc = l1 ? s2 : s1;
    Pt p, d;
    line_of(line, p, d);
    const Pt c = arc.c;
    const double r = norm(seg_start(arc) - c);
    const Pt f = p - c;
    const double b = 2 * dot(f, d);
    const double k = dot(f, f) - r * r;
    // d has length 1, so the quadratic's leading factor is 1. If the line misses the circle, the
    // zero floor yields the line's point closest to the centre.
    const double disc = std::max(0.0, b * b - 4 * k);
    const double x0 = -b - std::sqrt(disc), x1 = -b + std::sqrt(disc);
    cand[0] = p + Pt{d.u * x0 / 2, d.v * x0 / 2};
    cand[1] = p + Pt{d.u * x1 / 2, d.v * x1 / 2};
  } else {
    const Pt c1 = s1.c, c2 = s2.c;
    const double r1 = norm(seg_start(s1) - c1), r2 = norm(seg_start(s2) - c2);
    const Pt dv = c2 - c1;
    const double dist = norm(dv);
    if (dist < 1e-15) return midpoint(seg_end(s1), seg_start(s2));
    // a is the distance from c1 along the line of centres to the common chord, h half that chord:
    // radii 5 and 5 at distance 8 give a = 4, h = 3.
    const double a = (r1 * r1 - r2 * r2 + dist * dist) / (2 * dist);
    const double h = std::sqrt(std::max(0.0, r1 * r1 - a * a));
    const Pt mid = c1 + Pt{a * dv.u / dist, a * dv.v / dist};
    const Pt perp{-dv.v / dist, dv.u / dist};
    cand[0] = mid + h * perp;
    cand[1] = mid - h * perp;
  }
  return norm(cand[1] - near) < norm(cand[0] - near) ? cand[1] : cand[0];
}

Segment with_ends(const Segment& g, Pt a, Pt b) {
  Segment out;
  // Whatever is not a line becomes an arc about the same centre; the radius follows from the new
  // ends.
  out.kind = g.kind == SegKind::Line ? SegKind::Line : SegKind::Arc;
  out.a = a;
  out.b = b;
  out.c = g.c;
  return out;
}

SegChain offset_segments(const SegChain& segs, double s, bool closed) {
  if (segs.size() == 1 && segs[0].kind == SegKind::Circle) return {offset_seg(segs[0], s)};
  SegChain pieces;
  pieces.reserve(segs.size());
  for (const Segment& g : segs) pieces.push_back(offset_seg(g, s));
  const size_t n = pieces.size();
  std::vector<Pt> starts(n), ends(n);
  for (size_t k = 0; k < n; ++k) {
    starts[k] = seg_start(pieces[k]);
    ends[k] = seg_end(pieces[k]);
  }
  const size_t joints = n == 0 ? 0 : (closed ? n : n - 1);
  for (size_t i = 0; i < joints; ++i) {
    const size_t j = (i + 1) % n;
    const Pt e = ends[i];
    // Smooth joints still meet after the shift and are left alone, as nearly parallel carriers
    // would give a poor crossing.
    if (norm(e - starts[j]) <= 1e-9 * (1 + std::fabs(s) + norm(e))) continue;
    const Pt p = seg_end(segs[i]);
    const Pt near = p + 0.5 * ((ends[i] - p) + (starts[j] - p));
    // The untouched pieces are intersected, so the order of the joints does not matter. With s =
    // 1, (0,0)-(4,0)-(4,4) becomes lines at v = 1 and u = 3, meeting at (3, 1).
    const Pt v = intersect_carriers(pieces[i], pieces[j], near);
    ends[i] = v;
    starts[j] = v;
  }
  SegChain out;
  out.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    const Segment& g0 = segs[k];
    const Segment g = with_ends(pieces[k], starts[k], ends[k]);
    if (pieces[k].kind == SegKind::Line) {
      // A side cut back past its own length points the other way: a counter-clockwise square of
      // side 4 offset by 3 would have its bottom side run from u = 3 to u = 1.
      if (dot(g.b - g.a, seg_end(g0) - seg_start(g0)) <= 0)
        throw std::invalid_argument("the offset is too large for this contour (a side vanishes)");
    } else if (seg_dir(g) != seg_dir(g0) && norm(g.a - g.b) > 1e-12) {
      throw std::invalid_argument("the offset is too large for this contour (an arc vanishes)");
    }
    out.push_back(g);
  }
  return out;
}

SegChain reversed_segments(const SegChain& segs) {
  SegChain out(segs.rbegin(), segs.rend());
  for (Segment& g : out) {
    if (g.kind == SegKind::Line || g.kind == SegKind::Arc) std::swap(g.a, g.b);
    else if (g.kind == SegKind::Spline) std::reverse(g.pts.begin(), g.pts.end());
  }
  return out;
}

double chain_area(const SegChain& segs) {
  Poly verts;
  for (const Segment& g : segs) {
    switch (g.kind) {
      case SegKind::Circle:
        // A circle ends the sum at once, always with a positive area; other chains get the sign of
        // their direction.
        return kPi * g.r * g.r;
      case SegKind::Arc: {
        const double r = norm(g.a - g.c);
        const double t0 = std::atan2(g.a.v - g.c.v, g.a.u - g.c.u);
        const double t1 = std::atan2(g.b.v - g.c.v, g.b.u - g.c.u);
        const double d = parity::floor_mod(t1 - t0 + kPi, 2 * kPi) - kPi;
        // Eight points from the start of the arc, its end left to the next segment. The area is
        // that of the inscribed polygon, slightly off the true one.
        for (int k = 0; k < 8; ++k) {
          const double t = t0 + d * (k * 0.125);
          verts.push_back({g.c.u + r * std::cos(t), g.c.v + r * std::sin(t)});
        }
        break;
      }
      case SegKind::Spline:
        // The polygon through the points the spline passes (its last point starts the next).
        if (!g.pts.empty()) verts.insert(verts.end(), g.pts.begin(), g.pts.end() - 1);
        break;
      default:
        verts.push_back(g.a);
    }
  }
  return signed_area(verts);
}

SegChain thicken(const SegChain& segs, double t, WallSide side) {
  if (segs.empty()) return {};
  double a = 0.0, b = 0.0;
  if (side == WallSide::Both) {
    a = t / 2;
    b = (-t) / 2;
  } else if (side == WallSide::Left) {
    a = t;
  } else {
    b = -t;
  }
  // A side that stays in place uses the chain itself, which skips the offset and its checks.
  const SegChain left = a != 0.0 ? offset_segments(segs, a, false) : segs;
  const SegChain right = b != 0.0 ? offset_segments(segs, b, false) : segs;
  SegChain loop = left;
  Segment cap;
  cap.a = seg_end(left.back());
  cap.b = seg_end(right.back());
  loop.push_back(cap);
  // Left side forwards, cap, right side backwards, cap: (0,0)-(4,0) with t = 2 on both sides runs
  // (0,1), (4,1), (4,-1), (0,-1), clockwise.
  for (const Segment& g : reversed_segments(right)) loop.push_back(g);
  cap.a = seg_start(right.front());
  cap.b = seg_start(left.front());
  loop.push_back(cap);
  return loop;
}

}  // namespace kx::sketch
