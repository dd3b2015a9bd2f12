#include "fe_linalg.hpp"
#include "fe_supernodal.hpp"
#include "kx_memory.hpp"
#include "kx_messages.hpp"
#include "kx_parity.hpp"
#include "kx_threads.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <Eigen/CholmodSupport>
#include <Eigen/IterativeLinearSolvers>
#include <Spectra/SymGEigsShiftSolver.h>
#include <Spectra/SymGEigsSolver.h>

#ifdef KX_OPENBLAS
extern "C" void openblas_set_num_threads(int);
#endif

namespace kx::fe {

void parallel_for(std::size_t n, std::size_t min_chunk,
                  const std::function<void(std::size_t, std::size_t, int)>& fn) {
    const std::size_t nt =
        std::min<std::size_t>(std::size_t(threads()), n / std::max<std::size_t>(min_chunk, 1));
    if (nt <= 1) {
        if (n) fn(0, n, 0);
        return;
    }
    // On the workers the process keeps: a loop that starts threads of its own each time
    // takes their stacks fresh from the system, and a Newton run has thousands of loops.
    const std::atomic<bool>* stop = stop_flag();
    kx::Workers::shared().run(nt, [&](std::size_t w) {
        StopFollower follow(stop);
        fn(n * w / nt, n * (w + 1) / nt, int(w));
    }, int(nt));
}

std::vector<CellRef> cell_list(const Mesh& m) {
    std::vector<CellRef> out;
    std::int64_t index = 0;
    for (const auto& b : m.cells) {
        const ElementType& t = element_type(b.type);
        double X[3 * 10];
        for (std::size_t r = 0; r < b.conn.size() / std::size_t(t.n_nodes); ++r) {
            const std::int64_t* ids = b.conn.data() + r * std::size_t(t.n_nodes);
            const ElementType* type = &t;
            if (t.kind == Kind::Tet && t.order == 2) {
                for (int a = 0; a < t.n_nodes; ++a)
                    for (int k = 0; k < 3; ++k) X[a * 3 + k] = m.nodes[std::size_t(ids[a]) * 3 + std::size_t(k)];
                type = &cell_type(t, X);
            }
            out.push_back({type, ids, index++});
        }
    }
    return out;
}

namespace {

// The nodes each node shares a cell with (itself included), sorted: row a of a pattern
// (start, nbr) in compressed form. With lower, only those numbered from a on.
void node_graph(const Mesh& m, const std::vector<CellRef>& cells, bool lower, std::vector<std::int64_t>& start,
                std::vector<int>& nbr) {
    const std::size_t nn = m.n_nodes();
    start.assign(nn + 1, 0);
    for (const CellRef& c : cells) {
        stop_point();
        for (int a = 0; a < c.type->n_nodes; ++a)
            for (int b = 0; b < c.type->n_nodes; ++b)
                if (!lower || c.ids[b] >= c.ids[a]) ++start[std::size_t(c.ids[a]) + 1];
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<int> raw(static_cast<std::size_t>(start[nn]));
    std::vector<std::int64_t> fill(start.begin(), start.end() - 1);
    for (const CellRef& c : cells) {
        stop_point();
        for (int a = 0; a < c.type->n_nodes; ++a)
            for (int b = 0; b < c.type->n_nodes; ++b)
                if (!lower || c.ids[b] >= c.ids[a]) raw[std::size_t(fill[std::size_t(c.ids[a])]++)] = int(c.ids[b]);
    }
    // Each row sorted and without repeats, the rows shared among the threads, then packed in
    // place.
    std::vector<int> len(nn);
    parallel_for(nn, 1024, [&](std::size_t b, std::size_t e, int) {
        for (std::size_t a = b; a < e; ++a) {
            stop_point();
            const auto rb = raw.begin() + start[a], re = raw.begin() + start[a + 1];
            std::sort(rb, re);
            len[a] = int(std::unique(rb, re) - rb);
        }
    });
    std::int64_t out = 0;
    for (std::size_t a = 0; a < nn; ++a) {
        std::copy(raw.begin() + start[a], raw.begin() + start[a] + len[a], raw.begin() + out);
        start[a] = out;
        out += len[a];
    }
    start[nn] = out;
    raw.resize(std::size_t(out));
    raw.shrink_to_fit();
    nbr = std::move(raw);
}

// The share `part` of [0, parts) of keys (the nodes or columns that a batch's entries go to,
// one for each), as the range [lo, hi) of their values: about as many of the keys in each,
// each key in one. Those that add a batch split it so, each into the columns of its own
// range: a batch of cells near one another touches a narrow band of the matrix, which a split
// fixed for the whole matrix gave to one or two of its threads while the others waited.
std::pair<std::int64_t, std::int64_t> key_range(std::vector<std::int64_t>& keys, std::size_t part, std::size_t parts) {
    constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    if (keys.empty()) return part == 0 ? std::pair{kLeast, kMost} : std::pair{kMost, kMost};
    auto at = [&](std::size_t k) {
        const auto it = keys.begin() + std::ptrdiff_t(k * keys.size() / parts);
        std::nth_element(keys.begin(), it, keys.end());
        return *it;
    };
    return {part == 0 ? kLeast : at(part), part + 1 == parts ? kMost : at(part + 1)};
}

// The element matrices of the cells (elem as assemble() takes it), worked out a batch at a
// time on all threads and handed batch after batch to add(part, first, end, matrices), which
// adds the part `part` of [0, parts) of a batch; the parts of a batch may run at once, and
// each batch is added whole before the next. A batch's element matrices take about a
// megabyte (some 145 cells of tet10; 2,048 at a time they had been the largest block of a
// small model's tangent assembly, beside the matrix itself; in a Newton run they lie beside
// the factor's storage kept between corrections). They are laid out here, on the calling
// thread, and reused from batch to batch: made on the workers, they had been kept in the C
// library's heaps of every worker. Two batches are held: the threads add the one before while
// they work out the next, in one job, handing out the parts and pieces of a few cells as each
// comes free. Worked out and added in jobs of their own, the threads that finished their
// share of a job first had gone to sleep in the kernel before the next began, and were woken
// for it: about once a thread a job, some ten thousand times at 271k unknowns.
void element_batches(const std::vector<CellRef>& cells, int dpn,
                     const std::function<void(const CellRef&, RowMat& ke)>& elem, std::size_t parts,
                     const std::function<void(std::size_t, std::size_t, std::size_t,
                                              const std::vector<RowMat>&)>& add) {
    int widest = 1;
    for (const CellRef& c : cells) widest = std::max(widest, c.type->n_nodes * dpn);
    const std::size_t cell_bytes = std::size_t(widest) * std::size_t(widest) * sizeof(double);
    const std::size_t batch = std::clamp<std::size_t>((std::size_t(1) << 20) / cell_bytes, 128, 2048);
    const int nt = threads();
    std::vector<RowMat> kes[2];
    auto lay_out = [&](std::vector<RowMat>& k, std::size_t b0, std::size_t b1) {
        if (k.size() < b1 - b0) k.resize(b1 - b0);
        for (std::size_t i = 0; i < b1 - b0; ++i) {
            const Eigen::Index nd = cells[b0 + i].type->n_nodes * dpn;
            if (k[i].rows() != nd || k[i].cols() != nd) k[i].resize(nd, nd);
        }
    };
    auto work_out = [&](std::vector<RowMat>& k, std::size_t b0, std::size_t c0, std::size_t c1) {
        for (std::size_t c = c0; c < c1; ++c) {
            stop_point();
            k[c - b0].setZero();
            elem(cells[c], k[c - b0]);
        }
    };
    if (nt <= 1) {
        for (std::size_t b0 = 0; b0 < cells.size(); b0 += batch) {
            const std::size_t b1 = std::min(cells.size(), b0 + batch);
            lay_out(kes[0], b0, b1);
            work_out(kes[0], b0, b0, b1);
            for (std::size_t p = 0; p < parts; ++p) add(p, b0, b1, kes[0]);
        }
        return;
    }
    // Pieces of a few cells, about four a thread a batch, and the last cells of a batch one at
    // a time: the threads then run out of work within about a cell's time of one another, too
    // short a wait to sleep in.
    const std::size_t piece = std::max<std::size_t>(1, batch / (4 * std::size_t(nt)));
    const std::size_t singles = 2 * std::size_t(nt);
    const std::atomic<bool>* stop = stop_flag();
    std::size_t added0 = 0, added1 = 0;  // the batch worked out last, to be added
    for (std::size_t b0 = 0, turn = 0;; b0 += batch, turn ^= 1) {
        const std::size_t b1 = std::min(cells.size(), b0 + batch);
        const std::size_t adds = added1 > added0 ? parts : 0;
        const std::size_t cells_now = b1 > b0 ? b1 - b0 : 0, one = std::min(cells_now, singles);
        const std::size_t whole = (cells_now - one + piece - 1) / piece, pieces = whole + one;
        if (adds + pieces == 0) break;
        std::vector<RowMat>& now = kes[turn];
        const std::vector<RowMat>& before = kes[turn ^ 1];
        lay_out(now, b0, std::max(b0, b1));
        kx::Workers::shared().run(adds + pieces, [&](std::size_t i) {
            StopFollower follow(stop);
            if (i < adds) {
                add(i, added0, added1, before);
                return;
            }
            const std::size_t k = i - adds;
            const std::size_t c0 = k < whole ? b0 + k * piece : b1 - one + (k - whole);
            const std::size_t c1 = k < whole ? std::min(b1 - one, c0 + piece) : c0 + 1;
            work_out(now, b0, c0, c1);
        }, nt);
        added0 = b0;
        added1 = std::max(b0, b1);
    }
}

}  // namespace

// The matrix is laid out once from the cells' nodes (every node's unknowns coupled with those
// of every node it shares a cell with) and the element matrices are added into it in place,
// a batch of cells at a time: the element matrices of a batch are worked out on all threads,
// then added in cell order (each thread adding into the columns of its own nodes), so that no
// list of entries as long as the matrix is ever held and the sums do not depend on the number
// of threads. Zeros are dropped at the end, as are the rows and columns of nodes whose cells
// all gave nothing.
SpMat assemble(const Mesh& m, const std::vector<CellRef>& cells, int dpn,
               const std::function<void(const CellRef&, RowMat& ke)>& elem, bool whole_blocks, bool lower) {
    const std::size_t nn = m.n_nodes();
    const Eigen::Index n = Eigen::Index(nn) * dpn;
    std::vector<std::int64_t> start;
    std::vector<int> nbr;
    node_graph(m, cells, lower, start, nbr);
    if (std::int64_t(nbr.size()) * dpn * dpn > std::numeric_limits<int>::max())
        throw InputError(msg::kModelTooLarge());
    SpMat A(n, n);
    const std::size_t entries = nbr.size() * std::size_t(dpn) * std::size_t(dpn);
    A.resizeNonZeros(Eigen::Index(entries));
    int* outer = A.outerIndexPtr();
    int* inner = A.innerIndexPtr();
    double* val = A.valuePtr();
    // Node a's columns start at dpn^2 times its row's start in the nodes' graph; their rows and
    // zero values are laid out on the threads, each writing (and so first touching) the pages
    // of its own nodes.
    const int at = int(entries);
    parallel_for(nn, 256, [&](std::size_t b, std::size_t e, int) {
        for (std::size_t a = b; a < e; ++a) {
            stop_point();
            int p = int(start[a]) * dpn * dpn;
            for (int k = 0; k < dpn; ++k) {
                outer[a * std::size_t(dpn) + std::size_t(k)] = p;
                for (std::int64_t q = start[a]; q < start[a + 1]; ++q)
                    for (int l = 0; l < dpn; ++l) inner[p++] = nbr[std::size_t(q)] * dpn + l;
            }
            std::fill(val + start[a] * dpn * dpn, val + p, 0.0);
        }
    });
    outer[n] = at;

    const std::size_t nt = std::size_t(std::max(1, threads()));
    // Part w of a batch adds into the columns of the nodes of its key_range of the batch's
    // nodes. Per part: its keys, the place of each of a cell's nodes in a row, and the cells'
    // nodes of a batch that are its own, node by node (node << 32 | cell in the batch << 8 |
    // node in the cell): a node's columns are then added into in one go, while they are in the
    // cache, each entry still summed in the order of the cells.
    std::vector<std::vector<std::int64_t>> keys(nt);
    std::vector<std::vector<int>> where(nt);
    std::vector<std::vector<std::uint64_t>> mine(nt);
    element_batches(cells, dpn, elem, nt,
                    [&](std::size_t w, std::size_t b0, std::size_t b1, const std::vector<RowMat>& kes) {
        std::vector<std::int64_t>& key = keys[w];
        key.clear();
        for (std::size_t i = 0; i < b1 - b0; ++i)
            if (kes[i].size() != 0)
                key.insert(key.end(), cells[b0 + i].ids, cells[b0 + i].ids + cells[b0 + i].type->n_nodes);
        const auto [lo, hi] = key_range(key, w, nt);
        std::vector<int>& pos = where[w];
        std::vector<std::uint64_t>& own = mine[w];
        own.clear();
        for (std::size_t i = 0; i < b1 - b0; ++i) {
            if (kes[i].size() == 0) continue;
            const CellRef& c = cells[b0 + i];
            for (int ja = 0; ja < c.type->n_nodes; ++ja)
                if (c.ids[ja] >= lo && c.ids[ja] < hi)
                    own.push_back(std::uint64_t(c.ids[ja]) << 32 | std::uint64_t(i) << 8 | std::uint64_t(ja));
        }
        std::sort(own.begin(), own.end());
        for (const std::uint64_t key : own) {
            stop_point();
            const std::int64_t a = std::int64_t(key >> 32);
            const std::size_t i = std::size_t(key >> 8) & 0xFFFFFF;
            const int ja = int(key & 0xFF);
            const RowMat& ke = kes[i];
            const CellRef& c = cells[b0 + i];
            const int nc = c.type->n_nodes;
            const int* row = nbr.data() + start[std::size_t(a)];
            const int len = int(start[std::size_t(a) + 1] - start[std::size_t(a)]);
            pos.resize(std::size_t(nc));
            for (int ib = 0; ib < nc; ++ib)
                pos[std::size_t(ib)] = lower && c.ids[ib] < a
                                           ? -1
                                           : int(std::lower_bound(row, row + len, int(c.ids[ib])) - row);
            for (int k = 0; k < dpn; ++k) {
                double* col = val + outer[a * dpn + k];
                const Eigen::Index j = Eigen::Index(ja * dpn + k);
                for (int ib = 0; ib < nc; ++ib) {
                    if (pos[std::size_t(ib)] < 0) continue;
                    for (int l = 0; l < dpn; ++l)
                        col[pos[std::size_t(ib)] * dpn + l] += ke(Eigen::Index(ib * dpn + l), j);
                }
            }
        }
    });
    const Eigen::Index laid = A.nonZeros();
    if (!whole_blocks) {
        A.prune([](Eigen::Index, Eigen::Index, double v) { return v != 0.0; });
        if (A.nonZeros() < laid - laid / 8) A.data().squeeze();
        return A;
    }
    // Blocks of two nodes that stayed exactly zero are dropped whole, compacted in place:
    // nothing is written ahead of what is still to be read. The blocks are looked at on the
    // threads; a matrix without a zero block (most are) is left as it is.
    std::vector<char> nonzero(nbr.size(), 0);
    std::atomic<bool> any_zero{false};
    parallel_for(nn, 256, [&](std::size_t b, std::size_t e, int) {
        bool zero = false;
        for (std::size_t a = b; a < e; ++a) {
            stop_point();
            for (std::int64_t q = start[a]; q < start[a + 1]; ++q) {
                for (int k = 0; k < dpn; ++k) {
                    const double* block = val + outer[a * std::size_t(dpn) + std::size_t(k)] + int(q - start[a]) * dpn;
                    nonzero[std::size_t(q)] |= std::any_of(block, block + dpn, [](double v) { return v != 0.0; });
                }
                zero = zero || !nonzero[std::size_t(q)];
            }
        }
        if (zero) any_zero = true;
    });
    if (!any_zero) return A;
    int kept = 0;
    std::vector<int> from(static_cast<std::size_t>(dpn));
    for (std::size_t a = 0; a < nn; ++a) {
        stop_point();
        const std::size_t c0 = a * std::size_t(dpn);
        for (int k = 0; k < dpn; ++k) from[std::size_t(k)] = outer[c0 + std::size_t(k)];
        const char* nz = nonzero.data() + start[a];
        for (int k = 0; k < dpn; ++k) {
            outer[c0 + std::size_t(k)] = kept;
            for (std::int64_t q = 0; q < start[a + 1] - start[a]; ++q)
                if (nz[q])
                    for (int l = 0, p = from[std::size_t(k)] + int(q) * dpn; l < dpn; ++l, ++p, ++kept) {
                        inner[kept] = inner[p];
                        val[kept] = val[p];
                    }
        }
    }
    outer[n] = kept;
    A.resizeNonZeros(kept);
    if (A.nonZeros() < laid - laid / 8) A.data().squeeze();
    return A;
}

std::size_t KeptPlaces::bytes() const {
    return unknown.size() * sizeof(std::size_t) + places.size() * sizeof(int) +
           column.size() * sizeof(std::uint32_t) + span.size() * sizeof(int) + entry.size() * sizeof(std::size_t) +
           offsets.size() * sizeof(std::uint16_t);
}

namespace {

// Lays out kp for the cells' entries in S (see KeptPlaces): the places of each cell's
// unknowns, then, once the entries are counted, the place within its column of each entry.
void lay_out_places(const std::vector<CellRef>& cells, int dpn, const std::vector<int>& where,
                    const std::vector<int>& at, const SpMat& S, KeptPlaces& kp) {
    kp.clear();
    const int* outer = S.outerIndexPtr();
    const int* inner = S.innerIndexPtr();
    const std::size_t nc = cells.size();
    kp.unknown.assign(nc + 1, 0);
    for (std::size_t i = 0; i < nc; ++i)
        kp.unknown[i + 1] = kp.unknown[i] + std::size_t(cells[i].type->n_nodes * dpn);
    kp.places.resize(kp.unknown.back());
    kp.column.resize(kp.unknown.back());
    kp.span.resize(2 * nc);
    kp.entry.assign(nc + 1, 0);
    // An entry of column j and row r is kept where both are free and r comes at j or after.
    parallel_for(nc, 256, [&](std::size_t b, std::size_t e, int) {
        for (std::size_t i = b; i < e; ++i) {
            const CellRef& c = cells[i];
            int lo = int(S.cols()), hi = -1;
            int* p = kp.places.data() + kp.unknown[i];
            const int nd = c.type->n_nodes * dpn;
            for (int a = 0; a < c.type->n_nodes; ++a)
                for (int k = 0; k < dpn; ++k) {
                    const int f = where[std::size_t(c.ids[a] * dpn + k)];
                    const int q = f < 0 ? -1 : at[std::size_t(f)];
                    p[a * dpn + k] = q;
                    if (q >= 0) lo = std::min(lo, q), hi = std::max(hi, q);
                }
            kp.span[2 * i] = lo;
            kp.span[2 * i + 1] = hi;
            std::uint32_t count = 0;
            for (int j = 0; j < nd; ++j) {
                kp.column[kp.unknown[i] + std::size_t(j)] = count;
                if (p[j] >= 0) count += std::uint32_t(std::count_if(p, p + nd, [&](int row) { return row >= p[j]; }));
            }
            kp.entry[i + 1] = count;
        }
    });
    for (std::size_t i = 0; i < nc; ++i) kp.entry[i + 1] += kp.entry[i];
    kp.offsets.resize(kp.entry.back());
    parallel_for(nc, 256, [&](std::size_t b, std::size_t e, int) {
        for (std::size_t i = b; i < e; ++i) {
            const int* p = kp.places.data() + kp.unknown[i];
            const int nd = int(kp.unknown[i + 1] - kp.unknown[i]);
            std::uint16_t* o = kp.offsets.data() + kp.entry[i];
            for (int j = 0; j < nd; ++j) {
                const int col = p[j];
                if (col < 0) continue;
                const int* rows = inner + outer[col];
                const int len = outer[col + 1] - outer[col];
                for (int r = 0; r < nd; ++r) {
                    const int row = p[r];
                    if (row < col) continue;  // held, or the upper triangle
                    const int q = int(std::lower_bound(rows, rows + len, row) - rows);
                    *o++ = q == len || rows[q] != row ? KeptPlaces::kOutside
                           : q < KeptPlaces::kFar     ? std::uint16_t(q)
                                                      : KeptPlaces::kFar;
                }
            }
        }
    });
    kp.cols = S.cols();
    kp.nonzeros = S.nonZeros();
}

}  // namespace

// Part w of a batch adds into S's columns of its key_range of the batch's columns: it goes
// through the cells of the batch and takes the entries of its columns, each at the place laid
// out for it.
bool assemble_into(const std::vector<CellRef>& cells, int dpn,
                   const std::function<void(const CellRef&, RowMat& ke)>& elem, const std::vector<int>& where,
                   const std::vector<int>& at, SpMat& S, KeptPlaces& kp) {
    if (kp.empty() || kp.cols != S.cols() || kp.nonzeros != S.nonZeros() || kp.span.size() != 2 * cells.size())
        lay_out_places(cells, dpn, where, at, S, kp);
    const int* outer = S.outerIndexPtr();
    const int* inner = S.innerIndexPtr();
    double* val = S.valuePtr();
    const Eigen::Index n = S.cols();
    std::fill(val, val + outer[n], 0.0);
    const std::size_t nt = std::size_t(std::max(1, threads()));
    std::vector<std::vector<std::int64_t>> keys(nt);
    std::atomic<bool> outside{false};
    element_batches(cells, dpn, elem, nt,
                    [&](std::size_t w, std::size_t b0, std::size_t b1, const std::vector<RowMat>& kes) {
        std::vector<std::int64_t>& key = keys[w];
        key.clear();
        for (std::size_t c = b0; c < b1; ++c) {
            if (kes[c - b0].size() == 0) continue;
            const int* p = kp.places.data() + kp.unknown[c];
            for (std::size_t j = 0; j < kp.unknown[c + 1] - kp.unknown[c]; ++j)
                if (p[j] >= 0) key.push_back(p[j]);
        }
        const auto [lo, hi] = key_range(key, w, nt);
        for (std::size_t i = 0; i < b1 - b0; ++i) {
            const std::size_t c = b0 + i;
            const RowMat& ke = kes[i];
            if (ke.size() == 0 || kp.span[2 * c + 1] < lo || kp.span[2 * c] >= hi) continue;
            const int* p = kp.places.data() + kp.unknown[c];
            const std::uint32_t* starts = kp.column.data() + kp.unknown[c];
            const std::uint16_t* offsets = kp.offsets.data() + kp.entry[c];
            const int nd = int(kp.unknown[c + 1] - kp.unknown[c]);
            for (int j = 0; j < nd; ++j) {
                const int col = p[j];
                if (col < 0 || col < lo || col >= hi) continue;  // held, or another part's
                double* values = val + outer[col];
                const std::uint16_t* o = offsets + starts[j];
                for (int r = 0; r < nd; ++r) {
                    const int row = p[r];
                    if (row < col) continue;  // held, or the upper triangle
                    int q = *o++;
                    if (q == KeptPlaces::kOutside) {
                        outside.store(true, std::memory_order_relaxed);
                        continue;
                    }
                    if (q == KeptPlaces::kFar) {
                        const int* rows = inner + outer[col];
                        q = int(std::lower_bound(rows, rows + (outer[col + 1] - outer[col]), row) - rows);
                    }
                    values[q] += ke(Eigen::Index(r), Eigen::Index(j));
                }
            }
        }
    });
    return !outside.load();
}

void outer_dots(const int* outer, const int* inner, const double* val, std::size_t n, const double* x, double* y,
                bool add, std::size_t min_chunk) {
    parallel_for(n, min_chunk, [&](std::size_t b, std::size_t e, int) {
        for (std::size_t j = b; j < e; ++j) {
            double s = 0;
            for (int p = outer[j]; p < outer[j + 1]; ++p) s += val[p] * x[inner[p]];
            y[j] = add ? y[j] + s : s;
        }
    });
}

void multiply(const SpMat& A, const Eigen::VectorXd& x, Eigen::VectorXd& y) {
    y.resize(A.rows());
    // Symmetric: row i of A is column i, so every entry of y is one column dot x.
    outer_dots(A.outerIndexPtr(), A.innerIndexPtr(), A.valuePtr(), std::size_t(A.cols()), x.data(), y.data(), false,
               20000);
}

void multiply_magnitudes(const SpMat& A, const Eigen::VectorXd& x, Eigen::VectorXd& y) {
    y = Eigen::VectorXd::Zero(A.rows());
    for (Eigen::Index j = 0; j < A.outerSize(); ++j) {
        double s = 0;
        for (SpMat::InnerIterator it(A, j); it; ++it) s += std::abs(it.value() * x[it.row()]);
        y[j] = s;
    }
}

SpMat restrict(const SpMat& A, const std::vector<int>& keep, const std::vector<int>& where) {
    const Eigen::Index n = Eigen::Index(keep.size());
    SpMat R(n, n);
    std::vector<int> counts(keep.size());
    for (std::size_t j = 0; j < keep.size(); ++j) {
        stop_point();
        int c = 0;
        for (SpMat::InnerIterator it(A, keep[j]); it; ++it)
            if (where[std::size_t(it.row())] >= 0) ++c;
        counts[j] = c;
    }
    R.reserve(counts);
    for (std::size_t j = 0; j < keep.size(); ++j) {
        stop_point();
        for (SpMat::InnerIterator it(A, keep[j]); it; ++it) {
            const int i = where[std::size_t(it.row())];
            if (i >= 0) R.insert(i, Eigen::Index(j)) = it.value();
        }
    }
    R.makeCompressed();
    return R;
}

void restrict_in_place(SpMat& A, const std::vector<int>& keep, const std::vector<int>& where) {
    const int n = int(keep.size());
    bool ascending = A.isCompressed();
    for (std::size_t j = 0; j < keep.size() && ascending; ++j)
        ascending = keep[j] >= int(j) && (j == 0 || keep[j] > keep[j - 1]);
    if (!ascending) {
        SpMat R = restrict(A, keep, where);
        A.swap(R);
        return;
    }
    // Column j comes from the later or same column keep[j], its entries written no further on
    // than they are read: nothing is overwritten before it is read.
    const int* outer = A.outerIndexPtr();
    int* inner = A.innerIndexPtr();
    double* val = A.valuePtr();
    std::vector<int> start(std::size_t(n) + 1);
    int at = 0;
    for (int j = 0; j < n; ++j) {
        stop_point();
        start[std::size_t(j)] = at;
        const int col = keep[std::size_t(j)];
        for (int p = outer[col]; p < outer[col + 1]; ++p) {
            const int i = where[std::size_t(inner[p])];
            if (i < 0) continue;
            inner[at] = i;
            val[at++] = val[p];
        }
    }
    start[std::size_t(n)] = at;
    // The matrix takes its new size keeping its entries' storage (resize() only empties it,
    // and resizeNonZeros() within the storage moves nothing).
    A.resize(n, n);
    A.resizeNonZeros(at);
    std::copy(start.begin(), start.end(), A.outerIndexPtr());
}

SpMat columns(const SpMat& A, const std::vector<int>& cols) {
    SpMat C(A.rows(), Eigen::Index(cols.size()));
    Eigen::Index nnz = 0;
    for (int j : cols) nnz += A.outerIndexPtr()[j + 1] - A.outerIndexPtr()[j];
    C.resizeNonZeros(nnz);
    int at = 0;
    for (std::size_t k = 0; k < cols.size(); ++k) {
        stop_point();
        C.outerIndexPtr()[k] = at;
        for (int p = A.outerIndexPtr()[cols[k]]; p < A.outerIndexPtr()[cols[k] + 1]; ++p, ++at) {
            C.innerIndexPtr()[at] = A.innerIndexPtr()[p];
            C.valuePtr()[at] = A.valuePtr()[p];
        }
    }
    C.outerIndexPtr()[cols.size()] = at;
    return C;
}

namespace {

// The linear element of a kind, whose shape functions on the corners interpolate the other
// nodes of its quadratic elements.
const ElementType& linear_of(const ElementType& t) {
    switch (t.kind) {
    case Kind::Line: return element_type("line2");
    case Kind::Tri: return element_type("tri3");
    case Kind::Quad: return element_type("quad4");
    case Kind::Tet: return element_type("tet4");
    case Kind::Hex: return element_type("hex8");
    }
    return t;
}

}  // namespace

SpMat corner_prolongation(const Mesh& m, const std::vector<CellRef>& cells, int dpn, const std::vector<int>& where,
                          int kept) {
    const std::size_t nn = m.n_nodes();
    std::vector<char> corner(nn, 0);
    bool quadratic = false;
    for (const CellRef& c : cells) {
        for (int a = 0; a < c.type->n_corners; ++a) corner[std::size_t(c.ids[a])] = 1;
        quadratic = quadratic || c.type->order > 1;
    }
    if (!quadratic) return SpMat(kept, 0);
    // Coarse numbers of the corner unknowns kept.
    std::vector<int> coarse(nn * std::size_t(dpn), -1);
    int nc = 0;
    for (std::size_t i = 0; i < coarse.size(); ++i)
        if (corner[i / std::size_t(dpn)] && where[i] >= 0) coarse[i] = nc++;
    std::vector<Eigen::Triplet<double>> t;
    t.reserve(std::size_t(kept) * 2);
    std::vector<char> done(nn, 0);
    std::vector<double> N(8), dN(24);
    for (const CellRef& c : cells) {
        stop_point();
        const ElementType& lin = linear_of(*c.type);
        const auto& ref = reference_nodes(*c.type);
        for (int a = 0; a < c.type->n_nodes; ++a) {
            const std::size_t node = std::size_t(c.ids[a]);
            if (done[node]) continue;
            done[node] = 1;
            if (corner[node]) {
                for (int k = 0; k < dpn; ++k) {
                    const std::size_t i = node * std::size_t(dpn) + std::size_t(k);
                    if (where[i] >= 0) t.emplace_back(where[i], coarse[i], 1.0);
                }
                continue;
            }
            shape(lin, ref[std::size_t(a)].data(), N.data(), dN.data());
            for (int k = 0; k < dpn; ++k) {
                const std::size_t i = node * std::size_t(dpn) + std::size_t(k);
                if (where[i] < 0) continue;
                for (int b = 0; b < lin.n_nodes; ++b) {
                    const int J = coarse[std::size_t(c.ids[b]) * std::size_t(dpn) + std::size_t(k)];
                    if (J >= 0 && std::abs(N[std::size_t(b)]) > 1e-14) t.emplace_back(where[i], J, N[std::size_t(b)]);
                }
            }
        }
    }
    SpMat P(kept, nc);
    P.setFromTriplets(t.begin(), t.end());
    return P;
}

// Column J of P' A P gathers, for every fine unknown i of column J of P, the column i of A
// carried back to the coarse unknowns by the rows of P: a dense accumulator per worker, its
// touched entries listed and sorted.
SpMat galerkin(const SpMat& A, const SpMat& P) {
    const SpMat PT = P.transpose();  // column k: row k of P
    const Eigen::Index nc = P.cols();
    const std::size_t nt = std::size_t(std::max(1, threads()));
    struct Part {
        std::vector<int> inner;
        std::vector<double> val;
    };
    std::vector<Part> parts(nt);
    std::vector<int> counts(std::size_t(nc) + 1, 0);
    parallel_for(nt, 1, [&](std::size_t wb, std::size_t we, int) {
        for (std::size_t w = wb; w < we; ++w) {
            const Eigen::Index j0 = Eigen::Index(std::size_t(nc) * w / nt), j1 = Eigen::Index(std::size_t(nc) * (w + 1) / nt);
            std::vector<double> acc(std::size_t(nc), 0.0);
            std::vector<char> seen(std::size_t(nc), 0);
            std::vector<int> list;
            Part& out = parts[w];
            for (Eigen::Index J = j0; J < j1; ++J) {
                stop_point();
                list.clear();
                for (SpMat::InnerIterator p(P, J); p; ++p)
                    for (SpMat::InnerIterator q(A, p.row()); q; ++q) {
                        const double aw = q.value() * p.value();
                        for (SpMat::InnerIterator r(PT, q.row()); r; ++r) {
                            const std::size_t I = std::size_t(r.row());
                            if (!seen[I]) seen[I] = 1, list.push_back(int(I));
                            acc[I] += r.value() * aw;
                        }
                    }
                std::sort(list.begin(), list.end());
                for (int I : list) {
                    out.inner.push_back(I);
                    out.val.push_back(acc[std::size_t(I)]);
                    acc[std::size_t(I)] = 0.0;
                    seen[std::size_t(I)] = 0;
                }
                counts[std::size_t(J) + 1] = int(list.size());
            }
        }
    });
    SpMat C(nc, nc);
    std::partial_sum(counts.begin(), counts.end(), counts.begin());
    C.resizeNonZeros(counts.back());
    std::copy(counts.begin(), counts.end(), C.outerIndexPtr());
    int at = 0;
    for (const Part& part : parts) {
        std::copy(part.inner.begin(), part.inner.end(), C.innerIndexPtr() + at);
        std::copy(part.val.begin(), part.val.end(), C.valuePtr() + at);
        at += int(part.inner.size());
    }
    return C;
}

namespace {

// CHOLMOD's symbolic analysis lays out copies of the pattern of the matrix (each the size of
// its lower triangle's indices, 150 MB at 476k unknowns) and frees them, twice over. While
// a thread analyses a large matrix, the resident pages of the large blocks the library frees
// are kept (in the factor's SparePages) for the next large block it lays out and then for the
// factor's values, instead of going back to the system and faulting in afresh. The library's
// allocator is taken over at load, when it is still the C library's own: other threads, and
// this one outside an analysis, allocate and free as before.
thread_local SparePages* t_analysis_pages = nullptr;
// Smaller blocks are not worth the moves.
constexpr std::size_t kKeptBlock = std::size_t(8) << 20;

void* analysis_malloc(std::size_t size) {
    void* p = std::malloc(size);
    if (p && size >= kKeptBlock && t_analysis_pages) t_analysis_pages->give(p, size);
    return p;
}

void analysis_free(void* p) {
#ifdef __GLIBC__
    if (p && t_analysis_pages) {
        const std::size_t size = malloc_usable_size(p);
        if (size >= kKeptBlock) t_analysis_pages->keep(p, size);
    }
#endif
    std::free(p);
}

[[maybe_unused]] const bool analysis_allocator = [] {
    void* (*const c_malloc)(std::size_t) = std::malloc;
    void (*const c_free)(void*) = std::free;
    if (SuiteSparse_config.malloc_func != c_malloc || SuiteSparse_config.free_func != c_free) return false;
    SuiteSparse_config.malloc_func = analysis_malloc;
    SuiteSparse_config.free_func = analysis_free;
    return true;
}();

// t_analysis_pages set to `pages` for the life of the guard.
struct KeepingFreedPages {
    explicit KeepingFreedPages(SparePages& pages) { t_analysis_pages = &pages; }
    ~KeepingFreedPages() { t_analysis_pages = nullptr; }
    KeepingFreedPages(const KeepingFreedPages&) = delete;
    KeepingFreedPages& operator=(const KeepingFreedPages&) = delete;
};

int threads_within_address_space(double need, int wanted);

// METIS ends the process where one of its allocations fails (its separators, which CHOLMOD's
// nested dissection asks for, are not guarded by CHOLMOD's trial allocation): under an
// address-space limit METIS orders a graph of `nodes` nodes and `lower` entries of its lower
// triangle only where the room left holds CHOLMOD's guess of its needs (10 words for each
// entry of the whole graph and 50 for each node, 8 bytes a word).
bool metis_fits(std::size_t nodes, std::size_t lower) {
    const auto room = address_space_room();
    if (!room) return true;
    return *room >= (10.0 * 2.0 * double(lower) + 50.0 * double(nodes) + 4096.0) * 8.0;
}

// A solve reads its factor's values twice, a few operations each, bound by memory: a thread
// pays for itself with a million of them.
constexpr std::size_t kSolveValuesPerThread = std::size_t(1) << 20;

// The range of a factor's values in single precision (to_single): normal numbers with room
// for the sums of a solve.
constexpr double kSingleLeast = 1e-30, kSingleMost = 1e30;

// The analyses that ended at the ordering, its factor's least size beyond the room given.
std::atomic<long> symbolic_analyses_skipped{0};

// CHOLMOD factor with its reciprocal condition estimate (squared ratio of the extreme pivots).
// Large matrices are ordered by AMD or, where its factor would be large, nested dissection
// (METIS) of the graph of their supervariables (runs of columns with the same pattern: the
// unknowns of one node), which gives the fill of the ordering of the whole matrix in a
// fraction of its time.
class Cholesky : public Eigen::CholmodSupernodalLLT<SpMat, Eigen::Lower> {
    using Base = Eigen::CholmodSupernodalLLT<SpMat, Eigen::Lower>;
    static constexpr Eigen::Index kNodeOrderingSize = 20000;
    // Nodes' graphs whose AMD ordering gives a factor of fewer operations than this keep it;
    // larger ones are ordered by METIS. On tet10 solids METIS's factor took 23 % fewer
    // operations at 21k unknowns (1.4 against 1.8 GFlop), 32 % at 50k and 48 % at 102k (and
    // 15-25 % less memory), while METIS itself took some 0.08 s at 21k against AMD's few
    // milliseconds: below about 5 GFlop the ordering costs more than the operations it saves.
    static constexpr double kAmdFlops = 5e9;

public:
    // Below kNodeOrderingSize the library's own choice orders: the better of AMD and, where
    // AMD leaves much fill, its nested dissection (METIS's separators, the parts ordered by
    // constrained minimum degree), which here left 4-6 % less fill than METIS's own ordering
    // (hex8 and tet10 solids of 8k-18k unknowns) in about its time.
    Cholesky() {
        cholmod().print = 0;
        cholmod().default_nesdis = 1;
    }
    ~Cholesky() { free_spare(); }
    Cholesky(const Cholesky&) = delete;
    Cholesky& operator=(const Cholesky&) = delete;
    // The smallest pivot of the factor over its column's diagonal entry in the matrix a that
    // was factorised (`ordered` as for factorize): how much of each unknown's own stiffness
    // the unknowns before it left. An unknown that the others fix up to rounding keeps only
    // rounding (about the unit roundoff times its diagonal); one held however softly keeps
    // its support's share. 0 without a factor.
    double smallest_pivot(const SpMat& a, bool ordered) const {
        const cholmod_factor* L = m_cholmodFactor;
        if (!L || L->xtype != CHOLMOD_REAL || !L->x || L->minor < L->n) return 0.0;
        const double* x = static_cast<const double*>(L->x);
        const int* P = static_cast<const int*>(L->Perm);
        const Eigen::VectorXd d = a.diagonal();
        double least = std::numeric_limits<double>::infinity();
        auto take = [&](Eigen::Index k, double pivot) {
            const Eigen::Index i = ordered || !P ? k : P[k];
            least = std::min(least, d[i] > 0 ? pivot / d[i] : 0.0);
        };
        if (L->is_super) {
            const int* super = static_cast<const int*>(L->super);
            const int* pi = static_cast<const int*>(L->pi);
            const int* px = static_cast<const int*>(L->px);
            for (std::size_t sn = 0; sn < L->nsuper; ++sn) {
                const int k1 = super[sn], nrow = pi[sn + 1] - pi[sn];
                for (int j = k1; j < super[sn + 1]; ++j) {
                    const double l = x[std::size_t(px[sn]) + std::size_t(j - k1) * std::size_t(nrow + 1)];
                    take(j, l * l);
                }
            }
        } else {
            const int* p = static_cast<const int*>(L->p);
            for (std::size_t j = 0; j < L->n; ++j) {
                const double l = x[p[j]];
                take(Eigen::Index(j), L->is_ll ? l * l : l);
            }
        }
        return least;
    }
    // A^-1 b: on threads (SupernodalSolve) where this factor's values were made here, else
    // by CHOLMOD.
    // With the values in single precision (to_single), the solve is too, b and the answer
    // rounded to it.
    Eigen::VectorXd solve_threaded(const Eigen::VectorXd& b) const {
        const cholmod_factor* L = m_cholmodFactor;
        if (!plan_ || !L || !L->is_super || L->xtype != CHOLMOD_REAL || !L->x || L->minor < L->n ||
            Eigen::Index(L->n) != b.size())
            return solve(b);
        const Eigen::Index n = b.size();
        const int* P = static_cast<const int*>(L->Perm);
        Eigen::VectorXd x(n);
        const int wanted = threads_set() > 0 ? threads()
                                             : std::min(threads(), kx::work_threads(L->xsize, kSolveValuesPerThread));
        // Each thread that calls the BLAS takes a buffer of its own, which an address-space
        // limit may not leave room for (the BLAS then retries for ever): one thread at least,
        // as the factorisation had.
        const int use = std::max(1, threads_within_address_space(0.0, wanted));
        if (single_) {
            std::vector<float> y(static_cast<std::size_t>(n));
            for (Eigen::Index k = 0; k < n; ++k) y[std::size_t(k)] = float(b[P ? P[k] : k]);
            plan_->solve(static_cast<const float*>(L->x), y.data(), use);
            for (Eigen::Index k = 0; k < n; ++k) x[P ? P[k] : k] = double(y[std::size_t(k)]);
            return x;
        }
        Eigen::VectorXd y(n);
        for (Eigen::Index k = 0; k < n; ++k) y[k] = b[P ? P[k] : k];
        plan_->solve(static_cast<const double*>(L->x), y.data(), use);
        for (Eigen::Index k = 0; k < n; ++k) x[P ? P[k] : k] = y[k];
        return x;
    }
    // A^-1 B for every column of B at once: CHOLMOD's blocked solve, whose dense kernels run
    // on the BLAS; column by column (solve_threaded) where the values are in single precision
    // or the factor is not whole.
    Eigen::MatrixXd solve_columns(const Eigen::MatrixXd& b) const {
        const cholmod_factor* L = m_cholmodFactor;
        if (single_ || !L || L->xtype != CHOLMOD_REAL || !L->x || L->minor < L->n || Eigen::Index(L->n) != b.rows()) {
            Eigen::MatrixXd x(b.rows(), b.cols());
            for (Eigen::Index j = 0; j < b.cols(); ++j) x.col(j) = solve_threaded(b.col(j));
            return x;
        }
        return solve(b);
    }
    // Rounds the values of a factor made here to single precision in their own storage (its
    // first half; the pages of the rest go back to the system), for solves that need only an
    // approximate inverse, at half the memory each reads. diagonal: the largest diagonal
    // entry of the matrix factorised, which bounds every value of the factor by its square
    // root. False, the values as they were, without such a factor or where a value would
    // leave single precision's range (a pivot below kSingleLeast, a value above kSingleMost).
    bool to_single(double diagonal) {
        cholmod_factor* L = m_cholmodFactor;
        if (single_) return true;
        if (!plan_ || !L || !L->is_super || L->xtype != CHOLMOD_REAL || !L->x || L->minor < L->n ||
            !(std::sqrt(diagonal) <= kSingleMost))
            return false;
        double* x = static_cast<double*>(L->x);
        const std::size_t count = L->xsize;
        const int* super = static_cast<const int*>(L->super);
        const int* pi = static_cast<const int*>(L->pi);
        const int* px = static_cast<const int*>(L->px);
        for (std::size_t sn = 0; sn < L->nsuper; ++sn) {
            const int k1 = super[sn], nrow = pi[sn + 1] - pi[sn];
            for (int j = k1; j < super[sn + 1]; ++j)
                if (!(x[std::size_t(px[sn]) + std::size_t(j - k1) * std::size_t(nrow + 1)] >= kSingleLeast))
                    return false;
        }
        // Value i goes to bytes [4i, 4i + 4), which held value i / 2: a range of values
        // [a, 2a) overwrites only those of [a / 2, a), rounded before it. The first values
        // through a copy, then range after range, each twice the last, on the threads.
        float* y = static_cast<float*>(L->x);
        const std::size_t first = std::min<std::size_t>(count, 4096);
        {
            std::vector<float> head(x, x + first);
            std::memcpy(y, head.data(), first * sizeof(float));
        }
        for (std::size_t a = first; a < count; a *= 2) {
            const std::size_t e = std::min(count, 2 * a);
            parallel_for(e - a, std::size_t(1) << 16, [&](std::size_t b0, std::size_t b1, int) {
                for (std::size_t i = a + b0; i < a + b1; ++i) y[i] = float(x[i]);
            });
        }
        // The pages past the single values hold nothing any more.
        const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(y + count) + page - 1) / page * page,
                             to = reinterpret_cast<std::uintptr_t>(x + count) / page * page;
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
        single_ = true;
        return true;
    }
    // Megabytes of the factor once analysed: its values and the indices of its supernodes
    // as they will be laid out (wide ones narrowed), or about 12 bytes a nonzero before that.
    double factor_mb() {
        narrow_supernodes();
        const cholmod_factor* L = m_cholmodFactor;
        if (L && L->is_super) return (double(L->xsize) * 8.0 + double(L->ssize) * 4.0) * 1.1 / 1e6;
        if (!L && least_mb_ > 0) return least_mb_;
        return double(cholmod().lnz) * 12.0 * 1.2 / 1e6;
    }

