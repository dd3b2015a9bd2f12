// The structural model of a run: material, solver settings, supports, loads and gravity of
// the project given to the solver package's elasticity model, with every unusable value
// collected as a problem text.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "runner.hpp"

namespace kx::runner {
namespace {

using namespace kx::py;

// Declared ahead because the pressure callback in structural_model calls it, while its body stands
// at the end of the file.
Obj pressure_traction(const Obj& x, const Obj& y, const Obj& z, const Obj& cent, const Obj& nrm, const Obj& pr);

// A support as the model takes it: its nodes and the value it prescribes in each direction.
struct Held {
  Obj name;
  std::vector<std::int64_t> nodes;  // sorted
  // An empty entry means the direction is not prescribed: left free on the support, or beyond the
  // dimension of the mesh, as z is in 2D. Zero is a real value that holds the nodes still, so the
  // two must not be mixed up.
  std::optional<double> value[3];
};

// The supports of the project on the mesh, in the order the model is given them; values the
// checks refuse are left out.
std::vector<Held> held_by(const Obj& p, const Obj& mesh) {
  std::vector<Held> out;
  const long long dim = mesh.attr("dim").as<long long>();
  const bool modal = equals(p["analysis"], "modal");
  // Texts about unreadable quantities are dropped here, because structural_model reads the same
  // quantities again with the real problems list; keeping them would report each one twice.
  Obj ignored = list();
  for (const Obj& pair : to_vector(p["bcs"].attr("items")())) {
    Obj name = pair[0], bc = pair[1];
    const project::ConditionType* row = condition_of(p["analysis"], bc);
    if (!row || (row->acts != project::Acts::clamp && row->acts != project::Acts::displacement)) continue;
    if (!has_nodes(mesh, name)) continue;
    Held h{name, {}, {}};
    // A null Obj marks a clamp, which has no quantity to read. It differs from Python's None,
    // which inside a displacement's components marks a free direction.
    Obj comps = row->acts == project::Acts::clamp ? Obj()
                                                  : quantity(bc, row->quantities.begin()[0], name, ignored, dim, true);
    // A null comps gives zero in each direction of the mesh. In a modal analysis a prescribed
    // displacement also counts as zero, so two supports asking for 1 and 2 in x do not clash
    // there, just as structural_model fixes both at zero.
    for (long long k = 0; k < dim; ++k) {
      if (comps.is_null()) h.value[k] = 0.0;
      else if (!comps[k].is_none()) h.value[k] = modal ? 0.0 : to_double(comps[k]);
    }
    for (const Obj& n : to_vector(mesh.attr("node_set")(name))) h.nodes.push_back(to_int(n).as<long long>());
    // share_nodes walks two lists in step and misses common nodes unless both are ascending.
    std::sort(h.nodes.begin(), h.nodes.end());
    out.push_back(std::move(h));
  }
  return out;
}

// Merge walk over two ascending lists, linear in their lengths. For {1, 4, 9} and {2, 4}: 1 < 2
// moves i, 4 > 2 moves j, then 4 == 4 gives true. An empty list shares nothing.
bool share_nodes(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
  for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
    if (*i == *j) return true;
    if (*i < *j) ++i;
    else ++j;
  }
  return false;
}

}  // namespace

