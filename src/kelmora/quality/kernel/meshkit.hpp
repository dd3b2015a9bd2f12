// Small pieces shared by the mesh tools' kernels (quality, triangles, section): 3-vectors,
// NumPy's summation order, checked node numbers, a flat hash map on integer keys and the ray
// test of inside and outside.
#pragma once

#include "kx_parity.hpp"
#include "kx_threads.hpp"
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kx::meshkit {

inline constexpr double kTiny = 1e-300;  // floor of every vanishing denominator
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

struct V3 {
  double x, y, z;
};
inline V3 load(const double* p) { return {p[0], p[1], p[2]}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline V3 operator/(V3 a, double s) { return {a.x / s, a.y / s, a.z / s}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double norm(V3 a) { return std::sqrt(dot(a, a)); }

// Minimum and maximum that keep NaN, as NumPy's minimum and maximum do.
inline double nan_min(double a, double b) { return (std::isnan(a) || std::isnan(b)) ? kNaN : (b < a ? b : a); }
inline double nan_max(double a, double b) { return (std::isnan(a) || std::isnan(b)) ? kNaN : (b > a ? b : a); }
// NumPy's sign: -1, 0, 1, NaN for NaN.
inline double sign(double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : v == 0 ? 0.0 : kNaN; }


// Node numbers of a connectivity, checked against n_nodes with NumPy's indexing rules
// (negative numbers count from the end). Throws std::out_of_range with NumPy's message.
// Returns `idx` itself, or `scratch` filled with the wrapped numbers when any was negative.
const int64_t* checked_indices(const int64_t* idx, size_t count, int64_t size, std::vector<int64_t>& scratch,
                               const char* what = "axis 0");

// The number of chunks parallel_for splits n items into (kx::split_parts: the same on every
// call), each of at least min_chunk items (one chunk for small n).
inline size_t chunk_count(size_t n, size_t min_chunk = size_t(1) << 16) { return kx::split_parts(n, min_chunk); }

// Runs f(chunk, begin, end) over [0, n) in chunk_count(n) contiguous chunks, on the
// process's workers (as many threads as the processors free allow; the calling thread
// alone for one chunk).
template <class F>
void parallel_chunks(size_t n, F&& f, size_t min_chunk = size_t(1) << 16) {
  const size_t chunks = chunk_count(n, min_chunk);
  const size_t step = (n + chunks - 1) / chunks;
  auto part = [&](size_t c) {
    const size_t b = c * step < n ? c * step : n;
    f(c, b, b + step < n ? b + step : n);
  };
  if (chunks == 1) return part(0);
  kx::Workers::shared().run(chunks, part, kx::job_threads(0, static_cast<int>(chunks)));
}

// Runs f(begin, end) over [0, n), in parallel chunks when n is large.
template <class F>
void parallel_for(size_t n, F&& f, size_t min_chunk = size_t(1) << 16) {
  parallel_chunks(n, [&f](size_t, size_t b, size_t e) { f(b, e); }, min_chunk);
}

// Work done in steps by a team of threads. A step is split into chunks that the threads take
// one at a time as they come free, and begins once every chunk of the step before it has
// finished: its `prepare` runs first, on one thread, and gives its number of chunks (0 skips
// it). A thread waiting for the next step spins a few microseconds and then blocks. The
// first exception thrown passes on from run(); the steps after it are skipped.
class Steps {
 public:
  using Prepare = std::function<size_t()>;
  using Chunk = std::function<void(size_t)>;
  void add(Prepare prepare, Chunk chunk) { steps_.push_back({std::move(prepare), std::move(chunk)}); }
  // Runs the steps on the calling thread and up to threads - 1 of the process's workers (as
  // many as start; the calling thread alone while another job has them).
  void run(size_t threads);

 private:
  struct Step {
    Prepare prepare;
    Chunk chunk;
  };
  std::vector<Step> steps_;
};

// An allocator that leaves new elements of a trivial type uninitialised, so that a large
// buffer is first written by the threads that fill it.
template <class T>
struct Uninit : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = Uninit<U>;
  };
  Uninit() = default;
  template <class U>
  Uninit(const Uninit<U>&) {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
template <class T>
using RawVector = std::vector<T, Uninit<T>>;

// A rows x m view of the first m columns of a rows x cols table of node numbers, checked
// as by checked_indices: the table itself (stride cols) when no number is negative, else
// a wrapped copy in scratch (stride m).
struct ColumnView {
  const int64_t* data;
  size_t stride;
};
ColumnView checked_view(const int64_t* table, size_t rows, size_t cols, size_t m, int64_t size,
                        std::vector<int64_t>& scratch);

// Open-addressing hash map from a 64-bit key (never ~0) to a 64-bit value.
class FlatMap {
 public:
  explicit FlatMap(size_t expected = 16);
  // The value of key, inserting `fresh` when absent; `inserted` tells which.
  int64_t& find_or_insert(uint64_t key, int64_t fresh, bool& inserted);
  // Room for `count` keys in all without growing.
  void reserve(size_t count) {
    while ((count + 1) * 2 > keys_.size()) grow();
  }
  size_t size() const { return used_; }

 private:
  void grow();
  std::vector<uint64_t> keys_;
  std::vector<int64_t> values_;
  size_t mask_ = 0, used_ = 0;
};

// Whether the ray from p in a fixed direction that no face of a designed part lies along
// crosses the triangle abc (Moller-Trumbore): an odd count over a closed surface puts p
// inside it.
inline bool ray_crosses(V3 p, V3 a, V3 b, V3 c) {
  const V3 d = {0.8660254037844386, 0.4330127018922193, 0.2706};
  const V3 e1 = b - a, e2 = c - a, h = cross(d, e2);
  const double det = dot(e1, h);
  if (det == 0.0) return false;
  const V3 s = p - a;
  const double u = dot(s, h) / det;
  if (u < 0.0 || u > 1.0) return false;
  const V3 q = cross(s, e1);
  const double v = dot(d, q) / det;
  if (v < 0.0 || u + v > 1.0) return false;
  return dot(e2, q) / det > 0.0;
}

inline uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

}  // namespace kx::meshkit