    // The numeric factorisation on `threads` threads, the supernodes of a fresh analysis
    // narrowed first. `ordered`: a is the lower triangle in the factor's order (as
    // permuted_lower gives it), else a matrix with both triangles stored.
    void factorize(const SpMat& a, bool ordered, int threads) {
        narrow_supernodes();
        single_ = false;
        cholmod_factor* L = m_cholmodFactor;
        if (!L || !L->is_super || L->itype != CHOLMOD_INT) {
            pages_.clear();
            Base::factorize(a);
            return;
        }
        SpMat permuted;
        if (!ordered) {
            const int* P = static_cast<const int*>(L->Perm);
            permuted = lower_in_order(a, std::vector<int>(P, P + a.cols()));
        }
        const SpMat& low = ordered ? a : permuted;
        // The values laid out here, made resident at once on the factorisation's threads (see
        // populate) after taking the pages kept of the matrix freed before them (keep_pages),
        // or the storage of the last factor of this analysis taken over. Not on the
        // system's large pages: on a virtual machine a large page its host has not backed yet
        // took 3.5 s a gigabyte to fault in (4 kB pages: 0.5 s), which tripled the system time
        // of a 118k-unknown solve on one thread and made it slower.
        m_factorizationIsOk = true;
        if (L->xtype == CHOLMOD_PATTERN) {
            if (spare_ && spare_size_ == L->xsize) {
                L->x = spare_;
                spare_ = nullptr;
            } else {
                free_spare();
                L->x = cholmod_malloc(L->xsize, sizeof(double), &cholmod());
                if (L->x) populate(static_cast<double*>(L->x), L->xsize, threads, pages_);
            }
            if (L->x) L->xtype = CHOLMOD_REAL;
        }
        pages_.clear();
        if (L->xtype != CHOLMOD_REAL || !L->x) {  // no room for the values
            cholmod().status = CHOLMOD_OUT_OF_MEMORY;
            m_info = Eigen::NumericalIssue;
            return;
        }
        L->is_ll = 1;
        // As many threads as the address space left beside the values holds, read now that
        // they are laid out (a BLAS buffer for each thread but one, and its stack): where the
        // BLAS cannot map a buffer, it tries for ever.
        threads = std::max(1, std::min(threads, threads_within_address_space(0.0, threads)));
#ifdef KX_OPENBLAS
        static std::once_flag once;
        std::call_once(once, [] { openblas_set_num_threads(1); });
#endif
        int done = 0;
        try {
            if (!numeric_) {
                const SupernodalLayout layout{int(L->n), L->nsuper, static_cast<const int*>(L->super),
                                              static_cast<const int*>(L->pi), static_cast<const int*>(L->px),
                                              static_cast<const int*>(L->s)};
                numeric_ = std::make_unique<SupernodalFactor>(layout);
                plan_ = std::make_unique<SupernodalSolve>(layout);
            }
            done = numeric_->factorize(low, static_cast<double*>(L->x), threads);
        } catch (const std::bad_alloc&) {
            cholmod().status = CHOLMOD_OUT_OF_MEMORY;
            m_info = Eigen::NumericalIssue;
            return;
        }
        L->minor = std::size_t(done);
        m_info = done == int(L->n) ? Eigen::Success : Eigen::NumericalIssue;
    }

