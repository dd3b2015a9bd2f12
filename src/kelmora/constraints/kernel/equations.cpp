// Residual equations of relations, dimensions and arcs, and measuring dimensions.
#include <cmath>
#include <numbers>

#include "kx_parity.hpp"
#include "kx_messages.hpp"
#include "sketch_solver.hpp"

namespace kx::constraints {

// Turns relations, dimensions and arcs into equations, and evaluates them to residuals that are
// zero when the constraint is met. A builder checks the kinds of the items, picks a form and lets
// Resolver turn ids into handles; eval later reads those handles against a vector of unknowns
// through Eval. Unsupported kinds throw while building, whereas most failed point lookups are
// stored in the equation and thrown by eval. Where a constraint has two possible sides, the
// builder picks one from the start positions and writes it into the caller's record. Measuring
// reuses the dimension forms and takes the first component as the value.
double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }

// The floor lets callers divide by the length of a degenerate line: with d = (0, 0) the cross or
// dot product above it is 0 too, so the quotient is 0 and not NaN.
double unit_len(Vec2 d) {
  double n = std::sqrt(d.x * d.x + d.y * d.y);
  return n > 1e-300 ? n : 1e-300;
}

// The cross product is the area of a parallelogram and the length is its base, so the quotient is
// the height. With a = (0, 0), b = (4, 0), p = (1, 3) it is 12 / 4 = 3. The line is infinite, the
// result has no sign, and coinciding a and b give 0.
double dist_point_line(Vec2 p, Vec2 a, Vec2 b) {
  Vec2 d{b.x - a.x, b.y - a.y};
  return std::fabs(cross(d, {p.x - a.x, p.y - a.y})) / unit_len(d);
}

bool is_round(const std::string& kind) { return kind == "arc" || kind == "circle"; }

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRadToDeg = 180.0 / kPi;
constexpr double kDegToRad = kPi / 180.0;

Vec2 sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
double norm(Vec2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }

// Resolving ids into handles; a failed lookup is kept and raised at the first evaluation,
// where the equation reads that point.
struct Resolver {
  const Model& m;
  // Failures are written into the equation being built, so it must outlive the resolver.
  Equation& eq;

  // Returns the index of the stored error for the handle to keep. Since eval throws the first
  // entry, the order in which a builder resolves its points decides which failure is reported.
  int fail(KeyMissing k) {
    eq.errors.push_back(std::move(k));
    return static_cast<int>(eq.errors.size()) - 1;
  }
  // A failed handle carries -1 as its point index, so it must not reach Eval::P, which indexes
  // without a check.
  PointRef point(const Opt<std::string>& pid, const char* key, const EntityData* owner = nullptr) {
    if (!pid) return {-1, fail(KeyMissing(key))};
    return point(*pid, owner);
  }
  // A point named by an entity (owner) or directly; one the sketch lacks (deleted, or never
  // there) is a SketchError naming both.
  PointRef point(const std::string& pid, const EntityData* owner = nullptr) {
    // A point is either fixed (no unknowns) or has its two unknowns.
    auto it = m.point_of.find(pid);
    if (it != m.point_of.end()) return {it->second, -1};
    // An id can be fixed yet have no point: a "fix" on a line adds the ids of its ends without
    // checking that they exist. That case gets the plain key error, without the message used
    // below.
    if (m.fixed.count(pid)) return {-1, fail(KeyMissing(pid))};
    KeyMissing k(pid, 0);
    k.message = missing_point_message(owner, pid);
    return {-1, fail(std::move(k))};
  }
  // The dereference relies on kinds_of having run first, because m.kind throws for an id the
  // sketch lacks. The origin may have no record, but its kind is "point" and it does not come
  // here.
  const EntityData& ent(const std::string& id) { return *m.entity(id); }
  std::pair<PointRef, PointRef> line(const std::string& id) {
    const EntityData& e = ent(id);
    PointRef a = point(e.p1, "p1", &e);
    return {a, point(e.p2, "p2", &e)};
  }
  PointRef centre(const std::string& id) {
    const EntityData& e = ent(id);
    return point(e.c, "c", &e);
  }
  // Collects what Eval::R needs: an arc has no radius of its own and gets it from c and p1, while
  // a circle uses its unknown or its stored r.
  RoundRef round(const std::string& id) {
    const EntityData& e = ent(id);
    RoundRef r;
    r.c = point(e.c, "c", &e);
    if (e.type && *e.type == "arc") {
      r.arc = true;
      r.p1 = point(e.p1, "p1", &e);
      return r;
    }
    // A circle held by a "fix" relation has no entry in radius_var, so its radius becomes a
    // constant of the equation.
    auto it = m.radius_var.find(id);
    if (it != m.radius_var.end()) {
      r.rvar = it->second;
    } else if (e.r) {
      r.r = *e.r;
    } else {
      r.r_err = fail(KeyMissing("r"));
    }
    return r;
  }
};

