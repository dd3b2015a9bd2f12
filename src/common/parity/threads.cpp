// How many threads the native code uses, how its threads wait, and the workers a process
// keeps between jobs. The processors free are read from /proc/stat at most four times a
// second and shared by every job of the module: always the idle time of the processors this
// process may run on, over the interval since the last reading, or over a short measurement
// of its own where no recent reading exists. A module takes a first reading when it loads, so
// that the first job of a process (a solver process started ahead, waiting for its run) counts
// its threads over the time it waited instead of waiting for a measurement.
#include "kx_threads.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sched.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kx {

namespace {

constexpr int kMostThreads = 1024;
// How long a waiting thread spins before it blocks: long enough to catch the next of the
// short loops of a solver's iteration without a system call, short enough that a thread
// waiting on a busy machine hands its processor back at once.
constexpr auto kSpin = std::chrono::microseconds(20);
// How long a worker spins for the next job after a job of blocks (the short loops of a
// solver's iteration, which follow each other closely) before it blocks: blocking and being
// woken cost it and the job's caller tens of microseconds of processor time in the kernel
// (on a virtual machine more), more than spinning through the pauses between those loops.
constexpr auto kNextLoopSpin = std::chrono::microseconds(60);
// Sleeping workers a job's caller wakes, and each worker woken for it in turn while seats are
// left: waking one costs the waker microseconds in the kernel, which a chain of two at a time
// shares out.
constexpr int kWakeFanOut = 2;
// Jobs in a row without a seat after which a worker blocks without spinning first.
constexpr unsigned kMissesBeforeBlocking = 8;
// How often the processors free are measured again, and the oldest reading an interval may
// start from (older readings say little about now).
constexpr auto kRefresh = std::chrono::milliseconds(250);
constexpr auto kShortest = std::chrono::milliseconds(50);
constexpr auto kLongest = std::chrono::seconds(2);
// The measurement made where no reading is recent enough: a few clock ticks of each processor.
constexpr auto kProbe = std::chrono::milliseconds(50);

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

void block_on(std::atomic<uint32_t>& word, uint32_t value) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
#else
  word.wait(value);
#endif
}

void wake_on(std::atomic<uint32_t>& word, int count) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
#else
  (void)count;
  word.notify_all();
#endif
}

// Spins while word holds value, for at most `spin`; true when it changed meanwhile.
bool spin_while(const std::atomic<uint32_t>& word, uint32_t value, std::chrono::microseconds spin = kSpin) {
  const auto until = std::chrono::steady_clock::now() + spin;
  for (unsigned spins = 1;; ++spins) {
    if (word.load(std::memory_order_acquire) != value) return true;
    pause();
    if ((spins & 63) == 0 && std::chrono::steady_clock::now() >= until) return false;
  }
}

bool affinity(cpu_set_t& set) {
#if defined(__linux__)
  return sched_getaffinity(0, sizeof(set), &set) == 0;
#else
  return false;
#endif
}

// The processors this process may run on, from the first lines of /proc/stat: their ticks
// in all and idle (idle and waiting for input or output).
struct CpuTicks {
  double total = 0, idle = 0;
  int processors = 0;
};

CpuTicks cpu_ticks() {
  CpuTicks t;
  cpu_set_t set;
  const bool masked = affinity(set);
  FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return t;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    // A longer line (the interrupt counts) comes in pieces of digits, which match neither.
    if (std::strncmp(line, "cpu", 3) == 0 && std::isdigit(static_cast<unsigned char>(line[3]))) {
      char* p = line + 3;
      const long id = std::strtol(p, &p, 10);
      if (masked && (id < 0 || id >= CPU_SETSIZE || !CPU_ISSET(static_cast<int>(id), &set))) continue;
      double v[8] = {};
      int got = 0;
      for (; got < 8; ++got) {
        char* end = p;
        v[got] = std::strtod(p, &end);
        if (end == p) break;
        p = end;
      }
      if (got < 5) continue;
      for (int k = 0; k < got; ++k) t.total += v[k];
      t.idle += v[3] + v[4];
      ++t.processors;
    } else if (std::strncmp(line, "intr ", 5) == 0) {
      break;  // the processors' lines are over
    }
  }
  std::fclose(f);
  return t;
}

// Processor time this process has used (user and system), in clock ticks.
double own_ticks() {
  double ticks = 0;
  if (FILE* f = std::fopen("/proc/self/stat", "r")) {
    char buf[1024];
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // Fields after the command name (which may hold spaces): state is field 3, utime 14.
    if (const char* p = std::strrchr(buf, ')')) {
      double ut = 0, st = 0;
      if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lf %lf", &ut, &st) == 2) ticks = ut + st;
    }
  }
  return ticks;
}

