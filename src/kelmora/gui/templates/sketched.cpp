// The examples modelled the way a user models a part in the design workspace: ordered
// features on sketches (a flange, an angle bracket with its drawing, a heat sink), and the
// small functions that make their sketches, fully defined where the bracket needs it.
#include <cmath>

#include "templates.hpp"

namespace kx::templates {
namespace {

using namespace kx::py;

Obj sketch_mod() { return import("kelmora.sketch"); }

// Takes objects, not doubles, so a caller can keep an exact integer 0 as an integer in the project
// data.
Obj circle(const Obj& xc, const Obj& yc, const Obj& r) {
  return record({{"type", "circle"}, {"xc", xc}, {"yc", yc}, {"r", r}});
}

// A sketch on plane XY of closed shapes, without relations or dimensions.
Obj plain_sketch(double offset, std::initializer_list<Obj> entities) {
  return record({{"plane", "XY"}, {"offset", offset}, {"entities", items_list(entities)}});
}

// Draws the rectangle, then dimensions two neighbouring sides with w and h and ties the first
// corner to the origin "O", once for x and once for y. Size and place are then both fixed. x and y
// are read as numbers, while plane and offset pass straight to the sketch module.
Obj rect_sketch(const Obj& plane, const Obj& offset, const Obj& x, const Obj& y, const Obj& w, const Obj& h) {
  Obj sk = sketch_mod();
  Obj s = sk.attr("new")(plane, offset);
  Obj made = sk.attr("rectangle")(s, x, y, w, h);
  Obj pts = made[0], lines = made[1];
  sk.attr("dimension")(s, "distance", list({lines[0]}), "value"_a = w);
  sk.attr("dimension")(s, "distance", list({lines[1]}), "value"_a = h);
  Obj corner = list({str("O"), pts[0]});
  // A distance is given as a magnitude, so x = -0.03 becomes 0.03 and the side is known only from
  // the drawn position. At x = 0 the corner is instead related vertically to the origin, which
  // puts both on one vertical line.
  if (to_float(x) != 0.0)
    sk.attr("dimension")(s, "hdistance", corner, "value"_a = std::fabs(to_float(x)));
  else
    sk.attr("relate")(s, "vertical", str("O"), pts[0]);
  // The same for y, with the relation turned: "horizontal" puts the corner level with the origin.
  // The bracket's upright, at x = 0 and y = 0.04, gets the vertical relation and a vertical
  // distance of 0.04.
  if (to_float(y) != 0.0)
    sk.attr("dimension")(s, "vdistance", corner, "value"_a = std::fabs(to_float(y)));
  else
    sk.attr("relate")(s, "horizontal", str("O"), pts[0]);
  return s;
}

// Unlike rect_sketch, this passes the coordinates as they are, sign included, and a zero becomes a
// distance of 0 rather than a relation. An empty pts gives a sketch without points.
Obj points_sketch(const Obj& plane, const Obj& offset, const Obj& pts) {
  Obj sk = sketch_mod();
  Obj s = sk.attr("new")(plane, offset);
  for (const Obj& xy : to_vector(pts)) {
    Obj x = xy[0], y = xy[1];
    Obj id = sk.attr("add_point")(s, x, y);
    sk.attr("dimension")(s, "hdistance", list({str("O"), id}), "value"_a = x);
    sk.attr("dimension")(s, "vdistance", list({str("O"), id}), "value"_a = y);
  }
  return s;
}

// A "blind" extrusion stops at its depth; through, below, therefore carries no depth.
Obj extrude(const Obj& sketch, double depth) {
  return record({{"sketch", sketch}, {"depth", depth}, {"mode", "blind"}, {"reverse", false}});
}
Obj through(const Obj& sketch) { return record({{"sketch", sketch}, {"mode", "through"}}); }
// A box is six numbers, the lowest x, y, z and then the highest; the fillets use it to pick edges
// by position, so moving the part's features means moving the box too.
Obj boxes(std::initializer_list<double> box) { return items_list({floats(box)}); }

// The order of features matters: the fillet needs the hub standing on the flange, and the circular
// pattern needs the "bolt hole" it names as its source. The fillet's box spans z = 0.0096 to
// 0.0104 around the flange top at 0.01, and its half-width 0.0322 takes in the hub's circle of
// radius 0.028 but not the rim at 0.05. Six holes over 360 degrees stand 60 degrees apart.
Obj flange_features_3d(const Obj& mod) {
  Obj p = new_project(mod, "static", 3);
  p.set_item("name", "Flange built from sketch features (3D)");
  p["geometry"].set_item("source", "build");
  // A centre on the axis is stored as integer 0, other centres as floats.
  auto disk = [](double offset, double xc, double r) {
    return plain_sketch(offset, {circle(xc == 0.0 ? integer(0) : floating(xc), integer(0), floating(r))});
  };
  p["geometry"].set_item(
      "features",
      items_list({feature("flange", "extrude", "add", extrude(disk(0.0, 0.0, 0.05), 0.01)),
                  feature("hub", "extrude", "add", extrude(disk(0.01, 0.0, 0.028), 0.015)),
                  feature("hub fillet", "fillet", "modify",
                          record({{"radius", 0.003},
                                  {"edges", boxes({-0.0322, -0.0322, 0.0096, 0.0322, 0.0322, 0.0104})}})),
                  feature("bore", "extrude", "cut", through(disk(0.0, 0.0, 0.02))),
                  feature("bolt hole", "extrude", "cut", through(disk(0.0, 0.038, 0.004))),
                  feature("bolt holes", "pattern_circular", "pattern",
                          record({{"source", "bolt hole"}, {"x", 0}, {"y", 0}, {"z", 0}, {"ax", 0}, {"ay", 0},
                                  {"az", 1}, {"count", 6}, {"angle", 360}}))}));
  update(p["mesh"], {{"element", "tet10"}, {"size", 0.004}});
  steel(mod, p);
  p.set_item("bcs", record({{"bottom", fixed()},
                            {"top", force("0", "0", "-5000")}}));
  return p;
}

Obj bracket_design_3d(const Obj& mod) {
  Obj drawing = import("kelmora.drawing");
  Obj sk = sketch_mod();
  Obj p = new_project(mod, "static", 3);
  p.set_item("name", "Angle bracket from the design workspace (3D)");
  p["geometry"].set_item("source", "build");

  // The rib's path lies at z = 0.01, the top of the base, and runs along y from the front edge to
  // the upright's face at y = 0.04, halfway across the 0.08 width.
  Obj rib = sk.attr("new")("XY", 0.01);
  Obj a = sk.attr("add_point")(rib, 0.04, 0.0);
  Obj b = sk.attr("add_point")(rib, 0.04, 0.04);
  Obj line = sk.attr("add_line")(rib, a, b);
  // Two points have four unknown coordinates, and these four conditions fix them: the line is
  // vertical, its start is level with the origin, the start lies 0.04 from it, and the length is
  // 0.04. Dropping one leaves the sketch free to move.
  sk.attr("relate")(rib, "vertical", line);
  sk.attr("relate")(rib, "horizontal", str("O"), a);
  sk.attr("dimension")(rib, "hdistance", list({str("O"), a}), "value"_a = 0.04);
  sk.attr("dimension")(rib, "distance", list({line}), "value"_a = 0.04);

  auto rect = [](const char* plane, double offset, double x, double y, double w, double h) {
    return rect_sketch(str(plane), floating(offset), floating(x), floating(y), floating(w), floating(h));
  };
  // The hole goes through, so its end condition and not the depth of 0.01 sets how far it cuts.
  auto hole = [](Obj sketch, const char* type, const char* size) {
    return record({{"sketch", std::move(sketch)}, {"type", type}, {"size", size}, {"fit", "normal"},
                   {"end", "through"}, {"depth", 0.01}, {"reverse", false}});
  };
  auto pts = [](std::initializer_list<std::pair<double, double>> xy) {
    Obj l = list();
    for (auto [x, y] : xy) append(l, tuple({floating(x), floating(y)}));
    return l;
  };
  // The upright is sketched at z = 0.01 to stand on the base, and the fillet comes after it
  // because their shared edge at y = 0.04, z = 0.01 does not exist before. The fillet's box leaves
  // 0.001 around that edge. The mounting holes at x = 0.015 and 0.065 lie 0.025 to either side of
  // the rib.
  p["geometry"].set_item(
      "features",
      items_list(
          {feature("base", "extrude", "add", extrude(rect("XY", 0.0, 0.0, 0.0, 0.08, 0.05), 0.01)),
           feature("upright", "extrude", "add", extrude(rect("XY", 0.01, 0.0, 0.04, 0.08, 0.01), 0.04)),
           feature("inner fillet", "fillet", "modify",
                   record({{"radius", 0.005}, {"edges", boxes({-0.001, 0.039, 0.009, 0.081, 0.041, 0.011})}})),
           feature("stiffener", "rib", "add",
                   record({{"sketch", rib}, {"thickness", 0.006}, {"depth", 0.02}, {"side", "both"},
                           {"reverse", false}})),
           feature("mounting holes", "hole", "cut",
                   hole(points_sketch(str("XY"), floating(0.01), pts({{0.015, 0.02}, {0.065, 0.02}})), "cbore", "M6")),
           feature("load hole", "hole", "cut",
                   hole(points_sketch(str("XZ"), floating(0.05), pts({{0.04, 0.035}})), "simple", "M8"))}));
  update(p["mesh"], {{"element", "tet10"}, {"size", 0.004}});
  steel(mod, p);
  // Conditions name the faces by their feature, with an underscore for the space: "mounting holes"
  // becomes "mounting_holes". Renaming a feature above would leave its condition without a face.
  p.set_item("bcs", record({{"mounting_holes", fixed()},
                            {"load_hole", force("0", "0", "-2000")}}));

  Obj spec = drawing.attr("new_spec")("Angle bracket");
  // Updates the title block in place, so entries of the new spec that are not listed here keep
  // their values.
  spec["title"].attr("update")(record({{"number", "KX-BR-001"}, {"material", mod.attr("STEEL")}, {"date", ""}}));
  spec.set_item("sections",
                items_list({record({{"label", "A"}, {"view", "front"}, {"axis", "v"}, {"at", 0.015}})}));
  // The section is taken at 0.015, the x of the first mounting hole, so it cuts through that
  // counterbore; move both together.
  p.set_item("drawing", spec);
  return p;
}

// The first fin starts at x = 0.001, and seven steps of 0.008 put the eighth at 0.057 to 0.059.
// That leaves 0.001 at both ends of the 0.06 base, so width, spacing and count have to change
// together. The fin is sketched at z = 0.005, on top of the base.
Obj heat_sink_3d(const Obj& mod) {
  Obj p = new_project(mod, "thermal", 3);
  p.set_item("name", "Heat sink with fins (3D thermal)");
  p["geometry"].set_item("source", "build");
  auto rect = [](const Obj& x, double w, double h) {
    return record({{"type", "rectangle"}, {"x", x}, {"y", 0}, {"w", w}, {"h", h}, {"radius", 0.0}});
  };
  p["geometry"].set_item(
      "features",
      items_list({feature("base", "extrude", "add", extrude(plain_sketch(0.0, {rect(integer(0), 0.06, 0.04)}), 0.005)),
                  feature("fin", "extrude", "add",
                          extrude(plain_sketch(0.005, {rect(floating(0.001), 0.002, 0.04)}), 0.025)),
                  feature("fins", "pattern_linear", "pattern",
                          record({{"source", "fin"}, {"dx", 1}, {"dy", 0}, {"dz", 0}, {"spacing", 0.008},
                                  {"count", 8}}))}));
  update(p["mesh"], {{"element", "tet4"}, {"size", 0.003}});
  solid(mod, p, str("Aluminium alloy 6061-T6"), dict());
  // The flux of 20000 over the 0.06 x 0.04 base brings in 48 W. The remaining surface is about
  // 0.0202 m²; with h = 25 over all of it, the surface settles on average about 95 degrees above
  // the air at 20.
  Obj bcs = record({{"bottom", record({{"type", "heat_flux"}, {"q", "20000"}})}});
  // The record is made anew in each pass, so the sides do not share one dict.
  for (const char* side : {"left", "right", "front", "back", "top", "boundary"})
    bcs.set_item(side, record({{"type", "convection"}, {"h", "25"}, {"t_inf", "20"}}));
  p.set_item("bcs", bcs);
  return p;
}

const Builder kBuilders[] = {
    {"flange_features_3d", flange_features_3d, "Example 16: a flange built from sketched features."},
    {"bracket_design_3d", bracket_design_3d,
     "Example 20: an angle bracket modelled feature by feature, with its drawing."},
    {"heat_sink_3d", heat_sink_3d, "Example 21: an aluminium heat sink, one fin drawn and repeated."},
};

}  // namespace

void define_sketched(Module& m) {
  // The names in the argument string are the keys the lambda looks up, so the two have to change
  // together. Both sketch helpers become callable from Python here, beside the builders.
  m.def(
      "_rect_sketch", "plane, offset, x, y, w, h",
      [](Args& a) { return rect_sketch(a["plane"], a["offset"], a["x"], a["y"], a["w"], a["h"]); },
      "A fully defined rectangle sketch: its sizes w and h, and its corner (x, y) placed from\n"
      "the origin (a distance, or a relation to the origin where the coordinate is zero).");
  m.def(
      "_points_sketch", "plane, offset, pts",
      [](Args& a) { return points_sketch(a["plane"], a["offset"], a["pts"]); },
      "A sketch of one point per (x, y) of pts, each placed by its horizontal and vertical\n"
      "distances from the origin, with the coordinates as the values.");
  define_builders(m, kBuilders);
}

}  // namespace kx::templates
