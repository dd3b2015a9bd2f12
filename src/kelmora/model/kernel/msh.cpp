// Reader of Gmsh MSH 2.x ASCII files: nodes, elements and physical groups become the
// mesh's nodes, cells and named sets.
//
// Physical groups of the mesh's dimension become cell sets, those one dimension lower
// facet sets, and lower ones node sets. Gmsh writes an element once per physical group
// it belongs to: such copies are one cell. Nodes that no cell uses are dropped.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "kx_parity.hpp"
#include "kx_messages.hpp"
#include "kx_threads.hpp"
#include "mesh.hpp"

namespace kx::mesh {
namespace {

// Node counts and dimensions of Gmsh's element types (0: unknown type).
struct GmshType {
  int nodes, dim;
};
// The type number is the index into the table, so the entries' order must not change. Numbers
// outside it, negative ones included, give zero nodes, which the element reader refuses; 92 and 93
// lie far beyond the table and are answered separately.
GmshType gmsh_type(int t) {
  static const GmshType table[] = {
      {0, 0},  {2, 1},  {3, 2},  {4, 2},  {4, 3},  {8, 3},  {6, 3},  {5, 3},  {3, 1},  {6, 2},  {9, 2},
      {10, 3}, {27, 3}, {18, 3}, {14, 3}, {1, 0},  {8, 2},  {20, 3}, {15, 3}, {13, 3}, {9, 2},  {10, 2},
      {12, 2}, {15, 2}, {15, 2}, {21, 2}, {4, 1},  {5, 1},  {6, 1},  {20, 3}, {35, 3}, {56, 3}};
  if (t >= 0 && t < static_cast<int>(sizeof(table) / sizeof(table[0]))) return table[t];
  if (t == 92) return {64, 3};
  if (t == 93) return {125, 3};
  return {0, 0};
}

// A cursor over text it does not own, so the text must outlive it. begin_ stays at the start of
// the whole text even in a parser of one piece, because line numbers are counted from there.
// Failures are thrown as std::invalid_argument.
class Parser {
 public:
  Parser(std::string_view text, const std::string& path) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), path_(path) {}
  // A parser of [from, to) inside text (line numbers still count from the start).
  Parser(const Parser& whole, const char* from, const char* to) : begin_(whole.begin_), p_(from), end_(to), path_(whole.path_) {}
  const char* pos() const { return p_; }
  void seek(const char* p) { p_ = p; }
  // The start of the line "$End<name>" after the current position.
  const char* find_end(std::string_view name) const {
    // The leading newline makes the tag match only at the start of a line: "$Nodes" searches for
    // "\n$EndNodes". The result steps over that newline, and the cursor itself does not move.
    std::string tag = "\n$End" + std::string(name.substr(1));
    std::string_view rest(p_, static_cast<size_t>(end_ - p_));
    size_t at = rest.find(tag);
    if (at == std::string_view::npos) fail(msg::kMshNoEnd(name, "$End" + std::string(name.substr(1))));
    return p_ + at + 1;
  }

  [[noreturn]] void fail(const std::string& why) const {
    throw std::invalid_argument(path_ + ": " + why);
  }
  // The message m of the table filled with values and the line the reader stands on.
  template <class... V>
  [[noreturn]] void fail_here(const msg::Message& m, const V&... values) const {
    // Lines are counted only when a message is needed, so reading pays nothing for them.
    long line = 1 + std::count(begin_, p_, '\n');
    fail(m(values..., std::to_string(line)));
  }

