#include "fe_supernodal.hpp"
#include "kx_threads.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The dense kernels, from the BLAS and LAPACK the module links (OpenBLAS where the build has
// it). The trailing lengths are those of the character arguments, which Fortran builds take
// and C builds ignore.
extern "C" {
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t, std::size_t);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc, std::size_t, std::size_t);
void dtrsm_(const char* side, const char* uplo, const char* ta, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t,
            std::size_t, std::size_t, std::size_t);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
void dgemv_(const char* t, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy, std::size_t);
void dtrsv_(const char* uplo, const char* t, const char* diag, const int* n, const double* a, const int* lda,
            double* x, const int* incx, std::size_t, std::size_t, std::size_t);
void sgemv_(const char* t, const int* m, const int* n, const float* alpha, const float* a, const int* lda,
            const float* x, const int* incx, const float* beta, float* y, const int* incy, std::size_t);
void strsv_(const char* uplo, const char* t, const char* diag, const int* n, const float* a, const int* lda,
            float* x, const int* incx, std::size_t, std::size_t, std::size_t);
}

namespace kx::fe {
namespace {

constexpr double kOne = 1.0, kZero = 0.0;

// A piece of the first phase takes at most this share of one thread's part of the work, so
// that the threads finish the first phase near one another.
constexpr double kPiecesPerThread = 8.0;
// Supernodes near the root whose own work is below this many operations are made whole by
// one thread (sharing them out would cost more than it saves).
constexpr double kShareFlops = 4e6;
// Rows of a shared supernode per part, at the least.
constexpr int kRowsPerPart = 32;
// The most values of one update formed at once (a megabyte): a larger update is formed a
// run of its rows at a time, so that a thread's workspace stays small.
constexpr std::size_t kUpdateValues = std::size_t(1) << 17;

// On threads, products below this many operations are formed here rather than by the BLAS:
// a BLAS call takes a buffer from the library's pool and gives it back, each under one lock
// that every thread of the process shares; with all threads making many small calls at once
// the lock is contended and its waiters sleep in the kernel (at 271k unknowns on eight
// threads, three in five of the factorisation's system calls). Most of a factorisation's
// calls are this small; few of its operations are. On one thread the lock is never waited
// for and the BLAS's kernels are the faster: everything goes to them.
constexpr double kSmallFlops = 16384;

// A lock held for a few microseconds: it spins rather than sleeping in the kernel (a wait
// and a wake-up that cost more than the hold), handing the processor back now and then so
// that a holder preempted on a busy machine can go on.
class SpinLock {
public:
    bool try_lock() { return !held_.load(std::memory_order_relaxed) && !held_.exchange(true, std::memory_order_acquire); }
    void lock() {
        for (unsigned spins = 1; !try_lock(); ++spins) {
#if defined(__x86_64__) || defined(__i386__)
            _mm_pause();
#endif
            if ((spins & 1023) == 0) sched_yield();
        }
    }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

// c (m by jn, column-major) = rows [ia, ia + m) of the block at a (leading dimension lda,
// k columns) times the transpose of its rows [0, jn), only the entries of column j from row
// j - ia on (those an update of the lower triangle uses).
void small_update(int m, int jn, int ia, int k, const double* a, int lda, double* c) {
    for (int j = 0; j < jn; ++j) {
        double* cj = c + std::size_t(j) * std::size_t(m);
        const int lo = std::max(0, j - ia);
        std::fill(cj + lo, cj + m, 0.0);
        for (int q = 0; q < k; ++q) {
            const double* aq = a + std::size_t(q) * std::size_t(lda);
            const double b = aq[j];
            const double* col = aq + ia;
            for (int i = lo; i < m; ++i) cj[i] += col[i] * b;
        }
    }
}

// The lower Cholesky factor of the n by n block at a (leading dimension lda), in place, as
// dpotrf gives it: 0, or j + 1 for the first column j whose pivot is not positive.
int small_cholesky(int n, double* a, int lda) {
    for (int j = 0; j < n; ++j) {
        double* cj = a + std::size_t(j) * std::size_t(lda);
        for (int q = 0; q < j; ++q) {
            const double* cq = a + std::size_t(q) * std::size_t(lda);
            const double b = cq[j];
            for (int i = j; i < n; ++i) cj[i] -= cq[i] * b;
        }
        const double d = cj[j];
        if (!(d > 0)) return j + 1;
        const double r = std::sqrt(d);
        cj[j] = r;
        for (int i = j + 1; i < n; ++i) cj[i] /= r;
    }
    return 0;
}

// The m by n block b (leading dimension ldb) times the inverse of the transpose of the lower
// triangular n by n block l (leading dimension ldl), in place, as dtrsm gives it.
void small_solve_right(int m, int n, const double* l, int ldl, double* b, int ldb) {
    for (int j = 0; j < n; ++j) {
        double* bj = b + std::size_t(j) * std::size_t(ldb);
        for (int q = 0; q < j; ++q) {
            const double f = l[j + std::size_t(q) * std::size_t(ldl)];
            const double* bq = b + std::size_t(q) * std::size_t(ldb);
            for (int i = 0; i < m; ++i) bj[i] -= bq[i] * f;
        }
        const double d = l[j + std::size_t(j) * std::size_t(ldl)];
        for (int i = 0; i < m; ++i) bj[i] /= d;
    }
}

// Who updates whom: the supernodes below k in the elimination tree whose rows reach k's
// columns, each with the place of its first such row and how many of them fall among k's
// columns.
struct Tree {
    std::vector<int> parent;  // -1 for a root
    std::vector<int> start;   // k's updates: [start[k], start[k + 1])
    std::vector<int> from, row, rows;
    std::vector<double> own;  // operations of k's updates and of its own factorisation
};

Tree make_tree(const SupernodalLayout& L) {
    const std::size_t ns = L.nsuper;
    std::vector<int> owner(static_cast<std::size_t>(L.n));
    for (std::size_t k = 0; k < ns; ++k)
        std::fill(owner.begin() + L.super[k], owner.begin() + L.super[k + 1], int(k));
    Tree t;
    t.parent.assign(ns, -1);
    t.start.assign(ns + 1, 0);
    // Calls fn(a, d, first row, rows within a's columns) for each supernode a that d updates.
    auto each = [&](auto&& fn) {
        for (std::size_t d = 0; d < ns; ++d) {
            const int ncol = L.super[d + 1] - L.super[d], end = L.pi[d + 1];
            for (int p = L.pi[d] + ncol; p < end;) {
                const int a = owner[std::size_t(L.s[p])];
                int q = p + 1;
                while (q < end && L.s[q] < L.super[a + 1]) ++q;
                fn(a, int(d), p - L.pi[d], q - p);
                p = q;
            }
        }
    };
    each([&](int a, int d, int first, int) {
        if (first == L.super[d + 1] - L.super[d]) t.parent[std::size_t(d)] = a;
        ++t.start[std::size_t(a) + 1];
    });
    for (std::size_t k = 0; k < ns; ++k) t.start[k + 1] += t.start[k];
    const std::size_t m = std::size_t(t.start[ns]);
    t.from.resize(m);
    t.row.resize(m);
    t.rows.resize(m);
    t.own.assign(ns, 0.0);
    std::vector<int> at(t.start.begin(), t.start.end() - 1);
    each([&](int a, int d, int first, int count) {
        const std::size_t e = std::size_t(at[std::size_t(a)]++);
        t.from[e] = d;
        t.row[e] = first;
        t.rows[e] = count;
        const double ndcol = L.super[d + 1] - L.super[d], below = L.pi[d + 1] - L.pi[d] - first;
        t.own[std::size_t(a)] += ndcol * count * (2.0 * below - count);
    });
    for (std::size_t k = 0; k < ns; ++k) {
        const double ncol = L.super[k + 1] - L.super[k], nrow = L.pi[k + 1] - L.pi[k];
        t.own[k] += ncol * ncol * ncol / 3 + ncol * ncol * (nrow - ncol);
    }
    return t;
}

// What a thread needs to form a supernode: the local row of each row of it (by row number;
// for a supernode made whole, set by that thread), and room for one update.
struct Workspace {
    std::vector<int> map, rel;
    std::vector<double> c;
    std::vector<std::pair<int, int>> later;  // runs of rows whose lock was taken
    explicit Workspace(int n) : map(static_cast<std::size_t>(n)) {}
};

// Locks of runs of kRowsPerLock rows of the supernode that several threads update at once.
constexpr int kRowsPerLock = 64;
struct RowLocks {
    std::unique_ptr<SpinLock[]> runs;
    explicit RowLocks(int rows) : runs(new SpinLock[std::size_t(rows / kRowsPerLock + 1)]) {}
};

// One factorisation: its matrix, its values and the first column found not positive.
class Pass {
public:
    Pass(const SupernodalLayout& L, const Tree& t, const SpMat& A, double* x, bool threaded)
        : L_(L), A_(A), x_(x), t_(t), small_(threaded ? kSmallFlops : 0.0), merge_(threaded) {}

