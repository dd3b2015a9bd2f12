/*
 * Evaluates finite element shape functions and integration rules, and maps them onto the
 * coordinates of real cells and facets. A name becomes a reference into kTypes, and that row's
 * position selects the matching reference nodes, rules and tabled gradients. A tet10 cell should
 * pass through cell_type first, since curved edges switch it to another row with a richer
 * stiffness rule. The rules, gradients and extrapolation matrices are built together on first use
 * and are read-only afterwards. cell_point and rule_point_gradients then turn reference gradients
 * into physical ones, while facet_point yields a normal and a surface measure.
 */
#include "fe_element.hpp"
#include "kx_messages.hpp"

#include <cmath>
#include <mutex>
#include <string>

namespace kx::fe {
namespace {

// Row order matters: kRefNodes and the arrays in Tables are indexed by the same position, and
// kTet10 and kCurvedTet10 are positions here. A new type needs its reference nodes at the same
// index.
const ElementType kTypes[] = {
    {"line2", Kind::Line, 1, 2, 2, 1, "line2"},
    {"line3", Kind::Line, 1, 3, 2, 2, "line3"},
    {"tri3", Kind::Tri, 2, 3, 3, 1, "tri3"},
    {"tri6", Kind::Tri, 2, 6, 3, 2, "tri3"},
    {"quad4", Kind::Quad, 2, 4, 4, 1, "quad4"},
    {"quad9", Kind::Quad, 2, 9, 4, 2, "quad9"},
    {"tet4", Kind::Tet, 3, 4, 4, 1, "tet4"},
    {"tet10", Kind::Tet, 3, 10, 4, 2, "tet4"},
    {"hex8", Kind::Hex, 3, 8, 8, 1, "hex8"},
    // tet10 on curved edges (cell_type): the same functions, a richer stiffness rule
    {"tet10", Kind::Tet, 3, 10, 4, 2, "tet4"},
};
constexpr int kTet10 = 7, kCurvedTet10 = 9;
// A mid-edge node this far off its chord's middle, in parts of the edge's length, makes the
// edge curved; a straight edge's node written in text is off by rounding alone.
constexpr double kCurvedEdge = 1e-9;
constexpr int kNTypes = sizeof(kTypes) / sizeof(kTypes[0]);

// Works by address, so t must be a reference to a row of kTypes; a copied ElementType would give a
// meaningless index.
int index_of(const ElementType& t) { return int(&t - kTypes); }

// 1D Lagrange polynomials on [-1, 1]: linear (nodes -1, 1) or quadratic (nodes -1, 1, 0).
void lagrange1(int order, double x, double* l, double* dl) {
    if (order == 1) {
        l[0] = 0.5 * (1 - x), l[1] = 0.5 * (1 + x);
        dl[0] = -0.5, dl[1] = 0.5;
    } else {
        // At x = 0.5 the values are -0.125, 0.375 and 0.75, which sum to 1; the third function
        // belongs to the middle node and vanishes at both ends.
        l[0] = 0.5 * x * (x - 1), l[1] = 0.5 * x * (x + 1), l[2] = 1 - x * x;
        dl[0] = x - 0.5, dl[1] = x + 0.5, dl[2] = -2 * x;
    }
}

// Index into lagrange1 of the 1D node at reference coordinate c (-1, 1 or 0).
int lag_index(double c) { return c < -0.5 ? 0 : (c > 0.5 ? 1 : 2); }

// Gmsh node orders.
const std::vector<std::array<double, 3>> kRefNodes[] = {
    {{-1, 0, 0}, {1, 0, 0}},
    {{-1, 0, 0}, {1, 0, 0}, {0, 0, 0}},
    {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
    {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 0, 0}, {0.5, 0.5, 0}, {0, 0.5, 0}},
    {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}},
    {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0},
     {0, 0, 0}},
    {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, 0, 0}, {0.5, 0.5, 0}, {0, 0.5, 0},
     {0, 0, 0.5}, {0, 0.5, 0.5}, {0.5, 0, 0.5}},
    {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1},
     {-1, 1, 1}},
    {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, 0, 0}, {0.5, 0.5, 0}, {0, 0.5, 0},
     {0, 0, 0.5}, {0, 0.5, 0.5}, {0.5, 0, 0.5}},
};

