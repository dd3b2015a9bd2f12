// Boundary names and local mesh controls: recorded in the geometry's tables, turned into
// physical groups and size fields when a script is written.
#include "geo_binding.hpp"

namespace kx::geometry::bind {

namespace {

// Checks the type first and the text second, and raises ValueError for either. name_boundary and
// name_faces call it before they write to a table, so a rejected name leaves the recorded
// boundaries as they were.
void check_name(const Obj& name) {
  if (!PyUnicode_Check(name.get())) throw ValueError(name_message(NameProblem::not_a_name, ""));
  // A lone surrogate keeps its three bytes, which stand for no character of a name.
  const std::string text = name.as<std::string>();
  NameProblem problem = name_problem(text);
  if (problem != NameProblem::none) throw ValueError(name_message(problem, text));
}

// Builds a new Python list in the order of the input, duplicates kept. The recorded entries
// therefore hold their own list, and later changes to a list the caller passed in do not reach
// them.
Obj int_list(const std::vector<long long>& values) {
  Obj out = list();
  for (long long v : values) append(out, integer(v));
  return out;
}

}  // namespace

void def_names(Class& c) {
  c.def("conformal", "self", [](Args& a) -> Obj {
    // Only sets a flag on the geometry, so a repeated call changes nothing.
    a.self().setattr("_conformal", true_());
    return none();
  }, "Make all touching shapes share their interfaces (several regions, one mesh); used\n"
     "for assemblies of touching parts, which are then bonded together.\n"
     "\n"
     "Returns None.");

  // Gives Python the same name rules without a geometry object and without recording anything.
  c.def_staticmethod("_check_name", "name", [](Args& a) -> Obj {
    check_name(a["name"]);
    return none();
  });

  // Whatever form the selection takes, it is reduced to one string of numbers: a plane becomes a
  // thin box, a box is used as it is, and within adds a second box. The strings are kept in a list
  // per name in _names, and the required flag is kept under the same key in _required.
  c.def("name_boundary", "self, name, box=None, x=None, y=None, z=None, required=True, add=False, within=None",
        [](Args& a) -> Obj {
    Obj self = a.self(), name = a["name"], box = a["box"], within = a["within"];
    check_name(name);
    std::vector<Obj> corners;
    // A given box wins: x, y and z are then not looked at.
    if (box.is_none()) {
      // The tolerance is read now and becomes part of the stored numbers, so changing it later
      // does not alter selections already recorded.
      Obj big = floating(kBig), tol = self.attr("sel_tol");
      // Starts from a box that is practically unbounded and narrows it on each axis that has a
      // coordinate. With x=0 and a tolerance of 0.001 the box runs from -0.001 to 0.001 in x and
      // from -kBig to kBig in y and z. Giving both x and y leaves a thin column along z.
      std::vector<Obj> lo(3, neg(big)), hi(3, big);
      bool any = false;
      const char* axes[] = {"x", "y", "z"};
      for (int i = 0; i < 3; ++i) {
        Obj v = a[axes[i]];
        if (v.is_none()) continue;
        lo[i] = sub(v, tol);
        hi[i] = add(v, tol);
        any = true;
      }
      // Without this check a call with no box and no coordinate would select everything inside the
      // unbounded box.
      if (!any) throw ValueError("give a box or one of x, y, z");
      corners = lo;
      // All three minima come before the three maxima, the same order a caller's box has.
      corners.insert(corners.end(), hi.begin(), hi.end());
      box = list(corners);
    }
    if (box.len() != 6) throw ValueError("box is (xmin, ymin, zmin, xmax, ymax, zmax)");
    std::vector<double> corners_of = numbers(box);
    // The outer box goes after the inner one, so a selection holds 6 numbers without within and 12
    // with it. The order matters because the two boxes play different parts.
    if (!within.is_none()) {
      if (within.len() != 6) throw ValueError("within is (xmin, ymin, zmin, xmax, ymax, zmax)");
      const std::vector<double> more = numbers(within);
      corners_of.insert(corners_of.end(), more.begin(), more.end());
    }
    Obj text = str(nums(corners_of));
    Obj names = self.attr("_names");
    // Adding to a known name leaves its entry in _required alone, so the flag from the first call
    // stands. If "wall" was made with required=False, a later add=True call gives it a second
    // string and it stays optional. With add=True and an unknown name the code goes on below and
    // creates it.
    if (a["add"].truthy() && names.contains(name)) {
      append(names[name], text);
      return none();
    }
    Obj selections = list();
    append(selections, text);
    // Replaces whatever list the name had, so a second call without add drops the earlier
    // selections.
    names.set_item(name, selections);
    self.attr("_required").set_item(name, a["required"]);
    return none();
  }, "Name the boundary curves (2D) or surfaces (3D) lying entirely inside a bounding box\n"
     "(xmin, ymin, zmin, xmax, ymax, zmax), or on a coordinate plane such as x=0. Unnamed\n"
     "boundary parts are collected in a set called 'boundary' (or one set per face with\n"
     "separate_faces=True when meshing). With required=False an empty selection is skipped\n"
     "instead of being an error. add=True adds this selection to an existing name (one\n"
     "boundary made of several planes or boxes). within: a box round the first: the faces\n"
     "(curves in 2D) whose boxes lie in it and whose centres of mass lie in the first are named\n"
     "too (the modeller bounds some faces loosely, a slanted hole's wall by its whole cylinder,\n"
     "and B-spline faces and curves).\n"
     "\n"
     "name: letters and digits of any script and underscores, not 'domain' or 'boundary'; box\n"
     "in metres; x, y or z: the coordinate of the plane in metres (selected within\n"
     "select_tolerance of it). Returns None. Raises ValueError for a name that is not allowed, when neither a box\n"
     "nor a plane is given, or for a box (or within) without six numbers. When meshing, a required name\n"
     "that selects nothing stops Gmsh with \"boundary '<name>' selects nothing\".");

  c.def("name_faces", "self, name, faces", [](Args& a) -> Obj {
    Obj name = a["name"];
    check_name(name);
    // The numbers are converted and checked for emptiness before the table is touched.
    std::vector<long long> faces = entity_numbers(a["faces"]);
    if (faces.empty()) throw ValueError("give at least one face number");
    // Stored apart from the box selections, in _faces. A second call with the same name replaces
    // the earlier numbers, as there is no add option here.
    a.self().attr("_faces").set_item(name, int_list(faces));
    return none();
  }, "Name boundary faces (3D) or edges (2D) by their Gmsh entity numbers, as shown in\n"
     "the face_<n> sets of a mesh made with separate_faces=True.\n"
     "\n"
     "name as for name_boundary; faces: entity numbers (signs ignored). Returns None. Raises\n"
     "ValueError for a name that is not allowed or when no number is given.");
}

void def_controls(Class& c) {
  c.def("local_size", "self, kind, tags, size, distance=0.0", [](Args& a) -> Obj {
    Obj self = a.self(), kind = a["kind"], size = a["size"], distance = a["distance"];
    // A kind that is not a string becomes empty text, so it fails the next test with the same
    // message as an unknown word.
    std::string k = PyUnicode_Check(kind.get()) ? kind.as<std::string>() : std::string();
    if (k != "faces" && k != "edges" && k != "points") throw ValueError("kind must be 'faces', 'edges' or 'points'");
    // In 2D the boundary curves go by the word "faces", so "edges" is recorded as "faces" and both
    // words give the same entry. This comes after the check of the word, and "points" is left as
    // it is.
    if (k == "edges" && self.attr("dim") == integer(2)) k = "faces";
    // A distance of 0 passes and is stored as 0.0, not replaced here by three times the size.
    if (!positive(size) || negative(distance))
      throw ValueError("local size must be positive and the distance not negative");
    std::vector<long long> tags = entity_numbers(a["tags"]);
    if (tags.empty()) throw ValueError("give at least one entity number");
    // Sizes are stored as floats even when integers were passed. Each call appends another entry,
    // so an earlier size on the same entities stays in the list.
    Obj entry = tuple({str(k), int_list(tags), floating(number(size)), floating(number(distance))});
    append(self.attr("_local"), entry);
    return none();
  }, "Element size `size` on chosen geometric entities, growing to the global size over\n"
     "`distance` (0: three times `size`). kind: \"faces\" (boundary curves in 2D), \"edges\" (3D)\n"
     "or \"points\"; tags are Gmsh entity numbers, as in the face_<n>, edge_<n> and point_<n>\n"
     "sets of a mesh made with separate_faces=True and entity_sets=True.\n"
     "\n"
     "size and distance in metres. Returns None. Raises ValueError for another kind, a size\n"
     "not greater than zero, a negative distance, or when no entity number is given.");

  c.def("edge_divisions", "self, tags, n, progression=1.0", [](Args& a) -> Obj {
    Obj progression = a["progression"];
    long long n = to_int(a["n"]);
    if (n < 1 || !positive(progression))
      throw ValueError("divisions must be at least 1 and the progression positive");
    std::vector<long long> tags = entity_numbers(a["tags"]);
    if (tags.empty()) throw ValueError("give at least one curve number");
    // n is recorded as given; the halving for subdividing methods is not applied at this point.
    // With such a method n=5 ends as 6 elements.
    append(a.self().attr("_divisions"), tuple({int_list(tags), integer(n), floating(number(progression))}));
    return none();
  }, "Exactly `n` elements along each chosen curve (edges in 3D, boundary curves in 2D),\n"
     "graded geometrically by `progression` (1: uniform). With methods that subdivide every\n"
     "cell (free quadrilaterals and hexahedra) the count is halved before subdivision, so the\n"
     "final number is n rounded up to an even number.\n"
     "\n"
     "tags: curve numbers; n at least 1; progression greater than zero. Returns None. Raises\n"
     "ValueError for n below 1, a progression not greater than zero, or when no curve number\n"
     "is given.");

  c.def("has_boundary", "self, name", [](Args& a) -> Obj {
    Obj self = a.self(), name = a["name"];
    // Looks at the names only, not at what they select, so an optional name whose box turns out to
    // be empty still counts.
    return boolean(self.attr("_names").contains(name) || self.attr("_faces").contains(name));
  }, "Returns whether name is a boundary named by name_boundary or name_faces.");

  c.def("boundary_layer", "self, name, first, thickness, ratio=1.15", [](Args& a) -> Obj {
    Obj self = a.self(), name = a["name"];
    if (self.attr("dim") != integer(2)) throw ValueError("boundary layers are available for 2D geometries");
    // The name must already be recorded, so name_boundary or name_faces has to be called before
    // this method. The lookup goes through the Python attribute, which means a subclass that
    // overrides has_boundary is respected.
    if (!self.attr("has_boundary")(name).truthy())
      throw ValueError("'" + name.str() + "' is not a named boundary (call name_boundary first)");
    Obj entry = tuple({name, floating(number(a["first"])), floating(number(a["thickness"])),
                       floating(number(a["ratio"]))});
    append(self.attr("_layers"), entry);
    return none();
  }, "Structured quadrilateral layers on a named boundary (2D only): first-cell height\n"
     "`first`, growth `ratio`, total `thickness`. Useful for wall-bounded CFD.\n"
     "\n"
     "name: a name given by name_boundary or name_faces; first and thickness in metres.\n"
     "Returns None. Raises ValueError in a 3D geometry or for a name not given before.");
}

}  // namespace kx::geometry::bind
