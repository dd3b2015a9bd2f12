// Outward orientation of a part's surface triangles and its mass properties.
#include <map>

#include "drawing.hpp"

namespace kx::drawing::bind {
namespace {

// Has oriented() turn the stacked triangles with the interpreter lock released and returns the
// result as a new m x 3 array. mesh_mass reaches it through the module.
Obj oriented_triangles(Args& a) {
  Obj mm = a["mm"];
  Array<double> X = rows_of(mm.attr("nodes"), 3, "nodes");
  Obj tris = mm.attr("triangles")();
  Array<int64_t> T = as_array<int64_t>(tris);
  const size_t n = X.size() / 3, m = T.size() / 3;
  if (m == 0) return tris.attr("copy")();
  // oriented() gets bare pointers, so the indices are checked first: with 4 nodes, 0 to 3 pass
  // while -1 and 4 raise IndexError.
  for (size_t i = 0; i < T.size(); ++i)
    if (T[i] < 0 || static_cast<size_t>(T[i]) >= n) throw IndexError("a triangle names a node that does not exist");
  const double size = to_float(mm.attr("size"));
  std::vector<int64_t> out;
  {
    NoGil nogil;
    out = oriented(X.data, n, T.data, m, size);
  }
  return int_array(out.data(), {static_cast<Py_ssize_t>(m), 3});
}

// The modeller's measures that a meshing run left on the mesh, when it measured solids.
std::optional<Measures> measures_of(const Obj& mm) {
  // A missing attribute, None and an array without rows (which model_mesh stores when no solid was
  // measured) give the same answer, no measures, and mass_properties then works from the surface.
  Obj solids = mm.attr_or("solids", none());
  if (solids.is_none()) return std::nullopt;
  Array<double> S = rows_of(solids, 13, "solids");
  Measures out;
  // Rows of 13 lie end to end: volume at k, centre at k + 1 to k + 3, inertia at k + 4 to k + 12.
  // The second solid starts at k = 13, so its centre is S[14] to S[16]. model_mesh writes this
  // same order; change both together.
  for (size_t k = 0; k + 13 <= S.size(); k += 13) {
    SolidMeasure s;
    s.volume = S[k];
    for (int i = 0; i < 3; ++i) s.centre[i] = S[k + 1 + i];
    for (int i = 0; i < 9; ++i) s.inertia[i] = S[k + 4 + i];
    out.solids.push_back(s);
  }
  if (out.solids.empty()) return std::nullopt;
  Obj area = mm.attr_or("solid_area", none());
  if (!area.is_none()) out.area = to_float(area);
  return out;
}

// The mass properties of the closed surface itself.
std::optional<MassProps> mesh_mass(const Module& m, const Obj& mm, double density) {
  Array<int64_t> T = as_array<int64_t>(m.attr("oriented_triangles")(mm));
  Array<double> X = rows_of(mm.attr("nodes"), 3, "nodes");
  const size_t n = X.size() / 3;
  // The nodes were read from mm again, after oriented_triangles made its own check, so the indices
  // are held against this array too.
  for (size_t i = 0; i < T.size(); ++i)
    if (T[i] < 0 || static_cast<size_t>(T[i]) >= n) throw IndexError("a triangle names a node that does not exist");
  // Declared after T and X, so it is destroyed before them and the lock is held again when they
  // give up their Python references.
  NoGil nogil;
  return kx::drawing::mass_properties(X.data, T.data, T.size() / 3, density);
}

Obj mass_properties(Args& a) {
  Obj mm = a["mm"];
  const double density = to_float(a["density"]);
  Module m(a.module());
  std::optional<MassProps> r;
  // Measures win over the surface. When combined_mass() gives nothing for them, the surface is not
  // tried instead and the ValueError below follows.
  if (auto measures = measures_of(mm)) {
    r = combined_mass(*measures, density);
    if (r && !measures->area) {
      auto surface = mesh_mass(m, mm, density);
      if (surface) r->area = surface->area;
    }
  } else {
    r = mesh_mass(m, mm, density);
  }
  if (!r) throw ValueError("the part encloses no volume");
  Obj out = dict();
  out.set_item("volume", r->volume);
  out.set_item("area", r->area);
  out.set_item("mass", density * r->volume);
  out.set_item("centre", float_array(r->centre, {3}));
  out.set_item("inertia", float_array(r->inertia, {3, 3}));
  out.set_item("principal", float_array(r->principal, {3}));
  return out;
}

// {feature index: (copies, copies that changed nothing)} of a mesh's feature measures.
Obj feature_effects(Args& a) {
  Obj rows = a["mm"].attr_or("features", none());
  Obj out = dict();
  if (rows.is_none()) return out;
  Array<double> F = rows_of(rows, 6, "features");
  std::map<long long, std::pair<long long, long long>> seen;
  for (size_t k = 0; k + 6 <= F.size(); k += 6) {
    FeatureMeasure f;
    f.feature = static_cast<long long>(F[k]);
    f.copy = static_cast<long long>(F[k + 1]);
    f.tool = F[k + 2];
    f.before = F[k + 3];
    f.after = F[k + 4];
    f.margin = F[k + 5];
    // The first row of a feature creates its pair as (0, 0), and the references write straight
    // into the map. Three rows of feature 2 with one idle give {2: (3, 1)}.
    auto& [copies, nothing] = seen[f.feature];
    ++copies;
    nothing += idle(f) ? 1 : 0;
  }
  for (const auto& [feature, counts] : seen)
    out.set_item(integer(feature), tuple({integer(counts.first), integer(counts.second)}));
  return out;
}

}  // namespace

void def_mass(Module& m) {
  m.def("feature_effects", "mm", feature_effects,
        "{feature index: (copies, copies that changed nothing)} from what the build of mm\n"
        "measured (mm.features, see part_geometry): a copy changed nothing when it added or\n"
        "removed no more than a tool that goes the wrong way does (its start before the sketch\n"
        "plane). {} for a mesh without measures.");
  m.def("oriented_triangles", "mm", oriented_triangles,
        "The mesh's triangles (rows as in triangles()) turned so that neighbours agree and every\n"
        "closed shell's normals point out of the material (a cavity's into the cavity).");
  m.def("mass_properties", "mm, density=1.0", mass_properties,
        "{'volume', 'area', 'mass', 'centre', 'inertia' (about the centre), 'principal'} of the\n"
        "part: from the modeller's exact measures of its solids when model_mesh left them on the\n"
        "mesh (mm.solids), else of the solid that the surface bounds; ValueError when it encloses\n"
        "no volume.");
}

}  // namespace kx::drawing::bind
