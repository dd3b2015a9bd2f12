// Compressible and two-phase flows in the native kernel: the classes CompressibleFlow and
// TwoPhaseFlow over the kernels in kernel/flows_*.cpp. Arguments are positional and plain
// (floats, lists of three floats, packed little-endian float64 byte strings); fields come
// back as byte strings. Runs release the interpreter lock for each step, stop on Ctrl+C
// keeping the state reached, and refuse calls from another thread while they run.
#include <chrono>
#include <cmath>
#include <memory>

#include "binding.hpp"
#include "busy.hpp"
#include "core.hpp"
#include "flows_compressible.hpp"
#include "flows_twophase.hpp"
#include "kx_f64.hpp"
#include "kx_parity.hpp"

using namespace kx::py;
namespace kf = kx::flows;
using kx::model::BusyGuard;

namespace kx::core {
namespace {

// The mesh behind a handle made by kelmora.model.mesh_core, kept alive while it is read.
std::shared_ptr<const kx::mesh::Mesh> mesh_of_handle(const Obj& handle) {
  // The class is checked before `get_state` reads the object's state as a model `Core`, so a
  // handle of another kind ends in a TypeError that names its type.
  if (!import("kelmora.model").attr("is_mesh_core")(handle).truthy())
    throw TypeError("the mesh must be the native handle of a Mesh (kelmora.model.mesh_core(mesh)), not " +
                    handle.type_name());
  // The caller gets its own share of ownership, so the mesh outlives a handle that another thread
  // drops while a constructor works without the interpreter lock.
  return get_state<kx::model::Core>(handle).mesh;
}

// Refuses NaN and infinities here, where `what` can still name the argument; the kernels check
// ranges but know nothing of Python's argument names.
double number(const Obj& x, const char* what) {
  const double v = to_float(x);
  if (!std::isfinite(v)) throw ValueError(std::string(what) + " must be finite");
  return v;
}

// More time steps than this in one advance is a slip of t_end (1e308 s), not a run (as for
// Flow.advance's steps): refused before the first step, counted in steps of the length the
// flow allows now.
constexpr double kMostSteps = 1e9;

// Divides the time still to go by the present step. From time 0 with a step of 1e-5 s, a t_end of
// 1 s counts 1e5 steps and passes, while 2e4 s counts 2e9 and is refused. It is an estimate only,
// as later steps may be longer or shorter.
void check_reach(double t_end, double time, double step) {
  // The negated comparisons also let NaN return here. A t_end already reached needs no steps, and
  // a step of zero or of 1e300 and more gives no usable count, so those cases are left to the
  // stepping loop.
  if (!(t_end > time) || !(step > 0.0) || !(step < 1e300)) return;
  const double steps = (t_end - time) / step;
  // A quotient too large for a double becomes infinity, which is still above the limit and so
  // refused.
  if (steps > kMostSteps)
    throw ValueError("t_end must be at most 1000000000 time steps ahead, not " + kx::parity::float_repr(t_end) +
                     " (a step is now " + kx::parity::format_g(step, 3) + " s, from the time " +
                     kx::parity::float_repr(time) + ")");
}

// The braces convert the components from left to right, so the first bad one is the one reported.
kf::Vec3 vec3(const Obj& x, const char* what) {
  std::vector<Obj> items = to_vector(x);
  if (items.size() != 3) throw ValueError(std::string(what) + " needs three components, not " + std::to_string(items.size()));
  return {number(items[0], what), number(items[1], what), number(items[2], what)};
}

// A nonzero result means a Python signal handler has raised, usually KeyboardInterrupt; the
// exception is already set and is only carried on from here. The call needs the interpreter lock,
// so it belongs after a NoGil block, not inside one.
void check_signals() {
  if (PyErr_CheckSignals() != 0) throw error_already_set();
}

// Steps run without the interpreter lock between two checks for Ctrl+C (when no callback
// needs the lock after each step).
constexpr std::chrono::milliseconds kBatch(20);
// Of the flow's own residual scale, the least reference a steady run's residual is measured by.
constexpr double kScaleShare = 1e-6;

// A callback's answer: False (or any false value other than None) asks to stop.
bool asks_stop(const Obj& answer) { return !answer.is_none() && !answer.truthy(); }

// ---- compressible ----------------------------------------------------------------------

struct GasState {
  // Filled before the state is attached to the Python object, so the methods never meet a null
  // kernel.
  std::unique_ptr<kf::CompressibleFlow> k;
  BusyGuard guard;
};

// Makes no check of the guard: callers that change or run the model take a `Holding` straight
// after, and those that only read go through `gas_reading`.
GasState& gas_state(const Obj& self) { return get_state<GasState>(self); }
GasState& gas_reading(const Obj& self) {
  GasState& st = gas_state(self);
  st.guard.check_readable();
  return st;
}

// A call that changes or runs the model holds it for its whole length.
template <class S>
struct Holding {
  // A reference to the Python object that owns the state, so that a callback dropping the last
  // outside reference cannot free the kernel in mid-run. It is declared first and so destroyed
  // last: the guard inside the state is released before the object may go.
  Obj keep;
  S& st;
  // Taken in the constructor and given back by the destructor, so an exception or Ctrl+C in a run
  // also leaves the model free for the next call.
  BusyGuard::Scope hold;
  Holding(const Obj& self, S& s) : keep(self), st(s), hold(s.guard) {}
};

// The flags say which arguments a condition has and in what order they are read. Velocity comes
// first for `inlet(patch, velocity, T)` and last for `farfield(patch, p, T, velocity)`, so with
// several bad values the error names the earliest in the method's own signature.
void set_gas_bc(Args& a, kf::GasBc kind, bool p, bool T, bool u_first, bool u_after) {
  Obj self = a.self();
  GasState& st = gas_state(self);
  Holding<GasState> h(self, st);
  // An unknown patch name throws here, with the list of known patches, before the values are
  // looked at.
  const int patch = st.k->patch(a["patch"].as<std::string>());
  kf::GasBoundary bc;
  bc.kind = kind;
  if (u_first) bc.u = vec3(a["velocity"], "velocity");
  if (p) bc.p = number(a["p"], "p");
  if (T) bc.T = number(a["T"], "T");
  if (u_after) bc.u = vec3(a["velocity"], "velocity");
  // Replaces the patch's whole condition and merges nothing: an inlet set over a farfield keeps
  // none of its values. The kernel refuses periodic patches and pressures or temperatures not
  // above zero where the kind needs them.
  st.k->set_boundary(patch, bc);
}

// Methods that change or run the flow take a `Holding` first; those that only read go through
// `gas_reading`. A patch given no condition is treated by the kernel as a resting wall in a
// viscous flow and as a slip wall otherwise.
void define_compressible(Module& m) {
  Class c(m, "CompressibleFlow", {},
          "Compressible flow of an ideal gas (cell-centred finite volumes, HLLC, MUSCL with\n"
          "Venkatakrishnan's limiter, SSP-RK3): CompressibleFlow(mesh, gamma, gas_constant,\n"
          "viscosity, prandtl, periodic), mesh the handle of kelmora.model.mesh_core, periodic a\n"
          "list of (patch, patch) pairs. Temperatures in kelvin; fields are packed float64 bytes.");
  c.def("__init__", "self, mesh, gamma, gas_constant, viscosity, prandtl, periodic", [](Args& a) -> Obj {
    Obj self = a.self();
    // Calling `__init__` again on a living object replaces its state, which would free the kernel
    // under a run in progress, so the old one must be idle. On first construction the attribute is
    // absent and there is nothing to check.
    if (!self.attr_or("_kx_state", Obj()).is_null()) gas_state(self).guard.check_idle();
    auto mesh = mesh_of_handle(a["mesh"]);
    kf::Gas gas{number(a["gamma"], "gamma"), number(a["gas_constant"], "gas_constant"), number(a["viscosity"], "viscosity"),
                number(a["prandtl"], "prandtl")};
    // Only the shape of each entry is checked here. The kernel's constructor looks the names up
    // and matches the faces, and throws if either fails.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Obj& e : to_vector(a["periodic"])) {
      std::vector<Obj> two = to_vector(e);
      if (two.size() != 2) throw ValueError("a periodic entry needs two patch names, not " + std::to_string(two.size()) + " items");
      pairs.emplace_back(two[0].as<std::string>(), two[1].as<std::string>());
    }
    auto st = std::make_unique<GasState>();
    {
      // Inside this block only C++ values are used (the mesh, the gas and the copied names), which
      // is what allows other Python threads to run meanwhile. The block closes before `set_state`,
      // which works on a Python object.
      NoGil nogil;
      st->k = std::make_unique<kf::CompressibleFlow>(kx::flow::build_fv_mesh(*mesh), gas, pairs);
    }
    // Attached only when complete: if the kernel's constructor throws, the object keeps whatever
    // state it had.
    set_state(self, std::move(st));
    return none();
  });
  c.def("supersonic_inlet", "self, patch, p, T, velocity", [](Args& a) -> Obj {
    set_gas_bc(a, kf::GasBc::supersonic_inlet, true, true, false, true);
    return none();
  });
  c.def("farfield", "self, patch, p, T, velocity", [](Args& a) -> Obj {
    set_gas_bc(a, kf::GasBc::farfield, true, true, false, true);
    return none();
  });
  // Takes no pressure: for a subsonic inflow the kernel starts from the area-weighted mean
  // pressure of the cells at the patch and draws it slowly after theirs.
  c.def("inlet", "self, patch, velocity, T", [](Args& a) -> Obj {
    set_gas_bc(a, kf::GasBc::inlet, false, true, true, false);
    return none();
  });
  // The pressure acts only where the normal velocity is below the speed of sound; where the gas
  // leaves faster, the kernel keeps the interior state.
  c.def("outlet", "self, patch, p", [](Args& a) -> Obj {
    set_gas_bc(a, kf::GasBc::outlet, true, false, false, false);
    return none();
  });
  c.def("extrapolate", "self, patch", [](Args& a) -> Obj {
    set_gas_bc(a, kf::GasBc::extrapolate, false, false, false, false);
    return none();
  });
  c.def("slip_wall", "self, patch", [](Args& a) -> Obj {
    set_gas_bc(a, kf::GasBc::slip_wall, false, false, false, false);
    return none();
  });
  // Written out instead of using `set_gas_bc` because the temperature may be None. Without a fixed
  // temperature the viscous flux sets the temperature gradient normal to the wall to zero, so no
  // heat crosses it.
  c.def("wall", "self, patch, velocity, temperature", [](Args& a) -> Obj {
    Obj self = a.self();
    GasState& st = gas_state(self);
    Holding<GasState> h(self, st);
    const int patch = st.k->patch(a["patch"].as<std::string>());
    kf::GasBoundary bc;
    bc.kind = kf::GasBc::wall;
    bc.u = vec3(a["velocity"], "velocity");
    if (!a["temperature"].is_none()) {
      bc.fixed_T = true;
      bc.T = number(a["temperature"], "temperature");
    }
    st.k->set_boundary(patch, bc);
    return none();
  });
  // The density follows from p / (R T): 101325 Pa and 288.15 K with R = 287 give about 1.225
  // kg/m3. The flow's time is not set back.
  c.def("initial", "self, p, T, velocity", [](Args& a) -> Obj {
    Obj self = a.self();
    GasState& st = gas_state(self);
    Holding<GasState> h(self, st);
    st.k->set_uniform(number(a["p"], "p"), number(a["T"], "T"), vec3(a["velocity"], "velocity"));
    return none();
  });
  // Each cell's row is density, three velocity components and pressure, with no temperature,
  // unlike `initial`. A mesh of 1,000 cells needs 5,000 values, or 40,000 bytes. The kernel checks
  // every row before it replaces the state, so refused data leave the flow as it was.
  c.def("initial_cells", "self, data", [](Args& a) -> Obj {
    Obj self = a.self();
    GasState& st = gas_state(self);
    Holding<GasState> h(self, st);
    st.k->set_cells(f64_values(a["data"], 5 * static_cast<size_t>(st.k->mesh().n_cells), "initial_cells"));
    return none();
  });
  c.def("settings", "self, cfl, second_order", [](Args& a) -> Obj {
    Obj self = a.self();
    GasState& st = gas_state(self);
    Holding<GasState> h(self, st);
    // None leaves a setting alone. The cfl goes first, so a value outside (0, 2] throws before the
    // order of the scheme is touched.
    if (!a["cfl"].is_none()) st.k->set_cfl(number(a["cfl"], "cfl"));
    if (!a["second_order"].is_none()) st.k->set_second_order(a["second_order"].truthy());
    return none();
  });
  c.def("solve", "self, tol, max_iter, callback", [](Args& a) -> Obj {
    Obj self = a.self();
    GasState& st = gas_state(self);
    Holding<GasState> h(self, st);
    const double tol = number(a["tol"], "tol");
    const long long max_iter = a["max_iter"].as<long long>();
    Obj cb = a["callback"];
    // The reference: the largest residual of the first iterations, and at least a millionth of
    // the flow's own scale (a flow started steady has a first residual of its rounding).
    double r0 = kScaleShare * st.k->residual_scale(), rel = 1.0;
    long long it = 0;
    bool converged = false;
    while (it < max_iter && !converged) {
      {
        // Without a callback, iterations run in batches of about kBatch between checks.
        NoGil nogil;
        const auto t0 = std::chrono::steady_clock::now();
        do {
          const double r = st.k->iterate_local();
          ++it;
          // The reference may grow during the first five iterations and is then fixed, so later
          // ratios compare with one another. If the largest early residual is 5, a later one of
          // 4e-4 gives 8e-5 and meets a tol of 1e-4.
          if (it <= 5) r0 = std::max(r0, r);
          // A gas at rest has a scale of zero; if its residuals are zero too, the ratio is set to
          // 0 in place of 0/0 and the run counts as converged.
          rel = r0 > 0.0 ? r / r0 : 0.0;
          converged = rel <= tol;
        } while (cb.is_none() && it < max_iter && !converged && std::chrono::steady_clock::now() - t0 < kBatch);
      }
      // Called with the interpreter lock held, after each iteration and also after the one that
      // converges. A callback that returns nothing lets the run go on.
      if (!cb.is_none() && asks_stop(cb(it, rel))) break;
      // An interrupt raised here loses no finished work: `iterate_local` swaps in its new state
      // only once the iteration is complete.
      check_signals();
    }
    Obj out = dict();
    out.set_item("converged", converged);
    out.set_item("iterations", it);
    out.set_item("residual", rel);
    return out;
  });
  c.def("advance", "self, t_end", [](Args& a) -> Obj {
    Obj self = a.self();
    GasState& st = gas_state(self);
    Holding<GasState> h(self, st);
    const double t_end = number(a["t_end"], "t_end");
    // Checked before the first step, so a refused t_end leaves the flow unchanged.
    check_reach(t_end, st.k->time(), st.k->step_limit());
    long long steps = 0;
    // The kernel shortens the last step and then sets the time to t_end itself, so no rounding
    // remainder keeps the loop going. At time 0.9 with a limit of 0.3 and t_end 1.0, it steps
    // about 0.1 and stops. A t_end not ahead of the time returns 0 steps.
    while (st.k->time() < t_end) {
      {
        NoGil nogil;
        const auto t0 = std::chrono::steady_clock::now();
        do {
          st.k->step_global(t_end);
          ++steps;
        } while (st.k->time() < t_end && std::chrono::steady_clock::now() - t0 < kBatch);
      }
      check_signals();
    }
    return integer(steps);
  });
  c.def("centres", "self", [](Args& a) -> Obj { return f64_bytes(gas_reading(a.self()).k->field("centres")); });
  c.def("field", "self, name", [](Args& a) -> Obj {
    return f64_bytes(gas_reading(a.self()).k->field(a["name"].as<std::string>()));
  });
  // Sums the absolute pressure of the cell beside each face times the face's area vector; viscous
  // stress is not included. A flat patch of 2 m2 at 101325 Pa gives 202650 N along its normal.
  c.def("force", "self, patch", [](Args& a) -> Obj {
    GasState& st = gas_reading(a.self());
    kf::Vec3 f = st.k->force(st.k->patch(a["patch"].as<std::string>()));
    return tuple({floating(f[0]), floating(f[1]), floating(f[2])});
  });
  c.def_property("patches", [](Args& a) -> Obj { return cast(gas_reading(a.self()).k->patch_names()); });
  c.def_property("time", [](Args& a) -> Obj { return floating(gas_reading(a.self()).k->time()); });
  // The count a step would use at this moment; with no fixed number asked for, it can differ from
  // call to call.
  c.def_property("threads", [](Args& a) -> Obj { return integer(gas_reading(a.self()).k->threads()); });
  c.finish();
}

// ---- two-phase -------------------------------------------------------------------------

struct PhaseState {
  // As for the gas, set before the state is attached, so the methods can use it without a null
  // check.
  std::unique_ptr<kf::TwoPhaseFlow> k;
  BusyGuard guard;
};

PhaseState& phase_state(const Obj& self) { return get_state<PhaseState>(self); }
PhaseState& phase_reading(const Obj& self) {
  PhaseState& st = phase_state(self);
  st.guard.check_readable();
  return st;
}

void define_twophase(Module& m) {
  Class c(m, "TwoPhaseFlow", {},
          "Two immiscible incompressible fluids (collocated projection, HRIC volume of fluid):\n"
          "TwoPhaseFlow(mesh, density1, viscosity1, density2, viscosity2, gravity, spec), mesh the\n"
          "handle of kelmora.model.mesh_core, spec a mapping patch -> (kind, p, alpha_in) with\n"
          "kind \"wall\", \"slip\" or \"pressure\"; other patches are no-slip walls.");
  c.def("__init__", "self, mesh, density1, viscosity1, density2, viscosity2, gravity, spec", [](Args& a) -> Obj {
    Obj self = a.self();
    // The same rule as for the gas: a repeated `__init__` may replace the state only while no run
    // is using it.
    if (!self.attr_or("_kx_state", Obj()).is_null()) phase_state(self).guard.check_idle();
    auto mesh = mesh_of_handle(a["mesh"]);
    kf::Fluid f1{number(a["density1"], "density1"), number(a["viscosity1"], "viscosity1")};
    kf::Fluid f2{number(a["density2"], "density2"), number(a["viscosity2"], "viscosity2")};
    const kf::Vec3 g = vec3(a["gravity"], "gravity");
    std::vector<std::pair<std::string, kf::PhaseBoundary>> bcs;
    for (const auto& [key, value] : items(a["spec"])) {
      const std::string name = key.as<std::string>();
      std::vector<Obj> three = to_vector(value);
      // All three items are needed for every kind, and p and alpha_in must be finite numbers even
      // for a wall.
      if (three.size() != 3)
        throw ValueError("the condition of patch '" + name + "' needs (kind, p, alpha_in)");
      const std::string kind = three[0].as<std::string>();
      kf::PhaseBoundary bc;
      if (kind == "wall") bc.kind = kf::PhaseBc::wall;
      else if (kind == "slip") bc.kind = kf::PhaseBc::slip;
      else if (kind == "pressure") bc.kind = kf::PhaseBc::pressure;
      else throw ValueError("patch '" + name + "': unknown kind '" + kind + "' (wall, slip or pressure)");
      bc.p = number(three[1], "p");
      bc.alpha_in = number(three[2], "alpha_in");
      bcs.emplace_back(name, bc);
    }
    auto st = std::make_unique<PhaseState>();
    {
      NoGil nogil;
      // Patch names have only been copied so far, not compared with the mesh; they go to the
      // kernel as given.
      st->k = std::make_unique<kf::TwoPhaseFlow>(*mesh, f1, f2, g, bcs);
    }
    set_state(self, std::move(st));
    return none();
  });
  c.def("field", "self, name", [](Args& a) -> Obj {
    return f64_bytes(phase_reading(a.self()).k->field(a["name"].as<std::string>()));
  });
  c.def("set_alpha_by", "self, inside, samples", [](Args& a) -> Obj {
    Obj self = a.self();
    PhaseState& st = phase_state(self);
    Holding<PhaseState> h(self, st);
    Obj inside = a["inside"];
    const long long n = a["samples"].as<long long>();
    // Tested while still a long long, so that the narrowing to int below cannot change the value.
    if (n < 1 || n > 64) throw ValueError("samples must be from 1 to 64");
    kf::CellSamples s;
    {
      NoGil nogil;
      s = st.k->samples(static_cast<int>(n));
    }
    // The answers are all gathered before alpha is set, so an exception from `inside` or a Ctrl+C
    // on the way leaves the previous field in place.
    std::vector<char> in(s.cell.size());
    for (size_t i = 0; i < in.size(); ++i) {
      // Sample i has its coordinates at 3i, 3i + 1 and 3i + 2. The calls run Python code, so this
      // loop keeps the interpreter lock.
      in[i] = inside(s.xyz[3 * i], s.xyz[3 * i + 1], s.xyz[3 * i + 2]).truthy() ? 1 : 0;
      // Looks for Ctrl+C after samples 4095, 8191 and so on, which keeps the cost of the check
      // small beside the calls.
      if (i % 4096 == 4095) check_signals();
    }
    st.k->set_alpha_from(s, in);
    return none();
  });
  c.def("set_alpha", "self, data", [](Args& a) -> Obj {
    Obj self = a.self();
    PhaseState& st = phase_state(self);
    Holding<PhaseState> h(self, st);
    // One float64 per cell, in the mesh's cell order.
    st.k->set_alpha(f64_values(a["data"], static_cast<size_t>(st.k->mesh().n_cells), "set_alpha"));
    return none();
  });
  c.def("settings", "self, max_courant, max_dt", [](Args& a) -> Obj {
    Obj self = a.self();
    PhaseState& st = phase_state(self);
    Holding<PhaseState> h(self, st);
    // As in the gas settings, None keeps the present value.
    if (!a["max_courant"].is_none()) st.k->set_max_courant(number(a["max_courant"], "max_courant"));
    if (!a["max_dt"].is_none()) st.k->set_max_dt(number(a["max_dt"], "max_dt"));
    return none();
  });
  c.def("advance", "self, t_end, callback", [](Args& a) -> Obj {
    Obj self = a.self();
    PhaseState& st = phase_state(self);
    Holding<PhaseState> h(self, st);
    const double t_end = number(a["t_end"], "t_end");
    check_reach(t_end, st.k->time(), st.k->step_limit());
    Obj cb = a["callback"];
    long long steps = 0;
    while (st.k->time() < t_end) {
      {
        NoGil nogil;
        const auto t0 = std::chrono::steady_clock::now();
        do {
          st.k->step(t_end);
          // With a callback the inner loop ends after one step, so the callback sees every time
          // level; without one, steps run for about `kBatch` before the lock is taken back.
          ++steps;
        } while (cb.is_none() && st.k->time() < t_end && std::chrono::steady_clock::now() - t0 < kBatch);
      }
      // The step just made is already counted, and the flow stays at the time passed to the
      // callback, so a later `advance` carries on from there.
      if (!cb.is_none() && asks_stop(cb(st.k->time()))) break;
      check_signals();
    }
    return integer(steps);
  });
  c.def_property("time", [](Args& a) -> Obj { return floating(phase_reading(a.self()).k->time()); });
  c.def_property("volume_of_first", [](Args& a) -> Obj { return floating(phase_reading(a.self()).k->volume_of_first()); });
  c.def_property("clipped_volume", [](Args& a) -> Obj { return floating(phase_reading(a.self()).k->clipped_volume()); });
  c.def_property("threads", [](Args& a) -> Obj { return integer(phase_reading(a.self()).k->threads()); });
  c.finish();
}

}  // namespace

void add_flows(Module& m) {
  define_compressible(m);
  define_twophase(m);
}

}  // namespace kx::core
