// Selection boxes, flat faces and plane squares (see pick.hpp).
#include "pick.hpp"

#include <algorithm>
#include <cmath>

namespace kx::design {

namespace {

Box padded(Vec3 lo, Vec3 hi, double size, double rel) {
  const double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
  const double pad = rel * std::sqrt(dx * dx + dy * dy + dz * dz) + 0.0001 * size;
  return {lo[0] - pad, lo[1] - pad, lo[2] - pad, hi[0] + pad, hi[1] + pad, hi[2] + pad};
}

void grow(Vec3& lo, Vec3& hi, const double* p) {
  for (int j = 0; j < 3; ++j) {
    lo[j] = std::min(lo[j], p[j]);
    hi[j] = std::max(hi[j], p[j]);
  }
}

// The sign is tested before the cast, since a negative index would turn into a huge unsigned one.
// The result points at the x of the node, with y and z after it.
const double* node(const double* X, size_t n_nodes, int64_t i) {
  if (i < 0 || static_cast<size_t>(i) >= n_nodes) throw PickError("a node index that is not a node of the mesh");
  return X + 3 * i;
}

}  // namespace

// P holds x, y, z of each point in turn. The first point starts both corners, which is why an
// empty set is refused.
Box box_of(const double* P, size_t n, double size, double rel) {
  if (n == 0) throw PickError("no points to make a box of");
  Vec3 lo{P[0], P[1], P[2]}, hi = lo;
  for (size_t i = 1; i < n; ++i) grow(lo, hi, P + 3 * i);
  return padded(lo, hi, size, rel);
}

// Only the listed nodes count towards the box; an index that occurs twice changes nothing.
Box box_of_nodes(const double* X, size_t n_nodes, const int64_t* idx, size_t k, double size, double rel) {
  if (k == 0) throw PickError("no points to make a box of");
  const double* p0 = node(X, n_nodes, idx[0]);
  Vec3 lo{p0[0], p0[1], p0[2]}, hi = lo;
  for (size_t i = 1; i < k; ++i) grow(lo, hi, node(X, n_nodes, idx[i]));
  return padded(lo, hi, size, rel);
}

// The box is parallel to the axes, so all points are inside exactly when their own bounds are.
// Points on the boundary count as inside.
bool inside(const Box& b, const double* P, size_t n) {
  if (n == 0) throw PickError("no points to test");
  Vec3 lo{P[0], P[1], P[2]}, hi = lo;
  for (size_t i = 1; i < n; ++i) grow(lo, hi, P + 3 * i);
  for (int j = 0; j < 3; ++j)
    if (!(lo[j] >= b[j])) return false;
  for (int j = 0; j < 3; ++j)
    if (!(hi[j] <= b[3 + j])) return false;
  return true;
}

// Adds up the triangle normals weighted by area, then requires each triangle to agree with the
// resulting direction. The normal's side follows from the order of the nodes in the triangles. An
// empty, zero-area or curved face gives nullopt.
std::optional<Flat> flat_face(const double* X, size_t n_nodes, const int64_t* T, size_t m, std::vector<char>& seen) {
  if (m == 0) return std::nullopt;
  std::vector<Vec3> nn(m);
  std::vector<double> area(m);
  Vec3 sum{0, 0, 0};
  double total = 0;
  for (size_t t = 0; t < m; ++t) {
    const double *p0 = node(X, n_nodes, T[3 * t]), *p1 = node(X, n_nodes, T[3 * t + 1]),
                 *p2 = node(X, n_nodes, T[3 * t + 2]);
    const double a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const double b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    // The cross product is left at its own length, twice the triangle's area, so that large
    // triangles weigh more in the sum; the factor two cancels out.
    nn[t] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    area[t] = std::sqrt(nn[t][0] * nn[t][0] + nn[t][1] * nn[t][1] + nn[t][2] * nn[t][2]);
    total += area[t];
    for (int j = 0; j < 3; ++j) sum[j] += nn[t][j];
  }
  if (!(total > 0)) return std::nullopt;
  // Normals that cancel exactly, as on a closed surface, make len zero and the normal NaN. The
  // negated comparison below then rejects the face.
  const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  Flat out;
  for (int j = 0; j < 3; ++j) out.normal[j] = sum[j] / len;
  for (size_t t = 0; t < m; ++t) {
    // The lower bound avoids dividing by zero. A triangle without area gets dot = 0 and so makes
    // the whole face count as not flat.
    const double d = std::max(area[t], 1e-300);
    const double dot = (nn[t][0] * out.normal[0] + nn[t][1] * out.normal[1] + nn[t][2] * out.normal[2]) / d;
    if (!(dot > 0.999999)) return std::nullopt;
  }
  // The distinct nodes of the face, each counted once: marked in `seen`, which is left all
  // clear again for the next face.
  if (seen.size() < n_nodes) seen.assign(n_nodes, 0);
  Vec3 c{0, 0, 0};
  size_t count = 0;
  // These indices all went through node in the first loop, so they can be used directly here. The
  // centre is the plain mean of the distinct nodes, not the centre of area, so it leans towards
  // finely meshed parts of the face.
  for (size_t i = 0; i < 3 * m; ++i) {
    char& s = seen[static_cast<size_t>(T[i])];
    if (s) continue;
    s = 1;
    ++count;
    for (int j = 0; j < 3; ++j) c[j] += X[3 * T[i] + j];
  }
  // Clears only the entries that were set, which costs as much as the face is large and not as the
  // mesh is.
  for (size_t i = 0; i < 3 * m; ++i) seen[static_cast<size_t>(T[i])] = 0;
  for (int j = 0; j < 3; ++j) out.centre[j] = c[j] / double(count);
  return out;
}

std::array<Vec3, 4> plane_square(const Vec3& o, const Vec3& u, const Vec3& v, const Vec3& n, const Vec3& centre,
                                 double half) {
  // Drops centre perpendicularly onto the plane; n must have unit length for this. With o at the
  // origin, n = (0, 0, 1), u and v along x and y, centre (2, 3, 5) and half 1, d is 5 and the
  // corners are (1, 2, 0), (3, 2, 0), (3, 4, 0) and (1, 4, 0).
  const double d = (centre[0] - o[0]) * n[0] + (centre[1] - o[1]) * n[1] + (centre[2] - o[2]) * n[2];
  Vec3 c;
  for (int j = 0; j < 3; ++j) c[j] = centre[j] - d * n[j];
  const double su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
  std::array<Vec3, 4> out;
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 3; ++j) out[k][j] = c[j] + su[k] * half * u[j] + sv[k] * half * v[j];
  return out;
}


