// run_parts and start_threads when the system refuses threads: all work is still done once,
// every started thread is joined, and errors of the parts pass on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "kx_threads.hpp"

namespace {

// A starter that starts `allowed` threads and then fails as std::thread does (or with
// bad_alloc), counting the threads it started.
struct FailingStarter {
  int allowed;
  bool no_memory = false;
  std::atomic<int> started{0};
  kx::ThreadStarter get() {
    return [this](std::function<void()> task) {
      if (started.load() >= allowed) {
        if (no_memory) throw std::bad_alloc();
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      ++started;
      return std::thread(std::move(task));
    };
  }
};

TEST(Threads, EveryPartRunsOnceWhateverThreadsStart) {
  for (size_t parts : {1u, 2u, 5u, 8u})
    for (int allowed : {0, 1, 3, 100})
      for (bool no_memory : {false, true}) {
        FailingStarter s{allowed, no_memory};
        std::vector<std::atomic<int>> runs(parts);
        std::vector<std::thread::id> on(parts);
        kx::run_parts(parts, [&](size_t i) {
          ++runs[i];
          on[i] = std::this_thread::get_id();
        }, s.get());
        const int expected_threads = std::min<int>(allowed, static_cast<int>(parts) - 1);
        EXPECT_EQ(s.started.load(), parts > 1 ? expected_threads : 0) << parts << " " << allowed;
        int on_caller = 0;
        for (size_t i = 0; i < parts; ++i) {
          EXPECT_EQ(runs[i].load(), 1) << "part " << i << " of " << parts << ", " << allowed << " threads";
          on_caller += on[i] == std::this_thread::get_id();
        }
        EXPECT_EQ(on_caller, static_cast<int>(parts) - (parts > 1 ? expected_threads : 0));
      }
}

TEST(Threads, ErrorOfLowestPartPassesOnAfterAllFinish) {
  FailingStarter s{2};
  std::atomic<int> done{0};
  try {
    kx::run_parts(6, [&](size_t i) {
      if (i == 4) throw std::runtime_error("four");
      if (i == 2) throw std::invalid_argument("two");
      ++done;
    }, s.get());
    FAIL() << "no error passed on";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "two");
  }
  EXPECT_EQ(done.load(), 4);
}

TEST(Threads, StartThreadsKeepsTheThreadsThatStarted) {
  FailingStarter s{3};
  std::atomic<int> ran{0};
  std::vector<std::thread> pool;
  EXPECT_EQ(kx::start_threads(pool, 5, [&](size_t) { ++ran; }, s.get()), 3u);
  ASSERT_EQ(pool.size(), 3u);
  for (std::thread& t : pool) t.join();
  EXPECT_EQ(ran.load(), 3);
}

}  // namespace
