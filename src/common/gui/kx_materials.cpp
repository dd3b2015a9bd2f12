// The window's words for the rules and real ranges of material properties (kx_limits).
#include "kx_materials.hpp"

#include "kx_gui.hpp"
#include "kx_limits.hpp"

namespace kx::gui {

using namespace kx::py;

// A key that limits::property does not know is judged by Rule::Any instead of being refused here.
// The branches below exclude one another, so one call appends at most one refusal.
bool judge_material_value(const char* kind, const char* key, const char* label, double value, const Obj& problems) {
  const limits::Property* p = limits::property(kind, key);
  const limits::Rule rule = p ? p->rule : limits::Rule::Any;
  if (limits::holds(rule, value)) return true;
  // Asked before the rules, so an infinite or NaN value is told that it must be finite, whichever
  // rule turned it down.
  if (!std::isfinite(value))
    append(problems, format(tr("{name}: must be finite"), "name"_a = tr(label)));
  else if (rule == limits::Rule::PoissonsRatio)
    append(problems, tr("Poisson's ratio: must be greater than -1 and less than 0.5 (both excluded)"));
  else if (rule == limits::Rule::NonNegative)
    append(problems, format(tr("{what}: must be zero or more"), "what"_a = tr(label)));
  else
    append(problems, format(tr("{name}: must be greater than zero"), "name"_a = tr(label)));
  return false;
}

void question_material_value(const char* kind, const char* key, const char* label, const char* unit_kind,
                             double value, const Obj& questions) {
  const limits::Property* p = limits::property(kind, key);
  // A value that is not finite has no place in a question about ranges; judge_material_value holds
  // the words for it.
  if (!p || !std::isfinite(value)) return;
  // Both comparisons are strict: a value exactly at real_high or real_low raises no question.
  const bool high = value > p->real_high, low = value < p->real_low;
  if (!high && !low) return;
  Obj si = import("kelmora.units").attr("UnitSystem")();
  // Value and limit go through the same fmt with the same unit_kind, and the limit is the bound
  // that was passed: real_high when high, otherwise real_low.
  Obj shown = si.attr("fmt")(value, unit_kind), limit = si.attr("fmt")(high ? p->real_high : p->real_low, unit_kind);
  append(questions,
         format(high ? tr("{name} is {value}, more than any real material has (about {limit} at most): was it typed in "
                          "another unit?")
                     : tr("{name} is {value}, less than any real material has (about {limit} at least): was it typed in "
                          "another unit?"),
                "name"_a = tr(label), "value"_a = shown, "limit"_a = limit));
}

void question_density_for_stiffness(double density, double E, bool weight_only, const Obj& questions) {
  const limits::Property* p = limits::property("solid", "density");
  // Written as !(density > 0) rather than density <= 0 so that NaN, which fails every ordered
  // comparison, leaves here too.
  if (!(density > 0) || !(E > 0) || !std::isfinite(density) || !std::isfinite(E) || (p && density < p->real_low))
    return;
  const double least = limits::least_solid_density(E);
  // The bound depends on E, unlike the fixed real_low; a density equal to it passes.
  if (density >= least) return;
  Obj si = import("kelmora.units").attr("UnitSystem")();
  append(questions,
         format(weight_only ? tr("The density is {value}, less than any solid as stiff as this one has (with Young's "
                                 "modulus {E}, about {limit} at least): was it typed in another unit? The part's weight "
                                 "would come out far too small.")
                            : tr("The density is {value}, less than any solid as stiff as this one has (with Young's "
                                 "modulus {E}, about {limit} at least): was it typed in another unit? Natural frequencies "
                                 "would come out far too high."),
                "value"_a = si.attr("fmt")(density, "density"), "E"_a = si.attr("fmt")(E, "modulus"),
                "limit"_a = si.attr("fmt")(least, "density")));
}

}  // namespace kx::gui
