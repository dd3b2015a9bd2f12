// Pieces shared by the compressible and the two-phase flow kernels: a small pool of worker
// threads that splits loops over cells and faces, least-squares gradients on any cell
// shape, and 3-vector helpers. Plain C++; no Python types.
#pragma once
#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "flow_mesh.hpp"

namespace kx::flows {

using Index = kx::flow::Index;
using FvMesh = kx::flow::FvMesh;
using Vec3 = std::array<double, 3>;

inline double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Worker threads that stay asleep between loops. for_range(n, f) calls f(begin, end) on
// slices of [0, n) at once, on the calling thread and the workers; small loops run on the
// calling thread alone. The first exception thrown by f passes on to the caller.
class Pool {
 public:
  explicit Pool(int threads);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  int threads() const { return static_cast<int>(workers_.size()) + 1; }

  template <class F>
  void for_range(Index n, F&& f, Index grain = 8192) {
    const Index parts = std::min<Index>(threads(), (n + grain - 1) / grain);
    if (parts <= 1) {
      if (n > 0) f(Index(0), n);
      return;
    }
    std::function<void(int)> job = [&](int k) { f(n * k / parts, n * (k + 1) / parts); };
    run(static_cast<int>(parts), job);
  }

  // Threads to use on this machine: the cores, at most `cap`.
  static int default_threads(int cap = 8);

 private:
  void run(int parts, const std::function<void(int)>& job);
  void take_parts();
  void worker();
  std::vector<std::thread> workers_;
  std::mutex m_;
  std::condition_variable wake_, done_;
  const std::function<void(int)>* job_ = nullptr;
  int parts_ = 0, next_ = 0, running_ = 0;
  long generation_ = 0;
  int wanted_ = 0;  // workers still to join the present job
  bool stop_ = false;
  std::exception_ptr error_;
};

// Least-squares gradients: for each cell the inverse of sum w d d^T over its neighbours
// (cells across internal faces, the partners across periodic faces, and boundary face
// centres), w = 1/|d|^2. In 2D the z row is held at identity.
struct LsqGradient {
  std::vector<double> inv;  // 9 per cell, row-major
  // Builds it; `partner_d[b]` is, for boundary face n_internal + b, the vector from the
  // owner's centre to its periodic partner's centre (NaN in x for a plain boundary face).
  void build(const FvMesh& m, const std::vector<double>& partner_d);
  // g = inv_c * b
  void apply(Index c, const double* b, double* g) const {
    const double* a = inv.data() + 9 * c;
    g[0] = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    g[1] = a[3] * b[0] + a[4] * b[1] + a[5] * b[2];
    g[2] = a[6] * b[0] + a[7] * b[1] + a[8] * b[2];
  }
};

// Inverts a symmetric 3x3 matrix (row-major); false when it is singular.
bool invert3(const double* a, double* out);

// Cell sizes: the volume's dim-th root.
std::vector<double> cell_sizes(const FvMesh& m);

// Periodic pairs of patches matched face by face through a translation. `partner[b]` is
// the boundary face (index n_internal + k) matched with boundary face n_internal + b, or
// -1; `offset` takes a point of patch a onto patch b. std::invalid_argument when the two
// patches do not match.
struct PeriodicMap {
  std::vector<Index> partner;          // per boundary face
  std::vector<double> partner_d;       // per boundary face: owner centre -> partner centre (3)
  std::vector<int> periodic_patch;     // patch numbers that are periodic
  void build(const FvMesh& m, const std::vector<std::pair<int, int>>& pairs);
};

}  // namespace kx::flows
