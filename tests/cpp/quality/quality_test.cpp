#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "meshkit.hpp"
#include "quality_kernel.hpp"

using namespace kx;

TEST(Meshkit, SumFollowsNumpyBlocks) {
  // 1 + many tiny values: summing in blocks keeps what a running sum would lose
  std::vector<double> a(20000, 1e-16);
  a[0] = 1.0;
  double naive = std::accumulate(a.begin(), a.end(), 0.0);
  EXPECT_EQ(naive, 1.0);
  EXPECT_GT(parity::numpy_sum(a.data(), a.size()), 1.0);
  std::vector<double> small = {1, 2, 3};
  EXPECT_EQ(parity::numpy_sum(small.data(), 3), 6.0);
  EXPECT_EQ(parity::numpy_sum(nullptr, 0), 0.0);
}

TEST(Meshkit, CheckedIndicesWrapAndRefuse) {
  std::vector<int64_t> idx = {0, -1, 2}, scratch;
  const int64_t* got = meshkit::checked_indices(idx.data(), 3, 3, scratch);
  EXPECT_EQ(got[1], 2);
  std::vector<int64_t> bad = {0, 3};
  EXPECT_THROW(meshkit::checked_indices(bad.data(), 2, 3, scratch), std::out_of_range);
  std::vector<int64_t> table = {0, 1, 9, 2, -1, 9};  // 2 rows x 3 columns, first 2 read
  auto view = meshkit::checked_view(table.data(), 2, 3, 2, 3, scratch);
  EXPECT_EQ(view.stride, 2u);
  EXPECT_EQ(std::vector<int64_t>(view.data, view.data + 4), (std::vector<int64_t>{0, 1, 2, 2}));
  table[4] = 1;
  EXPECT_EQ(meshkit::checked_view(table.data(), 2, 3, 2, 3, scratch).data, table.data());
  table[1] = 3;
  EXPECT_THROW(meshkit::checked_view(table.data(), 2, 3, 2, 3, scratch), std::out_of_range);
}

TEST(Meshkit, FlatMapGrows) {
  meshkit::FlatMap map(2);
  bool inserted = false;
  for (uint64_t k = 0; k < 1000; ++k) map.find_or_insert(k * 7919, static_cast<int64_t>(k), inserted);
  EXPECT_EQ(map.size(), 1000u);
  EXPECT_EQ(map.find_or_insert(7919 * 500, -1, inserted), 500);
  EXPECT_FALSE(inserted);
}

TEST(Quality, IdealShapesScoreOne) {
  const double s3 = std::sqrt(3.0);
  std::vector<double> tri = {0, 0, 0, 1, 0, 0, 0.5, s3 / 2, 0};
  double q = 0;
  quality::triangle_measure({tri.data(), nullptr, 3, 1}, &q);
  EXPECT_NEAR(q, 1.0, 1e-15);
  std::vector<double> box = {0, 0, 0, 2, 0, 0, 2, 3, 0, 0, 3, 0, 0, 0, 5, 2, 0, 5, 2, 3, 5, 0, 3, 5};
  quality::measure(quality::Family::hex, {box.data(), nullptr, 8, 1}, quality::Sink{&q});
  EXPECT_DOUBLE_EQ(q, 1.0);
  quality::aspect_ratio(quality::Family::hex, {box.data(), nullptr, 8, 1}, quality::Sink{&q});
  EXPECT_DOUBLE_EQ(q, 2.5);
}

TEST(Quality, SummaryCountsMeasuredCells) {
  std::vector<double> q = {0.5, std::nan(""), 0.0, -0.2, 0.2};
  std::vector<double> ar = {1.0, std::nan(""), 7.0, 2.0, 3.0};
  auto s = quality::summarize(q.data(), ar.data(), q.size(), 0.2);
  EXPECT_EQ(s.poor_cells, 2);
  EXPECT_EQ(s.inverted_cells, 2);
  EXPECT_DOUBLE_EQ(s.min_quality, -0.2);
  EXPECT_DOUBLE_EQ(s.max_aspect_ratio, 7.0);
}