    int nrow(int k) const { return L_.pi[k + 1] - L_.pi[k]; }
    int ncol(int k) const { return L_.super[k + 1] - L_.super[k]; }
    // The rows of the update of k by its descendant of entry e that lie below its first.
    int update_length(int e) const {
        const int d = t_.from[std::size_t(e)];
        return nrow(d) - t_.row[std::size_t(e)];
    }
    // Operations of rows [ia, ib) of that update.
    double update_flops(int e, int ia, int ib) const {
        const double nd1 = t_.rows[std::size_t(e)], ndcol = ncol(t_.from[std::size_t(e)]);
        const double cols = std::min<double>(ib, nd1);
        return ndcol * std::max(0.0, cols * (ib - ia) - std::max(0.0, cols - ia) * std::max(0.0, cols - ia) / 2) * 2;
    }

    void set_map(int k, int* map) const {
        for (int p = L_.pi[k]; p < L_.pi[k + 1]; ++p) map[L_.s[p]] = p - L_.pi[k];
    }

    // Supernode k made whole by one thread; false when its pivots are not all positive.
    bool whole(int k, Workspace& w) {
        int* map = w.map.data();
        set_map(k, map);
        start_rows(k, 0, nrow(k), map);
        for (int e = t_.start[std::size_t(k)]; e < t_.start[std::size_t(k) + 1]; ++e)
            update(k, e, 0, update_length(e), map, w, nullptr);
        if (!factor_diagonal(k)) return false;
        solve_below(k, 0, nrow(k));
        return true;
    }

