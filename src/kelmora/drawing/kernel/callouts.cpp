// The automatic diameter callouts of a view: its visible circles grouped by size, the
// largest eight sizes, each called out once on the circle nearest the middle of the view,
// with the number of its circles; where a hole's callout goes, clear of what the sheet
// holds; and the offsets that keep the automatic linear dimensions
// clear of the texts and dimensions already on the sheet.
#include <algorithm>
#include <cmath>
#include <optional>

#include "layout_kernel.hpp"

namespace kx::drawing::layout {

std::vector<Callout> diameter_callouts(const std::vector<CircleIn>& circles, P2 mid) {
  struct Group {
    double r;
    std::vector<P2> centres;
  };
  std::vector<Group> groups;
  for (const CircleIn& c : circles) {
    if (!c.visible) continue;
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const Group& g) { return std::fabs(g.r - c.r) <= 0.002 * std::max(c.r, 1e-12); });
    if (g == groups.end()) {
      groups.push_back({c.r, {c.centre}});
      continue;
    }
    const bool seen = std::any_of(g->centres.begin(), g->centres.end(),
                                  [&](P2 q) { return sheet::norm(q - c.centre) < 1e-9; });
    if (!seen) g->centres.push_back(c.centre);
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.r > b.r; });
  if (groups.size() > 8) groups.resize(8);
  std::vector<Callout> out;
  for (size_t k = 0; k < groups.size(); ++k) {
    const Group& g = groups[k];
    const size_t best = representative(g.centres, mid);
    out.push_back({g.centres[best], g.r, g.centres.size(), leader_angle(g.centres[best], mid, g.r, k)});
  }
  return out;
}

size_t representative(const std::vector<P2>& centres, P2 mid) {
  size_t best = 0;
  double best_key = 0;
  for (size_t i = 0; i < centres.size(); ++i) {
    const P2 c = centres[i];
    const double key = sheet::norm(c - mid) + 0.001 * (c.x + c.y);
    if (i == 0 || key < best_key) best = i, best_key = key;
  }
  return best;
}

double leader_angle(P2 c, P2 mid, double r, size_t rank) {
  const P2 away = c - mid;
  return sheet::norm(away) > 1e-9 * std::max(r, 1e-9) ? std::atan2(away.y, away.x) * (180.0 / M_PI)
                                                       : 45.0 + 20.0 * static_cast<double>(rank);
}

