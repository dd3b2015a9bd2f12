// The flow run: the project's fluid, boundary conditions, turbulence, settings and initial
// state given to the solver package's flow model, solved steady or advanced in time with
// progress through emit, the KelTunnel report for a body in the virtual tunnel, and the
// centre-line profile of a lid-driven cavity against the published one.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "cavity.hpp"
#include "kx_messages.hpp"
#include "runner.hpp"

namespace kx::runner {
namespace {

// A shedding is quoted once its second half holds this many whole periods whose lengths, and
// the lift's swing, differ by no more than this share.
constexpr long long kSettledPeriods = 3;
constexpr double kSettledSpread = 0.05;


using namespace kx::py;

// Python's a[:, i]: slice(None) keeps all the rows, so a numpy array gives its column i as a
// one-dimensional view.
Obj column(const Obj& a, long long i) { return a[tuple({builtin("slice")(none()), integer(i)})]; }

// What the flow model notes against the accuracy of the flow it solved, converged or not:
// first cells whose y+ does not suit the wall treatment, cells leaning over the walls' faces.
// Each kind is a line of the summary, in the interface language, with the notes' details (a
// wall's figures) after it.
void accuracy_notes(const Obj& ans, std::vector<Obj>& lines) {
  // The order here is the order of the summary lines, whatever order the notes come in.
  static constexpr const msg::Message* kDoubts[] = {&msg::kFlowYPlusResolved, &msg::kFlowYPlusWallFunctions,
                                                    &msg::kFlowWallCellsLean};
  std::string said[std::size(kDoubts)];
  for (const Obj& note : to_vector(get(ans, "notes", list()))) {
    const std::string text = builtin("str")(note).as<std::string>();
    // The first kind whose pattern matches takes the note, and a note that matches none of them is
    // passed over in silence.
    for (size_t k = 0; k < std::size(kDoubts); ++k)
      if (gui::message_values(text, *kDoubts[k])) {
        // The first note of a kind goes through library_text; further ones of the same kind follow
        // on their own lines in brackets, with their text as it came.
        said[k] += said[k].empty() ? gui::library_text(text) : "\n(" + text + ")";
        break;
      }
  }
  for (const std::string& text : said)
    if (!text.empty()) lines.push_back(verbatim(text));
}

// ---- inlet profile -------------------------------------------------------------------------

Obj profile_at(const Obj& vel, const Obj& lo, const Obj& span, const Obj& axes, const Obj& x, const Obj& y,
               const Obj& z);

// Anything but "parabolic" hands vel back untouched. Otherwise the box around the inlet's nodes is
// measured once here, and the callable returned keeps that box and applies profile_at to each
// point it is asked for.
Obj inlet_profile(const Obj& mesh, const Obj& name, const Obj& vel, const Obj& profile) {
  if (!equals(profile, "parabolic")) return vel;
  Array<double> xyz = as_array<double>(mesh.attr("nodes"));
  Py_ssize_t nc = xyz.shape.size() > 1 ? xyz.shape[1] : 1;
  // Starting from reversed infinities lets the first node set both ends; a box that no node
  // touched keeps lo above hi, which is how the empty inlet is recognised below.
  std::vector<double> lo(static_cast<size_t>(nc), INFINITY), hi(static_cast<size_t>(nc), -INFINITY);
  for (const Obj& nd : to_vector(mesh.attr("node_set")(name))) {
    long long n = to_int(nd).as<long long>();
    for (Py_ssize_t d = 0; d < nc; ++d) {
      lo[d] = std::min(lo[d], xyz.data[n * nc + d]);
      hi[d] = std::max(hi[d], xyz.data[n * nc + d]);
    }
  }
  std::vector<double> span(static_cast<size_t>(nc), 0.0);
  for (Py_ssize_t d = 0; d < nc; ++d) {
    // Written as a negation so that a NaN bound also lands here. The zero span that results keeps
    // the axis out of the profile.
    if (!(lo[d] <= hi[d])) lo[d] = hi[d] = 0.0;  // an inlet without nodes
    span[d] = hi[d] - lo[d];
  }
  std::vector<long long> order(static_cast<size_t>(nc));
  std::iota(order.begin(), order.end(), 0);
  // The widest directions come first. The sort is stable, so equal spans stay in x, y, z order and
  // the choice of axes does not vary between runs.
  std::stable_sort(order.begin(), order.end(), [&](long long a, long long b) { return span[a] > span[b]; });
  // An inlet has one dimension less than the mesh. In 3D, spans of 0 along x, 2 along y and 1
  // along z sort to y, z, x, and the first two are kept. Axes of zero span are left out because
  // profile_at divides by the span.
  long long keep = mesh.attr("dim").as<long long>() - 1;
  Obj axes = list(), los = list(), spans = list();
  for (long long i = 0; i < keep && i < static_cast<long long>(order.size()); ++i)
    if (span[order[i]] > 0) append(axes, integer(order[i]));
  for (Py_ssize_t d = 0; d < nc; ++d) {
    // Box and spans are stored for every coordinate, kept or not, because profile_at looks them up
    // by the axis number itself and not by its place in axes.
    append(los, floating(lo[d]));
    append(spans, floating(span[d]));
  }
  return gui::callable(
      [vel, los, spans, axes](const std::vector<Obj>& xyz) -> Obj {
        if (xyz.size() != 3) throw TypeError("an inlet profile takes the point's x, y and z");
        return profile_at(vel, los, spans, axes, xyz[0], xyz[1], xyz[2]);
      },
      "inlet_profile");
}

// Scales vel by the product of 4t(1 - t) over the kept axes, t running from 0 to 1 across the
// inlet. With vel (2, 0, 0) and two axes at t = 0.25, each factor is 0.75, the product 0.5625 and
// the result (1.125, 0, 0). The factor is 1 at the middle and 0 at the edges, so one axis carries
// on average two thirds of the flow of a uniform inlet with the same vel.
Obj profile_at(const Obj& vel, const Obj& lo, const Obj& span, const Obj& axes, const Obj& x, const Obj& y,
               const Obj& z) {
  double q[3] = {to_float(x), to_float(y), to_float(z)};
  double s = 1.0;
  // With no axes the factor stays 1 and the point gets the full velocity.
  for (const Obj& a : to_vector(axes)) {
    long long i = a.as<long long>();
    double t = (q[i] - to_float(lo[i])) / to_float(span[i]);
    // A point slightly outside the box, by rounding for instance, would otherwise give a negative
    // factor and a reversed velocity.
    t = std::clamp(t, 0.0, 1.0);
    s *= 4 * t * (1 - t);
  }
  Obj out = list();
  for (const Obj& v : to_vector(vel)) append(out, floating(s * to_float(v)));
  return out;
}

// ---- the run --------------------------------------------------------------------------------

// A number typed in a field, or 0.0 for a blank or unreadable text.
double typed(const Obj& v) {
  if (v.is_none()) return 0.0;
  Obj text = builtin("str")(v).attr("strip")();
  if (text.len() == 0) return 0.0;
  // float() also accepts "nan" and "inf", so the result may be non-finite; callers compare in a
  // way that does not take NaN for zero.
  try {
    return to_double(builtin("float")(text));
  } catch (const error_already_set&) {
    // Only a ValueError, Python's answer to text that is no number, is turned into zero. Any other
    // exception stays set and travels on.
    if (clear_error_if(Obj::borrow(PyExc_ValueError))) return 0.0;
    throw;
  }
}

// Whether some wall moves (a boundary without a type is a wall): a component of its velocity
// of the model's dimension whose value, read as a number, is not zero (|v| <= 1e-9 counts as
// zero).
bool moving_wall(const Obj& bcs, long long dim) {
  // Conditions are looked up as those of "cfd". A row that is missing or not a wall cannot count,
  // and one moving component on one wall settles the answer.
  for (auto& [name, bc] : items(bcs)) {
    const project::ConditionType* row = condition_of(str("cfd"), bc);
    if (!row || row->acts != project::Acts::wall) continue;
    long long i = 0;
    // The first quantity of a wall's row is its velocity, the same position that solve_cfd reads
    // as value(0).
    for (const char* key : row->quantities.begin()[0].keys) {
      // Stops after dim components, so a vz left in a 2D project does not pass for a moving wall.
      if (i++ == dim) break;
      // The negated comparison makes NaN count as movement, which a plain "greater than" would
      // miss.
      if (!(std::fabs(typed(get(bc, key))) <= 1e-9)) return true;
    }
  }
  return false;
}

// ---- lid-driven cavity ----------------------------------------------------------------------

// The lid speed of a lid-driven cavity: a steady laminar 2D flow in a simple block, walled
// all round, driven only by its top wall sliding along x. Zero for any other flow.
double lid_speed(const Obj& p, const Obj& bcs, long long dim, bool steady, bool laminar, bool buoyant) {
  // These conditions rule out most flows before any boundary is read. The geometry's source must
  // be "simple", as the walls are recognised by name further down.
  if (dim != 2 || !steady || !laminar || buoyant || !equals(get(p["geometry"], "source"), "simple")) return 0.0;
  double lid = 0.0;
  for (auto& [name, bc] : items(bcs)) {
    // One boundary of another type, an inlet or a symmetry for example, means the flow is not a
    // closed cavity.
    if (!equals(get(bc, "type", str("wall")), "wall")) return 0.0;
    const double vx = typed(get(bc, "vx")), vy = typed(get(bc, "vy"));
    const bool moves = !(std::fabs(vx) <= 1e-9) || !(std::fabs(vy) <= 1e-9);
    if (!moves) continue;
    // Only "top" may move, and only along x: a top with vx = 1 and vy = 0 gives 1, while the same
    // motion on another wall, or a vy of 0.1, gives 0.
    if (!equals(name, "top") || !(std::fabs(vy) <= 1e-9)) return 0.0;
    lid = vx;
  }
  // The sign is kept, so a lid sliding towards -x returns a negative speed. An infinite or NaN
  // entry returns zero, which the caller takes as no cavity.
  return std::isfinite(lid) ? lid : 0.0;
}

// The horizontal velocity over the lid speed on the vertical centre line, at the heights of
// the published table; compared with it when the cavity is square at the table's Reynolds
// number. Appends the summary lines and returns the values ("cavity").
Obj cavity_report(const Obj& mesh, const Obj& f, const Obj& fl, double lid, const Obj& lines) {
  // The caller must pass a non-zero lid, since the velocities are divided by it. The cavity's
  // extent is taken from the nodes because the cell centres lie inside the walls and would make it
  // too small.
  Array<double> nodes = as_array<double>(mesh.attr("nodes"));
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (Py_ssize_t i = 0; i < nodes.rows(); ++i)
    for (int d = 0; d < 2; ++d) {
      lo[d] = std::min(lo[d], nodes(i, d));
      hi[d] = std::max(hi[d], nodes(i, d));
    }
  const double lx = hi[0] - lo[0], ly = hi[1] - lo[1];
  Array<double> c = as_array<double>(f.attr("centres")), v = as_array<double>(f.attr("velocity"));
  const std::size_t n = static_cast<std::size_t>(c.rows());
  // fit_at takes the centres as one flat array x0, y0, x1, y1 and so on, with u in the same cell
  // order.
  std::vector<double> xy(2 * n), u(n);
  for (std::size_t i = 0; i < n; ++i) {
    xy[2 * i] = c(static_cast<Py_ssize_t>(i), 0);
    xy[2 * i + 1] = c(static_cast<Py_ssize_t>(i), 1);
    // Dividing by the signed lid speed makes the profile positive at the lid whichever way it
    // slides. The two directions are mirror images about the centre line, so both can be held
    // against the same table.
    u[i] = v(static_cast<Py_ssize_t>(i), 0) / lid;
  }
  // The length is the lid's, along x. Density 1, lid speed 1, length 1 and viscosity 0.01 give
  // 100; the speed enters by its size, so a lid moving backwards has the same number.
  const double re = to_double(fl["density"]) * std::fabs(lid) * lx / to_double(fl["viscosity"]);
  namespace cv = kx::runner::cavity;
  // Square means equal sides within a billionth of the longer one, and the Reynolds number may be
  // off by the share kReynoldsShare. When either fails the profile is still reported, without the
  // published column.
  const bool compared = n > 0 && std::fabs(lx - ly) <= 1e-9 * std::max(lx, ly) &&
                        std::fabs(re - cv::kReynolds) <= cv::kReynoldsShare * cv::kReynolds;
  append(lines, line(N_("Lid-driven cavity: lid speed {u}, lid length {L}, Reynolds number rho U L / mu = {re:.4g}"),
                     "u"_a = qty(std::fabs(lid), "velocity"), "L"_a = qty(lx, "length"), "re"_a = re));
  // Without cells there is nothing to fit. The heading line stays in the summary, and None makes
  // solve_cfd leave "cavity" out of the values.
  if (n == 0) return none();
  append(lines, line(compared ? N_("  Velocity x over the lid speed on the vertical centre line, against the "
                                   "published values at Re 100 (multigrid study, journal article, 1982):")
                              : N_("  Velocity x over the lid speed on the vertical centre line (the published "
                                   "values are for a square cavity at Re 100, so none are compared):")));
  Obj profile = list();
  double worst = 0.0;
  for (const cv::Published& row : cv::kRe100) {
    // The table's heights are shares of the cavity's height, so each is scaled by ly and shifted
    // by the lowest node; a row at 0.5 in a cavity from y = 1 to y = 3 is read at y = 2.
    const double at = cv::fit_at(xy.data(), u.data(), n, lo[0] + 0.5 * lx, lo[1] + row.y * ly);
    append(profile, list({floating(row.y), floating(at)}));
    if (compared) {
      worst = std::max(worst, std::fabs(at - row.u));
      append(lines, line(N_("    y/L = {y:.4f}: {u:.4f} (published {ref:.5f})"), "y"_a = row.y, "u"_a = at,
                         "ref"_a = row.u));
    } else {
      append(lines, line("    y/L = {y:.4f}: {u:.4f}", "y"_a = row.y, "u"_a = at));
    }
  }
  Obj out = dict();
  out.set_item("reynolds", floating(re));
  out.set_item("profile", profile);
  // The "largest_difference" key is present only when a comparison was made, so readers must test
  // for it.
  if (compared) {
    out.set_item("largest_difference", floating(worst));
    append(lines, line(N_("  Largest difference from the published values: {d:.4f} of the lid speed"),
                       "d"_a = worst));
  }
  return out;
}

// Callback state: [emit, stop, history or steps, U].
Obj steady_cb(const Obj& emit, const Obj& stop, const Obj& history, const Obj& r) {
  // Four columns in this order: solve_cfd reshapes the history to rows of four, so adding or
  // removing one here means changing that reshape too.
  Obj row = tuple({r["iteration"], r["continuity"], r["momentum"], r["energy"]});
  append(history, row);
  emit(str("residual"), row);
  // The return value tells the solver whether to go on. Stop is asked after the row is stored and
  // emitted, so the iteration that ends the run is still in the history.
  return boolean(!stop().truthy());
}

// Called after a time step: the progress goes out as a share of the steps asked for, the log line
// only now and then, and the return value says whether to continue.
Obj transient_cb(const Obj& emit, const Obj& stop, const Obj& steps, const Obj& U, const Obj& step, const Obj& t) {
  long long n = steps.as<long long>(), i = to_int(step).as<long long>();
  emit(str("progress"), floating(to_double(step) / static_cast<double>(n)));
  // About twenty log lines a run: 100 steps log every 5th. Under 40 steps the division gives 1 or
  // 0, the latter raised to 1 to keep the modulo below valid, and each step is logged.
  long long every = std::max<long long>(n / 20, 1);
  if (i % every == 0)
    log(emit, format(gui::tr("  step {i}/{n}, t = {t}"), "i"_a = step, "n"_a = n, "t"_a = U.attr("fmt")(t, "time")));
  return boolean(!stop().truthy());
}

// The index of the up axis among the force components: y in 2D; in 3D z, or y for a part
// whose geometry stands on y.
long long up_axis(const Obj& p, long long dim) {
  if (dim == 2) return 1;
  return import("kelmora.partfile").attr("z_up")(p["geometry"]).truthy() ? 2 : 1;
}

// steps_converged: every time step of the history converged (a shedding is quoted only then).
Obj tunnel_report(const Obj& p, const Obj& mesh, const Obj& f, const Obj& force, const Obj& fl, const Obj& t,
                  const Obj& lines, const Obj& fields, const Obj& history, bool steps_converged = true);

}  // namespace

// The run goes in fixed stages: boundary conditions are handed over while their problems are
// collected, the problems are raised, settings and initial state follow, the model is solved or
// advanced, and the fields, summary lines and values are read from it. The model f holds the
// solution, so nothing may be read from it for the report before the solve.
Obj solve_cfd(const Obj& p, const Obj& mesh, const Obj& emit, const Obj& stop, const Obj& U) {
  Obj problems = list();
  Obj sv = p["solver"], fl = p["fluid"], bcs = p["bcs"], body = p["body"];
  bool energy = flag(sv, "energy");
  // Density and viscosity are read without a default, while the thermal properties fall back to
  // neutral values so that a flow without the energy equation can leave them blank.
  Obj f = solver_class("Flow")(mesh, to_double(fl["density"]), to_double(fl["viscosity"]),
                          "conductivity"_a = real_or(fl, "conductivity", 0.0),
                          "specific_heat"_a = real_or(fl, "specific_heat", 1.0),
                          "expansion"_a = real_or(fl, "expansion", 0.0),
                          "reference_temperature"_a = real_or(fl, "reference_temperature", 0.0));
  long long dim = mesh.attr("dim").as<long long>();
  Obj patches = f.attr("patches");
  Obj heated = list();
  long long inlets = 0;
  for (auto& [name, bc] : items(bcs)) {
    // A condition whose name is no patch of this mesh is passed over, so it is neither checked nor
    // counted as an inlet.
    if (!patches.contains(name)) continue;
    const project::ConditionType* row = condition_of(p["analysis"], bc);
    if (!row) continue;
    // Reads the i-th quantity of the condition's row. The indices used below rely on the order of
    // the row's quantities: velocity, temperature, heat flux for a wall; velocity, temperature,
    // turbulence intensity for an inlet. Reordering the table changes what is passed to the model.
    auto value = [&, row](size_t i) { return quantity(bc, row->quantities.begin()[i], name, problems, dim); };
    switch (row->acts) {
      case project::Acts::wall: {
        Obj v = value(0), t = value(1), q = value(2);
        // Both thermal conditions at once are contradictory, so the wall is reported and not
        // handed to the model; the loop goes on to find problems at other boundaries.
        if (!t.is_none() && !q.is_none()) {
          append(problems, format(gui::tr("Wall '{name}': give a temperature or a heat flux, not both"), "name"_a = name));
          continue;
        }
        f.attr("wall")(name, "velocity"_a = v, "temperature"_a = t, "heat_flux"_a = q);
        // Only walls with a set temperature are remembered, and they are the ones whose heat flow
        // is reported after the solve.
        if (!t.is_none()) append(heated, name);
        break;
      }
      case project::Acts::inlet: {
        Obj v = value(0), t = value(1), ti = value(2);
        // A blank or a zero intensity both mean 5 %.
        double intensity = (ti.is_none() || to_double(ti) == 0.0) ? 0.05 : to_double(ti);
        Obj vel = inlet_profile(mesh, name, v, get(bc, "profile", str("uniform")));
        f.attr("inlet")(name, vel, "temperature"_a = t, "turbulence_intensity"_a = intensity);
        ++inlets;
        break;
      }
      case project::Acts::outlet: {
        Obj pr = value(0);
        f.attr("outlet")(name, pr.is_none() ? floating(0.0) : pr);
        break;
      }
      case project::Acts::symmetry:
        f.attr("symmetry")(name);
        break;
      default:
        break;
    }
  }
  // This list decides which boundaries get a force in the report, and whether a wall named "body"
  // is there for the tunnel.
  Obj walls = list();
  for (const Obj& name : to_vector(patches)) {
    // A boundary without a condition, or a condition without a type, is a wall.
    if (!bcs.contains(name) || equals(get(bcs[name], "type", str("wall")), "wall")) append(walls, name);
  }
  // Buoyancy needs all three: gravity, the energy equation to give temperatures, and an expansion
  // coefficient that is not zero. Missing one, gravity does not count as driving the flow.
  bool buoyant = flag(body, "gravity_on") && energy && real_or(fl, "expansion", 0.0) != 0.0;
  if (inlets == 0 && !moving_wall(bcs, dim) && !buoyant)
    append(problems, gui::tr("Nothing drives the flow: add a velocity inlet, a moving wall, or gravity with the energy "
                        "equation and heated walls (Loads and supports, Solve)"));
  // Problems from all the boundaries are raised together, so the user sees them in one go and
  // before any solving starts.
  raise_problems(problems);

  bool sst = equals(setting(sv, "turbulence"), "sst");
  if (sst) f.attr("turbulence")("sst", "wall_functions"_a = flag(sv, "wall_functions"));
  // Gravity of the model's dimension, as the structural run takes it.
  Obj gravity = list();
  // With gravity off the model still gets a vector of its own dimension, filled with zeros.
  for (long long i = 0; i < dim; ++i) append(gravity, floating(0.0));
  if (flag(body, "gravity_on")) {
    gravity = list();
    for (const Obj& g : to_vector(get(body, "gravity", list({integer(0), integer(0), integer(0)})))) {
      // Extra components are dropped: (0, -9.81, 0) becomes (0, -9.81) in a 2D model.
      if (gravity.len() == dim) break;
      append(gravity, builtin("float")(g));
    }
  }
  f.attr("settings")("scheme"_a = setting(sv, "scheme"), "alpha_u"_a = setting(sv, "alpha_u"),
                     "tol"_a = setting(sv, "tol"), "max_iter"_a = setting(sv, "max_iter"), "energy"_a = energy,
                     "gravity"_a = gravity, "reference_velocity"_a = setting(sv, "reference_velocity"));
  Obj init = get(p, "initial");
  if (init.is_none()) init = dict();
  Obj t0 = get(init, "temperature");
  // A typed temperature wins. Without one, the reference temperature is used if energy is solved,
  // and otherwise no initial temperature is set.
  if (!t0.is_none() && !equals(t0, ""))
    f.attr("initial")("temperature"_a = builtin("float")(t0));
  else if (energy)
    f.attr("initial")("temperature"_a = real_or(fl, "reference_temperature", 0.0));
  Obj v0 = list();
  bool any = false;
  for (const Obj& c : to_vector(get(init, "velocity", list({integer(0), integer(0), integer(0)})))) {
    double x = to_double(builtin("float")(c));
    if (x != 0.0 || std::isnan(x)) any = true;
    if (v0.len() < dim) append(v0, floating(x));
  }
  // An initial velocity of zero, or none at all, is not passed on, which leaves the model's own
  // starting state.
  if (any) f.attr("initial")("velocity"_a = v0);

  // The steady callback holds a reference to this same Python list, so the rows it appends are
  // found here once the solve returns. A run in time leaves it empty.
  Obj history = list();
  Obj force_history = list();
  Obj tunnel = import("kelmora.tunnel");
  Obj geometry = p["geometry"];
  // Left as null handles until assigned; that is different from Python's None, so they are tested
  // with is_null.
  Obj headline, stopped;
  std::vector<Obj> step_notes;  // warnings of the run: its steps in time, its accuracy
  bool steps_converged = true;
  bool cut_short = false;  // by the user's stop: the solution handed over is partial
  // The model's `converged` is its last steady solve's; a run in time says its own (when its
  // answer does).
  bool converged = true;
  // A project without the key is solved steady.
  bool steady = get(sv, "steady", true_()).truthy();
  if (steady) {
    log(emit, gui::tr("Solving steady flow ..."));
    Obj callback = gui::callable(
        [emit, stop, history](const std::vector<Obj>& r) -> Obj {
          if (r.size() != 1) throw TypeError("a steady flow callback takes the residual record");
          return steady_cb(emit, stop, history, r[0]);
        },
        "steady_callback");
    Obj ans = f.attr("solve")("report_every"_a = 0, "callback"_a = callback);
    // A run that started to diverge and went back to its best solution says what it changed.
    for (const Obj& rec : to_vector(get(ans, "recoveries", list()))) {
      const char* text = rec["limited"].truthy()
                             ? N_("The residuals grew: at iteration {i} the solution went back to that of iteration "
                                  "{b} and went on with the convected velocities' gradients limited (bounded linear "
                                  "upwind) and the velocity relaxation {a}.")
                             : N_("The residuals grew: at iteration {i} the solution went back to that of iteration "
                                  "{b} and went on with the velocity relaxation lowered to {a}.");
      log(emit, format(gui::tr(text), "i"_a = rec["iteration"], "b"_a = rec["back_to"],
                       "a"_a = format("{a:.3g}", "a"_a = rec["alpha_u"])));
    }
    accuracy_notes(ans, step_notes);
    converged = get(ans, "converged").truthy();
    // A stop asked for when the solution had already converged does not make it partial, so stop
    // counts only together with a missing convergence.
    cut_short = !converged && stop().truthy();
    const char* state = get(ans, "converged").truthy() ? N_("converged")
                        : cut_short                       ? N_("stopped by the user")
                                                          : N_("not converged");
    std::string status = gui::tr(state);
    const long long iterations = ans["iteration"].as<long long>();
    log(emit, format(gui::tr(N_("Steady solution {status} after 1 iteration."), N_("Steady solution {status} after {n} iterations."), iterations),
                     "status"_a = status));
    headline = line_n(N_("Solution {status} after 1 iteration."), N_("Solution {status} after {n} iterations."),
                      iterations, "status"_a = said(state));
    for (const Obj& note : step_notes) log(emit, summary_text(list({note}), U));
  } else {
    double dt = to_double(setting(sv, "dt"));
    Obj steps = setting(sv, "steps");
    log(emit, format(gui::tr("Advancing {n} time steps of {dt} ..."), "n"_a = steps, "dt"_a = U.attr("fmt")(dt, "time")));
    // Forces on the body are followed in time only under the conditions that later produce a
    // tunnel report: tunnel on, geometry of source "build" and a wall named "body". Keep the two
    // tests in step, or the report loses its history.
    bool track = tunnel.attr("settings")(geometry)["on"].truthy() && equals(get(geometry, "source"), "build") &&
                 walls.contains(str("body"));
    Obj ans = f.attr("advance")(floating(dt), steps, "scheme"_a = "bdf2",
                                "max_outer"_a = setting(sv, "max_outer"),
                                "callback"_a = gui::callable(
                                    [emit, stop, steps, U](const std::vector<Obj>& st) -> Obj {
                                      if (st.size() != 2) throw TypeError("a time step callback takes the step and time");
                                      return transient_cb(emit, stop, steps, U, st[0], st[1]);
                                    },
                                    "transient_callback"),
                                "monitor_forces"_a = track ? list({str("body")}) : list());
    if (track) {
      // Rows are [t, Fx, Fy(, Fz)]: drag along x, lift along the up axis.
      long long lift = 1 + up_axis(p, dim);
      // Only three columns are kept: time, drag, lift. In 2D the up axis is 1 and the lift is
      // column 2; in 3D with z up it is column 3. tunnel_report counts on this order.
      for (const Obj& row : to_vector(ans["forces"]["body"]))
        append(force_history, tuple({builtin("float")(row[0]), builtin("float")(row[1]),
                                     builtin("float")(row[lift])}));
    }
    headline = line(N_("Solution advanced to t = {t}."), "t"_a = qty(f.attr("time"), "time", 6));
    // What the library says of the steps: those cut short at their outer iterations, and a
    // Courant number beyond what the steps carry.
    const long long unconverged = to_int(get(ans, "unconverged_steps", integer(0))).as<long long>();
    // A single unconverged step is enough to mark the whole run as not converged and to keep its
    // shedding from being quoted.
    steps_converged = unconverged == 0;
    if (unconverged > 0)
      step_notes.push_back(line(N_("Warning: {u} of {n} time steps ended unconverged at {m} outer iterations; allow more "
                                   "outer iterations or take a smaller time step."),
                                "u"_a = unconverged, "n"_a = get(ans, "steps"), "m"_a = setting(sv, "max_outer")));
    // An answer without this figure reads as zero and raises no warning.
    const double courant = to_double(get(ans, "max_courant", floating(0.0)));
    if (courant > 10.0)
      step_notes.push_back(line(N_("Warning: the Courant number reaches {c}, more than the time steps carry accurately "
                                   "(about 10); take a smaller time step."),
                                "c"_a = format("{c:.3g}", "c"_a = courant)));
    accuracy_notes(ans, step_notes);
    for (const Obj& note : step_notes) log(emit, summary_text(list({note}), U));
    converged = get(ans, "converged", true_()).truthy() && steps_converged;
    Obj done = get(ans, "steps");
    // A stop counts as cutting the run short only if steps are missing: 120 of 200 does, while a
    // stop asked for during the last step leaves a complete run.
    if (!done.is_none() && to_int(done).as<long long>() < steps.as<long long>() && stop().truthy()) {
      stopped = line(N_("Stopped by the user after {n} of {total} time steps."), "n"_a = done, "total"_a = steps);
      cut_short = true;
      log(emit, summary_text(list({stopped}), U));
    }
  }

  // Fields are stored per cell under short keys; "speed" is the one named as default in the
  // result. tunnel_report adds "cp" to this same dictionary.
  Obj fields = dict();
  fields.set_item("speed", make_field(N_("Velocity magnitude"), str("velocity"), "cell", f.attr("speed"), Obj()));
  Obj vel = f.attr("velocity");
  const char* letters = "xyz";
  for (long long i = 0; i < dim; ++i) {
    Obj args = dict();
    args.set_item("c", std::string(1, letters[i]));
    fields.set_item("v" + std::string(1, letters[i]),
                    make_field(N_("Velocity {c}"), str("velocity"), "cell", column(vel, i), args));
  }
  fields.set_item("pressure", make_field(N_("Pressure"), str("pressure"), "cell", f.attr("pressure"), Obj()));
  if (energy)
    fields.set_item("temperature",
                    make_field(N_("Temperature"), str("temperature"), "cell", f.attr("temperature"), Obj()));
  // The turbulence fields are asked for only when the SST model was switched on.
  if (sst) {
    fields.set_item("k", make_field(N_("Turbulent kinetic energy k"), str("turbulence"), "cell", f.attr("k"), Obj()));
    fields.set_item("nut", make_field(N_("Eddy viscosity"), str("viscosity"), "cell", f.attr("eddy_viscosity"), Obj()));
  }
  // A 2D model has no thickness, so its mass flows and forces are labelled per unit depth.
  Obj depth = dim == 2 ? said(N_(" per unit depth")) : str("");
  // Lines are collected as objects and turned into text at the end by summary_text with the units
  // U; the result carries both forms. The helpers append to this list directly, so the order of
  // the calls is the order of the report.
  Obj lines = list();
  append(lines, headline);
  if (!stopped.is_null()) append(lines, stopped);
  for (const Obj& note : step_notes) append(lines, note);
  append(lines, line(N_("Velocity magnitude: maximum {value}"), "value"_a = qty(max_of(f.attr("speed")), "velocity")));
  append(lines, line(N_("Mass flow out of each boundary ({unit}{depth}; negative = in):"),
                     "unit"_a = unit_of("mass_flow"), "depth"_a = depth));
  Obj mf = f.attr("mass_flow")();
  for (const Obj& name : to_vector(builtin("sorted")(mf))) {
    double v = to_double(mf[name]);
    // Boundaries without flow, such as ordinary walls, are left out of the lines; the values
    // returned still hold all of them.
    if (std::fabs(v) > 0)
      append(lines, line("  {name}: {v}", "name"_a = name, "v"_a = in_unit(v, "mass_flow", ".4e")));
  }
  append(lines, line(N_("Force of the fluid on each wall ({unit}{depth}):"), "unit"_a = unit_of("force"),
                     "depth"_a = depth));
  Obj forces = dict();
  for (const Obj& name : to_vector(walls)) {
    // Only the first dim components are kept, so the forces have the model's dimension for the
    // summary, the values and the tunnel report.
    std::vector<Obj> F = to_vector(f.attr("force")(name)["total"]);
    Obj cut = list();
    for (long long i = 0; i < dim && i < static_cast<long long>(F.size()); ++i) append(cut, F[i]);
    forces.set_item(name, cut);
    append(lines, line("  {name}: {f}", "name"_a = name, "f"_a = components("F", cut, dim, "force")));
  }
  Obj heat = dict();
  if (energy)
    for (const Obj& name : to_vector(heated)) {
      Obj h = f.attr("heat_flow")(name);
      heat.set_item(name, h);
      append(lines, line(N_("Heat flow from '{name}' into the fluid: {value}"), "name"_a = name,
                         "value"_a = qty(h, "power")));
    }
  Obj extra;
  Obj t = tunnel.attr("settings")(geometry);
  if (t["on"].truthy() && equals(get(geometry, "source"), "build") && forces.contains(str("body"))) {
    // A steady run passes None for the history and gets coefficients without a shedding; this call
    // must come before the fields and lines are put into the result.
    extra = tunnel_report(p, mesh, f, forces["body"], fl, t, lines, fields, steady ? none() : force_history,
                          steps_converged);
  }
  // Laminar here means that SST is off. A zero speed says that the flow is no cavity and skips the
  // report.
  const double lid = lid_speed(p, bcs, dim, steady, !sst, buoyant);
  Obj cavity = lid != 0.0 ? cavity_report(mesh, f, fl, lid, lines) : none();
  Obj values = dict();
  if (!cavity.is_none()) values.set_item("cavity", cavity);
  values.set_item("forces", forces);
  values.set_item("mass_flow", f.attr("mass_flow")());
  values.set_item("heat_flow", heat);
  values.set_item("converged", boolean(converged));
  // The tunnel's values are merged into the same dictionary, where an equal key would be
  // overwritten; a new key on either side must differ from those of the other.
  if (!extra.is_null()) values.attr("update")(extra);
  Obj np = import("numpy");
  Obj res = dict();
  res.set_item("fields", fields);
  res.set_item("displacement", none());
  res.set_item("default", "speed");
  res.set_item("summary", summary_text(lines, U));
  res.set_item("summary_lines", lines);
  res.set_item("modes", list());
  // One row per recorded iteration in the four columns of steady_cb. For a run in time the empty
  // history becomes an array of 0 rows by 4 columns, so readers can index the columns in both
  // cases.
  res.set_item("residuals", np.attr("asarray")(history, "dtype"_a = "float").attr("reshape")(-1, 4));
  res.set_item("velocity", vel);
  res.set_item("stopped", boolean(cut_short));
  res.set_item("centres", f.attr("centres"));
  res.set_item("values", values);
  return res;
}

namespace {

// ---- tunnel report --------------------------------------------------------------------------

// The speed of the flow at the tunnel inlet: the length of the velocity of the boundary
// condition "inlet", which must blow along +x. Any other inlet (none, blank, reversed or
// across the tunnel only) is refused in the words of its x velocity: the coefficients of a
// fluid at rest or blowing from the outlet would be quoted as sound figures.
double inlet_speed(const Obj& p, long long dim) {
  Obj bc = get(p["bcs"], "inlet", dict());
  // A condition that is missing becomes an empty dictionary, and one that is not a dictionary
  // gives a null row; both lead to the refusal below when no inlet is recognised.
  const project::ConditionType* row = PyDict_Check(bc.get()) ? condition_of(p["analysis"], bc) : nullptr;
  const project::ConditionType* inlet = project::condition_type("cfd", "inlet");
  std::vector<double> v(static_cast<size_t>(dim), 0.0);
  bool along = false;
  // The rows are compared by address, which works only while condition_of and condition_type hand
  // out pointers into one shared table.
  if (row != nullptr && row == inlet) {
    Obj problems = list();
    std::vector<Obj> comps = to_vector(quantity(bc, *inlet->quantities.begin(), str("inlet"), problems, dim, true));
    raise_problems(problems);
    // A blank component counts as zero for the speed, but a blank x component is refused just
    // below.
    for (size_t i = 0; i < v.size() && i < comps.size(); ++i) v[i] = comps[i].is_none() ? 0.0 : to_double(comps[i]);
    along = !comps.empty() && !comps[0].is_none() && v[0] > 0.0;
  }
  if (!along) {
    const std::string label = format(gui::tr(inlet->quantities.begin()->label), "name"_a = "inlet") + " vx";
    throw ValueError(format(gui::tr("{name}: must be greater than zero"), "name"_a = label));
  }
  double s2 = 0.0;
  for (double x : v) s2 += x * x;
  // The whole velocity counts, not just its x part: (3, 4, 0) gives 5, although only the 3 is
  // needed to pass the test above.
  return std::sqrt(s2);
}

// Turns the force on the body into coefficients with the inlet speed and a reference area, then
// appends the lines and the field "cp" to the caller's own lists. An unsuitable inlet throws
// before anything has been appended.
Obj tunnel_report(const Obj& p, const Obj& mesh, const Obj& f, const Obj& force, const Obj& fl, const Obj& t,
                  const Obj& lines, const Obj& fields, const Obj& history, bool steps_converged) {
  long long dim = mesh.attr("dim").as<long long>();
  double rho = to_double(fl["density"]), mu = to_double(fl["viscosity"]);
  const double speed = inlet_speed(p, dim);
  Obj tunnel = import("kelmora.tunnel");
  Obj bb = import("kelmora.partfile").attr("body_bbox")(p["geometry"], p["dim"]);
  Obj blo = bb[0], bhi = bb[1];
  Obj box = tunnel.attr("box")(blo, bhi, t, dim);
  Obj ta = box[0], tb = box[1];
  double length = to_double(bhi[0]) - to_double(blo[0]);
  Obj area = get(t, "area");
  // A blank or zero area means that none was given, and the frontal area is then projected from
  // the mesh. In 2D the figure is a height per unit depth.
  double A = (area.is_none() || equals(builtin("str")(area).attr("strip")(), "")) ? 0.0 : to_double(area);
  bool given = A != 0.0;
  if (!given) A = to_double(tunnel.attr("frontal_area")(mesh, "body"));
  // The tunnel's cross-section to the flow along x: its height in 2D, y extent times z extent in
  // 3D.
  double section = to_double(tb[1]) - to_double(ta[1]);
  if (dim == 3) section *= to_double(tb[2]) - to_double(ta[2]);
  // Lift is the force along the up axis: for a part standing on y, y and z change places.
  Obj fc = force;
  if (dim == 3 && up_axis(p, dim) == 1) {
    std::vector<Obj> F = to_vector(force);
    // In 3D the lift is expected in the last place, so (10, 4, 1) on a part standing on y becomes
    // (10, 1, 4).
    fc = list({F[0], F[2], F[1]});
  }
  Obj c = tunnel.attr("coefficients")(fc, rho, speed, A);
  // The dynamic pressure, which scales both Cp and the force history: density 1.2 and speed 10
  // give 60. It cannot be zero through the speed, as inlet_speed refuses a flow at rest.
  double q = 0.5 * rho * speed * speed;
  Obj np = import("numpy");
  fields.set_item("cp", make_field(N_("Pressure coefficient Cp"), none(), "cell",
                                   np.attr("divide")(f.attr("pressure"), q), Obj()));
  double re = rho * speed * length / mu;
  append(lines, line(N_("KelTunnel (flow along +x at {u}):"), "u"_a = qty(speed, "velocity")));
  append(lines, line(N_("  Reynolds number on the body length {L}: {re:.4g}"), "L"_a = qty(length, "length"),
                     "re"_a = re));
  if (dim == 2)
    append(lines, line(N_("  reference: frontal height {h} per unit depth"), "h"_a = qty(A, "length")));
  else
    append(lines, line(N_("  reference: frontal area {a:.4g} m²{how}"), "a"_a = A,
                       "how"_a = given ? str("") : said(N_(" (projected from the mesh)"))));
  std::string coef = "  ";
  bool first = true;
  for (auto& [k, v] : items(c)) {
    coef += (first ? "" : ", ") + k.as<std::string>() + " = " + kx::parity::format_float(to_double(v), ".4f");
    first = false;
  }
  append(lines, verbatim(coef));
  // A body of area 0.5 in a section of 10 blocks 5 %, which is just not enough for the warning;
  // 0.6 blocks 6 % and is warned about.
  double b = A / section;
  append(lines, line(N_("  blockage (frontal area / tunnel section): {b:.1%}"), "b"_a = b));
  if (b > 0.05)
    append(lines, line(N_("  Warning: above 5 % the tunnel walls raise the drag noticeably; make the tunnel wider.")));
  append(lines, line(N_("  Cp = p / (rho U² / 2), with the outlet pressure as the free-stream reference.")));
  Obj out = dict();
  out.set_item("coefficients", c);
  out.set_item("reynolds", floating(re));
  out.set_item("reference_area", floating(A));
  out.set_item("blockage", floating(b));
  if (!history.is_none() && history.len() > 0) {
    Obj h = np.attr("asarray")(history, "dtype"_a = "float");
    // Force over dynamic pressure times reference area, with the same area as the coefficients
    // above, so that the curves and the single figures can be compared.
    double qa = q * A;
    Obj tt = column(h, 0), cd = np.attr("divide")(column(h, 1), qa), cl = np.attr("divide")(column(h, 2), qa);
    Obj fh = dict();
    fh.set_item("t", tt);
    fh.set_item("Cd", cd);
    fh.set_item("Cl", cl);
    // The curves are handed over even when the shedding itself is not quoted below.
    out.set_item("force_history", fh);
    Obj sh = tunnel.attr("shedding")(tt, cd, cl, speed, length);
    // A figure is quoted only from a settled shedding: at least three whole periods of one
    // length and one swing; the growing swing of the start-up gives another Strouhal number.
    const bool settled = !sh.is_none() && sh["periods"].as<long long>() >= kSettledPeriods &&
                         to_double(sh["period_spread"]) <= kSettledSpread &&
                         to_double(sh["amplitude_change"]) <= kSettledSpread;
    // Unconverged steps are tested first, so they withhold the figure even if the periods look
    // regular. Then come no shedding at all and one still changing: 4 periods with a spread of
    // 0.03 but an amplitude change of 0.08 are not settled.
    if (!steps_converged) {
      // Steps cut short at their outer iterations lag the flow and shed slower (the cylinder
      // at Re 100: St 0.10 at one outer iteration a step, 0.159 at three, 0.165 converged).
      append(lines, line(N_("  The shedding is not measured: time steps ended unconverged, which slows it (allow more "
                            "outer iterations or take a smaller time step).")));
    } else if (sh.is_none()) {
      append(lines, line(N_("  No periodic shedding found in the second half of the run (run longer to measure it).")));
    } else if (!settled) {
      append(lines, line(N_("  The run is too short to measure the shedding: over the {n} periods of its second "
                            "half the period or the swing of the lift still changes (run longer to measure it)."),
                         "n"_a = sh["periods"]));
    } else {
      // The key is set only here, so its presence in the values means that a settled shedding was
      // measured.
      out.set_item("shedding", sh);
      append(lines, line(N_("  Shedding over the last {n} periods: Strouhal number {st:.4f}, mean Cd {cd:.4f}, "
                            "lift amplitude {cl:.4f}"),
                         "n"_a = sh["periods"], "st"_a = sh["strouhal"], "cd"_a = sh["cd_mean"],
                         "cl"_a = sh["cl_amplitude"]));
    }
  }
  return out;
}

}  // namespace

// Exposes the functions to Python. The second string of each definition names the arguments in
// order, with any defaults, and the lambda looks them up by those names, so the two must be
// changed together.
void define_flow(Module& m) {
  m.def(
      "_inlet_profile", "mesh, name, vel, profile",
      [](Args& a) { return inlet_profile(a["mesh"], a["name"], a["vel"], a["profile"]); },
      "The velocity of an inlet: vel itself when uniform, else v(x, y, z) of a parabolic profile\n"
      "whose peak is vel.");
  m.def(
      "_profile_at", "vel, lo, span, axes, x, y, z",
      [](Args& a) { return profile_at(a["vel"], a["lo"], a["span"], a["axes"], a["x"], a["y"], a["z"]); },
      "The parabolic inlet velocity at a point.");
  m.def(
      "_steady_cb", "emit, stop, history, r",
      [](Args& a) { return steady_cb(a["emit"], a["stop"], a["history"], a["r"]); },
      "Steady flow callback: records and emits the residuals; false once a stop is asked.");
  m.def(
      "_transient_cb", "emit, stop, steps, U, step, t",
      [](Args& a) { return transient_cb(a["emit"], a["stop"], a["steps"], a["U"], a["step"], a["t"]); },
      "Transient flow callback: emits the progress and every twentieth step; false once a stop is asked.");
  m.def(
      "_solve_cfd", "p, mesh, emit, stop, U",
      [](Args& a) { return solve_cfd(a["p"], a["mesh"], a["emit"], a["stop"], a["U"]); },
      "Incompressible flow, steady or in time, laminar or SST, with optional energy equation.");
  // Called without a history the report has no shedding part, and steps count as converged unless
  // the caller says otherwise, matching the default of the C++ declaration.
  m.def(
      "_tunnel_report", "p, mesh, f, force, fl, t, lines, fields, history=None, steps_converged=True",
      [](Args& a) {
        return tunnel_report(a["p"], a["mesh"], a["f"], a["force"], a["fl"], a["t"], a["lines"], a["fields"],
                             a["history"], a["steps_converged"].truthy());
      },
      "KelTunnel report: free-stream speed, Reynolds number, reference, Cd/Cl, blockage, Cp and\n"
      "the shedding of a transient run (not measured when steps_converged is false: some time\n"
      "step ended unconverged); appends summary lines and the field 'cp', returns the values.");
}

}  // namespace kx::runner
