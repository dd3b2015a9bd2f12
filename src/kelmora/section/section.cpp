// kelmora.section: section planes through 3D meshes (marching tetrahedra) and the
// `Section` record that reads results on them.
#include <atomic>
#include <cmath>
#include <exception>
#include <thread>

#include "kx_mesh.hpp"
#include "kx_py.hpp"
#include "section_kernel.hpp"

using namespace kx::py;
namespace sec = kx::section;

namespace {

const char* kModuleDoc =
    "Section planes through 3D meshes.\n"
    "\n"
    "cut(mesh, axis=None, value=0.0, point=None, normal=None) splits every 3D cell into\n"
    "tetrahedra by its corner nodes (a hexahedron into six, a prism into three, a pyramid\n"
    "into two) and intersects each with the plane axis = value, or the plane through point\n"
    "normal to normal (marching tetrahedra). Each crossed tetrahedron gives a triangle or a\n"
    "quadrilateral; each of its points lies on an edge between two mesh nodes and carries\n"
    "its weight, so node fields are interpolated linearly to the section and cell fields\n"
    "are read per polygon. The result is a Section.\n";

const char* kSectionDoc =
    "The cut of a mesh by a plane: its points, its polygons as indices into the points, the\n"
    "mesh cell each polygon lies in, and for each point the two mesh nodes of its edge\n"
    "(edge_nodes, smaller first) and the weight of the second (point = (1 - w) node[first]\n"
    "+ w node[second]).";

Obj np() { return import("numpy"); }

Obj zeros(std::vector<Py_ssize_t> shape, const char* dtype) {
  std::vector<Obj> dims;
  for (auto s : shape) dims.push_back(integer(s));
  return np().attr("zeros")(tuple(dims), "dtype"_a = dtype);
}

template <class T>
Obj array_from(const std::vector<T>& values, std::vector<Py_ssize_t> shape) {
  Array<T> a = new_array<T>(std::move(shape));
  std::copy(values.begin(), values.end(), a.data);
  return a.obj;
}

// A vector of three coordinates read from a record field.
void read3(const Obj& x, double out[3], const char* what) {
  Array<double> a = as_array<double>(x);
  if (a.size() != 3) throw ValueError(std::string(what) + " needs three coordinates");
  for (int i = 0; i < 3; ++i) out[i] = a[static_cast<size_t>(i)];
}

// A record's polygons as offsets and concatenated point indices. A cut keeps them so (in
// `_flat`) until `polygons` is first read, which makes the list of one array per polygon.
struct Polygons {
  std::vector<int64_t> start_list;
  Array<int64_t> flat, start;
  const int64_t* offsets() const { return start.obj.get() ? start.data : start_list.data(); }
  size_t count() const { return start.obj.get() ? start.size() - 1 : start_list.size() - 1; }
};
Polygons read_polygons(const Obj& self) {
  Polygons p;
  if (Obj flat = self.attr("_flat"); !flat.is_none()) {
    p.flat = as_array<int64_t>(flat[0]);
    p.start = as_array<int64_t>(flat[1]);
    return p;
  }
  Obj polygons = self.attr("polygons");
  Py_ssize_t m = polygons.len();
  p.start_list.reserve(static_cast<size_t>(m) + 1);
  p.start_list.push_back(0);
  if (m == 0) return p;
  for (Py_ssize_t k = 0; k < m; ++k) p.start_list.push_back(p.start_list.back() + polygons[static_cast<long long>(k)].len());
  p.flat = as_array<int64_t>(np().attr("concatenate")(polygons));
  return p;
}

// The rows a polygon list hands out: a block of triangles and one of quadrilaterals (`cap`
// rows each), and the lists of views of their first rows, made before the point indices are
// written.
struct Rows {
  Obj block[2], views[2];
  size_t cap[2] = {0, 0};
};
Rows new_rows(size_t tris, size_t quads) {
  Rows r;
  r.cap[0] = tris, r.cap[1] = quads;
  for (size_t s = 0; s < 2; ++s) {
    r.block[s] = new_array<int64_t>({static_cast<Py_ssize_t>(r.cap[s]), static_cast<Py_ssize_t>(3 + s)}).obj;
    r.views[s] = list();
  }
  return r;
}
// Views of the rows of block s up to row `to`.
void add_views(Rows& r, size_t s, size_t to) {
  PyObject* views = r.views[s].get();
  for (Py_ssize_t i = PyList_Size(views), end = static_cast<Py_ssize_t>(to); i < end; ++i) {
    Obj row = Obj::steal(PySequence_GetItem(r.block[s].get(), i));
    if (!row.get() || PyList_Append(views, row.get()) != 0) throw error_already_set();
  }
}
// The views of every row, made a few hundred at a time, both blocks in step, until `stop`
// is set.
void add_views_until(Rows& r, const std::atomic<bool>& stop) {
  size_t made[2] = {0, 0};
  while (!stop.load(std::memory_order_acquire) && (made[0] < r.cap[0] || made[1] < r.cap[1])) {
    const size_t s = made[1] * r.cap[0] < made[0] * r.cap[1] || made[0] == r.cap[0] ? 1 : 0;
    made[s] = std::min(r.cap[s], made[s] + 256);
    add_views(r, s, made[s]);
  }
}

// Triangles and quadrilaterals among the m polygons at offsets `start`.
std::pair<size_t, size_t> polygon_sizes(const int64_t* start, size_t m) {
  size_t tris = 0;
  for (size_t k = 0; k < m; ++k) {
    const int64_t size = start[k + 1] - start[k];
    if (size != 3 && size != 4) throw ValueError("a polygon of a cut has 3 or 4 points");
    tris += size == 3;
  }
  return {tris, m - tris};
}

// The point indices of the flat form written into the blocks of `r`, polygon by polygon;
// false when the blocks are too small.
bool fill_blocks(const int64_t* flat, const int64_t* start, size_t m, Rows& r) {
  const auto [tris, quads] = polygon_sizes(start, m);
  if (tris > r.cap[0] || quads > r.cap[1]) return false;
  int64_t* to[2] = {as_array<int64_t>(r.block[0]).data, as_array<int64_t>(r.block[1]).data};
  for (size_t k = 0; k < m; ++k) {
    const size_t s = static_cast<size_t>(start[k + 1] - start[k]) - 3;
    std::copy(flat + start[k], flat + start[k + 1], to[s]);
    to[s] += 3 + s;
  }
  return true;
}

// The list of one array per polygon: the rows of the filled blocks of `r` (views made for
// those that have none yet), handed out in polygon order.
Obj rows_list(const int64_t* start, size_t m, Rows& r) {
  const auto [tris, quads] = polygon_sizes(start, m);
  const size_t count[2] = {tris, quads};
  for (size_t s = 0; s < 2; ++s) {
    add_views(r, s, count[s]);
    // one block's own list when it holds every polygon
    if (count[s] == m && static_cast<size_t>(PyList_Size(r.views[s].get())) == m) return r.views[s];
  }
  Obj polygons = Obj::steal(PyList_New(static_cast<Py_ssize_t>(m)));
  if (!polygons.get()) throw error_already_set();
  Py_ssize_t next[2] = {0, 0};
  for (size_t k = 0; k < m; ++k) {
    const size_t s = static_cast<size_t>(start[k + 1] - start[k]) - 3;
    PyObject* row = PyList_GetItem(r.views[s].get(), next[s]++);
    Py_INCREF(row);
    PyList_SetItem(polygons.get(), static_cast<Py_ssize_t>(k), row);
  }
  return polygons;
}

// The list of one array per polygon of the flat form.
Obj polygon_list(const Array<int64_t>& flat, const Array<int64_t>& start) {
  const size_t m = start.size() - 1;
  const auto [tris, quads] = polygon_sizes(start.data, m);
  Rows r = new_rows(tris, quads);
  fill_blocks(flat.data, start.data, m, r);
  return rows_list(start.data, m, r);
}

// (T, owner) of the fan triangles of a record's polygons.
std::pair<Array<int64_t>, Array<int64_t>> fan_triangles(const Obj& self) {
  Polygons p = read_polygons(self);
  std::vector<int64_t> tri, owner;
  if (p.count() > 0) {
    NoGil nogil;
    sec::fan(p.flat.data, p.offsets(), p.count(), tri, owner);
  }
  Py_ssize_t t = static_cast<Py_ssize_t>(owner.size());
  Array<int64_t> T = new_array<int64_t>({t, 3});
  Array<int64_t> O = new_array<int64_t>({t});
  std::copy(tri.begin(), tri.end(), T.data);
  std::copy(owner.begin(), owner.end(), O.data);
  return {T, O};
}

std::vector<double> fan_areas(const Obj& self, const Array<int64_t>& T) {
  Array<double> pts = as_array<double>(self.attr("points"));
  if (pts.shape.size() != 2 || pts.shape[1] != 3) throw ValueError("points must be an n x 3 array");
  NoGil nogil;
  return sec::triangle_areas(pts.data, static_cast<size_t>(pts.shape[0]), T.data, static_cast<size_t>(T.shape[0]));
}

// The trailing shape of a field (its shape after the first axis) and its product.
std::vector<Py_ssize_t> trailing(const Array<double>& f, size_t& inner) {
  std::vector<Py_ssize_t> tail(f.shape.begin() + 1, f.shape.end());
  inner = 1;
  for (auto s : tail) inner *= static_cast<size_t>(s);
  return tail;
}

Obj values(const Obj& self, const Obj& field) {
  Obj converted = np().attr("asarray")(field, "dtype"_a = "float64");
  if (converted.attr("ndim").as<long long>() == 0) throw TypeError("len() of unsized object");
  Array<double> f = as_array<double>(converted);
  Obj mesh = self.attr("mesh");
  size_t inner = 1;
  std::vector<Py_ssize_t> tail = trailing(f, inner);
  const size_t rows = static_cast<size_t>(f.shape[0]);
  if (integer(f.shape[0]) == mesh.attr("n_nodes")) {
    Array<int64_t> en = as_array<int64_t>(self.attr("edge_nodes"));
    Array<double> w = as_array<double>(self.attr("weights"));
    size_t n = static_cast<size_t>(w.size());
    if (en.size() != 2 * n) throw ValueError("edge_nodes must hold two nodes for each weight");
    std::vector<Py_ssize_t> shape = {static_cast<Py_ssize_t>(n)};
    shape.insert(shape.end(), tail.begin(), tail.end());
    Array<double> out = new_array<double>(shape);
    {
      NoGil nogil;
      sec::interpolate(f.data, rows, inner, en.data, w.data, n, out.data);
    }
    return tuple({out.obj, str("point")});
  }
  if (integer(f.shape[0]) == mesh.attr("n_cells")) {
    Array<int64_t> cells = as_array<int64_t>(self.attr("cells"));
    std::vector<Py_ssize_t> shape = {static_cast<Py_ssize_t>(cells.size())};
    shape.insert(shape.end(), tail.begin(), tail.end());
    Array<double> out = new_array<double>(shape);
    {
      NoGil nogil;
      sec::gather_rows(f.data, rows, inner, cells.data, cells.size(), out.data);
    }
    return tuple({out.obj, str("polygon")});
  }
  throw ValueError("the field has neither one value per node nor one per cell");
}

Obj integral(const Obj& self, const Obj& field) {
  auto [T, owner] = fan_triangles(self);
  const size_t t = static_cast<size_t>(owner.shape[0]);
  if (t == 0) return floating(0.0);
  std::vector<double> area = fan_areas(self, T);
  Obj vk = self.attr("values")(field);
  Array<double> v = as_array<double>(vk[0]);
  bool per_point = vk[1] == str("point");
  size_t inner = 1;
  std::vector<Py_ssize_t> tail = trailing(v, inner);
  std::vector<double> totals(inner);
  {
    NoGil nogil;
    const size_t rows = static_cast<size_t>(v.shape[0]);
    std::vector<int64_t> which(per_point ? 3 : 1);
    std::vector<double> term(t), value(per_point ? 3 * inner : inner);
    for (size_t c = 0; c < inner; ++c) {
      for (size_t i = 0; i < t; ++i) {
        if (per_point) {
          which = {T.data[3 * i], T.data[3 * i + 1], T.data[3 * i + 2]};
          sec::gather_rows(v.data, rows, inner, which.data(), 3, value.data());
          term[i] = area[i] * (((value[c] + value[inner + c]) + value[2 * inner + c]) / 3.0);
        } else {
          which[0] = owner.data[i];
          sec::gather_rows(v.data, rows, inner, which.data(), 1, value.data());
          term[i] = area[i] * value[c];
        }
      }
      totals[c] = kx::parity::numpy_sum(term.data(), t);
    }
  }
  if (tail.empty()) return floating(totals[0]);
  return array_from(totals, tail);
}

Obj plane_coords(const Args& a) {
  Obj self = a["self"], axis = a["axis"];
  Array<double> pts = as_array<double>(self.attr("points"));
  if (pts.shape.size() != 2 || pts.shape[1] != 3) throw ValueError("points must be an n x 3 array");
  const size_t n = static_cast<size_t>(pts.shape[0]);
  Array<double> out = new_array<double>({pts.shape[0], 2});
  Obj in_plane = a.module().attr("IN_PLANE");
  if (in_plane.contains(axis)) {
    Obj cols = in_plane[axis];
    size_t i = static_cast<size_t>(cols[0].as<long long>()), j = static_cast<size_t>(cols[1].as<long long>());
    for (size_t p = 0; p < n; ++p) {
      out.data[2 * p] = pts.data[3 * p + i];
      out.data[2 * p + 1] = pts.data[3 * p + j];
    }
    return out.obj;
  }
  double origin[3], normal[3], u[3], v[3];
  read3(self.attr("point"), origin, "point");
  read3(self.attr("normal"), normal, "normal");
  sec::plane_basis(normal, u, v);
  for (size_t p = 0; p < n; ++p) {
    const double* q = pts.data + 3 * p;
    double d[3] = {q[0] - origin[0], q[1] - origin[1], q[2] - origin[2]};
    out.data[2 * p] = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
    out.data[2 * p + 1] = d[0] * v[0] + d[1] * v[1] + d[2] * v[2];
  }
  return out.obj;
}

// The index of a kelmora.Mesh (a mesh never changes: its nodes and cells are read-only),
// made at its second cut (one cut alone does not pay for it) and kept for the next ones while
// the mesh lives (in the module's _INDEXES, weakly keyed by the mesh), with the arrays it was
// made of, so that their memory cannot pass to other arrays.
struct KeptIndex {
  // noted at the first cut; being made by one cut (others, from other threads, go without
  // it meanwhile); made; or none to be made (coordinates that are not finite numbers)
  enum class State { noted, making, made, none } state = State::noted;
  sec::CutIndex index;
  // the triangles and quadrilaterals of the last cut by the index; whether a list of
  // polygons of the mesh was read since that cut, and for how many cuts on end one was:
  // from two on the next cut makes the rows of its list while it cuts (the counts of a plane
  // that moves change little)
  size_t tris = 0, quads = 0;
  bool list_read = false;
  int lists_read = 0;
  std::vector<Obj> arrays;           // nodes, then conn and ids of each block
  std::vector<const void*> data;     // their memory
  std::vector<std::vector<Py_ssize_t>> shapes;
};

bool read_only(const Obj& array) { return !array.attr("flags").attr("writeable").truthy(); }

// The arrays a cut reads, as a kept index holds them.
KeptIndex arrays_of(const Array<double>& nodes, const std::vector<mesh::CellBlock>& blocks) {
  KeptIndex k;
  auto add = [&k](const Obj& obj, const void* data, const std::vector<Py_ssize_t>& shape) {
    k.arrays.push_back(obj);
    k.data.push_back(data);
    k.shapes.push_back(shape);
  };
  add(nodes.obj, nodes.data, nodes.shape);
  for (const auto& b : blocks) {
    add(b.conn.obj, b.conn.data, b.conn.shape);
    add(b.ids.obj, b.ids.data, b.ids.shape);
  }
  return k;
}

// The index kept for this cut of `mesh`, made now at its second cut of these arrays; null at
// the first, and for meshes that may change (any other object, or arrays that can be written).
const sec::CutIndex* index_for(const Args& a, const Obj& mesh, const Array<double>& nodes,
                               const std::vector<mesh::CellBlock>& blocks, const std::vector<sec::CellBlock>& cells,
                               Py_ssize_t n_cells, Obj& held, KeptIndex*& kept_index) {
  if (!mesh.isinstance(import("kelmora.model").attr("Mesh"))) return nullptr;
  KeptIndex now = arrays_of(nodes, blocks);
  if (now.arrays[0].get() != mesh.attr("nodes").get()) return nullptr;  // converted: a copy
  for (const Obj& array : now.arrays)
    if (!read_only(array)) return nullptr;
  Obj kept = a.module().attr("_INDEXES");
  held = kept.attr("get")(mesh);
  KeptIndex* k = held.is_none() ? nullptr : static_cast<KeptIndex*>(PyCapsule_GetPointer(held.get(), typeid(KeptIndex).name()));
  if (!k || k->data != now.data || k->shapes != now.shapes || k->arrays[0].get() != now.arrays[0].get()) {
    // the first cut of these arrays: noted
    held = owning_capsule(std::make_unique<KeptIndex>(std::move(now)));
    kept.set_item(mesh, held);
    return nullptr;
  }
  if (k->state == KeptIndex::State::noted) {
    k->state = KeptIndex::State::making;  // the state is only read and written with the GIL held
    bool ok = false;
    try {
      NoGil nogil;
      ok = sec::build_index(nodes.data, static_cast<size_t>(nodes.shape[0]), cells, n_cells, k->index);
    } catch (...) {
      k->state = KeptIndex::State::none;
      throw;
    }
    k->state = ok ? KeptIndex::State::made : KeptIndex::State::none;
  }
  if (k->state != KeptIndex::State::made) return nullptr;
  kept_index = k;
  return &k->index;
}

// The kept index of `mesh`, if it has one (made or not).
KeptIndex* kept_of(const Obj& module, const Obj& mesh) {
  if (!mesh.isinstance(import("kelmora.model").attr("Mesh"))) return nullptr;  // only a Mesh has one
  Obj held = module.attr("_INDEXES").attr("get")(mesh);
  return held.is_none() ? nullptr : static_cast<KeptIndex*>(PyCapsule_GetPointer(held.get(), typeid(KeptIndex).name()));
}

Obj cut(const Args& a) {
  Obj mesh = a["mesh"], axis = a["axis"], point = a["point"], normal = a["normal"];
  if (mesh.attr("dim") != integer(3)) throw ValueError("sections are for 3D meshes");
  Obj p0, n;
  if (!axis.is_none()) {
    Obj axes = a.module().attr("AXES");
    if (!PyUnicode_Check(axis.get()) || !axes.contains(axis))
      throw KeyError("axis must be \"x\", \"y\" or \"z\", not " + axis.repr());
    n = np().attr("asarray")(axes[axis], "dtype"_a = "float64");
    p0 = mul(n, floating(to_float(a["value"])));
  } else {
    if (point.is_none() || normal.is_none()) throw ValueError("give axis and value, or point and normal");
    n = np().attr("asarray")(normal, "dtype"_a = "float64");
    p0 = np().attr("asarray")(point, "dtype"_a = "float64");
  }
  Obj record = a.module().attr("Section")(mesh, p0, n);
  double origin[3], unit[3];
  read3(record.attr("point"), origin, "point");
  read3(record.attr("normal"), unit, "normal");

  Array<double> nodes = mesh::nodes(mesh);
  auto blocks = mesh::cell_blocks(mesh, [](std::string_view t) -> size_t {
    const auto* tets = sec::split_of(t);
    if (!tets) return 0;
    int most = 0;
    for (const auto& tet : *tets)
      for (int c : tet) most = std::max(most, c);
    return static_cast<size_t>(most + 1);
  });
  Py_ssize_t n_cells = mesh::count(mesh, "n_cells");
  std::vector<sec::CellBlock> cells;
  for (auto& b : blocks) cells.push_back({b.conn.data, b.rows, b.cols, b.ids.data, sec::split_of(b.type)});
  Obj held;  // the kept index, while the cut reads it
  KeptIndex* kept = nullptr;
  const sec::CutIndex* index = index_for(a, mesh, nodes, blocks, cells, n_cells, held, kept);
  auto result = std::make_unique<sec::CutResult>();
  sec::CutResult& r = *result;
  sec::CutFault fault;
  bool ok = false;
  std::exception_ptr cut_failed;
  std::atomic<bool> cut_done{false};
  auto cut_now = [&](size_t) {
    try {
      ok = sec::cut(nodes.data, static_cast<size_t>(nodes.shape[0]), origin, unit, cells, n_cells, r, fault, 0, index);
    } catch (...) {
      cut_failed = std::current_exception();
    }
    cut_done.store(true, std::memory_order_release);
  };
  // the lists of polygons of the last cuts of this mesh were read: while this thread cuts,
  // another makes the rows of the list (with the interpreter's lock), as many as the last
  // cut had and an eighth more, until the cut is done (those left are made when the list is
  // read); not when other work leaves this process a single processor, for which the two
  // would contend
  Rows rows;
  if (kept) {
    kept->lists_read = kept->list_read ? kept->lists_read + 1 : 0;
    kept->list_read = false;
  }
  const bool ahead = kept && kept->lists_read >= 2 && kept->tris + kept->quads > 0 && kx::job_threads(0, 2) > 1;
  if (ahead) {
    rows = new_rows(kept->tris + kept->tris / 8 + 16, kept->quads + kept->quads / 8 + 16);
  }
  bool rows_failed = false;
  auto make_rows = [&](size_t) {
    Gil gil;
    try {
      add_views_until(rows, cut_done);
    } catch (...) {
      rows_failed = true;  // no memory: the list is made when it is read
      PyErr_Clear();
    }
  };
  {
    std::vector<std::thread> making;
    if (ahead) kx::start_threads(making, 1, make_rows);
    NoGil nogil;
    cut_now(0);
    for (std::thread& t : making) t.join();
  }
  if (rows_failed) rows = Rows();
  if (cut_failed) std::rethrow_exception(cut_failed);
  if (!ok) {
    // a number out of range: the checks over the whole block name it, cell numbers first
    const auto& b = blocks[fault.block];
    size_t cols = 0;
    for (const auto& tet : *sec::split_of(b.type))
      for (int c : tet) cols = std::max(cols, static_cast<size_t>(c) + 1);
    std::vector<int64_t> scratch;
    kx::meshkit::checked_view(b.ids.data, b.rows, 1, 1, n_cells, scratch);
    kx::meshkit::checked_view(b.conn.data, b.rows, b.cols, cols, nodes.rows(), scratch);
    throw std::out_of_range("a node number is out of range");
  }
  // the arrays of the record share the cut's memory
  const Py_ssize_t n_points = static_cast<Py_ssize_t>(r.weights.size());
  const Py_ssize_t m = static_cast<Py_ssize_t>(r.polygons());
  // handed back to the next cuts once no array uses it
  struct Recycled {
    explicit Recycled(std::unique_ptr<sec::CutResult> r) : result(std::move(r)) {}
    ~Recycled() { sec::recycle(std::move(result)); }
    std::unique_ptr<sec::CutResult> result;
  };
  Obj keep = owning_capsule(std::make_unique<Recycled>(std::move(result)));
  if (n_points > 0) {
    record.setattr("points", array_over(r.points.data(), {n_points, 3}, keep));
    record.setattr("edge_nodes", array_over(r.edge_nodes.data(), {n_points, 2}, keep));
    record.setattr("weights", array_over(r.weights.data(), {n_points}, keep));
  }
  record.setattr("cells", array_over(r.cells.data(), {m}, keep));
  if (m > 0) {
    Obj flat = array_over(r.polygon_points.data(), {static_cast<Py_ssize_t>(r.polygon_points.size())}, keep);
    record.setattr("_flat", tuple({flat, array_over(r.polygon_start.data(), {m + 1}, keep)}));
    record.setattr("_polygons", none());
    if (rows.block[0].get() && fill_blocks(r.polygon_points.data(), r.polygon_start.data(), static_cast<size_t>(m), rows))
      record.setattr("_rows", tuple({rows.block[0], rows.views[0], rows.block[1], rows.views[1]}));
  }
  if (kept) {
    const size_t corners = r.polygon_points.size(), polygons = static_cast<size_t>(m);
    kept->quads = corners - 3 * polygons;
    kept->tris = polygons - kept->quads;
  }
  return record;
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__", kModuleDoc);

  Obj split = dict();
  for (const auto& [name, tets] : sec::split_table()) {
    Obj l = list();
    for (const auto& t : *tets) append(l, tuple({integer(t[0]), integer(t[1]), integer(t[2]), integer(t[3])}));
    split.set_item(name, l);
  }
  m.add_obj("_SPLIT", split);
  m.add_obj("_INDEXES", import("weakref").attr("WeakKeyDictionary")());
  std::vector<Obj> edges;
  for (const auto& e : sec::kEdges) edges.push_back(tuple({integer(e[0]), integer(e[1])}));
  m.add_obj("_EDGES", tuple(edges));
  Obj axes = dict();
  axes.set_item("x", tuple({floating(1.0), floating(0.0), floating(0.0)}));
  axes.set_item("y", tuple({floating(0.0), floating(1.0), floating(0.0)}));
  axes.set_item("z", tuple({floating(0.0), floating(0.0), floating(1.0)}));
  m.add_obj("AXES", axes);
  Obj in_plane = dict();
  in_plane.set_item("x", tuple({integer(1), integer(2)}));
  in_plane.set_item("y", tuple({integer(0), integer(2)}));
  in_plane.set_item("z", tuple({integer(0), integer(1)}));
  m.add_obj("IN_PLANE", in_plane);

  Class c(m, "Section", {}, kSectionDoc);
  c.def("__init__", "self, mesh, point, normal", [](Args& a) -> Obj {
    Obj self = a.self();
    self.setattr("mesh", a["mesh"]);
    self.setattr("point", np().attr("array")(a["point"], "dtype"_a = "float64"));
    Array<double> n = as_array<double>(np().attr("array")(a["normal"], "dtype"_a = "float64"));
    double sq = 0.0;
    for (size_t i = 0; i < n.size(); ++i) sq += n[i] * n[i];
    const double length = std::sqrt(sq);
    for (size_t i = 0; i < n.size(); ++i) n[i] /= length;  // a zero normal gives NaN, without a warning
    self.setattr("normal", n.obj);
    self.setattr("points", zeros({0, 3}, "float64"));
    self.setattr("polygons", list());
    self.setattr("_rows", none());  // a list of polygons made by the cut, until it is read
    self.setattr("cells", zeros({0}, "int64"));
    self.setattr("edge_nodes", zeros({0, 2}, "int64"));
    self.setattr("weights", zeros({0}, "float64"));
    return none();
  });
  c.def_property("polygons", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj polygons = self.attr("_polygons");
    if (polygons.is_none()) {
      Polygons p = read_polygons(self);
      if (Obj made = self.attr("_rows"); !made.is_none()) {
        // the rows the cut made: their views completed
        Rows r;
        for (size_t s = 0; s < 2; ++s) {
          r.block[s] = made[static_cast<long long>(2 * s)];
          r.views[s] = made[static_cast<long long>(2 * s + 1)];
        }
        polygons = rows_list(p.offsets(), p.count(), r);
      } else {
        polygons = polygon_list(p.flat, p.start);
      }
      // from now on the list is the polygons, whatever is done to it
      self.setattr("_polygons", polygons);
      self.setattr("_flat", none());
      self.setattr("_rows", none());
      if (KeptIndex* kept = kept_of(a.module(), self.attr("mesh"))) kept->list_read = true;
    }
    return polygons;
  }, [](Args& a) -> Obj {
    a.self().setattr("_polygons", a["value"]);
    a.self().setattr("_flat", none());
    a.self().setattr("_rows", none());
    return none();
  }, "The polygons: one integer array of 3 or 4 point indices each, in order around the polygon.");
  c.def_property("empty", [](Args& a) {
    Obj self = a.self();
    if (!self.attr("_flat").is_none()) return boolean(read_polygons(self).count() == 0);
    return boolean(self.attr("polygons").len() == 0);
  }, nullptr, "True when the plane cuts no cell.");
  c.def("values", "self, field", [](Args& a) { return values(a.self(), a["field"]); },
        "Interpolates a node field (n_nodes, ...) to the points, or takes a cell field (n_cells,\n"
        "...) per polygon; returns (values, \"point\") or (values, \"polygon\").");
  c.def("triangles", "self", [](Args& a) {
    auto [T, owner] = fan_triangles(a.self());
    return tuple({T.obj, owner.obj});
  }, "Splits the polygons into fan triangles: point indices (t, 3) and the polygon of each.");
  c.def_property("area", [](Args& a) -> Obj {
    Obj self = a.self();
    auto [T, owner] = fan_triangles(self);
    std::vector<double> area = fan_areas(self, T);
    return floating(area.empty() ? 0.0 : kx::parity::numpy_sum(area.data(), area.size()));
  }, nullptr, "Area of the section.");
  c.def("integral", "self, field", [](Args& a) { return integral(a.self(), a["field"]); },
        "Integral of a scalar field over the section (node or cell values), for example a mean\n"
        "velocity times the area, or a force from a stress component. A field with several\n"
        "values per node or cell gives one integral per component.");
  c.def("plane_coords", "self, axis=None", [](Args& a) { return plane_coords(a); },
        "The points as 2D coordinates in the plane: the model's own two coordinates for an axis\n"
        "letter (x, y or z), else coordinates in a right-handed basis of the plane.");
  c.finish();

  m.def("cut", "mesh, axis=None, value=0.0, point=None, normal=None", [](Args& a) { return cut(a); },
        "Cuts a 3D mesh by the plane axis = value (axis \"x\", \"y\" or \"z\"), or by the plane\n"
        "through point normal to normal; returns a Section.");
}
