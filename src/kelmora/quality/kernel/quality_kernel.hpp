// Shape quality and aspect ratio of mesh cells, over whole arrays of one element type.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "meshkit.hpp"

namespace kx::quality {

// The corner coordinates of `count` cells: corner c of cell i is node conn[i*stride + c]
// of `nodes` (3 doubles per node); without conn, it is point i*stride + c of `nodes`
// itself (a k x m x 3 corner array, stride m).
struct Corners {
  const double* nodes;
  const int64_t* conn;
  size_t stride;
  size_t count;
  meshkit::V3 at(size_t cell, int c) const {
    size_t p = cell * stride + static_cast<size_t>(c);
    return meshkit::load(nodes + 3 * static_cast<size_t>(conn ? conn[p] : static_cast<int64_t>(p)));
  }
  // Cells [begin, end) alone.
  Corners slice(size_t begin, size_t end) const {
    return conn ? Corners{nodes, conn + begin * stride, stride, end - begin}
                : Corners{nodes + 3 * begin * stride, nullptr, stride, end - begin};
  }
};

// Where per-cell values go: value i to out[ids[i]] (out[i] without ids), cut at 1 (NaN
// kept) when asked.
struct Sink {
  double* out;
  const int64_t* ids = nullptr;
  bool cut_at_one = false;
  void put(size_t i, double v) const {
    out[ids ? static_cast<size_t>(ids[i]) : i] = cut_at_one ? meshkit::nan_min(v, 1.0) : v;
  }
  Sink slice(size_t begin) const { return ids ? Sink{out, ids + begin, cut_at_one} : Sink{out + begin, nullptr, cut_at_one}; }
};

enum class Family { tri, quad, tet, hex, prism, pyramid };
using Edge = std::pair<int, int>;
using Frame = std::array<int, 4>;  // corner c, then the corners a, b, d joined to it

struct MeasuredType {
  const char* name;
  int corners;
  Family family;
};
// The measured element types, in table order, and the lookup of one (null if unmeasured).
const std::vector<MeasuredType>& measured_types();
const MeasuredType* measured(std::string_view type_name);

// The family of a type name by its first three letters; false when none fits.
bool family_of(std::string_view type_name, Family& fam);
const char* family_name(Family fam);
const std::vector<Edge>& edges(Family fam);

const std::vector<Frame>& hex_frames();
const std::vector<Frame>& prism_frames();
const std::vector<Frame>& pyramid_frames();
double ideal_hex();
double ideal_prism();
double ideal_pyramid();

// Raw measures, one value per cell into q (no cut at 1).
void triangle_measure(const Corners& x, double* q);
void tetrahedron_measure(const Corners& x, double* q);
void quad_measure(const Corners& x, double* q);
void scaled_jacobian_3d(const Corners& x, const Frame* frames, size_t n_frames, double ideal, double* q);
// The family's measure (hex, prism and pyramid by their frames and ideal values), on
// several threads for large arrays.
void measure(Family fam, const Corners& x, const Sink& q);

// Longest over shortest edge of every cell (shortest raised to 1e-300).
void aspect_ratio(Family fam, const Corners& x, const Sink& out);

// The distortions that four-node quadrilaterals and hexahedra (and shell quads) are
// sensitive to, in degrees, 0 for a rectangle or a box: the taper, half the largest angle
// between two opposite edges of a face (a trapezoid whose legs lean by 15 degrees each way
// has 15), and the skew, the largest departure from a right angle between the lines that
// join the midpoints of opposite edges of a face (and, in a hexahedron, between its three
// such axes). NaN for other families.
void distortion(Family fam, const Corners& x, const Sink& taper, const Sink& skew);

// The taper and skew beyond which a cell of the type spoils the answer: a few degrees of
// taper already take first-order quadrilaterals and hexahedra (incompatible modes and
// shell membranes alike) far from the bending they should carry, which second-order cells
// bear much better. false for types without such limits (triangles, tetrahedra).
struct DistortionLimits {
  double taper, skew;
};
bool distortion_limits(std::string_view type_name, DistortionLimits& lim);
// The taper (degrees) each cell of the type bears: quad9's fixed limit; for quad4 and hex8,
// whose bending a taper spoils the more the longer the cell is across the tapered edges,
// the limit of its most tapered pair of opposite edges against their length (about 12
// degrees on a square, 2.5 on a cell five times as long as high). Nothing for other types.
void taper_limit(Family fam, std::string_view type_name, const Corners& x, const Sink& out);

// The numbers of a report over the per-cell qualities and aspect ratios, and, when given,
// the tapers and skews with the limits of each cell (NaN: none).
struct Summary {
  double min_quality, mean_quality, max_aspect_ratio;
  int64_t poor_cells, inverted_cells;
  double max_taper = kx::meshkit::kNaN, max_skew = kx::meshkit::kNaN;
  int64_t distorted_cells = 0;
};
Summary summarize(const double* q, const double* ar, size_t n, double poor);
// Adds the largest taper and skew and the cells beyond their limits (taper_limit and
// skew_limit per cell, NaN for none) to s.
void summarize_distortion(Summary& s, const double* taper, const double* skew, const double* taper_limit,
                          const double* skew_limit, size_t n);

}  // namespace kx::quality
