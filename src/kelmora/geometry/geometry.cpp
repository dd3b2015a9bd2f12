// kelmora.geometry: constructive geometry recorded as a Gmsh script, and meshing with Gmsh.
#include "geo_binding.hpp"

using namespace kx::py;
namespace geo = kx::geometry;
namespace bind = kx::geometry::bind;

namespace {

// Set as the module's __doc__ on import, so it is what help() shows. The sizes in the example
// agree: the disk at (1, 1) with radius 0.3 spans 0.7 to 1.3, and the box from 0.6 to 1.4 encloses
// the whole hole with 0.1 to spare.
constexpr const char* kModuleDoc =
    "Constructive 2D and 3D geometry, CAD import and meshing with Gmsh.\n"
    "\n"
    "Geometry records primitives, imported CAD parts (STEP, IGES, BREP) or an STL surface,\n"
    "boolean operations, transformations, boundary names and mesh controls as a Gmsh .geo\n"
    "script (OpenCASCADE kernel), then runs Gmsh as a separate process and reads the\n"
    "resulting MSH 2.2 file into a kelmora.Mesh. A gmsh program must be available (the\n"
    "environment variable KELMORA_GMSH may name it); mapped meshing runs a small driver\n"
    "script with the gmsh package of the interpreter in a separate process.\n"
    "\n"
    "Meshing methods:\n"
    "  free    unstructured triangles or tetrahedra; quadrilaterals and hexahedra by\n"
    "          subdividing a coarser mesh\n"
    "  mapped  structured quadrilaterals or hexahedra on four- and six-sided regions, the\n"
    "          other regions meshed freely\n"
    "  swept   hexahedra or prisms swept through an extrusion made with\n"
    "          extrude(..., layers=n)\n"
    "\n"
    "Example:\n"
    "    g = Geometry(2)\n"
    "    plate = g.cut(g.rectangle(0, 0, 4, 2), g.disk(1, 1, 0.3))\n"
    "    g.name_boundary(\"left\", x=0)\n"
    "    g.name_boundary(\"right\", x=4)\n"
    "    g.name_boundary(\"hole\", box=(0.6, 0.6, -1, 1.4, 1.4, 1))\n"
    "    mesh = g.mesh(size=0.1, element=\"quad9\", refine={\"hole\": (0.03, 0.3)})\n";

Obj algorithm_table(const std::vector<geo::Algorithm>& table) {
  // The dictionary maps the name a caller gives to the number Gmsh takes. Should a name stand
  // twice in the table, the later number wins.
  Obj d = dict();
  for (const auto& a : table) d.set_item(a.name, a.number);
  return d;
}

Obj text_tuple(std::initializer_list<const char*> items) {
  // A tuple is returned so that Python code sharing the module cannot change the list of choices
  // in place.
  std::vector<Obj> v;
  for (const char* s : items) v.push_back(str(s));
  return tuple(v);
}

}  // namespace

KX_MODULE(m) {
  m.obj().setattr("__doc__", kModuleDoc);

  m.add_obj("ALGORITHMS_2D", algorithm_table(geo::kAlgorithms2D));
  m.add_obj("ALGORITHMS_3D", algorithm_table(geo::kAlgorithms3D));
  m.add_obj("METHODS", text_tuple({"free", "mapped", "swept"}));
  m.add_obj("_ELEMENTS_2D", text_tuple({"tri3", "tri6", "quad4", "quad9", "quad_dominant"}));
  m.add_obj("_ELEMENTS_3D", text_tuple({"tet4", "tet10", "hex8", "prism6"}));
  // Each factor is the length of the unit in metres, so a length is multiplied by it: 25 mm times
  // 0.001 is 0.025 m, and 2 in is 0.0508 m.
  Obj units = dict();
  units.set_item("m", 1.0);
  units.set_item("mm", 0.001);
  units.set_item("cm", 0.01);
  units.set_item("in", 0.0254);
  units.set_item("ft", 0.3048);
  m.add_obj("UNITS", units);
  m.add_obj("CAD_EXTENSIONS", text_tuple({".step", ".stp", ".iges", ".igs", ".brep", ".brp"}));
  m.add("_BIG", geo::kBig);
  // Matches a terminal control sequence: the escape character, "[", parameters, then one closing
  // character, as in the code ESC[31m that turns text red. In the C++ literal the backslash after
  // \x1b also ends the hex escape, which would otherwise take in hex digits that follow it.
  m.add_obj("_ANSI", import("re").attr("compile")("\x1b\\[[0-9;?]*[ -/]*[@-~]"));

  Class shape(m, "Shape", {},
              "A handle to one or more Gmsh entities of the same dimension (a .geo list variable).\n"
              "\n"
              "Shape(var, dim): var is the script's list variable (\"s3\"), dim the dimension of its\n"
              "entities (1 curves, 2 surfaces, 3 volumes). The builders of Geometry return Shapes and\n"
              "take them as operands; make one yourself only for a variable your own statements define.");
  shape.def("__init__", "self, var, dim", [](Args& a) -> Obj {
    // Both values are stored as given, with no check that the variable exists in a script or that
    // dim fits it. A wrong dim shows up later, where an operation compares it, as extrude does
    // with its profile.
    a.self().setattr("var", a["var"]);
    a.self().setattr("dim", a["dim"]);
    return none();
  });
  shape.def("__repr__", "self", [](Args& a) {
    // The variable is printed without quotes: Shape("s3", 2) shows as Shape(s3, dim=2), so the
    // text cannot be pasted back as a call.
    return str("Shape(" + a.self().attr("var").str() + ", dim=" + a.self().attr("dim").str() + ")");
  });
  shape.finish();

  Class g(m, "Geometry", {},
          "Build a 2D (dim=2) or 3D (dim=3) geometry and mesh it.\n"
          "\n"
          "Geometry(dim=2, tolerance=1e-6, select_tolerance=None). Lengths are in metres and angles\n"
          "in radians. A 2D geometry is made of plane surfaces in z = 0, a 3D one of solids. Every\n"
          "builder records Gmsh statements and returns a Shape; script() gives the whole script,\n"
          "save_geo() writes it to open in Gmsh's own window, and mesh() runs gmsh and returns a\n"
          "kelmora.Mesh with named sets. No text given by a caller is written into the script as\n"
          "script: names of features and files stand in its messages by number only, and boundary\n"
          "names (letters, digits and underscores) only as strings outside every block. Raises\n"
          "ValueError for a dim other than 2 or 3.");
  // The groups add their methods to this one class and share the attributes that __init__ in
  // def_core sets. A new group that keeps state of its own must have its attribute given a
  // starting value there, or its first read fails.
  bind::def_core(g);
  bind::def_planar(g);
  bind::def_solids(g);
  bind::def_sweeps(g);
  bind::def_shell(g);
  bind::def_profiles(g);
  bind::def_imports(g);
  bind::def_booleans(g);
  bind::def_transforms(g);
  bind::def_edges(g);
  bind::def_names(g);
  bind::def_controls(g);
  bind::def_options(g);
  bind::def_meshing(g);
  // Comes after the last group, so that the class is complete with the methods of all fourteen.
  g.finish();

  // These become functions of the module and not methods, so they are called without a Geometry.
  bind::def_meshing_functions(m);
}
