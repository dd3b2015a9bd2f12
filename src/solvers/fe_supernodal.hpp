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
#include <utility>
#include <vector>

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
// The same for `bytes` bytes of fresh storage from p, when they are at least a few megabytes
// (below that the threads would cost more than the faults they save).
void populate_bytes(void* p, std::size_t bytes, int threads);

// Has the BLAS make the buffer that a thread calling it takes from its pool and gives back
// (OpenBLAS maps 128 MiB for each thread that calls it at once, and keeps them for later
// calls): after this, calls on one thread at a time need no new one. A call of no other
// consequence.
void make_blas_buffer();

// Resident pages of blocks about to be freed, kept for the next large block: freed, they
// would go back to the system, and each page of the next block would be faulted in and
// cleared afresh (some 3 us a page here, given back and taken again). The pages are moved
// (mremap), not copied: the block they came from reads as zeros where they were, and the
// block they go to holds what they held.
class SparePages {
public:
    SparePages() = default;
    ~SparePages() { clear(); }
    SparePages(const SparePages&) = delete;
    SparePages& operator=(const SparePages&) = delete;

    // Takes the whole pages within [p, p + bytes): memory whose contents no longer matter,
    // of a block about to be freed. Pages the system cannot move stay where they are.
    void keep(void* p, std::size_t bytes);
    // Moves kept pages into the whole pages of [p, p + bytes) from its first whole page on
    // and returns the bytes of them moved there (from that page); the rest stay kept.
    std::size_t give(void* p, std::size_t bytes);
    // Bytes of the pages kept.
    std::size_t bytes() const;
    // Gives back to the system the pages kept.
    void clear();

private:
    std::vector<std::pair<char*, std::size_t>> runs_;
};

// populate() for fresh storage that first takes the pages `spare` keeps, then populates the
// rest; what spare keeps beyond the storage goes back to the system.
void populate(double* x, std::size_t count, int threads, SparePages& spare);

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

// Solves L L' y = b with a supernodal factor L (the layout's, values x) on threads: the
// subtrees of the elimination tree below its top side by side, each alone on a thread; the
// supernodes of the top in turn, those large enough (the separators of a nested dissection,
// which hold most of a large factor) shared out among the threads in panels of columns, the
// rest on the calling thread. A solve reads the whole factor twice, bound by memory, which one
// thread alone cannot use to the full. The sums are those of one thread whatever the number
// of threads (the updates of the subtrees into the top kept apart, added in turn). The plan
// serves every factor of the layout.
class SupernodalSolve {
public:
    explicit SupernodalSolve(const SupernodalLayout& layout);
    // b: n values in the factor's order, replaced by y. threads: at most this many.
    void solve(const double* x, double* b, int threads) const;
    // The same in single precision, with a copy of the factor's values in it (half the
    // memory a solve reads).
    void solve(const float* x, float* b, int threads) const;

private:
    // Supernode k of the factor's values x: its first column, its columns, its rows, its
    // values (column by column, nr a column) and its rows' places.
    template <class T>
    struct Block {
        int c0, nc, nr;
        const T* L;
        const int* rows;
    };
    template <class T>
    Block<T> block(const T* x, std::size_t k) const {
        const int c0 = layout_.super[k];
        return {c0, layout_.super[k + 1] - c0, layout_.pi[k + 1] - layout_.pi[k], x + layout_.px[k],
                layout_.s + layout_.pi[k]};
    }
    template <class T>
    void solve_as(const T* x, T* b, int threads) const;
    template <class T>
    void forward(const T* x, std::size_t k, T* b, T* top_sums) const;
    template <class T>
    void backward(const T* x, std::size_t k, T* b) const;
    template <class T>
    void forward_shared(const T* x, std::size_t k, T* b, int threads) const;
    template <class T>
    void backward_shared(const T* x, std::size_t k, T* b, int threads) const;

    SupernodalLayout layout_;
    std::vector<std::vector<int>> subtrees_;  // supernodes of each subtree, ascending
    std::vector<int> top_;                    // supernodes of the top, ascending
    std::vector<int> top_index_;              // per column: its place among the top's, or -1
    std::vector<int> top_column_;             // the top's columns, ascending
    std::size_t top_columns_ = 0;
};

}  // namespace kx::fe
