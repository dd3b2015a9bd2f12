// The tutorial catalogue: seven tutorials, each ending at one worked example (its answer
// key). A step names the main window's workflow step, says what to do there, and carries
// the actions that "Do this step for me" performs. The table is built once when the module
// loads; the example builders are stored, never called here.
#include <cstddef>
#include <initializer_list>

#include "tutorials.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::tutorials {
namespace {

// A cutting plane shown with a result. The fields go one to one into the "section" dictionary that
// actions_of builds, so a field added here has to be copied there as well.
struct Section {
  bool on;
  const char* axis;
  // The plane's position along the axis, as a plain number in metres with no unit text. The heat
  // sink's text says {0.02 m} and its section holds 0.02.
  double value;
  bool flat, arrows;
};

// One step; the actions are written in the fixed order new, copy, features, no_tunnel,
// mesh, solve, open_drawing, view, which is the order of every step of the table.
struct Step {
  // The workflow step this entry belongs to. It does not identify the entry within a tutorial: the
  // flange has four "geometry" entries in a row and the bracket six. The entries are taken in
  // table order, which also differs between tutorials, as the cylinder sets its fluid before
  // meshing and the plate meshes before choosing its material.
  const char* step;
  const char* title;
  // Title and text stay in English here and are only marked for translation. Lengths in braces,
  // such as {10 mm}, are passed on exactly as written, since nothing in this table or its loader
  // expands them. They belong to the text, so a catalogue entry keyed on the old wording no longer
  // matches once a number or unit inside the braces is edited.
  const char* text;
  // Null means that the step starts no new analysis, and new_dim is then ignored. Where it is set,
  // new_dim repeats the dim of the enclosing tutorial, so the two have to be changed together.
  const char* new_analysis = nullptr;
  int new_dim = 0;
  // An initializer_list refers to its elements without owning them. The lists here live as long as
  // the table because they are written inside the initializer of a namespace-scope array. A Step
  // filled by assigning a braced list to this member would be left pointing at an array that is
  // already gone.
  std::initializer_list<const char*> copy = {};
  // A running total of the features present after the step, not the number it adds. The bracket
  // goes 1, 2, 3, 4 and then 6, because its hole step makes two hole tools at once. Zero means
  // that no count is given, so a step cannot ask for a count of zero. The flange's last geometry
  // step leaves it out and carries only the copied geometry.
  int features = 0;
  // Each flag is passed on only when true. no_tunnel belongs to the step that draws the bare body
  // in the two tunnel tutorials; the KelTunnel step that follows copies "geometry" again without
  // the flag, together with "bcs".
  bool no_tunnel = false, mesh = false, solve = false, open_drawing = false;
  // The result field to show. It also gates the section below: with a null field no "view" action
  // is made and a section set on its own would be dropped.
  const char* view_field = nullptr;
  // Points to one of the named constants below instead of holding a copy. The object pointed to
  // must outlive the table, which is why the sections are namespace-scope constants; null means
  // that the whole model is shown.
  const Section* section = nullptr;
};

// One record of TUTORIALS before it becomes a Python dictionary. It holds plain pointers and
// literals only, so the table needs no interpreter, and Python objects are made later, in
// add_catalogue.
struct Tutorial {
  const char* id;
  // Together with category this is what tutorials_for matches on, by exact equality. A category
  // spelled differently from the caller's would leave the tutorial in the table but out of every
  // selection.
  int dim;
  const char* category;
  // The name of an attribute of the templates object, resolved while the module loads. A misspelt
  // name therefore stops the import with an attribute error instead of failing when the tutorial
  // is opened.
  const char* builder;
  const char* title;
  const char* summary;
  // The same lifetime rule applies as for copy: the steps are an array that belongs to the
  // initializer of the table, so a Tutorial must not be assembled from a temporary list.
  std::initializer_list<Step> steps;
};

// The flange's sketches are centred on the origin, so the plane y = 0 runs through the axis of the
// bore and shows the fillet on both sides of it.
const Section kFlangeCut{true, "y", 0.0, true, false};
// The sphere's centre is at the origin and z = 0 passes through it, so the cut contains the wake.
// This is the one section with arrows, as it is the one that shows a velocity.
const Section kWakeCut{true, "z", 0.0, true, true};
// The fins run 40 mm along y from the origin, so 0.02 m is the middle of their length. A change to
// that length in the tutorial calls for a change here.
const Section kFinCut{true, "y", 0.02, true, false};

const Tutorial kTutorials[] = {
    {"plate_hole", 2, "mechanical", "plate_with_hole_2d", N_("Stress round a hole in a plate (2D)"),
     N_("Sketch a plate with a hole, refine the mesh at the hole, and find the stress concentration."),
     {
         {.step = "analysis", .title = N_("Start the project"),
          .text = N_("In the Analysis step choose Static structural and 2D, plane stress, with a thickness of {10 mm}."),
          .new_analysis = "static", .new_dim = 2, .copy = {"thickness", "model2d", "name"}},
         {.step = "geometry", .title = N_("Draw the plate"),
          .text = N_("Choose 'Build from shapes or import CAD'. Add shape > Rectangle: corner (0, 0), {100 mm} "
                     "x {100 mm}. Add shape "
                     "> Disk: centre (0, 0), radius {10 mm}, operation cut, name 'hole'. Only a quarter of the plate "
                     "is modelled: the left and bottom edges are lines of symmetry."),
          .copy = {"geometry"}},
         {.step = "mesh", .title = N_("Mesh finely at the hole"),
          .text = N_("Element Quad9, size {6 mm}. Under 'Refine near named boundaries' add 'hole' with {0.8 mm} over "
                     "{30 mm}. Press Mesh (Ctrl+M)."),
          .copy = {"mesh"}, .mesh = true},
         {.step = "material", .title = N_("Choose steel"),
          .text = N_("Press Library..., open Steels and pick Structural steel (A36 type)."),
          .copy = {"material"}},
         {.step = "loads", .title = N_("Supports and load"),
          .text = N_("left: displacement ux = 0. bottom: displacement uy = 0. right: traction tx = 100 MPa (1e8 Pa). "
                     "Click a boundary in the list or in the view to set it."),
          .copy = {"bcs", "body"}},
         {.step = "solve", .title = N_("Solve"), .text = N_("Press Solve (F5); a 2D static run takes a second or two."),
          .copy = {"solver"}, .solve = true},
         {.step = "results", .title = N_("Read the result"),
          .text = N_("Show the von Mises stress. Its largest value, at the top of the hole, is about 3.08 times the "
                     "100 MPa applied: the classical stress concentration factor of 3 for an endless plate, raised a "
                     "little by the plate's width."),
          .view_field = "von_mises"},
     }},
    {"cylinder_tunnel", 2, "fluid", "cylinder_tunnel_2d", N_("Drag of a cylinder in KelTunnel (2D)"),
     N_("Put a cylinder in a virtual wind tunnel and compare its drag with the published value."),
     {
         {.step = "analysis", .title = N_("Start the project"),
          .text = N_("In the Analysis step choose Fluid flow (CFD) and 2D."), .new_analysis = "cfd", .new_dim = 2,
          .copy = {"name"}},
         {.step = "geometry", .title = N_("Draw the body"),
          .text = N_("Choose 'Build from shapes or import CAD'. Add shape > Disk: centre (0, 0), "
                     "radius {0.5 m}. This is the body, "
                     "not the fluid: KelTunnel puts the fluid round it."),
          .copy = {"geometry"}, .features = 1, .no_tunnel = true},
         {.step = "geometry", .title = N_("Open KelTunnel"),
          .text = N_("Press KelTunnel...: tick 'Put the body in KelTunnel', 20 L in front, 40 L behind, 20 L to the "
                     "sides, speed 1 m/s, size at the body {0.02 m}, growth over 6 L, wake size {0.05 m}, wake length "
                     "4 L. Leave 'Set the boundary conditions' ticked."),
          .copy = {"geometry", "bcs"}},
         {.step = "material", .title = N_("The fluid"),
          .text = N_("Set density 1 and viscosity 0.05 Pa s: with the {1 m} diameter and 1 m/s, the Reynolds number is "
                     "20."),
          .copy = {"fluid"}},
         {.step = "mesh", .title = N_("Mesh"),
          .text = N_("Element: quad-dominant, size {1 m} (the far field). Press Mesh."), .copy = {"mesh"}, .mesh = true},
         {.step = "solve", .title = N_("Solve"), .text = N_("Tolerance 1e-7, then Solve (about half a minute)."),
          .copy = {"solver"}, .solve = true},
         {.step = "results", .title = N_("Read the drag"),
          .text = N_("The summary gives the drag coefficient Cd, about 2.08, against the published 2.045 for a "
                     "cylinder in open air: the tunnel's 2.4 % blockage accounts for most of the difference. Show the "
                     "pressure coefficient Cp to see the stagnation point."),
          .view_field = "cp"},
     }},
    {"fin", 2, "thermal", "cooling_fin_2d", N_("Heat lost by a cooling fin (2D)"),
     N_("Conduction along a fin cooled by air, checked against the textbook fin formula."),
     {
         {.step = "analysis", .title = N_("Start the project"),
          .text = N_("In the Analysis step choose Steady thermal and 2D, thickness {1 m}."), .new_analysis = "thermal",
          .new_dim = 2, .copy = {"thickness", "name"}},
         {.step = "geometry", .title = N_("The fin"), .text = N_("Simple rectangle: length {50 mm}, height {3 mm}."),
          .copy = {"geometry"}},
         {.step = "mesh", .title = N_("Mesh"), .text = N_("Quad9 elements, 100 along x and 6 across. Press Mesh."),
          .copy = {"mesh"}, .mesh = true},
         {.step = "material", .title = N_("Conductivity"),
          .text = N_("Type a thermal conductivity of 205 W/(m K) (pure aluminium)."), .copy = {"material"}},
         {.step = "loads", .title = N_("Base and air"),
          .text = N_("left: temperature 100 degrees. top, bottom and right: convection, h = 25 W/(m² K), air at 20 "
                     "degrees."),
          .copy = {"bcs"}},
         {.step = "solve", .title = N_("Solve"), .text = N_("Press Solve."), .copy = {"solver"}, .solve = true},
         {.step = "results", .title = N_("Compare"),
          .text = N_("The summary gives the heat lost, about 192 W per metre of fin width, within 0.1 % of the "
                     "one-dimensional fin solution with a convecting tip."),
          .view_field = "temperature"},
     }},
    {"flange", 3, "mechanical", "flange_features_3d", N_("Model a flange with sketch features (3D)"),
     N_("Extrude, fillet, cut and pattern like a CAD program, then load the part and cut a section."),
     {
         {.step = "analysis", .title = N_("Start the project"), .text = N_("Choose Static structural and 3D."),
          .new_analysis = "static", .new_dim = 3, .copy = {"name"}},
         {.step = "geometry", .title = N_("Extrude the flange"),
          .text = N_("Choose 'Build from shapes or import CAD': the feature tree appears in the navigator and "
                     "the part's commands in "
                     "the toolbar. Pick Top plane (XY) in the tree, then Extruded boss in the toolbar (the icon whose "
                     "tip reads 'Extrude a sketch to add material'). In the sketch, pick Circle > Circle, click the "
                     "origin and then any point; pick Dimension > Dimension, click the circle, place the size and type "
                     "{100 mm}. Leave the sketch with the green tick, set the depth to {10 mm} and press ✓ (OK)."),
          .copy = {"geometry"}, .features = 1},
         {.step = "geometry", .title = N_("Add the hub"),
          .text = N_("Extruded boss again, on the top face of the flange (click that face in the view when the sketch "
                     "plane is asked for, or keep Top plane with an offset of {10 mm}): a circle of {56 mm} diameter at "
                     "the origin, depth {15 mm}."),
          .copy = {"geometry"}, .features = 2},
         {.step = "geometry", .title = N_("Round the corner"),
          .text = N_("Fillet in the toolbar (the icon whose tip reads 'Round the edges you pick'), radius {3 mm}: "
                     "click the circle where the hub meets the flange in the view (it turns orange), then ✓ (OK)."),
          .copy = {"geometry"}, .features = 3},
         {.step = "geometry", .title = N_("Bore and bolt holes"),
          .text = N_("Extruded cut 'bore' on Top plane (XY) (the icon whose tip reads 'Extrude a sketch to remove "
                     "material'): a circle of {40 mm} diameter at the origin, Through all. Extruded cut 'bolt hole', "
                     "again on Top plane (XY): a circle of {8 mm} diameter {38 mm} to the right of the origin, Through "
                     "all. Then Modify > Circular pattern of 'bolt hole' about the z axis, 6 instances over 360 "
                     "degrees."),
          .copy = {"geometry"}},
         {.step = "mesh", .title = N_("Mesh"), .text = N_("Tet10 elements, size {4 mm}. Press Mesh."), .copy = {"mesh"},
          .mesh = true},
         {.step = "material", .title = N_("Steel"), .text = N_("Library... > Structural steel."),
          .copy = {"material"}},
         {.step = "loads", .title = N_("Support and load"),
          .text = N_("bottom (the underside, z = 0): fixed. top (the top of the hub): force fz = -5000 N."),
          .copy = {"bcs"}},
         {.step = "solve", .title = N_("Solve"), .text = N_("Press Solve."), .copy = {"solver"}, .solve = true},
         {.step = "results", .title = N_("Look inside"),
          .text = N_("Show the von Mises stress. Under 'Section plane' tick 'Cut the model with a plane', plane normal "
                     "to y at 0, and 'Show the section flat': the fillet carries the load from the hub into the "
                     "flange. Slide the plane to move through the part."),
          .view_field = "von_mises", .section = &kFlangeCut},
     }},
    {"bracket_design", 3, "mechanical", "bracket_design_3d", N_("Design a bracket in the CAD workspace (3D)"),
     N_("Fully defined sketches, a fillet, a rib and the hole tool, then a drawing with a section, then the stress."),
     {
         {.step = "analysis", .title = N_("Start the project"), .text = N_("Choose Static structural and 3D."),
          .new_analysis = "static", .new_dim = 3, .copy = {"name"}},
         {.step = "geometry", .title = N_("Sketch and extrude the base"),
          .text = N_("Choose 'Build from shapes or import CAD'. Pick Top plane (XY) in the feature tree, then "
                     "Extruded boss in the "
                     "toolbar (the icon whose tip reads 'Extrude a sketch to add material'). With "
                     "Rectangle > Corner rectangle, draw a rectangle from the origin. With Dimension > Dimension, "
                     "click the bottom line, place the size and type {80 mm}; then the right-hand line, {50 mm}. The "
                     "sketch turns black: fully defined. Leave it with the green tick, depth {10 mm}, ✓ (OK)."),
          .copy = {"geometry"}, .features = 1},
         {.step = "geometry", .title = N_("The upright"),
          .text = N_("Extruded boss on the top face (click that face in the view when the sketch plane is asked for): "
                     "a rectangle {80 mm} x {10 mm} along the back edge, so {40 mm} from the front, depth {40 mm}."),
          .copy = {"geometry"}, .features = 2},
         {.step = "geometry", .title = N_("Round the inner corner"),
          .text = N_("Fillet, radius {5 mm}: click the edge where the upright meets the base, then ✓ (OK)."),
          .copy = {"geometry"}, .features = 3},
         {.step = "geometry", .title = N_("A stiffening rib"),
          .text = N_("Rib, sketched on the top face of the base: one line from the front edge to the upright, {40 mm} "
                     "from the left end. Thickness {6 mm} on both sides of the line, depth {20 mm}."),
          .copy = {"geometry"}, .features = 4},
         {.step = "geometry", .title = N_("Holes with the hole tool"),
          .text = N_("Hole tool: Counterbored, M6, Through all; in its sketch put two points on the base, {15 mm} and "
                     "{65 mm} from the left, {20 mm} from the front. A second hole tool: Drilled, M8, Through all, on "
                     "the back face of the upright, one point {40 mm} along and {35 mm} up."),
          .copy = {"geometry"}, .features = 6},
         {.step = "geometry", .title = N_("A drawing"),
          .text = N_("Choose Drawing at the top of the navigator: front, top, right and isometric views are laid out "
                     "on an A3 sheet. Press Section view and click the front view through the left hole for section "
                     "A-A. Save the sheet as PDF or DXF from the toolbar."),
          .copy = {"drawing"}, .open_drawing = true},
         {.step = "mesh", .title = N_("Mesh"), .text = N_("Tet10 elements, size {4 mm}. Press Mesh."), .copy = {"mesh"},
          .mesh = true},
         {.step = "material", .title = N_("Steel"), .text = N_("Library... > Structural steel."),
          .copy = {"material"}},
         {.step = "loads", .title = N_("Support and load"),
          .text = N_("mounting_holes: fixed. load_hole: force fz = -2000 N, a bolt pulling the upright down. The two "
                     "boundaries are the walls of the holes, named after the hole tools 'mounting holes' and 'load "
                     "hole' in the feature tree."),
          .copy = {"bcs"}},
         {.step = "solve", .title = N_("Solve"), .text = N_("Press Solve."), .copy = {"solver"}, .solve = true},
         {.step = "results", .title = N_("Where the stress goes"),
          .text = N_("Show the von Mises stress: it is highest at the mounting holes, where the bracket is held; the "
                     "fillet and the rib carry the bending of the upright into the base. The reactions at the mounting "
                     "holes add up to the 2 kN load."),
          .view_field = "von_mises"},
     }},
    {"sphere_tunnel", 3, "fluid", "sphere_tunnel_3d", N_("Drag of a sphere in KelTunnel (3D)"),
     N_("A 3D wind tunnel run, checked against the standard drag curve, with a section through the wake."),
     {
         {.step = "analysis", .title = N_("Start the project"), .text = N_("Choose Fluid flow (CFD) and 3D."),
          .new_analysis = "cfd", .new_dim = 3, .copy = {"name"}},
         {.step = "geometry", .title = N_("The body"),
          .text = N_("Build from shapes or import CAD: Add shape > Sphere, centre (0, 0, 0), radius {0.5 m}."),
          .copy = {"geometry"}, .features = 1, .no_tunnel = true},
         {.step = "geometry", .title = N_("KelTunnel"),
          .text = N_("KelTunnel...: on, 5 L in front, 10 L behind, 5 L to the sides, speed 1 m/s, size at the body "
                     "{0.045 m}, growth over 2 L, wake size {0.2 m}, wake length 3 L."),
          .copy = {"geometry", "bcs"}},
         {.step = "material", .title = N_("The fluid"), .text = N_("Density 1, viscosity 0.05 Pa s: Reynolds number 20."),
          .copy = {"fluid"}},
         {.step = "mesh", .title = N_("Mesh"), .text = N_("Tet4 elements, far-field size {0.75 m}. Press Mesh."),
          .copy = {"mesh"}, .mesh = true},
         {.step = "solve", .title = N_("Solve"), .text = N_("Tolerance 1e-6, then Solve (about 20 seconds)."),
          .copy = {"solver"}, .solve = true},
         {.step = "results", .title = N_("Drag and wake"),
          .text = N_("The summary gives the drag coefficient Cd, about 2.70, within 1.5 % of 2.735 from a published "
                     "drag correlation for spheres. Show the velocity magnitude on a flat section normal to z at 0, "
                     "with arrows, to see the wake."),
          .view_field = "speed", .section = &kWakeCut},
     }},
    {"heat_sink", 3, "thermal", "heat_sink_3d", N_("A finned heat sink (3D)"),
     N_("One fin drawn and patterned, 48 W through the base, cooled by air."),
     {
         {.step = "analysis", .title = N_("Start the project"), .text = N_("Choose Steady thermal and 3D."),
          .new_analysis = "thermal", .new_dim = 3, .copy = {"name"}},
         {.step = "geometry", .title = N_("The base"),
          .text = N_("Build from shapes or import CAD. Pick Top plane (XY) in the feature tree, then Extruded "
                     "boss in the toolbar (the "
                     "icon whose tip reads 'Extrude a sketch to add material'): a {60 mm} x {40 "
                     "mm} rectangle from the origin, depth {5 mm}."),
          .copy = {"geometry"}, .features = 1},
         {.step = "geometry", .title = N_("One fin, then eight"),
          .text = N_("Extruded boss 'fin' on Top plane (XY) with an offset of {5 mm}: a {2 mm} x {40 mm} rectangle "
                     "from ({1 mm}, {0 mm}), depth {25 mm}. Then Modify > Linear pattern of 'fin' along x: 8 instances, "
                     "{8 mm} apart."),
          .copy = {"geometry"}},
         {.step = "mesh", .title = N_("Mesh"), .text = N_("Tet4 elements, size {3 mm}. Press Mesh."), .copy = {"mesh"},
          .mesh = true},
         {.step = "material", .title = N_("Aluminium"), .text = N_("Library... > Aluminium alloys > 6061-T6."),
          .copy = {"material"}},
         {.step = "loads", .title = N_("Heat in, heat out"),
          .text = N_("bottom (the underside): heat flux 20000 W/m², which is 48 W. Every other boundary, including "
                     "'boundary' (the fin faces): convection, h = 25 W/(m² K), air at 20 degrees."),
          .copy = {"bcs"}},
         {.step = "solve", .title = N_("Solve"), .text = N_("Press Solve."), .copy = {"solver"}, .solve = true},
         {.step = "results", .title = N_("Check the balance"),
          .text = N_("The summary lists the 48 W put in and the heat lost from each boundary: they add up to the same "
                     "48 W. The base runs at about 119 degrees. A flat section normal to y at {0.02 m}, halfway along "
                     "the fins, shows the heat spreading up them."),
          .view_field = "temperature", .section = &kFinCut},
     }},
};

// _s(step, title, text, **actions): the keyword arguments keep their order.
Obj make_step(const Obj& step, const Obj& title, const Obj& text, const Obj& actions) {
  // A Python dictionary keeps its insertion order, so the three fixed keys come first and the
  // actions follow as they were passed.
  Obj d = dict();
  d.set_item("step", step);
  d.set_item("title", title);
  d.set_item("text", text);
  // The actions are written last and without a check of their names. One called "title", which the
  // positional-only signature of _s lets through, would replace the title while keeping its place
  // in the order.
  for (auto& [k, v] : items(actions)) d.set_item(k, v);
  return d;
}

// Turns the set members of a step into keyword arguments for _s. An unset member gives no key at
// all, not False or None, so a reader of the step has to test for the key. The first step of the
// plate yields {"new": ("static", 2), "copy": ["thickness", "model2d", "name"]}. The order of the
// tests below is the order of the keys in the finished step, because make_step keeps it.
Obj actions_of(const Step& s) {
  Obj a = dict();
  if (s.new_analysis) a.set_item("new", tuple({str(s.new_analysis), integer(s.new_dim)}));
  if (s.copy.size()) {
    // A new list is made for each step, so a change to one step's keys in Python does not show up
    // in another step that names the same ones.
    Obj keys = list();
    for (const char* k : s.copy) append(keys, k);
    a.set_item("copy", keys);
  }
  // The count is stored as a number, unlike the flags that follow, which are stored as True.
  if (s.features) a.set_item("features", s.features);
  if (s.no_tunnel) a.set_item("no_tunnel", true);
  if (s.mesh) a.set_item("mesh", true);
  if (s.solve) a.set_item("solve", true);
  if (s.open_drawing) a.set_item("open_drawing", true);
  // Field and section travel as one nested action. The flange's last step yields {"view":
  // {"field": "von_mises", "section": {"on": True, "axis": "y", "value": 0.0, "flat": True,
  // "arrows": False}}}, whereas the plate's has a view with "field" alone.
  if (s.view_field) {
    Obj view = dict();
    view.set_item("field", s.view_field);
    if (s.section) {
      // The section is copied into a new dictionary, so a Python caller that moves the plane in it
      // does not alter the constant or another tutorial.
      Obj sec = dict();
      sec.set_item("on", s.section->on);
      sec.set_item("axis", s.section->axis);
      sec.set_item("value", s.section->value);
      sec.set_item("flat", s.section->flat);
      sec.set_item("arrows", s.section->arrows);
      view.set_item("section", sec);
    }
    a.set_item("view", view);
  }
  return a;
}

}  // namespace