    // The symbolic analysis. CHOLMOD makes no factor when its entries would pass the 32-bit
    // indices or its analysis runs out of memory: then analysed() is false and lnz() tells
    // how many entries it would have held. Nor is one made where the factor's least size,
    // counted from the ordering of the nodes' graph, is above beyond_mb megabytes: then
    // analysed() and out_of_memory() are false and factor_mb() is that least size.
    void analyzePattern(const SpMat& a, double beyond_mb = std::numeric_limits<double>::infinity()) {
        numeric_.reset();
        single_ = false;
        plan_.reset();
        free_spare();
        least_mb_ = 0;
        analyse(a, beyond_mb);
        if (m_cholmodFactor) return;
        m_info = Eigen::InvalidInput;
        m_analysisIsOk = false;
    }
    bool analysed() const { return m_cholmodFactor != nullptr; }
    double lnz() { return cholmod().lnz; }
    bool out_of_memory() { return cholmod().status == CHOLMOD_OUT_OF_MEMORY; }

private:
    void analyse(const SpMat& a, double beyond_mb) {
        std::vector<int> perm;
        if (a.rows() < kNodeOrderingSize || !node_ordering(a, perm, beyond_mb)) {
            library_analysis(a);
            return;
        }
        if (m_cholmodFactor) {
            cholmod_free_factor(&m_cholmodFactor, &cholmod());
            m_cholmodFactor = nullptr;
        }
        if (least_mb_ > beyond_mb) {
            cholmod().status = CHOLMOD_OK;
            symbolic_analyses_skipped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        cholmod_sparse A = Eigen::viewAsCholmod(a.selfadjointView<Eigen::Lower>());
        const int nmethods = cholmod().nmethods, ordering = cholmod().method[0].ordering;
        cholmod().nmethods = 1;
        cholmod().method[0].ordering = CHOLMOD_GIVEN;
        {
            const KeepingFreedPages keeping(pages_);
            m_cholmodFactor = cholmod_analyze_p(&A, perm.data(), nullptr, 0, &cholmod());
        }
        cholmod().nmethods = nmethods;
        cholmod().method[0].ordering = ordering;
        if (!m_cholmodFactor) {
            // Without METIS, the library's own choice; a factor too large for the indices or
            // the memory is not tried again.
            if (cholmod().status == CHOLMOD_TOO_LARGE || cholmod().status == CHOLMOD_OUT_OF_MEMORY) return;
            library_analysis(a);
            return;
        }
        m_isInitialized = true;
        m_info = Eigen::Success;
        m_analysisIsOk = true;
        m_factorizationIsOk = false;
    }

    // The library's own analysis, its orderings without METIS's where the address-space
    // limit leaves METIS too little room (metis_fits).
    void library_analysis(const SpMat& a) {
        if (metis_fits(std::size_t(a.rows()), std::size_t(a.nonZeros() / 2))) {
            Base::analyzePattern(a);
            return;
        }
        const int nmethods = cholmod().nmethods, ordering = cholmod().method[0].ordering;
        cholmod().nmethods = 1;
        cholmod().method[0].ordering = CHOLMOD_AMD;
        Base::analyzePattern(a);
        cholmod().nmethods = nmethods;
        cholmod().method[0].ordering = ordering;
    }

public:

    // The lower triangle of P A P' for a matrix A analysed here (its lower triangle stored,
    // or both), P the permutation of the analysis, after which the analysis is that of P A P'
    // in its own order: CHOLMOD then factorises the matrix returned as it stands instead of
    // making a permuted copy of A beside the factor. perm receives P: row k of the matrix
    // returned is row perm[k] of A. The symbolic factor stays as it is, being already that of
    // P A P' (its elimination tree postordered): only its permutation becomes the identity.
    SpMat permuted_lower(const SpMat& a, std::vector<int>& perm) {
        cholmod_factor* L = m_cholmodFactor;
        int* P = static_cast<int*>(L->Perm);
        perm.assign(P, P + a.cols());
        SpMat S = lower_in_order(a, perm);
        for (Eigen::Index k = 0; k < a.cols(); ++k) P[k] = int(k);
        L->ordering = CHOLMOD_NATURAL;
        return S;
    }

    // The lower triangle of P A P' (A with both triangles stored; row k of the result is row
    // perm[k] of A), the rows of every column in order. It is laid out directly (nothing else
    // of its size is made beside A): entry (r, c) of the lower triangle of A goes to column
    // min(r', c') of P A P', then each column's rows are put in order.
    static SpMat lower_in_order(const SpMat& a, const std::vector<int>& perm) {
        const int n = int(a.cols());
        std::vector<int> inv(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) inv[std::size_t(perm[std::size_t(k)])] = k;
        const int* outer = a.outerIndexPtr();
        const int* inner = a.innerIndexPtr();
        const double* val = a.valuePtr();
        SpMat L(n, n);
        int* lo = L.outerIndexPtr();
        std::fill(lo, lo + n + 1, 0);
        for (int j = 0; j < n; ++j)
            for (int p = outer[j]; p < outer[j + 1]; ++p)
                if (inner[p] >= j) ++lo[std::min(inv[std::size_t(inner[p])], inv[std::size_t(j)]) + 1];
        std::partial_sum(lo, lo + n + 1, lo);
        L.resizeNonZeros(lo[n]);
        int* li = L.innerIndexPtr();
        double* lv = L.valuePtr();
        populate_bytes(li, std::size_t(lo[n]) * sizeof(int), threads());
        populate_bytes(lv, std::size_t(lo[n]) * sizeof(double), threads());
        {
            std::vector<int> at(lo, lo + n);
            for (int j = 0; j < n; ++j)
                for (int p = outer[j]; p < outer[j + 1]; ++p) {
                    if (inner[p] < j) continue;
                    const int r = inv[std::size_t(inner[p])], c = inv[std::size_t(j)];
                    const int q = at[std::size_t(std::min(r, c))]++;
                    li[q] = std::max(r, c);
                    lv[q] = val[p];
                }
        }
        // Each column's rows put in order, the columns shared among the threads.
        parallel_for(std::size_t(n), 4096, [&](std::size_t c0, std::size_t c1, int) {
            std::vector<std::pair<int, double>> column;
            for (std::size_t c = c0; c < c1; ++c) {
                if (std::is_sorted(li + lo[c], li + lo[c + 1])) continue;
                column.clear();
                for (int q = lo[c]; q < lo[c + 1]; ++q) column.emplace_back(li[q], lv[q]);
                std::sort(column.begin(), column.end(),
                          [](const auto& x, const auto& y) { return x.first < y.first; });
                for (int q = lo[c]; q < lo[c + 1]; ++q) {
                    li[q] = column[std::size_t(q - lo[c])].first;
                    lv[q] = column[std::size_t(q - lo[c])].second;
                }
            }
        });
        return L;
    }

    // Frees the values of a supernodal factor, keeping its analysis; false when there is
    // no such factor.
    // The storage of the values is kept for the next factorisation of this analysis.
    bool drop_values() {
        cholmod_factor* L = m_cholmodFactor;
        if (!L || !L->is_super || L->itype != CHOLMOD_INT) return false;
        single_ = false;  // the storage's values are made afresh
        if (L->xtype == CHOLMOD_REAL && L->x) {
            free_spare();
            spare_ = L->x;
            spare_size_ = L->xsize;
            L->x = nullptr;
            L->xtype = CHOLMOD_PATTERN;
        }
        m_factorizationIsOk = false;
        return L->xtype == CHOLMOD_PATTERN;
    }

    // Whether every entry of s (a lower triangle in the order of the factor's analysis, as
    // permuted_lower gives it) lies within the pattern of the factor analysed, so that the
    // analysis serves to factorise s: each column's rows are among those of its supernode.
    bool holds(const SpMat& s) const {
        const cholmod_factor* L = m_cholmodFactor;
        if (!L || !L->is_super || L->xtype != CHOLMOD_PATTERN || L->itype != CHOLMOD_INT ||
            L->ordering != CHOLMOD_NATURAL || Eigen::Index(L->n) != s.cols() || !s.isCompressed())
            return false;
        const int* super = static_cast<const int*>(L->super);
        const int* pi = static_cast<const int*>(L->pi);
        const int* ls = static_cast<const int*>(L->s);
        const int* outer = s.outerIndexPtr();
        const int* inner = s.innerIndexPtr();
        std::vector<int> mark(L->n, -1);
        for (std::size_t k = 0; k < L->nsuper; ++k) {
            for (int p = pi[k]; p < pi[k + 1]; ++p) mark[std::size_t(ls[p])] = int(k);
            for (int j = super[k]; j < super[k + 1]; ++j)
                for (int q = outer[j]; q < outer[j + 1]; ++q)
                    if (inner[q] < j || mark[std::size_t(inner[q])] != int(k)) return false;
        }
        return true;
    }

private:
    // The numeric factorisation's schedule and workspaces for the analysis held, and the
    // storage of the values of the last factor whose values were dropped.
    std::unique_ptr<SupernodalFactor> numeric_;
    std::unique_ptr<SupernodalSolve> plan_;  // of the same layout
    bool single_ = false;                    // the values are in single precision
    void* spare_ = nullptr;
    std::size_t spare_size_ = 0;
    // Resident pages of the matrix freed last, for the values of the next factor.
    SparePages pages_;
    double least_mb_ = 0;  // the least size of the factor, where analyzePattern did not go on
public:
    void drop_spare() { free_spare(); }

    // Keeps the pages of a matrix (compressed) about to be freed for the values of the
    // factor made next, which would otherwise fault in as many pages afresh: half a
    // gigabyte of the 4.7 GB of fresh memory of a 476k-unknown solve. The matrix reads as
    // zeros after it. Pages left when no factor is made go back to the system with clear_pages().
    void keep_pages(const SpMat& a) {
        const std::size_t size = std::size_t(a.data().allocatedSize());
        pages_.keep(const_cast<double*>(a.valuePtr()), size * sizeof(double));
        pages_.keep(const_cast<int*>(a.innerIndexPtr()), size * sizeof(int));
    }
    double kept_mb() const { return double(pages_.bytes()) / 1e6; }
    void clear_pages() { pages_.clear(); }

private:
    void free_spare() {
        if (spare_) cholmod_free(spare_size_, sizeof(double), spare_, &cholmod());
        spare_ = nullptr;
        spare_size_ = 0;
    }

    // A supernode is stored as a dense block of all its rows by all its columns, the upper
    // triangle of its diagonal block included: for the few wide supernodes of the last
    // separators (up to 3,000 columns at 118k unknowns), those unused halves are a sixth of
    // the factor (a seventh at 519k). Each supernode wider than the width below is cut into
    // runs of columns about that wide. A run keeps the rows of the supernode from its own
    // first column on, so the runs are supernodes as CHOLMOD lays them out (the later runs'
    // columns are rows of the earlier ones, all nonzero), and the factorisation and solves
    // need nothing else. The cut costs a few more, smaller dense updates; the factor's values
    // are the same. Runs of 256 columns keep the dense kernels of a large factorisation at
    // their pace; below 3e10 operations (half a second on one thread) runs of 64 cost a tenth
    // to a fifth more of its time and take 4-5 % off the factor (18,513 unknowns of hex8:
    // 2.4 MB; the 42,999 of the notched plate of tet10: 5.7 MB), the largest block of an
    // elastoplastic run.
    int supernode_width() { return cholmod().fl < 3e10 ? 64 : 256; }

    void narrow_supernodes() {
        cholmod_factor* L = m_cholmodFactor;
        if (!L || !L->is_super || L->xtype != CHOLMOD_PATTERN || L->itype != CHOLMOD_INT) return;
        const int* super = static_cast<const int*>(L->super);
        const int* pi = static_cast<const int*>(L->pi);
        const int* ls = static_cast<const int*>(L->s);
        const std::size_t nsuper = L->nsuper;
        const int width = supernode_width();
        bool wide = false;
        for (std::size_t k = 0; k < nsuper && !wide; ++k) wide = super[k + 1] - super[k] > width * 3 / 2;
        if (!wide) return;
        std::vector<int> nsup{0}, npi{0}, nls;
        std::vector<long long> npx{0};
        long long maxc = static_cast<long long>(L->maxcsize), maxe = static_cast<long long>(L->maxesize);
        for (std::size_t k = 0; k < nsuper; ++k) {
            const int k1 = super[k], ncol = super[k + 1] - k1, nrow = pi[k + 1] - pi[k];
            const int runs = ncol > width * 3 / 2 ? (ncol + width - 1) / width : 1;
            for (int r = 0; r < runs; ++r) {
                const int c1 = int(std::int64_t(ncol) * r / runs), c2 = int(std::int64_t(ncol) * (r + 1) / runs);
                const int rows = nrow - c1, cols = c2 - c1;
                nsup.push_back(k1 + c2);
                nls.insert(nls.end(), ls + pi[k] + c1, ls + pi[k + 1]);
                npi.push_back(int(nls.size()));
                npx.push_back(npx.back() + std::int64_t(rows) * cols);
                maxe = std::max<long long>(maxe, rows - cols);
                // The update of the next run by this one: its rows from the next run's
                // first column on, by the next run's columns.
                if (r + 1 < runs) {
                    const int n1 = int(std::int64_t(ncol) * (r + 2) / runs) - c2;
                    maxc = std::max<long long>(maxc, std::int64_t(nrow - c2) * n1);
                }
            }
        }
        if (npx.back() > std::numeric_limits<int>::max()) return;
        cholmod_common& c = cholmod();
        auto copy = [&](const auto& v) {
            int* out = static_cast<int*>(cholmod_malloc(v.size(), sizeof(int), &c));
            if (out)
                for (std::size_t i = 0; i < v.size(); ++i) out[i] = int(v[i]);
            return out;
        };
        int *s2 = copy(nsup), *pi2 = copy(npi), *px2 = copy(npx), *ls2 = copy(nls);
        if (!s2 || !pi2 || !px2 || !ls2) {  // out of memory: the supernodes stay as they are
            cholmod_free(nsup.size(), sizeof(int), s2, &c);
            cholmod_free(npi.size(), sizeof(int), pi2, &c);
            cholmod_free(npx.size(), sizeof(int), px2, &c);
            cholmod_free(nls.size(), sizeof(int), ls2, &c);
            return;
        }
        cholmod_free(nsuper + 1, sizeof(int), L->super, &c);
        cholmod_free(nsuper + 1, sizeof(int), L->pi, &c);
        cholmod_free(nsuper + 1, sizeof(int), L->px, &c);
        cholmod_free(L->ssize, sizeof(int), L->s, &c);
        L->super = s2;
        L->pi = pi2;
        L->px = px2;
        L->s = ls2;
        L->nsuper = nsup.size() - 1;
        L->ssize = nls.size();
        L->xsize = std::size_t(npx.back());
        L->maxcsize = std::size_t(maxc);
        L->maxesize = std::size_t(maxe);
        numeric_.reset();
        plan_.reset();
    }

    // The least megabytes of the factor of the matrix whose supervariables (columns
    // [start[k], start[k + 1]) of it) have the graph G, in the supervariables' order `order`:
    // its values alone (as factor_mb counts them), from the column counts of the factor of G
    // (a simplicial analysis of a graph a ninth of the matrix's size). The supervariables'
    // columns are alike, so supervariable k with c_k entries in its column of G's factor
    // gives s_k (s_k + 1) / 2 entries of its own and s_k times at least (c_k - 1) s_min
    // below them. 0 where G's analysis fails.
    double least_factor_mb(cholmod_sparse& G, std::vector<int>& order, const std::vector<int>& start) {
        cholmod_common& cm = cholmod();
        const int nmethods = cm.nmethods, ordering = cm.method[0].ordering, supernodal = cm.supernodal;
        const double fl = cm.fl, lnz = cm.lnz;
        cm.nmethods = 1;
        cm.method[0].ordering = CHOLMOD_GIVEN;
        cm.supernodal = CHOLMOD_SIMPLICIAL;
        cholmod_factor* L = cholmod_analyze_p(&G, order.data(), nullptr, 0, &cm);
        cm.nmethods = nmethods;
        cm.method[0].ordering = ordering;
        cm.supernodal = supernodal;
        cm.fl = fl;
        cm.lnz = lnz;
        if (!L) return 0.0;
        const int* P = static_cast<const int*>(L->Perm);
        const int* count = static_cast<const int*>(L->ColCount);
        int least = std::numeric_limits<int>::max();
        for (std::size_t k = 0; k + 1 < start.size(); ++k) least = std::min(least, start[k + 1] - start[k]);
        double entries = 0;
        for (std::size_t j = 0; j < L->n; ++j) {
            const double sk = double(start[std::size_t(P[j]) + 1] - start[std::size_t(P[j])]);
            entries += sk * (sk + 1) / 2 + sk * double(count[j] - 1) * double(least);
        }
        cholmod_free_factor(&L, &cm);
        return entries * 8.0 * 1.1 / 1e6;
    }

    // The permutation of a matrix (both triangles stored) from the ordering of its
    // supervariables; false when it has too few to gain from it. least_mb_ receives the least
    // size of the factor in that order (see least_factor_mb) where AMD's count of the
    // factor's entries is beyond beyond_mb megabytes (a factor that may not fit), else 0.
    bool node_ordering(const SpMat& a, std::vector<int>& perm, double beyond_mb) {
        const Eigen::Index n = a.cols();
        const int* outer = a.outerIndexPtr();
        const int* inner = a.innerIndexPtr();
        auto same = [&](Eigen::Index j) {
            const int len = outer[j + 1] - outer[j];
            return len == outer[j] - outer[j - 1] &&
                   std::equal(inner + outer[j], inner + outer[j + 1], inner + outer[j - 1]);
        };
        std::vector<int> start{0}, sv(static_cast<std::size_t>(n));
        for (Eigen::Index j = 1; j < n; ++j)
            if (!same(j)) start.push_back(int(j));
        const int ns = int(start.size());
        start.push_back(int(n));
        if (ns > n / 2) return false;
        for (int k = 0; k < ns; ++k)
            for (int j = start[std::size_t(k)]; j < start[std::size_t(k) + 1]; ++j) sv[std::size_t(j)] = k;
        // The lower triangle of the supervariables' graph, as a pattern.
        std::vector<int> gp{0}, gi;
        gi.reserve(std::size_t(a.nonZeros() / 4));
        for (int k = 0; k < ns; ++k) {
            const int j = start[std::size_t(k)];
            int last = -1;
            for (int q = outer[j]; q < outer[j + 1]; ++q) {
                const int t = sv[std::size_t(inner[q])];
                if (t >= k && t != last) gi.push_back(t), last = t;
            }
            gp.push_back(int(gi.size()));
        }
        cholmod_sparse G{};
        G.nrow = G.ncol = std::size_t(ns);
        G.nzmax = gi.size();
        G.p = gp.data();
        G.i = gi.data();
        G.stype = -1;
        G.itype = CHOLMOD_INT;
        G.xtype = CHOLMOD_PATTERN;
        G.dtype = CHOLMOD_DOUBLE;
        G.sorted = 1;
        G.packed = 1;
        std::vector<int> order(static_cast<std::size_t>(ns));
        if (!cholmod_amd(&G, nullptr, 0, order.data(), &cholmod())) return false;
        // AMD's count is that of the supervariables' graph: each of its operations stands
        // for about (unknowns per supervariable)^3 of the matrix's.
        const double per = double(n) / double(ns);
        const double amd_flops = cholmod().fl * per * per * per;
        const bool least = double(cholmod().lnz) * per * per * 8.0 * 1.1 / 1e6 > beyond_mb;
        if (amd_flops > kAmdFlops && metis_fits(std::size_t(ns), gi.size())) {
            std::vector<int> nd(order.size());
            if (cholmod_metis(&G, nullptr, 0, 1, nd.data(), &cholmod())) order.swap(nd);
        }
        if (least) least_mb_ = least_factor_mb(G, order, start);
        perm.clear();
        perm.reserve(std::size_t(n));
        for (int k : order)
            for (int j = start[std::size_t(k)]; j < start[std::size_t(k) + 1]; ++j) perm.push_back(j);
        return true;
    }
};

// Work above this many floating-point operations (or nonzeros, for the ordering) runs where it
// can be interrupted; below it the helper thread would cost more than it saves.
constexpr double kInterruptibleFlops = 2e8;
// Below this the diagonal of a system matrix has lost its digits to underflow.
constexpr double kSmallestDiagonal = 1e-250;
constexpr Eigen::Index kInterruptibleNonzeros = 500000;

// Runs `work` on a helper thread while this thread asks `cancel` every 50 ms: CHOLMOD cannot
// be told to stop, so a long factorisation would otherwise hold Ctrl+C and stop requests
// until it ends. When cancel answers true (Cancelled) or throws, that goes on at once and the
// helper is left to finish alone: `work` must own everything it touches. Otherwise the
// helper's own exception, if any, is rethrown.
// Helper threads still at work, left alone after an interruption. A process that exits while
// one is factorising ends at once with its exit status, its output flushed: the libraries'
// own clean-up after the exit handlers (the BLAS and OpenMP thread pools, which the helper
// is using) would otherwise hang the exit for good.
struct Helpers {
    std::mutex mu;
    int running = 0;
};
Helpers& helpers() {
    static Helpers* h = [] {
        auto* made = new Helpers;  // never destroyed: the exit handler needs it last
#ifdef __GLIBC__
        on_exit([](int status, void*) {
            Helpers& hs = helpers();
            std::lock_guard<std::mutex> lock(hs.mu);
            if (hs.running == 0) return;
            std::fflush(nullptr);
            _exit(status);
        }, nullptr);
#endif
        return made;
    }();
    return *h;
}

void interruptible(std::function<void()> work, const CancelFn& cancel) {
    if (!cancel) {
        work();
        return;
    }
    Helpers& hs = helpers();
    {
        std::lock_guard<std::mutex> lock(hs.mu);
        ++hs.running;
    }
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
    };
    auto sh = std::make_shared<Shared>();
    auto task = [sh, &hs, work = std::move(work)] {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(sh->mu);
            sh->error = error;
            sh->done = true;
            sh->cv.notify_all();
        }
        std::lock_guard<std::mutex> lock(hs.mu);
        --hs.running;
    };
    std::vector<std::thread> started;
    if (kx::start_threads(started, 1, [task](std::size_t) { task(); }) == 0) {
        task();  // no thread to be had: the work runs here, not interruptible
        if (sh->error) std::rethrow_exception(sh->error);
        return;
    }
    std::thread& helper = started[0];
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(sh->mu);
            if (sh->cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return sh->done; })) break;
        }
        bool stop = false;
        try {
            stop = cancel();
        } catch (...) {
            helper.detach();
            throw;
        }
        if (stop) {
            helper.detach();
            throw Cancelled();
        }
    }
    helper.join();
    if (sh->error) std::rethrow_exception(sh->error);
}

