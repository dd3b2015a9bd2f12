// Packed little-endian 64-bit floats as byte strings, the form in which native kernels and
// their front ends exchange arrays: made from doubles, and read back with the length
// checked before a byte is read.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kx_py.hpp"

namespace kx::py {

// bytes holding the values, little-endian.
inline Obj f64_bytes(const std::vector<double>& v) {
  std::string buf(v.size() * 8, '\0');
  if constexpr (std::endian::native == std::endian::little) {
    if (!v.empty()) std::memcpy(buf.data(), v.data(), buf.size());
  } else {
    for (size_t i = 0; i < v.size(); ++i) {
      std::uint64_t u = std::bit_cast<std::uint64_t>(v[i]);
      for (int k = 0; k < 8; ++k) buf[8 * i + k] = static_cast<char>((u >> (8 * k)) & 0xff);
    }
  }
  return Obj::steal(PyBytes_FromStringAndSize(buf.data(), static_cast<Py_ssize_t>(buf.size())));
}

// The values of a bytes, bytearray or memoryview object of packed
// little-endian doubles. `count` values are expected: a TypeError for any other object, a
// ValueError naming `what` when its length is not 8 * count bytes.
inline std::vector<double> f64_values(const Obj& data, size_t count, const std::string& what) {
  Obj b = data;
  if (!PyBytes_Check(data.get())) {
    if (!data.isinstance(builtin("bytearray")) && !data.isinstance(builtin("memoryview")))
      throw TypeError(what + " must be bytes, not " + data.type_name());
    b = builtin("bytes")(data);
  }
  char* p = nullptr;
  Py_ssize_t n = 0;
  check(PyBytes_AsStringAndSize(b.get(), &p, &n) == 0);
  if (static_cast<size_t>(n) != 8 * count)
    throw ValueError(what + " needs " + std::to_string(8 * count) + " bytes (" + std::to_string(count) +
                     " little-endian 64-bit floats), not " + std::to_string(n));
  std::vector<double> v(count);
  if constexpr (std::endian::native == std::endian::little) {
    if (count) std::memcpy(v.data(), p, 8 * count);
  } else {
    for (size_t i = 0; i < count; ++i) {
      std::uint64_t u = 0;
      for (int k = 0; k < 8; ++k) u |= std::uint64_t(static_cast<unsigned char>(p[8 * i + k])) << (8 * k);
      v[i] = std::bit_cast<double>(u);
    }
  }
  return v;
}

}  // namespace kx::py
