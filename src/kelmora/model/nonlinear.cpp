// The nonlinear runs of kelmora.Elasticity (elastoplastic, large deflection, contact) over
// the finite-element kernel, and their solution objects.
#include <cmath>
#include <map>
#include <utility>

#include "elastic_state.hpp"
#include "fe_large.hpp"
#include "fe_plastic.hpp"
#include "kx_messages.hpp"

using namespace kx::py;
namespace fe = kx::fe;

namespace kx::model {
namespace {

// Each factor is a load step solved in full, and each keeps its record: more than this many
// is a slip (ten million took minutes before the first step), not a run.
constexpr Py_ssize_t kMaxLoadSteps = 5000000;

// Reads the factors into C++ values before a run. Anything that can tell its length is counted
// before its items are converted, so an oversized list is refused at once instead of being turned
// into objects first. An iterator has no length and goes straight to to_vector.
std::vector<double> load_factors(const Obj& v) {
  std::vector<double> out;
  if (PyList_Check(v.get()) || PyTuple_Check(v.get()) || v.hasattr("__len__")) {
    const Py_ssize_t n = v.len();
    // The limit itself is allowed: 5000000 factors pass and 5000001 do not.
    if (n > kMaxLoadSteps)
      throw ValueError("at most " + std::to_string(kMaxLoadSteps) + " load factors (one load step each), not " +
                       std::to_string(n));
  }
  for (const Obj& f : to_vector(v)) out.push_back(to_float(f));
  return out;  // the kernel checks them (not empty, finite)
}

// Builds a list of Python floats rather than an array, for the short series of a solution: the
// factors, the step records and the reaction histories.
Obj float_list(const std::vector<double>& v) {
  Obj out = list();
  for (double x : v) append(out, floating(x));
  return out;
}

// The members every load-stepped solution has; a load not reached is also a warning.
// why: what stopped an unconverged run, when it is known (in place of the load not carried).
void set_stepped(const Args& a, const char* run, Obj& out, fe::SteppedSolution& r, const std::string& why = "") {
  out.setattr("load_factors", float_list(r.load_factors));
  // The node count has to be taken before the next statement moves r.u away. In 3D, 24 values give
  // 8 nodes and the shape (8, 3).
  const auto nodes = static_cast<Py_ssize_t>(r.u.size() / static_cast<std::size_t>(r.dim));
  // Hands the vector over without copying it; the array is made when the member is read. After
  // this r.u must not be used, while the other members of r are still intact for the caller.
  array_when_read(out, "u", std::move(r.u), {nodes, r.dim});
  Obj steps = list();
  // Each step record becomes a list of its own, with its columns in the order the kernel wrote
  // them.
  for (const auto& s : r.steps) append(steps, float_list(s));
  out.setattr("steps", steps);
  out.setattr("converged", boolean(r.converged));
  out.setattr("collapse", boolean(r.collapse));
  // The last factor reached, for the message. A run that did not complete even its first step has
  // no factors, and the text then says 0; with factors 0.5 and 0.75 reached it says 0.75.
  const std::string reached = kx::parity::format_float(r.load_factors.empty() ? 0.0 : r.load_factors.back(), "g");
  // The order of the cases decides which message wins. Collapse comes first, even when `why` is
  // given. Then comes the known reason, then the case where only displacements were prescribed, so
  // that no load is blamed, and last the general one. A run that converged without collapse leaves
  // the text empty and writes no warning.
  const std::string what = r.collapse                           ? msg::kLoadCollapse(reached)
                           : !r.converged && !why.empty()        ? why
                           : !r.converged && r.prescribed_only   ? msg::kPrescribedNotFollowed(reached)
                           : !r.converged                        ? msg::kLoadNotCarried(reached)
                                                                 : std::string();
  // If a filter turns this warning into an error, the exception leaves the whole run method and
  // the script gets no solution object.
  if (!what.empty()) warn_not_converged(a.module(), std::string(run) + ": " + what);
}

// (node, "x" | "y" | "z") pairs; the kernel rejects nodes and components the mesh lacks.
std::vector<std::pair<std::int64_t, int>> monitored(const Obj& v) {
  std::vector<std::pair<std::int64_t, int>> out;
  for (const Obj& p : to_vector(v)) {
    std::vector<Obj> pair = to_vector(p);
    // The length is checked before either entry is read.
    if (pair.size() != 2) throw ValueError("each monitored point must be a pair (node, component)");
    const std::int64_t node = index(pair[0], "a monitored node");
    // A component that is not a string becomes empty text and so fails the test below, whose
    // message shows the value as it was given. An uppercase "X" is refused as well.
    const std::string c = PyUnicode_Check(pair[1].get()) ? pair[1].as<std::string>() : std::string();
    if (c != "x" && c != "y" && c != "z")
      throw ValueError("a monitored component must be \"x\", \"y\" or \"z\", not " + pair[1].repr());
    // The three letters follow one another, so the difference gives 0, 1 or 2: (17, "z") becomes
    // (17, 2). The same number appears in the keys of reaction_history.
    out.emplace_back(node, c[0] - 'x');
  }
  return out;
}

int step_count(const Obj& v) {
  const std::int64_t n = index(v, "the number of load steps");
  // The range is tested on the 64-bit value, so the cast to int below cannot lose digits. Both 1
  // and 1000000 are accepted.
  if (n < 1 || n > 1000000) throw ValueError("the number of load steps must lie between 1 and 1000000");
  return static_cast<int>(n);
}

}  // namespace

// Adds the nonlinear runs to the Elasticity class. Each run reads its Python arguments into C++
// values, calls the kernel inside st.bridge.run, and only then fills a solution object, whose
// class it finds by name in the module. The lambdas given to the bridge must not touch Python
// objects, since runs release the interpreter lock.
void define_nonlinear_runs(Class& c) {
  c.def("plastic", "self, sy, factors, hardening=0.0, monitor=()", [](Args& a) -> Obj {
    ElasticState& st = elastic_state(a);
    const double sy = to_float(a["sy"]), h = to_float(a["hardening"]);
    const std::vector<double> factors = load_factors(a["factors"]);
    // All conversions are done before the run starts, so a wrong argument is reported without any
    // solving.
    const auto monitor = monitored(a["monitor"]);
    fe::PlasticSolution r = st.bridge.run([&] {
      fe::PlasticSolution out = fe::solve_plastic(*st.model, sy, factors, h, monitor);
      fe::return_free_heap();  // what the run's temporaries took, before the script reads the result
      return out;
    });
    // Counted before von_mises is moved away below. The same count shapes eq_plastic_strain and
    // stress, so the kernel has to give all three for the same cells.
    const Py_ssize_t cells = static_cast<Py_ssize_t>(r.von_mises.size());
    // The solution starts as an empty instance and gets its members one by one from here on.
    Obj out = a.module().attr("PlasticSolution")();
    // Sets the members shared with large_deformation and moves the displacements out of r. It also
    // writes the warning for a load that was not reached.
    set_stepped(a, "Elasticity.plastic", out, r);
    array_when_read(out, "von_mises", std::move(r.von_mises), {cells});
    array_when_read(out, "eq_plastic_strain", std::move(r.eq_plastic_strain), {cells});
    // Six stress components per cell, stored cell after cell: 2 cells have 12 values and the shape
    // (2, 6).
    array_when_read(out, "stress", std::move(r.stress), {cells, 6});
    Obj history = dict();
    // The keys become tuples of node and component number. Monitoring (17, "z") gives the key (17,
    // 2) with one reaction for each load factor reached.
    for (const auto& [key, series] : r.reaction_history)
      history.set_item(tuple({integer(key.first), integer(key.second)}), float_list(series));
    out.setattr("reaction_history", history);
    set_supports(out, r.supports, *st.mesh, st.model->dim());
    out.setattr("mean_stress_ratio", floating(r.mean_stress_ratio));
    out.setattr("overstressed", boolean(r.overstressed));
    // This check is separate from convergence: a run that carried its full load can still be
    // overstressed, and one that stopped early can write both warnings. The ratio is shown to
    // three digits, so 12.345 reads 12.3.
    if (r.overstressed)
      warn_not_converged(a.module(), "Elasticity.plastic: " + msg::kPlasticOverstressed(kx::parity::format_float(
                                                                   r.mean_stress_ratio, ".3g")));
    return out;
  }, "Elastoplastic static run: von Mises yield at sy (Pa) with linear isotropic hardening\n"
     "(Pa of yield stress per unit of equivalent plastic strain; default 0, perfect\n"
     "plasticity), the loads and prescribed displacements raised through the load factors\n"
     "`factors` (a list of increasing numbers, the last usually 1). 3D or plane strain. monitor\n"
     "lists (node, \"x\" | \"y\" | \"z\") whose reaction forces (N) are recorded.\n"
     "Returns a PlasticSolution. The cells are those of solve(): incompatible modes on quad4\n"
     "and hex8 (when solver() keeps them), the volume change fitted over the cell on quad9 in\n"
     "plane strain, so that in the elastic range the run is the linear solution. Linear\n"
     "triangles (tri3) and tetrahedra (tet4) take their volume change averaged over the cells\n"
     "around each node instead of their own (in the elastic range a little softer than\n"
     "solve()). With these, fully plastic flow does not lock; without\n"
     "the incompatible modes quad4 and hex8 do lock. A mean stress above 10 times the yield\n"
     "stress reached (the symptom of locking, or of a load on a point or an edge; at a collapse\n"
     "that of the state before it, not of the collapsed one's unbounded flow) sets\n"
     "overstressed and writes a ConvergenceWarning. Newton's method: at most 25 iterations a step, relative\n"
     "residual 1e-5, at most 10 halvings of a step. A load that cannot be carried gives\n"
     "converged False, the factors reached and a ConvergenceWarning. Where the structure had\n"
     "lost its stiffness (a limit load: a mechanism of plastic flow) collapse is True and the\n"
     "warning says \"collapse at load factor ...: the displacement is not determined beyond\n"
     "it\": the last factor is the limit load, and u there is one of many displacements that\n"
     "carry it, as large as the flow happened to run, not a result. ValueError for unusable\n"
     "arguments; Stopped when the stop test answers true.");

  // Follows the same path as plastic, with a different kernel call and without material arguments
  // or monitored nodes.
  c.def("large_deformation", "self, factors", [](Args& a) -> Obj {
    ElasticState& st = elastic_state(a);
    const std::vector<double> factors = load_factors(a["factors"]);
    fe::LargeSolution r = st.bridge.run([&] {
      fe::LargeSolution out = fe::solve_large(*st.model, factors);
      fe::return_free_heap();
      return out;
    });
    Obj out = a.module().attr("LargeSolution")();
    // Inverted cells are passed on as the known reason. With 3 of them the message says so in
    // place of the load not carried, unless the run collapsed; with none the text is empty and
    // set_stepped chooses among its own messages.
    set_stepped(a, "Elasticity.large_deformation", out, r,
                r.inverted_cells ? msg::kCellsInverted(std::to_string(r.inverted_cells)) : std::string());
    set_supports(out, r.supports, *st.mesh, st.model->dim());
    out.setattr("locking_cells", integer(static_cast<long long>(r.locking_cells)));
    out.setattr("inverted_cells", integer(static_cast<long long>(r.inverted_cells)));
    // Cells that lock make the answer doubtful but do not mean that the run failed, so this is a
    // UserWarning and leaves converged as it is.
    if (r.locking_cells > 0)
      warn_doubtful("Elasticity.large_deformation: " + msg::kLinearCellsLock(std::to_string(r.locking_cells)));
    return out;
  }, "Large-deflection static run (total Lagrangian, Saint Venant-Kirchhoff; dead loads),\n"
     "the loads and prescribed displacements raised through the load factors `factors` (a list\n"
     "of increasing numbers). Returns a LargeSolution. The cells and Newton's method are those\n"
     "of plastic(); under small loads the run is the linear solution. A load\n"
     "that cannot be reached gives converged False, the factors reached and a\n"
     "ConvergenceWarning; past a limit point (buckling, snap-through) collapse is True, as in\n"
     "plastic(); cells turned inside out or squashed flat at the end (inverted_cells) make it\n"
     "not converged too. ValueError for unusable factors; Stopped when the stop test answers\n"
     "true.");

  c.def("add_contact", "self, slave, master, friction=0.0", [](Args& a) -> Obj {
    // This call changes the model, so it goes through ElasticChange, where the runs take the state
    // from elastic_state.
    ElasticChange ch(a);
    ElasticState& st = ch.st;
    fe::ContactPair pair{set_name(a["slave"]), set_name(a["master"]), to_float(a["friction"])};
    // The pair is checked before it is stored. When the check throws, a pair declared earlier
    // stays in place.
    fe::check_contact(*st.mesh, pair);
    st.contact = std::move(pair);
    return none();
  }, "Declares the contact pair: the contact face slave (the finer mesh) and the target face\n"
     "master, both boundary set names, with a Coulomb friction coefficient (default 0:\n"
     "frictionless). A later call replaces the pair. Returns None; ValueError for sets that are\n"
     "not boundaries of the mesh, the same set twice or a negative friction.");

  c.def("solve_contact", "self, steps=1, adjust_to_touch=0.0", [](Args& a) -> Obj {
    ElasticState& st = elastic_state(a);
    // The pair is an optional that stays empty until add_contact has succeeded, so the order of
    // the two calls matters.
    if (!st.contact) throw ValueError("declare the contact faces with add_contact() before solve_contact()");
    const int steps = step_count(a["steps"]);
    const double adjust = to_float(a["adjust_to_touch"]);
    // The run works on its own copy of the pair. The friction stored in the result below is
    // therefore the one the run used, whatever st.contact holds by then.
    const fe::ContactPair pair = *st.contact;
    // The result is const and its arrays are built at once from the vectors, unlike those of the
    // two runs above, which are moved and made when read.
    const fe::ContactSolution r = st.bridge.run([&] { return fe::solve_contact(*st.model, pair, steps, adjust); });
    // One count serves both contact_pressure and contact_shear, so the two must have the same
    // length.
    const Py_ssize_t n = static_cast<Py_ssize_t>(r.contact_pressure.size());
    Obj out = a.module().attr("ContactSolution")();
    out.setattr("u", nodal(r.u, r.dim));
    out.setattr("contact_pressure", float_array(r.contact_pressure, {n}));
    out.setattr("contact_shear", float_array(r.contact_shear, {n}));
    out.setattr("friction", floating(pair.friction));
    // points, status and pressure run in parallel: entry i of each describes the same contact
    // point. If points[3] is 120, then status[3] and pressure[3] belong to node 120.
    // contact_pressure and contact_shear are indexed by node number instead.
    out.setattr("points", index_array(r.points));
    Obj status = list();
    for (const std::string& s : r.status) append(status, str(s));
    out.setattr("status", status);
    out.setattr("pressure", float_array(r.pressure, {static_cast<Py_ssize_t>(r.pressure.size())}));
    out.setattr("converged", boolean(r.converged));
    out.setattr("augmentations", r.augmentations);
    Obj notes = list();
    for (const std::string& s : r.notes) append(notes, str(s));
    out.setattr("notes", notes);
    out.setattr("failure", str(r.failure));
    // The result is returned also when the run did not converge, with the reason in both the
    // warning and `failure`. Only a filter that turns warnings into errors ends the call here.
    if (!r.converged)
      warn_not_converged(a.module(), "Elasticity.solve_contact: " +
                                         msg::kContactNotConverged(std::to_string(r.augmentations), r.failure));
    out.setattr("total_normal_force", floating(r.total_normal_force));
    // The length is taken from the data rather than fixed at three, as there is one component per
    // axis: two in 2D and three in 3D.
    out.setattr("total_friction_force",
                float_array(r.total_friction_force, {static_cast<Py_ssize_t>(r.total_friction_force.size())}));
    return out;
  }, "Static run with contact on the declared pair (linear material, small displacements),\n"
     "the loads raised in `steps` equal steps (1 to 1000000, default 1); gaps up to\n"
     "adjust_to_touch (m, default 0) start closed. Returns a ContactSolution. Augmented\n"
     "Lagrangian: Newton's method with a line search on the frictional energy, the friction\n"
     "bounds set to mu times the pressures at every augmentation; at most 200 iterations a\n"
     "step, tolerance 1e-5. When they do not converge, converged is False, failure says why\n"
     "(no equilibrium exists, or the states cycled), the fields are those of the last step in\n"
     "equilibrium and a ConvergenceWarning is written. ValueError without a declared\n"
     "pair or for unusable arguments; Stopped when the stop test answers true.");
}

// Registers the result classes. The runs look them up by name when they are called, so these names
// must match the ones used there, and the classes must be on the module before the first run. They
// define no constructor of their own here, because the runs create empty instances and set the
// members.
void define_nonlinear_solutions(Module& m) {
  Class pl(m, "PlasticSolution", {},
           "Result of Elasticity.plastic: load_factors reached, u (nodal, m), per cell von_mises,\n"
           "eq_plastic_strain and stress (Pa; columns xx, yy, zz, yz, xz, xy), converged, collapse\n"
           "(True when the run stopped at a limit load), steps\n"
           "(per factor reached: factor, Newton iterations, step cuts, relative residual of the\n"
           "state reached, cells yielded), reaction_history ((node, component 0-2) -> reaction per factor, N),\n"
           "reactions and shared_holds (the forces of the supports at the last factor reached, as\n"
           "StaticSolution gives them; reaction(name) reads one), mean_stress_ratio (the largest mean stress of an\n"
           "integration point over the yield stress it has reached) and overstressed (that ratio above 10).");
  define_reaction(pl);
  // The counterpart of array_when_read: it prepares the class for members that are stored as
  // vectors first and become arrays on reading. Here these are u, von_mises, eq_plastic_strain and
  // stress.
  arrays_made_when_read(pl);
  pl.finish();

  Class lg(m, "LargeSolution", {},
           "Result of Elasticity.large_deformation: load_factors reached, u (nodal, m), converged,\n"
           "collapse (True when the run stopped at a limit point), steps (per factor reached: factor,\n"
           "Newton iterations, step cuts, relative residual of the state reached), reactions and\n"
           "shared_holds (the forces of the supports at the last factor reached, as\n"
           "StaticSolution gives them; reaction(name) reads one), locking_cells (beyond a Poisson's ratio of 0.45 in\n"
           "3D and plane strain: tri3, tet4, and quad4 and hex8 without incompatible modes, which\n"
           "lock; a UserWarning says so) and inverted_cells (turned inside out or squashed flat in\n"
           "the state returned: the material law does not hold there, converged is False).");
  // Gives the class reaction(name), which reads the support forces that the run stored with
  // set_supports.
  define_reaction(lg);
  // Needed here for u alone, the one array of this class that is made late.
  arrays_made_when_read(lg);
  lg.finish();

  Class ct(m, "ContactSolution", {},
           "Result of Elasticity.solve_contact: u (nodal, m); nodal contact_pressure and\n"
           "contact_shear (Pa); per contact point its node (points), status (\"stick\", \"slip\"\n"
           "or \"open\") and pressure (Pa); converged, augmentations, total_normal_force (N, per\n"
           "metre of depth in 2D), total_friction_force (one component per axis), failure (why it\n"
           "did not converge; empty when it did) and notes (texts on what limits the answer: a\n"
           "contact zone of too few nodes to resolve its pressure).\n"
           "The pressure is the contact stress averaged over each node's contact area (twice, so\n"
           "that it follows the pressure the nodes carry together rather than their node-to-node\n"
           "swing on faces of linear cells), and the friction stress likewise; a node just beyond the\n"
           "zone's edge shows a part of its neighbours'. The total forces are the sums of what the\n"
           "nodes carry.");
  // Returns the fields in the form that Mesh.write_vtk takes as point_data, names with one value
  // per node, so the result can be passed straight on.
  ct.def("point_data", "self", [](Args& a) -> Obj {
    Obj self = a.self(), out = dict();
    out.set_item("contact_pressure", self.attr("contact_pressure"));
    // The stored friction decides: with 0 the dict holds the pressure only, with 0.3 it holds the
    // shear as well. The arrays are the solution's own, not copies, so a change made through the
    // dict shows in the solution too.
    if (to_float(self.attr("friction")) > 0) out.set_item("contact_shear", self.attr("contact_shear"));
    return out;
  }, "Nodal fields: {\"contact_pressure\": ...}, with \"contact_shear\" when there is friction.");
  ct.finish();
}

}  // namespace kx::model