Obj support_clashes(const Obj& p, const Obj& mesh) {
  Obj out = list();
  std::vector<Held> held = held_by(p, mesh);
  // The window's units, read only to say a clash: the solver process has no window module
  // loaded, and loading it (with Tk) took a small solve 20 ms.
  Obj units;
  const char* axes[] = {"x", "y", "z"};
  // Each pair is visited once with the earlier support as i, so a text names them in the order the
  // model is given them. Three supports give the pairs (0,1), (0,2), (1,2).
  for (size_t j = 1; j < held.size(); ++j)
    for (size_t i = 0; i < j; ++i) {
      bool shared = false, asked = false;
      for (int k = 0; k < 3; ++k) {
        const auto &a = held[i].value[k], &b = held[j].value[k];
        // Only a direction prescribed by both with different values can clash. The comparison is
        // exact, with no tolerance.
        if (!a || !b || *a == *b) continue;
        // The node lists are compared at most once per pair, and only after some value differs, so
        // supports that agree cost no walk over their nodes.
        if (!asked) shared = share_nodes(held[i].nodes, held[j].nodes), asked = true;
        // Sharing nodes does not depend on the direction, so the remaining axes cannot clash
        // either.
        if (!shared) break;
        if (units.is_null()) units = import("kelmora.gui.widgets").attr("units")();
        append(out, gui::tr("'{first}' and '{second}' prescribe different displacements in {axis} at the nodes they "
                            "share ({a} and {b}): give them the same value, or leave {axis} free on one of them.",
                            "first"_a = held[i].name, "second"_a = held[j].name, "axis"_a = axes[k],
                            "a"_a = units.attr("fmt")(*a, "displacement"), "b"_a = units.attr("fmt")(*b, "displacement")));
      }
    }
  return out;
}

