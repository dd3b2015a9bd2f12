// Which choices make sense for a project: condition families, element types, methods.
#include <cmath>

#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

// The entries of items that pass keep, in order (a new list).
template <class F>
Obj filtered(const Obj& items, F keep) {
  Obj out = list();
  for (const Obj& e : to_vector(items))
    if (keep(e)) append(out, e);
  return out;
}

}  // namespace

// Static, buckling and transient analyses share the "structural" table of conditions; a kind not
// named here, such as "cfd", passes through as its own family.
Obj bc_family(const Obj& analysis) {
  if (equals(analysis, "static") || equals(analysis, "buckling") || equals(analysis, "transient"))
    return str("structural");
  if (equals(analysis, "modal")) return str("modal");
  return analysis;
}

Obj default_bc(const Obj& mod, const Obj& analysis) {
  Obj family = bc_family(analysis);
  Obj types = mod.attr("BC_TYPES")[family];
  // Outside "cfd" the default is the first entry that iterating the family's table yields, so the
  // table's order decides it.
  Obj key = equals(family, "cfd") ? str("wall") : builtin("next")(builtin("iter")(types));
  Obj bc = dict();
  bc.set_item("type", key);
  return bc;
}

Obj element_choices(const Obj& mod, const Obj& analysis, const Obj& dim, const Obj& source, const Obj& method) {
  Obj all = mod.attr("ELEMENTS")[tuple({dim, element_family(analysis)})];
  auto no_prism = [](const Obj& e) { return !equals(e, "prism6"); };
  // A source other than "build" ignores the method; prism6 is offered only for a swept mesh.
  if (!equals(source, "build")) return filtered(all, no_prism);
  if (equals(method, "swept"))
    return filtered(all, [](const Obj& e) { return equals(e, "hex8") || equals(e, "prism6"); });
  bool plane = dim == integer(2);
  if (equals(method, "mapped")) {
    if (plane) return filtered(all, no_prism);
    return filtered(all, [](const Obj& e) { return equals(e, "hex8"); });
  }
  Obj out = filtered(all, no_prism);
  // The insertion goes into the new list from filtered, so the shared ELEMENTS table stays
  // unchanged.
  if (equals(analysis, "cfd") && plane) out.attr("insert")(0, "quad_dominant");
  return out;
}

Obj method_choices(const Obj& p) {
  Obj g = p["geometry"];
  if (!equals(g["source"], "build")) return list();
  bool solid = p["dim"] == integer(3);
  Obj extrude = get(g, "extrude");
  bool extruded = is_dict(extrude) && flag(extrude, "on");
  if (solid && extruded) {
    Obj layers = get(extrude, "layers");
    // An absent, None or zero layer count is taken as 0, so the conversion below has a number to
    // read.
    if (layers.is_null() || !layers.truthy()) layers = integer(0);
    // The count is cut towards zero: 1.9 layers leave "swept" as the sole choice, while 0.5 counts
    // as none and offers free, mapped and swept.
    if (std::trunc(to_float(layers)) > 0) return list({str("swept")});
  }
  Obj out = list({str("free"), str("mapped")});
  if (solid && extruded) append(out, "swept");
  return out;
}

}  // namespace kx::project
