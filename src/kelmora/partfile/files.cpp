// Geometry files (".kxgeo"): one geometry description with its imported CAD and STL parts
// embedded, the cache folder those parts are unpacked into, and opening a geometry file or
// a bare CAD or STL file as a ready Geometry.
#include "kx_messages.hpp"
#include "partfile.hpp"

using namespace kx::py;

namespace kx::partfile::bind {

namespace {

constexpr size_t kDigest = 16;

Obj osp() { return import("os.path"); }

bool imported(const Obj& f) {
  Obj k = get(f, "kind");
  return eq(k, "cad") || eq(k, "stl");
}

std::string bytes_of(const Obj& b) {
  char* data = nullptr;
  Py_ssize_t n = 0;
  check(PyBytes_AsStringAndSize(b.get(), &data, &n) == 0);
  return std::string(data, static_cast<size_t>(n));
}

std::string digest_of(const Obj& data) {
  Obj hex = import("hashlib").attr("sha1")(data).attr("hexdigest")();
  return hex.attr("__getitem__")(builtin("slice")(kDigest)).as<std::string>();
}

Obj cache_dir() {
  Obj folder = get(import("os").attr("environ"), "KELMORA_CACHE");
  if (!folder.truthy()) folder = osp().attr("join")(osp().attr("expanduser")("~"), ".kelmora", "cad");
  import("os").attr("makedirs")(folder, "exist_ok"_a = true);
  return folder;
}

// Writes the bytes into the cache folder unless a file with exactly that content is there.
Obj unpack(const Obj& data, const Obj& name) {
  const std::string digest = digest_of(data);
  Obj folder = cache_dir();
  // The name's bytes, a lone surrogate kept as its three (it becomes "_" in the file name).
  const std::string stored = bytes_of(builtin("str")(name).attr("encode")("utf-8", "surrogatepass"));
  Obj target = osp().attr("join")(folder, str(cache_file_name(digest, stored)));
  if (osp().attr("isfile")(target).truthy()) {
    Obj existing = read_file_bytes(target);
    if (digest_of(existing) == digest) return target;
  }
  kx::parity::write_file_atomic(fspath(target), bytes_of(data));
  return target;
}

}  // namespace

namespace {

// "'name'" of a feature for messages, or its position.
std::string feature_label(const Obj& f, size_t i) {
  std::string out = "feature " + std::to_string(i + 1);
  if (PyDict_Check(f.get())) {
    Obj n = get(f, "name");
    if (PyUnicode_Check(n.get()) && n.truthy()) out += " ('" + n.str() + "')";
  }
  return out;
}

bool whole_number(const Obj& v) {
  if (PyBool_Check(v.get())) return false;
  if (PyLong_Check(v.get())) return true;
  return PyFloat_Check(v.get()) && builtin("float")(v).attr("is_integer")().truthy();
}

// The bytes of an embedded part: {"name": text, "data": base 64 text}.
Obj embedded_bytes(const Obj& emb, const std::string& where) {
  if (!PyDict_Check(emb.get()) || !PyUnicode_Check(get(emb, "name").get()) ||
      !PyUnicode_Check(get(emb, "data").get()))
    throw ValueError(where + ": \"embedded\" must be an object with the part's \"name\" and \"data\" texts");
  Obj base64_error = import("binascii").attr("Error");
  try {
    // Strictly: a character outside the alphabet is no part's byte, never skipped.
    return import("base64").attr("b64decode")(emb["data"], "validate"_a = true);
  } catch (const error_already_set&) {
    if (!clear_error_if(base64_error)) throw;
    throw ValueError(where + ": the embedded part's \"data\" is not base 64 text");
  }
}

}  // namespace

// The largest geometry file read. Embedded parts are held in it as base 64 (a part of 190 MB
// fits); the window holds a geometry file in about 3 times its size, 300 bytes a value (at
// most 5,000,000 of them) and 100 MB, so a file at the limits takes some 2.4 GB.
constexpr size_t kMaxGeometryBytes = size_t(256) << 20;

Obj load_kxgeo(const Module& m, const Obj& path) {
  Obj doc = load_json_file(path, kx::msg::kGeometryFile.text, kMaxGeometryBytes);
  const std::string base = osp().attr("basename")(import("os").attr("fspath")(path)).str();
  if (!doc.isinstance(builtin("dict")) || !(get(doc, "format") == m.attr("FORMAT")))
    throw ValueError(msg::kNotGeometryFile(base));
  // Names reach the window, Gmsh and file names (embedded parts and file entries name files,
  // which may hold such characters).
  if (auto at = untextual_entry(doc, {"file", "embedded"}))
    throw ValueError(base + ": the entry '" + *at + "' holds a character that is not text (a lone surrogate)");
  // A name the window would refuse in the project as it opens: the geometry would be taken,
  // and the project saved with it would not open again.
  if (auto at = control_in_names(doc)) throw ValueError(base + ": " + msg::kNameControlCharacter(at->first, at->second));
  Obj stored = get(doc, "version", integer(0));
  if (!whole_number(stored) || to_float(stored) < 0)
    throw ValueError(base + ": \"version\" must be a whole number from 0, not " + stored.repr());
  if (to_float(stored) > to_float(m.attr("VERSION")))
    throw ValueError(msg::kNewerFormat(base, stored.str()));
  if (!doc.contains("dim")) throw ValueError(base + ": \"dim\" is missing");
  Obj dim = doc["dim"];
  if (!whole_number(dim) || !(dim == integer(2) || dim == integer(3)))
    throw ValueError(base + ": \"dim\" must be 2 or 3, not " + dim.repr());
  dim = builtin("int")(dim);
  if (!doc.contains("geometry")) throw ValueError(base + ": \"geometry\" is missing");
  Obj stored_geo = doc["geometry"];
  if (!PyDict_Check(stored_geo.get())) throw ValueError(base + ": \"geometry\" must be an object");
  Obj g = m.attr("empty")(dim);
  g.attr("update")(stored_geo);
  Obj features = g["features"];
  if (!PyList_Check(features.get())) throw ValueError(base + ": \"features\" must be a list");
  Obj folder = osp().attr("dirname")(osp().attr("abspath")(path));
  const std::vector<Obj> all = to_vector(features);
  for (size_t i = 0; i < all.size(); ++i) {
    const Obj& f = all[i];
    const std::string where = base + ": " + feature_label(f, i);
    if (!PyDict_Check(f.get())) throw ValueError(where + " must be an object");
    if (!imported(f)) continue;
    Obj q = get(f, "params");
    if (!PyDict_Check(q.get())) throw ValueError(where + ": \"params\" must be an object");
    Obj emb = q.attr("pop")("embedded", none());
    if (emb.truthy()) {
      Obj data = embedded_bytes(emb, where);
      q.set_item("file", unpack(data, emb["name"]));
      if (q.contains("linked")) q.del_item(str("linked"));
    } else {
      Obj file = get(q, "file");
      if (!PyUnicode_Check(file.get()) || !file.truthy())
        throw ValueError(where + ": \"file\" must name the imported file");
      Obj target = osp().attr("normpath")(osp().attr("join")(folder, file));
      q.set_item("file", target);
      // A part named outside the file's folder (by "../" or a path of its own) is read from
      // there, and marked: a geometry file may come from anyone, and saving it again embeds
      // such a file only when asked (save_kxgeo).
      if (path_leaves(target, folder)) q.set_item("linked", true_());
      else if (q.contains("linked")) q.del_item(str("linked"));
    }
    Obj file = q["file"];
    if (!osp().attr("isfile")(file).truthy())
      throw Exception(Obj::borrow(PyExc_FileNotFoundError), "imported file not found: " + file.str());
  }
  return tuple({g, dim});
}

void define_files(Module& m) {
  m.def("_cache_dir", "", [](Args&) { return cache_dir(); },
        "The folder embedded parts are unpacked into (KELMORA_CACHE, else ~/.kelmora/cad), made\n"
        "when missing.");

  m.def("save_kxgeo", "path, g, dim, embed=True, embed_linked=False", [](Args& a) -> Obj {
    Obj path = a["path"], doc_geo = import("copy").attr("deepcopy")(a["g"]);
    Obj folder = osp().attr("dirname")(osp().attr("abspath")(path));
    const bool embed = a["embed"].truthy();
    for (const Obj& f : to_vector(get(doc_geo, "features", list()))) {
      if (!imported(f)) continue;
      Obj q = f["params"];
      Obj src = q["file"];
      const bool linked = get(q, "linked", false_()).truthy();
      if (linked && !a["embed_linked"].truthy()) {
        // Stays a link to where it is, as the file it came from had it.
        q.set_item("file", osp().attr("abspath")(src));
        continue;
      }
      if (q.contains("linked")) q.del_item(str("linked"));
      if (embed) {
        Obj data = read_file_bytes(src);
        Obj emb = dict();
        emb.set_item("name", osp().attr("basename")(src));
        emb.set_item("data", import("base64").attr("b64encode")(data).attr("decode")("ascii"));
        q.set_item("embedded", emb);
        q.set_item("file", osp().attr("basename")(src));
        continue;
      }
      Obj relative, value_error = builtin("ValueError");
      try {
        relative = osp().attr("relpath")(src, folder);
      } catch (const error_already_set&) {
        // On Windows a file on another drive has no relative path: it keeps its own.
        if (!clear_error_if(value_error)) throw;
        continue;
      }
      q.set_item("file", relative.attr("replace")(import("os").attr("sep"), "/"));
    }
    Obj doc = dict();
    doc.set_item("format", a.module().attr("FORMAT"));
    doc.set_item("version", a.module().attr("VERSION"));
    doc.set_item("dim", builtin("int")(a["dim"]));
    doc.set_item("units", "m");
    doc.set_item("geometry", doc_geo);
    write_text_atomic(path, json_dumps(doc, 1, true));
    return none();
  }, "Write the geometry description g of dimension dim to a geometry file, its imported parts\n"
     "embedded (or, with embed=False, named relative to the file's folder). A part that\n"
     "load_kxgeo found outside its geometry file's folder (\"linked\" in its params) stays a\n"
     "link to that file unless embed_linked is true. The file is replaced only when the new one\n"
     "is complete.");

  m.def("load_kxgeo", "path", [](Args& a) {
    Module mod(a.module());
    return load_kxgeo(mod, a["path"]);
  }, "load_kxgeo(path) -> (description, dimension): the feature description and the\n"
     "dimension (2 or 3) of a geometry file; embedded parts are unpacked into the cache folder\n"
     "and the features point at them; a part named by a path that leaves the file's folder is\n"
     "read from there and marked \"linked\" in its params. Raises ValueError naming the file and the place for a\n"
     "file that is not UTF-8 JSON (or nests more than 100 levels), is no geometry file, was\n"
     "written by a newer program, or holds a wrong \"version\", \"dim\", \"geometry\" or\n"
     "imported feature; FileNotFoundError for an imported file that is missing; OSError when\n"
     "the file cannot be read.");

  m.def("open_geometry", "path, dim=None, **import_options", [](Args& a) {
    Module mod(a.module());
    Obj path = a["path"], dim = a["dim"];
    Obj ext = osp().attr("splitext")(path)[1].attr("lower")();
    if (eq(ext, ".kxgeo")) {
      Obj loaded = load_kxgeo(mod, path);
      Obj d = loaded[1];
      if (!dim.is_none() && !(dim == d))
        throw ValueError(msg::kGeometryOtherDim(osp().attr("basename")(path).str(), d.str()));
      // A description the builder refuses is reported with the file it came from.
      try {
        return geometry_from_spec(mod, loaded[0], d, true, integer(0))[0];
      } catch (...) {
        translate_current_exception();
        // An entry of the wrong shape is said in plain words, never as a raw Python error.
        if (auto what = take_data_error()) throw ValueError(osp().attr("basename")(path).str() + ": " + *what);
        Obj err = take_error_if(PyExc_ValueError);
        if (err.is_null()) throw;
        throw ValueError(osp().attr("basename")(path).str() + ": " + err.str());
      }
    }
    if (dim.is_none()) {
      if (eq(ext, ".stl")) dim = integer(3);
      else dim = integer(geometry_module().attr("cad_info")(path)["volumes"] == integer(0) ? 2 : 3);
    }
    Obj g = mod.attr("empty")(dim);
    Obj feature = mod.attr("import_feature")(path, dim, starstar(a["import_options"]));
    g.set_item("features", list({feature}));
    return geometry_from_spec(mod, g, dim, true, integer(0))[0];
  }, "open_geometry(path, dim=None, **import_options) -> Geometry: a ready Geometry from a\n"
     "geometry file (.kxgeo) or a bare CAD (STEP, IGES, BREP) or STL file, with automatic\n"
     "boundary names; dim (2 or 3) is taken from the file unless given. Raises ValueError for a\n"
     "geometry file that load_kxgeo refuses, of another dimension than dim, or whose features\n"
     "cannot be built (the message starts with the file's name and names the feature).");
}

}  // namespace kx::partfile::bind