// The factorisation's threads: one for each kFlopsPerThread operations, at most the
// processors other work leaves free (kx::job_threads), or the count set by set_threads as it
// stands. Each thread calls the dense kernels on one thread of their own, so that none waits
// between their calls (see fe_supernodal.hpp).
// A quarter of a GFlop a thread: the bracket's 1.8 GFlop on 2-3 threads under load took
// 0.08-0.10 s against 0.13 s on one.
constexpr double kFlopsPerThread = 2.5e8;
int factor_threads(double flops) {
    if (threads_set() > 0) return threads();
    const double pays = std::min(flops / kFlopsPerThread, double(kx::kJobThreads));
    return std::min(threads(), kx::job_threads(0, std::max(1, int(pays))));
}

// Megabytes of memory this process may still allocate, and which limit gives them: the least
// of the computer's free memory, the address space its limit leaves and its control group's
// limit (kx_memory.hpp); infinite when none can be read.
struct Room {
    double mb;
    MemoryBound bound;
};
Room free_memory() {
    const MemoryRoom room = memory_room();
    return {room.bytes / 1e6, room.bound};
}

std::string megabytes(double mb) {
    return std::isfinite(mb) ? std::to_string(std::llround(std::ceil(mb))) : std::string("unknown");
}

// The refusal of a factor of `need` megabytes where `room` (the pages the factor keeps
// counted in) is what the process may allocate, naming the limit that binds. A size not known
// (the analysis itself found no room) is left out: the refusal says what the limit leaves, or,
// under the computer's free memory alone, is a bare out-of-memory error.
[[noreturn]] void refuse_factor(Eigen::Index n, double need, Room room) {
    if (!(need > 0)) throw parity::MemoryError(no_room_message({room.mb * 1e6, room.bound}));
    const msg::Message& text = room.bound == MemoryBound::AddressSpace ? msg::kDirectNoAddressSpace
                               : room.bound == MemoryBound::Group      ? msg::kDirectNoGroupMemory
                                                                       : msg::kDirectNoMemory;
    throw parity::MemoryError(text(std::to_string(n), megabytes(need), megabytes(room.mb)));
}

