// Finite-volume view of a mesh: cells as control volumes, the faces between them and the
// boundary faces sorted into the mesh's facet sets (patches). Plain C++; no global state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mesh.hpp"

namespace kx::flow {

using Index = kx::mesh::Index;
// The numbers of cells, faces and nodes the finite-volume mesh stores (half the room of
// Index in its largest tables); build_fv_mesh refuses a mesh whose counts do not fit.
using Id = std::int32_t;

// Local corner lists of the faces of a cell (edges in 2D), outward by the right-hand rule;
// std::invalid_argument for a cell type that has no faces here.
const std::vector<std::vector<int>>& cell_face_corners(kx::mesh::Type t);

struct FvMesh {
  int dim = 2;
  Index n_cells = 0;
  Index n_internal = 0;  // faces 0 .. n_internal-1 have two cells, the rest are boundary faces
  Index n_faces = 0;
  std::vector<double> cc;   // cell centroids, 3 per cell
  std::vector<double> vol;  // cell volumes (areas per metre of depth in 2D)
  std::vector<Id> owner, neighbour;  // neighbour only for internal faces
  std::vector<double> sf;   // face area vectors, 3 per face, pointing out of the owner
  std::vector<double> xf;   // face centres
  std::vector<double> area; // |sf|
  // Boundary faces: patch of each (index into patch_names; the last patch, when unnamed,
  // holds boundary faces that are in no facet set), and the corner nodes of each.
  std::vector<int> patch;             // per boundary face (face - n_internal)
  std::vector<std::string> patch_names;
  bool has_unnamed = false;           // the last entry of patch_names is "" (unnamed walls)
  std::vector<std::vector<Id>> patch_faces;  // face numbers of each patch
  std::vector<Id> bnodes_start, bnodes;      // corner nodes of each boundary face (CSR)
  std::vector<double> nodes;                    // node coordinates, 3 per node
  // Faces of each cell (CSR).
  std::vector<Id> cell_start, cell_faces;
  // Where the cells were numbered anew for the solver's passes (build_fv_mesh's `local`), the
  // mesh's number of each cell; empty where they keep the mesh's numbers.
  std::vector<Id> order;
  Index folded = 0;  // cells whose volume came out non-positive (kept with their absolute size)
  Index overlapping = 0;  // cells on a face whose two cells lie on one side of it (folded)
  const double* c(Index i) const { return cc.data() + 3 * i; }
  const double* s(Index f) const { return sf.data() + 3 * f; }
  const double* x(Index f) const { return xf.data() + 3 * f; }
};

// Builds the finite-volume mesh; std::invalid_argument when the mesh has no cells, a face is
// shared by more than two cells, or it is too large for Id (check_fv_size). With `local`, a
// large 3D mesh of one cell type whose cells are numbered in no order of place (Gmsh's
// tetrahedra: a face's two cells lie thousands of numbers apart) has them numbered along a
// space-filling curve (`order` keeps the mesh's numbers), so that a pass over the cells finds
// their neighbours' values near their own in memory.
FvMesh build_fv_mesh(const kx::mesh::Mesh& m, bool local = false);

// The order build_fv_mesh's `local` numbers the cells in (the mesh's number of each, in turn),
// or nothing where their own order serves.
std::vector<Id> local_order(const kx::mesh::Mesh& m);

// std::invalid_argument naming the count when a mesh of these many nodes, cells and faces
// of cells (each cell's faces counted) cannot be numbered by Id.
void check_fv_size(long long nodes, long long cells, long long cell_faces);

}  // namespace kx::flow
