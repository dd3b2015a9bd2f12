// The Unicode tables of the boundary-name rule (name_tables.cpp, made by
// tools/make_name_tables.py): sorted, disjoint ranges of the characters a name keeps, and runs
// of characters with the same lower-case offset.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::geometry {

struct CodeRange {
  char32_t first, last;
};
// Every stride-th code point from first to last lowers to itself plus delta.
struct LowerRun {
  char32_t first, last;
  int32_t delta;
  int32_t stride;
};
extern const CodeRange kNameCharacters[];
extern const size_t kNameCharacterCount;
extern const LowerRun kLowerRuns[];
extern const size_t kLowerRunCount;

}  // namespace kx::geometry