  bool at_end() {
    skip_ws();
    return p_ >= end_;
  }
  void skip_ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n')) ++p_;
  }
  // Returns an empty view only at the end of the text, which callers use to detect a missing word.
  std::string_view token() {
    skip_ws();
    const char* s = p_;
    while (p_ < end_ && !(*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n')) ++p_;
    return {s, static_cast<size_t>(p_ - s)};
  }
  template <class T>
  T number(const msg::Word& what) {
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped first.
    // The cursor moves only on success, to the first character after the number.
    skip_ws();
    if (p_ < end_ && *p_ == '+') ++p_;
    T v = 0;
    auto r = std::from_chars(p_, end_, v);
    if (r.ec == std::errc::result_out_of_range) fail_here(msg::kMshOutOfRange, what.text);
    if (r.ec != std::errc()) fail_here(msg::kMshExpected, what.text);
    p_ = r.ptr;
    return v;
  }
  Index integer(const msg::Word& what) { return number<Index>(what); }
  // A tag or type number: Gmsh keeps them in 32 bits, and a larger one is no number it wrote.
  int tag(const msg::Word& what) {
    const char* at = p_;
    Index v = integer(what);
    if (v < INT32_MIN || v > INT32_MAX) {
      // Goes back to the number itself before failing, so that the line in the message is counted
      // up to where the number stands.
      p_ = at;
      skip_ws();
      fail_here(msg::kMshBeyond32Bits, what.text, std::to_string(v));
    }
    return static_cast<int>(v);
  }
  double real(const msg::Word& what) {
    double v = number<double>(what);
    // std::from_chars also reads "inf" and "nan", which must not become coordinates.
    if (!std::isfinite(v)) fail_here(msg::kMshNotFinite, what.text);
    return v;
  }
  // Bytes left to read.
  size_t left() const { return static_cast<size_t>(end_ - p_); }
  void expect(std::string_view tag) {
    if (token() != tag) fail_here(msg::kMshExpected, tag);
  }
  // Skips an unknown section up to its end tag.
  void skip_section(std::string_view name) {
    // Unlike find_end, this moves the cursor past the end tag and does not require the tag to
    // start a line. name must not be empty; the section loop refuses an empty tag before coming
    // here.
    std::string end = "$End" + std::string(name.substr(1));
    std::string_view rest(p_, static_cast<size_t>(end_ - p_));
    size_t at = rest.find(end);
    if (at == std::string_view::npos) fail(msg::kMshNoEnd(name, end));
    p_ += at + end.size();
  }
  std::string quoted() {
    skip_ws();
    if (p_ >= end_ || *p_ != '"') fail_here(msg::kMshExpected, msg::kMshQuotedName.text);
    // Names may contain blanks, so token() would not do. The name must close on its own line: a
    // line end stops the scan and is reported as an unterminated name.
    const char* s = ++p_;
    while (p_ < end_ && *p_ != '"' && *p_ != '\n') ++p_;
    if (p_ >= end_ || *p_ != '"') fail_here(msg::kMshUnterminatedName);
    std::string out(s, static_cast<size_t>(p_ - s));
    ++p_;
    return out;
  }

 private:
  const char* begin_;
  const char* p_;
  const char* end_;
  std::string path_;
};

// Parallel arrays with one entry per element; the nodes of element e are nodes[offset[e]] up to,
// but not including, nodes[offset[e + 1]]. A two-node line followed by a triangle gives the
// offsets 0, 2, 5.
struct RawElements {
  std::vector<int> gtype, phys, entity;
  std::vector<Index> offset;  // into nodes; one more entry than elements
  std::vector<Index> nodes;   // node ids as in the file
};

// Splits [b, e) at line ends into pieces of a few megabytes, at most one per worker.
std::vector<const char*> split_lines(const char* b, const char* e, size_t) {
  const size_t bytes = static_cast<size_t>(e - b);
  size_t parts = static_cast<size_t>(kx::work_threads(bytes, 4 << 20));
  std::vector<const char*> cut = {b};
  for (size_t k = 1; k < parts; ++k) {
    // The ideal cut is an equal share of the bytes; the real one is just after the next line end,
    // so no line is divided between two pieces.
    const char* p = b + bytes * k / parts;
    // A very long line can push the previous cut beyond this share, so the search never starts
    // before that cut and the cuts stay in ascending order.
    if (p < cut.back()) p = cut.back();
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p)));
    // With no line end left, the remainder joins the last piece. The result holds one more entry
    // than there are pieces, and there is at least one piece.
    if (!nl) break;
    cut.push_back(nl + 1);
  }
  cut.push_back(e);
  return cut;
}

}  // namespace

