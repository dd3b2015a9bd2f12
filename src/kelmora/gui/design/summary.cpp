// One line about a feature for the information line under the tree: its main sizes in the
// user's units and language. Missing or malformed parameters give an empty line.
#include "design.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design {
namespace {

// The label of `key` in an ordered table of (key, label) pairs, translated; empty when absent.
Obj table_label(const Obj& table, const Obj& key) {
  for (const Obj& row : to_vector(table)) {
    std::vector<Obj> kl = gui::unpack(row, 2);
    if (kl[0] == key) return gui::tr(kl[1]);
  }
  return str("");  // a key missing from the table: no label
}

// The fallback serves a missing key only. A stored None is returned as it is; where a number is
// needed, float then raises TypeError and summary gives the empty text.
Obj q_get(const Obj& q, const char* key, Obj fallback) {
  return q.contains(key) ? q.item(key) : fallback;
}

Obj gfmt(const Obj& x) { return builtin("format")(builtin("float")(x), "g"); }

// Tries the kinds in turn and lets errors from bad parameters out, for summary to catch. A kind
// that no branch takes gives the empty text.
Obj line(const Obj& f, const Obj& q) {
  Obj mod = this_mod(), kind = f["kind"], fl = builtin("float");
  Obj units = import("kelmora.gui.widgets").attr("units")();
  // Going through float first lets a length stored as text be formatted too; text that is no
  // number raises ValueError.
  auto L = [&](const Obj& v) { return units.attr("fmt")(fl(v), "length"); };
  Obj zero = integer(0);
  if (equals(kind, "extrude")) {
    // Tested before the depth, so a depth still stored beside "through" is not shown.
    if (equals(q_get(q, "mode", none()), "through")) return str(gui::tr("through all"));
    Obj text = L(q_get(q, "depth", zero));
    if (q.contains("draft")) {
      Obj d = q.item("draft");
      // Empty text is caught before float sees it, as float would raise and cost the whole line,
      // depth included. None and a numeric 0 also mean no draft.
      bool blank = d.isinstance(builtin("str")) ? !d.truthy() : (d.is_none() || !fl(d).truthy());
      if (!blank) text = add(text, add(add(str(", "), str(gui::tr("draft"))), add(str(" "), add(gfmt(d), str("°")))));
    }
    return text;
  }
  if (equals(kind, "revolve"))
    return gui::tr("{angle} degrees", "angle"_a = gfmt(q_get(q, "angle", integer(360))));
  if (equals(kind, "hole")) {
    // The sketch has no fallback, unlike size and type, because the number of holes comes from it.
    Obj sk = q.item("sketch");
    long long n = 0;
    // Each point that is not construction geometry counts as one hole: three points, one of them
    // construction, with the default size and type read "2 × M6 Drilled" in English.
    for (const Obj& e : to_vector(get(sk, "entities", list())))
      if (equals(get(e, "type"), "point") && !get(e, "construction", false_()).truthy()) ++n;
    Obj size = builtin("str")(q_get(q, "size", str("M6")));
    Obj label = table_label(mod.attr("HOLE_TYPE_LABEL"), q_get(q, "type", str("simple")));
    return add(add(builtin("str")(integer(n)), str(" × ")), add(size, add(str(" "), label)));
  }
  if (equals(kind, "fillet") || equals(kind, "chamfer")) {
    Obj size = L(q_get(q, equals(kind, "fillet") ? "radius" : "distance", zero));
    return gui::tr("{size}, {n} edges", "size"_a = size, "n"_a = integer(q_get(q, "edges", list()).len()));
  }
  if (equals(kind, "shell"))
    return gui::tr("walls {t}, {n} faces open",
        "t"_a = L(q_get(q, "thickness", zero)), "n"_a = integer(q_get(q, "faces", list()).len()));
  if (equals(kind, "rib"))
    return gui::tr("{t} thick, {d} deep",
        "t"_a = L(q_get(q, "thickness", zero)), "d"_a = L(q_get(q, "depth", zero)));
  if (equals(kind, "loft"))
    return gui::tr("{n} sections", "n"_a = integer(q_get(q, "sections", list()).len()));
  Obj pf = import("kelmora.partfile");
  if (pf.attr("COPY_KINDS").contains(kind)) {
    // A missing or empty source means the whole body. Only that marker is translated; a source
    // with another name is shown as the user wrote it.
    Obj whole = pf.attr("WHOLE_BODY"), src = q_get(q, "source", none());
    if (src.is_none() || !src.truthy()) src = whole;
    if (src == whole) src = gui::tr(whole);
    return gui::tr("of '{src}'", "src"_a = src);
  }
  if (equals(kind, "plane")) return table_label(mod.attr("PLANE_WAYS"), q_get(q, "how", str("offset")));
  return str("");
}

}  // namespace

void add_summary(Module& m) {
  m.def(
      "summary", "f",
      [](Args& a) -> Obj {
        Obj f = a["f"];
        f["kind"];  // a record without a kind is refused
        Obj q = get(f, "params", dict());
        if (q.is_none()) q = dict();
        Obj caught = tuple({builtin("KeyError"), builtin("TypeError"), builtin("ValueError")});
        // The check of the kind stays outside the try, so its error reaches the caller instead of
        // turning into an empty line.
        try {
          return line(f, q);
        } catch (const error_already_set&) {
          // Only the three listed errors count as bad parameters. Others, such as an
          // AttributeError, are thrown on so that they are not hidden.
          if (!clear_error_if(caught)) throw;
          return str("");
        }
      },
      "One line about feature f: its main sizes or settings in the display units, translated;\n"
      "the empty text when its parameters are missing or malformed.");
}

}  // namespace kx::design
