// Structure: the plain records of a beam-and-shell model (nodes, beams, shells, supports,
// loads, gravity, solver settings), node selection, and the hand-over to the kernel, which
// builds a fresh kernel model from the records at every solve and keeps none.
#include <cmath>

#include "busy.hpp"
#include "structure.hpp"

using namespace kx::py;
using kx::model::BusyGuard;

namespace kx::structure_module {
namespace {

Obj np() { return import("numpy"); }

// The most beams beam_line splits one member into.
constexpr long long kMaxLineElements = 1000000;

// The busy mark of a structure: solve() and modal() run the kernel without the interpreter
// lock, so a change from another thread meanwhile meets a RuntimeError.
struct Busy {
  BusyGuard guard;
};

// Null while the object has no mark, as during its first __init__; idle and while_busy then go
// ahead without a guard.
BusyGuard* guard_of(const Obj& self) {
  if (self.attr_or("_kx_busy", Obj()).is_null()) return nullptr;
  return &get_state<Busy>(self, "_kx_busy").guard;
}

// RuntimeError while the structure is solved (see BusyGuard::check_idle).
void idle(const Obj& self) {
  if (BusyGuard* g = guard_of(self)) g->check_idle();
}

// Runs a solve of the structure with it marked busy.
template <class F>
Obj while_busy(const Obj& self, F run) {
  BusyGuard* g = guard_of(self);
  if (!g) return run();
  // The scope ends with the return or with an exception out of run, so a failed solve does not
  // leave the structure marked busy.
  BusyGuard::Scope hold(*g);
  return run();
}

// The node index n as an integer, refusing fractions (1.9 is not node 1).
long long node_index(const Obj& self, const Obj& n) {
  Obj i;
  // Python and NumPy integers are taken directly through __index__. Other values go through a
  // float test, so 2.0 is node 2 and 1.9 is refused.
  if (PyIndex_Check(n.get())) {
    i = Obj::steal(PyNumber_Index(n.get()));
  } else {
    const double v = to_float(n);
    // Infinity and NaN skip this message and are refused by Python's int() below.
    if (std::isfinite(v) && v != std::trunc(v)) throw ValueError("node index " + n.repr() + " is not a whole number");
    i = builtin("int")(n);
  }
  const long long k = i.as<long long>();
  const Py_ssize_t count = self.attr("_nodes").len();
  // Valid indices run from 0 to count - 1. Unlike in a Python list, -1 does not mean the last
  // node.
  if (k < 0 || k >= count)
    throw ValueError("node " + std::to_string(k) + " does not exist (" + std::to_string(count) + " nodes)");
  return k;
}

// Converts when the record is made, so a value that is no number fails at the call that brought it
// rather than in the solve. The count is left to the caller; gravity checks it with three.
Obj floats_tuple(const Obj& v) {
  std::vector<Obj> out;
  for (const Obj& x : to_vector(v)) out.push_back(floating(to_float(x)));
  return tuple(out);
}

// Checks the count alone and returns the items unconverted; load and gravity turn them into
// floats.
Obj three(const Obj& v, const char* what) {
  std::vector<Obj> items = to_vector(v);
  if (items.size() != 3)
    throw ValueError(std::string(what) + " needs three components, not " + std::to_string(items.size()));
  return tuple(items);
}

// Two or three finite coordinates (z 0 when two are given); `what` names them in the error.
std::vector<double> point_of(const Obj& xyz, const char* what) {
  std::vector<double> c;
  for (const Obj& x : to_vector(xyz)) c.push_back(to_float(x));
  // The z is filled in before the count is checked, so (1, 2) becomes (1, 2, 0) while one or four
  // numbers are refused.
  if (c.size() == 2) c.push_back(0.0);
  if (c.size() != 3 || !std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2]))
    throw ValueError(std::string(what) + " needs two or three finite coordinates");
  return c;
}

