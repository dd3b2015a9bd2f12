// Meshing a part's surface with gmsh for views, drawings and mass properties, and the
// part's geometry from its description without tunnel or boundary names.
#include "drawing.hpp"
#include "geo_text.hpp"

namespace kx::drawing::bind {
namespace {

// Removes a folder and all it holds, ignoring every problem.
void remove_folder(const Obj& folder) {
  quietly([&] { import("shutil").attr("rmtree")(folder, "ignore_errors"_a = true); });
}

// The two items of a pair, as Python's unpacking of it gives them.
std::pair<Obj, Obj> two(const Obj& x) {
  std::vector<Obj> items = to_vector(x);
  if (items.size() > 2) throw ValueError("too many values to unpack (expected 2)");
  if (items.size() < 2) throw ValueError("not enough values to unpack (expected 2, got " + std::to_string(items.size()) + ")");
  return {items[0], items[1]};
}

std::string text_of(const Obj& x) { return x.is_none() ? std::string() : x.as<std::string>(); }

Obj model_mesh(Args& a) {
  Obj geometry = import("kelmora.geometry");
  Obj launcher = geometry.attr("gmsh_command")();
  if (launcher.is_none()) throw RuntimeError("drawings need the gmsh program: python -m pip install gmsh");
  Obj geo = a["geo"];
  std::vector<std::string> statements;
  for (const Obj& line : to_vector(geo.attr("_lines"))) statements.push_back(line.as<std::string>());
  const bool conformal = geo.attr("_conformal").truthy();
  // An STL surface is held by Gmsh's own kernel, which has no modeller to measure or heal it.
  const bool modeller = geo.attr_or("_stl", none()).is_none();
  const double size = to_float(a["size"]);
  std::optional<Plane> cut;
  if (!a["cut"].is_none()) {
    auto [point, normal] = two(a["cut"]);
    cut.emplace();
    three(point, cut->point, "the cut point");
    three(normal, cut->normal, "the cut normal");
  }
  std::optional<BoxCorners> remove;
  if (!a["remove"].is_none()) {
    auto [lo, hi] = two(a["remove"]);
    remove.emplace();
    three(lo, remove->lo, "the lower corner");
    three(hi, remove->hi, "the upper corner");
  }
  const long long curvature = builtin("int")(a["curvature"]).as<long long>();
  const double min_size = a["min_size"].is_none() ? 0.0 : to_float(a["min_size"]);
  auto script = [&](bool reread) {
    return view_script(statements, conformal, cut ? &*cut : nullptr, remove ? &*remove : nullptr, size, curvature,
                       min_size, reread, modeller);
  };

  Obj os_path = import("os.path");
  TermEndsScript term;  // from here on the meshing owns a folder
  Obj folder = work_folder("kelmora_draw_");
  try {
    Obj script_path = os_path.attr("join")(folder, "view.geo");
    write_text(script_path, script(false));
    geo.attr("_write_assets")(folder);
    Obj cmd = list(to_vector(launcher));
    append(cmd, "view.geo");
    append(cmd, "-");
    Obj path = os_path.attr("join")(folder, "view.msh");
    // One run of gmsh on view.geo: the mesh it wrote (none when it wrote nothing), its errors
    // and what it printed.
    struct Attempt {
      Obj mesh;
      std::vector<std::string> errors;
      std::string printed;
    };
    auto attempt = [&]() -> Attempt {
      // geometry.run_command stops gmsh after geometry.GMSH_TIMEOUT seconds with a RuntimeError.
      Obj run = geometry.attr("run_command")(cmd, folder);
      const std::string printed = text_of(run.attr("stdout"));
      std::vector<std::string> errors = error_texts(printed + text_of(run.attr("stderr")));
      Obj mesh = none();
      if (os_path.attr("exists")(path).truthy()) mesh = a.module().attr("read_msh_surface")(path);
      return {mesh, errors, printed};
    };
    auto failed = [](const Obj& mesh, const std::vector<std::string>& errors) {
      return mesh.is_none() || errors.size() > 0 || mesh.attr("nodes").attr("shape")[0].as<long long>() < 1;
    };
    Attempt first = attempt();
    Obj mesh = first.mesh;
    std::vector<std::string> errors = first.errors;
    std::string printed = first.printed;
    // Once more with the script as it then stands, keeping what that run made when it meshed;
    // the first run's errors are the ones told when every run fails. Returns its errors.
    auto once_more = [&](bool reread) {
      quietly([&] { import("os").attr("remove")(path); });
      write_text(script_path, script(reread));
      Attempt again = attempt();
      if (!failed(again.mesh, again.errors)) {
        mesh = again.mesh;
        errors.clear();
        printed = again.printed;
      }
      return again.errors;
    };
    // The reader's repair of an imported part can leave faces that Gmsh cannot mesh and that
    // it meshes as the file holds them (Geometry.mesh meshes such a part so): once more so.
    bool seam = kx::geometry::seam_failure(errors);
    if (failed(mesh, errors)) {
      bool repaired = false;
      for (std::string& statement : statements)
        if (std::optional<std::string> plain = kx::geometry::unhealed_script(statement)) {
          statement = *plain;
          repaired = true;
        }
      if (repaired) seam = kx::geometry::seam_failure(once_more(false)) || seam;
    }
    // A curved face that gmsh could not close at its seam: once more on the model read back
    // healed.
    if (modeller && failed(mesh, errors) && seam) once_more(true);
    if (failed(mesh, errors)) {
      // The geometry's script names features and files by number; it gives their names back.
      Obj message = str(mesh_failure(errors));
      if (PyObject_HasAttrString(geo.get(), "_readable")) message = geo.attr("_readable")(message);
      throw RuntimeError(message.as<std::string>());
    }
    // The modeller's exact measures of the solids go with the mesh (mass_properties).
    const Measures measures = read_measures(printed);
    std::vector<double> rows;
    for (const SolidMeasure& sm : measures.solids) {
      rows.push_back(sm.volume);
      rows.insert(rows.end(), sm.centre, sm.centre + 3);
      rows.insert(rows.end(), sm.inertia, sm.inertia + 9);
    }
    mesh.setattr("solids", float_array(rows.data(), {static_cast<Py_ssize_t>(measures.solids.size()), 13}));
    mesh.setattr("solid_area", measures.area ? floating(*measures.area) : none());
    std::vector<double> did;
    for (const FeatureMeasure& f : measures.features)
      did.insert(did.end(), {double(f.feature), double(f.copy), f.tool, f.before, f.after, f.margin});
    mesh.setattr("features", float_array(did.data(), {static_cast<Py_ssize_t>(measures.features.size()), 6}));
    remove_folder(folder);
    return mesh;
  } catch (...) {
    remove_folder(folder);
    throw;
  }
}

Obj part_geometry(Args& a) {
  Obj g = import("copy").attr("deepcopy")(a["g"]);
  Obj tunnel = dict();
  Obj old = g.attr("get")("tunnel");
  if (old.truthy()) tunnel = builtin("dict")(old);
  tunnel.set_item("on", false);
  g.set_item("tunnel", tunnel);
  g.set_item("auto_names", false);
  g.set_item("names", list());
  Obj built = import("kelmora.partfile").attr("geometry_from_spec")(g, a["dim"], "measure"_a = true_());
  return built[0];
}

}  // namespace

void def_meshing(Module& m) {
  m.def("model_mesh", "geo, size, cut=None, curvature=36, remove=None, min_size=None", model_mesh,
        "The ModelMesh of a Geometry's surface, meshed by gmsh with elements of about size\n"
        "metres and curvature elements per turn of a curved edge, none smaller than min_size\n"
        "(size / 20 when None). cut=(point, normal) keeps what lies behind the plane;\n"
        "remove=(lo, hi) takes a box out. A curved face that gmsh cannot close at its seam is\n"
        "meshed once more on the model read back healed, and a part whose repaired faces gmsh\n"
        "cannot mesh once more as its files hold it. The mesh also carries the modeller's\n"
        "exact measures of what was meshed: solids (one row per solid: volume, centre and the\n"
        "inertia tensor about it at unit density, 13 numbers) and solid_area (None without\n"
        "solids). RuntimeError when gmsh is missing, fails or runs longer than\n"
        "geometry.GMSH_TIMEOUT.");
  m.def("part_geometry", "g, dim=3", part_geometry,
        "The Geometry of a part's geometry description without the tunnel and without boundary\n"
        "names, its script measuring what each feature did (model_mesh reads it into\n"
        "features); the description is not changed.");
}

}  // namespace kx::drawing::bind
