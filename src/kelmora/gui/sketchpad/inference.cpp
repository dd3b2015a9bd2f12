// Which relations fit a selection and in what order their items go, and which dimension a
// pick makes: chosen from the kinds of the items and, for lengths, from where the text is
// placed (smart), or checked against the type a dimension tool demands. Nothing here
// changes the sketch.
#include <algorithm>

#include "sketchpad.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

struct Offer {
  int count;
  const char* kinds;  // sorted kinds joined by blanks; "*" any single kind
  std::vector<const char*> types;
};

// The table is searched from the top and the first fitting row ends the search, so the row for a
// single line must stay above the "*" row. Kinds inside a row must be in alphabetical order:
// "point line" would never match, because the selection is sorted before it is compared.
const Offer kOffers[] = {
    {1, "line", {"horizontal", "vertical", "fix"}},
    {1, "*", {"fix"}},
    {2, "point point", {"coincident", "horizontal", "vertical"}},
    {2, "line point", {"coincident", "midpoint"}},
    {2, "arc point", {"coincident"}},
    {2, "circle point", {"coincident"}},
    {2, "line line", {"parallel", "perpendicular", "collinear", "equal"}},
    {2, "arc line", {"tangent"}},
    {2, "circle line", {"tangent"}},
    {2, "arc arc", {"tangent", "concentric", "equal"}},
    {2, "arc circle", {"tangent", "concentric", "equal"}},
    {2, "circle circle", {"tangent", "concentric", "equal"}},
    {3, "line point point", {"symmetric"}},
};

// Raises the Python class SketchError that the constraint module holds. Since it never returns,
// the callers below can end a branch with it and need no return value.
[[noreturn]] void refuse(const std::string& text) {
  Obj cls = cons_mod().attr("SketchError");
  throw Exception(cls, cls(text));
}

// The result runs parallel to `ids`, so ks[i] is the kind of ids[i]; the dimension functions rely
// on that.
std::vector<std::string> kinds(const Obj& sk, const std::vector<Obj>& ids) {
  std::vector<std::string> ks;
  for (const Obj& i : ids) ks.push_back(kind(sk, i));
  return ks;
}

Obj pair(const char* type, const std::vector<Obj>& ids) { return tuple({str(type), list(ids)}); }

// Turns the letter from linear_kind into a dimension. 'l' comes back only when a single line was
// announced, so `single` is never None in that case. The horizontal and vertical types name the
// two points, while a line's own length names the line.
Obj linear(const std::vector<Obj>& ids, V2 a, V2 b, V2 q, const Obj& single) {
  const bool one = !single.is_none();
  switch (linear_kind(a, b, q, one)) {
    case 'h': return pair("hdistance", ids);
    case 'v': return pair("vdistance", ids);
    case 'l': return pair("distance", {single});
    default: return pair("distance", ids);
  }
}

bool is_round(const std::string& k) { return k == "arc" || k == "circle"; }

}  // namespace

