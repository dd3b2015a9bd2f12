// Mesh and CAD files without meshing: regrouping boundary elements of an MSH 2.2 file
// into named groups, and measuring a CAD part (gmsh builds its model and prints counts and
// boxes) or an STL surface (read directly).
#include "geo_binding.hpp"
#include "kx_messages.hpp"
#include "meshing.hpp"
#include "mesh.hpp"

namespace kx::geometry::bind {

namespace {

Obj floats(const double* v) { return list({floating(v[0]), floating(v[1]), floating(v[2])}); }

Obj stl_info(Args& a, const Obj& path) {
  Obj units = a["units"], table = a.module().attr("UNITS");
  double factor = number(a["scale"]);
  if (!(PyUnicode_Check(units.get()) && units == str("auto"))) {
    if (!table.contains(units))
      throw ValueError("units must be 'auto' or one of " + builtin("sorted")(table).repr());
    factor *= number(table[units]);
  }
  Obj check = import("kelmora.triangles").attr("check")(read_stl_surface(path, factor).triangles);
  std::vector<Obj> bounds = unpack(check["bounds"], 2);
  Obj out = dict();
  out.set_item("volumes", integer(check["watertight"].truthy() ? 1 : 0));
  out.set_item("surfaces", integer(to_int(check["triangles"])));
  out.set_item("curves", integer(0));
  for (int side = 0; side < 2; ++side) {
    std::vector<double> v = numbers(bounds[side]);
    if (v.size() != 3) throw ValueError("the bounds of the STL check are not three numbers");
    out.set_item(side ? "hi" : "lo", floats(v.data()));
  }
  out.set_item("stl", check);
  return out;
}

}  // namespace

Obj regroup_msh(Args& a) {
  Obj src = a["src"], groups = a["groups"];
  const std::string file = fspath(src);
  // The text is kept until it has passed the mesh reader's checks too (below): a file
  // Mesh.read refuses is never copied as a mesh.
  std::optional<MshPieces> pieces;
  std::string text;
  reading(src, [&] {
    text = read_file(src, kx::mesh::msh_read_limits(kx::mesh::kMostCopiedMshBytes));
    NoGil nogil;
    pieces = split_msh(normalise_line_ends(text));
    return Obj();
  });
  if (!pieces) throw ValueError(file + " is not an ASCII MSH 2.2 file with physical names");
  Obj check_name = a.module().attr("Geometry").attr("_check_name");
  Groups wanted;
  for (const auto& [name, faces] : items(builtin("dict")(groups))) {
    check_name(name);
    std::vector<long long> numbers;
    for (const Obj& f : to_vector(faces)) numbers.push_back(to_int(f));
    wanted.emplace_back(name.as<std::string>(), std::move(numbers));
  }
  const long long d = to_int(a["dim"]);
  if (d != 2 && d != 3) throw ValueError("dim must be 2 or 3, not " + std::to_string(d));
  const int dim = static_cast<int>(d);
  Regrouped r;
  try {
    NoGil nogil;
    r = regroup(*pieces, wanted, dim);
  } catch (const std::invalid_argument& e) {
    const std::string why = e.what();
    // Faults of the file name it; a face number missing from it is the caller's.
    throw ValueError(why.rfind("line ", 0) == 0 ? file + ": " + why : why);
  }
  reading(src, [&] {
    try {
      NoGil nogil;
      kx::mesh::parse_msh(text, file);
    } catch (const std::invalid_argument& e) {
      throw ValueError(e.what());
    }
    std::string().swap(text);
    return Obj();
  });
  const std::string line_end = import("os").attr("linesep").as<std::string>();
  if (line_end != "\n") {
    std::string text;
    for (char c : r.text) text += c == '\n' ? line_end : std::string(1, c);
    r.text = std::move(text);
  }
  // Written beside the destination and moved over it when complete: src may be dst.
  parity::write_file_atomic(fspath(a["dst"]), r.text);
  Obj names = list();
  // Names as text: bytes of the file that are not UTF-8 show as U+FFFD (the file keeps them).
  for (const auto& n : r.names) append(names, parity::utf8_replace(n));
  return names;
}

// The part's true box (lo, hi in the file's unit, as the probe reads it), measured on a coarse
// mesh of its faces in a run of its own: Gmsh's boxes are loose around B-spline faces. The
// boxes stay as they are when that mesh does not come about within its bound (a part Gmsh
// cannot mesh, a crash of the mesher): the part was read, and the size is only less exact.
constexpr double kBoxTimeout = 60.0;  // seconds, or the measuring's own bound when lower
constexpr double kBoxDivisions = 30;  // elements of the mesh across the part's largest extent

void measure_faces(const Obj& mod, const Obj& g, const Obj& launcher, const std::vector<std::string>& statements,
                   double* lo, double* hi) {
  const double size = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  if (!(size > 0) || !std::isfinite(size)) return;
  Obj os_path = import("os.path");
  Obj folder = work_folder("kelmora_cad_");
  std::optional<Box> box;
  try {
    write_text_file(os_path.attr("join")(folder, "box.geo"), str(cad_extent_script(statements, size / kBoxDivisions)));
    g.attr("_write_assets")(folder);
    Obj cmd = list(to_vector(launcher));
    append(cmd, "box.geo");
    append(cmd, std::string(kReadOnlyRun));
    const double limit = std::min(kBoxTimeout, to_float(mod.attr("CAD_INFO_TIMEOUT")));
    Obj run;
    try {
      run = mod.attr("run_command")(cmd, folder, "timeout"_a = floating(limit));
    } catch (const error_already_set&) {
      if (take_error_if(PyExc_RuntimeError).is_null()) throw;
    }
    Obj msh = os_path.attr("join")(folder, "faces.msh");
    if (!run.is_null() && os_path.attr("isfile")(msh).truthy()) {
      try {
        box = faces_extent(read_file(msh, parity::ReadLimits{}), run_log(run));
      } catch (const std::invalid_argument&) {
        box.reset();  // a file cut short by the end of the run
      }
    }
  } catch (...) {
    remove_tree_quietly(folder);
    throw;
  }
  remove_tree_quietly(folder);
  if (!box) return;
  for (int k = 0; k < 3; ++k) {
    lo[k] = std::max(lo[k], (*box)[k]);
    hi[k] = std::min(hi[k], (*box)[k + 3]);
  }
}

// The probe's run over the statements: its result, or RuntimeError naming the file when it did
// not finish (its bound, a signal: the reader crashed on the file).
Obj probe_run(const Obj& mod, const Obj& g, const Obj& launcher, const std::vector<std::string>& statements,
              const std::string& name) {
  Obj os_path = import("os.path");
  Obj folder = work_folder("kelmora_cad_");
  Obj run;
  try {
    write_text_file(os_path.attr("join")(folder, "info.geo"), str(cad_probe_script(statements)));
    g.attr("_write_assets")(folder);
    Obj cmd = list(to_vector(launcher));
    append(cmd, "info.geo");
    append(cmd, std::string(kReadOnlyRun));
    // Reading a part for its measures is no meshing: it has a bound of its own, far below the
    // meshing's, so that a file gmsh's reader spins on ends soon, naming the file.
    const double limit = to_float(mod.attr("CAD_INFO_TIMEOUT"));
    try {
      run = mod.attr("run_command")(cmd, folder, "timeout"_a = floating(limit));
    } catch (const error_already_set&) {
      Obj e = take_error_if(PyExc_RuntimeError);
      if (e.is_null()) throw;
      const std::string heading = msg::kCouldNotRead(name) + "\n";
      if (e.str().rfind("gmsh did not finish", 0) != 0) throw RuntimeError(heading + e.str());
      throw RuntimeError(heading + msg::kGmshReadTimeout(parity::format_g(limit, 6)));
    }
  } catch (...) {
    remove_tree_quietly(folder);
    throw;
  }
  remove_tree_quietly(folder);
  return run;
}

// The box around the boxes of a report (one at least).
Box around(const CadReport& report) {
  Box out = report.boxes[0];
  for (const Box& b : report.boxes)
    for (int k = 0; k < 3; ++k) out[k] = std::min(out[k], b[k]), out[k + 3] = std::max(out[k + 3], b[k + 3]);
  return out;
}

// A repair that moves a side of the part's box by more than this share of its size changed
// the part, not mended it (Pump_Nut.brep: 164 mm across repaired, 60 mm as its file holds it);
// Gmsh's loose boxes of B-spline faces move by a few per cent with the repair's tolerances.
constexpr double kRepairMoves = 0.05;
// So did a repair that changes the modeller's volume of the part's solids by more than this
// share of the volume its file gives them, whatever the box does (bottle.brep: 0.8 % less
// repaired, in the same box); reading the same solids twice agrees to 1e-9.
constexpr double kRepairVolume = 1e-3;

bool repair_changed(const CadReport& repaired, const CadReport& as_read) {
  const Box a = around(repaired), b = around(as_read);
  double size = 0;
  for (int k = 0; k < 3; ++k) size = std::max({size, a[k + 3] - a[k], b[k + 3] - b[k]});
  for (int k = 0; k < 6; ++k)
    if (std::fabs(a[k] - b[k]) > kRepairMoves * size) return true;
  // A file whose solids are inside out (a negative volume) is what the repair is for.
  if (as_read.volumes > 0 && as_read.volume > 0 &&
      std::fabs(repaired.volume - as_read.volume) > kRepairVolume * as_read.volume)
    return true;
  return false;
}

Obj cad_info(Args& a) {
  Obj mod = a.module(), path = a["path"], os_path = import("os.path");
  Obj ext = os_path.attr("splitext")(import("os").attr("fspath")(path))[1].attr("lower")();
  if (ext == str(".stl")) return stl_info(a, path);

  Obj launcher = mod.attr("gmsh_command")();
  if (launcher.is_none()) throw RuntimeError(msg::kGmshNotFound());
  Obj g = mod.attr("Geometry")(3);
  g.attr("import_cad")(path, "units"_a = a["units"], "heal"_a = a["heal"], "scale"_a = a["scale"]);
  std::vector<Obj> recorded = to_vector(g.attr("_lines"));
  // The part is read as the file holds it and its boxes scaled here: a part of faces has no
  // volume for the import's scaling to act on in the probe's 3D geometry.
  auto [statement, factor] = unscaled_cad_entry(recorded.back().as<std::string>());
  std::vector<std::string> statements = {statement};
  const std::string name = os_path.attr("basename")(path).str();

  TermEndsScript term;  // from here on the import owns a folder
  Obj run = probe_run(mod, g, launcher, statements, name);
  const std::string log = run_log(run);
  CadReport report = read_cad_report(log);
  // A failed run is no empty part: whatever it printed before failing does not count.
  if (!report.counted || run.attr("returncode") != integer(0)) {
    std::vector<std::string> echoed;
    for (const Obj& word : to_vector(launcher)) echoed.push_back(word.str());
    std::vector<std::string> errors = error_lines(log, echoed);
    // The script names the file by number: its name goes back in here.
    std::string detail = errors.empty() ? last_lines(log, 10) : join_lines(errors);
    if (detail.empty()) detail = silent_end(run.attr("returncode").as<long long>());
    throw RuntimeError(msg::kCouldNotRead(name) + "\n" + readable(g, detail));
  }
  if (report.boxes.empty()) throw RuntimeError(msg::kNoSolidsOrFaces(name));
  Box box = around(report);
  // The repaired part is read as its file holds it too: where the repair changed its size,
  // the part is measured (and to be imported) unrepaired.
  bool healed = a["heal"].truthy(), changed = false;
  if (healed) {
    if (std::optional<std::string> plain = unhealed_script(statement)) {
      CadReport raw;
      try {
        Obj raw_run = probe_run(mod, g, launcher, {*plain}, name);
        if (raw_run.attr("returncode") == integer(0)) raw = read_cad_report(run_log(raw_run));
      } catch (const error_already_set&) {
        if (take_error_if(PyExc_RuntimeError).is_null()) throw;  // the reader fails on it unrepaired
      }
      if (raw.counted && !raw.boxes.empty() && repair_changed(report, raw)) {
        report = raw;
        box = around(raw);
        statements = {*plain};
        healed = false;
        changed = true;
      }
    }
  }
  double lo[3] = {box[0], box[1], box[2]}, hi[3] = {box[3], box[4], box[5]};
  measure_faces(mod, g, launcher, statements, lo, hi);
  Obj out = dict();
  out.set_item("volumes", integer(report.volumes));
  out.set_item("surfaces", integer(report.surfaces));
  out.set_item("curves", integer(report.curves));
  for (int k = 0; k < 3; ++k) lo[k] *= factor, hi[k] *= factor;
  out.set_item("lo", floats(lo));
  out.set_item("hi", floats(hi));
  out.set_item("heal", boolean(healed));
  out.set_item("repair_changed", boolean(changed));
  return out;
}

}  // namespace kx::geometry::bind
