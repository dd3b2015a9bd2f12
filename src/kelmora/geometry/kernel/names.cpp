// The rule for boundary names.
#include "geo_text.hpp"
#include "kx_messages.hpp"

namespace kx::geometry {

namespace {
bool ascii_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The sets meshing names after Gmsh's numbers: every unnamed boundary part (face_<n>), every
// edge of a solid (edge_<n>) and every point (point_<n>). The kind of such a name, or empty.
std::string_view numbered_set(std::string_view name) {
  for (std::string_view kind : {"face", "edge", "point"}) {
    if (name.size() <= kind.size() + 1 || name.substr(0, kind.size()) != kind || name[kind.size()] != '_') continue;
    std::string_view n = name.substr(kind.size() + 1);
    bool digits = n[0] != '0';
    for (char c : n) digits = digits && c >= '0' && c <= '9';
    if (digits) return kind;
  }
  return {};
}
}  // namespace

NameProblem name_problem(std::string_view name, bool any_script_ok) {
  if (!any_script_ok) return NameProblem::not_a_name;
  for (char c : name)
    if (c != '_' && !ascii_alnum(static_cast<unsigned char>(c))) return NameProblem::not_ascii;
  // The script makes these sets itself: every region, and what no name takes.
  if (name == "domain" || name == "boundary" || !numbered_set(name).empty()) return NameProblem::reserved;
  if (name.size() > kLongestBoundaryName) return NameProblem::too_long;
  return NameProblem::none;
}

std::string name_message(NameProblem problem, std::string_view name) {
  switch (problem) {
    case NameProblem::none:
      return {};
    case NameProblem::not_a_name:
      return "boundary names may contain letters, digits and underscores only";
    case NameProblem::not_ascii:
      return "boundary names may contain letters, digits and underscores only, and Gmsh takes only "
             "the letters a to z and A to Z";
    case NameProblem::reserved: {
      if (name == "domain") return msg::kReservedDomain();
      if (name == "boundary") return msg::kReservedBoundary();
      const std::string_view set = numbered_set(name);
      const msg::Message& said = set == "face"   ? msg::kReservedFace
                                 : set == "edge" ? msg::kReservedEdge
                                                 : msg::kReservedPoint;
      return said(name, name.substr(name.find('_') + 1));
    }
    case NameProblem::too_long:
      return "boundary names may be at most " + std::to_string(kLongestBoundaryName) +
             " characters long (this one has " + std::to_string(name.size()) + ")";
  }
  return {};
}

}  // namespace kx::geometry