// What job_threads works from, measured again every kRefresh by whichever job comes first.
struct Measure {
  std::mutex lock;
  std::atomic<bool> measured{false};
  std::atomic<int> free{1}, usable{1};
  std::atomic<long long> next{0};  // steady clock, nanoseconds
  long long last = 0;
  // The last reading was taken ahead of any job (take_processor_reading): the interval from
  // it serves however long it is, for it spans the time the process waited for its work.
  bool ahead = false;
  FreeProcessors since;

  static long long now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  static long long ns(std::chrono::nanoseconds d) { return d.count(); }

  void refresh(long long t) {
    const int use = usable_processors();
    double f;
    if (last != 0 && t - last >= ns(kShortest) && (t - last <= ns(kLongest) || ahead)) {
      f = since.since_last();
    } else if (ahead) {
      // Taken ahead but only just: the rest of the shortest interval.
      std::this_thread::sleep_for(std::chrono::nanoseconds(ns(kShortest) - (t - last)));
      f = since.since_last();
      t = now();
    } else {
      // No interval to go by (the first job, or one after a long serial stretch): the idle
      // time of this process's processors over a short measurement. What runs on processors
      // it may not use says nothing about the ones it may.
      since = FreeProcessors();
      std::this_thread::sleep_for(kProbe);
      f = since.since_last();
      t = now();
    }
    last = t;
    ahead = false;
    free.store(threads_for_free(f, use), std::memory_order_relaxed);
    usable.store(use, std::memory_order_relaxed);
    next.store(t + ns(kRefresh), std::memory_order_release);
    measured.store(true, std::memory_order_release);
  }
};

Measure& measure() {
  static Measure* m = new Measure();  // kept to the end: jobs may run while the process exits
  return *m;
}

// The first reading of each module, taken as it loads.
[[maybe_unused]] const bool kReadAtLoad = (take_processor_reading(), true);

}  // namespace

void take_processor_reading() {
  Measure& m = measure();
  std::lock_guard<std::mutex> hold(m.lock);
  m.since = FreeProcessors();
  m.last = Measure::now();
  m.ahead = true;
  // The next job measures from here rather than keeping a count from before.
  m.next.store(0, std::memory_order_release);
}

int parse_thread_setting(const char* text) {
  if (!text) return 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (blank(*text)) ++text;
  long v = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) v = std::min<long>(10 * v + (*p - '0'), kMostThreads);
  if (p == text) return 0;
  while (blank(*p)) ++p;
  if (*p != 0 || v < 1) return 0;
  return static_cast<int>(v);
}

int thread_setting() { return parse_thread_setting(std::getenv(kThreadsVariable)); }

int usable_processors() {
  int n = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t set;
  if (affinity(set)) n = CPU_COUNT(&set);
  n = std::max(1, n);
  const int limit = thread_setting();
  return limit > 0 ? std::min(n, limit) : n;
}

int threads_for_free(double free, int most) {
  const int bound = std::min(std::max(1, most), usable_processors());
  return std::clamp(static_cast<int>(std::floor(free + 0.5)), 1, bound);
}

double free_share(double n, double total, double idle, double own) {
  if (!(total > 0)) return n;
  return std::clamp(n * (idle + own) / total, 0.0, n);
}

FreeProcessors::FreeProcessors() {
  const CpuTicks c = cpu_ticks();
  total_ = c.total;
  idle_ = c.idle;
  own_ = own_ticks();
}

double FreeProcessors::since_last() {
  const CpuTicks c = cpu_ticks();
  const double own = own_ticks();
  cpu_set_t set;
  double n = c.processors > 0 ? c.processors : (affinity(set) ? CPU_COUNT(&set) : std::thread::hardware_concurrency());
  const double free = free_share(std::max(1.0, n), c.total - total_, c.idle - idle_, own - own_);
  total_ = c.total;
  idle_ = c.idle;
  own_ = own;
  return free;
}

int job_threads(int asked, int most) {
  Measure& m = measure();
  if (asked > 0) {
    const int limit = thread_setting();
    return std::min(asked, limit > 0 ? limit : kMostThreads);
  }
  // A job that pays for one thread at most, or a process that may run on one processor, has
  // nothing to learn from the load: it does not wait for a measurement (a small solve's
  // factor, the first job of its solver process, took 50 ms longer for one).
  if (most <= 1) return 1;
  const long long t = Measure::now();
  const bool measured = m.measured.load(std::memory_order_acquire);
  if ((!measured || t >= m.next.load(std::memory_order_acquire)) && usable_processors() <= 1) return 1;
  if (!measured) {
    std::lock_guard<std::mutex> hold(m.lock);
    if (!m.measured.load(std::memory_order_relaxed)) m.refresh(t);
  } else if (t >= m.next.load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> hold(m.lock, std::try_to_lock);  // another job may be measuring
    if (hold.owns_lock() && t >= m.next.load(std::memory_order_relaxed)) m.refresh(t);
  }
  const int n = std::min({std::max(1, most), kJobThreads, m.usable.load(std::memory_order_relaxed),
                          m.free.load(std::memory_order_relaxed)});
  return std::max(1, n);
}

