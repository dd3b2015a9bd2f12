// Anderson mixing of a slowly converging fixed-point iteration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "flow_accel.hpp"

namespace {

using kx::flow::AndersonMixer;
using kx::flow::StatePart;
using kx::flow::WeightRuns;

// One mix with every entry weighted alike (w); returns the next state.
std::vector<double> mix_once(AndersonMixer& mixer, std::vector<double> x, std::vector<double> gx, double w) {
  std::vector<double> next(x.size());
  mixer.mix(x, gx, WeightRuns{{next.size(), w}}, nullptr, {StatePart{next.data(), next.size()}});
  return next;
}

// Damped Jacobi sweeps x <- x + omega (b - A x) / 2 on the 1D Laplacian A of n unknowns
// (Dirichlet ends): the smooth error shrinks by about 1 - omega (pi / n)^2 / 2 a sweep.
std::vector<double> sweep(const std::vector<double>& x, const std::vector<double>& b, double omega) {
  const size_t n = x.size();
  std::vector<double> y(n);
  for (size_t i = 0; i < n; ++i) {
    const double ax = 2 * x[i] - (i > 0 ? x[i - 1] : 0.0) - (i + 1 < n ? x[i + 1] : 0.0);
    y[i] = x[i] + omega * (b[i] - ax) / 2;
  }
  return y;
}

// Sweeps from zero until the largest change is below tol; the count, and the solution in x.
int iterate(AndersonMixer* mixer, const std::vector<double>& b, std::vector<double>& x, double tol, int max_it) {
  x.assign(b.size(), 0.0);
  for (int it = 1; it <= max_it; ++it) {
    std::vector<double> gx = sweep(x, b, 0.8);
    double change = 0.0;
    for (size_t i = 0; i < x.size(); ++i) change = std::max(change, std::abs(gx[i] - x[i]));
    if (change < tol) return it;
    x = mixer ? mix_once(*mixer, x, gx, 1.0) : gx;
  }
  return max_it + 1;
}

TEST(AndersonMixer, ReachesTheSameFixedPointInFarFewerIterations) {
  const int n = 60;
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) b[i] = std::sin(0.3 * i) + 0.01 * i;
  std::vector<double> plain, mixed;
  const int slow = iterate(nullptr, b, plain, 1e-12, 200000);
  AndersonMixer mixer(10);
  const int fast = iterate(&mixer, b, mixed, 1e-12, 200000);
  EXPECT_GT(slow, 10000);
  EXPECT_LT(fast, slow / 10);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(mixed[i], plain[i], 1e-7 * std::abs(plain[n / 2]));
  // The differences it keeps are rounded to single precision, the states it makes are not: the
  // fixed point is that of the iteration to every digit the stopping rule asks for, far below
  // what single precision holds.
  for (int i = 0; i < n; ++i) {
    const double ax = 2 * mixed[i] - (i > 0 ? mixed[i - 1] : 0.0) - (i + 1 < n ? mixed[i + 1] : 0.0);
    EXPECT_NEAR(ax, b[i], 1e-10) << i;
  }
  EXPECT_EQ(mixer.depth(), 10);
  // A reset forgets every past iterate; the first mix after it only records.
  mixer.reset();
  EXPECT_EQ(mixer.depth(), 0);
  std::vector<double> x(n, 0.0), gx = sweep(x, b, 0.8);
  EXPECT_EQ(mix_once(mixer, x, gx, 1.0), gx);
}

TEST(AndersonMixer, RoomOfDroppedDifferencesChangesNothing) {
  // The solver takes the room for the state and its image from the mixer, which then drops
  // its oldest differences before the mix would: the states must be those of a mixer that
  // drops them in the mix, to the last bit, and it never holds more than its memory.
  const int n = 40;
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) b[i] = std::cos(0.2 * i);
  AndersonMixer plain(4), recycling(4);
  std::vector<double> x1(n, 0.0), x2(n, 0.0);
  for (int it = 0; it < 30; ++it) {
    x1 = mix_once(plain, x1, sweep(x1, b, 0.8), 1.0);
    std::vector<double> x = recycling.room(n);
    std::copy(x2.begin(), x2.end(), x.begin());
    const std::vector<double> image = sweep(x2, b, 0.8);
    std::vector<double> gx = recycling.room(n);
    std::copy(image.begin(), image.end(), gx.begin());
    recycling.mix(x, gx, WeightRuns{{n, 1.0}}, nullptr, {StatePart{x2.data(), x2.size()}});
    ASSERT_EQ(x1, x2) << "iteration " << it;
    EXPECT_LE(recycling.depth(), 4);
  }
  EXPECT_EQ(recycling.depth(), 4);
}

TEST(AndersonMixer, ZeroWeightsLeaveTheImageAlone) {
  // Entries whose weight is zero do not count, and with nothing counted nothing is mixed.
  AndersonMixer mixer(4);
  std::vector<double> x = {1.0, 2.0};
  for (int it = 0; it < 5; ++it) {
    const std::vector<double> gx = {0.5 * x[0] + 1.0, 0.25 * x[1]};
    x = mix_once(mixer, x, gx, 0.0);
    EXPECT_EQ(x, gx);
  }
}


// The next state written over parts of the state as one run writes it whole, and from
// positive_from on (here inside the second part) no entry below half its image's, the entries
// before untouched by that floor.
TEST(AndersonMixer, PartsAndThePositiveEntries) {
  const size_t n = 12, cut = 5, positive = 8;
  std::vector<double> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = std::sin(1.7 * static_cast<double>(i)) * 4.0;
  // The same history in three mixers, then one mix each: whole, in two parts, in two parts
  // with the floor.
  AndersonMixer whole(3), split(3), floored(3);
  std::vector<double> x(n, 0.0);
  for (int it = 0; it < 3; ++it) {
    const std::vector<double> gx = sweep(x, b, 1.9);
    mix_once(split, x, gx, 1.0);
    mix_once(floored, x, gx, 1.0);
    x = mix_once(whole, x, gx, 1.0);
  }
  const std::vector<double> gx = sweep(x, b, 1.9);
  const std::vector<double> plain = mix_once(whole, x, gx, 1.0);
  std::vector<double> a(cut), c(n - cut), fa(cut), fc(n - cut);
  {
    std::vector<double> x1 = x, g1 = gx;
    split.mix(x1, g1, WeightRuns{{n, 1.0}}, nullptr, {StatePart{a.data(), cut}, StatePart{c.data(), n - cut}});
  }
  {
    std::vector<double> x1 = x, g1 = gx;
    floored.mix(x1, g1, WeightRuns{{n, 1.0}}, nullptr, {StatePart{fa.data(), cut}, StatePart{fc.data(), n - cut}},
                positive);
  }
  int raised = 0;
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const double s = i < cut ? a[i] : c[i - cut], f = i < cut ? fa[i] : fc[i - cut];
    EXPECT_EQ(s, plain[i]);
    EXPECT_EQ(f, i < positive ? plain[i] : std::max(plain[i], 0.5 * gx[i]));
    raised += f != plain[i];
  }
  EXPECT_GT(raised, 0);  // the floor did act somewhere
}

}  // namespace
