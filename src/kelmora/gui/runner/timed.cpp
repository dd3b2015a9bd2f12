// The structural runs that follow a load: the transient response (Newmark in the solver
// package) with its load history, and the elastoplastic static run in load steps.
#include <cmath>

#include "runner.hpp"

namespace kx::runner {
namespace {

using namespace kx::py;

// With T = 2 and t = 0.5 a ramp gives 0.25 and a sine gives sin(pi/2) = 1. The ramp stays at 1
// once t passes T, while the sine goes on and turns negative in the second half of each period.
// Any other kind is a step, with the full load from the start.
double history_factor(const Obj& kind, double T, double t) {
  if (equals(kind, "ramp")) return 1.0 < t / T ? 1.0 : t / T;
  if (equals(kind, "sine")) return std::sin(2 * M_PI * t / T);
  return 1.0;
}

// Missing settings give a step and a time of 1.0. The kind and T are captured by value, so the
// callable stays valid after this function returns and can be called throughout the transient run.
Obj load_history(const Obj& sv) {
  Obj kind = get(sv, "load_history", str("step"));
  double T = real_or(sv, "load_time", 1.0);
  return gui::callable(
      [kind, T](const std::vector<Obj>& t) -> Obj {
        if (t.size() != 1) throw TypeError("a load history takes the time");
        return floating(history_factor(kind, T, to_double(t[0])));
      },
      "load_history");
}

// The Python expression a[:, i]: one component for every cell.
Obj cell_column(const Obj& a, long long i) { return a[tuple({builtin("slice")(none()), integer(i)})]; }

}  // namespace

// Two solves on the same solver object: a static one that picks the node to follow and supplies
// the reference displacement, then the time stepping, which records only that node's components.
// The node must be known first because the monitor list is handed over when the transient run
// starts.
Obj solve_transient(const Obj& p, const Obj& s, const Obj& mesh, const Obj& emit, const Obj& U) {
  Obj sv = p["solver"];
  double dt = to_double(setting(sv, "t_dt"));
  Obj n = setting(sv, "t_steps");
  double rho = to_double(p["material"]["density"]);
  log(emit, gui::tr("Static solution to choose the point to follow ..."));
  Obj smag = s.attr("solve")().attr("displacement_magnitude");
  Py_ssize_t node = argmax(smag);
  long long dim = mesh.attr("dim").as<long long>();
  Obj pairs = list();
  // One (node, component) pair per space direction; the same tuples serve below as keys into the
  // recorded history.
  for (long long c = 0; c < dim; ++c) append(pairs, tuple({integer(node), integer(c)}));
  log(emit, format(gui::tr("Advancing {n} time steps of {dt} ..."), "n"_a = n, "dt"_a = U.attr("fmt")(dt, "time")));
  Obj r = s.attr("transient")(floating(dt), n, "density"_a = rho,
                              "rayleigh"_a = tuple({setting(sv, "rayleigh_a"), setting(sv, "rayleigh_b")}),
                              "load"_a = load_history(sv), "monitor"_a = pairs);
  Obj np = import("numpy");
  Obj hist = r.attr("history");
  Obj cols = list();
  for (const Obj& pair : to_vector(pairs)) append(cols, np.attr("asarray")(hist[pair], "dtype"_a = "float"));
  // The columns are stacked to one row per recorded time and one column per direction, and the
  // norm runs along each row: components 3 and 4 give 5. The peak is therefore that of the
  // magnitude, not of a single component.
  Obj hm = np.attr("linalg").attr("norm")(np.attr("stack")(cols, "axis"_a = 1), "axis"_a = 1);
  Obj times = np.attr("asarray")(r.attr("times"), "dtype"_a = "float");
  // With an empty history k is -1, and both the peak and its time are reported as 0 instead of
  // indexing an empty array.
  long long k = hm.len() ? static_cast<long long>(argmax(hm)) : -1;
  double peak = k >= 0 ? to_float(hm[k]) : 0.0;
  Obj u = r.attr("u");
  // Element 0 is the dictionary of fields; solve_plastic also uses element 1, the magnitude.
  Obj fields = displacement_fields(u, dim)[0];
  fields.set_item("speed", make_field(N_("Velocity magnitude"), str("velocity"), "node",
                                      np.attr("linalg").attr("norm")(r.attr("v"), "axis"_a = 1), Obj()));
  // Taken at the followed node, so that the amplification compares the same point in both
  // solutions.
  double st = to_float(smag[static_cast<long long>(node)]);
  std::vector<Obj> lines{
      line(N_("Transient solution to t = {t} ({n} steps of {dt})."), "t"_a = qty(to_double(n) * dt, "time"),
           "n"_a = n, "dt"_a = qty(dt, "time")),
      line(N_("Followed point ({where}), where the static displacement is largest:"),
           "where"_a = point(mesh.attr("nodes")[static_cast<long long>(node)], dim)),
      line(N_("  peak displacement {value} at t = {t}"), "value"_a = qty(peak, "displacement"),
           "t"_a = qty(k >= 0 ? to_float(times[k]) : 0.0, "time")),
      line(N_("  static displacement under the full load {value}"), "value"_a = qty(st, "displacement"))};
  // The ratio is left out when nothing moves statically, which would divide by zero. A peak of 1.8
  // over a static 1.0 prints 1.800.
  if (st > 0) lines.push_back(line(N_("  dynamic amplification {f:.3f}"), "f"_a = peak / st));
  lines.push_back(line(N_("Fields show the state at the last time step.")));
  Obj h = dict();
  h.set_item("t", times);
  h.set_item("u", hm);
  Obj values = dict();
  values.set_item("history", h);
  values.set_item("peak", floating(peak));
  values.set_item("static", floating(st));
  values.set_item("node", integer(node));
  values.set_item("converged", boolean(r.attr_or("converged", true_()).truthy()));
  return run_result(fields, u, Obj(), "displacement", lines, Obj(), values, U);
}

// Steps the load up to its full value and reports what was reached, which may be less. The flags
// ok and collapse decide together which lines appear, so a change to one message should be checked
// against the converged, stopped and collapsed cases.
Obj solve_plastic(const Obj& p, const Obj& s, const Obj& supports, const Obj& mesh, const Obj& emit, const Obj& U) {
  Obj material = p["material"];
  double sy = to_double(material["yield_stress"]);
  // A missing hardening value means perfect plasticity: the yield stress does not grow with
  // plastic strain.
  double h = real_or(material, "hardening", 0.0);
  long long dim = mesh.attr("dim").as<long long>();
  long long n = setting(p["solver"], "load_steps", "plastic").as<long long>();
  Obj factors = list();
  // Four steps give 0.25, 0.5, 0.75 and 1.0. Each factor is divided afresh rather than summed up,
  // so rounding does not build up and the last one is exactly 1.
  for (long long k = 1; k <= n; ++k) append(factors, floating(static_cast<double>(k) / static_cast<double>(n)));

  log(emit, format(gui::tr("Solving the elastoplastic problem in {n} load steps (yield {sy}, hardening {h}) ..."),
                   "n"_a = n, "sy"_a = U.attr("fmt")(sy, "stress"), "h"_a = U.attr("fmt")(h, "stress")));
  Obj r = s.attr("plastic")(floating(sy), factors, "hardening"_a = h);
  std::vector<Obj> reached_list = to_vector(r.attr("load_factors"));
  // The last recorded load factor, or 0 when the list is empty.
  double reached = reached_list.empty() ? 0.0 : to_double(reached_list.back());
  bool ok = r.attr("converged").truthy();
  Obj u = r.attr("u");
  Obj pair = displacement_fields(u, dim);
  Obj fields = pair[0], mag = pair[1];
  Obj vm = r.attr("von_mises"), eps = r.attr("eq_plastic_strain"), stress = r.attr("stress");
  fields.set_item("von_mises", make_field(N_("Von Mises stress"), str("stress"), "cell", vm, Obj()));
  fields.set_item("eq_plastic_strain", make_field(N_("Equivalent plastic strain"), none(), "cell", eps, Obj()));
  // Each pair holds a component name and its column in a six-column stress array. In 2D the
  // out-of-plane shears in columns 3 and 4 are left out, but zz is kept, and xy is still read from
  // column 5, not 3.
  std::vector<std::pair<const char*, long long>> comps =
      dim == 2 ? std::vector<std::pair<const char*, long long>>{{"xx", 0}, {"yy", 1}, {"zz", 2}, {"xy", 5}}
               : std::vector<std::pair<const char*, long long>>{{"xx", 0}, {"yy", 1}, {"zz", 2},
                                                                {"yz", 3}, {"xz", 4}, {"xy", 5}};
  // The field key joins "s" and the component, as in "sxy"; args carries the component separately
  // to fill {c} in the translatable label.
  for (auto& [c, col] : comps) {
    Obj args = dict();
    args.set_item("c", c);
    fields.set_item(std::string("s") + c,
                    make_field(N_("Stress {c}"), str("stress"), "cell", cell_column(stress, col), args));
  }
  Array<double> e = as_array<double>(eps);
  long long yielded = 0;
  // Any plastic strain above zero counts the cell as yielded, however small; the count also picks
  // the result's main field at the end.
  for (size_t i = 0; i < e.size(); ++i) yielded += e[i] > 0 ? 1 : 0;
  double dmax = max_of(mag), vmax = max_of(vm), emax = max_of(eps);
  // A run that stopped short never shows a whole load, even when the last step came close.
  double shown = (!ok && reached >= 0.995) ? 0.99 : reached;
  // At a limit load the displacement is one of many that carry it: none is shown.
  const bool collapse = r.attr_or("collapse", boolean(false)).truthy();
  // The order of the first two lines matters: the warning about mean stresses is inserted at index
  // 2, directly after the load reached. On a collapse the third line is the collapse message in
  // place of the maximum displacement.
  std::vector<Obj> lines{
      line(N_("Elastoplastic solution, von Mises yield with linear isotropic hardening.")),
      line(N_("Load reached: {f:.0%} of the applied loads ({state})."), "f"_a = shown, "state"_a = converged_said(ok)),
      collapse ? line(kCollapse) : line(N_("Maximum displacement: {value}"), "value"_a = qty(dmax, "displacement")),
      line(N_("Maximum von Mises stress (cell mean): {value}"), "value"_a = qty(vmax, "stress")),
      line(N_("Maximum equivalent plastic strain: {value:.4g}"), "value"_a = emax),
      line(N_("Cells that have yielded: {n} of {total}"), "n"_a = yielded, "total"_a = mesh.attr("n_cells"))};
  Obj reactions = stepped_reactions(lines, r, supports, dim);
  // Plastic flow bounds the deviatoric stress; the load carried on mean stresses many times
  // the yield stress is what locking cells (or a load on a point) give, not what the part bears.
  if (r.attr_or("overstressed", boolean(false)).truthy())
    lines.insert(lines.begin() + 2,
                 line(N_("Mean stresses reach {n:.3g} times the yield strength, more than plastic flow can carry: the "
                         "elements lock (they cannot flow without a change of volume) or a load acts on a point or an "
                         "edge. Do not trust this result: mesh with quadratic elements (tet10, tri6) or spread the load "
                         "over a face."),
                      "n"_a = r.attr("mean_stress_ratio")));
  // Skipped on a detected collapse, which the collapse line has already reported; this one covers
  // a run that stopped without a known cause.
  if (!ok && !collapse)
    lines.push_back(line(N_("The solution stopped before the full load: the structure may have collapsed (a plastic "
                            "mechanism) or the steps are too large; try more load steps or some hardening.")));
  lines.push_back(line(N_("Stresses and plastic strains are cell means; refine the mesh where they change quickly.")));
  Obj steps = list();
  // Each step record becomes a list of plain Python floats, so the values hold no array scalars
  // here.
  for (const Obj& rec : to_vector(r.attr("steps"))) {
    Obj row = list();
    for (const Obj& x : to_vector(rec)) append(row, builtin("float")(x));
    append(steps, row);
  }
  Obj values = dict();
  values.set_item("reactions", reactions);
  // Stored even after a collapse, although the text lines then leave the displacement out.
  values.set_item("max_displacement", floating(dmax));
  values.set_item("max_von_mises", floating(vmax));
  values.set_item("max_plastic_strain", floating(emax));
  // The unrounded factor, not the one shown: a run that stops at 0.998 prints 99% but stores
  // 0.998.
  values.set_item("load_reached", floating(reached));
  values.set_item("steps", steps);
  values.set_item("converged", boolean(ok));
  // The plastic strain is named as the main field only if some cell yielded; in an elastic run it
  // would be zero everywhere, so the von Mises stress takes its place.
  return run_result(fields, u, none(), yielded > 0 ? "eq_plastic_strain" : "von_mises", lines, Obj(), values, U);
}

void define_timed(Module& m) {
  m.def(
      "_history_factor", "kind, T, t",
      [](Args& a) { return floating(history_factor(a["kind"], to_double(a["T"]), to_double(a["t"]))); },
      "The load factor of a load history at time t (T the ramp time or sine period).");
  m.def(
      "_load_history", "sv", [](Args& a) { return load_history(a["sv"]); },
      "The load-factor callable t -> factor of the solver settings' load history.");
  m.def(
      "_solve_transient", "p, s, supports, mesh, emit, U",
      [](Args& a) { return solve_transient(a["p"], a["s"], a["mesh"], a["emit"], a["U"]); },
      "Structural transient response from rest, following the point of largest static displacement.");
  m.def(
      "_solve_plastic", "p, s, supports, mesh, emit, U",
      [](Args& a) { return solve_plastic(a["p"], a["s"], a["supports"], a["mesh"], a["emit"], a["U"]); },
      "Elastoplastic static solution in equal load steps (von Mises, linear isotropic hardening).");
}

}  // namespace kx::runner
