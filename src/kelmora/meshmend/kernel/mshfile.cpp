// Reading, repairing and rewriting the node lines of Gmsh MSH 2.2 ASCII files.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <unordered_map>

#include "kx_messages.hpp"
#include "kx_parity.hpp"
#include "meshmend.hpp"

namespace kx::meshmend {

namespace {

// Length of the line end starting at i (0 when there is none).
size_t line_end_at(std::string_view t, size_t i) {
  const auto c = static_cast<unsigned char>(t[i]);
  // A "\r\n" pair counts as one line end: in "a\r\nb" the scan stops at index 1 and gets 2, so the
  // next line starts at b and no empty line appears between them.
  if (c == '\r') return (i + 1 < t.size() && t[i + 1] == '\n') ? 2 : 1;
  if (c == '\n' || c == 0x0b || c == 0x0c || c == 0x1c || c == 0x1d || c == 0x1e) return 1;
  // The lead byte also starts other characters, so the next byte decides. The size test comes
  // first, and a sequence cut off at the end of the text stays ordinary content.
  if (c == 0xc2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x85) return 2;  // NEL
  if (c == 0xe2 && i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x80) {
    const auto c2 = static_cast<unsigned char>(t[i + 2]);
    if (c2 == 0xa8 || c2 == 0xa9) return 3;  // LS, PS
  }
  return 0;
}

// Length of the white-space character starting at i (0 when it is not one), as str.isspace().
size_t space_at(std::string_view t, size_t i) {
  const auto c = static_cast<unsigned char>(t[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f)) return 1;
  // Bytes past the end read as 0, which matches none of the continuation bytes tested below, so a
  // character cut off at the end of the line is not white space.
  auto at = [&](size_t k) { return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0; };
  if (c == 0xc2 && (at(1) == 0x85 || at(1) == 0xa0)) return 2;
  if (c == 0xe1 && at(1) == 0x9a && at(2) == 0x80) return 3;  // U+1680
  if (c == 0xe2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8a) || at(2) == 0xa8 || at(2) == 0xa9 || at(2) == 0xaf))
    return 3;                                                 // U+2000-200A, 2028, 2029, 202F
  if (c == 0xe2 && at(1) == 0x81 && at(2) == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The plain forms that Gmsh writes ("-12", "0.5", "1e-05"), read directly; anything else
// goes to the reader, which reads it as the interpreter does.
bool plain(std::string_view f, bool real) {
  if (f.empty()) return false;
  // Only the characters are checked, not their order: "1-2" passes here and is caught by the
  // end-of-field test in the callers. Letters other than the exponent fail, so "inf" and "nan",
  // which from_chars would accept, go to the reader.
  for (char c : f)
    if (!((c >= '0' && c <= '9') || c == '-' || (real && (c == '.' || c == 'e' || c == 'E' || c == '+')))) return false;
  return true;
}

long long to_int(NumberReader& reader, std::string_view f) {
  long long v = 0;
  if (plain(f, false)) {
    auto r = std::from_chars(f.data(), f.data() + f.size(), v);
    // Both tests are needed: the error code catches a value beyond 64 bits, and the pointer
    // catches a partial read such as "12-3", which stops after 12.
    if (r.ec == std::errc() && r.ptr == f.data() + f.size()) return v;
  }
  return reader.to_int(f);
}

double to_float(NumberReader& reader, std::string_view f) {
  double v = 0;
  if (plain(f, true)) {
    auto r = std::from_chars(f.data(), f.data() + f.size(), v);
    // A leading plus ("+1.5") is refused by from_chars, and "1e999" is reported as out of range;
    // both then go to the reader, which decides the value or the message.
    if (r.ec == std::errc() && r.ptr == f.data() + f.size()) return v;
  }
  return reader.to_float(f);
}

}  // namespace

// The base reader has no interpreter to fall back on: what the parser refuses becomes an
// exception, and read_msh puts the line number in front of its text.
long long NumberReader::to_int(std::string_view field) {
  if (auto v = parity::parse_int(field)) return *v;
  throw std::invalid_argument(parity::int_parse_error(field));
}

double NumberReader::to_float(std::string_view field) {
  if (auto v = parity::parse_float(field)) return *v;
  throw std::invalid_argument(parity::float_parse_error(field));
}

// Lines are byte offsets into the text: "a\n\nb" gives {0,1,2}, {2,2,3} and {3,4,4}. Each line
// starts where the one before it ends, so the lines cover the text without gaps, which render
// relies on.
std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  size_t begin = 0, i = 0;
  while (i < text.size()) {
    const size_t n = line_end_at(text, i);
    // Stepping one byte at a time cannot misread the inside of a character, because the lead bytes
    // tested never occur as UTF-8 continuation bytes.
    if (n == 0) {
      ++i;
      continue;
    }
    lines.push_back({begin, i, i + n});
    i += n;
    begin = i;
  }
  // Text after the last line end forms a line with an empty line end; a text that finishes with a
  // line end gets no extra empty line.
  if (begin < text.size()) lines.push_back({begin, text.size(), text.size()});
  return lines;
}

