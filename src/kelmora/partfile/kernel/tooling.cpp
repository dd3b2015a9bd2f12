/*
 * Turns a hole's dimensions into the cylinders and cones that cut it, moves such pieces by a copy
 * transform, and makes cache file names from stored names. The functions work only on the values
 * passed in and keep no state between calls, so a piece can be made once and carried to several
 * places. A file name is built in three steps: characters are replaced, the digest is put in
 * front, and the result is shortened last, so the length limit counts the digest too.
 */
#include "tooling.hpp"

#include <cmath>

namespace kx::partfile {

std::vector<HolePiece> hole_pieces(const V3& p, const V3& ax, const HoleShape& h, double eps) {
  const double r = h.d / 2;
  const V3 above = p - ax * eps;
  std::vector<HolePiece> out;
  out.push_back({false, above, ax * (h.length + eps), r, 0});
  // The height of the point follows from half its included angle: a 10 mm drill has r = 5 mm, and
  // 5 / tan(59 degrees) gives a cone about 3.0 mm high beyond the full-diameter length.
  if (h.blind) out.push_back({true, p + ax * h.length, ax * (r / std::tan(radians(kDrillPoint / 2))), r, 0.0});
  if (h.cbore) out.push_back({false, above, ax * (h.cbore_depth + eps), h.cbore_d / 2, 0});
  if (h.csk) {
    const double rc = h.csk_d / 2;
    out.push_back({true, p, ax * ((rc - r) / std::tan(radians(h.csk_angle / 2))), rc, r});
    out.push_back({false, above, ax * eps, rc, 0});
  }
  return out;
}

HolePiece carried(const HolePiece& s, const Transform& t) {
  // The same transform without its shift carries directions.
  Transform linear = t;
  linear.plane[3] = 0.0;
  if (t.kind == Transform::rotate) linear.vec = {0.0, 0.0, 0.0};
  HolePiece out = s;
  out.base = carry({s.base}, t)[0];
  out.axis = t.kind == Transform::translate ? s.axis : carry({s.axis}, linear)[0];
  return out;
}

namespace {
bool plain(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}
}  // namespace

std::string cache_file_name(std::string_view digest, std::string_view name) {
  std::string part;
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    size_t run = 0;
    if (!plain(c)) {
      while (i + run < name.size() && !plain(static_cast<unsigned char>(name[i + run]))) ++run;
    } else if (c == '.') {
      while (i + run < name.size() && name[i + run] == '.') ++run;
      // A single dot passes unchanged, which keeps extensions: "a..b.step" becomes "a_b.step".
      if (run == 1) run = 0;
    }
    if (run) {
      part += '_';
      i += run;
    } else {
      part += static_cast<char>(c);
      ++i;
    }
  }
  std::string prefix(digest);
  prefix += '_';
  std::string out = part.size() > prefix.size() && part.compare(0, prefix.size(), prefix) == 0 ? part : prefix + part;
  // File systems take names of up to 255 bytes: a longer one keeps its start and its
  // extension (the digest at its start keeps it apart from others).
  constexpr size_t kLongest = 200, kLongestExtension = 16;
  if (out.size() <= kLongest) return out;
  const size_t dot = out.rfind('.');
  const std::string ext = dot != std::string::npos && out.size() - dot <= kLongestExtension ? out.substr(dot) : "";
  return out.substr(0, kLongest - ext.size()) + ext;
}

}  // namespace kx::partfile
