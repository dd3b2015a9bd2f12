// The automatic diameter callouts of a view: its visible circles grouped by size, the
// largest eight sizes, each called out once on the circle nearest the middle of the view,
// with the number of its circles; and the offsets that keep the automatic linear dimensions
// clear of the texts and dimensions already on the sheet.
#include <algorithm>
#include <cmath>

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
    size_t best = 0;
    double best_key = 0;
    for (size_t i = 0; i < g.centres.size(); ++i) {
      const P2 c = g.centres[i];
      const double key = sheet::norm(c - mid) + 0.001 * (c.x + c.y);
      if (i == 0 || key < best_key) best = i, best_key = key;
    }
    const P2 c = g.centres[best], away = c - mid;
    const double angle = sheet::norm(away) > 1e-9 * std::max(g.r, 1e-9)
                             ? std::atan2(away.y, away.x) * (180.0 / M_PI)
                             : 45.0 + 20.0 * static_cast<double>(k);
    out.push_back({c, g.r, g.centres.size(), angle});
  }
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
