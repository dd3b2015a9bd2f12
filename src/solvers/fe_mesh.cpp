#include "fe_mesh.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "fe_element.hpp"
#include "kx_threads.hpp"

namespace kx::fe {
namespace {

std::atomic<int> g_threads{0};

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
    if (auto it = facet_sets.find(name); it != facet_sets.end()) {
        for (const auto& b : it->second) ids.insert(ids.end(), b.conn.begin(), b.conn.end());
    } else if (auto jt = node_sets.find(name); jt != node_sets.end()) {
        ids = jt->second;
    } else {
        throw InputError("no set named '" + name + "' in the mesh");
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::vector<char> Mesh::used_nodes() const {
    std::vector<char> used(n_nodes(), 0);
    for (const auto& b : cells)
        for (auto id : b.conn) used[std::size_t(id)] = 1;
    return used;
}

void set_threads(int n) { g_threads = std::max(0, n); }

int threads() {
    const int n = g_threads;
    if (n > 0) return kx::job_threads(n, n);
    return kx::default_threads();
}

}  // namespace kx::fe
