// Which numbers typed into the sketch editor's panel become tool options: instance counts
// and numbers of sides (truncated toward zero, raised to a least value), total angles of a
// circular pattern (degrees) and the lengths of fillets, chamfers and offsets (metres).
#pragma once
#include <optional>

namespace kx::sketchpad {

// int(x) raised to `least`; none for a number that is not finite or has no 64-bit integer
// part (a count of that size is no count).
std::optional<long long> count_option(double x, long long least);
// A total angle: not zero and at most a full turn either way (NaN is none of these).
bool angle_option(double degrees);
// A length: finite and greater than zero.
bool length_option(double metres);

}  // namespace kx::sketchpad
