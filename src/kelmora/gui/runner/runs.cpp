// The solve entry and the structural runs: linear static, natural frequencies, buckling,
// large deflection and contact. Each run returns plain data (a result dictionary).
#include <chrono>
#include <cmath>

#include "kx_messages.hpp"
#include "runner.hpp"

namespace kx::runner {
namespace {

using namespace kx::py;

// Seconds as a real number; solve() uses the difference of two readings.
double now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The placeholders must keep the names solve() fills in (n, taper, skew), in translations too, and
// taper and skew must arrive as numbers for their .0f specs.
constexpr const char* kDistortedCells =
    N_("{n} cells are tapered (up to {taper:.0f} degrees) or skewed (up to {skew:.0f} degrees) beyond what their "
       "element type bears: they carry bending far too stiffly, so displacements and stresses there may be much too "
       "small. Mesh again with more regular cells or quadratic elements.");

// This is a[:, i], one value per row.
Obj column(const Obj& a, long long i) { return a[tuple({builtin("slice")(none()), integer(i)})]; }

// Solids of a part that neither touch nor overlap (an island pin, the bodies of an assembly)
// are each held only by supports of their own: one without any is free to move, and all the
// solver could say is that its matrix is singular. Refused before the solve, each such solid
// named by the middle of its box and a boundary that lies on it alone. Contact is made of
// bodies apart: not asked then.
void refuse_free_solids(const Obj& p, const Obj& mesh, const Obj& U) {
  // The default covers an absent solver record, and the test below covers one that is present but
  // None.
  Obj sv = get(p, "solver", dict());
  if (!sv.is_none() && get(sv, "contact_on", false_()).truthy()) return;
  // A part in one piece leaves here without its supports being looked at: this check is about
  // separate solids.
  if (mesh.attr("pieces")().as<long long>() < 2) return;
  // One entry per node: the index of the solid it belongs to, or a negative number for a node that
  // belongs to none.
  Array<int64_t> piece = as_array<int64_t>(mesh.attr("node_pieces")());
  // The count comes from the labels themselves, so held and face can be indexed by every label:
  // labels -1, 0, 1, 1 give n = 2.
  long long n = 0;
  for (size_t i = 0; i < piece.size(); ++i) n = std::max<long long>(n, piece[i] + 1);
  std::vector<char> held(static_cast<size_t>(n), 0);
  Obj sets = mesh.attr("sets");
  // The distinct solids that the nodes of a set touch, in the order met. Nodes with a negative
  // label are skipped, so the result may be empty.
  auto pieces_of = [&](const Obj& name) {
    Array<int64_t> nodes = as_array<int64_t>(mesh.attr("node_set")(name));
    std::vector<long long> out;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const long long k = piece[static_cast<size_t>(nodes[i])];
      if (k >= 0 && std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
    }
    return out;
  };
  // A boundary may be named in the project and be absent from the mesh, hence the test before
  // node_set is asked. A support that spans two solids marks both as held.
  for (const Obj& name : to_vector(import("kelmora.gui.project").attr("holding_boundaries")(p)))
    if (sets.contains(name))
      for (long long k : pieces_of(name)) held[static_cast<size_t>(k)] = 1;
  std::vector<long long> free;
  for (long long k = 0; k < n; ++k)
    if (!held[static_cast<size_t>(k)]) free.push_back(k);
  if (free.empty()) return;
  // A boundary on each such solid alone, to find it by.
  std::vector<std::string> face(static_cast<size_t>(n));
  // The first boundary that lies wholly on one free solid names it, because later ones find the
  // entry filled. A boundary shared by two solids would not tell them apart, and held solids need
  // no name.
  for (const Obj& name : to_vector(mesh.attr("facet_set_names"))) {
    auto on = pieces_of(name);
    if (on.size() == 1 && !held[static_cast<size_t>(on[0])] && face[static_cast<size_t>(on[0])].empty())
      face[static_cast<size_t>(on[0])] = name.as<std::string>();
  }
  Array<double> X = as_array<double>(mesh.attr("nodes"));
  const long long dim = mesh.attr("dim").as<long long>();
  // Coordinates per node, taken from the array's size and not from dim: 12 values for 4 nodes give
  // 3. The max keeps the division defined for a mesh without nodes.
  const size_t cols = X.size() / std::max<size_t>(piece.size(), 1);
  // The largest side of the whole mesh's bounding box, which serves below as the scale for
  // deciding what counts as zero.
  double size = 0;
  for (size_t c = 0; c < cols; ++c) {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (size_t i = 0; i < piece.size(); ++i) lo = std::min(lo, X[i * cols + c]), hi = std::max(hi, X[i * cols + c]);
    size = std::max(size, hi - lo);
  }
  std::string all;
  size_t told = 0;
  for (long long k : free) {
    // Three solids are described at most, and a fourth adds "; ..." and ends the list. The count
    // in the message still covers all: with 5 free solids, three are named and {k} is 5.
    if (++told > 3) {
      all += "; ...";
      break;
    }
    // The box of this solid alone. Starting from infinities, its first node sets both ends.
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (size_t i = 0; i < piece.size(); ++i)
      if (piece[i] == k)
        for (size_t c = 0; c < cols && c < 3; ++c)
          lo[c] = std::min(lo[c], X[i * cols + c]), hi[c] = std::max(hi[c], X[i * cols + c]);
    // The middle of its box, what rounding leaves of a zero shown as zero: "(x, y, z) mm".
    Obj mid = list();
    // Three values are made whatever the mesh stores, with 0 for missing coordinates; fmt_xyz then
    // prints the first dim of them.
    for (size_t c = 0; c < 3; ++c) {
      const double m = c < cols ? 0.5 * (lo[c] + hi[c]) : 0.0;
      // The limit scales with the part: at a size of 0.2 m it is 2e-10 m, so a middle of 1e-17 m
      // reads 0 and not 1e-14 mm.
      append(mid, floating(std::fabs(m) < 1e-9 * size ? 0.0 : m));
    }
    std::string at = fmt_xyz(mid, dim, U);
    // fmt_xyz puts the unit after the last space, so "12.5, 30 mm" is cut there and becomes
    // "(12.5, 30) mm".
    const size_t unit = at.rfind(' ');
    at = "(" + at.substr(0, unit) + ")" + at.substr(unit);
    const std::string& f = face[static_cast<size_t>(k)];
    all += (told > 1 ? "; " : "") +
           (f.empty() ? gui::tr("the solid round {at}", "at"_a = at)
                      : gui::tr("the solid round {at}, which has the boundary '{name}'", "at"_a = at, "name"_a = f))
               .as<std::string>();
  }
  throw ValueError(gui::tr("Not held by any support, so free to move: {k} of the part's {n} separate solids ({solids}). "
                           "Put a support (fixed or prescribed displacement) on a boundary of each such solid, or join "
                           "it to the rest of the part where it should be one.",
                           "k"_a = static_cast<long long>(free.size()), "n"_a = n, "solids"_a = all)
                       .as<std::string>());
}

Obj solve_structural(const Obj& p, const Obj& mesh, const Obj& emit, const Obj& U, const Obj& stop);
Obj solve_large(const Obj& p, const Obj& s, const Obj& supports, const Obj& mesh, const Obj& emit, const Obj& U);
Obj solve_contact(const Obj& p, const Obj& s, const Obj& mesh, const Obj& emit, const Obj& U);

// Everything that can refuse the run comes before the solve: project checks, folded cells, then
// free solids. The run that fits the analysis follows, with Python warnings recorded around it,
// and the facts common to all results are added last. Because of this order a refused project
// costs no solver time, and each run can assume a mesh without folded cells.
Obj solve(const Obj& p, const Obj& mesh_spec, Obj emit, Obj stop, bool checked) {
  // Without a receiver the messages are dropped; without a stop test the run is never asked to stop.
  if (emit.is_none() || !emit.truthy()) emit = gui::callable([](const std::vector<Obj>&) { return none(); }, "no_emit");
  if (stop.is_none() || !stop.truthy()) stop = gui::callable([](const std::vector<Obj>&) { return false_(); }, "never");
  // Comes ahead of the first translated text, since display() also sets the language; the errors
  // and log lines below depend on it.
  Obj U = display(p);
  // Read before the mesh is loaded, so "elapsed" includes loading and checking.
  double t0 = now();
  Obj mesh = load_mesh(mesh_spec);
  // The window has just checked this very project on this mesh before it started the solve;
  // the settings are read through the same reader, which still refuses a bad value in the
  // checks' words.
  if (!checked) raise_problems(import("kelmora.gui.project").attr("check")(p, mesh.attr("sets")));
  Obj a = p["analysis"];
  // A folded cell has a negative volume: no run, flow included, integrates over it soundly.
  long long bad = folded_cells(mesh);
  if (bad != 0)
    throw ValueError(format(gui::tr("{n} cells of the mesh are folded (inverted), so it cannot be solved. Mesh again in "
                               "the Mesh step: with quadratic tetrahedra (tet10), a smaller element size or more "
                               "elements per circle."),
                            "n"_a = bad));
  log(emit, format(gui::tr("Mesh: {nodes} nodes, {cells} cells ({element})."), "nodes"_a = mesh.attr("n_nodes"),
                   "cells"_a = mesh.attr("n_cells"), "element"_a = mesh.attr("element")));
  Obj res;
  // The project's own list decides what is structural. Below, whatever is neither structural nor
  // "thermal" goes to the flow solver, so a new analysis needs a branch of its own.
  const bool structural = import("kelmora.gui.project").attr("STRUCTURAL").contains(a);
  // (A transient run carries a free solid on its inertia.)
  if (structural && !equals(a, "transient")) refuse_free_solids(p, mesh, U);
  // Tapered or skewed quadrilaterals and hexahedra carry bending far too stiffly: said
  // before the run and kept in its summary.
  Obj distorted_line;
  // distorted_line stays a null Obj unless distorted cells are found here; the null test after the
  // run depends on that.
  if (structural) {
    Obj rep = import("kelmora.quality").attr("report")(mesh);
    const long long distorted = rep["distorted_cells"].as<long long>();
    if (distorted > 0) {
      distorted_line = line(kDistortedCells, "n"_a = distorted, "taper"_a = rep["max_taper"], "skew"_a = rep["max_skew"]);
      // The log text is made from the same line that later joins the summary, so the two agree in
      // wording and numbers.
      log(emit, summary_text(list({distorted_line}), U));
    }
  }
  // The solver's own warnings (a ConvergenceWarning: an iteration limit reached) belong to the
  // result and its log, not to the process's stderr; others are given on as they came.
  Obj warnings = import("warnings"), category = import("kelmora.model").attr("ConvergenceWarning");
  // Python's with statement is written out by hand: with record=True, __enter__ returns the list
  // that warnings are added to. Each way out must call __exit__ once, or the process would keep
  // the recording and the changed filters.
  Obj catcher = warnings.attr("catch_warnings")("record"_a = true_());
  Obj caught = catcher.attr("__enter__")();
  try {
    // Without "always", Python's default filters can drop a warning repeated from the same place,
    // and a second solve in the process could then miss it. Repeats within one run are removed
    // further down.
    warnings.attr("simplefilter")("always", category);
    // Every run honours the stop test: the flow runs between iterations and time steps with
    // their partial solution, the others through their model, which ends with Stopped.
    if (structural)
      res = solve_structural(p, mesh, emit, U, stop);
    else if (equals(a, "thermal"))
      res = solve_thermal(p, mesh, emit, U, stop);
    else
      res = solve_cfd(p, mesh, emit, stop, U);
  } catch (...) {
    // The filters are put back first, and then the run's own error goes on to the caller.
    quietly([&] { catcher.attr("__exit__")(none(), none(), none()); });
    throw;
  }
  // Has to come before the recorded warnings are given on below: while recording lasts, they would
  // land in the caught list again and not reach the caller.
  catcher.attr("__exit__")(none(), none(), none());
  if (!distorted_line.is_null()) {
    // This is the list held by the record, so appending changes "summary_lines" in place.
    // "summary" is separate text and is rebuilt to match.
    Obj lines = res["summary_lines"];
    append(lines, distorted_line);
    res.set_item("summary", summary_text(lines, U));
  }
  // Keeps each distinct warning text once, in the order given. In the rest of this function the
  // name hides the said() that makes summary pieces.
  Obj said = list();
  for (const Obj& w : to_vector(caught)) {
    // issubclass also accepts categories derived from ConvergenceWarning.
    if (builtin("issubclass")(w.attr("category"), category).truthy()) {
      Obj text = builtin("str")(w.attr("message"));
      if (!said.contains(text)) append(said, text);
    } else {
      // The original file and line number are passed along, so the caller's filters judge the
      // warning by where it arose and not by this place.
      warnings.attr("warn_explicit")(w.attr("message"), w.attr("category"), w.attr("filename"), w.attr("lineno"));
    }
  }
  // The warnings stay in the library's English in the result (scripts read them), and are
  // said in the interface language in the log.
  for (const Obj& text : to_vector(said))
    log(emit, format(gui::tr("Solver warning: {text}"), "text"_a = gui::library_text(text)));
  // One word for what the result is: whether its solver converged (and said nothing against
  // it), and whether a stop cut it short (a flow run hands over its partial solution).
  Obj values = get(res, "values", dict());
  // Both sources must agree. A run whose values say converged but which gave one
  // ConvergenceWarning is recorded as not converged; a run without a "converged" value is judged
  // by its warnings alone.
  res.set_item("converged", boolean(!said.truthy() && (values.is_none() || get(values, "converged", true_()).truthy())));
  // Written for every run, so readers find a plain boolean even when the run did not set the key.
  res.set_item("stopped", boolean(flag(res, "stopped")));
  res.set_item("warnings", said);
  res.set_item("analysis", a);
  res.set_item("dim", mesh.attr("dim"));
  res.set_item("elapsed", floating(now() - t0));
  log(emit, format(gui::tr("Finished in {t:.1f} s."), "t"_a = res["elapsed"]));
  return res;
}

// Amplitude field and mode entries of a modal or buckling solution.
// A mode's "label" is in the language of the solve (for scripts); its "label_line" is the
// summary line the window remakes in the language of the moment (mode_label).
Obj modes_result(const Obj& r, const Obj& factors, const char* label_tmpl, const char* line_tmpl, bool hz,
                 std::vector<Obj>& lines) {
  std::vector<Obj> f = to_vector(factors), shapes = to_vector(r.attr("shapes"));
  // Besides explaining an empty result, this protects eigen_run, which takes the first shape
  // without a test after this call.
  if (shapes.empty())
    throw ValueError(gui::tr("The solver returned no mode shapes: check the supports and the number of modes asked for."));
  Obj modes = list();
  // Factors and shapes are paired by position and a surplus on either side is left out: 3 factors
  // and 2 shapes give 2 modes.
  size_t n = std::min(f.size(), shapes.size());
  for (size_t i = 0; i < n; ++i) {
    Obj entry = dict();
    entry.set_item("label", format(gui::tr(label_tmpl), "i"_a = i + 1, "f"_a = f[i]));
    entry.set_item("label_line", line(label_tmpl, "i"_a = i + 1, "f"_a = f[i]));
    entry.set_item("shape", shapes[i]);
    append(modes, entry);
    // The frequency line also shows the angular frequency 2 pi f: 10 Hz gives 62.8319 rad/s.
    // Buckling factors have no such counterpart, and their template has no {w}.
    if (hz)
      lines.push_back(line(line_tmpl, "i"_a = i + 1, "f"_a = f[i], "w"_a = 2 * M_PI * to_float(f[i])));
    else
      lines.push_back(line(line_tmpl, "i"_a = i + 1, "f"_a = f[i]));
  }
  return modes;
}

// Natural frequencies and buckling share this path because both give a list of factors with one
// shape each; modal selects the solver call, the texts and the key under which the factors are
// returned.
Obj eigen_run(const Obj& p, const Obj& s, const Obj& emit, bool modal, const Obj& U) {
  // The run's name goes with the key, so the setting is read for this kind of run; a refused value
  // raises ValueError before the solver starts.
  long long n = setting(p["solver"], "modes", modal ? "modal" : "buckling").as<long long>();
  log(emit, format(modal ? gui::tr("Computing {n} natural frequencies ...") : gui::tr("Computing {n} buckling load factors ..."),
                   "n"_a = n));
  Obj r, no_load = import("kelmora.model").attr("NoBucklingLoad");
  try {
    r = modal ? s.attr("modal")(n) : s.attr("buckling")(n);
  } catch (const error_already_set&) {
    // The order matters: for a modal run the test ends at once and the error stays untouched for
    // the rethrow. clear_error_if clears the Python error when it is a NoBucklingLoad, which makes
    // room for the clearer message; any other error goes on as it came.
    if (modal || !clear_error_if(no_load)) throw;
    throw ValueError(gui::tr("Buckling needs a load: with no load the part carries no stress that could make it "
                             "buckle. Put a load on it in the Loads and supports step."));
  }
  // A buckling result with notes but no load factors gets this specific reason. It has to come
  // before modes_result, which would blame the supports or the number of modes for the missing
  // shapes.
  if (!modal && r.attr_or("notes", list()).len() > 0 && r.attr("load_factors").len() == 0)
    throw ValueError(gui::tr("No load compresses the structure, so it has no buckling load: the loads only pull. "
                             "Buckling needs a load that compresses a part of it."));
  std::vector<Obj> lines{
      line(modal ? N_("Natural frequencies:") : N_("Buckling load factors (critical load = factor x applied load):"))};
  Obj factors = modal ? r.attr("frequencies") : r.attr("load_factors");
  // modes_result also appends one line per mode, so the call has to stand between the heading
  // above and the iteration line below.
  Obj modes = modal ? modes_result(r, factors, N_("Mode {i}: {f:.6g} Hz"), N_("  mode {i}: {f:.6g} Hz  ({w:.6g} rad/s)"),
                                   true, lines)
                    : modes_result(r, factors, N_("Mode {i}: factor {f:.6g}"), N_("  mode {i}: {f:.6g}"), false, lines);
  lines.push_back(line(N_("Subspace iterations: {n} ({state})"), "n"_a = r.attr("iterations"),
                       "state"_a = converged_said(r.attr("converged").truthy())));
  const bool bends = r.attr_or("stiff_in_bending", false_()).truthy();
  if (bends)
    lines.push_back(line(N_("Linear cells (tri3, tet4) carry bending far too stiffly: the frequencies and buckling "
                            "load factors of modes that bend may be much too high. Mesh with quadratic elements "
                            "(tet10, the default for that reason, or tri6).")));
  // There is a first shape, since modes_result has refused an empty list. The node field shows
  // this mode; the others travel in modes.
  Obj first = to_vector(r.attr("shapes"))[0];
  Obj amp = import("numpy").attr("linalg").attr("norm")(first, "axis"_a = 1);
  Obj fields = dict();
  // No quantity kind is given because a mode shape has no scale of its own: its size carries no
  // unit to convert.
  fields.set_item("amplitude", make_field(N_("Mode shape magnitude"), none(), "node", amp, Obj()));
  Obj values = dict();
  // Plain floats keep the values free of solver types. Every factor is listed, including any that
  // had no shape to pair with.
  Obj nums = list();
  for (const Obj& v : to_vector(factors)) append(nums, builtin("float")(v));
  values.set_item(modal ? "frequencies" : "load_factors", nums);
  values.set_item("converged", boolean(r.attr("converged").truthy()));
  // There is no displacement or stress to report: the displacement entry is None, and the null
  // stress leaves its key out.
  return run_result(fields, none(), Obj(), "amplitude", lines, modes, values, U);
}

Obj static_run(const Obj& s, const Obj& supports, const Obj& mesh, const Obj& emit, const Obj& U) {
  log(emit, gui::tr("Solving the linear static problem ..."));
  Obj r = s.attr("solve")();
  long long dim = mesh.attr("dim").as<long long>();
  // The solver's own magnitude is used for the field and for the maximum below, so the two cannot
  // differ by rounding.
  Obj mag = r.attr("displacement_magnitude");
  Obj u = r.attr("u");
  Obj fields = displacement_fields(u, dim, mag)[0];
  Obj vm = r.attr("von_mises");
  fields.set_item("von_mises", make_field(N_("Von Mises stress"), str("stress"), "node", vm, Obj()));
  // A plane mesh offers its three in-plane components and a solid one all six. Each is asked of
  // the solver by this name and stored with an "s" in front, so "xy" becomes "sxy".
  std::vector<const char*> comps = dim == 2 ? std::vector<const char*>{"xx", "yy", "xy"}
                                            : std::vector<const char*>{"xx", "yy", "zz", "yz", "xz", "xy"};
  for (const char* c : comps) {
    Obj args = dict();
    args.set_item("c", c);
    fields.set_item(std::string("s") + c,
                    make_field(N_("Stress {c}"), str("stress"), "node", r.attr("stress_component")(c), args));
  }
  // One row per node: column 0 is taken as the largest principal stress and column 2 as the
  // smallest, so three columns are needed for plane meshes too.
  Obj ps = r.attr("principal_stresses")();
  fields.set_item("s1", make_field(N_("Maximum principal stress"), str("stress"), "node", column(ps, 0), Obj()));
  fields.set_item("s3", make_field(N_("Minimum principal stress"), str("stress"), "node", column(ps, 2), Obj()));

  // The one index serves both the value and the place, so the point named in the summary is the
  // node where that displacement occurs. With equal maxima it is the first node.
  Py_ssize_t imax = argmax(mag);
  double dmax = to_float(mag[static_cast<long long>(imax)]);
  double vmax = max_of(vm);
  std::vector<Obj> lines;
  lines.push_back(line(N_("Maximum displacement: {value} at ({where})"), "value"_a = qty(dmax, "displacement"),
                       "where"_a = point(mesh.attr("nodes")[static_cast<long long>(imax)], dim)));
  lines.push_back(line(N_("Maximum von Mises stress: {value}"), "value"_a = qty(vmax, "stress")));
  Obj reactions = dict();
  // Filled for every support before reaction_lines looks each one up by name.
  for (const Obj& name : to_vector(supports)) reactions.set_item(name, r.attr("reaction")(name));
  // The count 3 is an upper limit: a reaction with two components prints two.
  reaction_lines(lines, N_("Reactions at supports ({unit}):"), supports, reactions, 3,
                 r.attr_or("shared_holds", integer(0)).as<long long>());
  Obj iters = r.attr("iterations");
  const bool ok = r.attr_or("converged", true_()).truthy();
  // An iteration count of 0 marks the direct solver, which changes only the wording of this line.
  if (iters == integer(0))
    lines.push_back(line(N_("Linear solver: direct, relative residual {res:.1e}"), "res"_a = r.attr("residual")));
  else
    lines.push_back(line(N_("Linear solver: {n} iterations, relative residual {res:.1e}"), "n"_a = iters,
                         "res"_a = r.attr("residual")));
  const long long locking = r.attr_or("locking_cells", integer(0)).as<long long>();
  if (locking > 0)
    lines.push_back(line(N_("{n} cells (quad4 or hex8 without incompatible modes) lock at this Poisson's ratio: the "
                            "displacements are far too small. Keep the incompatible modes or mesh with quadratic "
                            "elements."),
                         "n"_a = locking));
  const bool bends = r.attr_or("stiff_in_bending", false_()).truthy();
  if (bends)
    lines.push_back(line(N_("The part bends, and linear cells (tri3, tet4) carry bending far too stiffly: the "
                            "displacements and stresses may be much too small. Mesh with quadratic elements (tet10, "
                            "the default for that reason, or tri6).")));
  const bool coarse = r.attr_or("too_coarse", false_()).truthy();
  // stress_jump is a fraction that is read when the solver reports the mesh as too coarse: 0.35 is
  // shown as 35 %.
  if (coarse)
    lines.push_back(line(N_("The stresses of neighbouring linear cells (tri3, tet4) differ by {pct:.0f} % of the "
                            "stresses: the mesh is too coarse for them, and the displacements and stresses may be far "
                            "off. Refine the mesh or mesh with quadratic elements (tet10, the default, or tri6)."),
                         "pct"_a = floating(100 * r.attr("stress_jump").as<double>())));
  // A solver that has no "converged" attribute counts as converged, so this line needs an explicit
  // false.
  if (!ok) lines.push_back(line(kNotSolved));
  Obj values = dict();
  values.set_item("converged", boolean(ok));
  values.set_item("reactions", reactions);
  values.set_item("stiff_in_bending", boolean(bends));
  values.set_item("too_coarse", boolean(coarse));
  values.set_item("max_displacement", floating(dmax));
  values.set_item("max_von_mises", floating(vmax));
  values.set_item("locking_cells", integer(locking));
  // The one run in this file that hands over a stress array; the null modes become an empty list.
  return run_result(fields, u, r.attr("stress"), "von_mises", lines, Obj(), values, U);
}

// Builds the model once and hands it to the run that fits. Special static options are tried before
// the plain static run, and what is left at the end is modal or buckling.
Obj solve_structural(const Obj& p, const Obj& mesh, const Obj& emit, const Obj& U, const Obj& stop) {
  Obj problems = list();
  Obj pair = structural_model(p, mesh, problems);
  // structural_model collects its complaints and they are raised together here, before its result
  // is unpacked or used.
  raise_problems(problems);
  Obj s = pair[0], supports = pair[1];
  // The test is put on the model itself, so every run below is covered without passing it on.
  // solve() hands over a callable in each case; None can come from a direct call of the Python
  // binding.
  if (!stop.is_none()) s.setattr("stop", stop);
  Obj a = p["analysis"];
  Obj sv = p["solver"];
  bool is_static = equals(a, "static");
  // The order of these three tests is the precedence: with both plasticity and contact switched
  // on, the plastic run is taken. In other analyses the options have no effect.
  if (is_static && flag(sv, "plastic")) return solve_plastic(p, s, supports, mesh, emit, U);
  if (is_static && flag(sv, "contact_on")) return solve_contact(p, s, mesh, emit, U);
  if (is_static && flag(sv, "large_deflection")) return solve_large(p, s, supports, mesh, emit, U);
  if (equals(a, "transient")) return solve_transient(p, s, mesh, emit, U);
  if (is_static) return static_run(s, supports, mesh, emit, U);
  // Any structural analysis not taken above arrives here, and whatever is not "modal" is run as
  // buckling.
  return eigen_run(p, s, emit, equals(a, "modal"), U);
}

Obj solve_large(const Obj& p, const Obj& s, const Obj& supports, const Obj& mesh, const Obj& emit, const Obj& U) {
  long long n = setting(p["solver"], "load_steps", "large").as<long long>();
  log(emit, format(gui::tr("Solving with large deflections in {n} load steps ..."), "n"_a = n));
  Obj factors = list();
  // Equal steps that end at the full load: n = 4 gives 0.25, 0.5, 0.75 and 1. The casts are
  // needed, as integer division would give 0 for all but the last.
  for (long long k = 0; k < n; ++k) append(factors, floating(static_cast<double>(k + 1) / static_cast<double>(n)));
  Obj r = s.attr("large_deformation")(factors);
  long long dim = mesh.attr("dim").as<long long>();
  // No magnitude is passed, so it is the norm of each row of u; the pair holds the fields first
  // and the magnitude second.
  Obj fm = displacement_fields(r.attr("u"), dim);
  Obj mag = fm[1];
  Py_ssize_t imax = argmax(mag);
  double dmax = to_float(mag[static_cast<long long>(imax)]);
  bool ok = r.attr("converged").truthy();
  // At a collapse the summary line with the largest displacement gives way to kCollapse, and the
  // advice to use more load steps is left out below.
  const bool collapse = r.attr_or("collapse", boolean(false)).truthy();
  std::vector<Obj> lines{
      line(N_("Large-deflection solution (large rotations, small strains; Saint Venant-Kirchhoff material).")),
      collapse ? line(kCollapse)
               : line(N_("Maximum displacement: {value} at ({where})"), "value"_a = qty(dmax, "displacement"),
                      "where"_a = point(mesh.attr("nodes")[static_cast<long long>(imax)], dim)),
      line(N_("Load steps: {n} ({state})"), "n"_a = r.attr("steps").len(), "state"_a = converged_said(ok))};
  // One explanation is given at most: inverted cells come first, as the more specific cause, and
  // the general advice appears for a run that neither converged nor collapsed.
  const long long inverted = r.attr_or("inverted_cells", integer(0)).as<long long>();
  if (inverted > 0)
    lines.push_back(verbatim(gui::library_text(kx::msg::kCellsInverted(std::to_string(inverted)))));
  else if (!ok && !collapse)
    lines.push_back(line(N_("The solution stopped before the full load: try more load steps (the structure may also "
                            "have buckled or snapped through).")));
  // Appends its lines itself, so its place in the code sets their place in the summary: after the
  // state of the run and before the notes.
  Obj reactions = stepped_reactions(lines, r, supports, dim);
  const long long locking = r.attr_or("locking_cells", integer(0)).as<long long>();
  // The library's note, in the language of the moment.
  if (locking > 0) lines.push_back(line(kx::msg::kLinearCellsLock.text, "n"_a = locking));
  lines.push_back(line(N_("Stresses are not shown for large-deflection runs.")));
  Obj values = dict();
  values.set_item("reactions", reactions);
  values.set_item("max_displacement", floating(dmax));
  values.set_item("converged", boolean(ok));
  // The null stress leaves the key out, in keeping with the line above, and the displacement is
  // the field shown first.
  return run_result(fm[0], r.attr("u"), Obj(), "displacement", lines, Obj(), values, U);
}

Obj solve_contact(const Obj& p, const Obj& s, const Obj& mesh, const Obj& emit, const Obj& U) {
  Obj sv = p["solver"];
  // Read by index and not with a default, so both faces must be named in the solver record when
  // contact is on.
  Obj slave = sv["contact_slave"], master = sv["contact_master"];
  double mu = to_double(setting(sv, "friction"));
  long long steps = setting(sv, "contact_steps").as<long long>();
  // The pair must be on the model before solve_contact is called on it; the friction coefficient
  // belongs to the pair, not to the solve.
  s.attr("add_contact")(slave, master, "friction"_a = mu);
  log(emit, format(gui::tr("Solving with contact between '{a}' and '{b}' (friction {mu:g}) ..."), "a"_a = slave,
                   "b"_a = master, "mu"_a = mu));
  double adjust = to_double(setting(sv, "contact_adjust"));
  Obj r = s.attr("solve_contact")("steps"_a = steps, "adjust_to_touch"_a = adjust);
  long long dim = mesh.attr("dim").as<long long>();
  Obj fm = displacement_fields(r.attr("u"), dim);
  Obj fields = fm[0], mag = fm[1];
  Obj pd = r.attr("point_data")();
  fields.set_item("contact_pressure",
                  make_field(N_("Contact pressure"), str("stress"), "node", pd["contact_pressure"], Obj()));
  // Without friction there is no shear to show, so the field is left out; the friction force line
  // below is left out by the same test.
  if (mu > 0)
    fields.set_item("contact_shear", make_field(N_("Friction stress"), str("stress"), "node", pd["contact_shear"], Obj()));
  Py_ssize_t imax = argmax(mag);
  double dmax = to_float(mag[static_cast<long long>(imax)]);
  // Made a Python list so that the states can be counted by name and the total taken with len.
  Obj status = builtin("list")(r.attr("status"));
  // In a plane model forces are per unit depth and the lines say so. In a solid one the empty text
  // fills {depth}, which must still be given a value because the template contains it.
  Obj depth = dim == 2 ? said(N_(" per unit depth")) : str("");
  bool ok = r.attr("converged").truthy();
  std::vector<Obj> lines{
      line(N_("Contact solution ({state}, {n} augmentations)."), "state"_a = converged_said(ok),
           "n"_a = r.attr("augmentations")),
      line(N_("Maximum displacement: {value} at ({where})"), "value"_a = qty(dmax, "displacement"),
           "where"_a = point(mesh.attr("nodes")[static_cast<long long>(imax)], dim)),
      line(N_("Total contact force: {value}{depth}"), "value"_a = qty(r.attr("total_normal_force"), "force"),
           "depth"_a = depth),
      line(N_("Peak contact pressure: {value}"), "value"_a = qty(max_of(r.attr("pressure")), "stress")),
      line(N_("Contact points: {stick} sticking, {slip} sliding, {open} open"),
           "stick"_a = status.attr("count")("stick"), "slip"_a = status.attr("count")("slip"),
           "open"_a = status.attr("count")("open"))};
  if (mu > 0) {
    // The length of the total friction vector, so contributions in opposite directions cancel
    // before it is taken.
    double ff = to_float(import("numpy").attr("linalg").attr("norm")(r.attr("total_friction_force")));
    lines.push_back(line(N_("Total friction force: {value}{depth}"), "value"_a = qty(ff, "force"), "depth"_a = depth));
  }
  if (!ok) {
    lines.push_back(line(N_("The contact iterations did not fully converge; check that every body is supported.")));
    // Why, in the solver's words: no equilibrium exists, or the states cycled.
    const std::string failure = r.attr_or("failure", str("")).as<std::string>();
    if (!failure.empty()) lines.push_back(verbatim(gui::library_text(failure)));
  }
  // The solver's notes: a zone of too few nodes to follow its pressure.
  if (r.attr_or("notes", list()).len() > 0) {
    // Every contact point that is not open counts as touching, whether it sticks or slides: 12
    // points with 9 open leave 3.
    const long long touching = status.len() - status.attr("count")("open").as<long long>();
    lines.push_back(line(N_("The contact zone holds only {n} nodes, too few to resolve its pressure: the peak may be "
                            "far off. Refine both faces where they touch."),
                         "n"_a = touching));
  }
  lines.push_back(line(N_("Stresses are not shown for contact runs; the contact pressure is.")));
  Obj values = dict();
  values.set_item("max_displacement", floating(dmax));
  // Values stay in SI whatever the display units are; the conversion concerns the summary text.
  values.set_item("contact_force", r.attr("total_normal_force"));
  values.set_item("peak_pressure", floating(max_of(r.attr("pressure"))));
  values.set_item("converged", boolean(ok));
  return run_result(fields, r.attr("u"), Obj(), "contact_pressure", lines, Obj(), values, U);
}

}  // namespace

void define_runs(Module& m) {
  // checked is keyword-only, so skipping the project checks has to be spelled out at the call.
  m.def(
      "solve", "p, spec, emit=None, stop=None, *, checked=False",
      [](Args& a) { return solve(a["p"], a["spec"], a["emit"], a["stop"], a["checked"].truthy()); },
      "Solves a project on the mesh a mesh record names and returns the result (plain data).\n"
      "\n"
      "p: the project dictionary (read only); spec: the mesh record from build_mesh; emit(kind, data):\n"
      "receives 'log', 'residual' and 'progress' messages, or None; stop(): true when the run should\n"
      "stop, or None; it is asked between the steps and iterations of every run: a flow run then\n"
      "returns its partial solution, any other run raises kelmora.model.Stopped. Returns the result\n"
      "record with 'analysis', 'dim' and 'elapsed' added.\n"
      "Raises ValueError, one problem per line, with exactly the messages of\n"
      "project.check(p, mesh.sets) when there are any, before anything is solved; then for what\n"
      "needs the mesh itself (folded cells, a load or support on a boundary without length, area\n"
      "or nodes, a traction, pressure, heat flux or convection on an edge or a point, a solid of a\n"
      "part in pieces that no support holds in a static, modal or buckling run without contact).\n"
      "checked: the caller has refused project.check(p, mesh.sets) itself on this very project and\n"
      "mesh (the window's Solve), so the checks are not run again; a setting the solver cannot take\n"
      "still raises ValueError in the checks' words when it is read.");
  // Starts at the model: the project checks, the folded-cell and free-solid tests and the
  // recording of warnings belong to solve(), and the result comes without the entries solve()
  // adds, such as "analysis", "dim" and "elapsed".
  m.def(
      "_solve_structural", "p, mesh, emit, U, *, stop=None",
      [](Args& a) { return solve_structural(a["p"], a["mesh"], a["emit"], a["U"], a["stop"]); },
      "Structural analyses: the linear static, modal and buckling runs, or the run that takes over.\n"
      "stop: the stop test that the model asks between steps and iterations (None: none).");
  // s and supports are the pair structural_model returns; supports sets which reactions are
  // reported and in what order.
  m.def(
      "_solve_large", "p, s, supports, mesh, emit, U",
      [](Args& a) { return solve_large(a["p"], a["s"], a["supports"], a["mesh"], a["emit"], a["U"]); },
      "Geometrically nonlinear static solution (total Lagrangian, Saint Venant-Kirchhoff).");
  m.def(
      "_solve_contact", "p, s, supports, mesh, emit, U",
      [](Args& a) { return solve_contact(a["p"], a["s"], a["mesh"], a["emit"], a["U"]); },
      "Static solution with contact between two faces (mortar, Coulomb friction).");
}

}  // namespace kx::runner
