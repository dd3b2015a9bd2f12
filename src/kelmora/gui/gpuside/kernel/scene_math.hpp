// The arithmetic of the OpenGL scenes of the viewer: triangles from mesh faces, flat and smooth
// normals, the edge set of a surface, colours per triangle from surface tags and boundary sets,
// colour fractions of a field, the fit key of a model's box, and the small layout sums of the
// texts laid over the picture. Plain C++ on flat arrays: no Python, no OpenGL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kx::gpuside {

using Vec3 = std::array<double, 3>;

// Faces given one after another: counts[i] corners of face i in `corners`.
struct Faces {
  const std::int64_t* corners;
  const int* counts;
  std::size_t n;
};

// Triangle rows of the faces: every face of three corners in order, then (c0, c1, c2) of every
// face of four corners, then (c0, c2, c3) of each; faces of other sizes are left out.
std::vector<std::int64_t> triangulate(const Faces& f);

// Triangle rows in face order: a face of three corners gives its row, any other face the two
// rows (c0, c1, c2), (c0, c2, c3) side by side; owner[i] of each face goes with its rows.
void split_faces(const Faces& f, const std::int64_t* owner, std::vector<std::int64_t>& tri,
                 std::vector<std::int64_t>& tri_owner);

// P: n triangles x 3 corners x 3. out (n x 3 x 3): the unit normal of each triangle at its three
// corners (right hand over the corner order); a triangle of no area gets zeros.
void flat_normals(const double* P, std::size_t n, double* out);

// Smooth normals within model faces. X: n_nodes x 3; T: rows x 3 node indices, the triangles of
// face f being rows start[f] .. start[f + 1] - 1. out (rows x 3 x 3): at each corner the sum of
// the area-weighted normals of the face's triangles at that node, made unit (a zero sum stays
// zero); nodes on the border of two faces get one normal in each. False for an index outside X.
bool face_normals(const double* X, std::size_t n_nodes, const std::int64_t* T, const std::size_t* start,
                  std::size_t n_faces, double* out);

// The edges of the faces (consecutive corners, closing from the last to the first), each once
// as (smaller, larger) node index, in ascending order: pairs packed in a flat vector.
std::vector<std::int64_t> face_edges(const Faces& f);

// Colours per triangle: rgb (n x 3) starts as base everywhere; triangles whose tag is one of
// tags[] take the colour of the last such entry (colours: n_tags x 3).
void colour_by_tag(const std::int64_t* tags, std::size_t n, const Vec3& base, const std::int64_t* tag_list,
                   const double* colours, std::size_t n_tags, double* rgb);

// Finds the boundary triangles of a mesh's facets. Built from the triangle rows of the boundary
// (as triangulate makes them from the same faces): a facet of three corners is found by its
// sorted corners; a facet of four corners by its four sorted corners (so a facet listed from any
// corner finds both halves of its face), else by its two halves (c0, c1, c2) and (c0, c2, c3).
class FacetIndex {
 public:
  FacetIndex(const Faces& faces, const std::vector<std::int64_t>& tri);
  // Rows of the boundary triangles covered by `rows` facets of `cols` columns whose first k are
  // corners (k 3 or 4), in facet order; facets inside the mesh find nothing.
  std::vector<std::size_t> rows_of(const std::int64_t* conn, std::size_t rows, std::size_t cols, int k) const;

 private:
  template <std::size_t N>
  struct Hash {
    std::size_t operator()(const std::array<std::int64_t, N>& k) const {
      std::uint64_t h = 1469598103934665603ull;
      for (std::int64_t v : k) h = (h ^ static_cast<std::uint64_t>(v)) * 1099511628211ull;
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  std::unordered_map<std::array<std::int64_t, 3>, std::size_t, Hash<3>> tris_;
  std::unordered_map<std::array<std::int64_t, 4>, std::array<std::size_t, 2>, Hash<4>> quads_;
};

// Colour fractions of a field at the triangle corners (n x 3), clipped to 0..1: nodal values
// at each corner's node, or the value of the triangle's owning cell at all three corners.
// span 0 counts as 1. False for an index outside values.
bool corner_fractions(const double* values, std::size_t n_values, const std::int64_t* tri,
                      const std::int64_t* owner, std::size_t n, bool nodal, double lo, double hi, double* out);

// The fit key of a model's box: lo and hi over the largest extent rounded to 2 decimals (half to
// even, as Python rounds), then log10 of that extent rounded to 1; an extent of 0 counts as 1.
std::array<double, 7> fit_key(const Vec3& lo, const Vec3& hi);

// "#RRGGBB" of a colour in 0..1: each component int(c * 255), truncated, kept within 0..255.
std::string tk_colour(double r, double g, double b);

// The colour scale over the view: its height for a surface h pixels high, and the width its label needs.
int bar_height(long long surface_height);
int bar_width(std::size_t label_chars);

// The modifier of a Tk event state: "ctrl" (Control), "shift", "alt" (0x8 under X11, 0x20000 on
// Windows) or "" in that order of precedence; Caps Lock, Num Lock and buttons count for nothing.
const char* tk_modifier(long long state);

// Where a label pinned at the projected point (x, y) goes on a W x H surface: false when the
// point is off the surface, else its bottom left corner 3 pixels right of and 2 above the point.
bool label_spot(double x, double y, double W, double H, long long& px, long long& py);

}  // namespace kx::gpuside
