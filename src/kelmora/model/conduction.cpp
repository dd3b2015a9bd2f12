// kelmora.Conduction: steady heat conduction on a Mesh over the finite-element kernel.
#include <memory>

#include "fe_bridge.hpp"
#include "fe_conduction.hpp"

using namespace kx::py;
namespace fe = kx::fe;

namespace kx::model {
namespace {

// Members are destroyed in reverse order, so the model goes first, while the bridge whose cancel()
// value it was given still exists.
struct ConductionState {
  Bridge bridge;
  fe::MeshPtr mesh;
  std::unique_ptr<fe::Conduction> model;
};

// For calls that need an idle model: it throws RuntimeError during a run, also when one of the
// run's own callbacks makes the call. It only checks and does not mark the model busy.
ConductionState& state(const Args& a) {
  ConductionState& st = get_state<ConductionState>(a.self());
  st.bridge.check_idle();
  return st;
}

// A call that changes the model holds it while it reads its arguments (see ElasticChange).
struct Change {
  // The state must be declared before the hold, because members are initialised in this order and
  // the hold takes its guard from the state.
  ConductionState& st;
  BusyGuard::Scope hold;
  // The hold throws if the model is already busy, so a Change that exists has the model to itself.
  explicit Change(const Args& a) : st(get_state<ConductionState>(a.self())), hold(st.bridge.guard()) {}
  // In Change(a)->fix(...) the temporary is made before the arguments are read and lives to the
  // end of the statement. Python code run by converting an argument therefore meets the busy error
  // if it tries to change the same model, and the mark is cleared even when a conversion throws.
  fe::Conduction* operator->() { return st.model.get(); }
};

}  // namespace

void define_conduction(Module& m) {
  Class c(m, "Conduction", {},
          "Steady heat conduction on a Mesh (SI units, degrees Celsius); a 2D model is per metre\n"
          "of depth. mesh: a Mesh of the cell types Elasticity takes; k: thermal conductivity\n"
          "(W/(m K)). Set fixed temperatures, heat fluxes, convection and a source, then solve().\n\n"
          "Defaults: solver(\"auto\") without memory budgets; conjugate gradients stop at a\n"
          "relative residual of 1e-10 or after twice the number of unknowns (200 to 100000)\n"
          "iterations. solve() releases the interpreter lock; Ctrl+C stops it (seen between\n"
          "iterations and every 0.2 s while the matrix is factorised), a stop test that answers true (the member stop) ends it with Stopped, and a solve that does\n"
          "not converge returns converged False and writes a ConvergenceWarning. Another thread\n"
          "that calls the model during a solve gets RuntimeError (\"the model is busy ...\").\n\n"
          "Attributes: mesh (the Mesh given), dim (2 or 3), stop (the stop test, below).");

  c.def("__init__", "self, mesh, k", [](Args& a) -> Obj {
    // A new object has no state yet, so there is nothing to check. Calling __init__ again replaces
    // the state, which must not happen while a run is using it.
    if (!a.self().attr_or("_kx_state", Obj()).is_null()) state(a);  // not while it runs
    // The new state is completed on the side: if the mesh or the conductivity is refused, an
    // earlier state and its attributes stay as they were.
    auto st = std::make_unique<ConductionState>();
    st->mesh = fe_mesh(a.module(), a["mesh"]);
    // Converted before the run, so the lambda below works on C++ values only.
    const double k = to_float(a["k"]);
    st->model = st->bridge.run([&] { return std::make_unique<fe::Conduction>(st->mesh, k); });
    // Later only the pointer to the state is handed over, so the bridge stays at the address it
    // has here.
    st->model->set_cancel(st->bridge.cancel());
    Obj self = a.self();
    self.setattr("mesh", a["mesh"]);
    self.setattr("dim", st->mesh->dim);
    set_state(self, std::move(st));
    return none();
  });

  c.def("solver", "self, method='auto', direct_mb=None, amg_mb=None", [](Args& a) -> Obj {
    // The options are read while the hold is in place, as in the calls below.
    Change(a)->solver(solver_options(a));
    return none();
  }, "Chooses the equation solver: method \"auto\" (the default: direct when the factor fits\n"
     "direct_mb), \"direct\" or \"iterative\" (preconditioned CG within amg_mb); the budgets in\n"
     "MB, None for none. Returns None; ValueError for an unknown method or a budget not above\n"
     "zero.");

  c.def("fix", "self, name, t", [](Args& a) -> Obj {
    Change(a)->fix(set_name(a["name"]), finite(a["t"], "the temperature"));
    return none();
  }, "Fixes the temperature t (degrees C) of the nodes of the set `name` (boundary, edge or\n"
     "point set). Returns None; ValueError for an unknown set or a value that is not finite.");

  c.def("heat_flux", "self, name, q", [](Args& a) -> Obj {
    Change(a)->heat_flux(set_name(a["name"]), finite(a["q"], "the heat flux"));
    return none();
  }, "Heat flux q (W/m2) into the body through the boundary set `name`. Returns None;\n"
     "ValueError for an unknown set or a value that is not finite.");

  c.def("convection", "self, name, h, t_inf", [](Args& a) -> Obj {
    // Each value carries its own label, so an error tells which of the two numbers is not finite.
    Change(a)->convection(set_name(a["name"]), finite(a["h"], "the film coefficient"),
                               finite(a["t_inf"], "the ambient temperature"));
    return none();
  }, "Convection from the boundary set `name` to an ambient temperature t_inf (degrees C) with\n"
     "the film coefficient h (W/(m2 K)). Returns None; ValueError for an unknown set or values\n"
     "that are not finite.");

  c.def("source", "self, q", [](Args& a) -> Obj {
    Change(a)->source(finite(a["q"], "the heat source"));
    return none();
  }, "Uniform heat source q (W/m3) in the whole body, replacing an earlier one. Returns None.");

  c.def("solve", "self", [](Args& a) -> Obj {
    ConductionState& st = state(a);
    // Everything the run computes is gathered in plain C++ values; the Python objects are made
    // from them after the run has returned.
    struct Out {
      fe::ConductionSolution r;
      std::vector<std::pair<std::string, double>> heat;
    };
    Out o = st.bridge.run([&] {
      Out o{st.model->solve(), {}};
      // The heat of every node set and facet set is worked out now, so that heat_in on the
      // solution is a lookup and needs neither the model nor the mesh.
      for (const auto& [name, ids] : st.mesh->node_sets) o.heat.emplace_back(name, o.r.heat_in(name));
      for (const auto& [name, blocks] : st.mesh->facet_sets) o.heat.emplace_back(name, o.r.heat_in(name));
      return o;
    });
    // The class is looked up at call time, so it does not matter that it is registered further
    // down.
    Obj out = a.module().attr("ConductionSolution")();
    out.setattr("t", float_array(o.r.t, {static_cast<Py_ssize_t>(o.r.t.size())}));
    out.setattr("iterations", o.r.iterations);
    out.setattr("residual", o.r.residual);
    out.setattr("converged", boolean(o.r.converged));
    Obj heat = dict();
    // If a name is both a node set and a facet set, it comes up twice; both values come from the
    // same heat_in(name) call, and the later one stands.
    for (const auto& [name, q] : o.heat) heat.set_item(name, floating(q));
    out.setattr("_heat_in", heat);
    // The warning comes after all attributes are set, so normally the caller still gets a full
    // solution. Where such warnings are made errors, the call raises instead and returns none.
    if (!o.r.converged)
      warn_linear_solve(a.module(), "Conduction.solve", o.r.iterations, o.r.residual);
    return out;
  }, "The steady temperatures: a ConductionSolution. ValueError when no temperature is fixed\n"
     "(and no convection given) or an input cannot be used; Stopped when the stop test answers\n"
     "true; the exception of Ctrl+C as raised.");

  // Reading the stop test skips the idle check, so it can be read during a solve. Setting it goes
  // through state() and is refused then.
  c.def_property("stop", [](Args& a) -> Obj { return get_state<ConductionState>(a.self()).bridge.stop(); },
                 [](Args& a) -> Obj {
                   state(a).bridge.set_stop(a["value"]);
                   return none();
                 },
                 "The stop test of solve(): None (the default) or a callable of no arguments, asked\n"
                 "between iterations (at least every 0.2 s while the matrix is factorised); when it\n"
                 "answers true the solve ends with Stopped. TypeError for anything else.");
  refuse_copies(c, "make another Conduction on the same mesh (the solutions pickle)");
  c.finish();

  // This class defines no __init__: solve() creates an empty instance and sets its attributes, so
  // an instance made in another way lacks them.
  Class sol(m, "ConductionSolution", {},
            "Result of Conduction.solve(): nodal temperatures t (degrees C), iterations (CG\n"
            "iterations, 0 for a direct solve), residual (relative residual of the linear solve)\n"
            "and converged (False when CG stopped at its iteration limit).");
  sol.def("heat_in", "self, name", [](Args& a) -> Obj {
    Obj table = a.self().attr("_heat_in");
    Obj name = a["name"];
    // The table has an entry for each set of the mesh, insulated ones included, so a missing key
    // means that the mesh has no such set. The test turns what would be a KeyError into a
    // ValueError that gives the name.
    if (!table.contains(name)) throw ValueError("the mesh has no set named '" + name.str() + "'");
    return table[name];
  }, "Heat (W; W per metre of depth in 2D) flowing into the body through the set `name`:\n"
     "through its fixed temperature and its heat flux and convection conditions (0 for an\n"
     "insulated set). ValueError for an unknown set.");
  sol.finish();
}

}  // namespace kx::model