// A BLAS buffer for each thread that calls it (see kx_memory.hpp).
constexpr double kBlasBufferMB = kBlasBufferBytes / 1e6;

// Whether this process has had the BLAS make the buffer of a calling thread (make_blas_buffer):
// it keeps it, so that the next call on one thread maps none.
std::atomic<bool> blas_buffer_made{false};

// The address space a factor's threads take beside its values: a stack for each (some may
// start for it) and a BLAS buffer for each but the one made already.
double thread_mb(int threads) {
    const double made = blas_buffer_made.load() ? 1.0 : 0.0;
    return threads * (thread_stack_bytes() / 1e6 + kBlasBufferMB) - made * kBlasBufferMB;
}

// The threads a factor of `need` megabytes more may take within the address space the
// process's limit leaves beside the factor (thread_mb): at most `wanted`, 0 where not even
// one fits.
int threads_within_address_space(double need, int wanted) {
    const auto room = address_space_room();
    if (!room) return wanted;
    const double left = *room / 1e6 - need;
    int fit = 0;
    while (fit < wanted && thread_mb(fit + 1) <= left) ++fit;
    return fit;
}

// A factor fits where the memory the process may allocate holds it (the pages kept for it
// count as free: they are its own) and its address-space limit, beside it, one thread.
// The figures of the refusal otherwise: what it needs and what the binding limit leaves.
std::optional<std::pair<double, Room>> short_of_memory(Cholesky& c) {
    Room room = free_memory();
    room.mb += c.kept_mb();
    const double need = c.factor_mb();
    if (need > room.mb) return std::make_pair(need, room);
    if (threads_within_address_space(need - c.kept_mb(), 1) < 1)
        return std::make_pair(need + thread_mb(1),
                              Room{address_space_room().value_or(0.0) / 1e6 + c.kept_mb(), MemoryBound::AddressSpace});
    return std::nullopt;
}

// A direct factorisation asked for must be one that can be made: its entries within the
// factor's 32-bit indices and its size within the memory the process may allocate, else it
// is refused before it starts (InputError, MemoryError) with the figures.
void check_fits(Cholesky& c, Eigen::Index n) {
    if (!c.analysed()) {
        if (c.out_of_memory()) refuse_factor(n, c.factor_mb(), free_memory());
        throw InputError(msg::kDirectTooLarge(std::to_string(n), std::to_string(std::llround(c.lnz()))));
    }
    if (auto short_of = short_of_memory(c)) {
        c.clear_pages();
        refuse_factor(n, short_of->first, short_of->second);
    }
}

// Two levels for CG: Chebyshev smoothing on the diagonal (a polynomial in D^-1 A over
// [0.1, 1.1] times its largest eigenvalue, which damps the error the coarse space cannot
// hold) before and after the exact coarse correction P (P' A P)^-1 P'. The same polynomial
// on both sides keeps the preconditioner symmetric.
struct TwoLevel {
    SpMat P, PT;
    std::unique_ptr<LinearSolver> coarse;
    double lmax = 0;
    static constexpr int kDegree = 3;

    // x = p(D^-1 A) D^-1 r (from a zero first guess), the Chebyshev iteration of kDegree steps.
    void smooth(const SpMat& A, const Eigen::VectorXd& inv_diag, const Eigen::VectorXd& r, Eigen::VectorXd& x,
                Eigen::VectorXd& res, Eigen::VectorXd& d, Eigen::VectorXd& ad) const {
        const double b = 1.1 * lmax, a = 0.1 * lmax, theta = (b + a) / 2, delta = (b - a) / 2, sigma = theta / delta;
        double rho = 1 / sigma;
        x.setZero(r.size());
        res = r;
        d = inv_diag.cwiseProduct(res) / theta;
        for (int k = 1;; ++k) {
            x += d;
            if (k == kDegree) break;
            multiply(A, d, ad);
            res -= ad;
            const double rho1 = 1 / (2 * sigma - rho);
            d = (rho1 * rho) * d + (2 * rho1 / delta) * inv_diag.cwiseProduct(res);
            rho = rho1;
        }
    }

    Eigen::VectorXd apply(const SpMat& A, const Eigen::VectorXd& inv_diag, const Eigen::VectorXd& r) const {
        Eigen::VectorXd x, y, res, d, ad, ax;
        smooth(A, inv_diag, r, x, res, d, ad);
        multiply(A, x, ax);
        SolveInfo info;
        x += P * coarse->solve(PT * (r - ax), info, false);
        multiply(A, x, ax);
        smooth(A, inv_diag, r - ax, y, res, d, ad);
        return x + y;
    }
};

// The largest eigenvalue of D^-1 A by power iterations (a few suffice: the Chebyshev
// interval reaches a tenth past it).
double largest_jacobi_eigenvalue(const SpMat& A, const Eigen::VectorXd& inv_diag) {
    const Eigen::Index n = A.rows();
    Eigen::VectorXd v(n), w;
    for (Eigen::Index i = 0; i < n; ++i) v[i] = 1.0 + 0.5 * std::sin(0.7 * double(i));
    v.normalize();
    double l = 0;
    for (int it = 0; it < 20; ++it) {
        multiply(A, v, w);
        w = inv_diag.cwiseProduct(w);
        l = w.norm();
        if (!(l > 0)) return 0;
        v = w / l;
    }
    return l;
}

}  // namespace

struct LinearSolver::Impl {
    // Shared with a helper thread that may outlive an interrupted factorisation.
    std::shared_ptr<Cholesky> chol = std::make_shared<Cholesky>();
    bool direct = false;
    Eigen::IncompleteCholesky<double, Eigen::Lower> ic;
    bool use_ic = false;
    Eigen::VectorXd inv_diag;
    std::unique_ptr<TwoLevel> two;
};

LinearSolver::LinearSolver(SolverOptions opt, CancelFn cancel)
    : impl_(std::make_unique<Impl>()), opt_(std::move(opt)), cancel_(std::move(cancel)) {
    if (opt_.method != "auto" && opt_.method != "direct" && opt_.method != "iterative")
        throw InputError("solver method must be \"auto\", \"direct\" or \"iterative\", not '" +
                         opt_.method + "'");
}

LinearSolver::~LinearSolver() = default;

bool LinearSolver::direct() const { return impl_->direct; }

long LinearSolver::analyses_ended_at_ordering() { return symbolic_analyses_skipped.load(); }

bool LinearSolver::single_precision() {
    Impl& s = *impl_;
    return s.direct && a_ && s.chol->to_single(a_->diagonal().cwiseAbs().maxCoeff());
}

double LinearSolver::direct_flops() {
#ifdef KX_OPENBLAS
    return 1e14;
#else
    return 1e10;
#endif
}

void LinearSolver::compute(const SpMat& A, bool many_solves) { compute(A, nullptr, many_solves, false); }

void LinearSolver::compute(std::shared_ptr<const SpMat> A, bool many_solves, bool lower) {
    held_ = std::move(A);
    compute(*held_, held_, many_solves, lower);
}