    // Local rows [r0, r1) of supernode k set to A's entries. map gives the local row of each
    // row of k.
    void start_rows(int k, int r0, int r1, const int* map) {
        const int k1 = L_.super[k], rows = nrow(k);
        double* lk = x_ + L_.px[k];
        const int* outer = A_.outerIndexPtr();
        const int* inner = A_.innerIndexPtr();
        const double* val = A_.valuePtr();
        for (int j = 0; j < ncol(k); ++j) {
            double* col = lk + std::size_t(j) * std::size_t(rows);
            std::fill(col + r0, col + r1, 0.0);
            for (int p = outer[k1 + j]; p < outer[k1 + j + 1]; ++p) {
                const int li = map[inner[p]];
                if (li >= r0 && li < r1) col[li] += val[p];
            }
        }
    }

    // Subtracts from supernode k the rows [ia, ib) (counted from its first row in k) of the
    // update by the descendant of entry e, kUpdateValues at a time. With locks, each run of
    // k's rows is updated while its lock is held (other threads update k at the same time).
    void update(int k, int e, int ia, int ib, const int* map, Workspace& w, RowLocks* locks) {
        const int jn = std::min(ib, t_.rows[std::size_t(e)]);
        if (jn <= 0) return;
        const int block = std::max(kRowsPerPart, int(kUpdateValues / std::size_t(jn)));
        for (int i0 = ia; i0 < ib; i0 += block) update_rows(k, e, i0, std::min(ib, i0 + block), map, w, locks);
    }

    void update_rows(int k, int e, int ia, int ib, const int* map, Workspace& w, RowLocks* locks) {
        const int d = t_.from[std::size_t(e)], first = t_.row[std::size_t(e)], nd1 = t_.rows[std::size_t(e)];
        const int ndrow = nrow(d), ndcol = ncol(d), rows_k = nrow(k);
        const int* rows = L_.s + L_.pi[d] + first;
        // Its columns [0, jn), of which rows i >= j are needed.
        const int jn = std::min(ib, nd1), m = ib - ia;
        if (m <= 0 || jn <= 0) return;
        const std::size_t size = std::size_t(m) * std::size_t(jn);
        if (w.c.size() < size) w.c.resize(size);
        double* c = w.c.data();
        const double* ld = x_ + L_.px[d] + first;  // d's block from its row `first`
        // Columns before the first row: all the rows. Columns from it on: their triangle, and
        // the rows below it.
        const int left = std::min(ia, jn);
        const int tri = std::max(0, jn - ia);
        if (2.0 * m * jn * ndcol < small_) {
            small_update(m, jn, ia, ndcol, ld, ndrow, c);
        } else if (merge_ && 4.0 * tri * tri <= double(m) * jn) {
            // All its columns in one call: the upper half of the triangle it forms besides,
            // which the update leaves unused, is at most an eighth of it, and each call less
            // is a turn less at the BLAS's lock.
            dgemm_("N", "T", &m, &jn, &ndcol, &kOne, ld + ia, &ndrow, ld, &ndrow, &kZero, c, &m, 1, 1);
        } else {
            if (left > 0)
                dgemm_("N", "T", &m, &left, &ndcol, &kOne, ld + ia, &ndrow, ld, &ndrow, &kZero, c, &m, 1, 1);
            if (tri > 0) {
                const int rest = ib - jn;
                double* ct = c + std::size_t(ia) * std::size_t(m);
                dsyrk_("L", "N", &tri, &ndcol, &kOne, ld + ia, &ndrow, &kZero, ct, &m, 1, 1);
                if (rest > 0)
                    dgemm_("N", "T", &rest, &tri, &ndcol, &kOne, ld + jn, &ndrow, ld + ia, &ndrow, &kZero, ct + tri,
                           &m, 1, 1);
            }
        }
        if (w.rel.size() < std::size_t(m)) w.rel.resize(std::size_t(m));
        int* rel = w.rel.data();
        for (int i = ia; i < ib; ++i) rel[i - ia] = map[rows[i]];
        double* lk = x_ + L_.px[k];
        // Rows [i0, i1) of the update (counted from ia) into k.
        auto scatter = [&](int i0, int i1) {
            for (int j = 0; j < std::min(jn, ia + i1); ++j) {
                double* col = lk + std::size_t(map[rows[j]]) * std::size_t(rows_k);
                const double* cj = c + std::size_t(j) * std::size_t(m);
                for (int i = std::max(i0, j - ia); i < i1; ++i) col[rel[i]] -= cj[i];
            }
        };
        if (!locks) {
            scatter(0, m);
            return;
        }
        // Run by run of k's rows, those whose lock is free first.
        std::vector<std::pair<int, int>>& later = w.later;
        later.clear();
        for (int i0 = 0; i0 < m;) {
            const int run = rel[i0] / kRowsPerLock;
            int i1 = i0 + 1;
            while (i1 < m && rel[i1] / kRowsPerLock == run) ++i1;
            SpinLock& lock = locks->runs[std::size_t(run)];
            if (lock.try_lock()) {
                scatter(i0, i1);
                lock.unlock();
            } else {
                later.emplace_back(i0, i1);
            }
            i0 = i1;
        }
        for (const auto& [i0, i1] : later) {
            std::lock_guard<SpinLock> hold(locks->runs[std::size_t(rel[i0] / kRowsPerLock)]);
            scatter(i0, i1);
        }
    }

