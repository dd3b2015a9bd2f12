#include "meshkit.hpp"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kx::meshkit {

const int64_t* checked_indices(const int64_t* idx, size_t count, int64_t size, std::vector<int64_t>& scratch,
                               const char* what) {
  bool negative = false;
  for (size_t i = 0; i < count; ++i) {
    int64_t v = idx[i];
    if (v >= size || v < -size)
      throw std::out_of_range("index " + std::to_string(v) + " is out of bounds for " + what + " with size " +
                              std::to_string(size));
    negative |= v < 0;
  }
  if (!negative) return idx;
  scratch.assign(idx, idx + count);
  for (auto& v : scratch)
    if (v < 0) v += size;
  return scratch.data();
}

ColumnView checked_view(const int64_t* table, size_t rows, size_t cols, size_t m, int64_t size,
                        std::vector<int64_t>& scratch) {
  // per chunk: the first number out of range, and whether any is negative
  const size_t chunks = chunk_count(rows);
  std::vector<int64_t> bad(chunks);
  std::vector<char> out_of_range(chunks, 0), negative(chunks, 0);
  parallel_chunks(rows, [&](size_t chunk, size_t begin, size_t end) {
    bool neg = false;
    for (size_t r = begin; r < end; ++r)
      for (size_t c = 0; c < m; ++c) {
        int64_t v = table[r * cols + c];
        if (v >= size || v < -size) {
          bad[chunk] = v;
          out_of_range[chunk] = 1;
          return;
        }
        neg |= v < 0;
      }
    negative[chunk] = neg;
  });
  bool any_negative = false;
  for (size_t c = 0; c < chunks; ++c) {
    if (out_of_range[c])
      throw std::out_of_range("index " + std::to_string(bad[c]) + " is out of bounds for axis 0 with size " +
                              std::to_string(size));
    any_negative |= negative[c] != 0;
  }
  if (!any_negative) return {table, cols};
  scratch.resize(rows * m);
  for (size_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < m; ++c) {
      int64_t v = table[r * cols + c];
      scratch[r * m + c] = v < 0 ? v + size : v;
    }
  return {scratch.data(), m};
}

FlatMap::FlatMap(size_t expected) {
  size_t cap = 16;
  while (cap < expected * 2) cap <<= 1;
  keys_.assign(cap, ~0ULL);
  values_.resize(cap);
  mask_ = cap - 1;
}

void FlatMap::grow() {
  std::vector<uint64_t> old_keys = std::move(keys_);
  std::vector<int64_t> old_values = std::move(values_);
  size_t cap = old_keys.size() * 2;
  keys_.assign(cap, ~0ULL);
  values_.resize(cap);
  mask_ = cap - 1;
  for (size_t i = 0; i < old_keys.size(); ++i) {
    if (old_keys[i] == ~0ULL) continue;
    size_t h = mix(old_keys[i]) & mask_;
    while (keys_[h] != ~0ULL) h = (h + 1) & mask_;
    keys_[h] = old_keys[i];
    values_[h] = old_values[i];
  }
}

int64_t& FlatMap::find_or_insert(uint64_t key, int64_t fresh, bool& inserted) {
  if ((used_ + 1) * 2 > keys_.size()) grow();
  size_t h = mix(key) & mask_;
  while (true) {
    if (keys_[h] == key) {
      inserted = false;
      return values_[h];
    }
    if (keys_[h] == ~0ULL) {
      keys_[h] = key;
      values_[h] = fresh;
      ++used_;
      inserted = true;
      return values_[h];
    }
    h = (h + 1) & mask_;
  }
}

namespace {
void pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// Blocks while *word holds `value` (a spurious return is harmless), and wakes up to `count`
// threads blocked on word.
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

// Threads kept for the steps of one run at a time, so that a run need not wait for threads
// to start: between runs they spin a moment and then block. The team of a process lives
// until it ends (a child made by fork gets a team of its own). A run that finds the team
// busy with another starts threads of its own.
class Team {
 public:
  using Task = std::shared_ptr<std::function<void(size_t)>>;
  static Team* of_process() {
    static std::mutex lock;
    static Team* team = nullptr;
    std::lock_guard<std::mutex> hold(lock);
    if (!team || team->pid_ != getpid()) team = new Team();  // the one of the parent stays behind, unused
    return team;
  }
  std::mutex busy;
  // Offers (*task)(1) .. (*task)(helpers) to the team's threads and runs (*task)(0) itself.
  // A thread that comes too late for the run gets nothing; one that took a part keeps the
  // task alive until it has done it.
  void run(size_t helpers, const Task& task) {
    ensure(helpers);
    task_ = task;  // no thread reads it while the run is closed
    next_.store(1);
    limit_.store(helpers);
    open_.store(true);
    job_.fetch_add(1, std::memory_order_release);
    wake_on(job_, static_cast<int>(helpers));
    (*task)(0);
    open_.store(false);
    for (unsigned spins = 0; inside_.load() != 0; ++spins)  // threads taking their copy of the task
      if (spins < 2048) pause();
      else std::this_thread::yield();
    task_.reset();
  }

