// Feature geometry on plain numbers: vectors, rotations about an axis, the copies of
// patterns and mirrors, box corners, hole sizes and extrusion spans.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kx::partfile {

using V3 = std::array<double, 3>;
using Points = std::vector<V3>;

double norm(const V3& a);
V3 cross(const V3& a, const V3& b);
double dot(const V3& a, const V3& b);
V3 operator+(const V3& a, const V3& b);
V3 operator-(const V3& a, const V3& b);
V3 operator*(const V3& a, double s);

// Degrees to radians as the interpreter's math.radians does (x * (pi / 180)).
double radians(double degrees);

// Points turned by `angle` radians about the line through `point` along `axis` (any
// non-zero length), right-hand rule (Rodrigues' formula).
Points rotate_points(const Points& P, const V3& point, const V3& axis, double angle);

// The points of a profile carried along a path that lies in a plane of the given normal, as
// a sweep carries it: every path point takes the profile turned by the angle its tangent has
// turned from the first one, the first path point going where the point took it. `path` is
// the path sampled in order (at least two points); every segment carries the profile to both
// of its ends, so a path of straight lines gives the corners of the sweep exactly.
Points swept_points(const Points& profile, const Points& path, const V3& normal);

// The box of a round solid (a cylinder of radius r1, or a cone from r1 at base to r2 at the
// far end) on the axis from base along v: the two end circles' boxes together.
std::pair<V3, V3> round_box(const V3& base, const V3& v, double r1, double r2);

// The rigid copy that a pattern or mirror makes.
struct Transform {
  enum Kind { translate, rotate, mirror } kind = translate;
  V3 vec{};         // translate: displacement; rotate: point of the axis
  V3 axis{};        // rotate: axis direction
  double angle = 0;  // rotate: radians
  std::array<double, 4> plane{};  // mirror: a x + b y + c z + d = 0
};

Points carry(const Points& P, const Transform& t);

// (z fastest, then y, then x)
Points box_corners(const V3& lo, const V3& hi);
// Column-wise minimum and maximum (NaN propagates).
std::pair<V3, V3> bounds(const Points& P);

// The most instances a pattern makes, the repeated material included: each copy is a boolean
// operation of gmsh, so a count far beyond it could only hold the build (and the memory).
constexpr long long kMostInstances = 1000;

// Copies of a linear pattern: direction d (already checked non-zero), count, spacing.
// Throws std::invalid_argument with `message` when the count is below 2 or the spacing 0.
std::vector<Transform> linear_copies(const V3& d, long long count, double spacing);
// Copies of a circular pattern; total in degrees. nullopt when the count or the angle is
// out of range.
std::optional<std::vector<Transform>> circular_copies(const V3& point, const V3& axis, long long count, double total);

// Number of sampling steps of a revolution by `angle` radians: one per 5 degrees, at least 4.
long long revolve_steps(double angle);

// One row of the metric hole table, millimetres.
struct HoleSize {
  const char* name;
  double close, normal, loose, cbore_d, cbore_depth, csk_d, tap_drill, pitch;
};
const std::vector<HoleSize>& hole_sizes();

}  // namespace kx::partfile
