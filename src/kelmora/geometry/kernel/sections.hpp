// The sections of a loft, matched so that the solid through them is not twisted.
//
// OpenCASCADE joins the sections of a loft edge by edge, in the order each wire runs, from
// each wire's first point: it needs every section to start at corresponding points, to run
// the same way round, and to hold the same number of edges, or it builds a twisted (often
// self-crossing) solid without a word. match_sections gives every section the start, the
// direction and the edges that make the joins untwisted; loft_volume is the volume of the
// solid so joined, against which the solid OpenCASCADE builds can be checked.
#pragma once

#include <array>
#include <stdexcept>
#include <vector>

namespace kx::geometry {

using Point3 = std::array<double, 3>;

// One edge of a section, running from its first point to its last.
struct SectionEdge {
  enum Kind { line, arc, spline };
  Kind kind = line;
  // line: start, end; arc: start, centre, end (less than half a turn); spline: the points
  // it runs through (first equal to last for a closed spline).
  std::vector<Point3> points;
  bool operator==(const SectionEdge&) const = default;
};
// A closed section: its edges in order, each starting where the one before it ends and the
// last ending where the first starts. A full circle is any run of arcs about one centre.
using Section = std::vector<SectionEdge>;

// A loft that cannot be made without the solid crossing itself; the message is the user's.
struct LoftRefusal : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

struct MatchedSections {
  std::vector<Section> sections;  // every one with the same number of edges
  bool changed = false;           // false: the sections as given are matched already
};

// Whether every edge of the section starts where the one before it ends, the first where
// the last ends, with the points each kind of edge needs.
bool closed_section(const Section& section);

// The sections (in loft order) matched: all run the same way round seen along the loft;
// the first that is not a circle keeps its start, each other one starts where it twists
// least against its neighbour (at a corner, or anywhere on a circle); edges are split where
// the counts differ, so that edge k of every section joins edge k of the next, corners
// pairing with corners where neighbours have as many, and points at the same share of the
// way round otherwise. Throws LoftRefusal when a section is not a closed chain enclosing
// an area, or when the joined solid would still cross itself between two sections.
MatchedSections match_sections(const std::vector<Section>& sections);

// The volume of the solid through matched sections joined by ruled faces, each edge pair
// followed along its own parameter as OpenCASCADE does (the loft of two sections, or any
// ruled loft).
double loft_volume(const std::vector<Section>& matched);
// The share by which the volume of the loft OpenCASCADE makes may differ from loft_volume:
// a hundredth, or a twentieth where a spline runs through more than four points (its curve
// between them is followed here only nearly).
double loft_volume_tolerance(const std::vector<Section>& matched);

}  // namespace kx::geometry