// Edges of the quadratic simplices (mid-edge node k+n_corners between these corners).
const int kTriEdges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
// The order must match nodes 4 to 9 of tet10 in kRefNodes: edge 4 is {3, 2}, whose middle is node
// 8 at (0, 0.5, 0.5). Both simplex_shape and cell_type rely on this pairing.
const int kTetEdges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {3, 2}, {3, 1}};

void simplex_shape(const ElementType& t, const double* xi, double* N, double* dN) {
    const int d = t.rdim, nc = t.n_corners;
    // Barycentric coordinates and their derivatives.
    double L[4], dL[4][3] = {};
    L[0] = 1;
    // L[0] is what the other coordinates leave of 1, hence its derivative of -1 in each direction.
    // This makes the shape functions sum to 1 and their gradients to 0.
    for (int k = 0; k < d; ++k) {
        L[k + 1] = xi[k];
        L[0] -= xi[k];
        dL[0][k] = -1;
        dL[k + 1][k] = 1;
    }
    if (t.order == 1) {
        for (int a = 0; a < nc; ++a) {
            N[a] = L[a];
            for (int k = 0; k < d; ++k) dN[a * d + k] = dL[a][k];
        }
        return;
    }
    for (int a = 0; a < nc; ++a) {
        // The factor 2L - 1 makes a corner function vanish at the middle of its edges, where L =
        // 0.5, while it stays 1 at its own corner.
        N[a] = L[a] * (2 * L[a] - 1);
        for (int k = 0; k < d; ++k) dN[a * d + k] = (4 * L[a] - 1) * dL[a][k];
    }
    const int ne = d == 2 ? 3 : 6;
    for (int e = 0; e < ne; ++e) {
        const int i = d == 2 ? kTriEdges[e][0] : kTetEdges[e][0];
        const int j = d == 2 ? kTriEdges[e][1] : kTetEdges[e][1];
        // 1 at the edge's middle (4 * 0.5 * 0.5) and 0 at all corners and other mid-edge nodes.
        N[nc + e] = 4 * L[i] * L[j];
        for (int k = 0; k < d; ++k) dN[(nc + e) * d + k] = 4 * (dL[i][k] * L[j] + L[i] * dL[j][k]);
    }
}

// Builds each node's function as a product of 1D Lagrange polynomials, one per direction. The
// node's reference coordinates choose the factors: quad9 node 5 at (1, 0) takes l[0][1] * l[1][2].
void tensor_shape(const ElementType& t, const double* xi, double* N, double* dN) {
    const int d = t.rdim;
    const int order = t.n_nodes == 2 || t.n_nodes == 4 || t.n_nodes == 8 ? 1 : 2;
    double l[3][3], dl[3][3];
    for (int k = 0; k < d; ++k) lagrange1(order, xi[k], l[k], dl[k]);
    const auto& ref = kRefNodes[index_of(t)];
    for (int a = 0; a < t.n_nodes; ++a) {
        int ia[3];
        for (int k = 0; k < d; ++k) ia[k] = lag_index(ref[a][k]);
        double v = 1;
        for (int k = 0; k < d; ++k) v *= l[k][ia[k]];
        N[a] = v;
        for (int k = 0; k < d; ++k) {
            double g = 1;
            // Product rule: the factor in direction k is differentiated and the others are kept as
            // values.
            for (int m = 0; m < d; ++m) g *= m == k ? dl[m][ia[m]] : l[m][ia[m]];
            dN[a * d + k] = g;
        }
    }
}