TEST(Meshkit, ParallelChunksCoverEveryItemOnce) {
  for (size_t n : {size_t(0), size_t(5), size_t(1) << 16, (size_t(1) << 19) + 3}) {
    std::vector<int> seen(n, 0);
    std::vector<char> chunk_seen(meshkit::chunk_count(n), 0);
    meshkit::parallel_chunks(n, [&](size_t chunk, size_t b, size_t e) {
      chunk_seen[chunk] = 1;
      for (size_t i = b; i < e; ++i) ++seen[i];
    });
    for (int s : seen) ASSERT_EQ(s, 1);
    for (char c : chunk_seen) ASSERT_EQ(c, 1);
  }
}

TEST(Meshkit, StepsRunInOrderOnAnyNumberOfThreads) {
  // each step's chunk count comes from the step before; every chunk runs once, after the
  // step before has finished; a step without chunks is passed over
  for (size_t threads : {size_t(1), size_t(3), size_t(12)})
    for (int round = 0; round < 20; ++round) {
      std::vector<std::atomic<int>> first(100), second(37);
      std::atomic<int> early{0};
      size_t counted = 0;
      meshkit::Steps steps;
      steps.add([] { return size_t(100); }, [&](size_t c) { first[c]++; });
      steps.add([] { return size_t(0); }, [&](size_t) { early++; });
      steps.add([&] {
        for (auto& f : first) counted += f.load() == 1;
        return size_t(37);
      }, [&](size_t c) {
        for (auto& f : first) early += f.load() != 1;
        second[c]++;
      });
      steps.run(threads);
      EXPECT_EQ(counted, 100u);
      EXPECT_EQ(early.load(), 0);
      for (auto& s : second) ASSERT_EQ(s.load(), 1);
    }
}

TEST(Meshkit, StepsPassOnTheFirstErrorAndSkipTheRest) {
  for (size_t threads : {size_t(1), size_t(8)}) {
    std::atomic<int> later{0};
    meshkit::Steps steps;
    steps.add([] { return size_t(64); }, [](size_t c) {
      if (c == 5) throw std::runtime_error("chunk 5");
    });
    steps.add([&] { return ++later, size_t(4); }, [&](size_t) { ++later; });
    EXPECT_THROW(steps.run(threads), std::runtime_error);
    EXPECT_EQ(later.load(), 0);
    meshkit::Steps failing;
    failing.add([]() -> size_t { throw std::length_error("too many"); }, [](size_t) {});
    EXPECT_THROW(failing.run(threads), std::length_error);
  }
}

TEST(Meshkit, StepsOfTwoRunsAtOnce) {
  // one run has the kept workers, the other runs on its calling thread alone
  auto run = [](std::atomic<long>& total) {
    for (int round = 0; round < 20; ++round) {
      meshkit::Steps steps;
      steps.add([] { return size_t(50); }, [&](size_t c) { total += static_cast<long>(c); });
      steps.run(6);
    }
  };
  std::atomic<long> a{0}, b{0};
  std::thread other([&] { run(b); });
  run(a);
  other.join();
  EXPECT_EQ(a.load(), 20 * 1225);
  EXPECT_EQ(b.load(), 20 * 1225);
}

