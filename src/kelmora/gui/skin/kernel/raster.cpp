// Pixel pictures and the imaging operations of the artwork (see raster.hpp).
#include "raster.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kx::skin {

namespace {

std::uint8_t clip8(long long v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
// Division by 255 rounded to the nearest integer, for values up to 255 · 255.
int div255(int v) {
  // Adding t >> 8 makes the shift by 8 act as a division by 255: 200 gives t = 328, then 329 >> 8
  // = 1, while 127 gives 255 >> 8 = 0.
  int t = v + 128;
  return ((t >> 8) + t) >> 8;
}

// Overwrites the pixel without blending. There is no bounds check, so the callers limit x and y to
// the picture.
void put(Image& im, int x, int y, const Colour& c) {
  std::uint8_t* p = im.at(x, y);
  for (int k = 0; k < im.channels; ++k) p[k] = clip8(c[k]);
}

// The run of pixels x0 … x1 (both included) whose centres lie in [a, b].
bool span(double a, double b, int w, int& x0, int& x1) {
  // Pixel x has its centre at x + 0.5: the range 1.2 … 4 gives pixels 1 to 3. When nothing fits,
  // x0 ends up greater than x1, and fill_between relies on that for the inner shape.
  x0 = std::max(0, static_cast<int>(std::ceil(a - 0.5)));
  x1 = std::min(w - 1, static_cast<int>(std::floor(b - 0.5)));
  return x0 <= x1;
}

// Horizontal extent [xa, xb] of a rounded rectangle (continuous edges X0 … X1, Y0 … Y1,
// radius r) on the line y = cy; false when the line misses it.
struct Rounded {
  double X0, Y0, X1, Y1, r;
  // Coordinates are taken as whole pixels (fractions dropped); each corner is the quarter
  // of a circle whose box is 2·radius wide, both ends included.
  Rounded(const Box& b, double radius)
      : X0(std::floor(b[0])), Y0(std::floor(b[1])), X1(std::floor(b[2]) + 1), Y1(std::floor(b[3]) + 1) {
    // Radius 4 becomes 4.5, half of a circle box nine pixels wide. The next line limits it to half
    // the shorter side, so that opposite corners cannot overlap.
    double rc = radius > 0 ? (std::floor(2 * radius) + 1) / 2 : 0.0;
    r = std::max(0.0, std::min({rc, (X1 - X0) / 2, (Y1 - Y0) / 2}));
  }
  bool empty() const { return X1 <= X0 || Y1 <= Y0; }
  bool row(double cy, double& xa, double& xb) const {
    if (empty() || cy < Y0 || cy > Y1) return false;
    // How far the line lies beyond the corner circles' centres, or 0 in the straight part between
    // the corners.
    double dy = cy < Y0 + r ? Y0 + r - cy : cy > Y1 - r ? cy - (Y1 - r) : 0.0;
    double dx = 0.0;
    if (dy > 0) {
      if (dy > r) return false;
      // The inset of the edge on this line. With r = 4.5 and the first row's centre 4 above the
      // circle centre, it is 4.5 − √4.25, about 2.44.
      dx = r - std::sqrt(std::max(0.0, r * r - dy * dy));
    }
    xa = X0 + dx;
    xb = X1 - dx;
    return xa <= xb;
  }
};

struct Oval {
  // Centre and half axes, on continuous edges: a box from 0 to 9 covers ten pixels, so centre and
  // half axis are both 5. The shrink shortens both half axes.
  double cx, cy, a, b;
  // Coordinates are taken as whole pixels (fractions dropped).
  Oval(const Box& box, double shrink = 0.0)
      : Oval(std::floor(box[0]), std::floor(box[1]), std::floor(box[2]), std::floor(box[3]), shrink) {}
  Oval(double x0, double y0, double x1, double y1, double shrink)
      : cx((x0 + x1 + 1) / 2), cy((y0 + y1 + 1) / 2), a((x1 + 1 - x0) / 2 - shrink), b((y1 + 1 - y0) / 2 - shrink) {}
  bool row(double y, double& xa, double& xb) const {
    // A shrink that uses up a half axis leaves no rows, so a very wide stroke fills the whole
    // ellipse.
    if (a <= 0 || b <= 0) return false;
    double t = (y - cy) / b;
    if (t < -1 || t > 1) return false;
    double half = a * std::sqrt(1 - t * t);
    xa = cx - half;
    xb = cx + half;
    return true;
  }
};

// Fills what lies in `outer` and not in `inner` (a shape without rows), row by row.
template <class Outer, class Inner>
void fill_between(Image& im, const Outer& outer, const Inner* inner, const Colour& c) {
  for (int y = 0; y < im.h; ++y) {
    double cy = y + 0.5, xa, xb;
    if (!outer.row(cy, xa, xb)) continue;
    int x0, x1;
    if (!span(xa, xb, im.w, x0, x1)) continue;
    double ia, ib;
    // An empty run, so that the test below paints the whole outer run when there is no inner shape
    // or it misses this line.
    int i0 = 1, i1 = 0;
    if (inner && inner->row(cy, ia, ib)) span(ia, ib, im.w, i0, i1);
    for (int x = x0; x <= x1; ++x)
      if (x < i0 || x > i1) put(im, x, y, c);
  }
}

// One pass of a box blur of fractional radius along `n` lines of `len` values each (value
// i of line l at data[l·line_step + i·step]), edges extended, through a running sum.
void box_lines(std::uint8_t* data, int n, int len, size_t line_step, size_t step, double radius,
               std::vector<int>& ext) {
  int ri = static_cast<int>(radius);
  const long long one = 1LL << 24;
  // ww is the weight of each of the 2·ri + 1 inner values, fw that of the two outer ones, which
  // share the rest. Radius 1.5 gives the weights 1/8, 1/4, 1/4, 1/4, 1/8, in units of 1/2^24.
  long long ww = static_cast<long long>(one / (radius * 2 + 1));
  long long fw = (one - (ri * 2 + 1) * ww) / 2;
  // The window reaches ri + 1 values to either side, so this padding keeps the reads at both ends
  // of the line inside ext.
  int pad = ri + 1;
  ext.resize(static_cast<size_t>(len) + 2 * pad);
  for (int l = 0; l < n; ++l) {
    std::uint8_t* line = data + l * line_step;
    int any = 0;
    // The line is copied first because the result is written back in place, while later pixels
    // still need the old values.
    for (int i = 0; i < len; ++i) any |= ext[pad + i] = line[i * step];
    if (!any) continue;  // a line of zeros stays zeros
    std::fill_n(ext.begin(), pad, ext[pad]);
    std::fill_n(ext.begin() + pad + len, pad, ext[pad + len - 1]);
    long long acc = 0;
    // The sum of the inner values around pixel 0; from there on it is only updated.
    for (int d = -ri; d <= ri; ++d) acc += ext[pad + d];
    for (int x = 0; x < len; ++x) {
      long long total = acc * ww + (ext[pad + x - ri - 1] + ext[pad + x + ri + 1]) * fw;
      line[x * step] = clip8((total + (one >> 1)) >> 24);
      // Moves the window one step on: the value at x + ri + 1 enters the inner part and the one at
      // x − ri leaves it.
      acc += ext[pad + x + ri + 1] - ext[pad + x - ri];
    }
  }
}

// One pass of the same box blur down every column of a picture, all columns at once (rows
// of `row` values, `h` rows), edges extended.
void box_columns(std::uint8_t* data, size_t row, int h, double radius, std::vector<std::uint8_t>& src,
                 std::vector<long long>& acc) {
  int ri = static_cast<int>(radius);
  const long long one = 1LL << 24;
  long long ww = static_cast<long long>(one / (radius * 2 + 1));
  long long fw = (one - (ri * 2 + 1) * ww) / 2;
  // The old rows are kept apart, as data is overwritten from the top while rows further down still
  // need them.
  src.assign(data, data + row * h);
  // Limiting the row number repeats the first and last rows, which does the work of the padding in
  // box_lines. It needs h of at least 1; gaussian_blur returns early for an empty picture.
  auto line = [&](int y) { return &src[static_cast<size_t>(std::clamp(y, 0, h - 1)) * row]; };
  // One running sum per value of a row, so the picture is walked row by row in memory order.
  acc.assign(row, 0);
  for (int d = -ri; d <= ri; ++d) {
    const std::uint8_t* p = line(d);
    for (size_t j = 0; j < row; ++j) acc[j] += p[j];
  }
  for (int y = 0; y < h; ++y) {
    const std::uint8_t *before = line(y - ri - 1), *after = line(y + ri + 1), *leaving = line(y - ri);
    std::uint8_t* out = data + static_cast<size_t>(y) * row;
    for (size_t j = 0; j < row; ++j) {
      long long total = acc[j] * ww + (before[j] + after[j]) * fw;
      out[j] = clip8((total + (one >> 1)) >> 24);
      acc[j] += after[j] - leaving[j];
    }
  }
}

double sinc(double x) {
  // The limit at 0, where the formula would divide 0 by 0.
  if (x == 0.0) return 1.0;
  x *= M_PI;
  return std::sin(x) / x;
}
double lanczos(double x) { return (-3.0 <= x && x < 3.0) ? sinc(x) * sinc(x / 3) : 0.0; }
// Cubic kernel with value 1 at 0, value 0 at distances 1 and 2, and a negative part between those
// two.
double bicubic(double x) {
  const double a = -0.5;
  x = std::fabs(x);
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1;
  if (x < 2.0) return (((x - 5) * x + 8) * x - 4) * a;
  return 0.0;
}

// The source pixels that make up one output pixel: k[i] weighs pixel first + i.
struct Taps {
  int first;
  std::vector<int> k;  // fixed point, 22 fraction bits
};
constexpr int kPrecision = 22;

std::vector<Taps> coefficients(int in, int out, Filter f) {
  double scale = static_cast<double>(in) / out;
  // When shrinking, the kernel is widened by the scale so that the source pixels between output
  // centres count too; when enlarging it keeps its own width.
  double filterscale = std::max(scale, 1.0);
  double support = (f == Filter::Lanczos ? 3.0 : 2.0) * filterscale;
  std::vector<Taps> taps(out);
  for (int xx = 0; xx < out; ++xx) {
    double centre = (xx + 0.5) * scale, ss = 1.0 / filterscale;
    // The window is cut off at the picture's edge. For 4 to 2 pixels with the cubic kernel, scale
    // is 2, support 4 and the first centre 1, so the window −3 … 5 becomes pixels 0 to 3.
    int xmin = std::max(0, static_cast<int>(centre - support + 0.5));
    int xmax = std::min(in, static_cast<int>(centre + support + 0.5)) - xmin;
    std::vector<double> w(std::max(xmax, 0));
    double total = 0.0;
    for (int x = 0; x < xmax; ++x) {
      double t = (x + xmin - centre + 0.5) * ss;
      w[x] = f == Filter::Lanczos ? lanczos(t) : bicubic(t);
      total += w[x];
    }
    taps[xx].first = xmin;
    for (double v : w) {
      // Dividing by the sum makes up for weights lost at the edges, so a flat area keeps its
      // colour there.
      double k = total != 0.0 ? v / total : v;
      // The half is added away from zero, because the cast cuts towards zero and weights can be
      // negative.
      taps[xx].k.push_back(static_cast<int>(k * (1 << kPrecision) + (k < 0 ? -0.5 : 0.5)));
    }
  }
  return taps;
}

Image resample_rows(const Image& im, int out_w, Filter f) {
  // At an unchanged width the picture is returned as it is, without filtering.
  if (out_w == im.w) return im;
  auto taps = coefficients(im.w, out_w, f);
  Image out(out_w, im.h, im.channels);
  int n = im.channels;
  for (int y = 0; y < im.h; ++y) {
    const std::uint8_t* row = im.at(0, y);
    std::uint8_t* o = out.at(0, y);
    for (int xx = 0; xx < out_w; ++xx) {
      const Taps& t = taps[xx];
      // 32-bit sums, as the weights (22 fraction bits) of one pixel add up to about 1.
      int s[4] = {1 << (kPrecision - 1), 1 << (kPrecision - 1), 1 << (kPrecision - 1), 1 << (kPrecision - 1)};
      const std::uint8_t* p = row + t.first * n;
      for (size_t i = 0; i < t.k.size(); ++i, p += n)
        for (int c = 0; c < n; ++c) s[c] += p[c] * t.k[i];
      // The sums started at one half in fixed point, so the shift rounds to nearest. Clipping is
      // needed because negative weights can push a result past 0 or 255 beside a sharp edge.
      for (int c = 0; c < n; ++c) o[xx * n + c] = clip8(s[c] >> kPrecision);
    }
  }
  return out;
}

Image resample_columns(const Image& im, int out_h, Filter f) {
  if (out_h == im.h) return im;
  auto taps = coefficients(im.h, out_h, f);
  Image out(im.w, out_h, im.channels);
  size_t row = static_cast<size_t>(im.w) * im.channels;
  // One sum per value of a row: the source rows are added in whole, one after another, which gives
  // the same weighting as resample_rows but reads memory in order.
  std::vector<int> acc(row);
  for (int yy = 0; yy < out_h; ++yy) {
    std::fill(acc.begin(), acc.end(), 1 << (kPrecision - 1));
    const Taps& t = taps[yy];
    for (size_t i = 0; i < t.k.size(); ++i) {
      const std::uint8_t* p = im.at(0, t.first + static_cast<int>(i));
      int k = t.k[i];
      for (size_t j = 0; j < row; ++j) acc[j] += p[j] * k;
    }
    std::uint8_t* o = out.at(0, yy);
    for (size_t j = 0; j < row; ++j) o[j] = clip8(acc[j] >> kPrecision);
  }
  return out;
}

}  // namespace

Image::Image(int w_, int h_, int channels_, std::array<int, 4> fill)
    : w(w_), h(h_), channels(channels_), px(static_cast<size_t>(w_) * h_ * channels_) {
  // Only grey, RGB and RGBA are accepted; the four-element arrays used for pixels elsewhere depend
  // on this limit.
  if (w_ < 0 || h_ < 0 || (channels_ != 1 && channels_ != 3 && channels_ != 4))
    throw std::invalid_argument("bad image size or channel count");
  std::uint8_t pattern[4] = {clip8(fill[0]), clip8(fill[1]), clip8(fill[2]), clip8(fill[3])};
  bool even = true;
  // With equal channels, and so for grey pictures too, one fill of the whole buffer is enough;
  // otherwise the pattern is copied pixel by pixel.
  for (int k = 1; k < channels_; ++k) even = even && pattern[k] == pattern[0];
  if (even) {
    std::fill(px.begin(), px.end(), pattern[0]);
  } else {
    for (size_t i = 0; i < px.size(); i += channels_) std::copy_n(pattern, channels_, &px[i]);
  }
}

void fill_rounded(Image& im, const Box& b, double radius, const Colour& c) {
  fill_between(im, Rounded(b, radius), static_cast<const Rounded*>(nullptr), c);
}

// The stroke lies inside the box: its outer edge is the shape fill_rounded would draw, its inner
// edge is width further in.
void stroke_rounded(Image& im, const Box& b, double radius, double width, const Colour& c) {
  if (width <= 0) return;
  Rounded outer(b, radius);
  // The constructor adds 1 to the right and lower ends, so 1 is taken off here: outer edges 0 and
  // 10 with width 2 pass 2 and 7, and give inner edges 2 and 8.
  Rounded inner({outer.X0 + width, outer.Y0 + width, outer.X1 - 1 - width, outer.Y1 - 1 - width}, 0.0);
  // Set after construction, as outer.r is already adjusted and must not be enlarged again. Taking
  // width off keeps the ring equally thick round the corners; a width above the radius gives
  // square inner corners.
  inner.r = std::max(0.0, std::min({outer.r - width, (inner.X1 - inner.X0) / 2, (inner.Y1 - inner.Y0) / 2}));
  fill_between(im, outer, &inner, c);
}

void fill_ellipse(Image& im, const Box& b, const Colour& c) {
  fill_between(im, Oval(b), static_cast<const Oval*>(nullptr), c);
}

void stroke_ellipse(Image& im, const Box& b, double width, const Colour& c) {
  if (width <= 0) return;
  // Both ovals share one centre; the inner one has half axes shorter by width.
  Oval inner(b, width);
  fill_between(im, Oval(b), &inner, c);
}

// Tests the centre of each pixel near the line against the segments and the joints. Fewer than two
// points draw nothing.
void polyline(Image& im, const std::vector<std::array<double, 2>>& pts, double width, const Colour& c) {
  if (pts.size() < 2 || width <= 0) return;
  double half = width / 2;
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (auto& p : pts) {
    x0 = std::min(x0, p[0]), y0 = std::min(y0, p[1]);
    x1 = std::max(x1, p[0]), y1 = std::max(y1, p[1]);
  }
  // The search area is the points' bounding box, widened by half the line width and a pixel, then
  // cut to the picture so that put() gets valid positions.
  int ya = std::max(0, static_cast<int>(std::floor(y0 - half - 1)));
  int yb = std::min(im.h - 1, static_cast<int>(std::ceil(y1 + half + 1)));
  int xa = std::max(0, static_cast<int>(std::floor(x0 - half - 1)));
  int xb = std::min(im.w - 1, static_cast<int>(std::ceil(x1 + half + 1)));
  for (int y = ya; y <= yb; ++y)
    for (int x = xa; x <= xb; ++x) {
      double px = x + 0.5, py = y + 0.5;
      bool in = false;
      for (size_t i = 0; i + 1 < pts.size() && !in; ++i) {
        double dx = pts[i + 1][0] - pts[i][0], dy = pts[i + 1][1] - pts[i][1];
        double len = std::hypot(dx, dy);
        // Two equal points give no direction, and the divisions below would be by zero.
        if (len == 0) continue;
        // t is the distance along the segment and d the distance from its line. For (0, 0) to (10,
        // 0) and the centre (3.5, 0.5), t is 3.5 and |d| is 0.5, so a line of width 2 covers that
        // pixel.
        double t = ((px - pts[i][0]) * dx + (py - pts[i][1]) * dy) / len;
        double d = ((px - pts[i][0]) * dy - (py - pts[i][1]) * dx) / len;
        in = t >= 0 && t <= len && std::fabs(d) <= half;
      }
      // A disc at each inner point closes the gap on the outside of a bend. The first and last
      // points get none, so the line ends are cut flat.
      for (size_t i = 1; i + 1 < pts.size() && !in; ++i)
        in = std::hypot(px - pts[i][0], py - pts[i][1]) <= half;
      if (in) put(im, x, y, c);
    }
}

void gaussian_blur(Image& im, double radius) {
  const int passes = 3;
  if (radius <= 0 || im.w == 0 || im.h == 0) return;
  // Variances add up over repeated blurs, so each of the three passes supplies a third.
  double sigma2 = radius * radius / passes;
  // The width of a box with that variance, (L² − 1) / 12. Its whole radius is l, and a is the
  // fraction that makes the variance match. Radius 2 gives L ≈ 4.12, l = 1, a = 0.375 and a box
  // radius of 1.375.
  double L = std::sqrt(12.0 * sigma2 + 1.0);
  double l = std::floor((L - 1.0) / 2.0);
  double a = (2 * l + 1) * (l * (l + 1) - 3 * sigma2);
  a /= 6 * (sigma2 - (l + 1) * (l + 1));
  double box = l + a;
  std::vector<int> ext;
  size_t row = static_cast<size_t>(im.w) * im.channels;
  // Along the rows each channel is a line of its own, with a step of one pixel. Down the columns
  // no such split is needed, as box_columns handles each value of a row separately.
  for (int k = 0; k < im.channels; ++k)
    for (int i = 0; i < passes; ++i) box_lines(im.px.data() + k, im.h, im.w, row, im.channels, box, ext);
  std::vector<std::uint8_t> src;
  std::vector<long long> acc;
  for (int i = 0; i < passes; ++i) box_columns(im.px.data(), row, im.h, box, src, acc);
}

// The mask m is read as one byte per pixel and must have the size of im. Alpha, where present, is
// mixed like the other channels.
void composite_colour(Image& im, const Colour& c, const Image& m) {
  size_t n = static_cast<size_t>(im.w) * im.h;
  for (size_t i = 0; i < n; ++i) {
    int mv = m.px[i];
    if (mv == 0) continue;
    std::uint8_t* p = &im.px[i * im.channels];
    // Channel 100 with colour 200 and mask 128 gives 38300 / 255, that is 150. The result is not
    // clipped, so the channels of c must lie in 0 … 255.
    for (int k = 0; k < im.channels; ++k) p[k] = static_cast<std::uint8_t>(div255(p[k] * (255 - mv) + c[k] * mv));
  }
}

Image composite(const Image& a, const Image& b, const Image& m) {
  // Starts as b, so pixels with mask 0 need no work; at mask 255 the result is a. Both pictures
  // must agree in size and channels.
  Image out = b;
  size_t n = static_cast<size_t>(a.w) * a.h;
  for (size_t i = 0; i < n; ++i) {
    int mv = m.px[i];
    if (mv == 0) continue;
    for (int k = 0; k < a.channels; ++k) {
      size_t j = i * a.channels + k;
      out.px[j] = static_cast<std::uint8_t>(div255(b.px[j] * (255 - mv) + a.px[j] * mv));
    }
  }
  return out;
}

Image multiply(const Image& a, const Image& b) {
  Image out = a;
  // The fraction is dropped: 128 · 128 / 255 gives 64. A value of 255 leaves the other picture
  // unchanged.
  for (size_t i = 0; i < out.px.size(); ++i) out.px[i] = static_cast<std::uint8_t>(a.px[i] * b.px[i] / 255);
  return out;
}

Image subtract(const Image& a, const Image& b) {
  Image out = a;
  // Differences below zero become 0 instead of wrapping round to large values.
  for (size_t i = 0; i < out.px.size(); ++i) out.px[i] = clip8(static_cast<int>(a.px[i]) - b.px[i]);
  return out;
}

Image blend(const Image& a, const Image& b, double t) {
  Image out = a;
  for (size_t i = 0; i < out.px.size(); ++i) {
    // A t outside 0 … 1 goes beyond the two pictures and is limited below. Narrowing to float
    // before the fraction is cut lets a sum a hair under 150 count as 150.
    float v = static_cast<float>(a.px[i] + t * (static_cast<int>(b.px[i]) - a.px[i]));
    out.px[i] = v <= 0 ? 0 : v >= 255 ? 255 : static_cast<std::uint8_t>(v);
  }
  return out;
}

// Both pictures must be RGBA, as the fourth byte is read as alpha. Parts of src that fall outside
// dst are left out, so x0 and y0 may be negative.
void alpha_composite(Image& dst, const Image& src, int x0, int y0) {
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) {
      int dx = x + x0, dy = y + y0;
      if (dx < 0 || dy < 0 || dx >= dst.w || dy >= dst.h) continue;
      const std::uint8_t* s = src.at(x, y);
      std::uint8_t* d = dst.at(dx, dy);
      // Leaves dst untouched and also keeps outa255 above 0 for the division below, even where dst
      // is fully transparent.
      if (s[3] == 0) continue;
      unsigned blend = d[3] * (255u - s[3]);
      unsigned outa255 = s[3] * 255u + blend;
      // The source's share of the resulting colour, with seven extra bits; both shares add up to
      // 255 · 128. Alpha 128 over an opaque pixel gives 16384 and 16256. The largest product, 255³
      // · 128, still fits 32 bits.
      unsigned coef1 = s[3] * 255u * 255u * 128u / outa255;
      unsigned coef2 = 255u * 128u - coef1;
      for (int k = 0; k < 3; ++k) {
        unsigned t = s[k] * coef1 + d[k] * coef2 + (0x80u << 7);
        // Divides by 255 with the same shifts as div255, then drops the seven extra bits.
        d[k] = static_cast<std::uint8_t>(((((t >> 8) + t) >> 8)) >> 7);
      }
      unsigned a = outa255 + 0x80u;
      d[3] = static_cast<std::uint8_t>(((a >> 8) + a) >> 8);
    }
}

