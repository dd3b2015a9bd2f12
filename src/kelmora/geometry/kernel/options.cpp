// How an element type, meshing method and mesher algorithm reach Gmsh and the mapping driver.
#include <algorithm>
#include <stdexcept>

#include "geo_text.hpp"

namespace kx::geometry {

// The number 0 of "auto" is no algorithm of its own: mesh_options reads it as no choice made, and
// then either writes no algorithm statement or puts in a default.
const std::vector<Algorithm> kAlgorithms2D = {{"auto", 0},    {"frontal_delaunay", 6}, {"delaunay", 5},
                                              {"meshadapt", 1}, {"frontal_quads", 8},    {"packing", 9}};
// "delaunay" is 5 in the plane table and 1 here, so a name has to be looked up in the table of its
// own dimension.
const std::vector<Algorithm> kAlgorithms3D = {{"auto", 0}, {"delaunay", 1}, {"frontal", 4}, {"hxt", 10}};

namespace {
[[noreturn]] void refuse(const std::string& message) { throw std::invalid_argument(message); }

// Sorting makes the message independent of the tables' order; the 3D table reads ['auto',
// 'delaunay', 'frontal', 'hxt'].
std::string algorithm_list(const std::vector<Algorithm>& table) {
  std::vector<std::string> names;
  for (const auto& a : table) names.emplace_back(a.name);
  std::sort(names.begin(), names.end());
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", '" : "'") + names[i] + "'";
  return out + "]";
}

std::string recombined(int algorithm, int recombination) {
  return "Mesh.RecombineAll = 1; Mesh.Algorithm = " + std::to_string(gmsh_algorithm_2d(algorithm)) +
         "; Mesh.RecombinationAlgorithm = " + std::to_string(recombination) + ";";
}

std::string surface_algorithm(int n) { return "Mesh.Algorithm = " + std::to_string(gmsh_algorithm_2d(n)) + ";"; }
}  // namespace

// Checks the algorithm name first, for every method, then lets the method decide which elements
// are allowed and which statements are written. A refused combination throws
// std::invalid_argument, so no half-filled options reach the caller.
MeshOptions mesh_options(int dim, bool swept, std::string_view element, std::string_view method,
                         std::string_view algorithm) {
  const auto& table = dim == 2 ? kAlgorithms2D : kAlgorithms3D;
  auto found = std::find_if(table.begin(), table.end(), [&](const Algorithm& a) { return algorithm == a.name; });
  if (found == table.end())
    refuse("algorithm must be one of " + algorithm_list(table) + " in " + std::to_string(dim) + "D");
  const int n = found->number;
  const bool quad = element == "quad4" || element == "quad9";
  const bool hexa = element == "hex8";

  MeshOptions o;
  if (method == "swept") {
    if (dim != 3 || !swept) refuse("the swept method needs a 3D extrusion made with extrude(..., layers=n)");
    if (element != "hex8" && element != "prism6")
      refuse("swept meshes are made of hexahedra (hex8) or prisms (prism6)");
    // Hexahedra take a fixed algorithm and recombination whatever algorithm was named.
    if (hexa) o.statements.push_back(recombined(8, 2));
    else o.statements.push_back(surface_algorithm(n == 0 ? 6 : n));
  } else if (method == "mapped") {
    if (dim == 3 && !hexa)
      refuse("mapped meshing in 3D makes hexahedra: choose hex8 (or the free method for tetrahedra)");
    if (element == "quad_dominant" || element == "prism6")
      refuse(std::string(element) + " is not available with the mapped method");
    // A mapped mesh gets its quadrilaterals through the recombine flag. subdivide_fallback holds
    // the value the free method would write as Mesh.SubdivisionAlgorithm: 1 for quadrilaterals, 2
    // for hexahedra.
    o.mapped = true;
    o.recombine = quad || hexa;
    if (quad) {
      o.statements.push_back(recombined(8, 1));
      o.subdivide_fallback = 1;
    } else if (hexa) {
      o.subdivide_fallback = 2;
    } else if (n != 0) {
      o.statements.push_back(surface_algorithm(n));
    }
  } else if (method == "free") {
    if (element == "prism6") refuse("prism6 needs the swept method");
    if (element == "quad_dominant") {
      // There is no subdivision here, so triangles that found no partner stay in the mesh and the
      // element size is not halved.
      o.statements.push_back(recombined(8, 1));
    } else if (quad) {
      // The subdivision splits what recombination left, triangles included, into quadrilaterals.
      // Each edge is halved by it, which doubled records so that the size asked of Gmsh can be
      // twice the size wanted.
      o.statements.push_back(recombined(n == 0 ? 8 : n, 1) + " Mesh.SubdivisionAlgorithm = 1;");
      o.doubled = true;
    } else {
      if (hexa) {
        o.statements.push_back("Mesh.SubdivisionAlgorithm = 2;");
        o.doubled = true;
      }
      if (n != 0)
        o.statements.push_back(dim == 2 ? surface_algorithm(n) : "Mesh.Algorithm3D = " + std::to_string(gmsh_algorithm_3d(n)) + ";");
    }
  } else {
    refuse("method must be one of ('free', 'mapped', 'swept')");
  }
  // This follows every method's own statements. With Incomplete at 0 a quadrilateral gets its
  // centre node, nine nodes and not eight, as quad9 needs.
  if (element == "tri6" || element == "quad9" || element == "tet10")
    o.statements.push_back("Mesh.ElementOrder = 2; Mesh.SecondOrderIncomplete = 0;");
  return o;
}

}  // namespace kx::geometry