TEST(Meshkit, StepsInAChildMadeByFork) {
  auto sum = [] {
    std::atomic<long> total{0};
    meshkit::Steps steps;
    steps.add([] { return size_t(40); }, [&](size_t c) { total += static_cast<long>(c); });
    steps.run(8);
    return total.load();
  };
  ASSERT_EQ(sum(), 780);  // the parent's threads are kept
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(30);
    _exit(sum() == 780 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

namespace {
// One cell of a type, measured through the family's table (the path the module takes).
double measured_one(quality::Family fam, const std::vector<double>& corners) {
  double q = 0;
  quality::measure(fam, {corners.data(), nullptr, corners.size() / 3, 1}, quality::Sink{&q});
  return q;
}
double ratio_one(quality::Family fam, const std::vector<double>& corners) {
  double r = 0;
  quality::aspect_ratio(fam, {corners.data(), nullptr, corners.size() / 3, 1}, quality::Sink{&r});
  return r;
}
const double kS3 = std::sqrt(3.0), kH = std::sqrt(0.5);
}  // namespace

TEST(Quality, ShapesAgainstHandValues) {
  using quality::Family;
  struct Case {
    const char* what;
    Family fam;
    std::vector<double> corners;
    double quality, aspect;
  };
  const std::vector<Case> cases = {
      {"equilateral triangle", Family::tri, {0, 0, 0, 1, 0, 0, 0.5, kS3 / 2, 0}, 1.0, 1.0},
      // area 1/2 over the squared edges 1 + 1 + 2, times 4 sqrt 3
      {"right triangle", Family::tri, {0, 0, 0, 1, 0, 0, 0, 1, 0}, kS3 / 2, std::sqrt(2.0)},
      {"square", Family::quad, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, 1.0, 1.0},
      {"square, clockwise", Family::quad, {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0}, 1.0, 1.0},
      // every corner of a rhombus of 60 degrees: the sine of its angle
      {"rhombus", Family::quad, {0, 0, 0, 1, 0, 0, 1.5, kS3 / 2, 0, 0.5, kS3 / 2, 0}, kS3 / 2, 1.0},
      // the reflex corner at (0.5, 0.25), of 243.4 degrees: its sine, -2/sqrt 5; the edges
      // sqrt(1.25) over sqrt(0.3125)
      {"dart", Family::quad, {0, 0, 0, 1, 0, 0, 0.5, 0.25, 0, 0.5, 1, 0}, -2.0 / std::sqrt(5.0), 2.0},
      {"regular tetrahedron", Family::tet, {0, 0, 0, 1, 0, 0, 0.5, kS3 / 2, 0, 0.5, kS3 / 6, std::sqrt(2.0 / 3.0)}, 1.0, 1.0},
      {"inverted regular tetrahedron", Family::tet, {0, 0, 0, 0.5, kS3 / 2, 0, 1, 0, 0, 0.5, kS3 / 6, std::sqrt(2.0 / 3.0)}, -1.0, 1.0},
      // 12 (3 V)^(2/3) over the squared edges: V = 1/6, edges 3 x 1 + 3 x 2
      {"corner tetrahedron", Family::tet, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, 12.0 * std::cbrt(0.25) / 9.0, std::sqrt(2.0)},
      {"flat tetrahedron", Family::tet, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, 0.0, std::sqrt(2.0)},
      {"cube", Family::hex, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1}, 1.0, 1.0},
      {"cube, top and bottom swapped", Family::hex, {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, -1.0, 1.0},
      // a box sheared by 45 degrees in x over z: each frame's sine is 1/sqrt 2
      {"sheared box", Family::hex, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 2, 0, 1, 2, 1, 1, 1, 1, 1}, kH, std::sqrt(2.0)},
      {"right prism, equilateral", Family::prism, {0, 0, 0, 1, 0, 0, 0.5, kS3 / 2, 0, 0, 0, 1, 1, 0, 1, 0.5, kS3 / 2, 1}, 1.0, 1.0},
      {"prism, bottom and top swapped", Family::prism, {0, 0, 1, 1, 0, 1, 0.5, kS3 / 2, 1, 0, 0, 0, 1, 0, 0, 0.5, kS3 / 2, 0}, -1.0, 1.0},
      {"pyramid, every edge 1", Family::pyramid, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5, 0.5, kH}, 1.0, 1.0},
      // apex over the centre at height 1/2: h / sqrt(1/2 + h^2) over sqrt(2)/2
      {"pyramid, low apex", Family::pyramid, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5, 0.5, 0.5}, std::sqrt(2.0 / 3.0), 1.0 / std::sqrt(0.75)},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(measured_one(c.fam, c.corners), c.quality, 1e-12) << c.what;
    EXPECT_NEAR(ratio_one(c.fam, c.corners), c.aspect, 1e-12) << c.what;
  }
}

TEST(Quality, TypesByNameAndCorners) {
  // quadratic types are measured on their corners; types of no family are not measured
  const auto* tet10 = quality::measured("tet10");
  ASSERT_NE(tet10, nullptr);
  EXPECT_EQ(tet10->corners, 4);
  EXPECT_EQ(tet10->family, quality::Family::tet);
  EXPECT_EQ(quality::measured("pyramid5")->corners, 5);
  EXPECT_EQ(quality::measured("line2"), nullptr);
  quality::Family fam;
  EXPECT_TRUE(quality::family_of("hex20", fam));
  EXPECT_EQ(fam, quality::Family::hex);
  EXPECT_FALSE(quality::family_of("line3", fam));
  for (const auto& t : quality::measured_types()) {
    ASSERT_TRUE(quality::family_of(t.name, fam)) << t.name;
    EXPECT_EQ(fam, t.family) << t.name;
  }
}

