// Reading the surface mesh that Gmsh writes for a part (MSH 2.2 text, one physical group
// per model curve and per model surface).
#include <unordered_map>

#include "drawing_kernel.hpp"
#include "kx_parity.hpp"

namespace kx::drawing {
namespace {

constexpr long long kSurfaceBase = 100000;

// The text split into lines; a carriage return, alone or before a line feed, ends a line.
std::vector<std::string_view> split_lines(std::string_view text, std::string& storage) {
  storage.clear();
  storage.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      storage += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      storage += c;
    }
  }
  std::vector<std::string_view> lines;
  std::string_view all(storage);
  size_t pos = 0;
  for (;;) {
    size_t end = all.find('\n', pos);
    if (end == std::string_view::npos) {
      lines.push_back(all.substr(pos));
      break;
    }
    lines.push_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void fields(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    size_t b = i;
    while (i < line.size() && !blank(line[i])) ++i;
    if (i > b) out.push_back(line.substr(b, i - b));
  }
}

long long to_int(std::string_view s) {
  if (auto v = parity::parse_int(s)) return *v;
  throw ReadError(ReadError::Value, parity::int_parse_error(s));
}

double to_float(std::string_view s) {
  if (auto v = parity::parse_float(s)) return *v;
  throw ReadError(ReadError::Value, parity::float_parse_error(s));
}

[[noreturn]] void out_of_range() { throw ReadError(ReadError::Index, "list index out of range"); }

const std::string_view& line_at(const std::vector<std::string_view>& lines, size_t i) {
  if (i >= lines.size()) out_of_range();
  return lines[i];
}

size_t header(const std::vector<std::string_view>& lines, std::string_view name) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == name) return i;
  throw ReadError(ReadError::Value, parity::str_repr(name) + " is not in list");
}

std::vector<int64_t>& group(std::vector<std::pair<long long, std::vector<int64_t>>>& groups,
                            std::unordered_map<long long, size_t>& where, long long tag) {
  auto [it, fresh] = where.emplace(tag, groups.size());
  if (fresh) groups.emplace_back(tag, std::vector<int64_t>{});
  return groups[it->second].second;
}

}  // namespace

SurfaceMesh read_surface_msh(std::string_view text) {
  std::string storage;
  const std::vector<std::string_view> lines = split_lines(text, storage);
  SurfaceMesh out;
  std::vector<std::string_view> f;

  size_t at = header(lines, "$Nodes");
  const long long n = to_int(line_at(lines, at + 1));
  std::unordered_map<long long, int64_t> row;
  row.reserve(n > 0 ? static_cast<size_t>(n) : 0);
  for (long long k = 0; k < n; ++k) {
    fields(line_at(lines, at + 2 + static_cast<size_t>(k)), f);
    if (f.empty()) out_of_range();
    const long long number = to_int(f[0]);
    if (f.size() < 4) out_of_range();
    for (int c = 1; c <= 3; ++c) out.nodes.push_back(to_float(f[static_cast<size_t>(c)]));
    row[number] = k;
  }

  at = header(lines, "$Elements");
  const long long m = to_int(line_at(lines, at + 1));
  std::unordered_map<long long, size_t> curve_at, face_at;
  std::vector<long long> values;
  std::vector<int64_t> rows;
  for (long long k = 0; k < m; ++k) {
    fields(line_at(lines, at + 2 + static_cast<size_t>(k)), f);
    values.clear();
    for (auto s : f) values.push_back(to_int(s));
    if (values.size() < 4) out_of_range();
    const long long type = values[1], ntags = values[2], physical = values[3];
    rows.clear();
    for (size_t i = static_cast<size_t>(3 + (ntags > 0 ? ntags : 0)); i < values.size(); ++i) {
      auto it = row.find(values[i]);
      if (it == row.end()) throw ReadError(ReadError::Key, std::to_string(values[i]), values[i]);
      rows.push_back(it->second);
    }
    if (type == 1) {
      if (rows.size() < 2) out_of_range();
      auto& g = group(out.curves, curve_at, physical);
      g.insert(g.end(), rows.begin(), rows.begin() + 2);
    } else if (type == 2 && physical >= kSurfaceBase) {
      if (rows.size() < 3) out_of_range();
      auto& g = group(out.faces, face_at, physical - kSurfaceBase);
      g.insert(g.end(), rows.begin(), rows.begin() + 3);
    }
  }
  return out;
}

}  // namespace kx::drawing
