// Reading the surface mesh that Gmsh writes for a part (MSH 2.2 text, one physical group
// per model curve and per model surface).
#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>

#include "drawing_kernel.hpp"
#include "kx_messages.hpp"
#include "kx_parity.hpp"

namespace kx::drawing {
namespace {

// Surface groups carry physical tags from this base upwards: a triangle tagged 100007 belongs to
// face 7. Curve tags are used unchanged.
constexpr long long kSurfaceBase = 100000;

// The text split into lines; a carriage return, alone or before a line feed, ends a line.
std::vector<std::string_view> split_lines(std::string_view text, std::string& storage) {
  // The returned views point into storage, so the caller must keep it alive and unchanged for as
  // long as it uses the lines.
  storage.clear();
  storage.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      storage += '\n';
      // CR LF is taken as one line end; counting it twice would put blank lines between the
      // records and shift the line numbers in errors.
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
      // What follows the last line feed counts as a line even when empty: "a\n" gives "a" and "",
      // and an empty text gives one empty line.
      lines.push_back(all.substr(pos));
      break;
    }
    lines.push_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The fields are views into the line. The caller passes the same vector each time, which saves an
// allocation per line.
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

// The line passed to the number readers counts from 1 and serves only the error message.
long long to_int(std::string_view s, size_t line) {
  if (auto v = parity::parse_int(s)) return *v;
  throw ReadError(line, parity::int_parse_error(s));
}

double to_float(std::string_view s, size_t line) {
  auto v = parity::parse_float(s);
  if (!v) throw ReadError(line, parity::float_parse_error(s));
  if (!std::isfinite(*v)) throw ReadError(line, "the coordinate " + parity::str_repr(s) + " is not a finite number");
  return *v;
}

// Element types and physical tags are 32-bit numbers in Gmsh: a larger one is no tag it wrote.
long long tag32(long long v, const char* what, size_t line) {
  if (v < INT32_MIN || v > INT32_MAX) throw ReadError(line, std::string(what) + " " + std::to_string(v) + " is beyond 32 bits");
  return v;
}

size_t header(const std::vector<std::string_view>& lines, std::string_view name) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == name) return i;
  throw ReadError(0, "the file has no " + std::string(name) + " line");
}

// The count on the line after a section's header, checked against the lines that follow.
size_t section_count(const std::vector<std::string_view>& lines, size_t at, const char* what) {
  // With the header at index at, counting lines from 1 puts the count on line at + 2 and the first
  // record on line at + 3.
  if (at + 1 >= lines.size()) throw ReadError(at + 1, std::string("the file ends before the number of ") + what);
  const long long n = to_int(lines[at + 1], at + 2);
  if (n < 0) throw ReadError(at + 2, std::string("negative number of ") + what);
  // Checked before the caller reserves memory or indexes lines by the count, so an oversized
  // number ends in an error. The sign is tested first because a negative value would turn huge in
  // the unsigned comparison.
  if (static_cast<unsigned long long>(n) > lines.size() - (at + 2))
    throw ReadError(at + 2, "the file counts " + std::to_string(n) + " " + what + " but ends after " +
                                std::to_string(lines.size() - (at + 2)) + " more lines");
  return static_cast<size_t>(n);
}

// The section's end line after its n lines: a file cut short is never read as whole.
void section_end(const std::vector<std::string_view>& lines, size_t at, size_t n, std::string_view end, const char* what) {
  const size_t after = at + 2 + n;
  // The count may use up every remaining line, so the end line's index can fall just past the text
  // and has to be checked before it is read.
  if (after >= lines.size() || lines[after] != end)
    throw ReadError(after + 1, "expected " + std::string(end) + " after " + std::to_string(n) + " " + what);
}

