// Statement texts of the Gmsh geometry language (OpenCASCADE kernel) that a recorded
// geometry is made of. Pure text building on plain values: the bindings convert the
// caller's objects, keep the recorded state and call these.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sections.hpp"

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

// ---- loops ------------------------------------------------------------------------------
// Every loop of every script is written by these. Gmsh 4.8.4 runs a For ... EndFor loop
// written on one line only once (its first pass), silently; the head, each statement of
// the body and EndFor on lines of their own run every pass on every version. A statement
// of the body may itself span lines (an inner loop): each of its lines is indented.

// "For <index> In {<range>}", the body, "EndFor", on lines of their own.
std::string loop(std::string_view index, std::string_view range, const std::vector<std::string>& body);
// The loop of index over the positions of the list: range "0:#<list>[]-1".
std::string loop_over(std::string_view index, std::string_view list, const std::vector<std::string>& body);
// The lines of text, each moved in by two blanks (the body of an If block).
std::string indented(const std::string& text);

// ---- text from callers ----------------------------------------------------------------------
// No text given by a caller ever reaches Gmsh's lexer as script. Gmsh skips a false
// If ... EndIf block, and a loop that runs no time, by searching for the words If, Else,
// EndIf, For and EndFor and for comments ("//", "/*"), inside strings too: a feature named
// "a EndIf SystemCall ..." would end the skip and run the rest of its name as statements,
// and a name holding "//" or "If" would swallow the EndIf ("Unexpected end of file").
// So a message of the script names a caller's text (a feature, a file) only by its number,
// and the text is put back into what Gmsh printed by `readable`, outside the script.

// The caller texts one geometry's messages refer to, numbered from 1 in order.
using Labels = std::vector<std::string>;
// The mark of label n in a message: "<label n>".
std::string label_mark(long long n);

// What a script message may say for a caller's text: the text itself when it is one of the
// system's own words for an operation ("shell", "fillet", "chamfer", "sweep", "loft"), otherwise the mark of
// its number ("<label 3>"), the text being added to labels when it is not there yet. Only
// this function makes a Said: the builders of messages take nothing else.
class Said {
 public:
  const std::string& text() const { return text_; }

 private:
  explicit Said(std::string text) : text_(std::move(text)) {}
  friend Said say(Labels& labels, std::string_view text);
  std::string text_;
};
Said say(Labels& labels, std::string_view text);
// printed with each mark of a label in labels replaced by that label's text; marks of
// numbers labels does not hold, and all other text, are left as they are.
std::string readable(std::string_view printed, const Labels& labels);

// The script's own refusal when condition holds: 'If (<condition>) Error("<message>"); Exit;
// EndIf'. Gmsh 4.8.4 logs Error() and goes on with the script, and meshes whatever is left
// of a part whose fillet found no edge (a minute on the flange example); Exit ends the run
// there with exit status 1 (through the API, open() raises the message). The message is
// the system's own text, naming callers' texts only as a Said does.
std::string refusal(std::string_view condition, std::string_view message);

// Boundary names: letters, digits and underscores only, of any script (name_problem below),
// written once, as the string of a statement at the top level of the script, never inside a
// block that Gmsh may skip ("Else" or "EndIf" is a valid boundary name); every other
// statement refers to the k-th name of a script (from 1) by the variables below.
std::string boundary_list(size_t k);    // "n<k>", the list of its entities
std::string boundary_string(size_t k);  // "name<k>", the string variable holding the name
// 'name<k> = "<name>";'. Throws std::invalid_argument for a name that is no boundary name:
// empty, underscores only, or refused by name_problem.
std::string boundary_name_line(size_t k, std::string_view name);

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

// Gmsh 4.8 cannot mesh some curved faces that a boolean leaves with a short piece of edge
// at their seam ("The 1D mesh seems not to be forming a closed loop", "Impossible to mesh
// periodic surface"), whatever the meshing algorithm or sizes. The same model written as
// STEP and read back with small edges fixed meshes on every version, at about twice the
// time: the statements that do so, in the run's own folder, before the meshing options.
inline constexpr std::string_view kRereadHealed =
    "Save \"healed.step\"; Delete All; Geometry.OCCFixSmallEdges = 1; Merge \"healed.step\";";
// Whether Gmsh's error texts are those of such a face.
bool seam_failure(const std::vector<std::string>& errors);
// What follows the script's name on the command line of a run that only reads a part and
// prints its measures. Gmsh 4.8 cannot write B-spline faces into a ".geo_unrolled" file
// ("Skipping surface 6 in export", exit status 1, as for most real STEP parts), and "-0"
// writes one; "-parse_and_exit" runs the script and writes nothing, on every version.
inline constexpr std::string_view kReadOnlyRun = "-parse_and_exit";

// ---- entities made from nothing -----------------------------------------------------------