void LinearSolver::compute(const SpMat& A, const std::shared_ptr<const SpMat>& shared, bool many_solves,
                           bool lower) {
    // Assembly runs on worker threads that cannot ask; ask between the phases instead.
    if (cancel_ && cancel_()) throw Cancelled();
    a_ = &A;
    // A itself may be freed on the way (see hold below): its size is kept.
    const Eigen::Index n = A.rows();
    // A matrix that this solver holds alone, no other owner sharing it.
    const bool alone = shared && held_ == shared && held_.use_count() == 1;
    // The analysis kept by release() serves such a matrix of the same size when all its
    // entries lie within the pattern of the factor (checked below).
    bool reuse = kept_ && alone && A.rows() == Eigen::Index(perm_.size());
    kept_ = false;
    if (!reuse) perm_.clear();
    // A matrix whose entries have underflowed (a thickness or modulus of a few hundred powers
    // of ten below one) cannot be factorised or iterated on: refuse it before CHOLMOD sees it.
    if (A.rows() > 0) {
        const double dmax = A.diagonal().cwiseAbs().maxCoeff();
        if (!(dmax >= kSmallestDiagonal) || !std::isfinite(dmax))
            throw InputError(msg::kSystemMatrixZero());
    }
    Impl& s = *impl_;
    // Large orderings and factorisations run on a helper thread (see interruptible) that owns
    // the matrix (a copy, unless the caller shares it) and shares the factor; after an
    // interruption this solver starts over with a factor of its own.
    std::shared_ptr<const SpMat> copy = shared;
    const SpMat* m = &A;  // the matrix factorised (A, or its lower triangle below)
    auto own = [&] {
        if (!copy) copy = std::make_shared<const SpMat>(A);
        return copy;
    };
    auto run = [&](bool large, auto&& step) {
        if (!large || !cancel_) {
            step(*s.chol, *m);
            return;
        }
        try {
            interruptible([chol = s.chol, a = own(), step] { step(*chol, *a); }, cancel_);
        } catch (...) {
            s.chol = std::make_shared<Cholesky>();
            s.direct = false;
            throw;
        }
    };
    // The matrix held becomes the lower triangle made of it (A is not used after this),
    // taken over by swapping: Eigen's sparse matrices have no moves, std::move would copy.
    // A large matrix held by nothing else leaves its pages for the factor (see keep_pages).
    auto hold = [&](SpMat& low, bool keep) {
        copy.reset();
        if (keep && held_.use_count() == 1 && held_->isCompressed()) s.chol->keep_pages(*held_);
        auto taken = std::make_shared<SpMat>();
        taken->swap(low);
        held_ = std::move(taken);
        copy = held_;
        a_ = m = held_.get();
    };
    const bool big = A.nonZeros() > kInterruptibleNonzeros;
    if (reuse) {
        SpMat low = Cholesky::lower_in_order(A, perm_);
        reuse = s.chol->holds(low);
        if (reuse) {
            hold(low, false);
        } else {  // a pattern of its own: analysed afresh
            perm_.clear();
            s.chol = std::make_shared<Cholesky>();
        }
    }
    if (!reuse) {
        s.direct = opt_.method == "direct";
        auto analyze = [](Cholesky& c, const SpMat& a) { c.analyzePattern(a); };
        if (opt_.method == "auto") {
            // A factor whose least size, known once the matrix is ordered, is beyond its
            // budget or the memory the process may allocate is not analysed further.
            const Room room = free_memory();
            const double beyond = std::min(opt_.direct_mb, room.mb + s.chol->kept_mb());
            run(big, [beyond](Cholesky& c, const SpMat& a) { c.analyzePattern(a, beyond); });
            const double mb = s.chol->factor_mb();
            s.direct = s.chol->analysed() && s.chol->info() == Eigen::Success && mb <= opt_.direct_mb &&
                       !short_of_memory(*s.chol) &&
                       (many_solves || s.chol->cholmod().fl <= direct_flops());
            // the analysis goes with its pages: the iterative solver needs the room
            if (!s.direct) s.chol = std::make_shared<Cholesky>();
            if (!s.direct && !opt_.iterate_otherwise) throw FactorDoesNotFit();
        }
        if (s.direct) {
            if (opt_.method == "direct") {
                run(big, analyze);
                check_fits(*s.chol, n);
            }
            if (cancel_ && cancel_()) throw Cancelled();
            // A matrix that this solver holds alone is kept as the lower triangle of its
            // permuted form, all that the factorisation reads, and freed before the factor is
            // made. Its making (a copy and a symbolic analysis) is interruptible as the
            // factorisation is.
            if (alone) {
                auto made = std::make_shared<std::pair<std::vector<int>, SpMat>>();
                run(big, [made, held = held_](Cholesky& c, const SpMat&) {
                    SpMat low = c.permuted_lower(*held, made->first);
                    made->second.swap(low);
                });
                perm_ = std::move(made->first);
                SpMat low;
                low.swap(made->second);
                made.reset();
                hold(low, big);
                check_fits(*s.chol, n);
            }
        }
    }
    if (s.direct) {
        factorise(copy);
        return;
    }
    // CG multiplies with every entry of the matrix: a lower triangle given alone becomes the
    // whole matrix, which this solver holds from here on (the triangle goes where nothing
    // else holds it).
    if (lower) {
        auto whole = std::make_shared<SpMat>();
        *whole = A.selfadjointView<Eigen::Lower>();
        copy.reset();
        held_ = std::move(whole);
        a_ = held_.get();
    }
    iterate_on(*a_);
}

void LinearSolver::iterate_on(const SpMat& A) {
    Impl& s = *impl_;
    s.inv_diag = A.diagonal().cwiseInverse();
    for (Eigen::Index i = 0; i < s.inv_diag.size(); ++i)
        if (!std::isfinite(s.inv_diag[i]) || A.coeff(i, i) <= 0)
            throw InputError(msg::kStiffnessZeroDiagonal());
    s.use_ic = false;
    s.two.reset();
    if (coarse_) {
        auto two = std::make_unique<TwoLevel>();
        two->P = coarse_();
        if (two->P.cols() > 0 && two->P.cols() <= A.rows() / 2 && two->P.rows() == A.rows()) {
            two->PT = two->P.transpose();
            SolverOptions direct = opt_;
            direct.method = "direct";
            two->coarse = std::make_unique<LinearSolver>(direct, cancel_);
            try {
                two->coarse->compute(std::make_shared<const SpMat>(galerkin(A, two->P)), true);
                two->lmax = largest_jacobi_eigenvalue(A, s.inv_diag);
                if (two->lmax > 0) s.two = std::move(two);
            } catch (const InputError&) {  // a coarse problem not held, or too large: one level
            } catch (const parity::MemoryError&) {
            }
        }
        if (s.two) return;
    }
    // Incomplete factor: about the size of the lower triangle (value and index each).
    const double ic_mb = double(A.nonZeros()) * 0.5 * 12.0 * 1.5 / 1e6;
    if (ic_mb <= opt_.amg_mb) {
        s.ic.compute(A);
        s.use_ic = s.ic.info() == Eigen::Success;
    }
}

namespace {
constexpr double kSingularPivot = 1e-14;
}  // namespace

void LinearSolver::factorise(std::shared_ptr<const SpMat> owner) {
    Impl& s = *impl_;
    if (cancel_ && cancel_()) throw Cancelled();
    // The heap that assembly and ordering left behind goes back to the system before the
    // factor, the largest block of a solve, is laid out (in a Newton run, what the threads'
    // heaps hold of the assembly: a few megabytes, which come back as fresh pages at the next
    // assembly).
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    const SpMat& m = *a_;
    // The BLAS buffer of a thread that factorises, made before the factor takes the room
    // (which the room check counted it in), so that the factorisation on one thread maps none.
    if (!blas_buffer_made.load()) {
        if (threads_within_address_space(0.0, 1) < 1)
            refuse_factor(m.rows(), s.chol->factor_mb() + thread_mb(1),
                          Room{address_space_room().value_or(0.0) / 1e6, MemoryBound::AddressSpace});
        make_blas_buffer();
        blas_buffer_made = true;
    }
    // The threads are chosen where the factorisation runs, so that measuring the free
    // processors is interruptible too.
    auto factorize = [ordered = !perm_.empty()](Cholesky& c, const SpMat& a) {
        const int threads = threads_within_address_space(c.factor_mb() - c.kept_mb(), factor_threads(c.cholmod().fl));
        c.factorize(a, ordered, std::max(1, threads));
    };
    if (!cancel_ || (m.nonZeros() <= kInterruptibleNonzeros && s.chol->cholmod().fl <= kInterruptibleFlops)) {
        factorize(*s.chol, m);
    } else {
        if (!owner) owner = std::make_shared<const SpMat>(m);
        try {
            interruptible([chol = s.chol, a = std::move(owner), factorize] { factorize(*chol, *a); }, cancel_);
        } catch (...) {
            s.chol = std::make_shared<Cholesky>();
            s.direct = false;
            kept_ = false;
            perm_.clear();
            throw;
        }
    }
    if (s.chol->out_of_memory()) refuse_factor(m.rows(), s.chol->factor_mb(), free_memory());
    // A model free to move factors with round-off pivots instead of failing outright: a pivot
    // within kSingularPivot of its diagonal entry is rounding (free beams, solids and plates
    // leave 4e-16 to 1e-15), the unknown is not held. A model held softly keeps its mount's
    // share however stiff the rest of it is, where the ratio of the extreme pivots (the
    // stiffest member's to the mount's) would not tell it from a free one.
    if (s.chol->info() != Eigen::Success || !(s.chol->smallest_pivot(m, !perm_.empty()) > kSingularPivot))
        throw InputError(msg::kStiffnessSingular());
}

SpMat* LinearSolver::kept_matrix() {
    // Made here (hold() in compute), so not const in itself.
    return kept_ && held_ && !perm_.empty() ? const_cast<SpMat*>(held_.get()) : nullptr;
}

void LinearSolver::refactor() {
    if (!kept_matrix()) throw std::logic_error("refactor() needs the matrix kept by release()");
    if (cancel_ && cancel_()) throw Cancelled();
    kept_ = false;
    a_ = held_.get();
    factorise(held_);
}

void LinearSolver::drop_kept() {
    if (!kept_) return;
    held_.reset();
    impl_->chol->drop_spare();
}

void LinearSolver::coarse_space(std::function<SpMat()> make) { coarse_ = std::move(make); }

void LinearSolver::release() {
    Impl& s = *impl_;
    kept_ = s.direct && !perm_.empty() && s.chol->drop_values();
    if (!kept_) {
        impl_ = std::make_unique<Impl>();
        perm_.clear();
    }
    // The lower triangle in the factor's order stays for kept_matrix() while this solver
    // holds it alone.
    if (!kept_ || held_.use_count() != 1) held_.reset();
    a_ = nullptr;
}

namespace {

// One test of a solution x of A x = b for the direct and the iterative solver alike, from its
// residual norm rn: a backward error rn / (|A| |x| + |b|) within ten times the tolerance (x
// is the exact answer of a system that near to the one posed, all that rounding leaves of an
// ill-conditioned one, a thin plate's, whose rn / |b| stays far above the tolerance while x
// is right), and a relative residual rn / |b| of at most kLargestResidual (forces out of
// balance by more are no answer, however large |A| |x| is; the residual of a direct solve on
// cells graded a thousandfold across a beam's depth, which is all rounding, stays near 1e-3).
// |A| is the Frobenius norm of the entries A holds.
constexpr double kLargestResidual = 1e-2;

bool accepted(const SpMat& A, const Eigen::VectorXd& x, double rn, double bn, double tolerance) {
    if (!std::isfinite(rn) || !x.allFinite()) return false;
    return rn <= 10 * tolerance * (A.norm() * x.norm() + bn) && rn <= kLargestResidual * bn;
}

}  // namespace

int conjugate_gradients(const Product& apply, const Precondition& precondition, const Eigen::VectorXd& b,
                        double tolerance, int max_it, const std::function<void(int)>& each, Eigen::VectorXd& x,
                        bool flexible) {
    const double bn = b.norm();
    x = Eigen::VectorXd::Zero(b.size());
    Eigen::VectorXd r = b, z = precondition(r), p = z, q, last;
    double rz = r.dot(z), rn = bn;
    int it = 0;
    while (it < max_it && rn > tolerance * bn) {
        if (each) each(it);
        apply(p, q);
        const double pq = p.dot(q);
        if (!(pq > 0)) break;  // lost positive definiteness: report what we have
        const double alpha = rz / pq;
        x += alpha * p;
        if (flexible) last = r;
        r -= alpha * q;
        rn = r.norm();
        ++it;
        if (rn <= tolerance * bn) break;
        z = precondition(r);
        const double rz1 = r.dot(z);
        p = z + ((flexible ? rz1 - last.dot(z) : rz1) / rz) * p;
        rz = rz1;
    }
    return it;
}