    // The Cholesky factor of k's diagonal block, in place; false (and the column noted) when
    // a pivot is not positive.
    bool factor_diagonal(int k) {
        const int cols = ncol(k), rows = nrow(k);
        int info = 0;
        const double c = cols;
        if (c * c * c / 3 < small_) info = small_cholesky(cols, x_ + L_.px[k], rows);
        else dpotrf_("L", &cols, x_ + L_.px[k], &rows, &info, 1);
        if (info == 0) return true;
        fail(L_.super[k] + std::max(info, 1) - 1);
        return false;
    }

    // Local rows [r0, r1) below k's diagonal block: times the inverse of its factor's
    // transpose.
    void solve_below(int k, int r0, int r1) {
        const int cols = ncol(k), rows = nrow(k);
        const int lo = std::max(r0, cols), m = r1 - lo;
        if (m <= 0) return;
        double* lk = x_ + L_.px[k];
        if (double(m) * cols * cols < small_) {
            small_solve_right(m, cols, lk, rows, lk + lo, rows);
            return;
        }
        dtrsm_("R", "L", "T", "N", &m, &cols, &kOne, lk, &rows, lk + lo, &rows, 1, 1, 1, 1);
    }

    void fail(int column) {
        int seen = failed_.load();
        while (column < seen && !failed_.compare_exchange_weak(seen, column)) {
        }
    }
    bool failed() const { return failed_.load(std::memory_order_relaxed) < L_.n; }
    int result() const { return failed_.load(); }

private:
    const SupernodalLayout& L_;
    const SpMat& A_;
    double* x_;
    const Tree& t_;
    const double small_;  // operations below which a product is formed here
    const bool merge_;    // an update's triangle and rows below it formed in one product where it pays
    std::atomic<int> failed_{L_.n};
};

// Workspaces for the threads of a job, one taken by each item while it runs.
class Workspaces {
public:
    explicit Workspaces(int n) : n_(n) {}
    Workspace* take() {
        std::lock_guard<SpinLock> hold(mu_);
        if (free_.empty()) {
            all_.push_back(std::make_unique<Workspace>(n_));
            return all_.back().get();
        }
        Workspace* w = free_.back();
        free_.pop_back();
        return w;
    }
    void give(Workspace* w) {
        std::lock_guard<SpinLock> hold(mu_);
        free_.push_back(w);
    }

private:
    int n_;
    SpinLock mu_;
    std::vector<std::unique_ptr<Workspace>> all_;
    std::vector<Workspace*> free_;
};

// The span of memory one table of pages maps on x86-64 and AArch64 with 4 kB pages.
constexpr std::uintptr_t kTableSpan = std::uintptr_t(2) << 20;

}  // namespace

namespace {

std::uintptr_t page_size() { return std::uintptr_t(std::max(4096L, sysconf(_SC_PAGESIZE))); }

// Makes the bytes [begin, end) resident, a table of pages per thread at a time (see populate).
void populate_span(std::uintptr_t begin, std::uintptr_t end, int threads) {
    if (end <= begin) return;
    const std::uintptr_t page = page_size();
    const std::uintptr_t first = begin / kTableSpan * kTableSpan;
    const std::size_t runs = std::size_t((end - first + kTableSpan - 1) / kTableSpan);
    // One write a page of [from, to).
    auto touch = [page](std::uintptr_t from, std::uintptr_t to) {
        for (std::uintptr_t p = from; p < to; p = (p / page + 1) * page) *reinterpret_cast<volatile char*>(p) = 0;
    };
    Workers::shared().run(runs, [&](std::size_t i) {
        const std::uintptr_t a = std::max(begin, first + i * kTableSpan), b = std::min(end, first + (i + 1) * kTableSpan);
#ifdef MADV_POPULATE_WRITE
        // The whole pages at once where the system can (Linux 5.14 on), the ends apart.
        const std::uintptr_t pa = (a + page - 1) / page * page, pb = b / page * page;
        if (pb > pa && madvise(reinterpret_cast<void*>(pa), pb - pa, MADV_POPULATE_WRITE) == 0) {
            touch(a, pa);
            touch(pb, b);
            return;
        }
#endif
        touch(a, b);
    }, threads);
}

}  // namespace

void make_blas_buffer() {
    const int one = 1;
    double a = 1.0;
    int info = 0;
    dpotrf_("L", &one, &a, &one, &info, 1);
}

void populate(double* x, std::size_t count, int threads) {
    if (!x || count == 0) return;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(x);
    populate_span(begin, begin + count * sizeof(double), threads);
}

void populate_bytes(void* p, std::size_t bytes, int threads) {
    constexpr std::size_t kFewMegabytes = std::size_t(8) << 20;
    if (!p || bytes < kFewMegabytes) return;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p);
    populate_span(begin, begin + bytes, threads);
}

void populate(double* x, std::size_t count, int threads, SparePages& spare) {
    if (!x || count == 0) return;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(x), end = begin + count * sizeof(double);
    const std::uintptr_t page = page_size(), a = (begin + page - 1) / page * page;
    const std::size_t moved = a < end ? spare.give(reinterpret_cast<void*>(a), end - a) : 0;
    spare.clear();
    if (moved == 0) {
        populate_span(begin, end, threads);
        return;
    }
    populate_span(begin, a, 1);
    populate_span(a + moved, end, threads);
}

// Moving pages needs mremap's MREMAP_DONTUNMAP (Linux 5.7 on), which leaves the block they
// leave mapped, so that the allocator that owns it frees it as it stands.
void SparePages::keep(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MREMAP_DONTUNMAP)
    const std::uintptr_t page = page_size(), begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t a = (begin + page - 1) / page * page, b = (begin + bytes) / page * page;
    if (!p || b <= a) return;
    // Its resident runs of a table's span or more (the pages never written are not worth
    // a move, and each run moved becomes a mapping of its own).
    const std::size_t pages = std::size_t((b - a) / page), least = std::size_t(kTableSpan / page);
    std::vector<unsigned char> resident(pages);
    if (mincore(reinterpret_cast<void*>(a), b - a, resident.data()) != 0) return;
    for (std::size_t i = 0; i < pages;) {
        if (!(resident[i] & 1)) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < pages && (resident[j] & 1)) ++j;
        if (j - i >= least) {
            const std::size_t size = (j - i) * page;
            // To a place of their own reserved first: some kernels refuse to choose one themselves.
            void* to = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (to == MAP_FAILED) return;
            if (mremap(reinterpret_cast<void*>(a + i * page), size, size,
                       MREMAP_MAYMOVE | MREMAP_DONTUNMAP | MREMAP_FIXED, to) == MAP_FAILED) {
                munmap(to, size);
                return;
            }
            runs_.emplace_back(static_cast<char*>(to), size);
        }
        i = j;
    }
