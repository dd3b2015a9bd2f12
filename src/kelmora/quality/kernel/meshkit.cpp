/*
 * Checks node numbers before they are used as indices, keeps integer keys in a flat hash table,
 * and runs jobs made of several steps on a team of threads. Both index checks scan first, throw on
 * a number out of range, and copy into the caller's scratch only when a negative number must be
 * wrapped. In the step runner, the thread that finishes the last chunk of a step prepares and
 * opens the next, so no thread has to direct the others.
 */
#include "meshkit.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace kx::meshkit {

// The result points into idx or scratch, so it holds only while that buffer is left unchanged.
// With size 5, -2 becomes 3, while 5 and -6 throw.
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
  // Bytes, not vector<bool>: its packed bits would have threads of different chunks writing to the
  // same word.
  std::vector<char> out_of_range(chunks, 0), negative(chunks, 0);
  parallel_chunks(rows, [&](size_t chunk, size_t begin, size_t end) {
    bool neg = false;
    for (size_t r = begin; r < end; ++r)
      for (size_t c = 0; c < m; ++c) {
        int64_t v = table[r * cols + c];
        if (v >= size || v < -size) {
          // The number is only noted here; the calling thread throws once all chunks are done.
          bad[chunk] = v;
          out_of_range[chunk] = 1;
          return;
        }
        neg |= v < 0;
      }
    negative[chunk] = neg;
  });
  bool any_negative = false;
  // Chunks follow row order and each stops at its first bad number, so the lowest marked chunk
  // names the first bad number of the table, however the threads were timed.
  for (size_t c = 0; c < chunks; ++c) {
    if (out_of_range[c])
      throw std::out_of_range("index " + std::to_string(bad[c]) + " is out of bounds for axis 0 with size " +
                              std::to_string(size));
    any_negative |= negative[c] != 0;
  }
  if (!any_negative) return {table, cols};
  // Only the m columns in use are copied, packed without gaps: with cols 10 and m 4, row 2, column
  // 1 is read from entry 21 and written to entry 9.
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
  // The value ~0 marks a free slot. The capacity stays a power of two, so that & mask_ can stand
  // in for a remainder.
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
  // Slots depend on the mask, so every key is placed anew. The old keys are distinct, so looking
  // for a free slot is enough.
  for (size_t i = 0; i < old_keys.size(); ++i) {
    if (old_keys[i] == ~0ULL) continue;
    size_t h = mix(old_keys[i]) & mask_;
    while (keys_[h] != ~0ULL) h = (h + 1) & mask_;
    keys_[h] = old_keys[i];
    values_[h] = old_values[i];
  }
}

int64_t& FlatMap::find_or_insert(uint64_t key, int64_t fresh, bool& inserted) {
  // Keeps the table at most half full, so the probe below always meets the key or a free slot.
  // Growing moves the values: a reference returned earlier does not survive it.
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

void Steps::run(size_t threads) {
  // What the threads share. run() of the workers returns once every thread has left the
  // steps, so these can live on this thread's stack.
  struct alignas(64) State {
    std::atomic<uint32_t> ready{0};
    size_t count = 0;
    std::atomic<size_t> next{0}, done{0};
  };
  struct Shared {
    std::vector<Step>* steps;
    size_t n;
    std::unique_ptr<State[]> state;
    std::atomic<bool> failed{false};
    std::atomic<uint32_t> waiting{0};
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
        // The count is written before ready is stored, so a thread that sees ready set also sees
        // the count. After a failure it is 0, which lets the threads pass through the remaining
        // steps.
        state[s].count = failed.load() ? 0 : count;
        state[s].ready.store(1);
        // A waiter raises waiting before it checks ready again, and this thread stores ready
        // before it reads waiting. With sequentially consistent operations one of the two sees the
        // other, so no wake-up is lost.
        if (waiting.load()) kx::wake_all(state[s].ready);
        if (state[s].count) return;
      }
    }
    void work() {
      for (size_t s = 0; s < n; ++s) {
        State& st = state[s];
        if (!st.ready.load(std::memory_order_acquire)) {
          waiting.fetch_add(1);
          kx::wait_while(st.ready, 0);
          waiting.fetch_sub(1);
        }
        for (size_t c; (c = st.next.fetch_add(1)) < st.count;) {
          // After a failure chunks are still taken and counted but not run; without the count,
          // done would never reach the total and the waiting threads would stay blocked.
          if (!failed.load(std::memory_order_relaxed)) try {
              (*steps)[s].chunk(c);
            } catch (...) {
              fail();
            }
          // Only one thread can bring done up to count, so open() has a single caller for each
          // step.
          if (st.done.fetch_add(1, std::memory_order_acq_rel) + 1 == st.count) open(s + 1);
        }
      }
    }
  };
  Shared shared;
  shared.steps = &steps_;
  shared.n = steps_.size();
  shared.state.reset(new State[steps_.size() + 1]);
  shared.open(0);
  // Each of the threads goes through the steps once; one that comes when all are done only
  // passes through.
  const std::function<void(size_t)> each = [&shared](size_t) { shared.work(); };
  kx::Workers::shared().run(std::max<size_t>(threads, 1), each, static_cast<int>(std::min<size_t>(threads, 1024)));
  if (shared.error) std::rethrow_exception(shared.error);
}

}  // namespace kx::meshkit