// First gathers the raw sections, then replaces file node numbers by rows, builds the cells while
// folding copies together, drops unused nodes, and finally builds the sets. The order matters:
// cells are compared by file rows, and sets need the final node numbers. Input it cannot accept
// ends in an exception, so no partly built mesh is returned.
Mesh parse_msh(std::string_view text, const std::string& path) {
  Parser in(text, path);
  bool have_format = false;
  std::map<std::pair<int, int>, std::string> names;  // (dim, tag) -> name
  std::vector<Index> node_ids;
  std::vector<double> node_xyz;
  RawElements el;
  bool have_nodes = false, have_elements = false;

  while (!in.at_end()) {
    std::string_view tag = in.token();
    // The format section must come first, since the version and the ASCII flag decide whether the
    // rest can be read. A text of blanks alone never enters the loop and is refused after it.
    if (!have_format && tag != "$MeshFormat")
      in.fail(msg::kMshNotMsh());
    if (tag.empty() || tag[0] != '$') in.fail_here(msg::kMshExpected, msg::kMshSectionTag.text);
    if (tag == "$MeshFormat") {
      std::string_view version = in.token();
      Index file_type = in.integer(msg::kMshFileType);
      in.integer(msg::kMshDataSize);
      if (version.empty() || version[0] != '2')
        in.fail(msg::kMshVersion(version));
      if (file_type != 0) in.fail(msg::kMshBinary());
      in.expect("$EndMeshFormat");
      have_format = true;
    } else if (tag == "$PhysicalNames") {
      Index n = in.integer(msg::kMshNameCount);
      for (Index i = 0; i < n; ++i) {
        int dim = in.tag(msg::kMshPhysicalDimension);
        int ptag = in.tag(msg::kMshPhysicalTag);
        // The dimension is part of the key because the same tag may name a surface and a curve. A
        // repeated pair keeps its last name.
        names[{dim, ptag}] = parity::utf8_replace(in.quoted());
      }
      in.expect("$EndPhysicalNames");
    } else if (tag == "$Nodes") {
      Index n = in.integer(msg::kMshNodeTotal);
      if (n < 0) in.fail_here(msg::kMshNegative, msg::kMshNodeCountWord.text);
      // The end is found before any number is read, so that the section can be cut into pieces and
      // read in parallel. Each piece fills only its own vectors, so the workers need no lock.
      const char* stop = in.find_end(tag);
      auto chunks = split_lines(in.pos(), stop, text.size());
      std::vector<std::vector<Index>> ids(chunks.size() - 1);
      std::vector<std::vector<double>> xyz(chunks.size() - 1);
      kx::run_parts(chunks.size() - 1, [&](size_t c) {
        Parser part(in, chunks[c], chunks[c + 1]);
        // The count is the file's word: room for no more nodes than the piece's bytes can
        // hold (a node line takes at least 8), whatever the count says.
        const size_t guess = std::min(static_cast<size_t>(n) / (chunks.size() - 1), part.left() / 8) + 16;
        ids[c].reserve(guess);
        xyz[c].reserve(3 * guess);
        while (!part.at_end()) {
          ids[c].push_back(part.integer(msg::kMshNodeNumber));
          xyz[c].push_back(part.real(msg::kMshCoordinate));
          xyz[c].push_back(part.real(msg::kMshCoordinate));
          xyz[c].push_back(part.real(msg::kMshCoordinate));
        }
      });
      // Joined in piece order, not in the order the workers finish, so the nodes keep the file's
      // order.
      for (size_t c = 0; c < ids.size(); ++c) {
        node_ids.insert(node_ids.end(), ids[c].begin(), ids[c].end());
        node_xyz.insert(node_xyz.end(), xyz[c].begin(), xyz[c].end());
      }
      if (static_cast<Index>(node_ids.size()) != n)
        in.fail(msg::kMshNodeCount(std::to_string(node_ids.size()), std::to_string(n)));
      // Only the piece parsers have advanced; this one still stands just after the count and has
      // to be moved to the end tag.
      in.seek(stop);
      in.expect("$EndNodes");
      have_nodes = true;
    } else if (tag == "$Elements") {
      Index n = in.integer(msg::kMshElementTotal);
      if (n < 0) in.fail_here(msg::kMshNegative, msg::kMshElementCountWord.text);
      const char* stop = in.find_end(tag);
      auto chunks = split_lines(in.pos(), stop, text.size());
      std::vector<RawElements> parts(chunks.size() - 1);
      kx::run_parts(parts.size(), [&](size_t c) {
        Parser part(in, chunks[c], chunks[c + 1]);
        RawElements& r = parts[c];
        // As for nodes: an element line takes at least 8 bytes.
        const size_t guess = std::min(static_cast<size_t>(n) / parts.size(), part.left() / 8) + 16;
        r.gtype.reserve(guess);
        r.phys.reserve(guess);
        r.entity.reserve(guess);
        r.offset.reserve(guess + 1);
        r.nodes.reserve(guess * 4);
        // The leading 0 lets the first element find its start like the others.
        r.offset.push_back(0);
        while (!part.at_end()) {
          part.integer(msg::kMshElementNumber);
          int gt = part.tag(msg::kMshElementType);
          GmshType g = gmsh_type(gt);
          if (g.nodes == 0) part.fail_here(msg::kMshUnknownType, std::to_string(gt));
          Index ntags = part.integer(msg::kMshTagCount);
          if (ntags < 0) part.fail_here(msg::kMshNegative, msg::kMshTagCountWord.text);
          // Absent tags leave 0, and physical group 0 means no group in the code below. The first
          // tag is the group, the second the entity; further ones are read only to get past them.
          int phys = 0, entity = 0;
          for (Index k = 0; k < ntags; ++k) {
            int v = part.tag(k == 0 ? msg::kMshElementPhysical : k == 1 ? msg::kMshElementEntity : msg::kMshElementTag);
            if (k == 0) phys = v;
            if (k == 1) entity = v;
          }
          // The line does not state its node count; it follows from the type, which is why an
          // unknown type cannot be skipped.
          for (int k = 0; k < g.nodes; ++k) r.nodes.push_back(part.integer(msg::kMshNodeNumber));
          r.gtype.push_back(gt);
          r.phys.push_back(phys);
          r.entity.push_back(entity);
          r.offset.push_back(static_cast<Index>(r.nodes.size()));
        }
      });
      el = std::move(parts[0]);
      for (size_t c = 1; c < parts.size(); ++c) {
        RawElements& r = parts[c];
        const Index base = static_cast<Index>(el.nodes.size());
        el.gtype.insert(el.gtype.end(), r.gtype.begin(), r.gtype.end());
        el.phys.insert(el.phys.end(), r.phys.begin(), r.phys.end());
        el.entity.insert(el.entity.end(), r.entity.begin(), r.entity.end());
        // A piece's offsets count from its own start, so they are shifted by the nodes already
        // joined: after 5 nodes, offsets 0, 3, 6 append 8 and 11. The loop starts at 1 because the
        // piece's leading 0 equals the last offset already there.
        for (size_t k = 1; k < r.offset.size(); ++k) el.offset.push_back(base + r.offset[k]);
        el.nodes.insert(el.nodes.end(), r.nodes.begin(), r.nodes.end());
      }
      if (static_cast<Index>(el.gtype.size()) != n)
        in.fail(msg::kMshElementCount(std::to_string(el.gtype.size()), std::to_string(n)));
      in.seek(stop);
      in.expect("$EndElements");
      have_elements = true;
    } else {
      in.skip_section(tag);
    }
  }
  if (!have_format) in.fail(msg::kMshNotMsh());
  if (!have_nodes) in.fail(msg::kMshNoNodes());
  if (!have_elements || el.gtype.empty()) in.fail(msg::kMshNoElements());

  // Node numbers to rows of the file's node list.
  const Index n_file = static_cast<Index>(node_ids.size());
  Index max_id = 0;
  for (Index id : node_ids) {
    if (id < 0) in.fail(msg::kMshNegativeNode(std::to_string(id)));
    max_id = std::max(max_id, id);
  }
  std::vector<Index> dense;
  std::unordered_map<Index, Index> sparse;
  // A plain table is used while the numbers are fairly compact: 1000 nodes allow numbers up to
  // 5024. Beyond that a hash map takes over, so that a single huge node number does not demand a
  // huge table.
  const bool use_dense = max_id <= 4 * n_file + 1024;
  if (use_dense) {
    dense.assign(static_cast<size_t>(max_id) + 1, -1);
    for (Index i = 0; i < n_file; ++i) {
      if (dense[node_ids[i]] >= 0) in.fail(msg::kMshNodeTwice(std::to_string(node_ids[i])));
      dense[node_ids[i]] = i;
    }
  } else {
    sparse.reserve(static_cast<size_t>(n_file));
    for (Index i = 0; i < n_file; ++i)
      if (!sparse.emplace(node_ids[i], i).second) in.fail(msg::kMshNodeTwice(std::to_string(node_ids[i])));
  }
  // Rewrites the numbers in place: from here on el.nodes holds rows of the file's node list.
  // Elements of every dimension are checked, even those in no group.
  for (Index& id : el.nodes) {
    Index row = -1;
    if (use_dense) {
      if (id >= 0 && id <= max_id) row = dense[id];
    } else {
      auto it = sparse.find(id);
      if (it != sparse.end()) row = it->second;
    }
    if (row < 0) in.fail(msg::kMshUndefinedNode(std::to_string(id)));
    id = row;
  }
  // Swapping with an empty vector releases the memory, which clear() need not do; the table is not
  // needed again.
  std::vector<Index>().swap(dense);

  const Index n_el = static_cast<Index>(el.gtype.size());
  int dim = 0;
  // The highest element dimension is the mesh's; elements of lower dimension can then only
  // contribute to sets.
  for (int gt : el.gtype) dim = std::max(dim, gmsh_type(gt).dim);
  if (dim < 2) in.fail(msg::kMshNo2D3D());

  Mesh m;
  m.dim = dim;
  // Cells in file order; copies of a cell written for further physical groups are
  // recognised by their elementary entity: the k-th element that entity e writes for a
  // second group is the k-th cell it wrote for its first.
  std::vector<std::vector<Index>> type_conn(static_cast<size_t>(Type::count));
  // Runs parallel to type_conn, with one global cell number for each row of a type.
  std::vector<std::vector<Index>> type_ids(static_cast<size_t>(Type::count));
  std::vector<std::pair<Type, Index>> cell_at;  // global cell -> (type, row)
  // first_phys is the group the entity was first seen with, and cells lists what it wrote for that
  // group, in order. Copies written for other groups are matched by their position in this list.
  struct EntityCells {
    int first_phys;
    std::vector<Index> cells;
  };
  std::unordered_map<int, EntityCells> entity_cells;
  std::map<std::pair<int, int>, Index> copy_counter;  // (entity, phys) -> next copy
  std::map<std::pair<int, int>, std::vector<Index>> group_cells;
  std::map<std::pair<int, int>, std::vector<std::pair<Type, Index>>> group_facets;  // element numbers
  std::map<std::pair<int, int>, std::vector<Index>> group_nodes;
  // A copy must have the same type and the same nodes in the same order. Both sides still hold
  // file rows here, so this comparison has to come before the nodes are renumbered.
  auto same_cell = [&](Index cell, Type t, Index e) {
    const auto [ct, row] = cell_at[cell];
    if (ct != t) return false;
    const int n = info(t).nodes;
    return std::equal(el.nodes.begin() + el.offset[e], el.nodes.begin() + el.offset[e + 1],
                      type_conn[static_cast<size_t>(t)].begin() + row * n);
  };
  // Elements come in runs of one entity and group: remember the last lookups.
  int last_entity = 0, last_group = 0;
  // These pointers survive later insertions, because neither std::unordered_map nor std::map moves
  // its elements when it grows.
  EntityCells* last_cells = nullptr;
  std::vector<Index>* last_group_cells = nullptr;
  for (Index e = 0; e < n_el; ++e) {
    const int gt = el.gtype[e];
    const int gdim = gmsh_type(gt).dim;
    const int phys = el.phys[e];
    if (gdim == dim) {
      auto t = from_gmsh(gt);
      if (!t || !is_cell(*t) || info(*t).dim != dim)
        in.fail(msg::kMshCellType(std::to_string(gt)));
      Index cell = -1;
      if (!last_cells || last_entity != el.entity[e]) {
        auto found = entity_cells.find(el.entity[e]);
        last_cells = found == entity_cells.end() ? nullptr : &found->second;
        last_entity = el.entity[e];
      }
      EntityCells* ec = last_cells;
      if (ec && ec->first_phys != phys) {
        // If entity 7 writes two cells for group 1 and then both again for group 2, the counter of
        // (7, 2) goes 0, 1, 2 and finds those same cells, so none is added. It advances after a
        // mismatch too, to stay in step with the file.
        Index& k = copy_counter[{el.entity[e], phys}];
        if (k < static_cast<Index>(ec->cells.size()) && same_cell(ec->cells[k], *t, e)) cell = ec->cells[k];
        ++k;
      }
      if (cell < 0) {
        cell = static_cast<Index>(cell_at.size());
        auto& conn = type_conn[static_cast<size_t>(*t)];
        // The row is worked out from the length of conn, so this must precede the insertion.
        cell_at.emplace_back(*t, static_cast<Index>(conn.size()) / info(*t).nodes);
        conn.insert(conn.end(), el.nodes.begin() + el.offset[e], el.nodes.begin() + el.offset[e + 1]);
        type_ids[static_cast<size_t>(*t)].push_back(cell);
        if (!ec) ec = last_cells = &entity_cells.emplace(el.entity[e], EntityCells{phys, {}}).first->second;
        // Only cells of the entity's first group enter the list; others would shift the positions
        // that the copy counters rely on.
        if (ec->first_phys == phys) ec->cells.push_back(cell);
      }
      if (phys != 0) {
        if (!last_group_cells || last_group != phys) {
          last_group_cells = &group_cells[{dim, phys}];
          last_group = phys;
        }
        // New cells and recognised copies are both added, so one cell can belong to several groups
        // while being stored once.
        last_group_cells->push_back(cell);
      }
    } else if (phys != 0 && gdim == dim - 1) {
      auto t = from_gmsh(gt);
      if (!t || (dim == 2 && info(*t).dim != 1) || (dim == 3 && info(*t).dim != 2))
        in.fail(msg::kMshBoundaryType(std::to_string(gt)));
      // Keeps the element number rather than its nodes, because which nodes survive is known only
      // after all cells have been read.
      group_facets[{gdim, phys}].emplace_back(*t, e);
    } else if (phys != 0) {
      auto& v = group_nodes[{gdim, phys}];
      v.insert(v.end(), el.nodes.begin() + el.offset[e], el.nodes.begin() + el.offset[e + 1]);
    }
  }
  m.n_cells = static_cast<Index>(cell_at.size());

  // Keep the nodes that cells use, in file order.
  std::vector<Index> new_index(static_cast<size_t>(n_file), -1);
  for (const auto& conn : type_conn)
    for (Index v : conn) new_index[v] = 0;
  Index kept = 0;
  for (Index i = 0; i < n_file; ++i)
    if (new_index[i] == 0) new_index[i] = kept++;
  m.xyz.resize(static_cast<size_t>(kept) * 3);
  for (Index i = 0; i < n_file; ++i)
    if (new_index[i] >= 0) std::copy_n(node_xyz.begin() + 3 * i, 3, m.xyz.begin() + 3 * new_index[i]);

  for (Type t : cell_types()) {
    auto& conn = type_conn[static_cast<size_t>(t)];
    if (conn.empty()) continue;
    Block b;
    b.type = t;
    // Moving leaves type_conn empty, so nothing may compare cells through it after this point. The
    // ids are ascending, since cells were numbered as they were read.
    b.conn = std::move(conn);
    for (Index& v : b.conn) v = new_index[v];
    b.ids = std::move(type_ids[static_cast<size_t>(t)]);
    m.cells.push_back(std::move(b));
  }
  // Comes after the renumbering, when the connectivity and the coordinates agree on node numbers.
  orient_cells(m);

  // Named sets: cell sets, facet sets, node sets; groups of one name merge, the set
  // taking the kind of its highest-dimensional group. Within a kind, by physical tag.
  auto name_of = [&](int gdim, int tag) {
    auto it = names.find({gdim, tag});
    return it != names.end() ? it->second : std::to_string(tag);
  };
  std::vector<std::pair<std::pair<int, int>, int>> groups;  // ((-dim, tag), kind)
  for (const auto& [key, v] : group_cells) groups.push_back({{-key.first, key.second}, 0});
  for (const auto& [key, v] : group_facets) groups.push_back({{-key.first, key.second}, 1});
  for (const auto& [key, v] : group_nodes) groups.push_back({{-key.first, key.second}, 2});
  // Sorting by kind puts cell groups first, so a name shared across dimensions takes its kind from
  // the highest. Equal kinds and tags keep their order of insertion: point group 5 comes before
  // line group 5.
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second < b.second;
    return a.first.second < b.first.second;
  });
  for (const auto& [key, kind] : groups) {
    const int gdim = -key.first, tag = key.second;
    std::string name = name_of(gdim, tag);
    // Looked up afresh for each group, since adding a set may move the others and leave an older
    // pointer dangling.
    NamedSet* s = nullptr;
    for (NamedSet& x : m.sets)
      if (x.name == name) s = &x;
    if (!s) {
      m.sets.emplace_back();
      s = &m.sets.back();
      s->name = name;
      s->kind = static_cast<NamedSet::Kind>(kind);
    }
    // A cell set holds no facets or nodes: a boundary or point group named as one ("domain",
    // the set of all cells, among them) would be lost in it.
    if (kind != 0 && (name == "domain" || s->kind == NamedSet::Kind::cells))
      in.fail(msg::kMshNameOfCells(name, std::to_string(gdim)));
    if (kind == 0) {
      const auto& v = group_cells[{gdim, tag}];
      s->cells.insert(s->cells.end(), v.begin(), v.end());
    } else if (kind == 1) {
      for (const auto& [t, e] : group_facets[{gdim, tag}]) {
        // A facet is kept only if all its nodes belong to cells; otherwise -1 would enter the
        // connectivity as a node number.
        bool used = true;
        for (Index k = el.offset[e]; k < el.offset[e + 1]; ++k) used = used && new_index[el.nodes[k]] >= 0;
        if (!used) continue;
        auto b = std::find_if(s->facets.begin(), s->facets.end(), [&](const Block& x) { return x.type == t; });
        if (b == s->facets.end()) {
          s->facets.push_back(Block{t, {}, {}});
          // The insertion may have moved the blocks, so the iterator is taken again.
          b = s->facets.end() - 1;
        }
        for (Index k = el.offset[e]; k < el.offset[e + 1]; ++k) b->conn.push_back(new_index[el.nodes[k]]);
      }
    } else {
      for (Index v : group_nodes[{gdim, tag}])
        if (new_index[v] >= 0) s->nodes.push_back(new_index[v]);
    }
  }
  for (NamedSet& s : m.sets) {
    // Merged groups can bring the same cell or node twice. Distinct cell numbers matter beyond
    // tidiness: Mesh::set_nodes compares their count with n_cells to recognise the whole mesh.
    std::sort(s.cells.begin(), s.cells.end());
    s.cells.erase(std::unique(s.cells.begin(), s.cells.end()), s.cells.end());
    std::sort(s.nodes.begin(), s.nodes.end());
    s.nodes.erase(std::unique(s.nodes.begin(), s.nodes.end()), s.nodes.end());
    const auto& order = facet_types();
    std::sort(s.facets.begin(), s.facets.end(), [&](const Block& a, const Block& b) {
      return std::find(order.begin(), order.end(), a.type) < std::find(order.begin(), order.end(), b.type);
    });
  }
  // A cell group that the file itself names "domain" is kept as given; otherwise a set of all
  // cells is added in front of the others.
  if (!m.find("domain")) {
    NamedSet d;
    d.name = "domain";
    d.kind = NamedSet::Kind::cells;
    d.cells.resize(static_cast<size_t>(m.n_cells));
    for (Index i = 0; i < m.n_cells; ++i) d.cells[i] = i;
    m.sets.insert(m.sets.begin(), std::move(d));
  }
  return m;
}