int work_share(std::size_t work, std::size_t per_thread) {
  const std::size_t pays = work / std::max<std::size_t>(per_thread, 1);
  return static_cast<int>(std::clamp<std::size_t>(pays, 1, kJobThreads));
}

int work_threads(std::size_t work, std::size_t per_thread) { return job_threads(0, work_share(work, per_thread)); }

int default_threads() { return std::min(usable_processors(), kJobThreads); }

std::size_t split_parts(std::size_t work, std::size_t per_part) {
  const std::size_t most = static_cast<std::size_t>(default_threads());
  return std::clamp<std::size_t>(work / std::max<std::size_t>(per_part, 1), 1, most);
}

void wait_while(std::atomic<uint32_t>& word, uint32_t value) {
  while (word.load(std::memory_order_acquire) == value)
    if (!spin_while(word, value)) block_on(word, value);
}

void wake_all(std::atomic<uint32_t>& word) { wake_on(word, 1 << 30); }

// ---- Workers ----

Workers& Workers::shared() {
  static std::mutex lock;
  static std::atomic<Workers*> workers{nullptr};
  static std::atomic<pid_t> owner{0};
  Workers* w = workers.load(std::memory_order_acquire);
  const pid_t pid = getpid();
  if (w && owner.load(std::memory_order_relaxed) == pid) return *w;
  std::lock_guard<std::mutex> hold(lock);
  w = workers.load(std::memory_order_relaxed);
  if (!w || owner.load(std::memory_order_relaxed) != pid) {
    w = new Workers();  // a parent's, in a child made by fork, stays behind unused
    owner.store(pid, std::memory_order_relaxed);
    workers.store(w, std::memory_order_release);
  }
  return *w;
}

void Workers::ensure(std::size_t helpers) {
  std::lock_guard<std::mutex> hold(start_);
  if (threads_.size() >= helpers || refused_) return;
  const std::size_t have = threads_.size(), want = helpers - have;
  // Called before the job is announced: a thread started now waits for the job after `seen`
  // (reading the count when it starts, it could miss the job it was started for).
  const uint32_t seen = job_.load(std::memory_order_relaxed);
  if (start_threads(threads_, want, [this, have, seen](std::size_t i) { serve(have + i, seen); }) < want)
    refused_ = true;
}

void Workers::run_item(std::size_t i) {
  try {
    (*work_)(i);
  } catch (...) {
    std::lock_guard<std::mutex> hold(error_lock_);
    if (!error_ || i < error_item_) {
      error_ = std::current_exception();
      error_item_ = i;
    }
  }
}

void Workers::take_items(std::size_t block) {
  // Its own block from the front.
  Block& own = blocks_[block];
  for (;;) {
    const uint64_t left = own.left.fetch_add(1, std::memory_order_relaxed);
    if (Block::first(left) >= Block::end(left)) break;
    run_item(static_cast<std::size_t>(Block::first(left)));
  }
  // Then the others' from the back, one item at a time, the nearest block first: while the
  // speeds of the threads stay as they are, the same last rows of a block go to the same
  // other thread from one job to the next, into that thread's cache.
  for (std::size_t k = 1; k < parts_; ++k) {
    Block& b = blocks_[(block + k) % parts_];
    uint64_t left = b.left.load(std::memory_order_relaxed);
    while (Block::first(left) < Block::end(left)) {
      const uint64_t last = Block::end(left) - 1;
      if (b.left.compare_exchange_weak(left, (last << 32) | Block::first(left), std::memory_order_relaxed)) {
        run_item(static_cast<std::size_t>(last));
        k = 0;  // the nearest again
        break;
      }
    }
  }
}