Obj add_node(const Obj& self, const Obj& xyz) {
  const std::vector<double> c = point_of(xyz, "a node");
  Obj nodes = self.attr("_nodes");
  // The index returned is the place in the list. Beams, shells, supports and loads refer to nodes
  // by it, so existing nodes must not be removed or reordered.
  append(nodes, tuple({floating(c[0]), floating(c[1]), floating(c[2])}));
  return integer(nodes.len() - 1);
}

Obj add_nodes(const Obj& self, const Obj& xyz) {
  const Py_ssize_t n = xyz.len();
  Obj out = list();
  // NumPy cannot work out the -1 in the reshape below for zero rows, so an empty input leaves
  // early.
  if (n == 0) return out;  // nothing to add
  // The whole input becomes one float array first, so rows of unequal length or values that are no
  // numbers raise before a node is added. Each row then goes through the Python method add_node,
  // which a subclass may replace.
  Obj rows = np().attr("asarray")(xyz, "dtype"_a = builtin("float")).attr("reshape")(n, -1);
  for (const Obj& row : to_vector(rows)) append(out, self.attr("add_node")(row));
  return out;
}

}  // namespace

// The copy is made through __getstate__ and __setstate__, so it has its own busy mark, and it gets
// its own lists of nodes, beams and shells: adding to the original later does not show in it. The
// dictionaries of supports, loads and solver settings stay shared.
Obj snapshot(const Obj& structure) {
  Obj copy = import("copy").attr("copy")(structure);
  copy.setattr("_nodes", builtin("list")(structure.attr("_nodes")));
  copy.setattr("_beams", builtin("list")(structure.attr("_beams")));
  copy.setattr("_shells", builtin("list")(structure.attr("_shells")));
  return copy;
}