// Gauss-Legendre points on [-1, 1], exact to degree 2n - 1, with weights summing to 2. n must be 1
// to 4, as the last branch yields four points whatever n is.
void gauss1(int n, std::vector<double>& x, std::vector<double>& w) {
    if (n == 1) x = {0.0}, w = {2.0};
    else if (n == 2) x = {-1 / std::sqrt(3.0), 1 / std::sqrt(3.0)}, w = {1.0, 1.0};
    else if (n == 3) x = {-std::sqrt(0.6), 0.0, std::sqrt(0.6)}, w = {5.0 / 9, 8.0 / 9, 5.0 / 9};
    else {
        const double a = std::sqrt(3.0 / 7 - 2.0 / 7 * std::sqrt(1.2));
        const double b = std::sqrt(3.0 / 7 + 2.0 / 7 * std::sqrt(1.2));
        const double wa = (18 + std::sqrt(30.0)) / 36, wb = (18 - std::sqrt(30.0)) / 36;
        x = {-b, -a, a, b}, w = {wb, wa, wa, wb};
    }
}

Rule tensor_rule(int d, int n) {
    std::vector<double> x, w;
    gauss1(n, x, w);
    Rule r;
    const int total = d == 1 ? n : (d == 2 ? n * n : n * n * n);
    for (int p = 0; p < total; ++p) {
        std::array<double, 3> xi{0, 0, 0};
        double wt = 1;
        int q = p;
        // Reads p as a number in base n, one digit per direction, the first varying fastest. For d
        // = 2, n = 3, p = 5 the digits are 2 and 1: the point (x[2], x[1]) with weight 5/9 * 8/9.
        for (int k = 0; k < d; ++k) {
            xi[k] = x[q % n];
            wt *= w[q % n];
            q /= n;
        }
        r.xi.push_back(xi);
        r.w.push_back(wt);
    }
    return r;
}

// Collapsed (Duffy) product rule on the reference simplex, positive weights.
Rule collapsed_rule(int d, int n) {
    Rule cube = tensor_rule(d, n), r;
    for (std::size_t p = 0; p < cube.xi.size(); ++p) {
        double u[3];
        for (int k = 0; k < d; ++k) u[k] = 0.5 * (cube.xi[p][k] + 1);
        // Halving each direction to reach [0, 1] scales the measure by 1/4 in 2D and 1/8 in 3D.
        double w = cube.w[p] / (d == 2 ? 4 : 8);
        std::array<double, 3> xi{0, 0, 0};
        if (d == 2) {
            xi[0] = u[0], xi[1] = u[1] * (1 - u[0]);
            // Jacobian of the collapse from square to triangle. With it the weights sum to the
            // triangle's area, 1/2; the 3D factor below likewise gives the tetrahedron's volume,
            // 1/6.
            w *= 1 - u[0];
        } else {
            xi[0] = u[0], xi[1] = u[1] * (1 - u[0]), xi[2] = u[2] * (1 - u[0]) * (1 - u[1]);
            w *= (1 - u[0]) * (1 - u[0]) * (1 - u[1]);
        }
        r.xi.push_back(xi);
        r.w.push_back(w);
    }
    return r;
}

// Eight points in two orbits of four, (a, b, b, b) in barycentric coordinates and their
// permutations, exact for every cubic: on a tetrahedron whose edges are curved, det J is cubic,
// and so is each shape function's gradient times det J (the reference gradient times the
// adjugate of J), so that the rule integrates the forces of a uniform stress exactly and the
// cell keeps a uniform strain. Of the one-parameter family of such rules with positive weights,
// the one nearest to exact on quartics.
Rule cubic_tet_rule() {
    // Each row holds a, b and the weight, with a + 3b = 1. Four points per row bring the total
    // weight to 1/6, the reference volume.
    const double orbit[2][3] = {{0.6456648758023747, 0.11811170806587508, 0.023084884325070183},
                                {0.009637611440314395, 0.33012079618656187, 0.018581782341596482}};
    Rule r;
    for (const auto& [a, b, w] : orbit)
        for (int k = 0; k < 4; ++k) {
            const double L[4] = {k == 0 ? a : b, k == 1 ? a : b, k == 2 ? a : b, k == 3 ? a : b};
            // L[0] is dropped because the reference coordinates are L[1] to L[3], as in
            // simplex_shape; k = 0 therefore gives (b, b, b).
            r.xi.push_back({L[1], L[2], L[3]});
            r.w.push_back(w);
        }
    return r;
}

