// The project's geometry and boundaries named by face number: which names the geometry
// defines before meshing, which are put on the finished mesh, swept layers, and renaming
// the faces of an existing mesh without meshing again.
#include "runner.hpp"

namespace kx::runner {
namespace {

using namespace kx::py;

// A missing, None or empty entry gives an empty list, so callers can loop without a test.
Obj names_of(const Obj& g) {
  Obj names = get(g, "names");
  return names.truthy() ? names : list();
}

bool by_faces(const Obj& entry) { return equals(get(entry, "how"), "faces"); }

// The names that a refinement or the boundary layer asks for: few, whatever the part holds.
Obj wanted_names(const Obj& p, const Obj& safe_name) {
  // Names are made safe before they are compared, because the groups of FaceNames are keyed by
  // safe names too. A raw name would miss its group.
  Obj m = p["mesh"];
  Obj wanted = builtin("set")();
  Obj refine = get(m, "refine");
  for (const Obj& r : to_vector(refine.truthy() ? refine : list())) wanted.attr("add")(safe_name(r["name"]));
  Obj layer = get(m, "layer");
  // The layer counts only when it is switched on and has a name; a name left over from a layer now
  // off asks for nothing.
  if (layer.truthy() && flag(layer, "on") && get(layer, "name").truthy()) wanted.attr("add")(safe_name(layer["name"]));
  return wanted;
}

}  // namespace

// Splits the names into two kinds while keeping their order. The lists entries and safe run in
// parallel, and groups holds the face numbers of the names given by face.
FaceNames::FaceNames(const Obj& g) {
  Obj safe_name = import("kelmora.partfile").attr("safe_name");
  groups = dict();
  for (const Obj& e : to_vector(names_of(g))) {
    entries.push_back(e);
    if (!by_faces(e)) {
      // A null stands for an entry not given by face number. It keeps the two lists the same
      // length, and kept() reads it as "keep in any case".
      safe.emplace_back();
      continue;
    }
    Obj key = safe_name(e["name"]);
    Obj faces = list();
    // Plain Python integers pass as they are; other values are converted first, so that groups
    // holds integers.
    for (const Obj& f : to_vector(e["faces"])) append(faces, PyLong_CheckExact(f.get()) ? f : to_int(f));
    // Two names that become the same safe name share one group, and the faces of the later entry
    // replace those of the earlier.
    groups.set_item(key, faces);
    safe.push_back(key);
  }
}

// An intersection, so the result holds no name without a group. apply_face_names relies on this
// when it deletes the used names.
Obj FaceNames::used(const Obj& p) const {
  return wanted_names(p, import("kelmora.partfile").attr("safe_name")).attr("intersection")(groups.attr("keys")());
}

// Returns the original entries and not the safe names, so the result can stand in for the
// geometry's "names". The null test must come first, as a null cannot be looked up.
Obj FaceNames::kept(const Obj& keep) const {
  Obj names = list();
  for (size_t i = 0; i < entries.size(); ++i)
    if (safe[i].is_null() || keep.contains(safe[i])) append(names, entries[i]);
  return names;
}

// Gives what kept(used(p)) of FaceNames gives, without reading the face numbers, which can be
// many.
Obj kept_face_names(const Obj& mod, const Obj& p) {
  Obj safe_name = import("kelmora.partfile").attr("safe_name");
  Obj wanted = wanted_names(p, safe_name);
  Obj entries = names_of(p["geometry"]);
  const Py_ssize_t n = entries.len();
  // The window asks again and again while a part stands: each name is made safe once and
  // looked up after (a name is a text, which never changes). The memo holds the names of the
  // parts asked about lately, no more than about twice those of this one.
  Obj memo = mod.attr("_safe_names");
  // The allowance of 1024 keeps small parts from clearing the memo again and again. With 500
  // entries it is emptied once it holds more than 2024 names.
  if (memo.len() > 2 * n + 1024) PyDict_Clear(memo.get());
  Obj names = list();
  for (const Obj& e : to_vector(entries)) {
    if (!by_faces(e)) {
      append(names, e);
      continue;
    }
    // Nothing asks for a face: no name given by face number is kept, and none is made safe.
    if (!wanted.truthy()) continue;
    Obj name = get(e, "name", str(""));
    // The memo is asked only for exact strings, whose hash and equality are the built-in ones.
    // PyDict_GetItem returns a borrowed reference, or null when the name is new.
    Obj safe = PyUnicode_CheckExact(name.get()) ? Obj::steal_or_null(PyDict_GetItem(memo.get(), name.get())) : Obj();
    if (safe.is_null()) {
      safe = safe_name(name);
      if (PyUnicode_CheckExact(name.get())) memo.set_item(name, safe);
    } else {
      // Obj gives up a reference when it ends, but the lookup did not hand one over. Without this
      // increment the memo's own reference would be lost and the string freed while still in use.
      Py_INCREF(safe.get());  // borrowed from the memo
    }
    if (wanted.contains(safe)) append(names, e);
  }
  return names;
}

// With all_faces the spec goes to the builder unchanged. Otherwise the face names that the mesh
// settings do not use are taken out first, to be put on the finished mesh by apply_face_names.
Obj geometry_from_project(const Obj& p, bool all_faces, const Obj& swept_layers, const FaceNames* known) {
  Obj g = p["geometry"];
  Obj build = import("kelmora.partfile").attr("geometry_from_spec");
  std::optional<FaceNames> own;
  // The optional owns the names read here and must outlive known, which points into it.
  if (!all_faces && !known) known = &own.emplace(g);
  if (all_faces || !known->groups.truthy()) return build(g, p["dim"], boolean(all_faces), swept_layers);
  // A shallow copy, so that replacing "names" does not touch the project itself.
  Obj copy = builtin("dict")(g);
  copy.set_item("names", known->kept(known->used(p)));
  return build(copy, p["dim"], true_(), swept_layers);
}

// Returns 0 unless each condition for a sweep holds. The cheap tests on settings come first, and
// the part is examined for a single extrusion only after them.
long long sweep_layers(const Obj& p, const Obj& size, const FaceNames* known) {
  Obj g = p["geometry"], m = p["mesh"];
  if (p["dim"] != integer(3)) return 0;
  if (!equals(get(g, "source"), "build")) return 0;
  if (!equals(get(m, "element"), "hex8")) return 0;
  if (!equals(get(m, "method"), "mapped")) return 0;
  if (get(m, "local").truthy()) return 0;
  // One name given by face number is enough to rule the sweep out.
  if ((known ? known->groups : FaceNames(g).groups).truthy()) return 0;
  // Written as a negated comparison so that a NaN size is refused too, along with zero and
  // negative ones.
  if (size.is_none() || !(to_double(size) > 0)) return 0;
  Obj partfile = import("kelmora.partfile");
  Obj feature = partfile.attr("single_extrusion")(g, 3);
  if (feature.is_none()) return 0;
  double depth;
  Obj refused = tuple({Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_KeyError)});
  try {
    depth = to_double(partfile.attr("extrusion_depth")(feature));
  } catch (const error_already_set&) {
    if (!clear_error_if(refused)) throw;
    return 0;
  }
  // A depth of 0.1 with a size of 0.03 gives 3.33 and so 3 layers. With a size of 0.1 it gives 1,
  // which the next line raises to the least number, 2.
  long long n = kx::parity::round_to_int(depth / to_double(size));
  return n < 2 ? 2 : n;
}