// Reads geometry at one vector x, laid out like m.x0. Use it only after checking that the equation
// has no stored errors.
struct Eval {
  const Model& m;
  const Equation& eq;
  const double* x;
  Vec2 P(PointRef r) const {
    // A negative slot marks a fixed point, whose coordinates stay in point_xy; otherwise x and y
    // sit side by side in the vector.
    const int v = m.point_var[r.p];
    return v < 0 ? m.point_xy[r.p] : Vec2{x[v], x[v + 1]};
  }
  Vec2 C(const RoundRef& r) const { return P(r.c); }
  double R(const RoundRef& r) const {
    // Only p1 defines the radius of an arc; the separate arc equation holds p2 at the same
    // distance from the centre.
    if (r.arc) return norm(sub(P(r.p1), P(r.c)));
    return r.rvar >= 0 ? x[r.rvar] : r.r;
  }
};

std::string joined_kinds(const std::vector<std::string>& kinds) {
  if (kinds.empty()) return "nothing";
  std::string s;
  for (size_t i = 0; i < kinds.size(); ++i) s += (i ? " and " : "") + kinds[i];
  return s;
}

// Also serves as the existence check for every item: m.kind throws on an unknown id, so later code
// can dereference the entity.
std::vector<std::string> kinds_of(const Model& m, const std::vector<std::string>& items) {
  std::vector<std::string> kinds;
  kinds.reserve(items.size());
  for (const std::string& id : items) kinds.push_back(m.kind(id));
  return kinds;
}

// Builders call this before they read start positions, because a failed handle would index
// point_var with -1.
void throw_first_error(const Equation& eq) {
  if (!eq.errors.empty()) throw eq.errors.front();
}

double value_at(const Model& m, const Equation& eq, const double* x) {
  // Two slots, although only the first is returned, because some forms write a second component.
  double out[2];
  eq.eval(m, x, out);
  return out[0];
}

