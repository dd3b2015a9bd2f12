// The unknowns of a sketch and the lookups over them.
#include <cmath>
#include <limits>

#include "sketch_solver.hpp"

namespace kx::constraints {

// Assigns the unknowns of a sketch to slots in one vector and answers lookups by id. The
// constructor works in stages that depend on each other: it indexes points and entities, collects
// what is fixed, groups coincident points, then lays out coordinates followed by circle radii. The
// remaining methods use those tables, and the geometry readers take a vector x and fall back to
// stored values for whatever is fixed. The model points into the sketch data, which must outlive
// it and keep its entities in place.
const char* const kRelationTypes[12] = {"coincident", "horizontal", "vertical", "parallel",
                                        "perpendicular", "collinear", "equal", "tangent",
                                        "concentric", "midpoint", "symmetric", "fix"};
const char* const kDimensionTypes[6] = {"distance", "hdistance", "vdistance", "angle", "radius", "diameter"};

namespace {

bool type_is(const EntityData& e, const char* t) { return e.type && *e.type == t; }

}  // namespace

Model::Model(SketchData& s) : sk(&s) {
  // The origin takes index 0 before any entity is read, so it can be referenced without a record
  // of its own.
  point_ids.push_back(kOrigin);
  point_xy.push_back({0.0, 0.0});
  point_of.emplace(kOrigin, 0);
  for (int i = 0; i < static_cast<int>(s.entities.size()); ++i) {
    const EntityData& e = s.entities[i];
    if (type_is(e, "point")) {
      if (!e.id) throw KeyMissing("id");
      auto [it, fresh] = point_of.emplace(*e.id, static_cast<int>(point_ids.size()));
      if (fresh) {
        point_ids.push_back(*e.id);
        point_xy.push_back({e.x, e.y});
      } else {
        // A repeated id keeps the index of its first appearance but takes the coordinates of the
        // last.
        point_xy[it->second] = {e.x, e.y};
      }
    }
    if (e.id) {
      auto [it, fresh] = ent_of.emplace(*e.id, static_cast<int>(ent_ids.size()));
      if (fresh) {
        ent_ids.push_back(*e.id);
        ent_rec.push_back(i);
      } else {
        // The same rule for entities: entity() returns the last record with a given id.
        ent_rec[it->second] = i;
      }
    }
  }

  // The fixed set must be complete before slots are assigned, and points_of needs the entity table
  // filled above.
  fixed.insert(kOrigin);
  std::unordered_set<std::string> fixed_circles;
  for (const RelationData& r : s.relations) {
    if (!r.type || *r.type != "fix") continue;
    if (!r.items) throw KeyMissing("items");
    for (const std::string& id : *r.items) {
      // Fixing an entity fixes the points that define it, such as both ends of a line. A circle
      // also needs its radius held, which is noted separately.
      for (std::string& p : points_of(id)) fixed.insert(std::move(p));
      if (kind(id) == "circle") fixed_circles.insert(id);
    }
  }

  // Coincidence groups: the second item's group hangs under the first item's root.
  const int np = static_cast<int>(point_ids.size());
  // A point that is its own parent is the root of its group. Grouping only affects rep_of and
  // shared_point; coincident points keep separate unknowns and are joined by their equation.
  std::vector<int> parent(np);
  for (int i = 0; i < np; ++i) parent[i] = i;
  auto find = [&](int q) {
    while (parent[q] != q) q = parent[q];
    return q;
  };
  for (const RelationData& r : s.relations) {
    if (!r.type || *r.type != "coincident") continue;
    if (!r.items) throw KeyMissing("items");
    if (r.items->size() != 2) continue;
    auto a = point_of.find((*r.items)[0]);
    auto b = point_of.find((*r.items)[1]);
    // Only pairs of points are grouped. A point lying on a line or circle is left to its equation.
    if (a == point_of.end() || b == point_of.end()) continue;
    int u = find(a->second), w = find(b->second);
    if (u != w) parent[w] = u;
  }
  point_rep.resize(np);
  for (int i = 0; i < np; ++i) point_rep[i] = find(i);

  std::vector<double> start;
  // -1 means no unknowns. For the origin, a free A, a fixed B and a free C the slots are -1, 0,
  // -1, 2, as each free point takes two.
  point_var.assign(np, -1);
  for (int i = 0; i < np; ++i) {
    if (fixed.count(point_ids[i])) continue;
    point_var[i] = static_cast<int>(start.size());
    start.push_back(point_xy[i].x);
    start.push_back(point_xy[i].y);
  }
  // Radii follow all the coordinates, one slot for each circle that is not fixed.
  for (const EntityData& e : s.entities) {
    if (!type_is(e, "circle") || !e.c) continue;
    if (!e.id) throw KeyMissing("id");
    if (fixed_circles.count(*e.id)) continue;
    if (!e.r) throw KeyMissing("r");
    radius_var[*e.id] = static_cast<int>(start.size());
    start.push_back(*e.r);
  }
  x0 = Eigen::Map<Eigen::VectorXd>(start.data(), static_cast<Eigen::Index>(start.size()));

  // The reverse table, from slot to id and component: 0 for x, 1 for y, 2 for a radius, the same
  // codes that index() takes.
  keys.assign(start.size(), {std::string(), -1});
  for (int i = 0; i < np; ++i) {
    if (point_var[i] < 0) continue;
    keys[point_var[i]] = {point_ids[i], 0};
    keys[point_var[i] + 1] = {point_ids[i], 1};
  }
  for (const auto& [id, pos] : radius_var) keys[pos] = {id, 2};

  size = compute_size();
}

// The larger side of the box around all points, origin included, or the largest circle diameter if
// that is greater. Points (0, 0) and (30, 10) with a circle of radius 20 give 40.
double Model::compute_size() const {
  double s = 0.0;
  if (point_xy.size() >= 2) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double lo[2] = {point_xy[0].x, point_xy[0].y}, hi[2] = {lo[0], lo[1]};
    bool bad[2] = {false, false};
    for (const Vec2& p : point_xy) {
      for (int k = 0; k < 2; ++k) {
        double v = p[k];
        // Has to be noted separately, because std::min and std::max as called here keep the old
        // bound when v is NaN.
        if (std::isnan(v)) bad[k] = true;
        lo[k] = std::min(lo[k], v);
        hi[k] = std::max(hi[k], v);
      }
    }
    double wx = bad[0] ? nan : hi[0] - lo[0];
    double wy = bad[1] ? nan : hi[1] - lo[1];
    s = (std::isnan(wx) || std::isnan(wy)) ? nan : std::max(wx, wy);
  }
  // Goes through ent_rec so that a record replaced by a later one with the same id is not counted.
  for (int rec : ent_rec) {
    const EntityData& e = sk->entities[rec];
    if (!type_is(e, "circle") || !e.c) continue;
    if (!e.r) throw KeyMissing("r");
    double d = 2.0 * *e.r;
    if (d > s) s = d;
  }
  // Zero extent gives 1.0, and so does NaN, since every comparison with it is false.
  return s > 0 ? s : 1.0;
}

