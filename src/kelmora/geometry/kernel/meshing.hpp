// The meshing side of a recorded geometry in plain C++: the script lines that follow the
// recorded statements (regions, boundary sets, size fields, layers, divisions, element
// options, output), judging what a Gmsh run printed, the probe that measures a CAD part,
// and regrouping boundary elements of an MSH 2.2 file into named physical groups.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geo_text.hpp"

namespace kx::geometry {

// ---- the script of one meshing request ----------------------------------------------------

struct FaceName {
  std::string name;
  std::vector<long long> faces;  // Gmsh entity numbers, ascending, distinct
};
struct BoxName {
  std::string name;
  std::vector<std::string> boxes;  // "xmin, ymin, zmin, xmax, ymax, zmax" texts
  bool required = true;
};
struct Refinement {  // fine size near a named boundary, growing to h over distance
  std::string name;
  double size = 0;
  double distance = 0;
};
struct LocalSize {
  std::string kind;  // "faces", "edges" or "points"
  std::vector<long long> tags;
  double size = 0;
  double distance = 0;  // 0: three times the size
};
struct SizeBox {
  Box box{};
  double size = 0;
};
struct Layer {
  std::string name;
  double first = 0, thickness = 0, ratio = 0;
};
struct Division {
  std::vector<long long> curves;
  long long n = 1;
  double progression = 1;
};

struct ScriptRequest {
  int dim = 2;
  bool coherence = false;          // "Coherence;" after the recorded statements
  bool modeller_faces = true;      // the faces are the modeller's, which Gmsh measures (no STL)
  std::vector<FaceName> faces;     // names given by entity numbers, in the order made
  std::vector<BoxName> names;      // names given by boxes, in the order made
  bool separate_faces = false;
  bool entity_sets = false;
  std::string h;                   // the size Gmsh aims for, in its own text form
  double scale = 1.0;              // h / size: 2 when every element is subdivided later
  std::optional<double> min_size;  // smallest size as requested (unscaled)
  std::optional<long long> curvature;
  std::vector<Refinement> refine;  // sizes as requested (unscaled)
  std::vector<LocalSize> local;
  std::vector<SizeBox> boxes;
  std::vector<Layer> layers;
  std::vector<Division> divisions;
  std::vector<std::string> options;  // element option statements
  bool optimise = true;
  bool tetrahedra = false;         // tet4 or tet10
};

// The lines that follow the recorded statements, in order.
std::vector<std::string> mesh_script_lines(const ScriptRequest& r);

// The number of nodes and the progression written for a division request.
std::pair<long long, double> division_along_curve(long long n, double progression, bool subdivided);

// ---- what a run printed -------------------------------------------------------------------

// The lines of a text, split at every line break the interpreter knows (LF, CR LF, CR,
// VT, FF, FS, GS, RS, NEL, LS, PS).
std::vector<std::string> split_lines(std::string_view text);

inline constexpr std::string_view kNoteMark = "KELMORA note:";
// The text after the first note mark of every line that has one, stripped, in order.
std::vector<std::string> note_lines(std::string_view log);
// The lines that contain "Error", each once, in order of appearance. Occurrences of the
// words in `echoed` (paths of the programs run, which Gmsh repeats in its own output) and
// Gmsh's information lines do not count: a program kept in a folder named "Errors" does
// not fail every run.
std::vector<std::string> error_lines(std::string_view log, const std::vector<std::string>& echoed);
// Whether an error text (what follows "Error" and its colon) is Gmsh's own echo of a failed
// statement: the kernel's exception, the script file and line, "Could not compute ...".
// Such texts say nothing a user can act on once the script's own message has said why.
bool gmsh_echo(std::string_view text);
// The error lines ("Error   : text") without Gmsh's echoes when any other line is left; all
// of them otherwise.
std::vector<std::string> without_echoes(const std::vector<std::string>& lines);
// The last n lines of the log, joined by LF.
std::string last_lines(std::string_view log, size_t n);
// What a run that printed nothing says of its end: "gmsh was ended by signal 9" for a
// negative exit code (a signal), else "gmsh ended with exit status N and printed nothing".
std::string silent_end(long long returncode);

// ---- CAD part information -------------------------------------------------------------------

// The probe script: the factory line, the recorded statements and the lines that print
// "KEL counts" and one "KEL box" per volume (or per surface when there is none), and the
// modeller's volume of each volume ("KEL mass").
std::string cad_probe_script(const std::vector<std::string>& statements);

struct CadReport {
  bool counted = false;
  long long volumes = 0, surfaces = 0, curves = 0;
  std::vector<Box> boxes;
  double volume = 0;  // the modeller's volume of all volumes, in the unit of the file
};
// Reads the probe's lines from the log. Throws std::invalid_argument for a number that
// does not read as one.
CadReport read_cad_report(std::string_view log);

// Gmsh's boxes of B-spline faces are loose (a screw's is three times its width): the part's
// true box is measured on a coarse mesh of its faces, whose nodes lie on them. The script
// meshes the faces (of its solids only, where it has solids) with elements of `size`, saves
// them to "faces.msh" (MSH 4.1 text) and prints one "KEL face <tag> <box>" per face first.
std::string cad_extent_script(const std::vector<std::string>& statements, double size);
// The box of the faces' triangles in that file, widened by Gmsh's box of every face that
// has none (a face Gmsh failed to mesh); nothing when no face has triangles. Throws
// std::invalid_argument for text that is no MSH 4.1 file of this shape.
std::optional<Box> faces_extent(std::string_view msh, std::string_view log);

// ---- regrouping an MSH 2.2 file -------------------------------------------------------------

struct MshPieces {
  std::string head;      // before "$PhysicalNames"
  std::string names;     // the physical-name block
  std::string middle;    // between "$EndPhysicalNames" and "$Elements"
  std::string elements;  // the element block
  std::string tail;      // after "$EndElements"
  size_t names_line = 0;     // the line number (1-based) of the physical-name block's first line
  size_t elements_line = 0;  // ... and of the element block's
};
// CR LF and lone CR become LF, as text files are read.
std::string normalise_line_ends(std::string_view text);
// The five pieces of a text whose line ends are LF; nullopt when a marker is missing.
std::optional<MshPieces> split_msh(const std::string& text);

struct Regrouped {
  std::string text;                // the new file, line ends LF
  std::vector<std::string> names;  // physical groups left, ascending tag
};
using Groups = std::vector<std::pair<std::string, std::vector<long long>>>;
// Moves the boundary elements of the listed entities (absolute numbers) into the named
// groups of dimension dim - 1. A new group takes a tag above every tag the names list and
// every tag an element carries. Throws std::invalid_argument for entities that no boundary
// element lies on, and ("line N: why") for lines that do not read, element types and tags
// beyond 32 bits and an element count that differs from the element lines.
Regrouped regroup(const MshPieces& pieces, const Groups& groups, int dim);

}  // namespace kx::geometry
