// The Flow class: incompressible flow on a Mesh, steady or in time, with heat.
#include <cmath>
#include <cstring>

#include "binding.hpp"
#include "busy.hpp"
#include "fe_bridge.hpp"
#include "flow_solver.hpp"
#include "kx_messages.hpp"

using namespace kx::py;
namespace kf = kx::flow;

namespace kx::model {
namespace {

struct FlowState {
  std::shared_ptr<const kx::mesh::Mesh> mesh;
  std::unique_ptr<kf::FlowSolver> solver;
  std::vector<kf::Residuals> history;
  bool converged = false;
  bool diverged = false;  // the last iteration ran out of range
  bool tol_given = false;  // settings(tol=...) was called: time steps converge to it too
  BusyGuard guard;  // solve and advance run without the interpreter lock
};

FlowState& state(const Obj& self) { return get_state<FlowState>(self, "_flow"); }

// The state of a call that only reads: refused while another thread runs the model; the
// running thread's callbacks may read.
FlowState& reading(const Obj& self) {
  FlowState& st = state(self);
  st.guard.check_readable();
  return st;
}

// A call that changes the model or runs it: holds the model for its whole length (Python code
// that it calls, such as an inlet profile, may let other threads run meanwhile) and keeps the
// state alive even if the object is given a new one.
struct Changing {
  Obj keep;
  FlowState& st;
  BusyGuard::Scope hold;
  explicit Changing(const Obj& self)
      : keep(self.attr("_flow")), st(get_state<FlowState>(self, "_flow")), hold(st.guard) {}
};

double finite(const Obj& v, const char* what) {
  double x = to_float(v);
  if (!std::isfinite(x)) throw ValueError(std::string(what) + " must be a finite number");
  return x;
}

std::optional<double> optional_number(const Obj& v, const char* what) {
  if (v.is_none()) return std::nullopt;
  return finite(v, what);
}

int patch(FlowState& st, const Obj& name_obj) {
  std::string name = name_obj.as<std::string>();
  int p = st.solver->patch_index(name);
  if (p < 0) {
    std::string known;
    for (const auto& n : st.solver->mesh().patch_names) {
      if (n.empty()) continue;
      if (!known.empty()) known += ", ";
      known += "'" + n + "'";
    }
    throw ValueError("the mesh has no boundary named '" + name + "' (boundaries: " + (known.empty() ? "none" : known) + ")");
  }
  return p;
}

// A vector of the mesh's dimension (None: zero), by the rule every model's vectors follow: in
// 2D a third component must be zero.
std::array<double, 3> vector_or_zero(const Obj& v, int dim, const char* what) {
  if (v.is_none()) return {0.0, 0.0, 0.0};
  return vector3(v, dim, std::string(what));
}

// Per-cell values of the solver, in the mesh's order of the cells (the solver may number them
// anew: FvMesh::order).
Obj cell_rows(const kx::flow::FvMesh& fm, const std::vector<double>& v3) {
  const Py_ssize_t n = fm.n_cells;
  const int dim = fm.dim;
  Array<double> a = new_array<double>({n, dim});
  for (Py_ssize_t c = 0; c < n; ++c) {
    const Py_ssize_t to = fm.order.empty() ? c : fm.order[static_cast<size_t>(c)];
    for (int k = 0; k < dim; ++k) a.data[to * dim + k] = v3[3 * c + k];
  }
  return a.obj;
}

Obj cell_values(const kx::flow::FvMesh& fm, const std::vector<double>& v) {
  Array<double> a = new_array<double>({static_cast<Py_ssize_t>(v.size())});
  if (fm.order.empty() || v.size() != fm.order.size()) {
    if (!v.empty()) std::memcpy(a.data, v.data(), v.size() * sizeof(double));
  } else {
    for (size_t c = 0; c < v.size(); ++c) a.data[fm.order[c]] = v[c];
  }
  return a.obj;
}

Obj vec_array(const std::array<double, 3>& v, int dim) {
  Array<double> a = new_array<double>({dim});
  for (int k = 0; k < dim; ++k) a.data[k] = v[k];
  return a.obj;
}

// One iteration without the GIL; a diverged solution becomes a clear error, and the state
// remembers it until an iteration succeeds again.
kf::Residuals step(FlowState& st, bool steady = false) {
  kf::Residuals r;
  try {
    {
      NoGil nogil;
      r = steady ? st.solver->steady_iterate() : st.solver->iterate();
    }
    if (!std::isfinite(r.continuity) || !std::isfinite(r.momentum) || !std::isfinite(r.energy))
      throw kf::Diverged("");
  } catch (const kf::Diverged& e) {
    st.diverged = true;
    throw RuntimeError(e.what());
  }
  st.diverged = false;
  return r;
}

// The state of a call that reads a result integrated over a boundary: refused after a
// divergence, whose fields run out of range (forces of 1e60 are no answer).
FlowState& results(const Obj& self, const char* call) {
  FlowState& st = reading(self);
  if (st.diverged)
    throw RuntimeError(std::string(call) + ": the last run diverged, so there is no result to give; change what its "
                       "error named and run again");
  return st;
}

Obj residual_record(const kf::Residuals& r) {
  Obj d = dict();
  d.set_item("iteration", r.iteration);
  d.set_item("continuity", r.continuity);
  d.set_item("momentum", r.momentum);
  d.set_item("energy", r.energy);
  return d;
}

// What a recovery did, for the solve's notes.
std::string recovery_note(const kf::Recovery& r) {
  return kx::py::format(
      "the residuals grew: at iteration {i} the solution went back to that of iteration {b} and went on with "
      "alpha_u {a:g}{l}",
      "i"_a = r.iteration, "b"_a = r.back_to, "a"_a = r.alpha_u,
      "l"_a = r.limited ? " and the gradients of the convected velocities limited (bounded linear upwind)" : "");
}

// The largest cell Courant number a time step is taken at without a warning: the implicit
// steps stay stable beyond it, but a flow that crosses several cells a step loses its
// unsteadiness (the cylinder's lift at five steps a period: a twentieth of its amplitude).
constexpr double kCourantWarn = 10.0;

// The share of a wall's speed along a face's normal beyond which it is refused (rounding of
// the faces' normals stays far below it).
constexpr double kWallNormalShare = 1e-6;

// Refuses a flow that cannot keep its mass: fluid given in (or out) through walls and inlets
// with no outlet to leave by. `call` names the caller in the message.
void check_mass(FlowState& st, const char* call) {
  if (st.solver->has_outlet()) return;
  const double q = st.solver->given_outflow();
  double scale = 0.0;
  for (size_t p = 0; p < st.solver->mesh().patch_names.size(); ++p)
    scale += std::abs(st.solver->mass_flow(static_cast<int>(p)));
  // Given velocities of a divergence-free flow balance only to what the midpoint rule of
  // their faces can make of them, and typed ones to their last digits (a millionth, the
  // continuity residual's own floor): that much the solver balances itself.
  if (std::abs(q) <= std::max(1e-6 * scale, st.solver->integration_bound()) || q == 0.0) return;
  throw ValueError(kx::py::format("{c}: {q:.4g} kg/s flows {d} through the inlets and nothing can {e}: the flow has no "
                                  "outlet, so it cannot keep its mass; make a boundary an outlet",
                                  "c"_a = call, "q"_a = std::abs(q), "d"_a = q < 0 ? "in" : "out",
                                  "e"_a = q < 0 ? "leave" : "come in"));
}

// The figure of wall_overhang (a wall cell's centre along the wall from its face's centre,
// over the distance to the face's edge that way) beyond which a wall cell leans over its
// neighbours' wall faces, and the share of a wall's area on such cells beyond which its wall
// shear and the pressure drop are noted as inaccurate. A channel whose inner nodes lean 60
// degrees while the rows on the walls stay in place (first cells 82-86 degrees off the walls'
// normals, leaning over 2-16 faces against 60 degrees inside) takes the developed flow's
// pressure drop at first order only (quadrilaterals 8.1 % and 2.4 % off at 25 x 10 and 50 x
// 20, triangles 2.3 % at 25 x 10, diverging at 50 x 20), with 40-94 % of its walls beyond; the same lean
// with the walls (1.04 at most), shifted rows (0.6), needle triangles (0.33) and flat
// tetrahedra (0.25) at 86-89 degrees off the normals, Gmsh's triangles round a cylinder
// (0.23) have none, and the sphere's tetrahedra 0.06 % of its area (up to 3.2).
constexpr double kWallOverhang = 1.5, kWallOverhangShare = 0.05;

// The wall whose first cells lean over its faces the most, said (`call` names the caller) as
// a UserWarning before the run (a run that diverges says it too) and kept for its notes; ""
// where none does.
std::string wall_overhang_warning(FlowState& st, const char* call) {
  const auto over = st.solver->wall_overhang(kWallOverhang);
  size_t worst = over.size();
  for (size_t p = 0; p < over.size(); ++p)
    if (over[p][1] > kWallOverhangShare && (worst == over.size() || over[p][1] > over[worst][1])) worst = p;
  if (worst == over.size()) return {};
  const auto& names = st.solver->mesh().patch_names;
  const std::string name = names[worst].empty() ? "the unnamed walls" : "wall '" + names[worst] + "'";
  const std::string text =
      std::string(call) + ": " +
      msg::kFlowWallCellsLean(name, kx::py::format("{s:.0f}", "s"_a = 100.0 * over[worst][1]),
                              kx::py::format("{a:.3g}", "a"_a = over[worst][0]));
  warn_doubtful(text);
  return text;
}

// Notes on the first cells' y+ of each wall of a turbulent flow where it does not suit the
// wall treatment (resolved: up to about 5; wall functions: about 30 to 300).
void y_plus_notes(FlowState& st, Obj& notes) {
  if (!st.solver->turbulent()) return;
  const auto yp = st.solver->y_plus();
  const auto& names = st.solver->mesh().patch_names;
  const bool wf = st.solver->wall_functions();
  for (size_t p = 0; p < yp.size(); ++p) {
    if (yp[p][1] <= 0.0) continue;
    const std::string name = names[p].empty() ? "the unnamed walls" : "wall '" + names[p] + "'";
    const std::string low = kx::py::format("{v:.3g}", "v"_a = yp[p][0]);
    const std::string high = kx::py::format("{v:.3g}", "v"_a = yp[p][1]);
    if (!wf && yp[p][1] > 5.0)
      append(notes, str(msg::kFlowYPlusResolved(name, high, low)));
    else if (wf && (yp[p][0] < 30.0 || yp[p][1] > 300.0))
      append(notes, str(msg::kFlowYPlusWallFunctions(name, low, high)));
  }
}

Obj y_plus_record(FlowState& st) {
  Obj out = dict();
  const auto yp = st.solver->y_plus();
  const auto& names = st.solver->mesh().patch_names;
  for (size_t p = 0; p < yp.size(); ++p)
    if (!names[p].empty() && yp[p][1] > 0.0) out.set_item(names[p], tuple({floating(yp[p][0]), floating(yp[p][1])}));
  return out;
}

void check_signals() {
  if (PyErr_CheckSignals() != 0) throw error_already_set();
}

}  // namespace

void define_flow(Module& m) {
  Class c(m, "Flow", {},
          "Incompressible viscous flow on a Mesh (cell-centred finite volumes, SIMPLEC), steady or\n"
          "in time (BDF2), laminar or with the k-omega SST turbulence model, with an optional\n"
          "energy equation and Boussinesq buoyancy.\n\n"
          "mesh: any Mesh. density (kg/m3) and viscosity (dynamic, Pa s) above zero; conductivity\n"
          "(W/(m K)) not negative; specific_heat (J/(kg K)) above zero; expansion: the volumetric\n"
          "thermal expansion coefficient (1/K) of the buoyancy term; reference_temperature (degrees\n"
          "C) at which buoyancy vanishes. ValueError for values that are not finite or out of range,\n"
          "and for a mesh with folded cells (a cell lying over its neighbour, whatever the order of\n"
          "its corners).\n\n"
          "Boundaries are the mesh's facet sets (the member patches); one without a condition (and\n"
          "any boundary face in no set) is a no-slip, adiabatic wall. Values are SI (temperatures in\n"
          "degrees Celsius); in 2D, flows and forces are per metre of depth.\n\n"
          "Defaults: laminar flow (turbulence() switches k-omega SST on); settings scheme\n"
          "\"linear_upwind\", alpha_u 0.8, tol 1e-6, max_iter 2000, energy off, no gravity; advance\n"
          "with BDF2 and at most 20 outer iterations a time step.\n\n"
          "solve and advance release the interpreter lock during each iteration. Ctrl+C stops them\n"
          "after the present iteration and keeps the partial solution (its exception is raised); a\n"
          "callback that answers false ends them the same way without an exception. A steady solve\n"
          "that reaches max_iter unconverged writes a ConvergenceWarning. While a call changes or\n"
          "runs the model, a call from another thread raises RuntimeError (\"the model is busy\n"
          "solving in another thread\"), and the run's own callbacks may read the model but not\n"
          "change it.\n\n"
          "Attributes: mesh (the Mesh given), patches (the names of its boundary sets, a tuple);\n"
          "the cell arrays and results are the properties below.");
  c.def("__init__",
        "self, mesh, density, viscosity, conductivity=0.0, specific_heat=1.0, expansion=0.0, reference_temperature=0.0",
        [](Args& a) -> Obj {
          Obj self = a.self();
          if (!self.attr_or("_flow", Obj()).is_null()) state(self).guard.check_idle();  // not while it runs
          const auto& core = get_state<Core>(a.module().attr("mesh_core")(a["mesh"]));
          kf::Fluid fl;
          fl.density = finite(a["density"], "density");
          fl.viscosity = finite(a["viscosity"], "viscosity");
          fl.conductivity = finite(a["conductivity"], "conductivity");
          fl.specific_heat = finite(a["specific_heat"], "specific_heat");
          fl.expansion = finite(a["expansion"], "expansion");
          fl.reference_temperature = finite(a["reference_temperature"], "reference_temperature");
          if (fl.density <= 0) throw ValueError("density must be greater than zero");
          if (fl.viscosity <= 0) throw ValueError("viscosity must be greater than zero");
          if (fl.conductivity < 0) throw ValueError("conductivity must not be negative");
          if (fl.specific_heat <= 0) throw ValueError("specific_heat must be greater than zero");
          auto st = std::make_unique<FlowState>();
          st->mesh = core.mesh;
          load_numpy_within_limit();  // the fields' arrays, before the solver takes the room
          {
            NoGil nogil;
            st->solver = std::make_unique<kf::FlowSolver>(*st->mesh, fl);
          }
          // Judged on the cells' places, not their corners' order (which the reader turns to
          // run one way round, a folded cell's too).
          const long long folded = std::max(st->solver->mesh().overlapping, st->solver->mesh().folded);
          if (folded > 0)
            throw ValueError(kx::py::format("{n} cells of the mesh are folded or not convex (inverted, lying over their "
                                            "neighbours or with a corner pointing inwards), so the flow cannot be solved "
                                            "on it: mesh again (a smaller element size or another algorithm)",
                                            "n"_a = folded));
          std::vector<Obj> names;
          for (const auto& n : st->solver->mesh().patch_names)
            if (!n.empty()) names.push_back(str(n));
          set_state(self, std::move(st), "_flow");
          self.setattr("mesh", a["mesh"]);
          self.setattr("patches", tuple(names));
          return none();
        });

  c.def("wall", "self, name, velocity=None, temperature=None, heat_flux=None", [](Args& a) -> Obj {
    Changing ch(a.self());
    FlowState& st = ch.st;
    int p = patch(st, a["name"]);
    auto t = optional_number(a["temperature"], "temperature");
    auto q = optional_number(a["heat_flux"], "heat_flux");
    if (t && q) throw ValueError("give a wall a temperature or a heat flux, not both");
    const auto u = vector_or_zero(a["velocity"], st.solver->mesh().dim, "velocity");
    // A wall moves along itself: a normal part would pass fluid through it.
    const double normal = st.solver->normal_share(p, u);
    if (normal > kWallNormalShare)
      throw ValueError(kx::py::format("the velocity of wall '{w}' has a part along the wall's normal ({s:.3g} of it "
                                      "on some face), which would pass fluid through the wall: give a velocity "
                                      "along the wall, or make the boundary an inlet", "w"_a = a["name"].as<std::string>(),
                                      "s"_a = normal));
    st.solver->set_wall(p, u, t, q);
    return none();
  }, "Makes the boundary `name` a no-slip wall moving with `velocity` (m/s, dim components;\n"
     "default at rest) along itself, at a fixed `temperature` (degrees C) or with a `heat_flux`\n"
     "(W/m2) into the fluid (default adiabatic). Returns None; ValueError for an unknown boundary,\n"
     "a velocity with a part along the normal of any of the wall's faces, both a temperature and\n"
     "a heat flux, or values that are not finite.");

  c.def("inlet", "self, name, v, temperature=None, turbulence_intensity=0.05", [](Args& a) -> Obj {
    Changing ch(a.self());
    FlowState& st = ch.st;
    int p = patch(st, a["name"]);
    const int dim = st.solver->mesh().dim;
    const auto& xyz = st.mesh->xyz;
    Obj v = a["v"];
    const bool fn = PyCallable_Check(v.get()) == 1;
    std::array<double, 3> uniform{};
    if (!fn) uniform = vector_or_zero(v, dim, "inlet velocity");
    std::vector<double> face_u;
    auto eval = [&](double x, double y, double z) {
      return vector_or_zero(v(x, y, z), dim, "inlet velocity");
    };
    for (const auto& nodes : st.solver->patch_face_nodes(p)) {
      std::array<double, 3> u = uniform;
      if (fn) {
        if (dim == 2) {
          // Simpson's rule along the edge: exact for a parabolic profile.
          const double* p0 = xyz.data() + 3 * nodes[0];
          const double* p1 = xyz.data() + 3 * nodes[1];
          auto u0 = eval(p0[0], p0[1], p0[2]);
          auto u1 = eval(p1[0], p1[1], p1[2]);
          auto um = eval(0.5 * (p0[0] + p1[0]), 0.5 * (p0[1] + p1[1]), 0.5 * (p0[2] + p1[2]));
          for (int k = 0; k < 3; ++k) u[k] = (u0[k] + 4 * um[k] + u1[k]) / 6.0;
        } else {
          // The centre (weight 1/2) and the corners (1/2 shared) of the face.
          double cx[3] = {0, 0, 0};
          for (auto n : nodes)
            for (int k = 0; k < 3; ++k) cx[k] += xyz[3 * n + k] / static_cast<double>(nodes.size());
          auto uc = eval(cx[0], cx[1], cx[2]);
          for (int k = 0; k < 3; ++k) u[k] = 0.5 * uc[k];
          for (auto n : nodes) {
            auto un = eval(xyz[3 * n], xyz[3 * n + 1], xyz[3 * n + 2]);
            for (int k = 0; k < 3; ++k) u[k] += 0.5 * un[k] / static_cast<double>(nodes.size());
          }
        }
      }
      face_u.insert(face_u.end(), u.begin(), u.end());
    }
    double ti = finite(a["turbulence_intensity"], "turbulence_intensity");
    if (ti < 0) throw ValueError("turbulence_intensity must not be negative");
    st.solver->set_inlet(p, face_u, optional_number(a["temperature"], "temperature"), ti);
    return none();
  }, "Makes the boundary `name` a velocity inlet: `v` is a velocity (m/s, dim components) or a\n"
     "function v(x, y, z) of a point (m) returning one, averaged over each face. temperature:\n"
     "of the incoming fluid (degrees C); turbulence_intensity: fraction of the speed (default\n"
     "0.05) for the SST model. Returns None; ValueError for an unknown boundary or values that\n"
     "are not finite; the exception of v as raised.");

  c.def("outlet", "self, name, p=0.0", [](Args& a) -> Obj {
    Changing ch(a.self());
    FlowState& st = ch.st;
    st.solver->set_outlet(patch(st, a["name"]), finite(a["p"], "p"));
    return none();
  }, "Makes the boundary `name` a pressure outlet at the static pressure `p` (Pa, default 0).\n"
     "Returns None; ValueError for an unknown boundary or a value that is not finite.");

  c.def("symmetry", "self, name", [](Args& a) -> Obj {
    Changing ch(a.self());
    FlowState& st = ch.st;
    st.solver->set_symmetry(patch(st, a["name"]));
    return none();
  }, "Makes the boundary `name` a symmetry plane: no flow through it and no shear along it.\n"
     "Returns None; ValueError for an unknown boundary.");

  c.def("turbulence", "self, model='sst', wall_functions=False", [](Args& a) -> Obj {
    Changing ch(a.self());
    std::string model = a["model"].is_none() ? "laminar" : a["model"].as<std::string>();
    if (model == "laminar") return none();
    if (model == "sst") {
      ch.st.solver->set_turbulence(a["wall_functions"].truthy());
      return none();
    }
    throw ValueError("unknown turbulence model '" + model + "' (choose 'sst' or 'laminar')");
  }, "Chooses the turbulence model: 'sst' (k-omega SST, the default of this call) or 'laminar'\n"
     "(None too; the model starts laminar). wall_functions: SST with wall functions for coarse\n"
     "meshes near walls (default False: the viscous sublayer is resolved). Returns None;\n"
     "ValueError for an unknown model.");

  c.def("settings",
        "self, scheme=None, alpha_u=None, tol=None, max_iter=None, energy=None, gravity=None, reference_velocity=None",
        [](Args& a) -> Obj {
          Changing ch(a.self());
          FlowState& st = ch.st;
          kf::Settings& s = st.solver->settings();
          if (!a["scheme"].is_none()) {
            Obj given = a["scheme"];
            auto is = [&](const char* name) {
              return PyUnicode_Check(given.get()) && PyUnicode_CompareWithASCIIString(given.get(), name) == 0;
            };
            if (is("upwind")) s.scheme = kf::Scheme::upwind;
            else if (is("linear_upwind")) s.scheme = kf::Scheme::linear_upwind;
            else if (is("central")) s.scheme = kf::Scheme::central;
            else throw ValueError("unknown scheme " + given.repr() + " (choose 'linear_upwind', 'upwind' or 'central')");
          }
          if (!a["alpha_u"].is_none()) {
            double v = finite(a["alpha_u"], "alpha_u");
            if (!(v > 0 && v <= 1)) throw ValueError("alpha_u must lie above 0 and at most 1");
            s.alpha_u = v;
          }
          if (!a["tol"].is_none()) {
            double v = finite(a["tol"], "tol");
            if (!(v > 0)) throw ValueError("tol must be greater than zero");
            s.tol = v;
            st.tol_given = true;
          }
          if (!a["max_iter"].is_none()) {
            long long v = a["max_iter"].as<long long>();
            if (v < 1) throw ValueError("max_iter must be at least 1");
            s.max_iter = static_cast<int>(std::min<long long>(v, 1000000000));
          }
          if (!a["energy"].is_none()) s.energy = a["energy"].truthy();
          if (!a["gravity"].is_none()) s.gravity = vector_or_zero(a["gravity"], st.solver->mesh().dim, "gravity");
          if (!a["reference_velocity"].is_none()) {
            double v = finite(a["reference_velocity"], "reference_velocity");
            if (v < 0) throw ValueError("reference_velocity must not be negative");
            s.reference_velocity = v;
          }
          return none();
        }, "Changes the solver settings given; the others keep their values.\n\n"
           "scheme: convection scheme \"linear_upwind\" (default), \"upwind\" or \"central\".\n"
           "alpha_u: velocity under-relaxation, above 0 and at most 1 (default 0.8). tol: steady\n"
           "convergence tolerance of the scaled residuals (default 1e-6), and that of each time\n"
           "step of advance once given (without it 1e-5). max_iter: the steady\n"
           "iteration limit (default 2000). energy: solve the energy equation (default False).\n"
           "gravity: m/s2, dim components (default none). reference_velocity: m/s scale of the\n"
           "residuals (default 0: from the boundary conditions). Returns None; ValueError for\n"
           "values out of range.");

  c.def("initial", "self, temperature=None, velocity=None", [](Args& a) -> Obj {
    Changing ch(a.self());
    FlowState& st = ch.st;
    if (!a["temperature"].is_none()) st.solver->initial_temperature(finite(a["temperature"], "temperature"));
    if (!a["velocity"].is_none()) st.solver->initial_velocity(vector_or_zero(a["velocity"], st.solver->mesh().dim, "velocity"));
    return none();
  }, "Sets the initial temperature (degrees C) and/or a uniform initial velocity (m/s, dim\n"
     "components) of every cell. Returns None; ValueError for values that are not finite.");

  c.def("solve", "self, report_every=0, callback=None", [](Args& a) -> Obj {
    Changing ch(a.self());
    FlowState& st = ch.st;
    const long long every = a["report_every"].is_none() ? 0 : a["report_every"].as<long long>();
    Obj cb = a["callback"];
    Obj print = builtin("print");
    check_mass(st, "Flow.solve");
    const std::string leaning = wall_overhang_warning(st, "Flow.solve");
    st.solver->end_transient();
    st.solver->begin_steady();
    st.history.clear();
    st.converged = false;
    const int max_iter = st.solver->settings().max_iter;
    int n = 0;
    bool asked = false;  // the callback asked to stop
    size_t told = 0;  // recoveries already printed
    for (int it = 0; it < max_iter; ++it) {
      kf::Residuals r = step(st, true);
      r.iteration = it + 1;
      st.history.push_back(r);
      n = it + 1;
      const bool done = st.solver->steady_converged(r);
      if (done) st.converged = true;
      if (every > 0 && (n % every == 0 || done))
        print(kx::py::format("iteration {i}: continuity {c:.3e}, momentum {m:.3e}, energy {e:.3e}", "i"_a = n,
                             "c"_a = r.continuity, "m"_a = r.momentum, "e"_a = r.energy));
      for (const auto& rec = st.solver->recoveries(); every > 0 && told < rec.size(); ++told)
        print(recovery_note(rec[told]));
      if (!cb.is_none() && !cb(residual_record(r)).truthy()) {
        asked = true;
        break;
      }
      check_signals();
      if (done) break;
    }
    Obj out = dict();
    out.set_item("converged", st.converged);
    out.set_item("iteration", n);
    Obj notes = list(), records = list();
    for (const kf::Recovery& rec : st.solver->recoveries()) {
      append(notes, str(recovery_note(rec)));
      Obj d = dict();
      d.set_item("iteration", rec.iteration);
      d.set_item("back_to", rec.back_to);
      d.set_item("alpha_u", rec.alpha_u);
      d.set_item("limited", rec.limited);
      append(records, d);
    }
    y_plus_notes(st, notes);
    if (!leaning.empty()) append(notes, str(leaning));
    out.set_item("notes", notes);
    out.set_item("recoveries", records);
    if (st.solver->turbulent()) out.set_item("y_plus", y_plus_record(st));
    if (!st.converged && !asked && !st.history.empty()) {
      const kf::Residuals& r = st.history.back();
      using kx::parity::format_float;
      std::string text = "Flow.solve: " + kx::msg::kSteadyFlowNotConverged(
                                              std::to_string(n), format_float(r.continuity, ".2e"),
                                              format_float(r.momentum, ".2e"), format_float(r.energy, ".2e"),
                                              format_float(st.solver->settings().tol, "g"));
      warn_not_converged(a.module(), text);
    }
    return out;
  }, "Solves the steady flow, at most max_iter iterations (settings). report_every: print the\n"
     "residuals every so many iterations (0: never). callback(record) is called after each\n"
     "iteration with {\"iteration\", \"continuity\", \"momentum\", \"energy\"}; a false answer\n"
     "stops. Returns {\"converged\": bool, \"iteration\": iterations run, \"notes\": texts,\n"
     "\"recoveries\": records} and, for turbulent flow, \"y_plus\" {wall name: (least, greatest)\n"
     "y+ of its first cells)}, with a note for each wall where it does not suit the wall\n"
     "treatment (resolved: at most about 5; wall functions: about 30 to 300); a solve that ends\n"
     "unconverged at max_iter also writes a ConvergenceWarning. Where the first cells on more than\n"
     "5 % of a wall lean over their neighbours' wall faces (a centre's foot on the wall more than\n"
     "half its face's reach beyond the face's edge), too non-orthogonal for an accurate wall shear\n"
     "and pressure drop, a UserWarning says so before the run and a note after it. ValueError when\n"
     "walls or inlets\n"
     "give a net mass flow and no boundary is an outlet. The solve watches its residuals: when\n"
     "they stay well above their least for a while, or the numbers run out of range, it goes back to the best solution it kept and\n"
     "goes on with alpha_u lowered (first) or the convected velocities' gradients limited (then;\n"
     "linear upwind only), up to four times; each time is one note and one record {\"iteration\",\n"
     "\"back_to\", \"alpha_u\", \"limited\"} (printed too when report_every is given). Each solve\n"
     "starts from the settings as given. RuntimeError when the solution still\n"
     "diverges: numbers out of range, or a velocity a million times faster than any the walls,\n"
     "inlets, outlets' pressures, initial velocity or gravity give (it names the remedies:\n"
     "a lower alpha_u, a finer mesh, the upwind scheme at a cost in accuracy); after\n"
     "it force, mass_flow and heat_flow refuse until an iteration succeeds again, and the cell\n"
     "fields show the state it ran out of range in. The exception of Ctrl+C or of the callback\n"
     "as raised.");

  c.def("advance", "self, dt, steps, scheme='bdf2', max_outer=20, callback=None, monitor_forces=()", [](Args& a) -> Obj {
    Changing ch(a.self());
    FlowState& st = ch.st;
    const double dt = finite(a["dt"], "dt");
    if (!(dt > 0)) throw ValueError("dt must be greater than zero");
    const long long steps = a["steps"].as<long long>();
    if (steps < 0) throw ValueError("steps must not be negative");
    // A billion time steps is years of computing even on the smallest mesh: a slip.
    if (steps > 1000000000LL) throw ValueError("steps must be at most 1000000000, not " + std::to_string(steps));
    // Past the largest number the time reached reads inf, and so do the Courant numbers.
    if (!std::isfinite(st.solver->time() + dt * double(steps)))
      throw ValueError("steps x dt must end at a finite time");
    Obj given = a["scheme"];
    auto is = [&](const char* name) {
      return PyUnicode_Check(given.get()) && PyUnicode_CompareWithASCIIString(given.get(), name) == 0;
    };
    const std::string scheme = is("bdf2") ? "bdf2" : is("euler") ? "euler" : "";
    if (scheme.empty())
      throw ValueError("unknown time scheme " + given.repr() + " (choose 'bdf2' or 'euler')");
    const long long max_outer = a["max_outer"].as<long long>();
    if (max_outer < 1) throw ValueError("max_outer must be at least 1");
    std::vector<std::pair<std::string, int>> mon;
    for (const Obj& name : to_vector(a["monitor_forces"])) mon.emplace_back(name.as<std::string>(), patch(st, name));
    const int dim = st.solver->mesh().dim;
    std::vector<std::vector<double>> rows(mon.size());
    Obj cb = a["callback"];
    // Time steps converge to the tolerance given, and without one to 1e-5 (the steady default
    // 1e-6 took outer iterations a step that the time step's own error did not repay).
    const double tol = st.tol_given ? st.solver->settings().tol : std::max(st.solver->settings().tol, 1e-5);
    check_mass(st, "Flow.advance");
    const std::string leaning = wall_overhang_warning(st, "Flow.advance");
    long long done = 0;
    // Per step: its outer iterations, whether they converged, its largest cell Courant number.
    std::vector<long long> outer;
    std::vector<bool> conv;
    std::vector<double> courant;
    long long unconverged = 0, first_unconverged = 0;
    kf::Residuals worst;  // the last residuals of the unconverged step that ended highest
    double worst_rn = -1.0;
    for (long long s = 1; s <= steps; ++s) {
      st.solver->start_step(dt, scheme == "bdf2");
      long long o = 0;
      bool ok = false;
      kf::Residuals r;
      while (o < max_outer && !ok) {
        r = step(st);
        ++o;
        ok = r.continuity < tol && r.momentum < tol && (!st.solver->settings().energy || r.energy < tol);
      }
      done = s;
      outer.push_back(o);
      conv.push_back(ok);
      courant.push_back(st.solver->max_courant(dt));
      if (!ok) {
        if (unconverged++ == 0) first_unconverged = s;
        const double rn = std::max({r.continuity, r.momentum, st.solver->settings().energy ? r.energy : 0.0});
        if (rn > worst_rn) {
          worst_rn = rn;
          worst = r;
        }
      }
      for (size_t i = 0; i < mon.size(); ++i) {
        kf::Force f = st.solver->force(mon[i].second);
        rows[i].push_back(st.solver->time());
        for (int k = 0; k < dim; ++k) rows[i].push_back(f.total[k]);
      }
      if (!cb.is_none() && !cb(integer(s), floating(st.solver->time())).truthy()) break;
      check_signals();
    }
    Obj forces = dict();
    for (size_t i = 0; i < mon.size(); ++i) {
      const Py_ssize_t nr = static_cast<Py_ssize_t>(rows[i].size() / (dim + 1));
      Array<double> arr = new_array<double>({nr, dim + 1});
      if (!rows[i].empty()) std::memcpy(arr.data, rows[i].data(), rows[i].size() * sizeof(double));
      forces.set_item(mon[i].first, arr.obj);
    }
    Obj out = dict();
    out.set_item("forces", forces);
    out.set_item("steps", done);
    out.set_item("time", st.solver->time());
    const auto n = static_cast<Py_ssize_t>(done);
    Array<std::int64_t> oa = new_array<std::int64_t>({n});
    Array<bool> ca = new_array<bool>({n});
    Array<double> co = new_array<double>({n});
    double max_co = 0.0;
    for (Py_ssize_t i = 0; i < n; ++i) {
      oa.data[i] = outer[i];
      ca.data[i] = conv[i];
      co.data[i] = courant[i];
      max_co = std::max(max_co, courant[i]);
    }
    out.set_item("converged", unconverged == 0);
    out.set_item("unconverged_steps", unconverged);
    out.set_item("outer_iterations", oa.obj);
    out.set_item("step_converged", ca.obj);
    out.set_item("courant", co.obj);
    out.set_item("max_courant", max_co);
    Obj notes = list();
    if (unconverged > 0) {
      using kx::parity::format_float;
      std::string text = "Flow.advance: " + kx::msg::kStepsNotConverged(
                                                std::to_string(unconverged), std::to_string(done),
                                                std::to_string(max_outer), std::to_string(first_unconverged),
                                                format_float(worst.continuity, ".2e"),
                                                format_float(worst.momentum, ".2e"),
                                                format_float(worst.energy, ".2e"), format_float(tol, "g"));
      append(notes, str(text));
      warn_not_converged(a.module(), text);
    }
    if (max_co > kCourantWarn) {
      using kx::parity::format_float;
      std::string text = "Flow.advance: " + kx::msg::kCourantTooHigh(format_float(max_co, ".3g"),
                                                                      format_float(dt, "g"),
                                                                      format_float(kCourantWarn, "g"));
      append(notes, str(text));
      warn_not_converged(a.module(), text);
    }
    y_plus_notes(st, notes);
    if (!leaning.empty()) append(notes, str(leaning));
    out.set_item("notes", notes);
    if (st.solver->turbulent()) out.set_item("y_plus", y_plus_record(st));
    return out;
  }, "Advances `steps` time steps of `dt` (s) with the scheme 'bdf2' (default) or 'euler', at\n"
     "most max_outer (default 20) outer iterations a step. callback(step, t) is called after\n"
     "each step; a false answer stops. monitor_forces: boundary names whose force is recorded.\n"
     "Returns {\"forces\": {name: rows [t, Fx, Fy(, Fz)] (s, N)}, \"steps\": steps done,\n"
     "\"time\": time reached (s), \"converged\": every step converged, \"unconverged_steps\": the\n"
     "steps that ended at max_outer unconverged, \"outer_iterations\" and \"step_converged\": per\n"
     "step, \"courant\": per step the largest cell Courant number, \"max_courant\": the largest,\n"
     "\"notes\": texts} (\"y_plus\" too for turbulent flow, as solve gives it). Unconverged steps\n"
     "and a Courant number above about 10 are notes and ConvergenceWarnings; first cells leaning\n"
     "over their neighbours' wall faces, as in solve, a UserWarning and a note. ValueError for\n"
     "unusable arguments, or when walls or inlets give a net mass flow and no boundary is an\n"
     "outlet; RuntimeError when the solution diverges; the exception of Ctrl+C or of the\n"
     "callback as raised.");

  c.def("mass_flow", "self", [](Args& a) -> Obj {
    FlowState& st = results(a.self(), "Flow.mass_flow");
    Obj out = dict();
    const auto& names = st.solver->mesh().patch_names;
    for (size_t p = 0; p < names.size(); ++p)
      if (!names[p].empty()) out.set_item(names[p], st.solver->mass_flow(static_cast<int>(p)));
    return out;
  }, "Mass flow out of the domain through each boundary: {name: kg/s (per metre of depth in\n"
     "2D); negative = in}. RuntimeError after a run that diverged.");

  c.def("force", "self, name", [](Args& a) -> Obj {
    FlowState& st = results(a.self(), "Flow.force");
    kf::Force f = st.solver->force(patch(st, a["name"]));
    const int dim = st.solver->mesh().dim;
    Obj out = dict();
    out.set_item("total", vec_array(f.total, dim));
    out.set_item("pressure", vec_array(f.pressure, dim));
    out.set_item("viscous", vec_array(f.viscous, dim));
    return out;
  }, "Force of the fluid on the boundary `name` (N; per metre of depth in 2D): {'total',\n"
     "'pressure', 'viscous'}, each an array of dim components. ValueError for an unknown boundary;\n"
     "RuntimeError after a run that diverged.");

  c.def("heat_flow", "self, name", [](Args& a) -> Obj {
    FlowState& st = results(a.self(), "Flow.heat_flow");
    return floating(st.solver->heat_flow(patch(st, a["name"])));
  }, "Heat flow from the boundary `name` into the fluid (W; per metre of depth in 2D).\n"
     "ValueError for an unknown boundary; RuntimeError after a run that diverged.");

  auto prop = [&](const char* name, std::function<Obj(FlowState&)> get, const char* doc) {
    c.def_property(name, [get](Args& a) -> Obj { return get(reading(a.self())); }, nullptr, doc);
  };
  prop("velocity", [](FlowState& st) {
    return cell_rows(st.solver->mesh(), st.solver->velocity());
  }, "Cell velocities (m/s), dim columns.");
  prop("speed", [](FlowState& st) {
    const auto& u = st.solver->velocity();
    std::vector<double> s(st.solver->mesh().n_cells);
    for (size_t c = 0; c < s.size(); ++c) s[c] = std::sqrt(u[3 * c] * u[3 * c] + u[3 * c + 1] * u[3 * c + 1] + u[3 * c + 2] * u[3 * c + 2]);
    return cell_values(st.solver->mesh(), s);
  }, "Cell velocity magnitudes (m/s).");
  prop("pressure", [](FlowState& st) { return cell_values(st.solver->mesh(), st.solver->pressure()); }, "Cell pressures (Pa).");
  prop("temperature", [](FlowState& st) { return cell_values(st.solver->mesh(), st.solver->temperature()); },
       "Cell temperatures (°C).");
  auto turbulent = [](FlowState& st, const std::vector<double>& v) {
    return cell_values(st.solver->mesh(),
                       st.solver->turbulent() && !v.empty() ? v : std::vector<double>(st.solver->mesh().n_cells, 0.0));
  };
  prop("k", [turbulent](FlowState& st) { return turbulent(st, st.solver->k()); },
       "Turbulent kinetic energy per cell (m²/s²); zero for laminar flow.");
  prop("eddy_viscosity", [turbulent](FlowState& st) { return turbulent(st, st.solver->eddy_viscosity()); },
       "Eddy (turbulent) dynamic viscosity per cell (Pa s); zero for laminar flow.");
  prop("centres", [](FlowState& st) {
    return cell_rows(st.solver->mesh(), st.solver->mesh().cc);
  }, "Cell centroids, dim columns.");
  prop("time", [](FlowState& st) { return floating(st.solver->time()); }, "Time reached by advance (s).");
  prop("converged", [](FlowState& st) { return boolean(st.converged); }, "True when the last steady solve converged.");
  prop("history", [](FlowState& st) {
    Array<double> h = new_array<double>({static_cast<Py_ssize_t>(st.history.size()), 4});
    for (size_t i = 0; i < st.history.size(); ++i) {
      h.data[4 * i] = st.history[i].iteration;
      h.data[4 * i + 1] = st.history[i].continuity;
      h.data[4 * i + 2] = st.history[i].momentum;
      h.data[4 * i + 3] = st.history[i].energy;
    }
    return h.obj;
  }, "Residuals of the last steady solve: rows of (iteration, continuity, momentum, energy).");
  refuse_copies(c, "make another Flow on the same mesh (its result arrays pickle)");
  c.finish();
}

}  // namespace kx::model