// "t = news; <statement with # replaced by (t)>; <var>[] = {t};" ("newv" unless dim is 2).
std::string new_entity_entry(bool surface, std::string_view var, std::string_view statement);
// "<Keyword># = {<numbers>}", the statement of a primitive.
std::string primitive(std::string_view keyword, const std::vector<double>& numbers);
// The statement of a round face (centre xc, yc in z = 0, radius r) as new_entity_entry takes
// it. Gmsh 4.8's Disk of two equal radii is an ellipse, and a solid made from it has a side
// face that only looks like a cylinder: a fillet or chamfer where it meets another face
// comes out as a row of B-spline patches that a later cut leaves with edges Gmsh cannot
// close ("Impossible to mesh periodic surface"), and that take a minute to mesh finely. A
// face bounded by a circle makes a true cylinder and a torus-shaped fillet.
std::string round_face(double xc, double yc, double r);
// A closed polygon of straight lines through the points, in z = 0, as one entry.
std::string polygon_entry(std::string_view var, const std::vector<std::array<double, 2>>& points);

// ---- combining and moving -------------------------------------------------------------------

std::string boolean_entry(std::string_view var, std::string_view op, std::string_view kind,
                          std::string_view object, std::string_view tool, bool keep_tool);
// Deletes every face of the model that bounds no volume, with the curves and points that
// only it uses: a sweep's profile left beside the solid made from it, or the face of any
// other operation that made no solid of it. A part built of solids draws, measures and
// meshes such a face as if it were material (a phantom pocket, a line across a section).
std::string loose_faces_delete();
// What one feature of a part did, measured by the modeller while the part is built: the
// lines before the feature's boolean keep the volumes of the part so far (`part`, empty for
// the first feature) and of the feature's tool; the line after it prints
// "KEL feature <feature> <copy> <tool> <before> <after> <margin>" with the volume of the
// result. margin: the share of the tool's volume that starts before its sketch plane (a
// hole's start beyond the face), which any tool removes when it goes the wrong way.
// known: the part is what the previous measure left, its volume taken from there.
std::string feature_measure_before(std::string_view part, std::string_view tool, bool known = false);
std::string feature_measure_after(std::string_view result, long long feature, long long copy, double margin);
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
std::string sweep_entry(std::string_view var, std::string_view profile, std::string_view wire, const Said& what);
// A guard that stops the script with the message where <var>[0] is no volume: the modeller
// could not make the solid the statement before it asked for.
std::string volume_made(std::string_view var, std::string_view message);
std::string loft_entry(std::string_view var, const std::vector<std::string>& wires, bool ruled);
// The loft through sections that match_sections changed: each is written afresh as points,
// curves and the wire <var>w<i>, the loft joins those, and the curves and points of the
// wires given (the lists <given>c[] and <given>p[] of each) that nothing else uses are
// deleted, so that no loose curve stays beside the solid.
std::string matched_loft_entry(std::string_view var, const std::vector<Section>& sections,
                               const std::vector<std::string>& given, bool ruled);
// The guard after a loft: Gmsh stops with the system's message when the solid OpenCASCADE
// made differs from the volume its sections span (loft_volume) by more than the share
// tolerance of it, as a twisted or self-crossing loft does.
std::string loft_check(std::string_view var, double volume, double tolerance, const Said& what);

// ---- shell, fillet, chamfer ---------------------------------------------------------------

// what: the caller's name of the operation, as a message may say it.
std::string shell_entry(std::string_view var, std::string_view solid, const std::vector<Box>& faces,
                        double offset, const Said& what);
std::string edges_in_boxes(std::string_view var, const std::vector<Box>& boxes, const Said& what);
std::string fillet_line(std::string_view var, std::string_view solid, double radius);
std::string chamfer_text(std::string_view var, std::string_view solid, const std::vector<Box>& boxes,
                         double distance, const Said& what);

// What an edge was when it was picked, so that it is found again after the part before it
// changed (a longer block, a moved hole). kind: a straight line, a closed curve or another
// curve. dir: the unit chord of a line or curve, the unit normal of a closed curve's plane
// (zero: unknown). sides: for each face the edge joins, the unit direction from the edge's
// centre of mass to the face's: across the edge for lines and curves, along the normal for
// closed curves (sides too short to tell are left out).
struct EdgeTraits {
  enum Kind { line = 0, closed = 1, curve = 2 };
  Kind kind = line;
  std::array<double, 3> dir{};
  std::vector<std::array<double, 3>> sides;
};
// The selection of edges `var`e[] on the solid: each edge with traits is one curve of the
// solid of the same kind, direction and sides: of those lying in its box the one whose own
// box fits it best, or, when none lies there, the one whose centre of mass is nearest the
// box's centre; an edge without traits is what its box holds. Gmsh stops with the message of
// edges_in_boxes when an edge has no curve, and with "several edges of the part fit edge <n>
// equally" when two curves fit it alike, so that an edit never adds or drops a rounded edge
// unsaid. tol: the length below which two points are one (metres).
std::string edges_found(std::string_view var, std::string_view solid, const std::vector<Box>& boxes,
                        const std::vector<std::optional<EdgeTraits>>& traits, double tol, const Said& what);