void paste(Image& dst, const Image& src, int x0, int y0) {
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) {
      int dx = x + x0, dy = y + y0;
      if (dx < 0 || dy < 0 || dx >= dst.w || dy >= dst.h) continue;
      // Replaces pixels, alpha included, without blending. Both pictures must have the same number
      // of channels, since the position in dst counts in its own.
      std::copy_n(src.at(x, y), src.channels, dst.at(dx, dy));
    }
}

Image widen_middle(const Image& im, int left, int top, int right, int bottom, int at_least_w, int at_least_h) {
  const int mw = im.w - left - right, mh = im.h - top - bottom;
  // A direction is stretched only if it has a middle and that middle is too short; otherwise its
  // size stays as it is.
  const bool wide = mw > 0 && mw < at_least_w && left >= 0 && right >= 0;
  const bool tall = mh > 0 && mh < at_least_h && top >= 0 && bottom >= 0;
  if (!wide && !tall) return im;
  // The middle repeated whole, as often as it takes to reach the columns and rows asked for.
  const int W = wide ? left + (at_least_w + mw - 1) / mw * mw + right : im.w;
  // Rounded up to whole repeats, so the pattern meets the far edge without a cut: a middle of 10
  // with at least 25 asked for becomes 30.
  const int H = tall ? top + (at_least_h + mh - 1) / mh * mh + bottom : im.h;
  Image out(W, H, im.channels);
  // A pixel of the new picture is the old one as far from the nearer edge, or in the middle
  // the old middle's at the same place within its repeat.
  auto from = [](int v, int lo, int n_old, int n_new, int hi, int m) {
    if (v < lo) return v;
    if (v >= n_new - hi) return v - (n_new - n_old);
    // With edges of 4 and a middle of 10 widened to 30, position 27 reads 4 + 23 % 10 = 7, and
    // position 35 in the far edge reads 35 − 20 = 15.
    return lo + (v - lo) % m;
  };
  for (int y = 0; y < H; ++y) {
    const int sy = tall ? from(y, top, im.h, H, bottom, mh) : y;
    for (int x = 0; x < W; ++x) {
      const int sx = wide ? from(x, left, im.w, W, right, mw) : x;
      std::copy_n(im.at(sx, sy), im.channels, out.at(x, y));
    }
  }
  return out;
}

