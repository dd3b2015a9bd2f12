// kelmora.Elasticity: linear elasticity on a Mesh (static, natural frequencies, linear
// buckling, Newmark transient) over the finite-element kernel, and its solution objects.
#include <limits>
#include <cmath>
#include <memory>

#include "elastic_state.hpp"
#include "fe_post.hpp"
#include "kx_messages.hpp"

using namespace kx::py;
namespace fe = kx::fe;

namespace kx::model {
namespace {

// Tests for a running solve at this moment and keeps no hold afterwards, so it suits the methods
// that start a run themselves and the stop setter. Methods that alter supports, loads or solver
// settings construct an ElasticChange instead, which holds the model until they return.
ElasticState& state(const Args& a) { return elastic_state(a); }

// Keeps "not given" apart from zero: None becomes an empty optional, while 0.0 becomes an optional
// that holds 0.0. fix depends on this, since a component given as 0.0 is held and one left None
// stays free.
std::optional<double> opt_float(const Obj& v, const std::string& what) {
  if (v.is_none()) return std::nullopt;
  return finite(v, what);
}

// Nodal rows (n x dim) of a kernel vector.
Obj nodal(const std::vector<double>& v, int dim) {
  // The row count comes from an integer division, so v must hold whole rows: 12 values with dim 3
  // give 4 rows of 3. Inside this unnamed namespace this function hides the one of the same name
  // in elastic_state.hpp, so modes and transient use this one and a change to the header's does
  // not reach them.
  return float_array(v, {static_cast<Py_ssize_t>(v.size() / static_cast<size_t>(dim)), dim});
}

// modal(n) or buckling(n): values (frequencies or load factors), shapes, iterations, converged.
Obj modes(const Args& a, bool buckling) {
  ElasticState& st = state(a);
  const std::int64_t asked = index(a["n"], "n");
  // Tested on the 64-bit value, before the narrowing below, so zero and negative requests stop
  // here and n is at least 1 from then on.
  if (asked < 1) throw ValueError("the number of modes must be at least 1");
  // more than the model has gives them all; narrowed as it is, 2**32 + 3 would give 3
  const int n = static_cast<int>(std::min<std::int64_t>(asked, std::numeric_limits<int>::max()));
  fe::ModeSolution r;
  try {
    // Runs release the interpreter lock, so the lambda works on the kernel model and plain values
    // alone and builds no Python object. The lists and arrays are made from r after run has
    // returned.
    r = st.bridge.run([&] { return buckling ? st.model->buckling(n) : st.model->modal(n); });
  } catch (const fe::NoBucklingLoad& e) {
    // The kernel's exception is turned into the class that the Python module itself exposes under
    // this name, so that callers can catch it by that name. Other exceptions pass through this
    // handler untouched.
    throw Exception(a.module().attr("NoBucklingLoad"), e.what());
  }
  Obj out = a.module().attr("ModeSolution")();
  Obj values = list(), shapes = list();
  for (double v : r.values) append(values, floating(v));
  // Shapes are appended in the order of r.values, so entry k of one list belongs to entry k of the
  // other.
  for (const auto& s : r.shapes) append(shapes, nodal(s, st.model->dim()));
  // One attribute is set per kind of run: a buckling result gets load_factors and no frequencies
  // from here, a modal one the reverse.
  out.setattr(buckling ? "load_factors" : "frequencies", values);
  out.setattr("shapes", shapes);
  out.setattr("iterations", r.iterations);
  out.setattr("converged", boolean(r.converged));
  Obj notes = list();
  for (const auto& text : r.notes) append(notes, str(text));
  out.setattr("notes", notes);
  // The warning quotes the first note; the whole list stays in the attribute notes. With the note
  // "no load compresses the structure" and no values it reads "Elasticity.buckling: no load
  // compresses the structure: it has no buckling load". When some factors were found, the ending
  // is left off.
  if (!r.notes.empty())
    warn_doubtful("Elasticity.buckling: " + r.notes.front() + (r.values.empty() ? ": it has no buckling load" : ""));
  // An empty result has no value that could be too high, so it is not flagged even on linear
  // cells.
  const bool stiff = st.model->linear_simplices() && !r.values.empty();
  out.setattr("stiff_in_bending", boolean(stiff));
  if (stiff)
    warn_doubtful(std::string(buckling ? "Elasticity.buckling: the load factors" : "Elasticity.modal: the frequencies") +
                  " of modes that bend may be much too high: linear cells (tri3, tet4) carry bending far too "
                  "stiffly; use quadratic cells (tet10, the default for that reason, or tri6)");
  // Falling short of convergence is a warning and not an exception: the modes found so far are
  // still returned, with converged False, and the message gives the iterations spent and the
  // number of values obtained.
  if (!r.converged)
    warn_not_converged(a.module(), std::string(buckling ? "Elasticity.buckling: " : "Elasticity.modal: ") +
                                       kx::msg::kEigenNotConverged(std::to_string(r.iterations),
                                                                   std::to_string(r.values.size())));
  return out;
}

// Registers the Python class and its methods. Each method is a lambda that looks its arguments up
// by name, so the names in a signature string and the keys used with a[...] must be changed
// together. Defaults also live in the signature string, which means a lambda sees them as if the
// caller had passed them.
void define_model(Module& m) {
  Class c(m, "Elasticity", {},
          "Structural model on a Mesh (SI units): linear elastic, with elastoplastic, large-deflection\n"
          "and contact runs.\n\n"
          "mesh: a Mesh of tri3, tri6, quad4, quad9, tet4, tet10 or hex8 cells (TypeError for\n"
          "anything else, ValueError for other cell types). E: Young's modulus (Pa). nu: Poisson's\n"
          "ratio. model: None for a 3D mesh, \"plane_stress\" or \"plane_strain\" for a 2D one.\n"
          "thickness: of a 2D model (m); it multiplies stiffness, mass and loads. density: kg/m3,\n"
          "needed by modal and transient runs. Unusable values raise ValueError.\n\n"
          "Set supports and loads, then solve(), modal(n), buckling(n), transient(...),\n"
          "plastic(...), large_deformation(...) or, after add_contact(...), solve_contact(...).\n\n"
          "Defaults: solver(\"auto\") without memory budgets (a CHOLMOD Cholesky factor unless one\n"
          "solve would cost far more than CG, or the factor would not fit the memory free or\n"
          "its 32-bit indices); conjugate gradients stop at a relative residual of\n"
          "1e-10 or after twice the number of unknowns (200 to 100000) iterations; natural\n"
          "frequencies and buckling factors by shift-invert Lanczos iterations\n"
          "(at most 1000 restarts, tolerance 1e-10), every pair then checked by its residual\n"
          "(at most 1e-6);\n"
          "elastoplastic and large-deflection steps by Newton's method (at most 25\n"
          "iterations a step, relative residual 1e-5 elastoplastic and 1e-8 large-deflection, at\n"
          "most 10 halvings of a step); contact by\n"
          "augmented Lagrangian iterations (at most 200 a step, tolerance 1e-5).\n\n"
          "Runs release the interpreter lock. Ctrl+C stops them (it is seen between steps and\n"
          "iterations, and every 0.2 s while a matrix is factorised), a stop test that answers\n"
          "true (the member stop) ends them with Stopped, and a run that does not\n"
          "converge returns converged False and writes a ConvergenceWarning. Another thread that\n"
          "calls the model during a run gets RuntimeError (\"the model is busy ...\").\n\n"
          "Attributes: mesh (the Mesh given), dim (2 or 3), stop (the stop test, below).");

  c.def("__init__", "self, mesh, E, nu, model=None, thickness=1.0, density=None", [](Args& a) -> Obj {
    // Python allows __init__ to be called again on a finished object. On a first call the
    // attribute is absent and there is nothing to test; on a later one the existing state must be
    // idle, because set_state below puts a new state in its place.
    if (!a.self().attr_or("_kx_state", Obj()).is_null()) elastic_state(a);  // not while it runs
    // The new state is built on the side and handed over as the last step, so an unusable argument
    // or a kernel constructor that throws leaves an earlier state of the object in place.
    auto st = std::make_unique<ElasticState>();
    st->mesh = fe_mesh(a.module(), a["mesh"]);
    const double E = to_float(a["E"]), nu = to_float(a["nu"]), thick = to_float(a["thickness"]);
    const std::string model = a["model"].is_none() ? std::string() : a["model"].as<std::string>();
    std::optional<double> density;
    if (!a["density"].is_none()) density = to_float(a["density"]);
    st->model = st->bridge.run([&] { return std::make_unique<fe::Elasticity>(st->mesh, E, nu, model, thick, density); });
    // The model keeps a cancel hook that comes from the bridge in the same ElasticState. Moving
    // the unique_ptr below hands over ownership but leaves the state at its heap address, so what
    // refers to the bridge stays valid.
    st->model->set_cancel(st->bridge.cancel());
    Obj self = a.self();
    self.setattr("mesh", a["mesh"]);
    self.setattr("dim", st->model->dim());
    set_state(self, std::move(st));
    return none();
  });

  c.def("solver", "self, method='auto', incompatible_modes=True, direct_mb=None, amg_mb=None", [](Args& a) -> Obj {
    // Constructed before any argument is read: truthy() below may run a Python __bool__, and the
    // model has to be held by then.
    ElasticChange ch(a);
    ch.st.model->solver(solver_options(a), a["incompatible_modes"].truthy());
    return none();
  }, "Chooses the equation solver of later runs.\n\n"
     "method: \"auto\" (the default: a direct CHOLMOD factor when it fits direct_mb megabytes\n"
     "and the memory free, else conjugate gradients), \"direct\" (a factor that cannot be made\n"
     "is refused before the solve starts: ValueError past its 32-bit indices, MemoryError past\n"
     "the memory free, each with the figures) or \"iterative\" (CG preconditioned with two\n"
     "levels on quadratic cells, Chebyshev smoothing and the corner nodes' problem factorised;\n"
     "on other cells with an incomplete Cholesky factor when it fits amg_mb megabytes, else\n"
     "with the diagonal).\n"
     "direct_mb, amg_mb: memory budgets (MB); None for none. incompatible_modes: enhance quad4\n"
     "and hex8 cells against shear locking (default True), in every run. Returns None;\n"
     "ValueError for an unknown method or a budget that is not above zero.");

  c.def("clamp", "self, name", [](Args& a) -> Obj {
    ElasticChange ch(a);
    ch.st.model->clamp(set_name(a["name"]));
    return none();
  }, "Fixes every displacement component of the nodes of the set `name` (a str) at zero.\n"
     "Returns None; ValueError when the mesh has no such set.");

  c.def("fix", "self, name, x=None, y=None, z=None", [](Args& a) -> Obj {
    ElasticChange ch(a);
    ElasticState& st = ch.st;
    const std::string name = set_name(a["name"]);
    // All three components are read before the model is touched, so a bad value in one of them
    // leaves the supports as they were. For example x=0.001 alone passes 0.001 and two empty
    // optionals, which prescribes x and leaves the other directions free.
    auto x = opt_float(a["x"], "x"), y = opt_float(a["y"], "y"), z = opt_float(a["z"], "z");
    // This asks whether z was given, not what it is: on a 2D model z=0.0 is refused just like
    // z=0.5.
    if (z && st.model->dim() == 2) throw ValueError("a 2D model has no z displacement to fix on '" + name + "'");
    st.model->fix(name, x, y, z);
    return none();
  }, "Prescribes the given displacement components x, y, z (m) of the nodes of the set `name`;\n"
     "components left None stay free. Returns None; ValueError for an unknown set, a value that\n"
     "is not finite, or z on a 2D model.");

  c.def("traction", "self, name, t", [](Args& a) -> Obj {
    ElasticChange ch(a);
    ElasticState& st = ch.st;
    const std::string name = set_name(a["name"]);
    Obj t = a["t"];
    // A callable is stored and evaluated later, during runs; anything else is read as components
    // now. Errors in a constant traction therefore show up in this call, those of a callable in
    // the run that evaluates it.
    if (PyCallable_Check(t.get())) {
      PyRef fn = py_ref(t);
      Bridge* bridge = &st.bridge;
      const int dim = st.model->dim();
      // The lambda is kept by the model and outlives this call, so it captures copies: fn holds a
      // reference to the Python callable, and dim and name are values. The bridge is captured as a
      // pointer, which holds because ElasticState declares bridge before model and so destroys it
      // after the model. Capturing a local by reference here would leave it dangling.
      st.model->traction(name, [fn, bridge, dim, name](double x, double y, double z) {
        // The kernel evaluates this in the middle of a run, when the interpreter lock is released,
        // so Python code has to be entered through the bridge and not called directly.
        return bridge->call([&] {
          Obj r = Obj::borrow(fn.get())(x, y, z);
          std::vector<Obj> items = to_vector(r);
          // A 3D model needs exactly three components; a 2D one takes two or three, so that one
          // function can serve both. The loop below reads the first dim entries: in 2D an answer
          // of (5, 0, 7) becomes {5, 0, 0}, and the third entry is neither used nor checked.
          if (static_cast<int>(items.size()) < dim || items.size() > 3)
            throw ValueError("the traction on '" + name + "' must return " +
                             (dim == 3 ? std::string("3") : std::string("2 or 3")) + " components, not " +
                             std::to_string(items.size()));
          std::array<double, 3> v{0, 0, 0};
          for (int k = 0; k < dim; ++k) v[static_cast<size_t>(k)] = finite(items[static_cast<size_t>(k)], "the traction on '" + name + "'");
          return v;
        });
      });
    } else {
      st.model->traction(name, vector3(t, st.model->dim(), "the traction on '" + name + "'"));
    }
    return none();
  }, "Traction (Pa) on the boundary set `name`: a list of dim components, or a callable\n"
     "t(x, y, z) (coordinates in m) giving the components at points of the faces. Tractions add\n"
     "up. Returns None; ValueError for an unknown set or unusable components (the callable's\n"
     "answers are checked, and its exceptions raised, when a run evaluates it).");

  c.def("point_load", "self, node, force", [](Args& a) -> Obj {
    ElasticChange ch(a);
    ElasticState& st = ch.st;
    st.model->point_load(index(a["node"], "node"), vector3(a["force"], st.model->dim(), "the point load"));
    return none();
  }, "Adds the force `force` (N, dim components) to the node numbered `node`. Returns None;\n"
     "ValueError for a node the mesh lacks or unusable components.");

  c.def("body_force", "self, vector", [](Args& a) -> Obj {
    ElasticChange ch(a);
    ElasticState& st = ch.st;
    st.model->body_force(vector3(a["vector"], st.model->dim(), "the body force"));
    return none();
  }, "Body force `vector` (N/m3, dim components; gravity is density times g) on the whole\n"
     "body, replacing an earlier one. Returns None; ValueError for unusable components.");

  c.def("solve", "self", [](Args& a) -> Obj {
    // No ElasticChange here: solve alters no supports or loads, and the run below goes through the
    // bridge.
    ElasticState& st = state(a);
    const int dim = st.model->dim();
    struct Out {
      fe::StaticSolution r;
      std::vector<double> mag;
    };
    // The magnitudes are computed inside the run as well, so this pass over the nodes also happens
    // without the interpreter lock. Out exists to bring both results back as one value.
    Out o = st.bridge.run([&] {
      Out o{st.model->solve(), {}};
      o.mag = o.r.displacement_magnitude();
      return o;
    });
    const Py_ssize_t n = static_cast<Py_ssize_t>(st.mesh->n_nodes());
    Obj out = a.module().attr("StaticSolution")();
    // The four vectors are moved into the solution, so o.r.u, o.mag, o.r.von_mises and o.r.stress
    // must not be read after this block. The numbers, flags and supports used further down are not
    // moved. The arrays themselves are made on reading, for which define_static_solution prepares
    // the class with arrays_made_when_read.
    array_when_read(out, "u", std::move(o.r.u), {n, dim});
    array_when_read(out, "displacement_magnitude", std::move(o.mag), {n});
    array_when_read(out, "von_mises", std::move(o.r.von_mises), {n});
    array_when_read(out, "stress", std::move(o.r.stress), {n, 6});
    out.setattr("iterations", o.r.iterations);
    out.setattr("residual", o.r.residual);
    out.setattr("converged", boolean(o.r.converged));
    set_supports(out, o.r.supports, *st.mesh, dim);
    out.setattr("locking_cells", integer(static_cast<long long>(o.r.locking_cells)));
    out.setattr("stiff_in_bending", boolean(o.r.stiff_in_bending));
    if (o.r.stiff_in_bending)
      warn_doubtful("Elasticity.solve: the part bends, and linear cells (tri3, tet4) carry bending far too "
                    "stiffly: the displacements and stresses may be much too small; use quadratic cells (tet10, "
                    "the default for that reason, or tri6)");
    out.setattr("stress_jump", o.r.stress_jump);
    // The bending warning takes precedence, because both give the same advice about cells. With a
    // jump of 0.30 and no bending flag, too_coarse is True and the message says 30 %. With the
    // bending flag set, too_coarse is False although stress_jump still reports 0.30. A jump equal
    // to the limit does not count as too coarse.
    const bool coarse = o.r.stress_jump > fe::kCoarseStressJump && !o.r.stiff_in_bending;
    out.setattr("too_coarse", boolean(coarse));
    if (coarse)
      warn_doubtful("Elasticity.solve: the stresses of neighbouring linear cells (tri3, tet4) differ by " +
                    std::to_string(int(std::lround(100 * o.r.stress_jump))) +
                    " % of the stresses: the mesh is too coarse for them, and the displacements and stresses may "
                    "be far off; refine the mesh or use quadratic cells (tet10, the default, or tri6)");
    // Independent of the two tests above, so this warning can come in addition to one of them.
    if (o.r.locking_cells > 0)
      warn_doubtful("Elasticity.solve: " + std::to_string(o.r.locking_cells) +
                    " quad4 or hex8 cells without incompatible modes lock at this Poisson's ratio (above 0.45): "
                    "the displacements are far too small; keep the incompatible modes or use quadratic cells");
    // As in modes, the unconverged solution is still returned; the caller can tell from converged,
    // iterations and residual.
    if (!o.r.converged)
      warn_linear_solve(a.module(), "Elasticity.solve", o.r.iterations, o.r.residual);
    return out;
  }, "The linear static solution of the supports and loads: a StaticSolution (displacements in\n"
     "m, stresses in Pa, reactions in N). locking_cells counts the quad4 and hex8 cells without\n"
     "incompatible modes in a model (3D or plane strain) of Poisson's ratio above 0.45, which\n"
     "lock: a UserWarning says so. stiff_in_bending is True when the part bends (its largest\n"
     "principal stresses pull on one side and push on the other alike) on linear triangles or\n"
     "tetrahedra, which carry bending far too stiffly: a UserWarning says so too. stress_jump\n"
     "measures how far the stresses of linear triangles and tetrahedra stand off their nodes'\n"
     "average (less the mean stress; 0 without such cells): above 0.22 the mesh is too coarse\n"
     "for them: too_coarse is True, and a UserWarning says so, unless the bending one is given.\n"
     "Linear\n"
     "triangles and tetrahedra above 0.4 take a part of\n"
     "their volume change averaged at the nodes and do not lock. ValueError when the model is not held against rigid\n"
     "motion or an input cannot be used; Stopped when the stop test answers true; the\n"
     "exception of Ctrl+C or of a load callable as raised.");

  // modal and buckling share modes(); the flag picks the kernel run, the name of the result
  // attribute and the wording of the warnings.
  c.def("modal", "self, n=6", [](Args& a) { return modes(a, false); },
        "The n (default 6) lowest natural frequencies: a ModeSolution with frequencies (Hz) and\n"
        "mode shapes. Needs the density. ValueError for n below 1, a missing density or nothing\n"
        "free to move; Stopped when the stop test answers true. The model has at most as many\n"
        "modes as free unknowns: a larger n gives every mode found, and the time and memory then\n"
        "grow with the square of the free unknowns. The model must be held, softly held will do:\n"
        "a part without supports, or held by less than rounding tells from nothing, is refused\n"
        "(ValueError \"the stiffness matrix is singular ...\"),\n"
        "and supports are set on named sets only (fix, clamp), so a support at one node needs a\n"
        "set holding that node.");
  c.def("buckling", "self, n=4", [](Args& a) { return modes(a, true); },
        "The n (default 4) lowest positive buckling load factors of the applied loads (critical\n"
        "load = factor x applied load): a ModeSolution with load_factors and shapes. ValueError\n"
        "for n below 1 or nothing free to move, NoBucklingLoad (a ValueError) without loads;\n"
        "Stopped when the stop test answers true. The factors are the lowest positive ones\n"
        "whatever loads pull elsewhere; fewer than n only when the loads have no more, said in\n"
        "notes. The model has at most as many factors as free unknowns: a larger n gives every\n"
        "positive factor found, and the time and memory then grow with the square of the free\n"
        "unknowns.");

  c.def("transient", "self, dt, n, density=None, rayleigh=(0.0, 0.0), load=None, monitor=()", [](Args& a) -> Obj {
    ElasticState& st = state(a);
    const int dim = st.model->dim();
    const double dt = to_float(a["dt"]);
    const long long steps = index(a["n"], "n");
    // The upper limit also makes the later cast to int lossless, since 1e8 is below the largest
    // 32-bit int of about 2.1e9. Zero steps are allowed through.
    if (steps < 0 || steps > 100000000) throw ValueError("the number of time steps must lie between 0 and 1e8");
    std::optional<double> density;
    if (!a["density"].is_none()) density = to_float(a["density"]);
    std::vector<Obj> ray = to_vector(a["rayleigh"]);
    if (ray.size() != 2) throw ValueError("rayleigh must be the pair (a, b) of C = a M + b K");
    // Finiteness comes before the sign test because NaN compares false with 0: "ra < 0 || rb < 0"
    // alone would let it pass.
    const double ra = finite(ray[0], "the Rayleigh coefficient a"), rb = finite(ray[1], "the Rayleigh coefficient b");
    if (ra < 0 || rb < 0) throw ValueError("the Rayleigh coefficients must not be negative");
    std::vector<std::pair<std::int64_t, int>> monitor;
    // Only the component's range is tested here, against 0 to 2 whatever the model's dimension.
    // The node number goes on to the kernel as the 64-bit value it was read as.
    for (const Obj& p : to_vector(a["monitor"])) {
      std::vector<Obj> pair = to_vector(p);
      if (pair.size() != 2) throw ValueError("each monitored point must be a pair (node, component)");
      const std::int64_t node = index(pair[0], "a monitored node"),
                         component = index(pair[1], "a monitored component (0, 1 or 2)");
      // checked before it is narrowed: 2**32 would become component 0
      if (component < 0 || component > 2)
        throw ValueError("monitored point (" + std::to_string(node) + ", " + std::to_string(component) +
                         ") is not a node component of the mesh");
      monitor.emplace_back(node, static_cast<int>(component));
    }
    // Stays an empty std::function when load is None, and is passed on as such; the loads then
    // keep the factor 1.
    std::function<double(double)> load;
    if (!a["load"].is_none()) {
      if (!PyCallable_Check(a["load"].get())) throw TypeError("load must be a callable load(t) giving the load factor");
      PyRef fn = py_ref(a["load"]);
      Bridge* bridge = &st.bridge;
      // The same arrangement as for a traction callable: fn keeps the Python object referenced,
      // and bridge->call enters Python from within the run. The answer is converted inside the
      // call too, because to_float works on a Python object.
      load = [fn, bridge](double t) {
        return bridge->call([&] { return to_float(Obj::borrow(fn.get())(t)); });
      };
    }
    // Every Python argument has been turned into plain C++ values by now, apart from load, which
    // goes back through the bridge.
    fe::TransientSolution r = st.bridge.run([&] {
      return st.model->transient(dt, static_cast<int>(steps), density, ra, rb, load, monitor);
    });
    Obj out = a.module().attr("TransientSolution")();
    // The start time is included, so there is one entry more than there are steps: n=3 with dt=0.1
    // gives 0, 0.1, 0.2 and 0.3.
    out.setattr("times", float_array(r.times, {static_cast<Py_ssize_t>(r.times.size())}));
    Obj history = dict(), mon = list();
    // r.monitor and r.history run in parallel, entry k of one describing entry k of the other. If
    // a pair occurs twice in r.monitor, the list mon shows it twice, while the dict history has
    // one entry for it, the last one written.
    for (size_t k = 0; k < r.monitor.size(); ++k) {
      Obj key = tuple({integer(r.monitor[k].first), integer(r.monitor[k].second)});
      append(mon, key);
      history.set_item(key, float_array(r.history[k], {static_cast<Py_ssize_t>(r.history[k].size())}));
    }
    out.setattr("monitor", mon);
    out.setattr("history", history);
    // Displacements and velocities of the final step alone; the course over time is kept just for
    // the monitored pairs in history.
    out.setattr("u", nodal(r.u, dim));
    out.setattr("v", nodal(r.v, dim));
    return out;
  }, "Newmark time integration (average acceleration) from rest over n steps of dt (s), the\n"
     "loads times load(t) (a callable of the time in s; default 1), Rayleigh damping\n"
     "C = a M + b K with rayleigh = (a in 1/s, b in s), density (kg/m3) overriding the model's.\n"
     "monitor lists (node, component 0-2) pairs whose displacements are recorded at every step.\n"
     "Returns a TransientSolution. ValueError for unusable arguments or a missing density;\n"
     "Stopped when the stop test answers true between steps.");

  // Reading skips the idle test by going straight to get_state, so another thread can look at the
  // stop test during a run. Setting goes through state() and raises RuntimeError while the model
  // is busy, so the test cannot be exchanged under a running solve.
  c.def_property("stop", [](Args& a) -> Obj { return get_state<ElasticState>(a.self()).bridge.stop(); },
                 [](Args& a) -> Obj {
                   state(a).bridge.set_stop(a["value"]);
                   return none();
                 },
                 "The stop test of the runs: None (the default) or a callable of no arguments, asked\n"
                 "between steps and iterations (at least every 0.2 s while a matrix is factorised);\n"
                 "when it answers true the run ends with Stopped. TypeError for anything else.");

  // Adds the elastoplastic, large-deflection and contact methods to this same class, so it has to
  // come before finish() closes the definition.
  define_nonlinear_runs(c);
  refuse_copies(c, "make another Elasticity on the same mesh (the solutions pickle)");
  c.finish();
}

// Reads the stress through the Python attribute and not from kernel data, so it also works on a
// solution restored from a pickle. As that attribute may hold some other array, the shape is
// tested first. The result is a flat copy with six values per node: 4 nodes give 24.
std::vector<double> stress_rows(const Obj& self) {
  Array<double> s = as_array<double>(self.attr("stress"));
  if (s.shape.size() != 2 || s.shape[1] != 6) throw ValueError("the solution's stress must have six columns");
  return std::vector<double>(s.data, s.data + s.size());
}

// Registers the three result classes used here. They carry no kernel state: the runs create an
// empty instance and fill it with attributes. The runs find the classes by name in the module, so
// a class renamed here must be renamed in solve, modes or transient too.
void define_static_solution(Module& m) {
  Class c(m, "StaticSolution", {},
          "Result of Elasticity.solve(), plain data that pickles.\n\n"
          "u: nodal displacements (m), one row per node, dim columns. displacement_magnitude: their\n"
          "length per node (m). von_mises: nodal von Mises stress (Pa). stress: nodal stresses (Pa;\n"
          "columns xx, yy, zz, yz, xz, xy). iterations: CG iterations (0 for a direct solve).\n"
          "residual: relative residual of the linear solve. converged: False when CG stopped at\n"
          "its iteration limit. reactions: every set of the mesh -> the force (N) its supports\n"
          "exert (see reaction). shared_holds: the number of node directions held by two support\n"
          "sets, each counted for the set fixed first.");
  c.def("stress_component", "self, c", [](Args& a) -> Obj {
    std::vector<double> s = stress_rows(a.self());
    std::vector<double> v = fe::stress_component(s, a["c"].as<std::string>());
    return float_array(v, {static_cast<Py_ssize_t>(v.size())});
  }, "One stress component (Pa) per node: c is \"xx\", \"yy\", \"zz\", \"yz\", \"xz\" or \"xy\"\n"
     "(ValueError otherwise).");
  c.def("principal_stresses", "self", [](Args& a) -> Obj {
    std::vector<double> s = stress_rows(a.self());
    std::vector<double> v = fe::principal_stresses(s);
    // The kernel returns three values per node in one flat vector, so 12 values become 4 rows.
    return float_array(v, {static_cast<Py_ssize_t>(v.size() / 3), 3});
  }, "Principal stresses (Pa) per node, largest first: an array of three columns.");
  // The method looks up the attribute reactions, which solve fills in through set_supports.
  define_reaction(c);
  arrays_made_when_read(c);
  c.finish();

  Class modes(m, "ModeSolution", {},
              "Result of Elasticity.modal or Elasticity.buckling.\n\n"
              "frequencies (Hz, modal) or load_factors (buckling): a list, lowest first. shapes: one\n"
              "nodal array per mode (dim columns, largest component 1). iterations: Lanczos\n"
              "iterations. converged: False when the iterations stopped at their limit or a pair's\n"
              "residual |K x - lambda M x| is not small. notes: what the values do not say: \"no\n"
              "load compresses the structure\" for a buckling run whose loads only pull (no load\n"
              "factors, and a UserWarning), or how many factors are positive when fewer than asked.\n"
              "stiff_in_bending: True on linear triangles or tetrahedra, whose modes that bend come\n"
              "out far too stiff (a UserWarning says so).");
  modes.finish();
  Class tr(m, "TransientSolution", {},
           "Result of Elasticity.transient.\n\n"
           "times: the times (s) 0, dt, ..., n dt. monitor: the monitored (node, component) pairs.\n"
           "history: (node, component) -> its displacement (m) at each time. u, v: nodal\n"
           "displacements (m) and velocities (m/s) at the last step.");
  tr.finish();
}

}  // namespace

// The class Elasticity may be registered before its result classes because its methods look those
// up in the module when a run ends, not at registration.
void define_elasticity(Module& m) {
  define_model(m);
  define_static_solution(m);
  define_nonlinear_solutions(m);
}

}  // namespace kx::model
