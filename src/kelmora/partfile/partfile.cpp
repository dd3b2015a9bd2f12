// kelmora.partfile: the feature description of a part (kinds, records, frames, references,
// holes, imports, revolves, copies and bounding boxes).
#include <cmath>

#include "kx_parity.hpp"
#include "partfile.hpp"

using namespace kx::py;

namespace kx::partfile::bind {


// The value is tested for truth before it is converted, so None and an empty text never reach
// to_float.
double num0(const Obj& q, const char* key) {
  Obj v = get(q, key);
  return v.truthy() ? to_float(v) : 0.0;
}

// The fallback stands in only for a missing key. Unlike num0, a stored None is passed on to
// to_float.
double num(const Obj& q, const char* key, double fallback) { return to_float(get(q, key, floating(fallback))); }

// Looks the key up in the kind's row first, even when the record holds a value, so a misspelt key
// fails on every record and not just on those that lack it.
Obj param(const Obj& q, std::string_view kind, const char* key) {
  const KindParams* row = params_of(kind);
  const Param* found = nullptr;
  // An unknown kind has no row; the empty list then leaves found null and the throw below reports
  // it.
  for (const Param& p : row ? row->params : std::initializer_list<Param>{})
    if (std::string_view(p.key) == key) found = &p;
  if (!found) throw std::logic_error("the builder reads '" + std::string(key) + "', no parameter of " + std::string(kind));
  const Start& s = found->start;
  Obj start = none();
  // The start value is built anew on each call, so a caller that changes a returned list does not
  // change the table or another feature.
  switch (s.is) {
    case Start::Is::number: start = floating(s.x); break;
    case Start::Is::whole: start = integer(static_cast<long long>(s.x)); break;
    case Start::Is::text: start = str(s.text); break;
    case Start::Is::flag: start = boolean(s.x != 0.0); break;
    case Start::Is::point: start = list({floating(s.p[0]), floating(s.p[1]), floating(s.p[2])}); break;
    case Start::Is::empty_list: start = list(); break;
    // Neither case has a fixed value to offer, so start stays None and the caller has to cope with
    // it.
    case Start::Is::absent:
    case Start::Is::context: break;
  }
  return get(q, key, start);
}

// Suits parameters that start as a number. For one whose start is absent or context, a record
// without the key hands None to to_float.
double param_num(const Obj& q, std::string_view kind, const char* key) { return to_float(param(q, kind, key)); }

bool eq(const Obj& x, const char* t) { return x == str(t); }

std::string text(const Obj& x) {
  // A lone surrogate (a name read from JSON's "\ud800") shows as U+FFFD instead of failing.
  Obj b = builtin("str")(x).attr("encode")("utf-8", "surrogatepass");
  // The pointer reaches into the bytes object b, so b must live until the text has been copied.
  // Asking for the length as well lets the text contain zero bytes.
  char* data = nullptr;
  Py_ssize_t n = 0;
  check(PyBytes_AsStringAndSize(b.get(), &data, &n) == 0);
  return kx::parity::utf8_replace(std::string_view(data, static_cast<size_t>(n)));
}

Obj features_of(const Obj& g) {
  Obj f = get(g, "features");
  return f.truthy() ? f : list();
}

// Follows Python's slice rules. With n = 5, upto = -2 keeps 3 items, upto = -9 becomes -4 and then
// 0, and upto = 9 is cut to 5. The result lies in 0..n, so callers can use it as a loop bound
// without another check.
Py_ssize_t prefix(Py_ssize_t n, const Obj& upto) {
  if (upto.is_none()) return n;
  long long u = upto.as<long long>();
  if (u < 0) u += n;
  if (u < 0) u = 0;
  return u > n ? n : static_cast<Py_ssize_t>(u);
}

// The count is checked before indexing, so a 2D point is refused instead of being read past its
// end.
V3 vec3(const Obj& x) {
  std::vector<Obj> v = to_vector(x);
  if (v.size() != 3) throw ValueError("expected three coordinates, got " + std::to_string(v.size()));
  return {to_float(v[0]), to_float(v[1]), to_float(v[2])};
}

Obj array3(const V3& v) {
  Array<double> a = new_array<double>({3});
  for (int i = 0; i < 3; ++i) a[i] = v[i];
  return a.obj;
}

Obj list3(const V3& v) { return cast(std::vector<double>{v[0], v[1], v[2]}); }

Obj box(const V3& lo, const V3& hi) { return tuple({array3(lo), array3(hi)}); }

std::pair<V3, V3> box_of(const Obj& pair) { return {vec3(pair[0]), vec3(pair[1])}; }

// A flat array of three numbers counts as one point, which lets callers pass a single mapped point
// as well as a table. Other shapes must have two dimensions and three columns; a table with no
// rows gives an empty result.
Points points(const Obj& table) {
  Array<double> a = as_array<double>(table);
  if (a.shape.size() == 1 && a.size() == 3) return {{a[0], a[1], a[2]}};
  if (a.shape.size() != 2 || a.cols() != 3) throw ValueError("expected a table of points with three columns");
  Points P(static_cast<size_t>(a.rows()));
  for (Py_ssize_t r = 0; r < a.rows(); ++r) P[r] = {a(r, 0), a(r, 1), a(r, 2)};
  return P;
}

Obj points_array(const Points& P) {
  Array<double> a = new_array<double>({static_cast<Py_ssize_t>(P.size()), 3});
  // The array is filled through its flat index, row after row: point 2, coordinate 1 goes to
  // element 7.
  for (size_t r = 0; r < P.size(); ++r)
    for (int c = 0; c < 3; ++c) a[3 * r + c] = P[r][c];
  return a.obj;
}

Obj sketch_module() { return import("kelmora.sketch"); }

std::pair<V3, V3> sketch_bbox(const Obj& sk) { return box_of(sketch_module().attr("bbox")(sk)); }

V3 sketch_normal(const Obj& sk) { return vec3(sketch_module().attr("normal")(sk)); }

// With model set, each outline goes through the sketch module's to_model and comes back in 3D.
// Otherwise the points stay in sketch coordinates as (u, v, 0), so both forms share the Points
// type. The outlines are joined without a mark between them: the result suits boxes and distances,
// but not walking along edges.
Points sketch_outline_points(const Obj& sk, bool model) {
  Obj mod = sketch_module();
  Points all;
  for (const Obj& o : to_vector(mod.attr("outlines")(sk))) {
    if (model) {
      Points p = points(mod.attr("to_model")(sk, o));
      all.insert(all.end(), p.begin(), p.end());
    } else {
      Array<double> a = as_array<double>(o);
      if (a.shape.size() != 2 || a.cols() != 2) throw ValueError("an outline must be a table of (u, v) points");
      for (Py_ssize_t r = 0; r < a.rows(); ++r) all.push_back({a(r, 0), a(r, 1), 0.0});
    }
  }
  return all;
}

}  // namespace kx::partfile::bind

