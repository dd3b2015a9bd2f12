// A table of points and values as CSV text (RFC 4180: comma, CR LF, quotes only where a
// field needs them; numbers as Python's format(x, ".9g")), without Python.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kx::app {

// One column of values: data[i * stride] is the value of row i.
struct CsvColumn {
  const double* data = nullptr;
  std::ptrdiff_t stride = 1;
};

// A header field quoted when it holds a comma, a double quote, CR or LF.
std::string csv_field(std::string_view text);

// The header row, then one row per point: its coordinates, then each column's value at i.
// The headers name the coordinates first, then one header per column, and every row has
// exactly as many fields as the header row: a point holding fewer coordinates than are named
// (points[i * dims + k], k < dims) is padded with zeros, so a 2D point under "x, y, z" gets
// z = 0. std::invalid_argument when the points hold more coordinates than the headers name.
// Every row ends with CR LF.
std::string csv_table(const std::vector<std::string>& headers, const double* points, std::size_t rows, std::size_t dims,
                      const std::vector<CsvColumn>& columns);

// Headers made distinct: a header already seen gets " (2)", " (3)" ... appended.
std::vector<std::string> distinct_headers(const std::vector<std::string>& headers);

}  // namespace kx::app