// Groups keep the order in which their tags first occur, with the map giving each tag's position.
// The returned reference holds only until the next group is added, since growing the vector may
// move its entries.
std::vector<int64_t>& group(std::vector<std::pair<long long, std::vector<int64_t>>>& groups,
                            std::unordered_map<long long, size_t>& where, long long tag) {
  auto [it, fresh] = where.emplace(tag, groups.size());
  if (fresh) groups.emplace_back(tag, std::vector<int64_t>{});
  return groups[it->second].second;
}

}  // namespace

// Nodes are read before elements because each element's node numbers are turned into row indices
// through the map built here. The first error found throws, so no partial mesh is returned.
SurfaceMesh read_surface_msh(std::string_view text) {
  std::string storage;
  const std::vector<std::string_view> lines = split_lines(text, storage);
  SurfaceMesh out;
  std::vector<std::string_view> f;

  size_t at = header(lines, "$Nodes");
  const size_t n = section_count(lines, at, "nodes");
  std::unordered_map<long long, int64_t> row;
  row.reserve(n);
  out.nodes.reserve(3 * n);
  for (size_t k = 0; k < n; ++k) {
    const size_t line = at + 3 + k;
    fields(lines[line - 1], f);
    // Fields after the third coordinate are ignored.
    if (f.size() < 4) throw ReadError(line, "a node line needs a number and three coordinates");
    const long long number = to_int(f[0], line);
    for (int c = 1; c <= 3; ++c) out.nodes.push_back(to_float(f[static_cast<size_t>(c)], line));
    // Node numbers need be neither consecutive nor sorted; elements refer to the row, which is the
    // node's position in out.nodes divided by 3.
    row[number] = static_cast<int64_t>(k);
  }
  section_end(lines, at, n, "$EndNodes", "nodes");

  at = header(lines, "$Elements");
  const size_t m = section_count(lines, at, "elements");
  std::unordered_map<long long, size_t> curve_at, face_at;
  std::vector<long long> values;
  std::vector<int64_t> rows;
  for (size_t k = 0; k < m; ++k) {
    const size_t line = at + 3 + k;
    fields(lines[line - 1], f);
    values.clear();
    // Every field is parsed before the length check, so a field that is no integer is reported
    // first, even on a short line.
    for (auto s : f) values.push_back(to_int(s, line));
    if (values.size() < 4) throw ReadError(line, "an element line needs a number, a type and a physical tag");
    const long long type = tag32(values[1], "the element type", line), ntags = values[2];
    // Nodes follow the tags: "5 2 2 100007 7 1 2 3" has two tags, so first_node is 5 and the nodes
    // are 1, 2 and 3. Clamping keeps a negative or huge tag count from wrapping the index; a count
    // too large leaves no nodes.
    const size_t first_node = static_cast<size_t>(3 + std::clamp<long long>(ntags, 0, static_cast<long long>(values.size())));
    for (size_t i = 3; i < std::min(first_node, values.size()); ++i) tag32(values[i], "the tag", line);
    const long long physical = values[3];
    rows.clear();
    // Node numbers are looked up for every element type, so an unknown node is an error even on an
    // element that is not kept.
    for (size_t i = first_node; i < values.size(); ++i) {
      auto it = row.find(values[i]);
      if (it == row.end())
        throw ReadError(line, msg::kMshNodeLacking(std::to_string(values[i])));
      rows.push_back(it->second);
    }
    // Type 1 is a two-node line and type 2 a three-node triangle. Other types, and triangles
    // tagged below kSurfaceBase, are passed over without an error.
    if (type == 1) {
      if (rows.size() < 2) throw ReadError(line, "a line element needs two nodes");
      auto& g = group(out.curves, curve_at, physical);
      g.insert(g.end(), rows.begin(), rows.begin() + 2);
    } else if (type == 2 && physical >= kSurfaceBase) {
      if (rows.size() < 3) throw ReadError(line, "a triangle needs three nodes");
      auto& g = group(out.faces, face_at, physical - kSurfaceBase);
      g.insert(g.end(), rows.begin(), rows.begin() + 3);
    }
  }
  section_end(lines, at, m, "$EndElements", "elements");
  return out;
}

}  // namespace kx::drawing
