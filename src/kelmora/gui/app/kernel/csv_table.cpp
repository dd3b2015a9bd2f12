// CSV text of a result table; see csv_table.hpp.
#include "csv_table.hpp"

#include <charconv>
#include <cmath>
#include <set>
#include <stdexcept>

namespace kx::app {

// Builds a table's CSV text in memory and returns it as one string. csv_table sends the header
// names through csv_field for quoting and the numbers through put_g9 unquoted, since a number
// written that way holds no comma or quote. distinct_headers stands apart: csv_table does not call
// it, so a caller that needs unique names runs it first.
std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

namespace {

// format(x, ".9g"): printf's %.9g, which to_chars writes the same way; a NaN of either sign
// is "nan" as Python writes it.
void put_g9(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "nan";
    return;
  }
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 9);
  out.append(buf, r.ptr);
}

}  // namespace

std::string csv_table(const std::vector<std::string>& headers, const double* points, std::size_t rows, std::size_t dims,
                      const std::vector<CsvColumn>& columns) {
  // The first test keeps the unsigned subtraction in the second from wrapping around.
  if (headers.size() < columns.size() || headers.size() - columns.size() < dims)
    throw std::invalid_argument("the CSV header names fewer fields than a row holds");
  const std::size_t coords = headers.size() - columns.size();
  std::string out;
  out.reserve((rows + 1) * headers.size() * 14);
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i) out += ',';
    out += csv_field(headers[i]);
  }
  out += "\r\n";
  for (std::size_t r = 0; r < rows; ++r) {
    bool first = true;
    for (std::size_t k = 0; k < coords; ++k) {
      if (!first) out += ',';
      first = false;
      // With four headers, one column and dims 2, coords is 3, so k = 2 writes 0.
      put_g9(out, k < dims ? points[r * dims + k] : 0.0);
    }
    for (const CsvColumn& c : columns) {
      if (!first) out += ',';
      first = false;
      put_g9(out, c.data[static_cast<std::ptrdiff_t>(r) * c.stride]);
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
    // Candidates are checked too: "a (2)", "a", "a" becomes "a (2)", "a", "a (3)".
    for (int n = 2; seen.count(name); ++n) name = h + " (" + std::to_string(n) + ")";
    seen.insert(name);
    out.push_back(name);
  }
  return out;
}

}  // namespace kx::app
