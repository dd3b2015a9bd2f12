// Structured test meshes of a rectangle or a box, optionally with distorted inner nodes.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fe_mesh.hpp"

namespace fetest {

using kx::fe::Block;
using kx::fe::Mesh;

// Box [0, lx] x [0, ly] (x [0, lz]) divided into n cells per side, of type
// tri3 tri6 quad4 quad9 (2D) or tet4 tet10 hex8 (3D; tets: six per box cell).
// Facet sets "left" (x = 0), "right", "bottom" (y = 0), "top", and in 3D "back" (z = 0),
// "front"; node sets "origin" and "tip" (x = lx, y = ly / 2, z = lz / 2 when that is a node).
// distort > 0 moves inner corner nodes by up to distort times the cell size; mid-edge nodes
// stay at the middle of straight edges.
inline std::shared_ptr<Mesh> box(const std::string& type, std::array<double, 3> len,
                                 std::array<int, 3> n, double distort = 0.0) {
    const bool d3 = type == "tet4" || type == "tet10" || type == "hex8";
    const bool quadratic = type == "tri6" || type == "quad9" || type == "tet10";
    // All simplex names of the supported types start with t, so the first letter is enough to tell
    // them from quad and hex.
    const bool simplex = type[0] == 't';
    const int dim = d3 ? 3 : 2;
    const int s = quadratic ? 2 : 1;
    // Grid points per axis. Quadratic types use a grid of half the cell size, so 3 cells give 7
    // points, with even indices at corners and odd ones at mid nodes. In 2D the third axis has one
    // layer and n[2] is not used.
    std::array<int, 3> g{n[0] * s + 1, n[1] * s + 1, d3 ? n[2] * s + 1 : 1};
    // Node number with i running fastest, then j, then k. Cells and facets both get their nodes
    // from it, so neighbours share nodes without any merging step.
    auto id = [&](int i, int j, int k) { return std::int64_t((k * g[1] + j) * g[0] + i); };
    auto m = std::make_shared<Mesh>();
    m->dim = dim;
    // Resizing fills the coordinates with zeros, which is what leaves z = 0 on corner nodes in 2D.
    // There are three coordinates per node in either dimension.
    m->nodes.resize(std::size_t(g[0] * g[1] * g[2]) * 3);
    // Corner-grid positions, distorted inside.
    std::uint32_t seed = 12345;
    // Value in [-1, 1) from the top 24 bits of the state. The seed is fixed and the unsigned
    // arithmetic wraps, so the same arguments give the same distorted mesh on each run.
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24) * 2 - 1;
    };
    // Steps of s visit corner nodes only; the mid nodes of quadratic types are placed afterwards
    // from these final positions.
    for (int k = 0; k < g[2]; k += s)
        for (int j = 0; j < g[1]; j += s)
            for (int i = 0; i < g[0]; i += s) {
                const int ijk[3] = {i / s, j / s, k / s};
                double* x = &m->nodes[std::size_t(id(i, j, k)) * 3];
                // A node counts as inner only if it lies strictly between both ends on each axis
                // in use. Boundary nodes therefore stay put and the sides remain flat, and an axis
                // with a single cell leaves nothing to distort.
                bool inner = true;
                for (int a = 0; a < dim; ++a) {
                    x[a] = len[std::size_t(a)] * ijk[a] / n[std::size_t(a)];
                    inner = inner && ijk[a] > 0 && ijk[a] < n[std::size_t(a)];
                }
                if (inner && distort > 0)
                    for (int a = 0; a < dim; ++a)
                        x[a] += distort * len[std::size_t(a)] / n[std::size_t(a)] * rnd();
            }
    // Mid nodes: the middle of the diagonal through them (simplices) or the mean of the
    // corners of their sub-box (tensor elements).
    if (quadratic)
        for (int k = 0; k < g[2]; ++k)
            for (int j = 0; j < g[1]; ++j)
                for (int i = 0; i < g[0]; ++i) {
                    const int p[3] = {i, j, k};
                    int odd[3], no = 0;
                    for (int a = 0; a < 3; ++a)
                        if (p[a] % 2) odd[no++] = a;
                    // No odd index means a corner node, which already has its position.
                    if (no == 0) continue;
                    double* x = &m->nodes[std::size_t(id(i, j, k)) * 3];
                    x[0] = x[1] = x[2] = 0;
                    // Simplices average the two ends of one diagonal, tensor elements all corners
                    // around the node. For node (1, 1), tri6 uses (0, 0) and (2, 2), while quad9
                    // uses those two plus (2, 0) and (0, 2).
                    const int nc = simplex ? 2 : (1 << no);
                    for (int c = 0; c < nc; ++c) {
                        int q[3] = {i, j, k};
                        for (int b = 0; b < no; ++b) {
                            const bool up = simplex ? c == 1 : ((c >> b) & 1);
                            // Moving each odd index by one makes it even, so only finished corner
                            // nodes are read. It also stays within the grid, because the last
                            // index is even on a quadratic grid.
                            q[odd[b]] += up ? 1 : -1;
                        }
                        const double* y = &m->nodes[std::size_t(id(q[0], q[1], q[2])) * 3];
                        for (int a = 0; a < 3; ++a) x[a] += y[a] / nc;
                    }
                }
    Block cells{type, {}};
    auto at = [&](int i, int j, int k, int di, int dj, int dk) {
        return id(i + di, j + dj, k + dk);
    };
    // Six times the signed volume of a tet, as the determinant of the edges leaving its first
    // node. It uses the real positions, distortion included; only the sign matters below.
    auto vol = [&](const std::vector<std::int64_t>& v) {
        double a[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                a[r][c] = m->nodes[std::size_t(v[std::size_t(r + 1)]) * 3 + std::size_t(c)] -
                          m->nodes[std::size_t(v[0]) * 3 + std::size_t(c)];
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    for (int ck = 0; ck < (d3 ? n[2] : 1); ++ck)
        for (int cj = 0; cj < n[1]; ++cj)
            for (int ci = 0; ci < n[0]; ++ci) {
                // Grid index of the cell's low corner: cell 2 starts at index 4 on a quadratic
                // grid and at 2 on a linear one.
                const int i = ci * s, j = cj * s, k = ck * s;
                auto& c = cells.conn;
                if (type == "quad4") {
                    c.insert(c.end(), {at(i, j, 0, 0, 0, 0), at(i, j, 0, 1, 0, 0), at(i, j, 0, 1, 1, 0),
                                       at(i, j, 0, 0, 1, 0)});
                } else if (type == "quad9") {
                    // Four corners anticlockwise, then the middles of the edges in the same order,
                    // then the centre.
                    c.insert(c.end(), {at(i, j, 0, 0, 0, 0), at(i, j, 0, 2, 0, 0), at(i, j, 0, 2, 2, 0),
                                       at(i, j, 0, 0, 2, 0), at(i, j, 0, 1, 0, 0), at(i, j, 0, 2, 1, 0),
                                       at(i, j, 0, 1, 2, 0), at(i, j, 0, 0, 1, 0), at(i, j, 0, 1, 1, 0)});
                } else if (type == "tri3") {
                    c.insert(c.end(), {at(i, j, 0, 0, 0, 0), at(i, j, 0, 1, 0, 0), at(i, j, 0, 1, 1, 0),
                                       at(i, j, 0, 0, 0, 0), at(i, j, 0, 1, 1, 0), at(i, j, 0, 0, 1, 0)});
                } else if (type == "tri6") {
                    // Each triangle lists its corners, then the middles of edges 0-1, 1-2 and 2-0.
                    // Both share the diagonal and its middle node (1, 1).
                    c.insert(c.end(), {at(i, j, 0, 0, 0, 0), at(i, j, 0, 2, 0, 0), at(i, j, 0, 2, 2, 0),
                                       at(i, j, 0, 1, 0, 0), at(i, j, 0, 2, 1, 0), at(i, j, 0, 1, 1, 0),
                                       at(i, j, 0, 0, 0, 0), at(i, j, 0, 2, 2, 0), at(i, j, 0, 0, 2, 0),
                                       at(i, j, 0, 1, 1, 0), at(i, j, 0, 1, 2, 0), at(i, j, 0, 0, 1, 0)});
                } else if (type == "hex8") {
                    for (int dk = 0; dk < 2; ++dk)
                        c.insert(c.end(), {at(i, j, k, 0, 0, dk), at(i, j, k, 1, 0, dk),
                                           at(i, j, k, 1, 1, dk), at(i, j, k, 0, 1, dk)});
                } else {  // Kuhn split along the main diagonal: six tets per box cell
                    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
                    // Each permutation is a path from the low to the high corner that adds one
                    // axis at a time. {1, 0, 2} visits (0,0,0), (0,1,0), (1,1,0), (1,1,1).
                    for (const auto& pm : perms) {
                        int v[4][3] = {{0, 0, 0}};
                        for (int a = 1; a < 4; ++a) {
                            for (int b = 0; b < 3; ++b) v[a][b] = v[a - 1][b];
                            v[a][pm[a - 1]] = 1;
                        }
                        int order[4] = {0, 1, 2, 3};
                        std::vector<std::int64_t> corner;
                        for (int a = 0; a < 4; ++a)
                            corner.push_back(at(i, j, k, v[a][0] * s, v[a][1] * s, v[a][2] * s));
                        // Odd permutations give a negative volume on an undistorted cell, as {1,
                        // 0, 2} does. Swapping the last two corners makes it positive.
                        if (vol(corner) < 0) std::swap(order[2], order[3]);
                        for (int a = 0; a < 4; ++a) c.push_back(corner[std::size_t(order[a])]);
                        if (type == "tet10") {
                            // Corner pairs whose middles become local nodes 4 to 9, in this order.
                            // They are looked up through order, so the mid nodes follow a swap of
                            // the corners.
                            const int edges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {3, 2}, {3, 1}};
                            for (const auto& e : edges) {
                                const int* a = v[order[e[0]]];
                                const int* b = v[order[e[1]]];
                                // Corners sit at twice their 0/1 offsets, so the sum of two
                                // offsets is the grid offset of the middle: (0,0,0) and (1,1,0)
                                // give (1,1,0).
                                c.push_back(at(i, j, k, a[0] + b[0], a[1] + b[1], a[2] + b[2]));
                            }
                        }
                    }
                }
            }
    m->cells.push_back(cells);
    // Boundary facets: the faces of the cells on each side.
    const char* names[6] = {"left", "right", "bottom", "top", "back", "front"};
    for (int side = 0; side < 2 * dim; ++side) {
        const int ax = side / 2;
        // Even sides lie at index 0 and odd sides at the last index of their axis. Side 3 has axis
        // 1 and the last index, which is "top".
        const int fixed = side % 2 ? g[std::size_t(ax)] - 1 : 0;
        const int u = ax == 0 ? 1 : 0, w = ax == 2 ? 1 : 2;  // the two other axes
        // Node on this side at position (a, b) along axes u and w. In 2D, w is the z axis, so b
        // must be 0.
        auto node = [&](int a, int b) {
            int p[3] = {0, 0, 0};
            p[ax] = fixed, p[u] = a, p[w] = b;
            return id(p[0], p[1], p[2]);
        };
        Block f;
        if (dim == 2) {
            f.type = quadratic ? "line3" : "line2";
            for (int c = 0; c < n[std::size_t(u)]; ++c) {
                const int a = c * s;
                // The two ends come first and the middle node last.
                if (quadratic) f.conn.insert(f.conn.end(), {node(a, 0), node(a + 2, 0), node(a + 1, 0)});
                else f.conn.insert(f.conn.end(), {node(a, 0), node(a + 1, 0)});
            }
        } else {
            f.type = type == "hex8" ? "quad4" : (quadratic ? "tri6" : "tri3");
            for (int cb = 0; cb < n[std::size_t(w)]; ++cb)
                for (int ca = 0; ca < n[std::size_t(u)]; ++ca) {
                    const int a = ca * s, b = cb * s;
                    if (type == "hex8") {
                        f.conn.insert(f.conn.end(), {node(a, b), node(a + 1, b), node(a + 1, b + 1), node(a, b + 1)});
                    } else if (!quadratic) {
                        // The diagonal runs from the low to the high corner, as on the faces of
                        // the Kuhn tets, so each triangle is a face of a tet. Opposite sides use
                        // the same node order, so it does not point outward on both.
                        f.conn.insert(f.conn.end(), {node(a, b), node(a + 1, b), node(a + 1, b + 1),
                                                     node(a, b), node(a + 1, b + 1), node(a, b + 1)});
                    } else {
                        f.conn.insert(f.conn.end(), {node(a, b), node(a + 2, b), node(a + 2, b + 2),
                                                     node(a + 1, b), node(a + 2, b + 1), node(a + 1, b + 1),
                                                     node(a, b), node(a + 2, b + 2), node(a, b + 2),
                                                     node(a + 1, b + 1), node(a + 1, b + 2), node(a, b + 1)});
                    }
                }
        }
        m->facet_sets[names[side]] = {f};
    }
    m->node_sets["origin"] = {0};
    // Quadratic grids pass this test for any cell count, linear ones only with even counts in y
    // and, in 3D, in z. With 3 linear cells in y no node lies at the middle and the set is absent.
    if ((g[1] - 1) % 2 == 0 && (g[2] - 1) % 2 == 0)
        m->node_sets["tip"] = {id(g[0] - 1, (g[1] - 1) / 2, (g[2] - 1) / 2)};
    return m;
}

inline std::shared_ptr<Mesh> rect(const std::string& type, double lx, double ly, int nx, int ny,
                                  double distort = 0.0) {
    // Meant for the 2D types, which ignore the third length and count; a 3D type would get a box
    // of zero thickness.
    return box(type, {lx, ly, 0}, {nx, ny, 1}, distort);
}

}  // namespace fetest
