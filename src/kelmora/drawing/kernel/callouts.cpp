// The automatic diameter callouts of a view: its visible circles grouped by size, the
// largest eight sizes, each called out once on the circle nearest the middle of the view,
// with the number of its circles.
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

}  // namespace kx::drawing::layout