// The equation whose single component is the present value of a dimension (measure).
Equation measure_equation(const Model& m, const DimensionData& d) {
  if (!d.type) throw KeyMissing("type");
  if (!d.items) throw KeyMissing("items");
  const std::string& t = *d.type;
  const std::vector<std::string>& items = *d.items;
  std::vector<std::string> kinds = kinds_of(m, items);
  Equation eq;
  eq.count = 1;
  Resolver rs{m, eq};
  // Order matters in this test. The sizes are compared first, so the index cannot run past the end
  // of kinds.
  auto kinds_are = [&](std::initializer_list<const char*> want) {
    if (kinds.size() != want.size()) return false;
    size_t i = 0;
    for (const char* w : want)
      if (kinds[i++] != w) return false;
    return true;
  };
  if (t == "distance") {
    const size_t n = kinds.size();
    if (kinds_are({"point", "point"})) {
      eq.form = Form::DistPP;
      eq.a = rs.point(items[0]);
      eq.b = rs.point(items[1]);
    } else if (n == 2 && ((kinds[0] == "line" && kinds[1] == "point") || (kinds[0] == "point" && kinds[1] == "line"))) {
      // The line and the point may come in either order: for point then line, li is 1 and the
      // point is item 0.
      int li = kinds[0] == "line" ? 0 : 1;
      eq.form = Form::DistPL;
      eq.a = rs.point(items[1 - li]);
      std::tie(eq.b, eq.c) = rs.line(items[li]);
    } else if (kinds_are({"line"})) {
      eq.form = Form::DistLength;
      std::tie(eq.a, eq.b) = rs.line(items[0]);
    } else if (kinds_are({"line", "line"})) {
      // Measures from the first end of the second line to the first line. For lines that are not
      // parallel the result therefore depends on the order of the items.
      eq.form = Form::DistLL;
      std::tie(eq.a, eq.b) = rs.line(items[0]);
      std::tie(eq.c, eq.d) = rs.line(items[1]);
    } else if (n == 2 && ((is_round(kinds[0]) && kinds[1] == "point") || (kinds[0] == "point" && is_round(kinds[1])))) {
      int ri = is_round(kinds[0]) ? 0 : 1;
      // Distances to arcs and circles run to the centre, so the radius plays no part.
      eq.form = Form::DistPRound;
      eq.a = rs.point(items[1 - ri]);
      eq.b = rs.centre(items[ri]);
    } else if (n == 2 && is_round(kinds[0]) && is_round(kinds[1])) {
      eq.form = Form::DistRounds;
      eq.a = rs.centre(items[0]);
      eq.b = rs.centre(items[1]);
    } else {
      std::string s;
      for (size_t i = 0; i < kinds.size(); ++i) s += (i ? " and " : "") + kinds[i];
      throw SketchError("a distance cannot be measured between " + s);
    }
    return eq;
  }
  if (t == "hdistance" || t == "vdistance") {
    eq.form = Form::MeasureHV;
    // k selects the coordinate that is measured: 0 for x, 1 for y.
    eq.k = t == "hdistance" ? 0 : 1;
    std::vector<PointRef> pos;
    // A lone line gives both of its ends. Otherwise each item gives one position, a point itself
    // or the centre of an entity that has one.
    if (kinds_are({"line"})) {
      auto [a, b] = rs.line(items[0]);
      pos = {a, b};
    } else {
      for (size_t i = 0; i < items.size(); ++i) {
        if (kinds[i] == "point") {
          pos.push_back(rs.point(items[i]));
        } else {
          const EntityData& e = *m.entity(items[i]);
          // Thrown at once and not stored, unlike an id that is present but names no point.
          if (!e.c) throw KeyMissing("c");
          pos.push_back(rs.point(*e.c, &e));
        }
      }
    }
    if (pos.size() != 2) throw SketchError(msg::kDistanceNeedsPoints());
    eq.a = pos[0];
    eq.b = pos[1];
    return eq;
  }
  if (t == "angle") {
    if (!kinds_are({"line", "line"})) throw SketchError(msg::kAngleNeedsLines());
    eq.form = Form::MeasureAngle;
    std::tie(eq.a, eq.b) = rs.line(items[0]);
    std::tie(eq.c, eq.d) = rs.line(items[1]);
    return eq;
  }
  if (t == "radius" || t == "diameter") {
    if (kinds.size() != 1 || !is_round(kinds[0]))
      throw SketchError(t == "radius" ? msg::kRadiusNeedsRound() : msg::kDiameterNeedsRound());
    eq.form = Form::Radius;
    // The factor lets both dimensions share one form: a radius of 3 measures 3 as a radius and 6
    // as a diameter.
    eq.factor = t == "radius" ? 1.0 : 2.0;
    eq.ra = rs.round(items[0]);
    return eq;
  }
  throw SketchError("unknown dimension '" + t + "'");
}

}  // namespace