Image convert(const Image& im, int channels) {
  if (channels == im.channels) return im;
  // The fill makes added alpha opaque, as the loop below writes at most three channels.
  Image out(im.w, im.h, channels, {0, 0, 0, 255});
  size_t n = static_cast<size_t>(im.w) * im.h;
  // Grey is repeated into each colour channel. Going down to one channel takes the first one
  // rather than a brightness, and dropping alpha leaves the colours unblended.
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < std::min(channels, 3); ++k)
      out.px[i * channels + k] = im.px[i * im.channels + (im.channels == 1 ? 0 : k)];
  return out;
}

Image resize(const Image& im, int w, int h, Filter f) {
  if (w <= 0 || h <= 0) throw std::invalid_argument("resize to an empty size");
  if (im.channels == 4) {
    // Colours are multiplied by alpha before filtering, so that the hidden colour of transparent
    // pixels does not bleed into visible edges. This also runs at an unchanged size, where its
    // rounding can shift a colour slightly.
    Image pm = im;
    for (size_t i = 0; i < pm.px.size(); i += 4)
      for (int k = 0; k < 3; ++k) pm.px[i + k] = static_cast<std::uint8_t>(div255(pm.px[i + k] * pm.px[i + 3]));
    Image out = resample_columns(resample_rows(pm, w, f), h, f);
    for (size_t i = 0; i < out.px.size(); i += 4) {
      // Undoes the multiplication, rounded to nearest: 200 at alpha 128 was stored as 100 and
      // returns as 199. Alpha 0 would divide by zero and gives black; clipping is needed where the
      // filter leaves a colour above its alpha.
      int a = out.px[i + 3];
      for (int k = 0; k < 3; ++k)
        out.px[i + k] = a == 0 ? 0 : clip8((out.px[i + k] * 255 + a / 2) / a);
    }
    return out;
  }
  return resample_columns(resample_rows(im, w, f), h, f);
}

}  // namespace kx::skin
