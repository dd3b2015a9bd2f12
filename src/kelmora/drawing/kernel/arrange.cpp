// The arrangement of a drawing's views at one scale: the block of front, top and right views
// in first- or third-angle projection, the shelf under the block and the columns beside it,
// the automatic main scale, the detail scales and where the arrangement lands on the paper.
#include <algorithm>
#include <cmath>

#include "layout_kernel.hpp"

namespace kx::drawing::layout {

Arrangement arrange(const ArrangeInput& in, double f) {
  const double gap = in.gap;
  const double cross_w = (in.fr.w + in.rt.w) * f + (in.rt.present() ? gap : 0.0);
  const double cross_h = (in.fr.h + in.tp.h) * f + (in.tp.present() ? gap : 0.0);
  const double shelf_y = cross_h > 0 ? cross_h + gap : 0.0;
  const double shelf_h = in.col_limit - shelf_y;
  Arrangement a;
  double sx = 0.0, shelf_bottom = 0.0;
  std::vector<size_t> rest;
  for (size_t i = 0; i < in.extra.size(); ++i) {
    const double w = in.extra[i].w * f, h = in.extra[i].h * f;
    if (cross_w > 0 && h <= shelf_h && sx + w <= cross_w) {
      const P2 at = {sx + w / 2, shelf_y + h / 2};
      a.out.push_back({i, at});
      shelf_bottom = std::max(shelf_bottom, at.y + in.extra[i].h * f / 2);
      sx += w + gap;
    } else {
      rest.push_back(i);
    }
  }
  // Columns beside the block: a view that would take a column past col_limit opens the next.
  std::vector<std::vector<size_t>> cols;
  double h = 0.0;
  for (size_t i : rest) {
    const double eh = in.extra[i].h * f;
    if (!cols.empty() && h + eh > in.col_limit) {
      cols.push_back({i});
      h = eh + gap;
    } else {
      if (cols.empty()) cols.emplace_back();
      cols.back().push_back(i);
      h += eh + gap;
    }
  }
  double x = cross_w > 0 ? cross_w + gap : 0.0;
  a.height = std::max(cross_h, shelf_bottom);
  for (const auto& col : cols) {
    double cw = 0.0;
    for (size_t k = 0; k < col.size(); ++k) cw = k == 0 ? in.extra[col[k]].w * f : std::max(cw, in.extra[col[k]].w * f);
    double y = 0.0;
    for (size_t i : col) {
      const double eh = in.extra[i].h * f;
      a.out.push_back({i, {x + cw / 2, y + eh / 2}});
      y += eh + gap;
    }
    a.height = std::max(a.height, y - gap);
    x += cw + gap;
  }
  a.width = cols.empty() ? cross_w : std::max(cross_w, x - gap);
  return a;
}

size_t auto_scale(const ArrangeInput& in, const std::vector<Scale>& scales, double room_w, double room_h) {
  for (size_t i = 0; i < scales.size(); ++i) {
    const Arrangement a = arrange(in, static_cast<double>(scales[i][0]) / static_cast<double>(scales[i][1]));
    if (a.width <= room_w && a.height <= room_h - 30) return i;
  }
  return scales.empty() ? 0 : scales.size() - 1;
}

size_t nearest_scale(const std::vector<Scale>& scales, double ratio) {
  if (!(ratio > 0) && !std::isnan(ratio)) throw std::domain_error("math domain error");
  const double target = std::log(ratio);
  size_t best = 0;
  double best_d = 0;
  for (size_t i = 0; i < scales.size(); ++i) {
    const double d = std::fabs(std::log(static_cast<double>(scales[i][0]) / static_cast<double>(scales[i][1])) - target);
    if (i == 0 || d < best_d) best = i, best_d = d;
  }
  return best;
}

BlockCentres block_centres(const ArrangeInput& in, const Room& room, double fm, bool first, P2 tot) {
  BlockCentres c;
  const double gap = room.gap;
  c.left = room.border[0] + room.left_reserve + gap + std::max((room.room_w - tot.x) / 2, 0.0);
  c.top = room.sheet_h - room.border[2] - room.top_reserve - gap - std::max((room.room_h - 30 - tot.y) / 2, 0.0);
  const double fw = in.fr.w * fm, fh = in.fr.h * fm;
  const double th = in.tp.h * fm, rw = in.rt.w * fm;
  const double x_front = c.left + (first && in.rt.present() ? rw + gap : 0.0) + fw / 2;
  const double y_front = c.top - (!first && in.tp.present() ? th + gap : 0.0) - fh / 2;
  c.front = {x_front, y_front};
  if (in.tp.present()) {
    const double dy = fh / 2 + gap + th / 2;
    c.top_view = P2{x_front, first ? y_front - dy : y_front + dy};
  }
  if (in.rt.present()) {
    const double dx = fw / 2 + gap + rw / 2;
    c.right_view = P2{first ? x_front - dx : x_front + dx, y_front};
  }
  return c;
}

double hatch_spacing(double fw, double fh) { return std::max(2.0, std::min(5.0, 0.03 * std::max({fw, fh, 1.0}))); }

}  // namespace kx::drawing::layout