// Writes as many components as the builder put in count, so out needs room for two. Stored errors
// are thrown before any handle is read.
void Equation::eval(const Model& m, const double* x, double* out) const {
  if (!errors.empty()) throw errors.front();
  Eval ev{m, *this, x};
  switch (form) {
    // Used by "fix", which acts in the Model constructor by leaving its points and radii out of
    // the unknowns.
    case Form::None:
      return;
    case Form::PP: {
      Vec2 p = ev.P(a), o = ev.P(b);
      out[0] = p.x - o.x;
      out[1] = p.y - o.y;
      return;
    }
    // The distance to the line keeps its sign, so the residual passes smoothly through zero where
    // an absolute value would have a kink.
    case Form::PL: {
      Vec2 p = ev.P(a), A = ev.P(b), B = ev.P(c);
      Vec2 d = sub(B, A);
      out[0] = cross(d, sub(p, A)) / unit_len(d);
      return;
    }
    case Form::PC:
      out[0] = norm(sub(ev.P(a), ev.C(ra))) - ev.R(ra);
      return;
    case Form::HVLine:
      out[0] = ev.P(b)[k] - ev.P(a)[k];
      return;
    case Form::HVPts:
      out[0] = ev.P(b)[k] - ev.P(a)[k];
      return;
    case Form::Parallel:
    // Dividing by the length of the first line alone leaves a length: the second line's length
    // times the sine or cosine of the angle. For da = (2, 0) and db = (0, 3), Parallel gives 6 / 2
    // = 3 and Perpendicular gives 0.
    case Form::Perpendicular: {
      Vec2 da = sub(ev.P(b), ev.P(a)), db = sub(ev.P(d), ev.P(c));
      out[0] = (form == Form::Parallel ? cross(da, db) : dot(da, db)) / unit_len(da);
      return;
    }
    // Both ends of the second line must lie on the first, which also makes the two parallel.
    case Form::Collinear: {
      Vec2 A1 = ev.P(a), A2 = ev.P(b), B1 = ev.P(c), B2 = ev.P(d);
      Vec2 da = sub(A2, A1);
      out[0] = cross(da, sub(B1, A1)) / unit_len(da);
      out[1] = cross(da, sub(B2, A1)) / unit_len(da);
      return;
    }
    case Form::EqualLines:
      out[0] = norm(sub(ev.P(b), ev.P(a))) - norm(sub(ev.P(d), ev.P(c)));
      return;
    case Form::EqualRadii:
      out[0] = ev.R(ra) - ev.R(rb);
      return;
    case Form::Concentric: {
      Vec2 p = ev.C(ra), q = ev.C(rb);
      out[0] = p.x - q.x;
      out[1] = p.y - q.y;
      return;
    }
    // The contact point is already known to be S, so tangency only needs the radius through S to
    // be square to the line. The dot product with the line's direction is then zero.
    case Form::TanLineShared: {
      Vec2 A = ev.P(a), B = ev.P(b), S = ev.P(e);
      Vec2 d = sub(B, A);
      out[0] = dot(sub(S, ev.C(ra)), d) / unit_len(d);
      return;
    }
    // The distance is unsigned, so the round may touch the line from either side.
    case Form::TanLine:
      out[0] = dist_point_line(ev.C(ra), ev.P(a), ev.P(b)) - ev.R(ra);
      return;
    // Two rounds that meet at S are tangent when S lies on the line through their centres, so the
    // cross product vanishes. This does not tell inner from outer contact.
    case Form::TanRoundShared: {
      Vec2 ca = ev.C(ra), cb = ev.C(rb), S = ev.P(e);
      Vec2 d = sub(cb, ca);
      out[0] = cross(sub(S, ca), d) / unit_len(d);
      return;
    }
    case Form::TanInternal:
    // With radii 5 and 2, internal contact needs the centres 3 apart and external contact needs
    // them 7 apart.
    case Form::TanExternal: {
      double dist = norm(sub(ev.C(ra), ev.C(rb)));
      double r1 = ev.R(ra), r2 = ev.R(rb);
      out[0] = form == Form::TanInternal ? dist - std::fabs(r1 - r2) : dist - (r1 + r2);
      return;
    }
    case Form::Midpoint: {
      Vec2 p = ev.P(a), A = ev.P(b), B = ev.P(c);
      out[0] = p.x - 0.5 * (A.x + B.x);
      out[1] = p.y - 0.5 * (A.y + B.y);
      return;
    }
    // Two conditions make a mirror image: the midpoint of p and q lies on the axis, and the
    // segment pq is square to it. With the x axis, p = (2, 3) and q = (2, -3), the midpoint is (2,
    // 0) and both are zero.
    case Form::Symmetric: {
      Vec2 p = ev.P(a), q = ev.P(b), A = ev.P(c), B = ev.P(d);
      Vec2 dd = sub(B, A);
      Vec2 M{0.5 * (p.x + q.x), 0.5 * (p.y + q.y)};
      out[0] = cross(dd, sub(M, A)) / unit_len(dd);
      out[1] = dot(sub(q, p), dd) / unit_len(dd);
      return;
    }
    case Form::Arc: {
      Vec2 cc = ev.P(a), p1 = ev.P(b), p2 = ev.P(c);
      out[0] = norm(sub(p2, cc)) - norm(sub(p1, cc));
      return;
    }
    case Form::DistPP:
      out[0] = norm(sub(ev.P(a), ev.P(b))) - v;
      return;
    case Form::DistPL:
      out[0] = dist_point_line(ev.P(a), ev.P(b), ev.P(c)) - v;
      return;
    case Form::DistLength:
      out[0] = norm(sub(ev.P(b), ev.P(a))) - v;
      return;
    case Form::DistLL:
      out[0] = dist_point_line(ev.P(c), ev.P(a), ev.P(b)) - v;
      return;
    case Form::DistPRound:
    case Form::DistRounds:
      out[0] = norm(sub(ev.P(a), ev.P(b))) - v;
      return;
    // sign keeps b on its chosen side while v stays non-negative. With a at 10, b at 4, v = 8 and
    // sign = -1 the residual is -6 + 8 = 2, and it vanishes when b reaches 2.
    case Form::HVDim:
      out[0] = (ev.P(b)[k] - ev.P(a)[k]) - sign * v;
      return;
    case Form::MeasureHV:
      out[0] = std::fabs(ev.P(b)[k] - ev.P(a)[k]);
      return;
    case Form::Angle: {
      Vec2 da = sub(ev.P(b), ev.P(a)), db = sub(ev.P(d), ev.P(c));
      double th = std::atan2(cross(da, db), dot(da, db));
      // Wraps the difference to the nearest turn, so directions on either side of the half turn
      // count as close. At 170 degrees with a target of -170, the raw difference of 340 becomes
      // -20.
      double err = kx::parity::floor_mod(th - target + kPi, 2.0 * kPi) - kPi;
      // Scaling by the mean length of the lines turns radians into a length, comparable with the
      // other residuals: 0.01 rad on lines of 4 and 6 gives 0.05.
      out[0] = err * 0.5 * (unit_len(da) + unit_len(db));
      return;
    }
    case Form::MeasureAngle: {
      Vec2 da = sub(ev.P(b), ev.P(a)), db = sub(ev.P(d), ev.P(c));
      // The result lies between 0 and 180 degrees and depends on the direction of each line:
      // swapping the ends of one line turns 30 into 150.
      out[0] = std::fabs(kRadToDeg * std::atan2(cross(da, db), dot(da, db)));
      return;
    }
    case Form::Radius:
      out[0] = factor * ev.R(ra) - v;
      return;
  }
}

