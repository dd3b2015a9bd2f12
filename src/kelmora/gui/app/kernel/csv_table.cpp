// CSV text of a result table; see csv_table.hpp.
#include "csv_table.hpp"

#include <set>

#include "kx_parity.hpp"

namespace kx::app {

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

std::string csv_table(const std::vector<std::string>& headers, const double* points, std::size_t rows, std::size_t dims,
                      const std::vector<CsvColumn>& columns) {
  std::string out;
  out.reserve((rows + 1) * (dims + columns.size()) * 14);
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i) out += ',';
    out += csv_field(headers[i]);
  }
  out += "\r\n";
  for (std::size_t r = 0; r < rows; ++r) {
    bool first = true;
    for (std::size_t k = 0; k < dims; ++k) {
      if (!first) out += ',';
      first = false;
      out += parity::format_g(points[r * dims + k], 9);
    }
    for (const CsvColumn& c : columns) {
      if (!first) out += ',';
      first = false;
      out += parity::format_g(c.data[static_cast<std::ptrdiff_t>(r) * c.stride], 9);
    }
    out += "\r\n";
  }
  return out;
}

std::vector<std::string> distinct_headers(const std::vector<std::string>& headers) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (const std::string& h : headers) {
    std::string name = h;
    for (int n = 2; seen.count(name); ++n) name = h + " (" + std::to_string(n) + ")";
    seen.insert(name);
    out.push_back(name);
  }
  return out;
}

}  // namespace kx::app
