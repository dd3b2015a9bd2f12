// Taking geometry out of a sketch: entities with everything that cannot stand without
// them, and points nothing uses any more.
#include <string>
#include <unordered_set>

#include "bind.hpp"

namespace kx::sketch::bind {

using namespace py;

namespace {

// Ids compared as Python values: a dict used as a set.
struct IdSet {
  Obj d = dict();
  bool has(const Obj& id) const { return d.contains(id); }
  void add(const Obj& id) const { d.set_item(id, true_()); }
};

// Replaces the list under key by the records whose "items" name none of the ids.
void keep_unnamed(const Obj& sk, const char* key, const std::function<bool(const Obj&)>& removed) {
  Obj kept = list();
  for (const Obj& r : records(sk, key)) {
    bool names = false;
    for (const Obj& item : to_vector(r["items"])) names = names || removed(item);
    if (!names) append(kept, r);
  }
  sk.set_item(key, kept);
}

// The point references of an entity: "p1", "p2", "c" when present and not empty, then "pts".
std::vector<Obj> references(const Obj& e) {
  std::vector<Obj> out;
  for (const char* k : {"p1", "p2", "c"}) {
    Obj v = get(e, k);
    if (!v.is_none() && v.truthy()) out.push_back(v);
  }
  Obj pts = get(e, "pts");
  if (!pts.is_none())
    for (const Obj& p : to_vector(pts)) out.push_back(p);
  return out;
}

}  // namespace

void delete_ids(const Obj& sk, const Obj& ids) {
  IdSet gone;
  for (const Obj& id : to_vector(ids)) gone.add(id);
  for (bool grew = true; grew;) {
    grew = false;
    for (const Obj& e : records(sk, "entities")) {
      Obj id = e["id"];
      if (gone.has(id)) continue;
      for (const Obj& ref : references(e))
        if (gone.has(ref)) {
          gone.add(id);
          grew = true;
          break;
        }
    }
  }
  for (const Obj& e : records(sk, "entities")) {
    if (!type_is(e, "point") || gone.has(e["id"]) || !get(e, "_auto").truthy()) continue;
    bool used = false;
    for (const Obj& u : users(sk, e["id"])) used = used || !gone.has(u["id"]);
    if (!used) gone.add(e["id"]);
  }
  Obj kept = list();
  for (const Obj& e : records(sk, "entities"))
    if (!gone.has(e["id"])) append(kept, e);
  sk.set_item("entities", kept);
  auto removed = [&](const Obj& id) { return gone.has(id); };
  keep_unnamed(sk, "relations", removed);
  keep_unnamed(sk, "dims", removed);
}

void drop_point(const Obj& sk, const Obj& pid) {
  if (!users(sk, pid).empty()) return;
  Obj kept = list();
  for (const Obj& e : to_vector(sk["entities"]))
    if (get(e, "id") != pid) append(kept, e);
  sk.set_item("entities", kept);
  auto removed = [&](const Obj& id) { return id == pid; };
  keep_unnamed(sk, "relations", removed);
  keep_unnamed(sk, "dims", removed);
}

void def_erase(Module& m) {
  m.def("delete", "sk, ids", [](Args& a) {
    delete_ids(a["sk"], a["ids"]);
    return none();
  }, "delete(sk, ids) -> None: removes the entities with those ids, the curves that use removed\n"
        "points, points left unused that were made automatically, and the relations and dimensions\n"
        "that name anything removed. Ids the sketch lacks are ignored.");
  m.def("_drop_point", "sk, pid", [](Args& a) {
    drop_point(a["sk"], a["pid"]);
    return none();
  }, "Removes a point that no entity uses, with the relations and dimensions naming it.");
}

}  // namespace kx::sketch::bind