// The record is not const because a tangency between rounds may have its mode filled in here.
Equation relation_equation(const Model& m, RelationData& r) {
  if (!r.type) throw KeyMissing("type");
  if (!r.items) throw KeyMissing("items");
  const std::string& t = *r.type;
  // A copy, since swap01 reorders items and kinds together and the caller's record must keep its
  // own order.
  std::vector<std::string> items = *r.items;
  std::vector<std::string> kinds = kinds_of(m, items);
  // Reads kinds when called, so after a swap the message lists the new order: spline then point is
  // refused as "point and spline".
  auto refuse = [&]() { return SketchError("'" + t + "' cannot relate " + joined_kinds(kinds)); };
  auto swap01 = [&]() {
    std::swap(items[0], items[1]);
    std::swap(kinds[0], kinds[1]);
  };
  const size_t n = items.size();
  Equation eq;
  Resolver rs{m, eq};

  if (t == "coincident") {
    if (n != 2) throw refuse();
    // Moving the point to the front leaves only the second kind to decide the form.
    if (kinds[1] == "point" && kinds[0] != "point") swap01();
    if (kinds[0] != "point") throw refuse();
    if (kinds[1] == "point") {
      eq.form = Form::PP;
      eq.count = 2;
      eq.a = rs.point(items[0]);
      eq.b = rs.point(items[1]);
    } else if (kinds[1] == "line") {
      eq.form = Form::PL;
      eq.count = 1;
      eq.a = rs.point(items[0]);
      std::tie(eq.b, eq.c) = rs.line(items[1]);
    } else if (is_round(kinds[1])) {
      eq.form = Form::PC;
      eq.count = 1;
      eq.a = rs.point(items[0]);
      eq.ra = rs.round(items[1]);
    } else {
      throw refuse();
    }
  } else if (t == "horizontal" || t == "vertical") {
    // k is the coordinate both ends must share, so horizontal compares y. This is the reverse of
    // hdistance, where k is the axis being measured.
    eq.k = t == "horizontal" ? 1 : 0;
    eq.count = 1;
    if (n == 1 && kinds[0] == "line") {
      eq.form = Form::HVLine;
      std::tie(eq.a, eq.b) = rs.line(items[0]);
    } else if (n == 2 && kinds[0] == "point" && kinds[1] == "point") {
      eq.form = Form::HVPts;
      eq.a = rs.point(items[0]);
      eq.b = rs.point(items[1]);
    } else {
      throw refuse();
    }
  } else if (t == "parallel" || t == "perpendicular" || t == "collinear") {
    if (n != 2 || kinds[0] != "line" || kinds[1] != "line") throw refuse();
    eq.form = t == "parallel" ? Form::Parallel : t == "perpendicular" ? Form::Perpendicular : Form::Collinear;
    // count must match the number of components that eval writes for the form.
    eq.count = t == "collinear" ? 2 : 1;
    std::tie(eq.a, eq.b) = rs.line(items[0]);
    std::tie(eq.c, eq.d) = rs.line(items[1]);
  } else if (t == "equal") {
    if (n != 2) throw refuse();
    eq.count = 1;
    if (kinds[0] == "line" && kinds[1] == "line") {
      eq.form = Form::EqualLines;
      std::tie(eq.a, eq.b) = rs.line(items[0]);
      std::tie(eq.c, eq.d) = rs.line(items[1]);
    } else if (is_round(kinds[0]) && is_round(kinds[1])) {
      eq.form = Form::EqualRadii;
      eq.ra = rs.round(items[0]);
      eq.rb = rs.round(items[1]);
    } else {
      throw refuse();
    }
  } else if (t == "tangent") {
    if (n != 2) throw refuse();
    // With the line in front, one branch handles both orders. Two lines also enter it and are
    // refused because the second is not round.
    if (kinds[1] == "line") swap01();
    // A common end fixes where the contact is, which calls for a condition on direction there in
    // place of one on distance.
    Opt<std::string> shared = m.shared_point(items[0], items[1]);
    eq.count = 1;
    if (kinds[0] == "line") {
      if (!is_round(kinds[1])) throw refuse();
      std::tie(eq.a, eq.b) = rs.line(items[0]);
      eq.ra = rs.round(items[1]);
      if (shared) {
        eq.form = Form::TanLineShared;
        eq.e = rs.point(*shared);
      } else {
        eq.form = Form::TanLine;
      }
    } else {
      if (!is_round(kinds[0]) || !is_round(kinds[1])) throw refuse();
      eq.ra = rs.round(items[0]);
      eq.rb = rs.round(items[1]);
      if (shared) {
        eq.form = Form::TanRoundShared;
        eq.e = rs.point(*shared);
      } else {
        bool internal;
        if (r.mode) {
          // Any stored mode other than "internal" is treated as external.
          internal = *r.mode == "internal";
        } else {
          throw_first_error(eq);
          Eval ev{m, eq, m.x0.data()};
          double d0 = norm(sub(ev.C(eq.ra), ev.C(eq.rb)));
          double rmax = std::max(ev.R(eq.ra), ev.R(eq.rb));
          // Contact is internal when the centres start closer than the larger radius: with radii 5
          // and 2, a gap of 3 is internal and a gap of 6 is external. Storing the result makes a
          // later build from the same record keep the choice even if the geometry has moved.
          internal = d0 < rmax;
          r.mode = internal ? "internal" : "external";
          r.mode_written = r.mode;
        }
        eq.form = internal ? Form::TanInternal : Form::TanExternal;
      }
    }
  } else if (t == "concentric") {
    if (n != 2 || !is_round(kinds[0]) || !is_round(kinds[1])) throw refuse();
    eq.form = Form::Concentric;
    eq.count = 2;
    eq.ra = rs.round(items[0]);
    eq.rb = rs.round(items[1]);
  } else if (t == "midpoint") {
    if (n != 2) throw refuse();
    if (kinds[0] == "line") swap01();
    if (kinds[0] != "point" || kinds[1] != "line") throw refuse();
    eq.form = Form::Midpoint;
    eq.count = 2;
    eq.a = rs.point(items[0]);
    std::tie(eq.b, eq.c) = rs.line(items[1]);
  } else if (t == "symmetric") {
    // No reordering here: the two points come first and the axis last.
    if (n != 3 || kinds[0] != "point" || kinds[1] != "point" || kinds[2] != "line") throw refuse();
    eq.form = Form::Symmetric;
    eq.count = 2;
    eq.a = rs.point(items[0]);
    eq.b = rs.point(items[1]);
    std::tie(eq.c, eq.d) = rs.line(items[2]);
  } else if (t == "fix") {
    eq.form = Form::None;
    eq.count = 0;
  } else {
    throw SketchError("unknown relation '" + t + "'");
  }
  return eq;
}

