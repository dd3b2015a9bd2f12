// The boundary conditions of every analysis family in one table, read by the Loads and
// supports step (the types it offers, with their labels and entry fields), by the project
// checks and by the runs: the quantities a condition gives, under the labels its problems
// name them by, what the condition does to the model, whether it needs a face, and whether it
// holds the model. Pure C++; the labels are English, marked for the catalogues and translated
// where they are shown.
#pragma once
#include <initializer_list>
#include <span>
#include <string_view>

namespace kx::project {

// What a condition does to the model it is applied to.
enum class Acts { nothing, clamp, displacement, force, traction, pressure, temperature, heat_flux, convection, wall,
                  inlet, outlet, symmetry };

// Whether a condition holds the model (a structure against rigid motion, the level of a
// temperature) or drives it (a flow): always, when its first quantity is given (any
// component of a vector), when every quantity is given, or when its velocity is not zero.
enum class Holds { never, always, given, all_given, moving };

// One entry of the Loads and supports form: the key the value is stored under, the label
// beside the entry, the unit kind ("" for a plain number) and the text shown while the
// condition holds no value (the empty text: a blank entry).
struct Field {
  const char* key;
  const char* label;
  const char* kind;
  const char* shown;
};

// One quantity that the checks and the runs read from a condition: a value, or the x, y, z
// components of a vector (the first `dim` of them read, each of which may be left blank),
// named in problems by `label` with the boundary's name. A blank or missing value is not
// given: a problem unless `blank_ok` (a vector's components always are), or the value
// `if_blank` where `has_if_blank`.
struct Quantity {
  std::initializer_list<const char*> keys;
  const char* label;
  bool positive = false;
  bool blank_ok = false;
  bool has_if_blank = false;
  double if_blank = 0.0;
  bool vector() const { return keys.size() > 1; }
};

struct ConditionType {
  const char* family;  // "structural", "modal", "thermal" or "cfd"
  const char* key;
  const char* label;
  std::initializer_list<Field> fields;  // in the order the form lists them
  bool face_only;                       // needs a set of mesh facets (a face; an edge in 2D)
  Acts acts;
  Holds holds;
  std::initializer_list<Quantity> quantities;
};

// Every type, family by family, each family's types in the order they are offered (the first
// of the structural, modal and thermal families is their default).
std::span<const ConditionType> condition_types();
// The type `key` of `family`, or nullptr. The modal family also knows the structural loads (a
// modal analysis takes them from a structural project and ignores them) by the structural rows.
const ConditionType* condition_type(std::string_view family, std::string_view key);

}  // namespace kx::project
