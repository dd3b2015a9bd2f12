// The features of a built part as the geometry builder will read them: a kind that the part
// can use, an operation it knows, the parameters that kind has in the part description's
// table (a misspelt one would be skipped silently and its default used), and the numbers of
// shapes and primitives.
#include <cmath>
#include <string>

#include "kx_limits.hpp"
#include "kx_messages.hpp"
#include "kx_parity.hpp"
#include "params.hpp"
#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

// The row of a kind in the part description's parameter table, which every writer of
// feature records reads too.
const partfile::KindParams* kind_of(const Obj& kind) {
  return PyUnicode_Check(kind.get()) ? partfile::params_of(kind.as<std::string>()) : nullptr;
}

// The numbers of a shape or primitive, with the limits the shape dialog applies.
void shape_numbers(const Obj& mod, const Obj& rows, const Obj& q, const std::string& label, const Obj& msgs) {
  Obj positive = mod.attr("POSITIVE"), non_negative = mod.attr("NON_NEGATIVE");
  for (const Obj& row : to_vector(rows)) {
    Obj key = row[0];
    std::string what = label + " " + key.as<std::string>();
    Obj value = q.contains(key) ? q[key] : Obj();
    if (equals(key, "points")) {
      bool ok = !value.is_null() && PyUnicode_Check(value.get());
      if (ok) {
        try {
          import("kelmora.partfile").attr("parse_points")(value);
        } catch (const error_already_set&) {
          if (!clear_error_if(Obj::borrow(PyExc_ValueError))) throw;
          ok = false;
        }
      }
      if (!ok) append(msgs, format(gui::tr("{name}: enter at least three points as pairs of numbers x y"), "name"_a = what));
      continue;
    }
    // A rectangle without a corner radius has sharp corners.
    bool optional = equals(key, "radius");
    auto x = num(value.is_null() ? none() : value, str(what), msgs, positive.contains(key), optional);
    if (x && *x < 0 && non_negative.contains(key))
      append(msgs, format(gui::tr("{what}: must be zero or more"), "what"_a = what));
    // Every number of a shape is a length or a place, as for a simple block.
    if (x && std::fabs(*x) > kLongest)
      append(msgs, format(gui::tr("{name}: must be at most {limit}"), "name"_a = what, "limit"_a = length_text(kLongest)));
  }
}

// Whether a sketch anywhere in v (a feature's profile, its path, the sections of a loft) holds
// a regular polygon of more sides than the sketch builder makes (most, a non-number).
// The limit a sketch within v goes past, where one does: the sides of a regular polygon or the
// corners of a drawn one (nullptr where none does).
const kx::msg::Message* polygon_past_limit(const Obj& v, double most, int depth = 0) {
  if (depth > 6) return nullptr;
  if (is_dict(v)) {
    Obj ents = get(v, "entities");
    if (!ents.is_null() && PyList_Check(ents.get()))
      for (const Obj& e : to_vector(ents)) {
        if (!is_dict(e)) continue;
        Obj type = get(e, "type", none());
        if (equals(type, "polygon")) {
          Obj pts = get(e, "points", none());
          if ((PyList_Check(pts.get()) || PyTuple_Check(pts.get())) && static_cast<double>(pts.len()) > most)
            return &kx::msg::kPolygonTooManyCorners;
          continue;
        }
        if (!equals(type, "regular")) continue;
        Obj n = get(e, "n", none());
        double sides;
        try {
          sides = builtin("float")(n).as<double>();
        } catch (const error_already_set&) {
          if (!clear_error_if(tuple({Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_TypeError)}))) throw;
          continue;
        }
        if (!(std::isfinite(sides) && kx::parity::round_half_even(sides) <= most)) return &kx::msg::kPolygonTooManySides;
      }
    for (auto& [key, value] : items(v))
      if (!equals(key, "entities"))
        if (const kx::msg::Message* m = polygon_past_limit(value, most, depth + 1)) return m;
  } else if (PyList_Check(v.get()) || PyTuple_Check(v.get())) {
    for (const Obj& item : to_vector(v))
      if (const kx::msg::Message* m = polygon_past_limit(item, most, depth + 1)) return m;
  }
  return nullptr;
}

}  // namespace

Obj feature_problems(const Obj& mod, const Obj& g, const Obj& dim) {
  Obj msgs = list();
  Obj partfile = import("kelmora.partfile");
  bool solid = dim == integer(3);
  // The profile of an extruded 3D part is drawn with the 2D kinds.
  bool profile = solid && partfile.attr("extruded")(g, dim).truthy();
  Obj kinds = partfile.attr(solid && !profile ? "KINDS_3D" : "KINDS_2D");
  Obj shapes = mod.attr(solid && !profile ? "SHAPES_3D" : "SHAPES_2D");
  Obj non_solid = partfile.attr("NON_SOLID");
  for (const Obj& f : to_vector(g["features"])) {
    Obj name = get(f, "name", str(""));
    if (name.is_none()) name = str("");
    Obj kind = get(f, "kind");
    const partfile::KindParams* k = PyUnicode_Check(kind.get()) && kinds.contains(kind) ? kind_of(kind) : nullptr;
    if (!k) {
      append(msgs, format(gui::tr("Feature '{name}': '{kind}' is not a feature kind of this part"), "name"_a = name,
                          "kind"_a = builtin("str")(kind)));
      continue;
    }
    if (!non_solid.contains(kind) && !equals(kind, "hole")) {
      Obj op = get(f, "op", str("add"));
      if (!equals(op, "add") && !equals(op, "cut") && !equals(op, "intersect"))
        append(msgs, format(gui::tr("Feature '{name}': unknown operation '{op}'"), "name"_a = name,
                            "op"_a = builtin("str")(op)));
    }
    Obj q = f["params"];
    for (auto& [key, value] : items(q))
      if (!PyUnicode_Check(key.get()) || !partfile::known_param(k->kind, key.as<std::string>()))
        append(msgs, format(gui::tr("Feature '{name}': unknown parameter '{key}'"), "name"_a = name,
                            "key"_a = builtin("str")(key)));
    for (const partfile::Param& p : k->params)
      if (p.required && !q.contains(str(p.key)))
        append(msgs, format(gui::tr("Feature '{name}': the parameter '{key}' is missing"), "name"_a = name,
                            "key"_a = p.key));
    if (shapes.contains(kind))
      shape_numbers(mod, shapes[kind], q, format(gui::tr("Feature '{name}'"), "name"_a = name), msgs);
    // said here once, not by the builder at every rebuild of the part
    if (const kx::msg::Message* past = polygon_past_limit(q, static_cast<double>(kx::limits::kMostPolygonSides)))
      append(msgs, format(gui::tr("Feature '{name}'"), "name"_a = name) + ": " +
                       kx::msg::fill(gui::tr(past->text), {std::to_string(kx::limits::kMostPolygonSides)}));
  }
  return msgs;
}

}  // namespace kx::project