namespace {
Vec3 minus(const double* a, const double* b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
}  // namespace

// Measures a curve given as polylines, classifies it, and finds for each adjoining face the
// direction in which that face lies. The polylines must come in order along the curve, because its
// ends are taken from the first and the last node.
CurveTraits curve_traits(const double* X, size_t n_nodes, const std::vector<std::vector<int64_t>>& polys,
                         const std::vector<std::vector<int64_t>>& faces, double tol) {
  std::vector<int64_t> seq;
  for (const auto& p : polys) seq.insert(seq.end(), p.begin(), p.end());
  if (seq.empty()) throw PickError("no points to make a box of");
  const double* a = node(X, n_nodes, seq.front());
  const double* b = node(X, n_nodes, seq.back());
  // Length, centre of mass and box of the polylines.
  double length = 0;
  Vec3 centre{}, lo{a[0], a[1], a[2]}, hi = lo;
  std::vector<std::pair<int64_t, int64_t>> segments;
  for (const auto& p : polys)
    for (size_t i = 0; i < p.size(); ++i) {
      const double* q = node(X, n_nodes, p[i]);
      grow(lo, hi, q);
      if (i == 0) continue;
      const double* r = node(X, n_nodes, p[i - 1]);
      const Vec3 d = minus(q, r);
      const double l = std::sqrt(dot(d, d));
      length += l;
      // Each segment counts with its midpoint times its length, so uneven node spacing doesn't
      // shift the centre.
      for (int j = 0; j < 3; ++j) centre[j] += l * (q[j] + r[j]) / 2;
      // The smaller index goes first, so a triangle side matches whichever way it runs.
      segments.emplace_back(std::min(p[i - 1], p[i]), std::max(p[i - 1], p[i]));
    }
  if (length > 0)
    for (double& c : centre) c /= length;
  else
    centre = {a[0], a[1], a[2]};
  CurveTraits t;
  Vec3 chord = minus(b, a);
  const double h = std::sqrt(dot(chord, chord));
  // Kind 1 is closed, 0 straight, 2 any other open curve. A quarter circle of radius 1 has length
  // 1.571 but chord 1.414 and gets 2.
  t.kind = h <= tol ? 1 : (std::fabs(length - h) <= 1e-5 * length ? 0 : 2);
  if (t.kind == 1) {
    // A closed curve has no useful chord, so its direction is the coordinate axis along which its
    // box is flat while wide along the other two: a circle at z = 5 gets z. A loop in a tilted
    // plane sets no component here.
    for (int k = 0; k < 3; ++k) {
      auto ext = [&](int j) { return hi[(k + j) % 3] - lo[(k + j) % 3]; };
      if (ext(0) <= tol && ext(1) > tol && ext(2) > tol) t.dir[k] = 1;
    }
  } else {
    // The chord is longer than tol here, so the division is sound.
    for (int j = 0; j < 3; ++j) t.dir[j] = chord[j] / h;
  }
  // The faces with a triangle side on one of the curve's segments, and their centres of mass.
  for (const auto& T : faces) {
    bool joined = false;
    for (size_t i = 0; i + 2 < T.size() && !joined; i += 3)
      for (int e = 0; e < 3 && !joined; ++e) {
        const int64_t u = T[i + e], v = T[i + (e + 1) % 3];
        const std::pair<int64_t, int64_t> s{std::min(u, v), std::max(u, v)};
        joined = std::find(segments.begin(), segments.end(), s) != segments.end();
      }
    if (!joined) continue;
    // Centre of area of the face, from triangle centroids weighted by area.
    double area = 0;
    Vec3 g{};
    for (size_t i = 0; i + 2 < T.size(); i += 3) {
      const double *p = node(X, n_nodes, T[i]), *q = node(X, n_nodes, T[i + 1]), *r = node(X, n_nodes, T[i + 2]);
      const Vec3 u = minus(q, p), v = minus(r, p);
      const Vec3 c{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      const double A = std::sqrt(dot(c, c)) / 2;
      area += A;
      for (int j = 0; j < 3; ++j) g[j] += A * (p[j] + q[j] + r[j]) / 3;
    }
    if (!(area > 0)) continue;
    Vec3 w;
    for (int j = 0; j < 3; ++j) w[j] = g[j] / area - centre[j];
    const double along = dot(w, t.dir);
    // For a closed curve only the part along its axis counts, for an open one only the part across
    // the chord. A straight edge along x with a face centre offset by (0.5, 2, 0) gives (0, 1, 0)
    // once normalised.
    for (int j = 0; j < 3; ++j) w[j] = t.kind == 1 ? along * t.dir[j] : w[j] - along * t.dir[j];
    const double l = std::sqrt(dot(w, w));
    // A face centred on the curve shows no side and is left out, such as the flat disc inside a
    // circle. There can thus be fewer sides than joined faces.
    if (l <= tol) continue;
    for (double& c : w) c /= l;
    t.sides.push_back(w);
  }
  return t;
}

}  // namespace kx::design
