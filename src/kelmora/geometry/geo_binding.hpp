// Shared pieces of the kelmora.geometry bindings: the recording protocol on a Geometry
// object (its state lives in ordinary instance attributes, which the sketch, part-file and
// drawing modules read and extend too) and the registration of each group of methods.
#pragma once

#include <string>
#include <vector>

#include "geo_text.hpp"
#include "kx_py.hpp"

namespace kx::geometry::bind {

using namespace kx::py;

// ---- values -------------------------------------------------------------------------------

// float(x), and the numbers of an iterable each converted with float(). A value that is
// not finite is a ValueError: Gmsh would only fail on its text (nan, inf) much later,
// without naming the feature.
double number(const Obj& x);
std::vector<double> numbers(const Obj& iterable);
// float(x) > 0 and float(x) < 0: a value that is no number fails in the float conversion, as
// every number the geometry reads does (NaN is neither).
bool positive(const Obj& x);
bool negative(const Obj& x);
// int(x) as the interpreter converts it.
long long to_int(const Obj& x);
// The Gmsh entity numbers of an iterable: int() of each, absolute, distinct, ascending.
std::vector<long long> entity_numbers(const Obj& tags);
// A box of exactly six numbers; otherwise ValueError with the message given.
Box six_numbers(const Obj& box, const std::string& message);
// The items of x unpacked into exactly n names, failing as the interpreter's unpacking does.
std::vector<Obj> unpack(const Obj& x, size_t n);

// ---- the recording protocol ---------------------------------------------------------------

Obj shape(const Args& a, const std::string& var, const Obj& dim);  // Shape(var, dim)
std::string take_var(const Obj& self);                            // _var()
std::string kind(const Obj& dim);                                 // _kind(dim)
void need(const Obj& self, const Obj& dim, const std::string& what);  // _need(dim, what)
void need(const Obj& self, int dim, const std::string& what);
void no_stl(const Obj& self);                                     // _no_stl()
// _new(dim, statement): "#" in the statement stands for the new entity's tag.
Obj record_new(const Args& a, const Obj& self, const Obj& dim, const std::string& statement);
void append_entry(const Obj& self, const std::string& entry);     // _lines.append(entry)
void count_shape(const Obj& self);                                // _n_shapes += 1
// What a script message of this geometry may say for a caller's text (its _labels grow).
Said said(const Obj& self, const std::string& text);
// What Gmsh printed for a script of this geometry, with the caller texts put back.
std::string readable(const Obj& self, std::string_view printed);

// ---- registration, in the order the class defines its operations --------------------------

// An STL file's surface as it is imported and measured: its triangles read and multiplied by
// factor, without those that bound nothing (two corners on one point), and the place in the
// file of each triangle kept (empty when all are; all are when none would be left). Raises
// ValueError naming the file when it holds no triangle, and read_stl's errors.
struct StlSurface {
  Obj triangles;
  std::vector<size_t> kept;
  size_t in_file(size_t t) const { return kept.empty() ? t : kept[t]; }
};
StlSurface read_stl_surface(const Obj& path, double factor);

void def_core(Class& c);        // __init__, _var, _kind, _new, _need, _no_stl, _f
void def_planar(Class& c);      // rectangle, disk, polygon
void def_solids(Class& c);      // box, cylinder, cone, sphere, torus
void def_sweeps(Class& c);      // extrude, revolve, sweep, loft
void def_shell(Class& c);       // shell
void def_profiles(Class& c);    // profile_rectangle, profile_disk
void def_imports(Class& c);     // import_cad, import_stl
void def_booleans(Class& c);    // _boolean, cut, fuse, intersect
void def_transforms(Class& c);  // translate, rotate, scale, mirror
void def_edges(Class& c);       // _edges_in_boxes, fillet, chamfer
void def_names(Class& c);       // conformal, _check_name, name_boundary, name_faces
void def_controls(Class& c);    // local_size, edge_divisions, boundary_layer
void def_options(Class& c);     // _options

// The meshing layer: writing the whole script, running gmsh and reading the mesh back.
void def_meshing(Class& c);          // script, _script, save_geo, _write_assets, mesh
void def_meshing_functions(Module& m);  // find_gmsh, gmsh_command, regroup_msh, cad_info, ...

// ---- pieces of the meshing layer, one file each -------------------------------------------

Obj mesh_script(Args& a);    // Geometry._script
Obj find_gmsh(Args& a);
Obj is_python_script(Args& a);
Obj gmsh_command(Args& a);
Obj gmsh_api_available(Args& a);
Obj run_command(Args& a);    // geometry.run_command
Obj stop_on(Args& a);        // geometry.stop_on
Obj regroup_msh(Args& a);
Obj cad_info(Args& a);

// Removes a folder and everything in it, ignoring every error of the removal; a Python
// exception pending when it is called stays pending (call it while unwinding).
void remove_tree_quietly(const Obj& folder);
// Writes text to path as the interpreter writes a text file in the platform's default
// encoding, replacing the file.
void write_text_file(const Obj& path, const Obj& text);
// The texts of a run's standard output and standard error, one after the other.
std::string run_log(const Obj& run);

}  // namespace kx::geometry::bind