#else
    (void)p;
    (void)bytes;
#endif
}

std::size_t SparePages::give(void* p, std::size_t bytes) {
    const std::uintptr_t page = page_size(), begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t a = (begin + page - 1) / page * page, b = (begin + bytes) / page * page;
    std::uintptr_t at = a;
#if defined(__linux__) && defined(MREMAP_DONTUNMAP)
    std::vector<std::pair<char*, std::size_t>> left;
    for (auto& [run, size] : runs_) {
        const std::size_t take = at < b ? std::min<std::size_t>(size, b - at) : 0;
        if (take > 0 && mremap(run, take, take, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(at)) != MAP_FAILED) {
            at += take;
            if (take < size) left.emplace_back(run + take, size - take);
        } else {
            left.emplace_back(run, size);
        }
    }
    runs_.swap(left);
#endif
    return std::size_t(at - a);
}

std::size_t SparePages::bytes() const {
    std::size_t sum = 0;
    for (const auto& run : runs_) sum += run.second;
    return sum;
}

void SparePages::clear() {
    for (const auto& [run, size] : runs_) munmap(run, size);
    runs_.clear();
}

struct SupernodalFactor::Impl {
    SupernodalLayout L;
    Tree tree;
    Workspaces spaces;
    std::vector<int> map;  // of the supernode shared out among the threads
    explicit Impl(const SupernodalLayout& layout) : L(layout), tree(make_tree(layout)), spaces(layout.n) {}
};

SupernodalFactor::SupernodalFactor(const SupernodalLayout& layout) : impl_(std::make_unique<Impl>(layout)) {}
SupernodalFactor::~SupernodalFactor() = default;

double SupernodalFactor::flops() const {
    double sum = 0;
    for (double f : impl_->tree.own) sum += f;
    return sum;
}