Rule make_rule(const ElementType& t, bool mass) {
    // Must precede the switch, where the curved variant would get the four-point rule through its
    // kind Tet. Its mass rule is the same as the straight tet10's.
    if (index_of(t) == kCurvedTet10 && !mass) return cubic_tet_rule();
    switch (t.kind) {
    case Kind::Line:
    case Kind::Quad:
    case Kind::Hex: return tensor_rule(t.rdim, t.order + 1);
    case Kind::Tri:
        // Linear triangles have constant gradients, so the centroid with the full area 1/2 is
        // enough.
        if (!mass && t.order == 1) return {{{1.0 / 3, 1.0 / 3, 0}}, {0.5}};
        // Exact for quadratics, which covers products of tri3 functions and, on straight edges,
        // products of tri6 gradients, themselves linear.
        if (t.order == 1 || !mass)
            return {{{1.0 / 6, 1.0 / 6, 0}, {2.0 / 3, 1.0 / 6, 0}, {1.0 / 6, 2.0 / 3, 0}},
                    {1.0 / 6, 1.0 / 6, 1.0 / 6}};
        // Products of tri6 functions have degree 4, and the collapse adds one degree in the first
        // direction: 5, the limit of three Gauss points.
        return collapsed_rule(2, 3);
    case Kind::Tet: {
        if (!mass && t.order == 1) return {{{0.25, 0.25, 0.25}}, {1.0 / 6}};
        if (t.order == 1 || !mass) {
            const double a = 0.5854101966249685, b = 0.1381966011250105;
            return {{{b, b, b}, {a, b, b}, {b, a, b}, {b, b, a}},
                    {1.0 / 24, 1.0 / 24, 1.0 / 24, 1.0 / 24}};
        }
        // Here the collapse adds two degrees, so degree 4 becomes 6 in the first direction. Three
        // Gauss points reach 5, hence four.
        return collapsed_rule(3, 4);
    }
    }
    return {};
}

struct Tables {
    Rule stiff[kNTypes], mass[kNTypes];
    RowMat extra[kNTypes];
    // Per type, the reference gradients at the stiffness rule's points: n_nodes x rdim each,
    // row-major, one point after another.
    std::vector<double> stiff_dN[kNTypes];
    // Reads its own stiff[i] rather than calling stiffness_rule, which would re-enter tables()
    // while its static is still being initialised.
    Tables() {
        for (int i = 0; i < kNTypes; ++i) {
            const ElementType& t = kTypes[i];
            stiff[i] = make_rule(t, false);
            mass[i] = make_rule(t, true);
            std::vector<double> N(std::size_t(t.n_nodes));
            stiff_dN[i].resize(stiff[i].xi.size() * std::size_t(t.n_nodes * t.rdim));
            for (std::size_t q = 0; q < stiff[i].xi.size(); ++q)
                shape(t, stiff[i].xi[q].data(), N.data(), stiff_dN[i].data() + q * std::size_t(t.n_nodes * t.rdim));
            // Least-squares fit of the Gauss-point values with the fit element's functions,
            // evaluated at this element's nodes.
            const ElementType& f = element_type(t.fit);
            const int ng = int(stiff[i].xi.size());
            // A holds the fit functions at the Gauss points, B the same functions at this
            // element's nodes. shape writes whole rows through raw pointers, which needs the
            // row-major storage of RowMat.
            RowMat A(ng, f.n_nodes), B(t.n_nodes, f.n_nodes);
            std::vector<double> dN(f.n_nodes * 3);
            for (int g = 0; g < ng; ++g) shape(f, stiff[i].xi[g].data(), A.row(g).data(), dN.data());
            for (int a = 0; a < t.n_nodes; ++a)
                shape(f, kRefNodes[i][a].data(), B.row(a).data(), dN.data());
            // The pseudo-inverse also handles fewer points than fit functions. For tri3, A is the
            // single row (1/3, 1/3, 1/3), its pseudo-inverse is a column of ones, and all three
            // nodes receive the one Gauss value. The curved tet10 has eight points for four
            // functions, a true least-squares fit.
            extra[i] = B * A.completeOrthogonalDecomposition().pseudoInverse();
        }
    }
};

