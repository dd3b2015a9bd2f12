// Picking on a built part in plain numbers: the selection boxes that fillets, chamfers and
// shells keep of the edges and faces they work on, the test that finds those edges and
// faces again, the flat faces of a part with their outward normals, and the square piece of
// a plane drawn for it. Points are rows of three doubles; nothing here keeps state.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kx::design {

// xmin, ymin, zmin, xmax, ymax, zmax.
using Box = std::array<double, 6>;
using Vec3 = std::array<double, 3>;

// Thrown for an empty set of points, and for a node index that is not a node.
struct PickError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The box of n points (P: n x 3) padded on every side by rel times its diagonal plus
// 1e-4 * size. n must be at least 1.
Box box_of(const double* P, size_t n, double size, double rel);
// The same over the nodes X[idx[i]] (X: nodes x 3); indices may repeat.
Box box_of_nodes(const double* X, size_t n_nodes, const int64_t* idx, size_t k, double size, double rel);
// Every point in the box, its faces included (n at least 1).
bool inside(const Box& b, const double* P, size_t n);

// A flat face: the plain mean of its distinct nodes and its outward unit normal.
struct Flat {
  Vec3 centre;
  Vec3 normal;
};
// The face made of the m triangles T (m x 3 node indices, turned outwards) is flat when every
// triangle's unit normal is within 1e-6 (dot product) of the area-weighted mean normal; empty
// faces and faces without area give nothing. `seen` is scratch space that the faces of one
// mesh share (all zero between calls).
std::optional<Flat> flat_face(const double* X, size_t n_nodes, const int64_t* T, size_t m, std::vector<char>& seen);

// What a picked edge is, in the terms the geometry's script finds it again by (see
// kelmora.geometry's fillet): kind 0 a straight line, 1 a closed curve, 2 another curve; dir
// the unit chord, or for a closed curve the axis along which its box is flat (zero when none
// is); sides the unit directions from the curve's centre of mass to those of the faces it
// joins (across the chord, or along the closed curve's axis), those shorter than tol left out.
struct CurveTraits {
  int kind = 0;
  Vec3 dir{};
  std::vector<Vec3> sides;
};
// polys: the curve's polylines (node indices, in order); faces: the triangles (m x 3) of each
// face of the mesh; tol: the length below which two points are one. PickError for a curve
// without nodes or a node index that is not a node.
CurveTraits curve_traits(const double* X, size_t n_nodes, const std::vector<std::vector<int64_t>>& polys,
                         const std::vector<std::vector<int64_t>>& faces, double tol);

// The corners of the square of half side `half` in the plane through o with unit vectors u, v
// and normal n, centred on the point of the plane nearest `centre`.
std::array<Vec3, 4> plane_square(const Vec3& o, const Vec3& u, const Vec3& v, const Vec3& n, const Vec3& centre,
                                 double half);

}  // namespace kx::design