namespace {

constexpr const char* kModuleDoc =
    "The feature description of a part.\n"
    "\n"
    "A part is a geometry description: a dict whose 'features' list holds feature records\n"
    "{'name', 'kind', 'op', 'params'} applied in order (shapes, sketch features, imported\n"
    "parts, modifications, copies and reference planes and axes), with boundary names and\n"
    "options. This module holds the vocabulary (kind tables, hole sizes), the frames of\n"
    "planes, the resolving of references, hole dimensions, imports, revolve axes, pattern\n"
    "and mirror copies and the bounding boxes of features and of the whole body, all worked\n"
    "out from the records without building any geometry. Lengths are metres, angles in\n"
    "parameters degrees.\n";

Obj texts(std::initializer_list<const char*> items) {
  std::vector<Obj> v;
  for (const char* s : items) v.push_back(str(s));
  return tuple(v);
}

// Joins the tables in the order given and keeps duplicates, so the order of the arguments is the
// order Python callers see.
Obj concat(std::initializer_list<Obj> parts) {
  std::vector<Obj> v;
  for (const Obj& p : parts)
    for (const Obj& x : to_vector(p)) v.push_back(x);
  return tuple(v);
}

}  // namespace

// Fills the module in two stages: first the constant tables, then the functions of each topic.
// Functions such as sketches_of and source_of look up SKETCH_KINDS, NON_SOLID and WHOLE_BODY by
// name when they are called, so renaming one of these breaks them at run time and not at compile
// time.
KX_MODULE(m) {
  using namespace kx::partfile::bind;
  m.obj().setattr("__doc__", kModuleDoc);

  Obj copy = texts({"pattern_linear", "pattern_circular", "mirror"});
  Obj modify = texts({"fillet", "chamfer", "shell"});
  Obj ref = texts({"plane", "axis"});
  m.add_obj("COPY_KINDS", copy);
  m.add_obj("MODIFY_KINDS", modify);
  m.add_obj("REF_KINDS", ref);
  // source_of refuses these kinds as the source of a pattern or mirror.
  m.add_obj("NON_SOLID", concat({copy, modify, ref}));
  m.add_obj("SKETCH_KINDS", texts({"sketch", "extrude", "revolve", "sweep", "loft", "rib", "hole"}));
  m.add_obj("KINDS_2D", concat({texts({"rectangle", "disk", "ellipse", "polygon", "sketch", "cad"}), copy}));
  m.add_obj("KINDS_3D", concat({texts({"box", "cylinder", "cone", "sphere", "torus", "extrude", "revolve", "sweep",
                                       "loft", "rib", "hole", "cad", "stl"}),
                                modify, copy, ref}));
  m.add_obj("BASE_PLANES", texts({"XY", "YZ", "XZ"}));
  m.add_obj("HOLE_TYPES", texts({"simple", "cbore", "csk", "tapped"}));
  // This imports kelmora.geometry while the present module is still being set up, so that module
  // must not need the names of this one at its own import.
  m.add_obj("IMPORT_EXTENSIONS", concat({import("kelmora.geometry").attr("CAD_EXTENSIONS"), texts({".stl"})}));
  m.add("DRILL_POINT", 118.0);
  m.add("MOST_INSTANCES", kx::partfile::kMostInstances);
  m.add("WHOLE_BODY", "(whole body)");
  m.add("FORMAT", "kelmora-geometry");
  m.add("VERSION", 1);
  Obj sizes = dict();
  for (const kx::partfile::HoleSize& s : kx::partfile::hole_sizes())
    sizes.set_item(s.name, tuple({floating(s.close), floating(s.normal), floating(s.loose), floating(s.cbore_d),
                                  floating(s.cbore_depth), floating(s.csk_d), floating(s.tap_drill),
                                  floating(s.pitch)}));
  m.add_obj("HOLE_SIZES", sizes);
  // The parameters of each kind (and those read without a default), from the one table.
  Obj params = dict(), required = dict();
  // Both dicts get an entry for each kind in the table; a kind with no required parameter maps to
  // an empty tuple, so a lookup needs no default.
  for (const kx::partfile::KindParams& k : kx::partfile::kind_params()) {
    std::vector<Obj> keys, needed;
    for (const kx::partfile::Param& q : k.params) {
      keys.push_back(str(q.key));
      if (q.required) needed.push_back(str(q.key));
    }
    params.set_item(k.kind, tuple(keys));
    required.set_item(k.kind, tuple(needed));
  }
  m.add_obj("PARAMS", params);
  m.add_obj("REQUIRED_PARAMS", required);

  define_vocabulary(m);
  define_queries(m);
  define_frames(m);
  define_holes(m);
  define_imports(m);
  define_revolve(m);
  define_boxes(m);
  define_copies(m);
  define_shapes(m);
  define_tools(m);
  define_swept(m);
  define_build(m);
  define_files(m);
}