void Workers::serve(std::size_t id, uint32_t seen) {
  const uint64_t mine = id < kMostSeats ? uint64_t(1) << id : 0;
  // Jobs in a row this worker had no seat in: past a few it blocks at once instead of
  // spinning, or a worker a job of more threads once started would take a processor for as
  // long as the jobs of fewer threads that follow come.
  unsigned missed = 0;
  std::chrono::microseconds spin = kSpin;
  for (;;) {
    while (job_.load(std::memory_order_acquire) == seen) {
      if (missed < kMissesBeforeBlocking && spin_while(job_, seen, spin)) break;
      asleep_.fetch_or(mine);
      sleepers_.fetch_add(1);
      if (job_.load() == seen) block_on(job_, seen);
      sleepers_.fetch_sub(1);
      asleep_.fetch_and(~mine);
    }
    seen = job_.load(std::memory_order_acquire);
    // A seat: this worker's own in a job of blocks, else any one left.
    uint64_t s = seats_.load(std::memory_order_acquire), seat = 0;
    for (;;) {
      const uint64_t open = s & ~kFixedSeats;
      seat = (s & kFixedSeats) ? (open & mine) : (open & (~open + 1));
      if (!seat || seats_.compare_exchange_weak(s, s & ~seat, std::memory_order_acq_rel)) break;
    }
    // Seats left for others: wake the next sleepers (each woken worker wakes its share, so
    // that the caller does not wake them all one by one before it can start).
    // (A job of fixed seats wakes its own workers.)
    if (!(s & kFixedSeats) && (s & ~seat) != 0 && sleepers_.load() > 0) wake_on(job_, kWakeFanOut);
    if (!seat) {  // not one of that job's, or too late for it
      ++missed;
      continue;
    }
    missed = 0;
    spin = parts_ > 1 ? kNextLoopSpin : kSpin;
    take_items(parts_ > 1 ? id + 1 : 0);
    left_.fetch_add(1);
    if (caller_waits_.load()) wake_on(left_, 1);
  }
}

void Workers::run(std::size_t items, const std::function<void(std::size_t)>& work, int threads, bool blocks) {
  if (items == 0) return;
  if (items > kMostItems) {  // in jobs of item numbers a block's word can hold
    std::exception_ptr first;
    for (std::size_t from = 0; from < items; from += kMostItems) try {
        run(std::min(kMostItems, items - from), [&work, from](std::size_t i) { work(from + i); }, threads, blocks);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    if (first) std::rethrow_exception(first);
    return;
  }
  std::size_t helpers = threads > 1 ? std::min<std::size_t>(static_cast<std::size_t>(threads) - 1, items - 1) : 0;
  helpers = std::min(helpers, kMostSeats);
  bool owned = false;
  if (helpers > 0 && !busy_.exchange(true, std::memory_order_acquire)) {
    owned = true;
    ensure(helpers);
    std::lock_guard<std::mutex> hold(start_);
    helpers = std::min(helpers, threads_.size());
  }
  if (!owned || helpers == 0) {
    if (owned) busy_.store(false, std::memory_order_release);
    if (owned || threads <= 1) last_threads_.store(1, std::memory_order_relaxed);
    std::exception_ptr first;
    for (std::size_t i = 0; i < items; ++i) try {
        work(i);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    if (first) std::rethrow_exception(first);
    return;
  }
  // The blocks: [p * items / parts, (p + 1) * items / parts) for thread p (the caller 0, worker
  // i thread i + 1), or one of all the items handed out in order.
  const std::size_t parts = blocks ? helpers + 1 : 1;
  if (block_room_ < parts) {
    blocks_ = std::make_unique<Block[]>(kMostSeats + 1);
    block_room_ = kMostSeats + 1;
  }
  for (std::size_t p = 0; p < parts; ++p)
    blocks_[p].left.store((uint64_t((p + 1) * items / parts) << 32) | (p * items / parts), std::memory_order_relaxed);
  parts_ = parts;
  work_ = &work;
  error_ = nullptr;
  left_.store(0, std::memory_order_relaxed);
  seats_.store(((uint64_t(1) << helpers) - 1) | (blocks ? kFixedSeats : 0), std::memory_order_release);
  job_.fetch_add(1);
  if (blocks) {
    if (asleep_.load() & ((uint64_t(1) << helpers) - 1)) wake_all(job_);  // the others go back to sleep
  } else if (sleepers_.load() > 0) {
    wake_on(job_, std::min(static_cast<int>(helpers), kWakeFanOut));
  }
  take_items(0);
  const uint64_t open = seats_.exchange(0, std::memory_order_acq_rel);
  const uint32_t joined = static_cast<uint32_t>(helpers) - static_cast<uint32_t>(__builtin_popcountll(open & ~kFixedSeats));
  // The workers that took a seat finish their last items.
  for (uint32_t v; (v = left_.load(std::memory_order_acquire)) != joined;) {
    if (spin_while(left_, v)) continue;
    caller_waits_.store(1);
    if ((v = left_.load()) != joined) block_on(left_, v);
    caller_waits_.store(0);
  }
  last_threads_.store(static_cast<int>(joined) + 1, std::memory_order_relaxed);
  work_ = nullptr;
  std::exception_ptr error = std::move(error_);
  error_ = nullptr;
  busy_.store(false, std::memory_order_release);
  if (error) std::rethrow_exception(error);
}

}  // namespace kx
