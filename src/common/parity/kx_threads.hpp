// Work spread over a few threads, safe when the system refuses to start one: the work of a
// thread that cannot be started is done by the calling thread, and every thread started is
// joined (a std::thread destroyed while still joinable ends the whole program).
#pragma once
#include <cstddef>
#include <exception>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace kx {

// Starts a thread running task. std::thread itself by default; tests pass one that fails.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

inline std::thread start_thread(std::function<void()> task) { return std::thread(std::move(task)); }

// Appends to pool up to `count` threads running body(0) .. body(count - 1), stopping at the
// first one that cannot be started (std::system_error, or no memory for it); returns how
// many were started. The caller joins them.
template <class Body>
std::size_t start_threads(std::vector<std::thread>& pool, std::size_t count, Body body,
                          const ThreadStarter& start = start_thread) {
  pool.reserve(pool.size() + count);  // so that keeping a started thread cannot fail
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

}  // namespace kx
