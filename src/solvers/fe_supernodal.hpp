// The numeric supernodal Cholesky factorisation of the direct solver, on threads of its own:
// the values of a factor whose layout a symbolic analysis (CHOLMOD's) has made. Subtrees of
// the elimination tree that do not depend on each other are factorised on different threads,
// each calling the dense kernels (BLAS) on one thread, so that no thread waits between the
// many small calls; the supernodes near the root, which hold most of the work of a large
// factor and wait for all below them, are shared out among all threads: the updates from
// their descendants side by side (each run of rows updated under a lock of its own), then
// their rows below the diagonal block. What a factorisation needs beside the values (who
// updates whom, the threads' workspaces) is kept for the next one of the same layout.
#pragma once
#include <cstddef>
#include <memory>

#include "fe_linalg.hpp"

namespace kx::fe {

// A supernodal lower triangular factor's layout as CHOLMOD lays it out: supernode k holds
// the columns super[k] .. super[k + 1] - 1 and the rows s[pi[k]] .. s[pi[k + 1] - 1] (its
// own columns first, then the rows below them in ascending order); its values are a dense
// column-major block of those rows by those columns from x[px[k]]. Supernodes are numbered
// so that each comes after the ones below it in the elimination tree. The arrays must
// outlive the factor made of them and keep their contents.
struct SupernodalLayout {
    int n = 0;
    std::size_t nsuper = 0;
    const int* super = nullptr;
    const int* pi = nullptr;
    const int* px = nullptr;
    const int* s = nullptr;
};

// Has the system provide the pages of `count` values of storage not yet written (fresh from
// the allocator) at once, the storage cut into runs of its pages' tables (2 MB) that `threads`
// threads populate side by side, so that no two threads wait on the same table as they would
// writing the rows of one supernode for the first time. What the storage holds after it is
// unspecified (a factorisation writes every value).
void populate(double* x, std::size_t count, int threads);

class SupernodalFactor {
public:
    explicit SupernodalFactor(const SupernodalLayout& layout);
    ~SupernodalFactor();
    SupernodalFactor(const SupernodalFactor&) = delete;
    SupernodalFactor& operator=(const SupernodalFactor&) = delete;

    // Floating-point operations of a factorisation.
    double flops() const;

    // Factorises the symmetric positive definite matrix whose lower triangle is `lower` (in
    // the layout's order: column j holds its rows from j on, all of them rows of j's
    // supernode) into x, px[nsuper] values, on up to `threads` threads (kx::Workers). Returns
    // n when every pivot was positive, else the first column found whose pivot was not (the
    // values are then incomplete). The values do not depend on the number of threads beyond
    // round-off.
    int factorize(const SpMat& lower, double* x, int threads);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kx::fe
