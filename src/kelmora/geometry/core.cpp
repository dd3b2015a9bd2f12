// The recording core of Geometry: construction, script variables, entities made from
// nothing, dimension and STL checks, and numbers written into statements.
#include <cmath>
#include <set>

#include "geo_binding.hpp"
#include "kx_messages.hpp"

namespace kx::geometry::bind {

namespace {
// A size compared with zero is read as a number first, so that a text fails in its float
// conversion as the sizes number() reads do; an array keeps the comparison, whose truth says
// that a single value is expected and the array's shape.
bool compare_zero(const Obj& x, int op) {
  if (x.hasattr("shape")) return x.compare(integer(0), op);
  return floating(to_float(x)).compare(integer(0), op);
}
}  // namespace

double number(const Obj& x) {
  // The conversion comes first and the test after it, so text that float() cannot read fails
  // there, while "inf" converts and is refused here. The message shows the caller's own object by
  // its repr, not the double made from it.
  const double v = to_float(x);
  if (!std::isfinite(v))
    throw ValueError(msg::kGeometryNotFinite(x.repr()));
  return v;
}

std::vector<double> numbers(const Obj& iterable) {
  std::vector<double> out;
  for (const Obj& x : to_vector(iterable)) out.push_back(number(x));
  return out;
}

bool positive(const Obj& x) { return compare_zero(x, Py_GT); }
bool negative(const Obj& x) { return compare_zero(x, Py_LT); }

// Going through Python's int() keeps its rules: 2.9 becomes 2 and the text "7" becomes 7. The
// result must then fit a long long.
long long to_int(const Obj& x) { return builtin("int")(x).as<long long>(); }

std::vector<long long> entity_numbers(const Obj& tags) {
  // The set does both the sorting and the removal of duplicates. The sign, which in Gmsh tells
  // orientation, is dropped before insertion, so [5, -3, 3] gives {3, 5}.
  std::set<long long> seen;
  for (const Obj& t : to_vector(tags)) {
    long long n = to_int(t);
    seen.insert(n < 0 ? -n : n);
  }
  return {seen.begin(), seen.end()};
}

Box six_numbers(const Obj& box, const std::string& message) {
  // The count is tested before an item is converted, so a box of five items gets the caller's
  // message even when one of them is no number. len() is needed here, so a generator does not do
  // as a box.
  if (box.len() != 6) throw ValueError(message);
  Box b{};
  std::vector<Obj> items = to_vector(box);
  for (size_t i = 0; i < 6; ++i) b[i] = number(items.at(i));
  return b;
}

std::vector<Obj> unpack(const Obj& x, size_t n) {
  // This iterator only answers whether x can be iterated and is released unused. Asking an
  // iterator for its iterator consumes nothing, so to_vector below still sees the first item.
  PyObject* it = PyObject_GetIter(x.get());
  if (!it) {
    // The interpreter's own error must be cleared before the TypeError with the unpacking text
    // takes its place.
    PyErr_Clear();
    throw TypeError("cannot unpack non-iterable " + x.type_name() + " object");
  }
  Py_DECREF(it);
  std::vector<Obj> items = to_vector(x);
  if (items.size() > n) throw ValueError("too many values to unpack (expected " + std::to_string(n) + ")");
  if (items.size() < n)
    throw ValueError("not enough values to unpack (expected " + std::to_string(n) + ", got " +
                     std::to_string(items.size()) + ")");
  return items;
}

// The class is looked up on the module at the moment of the call, so the handle returned is an
// instance of whatever Shape names there then.
Obj shape(const Args& a, const std::string& var, const Obj& dim) { return a.module().attr("Shape")(var, dim); }

std::string take_var(const Obj& self) {
  // The counter starts at 0 and is raised before use, so the first variable is s1. The new value
  // is stored at once: an operation that fails after taking its variable leaves a gap in the
  // numbers, and the name is not given out twice.
  Obj n = add(self.attr("_n"), integer(1));
  self.setattr("_n", n);
  return "s" + n.str();
}

std::string kind(const Obj& dim) {
  Obj kinds = dict();
  kinds.set_item(1, "Curve");
  kinds.set_item(2, "Surface");
  kinds.set_item(3, "Volume");
  // The lookup follows Python equality, so 2.0 finds "Surface" as 2 does. A dimension outside 1 to
  // 3 is a KeyError carrying the value itself.
  if (!kinds.contains(dim)) throw KeyError(dim);
  return kinds[dim].as<std::string>();
}

void need(const Obj& self, const Obj& dim, const std::string& what) {
  Obj own = self.attr("dim");
  // Both sides are compared as Python objects. An extrusion asked of a 2D geometry reads "extrude
  // is a 3D primitive but this is a 2D geometry".
  if (own != dim)
    throw ValueError(what + " is a " + dim.str() + "D primitive but this is a " + own.str() + "D geometry");
}

void need(const Obj& self, int dim, const std::string& what) { need(self, integer(dim), what); }

void no_stl(const Obj& self) {
  if (!self.attr("_stl").is_none()) throw ValueError(kStlRefusal);
}

void append_entry(const Obj& self, const std::string& entry) { append(self.attr("_lines"), str(entry)); }

void count_shape(const Obj& self) { self.setattr("_n_shapes", add(self.attr("_n_shapes"), integer(1))); }

namespace {
Labels labels_of(const Obj& self) {
  Labels out;
  for (const Obj& t : to_vector(self.attr("_labels"))) out.push_back(t.as<std::string>());
  return out;
}
}  // namespace

Said said(const Obj& self, const std::string& text) {
  Labels labels = labels_of(self);
  // say() works on a C++ copy of the labels and may lengthen it. What lies past the old length is
  // copied back to the Python list, which is only appended to here, so the positions of earlier
  // labels hold.
  const size_t before = labels.size();
  Said s = say(labels, text);
  for (size_t i = before; i < labels.size(); ++i) append(self.attr("_labels"), str(labels[i]));
  return s;
}

std::string readable(const Obj& self, std::string_view printed) {
  const std::string text = kx::geometry::readable(printed, labels_of(self));
  // Imported files are read under names of the program's own (part_<n>.<ext>), which Gmsh's
  // own lines repeat ("Could not read file 'part_1.step'"): the user's file names go back in,
  // in one pass (a user's file may itself be called part_2.step).
  std::vector<std::pair<std::string, std::string>> files;
  Obj basename = import("os.path").attr("basename");
  for (const auto& [name, entry] : items(self.attr("_assets"))) {
    std::vector<Obj> kind_data = to_vector(entry);
    // An asset entry counts here when it is a pair whose first item is "copy" and whose second is
    // the path of the user's file. Other entries keep the name Gmsh printed.
    if (kind_data.size() == 2 && kind_data[0] == str("copy"))
      files.emplace_back(name.as<std::string>(), basename(kind_data[1]).str());
  }
  if (files.empty()) return text;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const std::pair<std::string, std::string>* hit = nullptr;
    // Where several recorded names match at one position the longest wins, so a name that begins
    // another does not cut it short. The scan then jumps past the whole match, and the text put in
    // is not searched again.
    for (const auto& f : files)
      if (text.compare(i, f.first.size(), f.first) == 0 && (!hit || f.first.size() > hit->first.size())) hit = &f;
    out += hit ? hit->second : std::string(1, text[i]);
    i += hit ? hit->first.size() : 1;
  }
  return out;
}

