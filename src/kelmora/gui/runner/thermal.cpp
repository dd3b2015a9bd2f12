// Steady heat conduction: the project's conductivity, temperatures, heat fluxes, convection
// and heat source given to the solver package, and the heat that crosses each boundary.
#include <cmath>
#include <cstdint>
#include <tuple>

#include "kernel/facets.hpp"
#include "runner.hpp"

namespace kx::runner {
namespace {

using namespace kx::py;

// Returns an integral, not an average: the facet integrals are summed over every facet type of the
// boundary, so solve_thermal multiplies the result by h with no further area factor.
double surface_mean(const Obj& mesh, const Obj& name, const Obj& values) {
  Array<double> xyz = as_array<double>(mesh.attr("nodes"));
  Array<double> val = as_array<double>(import("numpy").attr("ravel")(values));
  // A one-dimensional node array counts as one coordinate per node.
  Py_ssize_t nc = xyz.shape.size() > 1 ? xyz.shape[1] : 1;
  double total = 0.0;
  for (auto& [type, conn] : items(mesh.attr("facets")(name))) {
    // Only the first k nodes of a row are used, so the nodes a higher-order facet carries beyond
    // its corners play no part in the integral.
    std::size_t k = facets::corner_count(type.as<std::string>());
    if (k == 0) throw KeyError(type);
    Array<std::int64_t> c = as_array<std::int64_t>(conn);
    std::size_t rows = c.shape.empty() ? 0 : static_cast<std::size_t>(c.shape[0]);
    std::size_t width = c.shape.size() > 1 ? static_cast<std::size_t>(c.shape[1]) : 0;
    // An empty block passes and adds no facets; a filled one must have at least k columns, or the
    // reads below would run into the next row.
    if (rows && width < k) throw ValueError("a facet row has fewer nodes than its corners");
    // Zero filling supplies the coordinates a 2D mesh lacks, since each corner takes three slots.
    // With k = 3, corner 1 of facet 2 is entry 7 and fills X[21] to X[23].
    std::vector<double> X(rows * k * 3, 0.0), v(rows * k);
    for (std::size_t f = 0; f < rows; ++f)
      for (std::size_t j = 0; j < k; ++j) {
        // The stride is the stored row width, not k: with 6 nodes a row and k = 3, facet 2 is read
        // from indices 12, 13 and 14.
        std::int64_t n = c.data[f * width + j];
        for (Py_ssize_t d = 0; d < nc && d < 3; ++d) X[(f * k + j) * 3 + d] = xyz.data[n * nc + d];
        v[f * k + j] = val.data[n];
      }
    total += facets::corner_integral(X.data(), v.data(), rows, k);
  }
  return total;
}

}  // namespace

Obj solve_thermal(const Obj& p, const Obj& mesh, const Obj& emit, const Obj& U, const Obj& stop) {
  Obj problems = list();
  Obj k = num(get(p["material"], "conductivity"), str(gui::tr("Thermal conductivity")), problems, true);
  // Raised at once because the solver below is built with k; the later problems are gathered and
  // raised together before the solve.
  raise_problems(problems);
  Obj c = solver_class("Conduction")(mesh, k);
  Obj memory = import("kelmora.memory");
  Obj direct = memory.attr("direct_budget_mb")();
  c.attr("solver")("direct_mb"_a = direct, "amg_mb"_a = memory.attr("amg_budget_mb")());
  // Becomes true only through a temperature or a convection condition, the two that tie down the
  // temperature level; a heat flux leaves it false.
  bool fixed = false;
  std::vector<std::pair<Obj, Obj>> flux;
  std::vector<std::tuple<Obj, Obj, Obj>> conv;
  std::vector<std::pair<Obj, Obj>> bcs = items(p["bcs"]);
  const long long dim = mesh.attr("dim").as<long long>();
  for (auto& [name, bc] : bcs) {
    const project::ConditionType* row = condition_of(p["analysis"], bc);
    if (!row || row->acts == project::Acts::nothing) continue;
    // Reads the i-th quantity of the condition's row and passes problems along; a None answer
    // leaves the condition unapplied.
    auto value = [&, row](size_t i) { return quantity(bc, row->quantities.begin()[i], name, problems, dim); };
    if (row->face_only && !is_facet_set(mesh, name)) {
      append(problems, format(gui::tr("'{name}' is an edge or a point: heat flux and convection need a face"),
                              "name"_a = name));
      continue;
    }
    // A face-only condition is integrated, so it needs length or area; the others only need nodes
    // to act on.
    if (row->face_only ? !has_extent(mesh, name) : !has_nodes(mesh, name)) {
      append(problems, format(gui::tr("'{name}' has no length or area in this mesh, so its condition would act on nothing"),
                              "name"_a = name));
      continue;
    }
    if (row->acts == project::Acts::temperature) {
      Obj t = value(0);
      if (!t.is_none()) {
        c.attr("fix")(name, t);
        fixed = true;
      }
    } else if (row->acts == project::Acts::heat_flux) {
      Obj q = value(0);
      if (!q.is_none()) {
        c.attr("heat_flux")(name, q);
        flux.emplace_back(name, q);
      }
    } else if (row->acts == project::Acts::convection) {
      // Both quantities are read before either is tested, so one pass covers both entries.
      Obj h = value(0), ti = value(1);
      if (!h.is_none() && !ti.is_none()) {
        c.attr("convection")(name, h, ti);
        conv.emplace_back(name, h, ti);
        fixed = true;
      }
    }
  }
  Obj src = num(get(p["body"], "heat_source", floating(0.0)), str(gui::tr("Heat source")), problems);
  if (!src.is_none() && to_double(src) != 0.0) c.attr("source")(src);
  if (!fixed)
    append(problems, gui::tr("Add a fixed temperature or a convection boundary; with only insulated or heat-flux "
                        "boundaries the temperature level is undefined"));
  raise_problems(problems);
  if (!stop.is_none()) c.setattr("stop", stop);
  emit(str("log"), str(gui::tr("Solving steady conduction ...")));
  Obj r = c.attr("solve")();
  Obj t = r.attr("t");
  // In 2D the boundary integrals are per unit depth, so each heat is scaled by the thickness, 1.0
  // when none is given; in 3D the factor is 1.
  double thick = dim == 2 ? to_double(get(p, "thickness", floating(1.0))) : 1.0;
  Obj np = import("numpy");
  Obj heat = dict();
  std::vector<Obj> lines{line(N_("Temperature range: {lo} to {hi}"), "lo"_a = qty(np.attr("min")(t), "temperature", 6),
                              "hi"_a = qty(np.attr("max")(t), "temperature", 6))};
  // Heat through a fixed temperature is known only from the solution, hence this second pass over
  // the conditions; fluxes and convections use the values kept in flux and conv.
  for (auto& [name, bc] : bcs) {
    const project::ConditionType* row = condition_of(p["analysis"], bc);
    if (!row || row->acts != project::Acts::temperature) continue;
    double w = to_double(r.attr("heat_in")(name)) * thick;
    heat.set_item(name, floating(w));
    lines.push_back(line(N_("Heat flowing in through '{name}' (fixed temperature): {value}"), "name"_a = name,
                         "value"_a = qty(w, "power", 6)));
  }
  for (auto& [name, q] : flux) {
    // The flux is uniform, so q times the measure is enough: 500 on an edge of length 0.2 with
    // thickness 0.01 gives 1.0.
    double w = to_double(q) * boundary_measure(mesh, name) * thick;
    heat.set_item(name, floating(w));
    lines.push_back(line(N_("Heat input through '{name}': {value}"), "name"_a = name, "value"_a = qty(w, "power", 6)));
  }
  for (auto& [name, h, ti] : conv) {
    Obj excess = np.attr("subtract")(t, ti);
    // Entries of heat count inward flow as positive. With h = 10 and an excess that integrates to
    // 10, w is -100 at thickness 1, and the text line flips the sign to report 100 lost.
    double w = -to_double(h) * surface_mean(mesh, name, excess) * thick;
    heat.set_item(name, floating(w));
    lines.push_back(line(N_("Heat lost by convection from '{name}': {value}"), "name"_a = name,
                         "value"_a = qty(-w, "power", 6)));
  }
  if (dim == 2) lines.push_back(line(N_("(2D: per {t} of depth)"), "t"_a = qty(thick, "length")));
  // A result without a converged attribute counts as converged.
  const bool ok = r.attr_or("converged", true_()).truthy();
  if (!ok) lines.push_back(line(kNotSolved));
  Obj fields = dict();
  fields.set_item("temperature", make_field(N_("Temperature"), str("temperature"), "node", t, Obj()));
  Obj values = dict();
  values.set_item("heat_in", heat);
  values.set_item("converged", boolean(ok));
  return run_result(fields, none(), Obj(), "temperature", lines, Obj(), values, U);
}

void define_thermal(Module& m) {
  m.def(
      "_surface_mean", "mesh, name, values",
      [](Args& a) { return floating(surface_mean(a["mesh"], a["name"], a["values"])); },
      "Integral of a nodal field over a boundary (corner-node average per facet).");
  m.def(
      "_solve_thermal", "p, mesh, emit, U, *, stop=None",
      [](Args& a) { return solve_thermal(a["p"], a["mesh"], a["emit"], a["U"], a["stop"]); },
      "Steady heat conduction of a thermal project; the heat crossing each loaded boundary.\n"
      "stop: the stop test that the model asks between iterations (None: none).");
}

}  // namespace kx::runner