 private:
  Team() : pid_(getpid()) {}
  void ensure(size_t helpers) {
    while (threads_ < helpers) {
      try {
        std::thread([this] { serve(); }).detach();
      } catch (const std::exception&) {
        return;  // the caller does the work the missing threads would have done
      }
      ++threads_;
    }
  }
  void serve() {
    uint32_t seen = job_.load(std::memory_order_acquire);
    for (;;) {
      // a moment of spinning catches a run that follows closely on the last
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
      for (unsigned spins = 0; job_.load(std::memory_order_acquire) == seen; ++spins)
        if (spins < 64 || (spins & 63) != 0 || std::chrono::steady_clock::now() < until) pause();
        else block_on(job_, seen);
      seen = job_.load(std::memory_order_acquire);
      Task task;
      size_t part = 0;
      inside_.fetch_add(1);
      if (open_.load()) {
        part = next_.fetch_add(1);
        if (part <= limit_.load()) task = task_;
      }
      inside_.fetch_sub(1);
      if (task) (*task)(part);
    }
  }
  const pid_t pid_;
  size_t threads_ = 0;
  std::atomic<uint32_t> job_{0};
  std::atomic<bool> open_{false};
  std::atomic<size_t> inside_{0}, next_{1}, limit_{0};
  Task task_;
};
}  // namespace

void Steps::run(size_t threads) {
  // What the threads share. A thread that joins late, after the last chunk, only passes
  // through the steps' states, so these live on until the last thread leaves them.
  struct alignas(64) State {
    std::atomic<bool> ready{false};
    size_t count = 0;
    std::atomic<size_t> next{0}, done{0};
  };
  struct Shared {
    std::vector<Step>* steps;
    size_t n;
    std::unique_ptr<State[]> state;
    std::atomic<bool> failed{false}, finished{false};
    std::exception_ptr error;
    std::mutex error_lock;
    void fail() {
      std::lock_guard<std::mutex> hold(error_lock);
      if (!error) error = std::current_exception();
      failed.store(true);
    }
    // Opens step s and the steps after it that have no chunks; run by one thread, once the
    // step before has finished.
    void open(size_t s) {
      for (; s < n; ++s) {
        size_t count = 0;
        if (!failed.load()) try {
            count = (*steps)[s].prepare ? (*steps)[s].prepare() : 0;
          } catch (...) {
            fail();
          }
        state[s].count = failed.load() ? 0 : count;
        state[s].ready.store(true, std::memory_order_release);
        if (state[s].count) return;
      }
      finished.store(true, std::memory_order_release);
    }
    void work() {
      for (size_t s = 0; s < n; ++s) {
        State& st = state[s];
        for (unsigned spins = 0; !st.ready.load(std::memory_order_acquire); ++spins)
          if (spins < 2048) pause();
          else std::this_thread::yield();
        for (size_t c; (c = st.next.fetch_add(1)) < st.count;) {
          if (!failed.load(std::memory_order_relaxed)) try {
              (*steps)[s].chunk(c);
            } catch (...) {
              fail();
            }
          if (st.done.fetch_add(1, std::memory_order_acq_rel) + 1 == st.count) open(s + 1);
        }
      }
    }
  };
  auto shared = std::make_shared<Shared>();
  shared->steps = &steps_;
  shared->n = steps_.size();
  shared->state.reset(new State[steps_.size() + 1]);
  shared->open(0);
  Team* team = threads > 1 ? Team::of_process() : nullptr;
  std::unique_lock<std::mutex> hold;
  if (team) hold = std::unique_lock<std::mutex>(team->busy, std::try_to_lock);
  if (team && hold.owns_lock()) {
    team->run(threads - 1, std::make_shared<std::function<void(size_t)>>([shared](size_t) { shared->work(); }));
    // the last chunks may still be running on other threads
    for (unsigned spins = 0; !shared->finished.load(std::memory_order_acquire); ++spins)
      if (spins < 2048) pause();
      else std::this_thread::yield();
  } else {
    std::vector<std::thread> pool;
    if (threads > 1) kx::start_threads(pool, threads - 1, [&shared](size_t) { shared->work(); });
    shared->work();
    for (std::thread& t : pool) t.join();
  }
  if (shared->error) std::rethrow_exception(shared->error);
}

}  // namespace kx::meshkit
