// Regrouping the boundary elements of an MSH 2.2 ASCII file into named physical groups.
#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "kx_parity.hpp"
#include "meshing.hpp"

namespace kx::geometry {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// With at_most set, the last field is the rest of the line, blanks included: '2 7 "left wall"'
// with at_most 3 gives 2, 7 and "left wall" in its quotes. Zero sets no limit. The fields are
// views into line, whose text must outlive them.
std::vector<std::string_view> fields(std::string_view line, size_t at_most = 0) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) break;
    if (at_most && out.size() + 1 == at_most) {
      out.push_back(line.substr(i));
      break;
    }
    size_t j = i;
    while (j < line.size() && !blank(line[j])) ++j;
    out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// The lines of a block, the last line break ending the last line.
std::vector<std::string_view> block_lines(std::string_view block) {
  // An empty line inside the block is kept as an empty entry, so that an index here plus the
  // block's first line number gives the line in the file.
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < block.size()) {
    size_t end = block.find('\n', start);
    if (end == std::string_view::npos) end = block.size();
    out.push_back(block.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A line that does not read; number is its line in the file (1-based).
[[noreturn]] void malformed(const char* what, std::string_view line, size_t number) {
  constexpr size_t kShown = 80;
  const std::string shown = line.size() > kShown ? std::string(line.substr(0, kShown)) + "..." : std::string(line);
  throw std::invalid_argument("line " + std::to_string(number) + ": the " + what + " line '" + shown + "' does not read");
}

// A field that is absent and one that is no integer end in the same message, which shows the whole
// line.
long long integer_field(const std::vector<std::string_view>& f, size_t i, const char* what, std::string_view line,
                        size_t number) {
  if (i >= f.size()) malformed(what, line, number);
  auto v = parity::parse_int(f[i]);
  if (!v) malformed(what, line, number);
  return *v;
}

// A type or tag: Gmsh keeps them in 32 bits, and a larger one is no number it wrote.
long long tag_field(const std::vector<std::string_view>& f, size_t i, const char* what, std::string_view line,
                    size_t number) {
  long long v = integer_field(f, i, what, line, number);
  if (v < INT32_MIN || v > INT32_MAX)
    throw std::invalid_argument("line " + std::to_string(number) + ": the number " + std::to_string(v) +
                                " is beyond 32 bits");
  return v;
}

// The order matters: outer blanks go first so that the quotes stand at the ends. Blanks inside the
// quotes stay part of the name.
std::string strip_name(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

// MSH type numbers: 1 and 8 are lines of two and three nodes, 2 and 9 triangles of three and six,
// 3 and 10 quadrangles of four and nine.
bool boundary_type(long long type, int dim) {
  if (dim == 2) return type == 1 || type == 8;
  return type == 2 || type == 3 || type == 9 || type == 10;
}

// A tag the element line does not carry stays 0 here; tags tells whether physical and entity were
// read.
struct Element {
  long long type = 0, tags = 0, physical = 0, entity = 0;
};

// The fields of a line are number, type, tag count, the tags, then the nodes: "12 1 2 5 9 3 4" is
// a line element of group 5 on entity 9 with nodes 3 and 4. The fields are left in f because
// regroup rewrites one of them later.
Element read_element(std::string_view line, std::vector<std::string_view>& f, size_t number) {
  f = fields(line);
  Element e;
  e.type = tag_field(f, 1, "element", line, number);
  e.tags = integer_field(f, 2, "element", line, number);
  // With fewer tags these positions hold node numbers, so they are read only as far as the tag
  // count allows.
  if (e.tags >= 1) e.physical = tag_field(f, 3, "element", line, number);
  if (e.tags >= 2) e.entity = tag_field(f, 4, "element", line, number);
  return e;
}

size_t count_lines(std::string_view s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

}  // namespace

std::string normalise_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Each marker is searched from the end of the one before, so the sections must come in this order.
// The markers end in LF, which is why CR LF text has to pass through normalise_line_ends first.
std::optional<MshPieces> split_msh(const std::string& text) {
  static constexpr std::string_view kMarks[] = {"$PhysicalNames\n", "$EndPhysicalNames\n", "$Elements\n",
                                                 "$EndElements\n"};
  size_t at[4], from = 0;
  for (int k = 0; k < 4; ++k) {
    at[k] = text.find(kMarks[k], from);
    if (at[k] == std::string::npos) return std::nullopt;
    from = at[k] + kMarks[k].size();
  }
  auto between = [&](int k) {
    const size_t start = at[k] + kMarks[k].size();
    return text.substr(start, at[k + 1] - start);
  };
  MshPieces p;
  p.head = text.substr(0, at[0]);
  p.names = between(0);
  p.middle = between(1);
  p.elements = between(2);
  p.tail = text.substr(at[3] + kMarks[3].size());
  p.names_line = count_lines(p.head) + 2;
  p.elements_line = p.names_line + count_lines(p.names) + 1 + count_lines(p.middle) + 1;
  return p;
}

// Reads every name and element before changing anything, because a fresh tag must lie above all of
// them; then gives each group its tag, and last rewrites the element lines and rebuilds the name
// block. The lines and fields are views into p until the result is joined.
Regrouped regroup(const MshPieces& p, const Groups& groups, int dim) {
  // Physical names by tag, in the order of the file (a repeated tag keeps its place).
  std::vector<long long> order;
  std::map<long long, std::pair<long long, std::string>> names;
  std::vector<std::string_view> name_lines = block_lines(p.names);
  for (size_t i = 1; i < name_lines.size(); ++i) {
    std::string_view line = name_lines[i];
    const size_t number = p.names_line + i;
    std::vector<std::string_view> f = fields(line, 3);
    if (f.size() < 3) malformed("physical-name", line, number);
    long long d = tag_field(f, 0, "physical-name", line, number), tag = tag_field(f, 1, "physical-name", line, number);
    if (!names.count(tag)) order.push_back(tag);
    names[tag] = {d, strip_name(f[2])};
  }

  // A new group's tag lies above every tag in use, named or only carried by elements.
  std::vector<std::string_view> lines = block_lines(p.elements);
  std::vector<Element> elements(lines.size());
  std::vector<std::vector<std::string_view>> element_fields(lines.size());
  long long next_tag = names.empty() ? 1 : names.rbegin()->first + 1;
  // An empty block has no count line and is refused by integer_field, so past this point lines has
  // at least one entry and lines.size() - 1 cannot wrap around.
  std::vector<std::string_view> count_fields = fields(lines.empty() ? std::string_view() : lines[0]);
  const long long count = integer_field(count_fields, 0, "element count", lines.empty() ? "" : lines[0], p.elements_line);
  if (count != static_cast<long long>(lines.size()) - 1)
    throw std::invalid_argument("line " + std::to_string(p.elements_line) + ": the $Elements section counts " +
                                std::to_string(count) + " elements but holds " + std::to_string(lines.size() - 1) +
                                " lines");
  for (size_t i = 1; i < lines.size(); ++i) {
    elements[i] = read_element(lines[i], element_fields[i], p.elements_line + i);
    // With names up to tag 4 and an element carrying 9, the first new group gets 10.
    if (elements[i].tags >= 1) next_tag = std::max(next_tag, elements[i].physical + 1);
  }

  // A group takes the first tag in the file's order that already carries its name on the
  // boundary's dimension, else a fresh one: looked up by name, so that many groups stay linear.
  const long long bdim = dim - 1;
  std::unordered_map<std::string, long long> tag_of_name;
  tag_of_name.reserve(order.size() + groups.size());
  for (long long t : order) {
    const auto& [d, name] = names[t];
    // try_emplace leaves an existing entry alone, which is what makes the first tag in file order
    // win when two share a name.
    if (d == bdim) tag_of_name.try_emplace(name, t);
  }
  std::unordered_map<long long, long long> owner;
  for (const auto& [name, faces] : groups) {
    // The 0 only holds the place until the fresh tag is written below. A name listed twice in
    // groups finds its first entry and shares that tag.
    auto [at, fresh] = tag_of_name.try_emplace(name, 0);
    if (fresh) {
      at->second = next_tag++;
      order.push_back(at->second);
      names[at->second] = {bdim, name};
    }
    // The sign of an entity number is its orientation, which element lines do not carry here, so
    // -12 and 12 are one face. A face listed in two groups goes to the later one.
    for (long long face : faces) owner[face < 0 ? -face : face] = at->second;
  }

  // The set keeps the numbers ascending and distinct for the message.
  std::set<long long> missing;
  for (const auto& [face, tag] : owner) missing.insert(face);
  std::set<long long> used;
  std::vector<std::string> out;
  out.reserve(lines.size());
  if (!lines.empty()) out.emplace_back(lines[0]);
  for (size_t i = 1; i < lines.size(); ++i) {
    const Element& e = elements[i];
    long long physical = e.physical;
    // An element with fewer than two tags names no entity and keeps its line, as do elements that
    // are not of the boundary's types, even where their entity number equals a listed one.
    auto it = e.tags >= 2 && boundary_type(e.type, dim) ? owner.find(e.entity) : owner.end();
    if (it != owner.end()) {
      missing.erase(e.entity);
      physical = it->second;
      std::vector<std::string_view>& f = element_fields[i];
      const std::string tag = std::to_string(physical);
      // f[3] becomes a view of the local string tag, so the line must be joined before this scope
      // ends. With entity 9 owned by tag 10, "12 1 2 5 9 3 4" becomes "12 1 2 10 9 3 4".
      f[3] = tag;
      std::string line;
      for (size_t k = 0; k < f.size(); ++k) {
        if (k) line += ' ';
        line += f[k];
      }
      out.push_back(std::move(line));
    } else {
      out.emplace_back(lines[i]);
    }
    // Counts the tag after the move, for elements of every dimension, so a group that lost its
    // last element is not in the set.
    if (e.tags >= 1) used.insert(physical);
  }
  // Checked after the whole pass so that the message lists every missing face at once.
  if (!missing.empty()) {
    std::string list;
    for (long long m : missing) list += (list.empty() ? "" : ", ") + std::to_string(m);
    throw std::invalid_argument("face numbers not found in the mesh: " + list);
  }

  Regrouped r;
  std::vector<std::string> block;
  // The map runs by ascending tag, the order promised for names. Groups that no element carries
  // any more are left out, a new group given without faces among them.
  for (const auto& [tag, entry] : names) {
    if (!used.count(tag)) continue;
    block.push_back(std::to_string(entry.first) + " " + std::to_string(tag) + " \"" + entry.second + "\"");
    r.names.push_back(entry.second);
  }
  block.insert(block.begin(), std::to_string(r.names.size()));
  // No element line was added or removed, so the count line copied into out still holds.
  r.text = p.head + "$PhysicalNames\n" + join_lines(block) + "\n$EndPhysicalNames\n" + p.middle + "$Elements\n" +
           join_lines(out) + "\n$EndElements\n" + p.tail;
  return r;
}

}  // namespace kx::geometry
