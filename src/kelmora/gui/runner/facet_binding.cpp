// Boundary facets of a mesh: exact (isoparametric) measures, centroids and outward normals,
// and the table of every boundary set with its size and centroid.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "facets.hpp"
#include "runner.hpp"

namespace kx::runner {
namespace {

using namespace kx::py;
namespace kf = kx::runner::facets;

// Copies the values into a new array, so the vector may end afterwards.
Obj to_array(const std::vector<double>& v) {
  Array<double> a = new_array<double>({static_cast<Py_ssize_t>(v.size())});
  std::copy(v.begin(), v.end(), a.data);
  return a.obj;
}

// Node coordinates of every row of a connectivity, only its first k columns.
std::vector<double> gather(const Array<double>& x, const Array<std::int64_t>& conn, std::size_t k) {
  // The stride through the connectivity is cols, while the output is packed by k. For k = 3, node
  // 1 of facet 2 starts at (2 * 3 + 1) * 3 = 21.
  std::size_t m = static_cast<std::size_t>(conn.rows()), cols = static_cast<std::size_t>(conn.cols());
  std::vector<double> out(m * k * 3);
  for (std::size_t f = 0; f < m; ++f)
    for (std::size_t n = 0; n < k; ++n) {
      std::int64_t node = conn.data[f * cols + n];
      // Checked before the coordinates are read, since data is indexed directly and a bad index
      // would read outside the array.
      if (node < 0 || node >= x.rows()) throw IndexError("node index out of range in a facet");
      for (int c = 0; c < 3; ++c) out[(f * k + n) * 3 + c] = x.data[node * 3 + c];
    }
  return out;
}

// The three-column test is what lets gather and owner_centres step through the coordinates by node
// * 3. A flat mesh therefore needs its z column as well.
Array<double> node_array(const Obj& mesh) {
  Array<double> x = as_array<double>(mesh.attr("nodes"));
  if (x.shape.size() != 2 || x.cols() != 3) throw ValueError("mesh nodes must have three coordinates");
  return x;
}

}  // namespace

// Measures each facet type in turn and joins the results in the order of mesh.facets(set_name).
// The facet functions below follow the same order, so row i means the same facet in each.
Obj facet_measures(const Obj& mesh, const Obj& set_name) {
  Array<double> x = node_array(mesh);
  std::vector<double> all;
  bool any = false;
  for (auto& [type, conn_obj] : items(mesh.attr("facets")(set_name))) {
    std::string t = type.as<std::string>();
    Array<std::int64_t> conn = as_array<std::int64_t>(conn_obj);
    std::size_t k = static_cast<std::size_t>(conn.cols());
    // The shape functions need the full node count, midside nodes included. A wrong count would
    // pair coordinates with the wrong functions, so it is refused here.
    std::size_t need = kf::shape_count(t);
    if (k != need)
      throw ValueError("facet type '" + t + "' has " + std::to_string(k) + " nodes per facet, its shape functions " +
                       std::to_string(need));
    std::vector<double> X = gather(x, conn, k), out(static_cast<std::size_t>(conn.rows()));
    kf::measures(t, X.data(), out.size(), k, out.data());
    all.insert(all.end(), out.begin(), out.end());
    any = true;
  }
  // The words are those of numpy's concatenate for an empty list. The flag marks that a type was
  // present: a type with no rows gives an empty array and no error.
  if (!any) throw ValueError("need at least one array to concatenate");
  return to_array(all);
}

// For each corner list, the centre of a cell holding all its corners (or the corners' mean).
namespace {

std::vector<double> owner_centres(const Obj& mesh, const std::vector<std::vector<std::int64_t>>& facets,
                                  const Array<double>& x) {
  // Only nodes that the facets use get a cell list, which keeps the map to the size of the
  // boundary instead of the whole mesh.
  std::unordered_set<std::int64_t> want;
  for (auto& f : facets) want.insert(f.begin(), f.end());
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> node_cells;
  Obj groups = mesh.attr("cells_by_type")();
  Array<double> centres = as_array<double>(mesh.attr("cell_centres")());
  for (const Obj& value : to_vector(groups.attr("values")())) {
    Array<std::int64_t> conn = as_array<std::int64_t>(value[0]);
    Array<std::int64_t> ids = as_array<std::int64_t>(value[1]);
    Py_ssize_t cols = conn.cols();
    for (Py_ssize_t r = 0; r < conn.rows(); ++r)
      for (Py_ssize_t j = 0; j < cols; ++j) {
        std::int64_t n = conn.data[r * cols + j];
        if (want.count(n)) node_cells[n].push_back(ids.data[r]);
      }
  }
  std::vector<double> out(facets.size() * 3, 0.0);
  for (std::size_t i = 0; i < facets.size(); ++i) {
    const auto& f = facets[i];
    // Starts with the cells at the first corner and drops those missing at each later corner. With
    // cells {4, 7, 9} at the first and {7, 9} and {2, 7} at the next two, 7 is left.
    std::vector<std::int64_t> common;
    auto it = node_cells.find(f[0]);
    if (it != node_cells.end()) common = it->second;
    for (std::size_t c = 1; c < f.size(); ++c) {
      auto jt = node_cells.find(f[c]);
      std::vector<std::int64_t> kept;
      if (jt != node_cells.end())
        for (auto cell : common)
          if (std::find(jt->second.begin(), jt->second.end(), cell) != jt->second.end()) kept.push_back(cell);
      common.swap(kept);
    }
    if (!common.empty()) {
      // An inner facet has a cell on either side; the first one met in the order of cells_by_type
      // is taken.
      std::int64_t cid = common.front();
      for (int j = 0; j < 3; ++j) out[i * 3 + j] = centres.data[cid * centres.cols() + j];
    } else {
      // No cell holds the facet, so the mean of its corners stands in. The sum is divided term by
      // term, and out starts at zero for this.
      for (auto n : f)
        for (int j = 0; j < 3; ++j) out[i * 3 + j] += x.data[n * 3 + j] / static_cast<double>(f.size());
    }
  }
  return out;
}

// Rows may differ in length, so triangles and quadrilaterals can be given together.
std::vector<std::vector<std::int64_t>> corner_lists(const Obj& facets) {
  std::vector<std::vector<std::int64_t>> out;
  for (const Obj& row : to_vector(facets)) {
    std::vector<std::int64_t> f;
    for (const Obj& n : to_vector(row)) f.push_back(n.as<long long>());
    out.push_back(std::move(f));
  }
  return out;
}

// Centroids, unit normals (unoriented) and measures of the facets of a set from their
// corners, with the corner lists, in the order of mesh.facets(set_name).
void corner_pass(const Obj& mesh, const Obj& set_name, const Array<double>& x, std::vector<double>& cen,
                 std::vector<double>& nrm, std::vector<double>& meas, std::vector<std::vector<std::int64_t>>& corners) {
  bool any = false;
  for (auto& [type, conn_obj] : items(mesh.attr("facets")(set_name))) {
    std::size_t k = kf::corner_count(type.as<std::string>());
    // An unknown type raises KeyError, which face_table takes as a reason to leave the set out.
    if (k == 0) throw KeyError(type);
    Array<std::int64_t> conn = as_array<std::int64_t>(conn_obj);
    // More columns than corners are allowed: the corners come first in a row, and the midside
    // nodes of a quadratic facet are passed over.
    if (static_cast<std::size_t>(conn.cols()) < k) throw ValueError("too few nodes per facet");
    std::size_t m = static_cast<std::size_t>(conn.rows()), cols = static_cast<std::size_t>(conn.cols());
    for (std::size_t f = 0; f < m; ++f)
      corners.emplace_back(conn.data + f * cols, conn.data + f * cols + k);
    std::vector<double> X = gather(x, conn, k);
    // Where this type's block starts in the shared output. After 10 triangles, 4 quadrilaterals
    // start at row 10: cen grows to 42 values and theirs begin at 30.
    std::size_t at = meas.size();
    cen.resize((at + m) * 3);
    nrm.resize((at + m) * 3);
    meas.resize(at + m);
    kf::corner_geometry(X.data(), m, k, cen.data() + at * 3, nrm.data() + at * 3, meas.data() + at);
    any = true;
  }
  if (!any) throw ValueError("need at least one array to concatenate");
}

// Expects a length that is a multiple of three and gives one row per point.
Obj rows3(const std::vector<double>& v) {
  Array<double> a = new_array<double>({static_cast<Py_ssize_t>(v.size() / 3), 3});
  std::copy(v.begin(), v.end(), a.data);
  return a.obj;
}

// Facet centroids alone: no cell is looked at, so a call costs the set's size only.
}  // namespace

// Normals and measures are worked out in the same pass and dropped; what is saved against
// facet_geometry is the search for owner cells.
Obj facet_centroids(const Obj& mesh, const Obj& set_name) {
  Array<double> x = node_array(mesh);
  std::vector<double> cen, nrm, meas;
  std::vector<std::vector<std::int64_t>> corners;
  corner_pass(mesh, set_name, x, cen, nrm, meas, corners);
  return rows3(cen);
}

Obj facet_geometry(const Obj& mesh, const Obj& set_name) {
  Array<double> x = node_array(mesh);
  std::vector<double> cen, nrm, meas;
  std::vector<std::vector<std::int64_t>> corners;
  corner_pass(mesh, set_name, x, cen, nrm, meas, corners);
  // The corner lists come from the same pass as the normals, so the centre at i belongs to facet
  // i.
  std::vector<double> o = owner_centres(mesh, corners, x);
  std::size_t m = meas.size();
  for (std::size_t i = 0; i < m; ++i) {
    // The sign of the normal against the way from the cell centre to the facet. A normal of (0, 0,
    // -1), a facet at z = 1 and a cell centre at z = 0.5 give -0.5, so the normal is turned to (0,
    // 0, 1).
    double s = 0;
    for (int j = 0; j < 3; ++j) s += nrm[i * 3 + j] * (cen[i * 3 + j] - o[i * 3 + j]);
    if (s < 0)
      for (int j = 0; j < 3; ++j) nrm[i * 3 + j] = -nrm[i * 3 + j];
  }
  Array<double> c = new_array<double>({static_cast<Py_ssize_t>(m), 3});
  Array<double> n = new_array<double>({static_cast<Py_ssize_t>(m), 3});
  std::copy(cen.begin(), cen.end(), c.data);
  std::copy(nrm.begin(), nrm.end(), n.data);
  return tuple({c.obj, n.obj, to_array(meas)});
}

// Raises what facet_measures raises; a set without facet types is an error and not a length of 0.
double boundary_measure(const Obj& mesh, const Obj& set_name) {
  Array<double> v = as_array<double>(facet_measures(mesh, set_name));
  double s = 0;
  for (size_t i = 0; i < v.size(); ++i) s += v[i];
  return s;
}

namespace {

Obj face_table(const Obj& mesh) {
  Obj out = list();
  for (const Obj& name : to_vector(mesh.attr("sets"))) {
    // This name is passed over before any measuring, so it has no row in the table.
    if (equals(name, "domain")) continue;
    Obj meas, cent;
    try {
      // Both calls come before the row is appended, so a set that fails in either leaves no
      // partial row.
      meas = facet_measures(mesh, name);
      cent = facet_centroids(mesh, name);
    } catch (...) {
      // A set that is no facet set, or whose facets cannot be measured, is left out.
      translate_current_exception();
      // ValueError and KeyError mean that the set cannot be measured. Other errors go on to the
      // caller, so a real failure does not just shorten the table.
      if (!clear_error_if({PyExc_ValueError, PyExc_KeyError})) throw error_already_set();
      continue;
    }
    Array<double> w = as_array<double>(meas);
    Array<double> c = as_array<double>(cent);
    // The centroid is the mean of the facet centroids weighted by size. Measures 1 and 3 at x = 0
    // and x = 4 give (0 + 12) / 4 = 3.
    double total = 0, sum[3] = {0, 0, 0};
    for (size_t i = 0; i < w.size(); ++i) {
      total += w[i];
      for (int j = 0; j < 3; ++j) sum[j] += w[i] * c.data[i * 3 + j];
    }
    // Keeps the division defined when the total is zero; the sums are then zero too, and the
    // centroid comes out as the origin.
    double den = std::max(total, 1e-300);
    append(out, tuple({name, floating(total), to_array({sum[0] / den, sum[1] / den, sum[2] / den})}));
  }
  return out;
}

}  // namespace

void define_facets(Module& m) {
  Obj np = import("numpy");
  m.add("_G3", tuple({to_array({kf::kGaussPoints[0], kf::kGaussPoints[1], kf::kGaussPoints[2]}),
                      to_array({kf::kGaussWeights[0], kf::kGaussWeights[1], kf::kGaussWeights[2]})}));
  m.def(
      "_shape", "t, xi, eta=0.0",
      [](Args& a) { return to_array(kf::shape(a["t"].as<std::string>(), to_float(a["xi"]), to_float(a["eta"]))); },
      "Facet shape functions in Gmsh node order.");
  m.def(
      "facet_measures", "mesh, set_name", [](Args& a) { return facet_measures(a["mesh"], a["set_name"]); },
      "Exact-geometry (isoparametric) length or area of every facet of a boundary set, by\n"
      "    Gauss quadrature; curved quadratic facets are measured on their curved shape.");
  m.def(
      "boundary_measure", "mesh, set_name",
      [](Args& a) { return floating(boundary_measure(a["mesh"], a["set_name"])); },
      "Total length or area of a boundary set (exact facet shapes).");
  m.def(
      "facet_geometry", "mesh, set_name", [](Args& a) { return facet_geometry(a["mesh"], a["set_name"]); },
      "(centroids, outward unit normals, measures) of the facets of a boundary set, from their corners.");
  m.def(
      "facet_centroids", "mesh, set_name", [](Args& a) { return facet_centroids(a["mesh"], a["set_name"]); },
      "Centroids (corner means) of the facets of a boundary set, as facet_geometry gives them.");
  m.def(
      "_owner_centres", "mesh, facets",
      [](Args& a) {
        Obj mesh = a["mesh"];
        // The lists are kept in a variable because their number also sets the rows of the result.
        auto lists = corner_lists(a["facets"]);
        std::vector<double> o = owner_centres(mesh, lists, node_array(mesh));
        Array<double> r = new_array<double>({static_cast<Py_ssize_t>(lists.size()), 3});
        std::copy(o.begin(), o.end(), r.data);
        return r.obj;
      },
      "Centre of a cell holding all the listed corners of each facet (their mean when none does).");
  m.def(
      "face_table", "mesh", [](Args& a) { return face_table(a["mesh"]); },
      "[(set name, total length or area, centroid)] of every boundary set that can be measured.");
  (void)np;
}

}  // namespace kx::runner