// Puts on the mesh the names that geometry_from_project left out. It starts from the base file
// each time, so names of an earlier call do not pile up.
Obj apply_face_names(const Obj& mesh_spec, const Obj& p, const FaceNames* known) {
  std::optional<FaceNames> own;
  if (!known) known = &own.emplace(p["geometry"]);
  // A copy, because the used names are deleted from it next and known may belong to the caller.
  // Those names were already defined before meshing.
  Obj groups = builtin("dict")(known->groups);
  for (const Obj& name : to_vector(known->used(p))) groups.del_item(name);
  Obj base = get(mesh_spec, "base");
  if (base.is_none()) return tuple({mesh_spec, none()});
  Obj fresh = builtin("dict")(mesh_spec);
  Obj mesh_cls = solver_class("Mesh");
  Obj os_path = import("os.path");
  if (groups.truthy()) {
    // The time in the file name gives each renaming a file of its own beside the base, which stays
    // unchanged for the next one.
    long long ns = import("time").attr("time_ns")().as<long long>();
    Obj target = os_path.attr("join")(os_path.attr("dirname")(base), "named_" + std::to_string(ns) + ".msh");
    import("kelmora.geometry").attr("regroup_msh")(base, target, groups, p["dim"]);
    fresh.set_item("path", target);
    return tuple({fresh, mesh_cls.attr("read")(target)});
  }
  fresh.set_item("path", base);
  // With no names left to add, the base mesh itself is right. It is read again only when the
  // record pointed to another file, such as one renamed before.
  if (get(mesh_spec, "path") != base) return tuple({fresh, mesh_cls.attr("read")(base)});
  return tuple({fresh, none()});
}

void define_faces(Module& m) {
  m.def(
      "face_groups", "g", [](Args& a) { return FaceNames(a["g"]).groups; },
      "{safe name: [face numbers]} of the boundaries named by face number.");
  m.def(
      "mesh_face_names", "p",
      [](Args& a) {
        Obj p = a["p"];
        Obj wanted = wanted_names(p, import("kelmora.partfile").attr("safe_name"));
        // When nothing is wanted, the empty set is returned without reading the geometry's names.
        return wanted.truthy() ? FaceNames(p["geometry"]).used(p) : wanted;
      },
      "Safe names of the face-number boundaries that a refinement or the boundary layer uses.");
  m.def(
      "kept_face_names", "p", [](Args& a) { return kept_face_names(a.module(), a["p"]); },
      "The entries of the geometry's names that the part is built with before meshing: those not\n"
      "given by face number, and those that a refinement or the boundary layer uses.");
  m.def(
      "geometry_from_project", "p, all_faces=True, swept_layers=0",
      [](Args& a) { return geometry_from_project(a["p"], a["all_faces"].truthy(), a["swept_layers"], nullptr); },
      "(Geometry, boundary names) of the project's built part; with all_faces false the names given\n"
      "by face number that the mesh settings do not use are left for the finished mesh.");
  m.def(
      "sweep_layers", "p, size", [](Args& a) { return integer(sweep_layers(a["p"], a["size"], nullptr)); },
      "Layers of a hexahedral mesh swept through a part made by one extrusion (0: no sweep).");
  m.def(
      "_feature_bbox", "f, dim",
      [](Args& a) { return import("kelmora.partfile").attr("feature_bbox")(a["f"], a["dim"]); },
      "(lo, hi) of one feature, in metres.");
  m.def(
      "apply_face_names", "mesh_spec, p", [](Args& a) { return apply_face_names(a["mesh_spec"], a["p"], nullptr); },
      "Names boundaries by face number on the mesh of a built geometry: (new mesh record, mesh), the mesh\n"
      "None when there is nothing to rename.");
}

}  // namespace kx::runner
