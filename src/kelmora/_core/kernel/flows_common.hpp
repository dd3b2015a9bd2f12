// Pieces shared by the compressible and the two-phase flow kernels: loops over cells and
// faces shared out over worker threads, least-squares gradients on any cell
// shape, and 3-vector helpers. Plain C++; no Python types.
#pragma once
#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "flow_mesh.hpp"
#include "kx_threads.hpp"

namespace kx::flows {

using Index = kx::flow::Index;
using FvMesh = kx::flow::FvMesh;
using Vec3 = std::array<double, 3>;

inline double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The threads a flow's loops are shared out over: the workers the process keeps
// (kx::Workers), on as many threads as kx::job_threads gives for each loop (those asked for,
// else the processors other work leaves free, at most kx::kJobThreads). for_range(n, f) calls f(begin,
// end) on chunks of `grain` items of [0, n), whatever the number of threads, each thread
// taking the chunks of its own block of the loop first and then what the others left
// (kx::Workers in blocks); a loop of one chunk runs on the calling thread alone. The exception of the lowest failing chunk passes on to the caller. Chunks are
// small (a cell costs a fraction of a microsecond, so 256 of them some tens), so that the
// meshes of a few thousand cells, a shock tube, share out over every free thread too.
class Pool {
 public:
  explicit Pool(int threads) : asked_(threads) {}  // 0: as the machine allows
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // The threads a loop would run on now, of at most `most` (what its work pays for).
  int threads(int most = kx::kJobThreads) const { return held_ > 0 ? held_ : kx::job_threads(asked_, most); }
  // Fixes the threads of the loops that follow, until release, at what threads(most) gives
  // now: one count for the loops of a step, so that none of them pays for waking threads
  // the work of the step does not pay for.
  void hold(int most) { held_ = kx::job_threads(asked_, most); }
  void release() { held_ = 0; }

  template <class F>
  void for_range(Index n, F&& f, Index grain = 256) {
    const Index chunks = (n + grain - 1) / grain;
    if (chunks <= 1) {
      if (n > 0) f(Index(0), n);
      return;
    }
    const std::function<void(size_t)> job = [&](size_t k) {
      const Index b = static_cast<Index>(k) * grain;
      f(b, std::min(n, b + grain));
    };
    kx::Workers::shared().run(static_cast<size_t>(chunks), job, threads(), true);
  }

 private:
  int asked_;
  int held_ = 0;  // while held: the threads of every loop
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