double largest_scaled_eigenvalue(const Product& apply, const Eigen::VectorXd& diag, int steps) {
    const Eigen::Index n = diag.size();
    if (n == 0 || steps < 1) return 0.0;
    const Eigen::VectorXd scale = diag.cwiseSqrt().cwiseInverse();
    // A start with a share of every eigenvector of a mesh's matrices: smooth and oscillating.
    Eigen::VectorXd q(n), last = Eigen::VectorXd::Zero(n), w, y;
    for (Eigen::Index i = 0; i < n; ++i) q[i] = 1.0 + 0.5 * std::sin(0.7 * double(i));
    q.normalize();
    std::vector<double> alpha, beta;
    double b = 0;
    for (int k = 0; k < std::min<Eigen::Index>(steps, n); ++k) {
        apply(scale.cwiseProduct(q), y);
        w = scale.cwiseProduct(y) - b * last;
        const double a = w.dot(q);
        w -= a * q;
        b = w.norm();
        alpha.push_back(a);
        beta.push_back(b);
        if (!std::isfinite(a) || !std::isfinite(b)) return 0.0;
        if (!(b > 1e-14 * std::abs(a))) break;  // an invariant subspace: the values are exact
        last = q;
        q = w / b;
    }
    const Eigen::Index m = Eigen::Index(alpha.size());
    Eigen::MatrixXd T = Eigen::MatrixXd::Zero(m, m);
    for (Eigen::Index k = 0; k < m; ++k) {
        T(k, k) = alpha[std::size_t(k)];
        if (k + 1 < m) T(k, k + 1) = T(k + 1, k) = beta[std::size_t(k)];
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(T);
    if (eig.info() != Eigen::Success) return 0.0;
    // The Ritz vector's residual is the last step's beta times its last component.
    const double top = eig.eigenvalues()[m - 1];
    const double residual = std::abs(beta.back() * eig.eigenvectors()(m - 1, m - 1));
    return std::max(0.0, top + residual);
}

Precondition smoothed(Product apply, Precondition inner, const Eigen::VectorXd& diag, double weight) {
    Eigen::VectorXd step = weight * diag.cwiseInverse();
    return [apply = std::move(apply), inner = std::move(inner), step = std::move(step)](const Eigen::VectorXd& r) {
        Eigen::VectorXd z = step.cwiseProduct(r), az;
        apply(z, az);
        z += inner(r - az);
        apply(z, az);
        z += step.cwiseProduct(r - az);
        return z;
    };
}

Eigen::VectorXd LinearSolver::solve(const Eigen::VectorXd& b, SolveInfo& info, bool residual,
                                    Eigen::VectorXd* ax) const {
    const Impl& s = *impl_;
    const SpMat& A = *a_;
    const double bn = b.norm();
    info = SolveInfo{};
    if (bn == 0) {
        if (ax) *ax = Eigen::VectorXd::Zero(b.size());
        return Eigen::VectorXd::Zero(b.size());
    }
    Eigen::VectorXd x, r;
    if (s.direct) {
        if (perm_.empty()) {
            x = s.chol->solve_threaded(b);
        } else {
            const Eigen::Index n = b.size();
            Eigen::VectorXd pb(n);
            for (Eigen::Index k = 0; k < n; ++k) pb[k] = b[perm_[std::size_t(k)]];
            const Eigen::VectorXd y = s.chol->solve_threaded(pb);
            x.resize(n);
            for (Eigen::Index k = 0; k < n; ++k) x[perm_[std::size_t(k)]] = y[k];
        }
        if (residual) {
            Eigen::VectorXd p = product(x);
            const double rn = (p - b).norm();
            info.residual = rn / bn;
            info.converged = accepted(A, x, rn, bn, opt_.tolerance);
            if (ax) *ax = std::move(p);
        } else {
            info.converged = x.allFinite();
            if (ax) *ax = product(x);
        }
        return x;
    }
    const Eigen::Index n = b.size();
    const int max_it = opt_.max_iterations > 0
                           ? opt_.max_iterations
                           : int(std::clamp<Eigen::Index>(2 * n, 200, 100000));
    auto precond = [&](const Eigen::VectorXd& v) -> Eigen::VectorXd {
        if (s.two) return s.two->apply(A, s.inv_diag, v);
        if (s.use_ic) return s.ic.solve(v);
        return s.inv_diag.cwiseProduct(v);
    };
    const int it = conjugate_gradients(
        [&](const Eigen::VectorXd& v, Eigen::VectorXd& y) { multiply(A, v, y); }, precond, b, opt_.tolerance, max_it,
        [&](int k) {
            // Asked at every iteration where one takes a noticeable time.
            if (cancel_ && (k % 16 == 0 || A.nonZeros() > kInterruptibleNonzeros || s.two) && cancel_())
                throw Cancelled();
        },
        x);
    multiply(A, x, r);
    info.iterations = it;
    const double final_rn = (r - b).norm();
    info.residual = final_rn / bn;
    info.converged = accepted(A, x, final_rn, bn, opt_.tolerance);
    if (ax) *ax = perm_.empty() ? std::move(r) : product(x);
    return x;
}

Eigen::MatrixXd LinearSolver::solve_columns(const Eigen::MatrixXd& b) const {
    const Impl& s = *impl_;
    if (!s.direct) {
        Eigen::MatrixXd x(b.rows(), b.cols());
        for (Eigen::Index j = 0; j < b.cols(); ++j) x.col(j) = solve(Eigen::VectorXd(b.col(j)));
        return x;
    }
    if (perm_.empty()) return s.chol->solve_columns(b);
    const Eigen::Index n = b.rows();
    Eigen::MatrixXd pb(n, b.cols());
    for (Eigen::Index k = 0; k < n; ++k) pb.row(k) = b.row(perm_[std::size_t(k)]);
    const Eigen::MatrixXd y = s.chol->solve_columns(pb);
    Eigen::MatrixXd x(n, b.cols());
    for (Eigen::Index k = 0; k < n; ++k) x.row(perm_[std::size_t(k)]) = y.row(k);
    return x;
}

Eigen::VectorXd LinearSolver::product(const Eigen::VectorXd& x) const {
    Eigen::VectorXd y;
    if (perm_.empty()) {
        multiply(*a_, x, y);
        return y;
    }
    // The lower triangle S: column c gives y[c] its dot with x (columns split among the
    // workers) and adds x[c] times itself below the diagonal into the worker's own vector;
    // those are summed after.
    const Eigen::Index n = x.size();
    Eigen::VectorXd px(n);
    for (Eigen::Index k = 0; k < n; ++k) px[k] = x[perm_[std::size_t(k)]];
    const int* outer = a_->outerIndexPtr();
    const int* inner = a_->innerIndexPtr();
    const double* val = a_->valuePtr();
    Eigen::VectorXd py = Eigen::VectorXd::Zero(n);
    std::vector<Eigen::VectorXd> below(std::size_t(std::max(1, threads())));
    parallel_for(std::size_t(n), 20000, [&](std::size_t b, std::size_t e, int w) {
        Eigen::VectorXd& add = below[std::size_t(w)];
        add = Eigen::VectorXd::Zero(n);
        for (std::size_t c = b; c < e; ++c) {
            double dot = 0;
            const double xc = px[Eigen::Index(c)];
            for (int p = outer[c]; p < outer[c + 1]; ++p) {
                const int r = inner[p];
                dot += val[p] * px[r];
                if (std::size_t(r) != c) add[r] += val[p] * xc;
            }
            py[Eigen::Index(c)] = dot;
        }
    });
    for (const Eigen::VectorXd& add : below)
        if (add.size()) py += add;
    y.resize(n);
    for (Eigen::Index k = 0; k < n; ++k) y[perm_[std::size_t(k)]] = py[k];
    return y;
}

namespace {

// Spectra's operators. B x (checking for cancellation).
struct MatOp {
    using Scalar = double;
    const SpMat& A;
    const CancelFn* cancel = nullptr;
    Eigen::Index rows() const { return A.rows(); }
    Eigen::Index cols() const { return A.cols(); }
    void perform_op(const double* x, double* y) const {
        if (cancel && *cancel && (*cancel)()) throw Cancelled();
        Eigen::VectorXd in = Eigen::Map<const Eigen::VectorXd>(x, A.rows()), out;
        multiply(A, in, out);
        Eigen::Map<Eigen::VectorXd>(y, A.rows()) = out;
    }
};

// K x and K^-1 x (rough: to that relative residual, where K's solves iterate).
struct KOp {
    using Scalar = double;
    const SpdOperator& ks;
    Eigen::Index n;
    double rough = 0;
    Eigen::Index rows() const { return n; }
    Eigen::Index cols() const { return n; }
    void perform_op(const double* x, double* y) const {
        Eigen::Map<Eigen::VectorXd>(y, n) = ks.product(Eigen::Map<const Eigen::VectorXd>(x, n));
    }
    void solve(const double* x, double* y) const {
        const Eigen::Map<const Eigen::VectorXd> b(x, n);
        Eigen::Map<Eigen::VectorXd>(y, n) = rough > 0 ? ks.solve_roughly(b, rough) : ks.solve(b);
    }
};

// (K - sigma B)^-1 x from the solves of that matrix (the shift is the one it was made at;
// Spectra's own is only said to it).
struct InverseOp {
    using Scalar = double;
    const SpdOperator& ls;
    Eigen::Index n;
    const CancelFn* cancel = nullptr;
    Eigen::Index rows() const { return n; }
    Eigen::Index cols() const { return n; }
    void set_shift(double) {}
    void perform_op(const double* x, double* y) const {
        if (cancel && *cancel && (*cancel)()) throw Cancelled();
        Eigen::Map<Eigen::VectorXd>(y, n) = ls.solve(Eigen::Map<const Eigen::VectorXd>(x, n));
    }
};

constexpr int kRestarts = 1000;
// Buckling: the most sixteenfold steps of the shift (to 16^10, some 1e12, times its start).
constexpr int kShiftSteps = 10;
constexpr double kLanczosTolerance = 1e-10;

// Size of the Lanczos basis for k pairs of an n-unknown problem.
Eigen::Index basis_size(Eigen::Index k, Eigen::Index n) {
    return std::min<Eigen::Index>(n, std::max<Eigen::Index>(2 * k + 1, 20));
}

// All pairs of A x = mu K x, dense (K SPD): mu ascending, vectors K-normal.
void dense_pairs(const SpMat& A, const SpdOperator& ks, Eigen::VectorXd& mu, Eigen::MatrixXd& vectors, bool& ok) {
    const Eigen::Index n = A.rows();
    const Eigen::MatrixXd Ad(A);
    Eigen::MatrixXd Kd(n, n);
    for (Eigen::Index j = 0; j < n; ++j) Kd.col(j) = ks.product(Eigen::VectorXd::Unit(n, j));
    Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> es(Ad, Kd);
    ok = es.info() == Eigen::Success;
    if (!ok) return;
    mu = es.eigenvalues();
    vectors = es.eigenvectors();
}

// The pairs of K x = lambda B x taken from those of B x = mu K x (K-normal vectors): the
// positive mu, the largest first (the lowest lambda), at most n. A mu within rounding of zero
// (B's null space, as the unknowns of a geometric stiffness that no stress reaches) is zero:
// no pair.
void take_inverted(const Eigen::VectorXd& mu, const Eigen::MatrixXd& vectors, int n, EigenPairs& out) {
    const double floor = 1e-12 * (mu.size() ? mu.cwiseAbs().maxCoeff() : 0.0);
    std::vector<Eigen::Index> order;
    for (Eigen::Index i = 0; i < mu.size(); ++i)
        if (mu[i] > floor) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](Eigen::Index a, Eigen::Index b) { return mu[a] > mu[b]; });
    out.all_positive = order.size() < std::size_t(n);
    if (order.size() > std::size_t(n)) order.resize(std::size_t(n));
    out.lambda.resize(Eigen::Index(order.size()));
    out.vectors.resize(vectors.rows(), Eigen::Index(order.size()));
    for (std::size_t i = 0; i < order.size(); ++i) {
        out.lambda[Eigen::Index(i)] = 1.0 / mu[order[i]];
        out.vectors.col(Eigen::Index(i)) = vectors.col(order[i]);
    }
}

// Spectra's pairs in ascending lambda, those above zero only for buckling (the iterations
// return the wanted ones; a pair not converged has no place among them).
template <class Solver>
bool take_iterated(Solver& es, bool positive, EigenPairs& out) {
    out.iterations += int(es.num_iterations());
    const bool ok = es.info() == Spectra::CompInfo::Successful;
    const Eigen::VectorXd lambda = es.eigenvalues();
    const Eigen::MatrixXd vectors = es.eigenvectors();
    std::vector<Eigen::Index> order;
    for (Eigen::Index i = 0; i < lambda.size(); ++i)
        if (std::isfinite(lambda[i]) && (!positive || lambda[i] > 0)) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](Eigen::Index a, Eigen::Index b) { return lambda[a] < lambda[b]; });
    out.lambda.resize(Eigen::Index(order.size()));
    out.vectors.resize(vectors.rows(), Eigen::Index(order.size()));
    for (std::size_t i = 0; i < order.size(); ++i) {
        out.lambda[Eigen::Index(i)] = lambda[order[i]];
        out.vectors.col(Eigen::Index(i)) = vectors.col(order[i]);
    }
    return ok;
}

// The mu of B x = mu K x of largest magnitude, roughly (a shift for the buckling
// transformation is made from it); 0 when the iterations find none.
double largest_magnitude(const SpMat& B, const SpdOperator& ks, const CancelFn& cancel, EigenPairs& out) {
    const Eigen::Index n = B.rows();
    MatOp bop{B, &cancel};
    // Solves a hundred times tighter than the estimate serve it.
    KOp kop{ks, n, 1e-6};
    Spectra::SymGEigsSolver<MatOp, KOp, Spectra::GEigsMode::RegularInverse> es(bop, kop, 1, basis_size(1, n));
    es.init();
    es.compute(Spectra::SortRule::LargestMagn, 100, 1e-4, Spectra::SortRule::LargestMagn);
    out.iterations += int(es.num_iterations());
    const Eigen::VectorXd mu = es.eigenvalues();
    return mu.size() && std::isfinite(mu[0]) ? mu[0] : 0.0;
}

// What rounding of the products (sums of some tens of terms each, of the vector's own last
// digits) leaves in a right pair's residual, relative to the terms they sum.
constexpr double kProductRounding = 1e-13;

// The relative residual of a pair (lambda, x) of K x = lambda B x, with bx = B x: first
// |K x - lambda B x| / |K x|. Rounding leaves K x of a smooth x (a low mode of a finely cut
// beam, a soft mount's near-rigid motion) far less accurate than the pair: each of its
// entries is a difference of terms up to lambda_max / lambda times larger (at 10,000 beams
// that ratio is beyond the unit roundoff's reach, and a right pair shows a residual near 1).
// Above the limit the residual is therefore measured where it is not amplified, in the
// inverted problem that the iterations work with: |lambda K^-1 B x - x| / |x| in the norm of
// their inner product (B's for vibration, K's for buckling), which is that residual mapped
// through K^-1. An operator whose products keep that small strain (resolves_smooth_products)
// gives the true residual r = K x - lambda B x, whose entries the rounding of x itself still
// fills (x's last digits times K's largest entries, 4e-3 of |K x| at 2,000 beams); it is
// mapped through ks's solves and measured as above, |K^-1 r| / |x| in B's norm, where that
// rounding weighs little. (Mapping lambda B x alone would measure the pair against the
// solves' own rounding.) Where that fails, a pair whose residual is within what rounding of
// the assembled part of the products gives (its backward error) is as right as they can tell.
double pair_residual(const SpMat& B, const SpdOperator& ks, bool buckling, const Eigen::VectorXd& x,
                     const Eigen::VectorXd& bx, double lambda) {
    const Eigen::VectorXd kx = ks.product(x);
    const double direct = (kx - lambda * bx).norm() / kx.norm();
    if (direct <= kEigenResidual) return direct;
    if (ks.resolves_smooth_products()) {
        const Eigen::VectorXd r = kx - lambda * bx, z = ks.solve(r);
        Eigen::VectorXd bz;
        multiply(B, z, bz);
        const double mapped = std::sqrt(std::abs(z.dot(bz)) / std::abs(x.dot(bx)));
        if (mapped <= kEigenResidual) return mapped;
        // The backward error: r against the terms the products sum. Where K x is assembled
        // in part (shells), its rounding is of those terms' size, which for a smooth x are
        // far larger than K x (n^4 times, n elements along); mapped through the solves that
        // rounding fails a right pair. A pair whose residual rounding of the products gives
        // is as right as they can tell.
        const Eigen::VectorXd terms = ks.assembled_terms(x);
        if (terms.size() != x.size()) return mapped;
        Eigen::VectorXd bterms;
        multiply_magnitudes(B, x, bterms);
        const double backward = r.norm() / (terms + std::abs(lambda) * bterms).norm();
        return std::isfinite(backward) && backward <= kProductRounding ? backward : mapped;
    }
    const Eigen::VectorXd z = lambda * ks.solve(bx) - x;
    Eigen::VectorXd wz;
    if (buckling) {
        wz = ks.product(z);
        return std::sqrt(std::abs(z.dot(wz)) / std::abs(x.dot(kx)));
    }
    multiply(B, z, wz);
    return std::sqrt(std::abs(z.dot(wz)) / std::abs(x.dot(bx)));
}

// The residual of every pair (as lowest_eigenpairs states), the mass-normal vectors of
// vibration, and whether the pairs converged: ok (the iterations ended well) and every
// residual within kEigenResidual.
void check_pairs(const SpMat& B, const SpdOperator& ks, bool buckling, bool ok, EigenPairs& out);

}  // namespace

EigenPairs lowest_eigenpairs(const SpMat& B, const SpdOperator& ks, int n, Spectrum kind, const CancelFn& cancel,
                             const ShiftedSolver& shifted) {
    EigenPairs out;
    const Eigen::Index N = B.rows();
    if (n <= 0 || N == 0) return out;
    const bool buckling = kind == Spectrum::buckling;
    bool ok = true;
    // Breakdowns of the iterations (a tridiagonal solve that fails, a basis that cannot
    // grow) are the iterations not converging: the caller says so in its own words.
    try {
        if (N <= kDenseEigenUnknowns || (2 * Eigen::Index(n) >= N && N <= kDenseAllPairsUnknowns)) {
            Eigen::VectorXd mu;
            Eigen::MatrixXd vectors;
            dense_pairs(B, ks, mu, vectors, ok);
            if (ok) take_inverted(mu, vectors, n, out);
        } else if (!buckling) {
            const Eigen::Index k = std::min<Eigen::Index>(n, N - 1);
            InverseOp op{ks, N, &cancel};
            MatOp bop{B, &cancel};
            Spectra::SymGEigsShiftSolver<InverseOp, MatOp, Spectra::GEigsMode::ShiftInvert> es(op, bop, k,
                                                                                              basis_size(k, N), 0.0);
            es.init();
            es.compute(Spectra::SortRule::LargestMagn, kRestarts, kLanczosTolerance, Spectra::SortRule::SmallestAlge);
            ok = take_iterated(es, false, out);
        } else {
            // A shift below the lowest positive factor: 1 / |mu| for the largest |mu| bounds
            // every factor's size from below, and K - sigma B is then positive definite.
            // About it, the factors above the shift map to nu = lambda / (lambda - sigma) > 1
            // and all negative ones into (0, 1), so the largest nu are the lowest positive
            // factors, in any mix of loads. Where the largest |mu| is a negative one (a strip
            // in compression beside a part in tension), the positive factors may lie far
            // above that bound and be barely apart about it: the shift is then moved up
            // sixteenfold while K - sigma B stays positive definite (no factor below it).
            const double mu = largest_magnitude(B, ks, cancel, out);
            if (!(std::abs(mu) > 0)) {
                ok = false;
            } else {
                auto factor_at = [&](double at) -> std::unique_ptr<SpdOperator> {
                    try {
                        return shifted(at);
                    } catch (const InputError&) {  // not positive definite: a factor below
                        return nullptr;
                    }
                };
                double sigma = 0.5 / std::abs(mu);
                std::unique_ptr<SpdOperator> ls = factor_at(sigma);
                for (int tries = 0; !ls && tries < 12; ++tries) ls = factor_at(sigma *= 0.25);
                if (!ls) throw InputError(msg::kStiffnessSingular());
                for (int up = 0; mu < 0 && up < kShiftSteps; ++up) {
                    ls.reset();  // one factor at a time
                    ls = factor_at(16 * sigma);
                    if (!ls) {
                        ls = factor_at(sigma);
                        break;
                    }
                    sigma *= 16;
                }
                if (!ls) throw InputError(msg::kStiffnessSingular());
                const Eigen::Index k = std::min<Eigen::Index>(n, N - 1);
                InverseOp op{*ls, N, &cancel};
                KOp kop{ks, N};
                Spectra::SymGEigsShiftSolver<InverseOp, KOp, Spectra::GEigsMode::Buckling> es(op, kop, k,
                                                                                             basis_size(k, N), sigma);
                es.init();
                es.compute(Spectra::SortRule::LargestAlge, kRestarts, kLanczosTolerance,
                           Spectra::SortRule::SmallestAlge);
                ok = take_iterated(es, true, out);
                // Every positive factor maps above every negative one: fewer positive among
                // the k largest nu than asked means the problem has no more.
                out.all_positive = ok && out.lambda.size() < k;
            }
        }
    } catch (const Cancelled&) {
        throw;
    } catch (const InputError&) {
        throw;
    } catch (const parity::MemoryError&) {
        throw;
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) out.all_positive = false;
    check_pairs(B, ks, buckling, ok, out);
    return out;
}

