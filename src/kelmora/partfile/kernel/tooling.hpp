// The solids of a drilled hole and the names of unpacked parts, on plain values.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "partmath.hpp"

namespace kx::partfile {

// The included angle of the drill point of blind holes, degrees.
inline constexpr double kDrillPoint = 118.0;

// One solid of a hole tool: a cylinder (r2 unused) or a cone from radius r1 at the base to
// r2 at the end of the axis vector.
struct HolePiece {
  bool cone = false;
  V3 base{}, axis{};
  double r1 = 0, r2 = 0;
};

struct HoleShape {
  double d = 0;            // drill diameter
  double length = 0;       // full-diameter length from the sketch point (depth, or the through length)
  bool blind = true;       // a drill point at the bottom
  bool cbore = false, csk = false;
  double cbore_d = 0, cbore_depth = 0, csk_d = 0, csk_angle = 90;
};

// The pieces at one hole position p, drilled along the unit direction ax, in the order they
// are fused: drill, drill point, counterbore, countersink and its collar. Every piece that
// starts at the sketch plane starts eps before it.
std::vector<HolePiece> hole_pieces(const V3& p, const V3& ax, const HoleShape& h, double eps);

// A cylinder or cone carried by a copy transform: the same kind of solid at the new place,
// its axis carried as a direction.
HolePiece carried(const HolePiece& s, const Transform& t);

// The file name of embedded bytes in the cache folder: the digest (16 hex characters), "_"
// and the stored name with every run of characters other than ASCII letters, digits, "_",
// "." and "-" made one "_", and every run of two or more dots too, so that nothing in the
// name can reach another folder. A name that already begins with this digest and "_" (a
// part saved again from the cache) keeps its one prefix. Names longer than 200 bytes keep
// their first bytes and their extension.
std::string cache_file_name(std::string_view digest, std::string_view name);

}  // namespace kx::partfile
