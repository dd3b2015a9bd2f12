// Importing a CAD (STEP, IGES, BREP) or STL file as a feature record, measured once.
#include <cmath>

#include "partfile.hpp"
#include "kx_messages.hpp"

using namespace kx::py;

namespace kx::partfile::bind {

namespace {

// Whether the measured box of a part (cad_info's "lo" and "hi") lies in the plane z = 0, as
// the faces of a 2D part must.
bool in_plane_z0(const Obj& info) {
  // The tolerance is one millionth of the upper x bound, but at least 1e-6: an upper x of 5 allows
  // 5e-6, one of 0.1 still allows 1e-6. Both z bounds must keep to it.
  const double s = 1e-6 * std::max(std::fabs(to_float(info["hi"][0])), 1.0);
  return std::fabs(to_float(info["lo"][2])) <= s && std::fabs(to_float(info["hi"][2])) <= s;
}

// Checks in order of cost: the extension and the dimension first, then the measuring, then what
// the measuring found. The record is built last, so a refused file leaves nothing behind.
Obj import_feature(const Module& m, const Obj& path_in, const Obj& dim, Obj units, const Obj& scale, const Obj& heal,
                   const Obj& angle, const Obj& remesh, const Obj& name) {
  Obj osp = import("os.path");
  // Made absolute so that the stored path does not depend on the working directory of a later run.
  Obj path = osp.attr("abspath")(path_in);
  Obj base = osp.attr("basename")(path);
  // Lower case, so "PART.STL" is handled like "part.stl".
  Obj ext = osp.attr("splitext")(path)[1].attr("lower")();
  Obj extensions = m.attr("IMPORT_EXTENSIONS");
  if (!extensions.contains(ext))
    throw ValueError(msg::kCannotImport(text(ext), str(", ").attr("join")(extensions).str()));
  const bool stl = eq(ext, ".stl");
  if (stl) {
    if (!(dim == integer(3))) throw ValueError(msg::kStlNeeds3D());
    // An STL file states no unit, so "auto" has nothing to go by and metres are taken. It is
    // settled before the measuring, so the record holds the same unit that was measured with.
    if (eq(units, "auto")) units = str("m");
  }
  Obj info = import("kelmora.geometry").attr("cad_info")(path, units, heal, scale);
  std::string summary;
  if (stl) {
    Obj st = info["stl"];
    // An open surface encloses no volume; the counts of open and nonmanifold edges go into the
    // message to show how far it is from closed.
    if (!st["watertight"].truthy())
      throw ValueError(msg::kNotClosedBeforeImport(text(base), text(st["open_edges"]), text(st["nonmanifold_edges"])));
    summary = text(st["triangles"]) + " triangles, closed surface";
  } else {
    Obj volumes = info["volumes"];
    if (dim == integer(3) && volumes == integer(0))
      throw ValueError(msg::kOnlyFaces(text(base)));
    // A 2D part must hold no solids, and its faces must lie in z = 0. The solids are tested first,
    // so a solid is reported as such and not as a face out of plane.
    if (dim == integer(2)) {
      if (to_float(volumes) > 0) throw ValueError(msg::kContainsSolids(text(base)));
      if (!in_plane_z0(info))
        throw ValueError(msg::kFacesNotInPlane(text(base)));
    }
    // One solid with 6 faces and 12 edges reads "1 solid, 6 faces, 12 edges"; a 2D part starts
    // with its faces.
    if (dim == integer(3)) summary = text(volumes) + " solid" + (volumes == integer(1) ? "" : "s") + ", ";
    summary += text(info["surfaces"]) + " faces, " + text(info["curves"]) + " edges";
  }
  Obj params = dict();
  params.set_item("file", path);
  params.set_item("units", units);
  params.set_item("scale", to_float(scale));
  // A repair that changed the part's size is left out: the part is measured and kept as its
  // file holds it.
  params.set_item("heal", heal.truthy() && (stl || !info.contains(str("heal")) || info["heal"].truthy()));
  // Six numbers in a flat list, the lower corner's coordinates before the upper one's; readers
  // depend on this order.
  Obj bbox = list();
  for (const char* corner : {"lo", "hi"})
    for (const Obj& x : to_vector(info[corner])) append(bbox, floating(to_float(x)));
  params.set_item("bbox", bbox);
  params.set_item("info", summary);
  params.set_item("volumes", builtin("int")(info["volumes"]));
  // These two go into STL records only, although the parameter table lists them for both kinds.
  if (stl) {
    params.set_item("angle", to_float(angle));
    params.set_item("remesh", remesh.truthy());
  }
  Obj f = dict();
  // An empty or missing name falls back on the file name without its extension, "bracket" for
  // "bracket.step".
  f.set_item("name", name.truthy() ? name : osp.attr("splitext")(base)[0]);
  f.set_item("kind", stl ? "stl" : "cad");
  f.set_item("op", "add");
  f.set_item("params", params);
  return f;
}

}  // namespace

void define_imports(Module& m) {
  m.def("in_plane_z0", "info", [](Args& a) { return boolean(in_plane_z0(a["info"])); },
        "Whether the box of a cad_info result lies in the plane z = 0 (the faces of a 2D part).");
  m.def("import_feature", "path, dim, units='auto', scale=1.0, heal=True, angle=40.0, remesh=True, name=None",
        [](Args& a) {
          // The module is passed on because import_feature reads the list of accepted extensions
          // from its IMPORT_EXTENSIONS attribute at call time.
          Module mod(a.module());
          return import_feature(mod, a["path"], a["dim"], a["units"], a["scale"], a["heal"], a["angle"], a["remesh"],
                                a["name"]);
        },
        "A 'cad' or 'stl' feature record of a file, checked for the model's dimension and\n"
        "measured once (numbers of solids, faces and edges, and the box, stored in 'bbox'). A\n"
        "part whose repair changes its size is kept as its file holds it: 'heal' is then False.");
}

}  // namespace kx::partfile::bind
