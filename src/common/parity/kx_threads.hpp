// Threads of the native code: how many a job may have, the workers a process keeps between
// jobs, and work spread over a few threads started for it. Every count of threads comes from
// here: the processors this process may run on, bounded by the KELMORA_THREADS setting, and
// of those the ones that other work leaves free. Starting is safe when the system refuses a
// thread: the work of a thread that cannot be started is done by the calling thread, and
// every thread started is joined (a std::thread destroyed while still joinable ends the
// whole program).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "kx_memory.hpp"

namespace kx {

// ---- how many threads ----

// The environment variable that bounds the threads of every native pool of the process and
// of the BLAS library: a whole number from 1; unset, empty or anything else sets no bound.
inline constexpr const char* kThreadsVariable = "KELMORA_THREADS";

// A setting's value (1 .. 1024, a larger number taken as 1024), or 0 for none: no text, not a
// whole number of ASCII digits with only blanks (spaces, tabs, line ends) around it, below 1.
int parse_thread_setting(const char* text);
// The KELMORA_THREADS setting of the environment, or 0.
int thread_setting();

// Processors this process may run on (its affinity mask: taskset, container limits), at
// most the setting; at least 1.
int usable_processors();

// Processors free for this process over the time since the last reading (the first at
// construction): the idle time of the processors it may run on plus the time it used itself
// (its own threads are not competition), as processors. Without /proc every processor it may
// run on counts as free.
class FreeProcessors {
 public:
  FreeProcessors();
  double since_last();

