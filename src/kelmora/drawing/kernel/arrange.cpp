// The arrangement of a drawing's views at one scale: the block of front, top and right views
// in first- or third-angle projection, the shelf under the block and the columns beside it,
// the automatic main scale, the detail scales and where the arrangement lands on the paper.
#include <algorithm>
#include <cmath>
#include <optional>

#include "layout_kernel.hpp"

namespace kx::drawing::layout {

namespace {

// The block of front, top and right views at f: the width of the column of front and top
// views, the height of the row of front and right views, and the gaps beside the right view
// and below (or above) the top view, where there is a view to keep them from.
struct Block {
  double col_w, row_h, gap_r, gap_t;
};
Block block_of(const ArrangeInput& in, double f) {
  // A gap is counted only between two views that are both there. At f = 0.5 with a gap of 10, a
  // front of 100 x 60, a top of 100 x 40 and a right of 40 x 60 give a column 50 wide, a row 30
  // high and both gaps 10.
  return {std::max(in.fr.w, in.tp.w) * f, std::max(in.fr.h, in.rt.h) * f,
          in.rt.present() && (in.fr.present() || in.tp.present()) ? in.gap : 0.0,
          in.tp.present() && (in.fr.present() || in.rt.present()) ? in.gap : 0.0};
}

}  // namespace

// Positions are centres measured from the top-left corner with y down, each with its index in
// in.extra. Shelf views come first in a.out, then the columns, so its order can differ from that
// of in.extra. The block's own views are counted in the size but not listed.
Arrangement arrange(const ArrangeInput& in, double f) {
  const double gap = in.gap;
  const Block k = block_of(in, f);
  const double cross_w = k.col_w + in.rt.w * f + k.gap_r;
  const double cross_h = k.row_h + in.tp.h * f + k.gap_t;
  const double shelf_y = cross_h > 0 ? cross_h + gap : 0.0;
  const double shelf_h = in.col_limit - shelf_y;
  Arrangement a;
  double sx = 0.0, shelf_bottom = 0.0;
  std::vector<size_t> rest;
  for (size_t i = 0; i < in.extra.size(); ++i) {
    const double w = in.extra[i].w * f, h = in.extra[i].h * f;
    // The shelf never reaches past the block's width. A view that does not fit goes to the
    // columns, while a later, smaller one may still take the shelf. Without a block there is no
    // shelf.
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
    // h already holds a gap after each view. With a limit of 100, a gap of 10 and heights 40, 50
    // and 20, h goes to 50, then 50 + 50 just fits and h becomes 110, so the third view opens a
    // new column. A view taller than the limit still gets a column.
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
    // y ends one gap below the last view, and that gap is no part of the height; the width below
    // drops its last gap likewise.
    a.height = std::max(a.height, y - gap);
    x += cw + gap;
  }
  a.width = cols.empty() ? cross_w : std::max(cross_w, x - gap);
  return a;
}

// The first scale that fits wins, so the order of the list decides. If none fits, the last index
// is returned although its arrangement is too big; an empty list gives 0, which is then no valid
// index.
size_t auto_scale(const ArrangeInput& in, const std::vector<Scale>& scales, double room_w, double room_h) {
  for (size_t i = 0; i < scales.size(); ++i) {
    const Arrangement a = arrange(in, static_cast<double>(scales[i][0]) / static_cast<double>(scales[i][1]));
    if (a.width <= room_w && a.height <= room_h - 30) return i;
  }
  return scales.empty() ? 0 : scales.size() - 1;
}

// Distance is taken between logarithms, so it compares ratios rather than differences: 0.55 is
// nearer to 1:1 (0.60) than to 1:4 (0.79), though plain subtraction would pick 1:4. A tie keeps
// the earlier scale. Zero and negative ratios throw, while NaN gives index 0.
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

// The 30 taken off the height here is also taken off in auto_scale, pack and block_centres; the
// four must agree.
bool fits(const Arrangement& a, double room_w, double room_h) { return a.width <= room_w && a.height <= room_h - 30; }

// Denominators are tried from 1 up, so the first match is in lowest terms: 0.4 fails for 1 to 4
// and gives 2/5 at 5, if kPlainTerms allows it. This also clears rounding noise from the ratio.
// Otherwise the nearest listed scale is used, and an empty list throws from at().
double detail_ratio(const std::vector<Scale>& scales, double ratio) {
  if (ratio > 0 && std::isfinite(ratio))
    for (double q = 1; q <= kPlainTerms; ++q) {
      const double p = std::round(ratio * q);
      if (p >= 1 && p <= kPlainTerms && std::fabs(ratio * q - p) <= 1e-9 * p) return p / q;
    }
  const Scale& s = scales.at(nearest_scale(scales, ratio));
  return static_cast<double>(s[0]) / static_cast<double>(s[1]);
}

// Places the extra views one by one in input order and never moves one already placed, so nullopt
// means only that this greedy order found no room.
std::optional<Arrangement> pack(const ArrangeInput& in, double f, bool first, double room_w, double room_h) {
  struct Rect {
    double x0, y0, x1, y1;
  };
  const double gap = in.gap, limit_h = room_h - 30;
  const double fw = in.fr.w * f, fh = in.fr.h * f, tw = in.tp.w * f, th = in.tp.h * f, rw = in.rt.w * f, rh = in.rt.h * f;
  std::vector<Rect> taken;
  // The block as the arrangement lays it out (y down from its top-left corner).
  const Block k = block_of(in, f);
  // The front view moves right to make room for a right view drawn on its left. With rw 20, gap_r
  // 10 and col_w 50, its centre is at 55 in first-angle projection and at 25 in third.
  const double xf = (first && in.rt.present() ? rw + k.gap_r : 0.0) + k.col_w / 2;
  const double yf = (!first && in.tp.present() ? th + k.gap_t : 0.0) + k.row_h / 2;
  if (in.fr.present()) taken.push_back({xf - fw / 2, yf - fh / 2, xf + fw / 2, yf + fh / 2});
  if (in.tp.present()) {
    const double dy = k.row_h / 2 + k.gap_t + th / 2;
    const double yt = first ? yf + dy : yf - dy;
    taken.push_back({xf - tw / 2, yt - th / 2, xf + tw / 2, yt + th / 2});
  }
  if (in.rt.present()) {
    const double dx = k.col_w / 2 + k.gap_r + rw / 2;
    const double xr = first ? xf - dx : xf + dx;
    taken.push_back({xr - rw / 2, yf - rh / 2, xr + rw / 2, yf + rh / 2});
  }
  Arrangement a;
  for (size_t i = 0; i < in.extra.size(); ++i) {
    const double w = in.extra[i].w * f, h = in.extra[i].h * f;
    std::vector<std::pair<double, double>> spots = {{0, 0}};
    // Candidates are the corner, and for each rectangle the places just right of it and just below
    // it, both level with it and pushed to the top or left edge.
    for (const Rect& r : taken) spots.insert(spots.end(), {{r.x1 + gap, r.y0}, {r.x0, r.y1 + gap}, {r.x1 + gap, 0}, {0, r.y1 + gap}});
    std::optional<std::pair<double, double>> best;
    for (const auto& [x, y] : spots) {
      if (x < 0 || y < 0 || x + w > room_w || y + h > limit_h) continue;
      bool free = true;
      // The tests are strict, so a view exactly one gap away is free; the candidate spots rely on
      // this.
      for (const Rect& r : taken)
        free = free && !(x < r.x1 + gap && x + w + gap > r.x0 && y < r.y1 + gap && y + h + gap > r.y0);
      if (!free) continue;
      // The highest spot wins, then the leftmost.
      if (!best || y < best->second || (y == best->second && x < best->first)) best = std::make_pair(x, y);
    }
    if (!best) return std::nullopt;
    taken.push_back({best->first, best->second, best->first + w, best->second + h});
    a.out.push_back({i, {best->first + w / 2, best->second + h / 2}});
  }
  for (const Rect& r : taken) a.width = std::max(a.width, r.x1), a.height = std::max(a.height, r.y1);
  // The block itself must fit too.
  if (!fits(a, room_w, room_h)) return std::nullopt;
  return a;
}

// Both layouts are tried at one scale before the next, so a packed fit at an earlier scale beats a
// plain one later. The flag says that pack made the fit; the fallback to the last scale may not
// fit.
ScaleChoice choose_arrangement(const ArrangeInput& in, const std::vector<Scale>& scales, bool first, double room_w,
                               double room_h) {
  for (size_t i = 0; i < scales.size(); ++i) {
    const double f = static_cast<double>(scales[i][0]) / static_cast<double>(scales[i][1]);
    if (fits(arrange(in, f), room_w, room_h)) return {i, false};
    if (pack(in, f, first, room_w, room_h)) return {i, true};
  }
  return {scales.empty() ? 0 : scales.size() - 1, false};
}

// Here y runs up the sheet, so the vertical signs are opposite to those in pack while the offsets
// are the same. They must stay matched, or the extra views would no longer line up with the block.
// Spare room is halved to centre the arrangement; one that is too big starts at the margin.
BlockCentres block_centres(const ArrangeInput& in, const Room& room, double fm, bool first, P2 tot) {
  BlockCentres c;
  const double gap = room.gap;
  c.left = room.border[0] + room.left_reserve + gap + std::max((room.room_w - tot.x) / 2, 0.0);
  c.top = room.sheet_h - room.border[2] - room.top_reserve - gap - std::max((room.room_h - 30 - tot.y) / 2, 0.0);
  const Block k = block_of(in, fm);
  const double th = in.tp.h * fm, rw = in.rt.w * fm;
  const double x_front = c.left + (first && in.rt.present() ? rw + k.gap_r : 0.0) + k.col_w / 2;
  const double y_front = c.top - (!first && in.tp.present() ? th + k.gap_t : 0.0) - k.row_h / 2;
  c.front = {x_front, y_front};
  if (in.tp.present()) {
    const double dy = k.row_h / 2 + k.gap_t + th / 2;
    c.top_view = P2{x_front, first ? y_front - dy : y_front + dy};
  }
  if (in.rt.present()) {
    const double dx = k.col_w / 2 + k.gap_r + rw / 2;
    c.right_view = P2{first ? x_front - dx : x_front + dx, y_front};
  }
  return c;
}

std::vector<CentreLine> joined_centre_lines(std::vector<CentreLine> lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const CentreLine& a, const CentreLine& b) {
    if (a.horizontal != b.horizontal) return a.horizontal;
    if (std::fabs(a.at - b.at) > 1e-6) return a.at < b.at;
    return a.from < b.from;
  });
  std::vector<CentreLine> out;
  for (const CentreLine& c : lines) {
    // Sorting has put lines on one axis side by side by start, so comparing with the last output
    // is enough: 0 to 5, 3 to 8 and 10 to 12 become 0 to 8 and 10 to 12. from is read as the lower
    // end.
    if (!out.empty() && out.back().horizontal == c.horizontal && std::fabs(out.back().at - c.at) <= 1e-6 &&
        c.from <= out.back().to)
      out.back().to = std::max(out.back().to, c.to);
    else
      out.push_back(c);
  }
  return out;
}

