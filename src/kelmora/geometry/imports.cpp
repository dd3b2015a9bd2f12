// Imported parts: STEP, IGES and BREP files read by Gmsh when the script runs, and closed
// STL surfaces that become the region of a 3D geometry, a volume for each body they bound.
#include "geo_binding.hpp"
#include "kx_messages.hpp"
#include "iges_check.hpp"
#include "step_check.hpp"
#include "stl_kernel.hpp"

namespace kx::geometry::bind {

namespace {

std::string sorted_units(const Obj& units) {
  Obj keys = builtin("sorted")(units);
  return keys.repr();
}

Obj import_cad(Args& a) {
  Obj self = a.self(), mod = a.module(), os_path = import("os.path");
  no_stl(self);
  Obj path = os_path.attr("abspath")(a["path"]);
  std::string ext = os_path.attr("splitext")(path)[1].attr("lower")().as<std::string>();
  Obj extensions = mod.attr("CAD_EXTENSIONS");
  if (!extensions.contains(str(ext)))
    throw ValueError("unsupported CAD file type '" + ext + "' (use " + str(", ").attr("join")(extensions).str() +
                     "; STL: import_stl)");
  if (!os_path.attr("isfile")(path).truthy()) {
    // A folder, a FIFO, a device or a link to one is there but is no file to read, as every
    // reader says; only a path to nothing is not found.
    if (os_path.attr("isdir")(path).truthy())
      throw Exception(Obj::borrow(PyExc_IsADirectoryError),
                      builtin("IsADirectoryError")(import("errno").attr("EISDIR"),
                                                   import("os").attr("strerror")(import("errno").attr("EISDIR")), path));
    if (os_path.attr("exists")(path).truthy()) throw ValueError(msg::kNotRegularFile(shown_text(path)));
    throw Exception(Obj::borrow(PyExc_FileNotFoundError), Obj(path));
  }
  const bool step_like = cad_step_like(ext);
  Obj units = a["units"], table = mod.attr("UNITS");
  const bool automatic = PyUnicode_Check(units.get()) && units == str("auto");
  if (!automatic) {
    if (step_like) throw ValueError("STEP and IGES files carry their own unit (use scale= to resize)");
    if (!table.contains(units)) throw ValueError("units must be 'auto' or one of " + sorted_units(table));
  }
  if (!positive(a["scale"])) throw ValueError("scale must be positive");
  // The STEP reader reads a part whose length unit it cannot read in metres, silently: such
  // a file is refused, as is one with a point it would spin on until its time limit. Read in
  // pieces: a file of gigabytes is checked without being held, and a signal ends the check
  // between pieces.
  const std::string name = os_path.attr("basename")(path).str();
  if (ext == ".step" || ext == ".stp") {
    StepCheck step;
    read_in_pieces(path, [&](std::string_view piece) {
      step.feed(piece);
      return !step.settled();
    });
    if (const std::optional<StepFault> fault = step.fault()) {
      switch (fault->kind) {
        case StepFault::unknown_unit: throw ValueError(msg::kStepUnknownUnit(name, fault->shown));
        case StepFault::lower_case_unit: throw ValueError(msg::kStepLowerCaseUnit(name, fault->shown));
        case StepFault::no_unit: throw ValueError(msg::kStepNoUnit(name));
        case StepFault::bad_point: throw ValueError(msg::kStepBadPoint(name, fault->shown));
      }
    }
  }
  // The IGES reader reads a unit name it does not know in millimetres, silently, and crashes
  // on a unit flag that IGES does not define.
  if (ext == ".iges" || ext == ".igs") {
    IgesCheck iges;
    read_in_pieces(path, [&](std::string_view piece) {
      iges.feed(piece);
      return !iges.settled();
    });
    const std::optional<IgesUnit> unit = iges.unit();
    if (unit && unit->fault) {
      switch (unit->fault->kind) {
        case IgesFault::unknown_flag: throw ValueError(msg::kIgesUnknownFlag(name, unit->fault->shown));
        case IgesFault::unknown_name: throw ValueError(msg::kIgesUnknownName(name, unit->fault->shown));
        case IgesFault::unreadable: throw ValueError(msg::kIgesUnreadable(name));
      }
    }
  }

  CadImport c;
  c.step_like = step_like;
  c.iges = ext == ".iges" || ext == ".igs";
  c.heal = a["heal"].truthy();
  c.factor = number(a["scale"]) * (!step_like && !automatic ? table[units].as<double>() : 1.0);
  Obj dim = self.attr("dim");
  c.volumes = kind(dim) == "Volume";
  Obj assets = self.attr("_assets");
  c.asset = cad_asset_name(assets.len() + 1, ext);
  assets.set_item(c.asset, tuple({str("copy"), path}));
  c.var = take_var(self);
  append_entry(self, cad_entry(c, said(self, os_path.attr("basename")(path).str())));
  count_shape(self);
  return shape(a, c.var, dim);
}

}  // namespace

StlSurface read_stl_surface(const Obj& path, double factor) {
  StlSurface out;
  out.triangles = mul(import("kelmora.triangles").attr("read_stl")(path), floating(factor));
  Array<double> t = as_array<double>(out.triangles);
  const auto n = static_cast<size_t>(t.shape[0]);
  std::vector<size_t> whole;
  if (n > 0) {
    NoGil nogil;
    whole = kx::triangles::uncollapsed_triangles(t.data, n);
  }
  if (n == 0)
    throw ValueError(msg::kNoTriangles(import("os.path").attr("basename")(import("os").attr("fspath")(path)).str()));
  // A file of nothing but such triangles stays as it is, to be refused as the open surface it
  // is: so is a part with one damaged number of 3e38, beside which all its other corners are one
  // point.
  if (!whole.empty() && whole.size() < n) {
    Array<int64_t> take = new_array<int64_t>({static_cast<Py_ssize_t>(whole.size())});
    for (size_t k = 0; k < whole.size(); ++k) take[k] = static_cast<int64_t>(whole[k]);
    out.triangles = import("numpy").attr("take")(out.triangles, take.obj, "axis"_a = 0);
    out.kept = std::move(whole);
  }
  return out;
}

namespace {

Obj import_stl(Args& a) {
  Obj self = a.self();
  need(self, 3, "STL import");
  if (self.attr("_n_shapes") != integer(0)) throw ValueError(kStlRefusal);
  Obj scale = a["scale"];
  // A mirrored or collapsed surface is no part: refuse it before reading the file.
  if (!positive(scale)) throw ValueError("scale must be positive");
  Obj triangles = import("kelmora.triangles");
  const StlSurface surface = read_stl_surface(a["path"], number(scale));
  Obj scaled = surface.triangles;
  Obj info = triangles.attr("check")(scaled);
  auto file_name = [&] { return import("os.path").attr("basename")(import("os").attr("fspath")(a["path"])).str(); };
  const bool watertight = info["watertight"].truthy();
  // Closed bodies that share an edge or a face leave their shared edges non-manifold: said as
  // bodies that touch, not as a surface with a hole.
  const bool closed = watertight || builtin("int")(info["open_edges"]).as<int64_t>() == 0;
  auto not_closed = [&] {
    return ValueError(msg::kNotClosedSurface(file_name(), builtin("int")(info["open_edges"]).str(),
                                             builtin("int")(info["nonmanifold_edges"]).str()));
  };
  if (!closed) throw not_closed();
  const double angle = number(a["angle"]);
  const bool remesh = a["remesh"].truthy();
  // Each closed shell that is no hole of another bounds a body of its own.
  std::vector<StlBody> bodies;
  double margin = 0;
  {
    Array<double> t = as_array<double>(scaled);
    kx::triangles::Shells found;
    {
      NoGil nogil;
      found = kx::triangles::closed_shells(t.data, static_cast<size_t>(t.shape[0]));
    }
    if (found.touching) {
      // numbered as the file numbers them
      const std::string first = std::to_string(surface.in_file(found.shells[static_cast<size_t>(found.pair[0])].first) + 1);
      const std::string second = std::to_string(surface.in_file(found.shells[static_cast<size_t>(found.pair[1])].first) + 1);
      throw ValueError(found.crossing ? msg::kStlShellsCross(file_name(), first, second)
                                      : msg::kStlShellsTouch(file_name(), first, second));
    }
    if (!watertight) throw not_closed();
    std::vector<int> body_of(found.shells.size(), -1);
    auto box = [](const kx::triangles::Shell& s) { return Box{s.lo[0], s.lo[1], s.lo[2], s.hi[0], s.hi[1], s.hi[2]}; };
    for (size_t k = 0; k < found.shells.size(); ++k)
      if (found.shells[k].holder < 0) {
        body_of[k] = static_cast<int>(bodies.size());
        bodies.push_back({{box(found.shells[k])}});
      }
    for (const auto& s : found.shells)
      if (s.holder >= 0) bodies[static_cast<size_t>(body_of[static_cast<size_t>(s.holder)])].shells.push_back(box(s));
    double size = 0;
    for (const auto& s : found.shells)
      for (int d = 0; d < 3; ++d) size = std::max(size, s.hi[d] - s.lo[d]);
    margin = 1e-4 * size;
  }

  self.attr("_assets").set_item(std::string(kStlAsset), tuple({str("stl"), scaled}));
  Obj record = dict();
  record.set_item("angle", angle);
  record.set_item("remesh", remesh);
  record.set_item("info", info);
  self.setattr("_stl", record);
  Obj lines = list();
  append(lines, tolerance_line(self.attr("tol").as<double>()));
  bool flat = false;
  if (remesh) {
    Array<double> t = as_array<double>(scaled);
    NoGil nogil;
    flat = kx::triangles::all_patches_flat(t.data, static_cast<size_t>(t.shape[0]), angle * M_PI / 180.0);
  }
  append(lines, stl_entry(angle, remesh, flat, bodies, margin));
  self.setattr("_lines", lines);
  count_shape(self);
  return shape(a, "stl", integer(3));
}

}  // namespace

void def_imports(Class& c) {
  c.def("import_cad", "self, path, units='auto', heal=True, scale=1.0", import_cad,
        "Import a STEP, IGES or BREP part. STEP and IGES files carry their unit and are\n"
        "converted to metres; a BREP file is in metres unless units names its unit (a key of\n"
        "UNITS). scale multiplies the part after that; heal switches the reader's repair of\n"
        "small edges and faces, sewing and solid making on or off. The file is copied next to\n"
        "every script written from this geometry.\n"
        "\n"
        "path: the file, made absolute now; it must still exist when a script is written. units:\n"
        "'auto' or a key of UNITS (BREP files only); scale greater than zero. The script reads\n"
        "the file under a name of its own (part_<n>.<ext>) and names it in messages by number\n"
        "only. Returns the Shape of the part's solids (3D) or faces (2D), used like any other\n"
        "shape. Raises ValueError for another file type, for units given for a STEP or IGES file\n"
        "or not in UNITS, for a scale not greater than zero, for a STEP file that states no\n"
        "length unit or one the reader cannot read (it would read the part in metres) or that\n"
        "holds a point that is no finite number, for an IGES file whose unit flag or unit name is\n"
        "none that IGES defines, or once an STL surface is imported, or for a\n"
        "path that is no regular file (a FIFO, a device); IsADirectoryError for a folder;\n"
        "FileNotFoundError when nothing is there.");
  c.def("import_stl", "self, path, scale=1.0, angle=40.0, remesh=True", import_stl,
        "Make a closed STL surface the region of a 3D geometry: one volume per closed shell,\n"
        "with the shells inside it as its hollows (a shell in a hollow is a body again). scale\n"
        "multiplies every coordinate (STL files carry no unit: 1e-3 for a file in millimetres);\n"
        "neighbouring triangles meeting at more than `angle` degrees lie on different faces.\n"
        "remesh=True rebuilds smooth patches meshed at the requested size; remesh=False keeps\n"
        "the STL triangles as the surface mesh. Nothing can be combined with the region.\n"
        "\n"
        "path: an STL file (binary or ASCII); its triangles two of whose corners are one point\n"
        "bound nothing and are left out. Returns the Shape 'stl' of dimension 3. Raises\n"
        "ValueError in a 2D geometry, when a shape is recorded before it, for a scale not greater\n"
        "than zero, for a file of no triangle, for a surface that is not closed or whose\n"
        "shells touch or cross one another (naming triangles as the file numbers them);\n"
        "the errors of kelmora.triangles.read_stl for a file it cannot read.");
}

}  // namespace kx::geometry::bind