// Validates the value before any geometry is read. The record is not const because a missing sign
// is chosen from the start positions and stored.
Equation dimension_equation(const Model& m, DimensionData& d, int dim_index) {
  if (!d.type) throw KeyMissing("type");
  if (!d.items) throw KeyMissing("items");
  const std::string& t = *d.type;
  const std::vector<std::string>& items = *d.items;
  std::vector<std::string> kinds = kinds_of(m, items);
  if (d.value_state == DimensionData::Value::Missing) throw KeyMissing("value");
  if (d.value_state == DimensionData::Value::Bad) throw BadValue(dim_index);
  const double v = d.value;
  if (t != "angle") {
    bool zero_ok = t == "distance" || t == "hdistance" || t == "vdistance";
    // Written as a negated test so that NaN fails as well. Distances may be zero, radius and
    // diameter may not, and angles skip the check and may be negative.
    if (!(v > 0 || (zero_ok && v == 0))) throw SketchError(msg::kDimensionNotPositive());
  }
  // An infinite or NaN value can never be met and would poison the whole solve.
  if (!std::isfinite(v)) throw SketchError(msg::kDimensionNotFinite());

  if (t == "distance") {
    Equation eq = measure_equation(m, d);
    // The result is dropped. The call makes stored lookup errors throw now, while the equation is
    // built, and not during the solve.
    value_at(m, eq, m.x0.data());
    eq.v = v;
    return eq;
  }
  if (t != "hdistance" && t != "vdistance" && t != "angle") {
    // Unknown dimension types also come this way and are rejected by measure_equation.
    Equation eq = measure_equation(m, d);
    eq.v = v;
    return eq;
  }
  Equation eq;
  eq.count = 1;
  eq.v = v;
  Resolver rs{m, eq};
  if (t == "hdistance" || t == "vdistance") {
    eq.form = Form::HVDim;
    eq.k = t == "hdistance" ? 0 : 1;
    std::vector<std::string> ids;
    if (items.size() == 2) {
      ids = items;
    } else if (!items.empty()) {
      // A single item supplies its own first two points: the ends of a line, or the centre and p1
      // of an arc. A circle has only one and is refused below.
      ids = m.points_of(items[0]);
      if (ids.size() > 2) ids.resize(2);
    }
    if (ids.size() != 2) throw SketchError(msg::kDistanceNeedsPoints());
    PointRef q[2];
    for (int i = 0; i < 2; ++i) {
      // points_of does not check that the ids it returns exist, so this call to kind is what
      // throws when a line names a missing end.
      if (m.kind(ids[i]) == "point") {
        q[i] = rs.point(ids[i]);
      } else {
        const EntityData& e = *m.entity(ids[i]);
        if (!e.c) throw KeyMissing("c");
        q[i] = rs.point(*e.c, &e);
      }
    }
    eq.a = q[0];
    eq.b = q[1];
    if (d.sign) {
      eq.sign = *d.sign;
    } else {
      throw_first_error(eq);
      Eval ev{m, eq, m.x0.data()};
      double diff = ev.P(eq.b)[eq.k] - ev.P(eq.a)[eq.k];
      // Keeps b on the side of a where it starts, with equal coordinates counted as positive. A
      // stored sign takes precedence, so the side does not flip between builds.
      eq.sign = diff >= 0 ? 1.0 : -1.0;
      d.sign = eq.sign;
      d.sign_written = eq.sign;
    }
    return eq;
  }
  if (t == "angle") {
    if (kinds.size() != 2 || kinds[0] != "line" || kinds[1] != "line") throw SketchError(msg::kAngleNeedsLines());
    eq.form = Form::Angle;
    std::tie(eq.a, eq.b) = rs.line(items[0]);
    std::tie(eq.c, eq.d) = rs.line(items[1]);
    if (d.sign) {
      eq.sign = *d.sign;
    } else {
      throw_first_error(eq);
      Eval ev{m, eq, m.x0.data()};
      Vec2 da = sub(ev.P(eq.b), ev.P(eq.a)), db = sub(ev.P(eq.d), ev.P(eq.c));
      // Positive when the second line is turned counter-clockwise from the first, taking y as up;
      // parallel lines count as positive.
      eq.sign = cross(da, db) >= 0 ? 1.0 : -1.0;
      d.sign = eq.sign;
      d.sign_written = eq.sign;
    }
    // The target is a signed angle in radians: 30 degrees with sign -1 gives about -0.5236.
    eq.target = kDegToRad * v * eq.sign;
    return eq;
  }
  throw SketchError("unknown dimension '" + t + "'");
}

// Keeps an arc consistent: p2 must be as far from the centre as p1, whose distance defines the
// radius.
Equation arc_equation(const Model& m, const EntityData& e) {
  Equation eq;
  Resolver rs{m, eq};
  eq.form = Form::Arc;
  eq.count = 1;
  eq.a = rs.point(e.c, "c", &e);
  eq.b = rs.point(e.p1, "p1", &e);
  eq.c = rs.point(e.p2, "p2");
  return eq;
}

// A null x measures the start positions. Neither the record nor the model is changed; angles come
// back in degrees.
double measure(const Model& m, const DimensionData& d, const double* x) {
  Equation eq = measure_equation(m, d);
  return value_at(m, eq, x ? x : m.x0.data());
}

}  // namespace kx::constraints