const Tables& tables() {
    // Initialised on the first call, once even if several threads arrive together.
    static const Tables t;
    return t;
}

}  // namespace

// Returns the row itself, whose address index_of needs. The first match wins, so "tet10" gives the
// straight variant; the curved one is reached through cell_type.
const ElementType& element_type(std::string_view name) {
    for (const auto& t : kTypes)
        if (name == t.name) return t;
    throw InputError("unknown element type '" + std::string(name) + "'");
}

void shape(const ElementType& t, const double* xi, double* N, double* dN) {
    if (t.kind == Kind::Tri || t.kind == Kind::Tet) simplex_shape(t, xi, N, dN);
    else tensor_shape(t, xi, N, dN);
}

const ElementType& cell_type(const ElementType& t, const double* X) {
    // Compares addresses, so a type that is already the curved variant comes back unchanged,
    // without a look at X.
    if (&t != &kTypes[kTet10]) return t;
    for (int e = 0; e < 6; ++e) {
        const double *a = X + 3 * kTetEdges[e][0], *b = X + 3 * kTetEdges[e][1], *m = X + 3 * (4 + e);
        double off = 0, len = 0;
        for (int k = 0; k < 3; ++k) {
            off += std::pow(m[k] - 0.5 * (a[k] + b[k]), 2);
            len += std::pow(b[k] - a[k], 2);
        }
        // Both sides are squared lengths, which saves the roots. On an edge of length 2 a node off
        // by 1e-6 gives 1e-12 against 4e-18: curved. A node slid along a straight edge counts too,
        // since the distance is taken from the midpoint.
        if (off > kCurvedEdge * kCurvedEdge * len) return kTypes[kCurvedTet10];
    }
    return t;
}

// Tested by address because both tet10 rows hold the same values.
bool curved_cell(const ElementType& t) { return &t == &kTypes[kCurvedTet10]; }

const std::vector<std::array<double, 3>>& reference_nodes(const ElementType& t) {
    return kRefNodes[index_of(t)];
}

const Rule& stiffness_rule(const ElementType& t) { return tables().stiff[index_of(t)]; }
const Rule& mass_rule(const ElementType& t) { return tables().mass[index_of(t)]; }
const RowMat& extrapolation(const ElementType& t) { return tables().extra[index_of(t)]; }

// Mesh nodes are read as three coordinates each, also for plane cells; ids index them from zero,
// in the element's own node order.
RowMat cell_coords(const Mesh& m, const ElementType& t, const std::int64_t* ids) {
    RowMat X(t.n_nodes, 3);
    for (int a = 0; a < t.n_nodes; ++a)
        for (int k = 0; k < 3; ++k) X(a, k) = m.nodes[std::size_t(ids[a]) * 3 + k];
    return X;
}