// Walks the sorted covers and keeps the gaps: 0 to 10 covered by 2 to 4 and 3 to 6 leaves 0 to 2
// and 6 to 10. Ends may come in either order, and a line of no length leaves nothing.
std::vector<CentreLine> uncovered(const CentreLine& c, const std::vector<CentreLine>& lines, double tol) {
  std::vector<std::pair<double, double>> covered;
  for (const CentreLine& l : lines)
    if (l.horizontal == c.horizontal && std::fabs(l.at - c.at) <= tol)
      covered.push_back({std::min(l.from, l.to), std::max(l.from, l.to)});
  std::sort(covered.begin(), covered.end());
  std::vector<CentreLine> out;
  double from = std::min(c.from, c.to);
  const double to = std::max(c.from, c.to);
  for (const auto& [a, b] : covered) {
    if (b <= from) continue;
    if (a >= to) break;
    if (a > from) out.push_back({c.horizontal, c.at, from, a});
    from = std::max(from, b);
  }
  if (from < to) out.push_back({c.horizontal, c.at, from, to});
  return out;
}

// Three percent of the longer side, held between 2 and 5: 100 x 60 gives 3, a side of 300 gives 5
// and one of 20 gives 2.
double hatch_spacing(double fw, double fh) { return std::max(2.0, std::min(5.0, 0.03 * std::max({fw, fh, 1.0}))); }

}  // namespace kx::drawing::layout