int SupernodalFactor::factorize(const SpMat& A, double* x, int threads) {
    const SupernodalLayout& L = impl_->L;
    const Tree& t = impl_->tree;
    Workspaces& spaces = impl_->spaces;
    const int ns = int(L.nsuper);
    Pass f(L, t, A, x, threads > 1 && ns >= 2);
    if (threads <= 1 || ns < 2) {
        Workspace* w = spaces.take();
        for (int k = 0; k < ns; ++k)
            if (!f.whole(k, *w)) break;
        spaces.give(w);
        return f.result();
    }
    // The work of each supernode's subtree, and the pieces of the first phase: the largest
    // subtrees each within the grain, made whole on one thread each, largest first. The
    // supernodes above them (the top) come after, shared out among the threads.
    std::vector<double> below(t.own);
    for (int k = 0; k < ns; ++k)
        if (t.parent[std::size_t(k)] >= 0) below[std::size_t(t.parent[std::size_t(k)])] += below[std::size_t(k)];
    double total = 0;
    for (int k = 0; k < ns; ++k)
        if (t.parent[std::size_t(k)] < 0) total += below[std::size_t(k)];
    const double grain = total / (threads * kPiecesPerThread);
    std::vector<int> piece(std::size_t(ns), -1);  // per supernode: its piece, -1 at the top
    std::vector<int> roots;
    for (int k = ns - 1; k >= 0; --k) {
        if (below[std::size_t(k)] > grain) continue;
        const int p = t.parent[std::size_t(k)];
        if (p >= 0 && piece[std::size_t(p)] >= 0) {
            piece[std::size_t(k)] = piece[std::size_t(p)];
        } else {
            piece[std::size_t(k)] = int(roots.size());
            roots.push_back(k);
        }
    }
    std::vector<std::vector<int>> pieces(roots.size());
    std::vector<int> top;
    for (int k = 0; k < ns; ++k) {
        if (piece[std::size_t(k)] >= 0) pieces[std::size_t(piece[std::size_t(k)])].push_back(k);
        else top.push_back(k);
    }
    std::vector<std::size_t> order(pieces.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return below[std::size_t(roots[a])] > below[std::size_t(roots[b])];
    });
    Workers& workers = Workers::shared();
    workers.run(order.size(), [&](std::size_t i) {
        Workspace* w = spaces.take();
        for (int k : pieces[order[i]])
            if (f.failed() || !f.whole(k, *w)) break;
        spaces.give(w);
    }, threads);

    // The top, in order, each supernode shared out among the threads: its rows set from A,
    // then the updates of its descendants, the largest first (the largest of them cut into
    // runs of rows), then its diagonal block, then the rows below it.
    std::vector<int>& map = impl_->map;
    map.resize(std::size_t(L.n));
    Workspace* mine = spaces.take();
    struct Item {
        int e, ia, ib;
        double flops;
    };
    std::vector<Item> items;
    for (int k : top) {
        if (f.failed()) break;
        const double own = t.own[std::size_t(k)];
        const int nrow = f.nrow(k), ncol = f.ncol(k);
        const int use = std::min<int>(threads, int(own / kShareFlops));
        if (use <= 1) {
            if (!f.whole(k, *mine)) break;
            continue;
        }
        f.set_map(k, map.data());
        auto range = [](int i, int parts, int lo, int hi) {
            return std::pair{lo + int(std::int64_t(hi - lo) * i / parts), lo + int(std::int64_t(hi - lo) * (i + 1) / parts)};
        };
        const int parts = std::clamp(nrow / kRowsPerPart, 1, use * 4);
        workers.run(std::size_t(parts), [&](std::size_t i) {
            const auto [r0, r1] = range(int(i), parts, 0, nrow);
            f.start_rows(k, r0, r1, map.data());
        }, use);
        items.clear();
        const double most = own / (2.0 * use);
        for (int e = t.start[std::size_t(k)]; e < t.start[std::size_t(k) + 1]; ++e) {
            const int rows = f.update_length(e);
            const double flops = f.update_flops(e, 0, rows);
            const int cuts = std::clamp(int(flops / most), 1, std::max(1, rows / kRowsPerPart));
            for (int c = 0; c < cuts; ++c) {
                const auto [ia, ib] = range(c, cuts, 0, rows);
                items.push_back({e, ia, ib, f.update_flops(e, ia, ib)});
            }
        }
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.flops > b.flops; });
        RowLocks locks(nrow);
        workers.run(items.size(), [&](std::size_t i) {
            Workspace* w = spaces.take();
            f.update(k, items[i].e, items[i].ia, items[i].ib, map.data(), *w, &locks);
            spaces.give(w);
        }, use);
        if (!f.factor_diagonal(k)) break;
        const int below = std::clamp((nrow - ncol) / kRowsPerPart, 1, use * 4);
        workers.run(std::size_t(below), [&](std::size_t i) {
            const auto [r0, r1] = range(int(i), below, ncol, nrow);
            f.solve_below(k, r0, r1);
        }, use);
    }
    spaces.give(mine);
    return f.result();
}

namespace {

// Supernodes of at least this many values are shared out among the threads, in panels of
// kSolvePanel columns; below, one thread does the whole of one faster than threads share it.
constexpr std::size_t kSharedSupernode = std::size_t(1) << 16;
constexpr int kSolvePanel = 96;
// The fewest rows a thread takes of a panel's update.
constexpr int kSolveRows = 256;

}  // namespace

