// Plain mesh data the finite-element kernel works on, the kernel's errors and shared helpers.
#pragma once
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

}  // namespace kx::fe