 private:
  double total_, idle_, own_;
};

// Processors given the ticks of an interval: `total` of the `n` processors measured, `idle`
// of them idle and `own` used by this process; n when nothing was measured.
double free_share(double n, double total, double idle, double own);

// Threads for `free` processors (as FreeProcessors measures them): the nearest whole number,
// at least 1 and at most `most` and usable_processors().
int threads_for_free(double free, int most);

// The most threads a job takes when it asks for no number. The loops of the native code are
// bound by memory: past eight threads none of them gained (the flow's pool was slower on 16
// than on 8, the cut no faster), and each thread more takes a processor from other work.
inline constexpr int kJobThreads = 8;

// Threads a job is to use now: `asked` when above 0 (at most the setting), else as many as
// the processors other work leaves free (measured over about the last quarter second: every
// core busy gives one), at most `most`, kJobThreads and usable_processors(); at least 1.
// `most` is what the job's size pays for (its items, its bytes in pieces worth a thread).
int job_threads(int asked, int most = kJobThreads);

// Takes a reading of the processors' idle time now: the next job that counts the processors
// free measures them over the time since, however long, without a measurement of its own
// (it waits only for what is left of 50 ms when it comes sooner). Each module takes one as
// it loads, so that a process started ahead of its work never makes its first job wait.
void take_processor_reading();

// The threads `work` units pay for when a thread needs `per_thread` of them to pay for
// itself: work / per_thread, at least 1 and at most kJobThreads (not bounded by the load: a
// `most` for job_threads).
int work_share(std::size_t work, std::size_t per_thread);

// job_threads for `work` units of which a thread needs `per_thread` to pay for itself.
int work_threads(std::size_t work, std::size_t per_thread);

// Threads for work whose split must not change with the load (sums kept per part, buffers
// sized once for a whole job): usable_processors(), at most kJobThreads. The same on every
// call on one machine and setting.
int default_threads();

// Parts for `work` units split so that each has at least `per_part` of them: work / per_part,
// at least 1 and at most default_threads().
std::size_t split_parts(std::size_t work, std::size_t per_part);

// ---- waiting ----

// Waits until word no longer holds `value`: a few microseconds of spinning, then blocking in
// the kernel (a spurious return is harmless: callers check again). wake_all wakes every
// thread blocked on word.
void wait_while(std::atomic<uint32_t>& word, uint32_t value);
void wake_all(std::atomic<uint32_t>& word);

// Starts a thread running task. std::thread itself by default; tests pass one that fails.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

inline std::thread start_thread(std::function<void()> task) { return std::thread(std::move(task)); }

// Appends to pool up to `count` threads running body(0) .. body(count - 1), stopping at the
// first one that cannot be started (std::system_error, or no memory for it); returns how
// many were started. The caller joins them. Under an address-space limit they share the
// heaps of the threads before them (share_heaps_within_limit).
template <class Body>
std::size_t start_threads(std::vector<std::thread>& pool, std::size_t count, Body body,
                          const ThreadStarter& start = start_thread) {
  pool.reserve(pool.size() + count);  // so that keeping a started thread cannot fail
  share_heaps_within_limit();
  std::size_t started = 0;
  try {
    for (; started < count; ++started) pool.push_back(start([body, started]() mutable { body(started); }));
  } catch (const std::exception&) {
    // no more threads to be had
  }
  return started;
}

// Runs work(0) .. work(parts - 1) at once: work(0) on the calling thread, each other part on
// a thread of its own while threads can be started, the parts left over on the calling thread
// too. Returns when every part has finished; an exception of a part does not stop the others
// and the one of the lowest part then passes on.
template <class Work>
void run_parts(std::size_t parts, Work&& work, const ThreadStarter& start = start_thread) {
  if (parts <= 1) {
    if (parts == 1) work(std::size_t(0));
    return;
  }
  std::vector<std::exception_ptr> errors(parts);
  auto guarded = [&work, &errors](std::size_t i) {
    try {
      work(i);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  const std::size_t started = start_threads(pool, parts - 1, [&guarded](std::size_t i) { guarded(i + 1); }, start);
  guarded(0);
  for (std::size_t i = started + 1; i < parts; ++i) guarded(i);
  for (std::thread& t : pool) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

// ---- the workers a process keeps between jobs ----

// Threads kept for the jobs of a module, so that a job need not wait for threads to start:
// between jobs they spin a few microseconds (after a job of blocks, the short loops of a
// solver that follow each other closely, some tens) and then block (at once when left out of
// several jobs in a row). run(items, work, threads) calls
// work(0) .. work(items - 1) on the calling thread and up to threads - 1 workers, each
// thread taking the next item as it comes free (so a thread held up by other work holds up
// no more than its item); items must not depend on which thread runs them. One job runs at a
// time: a job started while another runs (from another thread, or from within an item) runs
// on its calling thread alone. Every item runs; the exception of the lowest failing item
// passes on once all have finished.
//
// With `blocks`, the items are cut into one contiguous block a thread, each worker keeping
// the same block from job to job: a thread takes the items of its own block first, in turn
// from its front, and then those left in the others', from their back (a thread held up
// still holds up no more than its item). The short loops of a solver then touch the same
// rows on the same core every time, from its own cache, and hand out their items without
// contention; where threads run at different speeds, the rows a faster one takes over are
// the same from one loop to the next.
class Workers {
 public:
  // The workers of this process (a child made by fork gets its own). They live until the
  // process ends, blocked when there is no work.
  static Workers& shared();
  // Threads that took part in the last job run on the workers (1 when it ran alone).
  int last_threads() const { return last_threads_.load(std::memory_order_relaxed); }
  void run(std::size_t items, const std::function<void(std::size_t)>& work, int threads, bool blocks = false);

 private:
  // The items of a block still to be handed out, [first, end) in one word (first in the low
  // half, which its own thread takes from, end in the high half, which the others take from),
  // each block on a cache line of its own.
  struct alignas(64) Block {
    std::atomic<uint64_t> left{0};
    static uint64_t first(uint64_t left) { return left & 0xffffffffu; }
    static uint64_t end(uint64_t left) { return left >> 32; }
  };
  // The most items of a job at a time: a block's first may pass its end by one a thread
  // without reaching the high half.
  static constexpr std::size_t kMostItems = std::size_t(1) << 31;
  // Workers a job can seat (one bit each in seats_).
  static constexpr std::size_t kMostSeats = 63;
  // The bit of seats_ above them: each worker takes its own seat (a job of blocks), not any.
  static constexpr uint64_t kFixedSeats = uint64_t(1) << kMostSeats;

  Workers() = default;
  void serve(std::size_t id, uint32_t seen);
  void take_items(std::size_t block);
  void run_item(std::size_t item);
  void ensure(std::size_t helpers);

  std::mutex start_;                  // held while threads are started
  std::vector<std::thread> threads_;  // never joined: the process ends with them blocked
  bool refused_ = false;              // the system refused a thread: no more are asked for
  std::atomic<bool> busy_{false};
  std::atomic<uint32_t> job_{0};      // bumped for each job: what the workers wait on
  std::atomic<uint32_t> sleepers_{0};
  std::atomic<uint64_t> asleep_{0};   // bit i: worker i is blocked (or about to be)
  std::atomic<uint64_t> seats_{0};    // workers the open job still takes: bit i for worker i
  std::atomic<uint32_t> left_{0};     // workers that took a seat and have finished
  std::atomic<uint32_t> caller_waits_{0};
  const std::function<void(std::size_t)>* work_ = nullptr;
  std::size_t items_ = 0;
  std::unique_ptr<Block[]> blocks_;   // one for each thread of the job (one for all without blocks)
  std::size_t block_room_ = 0;
  std::size_t parts_ = 1;             // blocks of the open job
  std::mutex error_lock_;
  std::size_t error_item_ = 0;
  std::exception_ptr error_;
  std::atomic<int> last_threads_{1};
};

}  // namespace kx
