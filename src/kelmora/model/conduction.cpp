// kelmora.Conduction: steady heat conduction on a Mesh over the finite-element kernel.
#include <memory>

#include "fe_bridge.hpp"
#include "fe_conduction.hpp"

using namespace kx::py;
namespace fe = kx::fe;

namespace kx::model {
namespace {

struct ConductionState {
  Bridge bridge;
  fe::MeshPtr mesh;
  std::unique_ptr<fe::Conduction> model;
};

ConductionState& state(const Args& a) {
  ConductionState& st = get_state<ConductionState>(a.self());
  st.bridge.check_idle();
  return st;
}

}  // namespace

void define_conduction(Module& m) {
  Class c(m, "Conduction", {},
          "Steady heat conduction on a Mesh (SI units, degrees Celsius); a 2D model is per metre\n"
          "of depth. Set fixed temperatures, heat fluxes, convection and a source, then solve().");

  c.def("__init__", "self, mesh, k", [](Args& a) -> Obj {
    auto st = std::make_unique<ConductionState>();
    st->mesh = fe_mesh(a.module(), a["mesh"]);
    const double k = to_float(a["k"]);
    st->model = st->bridge.run([&] { return std::make_unique<fe::Conduction>(st->mesh, k); });
    st->model->set_cancel(st->bridge.cancel());
    Obj self = a.self();
    self.setattr("mesh", a["mesh"]);
    self.setattr("dim", st->mesh->dim);
    set_state(self, std::move(st));
    return none();
  });

  c.def("solver", "self, method='auto', direct_mb=None, amg_mb=None", [](Args& a) -> Obj {
    state(a).model->solver(solver_options(a));
    return none();
  }, "Equation solver: \"auto\", \"direct\" or \"iterative\", within the memory budgets (MB).");

  c.def("fix", "self, name, t", [](Args& a) -> Obj {
    state(a).model->fix(set_name(a["name"]), finite(a["t"], "the temperature"));
    return none();
  }, "Fixed temperature (degrees C) on a boundary, edge or point set.");

  c.def("heat_flux", "self, name, q", [](Args& a) -> Obj {
    state(a).model->heat_flux(set_name(a["name"]), finite(a["q"], "the heat flux"));
    return none();
  }, "Heat flux (W/m2) into the body through a boundary set.");

  c.def("convection", "self, name, h, t_inf", [](Args& a) -> Obj {
    state(a).model->convection(set_name(a["name"]), finite(a["h"], "the film coefficient"),
                               finite(a["t_inf"], "the ambient temperature"));
    return none();
  }, "Convection to an ambient temperature t_inf (degrees C) with film coefficient h (W/(m2 K)).");

  c.def("source", "self, q", [](Args& a) -> Obj {
    state(a).model->source(finite(a["q"], "the heat source"));
    return none();
  }, "Uniform heat source (W/m3), replacing an earlier one.");

  c.def("solve", "self", [](Args& a) -> Obj {
    ConductionState& st = state(a);
    struct Out {
      fe::ConductionSolution r;
      std::vector<std::pair<std::string, double>> heat;
    };
    Out o = st.bridge.run([&] {
      Out o{st.model->solve(), {}};
      for (const auto& [name, ids] : st.mesh->node_sets) o.heat.emplace_back(name, o.r.heat_in(name));
      for (const auto& [name, blocks] : st.mesh->facet_sets) o.heat.emplace_back(name, o.r.heat_in(name));
      return o;
    });
    Obj out = a.module().attr("ConductionSolution")();
    out.setattr("t", float_array(o.r.t, {static_cast<Py_ssize_t>(o.r.t.size())}));
    out.setattr("iterations", o.r.iterations);
    out.setattr("residual", o.r.residual);
    out.setattr("converged", boolean(o.r.converged));
    Obj heat = dict();
    for (const auto& [name, q] : o.heat) heat.set_item(name, floating(q));
    out.setattr("_heat_in", heat);
    return out;
  }, "Steady temperatures.");
  c.finish();

  Class sol(m, "ConductionSolution", {},
            "Result of Conduction.solve(): nodal temperatures t (degrees C), iterations, residual\n"
            "and converged.");
  sol.def("heat_in", "self, name", [](Args& a) -> Obj {
    Obj table = a.self().attr("_heat_in");
    Obj name = a["name"];
    if (!table.contains(name)) throw ValueError("the mesh has no set named '" + name.str() + "'");
    return table[name];
  }, "Heat (W; W per metre of depth in 2D) flowing into the body through the fixed\n"
     "temperatures of a set.");
  sol.finish();
}

}  // namespace kx::model