void add_inference(Module& m) {
  m.def("relations_for", "sk, ids", [](Args& a) {
    std::vector<std::string> ks = kinds(a["sk"], to_vector(a["ids"]));
    // Sorting makes the selection order irrelevant: a point picked before a line still gives "line
    // point".
    std::sort(ks.begin(), ks.end());
    std::string joined;
    for (const auto& k : ks) joined += (joined.empty() ? "" : " ") + k;
    Obj out = list();
    for (const Offer& o : kOffers) {
      // The count is compared first, so "*" can stand only for a selection of one item. A
      // selection that fits no row gives an empty list, not an error.
      if (o.count != static_cast<int>(ks.size())) continue;
      if (std::string(o.kinds) == joined || (std::string(o.kinds) == "*" && joined != "line")) {
        for (const char* t : o.types) append(out, t);
        break;
      }
    }
    return out;
  }, "The relation types that can tie the items `ids`, judged by their kinds alone.");

  m.def("order_items", "sk, kind, ids", [](Args& a) {
    Obj sk = a["sk"];
    std::vector<Obj> ids = to_vector(a["ids"]), pts, rest;
    if (equals(a["kind"], "symmetric") || equals(a["kind"], "coincident") || equals(a["kind"], "midpoint")) {
      // Each group keeps its own order, so [L, P1, P2] with L a line becomes [P1, P2, L].
      for (const Obj& i : ids) (kind(sk, i) == "point" ? pts : rest).push_back(i);
      pts.insert(pts.end(), rest.begin(), rest.end());
      return list(pts);
    }
    return list(ids);
  }, "The ids in the order the relation type expects (points first for coincident, midpoint\n"
     "and symmetric); a new list.");

  m.def("_linear", "sk, ids, a, b, q, single=None", [](Args& a) {
    return linear(to_vector(a["ids"]), to_v2(a["a"]), to_v2(a["b"]), to_v2(a["q"]), a["single"]);
  }, "The length between two points with its text at q: horizontal above or below their box,\n"
     "vertical beside it, else aligned (the line `single` itself when given).");

  m.def("infer_dimension", "sk, items, place", [](Args& a) {
    Obj sk = a["sk"];
    std::vector<Obj> items = to_vector(a["items"]);
    std::vector<std::string> ks = kinds(sk, items);
    Obj qa = a["place"];
    // Going through a float array lets `place` be any pair numpy can convert, whole numbers
    // included.
    const V2 q = to_v2(import("numpy").attr("asarray")(qa, "dtype"_a = "float"));
    auto pts_of = [&](const Obj& line) {
      Obj e = entity(sk, line);
      return std::make_pair(e["p1"], e["p2"]);
    };
    auto line_rule = [&](const Obj& line) {
      auto [p1, p2] = pts_of(line);
      // Both forms are handed over: the end points for a horizontal or vertical distance, and the
      // line itself for its own length.
      return linear({p1, p2}, xy(sk, p1), xy(sk, p2), q, line);
    };
    if (items.size() == 1) {
      if (ks[0] == "circle") return pair("diameter", items);
      if (ks[0] == "arc") return pair("radius", items);
      if (ks[0] == "line") return line_rule(items[0]);
      refuse(gui::tr("Pick a line, an arc or a circle, or two items"));
    }
    if (items.size() != 2) refuse(gui::tr("Pick one or two items"));
    if (ks[0] == "point" && ks[1] == "point")
      return linear(items, xy(sk, items[0]), xy(sk, items[1]), q, none());
    if ((ks[0] == "point" && ks[1] == "line") || (ks[0] == "line" && ks[1] == "point")) {
      Obj p = ks[0] == "point" ? items[0] : items[1], ln = ks[0] == "line" ? items[0] : items[1];
      auto [p1, p2] = pts_of(ln);
      // A line's own end is at no distance from it, so this pick is read as the line and gives its
      // length. The test compares ids, so a different point at the same position still gives a
      // point to line distance.
      if (p == p1 || p == p2) return line_rule(ln);
      return pair("distance", {p, ln});
    }
    if (ks[0] == "line" && ks[1] == "line") {
      auto [a1, a2] = pts_of(items[0]);
      auto [b1, b2] = pts_of(items[1]);
      const V2 pa1 = xy(sk, a1), pa2 = xy(sk, a2), pb1 = xy(sk, b1), pb2 = xy(sk, b2);
      // Parallel lines have no useful angle, so they get a distance. A line of zero length counts
      // as parallel to any other and therefore also gives a distance.
      const bool par = parallel({pa2.u - pa1.u, pa2.v - pa1.v}, {pb2.u - pb1.u, pb2.v - pb1.v});
      return pair(par ? "distance" : "angle", items);
    }
    const bool r0 = is_round(ks[0]), r1 = is_round(ks[1]);
    // Two round items, or a round item and a point, keep their own ids in the order they were
    // picked.
    if ((r0 && r1) || (r0 && ks[1] == "point") || (r1 && ks[0] == "point")) return pair("distance", items);
    if ((r0 && ks[1] == "line") || (r1 && ks[0] == "line")) {
      Obj round = r0 ? items[0] : items[1], ln = r0 ? items[1] : items[0];
      // Against a line the round item is replaced by its centre point, so the distance runs from
      // the centre and not from the rim. The point goes first, as in the point and line case
      // above.
      return pair("distance", {entity(sk, round)["c"], ln});
    }
    refuse(gui::tr("These items cannot be dimensioned together"));
  }, "The smart dimension (type, ids) for the picked items with its text at `place`.");

  m.def("forced_dimension", "sk, items, kind", [](Args& a) {
    Obj sk = a["sk"];
    std::vector<Obj> items = to_vector(a["items"]);
    std::vector<std::string> ks = kinds(sk, items);
    // A kind that is not a string becomes empty text, matches no branch and ends in the last
    // refusal.
    const std::string k = a["kind"].isinstance(import("builtins").attr("str")) ? a["kind"].as<std::string>() : "";
    if (k == "hdistance" || k == "vdistance" || k == "distance") {
      if (items.size() == 1 && ks[0] == "line") {
        if (k == "distance") return pair("distance", items);
        Obj e = entity(sk, items[0]);
        // A horizontal or vertical distance of one line is stored on its two end points, whereas
        // the plain distance above keeps the line's id.
        return pair(k.c_str(), {e["p1"], e["p2"]});
      }
      if (items.size() == 2 && ks[0] == "point" && ks[1] == "point") return pair(k.c_str(), items);
      // The plain distance takes two items without looking at their kinds; the horizontal and
      // vertical ones need two points or one line.
      if (k == "distance" && items.size() == 2) return pair("distance", items);
      refuse(gui::tr("Pick two points or a line"));
    }
    if (k == "angle") {
      if (items.size() == 2 && ks[0] == "line" && ks[1] == "line") return pair("angle", items);
      refuse(gui::tr("Pick two lines"));
    }
    if (k == "radius" || k == "diameter") {
      // Either type is accepted for both arcs and circles, while infer_dimension picks the radius
      // for an arc and the diameter for a circle.
      if (items.size() == 1 && is_round(ks[0])) return pair(k.c_str(), items);
      refuse(gui::tr("Pick an arc or a circle"));
    }
    refuse(gui::tr("Pick one or two items"));
  }, "The dimension (type, ids) of the type `kind` for the picked items, or a SketchError.");
}

}  // namespace kx::sketchpad
