// Functions over the items of a sketch record that the editor and its tools use: the three
// lists, a point's position, an item's kind, merging two points, a curve's ends, the chain
// of lines and arcs joined to a curve and the circle through three positions. Only
// merge_point and ensure_lists change the sketch, in place.
#include <map>
#include <set>

#include "sketchpad.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

// A new list of the ids of `items` with every `from` written as `to`.
Obj renamed(const Obj& items, const Obj& from, const Obj& to) {
  // Order and length are kept, so a list holding both ids ends up naming `to` twice. merge_point
  // depends on this to find the relations and dimensions that the merge has emptied of meaning.
  Obj out = list();
  for (const Obj& x : to_vector(items)) append(out, x == from ? to : x);
  return out;
}

Obj endpoints_of(const Obj& e) {
  Obj t = e["type"];
  if (equals(t, "line") || equals(t, "arc")) return list(std::vector<Obj>{e["p1"], e["p2"]});
  if (equals(t, "spline") && !flag(e, "closed")) {
    Obj pts = e["pts"];
    if (pts.len() == 0) return list();
    // A spline with one point gives that point as both of its ends.
    return list(std::vector<Obj>{pts[0], pts[static_cast<long long>(pts.len() - 1)]});
  }
  return list();
}

}  // namespace

void add_items(Module& m) {
  m.def("ensure_lists", "sk", [](Args& a) {
    Obj sk = a["sk"];
    // Only missing keys are filled; a list that is already there stays the same object.
    for (const char* k : {"entities", "relations", "dims"})
      if (!sk.contains(k)) sk.set_item(k, list());
    return sk;
  }, "Gives the sketch its lists \"entities\", \"relations\" and \"dims\" where missing; returns it.");

  m.def("point_xy", "sk, pid", [](Args& a) { return uv_obj(xy(a["sk"], a["pid"])); },
        "The position of a point (the origin \"O\" is (0, 0)) as a new array.");

  m.def("kind_of", "sk, ident", [](Args& a) { return str(kind(a["sk"], a["ident"])); },
        "The type of an item: \"point\" for the origin, else the entity's \"type\".");

  // Works in two passes: first every reference to `from` is rewritten, then whatever has lost its
  // meaning is removed. The order matters, because the removal tests compare ids after renaming.
  m.def("merge_point", "sk, new, old", [](Args& a) -> Obj {
    Obj sk = a["sk"], from = a["new"], to = a["old"];
    // Without this return, merging a point with itself would change no reference and then delete
    // the point that is still in use.
    if (from == to) return none();
    for (const Obj& e : to_vector(sk["entities"])) {
      for (const char* k : {"p1", "p2", "c"})
        if (e.contains(k) && e[k] == from) e.set_item(k, to);
      if (equals(e["type"], "spline")) e.set_item("pts", renamed(e["pts"], from, to));
    }
    for (const char* lst : {"relations", "dims"})
      for (const Obj& r : to_vector(sk[lst])) r.set_item("items", renamed(r["items"], from, to));
    // The point leaves, and with it whatever the merge made of zero length: a line or arc
    // whose ends became one point, and relations or dimensions naming one item twice.
    Obj ents = list();
    std::set<std::string> gone;
    for (const Obj& e : to_vector(sk["entities"])) {
      Obj id = get(e, "id");
      if (!id.is_null() && !id.is_none() && id == from) continue;
      Obj t = get(e, "type");
      // A line from A to B becomes A to A once B is merged into A. Its id is remembered so that
      // relations and dimensions on it can go too.
      if (equals(t, "line") && e["p1"] == e["p2"]) {
        gone.insert(e["id"].str());
        continue;
      }
      append(ents, e);
    }
    sk.set_item("entities", ents);
    // Needs `gone` to be complete, so it runs after the entities are filtered. A relation on [A,
    // B] reads [A, A] after the merge: two items but one distinct id, so it is dropped. A
    // coincident relation left with fewer than two items goes as well.
    auto keep = [&](const Obj& r) {
      std::vector<Obj> items = to_vector(r["items"]);
      std::set<std::string> distinct;
      for (const Obj& x : items) {
        if (gone.count(x.str())) return false;
        distinct.insert(x.str());
      }
      return distinct.size() == items.size() && !(equals(get(r, "type"), "coincident") && items.size() < 2);
    };
    for (const char* lst : {"relations", "dims"}) {
      Obj kept = list();
      for (const Obj& r : to_vector(sk[lst]))
        if (keep(r)) append(kept, r);
      sk.set_item(lst, kept);
    }
    return none();
  }, "Makes every use of the point `new` a use of `old` and removes `new`, with the lines and\n"
     "whose ends became one point and the relations and dimensions naming one item twice.");

  m.def("endpoints", "e", [](Args& a) { return endpoints_of(a["e"]); },
        "The end points of a line, arc or open spline; [] for anything else.");

  m.def("chain_of", "sk, ident", [](Args& a) {
    Obj sk = a["sk"], ident = a["ident"];
    // Groups of coincident points, each id leading to another of its group until one has no
    // further entry. An id that leads to itself ends the walk, which happens when a relation joins
    // two points already in one group.
    std::map<std::string, std::string> rep;
    auto find = [&](std::string x) {
      for (auto it = rep.find(x); it != rep.end() && it->second != x; it = rep.find(x)) x = it->second;
      return x;
    };
    Obj rels = get(sk, "relations");
    if (!rels.is_none() && !rels.is_null()) {
      for (const Obj& r : to_vector(rels)) {
        if (!equals(r["type"], "coincident")) continue;
        Obj items = r["items"];
        if (items.len() != 2) continue;
        // A point lying on a line or an arc is also a coincident relation, but it does not join
        // ends, so only pairs of points count.
        if (kind(sk, items[0]) != "point" || kind(sk, items[1]) != "point") continue;
        std::string ra = find(items[0].as<std::string>()), rb = find(items[1].as<std::string>());
        rep[rb] = ra;
      }
    }
    std::vector<Obj> curves;
    for (const Obj& e : to_vector(sk["entities"])) {
      Obj t = e["type"];
      if ((equals(t, "line") || equals(t, "arc")) && !flag(e, "construction")) curves.push_back(e);
    }
    // Grows from `ident` until a round adds nothing. If `ident` is not one of the curves collected
    // above, such as a construction line or a circle, no ends are found and the result is empty.
    std::set<std::string> out{ident.str()};
    for (bool added = true; added;) {
      added = false;
      // The ends are gathered before the round adds curves. For lines A-B, B-C and C-D starting at
      // the first, round one adds B-C, round two adds C-D and round three finds nothing new.
      std::set<std::string> ends;
      for (const Obj& c : curves)
        if (out.count(c["id"].str()))
          for (const Obj& p : to_vector(endpoints_of(c))) ends.insert(find(p.str()));
      for (const Obj& c : curves) {
        if (out.count(c["id"].str())) continue;
        for (const Obj& p : to_vector(endpoints_of(c)))
          if (ends.count(find(p.str()))) {
            out.insert(c["id"].str());
            added = true;
            break;
          }
      }
    }
    Obj result = list();
    // Walking `curves` and not the set gives the sketch's order; the set is sorted by id text.
    for (const Obj& c : curves)
      if (out.count(c["id"].str())) append(result, c["id"]);
    return result;
  }, "The non-construction lines and arcs joined end to end with the entity `ident`, through\n"
     "shared end points and coincident points, in the order of the sketch's entities.");

  m.def("circle_through", "a, b, c", [](Args& a) -> Obj {
    auto r = kx::sketchpad::circle_through(to_v2(a["a"]), to_v2(a["b"]), to_v2(a["c"]));
    if (!r) return none();
    return tuple({uv_obj(r->first), floating(r->second)});
  }, "(centre, radius) of the circle through three positions; None when they lie on one line.");
}

}  // namespace kx::sketchpad
