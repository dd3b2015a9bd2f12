// run_parts and start_threads when the system refuses threads: all work is still done once,
// every started thread is joined, and errors of the parts pass on. The kept workers: every
// item once on any number of threads, jobs at once and within jobs, in a child made by fork,
// and idle workers that take no processor time. The thread counts: the setting, and the
// share of processors free.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(Workers, EveryItemRunsOnceOnAnyNumberOfThreads) {
  kx::Workers& w = kx::Workers::shared();
  for (bool blocks : {false, true})
  for (int threads : {1, 2, 3, 8, 40, 100})
    for (size_t items : {0u, 1u, 2u, 7u, 1000u})
      for (int round = 0; round < 5; ++round) {
        std::vector<std::atomic<int>> runs(items);
        w.run(items, [&](size_t i) { ++runs[i]; }, threads, blocks);
        for (size_t i = 0; i < items; ++i)
          ASSERT_EQ(runs[i].load(), 1) << i << " of " << items << ", " << threads << (blocks ? " in blocks" : "");
        if (items > 1) {
          EXPECT_GE(w.last_threads(), 1);
          EXPECT_LE(w.last_threads(), std::min<int>(threads, static_cast<int>(items)));
        }
      }
}

// In blocks, a thread held up in its own block holds up no more than its item: the others
// take the rest of its block. The caller's first item waits for all the others to finish.
TEST(Workers, BlocksOfAThreadHeldUpAreTakenByTheOthers) {
  for (int threads : {2, 4}) {
    const size_t items = 40;
    std::atomic<size_t> done{0};
    std::atomic<bool> waited_out{false};
    kx::Workers::shared().run(items, [&](size_t i) {
      if (i == 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (done.load() < items - 1 && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        waited_out = done.load() < items - 1;
      }
      ++done;
    }, threads, true);
    EXPECT_FALSE(waited_out.load()) << threads;
    EXPECT_EQ(done.load(), items);
  }
}

// The items a thread takes over from another's block are that block's last ones, the last
// first: while the owner is held up in its first item, the other thread runs the rest of the
// block from its end down, so that the rows a faster thread takes are the same from loop to
// loop and the owner's next items stay its own.
TEST(Workers, ItemsTakenFromAnotherBlockComeFromItsBack) {
  const size_t items = 20;  // two blocks: 0..9 the caller's, 10..19 the worker's
  std::atomic<size_t> done{0}, order{0};
  std::vector<size_t> when(items, 0);
  std::vector<std::thread::id> who(items);
  const std::thread::id caller = std::this_thread::get_id();
  kx::Workers::shared().run(items, [&](size_t i) {
    if (i == 0) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (done.load() < items - 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    who[i] = std::this_thread::get_id();
    when[i] = order++;
    ++done;
  }, 2, true);
  ASSERT_EQ(done.load(), items);
  ASSERT_EQ(who[0], caller);
  for (size_t i = 1; i + 1 < items / 2; ++i) {
    EXPECT_NE(who[i], caller) << i;
    EXPECT_GT(when[i], when[i + 1]) << i;  // item i after item i + 1
  }
}

// A job on one thread after one on several: the count of the last job is one, not the
// count of the job before (a caller sizing its next job by it would go on waking threads).
TEST(Workers, LastThreadsIsOneAfterAJobRunAlone) {
  kx::Workers& w = kx::Workers::shared();
  std::atomic<int> ran{0};
  for (int threads : {1, 0}) {
    for (int round = 0; round < 50 && w.last_threads() < 2; ++round)
      w.run(64, [&](size_t) {
        ++ran;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }, 4);
    ASSERT_GE(w.last_threads(), 2) << "no worker took part in a job of 64 slow items";
    w.run(8, [&](size_t) { ++ran; }, threads);
    EXPECT_EQ(w.last_threads(), 1) << threads;
  }
}

TEST(Workers, ErrorOfLowestItemPassesOnAfterAllRan) {
  std::atomic<int> ran{0};
  try {
    kx::Workers::shared().run(200, [&](size_t i) {
      ++ran;
      if (i == 150) throw std::runtime_error("150");
      if (i == 40) throw std::invalid_argument("40");
    }, 6);
    FAIL() << "no error passed on";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "40");
  }
  EXPECT_EQ(ran.load(), 200);
  // and the workers serve the next job
  std::atomic<long> sum{0};
  kx::Workers::shared().run(100, [&](size_t i) { sum += static_cast<long>(i); }, 6);
  EXPECT_EQ(sum.load(), 4950);
}

TEST(Workers, JobsFromWithinAJobAndFromAnotherThreadRunAlone) {
  auto job = [](std::atomic<long>& total) {
    for (int round = 0; round < 50; ++round)
      kx::Workers::shared().run(20, [&](size_t i) {
        // an item that starts a job of its own
        kx::Workers::shared().run(4, [&](size_t k) { total += static_cast<long>(i * 4 + k); }, 4);
      }, 8);
  };
  std::atomic<long> a{0}, b{0};
  std::thread other([&] { job(b); });
  job(a);
  other.join();
  EXPECT_EQ(a.load(), 50 * 3160);
  EXPECT_EQ(b.load(), 50 * 3160);
}

// A child made by fork has none of its parent's threads: its jobs get workers of their own
// (items that wait a moment for one another show more than one thread at work).
TEST(Workers, InAChildMadeByFork) {
  auto threads_seen = [] {
    std::atomic<int> at_once{0}, most{0};
    kx::Workers::shared().run(8, [&](size_t) {
      const int now = ++at_once;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      --at_once;
    }, 4);
    return most.load();
  };
  ASSERT_GT(threads_seen(), 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(30);
    _exit(threads_seen() > 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

double process_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Between jobs the workers block: a process that waits takes no processor time, however
// many workers it keeps (workers that kept spinning or yielding would take one processor
// each), and the caller of a job whose items wait on each other blocks too.
TEST(Workers, IdleWorkersAndWaitingCallersTakeNoProcessorTime) {
  kx::Workers::shared().run(64, [](size_t) {}, 12);
  const double before = process_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LT(process_seconds() - before, 0.03);
  // one item holds the job up for 300 ms: the other threads and the caller wait blocked
  const double start = process_seconds();
  std::atomic<bool> first{true};
  kx::Workers::shared().run(12, [&](size_t) {
    if (first.exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }, 12);
  EXPECT_LT(process_seconds() - start, 0.03);
}

// Workers a job of many threads started and the short jobs of two threads that follow leave
// out block instead of spinning from one job to the next: the process keeps about two
// processors busy, not one for every worker.
TEST(Workers, WorkersLeftOutOfShortJobsTakeNoProcessorTime) {
  kx::Workers& w = kx::Workers::shared();
  w.run(64, [](size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, 8);
  std::atomic<long> sink{0};
  auto burn = [&](size_t i) {
    long x = 0;
    for (int k = 0; k < 2000; ++k) x += (k ^ static_cast<long>(i)) & 7;
    sink += x;
  };
  for (int k = 0; k < 200; ++k) w.run(2, burn, 2, true);  // the left-out ones settle
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = process_seconds();
  while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(300)) w.run(2, burn, 2, true);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT((process_seconds() - c0) / wall, 3.0);
}

TEST(Workers, WaitWhileReturnsOnceTheWordChanges) {
  std::atomic<uint32_t> word{0};
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the spin: it blocks
    word.store(1);
    kx::wake_all(word);
  });
  kx::wait_while(word, 0);
  EXPECT_EQ(word.load(), 1u);
  later.join();
  kx::wait_while(word, 0);  // not holding the value: returns at once
}

TEST(ThreadCounts, Setting) {
  const std::pair<const char*, int> cases[] = {
      {nullptr, 0}, {"", 0},     {"4", 4},       {" 12 ", 12}, {"4\n", 4},          {"\t2\r\n", 2},
      {"0", 0},     {"-3", 0},   {"+3", 0},      {"2.5", 0},   {"four", 0},         {"4x", 0},
      {"4 4", 0},   {" ", 0},    {"99999", 1024}, {"2000", 1024}, {"99999999999999999999999", 1024},
      {"\xd9\xa3", 0} /* an Arabic-Indic three */};
  for (const auto& [text, value] : cases) EXPECT_EQ(kx::parse_thread_setting(text), value) << (text ? text : "none");
}

TEST(ThreadCounts, FreeShareCountsIdleAndOwnTime) {
  struct Case {
    double n, total, idle, own, free;
  } cases[] = {
      {16, 1600, 1600, 0, 16},   // idle machine
      {16, 1600, 0, 0, 0},       // every processor busy with other work
      {16, 1600, 0, 800, 8},     // half of it this process's own work
      {16, 1600, 400, 400, 8},   // a quarter idle, a quarter own
      {8, 0, 0, 0, 8},           // nothing measured
      {4, 400, 390, 100, 4},     // ticks counted apart never give more than all
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(kx::free_share(c.n, c.total, c.idle, c.own), c.free);
  // and the threads for them: the nearest count, one at least, `most` at most
  const int usable = kx::usable_processors();
  EXPECT_EQ(kx::threads_for_free(0.0, 8), 1);
  EXPECT_EQ(kx::threads_for_free(0.4, 8), 1);
  EXPECT_EQ(kx::threads_for_free(2.6, 8), std::min(3, usable));
  EXPECT_EQ(kx::threads_for_free(15.0, 4), std::min(4, usable));
  EXPECT_EQ(kx::threads_for_free(3.0, 0), 1);
}

TEST(ThreadCounts, TheSettingBoundsEveryCount) {
  const char* saved = std::getenv(kx::kThreadsVariable);
  const std::string keep = saved ? saved : "";
  setenv(kx::kThreadsVariable, "2", 1);
  EXPECT_EQ(kx::thread_setting(), 2);
  EXPECT_LE(kx::usable_processors(), 2);
  EXPECT_EQ(kx::job_threads(6, 16), 2);  // asked for: at most the setting
  EXPECT_EQ(kx::job_threads(1, 16), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the next measure reads the setting
  for (int i = 0; i < 3; ++i) {
    const int n = kx::job_threads(0, 16);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 2);
  }
  EXPECT_LE(kx::default_threads(), 2);
  EXPECT_LE(kx::split_parts(size_t(1) << 30, 1), 2u);
  EXPECT_LE(kx::work_threads(size_t(1) << 30, 1), 2);
  unsetenv(kx::kThreadsVariable);
  EXPECT_EQ(kx::job_threads(6, 16), 6);
  EXPECT_EQ(kx::job_threads(0, 1), 1);
  if (saved) setenv(kx::kThreadsVariable, keep.c_str(), 1);
}

// Without a count asked for, no job takes more than the shared ceiling, and none more than
// its work pays for; a split depends on the work and the machine only.
TEST(ThreadCounts, JobsAreBoundedByTheCeilingAndTheirWork) {
  const char* saved = std::getenv(kx::kThreadsVariable);
  const std::string keep = saved ? saved : "";
  unsetenv(kx::kThreadsVariable);
  const int usable = kx::usable_processors();
  EXPECT_EQ(kx::default_threads(), std::min(usable, kx::kJobThreads));
  struct Case {
    size_t work, per, parts;
  } cases[] = {
      {0, 100, 1}, {99, 100, 1}, {100, 0, std::min<size_t>(100, size_t(kx::default_threads()))},
      {350, 100, std::min<size_t>(3, size_t(kx::default_threads()))},
      {size_t(1) << 40, 1, size_t(kx::default_threads())},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kx::split_parts(c.work, c.per), c.parts) << c.work << " / " << c.per;
    // What the work pays for does not depend on the machine nor its load.
    EXPECT_EQ(kx::work_share(c.work, c.per), int(std::min<size_t>(std::max<size_t>(c.work / std::max<size_t>(c.per, 1), 1),
                                                               kx::kJobThreads)));
    const int n = kx::work_threads(c.work, c.per);
    EXPECT_GE(n, 1);
    EXPECT_LE(size_t(n), c.parts);  // of the parts, those the processors free allow
  }
  for (int i = 0; i < 3; ++i) EXPECT_LE(kx::job_threads(0, 1000), kx::kJobThreads);
  EXPECT_EQ(kx::job_threads(12, 1), 12);  // a count asked for is not bounded by the ceiling
  if (saved) setenv(kx::kThreadsVariable, keep.c_str(), 1);
}

// Runs body (which ends its process with _exit: 0 for a pass) in a new process, up to three
// times until one passes: a try held up by a busy machine is the only way for a timed body
// to miss, and three tries make that unlikely. Each try has no reading but its parent's.
void passes_in_a_new_process(void (*body)()) {
  int status = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(30);
      body();
      _exit(2);
    }
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 0) break;
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Where no recent reading exists, a count is measured over 50 ms of sleep; a job that pays
// for one thread, or any job of a process that may run on one processor, gets its one
// thread at once (a small solve's factor waited those 50 ms in each solver process).
TEST(ThreadCounts, OneThreadJobsDoNotWaitForAMeasurement) {
  // Each try in a new process, which has no recent reading: a waiting count takes its 50 ms
  // in every try.
  passes_in_a_new_process([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));  // past the longest interval
    auto took = [](int most) {
      const auto t0 = std::chrono::steady_clock::now();
      const int n = kx::job_threads(0, most);
      return std::make_pair(n, std::chrono::steady_clock::now() - t0);
    };
    const auto small = took(1);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(3);
    const auto pinned = took(4);
    const auto probe = std::chrono::milliseconds(50);
    _exit(small.first == 1 && pinned.first == 1 && small.second < probe && pinned.second < probe ? 0 : 1);
  });
}