namespace {

// Whether the segment a-b meets the box (edges included).
bool segment_meets_box(double ax, double ay, double bx, double by, const Box& b) {
  double t0 = 0, t1 = 1;
  const double dx = bx - ax, dy = by - ay;
  const double p[4] = {-dx, dx, -dy, dy}, q[4] = {ax - b.x0, b.x1 - ax, ay - b.y0, b.y1 - ay};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

bool segments_cross(double ax, double ay, double bx, double by, const std::array<double, 4>& s) {
  auto side = [](double px, double py, double qx, double qy, double rx, double ry) {
    return (qx - px) * (ry - py) - (qy - py) * (rx - px);
  };
  const double d1 = side(ax, ay, bx, by, s[0], s[1]), d2 = side(ax, ay, bx, by, s[2], s[3]);
  const double d3 = side(s[0], s[1], s[2], s[3], ax, ay), d4 = side(s[0], s[1], s[2], s[3], bx, by);
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 && d4 != 0;
}

}  // namespace

double along_length(P2 a, P2 b, const std::vector<std::array<double, 4>>& segments, double near) {
  const double L = sheet::norm(b - a);
  if (!(L > 0)) return 0.0;
  const P2 u = (b - a) * (1 / L);
  constexpr double kParallel = 0.17;  // sine of the largest angle between them (10 degrees)
  std::vector<std::pair<double, double>> spans;
  for (const auto& s : segments) {
    const P2 p = {s[0], s[1]}, q = {s[2], s[3]};
    const double ls = sheet::norm(q - p);
    if (!(ls > 0)) continue;
    const P2 v = (q - p) * (1 / ls);
    if (std::fabs(u.x * v.y - u.y * v.x) > kParallel) continue;
    // Along the leader (t) and off it (o) at the segment's ends; both run linearly along it.
    auto t_of = [&](P2 r) { return u.x * (r.x - a.x) + u.y * (r.y - a.y); };
    auto o_of = [&](P2 r) { return u.x * (r.y - a.y) - u.y * (r.x - a.x); };
    const double tp = t_of(p), tq = t_of(q), op = o_of(p), oq = o_of(q);
    // The stretch of the segment (0..1 from p to q) within `near` of the leader's line and
    // beside the leader itself.
    double lo = 0, hi = 1;
    auto keep = [&](double f0, double f1, double bound) {  // f(x) = f0 + (f1 - f0) x <= bound
      const double df = f1 - f0;
      if (std::fabs(df) < 1e-15) {
        if (f0 > bound) lo = 1, hi = 0;
        return;
      }
      const double x = (bound - f0) / df;
      if (df > 0) hi = std::min(hi, x);
      else lo = std::max(lo, x);
    };
    keep(op, oq, near);
    keep(-op, -oq, near);
    keep(-tp, -tq, 0.0);
    keep(tp, tq, L);
    if (hi <= lo) continue;
    const double t0 = tp + (tq - tp) * lo, t1 = tp + (tq - tp) * hi;
    spans.push_back({std::min(t0, t1), std::max(t0, t1)});
  }
  std::sort(spans.begin(), spans.end());
  double total = 0, from = 0, to = -1;
  for (const auto& [t0, t1] : spans) {
    if (t0 > to) {
      if (to > from) total += to - from;
      from = t0, to = t1;
    } else {
      to = std::max(to, t1);
    }
  }
  if (to > from) total += to - from;
  return total;
}

bool box_clear(const Box& b, const std::vector<Box>& taken, const std::vector<std::array<double, 4>>& segments,
               const Box& frame) {
  if (b.x0 < frame.x0 || b.y0 < frame.y0 || b.x1 > frame.x1 || b.y1 > frame.y1) return false;
  for (const Box& t : taken)
    if (sheet::boxes_overlap(b, t)) return false;
  for (const auto& s : segments)
    if (segment_meets_box(s[0], s[1], s[2], s[3], b)) return false;
  return true;
}

P2 letter_place(const Box& outline, double w, double text_h, const std::vector<Box>& taken,
                const std::vector<std::array<double, 4>>& segments, const Box& frame) {
  constexpr double kOff = 2.5, kMargin = 0.5;
  constexpr int kRings = 4;
  static const std::vector<std::array<double, 4>> no_lines;
  const P2 first = {outline.x1 + kOff, outline.y1 + kOff};
  for (const auto* lines : {&segments, &no_lines})
    for (int ring = 0; ring < kRings; ++ring) {
      const double d = kOff + ring * text_h;
      for (const P2 at : {P2{outline.x1 + d, outline.y1 + d}, P2{outline.x0 - d, outline.y1 + d},
                          P2{outline.x1 + d, outline.y0 - d}, P2{outline.x0 - d, outline.y0 - d}})
        if (box_clear(text_extent(at, w, text_h, 0.0, sheet::Align::Center, kMargin), taken, *lines, frame)) return at;
    }
  return first;
}

HoleCallout hole_callout(P2 c, double r, double label_w, double angle, double text_h, const std::vector<Box>& taken,
                         const std::vector<std::array<double, 4>>& segments, const Box& view, const Box& frame,
                         const std::vector<std::array<double, 3>>& holes) {
  using Cand = sheet::LeaderPlace;
  auto make = [&](double turn, double knee_len) { return sheet::leader_place(c, r, label_w, angle + turn, knee_len, text_h); };
  // How far along u the tip must go to leave the view's box.
  auto exit_len = [&](P2 tip, P2 u) {
    double t = 0;
    if (u.x > 1e-12) t = std::max(t, (view.x1 - tip.x) / u.x);
    if (u.x < -1e-12) t = std::max(t, (view.x0 - tip.x) / u.x);
    if (u.y > 1e-12) t = std::max(t, (view.y1 - tip.y) / u.y);
    if (u.y < -1e-12) t = std::max(t, (view.y0 - tip.y) / u.y);
    return t;
  };
  // Strict: nor may the leader run through a text or a dimension (where it can keep clear).
  auto clear = [&](const Cand& k, bool strict) {
    const Box b = {k.box.x0 - 0.5, k.box.y0 - 0.5, k.box.x1 + 0.5, k.box.y1 + 0.5};
    // The label stands outside the view's outline, whatever else the sheet holds: over the
    // part it reads as a note on its face.
    if (sheet::boxes_overlap(k.box, view)) return false;
    if (!box_clear(b, {}, segments, frame)) return false;
    // A text beside it on its line keeps a word space from it (0.6 of the lettering height),
    // so that it is not read on as part of it (a cutting line's letter after a hole's depth).
    const double word = std::max(0.6 * text_h - 1.0, 0.0);
    const Box spaced = {b.x0 - word, b.y0, b.x1 + word, b.y1};
    for (const Box& t : taken)
      if (sheet::boxes_overlap(spaced, t)) return false;
    if (strict) {
      for (const Box& t : taken)
        if (segment_meets_box(k.tip.x, k.tip.y, k.knee.x, k.knee.y, t) ||
            segment_meets_box(k.knee.x, k.knee.y, k.shoulder.x, k.shoulder.y, t))
          return false;
      // Nor through another hole (its circle, not only its rim). A circle round this hole
      // (its counterbore, the boss it goes through, concentric or not) is no other hole:
      // every leader starts inside it.
      for (const auto& h : holes) {
        const P2 o = {h[0], h[1]};
        if (sheet::norm(o - c) < h[2] || sheet::norm(o - c) < 1e-9) continue;
        for (const auto& [a, b] : {std::pair{k.tip, k.knee}, std::pair{k.knee, k.shoulder}}) {
          const P2 d = b - a;
          const double L2 = d.x * d.x + d.y * d.y;
          const double t = L2 > 0 ? std::clamp(((o.x - a.x) * d.x + (o.y - a.y) * d.y) / L2, 0.0, 1.0) : 0.0;
          if (sheet::norm(a + d * t - o) < h[2]) return false;
        }
      }
    }
    for (const auto& s : segments)
      if (segments_cross(k.knee.x, k.knee.y, k.shoulder.x, k.shoulder.y, s)) return false;
    // A leader may cross lines, but not run along one (a row of holes' centre line, a
    // cutting line drawn in pieces between them, another hole's centre line) for half its
    // length or 6 mm (its own hole's centre line runs out 3 mm past the circle).
    return along_length(k.tip, k.knee, segments, 0.7) < std::min(0.5 * sheet::norm(k.knee - k.tip), 6.0);
  };
  static const double turns[] = {0, 20, -20, 40, -40, 60, -60, 90, -90, 135, -135, 180};
  std::optional<Cand> taken_c;
  for (int pass = 0; pass < 2 && !taken_c; ++pass)
  for (int stage = 0; stage < 6 && !taken_c; ++stage)
    for (double turn : turns) {
      double len = stage == 0 ? 8 : stage == 1 ? 16 : stage == 2 ? 26 : 0;
      if (stage >= 3) {
        const double a = (angle + turn) * M_PI / 180.0;
        const P2 u = {std::cos(a), std::sin(a)};
        len = exit_len(c + u * r, u) + 4 + 10 * (stage - 3);
        if (len <= 26) continue;
      }
      Cand k = make(turn, len);
      if (clear(k, pass == 0)) {
        taken_c = k;
        break;
      }
    }
  HoleCallout out;
  out.clear = taken_c.has_value();
  const Cand k = taken_c ? *taken_c : make(0, 8);
  if (taken_c) {
    auto seg_box = [](P2 a, P2 b) {
      return Box{std::min(a.x, b.x) - 0.5, std::min(a.y, b.y) - 0.5, std::max(a.x, b.x) + 0.5, std::max(a.y, b.y) + 0.5};
    };
    out.record = {k.box, seg_box(k.tip, k.knee), seg_box(k.knee, k.shoulder)};
  }
  out.leader = {{k.tip.x, k.tip.y, k.knee.x, k.knee.y}, {k.knee.x, k.knee.y, k.shoulder.x, k.shoulder.y}};
  out.items = sheet::leader_items(k, text_h);
  return out;
}

Box text_extent(P2 at, double w, double h, double angle, sheet::Align align, double margin) {
  const auto corners = sheet::text_box(at, w, h, angle, align);
  Box b = {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const P2& c : corners) b = {std::min(b.x0, c.x), std::min(b.y0, c.y), std::max(b.x1, c.x), std::max(b.y1, c.y)};
  return {b.x0 - margin, b.y0 - margin, b.x1 + margin, b.y1 + margin};
}

Box linear_footprint(P2 p1, P2 p2, sheet::Dir dir, double offset, double w, double text_h) {
  const sheet::Linear d = sheet::linear_dimension(p1, p2, dir, offset, text_h);
  const std::vector<P2>& line = d.items.lines.back().pts;  // the dimension line, drawn last
  Box b = text_extent(d.mid, w, text_h, d.angle, sheet::Align::Center);
  for (const P2& q : line) b = {std::min(b.x0, q.x), std::min(b.y0, q.y), std::max(b.x1, q.x), std::max(b.y1, q.y)};
  return b;
}

double clear_offset(P2 p1, P2 p2, sheet::Dir dir, double offset, double w, double text_h, const std::vector<Box>& taken,
                    double step, int tries) {
  const double out = offset >= 0 ? step : -step;
  double at = offset;
  for (int k = 0; k <= tries; ++k) {
    at = offset + k * out;
    const Box b = linear_footprint(p1, p2, dir, at, w, text_h);
    if (std::none_of(taken.begin(), taken.end(), [&](const Box& t) { return sheet::boxes_overlap(b, t); })) break;
  }
  return at;
}

}  // namespace kx::drawing::layout
