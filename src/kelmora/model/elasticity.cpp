// kelmora.Elasticity: linear elasticity on a Mesh (static, natural frequencies, linear
// buckling, Newmark transient) over the finite-element kernel, and its solution objects.
#include <cmath>
#include <memory>

#include "elastic_state.hpp"
#include "fe_post.hpp"

using namespace kx::py;
namespace fe = kx::fe;

namespace kx::model {
namespace {

ElasticState& state(const Args& a) { return elastic_state(a); }

std::optional<double> opt_float(const Obj& v, const std::string& what) {
  if (v.is_none()) return std::nullopt;
  return finite(v, what);
}

// Nodal rows (n x dim) of a kernel vector.
Obj nodal(const std::vector<double>& v, int dim) {
  return float_array(v, {static_cast<Py_ssize_t>(v.size() / static_cast<size_t>(dim)), dim});
}

// modal(n) or buckling(n): values (frequencies or load factors), shapes, iterations, converged.
Obj modes(const Args& a, bool buckling) {
  ElasticState& st = state(a);
  const int n = static_cast<int>(index(a["n"]));
  if (n < 1) throw ValueError("the number of modes must be at least 1");
  const fe::ModeSolution r = st.bridge.run([&] { return buckling ? st.model->buckling(n) : st.model->modal(n); });
  Obj out = a.module().attr("ModeSolution")();
  Obj values = list(), shapes = list();
  for (double v : r.values) append(values, floating(v));
  for (const auto& s : r.shapes) append(shapes, nodal(s, st.model->dim()));
  out.setattr(buckling ? "load_factors" : "frequencies", values);
  out.setattr("shapes", shapes);
  out.setattr("iterations", r.iterations);
  out.setattr("converged", boolean(r.converged));
  return out;
}

void define_model(Module& m) {
  Class c(m, "Elasticity", {},
          "Structural model on a Mesh (SI units): linear elastic, with elastoplastic, large-deflection\n"
          "and contact runs.\n\n"
          "model is None for a 3D mesh, \"plane_stress\" or \"plane_strain\" for a 2D one; the\n"
          "thickness of a 2D model multiplies stiffness, mass and loads. Set supports and loads,\n"
          "then solve(), modal(n), buckling(n), transient(...), plastic(...), large_deformation(...)\n"
          "or, after add_contact(...), solve_contact(...).");

  c.def("__init__", "self, mesh, E, nu, model=None, thickness=1.0, density=None", [](Args& a) -> Obj {
    auto st = std::make_unique<ElasticState>();
    st->mesh = fe_mesh(a.module(), a["mesh"]);
    const double E = to_float(a["E"]), nu = to_float(a["nu"]), thick = to_float(a["thickness"]);
    const std::string model = a["model"].is_none() ? std::string() : a["model"].as<std::string>();
    std::optional<double> density;
    if (!a["density"].is_none()) density = to_float(a["density"]);
    st->model = st->bridge.run([&] { return std::make_unique<fe::Elasticity>(st->mesh, E, nu, model, thick, density); });
    st->model->set_cancel(st->bridge.cancel());
    Obj self = a.self();
    self.setattr("mesh", a["mesh"]);
    self.setattr("dim", st->model->dim());
    set_state(self, std::move(st));
    return none();
  });

  c.def("solver", "self, method='auto', incompatible_modes=True, direct_mb=None, amg_mb=None", [](Args& a) -> Obj {
    state(a).model->solver(solver_options(a), a["incompatible_modes"].truthy());
    return none();
  }, "Equation solver: \"auto\" (direct when its factor fits direct_mb megabytes), \"direct\" or "
     "\"iterative\" (preconditioned CG within amg_mb); incompatible modes enhance quad4 and hex8.");

  c.def("clamp", "self, name", [](Args& a) -> Obj {
    state(a).model->clamp(set_name(a["name"]));
    return none();
  }, "Fixes every displacement component of the set's nodes at zero.");

  c.def("fix", "self, name, x=None, y=None, z=None", [](Args& a) -> Obj {
    ElasticState& st = state(a);
    const std::string name = set_name(a["name"]);
    auto x = opt_float(a["x"], "x"), y = opt_float(a["y"], "y"), z = opt_float(a["z"], "z");
    if (z && st.model->dim() == 2) throw ValueError("a 2D model has no z displacement to fix on '" + name + "'");
    st.model->fix(name, x, y, z);
    return none();
  }, "Prescribes the given displacement components (m) of the set's nodes; the others stay free.");

  c.def("traction", "self, name, t", [](Args& a) -> Obj {
    ElasticState& st = state(a);
    const std::string name = set_name(a["name"]);
    Obj t = a["t"];
    if (PyCallable_Check(t.get())) {
      PyRef fn = py_ref(t);
      Bridge* bridge = &st.bridge;
      const int dim = st.model->dim();
      st.model->traction(name, [fn, bridge, dim, name](double x, double y, double z) {
        return bridge->call([&] {
          Obj r = Obj::borrow(fn.get())(x, y, z);
          std::vector<Obj> items = to_vector(r);
          if (static_cast<int>(items.size()) < dim)
            throw ValueError("the traction on '" + name + "' must return " + std::to_string(dim) +
                             " or 3 components, not " + std::to_string(items.size()));
          std::array<double, 3> v{0, 0, 0};
          for (int k = 0; k < dim; ++k) v[static_cast<size_t>(k)] = finite(items[static_cast<size_t>(k)], "the traction on '" + name + "'");
          return v;
        });
      });
    } else {
      st.model->traction(name, vector3(t, st.model->dim(), "the traction on '" + name + "'"));
    }
    return none();
  }, "Traction (Pa) on a boundary set: a list of components, or a callable t(x, y, z) giving\n"
     "the components at points of the faces.");

  c.def("point_load", "self, node, force", [](Args& a) -> Obj {
    ElasticState& st = state(a);
    st.model->point_load(index(a["node"]), vector3(a["force"], st.model->dim(), "the point load"));
    return none();
  }, "Force (N) on one node.");

  c.def("body_force", "self, vector", [](Args& a) -> Obj {
    ElasticState& st = state(a);
    st.model->body_force(vector3(a["vector"], st.model->dim(), "the body force"));
    return none();
  }, "Body force (N/m3) on the whole body, replacing an earlier one.");

  c.def("solve", "self", [](Args& a) -> Obj {
    ElasticState& st = state(a);
    const int dim = st.model->dim();
    struct Out {
      fe::StaticSolution r;
      std::vector<double> mag;
      std::vector<std::pair<std::string, std::vector<double>>> reactions;
    };
    Out o = st.bridge.run([&] {
      Out o{st.model->solve(), {}, {}};
      o.mag = o.r.displacement_magnitude();
      for (const auto& [name, ids] : st.mesh->node_sets) o.reactions.emplace_back(name, o.r.reaction(name));
      for (const auto& [name, blocks] : st.mesh->facet_sets) o.reactions.emplace_back(name, o.r.reaction(name));
      return o;
    });
    const Py_ssize_t n = static_cast<Py_ssize_t>(st.mesh->n_nodes());
    Obj out = a.module().attr("StaticSolution")();
    out.setattr("u", nodal(o.r.u, dim));
    out.setattr("displacement_magnitude", float_array(o.mag, {n}));
    out.setattr("von_mises", float_array(o.r.von_mises, {n}));
    out.setattr("stress", float_array(o.r.stress, {n, 6}));
    out.setattr("iterations", o.r.iterations);
    out.setattr("residual", o.r.residual);
    out.setattr("converged", boolean(o.r.converged));
    Obj reactions = dict();
    for (const auto& [name, f] : o.reactions) {
      Obj v = list();
      for (double x : f) append(v, floating(x));
      reactions.set_item(name, v);
    }
    out.setattr("_reactions", reactions);
    return out;
  }, "Linear static solution.");

  c.def("modal", "self, n=6", [](Args& a) { return modes(a, false); },
        "The n lowest natural frequencies (Hz) and their mode shapes; needs a density.");
  c.def("buckling", "self, n=4", [](Args& a) { return modes(a, true); },
        "The n lowest positive buckling load factors of the applied loads and their shapes.");

  c.def("transient", "self, dt, n, density=None, rayleigh=(0.0, 0.0), load=None, monitor=()", [](Args& a) -> Obj {
    ElasticState& st = state(a);
    const int dim = st.model->dim();
    const double dt = to_float(a["dt"]);
    const long long steps = index(a["n"]);
    if (steps < 0 || steps > 100000000) throw ValueError("the number of time steps must lie between 0 and 1e8");
    std::optional<double> density;
    if (!a["density"].is_none()) density = to_float(a["density"]);
    std::vector<Obj> ray = to_vector(a["rayleigh"]);
    if (ray.size() != 2) throw ValueError("rayleigh must be the pair (a, b) of C = a M + b K");
    const double ra = finite(ray[0], "the Rayleigh coefficient a"), rb = finite(ray[1], "the Rayleigh coefficient b");
    if (ra < 0 || rb < 0) throw ValueError("the Rayleigh coefficients must not be negative");
    std::vector<std::pair<std::int64_t, int>> monitor;
    for (const Obj& p : to_vector(a["monitor"])) {
      std::vector<Obj> pair = to_vector(p);
      if (pair.size() != 2) throw ValueError("each monitored point must be a pair (node, component)");
      monitor.emplace_back(index(pair[0]), static_cast<int>(index(pair[1])));
    }
    std::function<double(double)> load;
    if (!a["load"].is_none()) {
      if (!PyCallable_Check(a["load"].get())) throw TypeError("load must be a callable load(t) giving the load factor");
      PyRef fn = py_ref(a["load"]);
      Bridge* bridge = &st.bridge;
      load = [fn, bridge](double t) {
        return bridge->call([&] { return to_float(Obj::borrow(fn.get())(t)); });
      };
    }
    fe::TransientSolution r = st.bridge.run([&] {
      return st.model->transient(dt, static_cast<int>(steps), density, ra, rb, load, monitor);
    });
    Obj out = a.module().attr("TransientSolution")();
    out.setattr("times", float_array(r.times, {static_cast<Py_ssize_t>(r.times.size())}));
    Obj history = dict(), mon = list();
    for (size_t k = 0; k < r.monitor.size(); ++k) {
      Obj key = tuple({integer(r.monitor[k].first), integer(r.monitor[k].second)});
      append(mon, key);
      history.set_item(key, float_array(r.history[k], {static_cast<Py_ssize_t>(r.history[k].size())}));
    }
    out.setattr("monitor", mon);
    out.setattr("history", history);
    out.setattr("u", nodal(r.u, dim));
    out.setattr("v", nodal(r.v, dim));
    return out;
  }, "Newmark time integration from rest over n steps of dt, loads times load(t), damping\n"
     "C = a M + b K; history maps each monitored (node, component) to its displacements.");

  define_nonlinear_runs(c);
  c.finish();
}

std::vector<double> stress_rows(const Obj& self) {
  Array<double> s = as_array<double>(self.attr("stress"));
  if (s.shape.size() != 2 || s.shape[1] != 6) throw ValueError("the solution's stress must have six columns");
  return std::vector<double>(s.data, s.data + s.size());
}

void define_static_solution(Module& m) {
  Class c(m, "StaticSolution", {},
          "Result of Elasticity.solve(): nodal u (m), displacement_magnitude, von_mises and stress\n"
          "(Pa; columns xx, yy, zz, yz, xz, xy), iterations, residual and converged.");
  c.def("stress_component", "self, c", [](Args& a) -> Obj {
    std::vector<double> s = stress_rows(a.self());
    std::vector<double> v = fe::stress_component(s, a["c"].as<std::string>());
    return float_array(v, {static_cast<Py_ssize_t>(v.size())});
  }, "One stress component per node: \"xx\", \"yy\", \"zz\", \"yz\", \"xz\" or \"xy\".");
  c.def("principal_stresses", "self", [](Args& a) -> Obj {
    std::vector<double> s = stress_rows(a.self());
    std::vector<double> v = fe::principal_stresses(s);
    return float_array(v, {static_cast<Py_ssize_t>(v.size() / 3), 3});
  }, "Principal stresses per node, largest first (three columns).");
  c.def("reaction", "self, name", [](Args& a) -> Obj {
    Obj table = a.self().attr("_reactions");
    Obj name = a["name"];
    if (!table.contains(name)) throw ValueError("the mesh has no set named '" + name.str() + "'");
    return builtin("list")(table[name]);
  }, "Total force (N) that the supports of a set exert on the body, one component per axis.");
  c.finish();

  Class modes(m, "ModeSolution", {},
              "Result of Elasticity.modal (frequencies, Hz) or buckling (load_factors): shapes (one\n"
              "nodal array per mode, largest component 1), iterations and converged.");
  modes.finish();
  Class tr(m, "TransientSolution", {},
           "Result of Elasticity.transient: times, history ((node, component) -> displacements),\n"
           "and u and v at the last step.");
  tr.finish();
}

}  // namespace

void define_elasticity(Module& m) {
  define_model(m);
  define_static_solution(m);
  define_nonlinear_solutions(m);
}

}  // namespace kx::model