// A reading taken ahead (each module takes one as it loads) serves the first job however long
// ago it was taken: a solver process that waited seconds for its run counts its threads at once
// (it waited 50 ms for a measurement in every new solver process).
TEST(ThreadCounts, AReadingTakenAheadServesTheFirstJob) {
  passes_in_a_new_process([] {
    kx::take_processor_reading();
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));  // past the longest interval
    const auto t0 = std::chrono::steady_clock::now();
    const int n = kx::job_threads(0, 4);
    const auto took = std::chrono::steady_clock::now() - t0;
    _exit(n >= 1 && n <= 4 && took < std::chrono::milliseconds(25) ? 0 : 1);
  });
}

// Idle ticks and all ticks of each processor, from /proc/stat.
std::vector<std::pair<double, double>> processor_ticks() {
  std::vector<std::pair<double, double>> out;
  FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return out;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    int id;
    double v[8] = {};
    if (std::sscanf(line, "cpu%d %lf %lf %lf %lf %lf %lf %lf %lf", &id, v, v + 1, v + 2, v + 3, v + 4, v + 5, v + 6,
                    v + 7) < 6)
      continue;
    if (id >= static_cast<int>(out.size())) out.resize(static_cast<std::size_t>(id) + 1);
    double all = 0;
    for (double x : v) all += x;
    out[static_cast<std::size_t>(id)] = {v[3] + v[4], all};
  }
  std::fclose(f);
  return out;
}

