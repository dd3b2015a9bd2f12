// NumPy arrays to and from packed doubles for the result pictures' native arithmetic.
#pragma once

#include <vector>

#include "kx_f64.hpp"
#include "viewer.hpp"

namespace kx::viewer {

inline Obj np() { return import("numpy"); }
// A contiguous float64 copy of anything array-like.
inline Obj farr(const Obj& x) { return np().attr("ascontiguousarray")(x, "dtype"_a = "float64"); }
inline std::vector<double> fvals(const Obj& a) {
  Obj c = farr(a);
  return f64_values(c.attr("tobytes")(), static_cast<size_t>(c.attr("size").as<long long>()), "array");
}
// A float64 array of the values in the given shape (a tuple).
inline Obj from_vals(const std::vector<double>& v, const Obj& shape) {
  return np().attr("frombuffer")(f64_bytes(v), "dtype"_a = "float64").attr("reshape")(shape).attr("copy")();
}
inline Obj all_rows() { return builtin("slice")(none()); }
// a[:, j]
inline Obj column(const Obj& a, long long j) { return a[tuple({all_rows(), integer(j)})]; }
// a[:, :k]
inline Obj first_columns(const Obj& a, long long k) {
  return a[tuple({all_rows(), builtin("slice")(integer(k))})];
}

}  // namespace kx::viewer