void cell_point(const ElementType& t, const RowMat& X, int sdim, const double* xi, double w,
                std::int64_t cell, PointData& p) {
    const int n = t.n_nodes, d = t.rdim;
    p.N.resize(n);
    RowMat dNr(n, d);
    shape(t, xi, p.N.data(), dNr.data());
    // Starting from the identity keeps the unused directions at 1, so the 3x3 inverse holds the
    // inverse of the d x d part in its top-left corner.
    Eigen::Matrix3d J = Eigen::Matrix3d::Identity();
    J.topLeftCorner(d, d) = X.leftCols(d).transpose() * dNr;  // J(i,k) = dx_i / dxi_k
    const double det = d == 2 ? J(0, 0) * J(1, 1) - J(0, 1) * J(1, 0) : J.determinant();
    // Written as a negation so that a NaN determinant is rejected as well. p.N has already been
    // overwritten by then.
    if (!(det > 0))
        throw JacobianError(msg::kFoldedCell(std::to_string(cell)));
    Eigen::Matrix3d Jinv = J.inverse();
    // Chain rule: each row of reference gradients times the inverse Jacobian gives derivatives in
    // physical coordinates.
    p.dN = dNr * Jinv.topLeftCorner(d, d);
    (void)sdim;
    p.x = X.transpose() * p.N;
    // For a 4 by 2 rectangular quad4, det J is 2 and the four weights are 1, so the dV add up to
    // the area, 8.
    p.dV = det * w;
}

double rule_point_gradients(const ElementType& t, const double* X, std::size_t q, std::int64_t cell, double* G) {
    const int n = t.n_nodes, d = t.rdim;
    // The table holds n * d values per point. q is not checked and must be below the size of
    // stiffness_rule(t).
    const double* dNr = tables().stiff_dN[index_of(t)].data() + q * std::size_t(n * d);
    // The same sums as cell_point's: J(i, k) = dx_i / dxi_k, its inverse by cofactors.
    Eigen::Matrix3d J = Eigen::Matrix3d::Identity();
    for (int i = 0; i < d; ++i)
        for (int k = 0; k < d; ++k) {
            double s = 0;
            for (int a = 0; a < n; ++a) s += X[a * 3 + i] * dNr[a * d + k];
            J(i, k) = s;
        }
    const double det = d == 2 ? J(0, 0) * J(1, 1) - J(0, 1) * J(1, 0) : J.determinant();
    if (!(det > 0))
        throw JacobianError(msg::kFoldedCell(std::to_string(cell)));
    const Eigen::Matrix3d Jinv = J.inverse();
    for (int a = 0; a < n; ++a)
        for (int k = 0; k < d; ++k) {
            double s = 0;
            for (int m = 0; m < d; ++m) s += dNr[a * d + m] * Jinv(m, k);
            G[a * d + k] = s;
        }
    // Weight and tabled gradients come from the same row, so t must be what cell_type returned for
    // the curved rule to apply.
    return det * tables().stiff[index_of(t)].w[q];
}

// Leaves p.dN untouched: a facet gets values, position and measure, but no physical gradients.
void facet_point(const ElementType& t, const RowMat& X, int sdim, const double* xi, double w,
                 PointData& p, Eigen::Vector3d& normal) {
    const int n = t.n_nodes, d = t.rdim;
    p.N.resize(n);
    RowMat dNr(n, d);
    shape(t, xi, p.N.data(), dNr.data());
    p.x = X.transpose() * p.N;
    Eigen::Vector3d a = X.transpose() * dNr.col(0);
    if (d == 1) {
        const double len = sdim == 2 ? std::hypot(a.x(), a.y()) : a.norm();
        // Turns the tangent clockwise by a right angle. A line2 from (0, 0) to (2, 0) has tangent
        // (1, 0) and normal (0, -1), which points out of a body traversed counterclockwise. A
        // zero-length edge gives a zero normal and dV = 0 instead of a division by zero.
        normal = Eigen::Vector3d(a.y(), -a.x(), 0) / (len > 0 ? len : 1);
        p.dV = len * w;
    } else {
        Eigen::Vector3d b = X.transpose() * dNr.col(1);
        Eigen::Vector3d c = a.cross(b);
        // The cross product's length is the ratio of physical to reference area. It has no sign,
        // so node order shows in the normal's direction and, unlike in cell_point, raises no
        // error.
        const double area = c.norm();
        normal = c / (area > 0 ? area : 1);
        p.dV = area * w;
    }
}

}  // namespace kx::fe