// Gmsh goes on after a fillet or chamfer that the kernel could not make, with an empty
// result: the guard that stops it there with the system's own message instead.
std::string rounded_check(std::string_view var, const Said& what, bool fillet);
// The chamfer of the edges selected by `selection` (edges_in_boxes or edges_found).
std::string chamfer_of(std::string_view var, std::string_view solid, std::string_view selection, double distance);

// ---- imports --------------------------------------------------------------------------------

struct CadImport {
  std::string var;
  std::string asset;      // bare file name the script reads ("part_1.step")
  bool step_like = false;
  bool iges = false;      // an IGES file (step_like too)
  bool heal = true;
  double factor = 1.0;    // scale applied after reading
  bool volumes = true;    // 3D geometry: volumes; 2D: surfaces
};
// file_name: the user's file name, as the message says it. STEP and IGES parts are read in
// metres by the reader itself (a Dilate would turn every face into a B-spline). Gmsh 4.8
// refuses to set that unit before a STEP or IGES reader has run in the process ("Could not
// set OpenCASCADE target unit 'M'", exit status 1, and the part read in millimetres): an
// IGES part is read once to start the reader, that read deleted, and read again in metres.
std::string cad_entry(const CadImport& c, const Said& file_name);
// A CAD import's entry without the reader's scaling (Geometry.OCCScaling, set before the read
// and back to 1 after it), and the factor of that scaling (1 when there is none). The part's
// measuring reads the part as its file holds it and scales the boxes it prints itself.
std::pair<std::string, double> unscaled_cad_entry(std::string_view entry);
// The script with the reader's repair of every imported part switched off, or nothing when
// no import in it repairs. Gmsh 4.8's repair (any of its healing options) leaves curved faces
// of some real parts with seams it cannot close when meshing ("Impossible to mesh periodic
// surface": the kernel's sample parts Ball, Pump_Nut and Top.brep), faces it meshes as read.
std::optional<std::string> unhealed_script(std::string_view script);
// "part_<n><ext>" for the n-th asset (".brep" for ".brp", the extension Gmsh reads BREP under).
std::string cad_asset_name(long long n, std::string_view lower_extension);
bool cad_step_like(std::string_view lower_extension);

inline constexpr std::string_view kStlAsset = "surface.stl";
inline constexpr const char* kStlRefusal =
    "an STL surface cannot be combined with other shapes; use STEP for that";
// The STL block: merged, classified by the feature angle (degrees) into faces and edges, and
// closed into a volume. Gmsh 4.8.4's classification for reparametrisation cuts large flat
// faces apart (a box of twelve triangles comes out with 8 faces and 14 edges), yet a surface
// of flat faces alone needs none; curved faces keep it (without it a sphere fails with
// "Invalid exterior boundary mesh for parametrization", and sizes from curvature are slow).
// A surface of several closed shells makes one volume per body: each body is the box of its
// outer shell followed by the boxes of the shells it holds as holes. The faces of a shell are
// those inside its box (with `margin`) that no smaller shell took; a shell that gets none
// stops the script with a message. One body or none: one volume of every face.
struct StlBody {
  std::vector<Box> shells;  // outer first
};
std::string stl_entry(double angle, bool remesh, bool flat, const std::vector<StlBody>& bodies = {},
                      double margin = 0.0);

// ---- boundary names -------------------------------------------------------------------------

enum class NameProblem { none, not_a_name, reserved, too_long };
// The longest boundary name: Gmsh 4.8 writes physical names of up to 128 bytes into its mesh
// files, cutting longer ones (two names alike in their first 128 would become one set, and a
// letter outside ASCII cut in two no text), and refuses strings of 1024 characters and more.
inline constexpr size_t kLongestBoundaryName = 128;
// The longest name boundary_name makes: room for a "_<k>" that keeps two apart.
inline constexpr size_t kLongestSafeName = 120;
// A character a boundary name keeps: a letter, a mark or a digit of any script (the Unicode
// classes L, M and N), besides "_". Gmsh takes names of any script as physical-group names
// (UTF-8, written into its mesh files as they are), never as script variables.
bool name_character(char32_t c);
// Unicode's simple lower-case form of c (c itself when it has none).
char32_t lower_case(char32_t c);
// The boundary name made from a typed one, the rule of the library and the window alike:
// every run of characters that are no name characters (blanks, punctuation, anything that is
// no UTF-8) becomes one "_", "_" at both ends goes, the rest is put in lower case and cut to
// kLongestSafeName bytes at a character's end; "shape" when nothing is left. A name typed in
// any script keeps its letters; a name of ASCII comes out as it always has.
std::string boundary_name(std::string_view utf8);
// The rule project files were written with before format 3: ASCII letters and digits only
// (every other letter was a "_"). An upgrade finds the names such a file holds by it.
std::string ascii_boundary_name(std::string_view utf8);
// name, or the first of name_2, name_3, ... that taken refuses: two names that the rule made
// alike stay apart.
std::string unique_name(const std::string& name, const std::function<bool(const std::string&)>& taken);
// Whether a name may stand in a script as it is: name characters and "_", at least one that
// is no "_", none of the set names the script makes itself, at most kLongestBoundaryName bytes.
NameProblem name_problem(std::string_view utf8);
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
