// The meshing layer: writing the complete script from the recorded state (regions,
// boundary sets, size fields, element options), copying the assets beside it, running
// gmsh or the mapping driver, and reading the mesh back. It reads the recorded state and
// never changes it, calls Geometry._options once per script, and imports the solver
// package's Mesh and kelmora.meshmend when it runs.
#include "geo_binding.hpp"
#include "kx_messages.hpp"
#include "meshing.hpp"
#include "kx_workdirs.hpp"

namespace kx::geometry::bind {

namespace {

constexpr const char* kScriptArgs =
    "size, element=None, refine=None, refine_boxes=None, curvature=0, method='free', algorithm='auto', "
    "min_size=0.0, optimise=True, separate_faces=False, entity_sets=False";

// self._script(...) with the request's arguments in order.
Obj script_of(Args& a) {
  Obj script = a.self().attr("_script");
  return script(a["size"], a["element"], a["refine"], a["refine_boxes"], a["curvature"], a["method"],
                a["algorithm"], a["min_size"], a["optimise"], a["separate_faces"], a["entity_sets"]);
}

Obj write_assets(Args& a) {
  Obj os_path = import("os.path"), folder = a["folder"];
  Obj triangles;
  for (const auto& [name, entry] : items(a.self().attr("_assets"))) {
    std::vector<Obj> kind_data = unpack(entry, 2);
    Obj destination = os_path.attr("join")(folder, name);
    if (kind_data[0] == str("copy")) {
      Obj source = kind_data[1];
      // Saving beside the imported file itself: it is already there.
      if (os_path.attr("lexists")(destination).truthy() && os_path.attr("exists")(source).truthy() &&
          os_path.attr("samefile")(source, destination).truthy())
        continue;
      // A copy replaces the file there only once it is complete (a full disk leaves it as it was).
      copy_file(source, destination, true);
    } else {
      if (triangles.is_null()) triangles = import("kelmora.triangles");
      triangles.attr("write_stl")(destination, kind_data[1]);
    }
  }
  return none();
}

Obj save_geo(Args& a) {
  Obj self = a.self(), os_path = import("os.path");
  Obj text = self.attr("script")(a["size"], starstar(a["kw"]));
  Obj folder = os_path.attr("dirname")(os_path.attr("abspath")(a["path"]));
  if (!a["replace"].truthy()) {
    for (const auto& [name, entry] : items(self.attr("_assets"))) {
      Obj destination = os_path.attr("join")(folder, name);
      if (os_path.attr("lexists")(destination).truthy())
        throw ValueError(destination.str() + " already exists: the script reads an imported file under that name "
                         "beside it; save into another folder, or pass replace=True to replace the file");
    }
  }
  // The script and its imported files are written whole into a folder of their own beside
  // them first, and only then moved over the old ones (a rename needs no space): a full disk
  // or a missing part leaves the old script with its old files. The folder names the saving
  // process: one left by a save that was killed outright is removed by the next save there.
  Obj os = import("os");
  parity::sweep_dead_work_folders(fspath(folder), ".kelmora_save_", "");
  Obj stage = import("tempfile").attr("mkdtemp")("prefix"_a = ".kelmora_save_", "dir"_a = folder);
  parity::mark_work_folder(fspath(stage), os.attr("getpid")().as<long long>());
  try {
    self.attr("_write_assets")(stage);
    write_text_atomic(os_path.attr("join")(stage, ".script"), text.as<std::string>());
    for (const auto& [name, entry] : items(self.attr("_assets"))) {
      Obj staged = os_path.attr("join")(stage, name);
      if (os_path.attr("lexists")(staged).truthy())
        os.attr("replace")(staged, os_path.attr("join")(folder, name));
    }
    os.attr("replace")(os_path.attr("join")(stage, ".script"), a["path"]);
  } catch (...) {
    // The error is kept aside while the folder goes.
    translate_current_exception();
    quietly([&] { remove_tree_quietly(stage); });
    throw error_already_set();
  }
  remove_tree_quietly(stage);
  return none();
}

// Steps of one meshing run in its work folder; returns the mesh read back.
Obj run_in_folder(Args& a, const Obj& folder, const Obj& text, const Obj& driver, const Obj& launcher, bool use_api) {
  Obj self = a.self(), mod = a.module(), os_path = import("os.path"), os = import("os");
  write_text_file(os_path.attr("join")(folder, "geometry.geo"), text);
  self.attr("_write_assets")(folder);
  Obj msh = os_path.attr("join")(folder, "geometry.msh");
  if (os_path.attr("exists")(msh).truthy()) os.attr("remove")(msh);

  std::vector<Obj> cmd;
  if (use_api) {
    Obj here = os_path.attr("dirname")(os_path.attr("abspath")(mod.attr("__file__")));
    cmd = {import("sys").attr("executable"), os_path.attr("join")(here, "_gmsh_driver.py")};
  } else {
    cmd = to_vector(launcher);
  }
  // The program's own paths, which Gmsh repeats in its output.
  std::vector<std::string> echoed;
  for (const Obj& word : cmd) echoed.push_back(word.str());
  cmd.push_back(str("geometry.geo"));
  if (use_api) {
    cmd.push_back(str("geometry.msh"));
    cmd.push_back(str(json_dumps(driver)));
  } else {
    cmd.push_back(str("-" + self.attr("dim").str()));
    for (const char* w : {"-o", "geometry.msh", "-format", "msh22"}) cmd.push_back(str(w));
  }
  Obj run = mod.attr("run_command")(list(cmd), folder);

  // The script names features and files by number: their names go back in once the lines
  // are picked (a name may hold a line break or the word "Error").
  const std::string log = run_log(run);
  Obj notes = list();
  for (const auto& n : note_lines(log)) append(notes, n);
  self.setattr("notes", notes);
  if (a["verbose"].truthy()) builtin("print")(readable(self, log));
  const std::vector<std::string> errors = error_lines(log, echoed);
  if (run.attr("returncode") != integer(0) || !errors.empty() || !os_path.attr("exists")(msh).truthy()) {
    std::string detail = errors.empty() ? last_lines(log, 15) : join_lines(without_echoes(errors));
    if (detail.empty()) detail = silent_end(run.attr("returncode").as<long long>());
    // Gmsh's words for a volume it cannot fill are said as the part's fault, with what to change.
    std::string why;
    for (const char* crossing : {"PLC Error", "No elements in volume", "overlapping facets"})
      if (detail.find(crossing) != std::string::npos) why = msg::kGmshSurfaceCrosses();
    // An STL surface that Gmsh meshed anew: its own patches, rebuilt, are what overlaps or
    // falls flat (the kernel's propeller.stl, a sliver of three corners on one line), where the
    // file's triangles kept as they are fill.
    Obj stl = self.attr("_stl");
    const bool remeshed = !stl.is_none() && stl["remesh"].truthy();
    if ((remeshed && !why.empty()) ||
        detail.find("Wrong topology of boundary mesh for parametrization") != std::string::npos)
      why = msg::kGmshPatchNotRemeshed();
    throw RuntimeError(readable(self, (why.empty() ? "" : why + "\n") + msg::kGmshFailed() + "\n" + detail));
  }

  Obj element = a["element"];
  for (const char* quadratic : {"tri6", "quad9", "tet10"}) {
    if (element != str(quadratic)) continue;
    // A pass that straightens an element may fold a neighbour through the node they share, and
    // every pass leaves more elements straight: passes until none is folded (a curved part
    // takes a few; the cap only bounds a pathological one).
    Obj repaired = import("kelmora.meshmend").attr("straighten_inverted")(os_path.attr("abspath")(msh),
                                                                         self.attr("dim"), "rounds"_a = 64);
    if (repaired != integer(0))
      append(notes, msg::kFoldedQuadratic(repaired.str()));
  }
  return mod.attr("Mesh").attr("read")(os_path.attr("abspath")(msh));
}

// A file of the run's folder copied to dest, which is replaced only once the copy is whole
// (dest may be a link: the link is replaced, never the file it points to).
void copy_whole(const Obj& src, const Obj& dest) {
  copy_file(src, dest, true, false);
}

// The script, the imported files and the mesh (when one was made) of a run, copied into the
// folder the caller keeps.
void copy_results(const Obj& self, const Obj& run_folder, const Obj& kept) {
  Obj os_path = import("os.path");
  for (const char* name : {"geometry.geo", "geometry.msh"}) {
    Obj src = os_path.attr("join")(run_folder, name);
    if (os_path.attr("isfile")(src).truthy()) copy_whole(src, os_path.attr("join")(kept, name));
  }
  self.attr("_write_assets")(kept);
}

Obj mesh(Args& a) {
  Obj self = a.self(), mod = a.module();
  std::vector<Obj> made = unpack(script_of(a), 2);
  Obj text = made[0], driver = made[1];
  const bool use_api = driver.attr("get")("mapped").truthy();
  if (use_api && !mod.attr("gmsh_api_available")().truthy()) throw RuntimeError(msg::kGmshPythonMissing());
  Obj launcher = mod.attr("gmsh_command")();
  if (!use_api && launcher.is_none()) throw RuntimeError(msg::kGmshNotFound());

  // Gmsh runs in a folder made for this run alone: it merges any "<file>.opt" beside a file it
  // opens, so it never runs in a folder that could hold someone else's files. A kept folder
  // gets copies of what the run made.
  Obj keep = a["keep"], os_path = import("os.path");
  const bool kept = keep.truthy() && import("os").attr("fspath")(keep).truthy();
  Obj kept_folder = kept ? os_path.attr("abspath")(keep) : none();
  if (kept) import("os").attr("makedirs")(kept_folder, "exist_ok"_a = true);
  TermEndsScript term;  // from here on the run owns a folder
  Obj folder = work_folder("kelmora_geo_");
  Obj result;
  try {
    if (kept) {
      // The old mesh never survives a run, whatever its outcome.
      Obj old = os_path.attr("join")(kept_folder, "geometry.msh");
      if (os_path.attr("lexists")(old).truthy()) import("os").attr("remove")(old);
    }
    try {
      // Curved faces the reader's repair left with seams Gmsh cannot close are meshed once more
      // as the files hold them. The first run's error is the one told when that fails too.
      const std::optional<std::string> unhealed = unhealed_script(text.as<std::string>());
      try {
        result = run_in_folder(a, folder, text, driver, launcher, use_api);
      } catch (const RuntimeError& e) {
        if (!unhealed || !seam_failure(split_lines(e.what()))) throw;
        try {
          result = run_in_folder(a, folder, str(*unhealed), driver, launcher, use_api);
        } catch (const RuntimeError&) {
          throw e;
        }
        append(self.attr("notes"), str(msg::kMeshedUnrepaired()));
      }
    } catch (...) {
      // What the failed run wrote is still worth keeping; the run's own error goes on.
      if (kept) quietly([&] { copy_results(a.self(), folder, kept_folder); });
      throw;
    }
    if (kept) copy_results(a.self(), folder, kept_folder);
  } catch (...) {
    remove_tree_quietly(folder);
    throw;
  }
  remove_tree_quietly(folder);

  Obj element = a["element"], method = a["method"];
  Obj want = element.truthy() ? element : str(self.attr("dim") == integer(2) ? "tri3" : "tet4");
  const bool structured = method == str("mapped") || method == str("swept");
  if (structured && result.attr("element") != want) {
    Obj kinds = str(", ").attr("join")(builtin("sorted")(result.attr("cells_by_type")()));
    throw RuntimeError("the " + method.str() + " method produced " + kinds.str() + " cells instead of only " +
                       want.str() + ". " +
                       (method == str("mapped")
                            ? "Mapped meshing needs four-sided faces (2D) or six-sided blocks (3D); use the free method."
                            : "Try another element type or the free method."));
  }
  return result;
}

}  // namespace

void def_meshing(Class& c) {
  std::string signature = "self, ";
  signature += kScriptArgs;
  c.def("script", signature.c_str(), [](Args& a) { return script_of(a)[0]; },
        "The complete Gmsh script of a meshing request (the arguments of mesh without keep\n"
        "and verbose).\n"
        "\n"
        "Returns the text (str). Raises ValueError for an element the dimension does not have, a\n"
        "size not greater than zero, an empty geometry, an extrusion with layers without\n"
        "method='swept', an unknown method or algorithm or one the element cannot use, or a\n"
        "refine name that is no boundary name.");

  c.def("_script",
        "self, size, element, refine, refine_boxes, curvature, method, algorithm, min_size, optimise, "
        "separate_faces, entity_sets=False",
        mesh_script, "The script text and the options of the mapping driver.");

  c.def("save_geo", "self, path, size, *, replace=False, **kw", save_geo,
        "Write the script of a meshing request (keywords as for script) to path, and the\n"
        "imported files it reads beside it, to open in Gmsh's own window. An imported file\n"
        "never silently replaces a file of the same name there: replace=True allows it.\n"
        "Each file is replaced only once its new content is complete, so a full disk leaves\n"
        "the old file. Raises ValueError for the request's arguments and for an imported\n"
        "file's name already taken (without replace), OSError when a file cannot be read or\n"
        "written.");

  c.def("_write_assets", "self, folder", write_assets, "Put the imported files next to a script in folder.");

  c.def("mesh",
        "self, size, element=None, refine=None, refine_boxes=None, curvature=0, keep=None, verbose=False, "
        "method='free', algorithm='auto', min_size=0.0, optimise=True, separate_faces=False, entity_sets=False",
        mesh,
        "Mesh the geometry with Gmsh and read the result as a kelmora.Mesh.\n"
        "\n"
        "size is the target element size in metres. element: 'tri3', 'tri6', 'quad4', 'quad9',\n"
        "'quad_dominant' (2D) or 'tet4', 'tet10', 'hex8', 'prism6' (3D); None for tri3/tet4.\n"
        "refine maps a boundary name to (size at the boundary, distance over which it grows to\n"
        "size); refine_boxes is a list of ((xmin, ymin, zmin, xmax, ymax, zmax), size); curvature\n"
        "asks for that many elements per full turn of curved boundaries; min_size bounds the\n"
        "smallest element. method: 'free', 'mapped' or 'swept'; algorithm: a key of ALGORITHMS_2D\n"
        "or ALGORITHMS_3D. separate_faces=True puts every unnamed boundary face in its own set\n"
        "face_<n>; entity_sets=True adds edge_<n> (3D) and point_<n> node sets. keep names a\n"
        "folder in which the script and geometry.msh are made and kept; verbose prints Gmsh's\n"
        "output. Messages for the user are left in notes.\n"
        "\n"
        "Returns the kelmora.Mesh: the cell set 'domain', a boundary set per name, and 'boundary'\n"
        "(or face_<n>) for the rest. Raises ValueError as script does; RuntimeError when the gmsh\n"
        "program (or, for mapped meshing, the gmsh package) is missing, when Gmsh fails (with its\n"
        "error lines, which give the names of features and files as they were given), after\n"
        "GMSH_TIMEOUT seconds, or when a mapped or swept mesh holds other cell types; OSError\n"
        "when the work folder or an imported file cannot be written or read.");
}

void def_meshing_functions(Module& m) {
  m.add("GMSH_TIMEOUT", 3600.0);
  // A part read for its counts and box only (cad_info): a plain read, so a far shorter bound.
  m.add("CAD_INFO_TIMEOUT", 300.0);
  m.add_obj("Mesh", import("kelmora.model").attr("Mesh"));
  m.def("find_gmsh", "", find_gmsh,
        "The path of the gmsh program (KELMORA_GMSH, the search path, then the interpreter's\n"
        "scripts folder), or None.\n"
        "\n"
        "Raises nothing.");
  m.def("_is_python_script", "path", is_python_script);
  m.add_obj("_local", import("threading").attr("local")());
  m.def("run_command", "cmd, cwd, timeout=None", run_command,
        "Run a command (gmsh, or the mapping driver) in the folder cwd, a folder the program has\n"
        "just made for this run. Returns the finished run (subprocess.CompletedProcess) with its output\n"
        "cleaned of terminal codes. HOME is cwd for the run, so that nothing is written in the\n"
        "user's home. A run longer than timeout seconds (None: GMSH_TIMEOUT) is ended with a\n"
        "RuntimeError; when\n"
        "the stop event of the calling thread (stop_on) is set, the run is ended within 0.1 s and\n"
        "kelmora.model.Stopped is raised, as it is for every later run of that thread. A program\n"
        "ended by a signal raises RuntimeError (\"gmsh was ended by signal 9 (SIGKILL)\"). Under a\n"
        "memory limit (RLIMIT_AS, which the program inherits, or the control group's), a run that\n"
        "failed and said it found no memory (an allocation's abort, a library it could not map,\n"
        "\"Out of memory\") raises MemoryError: its lines, then the limit and what it leaves. An\n"
        "interrupted wait (Ctrl+C) ends the program before the error goes on; so does SIGTERM to a\n"
        "script that left it to its default (it ends the script with status 143, as SystemExit).");
  m.def("stop_on", "event", stop_on,
        "stop_on(event) -> None\n"
        "\n"
        "Makes event (a threading.Event, or None for none) the stop event of the gmsh runs of the\n"
        "calling thread: once it is set, the running gmsh is ended and every run raises\n"
        "kelmora.model.Stopped.\n"
        "\n"
        "Returns None; raises nothing.");
  m.def("gmsh_api_available", "", gmsh_api_available,
        "Whether the gmsh Python package (mapped meshing) is installed.\n"
        "\n"
        "Returns a bool.");
  m.def("gmsh_command", "", gmsh_command,
        "Returns the words that start gmsh, to which callers add their arguments: [program], or\n"
        "[interpreter, launcher] for a launcher that is a Python script; None when find_gmsh\n"
        "finds no program.");
  m.def("regroup_msh", "src, dst, groups, dim", regroup_msh,
        "regroup_msh(src, dst, groups, dim) -> list\n"
        "\n"
        "Copy an MSH 2.2 ASCII file, moving the boundary elements of the given face numbers\n"
        "(curves in 2D) into named physical groups; nodes, element numbers and every other\n"
        "section are copied unchanged.\n"
        "\n"
        "src: str or path-like, a regular file with a $PhysicalNames section; never changed.\n"
        "dst: where the copy goes, replaced only once complete (it may be src). groups: {name:\n"
        "[face numbers]}, names of letters, digits and underscores. dim: the mesh dimension, 2\n"
        "or 3 (boundary elements are of dimension dim - 1). A new group takes a tag above every\n"
        "tag in use.\n"
        "\n"
        "Returns the names of the physical groups of the new file, by ascending tag.\n"
        "\n"
        "Raises ValueError: src is not an ASCII MSH 2.2 file with physical names, or (naming\n"
        "src and the line) a line does not read, an element type or tag is beyond 32 bits, the\n"
        "element count differs from the element lines; face numbers not found in the mesh; a\n"
        "bad group name; a path holding a NUL byte or src naming something other than a\n"
        "regular file. OSError when a file cannot be read or written.");
  m.def("cad_info", "path, units='auto', heal=True, scale=1.0", cad_info,
        "Counts of volumes, surfaces and curves of a CAD part (STEP, IGES, BREP) and its\n"
        "bounding box in metres; for an STL file the triangle check.\n"
        "\n"
        "path: a STEP, IGES, BREP or STL file; units, heal and scale as for Geometry.import_cad.\n"
        "Returns a dict: 'volumes', 'surfaces' and 'curves' (counts), 'lo' and 'hi' (the corners\n"
        "of the box, in metres, measured on a coarse mesh of its faces: Gmsh's own boxes are loose\n"
        "around B-spline faces), 'heal' (whether the part measured is the repaired one: a repair\n"
        "that moves a side of the box by more than 5 % of its size, or changes the modeller's volume\n"
        "of its solids by more than 0.1 %, changed the part, which is then measured as its file\n"
        "holds it, and 'repair_changed' is True) and, for an STL file, 'stl'\n"
        "(its surface check). Raises\n"
        "RuntimeError when the gmsh program is missing or cannot read the file, or when the part\n"
        "holds neither solids nor faces, or when gmsh has not read it within CAD_INFO_TIMEOUT\n"
        "seconds (300: the file is only read and measured, not meshed, so a run that long is a\n"
        "reader spinning on a damaged file; the message names the file); ValueError as\n"
        "Geometry.import_cad does (file type,\n"
        "units, scale, a STEP length unit the reader does not know); FileNotFoundError for a CAD\n"
        "file that does not exist.");
}

}  // namespace kx::geometry::bind