// The fields are views into the line, so the bytes behind it must outlive them. Runs of white
// space, also at either end, never produce an empty field.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0, start = 0;
  bool in_field = false;
  while (i < line.size()) {
    const size_t n = space_at(line, i);
    if (n) {
      if (in_field) fields.push_back(line.substr(start, i - start));
      in_field = false;
      i += n;
    } else {
      if (!in_field) start = i;
      in_field = true;
      ++i;
    }
  }
  if (in_field) fields.push_back(line.substr(start));
  return fields;
}

// The node section is read before the element section wherever they stand in the file, because
// element nodes are turned into rows of X at once. Lines hold offsets, not views, so they stay
// valid when the mesh and its bytes are moved.
MshMesh read_msh(std::string bytes, bool three_d, NumberReader& reader) {
  MshMesh m;
  m.bytes = std::move(bytes);
  m.three_d = three_d;
  m.lines = split_lines(m.bytes);
  const std::string_view text(m.bytes);
  size_t current = 0;  // the line being read, for messages
  // This always throws; the return statements that follow its calls only give the lambdas a value
  // to return.
  auto fail = [&](const std::string& why) -> void {
    throw std::invalid_argument("line " + std::to_string(current + 1) + ": " + why);
  };
  // Fetching a line also makes it the one that error messages name, so a line must be fetched
  // before its fields are checked.
  auto line = [&](size_t i) -> std::string_view {
    current = i;
    return text.substr(m.lines[i].begin, m.lines[i].end - m.lines[i].begin);
  };
  auto field = [&](const std::vector<std::string_view>& f, size_t i, const char* needs) {
    if (i >= f.size()) fail(needs);
    return f[i];
  };
  // Numbers as the interpreter reads them; a failure names the line.
  auto integer = [&](std::string_view f) {
    try {
      return to_int(reader, f);
    } catch (const std::invalid_argument& e) {
      fail(e.what());
    }
    return 0LL;
  };
  auto real = [&](std::string_view f) {
    double v = 0;
    try {
      v = to_float(reader, f);
    } catch (const std::invalid_argument& e) {
      fail(e.what());
    }
    if (!std::isfinite(v)) fail("the coordinate " + parity::str_repr(f) + " is not a finite number");
    return v;
  };
  // The count on the line after a section's header, checked against the lines that follow.
  auto count_after = [&](size_t header, const char* what) {
    if (header + 1 >= m.lines.size()) {
      current = header;
      fail(std::string("the file ends before the number of ") + what);
    }
    const long long n = integer(line(header + 1));
    // A negative count must be refused before the cast below, which would turn it into a huge
    // unsigned number.
    if (n < 0) fail(std::string("negative number of ") + what);
    // This cannot wrap, because the count line is known to exist. With 10 lines and the header at
    // index 2, 6 lines are left. The bound also limits what a false count can make the node
    // section reserve.
    const size_t left = m.lines.size() - (header + 2);
    if (static_cast<unsigned long long>(n) > left)
      fail("the file counts " + std::to_string(n) + " " + what + " but ends after " + std::to_string(left) + " more lines");
    return static_cast<size_t>(n);
  };
  // The section's end line after its n lines: a file cut short is never taken as whole.
  auto section_end = [&](size_t header, size_t n, std::string_view end, const char* what) {
    // With the header at index 4 and 3 entries, the count is at 5, the entries at 6 to 8 and the
    // end line at 9.
    const size_t after = header + 2 + n;
    // If the file stops right after the entries, the message names the last line that exists.
    if (after >= m.lines.size()) current = after - 1;
    if (after >= m.lines.size() || line(after) != end)
      fail("expected " + std::string(end) + " after " + std::to_string(n) + " " + what);
  };

  // SIZE_MAX means not found. The first match of each header counts, and the whole line must
  // match, so a trailing blank makes it an ordinary line.
  size_t nodes_at = SIZE_MAX, elements_at = SIZE_MAX;
  for (size_t i = 0; i < m.lines.size(); ++i) {
    const std::string_view l = line(i);
    if (nodes_at == SIZE_MAX && l == "$Nodes") nodes_at = i;
    if (elements_at == SIZE_MAX && l == "$Elements") elements_at = i;
  }
  if (nodes_at == SIZE_MAX || elements_at == SIZE_MAX) return m;
  m.sections = true;

  const size_t count = count_after(nodes_at, "nodes");
  m.first_node_line = nodes_at + 2;
  m.ids.reserve(count);
  m.X.reserve(3 * count);
  for (size_t j = 0; j < count; ++j) {
    const auto f = split_fields(line(m.first_node_line + j));
    const char* needs = "a node line needs a number and three coordinates";
    const long long id = integer(field(f, 0, needs));
    const double x = real(field(f, 1, needs)), y = real(field(f, 2, needs)), z = real(field(f, 3, needs));
    // A repeated number still gets its own row, so row j always belongs to line first_node_line +
    // j; render depends on this pairing.
    m.ids.push_back(id);
    m.X.insert(m.X.end(), {x, y, z});
  }
  section_end(nodes_at, count, "$EndNodes", "nodes");
  // Node number -> row (the last row of a repeated number): a table when the numbers are
  // dense, as Gmsh writes them, a hash map otherwise.
  const size_t n = m.ids.size();
  long long lo = 0, hi = -1;
  if (n) {
    auto [mn, mx] = std::minmax_element(m.ids.begin(), m.ids.end());
    lo = *mn, hi = *mx;
  }
  // The spread is taken in unsigned arithmetic, as hi - lo could overflow a signed number. For 100
  // nodes the limit is 464: numbers 1 to 400 (spread 399) use a table of 400 slots, 1 to 1000 the
  // hash map.
  const bool dense = n && static_cast<unsigned long long>(hi) - static_cast<unsigned long long>(lo) < 4 * n + 64;
  // -1 marks a number inside the range that no node has; row_of treats it as missing.
  std::vector<std::int64_t> table(dense ? static_cast<size_t>(hi - lo + 1) : 0, -1);
  std::unordered_map<long long, std::int64_t> hashed;
  for (size_t r = 0; r < n; ++r) {
    if (dense) table[static_cast<size_t>(m.ids[r] - lo)] = static_cast<std::int64_t>(r);
    else hashed[m.ids[r]] = static_cast<std::int64_t>(r);
  }
  auto row_of = [&](long long number) -> std::int64_t {
    if (dense) {
      if (number >= lo && number <= hi && table[static_cast<size_t>(number - lo)] >= 0)
        return table[static_cast<size_t>(number - lo)];
    } else if (auto it = hashed.find(number); it != hashed.end()) {
      return it->second;
    }
    fail(msg::kMshNodeLacking(std::to_string(number)));
    return -1;
  };

  const size_t ecount = count_after(elements_at, "elements");
  std::vector<std::int64_t> rows;
  for (size_t j = 0; j < ecount; ++j) {
    const auto f = split_fields(line(elements_at + 2 + j));
    const long long code = integer(field(f, 1, "an element line needs a number and a type"));
    if (code < INT32_MIN || code > INT32_MAX) fail("the element type " + std::to_string(code) + " is beyond 32 bits");
    const ElementType* t = find_type(code);
    // Other types are skipped before their tags and nodes are read, so those fields are not
    // checked. Type 11 is kept exactly when the mesh is 3D, the other known types exactly when it
    // is not.
    if (!t || (code == 11) != three_d) continue;
    // The nodes are the fields after the tags: fields[3 + tags:], as a slice.
    long long start = 3 + integer(field(f, 2, "an element line needs a number, a type and a tag count"));
    const long long nf = static_cast<long long>(f.size());
    // A negative start counts from the end, as in a Python slice: a tag count of -5 on a line of
    // 12 fields gives -2, then 10, so the last two fields are taken. A start past the end takes
    // none, and the node count check below reports it.
    if (start < 0) start = std::max(0LL, start + nf);
    rows.clear();
    for (long long k = start; k < nf; ++k) rows.push_back(row_of(integer(f[static_cast<size_t>(k)])));
    if (static_cast<long long>(rows.size()) != t->nodes)
      fail(std::string("a ") + t->name + " has " + std::to_string(t->nodes) + " nodes, not " + std::to_string(rows.size()));
    auto g = std::find_if(m.groups.begin(), m.groups.end(), [&](const Group& gr) { return gr.code == code; });
    // Inserting can move the groups in memory, so the iterator is taken from the result of insert.
    if (g == m.groups.end()) g = m.groups.insert(m.groups.end(), Group{static_cast<int>(code), {}});
    g->rows.insert(g->rows.end(), rows.begin(), rows.end());
  }
  section_end(elements_at, ecount, "$EndElements", "elements");
  return m;
}