// Builds the model and returns it with the names of the boundaries that hold it. Texts are
// appended to the caller's problems list in place, and a model can come back even when some were
// added, so the return value alone does not show that the project is usable.
Obj structural_model(const Obj& p, const Obj& mesh, const Obj& problems) {
  Obj material = p["material"];
  long long dim = mesh.attr("dim").as<long long>();
  bool two = dim == 2;
  Obj model = two ? get(p, "model2d", str("plane_stress")) : none();
  double thickness = two ? to_double(get(p, "thickness", floating(1.0))) : 1.0;
  Obj density = get(material, "density");
  // A missing or blank density reaches the model as None instead of failing the conversion.
  // Whether one is needed is asked further down, when gravity is on.
  Obj rho_model = (density.is_none() || equals(density, "")) ? none() : floating(to_double(density));
  Obj s = solver_class("Elasticity")(mesh, to_double(material["E"]), to_double(material["nu"]), "model"_a = model,
                                "thickness"_a = thickness, "density"_a = rho_model);
  Obj solver = p["solver"];
  Obj memory = import("kelmora.memory");
  s.attr("solver")("method"_a = setting(solver, "method"),
                   "incompatible_modes"_a = flag_or(solver, "incompatible_modes", true),
                   "direct_mb"_a = memory.attr("direct_budget_mb")(), "amg_mb"_a = memory.attr("amg_budget_mb")());

  // Supports that disagree where they meet are refused in the checks' words; the model, which
  // refuses them too, is given the first of them only.
  Obj clashes = support_clashes(p, mesh);
  for (const Obj& text : to_vector(clashes)) append(problems, text);
  Obj supports = list();
  Obj bcs = p["bcs"];
  const bool modal = equals(p["analysis"], "modal");
  auto acts_on_nothing = [&](const Obj& name) {
    append(problems, format(gui::tr("'{name}' has no length or area in this mesh, so its condition would act on nothing"),
                            "name"_a = name));
  };
  for (const Obj& pair : to_vector(bcs.attr("items")())) {
    Obj name = pair[0], bc = pair[1];
    const project::ConditionType* row = condition_of(p["analysis"], bc);
    bool facet = is_facet_set(mesh, name);
    if (!row) continue;  // free, or a type of another analysis, which the checks refuse
    const bool support = row->acts == project::Acts::clamp || row->acts == project::Acts::displacement;
    // A modal analysis applies no loads.
    if (modal && !support) continue;
    if (support && !has_nodes(mesh, name)) {
      acts_on_nothing(name);
      continue;
    }
    // Tested before the extent, so that a point or an edge gets the text saying a face is needed,
    // not the one about having no length or area.
    if (row->face_only && !facet) {
      append(problems, format(gui::tr("'{name}' is an edge or a point: tractions and pressures need a face"),
                              "name"_a = name));
      continue;
    }
    if (row->face_only && !has_extent(mesh, name)) {
      acts_on_nothing(name);
      continue;
    }
    switch (row->acts) {
      case project::Acts::clamp:
        try {
          s.attr("clamp")(name);
        } catch (const error_already_set&) {
          // A ValueError is swallowed only if clashes were already reported, since the model is
          // then expected to refuse the later support. Any other error, or a ValueError without
          // clashes, goes on to the caller. The break leaves the switch, so a refused support is
          // not added to supports.
          if (!clashes.truthy() || !clear_error_if(PyExc_ValueError)) throw;
          break;
        }
        append(supports, name);
        break;
      case project::Acts::displacement: {
        Obj comps = quantity(bc, row->quantities.begin()[0], name, problems, dim, true);
        Obj kw = dict();
        const char* letters[] = {"x", "y", "z"};
        for (long long i = 0; i < dim; ++i) {
          Obj v = comps[i];
          if (v.is_none()) continue;
          // A modal analysis needs to know only which directions are held, so the prescribed
          // amount is replaced by zero. Free components get no keyword at all.
          kw.set_item(letters[i], modal ? floating(0.0) : v);
        }
        try {
          s.attr("fix")(name, starstar(kw));
        } catch (const error_already_set&) {
          if (!clashes.truthy() || !clear_error_if(PyExc_ValueError)) throw;
          break;
        }
        // A displacement with every component free holds nothing, so it does not count towards the
        // check for at least one support.
        if (kw.len() > 0) append(supports, name);
        break;
      }
      case project::Acts::force: {
        Obj f = quantity(bc, row->quantities.begin()[0], name, problems, dim);
        if (facet) {
          // The total force becomes a uniform traction. In 2D the measure is a length, so the
          // thickness turns it into an area: 1000 over a length of 0.5 with thickness 0.01 gives
          // 1000 / 0.005 = 200000.
          double area = has_extent(mesh, name) ? boundary_measure(mesh, name) * (two ? thickness : 1.0) : 0.0;
          // Written as a negated comparison so that a NaN area is refused along with zero, before
          // the division below.
          if (!(area > 0.0)) {
            append(problems, format(gui::tr("Force on '{name}': the boundary has no length or area to spread the force "
                                            "over"),
                                    "name"_a = name));
            break;
          }
          Obj t = list();
          for (long long i = 0; i < dim; ++i) append(t, floating(to_double(f[i]) / area));
          s.attr("traction")(name, t);
        } else {
          std::vector<Obj> nodes = to_vector(mesh.attr("node_set")(name));
          if (nodes.empty()) {
            append(problems, format(gui::tr("Force on '{name}': the boundary has no nodes to carry the force"),
                                    "name"_a = name));
            break;
          }
          // Without facets the force is split equally among the nodes, whatever their spacing: 300
          // on three nodes puts 100 on each, and the total is kept.
          Obj share = list();
          for (long long i = 0; i < dim; ++i)
            append(share, floating(to_double(f[i]) / static_cast<double>(nodes.size())));
          for (const Obj& node : nodes) s.attr("point_load")(to_int(node), share);
        }
        break;
      }
      case project::Acts::traction:
        s.attr("traction")(name, quantity(bc, row->quantities.begin()[0], name, problems, dim));
        break;
      case project::Acts::pressure: {
        Obj pr = quantity(bc, row->quantities.begin()[0], name, problems, dim);
        // With no pressure value the condition is skipped here; otherwise the callback would fail
        // on None when the model calls it.
        if (pr.is_none()) break;
        Obj geo = facet_geometry(mesh, name);
        std::vector<Obj> parts = to_vector(geo);
        if (parts.size() != 3) throw ValueError("facet_geometry must give centroids, normals and measures");
        Obj cent = parts[0], nrm = parts[1];
        // The traction at a point (x, y, z) that the model asks for.
        Obj callback = gui::callable(
            [cent, nrm, pr](const std::vector<Obj>& xyz) -> Obj {
              if (xyz.size() != 3) throw TypeError("a pressure traction takes the point's x, y and z");
              return pressure_traction(xyz[0], xyz[1], xyz[2], cent, nrm, pr);
            },
            "pressure_traction");
        s.attr("traction")(name, callback);
        break;
      }
      default:
        break;
    }
  }

  Obj body = p["body"];
  if (flag(body, "gravity_on") && !modal) {
    // The density is read again with the problems list, so a missing one is reported only when
    // gravity needs it.
    Obj rho = num(get(material, "density"), str(N_("Density (needed for gravity)")), problems, true);
    Obj gravity = import("kelmora.gui.project").attr("gravity")(p);
    std::vector<double> g;
    for (const Obj& v : to_vector(gravity)) {
      // Only as many components as the mesh has dimensions are kept: (0, -9.81, 0) becomes (0,
      // -9.81) in 2D.
      if (static_cast<long long>(g.size()) == dim) break;
      g.push_back(to_double(v));
    }
    // The body force is density times gravity, per unit volume: 7850 and -9.81 give -77008.5. A
    // zero density would add nothing, so no force is set.
    if (!rho.is_none() && to_double(rho) != 0.0) {
      Obj force = list();
      for (double gi : g) append(force, floating(to_double(rho) * gi));
      s.attr("body_force")(force);
    }
  }
  if (supports.len() == 0)
    append(problems, gui::tr("Add at least one support (fixed or prescribed displacement); otherwise the body is free to "
                        "move and the solution is undefined"));
  return tuple({s, supports});
}