namespace {

constexpr std::string_view kMshBegin = "$MeshFormat";

void check_msh_head(std::string_view piece, size_t offset, void*) {
  // Only the piece at the start of the file is judged; later ones pass unread.
  if (offset != 0) return;
  size_t at = piece.find_first_not_of(" \t\r\n");
  if (at == std::string_view::npos) return;  // blanks only: the parser decides
  // Takes one character more than the tag, to see what follows it. "$MeshFormat" before a line end
  // passes and "$MeshFormatX" is refused, while a piece ending early, as in "$Mesh", passes as a
  // possible beginning.
  std::string_view head = piece.substr(at, kMshBegin.size() + 1);
  const bool begins = head.size() <= kMshBegin.size() ? kMshBegin.substr(0, head.size()) == head
                                                      : head.substr(0, kMshBegin.size()) == kMshBegin &&
                                                            std::string_view(" \t\r\n").find(head.back()) !=
                                                                std::string_view::npos;
  if (!begins) throw std::invalid_argument(msg::kMshNotMsh());
}

}  // namespace

parity::ReadLimits msh_read_limits(size_t max_size) {
  parity::ReadLimits limits;
  limits.kind = msg::kMshFile.text;
  limits.max_size = max_size;
  limits.check = check_msh_head;
  return limits;
}

Mesh read_msh(const std::string& path) {
  // The parser only views this text, so it must live until parse_msh returns; the mesh keeps no
  // reference to it.
  const std::string text = parity::read_regular_file(path, msh_read_limits());
  return parse_msh(text, path);
}

}  // namespace kx::mesh
