// The sketch editor's tables (tools, dimension tools, commands, relation labels and
// badges, status labels, the pick radius) and the colours of the sketch view. Built once
// at import; texts are English, marked here and translated where they are shown.
#include "sketchpad.hpp"

using namespace kx::py;
using kx::gui::N_;
using kx::gui::NC_;

namespace kx::sketchpad {

namespace {

// One table row, turned by rows into a tuple in this field order. Readers go by position: set_tool
// takes the key from 0 and the prompt from 3, so a field moved or inserted here changes what they
// get. The meaning of third depends on the table; in kDimensionTools it is the dimension's type.
struct Row {
  const char *key, *label, *third, *tip;
};

// The keys are the names set_tool receives and the editor's code compares with, such as "spline"
// or "mirror", so renaming one means changing those comparisons too. The tip also serves as the
// status message when the tool is chosen. N_ and NC_ only mark the text: the table keeps the
// English, and set_tool translates the tip with tr when it shows it.
const Row kTools[] = {
    {"select", N_("Select"), "select", N_("Select, drag and double-click to edit (Esc)")},
    {"dimension", NC_("cad", "Dimension"), "dimension",
     N_("Pick one or two items, then place the dimension and type its value")},
    {"line", N_("Line"), "line", N_("Click from point to point; double-click, right-click or Esc ends the chain")},
    {"centreline", N_("Centreline"), "centreline", N_("Construction line, for mirroring and symmetry")},
    {"rectangle", N_("Corner rectangle"), "rectangle", N_("Click two opposite corners")},
    {"rect_centre", N_("Centre rectangle"), "rect_centre", N_("Click the centre, then a corner")},
    {"rect_3pt", N_("3-point rectangle"), "rect_3pt",
     N_("Click two corners along one side, then the width (it can lie at any angle)")},
    {"circle", N_("Circle"), "circle", N_("Click the centre, then a point on the circle")},
    {"circle_2pt", N_("2-point circle"), "circle_2pt", N_("Click the two ends of a diameter")},
    {"circle_3pt", N_("3-point circle"), "circle_3pt", N_("Click three points on the circle")},
    {"arc", N_("Arc"), "arc", N_("Click the centre, the start and the end; the arc follows the pointer round")},
    {"slot", N_("Slot"), "slot", N_("Click the two centres, then the width")},
    {"polygon", N_("Polygon"), "polygon", N_("Click the centre, then a corner (number of sides in the inspector)")},
    {"spline", N_("Spline"), "spline", N_("Click the points it passes through; double-click or Enter to finish")},
    {"point", N_("Point"), "point", N_("A point (hole positions, references)")},
    {"fillet", N_("Sketch fillet"), "sk_fillet", N_("Click a corner where two lines meet to round it")},
    {"chamfer", N_("Sketch chamfer"), "sk_chamfer", N_("Click a corner where two lines meet to cut it")},
    {"trim", N_("Trim"), "trim", N_("Click the piece of a line, arc or circle to cut away")},
    {"offset", N_("Offset"), "offset", N_("Click a chain of lines and arcs to copy it at a distance")},
    {"mirror", N_("Mirror"), "sk_mirror", N_("Select what to mirror, then click the line to mirror about")},
    {"pattern_linear", N_("Linear pattern"), "pattern_linear",
     N_("Select what to repeat, then click two points: the spacing and direction (number of copies in the "
        "inspector)")},
    {"pattern_circular", N_("Circular pattern"), "pattern_circular",
     N_("Select what to repeat, then click the centre (number and angle in the inspector)")},
    {"merge", N_("Merge points"), "merge", N_("Click two points to make them one (ends of lines join up)")},
    {"project", N_("Project edges"), "project", N_("Click an edge of the model (grey) to bring it into the sketch")},
};

// A key listed here makes set_tool run the tool "dimension" with third as dim_kind: "dim_h"
// measures as "hdistance", "dim_a" as "distance". The general "dimension" tool stands in kTools
// instead, so it finds no kind here and gets "smart".
const Row kDimensionTools[] = {
    {"dim_h", N_("Horizontal dimension"), "hdistance", N_("Pick two points or a line: the horizontal distance")},
    {"dim_v", N_("Vertical dimension"), "vdistance", N_("Pick two points or a line: the vertical distance")},
    {"dim_a", N_("Aligned dimension"), "distance", N_("Pick two points, a line, or a point and a line: the true distance")},
    {"dim_angle", N_("Angle dimension"), "angle", N_("Pick two lines: the angle between them")},
    {"dim_r", N_("Radius dimension"), "radius", N_("Pick an arc or a circle: its radius")},
    {"dim_d", N_("Diameter dimension"), "diameter", N_("Pick a circle or an arc: its diameter")},
};

// These rows are kept apart from the tools: set_tool collects its prompts from TOOLS and
// DIMENSION_TOOLS and does not look here.
const Row kCommands[] = {
    {"construction", N_("Construction"), "construction",
     N_("Turn the selected geometry into construction geometry, or back")},
    {"relations", N_("Relations"), "relations", N_("Show or hide the relation badges")},
};

// The keys are relation types as the sketch uses them, among them the "midpoint" and "coincident"
// that _point_for adds and the "horizontal" and "vertical" that _snap_line returns. kBadge has the
// same twelve keys, so a new type needs a row in both tables.
const char* const kRelationLabel[][2] = {
    {"coincident", N_("Coincident")}, {"horizontal", N_("Horizontal")}, {"vertical", N_("Vertical")},
    {"parallel", N_("Parallel")},     {"perpendicular", N_("Perpendicular")}, {"collinear", N_("Collinear")},
    {"equal", N_("Equal")},           {"tangent", N_("Tangent")},       {"concentric", N_("Concentric")},
    {"midpoint", N_("Midpoint")},     {"symmetric", N_("Symmetric")},   {"fix", N_("Fix")},
};

// The signs are not marked for translation and stay the same in every language. The order differs
// from kRelationLabel, which does no harm because both tables become dicts read by key.
const char* const kBadge[][2] = {
    {"horizontal", "H"},      {"vertical", "V"},  {"parallel", "\u2225"}, {"perpendicular", "\u22A5"},
    {"collinear", "\u2261"},  {"equal", "="},     {"tangent", "T"},       {"concentric", "\u25CE"},
    {"midpoint", "M"},        {"symmetric", "S"}, {"fix", "F"},           {"coincident", "\u25CF"},
};

// The key is the status word to look up, spaces included, and must stay in English; only the label
// is for display. The two can differ, as "not solved" is shown as "Cannot be solved".
const char* const kStatusLabel[][2] = {
    {"fully defined", N_("Fully defined")},
    {"under defined", N_("Under defined")},
    {"over defined", N_("Over defined")},
    {"not solved", N_("Cannot be solved")},
    {"empty", N_("Empty")},
};

// role, light, dark
const char* const kColours[][3] = {
    {"bg", "#FBFCFD", "#1E242B"},       {"grid", "#EDF1F5", "#283039"},     {"free", "#1F5FD0", "#6FA2FF"},
    {"fixed", "#14191F", "#E8ECEF"},    {"over", "#D0362B", "#FF7B6E"},     {"select", "#E0731F", "#F0A04B"},
    {"hover", "#5EA0F0", "#8FC7FF"},    {"dim", "#3C4650", "#C9D1D9"},      {"driven", "#8A96A3", "#8A96A3"},
    {"ref", "#B9C2CC", "#59626D"},      {"badge_bg", "#E3F2E7", "#24402E"}, {"badge_fg", "#21733A", "#7BD88F"},
    {"origin_u", "#E0645A", "#E0645A"}, {"origin_v", "#3DAA62", "#3DAA62"}, {"preview", "#5EA0F0", "#8FC7FF"},
};

// N is deduced from the array, so a row can be added to a table without a count to update. The
// list keeps the table's order.
template <size_t N>
Obj rows(const Row (&table)[N]) {
  Obj out = list();
  for (const Row& r : table) append(out, tuple({str(r.key), str(r.label), str(r.third), str(r.tip)}));
  return out;
}

// Turns a two-column table into a dict. Keys must be unique within a table, since a later row with
// the same key would replace the earlier value.
template <size_t N>
Obj pairs(const char* const (&table)[N][2]) {
  Obj out = dict();
  for (const auto& r : table) out.set_item(r[0], r[1]);
  return out;
}

}  // namespace

// Publishes the tables as module attributes. The editor's code reads them back through this_mod at
// each use instead of from the arrays, so a value replaced on the module takes effect at the next
// use.
void add_tables(Module& m) {
  m.add("TOOLS", rows(kTools));
  m.add("DIMENSION_TOOLS", rows(kDimensionTools));
  Obj kinds = dict();
  // Derived from the same rows as DIMENSION_TOOLS, so the two cannot disagree; the entry for
  // "dim_d", for example, is "diameter".
  for (const Row& r : kDimensionTools) kinds.set_item(r.key, r.third);
  m.add("DIMENSION_KIND", kinds);
  m.add("COMMANDS", rows(kCommands));
  m.add("RELATION_LABEL", pairs(kRelationLabel));
  m.add("BADGE", pairs(kBadge));
  m.add("STATUS_LABEL", pairs(kStatusLabel));
  // In screen pixels, as pick compares it with distances on screen. pick_px reads it afresh for
  // each pick.
  m.add("PICK_PX", 8.0);
  m.def("theme_colours", "", [](Args&) {
    // The palette is read at each call, so a change of theme shows the next time the colours are
    // asked for. Any theme value other than "dark" selects the light column.
    const bool dark = equals(get(gui::pal(), "theme"), "dark");
    Obj out = dict();
    // Column 1 is light and column 2 dark: "bg" gives "#FBFCFD" or "#1E242B". A role added to
    // kColours appears here by itself, but the number of roles in the description below has to be
    // changed by hand.
    for (const auto& r : kColours) out.set_item(r[0], dark ? r[2] : r[1]);
    return out;
  }, "The colours of the sketch view for the current theme, a new dict of 15 roles.");
}

}  // namespace kx::sketchpad
