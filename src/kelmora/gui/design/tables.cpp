// The design workspace's constant tables, made once when the module loads: plane and
// feature-kind labels, the eighteen feature commands, the Model / Drawing tabs, the layouts
// of the three command sets, the choice lists of the property panel, the overlay colours and
// the size of the part-mesh cache. Texts are English, marked here and translated where shown.
#include "design.hpp"

using namespace kx::py;
using kx::gui::N_;
using kx::gui::NC_;

namespace kx::design {
namespace {

// The key is the fixed value that code and records compare; the label is English text that gets
// translated when shown. Rewording a label is harmless to the lookups here, while changing a key
// breaks them.
struct Pair {
  const char* key;
  const char* label;
};

// `name` identifies the command, while `kind` and `op` say what it makes. Two commands may share a
// kind: "extrude" and "extrude_cut" both make an extrude, one with op "add" and the other with
// "cut".
struct Command {
  const char* name;
  const char* kind;
  const char* op;
  const char* label;
  const char* tip;
};

// A layout item: a button (caption null, the one name) or a drop-down (caption, names).
struct Item {
  // With a null caption layout() reads names[0] and nothing more, so such an item needs exactly
  // one name.
  const char* caption;
  std::vector<const char*> names;
};

// _fill_tree looks up XY, XZ and YZ by name for its plane rows, so all three keys have to stay.
const Pair kPlaneLabel[] = {
    {"XY", N_("Top plane (XY)")},
    {"XZ", N_("Front plane (XZ)")},
    {"YZ", N_("Right plane (YZ)")},
};

// A kind without a row here still gets a text: tree_selected tries SHAPE_LABEL next and then shows
// the bare kind, and _fill_tree shows the bare kind at once.
const Pair kKindLabel[] = {
    {"extrude", N_("Extrusion")},
    {"revolve", N_("Revolution")},
    {"sweep", N_("Sweep")},
    {"loft", N_("Loft")},
    {"rib", N_("Rib")},
    {"hole", N_("Hole tool")},
    {"fillet", N_("Fillet")},
    {"chamfer", N_("Chamfer")},
    {"shell", N_("Shell")},
    {"pattern_linear", N_("Linear pattern")},
    {"pattern_circular", N_("Circular pattern")},
    {"mirror", N_("Mirror")},
    {"plane", N_("Plane")},
    {"axis", N_("Axis")},
};

// The icon of every command is its own name.
const Command kCommands[] = {
    {"extrude", "extrude", "add", N_("Extruded boss"), N_("Extrude a sketch to add material")},
    {"revolve", "revolve", "add", N_("Revolved boss"), N_("Turn a sketch about an axis to add material")},
    {"sweep", "sweep", "add", N_("Swept boss"), N_("Move a profile along a path to add material")},
    {"loft", "loft", "add", N_("Lofted boss"), N_("Blend between two or more sections to add material")},
    {"extrude_cut", "extrude", "cut", N_("Extruded cut"), N_("Extrude a sketch to remove material")},
    {"revolve_cut", "revolve", "cut", N_("Revolved cut"), N_("Turn a sketch about an axis to remove material")},
    {"sweep_cut", "sweep", "cut", N_("Swept cut"), N_("Move a profile along a path to remove material")},
    {"loft_cut", "loft", "cut", N_("Lofted cut"), N_("Blend between sections to remove material")},
    {"hole", "hole", "cut", N_("Hole tool"), N_("Drilled, counterbored, countersunk or tapped holes at sketch points")},
    {"fillet", "fillet", "modify", N_("Fillet"), N_("Round the edges you pick")},
    {"chamfer", "chamfer", "modify", N_("Chamfer"), N_("Bevel the edges you pick")},
    {"rib", "rib", "add", N_("Rib"), N_("A wall of given thickness along an open sketch line")},
    {"shell", "shell", "modify", N_("Shell"), N_("Hollow the part out, leaving walls; picked faces are left open")},
    {"pattern_linear", "pattern_linear", "pattern", N_("Linear pattern"), N_("Copies of a feature in a row")},
    {"pattern_circular", "pattern_circular", "pattern", N_("Circular pattern"), N_("Copies of a feature round an axis")},
    {"mirror", "mirror", "pattern", N_("Mirror"), N_("A mirror image of a feature or of the whole part")},
    {"plane", "plane", "ref", N_("Plane"),
     N_("A reference plane to sketch on: offset, at an angle or through three points")},
    {"axis", "axis", "ref", N_("Axis"), N_("A reference axis through two points, for circular patterns")},
};

// The first key is "features" although the tab reads Model; LAYOUT uses the same key for that
// tab's command set.
const Pair kTabs[] = {
    {"features", N_("Model")},
    {"drawing", N_("Drawing")},
};

// Every name in kCommands has a place here. "exit", "mass" and "rebuild" have no row in that
// table, so their button details must be supplied separately. The "ribbon" context lets a short
// caption be translated differently from the same word elsewhere.
const std::vector<Item> kLayout = {
    {nullptr, {"exit"}},
    {nullptr, {"extrude"}},
    {nullptr, {"extrude_cut"}},
    {nullptr, {"hole"}},
    {nullptr, {"fillet"}},
    {NC_("ribbon", "Create"), {"revolve", "sweep", "loft", "rib"}},
    {NC_("ribbon", "Remove"), {"revolve_cut", "sweep_cut", "loft_cut"}},
    {NC_("ribbon", "Modify"), {"chamfer", "shell", "pattern_linear", "pattern_circular", "mirror"}},
    {N_("Reference"), {"plane", "axis"}},
    {N_("Evaluate"), {"mass", "rebuild"}},
};

// _sketch_commands hands this layout to the bar together with specs keyed by the first field of
// the sketch editor's rows, so the names must match those. "fillet", "mirror" and the patterns
// recur from kLayout but mean the sketch tools here, since the specs are built separately.
const std::vector<Item> kSketchLayout = {
    {nullptr, {"exit"}},
    {nullptr, {"line"}},
    {NC_("ribbon", "Rectangle"), {"rectangle", "rect_centre", "rect_3pt"}},
    {NC_("ribbon", "Circle"), {"circle", "circle_2pt", "circle_3pt"}},
    {nullptr, {"arc"}},
    {NC_("ribbon", "Draw"), {"centreline", "point", "slot", "polygon", "spline"}},
    {NC_("ribbon", "Dimension"), {"dimension", "dim_h", "dim_v", "dim_a", "dim_angle", "dim_r", "dim_d"}},
    {nullptr, {"offset"}},
    {nullptr, {"mirror"}},
    {NC_("ribbon", "Pattern"), {"pattern_linear", "pattern_circular"}},
    {NC_("ribbon", "Modify"), {"fillet", "chamfer", "trim", "merge", "project"}},
    {nullptr, {"relations"}},
    {nullptr, {"construction"}},
    {nullptr, {"select"}},
};

// This set has no "exit" slot, unlike the other two.
const std::vector<Item> kDrawingLayout = {
    {nullptr, {"update"}},
    {nullptr, {"section"}},
    {N_("Detail view"), {"detail_circle", "detail_rect", "detail_free"}},
    {nullptr, {"dimension"}},
    {N_("Export"), {"pdf", "dxf", "svg", "png"}},
};

// `name` becomes the module attribute under which the rows are found. The rows stay in the order
// written.
struct Choices {
  const char* name;
  std::vector<Pair> rows;
};

// The same key may be worded differently per list: "through" is "Through all (cuts only)" in MODES
// but "Through all" in ENDS. The summary line also reads HOLE_TYPE_LABEL and PLANE_WAYS, with
// "simple" and "offset" as defaults; without those keys its label would be empty.
const Choices kChoices[] = {
    {"MODES",
     {{"blind", N_("Blind (given depth)")},
      {"mid", N_("Mid-plane (depth split both ways)")},
      {"through", N_("Through all (cuts only)")}}},
    {"OPS",
     {{"add", N_("Add material (boss)")}, {"cut", N_("Remove material (cut)")}, {"intersect", N_("Keep the overlap")}}},
    {"AXES",
     {{"u", N_("Sketch horizontal axis")}, {"v", N_("Sketch vertical axis")}, {"custom", N_("Line through two points")}}},
    {"HOLE_TYPE_LABEL",
     {{"simple", N_("Drilled")},
      {"cbore", N_("Counterbored")},
      {"csk", N_("Countersunk")},
      {"tapped", N_("Tapped (tapping drill)")}}},
    {"FITS", {{"close", N_("Close (ISO 273)")}, {"normal", N_("Normal (ISO 273)")}, {"loose", N_("Loose (ISO 273)")}}},
    {"ENDS", {{"blind", N_("Blind (given depth)")}, {"through", N_("Through all")}}},
    {"SIDES",
     {{"both", N_("Both sides of the line")}, {"left", N_("Left of the line")}, {"right", N_("Right of the line")}}},
    {"MIRROR_PLANES",
     {{"YZ", N_("Plane x = offset (YZ)")}, {"XZ", N_("Plane y = offset (XZ)")}, {"XY", N_("Plane z = offset (XY)")}}},
    {"PLANE_WAYS",
     {{"offset", N_("Offset from a plane")},
      {"angle", N_("At an angle to a plane")},
      {"points", N_("Through three points")}}},
};

// Taking the array by reference lets the compiler deduce its length, so adding a row needs no
// count changed. The dict keeps the order of the rows; a repeated key would keep its first place
// but take the later label.
template <size_t N>
Obj label_dict(const Pair (&rows)[N]) {
  Obj d = dict();
  for (const Pair& r : rows) d.set_item(r.key, r.label);
  return d;
}

// Turns the items into the mixed list the command bar takes: a plain button becomes its bare name,
// as "arc", and a drop-down a tuple, as ("Reference", ["plane", "axis"]).
Obj layout(const std::vector<Item>& rows) {
  Obj out = list();
  for (const Item& it : rows) {
    if (!it.caption) {
      append(out, str(it.names[0]));
      continue;
    }
    Obj names = list();
    for (const char* n : it.names) append(names, str(n));
    append(out, tuple({str(it.caption), names}));
  }
  return out;
}

}  // namespace

// The other functions fetch these tables by name from the module when they are called, so this has
// to run before the first such call, and renaming an attribute means changing its readers too.
void add_tables(Module& m) {
  m.add_obj("PLANE_LABEL", label_dict(kPlaneLabel));
  m.add_obj("KIND_LABEL", label_dict(kKindLabel));
  Obj commands = dict();
  // Readers take the fields by position: kind, op, label, icon, tip. The name is both the key and
  // the fourth field, because it doubles as the icon.
  for (const Command& c : kCommands)
    commands.set_item(c.name, tuple({str(c.kind), str(c.op), str(c.label), str(c.name), str(c.tip)}));
  m.add_obj("COMMANDS", commands);
  Obj tabs = list();
  for (const Pair& t : kTabs) append(tabs, tuple({str(t.key), str(t.label)}));
  m.add_obj("TABS", tabs);
  // Keyed by tab, with an entry for "features" alone; the sketch and drawing sets get attributes
  // of their own below.
  Obj lay = dict();
  lay.set_item("features", layout(kLayout));
  m.add_obj("LAYOUT", lay);
  m.add_obj("SKETCH_LAYOUT", layout(kSketchLayout));
  m.add_obj("DRAWING_LAYOUT", layout(kDrawingLayout));
  // These become lists of pairs, not dicts like the label tables, and table_label relies on that
  // when it unpacks each row into two values.
  for (const Choices& c : kChoices) {
    Obj rows = list();
    for (const Pair& r : c.rows) append(rows, tuple({str(r.key), str(r.label)}));
    m.add_obj(c.name, rows);
  }
  m.add("HIGHLIGHT", "#E0731F");
  m.add("CACHE_SIZE", 10);
  // show_sketches outlines the planes of the current sketches in this colour; sketch_lines uses
  // the next two for its strong and light groups.
  m.add("PLANE_COLOUR", "#3E7BD6");
  m.add("SKETCH_COLOUR", "#2F6FD0");
  m.add("SKETCH_LIGHT", "#7FA6E6");
}

// The keys must equal the texts that sketch_status returns. tree_selected shows a status without a
// row here as it comes, untranslated.
void add_status_labels(Module& m) {
  const Pair status[] = {
      {"fully defined", N_("Fully defined")},
      {"under defined", N_("Under defined")},
      {"over defined", N_("Over defined")},
      {"not solved", N_("Cannot be solved")},
      {"empty", N_("Empty")},
      {"crosses itself", N_("Crosses itself")},
  };
  m.add_obj("_STATUS", label_dict(status));
}

}  // namespace kx::design
