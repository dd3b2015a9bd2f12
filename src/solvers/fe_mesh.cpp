/*
 * Checks meshes and answers queries on their sets, holds the worker count, and carries
 * cancellation from a run to its loops. A StopScope registers itself in a thread-local pointer,
 * and stop_point() polls it on that thread. Workers have no scope of their own: a StopFollower
 * gives them the pointer from stop_flag(), and they read only that flag.
 */
#include "fe_mesh.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "fe_element.hpp"
#include "kx_threads.hpp"

namespace kx::fe {
namespace {

std::atomic<int> g_threads{0};

// How often a run's cancellation test is asked at most from within its loops.
constexpr std::int64_t kStopEvery = 20'000'000;  // nanoseconds

thread_local StopScope* t_scope = nullptr;                   // of the run on this thread
thread_local const std::atomic<bool>* t_followed = nullptr;  // on a worker: its run's flag

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The caller passes the dimension the elements must have: the mesh's own for cells, one less for
// facets.
void check_block(const Mesh& m, const Block& b, int rdim, const std::string& where) {
    const ElementType& t = element_type(b.type);
    if (t.rdim != rdim)
        throw InputError(where + ": element type '" + b.type + "' does not fit a " +
                         std::to_string(m.dim) + "D mesh");
    if (b.conn.size() % std::size_t(t.n_nodes) != 0)
        throw InputError(where + ": connectivity of '" + b.type + "' is not a whole number of rows");
    const auto n = std::int64_t(m.n_nodes());
    for (auto id : b.conn)
        if (id < 0 || id >= n)
            throw InputError(where + ": node " + std::to_string(id) + " out of range");
}

}  // namespace

std::size_t Mesh::n_cells() const {
    std::size_t n = 0;
    for (const auto& b : cells) n += b.conn.size() / std::size_t(element_type(b.type).n_nodes);
    return n;
}

void Mesh::validate() const {
    if (dim != 2 && dim != 3) throw InputError("mesh dimension must be 2 or 3");
    if (nodes.size() % 3 != 0) throw InputError("node array must have three columns");
    // n_cells() rounds down, so a mesh whose only block is a tri3 with 2 ids counts 0 cells and
    // ends here, before the row check.
    if (cells.empty() || n_cells() == 0) throw InputError("the mesh has no cells");
    for (const auto& b : cells) check_block(*this, b, dim, "cells");
    for (const auto& [name, blocks] : facet_sets)
        for (const auto& b : blocks) check_block(*this, b, dim - 1, "facet set '" + name + "'");
    const auto n = std::int64_t(n_nodes());
    for (const auto& [name, ids] : node_sets)
        for (auto id : ids)
            if (id < 0 || id >= n)
                throw InputError("node set '" + name + "': node " + std::to_string(id) +
                                 " out of range");
}

const std::vector<Block>& Mesh::facets(const std::string& name) const {
    auto it = facet_sets.find(name);
    if (it == facet_sets.end()) throw InputError("'" + name + "' is not a facet set of the mesh");
    return it->second;
}

std::vector<std::int64_t> Mesh::set_nodes(const std::string& name) const {
    std::vector<std::int64_t> ids;
    // A facet set wins over a node set of the same name.
    if (auto it = facet_sets.find(name); it != facet_sets.end()) {
        for (const auto& b : it->second) ids.insert(ids.end(), b.conn.begin(), b.conn.end());
    } else if (auto jt = node_sets.find(name); jt != node_sets.end()) {
        ids = jt->second;
    } else {
        throw InputError("no set named '" + name + "' in the mesh");
    }
    // std::unique drops only adjacent repeats, hence the sort: line2 facets 4-5 and 5-6 give 4 5 5
    // 6, then 4 5 6.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::vector<char> Mesh::used_nodes() const {
    std::vector<char> used(n_nodes(), 0);
    // Ids index the array unchecked, so they must already be in the range validate() enforces.
    for (const auto& b : cells)
        for (auto id : b.conn) used[std::size_t(id)] = 1;
    return used;
}

StopScope::StopScope(const CancelFn& cancel) : outer_(t_scope) {
    if (!cancel) return;
    // Only the address is kept, so the callable must outlive the scope.
    cancel_ = &cancel;
    next_ = now_ns() + kStopEvery;
    t_scope = this;
}

StopScope::~StopScope() {
    if (cancel_) t_scope = outer_;
}

void StopScope::ask(bool now) {
    if (!cancel_) return;
    const std::int64_t t = now_ns();
    if (!now && t < next_) return;
    // Counted from before the test runs: asked at 50 ms, it is next due at 70 ms however long it
    // takes.
    next_ = t + kStopEvery;
    bool stop = false;
    try {
        stop = (*cancel_)();
    } catch (...) {
        // Set before the exception leaves, so that workers following the flag stop too.
        stopped_.store(true, std::memory_order_relaxed);
        throw;
    }
    if (stop) {
        stopped_.store(true, std::memory_order_relaxed);
        throw Cancelled();
    }
}

void stop_point() {
    if (StopScope* s = t_scope) {
        s->poll();
    } else if (const std::atomic<bool>* f = t_followed) {
        if (f->load(std::memory_order_relaxed)) throw Cancelled();
    }
}

// The pointer leads into the scope, which must therefore outlive the workers given it.
const std::atomic<bool>* stop_flag() { return t_scope ? &t_scope->stopped() : t_followed; }

StopFollower::StopFollower(const std::atomic<bool>* flag) : outer_(t_followed) {
    if (t_scope || !flag) return;
    t_followed = flag;
    set_ = true;
}

StopFollower::~StopFollower() {
    // Without set_ the pointer was never changed here, so there is nothing to restore.
    if (set_) t_followed = outer_;
}

void set_threads(int n) { g_threads = std::max(0, n); }

int threads_set() { return g_threads; }

int threads() {
    // Read once, so that the test and the call see the same count if another thread sets it
    // meanwhile.
    const int n = g_threads;
    if (n > 0) return kx::job_threads(n, n);
    return kx::default_threads();
}

}  // namespace kx::fe