// Returns null for an unknown id. The pointer leads into the sketch's own list, so growing that
// list can invalidate it.
const EntityData* Model::entity(const std::string& id) const {
  auto it = ent_of.find(id);
  return it == ent_of.end() ? nullptr : &sk->entities[ent_rec[it->second]];
}

const std::string& Model::kind(const std::string& id) const {
  static const std::string point = "point";
  // Tested first because the origin normally has no entity record to take a type from.
  if (id == kOrigin) return point;
  const EntityData* e = entity(id);
  if (!e) throw SketchError("'" + id + "' is not in the sketch");
  if (!e->type) throw KeyMissing("type");
  return *e->type;
}

namespace {
const std::string& need(const Opt<std::string>& v, const char* key) {
  if (!v) throw KeyMissing(key);
  return *v;
}
}  // namespace

// The order is part of the result: an arc lists its centre first, and dimension_equation takes the
// first two entries. The ids are not checked for existence, and other kinds give an empty list.
std::vector<std::string> Model::points_of(const std::string& id) const {
  const std::string& k = kind(id);
  if (k == "point") return {id};
  const EntityData& e = *entity(id);
  if (k == "line") {
    const std::string& a = need(e.p1, "p1");
    return {a, need(e.p2, "p2")};
  }
  if (k == "arc") {
    const std::string& c = need(e.c, "c");
    const std::string& a = need(e.p1, "p1");
    return {c, a, need(e.p2, "p2")};
  }
  if (k == "circle") return {need(e.c, "c")};
  if (k == "spline") {
    if (!e.pts) throw KeyMissing("pts");
    return *e.pts;
  }
  return {};
}