SupernodalSolve::SupernodalSolve(const SupernodalLayout& layout) : layout_(layout) {
    const std::size_t ns = layout.nsuper;
    std::vector<int> owner(std::size_t(layout.n));
    for (std::size_t k = 0; k < ns; ++k)
        for (int j = layout.super[k]; j < layout.super[k + 1]; ++j) owner[std::size_t(j)] = int(k);
    // The tree: a supernode's parent owns its first row below its own columns.
    std::vector<int> parent(ns, -1);
    std::vector<std::vector<int>> children(ns);
    std::vector<double> weight(ns, 0.0);
    for (std::size_t k = 0; k < ns; ++k) {
        const int nc = layout.super[k + 1] - layout.super[k], nr = layout.pi[k + 1] - layout.pi[k];
        weight[k] += double(layout.px[k + 1] - layout.px[k]);
        if (nr > nc) {
            parent[k] = owner[std::size_t(layout.s[layout.pi[k] + nc])];
            children[std::size_t(parent[k])].push_back(int(k));
        }
    }
    for (std::size_t k = 0; k < ns; ++k)  // children come before their parents
        if (parent[k] >= 0) weight[std::size_t(parent[k])] += weight[k];
    double total = 0;
    std::vector<int> open;
    for (std::size_t k = 0; k < ns; ++k)
        if (parent[k] < 0) open.push_back(int(k)), total += weight[k];
    // The heaviest subtree goes to the top and its children take its place, while one weighs
    // more than a share of the whole that leaves the threads parts of even size.
    const double most = total / 64;
    std::vector<char> in_top(ns, 0);
    auto lighter = [&](int a, int b) { return weight[std::size_t(a)] < weight[std::size_t(b)]; };
    std::make_heap(open.begin(), open.end(), lighter);
    while (!open.empty() && weight[std::size_t(open.front())] > most) {
        std::pop_heap(open.begin(), open.end(), lighter);
        const int k = open.back();
        open.pop_back();
        in_top[std::size_t(k)] = 1;
        for (int c : children[std::size_t(k)]) {
            open.push_back(c);
            std::push_heap(open.begin(), open.end(), lighter);
        }
    }
    // Each subtree's supernodes, ascending (below before above); the heaviest subtrees first.
    std::sort(open.begin(), open.end(), [&](int a, int b) { return lighter(b, a); });
    for (int root : open) {
        std::vector<int> members, stack{root};
        while (!stack.empty()) {
            const int k = stack.back();
            stack.pop_back();
            members.push_back(k);
            for (int c : children[std::size_t(k)]) stack.push_back(c);
        }
        std::sort(members.begin(), members.end());
        subtrees_.push_back(std::move(members));
    }
    top_index_.assign(std::size_t(layout.n), -1);
    for (std::size_t k = 0; k < ns; ++k) {
        if (!in_top[k]) continue;
        top_.push_back(int(k));
        for (int j = layout.super[k]; j < layout.super[k + 1]; ++j) {
            top_index_[std::size_t(j)] = int(top_columns_++);
            top_column_.push_back(j);
        }
    }
}

// The kernels of a solve, in double and single precision: y = L^-1 y or L'^-1 y for the
// n x n lower triangle at a (leading dimension lda); y = beta y + alpha A x or alpha A' x for
// the m x n block at a.
void lower_solve(bool transposed, int n, const double* a, int lda, double* y) {
    const int one = 1;
    dtrsv_("L", transposed ? "T" : "N", "N", &n, a, &lda, y, &one, 1, 1, 1);
}
void lower_solve(bool transposed, int n, const float* a, int lda, float* y) {
    const int one = 1;
    strsv_("L", transposed ? "T" : "N", "N", &n, a, &lda, y, &one, 1, 1, 1);
}
void product(bool transposed, int m, int n, double alpha, const double* a, int lda, const double* x, double beta,
             double* y) {
    if (m <= 0 || n <= 0) return;
    const int one = 1;
    dgemv_(transposed ? "T" : "N", &m, &n, &alpha, a, &lda, x, &one, &beta, y, &one, 1);
}
void product(bool transposed, int m, int n, float alpha, const float* a, int lda, const float* x, float beta,
             float* y) {
    if (m <= 0 || n <= 0) return;
    const int one = 1;
    sgemv_(transposed ? "T" : "N", &m, &n, &alpha, a, &lda, x, &one, &beta, y, &one, 1);
}

// L y = b on supernode k alone: its own columns solved with its diagonal block, the rows below
// updated, into b where they lie in the same part of the tree and into top_sums (by
// top_index_) where they are the top's (top_sums null: into b).
template <class T>
void SupernodalSolve::forward(const T* x, std::size_t k, T* b, T* top_sums) const {
    const auto [c0, nc, nr, L, rows] = block(x, k);
    T* y = b + c0;
    lower_solve(false, nc, L, nr, y);
    if (nr == nc) return;
    thread_local std::vector<T> update;
    update.resize(std::size_t(nr - nc));
    T* t = update.data();
    product(false, nr - nc, nc, T(1), L + nc, nr, y, T(0), t);
    for (int i = 0; i < nr - nc; ++i) {
        const int r = rows[nc + i];
        if (top_sums && top_index_[std::size_t(r)] >= 0) top_sums[top_index_[std::size_t(r)]] += t[i];
        else b[r] -= t[i];
    }
}

// L' y = b on supernode k alone, the rows below it solved already.
template <class T>
void SupernodalSolve::backward(const T* x, std::size_t k, T* b) const {
    const auto [c0, nc, nr, L, rows] = block(x, k);
    T* y = b + c0;
    if (nr > nc) {
        thread_local std::vector<T> below;
        below.resize(std::size_t(nr - nc));
        for (int i = 0; i < nr - nc; ++i) below[std::size_t(i)] = b[rows[nc + i]];
        product(true, nr - nc, nc, T(-1), L + nc, nr, below.data(), T(1), y);
    }
    lower_solve(true, nc, L, nr, y);
}