// Each group's coordinates are gathered from X into P, tested, straightened in a copy and written
// back to X. Groups later in the same round therefore see the nodes moved by earlier ones, while
// the elements of one group are all judged on the same snapshot.
size_t repair(MshMesh& m, long long rounds) {
  std::vector<std::vector<char>> fixed(m.groups.size());
  size_t count = 0;
  std::vector<double> P;
  for (long long r = 0; r < rounds; ++r) {
    bool changed = false;
    for (size_t gi = 0; gi < m.groups.size(); ++gi) {
      const Group& g = m.groups[gi];
      // The lookup cannot fail here, since read_msh makes groups only for types that find_type
      // knows; it also appends whole elements, so the division below is exact.
      const ElementType& t = *find_type(g.code);
      const size_t nodes = static_cast<size_t>(t.nodes);
      const size_t n = g.rows.size() / nodes;
      P.resize(g.rows.size() * 3);
      for (size_t i = 0; i < g.rows.size(); ++i)
        std::copy_n(&m.X[static_cast<size_t>(g.rows[i]) * 3], 3, &P[i * 3]);
      const auto bad = inverted(t, P.data(), n, 3, m.three_d);
      if (bad.empty()) continue;
      std::vector<double> Q(bad.size() * nodes * 3);
      for (size_t b = 0; b < bad.size(); ++b)
        std::copy_n(&P[static_cast<size_t>(bad[b]) * nodes * 3], nodes * 3, &Q[b * nodes * 3]);
      straighten(t, Q.data(), bad.size(), 3);
      // One flag per element, made when the group first has a fold, so an element straightened in
      // several rounds is counted once.
      if (fixed[gi].empty()) fixed[gi].assign(n, 0);
      for (size_t b = 0; b < bad.size(); ++b) {
        const size_t e = static_cast<size_t>(bad[b]);
        for (size_t k = 0; k < nodes; ++k)
          std::copy_n(&Q[(b * nodes + k) * 3], 3, &m.X[static_cast<size_t>(g.rows[e * nodes + k]) * 3]);
        if (!fixed[gi][e]) {
          fixed[gi][e] = 1;
          ++count;
        }
      }
      changed = true;
    }
    // A round without folds ends the work early. Elements moved in the last allowed round are not
    // tested again, and with rounds of 0 or less nothing is done.
    if (!changed) break;
  }
  return count;
}

std::string render(const MshMesh& m) {
  // Without nodes there is no line to rewrite, and the index of the last node line below would be
  // computed from a count of zero.
  if (m.ids.empty()) return m.bytes;
  const std::string_view text(m.bytes);
  const size_t first = m.first_node_line, last = first + m.ids.size() - 1;
  std::string out(text.substr(0, m.lines[first].begin));
  out.reserve(m.bytes.size() + m.bytes.size() / 4);
  for (size_t j = 0; j < m.ids.size(); ++j) {
    out += std::to_string(m.ids[j]);
    for (int c = 0; c < 3; ++c) {
      out += ' ';
      out += parity::float_repr(m.X[j * 3 + c]);
    }
    const Line& l = m.lines[first + j];
    // The line's own end is copied, so a file with "\r\n" line ends keeps them.
    out += text.substr(l.end, l.next - l.end);
  }
  out += text.substr(m.lines[last].next);
  return out;
}

}  // namespace kx::meshmend
