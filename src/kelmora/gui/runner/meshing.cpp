// Building the project mesh: structured blocks, the user's mesh files, and Gmsh meshes of
// the built geometry with their mesh controls, swept layers and remeshing of folded cells.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "runner.hpp"

namespace kx::runner {
namespace {

using namespace kx::py;

// True for a null handle, for Python's None and for text of nothing but whitespace. A number is
// not blank, not even 0, so callers test its value separately.
bool blank(const Obj& v) {
  if (v.is_null() || v.is_none()) return true;
  return PyUnicode_Check(v.get()) && v.attr("strip")().len() == 0;
}

}  // namespace

// Turns a spec back into a mesh by its kind. The builders below make their meshes through it too,
// so the spec they return describes the mesh they hand back with it. An unknown kind raises
// ValueError.
Obj load_mesh(const Obj& mesh_spec) {
  Obj kind = mesh_spec["kind"];
  Obj mesh_cls = solver_class("Mesh");
  if (equals(kind, "rectangle"))
    return mesh_cls.attr("rectangle")(mesh_spec["lx"], mesh_spec["ly"], mesh_spec["nx"], mesh_spec["ny"], mesh_spec["element"],
                                      get(mesh_spec, "grading", floating(0.0)));
  if (equals(kind, "cuboid"))
    return mesh_cls.attr("cuboid")(mesh_spec["lx"], mesh_spec["ly"], mesh_spec["lz"], mesh_spec["nx"], mesh_spec["ny"], mesh_spec["nz"],
                                   mesh_spec["element"]);
  if (equals(kind, "file")) return mesh_cls.attr("read")(mesh_spec["path"]);
  throw ValueError("unknown mesh spec " + kind.str());
}

namespace {

// ---- structured blocks and mesh files ---------------------------------------------------

Obj simple_block(const Obj& dim, const Obj& g, const Obj& m) {
  Obj s = g["simple"];
  // Problems are gathered across all fields and raised together before the spec is filled, so the
  // user sees every bad entry at once.
  Obj problems = list();
  bool three = dim == integer(3);
  Obj lx = num(get(s, "lx"), str(N_("Length (x)")), problems, true);
  Obj ly = num(get(s, "ly"), str(N_("Height (y)")), problems, true);
  Obj lz = three ? num(get(s, "lz"), str(N_("Depth (z)")), problems, true) : none();
  static const char* const keys[] = {"nx", "ny", "nz"};
  Obj counts[3];
  for (int i = 0; i < 3; ++i) {
    counts[i] = mesh_value(m, keys[i], problems);
    // A count that comes back as None is taken as 1, one cell in that direction.
    if (counts[i].is_none()) counts[i] = integer(1);
  }
  Obj grading = three ? none() : mesh_value(m, "grading", problems);
  raise_problems(problems);
  Obj mesh_spec = dict();
  if (!three) {
    mesh_spec.set_item("kind", "rectangle");
    mesh_spec.set_item("lx", lx);
    mesh_spec.set_item("ly", ly);
    mesh_spec.set_item("nx", counts[0]);
    mesh_spec.set_item("ny", counts[1]);
    mesh_spec.set_item("element", m["element"]);
    mesh_spec.set_item("grading", grading);
  } else {
    mesh_spec.set_item("kind", "cuboid");
    mesh_spec.set_item("lx", lx);
    mesh_spec.set_item("ly", ly);
    mesh_spec.set_item("lz", lz);
    mesh_spec.set_item("nx", counts[0]);
    mesh_spec.set_item("ny", counts[1]);
    mesh_spec.set_item("nz", counts[2]);
    mesh_spec.set_item("element", m["element"]);
  }
  return tuple({load_mesh(mesh_spec), mesh_spec});
}

Obj mesh_file(const Obj& dim, const Obj& g) {
  Obj path = get(g, "file");
  if (path.is_none()) path = str("");
  Obj os_path = import("os.path");
  if (!path.truthy() || !os_path.attr("isfile")(path).truthy())
    throw ValueError(gui::tr("Choose an existing Gmsh .msh file in the Geometry step."));
  Obj mesh_spec = dict();
  mesh_spec.set_item("kind", "file");
  // The absolute path keeps the spec valid when the working directory changes later.
  mesh_spec.set_item("path", os_path.attr("abspath")(path));
  Obj mesh = load_mesh(mesh_spec);
  Obj mdim = mesh.attr("dim");
  // The dimension is known only once the file has been read, so this check follows the loading.
  if (mdim != dim)
    throw ValueError(format(gui::tr("The file contains a {a}D mesh but the project is {b}D."), "a"_a = mdim, "b"_a = dim));
  return tuple({mesh, mesh_spec});
}

// ---- mesh controls ------------------------------------------------------------------------

// The options every meshing call hands Gmsh, and what they are read from.
struct Controls {
  // refine maps a boundary's safe name to a pair of values, boxes is a list of (box, size) pairs,
  // and min_size and curvature are 0 when the project gives none.
  Obj size, refine, boxes, min_size, optimise;
  long long curvature = 0;
};

// Collects the controls in two places: what goes into every Gmsh call is returned, while edge
// divisions, local sizes and the boundary layer are set directly on geo. It therefore has to run
// before geo is meshed.
Controls mesh_controls(const Obj& p, const Obj& dim, const Obj& g, const Obj& m, const Obj& geo, const Obj& problems) {
  Obj safe_name = import("kelmora.partfile").attr("safe_name");
  // Every typed control read and tested as the project checks read it.
  Obj read = import("kelmora.gui.project").attr("mesh_controls")(m, problems);
  Controls c;
  c.size = read["size"];

  c.refine = dict();
  for (const Obj& r : to_vector(read["refine"])) {
    Obj name = r[0];
    // A boundary renamed or taken away by a later geometry edit: said here in the user's words,
    // before gmsh is asked for a field on it.
    Obj boundary = safe_name(name);
    // The problem is only noted here, and the loop goes on to find further missing boundaries; the
    // raise further down stops the meshing.
    if (!geo.attr("has_boundary")(boundary).truthy())
      append(problems, format(gui::tr("Refinement near {name}: the part has no boundary of that name"), "name"_a = name));
    c.refine.set_item(boundary, tuple({r[1], r[2]}));
  }

  c.boxes = list();
  // A box whose third entry is false is left out; the others are passed on without that entry.
  for (const Obj& b : to_vector(read["boxes"]))
    if (b[2].truthy()) append(c.boxes, tuple({b[0], b[1]}));

  for (const Obj& lc : to_vector(read["local"])) {
    Obj tags = list();
    for (const Obj& t : to_vector(lc["tags"])) append(tags, to_int(t));
    if (equals(lc["type"], "divisions")) {
      Obj n = lc["n"], growth = lc["progression"];
      // Both the count and the progression are needed; an entry lacking either is passed over. The
      // count is rounded to a whole number.
      if (!n.is_none() && !growth.is_none()) geo.attr("edge_divisions")(tags, kx::parity::round_to_int(to_double(n)), growth);
    } else {
      Obj size = lc["size"], dist = lc["distance"];
      // A negative distance is taken as 0.
      if (!size.is_none() && !dist.is_none())
        geo.attr("local_size")(lc["kind"], tags, size, std::max(to_double(dist), 0.0));
    }
  }

  Obj tunnel = import("kelmora.tunnel");
  Obj t = tunnel.attr("settings")(g);
  // The tunnel's sizes apply only to a part built in the project, since they are worked out from
  // the bounding box of the body.
  if (t["on"].truthy() && equals(get(g, "source"), "build")) {
    Obj bb = import("kelmora.partfile").attr("body_bbox")(g, dim);
    Obj lo = bb[0], hi = bb[1];
    Obj box = tunnel.attr("box")(lo, hi, t, dim);
    Obj L = box[2];
    Obj sizes = tunnel.attr("sizes")(t, L);
    // A refinement the user has set on the body wins over the tunnel's own. Otherwise the second
    // value is grow times L, with grow 2 when absent: L = 0.5 gives 1.0.
    if (!c.refine.contains(str("body")))
      c.refine.set_item("body", tuple({sizes[0], floating(to_double(get(t, "grow", floating(2.0))) * to_double(L))}));
    // The wake box joins the user's boxes rather than replacing them.
    append(c.boxes, tuple({tunnel.attr("wake_box")(lo, hi, t, dim, L, box[1]), sizes[1]}));
  }

  c.min_size = read["min_size"].is_none() ? floating(0.0) : read["min_size"];
  c.curvature = read["curvature"].is_none() ? 0 : read["curvature"].as<long long>();
  c.optimise = mesh_value(m, "optimise", problems);

  // Everything found so far is raised in one go, before the layer is put on the geometry.
  raise_problems(problems);

  Obj layer = get(m, "layer");
  if (!layer.truthy()) layer = dict();
  // Layers are set only for a 2D flow analysis, and only when switched on and given a boundary
  // name. A missing ratio becomes 1.15.
  if (dim == integer(2) && equals(get(p, "analysis"), "cfd") && flag(layer, "on") && get(layer, "name").truthy()) {
    geo.attr("boundary_layer")(safe_name(layer["name"]), "first"_a = to_double(layer["first"]),
                               "thickness"_a = to_double(layer["thickness"]),
                               "ratio"_a = to_double(get(layer, "ratio", floating(1.15))));
  }
  return c;
}

// ---- folded cells ------------------------------------------------------------------------

}  // namespace

// Two tests share one flag per cell, so a cell that fails both is counted once. Zero quality
// counts as folded, which takes in cells flattened to nothing.
long long folded_cells(const Obj& mesh) {
  Obj q = import("kelmora.quality").attr("cell_quality")(mesh);
  Array<double> a = as_array<double>(q);
  std::vector<bool> folded(a.size(), false);
  for (size_t i = 0; i < a.size(); ++i) folded[i] = a[i] <= 0.0;
  // The quality above judges a cell by its straight-sided corners: a quadratic cell curved onto
  // a face may still fold inside, which the Jacobian over the cell (its nodes and the points
  // the solvers integrate at) shows.
  if (builtin("hasattr")(mesh, "cells_by_type").truthy()) {
    Obj meshmend = import("kelmora.meshmend");
    Obj nodes = mesh.attr("nodes"), dim = mesh.attr("dim"), by_type = mesh.attr("cells_by_type")();
    for (auto [name, code] : {std::pair<const char*, int>{"tri6", 9}, {"quad9", 10}, {"tet10", 11}}) {
      Obj kind = by_type.attr("get")(name);
      if (kind.is_none()) continue;
      const bool three = code == 11;
      // A type is tested only where it fills the mesh's own dimension: tri6 and quad9 in a 3D mesh
      // are faces, not cells, and are skipped.
      if (three != (dim == integer(3))) continue;
      // kind[0] holds the node numbers of each cell of this type, and indexing the coordinates
      // with it gives the cell's points. The rows found bad are then turned into mesh-wide cell
      // numbers through kind[1].
      Obj bad = meshmend.attr("inverted")(integer(code), nodes.attr("__getitem__")(kind[0]), dim);
      Array<int64_t> at = as_array<int64_t>(kind[1].attr("__getitem__")(bad));
      for (size_t i = 0; i < at.size(); ++i)
        if (at[i] >= 0 && static_cast<size_t>(at[i]) < folded.size()) folded[static_cast<size_t>(at[i])] = true;
    }
  }
  return static_cast<long long>(std::count(folded.begin(), folded.end(), true));
}

namespace {

// Returns the mesh to use and the notes for the user. When no attempt succeeds it returns the very
// object it was given, and the caller relies on that identity to tell giving up from success.
Obj without_folded_cells(const Obj& mesh, const Obj& run, const Obj& method, const Obj& element,
                         const Obj& dim) {
  long long n = folded_cells(mesh);
  if (n == 0) return tuple({mesh, list()});
  // The wanted element is kept if possible: a swept hex8 mesh is tried as free hex8 first, then as
  // tet10. A free hex8 mesh goes straight to tet10, since the same method would only be repeated.
  std::vector<std::pair<std::string, Obj>> attempts;
  if ((equals(element, "hex8") || equals(element, "quad4")) && !equals(method, "free"))
    attempts.emplace_back("free", element);
  attempts.emplace_back("free", str(dim == integer(3) ? "tet10" : "tri6"));
  Obj failed = tuple({Obj::borrow(PyExc_RuntimeError), Obj::borrow(PyExc_ValueError)});
  for (auto& [how_method, how_element] : attempts) {
    Obj fresh;
    try {
      fresh = run(str(how_method), how_element);
    } catch (const error_already_set&) {
      // A RuntimeError or ValueError ends just this attempt; any other error goes on to the
      // caller.
      if (!clear_error_if(failed)) throw;
      continue;
    }
    // An attempt with fewer folded cells is still not enough; only one with none is taken.
    if (folded_cells(fresh) != 0) continue;
    std::string how = equals(how_element, "tet10")  ? gui::tr("quadratic tetrahedra (tet10)")
                      : equals(how_element, "tri6") ? gui::tr("quadratic triangles (tri6)")
                                                    : gui::tr("the free method");
    std::string note = format(gui::tr("{n} cells of the {method} {element} mesh were folded (inverted), where it follows "
                                 "curved faces; the part was meshed again with {how}, which has none."),
                              "n"_a = n, "method"_a = gui::tr(method), "element"_a = element, "how"_a = how);
    return tuple({fresh, list({str(note)})});
  }
  std::string note = format(gui::tr("{n} cells of the mesh are folded (inverted): try a smaller element size, more "
                               "elements per circle, or tetrahedra (tet10)."),
                            "n"_a = n);
  return tuple({mesh, list({str(note)})});
}

// ---- the built geometry ----------------------------------------------------------------

// Keeps the file of the first main meshing aside while folded cells are meshed again, so
// that the mesh record names the mesh that is finally used even when the remeshing gives up.
Obj keep_aside(const Obj& msh, const Obj& aside) {
  // Returns the path of the kept file, or None when there is no mesh file to keep.
  Obj os = import("os");
  if (!os.attr("path").attr("isfile")(msh).truthy()) return none();
  Obj gone = tuple({Obj::borrow(PyExc_OSError)});
  try {
    // An old aside file has to go first because a hard link cannot be made over an existing name.
    // lexists also finds a symbolic link whose target is gone.
    if (os.attr("path").attr("lexists")(aside).truthy()) os.attr("remove")(aside);
    os.attr("link")(msh, aside);
  } catch (const error_already_set&) {
    if (!clear_error_if(gone)) throw;
    // Reached when the file system refuses the link, or the old file could not be removed.
    copy_file(msh, aside, true);
  }
  return aside;
}

// Tries a sweep through the part first where the project allows it, then the chosen method with a
// search for a mesh free of folded cells. Whichever mesh wins has to be the one lying at the
// spec's path, so the order of meshing, keeping aside and putting back matters.
Obj built_geometry(const Obj& mod, const Obj& p, const Obj& dim, const Obj& g, const Obj& m, const Obj& work_dir) {
  Obj geo;
  // The names given by face number, each made safe once for every step of the meshing.
  std::optional<FaceNames> named_faces;
  try {
    named_faces.emplace(p["geometry"]);
    geo = geometry_from_project(p, false, integer(0), &*named_faces)[0];
  } catch (const error_already_set&) {
    // The part itself could not be built (or read): the error says so to the window, which
    // then marks the Geometry step, as raised otherwise.
    Obj e = take_error_if(PyExc_Exception);
    // Nothing was taken when the error is not an ordinary Exception, such as a keyboard interrupt;
    // it then passes on unmarked.
    if (e.is_null()) throw;
    quietly([&] { e.setattr("kx_part_failed", true_()); });
    raise_again(e);
  }
  const FaceNames& faces = *named_faces;
  Obj problems = list();
  Controls c = mesh_controls(p, dim, g, m, geo, problems);
  Obj os = import("os");
  os.attr("makedirs")(work_dir, "exist_ok"_a = true);
  Obj partfile = import("kelmora.partfile");

  Obj method = get(m, "method", str("free"));
  if (partfile.attr("extruded")(g, dim).truthy() && !equals(method, "swept")) {
    Obj ex = get(g, "extrude");
    Obj layers = ex.truthy() ? get(ex, "layers") : Obj();
    // A layer count on an extruded part overrides the chosen method. Going through float first
    // lets text such as 3.0 count as 3, while blank or 0 leaves the method alone.
    if (!blank(layers) && to_int(builtin("float")(layers)).as<long long>() > 0) method = str("swept");
  }

  // These keys are read by name in _MeshRun's call, so one added or renamed here has to change
  // there as well.
  Obj opts = dict();
  opts.set_item("size", c.size);
  opts.set_item("refine", c.refine);
  opts.set_item("refine_boxes", c.boxes);
  opts.set_item("keep", work_dir);
  opts.set_item("algorithm", get(m, "algorithm", str("auto")));
  opts.set_item("min_size", c.min_size);
  opts.set_item("optimise", c.optimise);
  opts.set_item("separate_faces", boolean(partfile.attr("separate_faces")(g).truthy()));
  opts.set_item("entity_sets", boolean(flag_or(g, "entity_sets", true)));
  Obj run = mod.attr("_MeshRun")(opts, geo, c.curvature);

  Obj element = m["element"];
  bool cfd = equals(get(p, "analysis"), "cfd");
  Obj mesh = none();
  Obj notes = list();
  // Zero layers means no sweep is tried, which is the case for every flow analysis.
  long long layers = cfd ? 0 : sweep_layers(p, c.size, &faces);
  if (layers != 0) {
    std::vector<long long> candidates{c.curvature};
    // A second try gives circles 16 elements when fewer were asked for: curvature 0 gives the
    // candidates 0 and 16, while 24 or a negative value is tried alone.
    if (c.curvature >= 0 && c.curvature < 16) candidates.push_back(16);
    Obj failed = tuple({Obj::borrow(PyExc_RuntimeError), Obj::borrow(PyExc_ValueError)});
    for (long long cand : candidates) {
      Obj sgeo;
      try {
        // Each candidate gets a newly built geometry carrying the layers, so geo stays as it was
        // for the ordinary meshing below.
        sgeo = geometry_from_project(p, false, integer(layers), &faces)[0];
        mesh = run(str("swept"), element, sgeo, cand);
      } catch (const error_already_set&) {
        if (!clear_error_if(failed)) throw;
        mesh = none();
        continue;
      }
      // The first candidate without folded cells is kept. Otherwise the mesh is reset to None,
      // which sends the part on to the ordinary meshing.
      if (folded_cells(mesh) == 0) {
        notes = list(to_vector(sgeo.attr("notes")));
        append(notes, format(gui::tr("The part is an extrusion (holes right through it allowed), so its hexahedra were "
                                "swept through it: its profile was meshed with quadrilaterals and repeated in {n} "
                                "layers."),
                             "n"_a = layers));
        if (cand != c.curvature)
          append(notes, format(gui::tr("Circles were given {n} elements each so that the profile could be meshed with "
                                  "quadrilaterals only."),
                               "n"_a = cand));
        break;
      }
      mesh = none();
    }
  }

  Obj path = os.attr("path").attr("join")(os.attr("path").attr("abspath")(work_dir), "geometry.msh");
  if (mesh.is_none()) {
    mesh = run(method, element);
    // The notes are read after the run, so they include what the geometry recorded during it.
    notes = list(to_vector(geo.attr("notes")));
    if (!cfd) {
      Obj aside = keep_aside(path, os.attr("path").attr("join")(os.attr("path").attr("dirname")(path),
                                                                "geometry_first.msh"));
      // The count before the search is compared with the count after it, which shows whether Gmsh
      // was started again and may have rewritten the file.
      Obj calls = run.attr("calls");
      Obj out = without_folded_cells(mesh, run, method, element, dim);
      bool remeshed = run.attr("calls") != calls;
      // Giving up shows as the same mesh object together with further runs. When the first mesh
      // was fine no run was added, and after a successful remeshing the object differs; in both
      // cases the file already matches.
      if (out[0].is(mesh) && remeshed && !aside.is_none()) {
        // The search gave up: the file holds its last attempt, so put the shown mesh back.
        os.attr("replace")(aside, path);
      } else if (!aside.is_none()) {
        // The file in place is the one to use, so the kept copy is no longer needed.
        os.attr("remove")(aside);
      }
      mesh = out[0];
      for (const Obj& n : to_vector(out[1])) append(notes, n);
    }
  }

  Obj mesh_spec = dict();
  mesh_spec.set_item("kind", "file");
  mesh_spec.set_item("path", path);
  mesh_spec.set_item("base", path);
  mesh_spec.set_item("notes", notes);
  Obj named = apply_face_names(mesh_spec, p, &faces);
  // Naming the faces may yield a new mesh; None means that the one made above still holds.
  Obj out_mesh = named[1].is_none() ? mesh : named[1];
  return tuple({out_mesh, named[0]});
}

}  // namespace

void define_meshing(Module& m) {
  m.def(
      "load_mesh", "mesh_spec, /", [](Args& a) { return load_mesh(a["mesh_spec"]); },
      "The Mesh that a mesh spec describes (a structured rectangle or cuboid, or a mesh file).");
  m.def(
      "build_mesh", "p, work_dir, /, *, checked=False",
      [](Args& a) -> Obj {
        Obj mod = a.module(), p = a["p"];
        // What the project checks list for the geometry and mesh steps is refused here first,
        // in the same words, before anything is meshed, unless the caller has just done so.
        if (!a["checked"].truthy()) raise_problems(import("kelmora.gui.project").attr("meshing_problems")(p));
        Obj dim = p["dim"], g = p["geometry"], msh = p["mesh"];
        Obj source = g["source"];
        // A source other than these two is treated as a built geometry.
        if (equals(source, "simple")) return simple_block(dim, g, msh);
        if (equals(source, "file")) return mesh_file(dim, g);
        return built_geometry(mod, p, dim, g, msh, a["work_dir"]);
      },
      "Meshes a project: returns (mesh, mesh_spec). Gmsh files of a built geometry go into work_dir.\n"
      "\n"
      "p: the project dictionary (read only); work_dir: the folder for the Gmsh files, made when\n"
      "missing. Raises ValueError, one problem per line, for what project.check_steps files under\n"
      "'geometry' and 'mesh' (in the same words: sizes, features, division counts, element size and\n"
      "controls, a mesh of more than ten million cells) and for a record of the wrong shape, before\n"
      "anything is meshed; errors of Gmsh and of the mesh readers pass through. checked: the caller\n"
      "has refused those problems itself on this very project (the window's Generate), so they are\n"
      "not looked for again.");
  m.def(
      "folded_cells", "mesh", [](Args& a) { return integer(folded_cells(a["mesh"])); },
      "Number of cells that are folded or inverted: a shape quality of zero or below, or a quadratic\n"
      "cell whose Jacobian is not positive at one of its nodes or integration points.");
  m.def(
      "_without_folded_cells", "mesh, run, method, element, dim",
      [](Args& a) {
        return without_folded_cells(a["mesh"], a["run"], a["method"], a["element"], a["dim"]);
      },
      "Meshes again when cells are folded: (mesh to use, notes).");

  // One meshing of a built geometry with the project's fixed options; counts its calls.
  Class run(m, "_MeshRun", {}, "Meshes a geometry with the project's mesh options.");
  run.def("__init__", "self, opts, geo, curvature", [](Args& a) -> Obj {
    Obj self = a.self();
    self.setattr("opts", a["opts"]);
    self.setattr("geo", a["geo"]);
    self.setattr("curvature", a["curvature"]);
    self.setattr("calls", integer(0));
    return none();
  });
  run.def("__call__", "self, method, element, geo=None, curvature=None", [](Args& a) -> Obj {
    Obj self = a.self(), o = self.attr("opts");
    // A geometry or curvature given with the call holds for that call only; the sweep uses this to
    // mesh its own geometry with the same options.
    Obj geo = a["geo"].is_none() ? self.attr("geo") : a["geo"];
    Obj curvature = a["curvature"].is_none() ? self.attr("curvature") : a["curvature"];
    // Counted before the meshing starts, so a run that fails counts too: it may already have
    // touched the mesh file.
    self.setattr("calls", add(self.attr("calls"), integer(1)));
    return geo.attr("mesh")("size"_a = o["size"], "element"_a = a["element"], "refine"_a = o["refine"],
                            "refine_boxes"_a = o["refine_boxes"], "curvature"_a = curvature, "keep"_a = o["keep"],
                            "method"_a = a["method"], "algorithm"_a = o["algorithm"], "min_size"_a = o["min_size"],
                            "optimise"_a = o["optimise"], "separate_faces"_a = o["separate_faces"],
                            "entity_sets"_a = o["entity_sets"]);
  });
  run.finish();
}

}  // namespace kx::runner