TEST(Quality, ConnectivityIdsAndCutAtOne) {
  // two triangles over shared nodes, read through a connectivity of 6 nodes a row (a tri6's
  // corners first); values go to the places the ids name, cut at 1 where asked
  const std::vector<double> nodes = {0, 0, 0, 1, 0, 0, 0.5, kS3 / 2, 0, 0, 1, 0, 9, 9, 9};
  const std::vector<int64_t> conn = {0, 1, 2, 4, 4, 4, 0, 1, 3, 4, 4, 4};
  const std::vector<int64_t> ids = {3, 1};
  std::vector<double> out(4, -7.0);
  quality::measure(quality::Family::tri, {nodes.data(), conn.data(), 6, 2}, quality::Sink{out.data(), ids.data()});
  EXPECT_EQ(out[0], -7.0);
  EXPECT_NEAR(out[3], 1.0, 1e-15);
  EXPECT_NEAR(out[1], kS3 / 2, 1e-15);
  // the square's aspect ratio 1 and the right triangle's sqrt 2, both cut at 1
  quality::aspect_ratio(quality::Family::tri, {nodes.data(), conn.data(), 6, 2}, quality::Sink{out.data(), nullptr, true});
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], 1.0);
  const std::vector<double> with_nan = {0, 0, 0, 1, 0, 0, std::nan(""), 1, 0};
  quality::measure(quality::Family::tri, {with_nan.data(), nullptr, 3, 1}, quality::Sink{out.data(), nullptr, true});
  EXPECT_TRUE(std::isnan(out[0]));
}

TEST(Quality, ManyCellsOnThreadsAsOneByOne) {
  // enough tetrahedra to be split over threads: the same values as a serial pass, each in
  // its own place (jittered corners, every eighth cell turned inside out)
  const size_t n = 300000;
  std::vector<double> corners(12 * n);
  for (size_t i = 0; i < n; ++i) {
    const double base[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 12; ++k) corners[12 * i + k] = base[k] + 0.3 * std::sin(0.37 * static_cast<double>(i) + 1.3 * k);
    if (i % 8 == 0)
      for (int k = 0; k < 3; ++k) std::swap(corners[12 * i + 3 + k], corners[12 * i + 6 + k]);
  }
  const quality::Corners x{corners.data(), nullptr, 4, n};
  std::vector<double> serial(n), threaded(n);
  quality::tetrahedron_measure(x, serial.data());
  quality::measure(quality::Family::tet, x, quality::Sink{threaded.data()});
  EXPECT_EQ(serial, threaded);
  size_t inverted = 0;
  for (double v : threaded) inverted += v < 0;
  EXPECT_GT(inverted, n / 10);
  EXPECT_LT(inverted, n - n / 10);
}

TEST(Quality, TaperLimitFollowsTheCellsLengthAcrossItsTaperedEdges) {
  using quality::Corners;
  using quality::Family;
  using quality::Sink;
  const double t = std::tan(3.0 * std::numbers::pi / 180) / 2;  // legs leaning 3 degrees each way
  // a rectangle 1 x 1, one 5 x 1 with its short legs tapered, one 1 x 5 with its long legs tapered
  const std::vector<double> x = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0,
                                 -t, 0, 0, 5 + t, 0, 0, 5 - t, 1, 0, t, 1, 0,
                                 -5 * t, 0, 0, 1 + 5 * t, 0, 0, 1 - 5 * t, 5, 0, 5 * t, 5, 0};
  std::vector<double> lim(3), taper(3), skew(3);
  const Corners c{x.data(), nullptr, 4, 3};
  quality::taper_limit(Family::quad, "quad4", c, Sink{lim.data()});
  quality::distortion(Family::quad, c, Sink{taper.data()}, Sink{skew.data()});
  const double deg = 180 / std::numbers::pi;
  EXPECT_NEAR(lim[0], std::atan(0.22) * deg, 1e-9);
  EXPECT_GT(taper[1], lim[1]);  // about 2.5 degrees borne: 3 spoils it
  EXPECT_NEAR(lim[1] / taper[1], std::atan(0.22 / 5) * deg / 3.0, 0.02);
  EXPECT_LT(taper[2], lim[2]);
  quality::taper_limit(Family::quad, "quad9", Corners{x.data(), nullptr, 4, 1}, Sink{lim.data()});
  EXPECT_EQ(lim[0], 65.0);
  lim[0] = -1;
  quality::taper_limit(Family::tri, "tri3", Corners{x.data(), nullptr, 3, 1}, Sink{lim.data()});
  EXPECT_EQ(lim[0], -1);  // no limits for triangles: nothing written
}