void define_structure(Module& m) {
  Class c(m, "Structure", {},
          "A 3D structure of beams and flat four-node shells, six unknowns per node (ux, uy, uz,\n"
          "rx, ry, rz). Add nodes (add_node, add_nodes), members (add_beam, beam_line, add_shell,\n"
          "shells_from_mesh), supports (fix) and loads (load, gravity), then solve() or modal(n).\n"
          "Nodes, beams and shells are known by their indices (0 for the first added). Each solve\n"
          "hands the whole current model to the kernel, so a model may be changed and solved again.\n"
          "nodes: points to add at once (optional).");
  c.def("__init__", "self, nodes=None", [](Args& a) -> Obj {
    const Obj s = a.self();
    // Calling __init__ again on a structure that is being solved is refused before its records are
    // replaced.
    idle(s);
    set_state(s, std::make_unique<Busy>(), "_kx_busy");
    // Records are plain tuples that _core reads by position: a node is (x, y, z), a beam (n1, n2,
    // section, E, nu, density, up, load), a shell (node list, thickness, E, nu, density,
    // pressure). A change of order or an added item needs the same change there.
    s.setattr("_nodes", list());
    s.setattr("_beams", list());
    s.setattr("_shells", list());
    s.setattr("_fixed", dict());
    s.setattr("_loads", dict());
    s.setattr("_gravity", tuple({floating(0.0), floating(0.0), floating(0.0)}));
    s.setattr("_solver", dict());
    if (!a["nodes"].is_none()) s.attr("add_nodes")(a["nodes"]);
    return none();
  });
  // Copies and pickles carry the records and get a busy mark of their own.
  c.def("__getstate__", "self", [](Args& a) -> Obj {
    // A new dictionary, so that removing the mark leaves the live structure untouched. The mark
    // belongs to one object and must not travel with a copy.
    Obj state = builtin("dict")(builtin("vars")(a.self()));
    if (state.contains("_kx_busy")) state.del_item(str("_kx_busy"));
    return state;
  });
  c.def("__setstate__", "self, state", [](Args& a) -> Obj {
    const Obj s = a.self();
    builtin("vars")(s).attr("update")(a["state"]);
    // The saved state has no mark, so without this a restored structure would run its solves
    // unguarded.
    set_state(s, std::make_unique<Busy>(), "_kx_busy");
    return none();
  });
  c.def_property("nodes", [](Args& a) -> Obj {
    // The reshape gives a (0, 3) array for a structure without nodes, so code that reads columns
    // still works.
    return np().attr("array")(a.self().attr("_nodes"), "dtype"_a = "float64").attr("reshape")(-1, 3);
  }, nullptr, "Node coordinates, a new (nodes, 3) array on every access.");
  c.def_property("n_beams", [](Args& a) -> Obj { return integer(a.self().attr("_beams").len()); }, nullptr,
                 "The number of beams.");
  c.def_property("n_shells", [](Args& a) -> Obj { return integer(a.self().attr("_shells").len()); }, nullptr,
                 "The number of shells.");
  // The comma runs the busy check first and then returns the index from add_node.
  c.def("add_node", "self, xyz", [](Args& a) { return idle(a.self()), add_node(a.self(), a["xyz"]); },
        "Adds a node at xyz (two or three coordinates; z is 0 with two). Returns its index.");
  c.def("add_nodes", "self, xyz", [](Args& a) { return idle(a.self()), add_nodes(a.self(), a["xyz"]); },
        "Adds one node per point of xyz (a sequence of points or an array with one point per row).\n"
        "Returns the list of their indices.");
  c.def("_check", "self, n", [](Args& a) { return integer(node_index(a.self(), a["n"])); },
        "The node index n as an integer; ValueError when the node does not exist or n is not whole.");
  c.def("add_beam", "self, n1, n2, section, E, nu=0.3, density=0.0, up=(0.0, 0.0, 1.0), load=(0.0, 0.0, 0.0)",
        [](Args& a) -> Obj {
          const Obj s = a.self();
          idle(s);
          // The nodes are checked and the numbers converted before the append, so a bad one leaves
          // the beams as they were. The section is kept as the object itself; _core asks it for
          // as_tuple at each solve.
          Obj n1 = s.attr("_check")(a["n1"]), n2 = s.attr("_check")(a["n2"]);
          Obj E = floating(to_float(a["E"])), nu = floating(to_float(a["nu"])), rho = floating(to_float(a["density"]));
          Obj up = floats_tuple(a["up"]), load = floats_tuple(a["load"]);
          Obj beams = s.attr("_beams");
          append(beams, tuple({n1, n2, a["section"], E, nu, rho, up, load}));
          return integer(beams.len() - 1);
        },
        "A beam from node n1 to node n2 with the BeamSection section, Young's modulus E (Pa),\n"
        "Poisson's ratio nu and density (kg/m3, 0: no mass). `up` sets the local y axis (any\n"
        "vector not along the member); `load` is a uniform load per unit length in global axes\n"
        "(N/m). Returns the beam's index.");
  c.def("beam_line",
        "self, start, end, n, section, E, nu=0.3, density=0.0, up=(0.0, 0.0, 1.0), load=(0.0, 0.0, 0.0), "
        "start_node=None, end_node=None",
        [](Args& a) -> Obj {
          const Obj s = a.self(), n = a["n"];
          idle(s);
          // Compared as Python objects, so an integer too large for C++ is still judged by its
          // value. A count of 2.5 passes both tests and is refused by range below.
          if (compare(n, integer(1), Py_LT)) throw ValueError("a beam line needs at least one element");
          // a count beyond any frame would only fill the memory node by node
          if (compare(n, integer(kMaxLineElements), Py_GT))
            throw ValueError("a beam line has at most " + std::to_string(kMaxLineElements) + " elements, not " +
                             n.str());
          Obj pa = np().attr("asarray")(a["start"], "dtype"_a = builtin("float"));
          Obj pb = np().attr("asarray")(a["end"], "dtype"_a = builtin("float"));
          std::vector<Obj> ids;
          for (const Obj& i : to_vector(builtin("range")(add(n, integer(1))))) {
            // Given end nodes are used as they are: their coordinates are not compared with start
            // and end, between which the inner nodes are still spaced.
            if (i.as<long long>() == 0 && !a["start_node"].is_none()) {
              ids.push_back(s.attr("_check")(a["start_node"]));
            } else if (i == n && !a["end_node"].is_none()) {
              ids.push_back(s.attr("_check")(a["end_node"]));
            } else {
              // This is start + (end - start) * i / n. From (0, 0, 0) to (3, 0, 0) with n = 3, i =
              // 1 gives (1, 0, 0).
              ids.push_back(s.attr("add_node")(add(truediv(mul(sub(pb, pa), i), n), pa)));
            }
          }
          for (std::size_t i = 0; i + 1 < ids.size(); ++i)
            s.attr("add_beam")(ids[i], ids[i + 1], a["section"], a["E"], a["nu"], a["density"], a["up"], a["load"]);
          return list(ids);
        },
        "A straight member from the point start to the point end split into n beams; returns the\n"
        "n + 1 node indices from start to end (n from 1 to 1,000,000). Pass start_node or end_node\n"
        "to join the line to existing nodes.");
  c.def("add_shell", "self, nodes, thickness, E, nu=0.3, density=0.0, pressure=0.0", [](Args& a) -> Obj {
    const Obj s = a.self();
    idle(s);
    std::vector<Obj> ids;
    for (const Obj& n : to_vector(a["nodes"])) ids.push_back(s.attr("_check")(n));
    // With a count other than four, ok is false from the start and the loops below read no pair,
    // so they cannot run past the end of ids.
    bool ok = ids.size() == 4;
    for (std::size_t i = 0; ok && i < 4; ++i)
      for (std::size_t j = i + 1; j < 4; ++j) ok = ok && !(ids[i] == ids[j]);
    // Three nodes get a message of their own, which tells how to mesh without triangles.
    if (ids.size() == 3)
      throw ValueError("a shell needs four different nodes, not a triangle's three: " "mesh the surface with all quads, element \"quad4\" (its free method asks Gmsh for "
        "Mesh.SubdivisionAlgorithm 1; recombination alone, \"quad_dominant\", leaves triangles)");
    if (!ok) throw ValueError("a shell needs four different nodes");
    Obj shells = s.attr("_shells");
    append(shells, tuple({list(ids), floating(to_float(a["thickness"])), floating(to_float(a["E"])),
                          floating(to_float(a["nu"])), floating(to_float(a["density"])),
                          floating(to_float(a["pressure"]))}));
    return integer(shells.len() - 1);
  }, "A flat four-node shell on the four different nodes, of the given thickness (m), E (Pa), nu,\n"
     "density (kg/m3) and pressure (Pa). Its normal is (n2 - n1) x (n4 - n1) in direction, and a\n"
     "positive pressure acts along the normal. Returns the shell's index.");
  c.def("shells_from_mesh", "self, mesh, thickness, E, nu=0.3, density=0.0, pressure=0.0", [](Args& a) -> Obj {
    const Obj s = a.self(), mesh = a["mesh"];
    idle(s);
    // Tested before the nodes are added, so a mesh of another element leaves the structure as it
    // was.
    if (!(mesh.attr("element") == str("quad4")))
      throw ValueError("shells need a quad4 mesh: " "mesh the surface with all quads, element \"quad4\" (its free method asks Gmsh for "
        "Mesh.SubdivisionAlgorithm 1; recombination alone, \"quad_dominant\", leaves triangles)");
    // Translates mesh numbers into structure numbers. In a structure that already has ten nodes,
    // mesh node 0 becomes node 10. Mesh nodes that lie on existing nodes are not merged with them.
    Obj ids = np().attr("asarray")(s.attr("add_nodes")(mesh.attr("nodes")), "dtype"_a = "int64");
    for (const Obj& row : to_vector(mesh.attr("cells"))) {
      std::vector<Obj> quad;
      for (const Obj& k : to_vector(row)) quad.push_back(ids[k]);
      s.attr("add_shell")(list(quad), a["thickness"], a["E"], a["nu"], a["density"], a["pressure"]);
    }
    return ids;
  }, "Adds every cell of a quad4 mesh (for example Mesh.rectangle(lx, ly, nx, ny, \"quad4\")) as a\n"
     "shell, with new nodes for all mesh nodes. Returns the structure's node index for each mesh\n"
     "node, an integer array.");
  c.def("nodes_where", "self, condition", [](Args& a) -> Obj {
    Obj out = list();
    long long i = 0;
    for (const Obj& p : to_vector(a.self().attr("_nodes"))) {
      // i counts the nodes that fail the condition too, so it stays equal to the node's index.
      if (a["condition"](p[0], p[1], p[2]).truthy()) append(out, integer(i));
      ++i;
    }
    return out;
  }, "Indices of the nodes where condition(x, y, z) is true.");
  c.def("nearest_node", "self, xyz", [](Args& a) -> Obj {
    const std::vector<double> c =
        point_of(np().attr("asarray")(a["xyz"], "dtype"_a = builtin("float")).attr("ravel")(), "nearest_node");
    // argmin has no answer for an empty array, so this case gets its own error.
    if (a.self().attr("_nodes").len() == 0) throw ValueError("nearest_node: the structure has no nodes");
    Obj p = tuple({floating(c[0]), floating(c[1]), floating(c[2])});
    Obj d = np().attr("linalg").attr("norm")(sub(a.self().attr("nodes"), p), "axis"_a = 1);
    // Among nodes equally near, argmin takes the lowest index.
    return builtin("int")(np().attr("argmin")(d));
  });
  c.def("fix", "self, nodes, dofs='all', value=0.0", [](Args& a) -> Obj {
    const Obj s = a.self();
    idle(s);
    Obj nodes = a["nodes"];
    // A single index becomes a tuple of one, so the loop below handles both forms.
    if (np().attr("isscalar")(nodes).truthy()) nodes = tuple({nodes});
    // More nodes than the structure has can only repeat them (ten million took minutes).
    if (nodes.hasattr("__len__") && nodes.len() > s.attr("_nodes").len())
      throw ValueError("fix: " + std::to_string(nodes.len()) + " nodes given, more than the structure's " +
                       std::to_string(s.attr("_nodes").len()));
    Obj fixed = s.attr("_fixed"), parse = a.module().attr("_dofs");
    for (const Obj& n : to_vector(nodes))
      for (const Obj& d : to_vector(parse(a["dofs"]))) {
        Obj v = floating(to_float(a["value"]));
        // Keyed by node and degree of freedom, so fixing the same one again replaces its value,
        // whereas loads add up.
        fixed.set_item(tuple({s.attr("_check")(n), d}), v);
      }
    return s;
  }, "Supports nodes (one index or an iterable of them): the degrees of freedom `dofs` are held\n"
     "at `value` (m or rad). dofs: \"all\", \"fixed\" or \"clamped\" (all six), \"pinned\" or\n"
     "\"translations\" (ux, uy, uz), \"rotations\" (rx, ry, rz), one of ux, uy, uz, rx, ry, rz, a\n"
     "number 0 to 5, or a list of names, groups and numbers. Returns the structure.");
  c.def("load", "self, node, force=(0.0, 0.0, 0.0), moment=(0.0, 0.0, 0.0)", [](Args& a) -> Obj {
    const Obj s = a.self();
    idle(s);
    Obj n = s.attr("_check")(a["node"]);
    // Six components in a row: 0 to 2 are the force, 3 to 5 the moment.
    std::vector<Obj> comps = to_vector(three(a["force"], "a force"));
    for (const Obj& c : to_vector(three(a["moment"], "a moment"))) comps.push_back(c);
    Obj loads = s.attr("_loads");
    for (std::size_t k = 0; k < comps.size(); ++k) {
      if (comps[k] == integer(0)) continue;
      Obj key = tuple({n, integer(static_cast<long long>(k))});
      // Two calls with force (0, 0, -100) on node 4 leave -200 under the key (4, 2). Zero
      // components were skipped above and make no entry.
      const double before = loads.contains(key) ? loads[key].as<double>() : 0.0;
      loads.set_item(key, floating(before + to_float(comps[k])));
    }
    return s;
  });
  c.def("gravity", "self, g=(0.0, 0.0, -9.81)", [](Args& a) -> Obj {
    idle(a.self());
    a.self().setattr("_gravity", floats_tuple(three(a["g"], "gravity")));
    return a.self();
  }, "Self-weight from the members' densities.");
  c.def("set_solver", "self, method=None, direct_mb=None", [](Args& a) -> Obj {
    idle(a.self());
    Obj solver = a.self().attr("_solver");
    // None leaves an earlier setting in place. Settings that were not given are absent from the
    // dictionary, so _core passes on just the ones that were chosen.
    if (!a["method"].is_none()) solver.set_item("method", a["method"]);
    if (!a["direct_mb"].is_none()) solver.set_item("direct_mb", floating(to_float(a["direct_mb"])));
    return a.self();
  });
  c.def("_core", "self", [](Args& a) -> Obj {
    const Obj s = a.self();
    if (s.attr("_beams").len() == 0 && s.attr("_shells").len() == 0)
      throw ValueError("the structure has no beams or shells");
    // The coordinates go over as one block of little-endian doubles, row by row: 24 bytes per
    // node, holding x, y and z in turn.
    Obj block = np().attr("ascontiguousarray")(s.attr("nodes"), "dtype"_a = "<f8").attr("tobytes")();
    Obj k = kernel(a.module()).attr("Structure")(block);
    for (const Obj& b : to_vector(s.attr("_beams")))
      k.attr("add_beam")(b[0], b[1], b[2].attr("as_tuple")(), b[3], b[4], b[5], builtin("list")(b[6]),
                         builtin("list")(b[7]));
    for (const Obj& sh : to_vector(s.attr("_shells")))
      k.attr("add_shell")(builtin("list")(sh[0]), sh[1], sh[2], sh[3], sh[4], sh[5]);
    for (const auto& [key, v] : items(s.attr("_fixed"))) k.attr("fix")(key[0], key[1], v);
    for (const auto& [key, v] : items(s.attr("_loads"))) k.attr("load")(key[0], key[1], v);
    k.attr("set_gravity")(builtin("list")(s.attr("_gravity")));
    Obj solver = s.attr("_solver");
    if (solver.len() > 0) k.attr("set_solver")(starstar(solver));
    return k;
  }, "A new kernel model holding the whole current structure.");
  c.def("solve", "self", [](Args& a) -> Obj {
    return while_busy(a.self(), [&] {
      // _core runs inside the busy mark too, so another thread cannot add nodes or members through
      // these methods while the records are copied to the kernel.
      Obj k = a.self().attr("_core")();
      Obj r = a.module().attr("StructureResult")(a.self(), k.attr("solve")());
      warn_notes(r);
      return r;
    });
  }, "Static solution: a StructureResult. While it runs, a change or another solve from another\n"
     "thread raises RuntimeError (\"the model is busy solving in another thread\"). Shells warped\n"
     "beyond what the element holds are said in the result's notes and as a RuntimeWarning, as\n"
     "is a linear solve that ended short of its tolerance.");
  c.def("modal", "self, n_modes: int = 6", [](Args& a) -> Obj {
    // Turned into a whole number before the structure is marked busy, so a bad count fails at
    // once; 2.7 becomes 2.
    Obj n = builtin("int")(a["n_modes"]);
    Obj modes = while_busy(a.self(), [&] {
      Obj k = a.self().attr("_core")();
      return a.module().attr("StructureModes")(a.self(), k.attr("modal")(n));
    });
    // By now the busy mark is released, unlike in solve, where the notes are reported while it is
    // still held.
    warn_notes(modes);
    if (!modes.attr("converged").truthy()) {
      const std::string text = "the eigenvalue iterations did not converge; " +
                               std::to_string(modes.attr("frequency_hz").len()) + " of " + n.str() +
                               " frequencies were found and they may be inaccurate";
      // A negative return means that a warning filter turned the warning into a Python exception,
      // which has to be passed on instead of returning the modes.
      if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 2) < 0) throw error_already_set();
    }
    return modes;
  }, "Lowest natural frequencies; needs a density on the members.");
  c.def("_plot", "self, disp, scale, ax, show, title", [](Args& a) -> Obj {
    return draw(a.self(), a["disp"], a["scale"], a["ax"], a["show"], a["title"]);
  });
  c.finish();
}

}  // namespace kx::structure_module
