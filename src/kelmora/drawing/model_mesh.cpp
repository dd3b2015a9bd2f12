// ModelMesh, the triangulated surface of a part with its edges and faces kept apart, the
// chaining of segments into polylines and the reader of the part's surface mesh file.
#include <cstring>

#include "drawing.hpp"
#include "pieces.hpp"

namespace kx::drawing::bind {
namespace {

// The polylines can differ in length, so they go out as a list of separate one-dimensional arrays
// and not as one table.
Obj polylines(const std::vector<Poly>& polys) {
  Obj out = list();
  for (const Poly& p : polys) append(out, int_array(p.data(), {static_cast<Py_ssize_t>(p.size())}));
  return out;
}

Obj chain_segments(Args& a) {
  Array<int64_t> s = as_array<int64_t>(a["segments"]);
  if (s.size() % 2 != 0) throw ValueError("segments must be a k x 2 array of node indices");
  std::vector<Poly> polys;
  {
    NoGil nogil;
    polys = chain(s.data, s.size() / 2);
  }
  return polylines(polys);
}

Obj mesh_init(Args& a) {
  Obj self = a.self();
  self.setattr("nodes", a["nodes"]);
  self.setattr("curves", a["curves"]);
  self.setattr("faces", a["faces"]);
  return none();
}

Obj mesh_size(Args& a) {
  Array<double> x = rows_of(a.self().attr("nodes"), 3, "nodes");
  return floating(extent(x.data, x.size() / 3));
}

// Files each triangle's face tag and normal under its three edges. An inner edge thus gets two
// entries, one on an open border a single entry, and one where three triangles meet gets three;
// edge_kind relies on these counts. The map is kept on the mesh, so it shows the nodes and faces
// as they were when it was built.
Obj edge_normals(Args& a) {
  Obj self = a.self();
  Obj cached = self.attr_or("_edge_normals", none());
  if (!cached.is_none()) return cached;
  MeshView v = mesh_view(self);
  Obj map = dict();
  for (const Face& f : v.faces) {
    Obj tag = integer(f.tag);
    // The unit normals of the face's triangles in one array; each entry holds a row of it.
    Array<double> normals = new_array<double>({static_cast<Py_ssize_t>(f.m), 3});
    for (size_t t = 0; t < f.m; ++t) {
      const int64_t* c = f.tris + 3 * t;
      const auto n = unit_normal(v.nodes.data + 3 * c[0], v.nodes.data + 3 * c[1], v.nodes.data + 3 * c[2]);
      std::copy(n.begin(), n.end(), normals.data + 3 * t);
    }
    for (size_t t = 0; t < f.m; ++t) {
      const int64_t* c = f.tris + 3 * t;
      Obj entry = tuple({tag, Obj::steal(PySequence_GetItem(normals.obj.get(), static_cast<Py_ssize_t>(t)))});
      for (int e = 0; e < 3; ++e) {
        // The smaller node goes first so that both neighbours, which may run along the edge in
        // opposite directions, meet at one key: triangle (5, 2, 9) files under (2, 5), (2, 9) and
        // (5, 9).
        const int64_t p = c[e], q = c[(e + 1) % 3];
        Obj key = tuple({integer(std::min(p, q)), integer(std::max(p, q))});
        PyObject* found = PyDict_GetItemWithError(map.get(), key.get());
        // A null result means either a missing key or a failed lookup, and only the error state
        // tells them apart. A pointer that is found is borrowed from the dict.
        if (!found && PyErr_Occurred()) throw error_already_set();
        if (found) append(Obj::borrow(found), entry);
        else map.set_item(key, list({entry}));
      }
    }
  }
  // Another thread may have filled it meanwhile: the first map stored is the one kept.
  cached = self.attr_or("_edge_normals", none());
  if (!cached.is_none()) return cached;
  self.setattr("_edge_normals", map);
  return map;
}

// Tallies the polyline's segments by what lies on their two sides and leaves the verdict to
// kind_from_counts().
Obj edge_kind(Args& a) {
  Obj self = a.self();
  Obj map = self.attr("edge_normals")();
  Array<int64_t> poly = as_array<int64_t>(a["poly"]);
  size_t total = 0, seam = 0, smooth = 0;
  // The test adds to k because size() - 1 would wrap round for an empty polyline; with fewer than
  // two nodes the counts stay zero.
  for (size_t k = 0; k + 1 < poly.size(); ++k) {
    const int64_t p = poly[k], q = poly[k + 1];
    Obj key = tuple({integer(std::min(p, q)), integer(std::max(p, q))});
    PyObject* found = PyDict_GetItemWithError(map.get(), key.get());
    if (!found && PyErr_Occurred()) throw error_already_set();
    if (!found) continue;
    Obj entries = Obj::borrow(found);
    // Segments that are no mesh edge, or do not have exactly two triangles, are left out of total
    // too, so they do not weigh on the result.
    if (entries.len() != 2) continue;
    ++total;
    Obj first = entries[0], second = entries[1];
    // One face on both sides is a seam whatever the angle; skipping the normals keeps seam and
    // smooth apart, so their sum never exceeds total.
    if (first[0] == second[0]) {
      ++seam;
      continue;
    }
    Array<double> n0 = as_array<double>(first[1]), n1 = as_array<double>(second[1]);
    if (n0.size() == 3 && n1.size() == 3 && smooth_normals(n0.data, n1.data)) ++smooth;
  }
  return str(kind_name(kind_from_counts(total, seam, smooth)));
}

// Counts first, then copies face by face into one array. With faces of 4 and 6 triangles, the
// second starts at row 4, entry 12.
Obj mesh_triangles(Args& a) {
  MeshView v = mesh_view(a.self());
  size_t m = 0;
  for (const Face& f : v.faces) m += f.m;
  Array<int64_t> out = new_array<int64_t>({static_cast<Py_ssize_t>(m), 3});
  int64_t* at = out.data;
  for (const Face& f : v.faces) {
    if (f.m) std::memcpy(at, f.tris, 3 * f.m * sizeof(int64_t));
    at += 3 * f.m;
  }
  return out.obj;
}

Obj mesh_pieces(Args& a) {
  MeshView v = mesh_view(a.self());
  const Array<double>& x = v.nodes;
  std::vector<int64_t> tris;
  for (const Face& f : v.faces) tris.insert(tris.end(), f.tris, f.tris + 3 * f.m);
  const size_t n = x.size() / 3;
  for (int64_t i : tris)
    if (i < 0 || static_cast<size_t>(i) >= n) throw ValueError("a triangle names a node the mesh lacks");
  // The tolerance grows with the part: a largest extent of 2 m gives 0.0002 m.
  const double tol = 1e-4 * extent(x.data, n);
  PieceCount c;
  {
    NoGil nogil;
    c = count_pieces(x.data, n, tris.data(), tris.size() / 3, tol);
  }
  return tuple({integer(static_cast<long long>(c.joined)), integer(static_cast<long long>(c.apart))});
}

constexpr size_t kMostSurfaceMshBytes = size_t(512) << 20;

// Reads and parses the file, chains each curve's segments into polylines and hands the result to
// the ModelMesh class. The surface is filled in from inside the lambda, whose returned Obj is
// empty and unused.
Obj read_msh_surface(Args& a) {
  const std::string file = fspath(a["path"]);
  SurfaceMesh sm;
  try {
    reading(a["path"], [&] {
      // Mesh files are text: a NUL byte ends the reading where it stands.
      parity::ReadLimits limits;
      limits.kind = kx::msg::kMshFile.text;
      // The text, its lines and the surface are held together: a part's surface mesh is far
      // below this.
      limits.max_size = kMostSurfaceMshBytes;
      limits.check = [](std::string_view piece, size_t offset, void*) {
        // The offset is that of the piece within the file: a NUL at position 10 of a piece
        // starting at 4096 is told as byte 4106.
        const size_t at = piece.find('\0');
        if (at != std::string_view::npos)
          throw std::invalid_argument("byte " + std::to_string(offset + at) + ": a NUL byte (not a text file)");
      };
      const std::string text = read_file(a["path"], limits);
      NoGil nogil;
      sm = read_surface_msh(text);
      return Obj();
    });
  } catch (const ReadError& e) {
    throw ValueError(file + (e.line ? ": line " + std::to_string(e.line) : std::string()) + ": " + e.what());
  }
  Obj nodes = float_array(sm.nodes.data(), {static_cast<Py_ssize_t>(sm.nodes.size() / 3), 3});
  Obj curves = dict();
  // Chaining runs per curve tag, so curves that share a corner node are not joined. Only chain()
  // runs without the lock, as polylines() builds Python objects.
  for (const auto& [tag, segs] : sm.curves) {
    std::vector<Poly> polys;
    {
      NoGil nogil;
      polys = chain(segs.data(), segs.size() / 2);
    }
    curves.set_item(integer(tag), polylines(polys));
  }
  Obj faces = dict();
  for (const auto& [tag, tris] : sm.faces)
    faces.set_item(integer(tag), int_array(tris.data(), {static_cast<Py_ssize_t>(tris.size() / 3), 3}));
  // The class is looked up on the module at call time, so def_model_mesh must have registered it.
  // model_mesh later sets solids, solid_area and features on the object, so it has to accept new
  // attributes.
  return a.module().attr("ModelMesh")(nodes, curves, faces);
}

}  // namespace

void def_model_mesh(Module& m) {
  Class c(m, "ModelMesh", {},
          "The triangulated surface of a part: nodes (n x 3, metres), curves (model-curve tag ->\n"
          "polylines of node indices) and faces (model-surface tag -> m x 3 triangles).");
  c.def("__init__", "self, nodes, curves, faces", mesh_init);
  c.def_property("size", mesh_size, nullptr, "The largest extent of the nodes' bounding box (1.0 without nodes).");
  c.def("edge_normals", "self", edge_normals,
        "(smaller node, larger node) -> [(face tag, unit normal), ...] of every mesh edge; built\n"
        "once, on the first call.");
  c.def("edge_kind", "self, poly", edge_kind,
        "'sharp', 'tangent' (faces meeting smoothly) or 'seam' (the same face on both sides) for\n"
        "a polyline of node indices.");
  c.def("triangles", "self", mesh_triangles, "The triangles of all faces stacked, faces in order.");
  c.def("pieces", "self", mesh_pieces,
        "(joined, apart): how many pieces the surface mesh falls into where its triangles share\n"
        "nodes (a hollow's faces counting with the solid around it), and how many of them\n"
        "neither touch nor overlap another (within a ten-thousandth of the part's size). Raises\n"
        "ValueError for a triangle naming a node the mesh lacks.");
  c.finish();
  m.def("_chain", "segments", chain_segments, "Polylines of node indices joined from k x 2 segments.");
  m.def("read_msh_surface", "path", read_msh_surface,
        "read_msh_surface(path) -> ModelMesh\n"
        "\n"
        "The ModelMesh of a part's surface mesh as the drawing's meshing script writes it (MSH\n"
        "2.2 ASCII, physical groups only): nodes in metres in file order, the line elements of\n"
        "physical curve c chained into the polylines of curve c, the triangles of physical\n"
        "surface 100000 + s as the triangles of face s. Other elements are skipped.\n"
        "\n"
        "path: str or path-like naming a regular file.\n"
        "\n"
        "Raises ValueError naming the file and the line: no $Nodes or $Elements line, a count\n"
        "that is negative or beyond the lines present, a field that is not a number, a\n"
        "coordinate that is not finite, an element type or tag beyond 32 bits, an element\n"
        "naming a node the node section lacks or with too few nodes; also for a path holding a\n"
        "NUL byte or naming something other than a regular file. OSError when it cannot be read.");
}

}  // namespace kx::drawing::bind