// Two ids are known to coincide when their representatives are equal; an unknown id stands for
// itself.
std::string Model::rep_of(const std::string& id) const {
  auto it = point_of.find(id);
  return it == point_of.end() ? id : point_ids[point_rep[it->second]];
}

// Compares groups and not ids, so ends joined by a coincident relation count as shared. The id
// returned is the one used by a. Only p1 and p2 are considered, not centres.
Opt<std::string> Model::shared_point(const std::string& a, const std::string& b) const {
  auto ends = [&](const std::string& id) {
    std::vector<std::string> out;
    if (const EntityData* e = entity(id)) {
      if (e->p1) out.push_back(*e->p1);
      if (e->p2) out.push_back(*e->p2);
    }
    return out;
  };
  std::vector<std::string> ea = ends(a), eb = ends(b);
  for (const std::string& p : ea) {
    std::string rp = rep_of(p);
    for (const std::string& q : eb)
      if (rp == rep_of(q)) return p;
  }
  return std::nullopt;
}

// Gives the slot of one component, or nothing when it is fixed or unknown: a point at slot 4 with
// k = 1 gives 5.
Opt<int> Model::index(const std::string& id, int k) const {
  if (k == 2) {
    auto it = radius_var.find(id);
    if (it == radius_var.end()) return std::nullopt;
    return it->second;
  }
  auto it = point_of.find(id);
  if (it == point_of.end() || point_var[it->second] < 0) return std::nullopt;
  return point_var[it->second] + k;
}

// Without an owner only the point is named; an owner without a type is called "entity".
std::string missing_point_message(const EntityData* owner, const std::string& pid) {
  if (!owner) return "the sketch has no point '" + pid + "'";
  return (owner->type ? *owner->type : std::string("entity")) + " '" + (owner->id ? *owner->id : std::string()) +
         "' refers to the missing point '" + pid + "'";
}

// Separates the same failures as Resolver::point, but throws at once because there is no equation
// to store them in.
Vec2 Model::pt(const double* x, const std::string& pid) const {
  auto it = point_of.find(pid);
  if (it == point_of.end() && fixed.count(pid)) throw KeyMissing(pid);
  if (it == point_of.end()) {
    KeyMissing k(pid, 0);
    k.message = missing_point_message(nullptr, pid);
    throw k;
  }
  const int v = point_var[it->second];
  return v < 0 ? point_xy[it->second] : Vec2{x[v], x[v + 1]};
}

Vec2 Model::centre(const double* x, const std::string& id) const {
  const EntityData* e = entity(id);
  if (!e) throw KeyMissing(id);
  return pt(x, need(e->c, "c"));
}

// An arc's radius follows its points at x. A circle reads its slot, or its stored r when it has
// none.
double Model::radius(const double* x, const std::string& id) const {
  const EntityData* e = entity(id);
  if (!e) throw KeyMissing(id);
  if (!e->type) throw KeyMissing("type");
  if (*e->type == "arc") {
    Vec2 a = pt(x, need(e->p1, "p1"));
    Vec2 c = pt(x, need(e->c, "c"));
    double dx = a.x - c.x, dy = a.y - c.y;
    return std::sqrt(dx * dx + dy * dy);
  }
  auto it = radius_var.find(id);
  if (it == radius_var.end()) {
    if (!e->r) throw KeyMissing("r");
    return *e->r;
  }
  return x[it->second];
}

// p1 is read before p2, so if both are missing the error names p1.
std::pair<Vec2, Vec2> Model::line(const double* x, const std::string& id) const {
  const EntityData* e = entity(id);
  if (!e) throw KeyMissing(id);
  Vec2 a = pt(x, need(e->p1, "p1"));
  return {a, pt(x, need(e->p2, "p2"))};
}

}  // namespace kx::constraints
