// Statement texts of the Gmsh geometry language (OpenCASCADE kernel) that a recorded
// geometry is made of. Pure text building on plain values: the bindings convert the
// caller's objects, keep the recorded state and call these.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::geometry {

using Box = std::array<double, 6>;  // xmin, ymin, zmin, xmax, ymax, zmax

// Stands for an unbounded side of a selection box.
inline constexpr double kBig = 1e100;

// ---- numbers and texts ------------------------------------------------------------------

// One number as statements carry it: the shortest round-trip text ("2.0", "1e-05").
std::string num(double x);
// Numbers joined by ", ".
std::string nums(const std::vector<double>& values);
// Lines joined by the separator (LF unless given), nothing after the last.
std::string join_lines(const std::vector<std::string>& lines, std::string_view separator = "\n");
// The first statement of every script and the tolerance statement ("%g" of the tolerance).
inline constexpr std::string_view kFactoryLine = "SetFactory(\"OpenCASCADE\");";
std::string tolerance_line(double tolerance);

// Caller text (a feature or file name) made safe inside a quoted Error("...") message of
// the script: a double quote becomes a single quote, a backslash a slash, every line
// break or other control character a blank, and "%" is doubled (Gmsh reads the message
// as a printf format). Nothing in the text can end the string or add statements.
std::string message_text(std::string_view text);

// ---- forms that differ between Gmsh versions ----------------------------------------------
// Gmsh 4.8 knows "newll" but not "newcl" for a new curve-loop tag; newer versions know both.
inline constexpr std::string_view kNewCurveLoop = "newll";
// The 2D algorithm number written into a script. Gmsh 4.8 crashes on algorithm 8
// (frontal-Delaunay for quadrilaterals); frontal-Delaunay (6) followed by recombination
// makes the same all-quadrilateral meshes on every version.
int gmsh_algorithm_2d(int number);
// The 3D algorithm number written into a script. The frontal 3D mesher (4) needs Netgen,
// which Debian's Gmsh lacks ("Frontal algorithm requires Netgen", no elements): Delaunay
// (1) stands in for it.
int gmsh_algorithm_3d(int number);
// The option of a Distance field that sets how many points sample each curve. Gmsh 4.8
// knows only "NumPointsPerCurve" ("Sampling" is an unknown option there); later versions
// call it "Sampling" and still take the old name.
inline constexpr std::string_view kDistanceSampling = "NumPointsPerCurve";
// Shape optimisation of tetrahedra. Netgen's optimiser is an optional part of a Gmsh build
// (Debian's lacks it: "Mesh.OptimizeNetgen = 1" stops the run with exit status 1), so only
// Gmsh's own optimiser, present in every build, is asked for.
inline constexpr std::string_view kOptimiseTetrahedra = "Mesh.Optimize = 1;";

// ---- entities made from nothing -----------------------------------------------------------

// "t = news; <statement with # replaced by (t)>; <var>[] = {t};" ("newv" unless dim is 2).
std::string new_entity_entry(bool surface, std::string_view var, std::string_view statement);
// "<Keyword># = {<numbers>}", the statement of a primitive.
std::string primitive(std::string_view keyword, const std::vector<double>& numbers);
// A closed polygon of straight lines through the points, in z = 0, as one entry.
std::string polygon_entry(std::string_view var, const std::vector<std::array<double, 2>>& points);

// ---- combining and moving -------------------------------------------------------------------

std::string boolean_entry(std::string_view var, std::string_view op, std::string_view kind,
                          std::string_view object, std::string_view tool, bool keep_tool);
// A transformation of a shape in place, or of a duplicate assigned to copy_var.
std::string transform_entry(std::string_view head, std::string_view kind, std::string_view shape,
                            std::optional<std::string_view> copy_var);

// ---- solids from profiles -----------------------------------------------------------------

std::string extrude_entry(std::string_view var, std::string_view profile,
                          const std::vector<double>& vector, std::optional<long long> layers);
std::string revolve_entry(std::string_view var, std::string_view profile,
                          const std::vector<double>& point, const std::vector<double>& axis,
                          double angle);
// True for a turn of plus or minus 2 pi; the profile is then removed after revolving.
bool full_turn(double angle);
std::string revolve_delete(std::string_view profile);
std::string sweep_entry(std::string_view var, std::string_view profile, std::string_view wire);
std::string loft_entry(std::string_view var, const std::vector<std::string>& wires, bool ruled);

// ---- shell, fillet, chamfer ---------------------------------------------------------------

// what: the caller's name of the operation, written as message_text.
std::string shell_entry(std::string_view var, std::string_view solid, const std::vector<Box>& faces,
                        double offset, std::string_view what);
std::string edges_in_boxes(std::string_view var, const std::vector<Box>& boxes, std::string_view what);
std::string fillet_line(std::string_view var, std::string_view solid, double radius);
std::string chamfer_text(std::string_view var, std::string_view solid, const std::vector<Box>& boxes,
                         double distance, std::string_view what);

// ---- imports --------------------------------------------------------------------------------

struct CadImport {
  std::string var;
  std::string asset;      // bare file name the script reads ("part_1.step")
  std::string file_name;  // the user's file name, for the message
  bool step_like = false;
  bool heal = true;
  double factor = 1.0;    // scale applied after reading
  bool volumes = true;    // 3D geometry: volumes; 2D: surfaces
};
std::string cad_entry(const CadImport& c);
// "part_<n><ext>" for the n-th asset.
std::string cad_asset_name(long long n, std::string_view lower_extension);
bool cad_step_like(std::string_view lower_extension);

inline constexpr std::string_view kStlAsset = "surface.stl";
inline constexpr const char* kStlRefusal =
    "an STL surface cannot be combined with other shapes; use STEP for that";
std::string stl_entry(double angle, bool remesh);

// ---- boundary names -------------------------------------------------------------------------

enum class NameProblem { none, not_a_name, not_ascii, reserved };
// Gmsh takes boundary names as parts of script variables and as physical-group names:
// ASCII letters, digits and underscores, at least one that is no underscore, and none of
// the set names the script makes itself. any_script_ok tells whether the name passes the
// rule with letters and digits of any script (decided by the caller, who knows Unicode).
NameProblem name_problem(std::string_view utf8, bool any_script_ok);
std::string name_message(NameProblem problem, std::string_view name);

// ---- mesh options ---------------------------------------------------------------------------

struct MeshOptions {
  std::vector<std::string> statements;
  bool doubled = false;       // Gmsh aims at twice the size (every cell is subdivided later)
  bool mapped = false;
  bool recombine = false;
  int subdivide_fallback = 0; // 0: absent
};
// Throws std::invalid_argument with the user's message for a request that does not fit.
MeshOptions mesh_options(int dim, bool swept, std::string_view element, std::string_view method,
                         std::string_view algorithm);

struct Algorithm {
  const char* name;
  int number;
};
extern const std::vector<Algorithm> kAlgorithms2D;
extern const std::vector<Algorithm> kAlgorithms3D;

}  // namespace kx::geometry
