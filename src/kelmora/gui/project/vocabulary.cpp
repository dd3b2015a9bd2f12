// The fixed vocabulary of projects: analyses, elements, meshing, shapes, library materials
// and boundary conditions. Keys are stored in project files; labels are English, marked
// for the catalogues and translated when shown.
#include <initializer_list>
#include <utility>

#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

using Pair = std::pair<const char*, const char*>;

// A Python dict keeps insertion order, so the order of the rows here is the order a reader of the
// dict meets. A key given twice keeps its first place and takes the later label.
Obj ordered(std::initializer_list<Pair> rows) {
  Obj d = dict();
  for (const Pair& r : rows) d.set_item(r.first, r.second);
  return d;
}

// Builds a new list on each call, in the order written. Two entries of a table therefore never
// share one list, and changing one leaves the other as it was.
Obj texts(std::initializer_list<const char*> keys) {
  Obj l = list();
  for (const char* k : keys) append(l, k);
  return l;
}

// Goes through a list because frozenset takes one iterable. The result has no order and cannot be
// changed, so it suits membership tests and not menus.
Obj frozen(std::initializer_list<const char*> keys) { return builtin("frozenset")(texts(keys)); }

// One entry field of a shape: the key, the label shown beside it and the default. Rows are written
// as brace lists, so the order of the members here is the order of the values in the tables below.
struct Param {
  const char* key;
  const char* label;
  double value;
  // Being last with a default of null lets the numeric rows leave it out. When it is set, value is
  // not read.
  const char* text = nullptr;  // a text default instead of a number
};

// Turns the rows into (key, label, default) tuples, where the type of the default tells a number
// field from a text field. The width of a rectangle gives ("width", "Width", 1.0), while the
// points of a polygon give a string in the third place.
Obj shape_rows(std::initializer_list<Param> rows) {
  Obj l = list();
  for (const Param& r : rows)
    append(l, tuple({str(r.key), str(r.label), r.text ? str(r.text) : floating(r.value)}));
  return l;
}

// Library name -> numerical properties, from the built-in records only.
Obj library(const Obj& mat, const char* lister) {
  // Keyed by the name of the record, so of two records with one name the later wins. The lister is
  // the name of a method of the materials module, "solids" or "fluids" in the calls below.
  Obj out = dict();
  for (const Obj& rec : to_vector(mat.attr(lister)("include_custom"_a = false)))
    out.set_item(rec["name"], mat.attr("properties")(rec));
  return out;
}

}  // namespace