// forward() of a large supernode of the top on threads: panel after panel, its triangle on
// this thread, the update of the rows below it shared out by runs of rows.
template <class T>
void SupernodalSolve::forward_shared(const T* x, std::size_t k, T* b, int threads) const {
    const auto [c0, nc, nr, L, rows] = block(x, k);
    T* y = b + c0;
    for (int p0 = 0; p0 < nc; p0 += kSolvePanel) {
        const int p1 = std::min(nc, p0 + kSolvePanel), w = p1 - p0;
        const T* panel = L + std::size_t(p0) * std::size_t(nr);
        lower_solve(false, w, panel + p0, nr, y + p0);
        // Runs of rows: one a thread, none of fewer than kSolveRows.
        const int per = std::max(kSolveRows, (nr - p1 + threads - 1) / threads);
        const std::size_t runs = std::size_t((nr - p1 + per - 1) / per);
        Workers::shared().run(runs, [&](std::size_t run) {
            const int i0 = p1 + int(run) * per, i1 = std::min(nr, i0 + per);
            thread_local std::vector<T> update;
            update.resize(std::size_t(i1 - i0));
            T* t = update.data();
            product(false, i1 - i0, w, T(1), panel + i0, nr, y + p0, T(0), t);
            for (int i = i0; i < i1; ++i) {
                if (i < nc) y[i] -= t[i - i0];
                else b[rows[i]] -= t[i - i0];
            }
        }, threads);
    }
}

// backward() of a large supernode of the top on threads: panel after panel from the last,
// the products of its columns with the rows below the panel shared out by runs of columns,
// then its triangle.
template <class T>
void SupernodalSolve::backward_shared(const T* x, std::size_t k, T* b, int threads) const {
    const auto [c0, nc, nr, L, rows] = block(x, k);
    // The supernode's rows: its own columns' values (solved in place), then those below it.
    std::vector<T> g(static_cast<std::size_t>(nr));
    std::copy(b + c0, b + c0 + nc, g.begin());
    for (int i = nc; i < nr; ++i) g[std::size_t(i)] = b[rows[i]];
    const int last = (nc - 1) / kSolvePanel * kSolvePanel;
    for (int p0 = last; p0 >= 0; p0 -= kSolvePanel) {
        const int p1 = std::min(nc, p0 + kSolvePanel), w = p1 - p0;
        const int per = (w + threads - 1) / threads;  // columns a thread
        Workers::shared().run(std::size_t((w + per - 1) / per), [&](std::size_t run) {
            const int j0 = p0 + int(run) * per, j1 = std::min(p1, j0 + per);
            product(true, nr - p1, j1 - j0, T(-1), L + std::size_t(j0) * std::size_t(nr) + p1, nr, g.data() + p1, T(1),
                    g.data() + j0);
        }, threads);
        lower_solve(true, w, L + std::size_t(p0) * std::size_t(nr) + p0, nr, g.data() + p0);
    }
    std::copy(g.begin(), g.begin() + nc, b + c0);
}

template <class T>
void SupernodalSolve::solve_as(const T* x, T* b, int threads) const {
    const SupernodalLayout& l = layout_;
    threads = std::max(threads, 1);
    auto large = [&](int k) { return std::size_t(l.px[k + 1] - l.px[k]) >= kSharedSupernode && threads > 1; };
    // Forward: the subtrees, each with its own sums into the top; those added in turn; the top.
    std::vector<T> sums(subtrees_.size() * top_columns_);
    Workers::shared().run(subtrees_.size(), [&](std::size_t t) {
        T* mine = sums.data() + t * top_columns_;
        std::fill(mine, mine + top_columns_, T(0));
        for (int k : subtrees_[t]) forward(x, std::size_t(k), b, mine);
    }, threads);
    // Column after column of the top, its sums in the order of the subtrees.
    constexpr std::size_t kSumColumns = 1024;
    Workers::shared().run((top_columns_ + kSumColumns - 1) / kSumColumns, [&](std::size_t run) {
        const std::size_t c0 = run * kSumColumns, c1 = std::min(top_columns_, c0 + kSumColumns);
        for (std::size_t c = c0; c < c1; ++c) {
            T sum = 0;
            for (std::size_t t = 0; t < subtrees_.size(); ++t) sum += sums[t * top_columns_ + c];
            b[top_column_[c]] -= sum;
        }
    }, threads);
    for (int k : top_) {
        if (large(k)) forward_shared(x, std::size_t(k), b, threads);
        else forward(x, std::size_t(k), b, static_cast<T*>(nullptr));
    }
    // Backward: the top from its last supernode, then the subtrees, each from its last.
    for (auto it = top_.rbegin(); it != top_.rend(); ++it) {
        if (large(*it)) backward_shared(x, std::size_t(*it), b, threads);
        else backward(x, std::size_t(*it), b);
    }
    Workers::shared().run(subtrees_.size(), [&](std::size_t t) {
        for (auto it = subtrees_[t].rbegin(); it != subtrees_[t].rend(); ++it) backward(x, std::size_t(*it), b);
    }, threads);
}

void SupernodalSolve::solve(const double* x, double* b, int threads) const { solve_as(x, b, threads); }
void SupernodalSolve::solve(const float* x, float* b, int threads) const { solve_as(x, b, threads); }

}  // namespace kx::fe