namespace {

// Blocks of whole rows, summed in a fixed order: the products of tall blocks below do not
// change with the number of threads.
constexpr Eigen::Index kBlockRows = 4096;

// A' C for tall blocks A and C of as many rows, on threads.
Eigen::MatrixXd inner_products(const Eigen::MatrixXd& A, const Eigen::MatrixXd& C) {
    const Eigen::Index n = A.rows(), parts = (n + kBlockRows - 1) / kBlockRows;
    std::vector<Eigen::MatrixXd> part(static_cast<std::size_t>(parts));
    parallel_for(std::size_t(parts), 1, [&](std::size_t b, std::size_t e, int) {
        for (std::size_t k = b; k < e; ++k) {
            const Eigen::Index r = Eigen::Index(k) * kBlockRows, len = std::min(kBlockRows, n - r);
            part[k].noalias() = A.middleRows(r, len).transpose() * C.middleRows(r, len);
        }
    });
    Eigen::MatrixXd G = Eigen::MatrixXd::Zero(A.cols(), C.cols());
    for (const Eigen::MatrixXd& g : part) G += g;
    return G;
}

// A Y for a tall block A, on threads by rows.
Eigen::MatrixXd combined(const Eigen::MatrixXd& A, const Eigen::MatrixXd& Y) {
    Eigen::MatrixXd out(A.rows(), Y.cols());
    parallel_for(std::size_t(A.rows()), std::size_t(kBlockRows), [&](std::size_t b, std::size_t e, int) {
        const Eigen::Index r = Eigen::Index(b), len = Eigen::Index(e - b);
        out.middleRows(r, len).noalias() = A.middleRows(r, len) * Y;
    });
    return out;
}

// A block of directions with its products by K and B, kept together through every change
// of basis.
struct Directions {
    Eigen::MatrixXd x, kx, bx;
    Eigen::Index cols() const { return x.cols(); }
    void take(const Eigen::MatrixXd& y) {
        x = combined(x, y);
        kx = combined(kx, y);
        bx = combined(bx, y);
    }
    void less(const Directions& o, const Eigen::MatrixXd& c) {
        x.noalias() -= combined(o.x, c);
        kx.noalias() -= combined(o.kx, c);
        bx.noalias() -= combined(o.bx, c);
    }
};

// Directions whose squared B-norm left after the others' parts are taken out is below this
// share of the largest: dropped. (A higher bar, 1e-10, slowed a 37k-unknown modal run from 29
// to over 38 iterations.)
constexpr double kDependent = 1e-14;

// Makes d B-orthonormal and B-orthogonal to each of `against` (B-orthonormal themselves),
// in two passes; directions that the others span to rounding are dropped. False where none
// is left.
bool orthonormalise(Directions& d, std::initializer_list<const Directions*> against) {
    for (int pass = 0; pass < 2; ++pass) {
        for (const Directions* o : against)
            if (o->cols() && d.cols()) d.less(*o, inner_products(o->bx, d.x));
        if (!d.cols()) return false;
        Eigen::MatrixXd g = inner_products(d.x, d.bx);
        g = 0.5 * (g + g.transpose()).eval();
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(g);
        if (es.info() != Eigen::Success) return false;
        const Eigen::VectorXd ev = es.eigenvalues();
        const double top = ev.size() ? ev.maxCoeff() : 0.0;
        std::vector<Eigen::Index> keep;
        for (Eigen::Index i = 0; i < ev.size(); ++i)
            if (ev[i] > kDependent * top && ev[i] > 0) keep.push_back(i);
        if (keep.empty()) return false;
        Eigen::MatrixXd y(g.rows(), Eigen::Index(keep.size()));
        for (std::size_t j = 0; j < keep.size(); ++j)
            y.col(Eigen::Index(j)) = es.eigenvectors().col(keep[j]) / std::sqrt(ev[keep[j]]);
        d.take(y);
    }
    return true;
}

constexpr int kBlockIterations = 300;
// A residual this many times the best one yet: the products carried through the steps have
// drifted from the directions' own (a start smoothed twice by the preconditioner went from
// 4e-5 back to 1 on a 37k-unknown modal run). They are made again, kRestartsOfDrift times at
// most before the iterations give up.
constexpr double kDrift = 100;
constexpr int kRestartsOfDrift = 3;
// The relative residual the block iterations stop at, below lowest_eigenpairs' test of the
// pairs (which measures it again from products made afresh).
constexpr double kBlockResidual = 0.5 * kEigenResidual;

// K's and B's products of every column of a block.
void products(const SpMat& B, const SpdOperator& ks, Directions& d) {
    d.kx.resize(d.x.rows(), d.x.cols());
    d.bx.resize(d.x.rows(), d.x.cols());
    Eigen::VectorXd y;
    for (Eigen::Index j = 0; j < d.x.cols(); ++j) {
        d.kx.col(j) = ks.product(d.x.col(j));
        multiply(B, d.x.col(j), y);
        d.bx.col(j) = y;
    }
}

}  // namespace

EigenPairs preconditioned_eigenpairs(const SpMat& B, const SpdOperator& ks, const BlockSolve& precondition, int n,
                                     const CancelFn& cancel) {
    const Eigen::Index N = B.rows();
    // Small systems dense; a block of more than a quarter of the unknowns would cost more
    // than the solves.
    if (n <= 0 || N <= kDenseEigenUnknowns || n > N / 4)
        return lowest_eigenpairs(B, ks, n, Spectrum::vibration, cancel);
    EigenPairs out;
    const Eigen::Index want = n;
    const Eigen::Index m = std::min<Eigen::Index>(N / 3, want + std::max<Eigen::Index>(4, want / 2));
    auto ask = [&] {
        if (cancel && cancel()) throw Cancelled();
    };
    // A start of the same pseudo-random numbers every run.
    Directions x, w, p;
    x.x.resize(N, m);
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (Eigen::Index j = 0; j < m; ++j)
        for (Eigen::Index i = 0; i < N; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            x.x(i, j) = double(seed >> 11) / double(1ull << 53) - 0.5;
        }
    products(B, ks, x);
    bool ok = orthonormalise(x, {});
    Eigen::VectorXd lambda;
    // The best pairs of the span of the directions (B-orthonormal), the lowest m.
    auto ritz = [&](std::vector<Directions*> parts) {
        Eigen::Index cols = 0;
        for (const Directions* d : parts) cols += d->cols();
        Directions s;
        s.x.resize(N, cols);
        s.kx.resize(N, cols);
        s.bx.resize(N, cols);
        Eigen::Index at = 0;
        for (const Directions* d : parts) {
            s.x.middleCols(at, d->cols()) = d->x;
            s.kx.middleCols(at, d->cols()) = d->kx;
            s.bx.middleCols(at, d->cols()) = d->bx;
            at += d->cols();
        }
        Eigen::MatrixXd g = inner_products(s.x, s.kx);
        g = 0.5 * (g + g.transpose()).eval();
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(g);
        if (es.info() != Eigen::Success) return false;
        const Eigen::Index k = std::min(m, cols);
        const Eigen::MatrixXd y = es.eigenvectors().leftCols(k);
        lambda = es.eigenvalues().head(k);
        const Eigen::Index first = x.cols();
        Directions next = s;
        next.take(y);
        if (parts.size() > 1) {
            // The step: the part of the new pairs outside the old ones' span.
            Directions step;
            step.x = s.x.rightCols(cols - first);
            step.kx = s.kx.rightCols(cols - first);
            step.bx = s.bx.rightCols(cols - first);
            step.take(y.bottomRows(cols - first));
            x = std::move(next);
            p = std::move(step);
            if (!orthonormalise(p, {&x})) p = Directions{};
        } else {
            x = std::move(next);
        }
        return true;
    };
    if (ok) ok = ritz({&x}) && x.cols() >= want;
    bool fresh = false;  // the products of x were made afresh, not carried through the steps
    double best = std::numeric_limits<double>::infinity();
    int restarts = 0;
    for (int it = 0; ok; ++it) {
        ask();
        const Eigen::MatrixXd r = x.kx - x.bx * lambda.asDiagonal();
        double worst = 0;
        for (Eigen::Index j = 0; j < want; ++j) {
            const double kn = x.kx.col(j).norm();
            worst = std::max(worst, kn > 0 ? r.col(j).norm() / kn : std::numeric_limits<double>::infinity());
        }
        best = std::min(best, worst);
        if (!(worst > kBlockResidual) || worst > kDrift * best) {
            if (fresh && !(worst > kBlockResidual)) break;
            // Grown far above the best residual yet: the products carried along no longer
            // those of the directions. Started again from them, a few times at most.
            if (worst > kDrift * best && ++restarts > kRestartsOfDrift) {
                ok = false;
                break;
            }
            best = std::numeric_limits<double>::infinity();
            // The products carried through the steps drift from the directions' own: made
            // again, and the residuals with them.
            products(B, ks, x);
            ok = orthonormalise(x, {}) && ritz({&x}) && x.cols() >= want;
            p = Directions{};
            fresh = true;
            continue;
        }
        if (it >= kBlockIterations) {
            ok = false;
            break;
        }
        fresh = false;
        out.iterations = it + 1;
        w.x.resize(N, r.cols());
        precondition(r, w.x);
        products(B, ks, w);
        if (!orthonormalise(w, {&x, &p})) {
            ok = false;
            break;
        }
        ok = (p.cols() ? ritz({&x, &w, &p}) : ritz({&x, &w})) && x.cols() >= want;
    }
    if (ok) {
        out.lambda = lambda.head(want);
        out.vectors = x.x.leftCols(want);
    }
    check_pairs(B, ks, false, ok, out);
    return out;
}

namespace {

// A step gaining less than this share of the worst residual is the steps' end.
constexpr double kStall = 0.9;
constexpr int kRefineSteps = 50;

}  // namespace

EigenPairs refined_eigenpairs(const SpMat& B, const SpdOperator& ks, const BlockSolve& precondition,
                              const EigenPairs& start, const CancelFn& cancel) {
    EigenPairs out = start;
    const Eigen::Index N = B.rows(), k = start.vectors.cols();
    if (k == 0 || start.vectors.rows() != N) return out;
    Eigen::MatrixXd X = start.vectors, KX(N, k), BX(N, k), W;
    Eigen::VectorXd lambda = start.lambda, y;
    auto fresh = [&](const Eigen::MatrixXd& S, Eigen::MatrixXd& KS, Eigen::MatrixXd& BS) {
        KS.resize(N, S.cols());
        BS.resize(N, S.cols());
        for (Eigen::Index j = 0; j < S.cols(); ++j) {
            if (cancel && cancel()) throw Cancelled();
            KS.col(j) = ks.product(S.col(j));
            multiply(B, S.col(j), y);
            BS.col(j) = y;
        }
    };
    // The lowest k pairs of the span of S (products KS, BS): X, KX, BX and lambda.
    auto ritz = [&](const Eigen::MatrixXd& S, const Eigen::MatrixXd& KS, const Eigen::MatrixXd& BS) {
        Eigen::MatrixXd h = inner_products(S, BS), g = inner_products(S, KS);
        h = 0.5 * (h + h.transpose()).eval();
        g = 0.5 * (g + g.transpose()).eval();
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> hs(h);
        if (hs.info() != Eigen::Success) return false;
        const double top = hs.eigenvalues().maxCoeff();
        std::vector<Eigen::Index> keep;
        for (Eigen::Index i = 0; i < h.rows(); ++i)
            if (hs.eigenvalues()[i] > kDependent * top) keep.push_back(i);
        if (Eigen::Index(keep.size()) < k) return false;
        Eigen::MatrixXd T(h.rows(), Eigen::Index(keep.size()));
        for (std::size_t j = 0; j < keep.size(); ++j)
            T.col(Eigen::Index(j)) = hs.eigenvectors().col(keep[j]) / std::sqrt(hs.eigenvalues()[keep[j]]);
        const Eigen::MatrixXd gt = T.transpose() * g * T;
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> gs(0.5 * (gt + gt.transpose()));
        if (gs.info() != Eigen::Success) return false;
        lambda = gs.eigenvalues().head(k);
        X = combined(S, T * gs.eigenvectors().leftCols(k));
        fresh(X, KX, BX);
        return true;
    };
    // The largest residual mapped through the preconditioner (K^-1) in B's norm, relative to
    // x's, as pair_residual measures it; W: the preconditioned residuals.
    auto worst_residual = [&] {
        const Eigen::MatrixXd R = KX - BX * lambda.asDiagonal();
        precondition(R, W);
        double worst = 0;
        for (Eigen::Index j = 0; j < k; ++j) {
            multiply(B, W.col(j), y);
            const double r = std::sqrt(std::abs(W.col(j).dot(y)) / std::abs(X.col(j).dot(BX.col(j))));
            worst = std::max(worst, std::isfinite(r) ? r : std::numeric_limits<double>::infinity());
        }
        return worst;
    };
    fresh(X, KX, BX);
    bool ok = ritz(X, KX, BX);
    double worst = ok ? worst_residual() : std::numeric_limits<double>::infinity();
    int steps = 0;
    while (ok && worst > kBlockResidual && steps < kRefineSteps) {
        const Eigen::MatrixXd X0 = X, KX0 = KX, BX0 = BX;
        const Eigen::VectorXd l0 = lambda;
        Eigen::MatrixXd S(N, 2 * k), KS(N, 2 * k), BS(N, 2 * k), KW, BW;
        fresh(W, KW, BW);
        S << X, W;
        KS << KX, KW;
        BS << BX, BW;
        ++steps;
        const double now = ritz(S, KS, BS) ? worst_residual() : std::numeric_limits<double>::infinity();
        if (!(now < worst)) {  // no gain: the pairs before the step
            X = X0, KX = KX0, BX = BX0, lambda = l0;
            break;
        }
        const bool stalled = !(now < kStall * worst);
        worst = now;
        if (stalled) break;
    }
    out.iterations = start.iterations + steps;
    out.lambda = lambda;
    out.vectors = X;
    out.residual = 0;
    check_pairs(B, ks, false, ok, out);
    return out;
}

namespace {

void check_pairs(const SpMat& B, const SpdOperator& ks, bool buckling, bool ok, EigenPairs& out) {
    // The residual of every pair, in the problem as posed.
    for (Eigen::Index i = 0; i < out.lambda.size(); ++i) {
        Eigen::VectorXd x = out.vectors.col(i), bx;
        multiply(B, x, bx);
        if (!buckling) {
            // mass-normal: from the dense solver's K-normal x, x' B x = 1 / lambda
            const double xbx = x.dot(bx);
            if (xbx > 0) {
                x /= std::sqrt(xbx);
                bx /= std::sqrt(xbx);
                out.vectors.col(i) = x;
            }
        }
        const double r = pair_residual(B, ks, buckling, x, bx, out.lambda[i]);
        out.residual = std::max(out.residual, std::isfinite(r) ? r : std::numeric_limits<double>::infinity());
    }
    out.converged = ok && out.residual <= kEigenResidual;
}

}  // namespace

double frequency_hz(double omega2) { return std::sqrt(omega2) / (2 * M_PI); }

}  // namespace kx::fe


