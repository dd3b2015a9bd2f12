// Plain mesh data the finite-element kernel works on, the kernel's errors and shared helpers.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx::fe {

// Bad input (unknown set, wrong sizes, missing density ...): the binding raises ValueError.
struct InputError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// A folded or inverted cell. Deliberately not an InputError: the binding raises a plain
// runtime error whose text contains "non-positive Jacobian".
struct JacobianError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown when the cancellation callback asks a long loop to stop.
struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("cancelled") {}
};

// Called now and then by long loops; returning true stops the computation with Cancelled.
using CancelFn = std::function<bool()>;

// The cancellation test of the run on this thread, asked from within the kernel's long loops
// (assembly, loads, the split of the unknowns, averaging to nodes). A run puts its test in
// place with a StopScope; stop_point() in a loop then costs a counter and, every 64 calls, a
// reading of the clock, and asks the test when 20 ms have passed since it last did, so that
// a run stops within a fraction of a second in any of those loops however long it is. The
// test is asked on the run's own thread only (it may answer for signals only there); the
// workers of parallel_for see its answer in a flag at their next stop_point(). Without a
// scope stop_point() does nothing.
class StopScope {
public:
    explicit StopScope(const CancelFn& cancel);  // an empty test leaves the scope outside it
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

    // Asks the test when its time has come: Cancelled when it answers true; what it throws
    // passes on. Either stops the workers too.
    void poll() {
        if (stopped_.load(std::memory_order_relaxed)) throw Cancelled();
        if ((++count_ & 63u) == 0) ask(false);
    }
    // Asks the test now.
    void ask_now() { ask(true); }
    const std::atomic<bool>& stopped() const { return stopped_; }

private:
    void ask(bool now);
    const CancelFn* cancel_ = nullptr;
    StopScope* outer_ = nullptr;
    std::atomic<bool> stopped_{false};
    unsigned count_ = 0;
    std::int64_t next_ = 0;  // steady clock, nanoseconds
};

void stop_point();

// For a worker of a parallel loop started by a run's thread: while it lives, stop_point()
// on this thread ends with Cancelled once the run has been stopped (`flag` its scope's
// stopped(); none for a loop started outside a run). On the run's own thread it does
// nothing (its scope is asked there).
class StopFollower {
public:
    explicit StopFollower(const std::atomic<bool>* flag);
    ~StopFollower();
    StopFollower(const StopFollower&) = delete;
    StopFollower& operator=(const StopFollower&) = delete;

private:
    const std::atomic<bool>* outer_;
    bool set_ = false;
};

// The stopped() flag of the scope of the run on this thread (or the one this worker
// follows); nullptr outside a run.
const std::atomic<bool>* stop_flag();

// One group of cells (or facets) of one type. Node ids row by row, `nodes_per` per row,
// in Gmsh's node order (corner nodes first):
//   cells  "tri3" "tri6" "quad4" "quad9" (2D), "tet4" "tet10" "hex8" (3D)
//   facets "line2" "line3" (2D), "tri3" "tri6" "quad4" "quad9" (3D)
struct Block {
    std::string type;
    std::vector<std::int64_t> conn;
};

struct Mesh {
    int dim = 3;                    // 2 (x, y; z ignored) or 3
    std::vector<double> nodes;      // n_nodes x 3, row-major
    std::vector<Block> cells;
    std::map<std::string, std::vector<std::int64_t>> node_sets;
    std::map<std::string, std::vector<Block>> facet_sets;

    std::size_t n_nodes() const { return nodes.size() / 3; }
    std::size_t n_cells() const;
    // Checks sizes, types and node ids; throws InputError.
    void validate() const;
    // Sorted, unique node ids of a facet set or a node set; throws InputError when the name
    // is neither.
    std::vector<std::int64_t> set_nodes(const std::string& name) const;
    bool is_facet_set(const std::string& name) const { return facet_sets.count(name) != 0; }
    const std::vector<Block>& facets(const std::string& name) const;  // InputError if absent
    // Per node: 1 when some cell uses it. Unknowns of unused nodes are held at zero.
    std::vector<char> used_nodes() const;
};

using MeshPtr = std::shared_ptr<const Mesh>;

// Worker threads used by assembly, post-processing and large products (1 = serial; 0 = the
// default: kx::default_threads(), the same count on every call so that sums split by
// thread do not change; never more than the KELMORA_THREADS setting).
void set_threads(int n);
int threads();
// The count set by set_threads (0: none).
int threads_set();

}  // namespace kx::fe
