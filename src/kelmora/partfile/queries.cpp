// Questions about a geometry description and its feature records.
#include "partfile.hpp"
#include "kx_messages.hpp"

using namespace kx::py;

namespace kx::partfile::bind {

namespace {
bool kind_in(const Obj& kind, const Obj& table) { return table.contains(kind); }

// Only the kinds are read, so an imported part counts even if its file cannot be opened. Each
// record must have a kind, since it is read without a default.
bool uses_import(const Obj& g) {
  for (const Obj& f : to_vector(features_of(g))) {
    Obj kind = f["kind"];
    if (eq(kind, "cad") || eq(kind, "stl")) return true;
  }
  return false;
}
}  // namespace

// Kinds without a sketch give an empty list, so callers can loop over the result without testing
// the kind first.
Obj sketches_of(const Obj& f) {
  Obj q = get(f, "params");
  if (!q.truthy()) q = dict();
  Obj kind = get(f, "kind");
  // The order matters: the profile comes first and the path second. Both are read without a
  // default.
  if (eq(kind, "sweep")) return list({q["sketch"], q["path"]});
  if (eq(kind, "loft")) {
    Obj s = get(q, "sections");
    // The list is new but its items are the stored records, so a change to an item changes the
    // part.
    return s.truthy() ? builtin("list")(s) : list();
  }
  if (import("kelmora.partfile").attr("SKETCH_KINDS").contains(kind)) return list({q["sketch"]});
  return list();
}

Obj import_args(const Obj& q) {
  Obj out = dict();
  out.set_item("units", get(q, "units", str("auto")));
  Obj scale = get(q, "scale");
  // A scale of None or 0 reads as 1.0, so an import is never shrunk to nothing by an unset field.
  out.set_item("scale", scale.truthy() ? to_float(scale) : 1.0);
  out.set_item("heal", get(q, "heal", true_()).truthy());
  out.set_item("angle", num(q, "angle", 40.0));
  out.set_item("remesh", get(q, "remesh", true_()).truthy());
  return out;
}

bool extruded(const Obj& g, const Obj& dim) {
  if (!(dim == integer(3))) return false;
  Obj ex = get(g, "extrude");
  return ex.truthy() && get(ex, "on").truthy();
}

// Searches by name among the features before upto, which keeps a copy from repeating itself or
// something built after it.
Obj source_of(const Obj& feats, const Obj& f, const Obj& upto) {
  Obj src = get(f["params"], "source", str(""));
  Obj module = import("kelmora.partfile");
  // Only a mirror may stand for the whole body, and None tells the caller so. A pattern with the
  // same source goes on to the name search.
  if (eq(f["kind"], "mirror") && (eq(src, "") || src == module.attr("WHOLE_BODY"))) return none();
  std::vector<Obj> all = to_vector(feats);
  const Py_ssize_t n = prefix(static_cast<Py_ssize_t>(all.size()), upto);
  for (Py_ssize_t j = 0; j < n; ++j) {
    const Obj& h = all[j];
    // The first feature with the name decides. If it is of a kind that cannot be repeated, the
    // call fails and later features of the same name are not tried.
    if (!(get(h, "name") == src)) continue;
    Obj kind = h["kind"];
    if (kind_in(kind, module.attr("NON_SOLID")))
      throw ValueError("'" + text(get(f, "name")) + "' can repeat a shape or a sketch feature, not '" + text(src) +
                       "' (" + text(kind) + ")");
    return h;
  }
  throw ValueError(msg::kRepeatsLaterFeature(text(get(f, "name")), text(src)));
}

void define_queries(Module& m) {
  m.def("sketches_of", "f", [](Args& a) { return sketches_of(a["f"]); },
        "The sketch records a feature is built from (the stored records, not copies).");
  m.def("_import_args", "q", [](Args& a) { return import_args(a["q"]); },
        "The import options of an imported part's parameters: units, scale, heal, angle, remesh.");
  m.def("uses_import", "g", [](Args& a) { return boolean(uses_import(a["g"])); },
        "True when the description has an imported CAD or STL part.");
  m.def("separate_faces", "g", [](Args& a) {
    Obj g = a["g"];
    Obj v = get(g, "separate_faces", str("auto"));
    // None is treated like "auto"; other values are taken by their truth, so an explicit False
    // wins even when the part has an import.
    if (v.is_none() || eq(v, "auto")) return boolean(uses_import(g));
    return boolean(v.truthy());
  }, "Whether meshing gives every unnamed boundary face a set of its own ('auto': with an\n"
     "imported part).");
  m.def("z_up", "g", [](Args& a) {
    Obj g = a["g"];
    Obj up = get(g, "up");
    // Only "y" and "z" settle the matter. Another value is passed over, and the features decide as
    // if the key were absent.
    if (eq(up, "y") || eq(up, "z")) return boolean(eq(up, "z"));
    Obj kinds = a.module().attr("SKETCH_KINDS");
    for (const Obj& f : to_vector(features_of(g)))
      if (kinds.contains(get(f, "kind"))) return true_();
    return false_();
  }, "Whether a 3D part stands on z (True) or on y: the 'up' key, else z when it has sketch\n"
     "features.");
  m.def("extruded", "g, dim", [](Args& a) { return boolean(extruded(a["g"], a["dim"])); },
        "Whether the 2D profile is extruded (only in 3D).");
  m.def("feature_source", "feats, f, upto", [](Args& a) { return source_of(a["feats"], a["f"], a["upto"]); },
        "The earlier feature a pattern or mirror repeats, or None for the whole body.");
}

}  // namespace kx::partfile::bind