// Fills the module with the tables in one pass. The attribute _mat must already be set on the
// module, since the material libraries are read through it, and a failure there stops the tables
// that come after.
void add_vocabulary(Module& m) {
  Obj mat = m.attr("_mat");
  m.add("FORMAT_VERSION", 3);

  // Four texts per analysis, in the order of the tuple built from them below. Readers of ANALYSES
  // take the fields by position, so a new field belongs at the end and needs the length test below
  // changed with it.
  struct Analysis {
    const char *key, *label, *icon, *description;
  };
  // The order here is the order of ANALYSES and of ANALYSIS_LABEL. The third text names an icon
  // and need not equal the key: transient uses the one of modal.
  const Analysis analyses[] = {
      {"static", N_("Static structural"), "static", N_("Deformation and stress under steady loads (linear elasticity).")},
      {"modal", N_("Modal"), "modal", N_("Natural frequencies and mode shapes.")},
      {"buckling", N_("Linear buckling"), "buckling", N_("Critical load factors of the applied loads.")},
      {"transient", N_("Transient structural"), "modal",
       N_("Response over time to loads that change (Newmark integration, Rayleigh damping).")},
      {"thermal", N_("Steady thermal"), "thermal", N_("Temperature field from conduction, heat flux and convection.")},
      {"cfd", N_("Fluid flow (CFD)"), "cfd", N_("Incompressible flow, heat transfer, buoyancy and turbulence.")},
  };
  Obj rows = list();
  for (const Analysis& r : analyses) append(rows, tuple({str(r.key), str(r.label), str(r.icon), str(r.description)}));
  m.add("ANALYSES", rows);

  // Derived from the rows instead of being written out again, so a label changed in the table
  // above changes in both places.
  Obj labels = dict();
  for (const Obj& row : to_vector(rows)) {
    if (row.len() != 4) throw ValueError("an analysis row needs four fields");
    labels.set_item(row[0], row[1]);
  }
  m.add("ANALYSIS_LABEL", labels);
  // Written by hand and not derived from the table: thermal and cfd are left out. A new structural
  // analysis has to be added here as well as to the rows above.
  m.add("STRUCTURAL", tuple({str("static"), str("modal"), str("buckling"), str("transient")}));
  m.add("LOAD_HISTORIES",
        ordered({{"step", N_("Step (applied at once)")}, {"ramp", N_("Ramp, then held")}, {"sine", N_("Sine")}}));

  m.add("SOLIDS", library(mat, "solids"));
  m.add("FLUIDS", library(mat, "fluids"));
  m.add("SOLID_NOTE", N_("Typical room-temperature values; use your supplier's data for design."));
  m.add("FLUID_NOTE", N_("Library values at the temperature in the name; the source of each is shown in the library."));

  // Keyed by (dimension, family), so a lookup needs a tuple with an integer first: (3, "cfd")
  // gives hex8, tet4 and prism6. The quadratic elements quad9, tri6 and tet10 stand in the fem
  // lists alone, and prism6 in the cfd list alone.
  Obj elements = dict();
  elements.set_item(tuple({integer(2), str("fem")}), texts({"quad9", "quad4", "tri6", "tri3"}));
  elements.set_item(tuple({integer(3), str("fem")}), texts({"tet10", "hex8", "tet4"}));
  elements.set_item(tuple({integer(2), str("cfd")}), texts({"quad4", "tri3"}));
  elements.set_item(tuple({integer(3), str("cfd")}), texts({"hex8", "tet4", "prism6"}));
  m.add("ELEMENTS", elements);

  // The keys must match those of METHOD_TIPS below. The runner compares the stored method with
  // "mapped" when it decides on swept layers, so renaming that key here alone would end those
  // sweeps without an error.
  m.add("METHODS", ordered({{"free", N_("Free (unstructured)")},
                            {"mapped", N_("Mapped (structured)")},
                            {"swept", N_("Swept (extruded layers)")}}));
  m.add("METHOD_TIPS",
        ordered({{"free", N_("Triangles or tetrahedra fill any shape. Quadrilaterals come from recombining triangles "
                             "and hexahedra from splitting tetrahedra.")},
                 {"mapped", N_("Structured grids on four-sided faces and six-sided blocks. With hexahedra, a part made "
                               "by one extrusion (holes right through it allowed) is swept in layers instead. Other "
                               "regions are meshed freely (then every cell is subdivided to keep one element type). "
                               "Needs the gmsh Python package.")},
                 {"swept", N_("Extrudes the profile mesh in layers: hexahedra from quadrilaterals, prisms (CFD) from "
                              "triangles.")}}));
  // One label table serves both dimensions: its eight keys are the union of the two lists in
  // ALGORITHMS. A key added to either list needs a label here.
  m.add("ALGORITHM_LABEL", ordered({{"auto", N_("Automatic")},
                                    {"frontal_delaunay", N_("Frontal-Delaunay")},
                                    {"delaunay", N_("Delaunay")},
                                    {"meshadapt", N_("MeshAdapt (curved or difficult faces)")},
                                    {"frontal_quads", N_("Frontal-Delaunay for quads")},
                                    {"packing", N_("Packing of parallelograms")},
                                    {"frontal", N_("Frontal")},
                                    {"hxt", N_("HXT (parallel Delaunay, large meshes)")}}));
  // Keyed by the dimension as an integer. The names "auto" and "delaunay" are in both lists; the
  // others belong to one dimension, so a stored choice may not fit after the dimension changes.
  Obj algorithms = dict();
  algorithms.set_item(2, texts({"auto", "frontal_delaunay", "delaunay", "meshadapt", "frontal_quads", "packing"}));
  algorithms.set_item(3, texts({"auto", "delaunay", "frontal", "hxt"}));
  m.add("ALGORITHMS", algorithms);
  // The lists in ELEMENTS do not hold this key, though ELEMENT_LABEL has a label for it. Code that
  // walks ELEMENTS alone does not meet it.
  m.add("GMSH_ONLY", frozen({"quad_dominant"}));
  m.add("ELEMENT_LABEL", ordered({{"tri3", N_("Triangle, linear (tri3)")},
                                  {"tri6", N_("Triangle, quadratic (tri6)")},
                                  {"quad4", N_("Quadrilateral, linear (quad4)")},
                                  {"quad9", N_("Quadrilateral, quadratic (quad9)")},
                                  {"quad_dominant", N_("Quad-dominant mixed (CFD)")},
                                  {"tet4", N_("Tetrahedron, linear (tet4)")},
                                  {"tet10", N_("Tetrahedron, quadratic (tet10)")},
                                  {"hex8", N_("Hexahedron, linear (hex8)")},
                                  {"prism6", N_("Prism, linear (prism6, CFD)")}}));

  // Covers the shapes of both dimensions. The last two, cad and stl, have no rows in SHAPES_2D or
  // SHAPES_3D, so a label here does not promise a parameter table.
  m.add("SHAPE_LABEL", ordered({{"rectangle", N_("Rectangle")},
                                {"disk", N_("Disk")},
                                {"ellipse", N_("Ellipse")},
                                {"polygon", N_("Polygon")},
                                {"box", N_("Box")},
                                {"cylinder", N_("Cylinder")},
                                {"cone", N_("Cone")},
                                {"sphere", N_("Sphere")},
                                {"torus", N_("Torus")},
                                {"cad", N_("CAD part")},
                                {"stl", N_("STL surface")}}));

  // Labels that several shapes share are named once, which keeps their wording the same in the 2D
  // and 3D tables.
  const char* centre_x = N_("Centre x");
  const char* centre_y = N_("Centre y");
  const char* centre_z = N_("Centre z");
  const char* radius = N_("Radius");
  Obj shapes2d = dict();
  // The corner radius has the key "radius" and not "r", because the sign rules below go by key: a
  // corner radius may be 0, the "r" of a disk may not.
  shapes2d.set_item("rectangle", shape_rows({{"x", N_("x of lower-left corner"), 0.0},
                                             {"y", N_("y of lower-left corner"), 0.0},
                                             {"width", N_("Width"), 1.0},
                                             {"height", N_("Height"), 0.5},
                                             {"radius", N_("Corner radius (0 = sharp)"), 0.0}}));
  // The defaults fit the default rectangle: 1.0 by 0.5 from the origin has its centre at (0.5,
  // 0.25), and a radius of 0.1 stays inside, with y from 0.15 to 0.35.
  shapes2d.set_item("disk", shape_rows({{"xc", centre_x, 0.5}, {"yc", centre_y, 0.25}, {"r", radius, 0.1}}));
  shapes2d.set_item("ellipse", shape_rows({{"xc", centre_x, 0.5},
                                           {"yc", centre_y, 0.25},
                                           {"rx", N_("Radius along x"), 0.2},
                                           {"ry", N_("Radius along y"), 0.1}}));
  // The one text default in these tables. The 0.0 before it only fills the place of the number.
  shapes2d.set_item("polygon", shape_rows({{"points", N_("Points x1 y1, x2 y2, ..."), 0.0, "0 0, 1 0, 0.5 0.5"}}));
  m.add("SHAPES_2D", shapes2d);

  const char* base_x = N_("Base centre x");
  const char* base_y = N_("Base centre y");
  const char* base_z = N_("Base centre z");
  const char* axis_x = N_("Axis x");
  const char* axis_y = N_("Axis y");
  const char* axis_z = N_("Axis z (length)");
  Obj shapes3d = dict();
  shapes3d.set_item("box", shape_rows({{"x", N_("Corner x"), 0.0},
                                       {"y", N_("Corner y"), 0.0},
                                       {"z", N_("Corner z"), 0.0},
                                       {"dx", N_("Length (x)"), 1.0},
                                       {"dy", N_("Width (y)"), 0.2},
                                       {"dz", N_("Height (z)"), 0.1}}));
  // The defaults pass right through the default box: from z = -0.01 an axis of 0.12 ends at 0.11,
  // so the cylinder stands out by 0.01 on both sides of the box's 0 to 0.1. Its ends are thus not
  // flush with the box faces.
  shapes3d.set_item("cylinder", shape_rows({{"x", base_x, 0.5},
                                            {"y", base_y, 0.1},
                                            {"z", base_z, -0.01},
                                            {"ax", axis_x, 0.0},
                                            {"ay", axis_y, 0.0},
                                            {"az", axis_z, 0.12},
                                            {"r", radius, 0.04}}));
  shapes3d.set_item("cone", shape_rows({{"x", base_x, 0.0},
                                        {"y", base_y, 0.0},
                                        {"z", base_z, 0.0},
                                        {"ax", axis_x, 0.0},
                                        {"ay", axis_y, 0.0},
                                        {"az", axis_z, 0.2},
                                        {"r1", N_("Base radius"), 0.1},
                                        {"r2", N_("Top radius (0 = point)"), 0.05}}));
  shapes3d.set_item("sphere",
                    shape_rows({{"xc", centre_x, 0.5}, {"yc", centre_y, 0.5}, {"zc", centre_z, 0.5}, {"r", radius, 0.2}}));
  shapes3d.set_item("torus", shape_rows({{"xc", centre_x, 0.0},
                                         {"yc", centre_y, 0.0},
                                         {"zc", centre_z, 0.0},
                                         {"r1", N_("Ring radius"), 0.2},
                                         {"r2", N_("Tube radius"), 0.05}}));
  m.add("SHAPES_3D", shapes3d);
  // The rules go by key and not by shape: r1 and r2 belong to both cone and torus, so moving a key
  // between the sets affects both. Positions and axis components are in neither set, since they
  // may be zero or negative.
  m.add("POSITIVE", frozen({"width", "height", "r", "rx", "ry", "dx", "dy", "dz", "r1"}));
  m.add("NON_NEGATIVE", frozen({"radius", "r2"}));

  // The condition types, their labels and entry fields, from the one table of conditions.
  Obj bc_types = dict(), face_only = list();
  for (const ConditionType& t : condition_types()) {
    // The dict of a family is made when its first condition comes up, so families and conditions
    // keep the order of the table. Making it anew for each condition would lose those before it.
    if (!bc_types.contains(t.family)) bc_types.set_item(t.family, dict());
    Obj fields = list();
    for (const Field& f : t.fields) append(fields, tuple({str(f.key), str(f.label), str(f.kind), str(f.shown)}));
    bc_types[t.family].set_item(t.key, tuple({str(t.label), fields}));
    // Collected by key without the family, so a key marked in one family counts as face-only
    // wherever that key is used.
    if (t.face_only && !face_only.contains(t.key)) append(face_only, t.key);
  }
  m.add("BC_TYPES", bc_types);
  m.add("FACE_ONLY", builtin("frozenset")(face_only));
  m.add("INLET_PROFILES", ordered({{"uniform", N_("Uniform")}, {"parabolic", N_("Parabolic (peak value given)")}}));
}

}  // namespace kx::project
