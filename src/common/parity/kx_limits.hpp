// What a material's properties may be: one table for the solvers (which refuse a value outside
// its rule), the project checks and the materials library (which refuse the same before a
// solve or at Save), and the range of real materials, beyond which the window asks whether a
// value was meant (a modulus typed in pascals into a field in GPa). Values in SI units,
// temperatures in degrees Celsius. Also the most sides a sketch polygon may have, which the
// sketch module holds its polygons to and the project checks tell before a build, and the
// longest length of a part. Pure C++,
// usable by kernels.
#pragma once

#include <cmath>
#include <iterator>
#include <limits>
#include <string_view>

namespace kx::limits {

enum class Rule {
  Any,            // any finite number
  Positive,       // greater than zero
  NonNegative,    // zero or more
  PoissonsRatio,  // greater than -1 and less than 0.5, both excluded
};

inline bool holds(Rule rule, double v) {
  if (!std::isfinite(v)) return false;
  switch (rule) {
    case Rule::Positive: return v > 0;
    case Rule::NonNegative: return v >= 0;
    case Rule::PoissonsRatio: return v > -1 && v < 0.5;
    case Rule::Any: break;
  }
  return true;
}

inline bool youngs_modulus(double E) { return holds(Rule::Positive, E); }
inline bool poissons_ratio(double nu) { return holds(Rule::PoissonsRatio, nu); }

inline constexpr double kNone = std::numeric_limits<double>::infinity();

// One property of a material record: its rule, and the range that real materials span
// (-kNone / kNone: no bound worth asking about).
struct Property {
  const char* key;
  Rule rule;
  double real_low, real_high;
};

// The stiffest solid (diamond) has about 1.2e12 Pa, the densest (osmium) 22600 kg/m3, the
// best conductor of heat (diamond, graphite in plane) up to about 2000-5000 W/(m K), the
// strongest about E / 10; aerogels are the lightest solids (about 1 kg/m3) and the poorest
// conductors, and gels the softest (a few kPa).
inline constexpr Property kSolid[] = {
    {"density", Rule::Positive, 1.0, 3e4},
    {"E", Rule::Positive, 1e3, 1.5e12},
    {"nu", Rule::PoissonsRatio, -kNone, kNone},
    {"yield_stress", Rule::Positive, -kNone, 1.5e11},
    {"ultimate", Rule::Positive, -kNone, 1.5e11},
    {"elongation", Rule::NonNegative, -kNone, kNone},
    {"hardening", Rule::NonNegative, -kNone, kNone},
    {"conductivity", Rule::Positive, 1e-3, 5e3},
    {"specific_heat", Rule::Positive, -kNone, kNone},
    {"thermal_expansion", Rule::Any, -kNone, kNone},
    {"flexural_strength", Rule::Positive, -kNone, kNone},
};

// No solid is stiffer for its weight than about E / rho = 4e8 m2/s2 (diamond has 3.2e8,
// beryllium 1.6e8, carbon fibre along its fibres 1.5e8): a solid of modulus E weighs at
// least E / 4e8 kg/m3 (500 kg/m3 with steel's modulus), and a density below it was typed in
// another unit (g/cm3 as kg/m3) or belongs to another material.
inline constexpr double kStiffestForWeight = 4e8;
inline double least_solid_density(double E) { return E / kStiffestForWeight; }

// Mercury (13500 kg/m3) is the densest liquid at room temperature, liquid metals conduct heat
// at up to about 150 W/(m K).
inline constexpr Property kFluid[] = {
    {"density", Rule::Positive, -kNone, 3e4},
    {"viscosity", Rule::Positive, -kNone, kNone},
    {"conductivity", Rule::Positive, 1e-3, 1e3},
    {"specific_heat", Rule::Positive, -kNone, kNone},
    {"expansion", Rule::Any, -kNone, kNone},
    {"reference_temperature", Rule::Any, -kNone, kNone},
};

// The property `key` of a solid (kind "solid") or a fluid (any other kind), or nullptr.
inline const Property* property(std::string_view kind, std::string_view key) {
  const bool solid = kind == "solid";
  const Property* first = solid ? std::begin(kSolid) : std::begin(kFluid);
  const Property* last = solid ? std::end(kSolid) : std::end(kFluid);
  for (const Property* p = first; p != last; ++p)
    if (key == p->key) return p;
  return nullptr;
}

// The most sides a polygon of the sketch has, drawn or regular: each side is a line with its
// relations, checked and drawn, and the window stays at hand up to this many.
inline constexpr long kMostPolygonSides = 10000;

// The longest length of a part (m), 1000 km: the window's checks, the design panels and the
// tunnel dialog hold every length to it; beyond it cells' areas and volumes overflow.
inline constexpr double kLongestLength = 1e6;

}  // namespace kx::limits