// A process pinned to two idle processors counts on both whatever runs on the others, also
// where no recent reading exists (its first job, or one after a long serial stretch): eight
// busy processes on two processors it may not use leave its count alone.
TEST(ThreadCounts, BusyProcessorsOutsideTheAffinityLeaveTheCountAlone) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &allowed)) cpus.push_back(i);
  if (cpus.size() < 3) GTEST_SKIP() << "needs three processors";
  // The two processors idle the most, and the others' busiest two for the load.
  const auto before = processor_ticks();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto after = processor_ticks();
  std::vector<std::pair<double, int>> idle;
  for (int c : cpus) {
    const auto i = static_cast<std::size_t>(c);
    const double span = after[i].second - before[i].second;
    idle.push_back({span > 0 ? (after[i].first - before[i].first) / span : 0.0, c});
  }
  std::sort(idle.rbegin(), idle.rend());
  if (idle[0].first + idle[1].first < 1.9) GTEST_SKIP() << "no two processors are idle here";
  cpu_set_t mine, busy;
  CPU_ZERO(&mine);
  CPU_ZERO(&busy);
  CPU_SET(idle[0].second, &mine);
  CPU_SET(idle[1].second, &mine);
  for (std::size_t k = 2; k < idle.size() && k < 4; ++k) CPU_SET(idle[k].second, &busy);
  std::vector<pid_t> load;
  for (int k = 0; k < 8; ++k) {
    const pid_t p = fork();
    ASSERT_GE(p, 0);
    if (p == 0) {
      sched_setaffinity(0, sizeof busy, &busy);
      std::atomic<unsigned long> spins{0};
      for (;;) spins.fetch_add(1, std::memory_order_relaxed);
    }
    load.push_back(p);
  }
  const auto start = processor_ticks();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sched_setaffinity(0, sizeof mine, &mine);
    // Past the longest interval a reading is taken from, as after a long serial stretch.
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    _exit(kx::job_threads(0, 2));
  }
  int status = 0;
  waitpid(child, &status, 0);
  for (pid_t p : load) kill(p, SIGKILL);
  for (pid_t p : load) waitpid(p, nullptr, 0);
  const auto end = processor_ticks();
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) != 2) {
    // Only a count that other work on the child's own processors explains is no fault: tests
    // run beside this one may have moved onto them while it counted.
    double free = 0;
    for (int k = 0; k < 2; ++k) {
      const auto i = static_cast<std::size_t>(idle[static_cast<std::size_t>(k)].second);
      const double span = end[i].second - start[i].second;
      free += span > 0 ? (end[i].first - start[i].first) / span : 0.0;
    }
    if (free < 1.7) GTEST_SKIP() << "other work came onto the child's processors (" << free << " of 2 idle)";
  }
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
