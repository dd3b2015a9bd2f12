// The parameters of each feature kind, with the starting values of the design workspace's new
// records. Keys that only the Geometry step's shape dialogs or an import write have no start.
#include "params.hpp"

namespace kx::partfile {
namespace {

using S = Start;
// Stands for the bare true in the second place of an entry. Rows that need a start value but no
// required key must still write false there, since the start is the third member.
constexpr bool kRequired = true;

// An entry with a key alone, such as {"x"}, is optional and absent from a new record. Angles are
// in degrees, hole lengths in metres. Starts should make a valid feature together: the three plane
// points are not in a line, the revolve line from (0, 0) to (0, 1) has a length, and a circular
// pattern of 4 over 360 degrees steps by 90. A plane starts with the values of all three ways, so
// changing "how" finds its numbers in place. A key that other code begins to read must be added to
// its row, or known_param denies it.
const KindParams kKinds[] = {
    {"rectangle", {{"x"}, {"y"}, {"width"}, {"height"}, {"radius"}}},
    {"disk", {{"xc"}, {"yc"}, {"r"}}},
    {"ellipse", {{"xc"}, {"yc"}, {"rx"}, {"ry"}}},
    {"polygon", {{"points"}}},
    {"box", {{"x"}, {"y"}, {"z"}, {"dx"}, {"dy"}, {"dz"}}},
    {"cylinder", {{"x"}, {"y"}, {"z"}, {"ax"}, {"ay"}, {"az"}, {"r"}}},
    {"cone", {{"x"}, {"y"}, {"z"}, {"ax"}, {"ay"}, {"az"}, {"r1"}, {"r2"}}},
    {"sphere", {{"xc"}, {"yc"}, {"zc"}, {"r"}}},
    {"torus", {{"xc"}, {"yc"}, {"zc"}, {"r1"}, {"r2"}}},
    {"sketch", {{"sketch", kRequired, S::context("sketch")}}},
    {"extrude",
     {{"sketch", kRequired, S::context("sketch")},
      {"depth", false, S::number(0.01)},
      {"mode", false, S::context("mode")},
      {"reverse", false, S::flag(false)},
      {"draft", false, S::number(0.0)},
      {"draft_out"}}},
    {"revolve",
     {{"sketch", kRequired, S::context("sketch")},
      {"axis", false, S::word("v")},
      {"angle", false, S::number(360.0)},
      {"u1", false, S::number(0.0)},
      {"v1", false, S::number(0.0)},
      {"u2", false, S::number(0.0)},
      {"v2", false, S::number(1.0)}}},
    {"sweep", {{"sketch", kRequired, S::context("sketch")}, {"path", kRequired, S::context("path")}}},
    {"loft", {{"sections", kRequired, S::context("sections")}, {"ruled", false, S::flag(false)}}},
    {"rib",
     {{"sketch", kRequired, S::context("sketch")},
      {"thickness", false, S::number(0.002)},
      {"depth", false, S::number(0.01)},
      {"side", false, S::word("both")},
      {"reverse", false, S::flag(false)}}},
    {"hole",
     {{"sketch", kRequired, S::context("sketch")},
      {"type", false, S::word("simple")},
      {"size", false, S::word("M6")},
      {"fit", false, S::word("normal")},
      {"end", false, S::word("through")},
      {"depth", false, S::number(0.01)},
      {"reverse", false, S::flag(false)},
      {"diameter"},
      {"cbore_d"},
      {"cbore_depth"},
      {"csk_d"},
      {"csk_angle"}}},
    // The traits of picked edges find them again on a part changed before the fillet.
    {"fillet", {{"radius", false, S::number(0.002)}, {"edges", false, S::empty_list()}, {"edge_traits"}}},
    {"chamfer", {{"distance", false, S::number(0.002)}, {"edges", false, S::empty_list()}, {"edge_traits"}}},
    {"shell",
     {{"thickness", false, S::number(0.002)}, {"outward", false, S::flag(false)}, {"faces", false, S::empty_list()}}},
    {"pattern_linear",
     {{"source", false, S::context("source")},
      {"dx", false, S::number(1.0)},
      {"dy", false, S::number(0.0)},
      {"dz", false, S::number(0.0)},
      {"spacing", false, S::number(0.02)},
      {"count", false, S::whole(3)}}},
    {"pattern_circular",
     {{"source", false, S::context("source")},
      {"x", false, S::number(0.0)},
      {"y", false, S::number(0.0)},
      {"z", false, S::number(0.0)},
      {"ax", false, S::number(0.0)},
      {"ay", false, S::number(0.0)},
      {"az", false, S::number(1.0)},
      {"count", false, S::whole(4)},
      {"angle", false, S::number(360.0)},
      {"axis_ref"}}},
    {"mirror",
     {{"source", false, S::context("whole_body")}, {"plane", false, S::word("YZ")}, {"offset", false, S::number(0.0)}}},
    // "face": the plane was laid on a flat face of the part, which the workspace checks is
    // still there.
    {"plane",
     {{"how", false, S::word("offset")},
      {"base", false, S::context("base")},
      {"distance", false, S::number(0.01)},
      {"axis", false, S::word("u")},
      {"angle", false, S::number(30.0)},
      {"p1", false, S::point(0, 0, 0)},
      {"p2", false, S::point(0.01, 0, 0)},
      {"p3", false, S::point(0, 0.01, 0)},
      {"face"}}},
    {"axis", {{"p1", kRequired, S::point(0, 0, 0)}, {"p2", kRequired, S::point(0, 0, 0.01)}}},
    {"cad",
     {{"file"}, {"units"}, {"scale"}, {"heal"}, {"bbox"}, {"info"}, {"volumes"}, {"angle"}, {"remesh"}, {"embedded"}}},
    {"stl",
     {{"file"}, {"units"}, {"scale"}, {"heal"}, {"bbox"}, {"info"}, {"volumes"}, {"angle"}, {"remesh"}, {"embedded"}}},
};

}  // namespace

// A view of the static table, not a copy. The rows and the parameter lists they refer to last as
// long as the program, so callers may keep pointers and text from them.
std::span<const KindParams> kind_params() { return kKinds; }

// Compares the text itself, not the pointers, and minds upper and lower case: "box" finds its row,
// "Box" and an empty text give nullptr. Callers must test for that before using the row.
const KindParams* params_of(std::string_view kind) {
  // By reference, because the address returned has to be that of the table's row and not of a loop
  // copy, which would be gone after the return.
  for (const KindParams& k : kKinds)
    if (kind == k.kind) return &k;
  return nullptr;
}

// Answers for the name of the key alone and says nothing about its value or whether it is
// required. For "hole", "csk_angle" is known but "pitch" is not: hole_dims works that out, and no
// record holds it.
bool known_param(std::string_view kind, std::string_view key) {
  const KindParams* k = params_of(kind);
  // An unknown kind has no keys, so the answer is the same as for a wrong key; use params_of to
  // tell the two cases apart.
  if (!k) return false;
  for (const Param& p : k->params)
    if (key == p.key) return true;
  return false;
}

}  // namespace kx::partfile
