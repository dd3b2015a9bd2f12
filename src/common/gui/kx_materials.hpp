// A material's property values as the window judges them, in the words the project checks and
// the materials library share: the refusal of a value the solvers would refuse, and the
// question about a value beyond every real material. The rules and ranges are kx_limits'.
#pragma once

#include "kx_py.hpp"

namespace kx::gui {

// Appends to problems the refusal of value (SI) of the property key of a solid or fluid
// (kind "solid" or "fluid"), its label marked N_; true when the value passes.
bool judge_material_value(const char* kind, const char* key, const char* label, double value,
                          const py::Obj& problems);

// Appends to questions the question about value (SI, quantity kind unit_kind) when it lies
// beyond the range of real materials: the value in SI units and the bound it passes.
void question_material_value(const char* kind, const char* key, const char* label, const char* unit_kind,
                             double value, const py::Obj& questions);

// Appends to questions the question about a solid's density (SI) too low for any solid of
// Young's modulus E (least_solid_density), unless the density is beyond the real range
// itself (question_material_value asks that) or either value is refused. weight_only: the run
// uses the density for its weight alone (a static run under gravity), not for its inertia.
void question_density_for_stiffness(double density, double E, bool weight_only, const py::Obj& questions);

}  // namespace kx::gui