namespace {

// Finds the facet whose centroid is nearest to the point by scanning them all, and uses its
// normal. cent and nrm need three columns and the same row order. A pressure of 2 on a normal of
// (0, 0, 1) gives (0, 0, -2), so positive pressure pushes against the normal.
Obj pressure_traction(const Obj& x, const Obj& y, const Obj& z, const Obj& cent, const Obj& nrm, const Obj& pr) {
  double q[3] = {to_float(x), to_float(y), to_float(z)};
  Array<double> c = as_array<double>(cent);
  Array<double> n = as_array<double>(nrm);
  Py_ssize_t best = 0;
  double best_d = INFINITY;
  for (Py_ssize_t i = 0; i < c.rows(); ++i) {
    double d = 0;
    for (int j = 0; j < 3; ++j) d += (q[j] - c.data[i * 3 + j]) * (q[j] - c.data[i * 3 + j]);
    // Squared distances are enough to rank the facets, so no root is taken. The strict comparison
    // keeps the first facet on a tie.
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  double p = to_float(pr);
  return list({floating(-p * n.data[best * 3]), floating(-p * n.data[best * 3 + 1]),
               floating(-p * n.data[best * 3 + 2])});
}

}  // namespace

void define_structural(Module& m) {
  m.def(
      "_structural_model", "p, mesh, problems",
      [](Args& a) { return structural_model(a["p"], a["mesh"], a["problems"]); },
      "(Elasticity model, supported boundary names) of a structural project; unusable values are\n"
      "appended to problems.");
  // Registered on its own so that clashes can be asked for without building a model;
  // structural_model calls the same function, so both give the same texts.
  m.def(
      "support_clashes", "p, mesh",
      [](Args& a) { return support_clashes(a["p"], a["mesh"]); },
      "The problems of supports that prescribe different displacements in one direction at nodes\n"
      "they share (a clamp prescribes zero in every direction), each naming both and the\n"
      "direction, in the order the model is given them: the solve refuses them. Where such\n"
      "supports agree, the shared directions belong to the one given first, value and reaction.");
  m.def(
      "_pressure_traction", "x, y, z, cent, nrm, pr",
      [](Args& a) { return pressure_traction(a["x"], a["y"], a["z"], a["cent"], a["nrm"], a["pr"]); },
      "Traction of a pressure at a point: minus the pressure times the normal of the nearest facet.");
}

}  // namespace kx::runner