Obj record_new(const Args& a, const Obj& self, const Obj& dim, const std::string& statement) {
  // The refusal comes before a variable is taken, so a geometry that holds an STL surface keeps
  // its counter, lines and shape count unchanged.
  no_stl(self);
  std::string v = take_var(self);
  append_entry(self, new_entity_entry(dim == integer(2), v, statement));
  count_shape(self);
  return shape(a, v, dim);
}

void def_core(Class& c) {
  c.def("__init__", "self, dim=2, tolerance=1e-6, select_tolerance=None", [](Args& a) -> Obj {
    Obj self = a.self(), dim = a["dim"], tol = a["tolerance"], sel = a["select_tolerance"];
    if (dim != integer(2) && dim != integer(3)) throw ValueError("dim must be 2 or 3");
    // The arguments are checked before the first attribute is set, so a refused constructor call
    // leaves no half-filled state on the object.
    const std::string tolerance = tolerance_line(number(tol));
    // Called for its check alone: the number is dropped and the caller's object is what gets
    // stored below.
    if (!sel.is_none()) number(sel);
    self.setattr("dim", dim);
    self.setattr("tol", tol);
    self.setattr("sel_tol", sel.is_none() ? tol : sel);
    // The factory line and the tolerance are the first two entries of _lines. Later operations
    // append after them, so their statements come under the chosen kernel and tolerance.
    Obj lines = list();
    append(lines, std::string(kFactoryLine));
    append(lines, tolerance);
    self.setattr("_lines", lines);
    self.setattr("_n", integer(0));
    self.setattr("_names", dict());
    self.setattr("_required", dict());
    self.setattr("_faces", dict());
    self.setattr("_layers", list());
    self.setattr("_local", list());
    self.setattr("_divisions", list());
    self.setattr("_conformal", false_());
    self.setattr("_assets", dict());
    self.setattr("_stl", none());
    self.setattr("_swept", false_());
    self.setattr("_n_shapes", integer(0));
    // Loft reads this dictionary, by wire name, to match its sections; it starts empty, and a wire
    // absent from it is lofted as it stands.
    self.setattr("_sections", dict());
    self.setattr("notes", list());
    self.setattr("_labels", list());
    return none();
  },
  "tolerance is the Gmsh geometry tolerance. select_tolerance is the half-thickness of the\n"
  "slab that name_boundary selects around a coordinate plane such as x=0 (by default the\n"
  "tolerance); Gmsh pads entity bounding boxes slightly, so it should not be much smaller\n"
  "than about 1e-6 of the model size.\n"
  "\n"
  "dim: 2 or 3; tolerance and select_tolerance in metres. Raises ValueError for another dim.");

  c.def("_var", "self", [](Args& a) { return str(take_var(a.self())); });
  c.def("_kind", "self, dim", [](Args& a) { return str(kind(a["dim"])); });
  c.def("_new", "self, dim, statement", [](Args& a) {
    return record_new(a, a.self(), a["dim"], a["statement"].as<std::string>());
  });
  c.def("_need", "self, dim, what", [](Args& a) -> Obj {
    need(a.self(), a["dim"], a["what"].str());
    return none();
  });
  c.def_void("_no_stl", "self", no_stl);
  c.def("_readable", "self, text", [](Args& a) { return str(readable(a.self(), a["text"].as<std::string>())); },
        "text (what Gmsh printed for a script of this geometry) with the names of features and\n"
        "files, which the script's messages give only by number, written back.");
  // The values pass through numbers() before they become text, so nan or inf raises a ValueError
  // instead of reaching a statement.
  c.def_staticmethod("_f", "*v", [](Args& a) { return str(nums(numbers(a["v"]))); });
}

}  // namespace kx::geometry::bind
