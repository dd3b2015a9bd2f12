// The start-up content: who made the program, the usage tips, the opening lines that roll on
// the loading screen and the rows of the credits. Texts are kept in English and translated
// where they are shown.
#include "splash.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::splash {

namespace {

// Keeps the start-up texts as constant C++ arrays and publishes them as Python objects on the
// module. add_tables turns the tips and opening lines into lists of strings and the credits into a
// list of (kind, text) pairs. Splash and CreditsRoll read these module attributes when they run
// and pass the texts through tr at that point, so the lists themselves stay untranslated.
constexpr const char* AUTHOR = "the Kelmora team and contributors";

// Splash picks one at random. It is wrapped to 330 pixels and starts at y = 348 in a window 400
// high, which leaves 52 pixels for all its lines, so a new tip has to be short enough in every
// language.
const char* const TIPS[] = {
    N_("Double-click an example in the Analysis step to open it with its mesh ready."),
    N_("Ctrl+I imports a STEP, IGES, BREP or STL part."),
    N_("Scroll over the view to zoom, drag with the middle button to pan, and double-click to fit."),
    N_("Over a 3D view, press I, X, Y or Z for an isometric view or a view along an axis."),
    N_("In the Loads and supports step, click a face in the view to select it."),
    N_("Ctrl+Z undoes the last change and Ctrl+Y redoes it."),
    N_("Change units at any time in Preferences: the model itself is always kept in SI."),
    N_("Quadratic elements (tri6, quad9, tet10) give much better stresses for the same number of nodes."),
    N_("Mapped and swept meshes make well-shaped hexahedra; free hexahedra are split tetrahedra."),
    N_("The mesh quality report flags cells below 0.2: refine near them or change the method."),
    N_("Name faces of an imported part from the list in the Geometry step; no new mesh is needed."),
    N_("In the Results step, arrows show displacement, flow or principal stress directions."),
    N_("Moving particles show how a 2D flow travels; press P over the view to pause them."),
    N_("Save geometries as .kxgeo files: imported CAD parts are embedded, so one file carries everything."),
    N_("The Python tab at the bottom shares the model: try mesh.n_cells or result['values']."),
    N_("Stop keeps the partial CFD solution, so you can look at it before running further."),
    N_("Export results to VTK and open them in ParaView for slices and animations."),
    N_("Press F1 for every mouse and keyboard shortcut."),
    N_("Every example says which reference value it is checked against."),
    N_("Local mesh controls refine chosen faces, edges or points, or fix the number of elements on an edge."),
};

// Shown in this order, 650 ms each, then again from the first: five lines take 3.25 s. At least
// one must remain, because _roll divides by their number.
const char* const OPENING[] = {
    N_("Solvers written in C++"),
    N_("Finite elements for structures and heat"),
    N_("Finite volumes for fluid flow"),
    N_("Meshing and CAD reading by Gmsh and OpenCASCADE"),
    N_("Plots by Matplotlib, numbers by NumPy"),
};

// One row of the credits. kind has to match an entry of STYLES in credits.cpp; a wrong one is not
// noticed here but only when the credits window lays out its rows.
struct Row {
  const char* kind;
  const char* text;  // nullptr: AUTHOR
};

// The repository declares no licence, so the credits carry no licence rows.
const Row CREDITS[] = {
    {"title", "Kelmora"},
    {"text", N_("Structural, thermal and fluid simulation")},
    {"gap", ""},
    {"head", N_("Created by")},
    {"name", nullptr},
    {"gap", ""},
    {"head", N_("Built clean-room from the published literature")},
    {"text", N_("No code, manuals or file formats of commercial packages were used")},
    {"gap", ""},
    {"head", N_("Methods after")},
    {"text", "Pressure-velocity coupling (SIMPLE), momentum interpolation on colocated grids (interpolation)"},
    {"text", "Consistent pressure correction (SIMPLEC), two-equation shear-stress transport (k-omega SST)"},
    {"text", "Elements with added incompatible modes (incompatible modes), the Newmark method (time integration)"},
    {"text", "Subspace iteration for eigenproblems (subspace iteration), return mapping (plasticity)"},
    {"text", "Preconditioned Krylov solvers and algebraic multigrid (linear solvers and multigrid)"},
    {"gap", ""},
    {"head", N_("Benchmarks")},
    {"text", "The lid-driven cavity; the differentially heated square cavity"},
    {"text", "Laminar flow around a cylinder; the backward-facing step"},
    {"text", "The cantilever under end load; the stress factor of 3 at a hole in a plate; Hertzian contact (contact)"},
    {"gap", ""},
    {"head", N_("Built with")},
    {"text", "C++, CMake and Ninja"},
    {"text", "Python, NumPy, Matplotlib and Tcl/Tk"},
    {"text", N_("the Gmsh mesh generator")},
    {"text", N_("the OpenCASCADE geometry kernel")},
    {"gap", ""},
    {"head", N_("Languages")},
    {"text", "English (UK), Français, Deutsch, Español, Italiano, Português"},
    {"text", "हिन्दी, ಕನ್ನಡ, 简体中文, 日本語"},
    {"text", N_("First translations; corrections from native speakers are welcome")},
    {"gap", ""},
    {"text", N_("Thank you for using Kelmora")},
};

// Taking the table by reference keeps its array type and with it the length that the loop needs.
// Each entry must be a real string, as nothing here replaces a null pointer.
Obj str_list(const auto& table) {
  Obj out = list();
  for (const char* t : table) append(out, str(t));
  return out;
}

}  // namespace

void add_tables(Module& m) {
  // Published on its own because the loading screen puts it into its "Created by {name}" line.
  m.add("AUTHOR", AUTHOR);
  m.add_obj("TIPS", str_list(TIPS));
  m.add_obj("OPENING", str_list(OPENING));
  Obj credits = list();
  // A null text becomes AUTHOR, so the name row turns into ("name", "the Kelmora team and
  // contributors"). The test is for null and not for empty, so a gap row keeps its empty text.
  // _layout unpacks exactly two values from each row, and a further field would have to be added
  // there too. The name is copied in at this point, so setting the module's AUTHOR later does not
  // change the credits.
  for (const Row& r : CREDITS) append(credits, tuple({str(r.kind), str(r.text ? r.text : AUTHOR)}));
  m.add_obj("CREDITS", credits);
}

}  // namespace kx::splash
