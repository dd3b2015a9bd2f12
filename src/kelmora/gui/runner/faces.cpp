// The project's geometry and boundaries named by face number: which names the geometry
// defines before meshing, which are put on the finished mesh, swept layers, and renaming
// the faces of an existing mesh without meshing again.
#include "runner.hpp"

namespace kx::runner {
namespace {

using namespace kx::py;

Obj names_of(const Obj& g) {
  Obj names = get(g, "names");
  return names.truthy() ? names : list();
}

bool by_faces(const Obj& entry) { return equals(get(entry, "how"), "faces"); }

Obj face_groups(const Obj& g) {
  Obj safe_name = import("kelmora.partfile").attr("safe_name");
  Obj out = dict();
  for (const Obj& e : to_vector(names_of(g))) {
    if (!by_faces(e)) continue;
    Obj key = safe_name(e["name"]);
    Obj faces = list();
    for (const Obj& f : to_vector(e["faces"])) append(faces, to_int(f));
    out.set_item(key, faces);
  }
  return out;
}

Obj mesh_face_names(const Obj& p) {
  Obj safe_name = import("kelmora.partfile").attr("safe_name");
  Obj m = p["mesh"];
  Obj wanted = builtin("set")();
  Obj refine = get(m, "refine");
  for (const Obj& r : to_vector(refine.truthy() ? refine : list())) wanted.attr("add")(safe_name(r["name"]));
  Obj layer = get(m, "layer");
  if (layer.truthy() && flag(layer, "on") && get(layer, "name").truthy()) wanted.attr("add")(safe_name(layer["name"]));
  return wanted.attr("intersection")(face_groups(p["geometry"]).attr("keys")());
}

}  // namespace

Obj geometry_from_project(const Obj& p, bool all_faces, const Obj& swept_layers) {
  Obj g = p["geometry"];
  Obj keep = mesh_face_names(p);
  Obj build = import("kelmora.partfile").attr("geometry_from_spec");
  if (all_faces || !face_groups(g).truthy()) return build(g, p["dim"], boolean(all_faces), swept_layers);
  Obj safe_name = import("kelmora.partfile").attr("safe_name");
  Obj copy = builtin("dict")(g);
  Obj names = list();
  for (const Obj& e : to_vector(names_of(g)))
    if (!by_faces(e) || keep.contains(safe_name(e["name"]))) append(names, e);
  copy.set_item("names", names);
  return build(copy, p["dim"], true_(), swept_layers);
}

long long sweep_layers(const Obj& p, const Obj& size) {
  Obj g = p["geometry"], m = p["mesh"];
  if (p["dim"] != integer(3)) return 0;
  if (!equals(get(g, "source"), "build")) return 0;
  if (!equals(get(m, "element"), "hex8")) return 0;
  if (!equals(get(m, "method"), "mapped")) return 0;
  if (get(m, "local").truthy()) return 0;
  if (face_groups(g).truthy()) return 0;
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
  long long n = kx::parity::round_to_int(depth / to_double(size));
  return n < 2 ? 2 : n;
}

Obj apply_face_names(const Obj& mesh_spec, const Obj& p) {
  Obj groups = face_groups(p["geometry"]);
  for (const Obj& name : to_vector(mesh_face_names(p))) groups.del_item(name);
  Obj base = get(mesh_spec, "base");
  if (base.is_none()) return tuple({mesh_spec, none()});
  Obj fresh = builtin("dict")(mesh_spec);
  Obj mesh_cls = solver_class("Mesh");
  Obj os_path = import("os.path");
  if (groups.truthy()) {
    long long ns = import("time").attr("time_ns")().as<long long>();
    Obj target = os_path.attr("join")(os_path.attr("dirname")(base), "named_" + std::to_string(ns) + ".msh");
    import("kelmora.geometry").attr("regroup_msh")(base, target, groups, p["dim"]);
    fresh.set_item("path", target);
    return tuple({fresh, mesh_cls.attr("read")(target)});
  }
  fresh.set_item("path", base);
  if (get(mesh_spec, "path") != base) return tuple({fresh, mesh_cls.attr("read")(base)});
  return tuple({fresh, none()});
}

void define_faces(Module& m) {
  m.def(
      "face_groups", "g", [](Args& a) { return face_groups(a["g"]); },
      "{safe name: [face numbers]} of the boundaries named by face number.");
  m.def(
      "mesh_face_names", "p", [](Args& a) { return mesh_face_names(a["p"]); },
      "Safe names of the face-number boundaries that a refinement or the boundary layer uses.");
  m.def(
      "geometry_from_project", "p, all_faces=True, swept_layers=0",
      [](Args& a) { return geometry_from_project(a["p"], a["all_faces"].truthy(), a["swept_layers"]); },
      "(Geometry, boundary names) of the project's built part; with all_faces false the names given\n"
      "by face number that the mesh settings do not use are left for the finished mesh.");
  m.def(
      "sweep_layers", "p, size", [](Args& a) { return integer(sweep_layers(a["p"], a["size"])); },
      "Layers of a hexahedral mesh swept through a part made by one extrusion (0: no sweep).");
  m.def(
      "_feature_bbox", "f, dim",
      [](Args& a) { return import("kelmora.partfile").attr("feature_bbox")(a["f"], a["dim"]); },
      "(lo, hi) of one feature, in metres.");
  m.def(
      "apply_face_names", "mesh_spec, p", [](Args& a) { return apply_face_names(a["mesh_spec"], a["p"]); },
      "Names boundaries by face number on the mesh of a built geometry: (new mesh record, mesh), the mesh\n"
      "None when there is nothing to rename.");
}

}  // namespace kx::runner