// Runs once while the module is being set up and fills it in dependency order: _s is defined first
// because the loop calls it, then TUTORIALS is built, then tutorials_for is added. The module must
// already carry the attributes templates and N_ when this is called, since both are fetched before
// the loop; if one is absent, the import fails.
void add_catalogue(Module& m) {
  m.def(
      "_s", "step, title, text, /, **actions",
      [](Args& a) { return make_step(a["step"], a["title"], a["text"], a["actions"]); },
      "A tutorial step: {'step', 'title', 'text'} followed by the actions in the order given.");

  Obj templates = m.attr("templates");
  // Both functions are fetched from the module and called as Python functions, so the steps built
  // here take the same path as a step that Python code makes with _s.
  Obj s = m.attr("_s"), mark = m.attr("N_");
  Obj table = list();
  for (const Tutorial& t : kTutorials) {
    Obj steps = list();
    // The actions go through starstar as keyword arguments and come back to make_step as one
    // dictionary, after the three positional values. The steps are appended in table order, which
    // is the order of the tutorial.
    for (const Step& st : t.steps)
      append(steps, s(st.step, mark(st.title), mark(st.text), starstar(actions_of(st))));
    // Unlike the steps, the record is built by hand. Its keys are always present, so they can be
    // read without a test, as tutorials_for does with "dim" and "category".
    Obj rec = dict();
    rec.set_item("id", t.id);
    rec.set_item("dim", t.dim);
    rec.set_item("category", t.category);
    // The builder is looked up but not called, so loading the catalogue builds no example model.
    // The record holds the callable itself, under the key "template".
    rec.set_item("template", templates.attr(t.builder));
    rec.set_item("title", mark(t.title));
    rec.set_item("summary", mark(t.summary));
    rec.set_item("steps", steps);
    append(table, rec);
  }
  // The table becomes visible only when it is complete; an error in the loop leaves the module
  // without TUTORIALS instead of with a part of it.
  m.add("TUTORIALS", table);

  m.def(
      "tutorials_for", "dim, category",
      [](Args& a) -> Obj {
        Obj out = list();
        // The list is read from the module on each call, not kept from load time, so tutorials
        // added to or removed from TUTORIALS in Python are taken into account.
        Obj table = a.module().attr("TUTORIALS");
        Py_ssize_t n = table.len();
        for (Py_ssize_t i = 0; i < n; ++i) {
          Obj rec = table[static_cast<long long>(i)];
          // Positions are returned instead of the records, so the caller indexes TUTORIALS with
          // them, and they hold only as long as that list is not reordered. With the table above,
          // 3 and "mechanical" give [3, 4], 2 and "thermal" give [2], and a pair that matches
          // nothing gives an empty list, not an error.
          if (rec["dim"] == a["dim"] && rec["category"] == a["category"]) append(out, integer(i));
        }
        return out;
      },
      "A new list of the positions in TUTORIALS of the tutorials of one dimension and one\n"
      "category, in ascending order.");
}

}  // namespace kx::tutorials
