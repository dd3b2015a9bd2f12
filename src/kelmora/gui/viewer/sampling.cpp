// Module functions the result pictures share: even thinning of a point cloud, principal
// stresses, cell values averaged to the nodes and the triangles of a 2D mesh.
#include <cmath>

#include "arrays.hpp"
#include "kernel/sampling.hpp"

namespace kx::viewer {

namespace {

// Registers four stateless functions on a Python module that turn arrays and meshes into what a
// picture can draw. The thinning and the principal stresses convert their arguments to arrays of
// doubles and hand raw pointers to the kernel. The averaging and the triangulation walk the
// mapping from cells_by_type, whose pairs hold a connectivity first and, for the averaging, the
// cell indices second. The corner table below serves the averaging when the plotting module lists
// no corners for a type.
struct Corners {
  const char* type;
  int count;
};
// Corner counts of the 3D cell types; the 2D ones come from the plotting module.
const Corners kCorners3d[] = {{"tet4", 4}, {"tet10", 4}, {"hex8", 8}, {"prism6", 6}, {"pyramid5", 5}};

}  // namespace

void add_sampling_functions(Module& m) {
  m.def("even_sample", "points, n, /", [](Args& a) -> Obj {
    Array<double> p = as_array<double>(a[0]);
    const double n = to_float(a[1]);
    const Py_ssize_t rows = p.shape.empty() ? 0 : p.shape[0];
    // Equality counts as "no more", so 500 points with n = 600 give 0 to 499 without a call to the
    // kernel; int64 matches the thinned result.
    if (static_cast<double>(rows) <= n) return np().attr("arange")(rows, "dtype"_a = "int64");
    auto idx = even_sample(p.data, static_cast<size_t>(rows), static_cast<size_t>(p.cols()), n);
    Array<std::int64_t> out = new_array<std::int64_t>({static_cast<Py_ssize_t>(idx.size())});
    std::copy(idx.begin(), idx.end(), out.data);
    return out.obj;
  }, "Indices (ascending) of about n of the points spread evenly in space; all when there are no more.");

  m.def("principal_directions", "stress, dim, /", [](Args& a) -> Obj {
    Array<double> s = as_array<double>(a[0]);
    if (s.shape.size() != 2 || s.shape[1] != 6) throw ValueError("stress must have 6 columns (xx, yy, zz, yz, xz, xy)");
    const Py_ssize_t n = s.shape[0];
    const int dim = a[1] == integer(2) ? 2 : 3;
    // The arrays are made before the interpreter lock is released, because creating Python objects
    // needs it; the kernel then fills their memory directly.
    auto s1 = new_array<double>({n}), s3 = new_array<double>({n});
    auto d1 = new_array<double>({n, dim}), d3 = new_array<double>({n, dim});
    {
      NoGil free;
      principal_directions(s.data, static_cast<size_t>(n), dim, s1.data, d1.data, s3.data, d3.data);
    }
    return tuple({s1.obj, d1.obj, s3.obj, d3.obj});
  }, "Largest and smallest principal stresses with their unit directions: (s1, d1, s3, d3).");

  m.def("nodal_from_cells", "mesh, values, /", [](Args& a) -> Obj {
    Obj mesh = a[0], v = farr(a[1]);
    Obj shape = v.attr("shape");
    const long long ncell = shape.len() ? shape[0].as<long long>() : 0;
    // Values per cell, the trailing dimensions flattened: shape (10, 3) gives 30 / 10 = 3, shape
    // (10,) gives 1.
    const long long width = ncell ? v.attr("size").as<long long>() / ncell : 1;
    const long long nn = mesh.attr("n_nodes").as<long long>();
    std::vector<double> vals = fvals(v), acc(static_cast<size_t>(nn * width), 0.0), cnt(static_cast<size_t>(nn), 0.0);
    Obj poly = import("kelmora.plot").attr("POLY2D");
    for (auto& [type, pair] : items(mesh.attr("cells_by_type")())) {
      Obj conn = farr(pair[0]);
      std::vector<double> c = fvals(conn), cells = fvals(pair[1]);
      const long long rows = static_cast<long long>(cells.size());
      // The row count comes from the cell indices, so 4 cells with 40 node numbers make 10
      // columns.
      const long long cols = rows ? static_cast<long long>(c.size()) / rows : 0;
      long long k = 0;
      Obj known = get(poly, type.as<std::string>().c_str(), none());
      if (!known.is_none() && known.truthy()) k = known.as<long long>();
      else {
        const std::string t = type.as<std::string>();
        // Only corners receive values: a tet10 row has 10 columns but k = 4, so its other six
        // nodes get nothing from it. A type in neither table uses all its columns.
        for (const Corners& e : kCorners3d)
          if (t == e.type) k = e.count;
        if (!k) k = conn.attr("ndim").as<long long>() == 2 ? conn.attr("shape")[1].as<long long>() : cols;
      }
      // Without this check a short row would read on into the next cell's nodes.
      if (k > cols) throw IndexError("a connectivity has fewer columns than the corners of " + type.as<std::string>());
      for (long long r = 0; r < rows; ++r) {
        const long long cell = static_cast<long long>(cells[r]);
        if (cell < -ncell || cell >= ncell) throw IndexError("a cell index lies beyond the values");
        // Negative cell indices count from the end as in Python: with 10 cells, -1 means cell 9.
        // Node indices get no such reading.
        const long long ci = cell < 0 ? cell + ncell : cell;
        for (long long j = 0; j < k; ++j) {
          const long long node = static_cast<long long>(c[r * cols + j]);
          if (node < 0 || node >= nn) throw IndexError("a node index lies beyond the nodes");
          for (long long w = 0; w < width; ++w) acc[node * width + w] += vals[ci * width + w];
          cnt[node] += 1.0;
        }
      }
    }
    // A plain mean, not weighted by cell size: cells of 2 and 4 give their shared node 3. A node
    // that no corner touched divides by 1 and stays 0.
    for (long long i = 0; i < nn; ++i)
      for (long long w = 0; w < width; ++w) acc[i * width + w] /= std::max(cnt[i], 1.0);
    std::vector<Obj> out_shape{integer(nn)};
    for (long long d = 1; d < shape.len(); ++d) out_shape.push_back(shape[d]);
    return from_vals(acc, tuple(out_shape));
  }, "Cell values (scalars or vectors) averaged to the corner nodes of the cells.");

  m.def("triangulation", "mesh, x, /", [](Args& a) -> Obj {
    Obj mesh = a[0], x = farr(a[1]);
    Obj sub = import("kelmora.plot").attr("SUBTRI");
    Obj blocks = list();
    for (auto& [type, pair] : items(mesh.attr("cells_by_type")())) {
      Obj conn = np().attr("asarray")(pair[0]);
      // Three columns picked from all rows at once: a type with two triples and 5 cells adds two
      // blocks of 5 triangles.
      for (const Obj& tri : to_vector(sub[type]))
        append(blocks, conn[tuple({all_rows(), builtin("list")(tri)})]);
    }
    // The triangles therefore run by type and triple, not cell by cell, which matters when
    // matching values to them.
    Obj tris = np().attr("concatenate")(blocks).attr("astype")("int64");
    return import("matplotlib.tri").attr("Triangulation")(column(x, 0), column(x, 1), tris);
  }, "The Matplotlib triangulation of the 2D cells of a mesh over the node positions x.");
}

}  // namespace kx::viewer
