// The Mesh class: constructors, members and the VTK writer.
#include <cmath>

#include "binding.hpp"

using namespace kx::py;
namespace km = kx::mesh;

namespace kx::model {
namespace {

// Looks a set up by name and turns the null pointer that mesh.find gives for an unknown name into
// a ValueError. It returns a reference, not a copy, so the caller must keep the mesh alive while
// using it. The name is read from a Python object, so call this before releasing the interpreter
// lock.
const km::NamedSet& named(const km::Mesh& mesh, const Obj& name) {
  std::string n = name.as<std::string>();
  const km::NamedSet* s = mesh.find(n);
  if (!s) throw ValueError("the mesh has no set named '" + n + "'");
  return *s;
}

// {name: array} of a VTK data argument, each checked against the row count.
std::vector<km::DataArray> data_arrays(const Obj& data, Py_ssize_t rows, const char* what) {
  std::vector<km::DataArray> out;
  // None, the default of both write_vtk arguments, means no arrays.
  if (data.is_none()) return out;
  // dict() makes a new dictionary, so the loop walks a copy that Python code run by the
  // conversions below cannot change. It also lets a sequence of (name, values) pairs through.
  for (auto& [key, value] : items(builtin("dict")(data))) {
    km::DataArray d;
    d.name = key.str();
    Array<double> a = as_array<double>(value);
    // The test for an empty shape comes first because a single number has no row count to compare.
    // For a mesh of 10 nodes, shapes (10,) and (10, 3) pass, while (3, 10) and (10, 3, 1) are
    // refused.
    if (a.shape.empty() || a.shape.size() > 2 || a.rows() != rows)
      throw ValueError(what + std::string(" '") + d.name + "' needs one value or vector per " +
                       (std::string(what) == "point data" ? "node" : "cell") + " (" + std::to_string(rows) + " rows)");
    // A flat array is a scalar field. A 2D array has one component per column, so (10, 1) is also
    // scalar, while (10, 0) and (10, 4) fail the range test below.
    d.components = a.shape.size() == 2 ? static_cast<int>(a.cols()) : 1;
    if (d.components < 1 || d.components > 3)
      throw ValueError(what + std::string(" '") + d.name + "' must be scalars or vectors of 2 or 3 components");
    // The values are copied out of the array, so that km::vtk_legacy works on plain C++ data and
    // needs no Python object.
    d.values.assign(a.data, a.data + a.size());
    out.push_back(std::move(d));
  }
  return out;
}

// The array members of a Mesh around `core`: nodes, a read-only view of the mesh's own
// coordinates (a mesh never changes), not a copy; bounds, (lower corner, upper corner).
Obj mesh_array(const Obj& core, const std::string& name) {
  const km::Mesh& m = *get_state<Core>(core).mesh;
  if (name == "nodes") {
    // array_over takes a pointer to mutable data, hence the const_cast; the next statement takes
    // write access away again. The core goes along with the pointer because the coordinates belong
    // to the mesh behind it, which the view must not outlive. With 12 values in xyz the shape is
    // (4, 3).
    Obj nodes = array_over(const_cast<double*>(m.xyz.data()), {static_cast<Py_ssize_t>(m.xyz.size() / 3), 3}, core);
    // Without this a script could write through the view into a mesh that is held as const and
    // shared with its copies.
    nodes.attr("setflags")("write"_a = false);
    return nodes;
  }
  // Any name other than "nodes" ends up here, so callers must pass only "nodes" or "bounds", as
  // __getattr__ does.
  auto b = m.bounds();
  Array<double> lo = new_array<double>({3}), hi = new_array<double>({3});
  for (int k = 0; k < 3; ++k) {
    // b holds the lower corner in places 0 to 2 and the upper one in 3 to 5: for k = 1, lo[1] is
    // b[1] and hi[1] is b[4].
    lo[k] = b[k];
    hi[k] = b[3 + k];
  }
  return tuple({lo.obj, hi.obj});
}

}  // namespace

// Adds the members of Mesh to the class. They reach the native mesh through the attribute `_m`,
// the _MeshCore handle stored by __init__. Members with longer work follow one pattern: read the
// Python arguments, compute into C++ values in a block without the interpreter lock, then build
// the Python result once the block has ended and the lock is held again.
void define_mesh(Class& c) {
  c.def("__init__", "self, core", [](Args& a) -> Obj {
    Obj self = a.self(), core = a["core"];
    // This check must come before get_state<Core>, since only a _MeshCore carries the native state
    // read next.
    if (!core.isinstance(a.module().attr("_MeshCore")))
      throw TypeError("make a Mesh with Mesh.rectangle, Mesh.cuboid or Mesh.read");
    const km::Mesh& m = *get_state<Core>(core).mesh;
    self.setattr("_m", core);
    // These plain attributes are filled once and need no refresh, because the mesh behind them is
    // const.
    self.setattr("dim", m.dim);
    self.setattr("n_nodes", static_cast<long long>(m.n_nodes()));
    self.setattr("n_cells", static_cast<long long>(m.n_cells));
    self.setattr("element", m.element());
    std::vector<Obj> all, facet, node;
    for (const km::NamedSet& s : m.sets) {
      all.push_back(str(s.name));
      // Cell sets go into `all` only. With 'domain' (cells), 'left' (facets) and 'tip' (nodes),
      // sets has all three names, facet_set_names is ('left',) and node_set_names is ('tip',).
      if (s.kind == km::NamedSet::Kind::facets) facet.push_back(str(s.name));
      if (s.kind == km::NamedSet::Kind::nodes) node.push_back(str(s.name));
    }
    self.setattr("sets", tuple(all));
    self.setattr("facet_set_names", tuple(facet));
    self.setattr("node_set_names", tuple(node));
    return none();
  });

  // nodes and bounds, the members that are arrays, are made when first read (NumPy is
  // imported then) and kept: a script that reads a mesh and its sets does not load NumPy.
  c.def("__getattr__", "self, name", [](Args& a) -> Obj {
    // Python calls __getattr__ only when the normal lookup has failed, so once an array is in the
    // instance's __dict__ this code no longer runs for it.
    Obj self = a.self(), name = a["name"], dict = self.attr("__dict__");
    const std::string n = PyUnicode_Check(name.get()) ? name.as<std::string>() : std::string();
    // An object whose __init__ has not run or has failed has no `_m`. Testing for it here makes
    // such a read end in the ordinary AttributeError.
    if ((n == "nodes" || n == "bounds") && dict.contains(str("_m"))) {
      Obj value = mesh_array(dict[str("_m")], n);
      // Keeping the array that was stored first means that repeated reads give the same object.
      if (dict.contains(name)) return dict[name];  // made meanwhile by another thread (NumPy's import runs Python)
      dict.set_item(name, value);
      return value;
    }
    // no_attribute throws, so nothing is returned here. It has to be an AttributeError, because
    // hasattr() and getattr() with a default rely on that type.
    no_attribute(self, name);
  });
  c.def("__dir__", "self", [](Args& a) -> Obj {
    // Until they are first read, nodes and bounds are not in the instance's __dict__ and the
    // standard listing misses them. The contains test keeps them from appearing twice afterwards.
    Obj names = builtin("object").attr("__dir__")(a.self());
    for (const char* n : {"nodes", "bounds"})
      if (!names.contains(str(n))) append(names, str(n));
    return names;
  });

  c.def_classmethod("rectangle", "cls, lx, ly, nx, ny, element='quad4', grading=0.0", [](Args& a) {
    // The arguments are converted while the interpreter lock is held, because this may run Python
    // code.
    double lx = to_float(a["lx"]), ly = to_float(a["ly"]), g = to_float(a["grading"]);
    long long nx = a["nx"].as<long long>(), ny = a["ny"].as<long long>();
    std::string element = a["element"].as<std::string>();
    // The optional lets the mesh be assigned inside the block and outlive it.
    std::optional<km::Mesh> m;
    {
      // The lock is taken back when the block ends, also when km::rectangle throws, so the
      // exception travels on with the lock held.
      NoGil nogil;
      m = km::rectangle(lx, ly, nx, ny, element, g);
    }
    Module mod(a.module());
    // Passing cls on makes a subclass of Mesh return its own type.
    return wrap(mod, std::move(*m), a["cls"]);
  }, "A structured mesh of the rectangle [0, lx] x [0, ly] (m) with nx x ny cells of type\n"
     "tri3, tri6, quad4 or quad9 ('quad_dominant' gives quad4). grading 0 (the default) spaces\n"
     "the nodes evenly; larger values (1 to 3) crowd them towards all four sides. Sets: 'domain'\n"
     "and the sides 'left', 'right', 'bottom' and 'top'. Returns a new Mesh; ValueError for\n"
     "sizes that are not finite and above zero, division counts below 1 or too many nodes, an\n"
     "unknown element or a negative grading.");

  // Works as rectangle does. With nx = 2, ny = 3 and nz = 4 there are 24 boxes: 24 cells for hex8,
  // or 144 for tet4 or tet10.
  c.def_classmethod("cuboid", "cls, lx, ly, lz, nx, ny, nz, element='hex8'", [](Args& a) {
    double lx = to_float(a["lx"]), ly = to_float(a["ly"]), lz = to_float(a["lz"]);
    long long nx = a["nx"].as<long long>(), ny = a["ny"].as<long long>(), nz = a["nz"].as<long long>();
    std::string element = a["element"].as<std::string>();
    std::optional<km::Mesh> m;
    {
      NoGil nogil;
      m = km::cuboid(lx, ly, lz, nx, ny, nz, element);
    }
    Module mod(a.module());
    return wrap(mod, std::move(*m), a["cls"]);
  }, "A structured mesh of the box [0, lx] x [0, ly] x [0, lz] (m) with nx x ny x nz boxes of\n"
     "hex8 (the default), or six tet4 or tet10 each. Sets: 'domain' and the sides\n"
     "'left'/'right' (x), 'bottom'/'top' (y) and 'back'/'front' (z). Returns a new Mesh;\n"
     "ValueError for sizes that are not finite and above zero, division counts below 1 or too\n"
     "many nodes, or an unknown element.");

  c.def_classmethod("read", "cls, path", [](Args& a) {
    std::string path = fspath(a["path"]);
    std::optional<km::Mesh> m;
    // The mesh leaves the lambda through `m`, captured by reference; the empty Obj is only its
    // return value.
    reading(a["path"], [&] {
      NoGil nogil;
      m = km::read_msh(path);
      return Obj();
    });
    Module mod(a.module());
    return wrap(mod, std::move(*m), a["cls"]);
  }, "Mesh.read(path) -> Mesh\n"
     "\n"
     "Reads a Gmsh MSH 2.x ASCII file (MSH 2.2 as Gmsh writes it) completely; the file may\n"
     "be removed afterwards. Coordinates are taken as metres. Physical groups become named\n"
     "sets: those of the mesh's dimension cell sets, one dimension lower facet sets, lower\n"
     "ones node sets (named by $PhysicalNames, or by their number). Nodes no cell uses are\n"
     "dropped; 3D cells are renumbered to positive volume, and the cells of a 2D mesh lying in\n"
     "the xy plane to run anticlockwise, so an outline drawn either way round solves alike.\n"
     "\n"
     "path: str or path-like naming a regular file.\n"
     "\n"
     "Raises ValueError naming the file and, where it applies, the line: not an MSH 2 ASCII\n"
     "file, a section without its end, a count that differs from the lines that follow, a\n"
     "coordinate that is not a finite number, an element type, physical or entity tag beyond\n"
     "32 bits, an unknown element type, nodes defined twice or missing, no 2D or 3D cells;\n"
     "also for a path holding a NUL byte or naming something other than a regular file (a\n"
     "device or a FIFO). OSError when it cannot be read.");

  c.def("facets", "self, name", [](Args& a) {
    const km::Mesh& m = mesh_of(a.self());
    const km::NamedSet& s = named(m, a["name"]);
    // A cell or node set is found by name as well but is not made of facets, so it is refused
    // rather than answered with an empty dict.
    if (s.kind != km::NamedSet::Kind::facets) throw ValueError("'" + s.name + "' is not a boundary set of the mesh");
    Obj out = dict();
    // Each block becomes one entry, in block order, which a Python dict keeps. conn_array copies,
    // so the caller may change these arrays without touching the mesh.
    for (const km::Block& b : s.facets) out.set_item(km::info(b.type).name, conn_array(b));
    return out;
  }, "The facets of the boundary set `name`: {facet type (\"line2\", \"line3\", \"tri3\",\n"
     "\"tri6\", \"quad4\", \"quad9\"): connectivity array (one row of node numbers per facet)},\n"
     "in a fixed type order. ValueError for an unknown set or one that is not a boundary set.");

  c.def("pieces", "self", [](Args& a) {
    const km::Mesh& m = mesh_of(a.self());
    km::Index n = 0;
    {
      NoGil nogil;
      n = m.pieces();
    }
    return integer(n);
  }, "The number of pieces the cells fall into (cells that share a node are one piece): more\n"
     "than one when the part is made of solids that do not touch.");

  c.def("node_pieces", "self", [](Args& a) {
    const km::Mesh& m = mesh_of(a.self());
    std::vector<km::Index> piece;
    {
      NoGil nogil;
      piece = m.node_pieces();
    }
    Array<int64_t> out = new_array<int64_t>({static_cast<Py_ssize_t>(piece.size())});
    // Copied one by one, which converts each km::Index to int64. Two separate quad4 cells on nodes
    // 0 to 3 and 4 to 7 give 0, 0, 0, 0, 1, 1, 1, 1.
    for (size_t i = 0; i < piece.size(); ++i) out[i] = piece[i];
    return out.obj;
  }, "The piece (see pieces) of every node as an int64 array: 0, 1, ... numbered in the order\n"
     "of their lowest node, -1 for a node no cell uses.");

  c.def("node_set", "self, name", [](Args& a) {
    const km::Mesh& m = mesh_of(a.self());
    // The set is looked up before the lock is released because the name is a Python string. The
    // reference stays good in the block below, since self holds the core and with it the mesh.
    const km::NamedSet& s = named(m, a["name"]);
    std::vector<km::Index> nodes;
    {
      NoGil nogil;
      nodes = m.set_nodes(s);
    }
    return index_array(nodes);
  }, "The node numbers of the set `name` (cell, boundary or node set), ascending, as an int64\n"
     "array. ValueError for an unknown set.");

  c.def("cells_by_type", "self", [](Args& a) {
    // read-only views of the mesh's own arrays (a mesh never changes): a caller that walks
    // every cell, a section cut or a quality report, does not wait for a copy of them
    Obj core = a.self().attr("_m");
    const km::Mesh& m = *get_state<Core>(core).mesh;
    auto view = [&](const std::vector<km::Index>& v, std::vector<Py_ssize_t> shape) {
      Obj arr = array_over(const_cast<km::Index*>(v.data()), std::move(shape), core);
      arr.attr("setflags")("write"_a = false);
      return arr;
    };
    Obj out = dict();
    for (const km::Block& b : m.cells) {
      const auto rows = static_cast<Py_ssize_t>(b.rows());
      // Grouping by type loses the overall cell order, so the ids go with the connectivity: row i
      // of the first array is cell ids[i]. A block of 100 quad4 cells gives views of shape (100,
      // 4) and (100,).
      out.set_item(km::info(b.type).name, tuple({view(b.conn, {rows, km::info(b.type).nodes}), view(b.ids, {rows})}));
    }
    return out;
  }, "The cells grouped by type: {cell type: (connectivity array, one row of node numbers per\n"
     "cell; their global cell numbers)}, in a fixed type order. The arrays are read-only views\n"
     "of the mesh's own numbers, as `nodes` is.");

  c.def("cell_centres", "self", [](Args& a) {
    const km::Mesh& m = mesh_of(a.self());
    std::vector<double> centres;
    {
      NoGil nogil;
      centres = m.cell_centres();
    }
    return rows3(centres);
  }, "The mean of every cell's corner nodes (m), by cell number: an array of three columns.");

  c.def_property("cells", [](Args& a) -> Obj {
    const km::Mesh& m = mesh_of(a.self());
    // With one block, that block holds every cell. The array is a fresh copy at each read of the
    // property, so a loop should fetch it once and keep it.
    if (m.cells.size() == 1) return conn_array(m.cells[0]);
    Obj out = list();
    // Cells of several types have rows of different lengths, which do not fit one array. Each
    // location is a block k and a row r in it: r = 2 in a tet4 block, with n = 4, copies conn[8]
    // to conn[11].
    for (const auto& [k, r] : m.cell_locations()) {
      const km::Block& b = m.cells[k];
      const int n = km::info(b.type).nodes;
      append(out, index_array(std::vector<km::Index>(b.conn.begin() + r * n, b.conn.begin() + (r + 1) * n)));
    }
    return out;
  }, nullptr, "The cells' node numbers in cell order: one array when all cells share a type, else a list of rows.");

  c.def("write_vtk", "self, path, point_data=None, cell_data=None", [](Args& a) -> Obj {
    const km::Mesh& m = mesh_of(a.self());
    std::string path = fspath(a["path"]);
    // Both data arguments are checked before the text is made, so data of the wrong shape leaves
    // an existing file as it was.
    auto pd = data_arrays(a["point_data"], static_cast<Py_ssize_t>(m.n_nodes()), "point data");
    auto cd = data_arrays(a["cell_data"], static_cast<Py_ssize_t>(m.n_cells), "cell data");
    NoGil nogil;
    // The whole text is built in memory before the file is written.
    std::string text = km::vtk_legacy(m, pd, cd, "Kelmora mesh");
    kx::parity::write_file_atomic(path, text);
    return none();
  }, "Writes the mesh as a legacy VTK file at `path` (replaced whole, never left half\n"
     "written), with point_data and cell_data ({name: values}: one value, or a vector of 2 or 3\n"
     "components, per node or per cell). Returns None; ValueError for data of the wrong shape,\n"
     "OSError when the file cannot be written.");

  // Copies wrap the same native mesh, which nothing changes, with members of their own.
  c.def("__copy__", "self", [](Args& a) { return a.self().type()(a.self().attr("_m")); });
  // A deep copy shares the native mesh too, so memo is not used. Calling the type runs __init__
  // again: attributes a script has added to the old object are not carried over.
  c.def("__deepcopy__", "self, memo", [](Args& a) { return a.self().type()(a.self().attr("_m")); });
  // Python's copy module looks for __copy__ and __deepcopy__ first, so this refusal affects
  // pickling but not copying.
  c.def("__reduce_ex__", "self, protocol", [](Args&) -> Obj {
    throw TypeError("Mesh objects cannot be pickled: save the mesh file and read it again with Mesh.read where "
                    "it is needed");
  });

  c.def("__bool__", "self", [](Args&) { return true_(); });
  // A rectangle of 2 x 2 quad4 cells has 3 x 3 nodes and reads <Mesh 2D: 9 nodes, 4 cells
  // (quad4)>.
  c.def("__repr__", "self", [](Args& a) {
    const km::Mesh& m = mesh_of(a.self());
    return str("<Mesh " + std::to_string(m.dim) + "D: " + std::to_string(m.n_nodes()) + " nodes, " +
               std::to_string(m.n_cells) + " cells (" + m.element() + ")>");
  });
}

}  // namespace kx::model
