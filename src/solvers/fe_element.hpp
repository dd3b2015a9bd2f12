// Isoparametric element library: shape functions, Gauss rules, geometry at integration points.
#pragma once
#include <array>
#include <string_view>
#include <vector>

#include <Eigen/Dense>

#include "fe_mesh.hpp"

namespace kx::fe {

enum class Kind { Line, Tri, Quad, Tet, Hex };

struct ElementType {
    const char* name;
    Kind kind;
    int rdim;        // dimension of the reference element
    int n_nodes;
    int n_corners;
    int order;       // polynomial order (1 or 2)
    const char* fit; // element whose shape functions extrapolate Gauss-point values to nodes
};

// The element type of a name; throws InputError for an unknown one.
const ElementType& element_type(std::string_view name);

// The type a cell of type t whose nodes are at X (n_nodes x 3, row-major) is worked with: t
// itself, but for a tet10 with a mid-edge node off its edge's chord, which takes a variant of
// tet10 (the same name, nodes and functions, curved_cell true) whose stiffness rule is exact for
// cubics: on curved edges det J is cubic, beyond the four-point rule of straight cells, which
// leaves a uniform strain short (by 1e-7 to 3e-4 at a Poisson's ratio of 0.3, 6e-5 to 2e-2 at
// 0.4999 on cells of Gmsh and on cells whose mid-edge nodes are moved by 0.08 of a cell).
const ElementType& cell_type(const ElementType& t, const double* X);
// Whether t is cell_type's variant for curved edges.
bool curved_cell(const ElementType& t);

// Shape functions N (n_nodes) and their derivatives dN (n_nodes x rdim) at reference point xi.
void shape(const ElementType& t, const double* xi, double* N, double* dN);
// Reference coordinates of the element's nodes (n_nodes x 3, unused coordinates zero).
const std::vector<std::array<double, 3>>& reference_nodes(const ElementType& t);

struct Rule {
    std::vector<std::array<double, 3>> xi;
    std::vector<double> w;
};
// Rule for stiffness-like terms (gradients squared).
const Rule& stiffness_rule(const ElementType& t);
// Rule exact for products of shape functions on straight-sided elements (mass, loads).
const Rule& mass_rule(const ElementType& t);

using RowMat = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Shape data of one cell at one integration point, in physical coordinates.
struct PointData {
    Eigen::VectorXd N;   // n_nodes
    RowMat dN;           // n_nodes x sdim: derivatives in x, y (, z)
    Eigen::Vector3d x;   // position
    double dV = 0.0;     // |J| times weight (for sdim == rdim), or facet measure times weight
};

// Gathers the coordinates of one cell (n_nodes x 3).
RowMat cell_coords(const Mesh& m, const ElementType& t, const std::int64_t* ids);

// Evaluates the shape data of a cell (rdim == sdim) at point xi with weight w. Throws
// JacobianError ("non-positive Jacobian ...") when det J <= 0; `cell` names the cell.
void cell_point(const ElementType& t, const RowMat& X, int sdim, const double* xi, double w,
                std::int64_t cell, PointData& p);

// Shape values, position and measure of a facet (rdim == sdim - 1) at point xi; also the unit
// normal (right-handed: for lines in 2D (dy, -dx), for faces dxi x deta).
void facet_point(const ElementType& t, const RowMat& X, int sdim, const double* xi, double w,
                 PointData& p, Eigen::Vector3d& normal);

// The physical gradients of the node shape functions at point q of stiffness_rule(t), for a
// cell with rdim == sdim whose coordinates X are n_nodes x 3 (row-major): G receives them,
// n_nodes rows of rdim, and the return is det J times the point's weight, as cell_point gives
// them, without allocating (the reference gradients of the rule's points are tabled). Throws
// JacobianError as cell_point does.
double rule_point_gradients(const ElementType& t, const double* X, std::size_t q, std::int64_t cell, double* G);

// Extrapolation matrix: nodal values = E * (values at the points of stiffness_rule(t)).
const RowMat& extrapolation(const ElementType& t);

}  // namespace kx::fe
