// Parts made by one extrusion less cuts right through it along the same axis: recognising
// them (the sweep plan) and building them as one layered extrusion for a swept mesh.
#include <cmath>

#include "partfile.hpp"

using namespace kx::py;

namespace kx::partfile::bind {

namespace {

// Where the plane of a sketch lies along the direction d.
double plane_position(const Obj& sk, const V3& d) {
  // The position is signed and measured along d, so two planes can only be compared when both are
  // taken with the same d.
  return dot(d, vec3(sketch_module().attr("frame")(sk)[0]));
}

// Absent or None params become an empty dict, so optional lookups fall back to their defaults.
Obj params_of(const Obj& f) {
  Obj q = get(f, "params");
  return q.is_none() ? dict() : q;
}

bool drafted(const Obj& q) { return num0(q, "draft") != 0.0; }

// The guarded part of the plan: the cuts must be extrusions right through the base along
// its axis. nullopt refuses.
bool cuts_pass(const Obj& base, const std::vector<Obj>& cuts) {
  // The base fills lo to hi along its own normal n: a sketch plane at 2 with a span of 0 to 3
  // gives 2 to 5. The tolerance scales with the depth, here 3e-6, and the 1e-9 floor keeps it
  // above zero for a base of no depth.
  Obj q = params_of(base);
  const V3 n = sketch_normal(q["sketch"]);
  auto [a, b] = extrude_span(q, 0.0);
  const double p = plane_position(q["sketch"], n);
  const double lo = p + a, hi = p + b;
  const double tol = 1e-6 * std::max(std::fabs(b - a), 1e-9);
  for (const Obj& f : cuts) {
    Obj c = params_of(f);
    if (!eq(get(f, "kind"), "extrude") || !f.contains(str("op")) || !eq(f["op"], "cut") || drafted(c)) return false;
    // The normals must be parallel, but may point opposite ways: d is then close to -1 and turns
    // the cut's own span round below.
    const V3 nc = sketch_normal(c["sketch"]);
    const double d = dot(nc, n);
    if (std::fabs(std::fabs(d) - 1) > 1e-9) return false;
    // A through cut has no span to compare, so the matching axis is enough. This must stay after
    // the axis check.
    if (eq(get(c, "mode", str("blind")), "through")) continue;
    auto [ca, cb] = extrude_span(c, 0.0);
    const double at = plane_position(c["sketch"], n);
    // Both ends are expressed along n. With the base from 2 to 5, a cut sketched at 5 and facing
    // back (d = -1) with a span of 0 to 3 runs from 5 to 2 and passes; a span of 0 to 2 stops at 3
    // and is refused.
    const double e1 = at + d * ca, e2 = at + d * cb;
    if (std::min(e1, e2) > lo + tol || std::max(e1, e2) < hi - tol) return false;
  }
  return true;
}

}  // namespace

// Every refusal is None rather than an error, so a caller can ask this of any description. The
// cheap tests on dimension and settings come before the features are read.
Obj sweep_plan(const Obj& g, const Obj& dim) {
  if (!(dim == integer(3)) || extruded(g, dim)) return none();
  if (tunnel_module().attr("settings")(g)["on"].truthy()) return none();
  Obj refs = import("kelmora.partfile").attr("REF_KINDS");
  std::vector<Obj> solid;
  // Reference features make no solid and are left out. The rest keep their order, as the first one
  // becomes the base and all later ones must be cuts.
  for (const Obj& f : to_vector(get(g, "features", list())))
    if (!refs.contains(get(f, "kind"))) solid.push_back(f);
  if (solid.empty()) return none();
  Obj base = solid[0];
  std::vector<Obj> cuts(solid.begin() + 1, solid.end());
  Obj q = params_of(base);
  // A base without an op counts as "add", whereas cuts_pass wants a cut to name its op.
  if (!eq(get(base, "kind"), "extrude") || !eq(get(base, "op", str("add")), "add") ||
      eq(get(q, "mode", str("blind")), "through"))
    return none();
  if (drafted(q)) return none();
  // Malformed parameters, such as a missing sketch, mean "no plan". The same three kinds are
  // caught both as Python errors and as their C++ counterparts; anything else carries on to the
  // caller.
  Obj guarded = tuple({builtin("KeyError"), builtin("ValueError"), builtin("TypeError")});
  try {
    if (!cuts_pass(base, cuts)) return none();
  } catch (const error_already_set&) {
    if (clear_error_if(guarded)) return none();
    throw;
  } catch (const KeyError&) {
    return none();
  } catch (const ValueError&) {
    return none();
  } catch (const TypeError&) {
    return none();
  }
  return tuple({base, list(cuts)});
}

double extrusion_depth(const Obj& f) {
  auto [a, b] = extrude_span(f["params"], 0.0);
  return b - a;
}

// Expects a base and cuts that sweep_plan has accepted and does not test them again. The cutting
// is done on the flat profiles, so a single extrusion at the end gives the whole part its layers.
Obj swept_part(const Obj& geo, const Obj& base, const Obj& cuts, const Obj& layers) {
  Obj sk = sketch_module();
  Obj q = base["params"];
  const V3 n = sketch_normal(q["sketch"]);
  auto [a, b] = extrude_span(q, 0.0);
  Obj prof = sk.attr("profile")(geo, q["sketch"]);
  // The base profile is drawn on its sketch plane and moved to where the span begins.
  if (a != 0) geo.attr("translate")(prof, list3(n * a));
  const double start = plane_position(q["sketch"], n) + a;
  for (const Obj& f : to_vector(cuts)) {
    Obj c = f["params"];
    Obj tool = sk.attr("profile")(geo, c["sketch"]);
    // Each cut profile slides along n onto the start plane, keeping its place within the plane.
    // With start at 2 and the cut sketched at 5 it moves by -3.
    const double at = plane_position(c["sketch"], n);
    if (std::fabs(start - at) > 0) geo.attr("translate")(tool, list3(n * (start - at)));
    prof = geo.attr("cut")(prof, tool);
  }
  return geo.attr("extrude")(prof, list3(n * (b - a)), "layers"_a = builtin("int")(layers));
}

void define_swept(Module& m) {
  m.def("sweep_plan", "g, dim", [](Args& a) { return sweep_plan(a["g"], a["dim"]); },
        "(base extrusion, cut extrusions) when the 3D part is one extrusion less cuts right\n"
        "through it along the same axis, else None.");
  m.def("single_extrusion", "g, dim", [](Args& a) {
    Obj plan = sweep_plan(a["g"], a["dim"]);
    return plan.is_none() ? plan : plan[0];
  }, "The extrusion a sweepable part is made from, or None.");
  m.def("extrusion_depth", "f", [](Args& a) { return floating(extrusion_depth(a["f"])); },
        "The depth of an extrusion feature, metres.");
  m.def("_swept_part", "geo, base, cuts, layers", [](Args& a) {
    return swept_part(a["geo"], a["base"], a["cuts"], a["layers"]);
  }, "The part of a sweep plan as one layered extrusion: the base profile less the cut\n"
     "profiles brought onto its plane.");
}

}  // namespace kx::partfile::bind
