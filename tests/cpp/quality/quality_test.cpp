#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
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
