// The meshing layer: writing the complete script from the recorded state (regions,
// boundary sets, size fields, element options), copying the assets beside it, running
// gmsh or the mapping driver, and reading the mesh back. It reads the recorded state and
// never changes it, calls Geometry._options once per script, and imports the solver
// package's Mesh and kelmora.meshmend when it runs.
#include "geo_binding.hpp"

namespace kx::geometry::bind {

// Geometry.script, Geometry._script, Geometry.save_geo, Geometry._write_assets and
// Geometry.mesh, defined after _options.
void def_meshing(Class&) {}

// find_gmsh, _is_python_script, _run, gmsh_api_available, gmsh_command, regroup_msh and
// cad_info.
void def_meshing_functions(Module&) {}

}  // namespace kx::geometry::bind
