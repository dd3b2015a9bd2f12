// Legacy VTK writer: an unstructured grid in binary form, with point and cell arrays.
#include <bit>
#include <cstring>
#include <stdexcept>

#include "mesh.hpp"

namespace kx::mesh {
namespace {

// VTK's node order of a type, as positions in Gmsh's order.
std::vector<int> vtk_order(Type t) {
  switch (t) {
    case Type::tet10: return {0, 1, 2, 3, 4, 5, 6, 7, 9, 8};
    case Type::hex20: return {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 13, 9, 16, 18, 19, 17, 10, 12, 14, 15};
    case Type::hex27:
      return {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 13, 9, 16, 18, 19, 17, 10, 12, 14, 15, 22, 23, 21, 24, 20, 25, 26};
    default: {
      std::vector<int> v(info(t).nodes);
      for (int i = 0; i < info(t).nodes; ++i) v[i] = i;
      return v;
    }
  }
}

template <class T>
void put_be(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  if constexpr (std::endian::native == std::endian::little)
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
  out.append(bytes, sizeof(T));
}

void put_i32(std::string& out, Index v) {
  if (v > 2147483647) throw std::invalid_argument("the mesh is too large for a legacy VTK file");
  put_be<std::int32_t>(out, static_cast<std::int32_t>(v));
}

// Legacy VTK names are single words that VTK's reader takes apart at any white space and
// reads into 256 bytes, decoding "%XX" as the byte XX: the bytes up to the space, DEL and
// "%" are written as such escapes (as VTK's own writer does), so every name reads back as
// given ("a b" as "a b", "100%" as "100%") and two names never become one. UTF-8 stays as
// it is. A name that would pass the reader's 255 bytes is refused: the rest of it would be
// read as the next word, and the file would not open.
std::string vtk_name(const std::string& name) {
  if (name.empty()) return "data";
  std::string out;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b > 0x20 && b != 0x7F && b != '%') {
      out += c;
      continue;
    }
    static const char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  if (out.size() > 255) {
    size_t cut = 40;  // the start of the name, cut between characters
    while ((static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    std::string shown;
    for (char c : name.substr(0, cut)) shown += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    throw std::invalid_argument("the name '" + shown + "...' is too long for a legacy VTK file (" +
                                std::to_string(out.size()) + " bytes as written, at most 255)");
  }
  return out;
}

void put_arrays(std::string& out, const std::vector<DataArray>& arrays, Index rows) {
  for (const DataArray& a : arrays) {
    if (a.components < 1 || a.components > 3)
      throw std::invalid_argument("'" + a.name + "' must hold one value or one vector of up to three components per entry");
    if (static_cast<Index>(a.values.size()) != rows * a.components)
      throw std::invalid_argument("'" + a.name + "' has the wrong number of values");
    if (a.components == 1) {
      out += "SCALARS " + vtk_name(a.name) + " double 1\nLOOKUP_TABLE default\n";
      for (double v : a.values) put_be(out, v);
    } else {
      out += "VECTORS " + vtk_name(a.name) + " double\n";
      for (Index r = 0; r < rows; ++r)
        for (int k = 0; k < 3; ++k) put_be(out, k < a.components ? a.values[r * a.components + k] : 0.0);
    }
    out += "\n";
  }
}

}  // namespace

std::string vtk_legacy(const Mesh& m, const std::vector<DataArray>& point_data, const std::vector<DataArray>& cell_data,
                       std::string_view title) {
  std::string out;
  const Index nn = m.n_nodes();
  Index size = 0;
  for (const Block& b : m.cells) size += b.rows() * (1 + info(b.type).nodes);
  out.reserve(static_cast<size_t>(nn) * 24 + static_cast<size_t>(size) * 4 + 4096);
  std::string head(title.substr(0, 255));
  for (char& c : head)
    if (c == '\n' || c == '\r') c = ' ';
  out += "# vtk DataFile Version 3.0\n" + head + "\nBINARY\nDATASET UNSTRUCTURED_GRID\n";
  out += "POINTS " + std::to_string(nn) + " double\n";
  for (double v : m.xyz) put_be(out, v);
  out += "\nCELLS " + std::to_string(m.n_cells) + " " + std::to_string(size) + "\n";
  const auto where = m.cell_locations();
  std::vector<std::vector<int>> orders;
  for (const Block& b : m.cells) orders.push_back(vtk_order(b.type));
  for (const auto& [k, r] : where) {
    const Block& b = m.cells[k];
    const int n = info(b.type).nodes;
    put_i32(out, n);
    for (int i : orders[k]) put_i32(out, b.conn[r * n + i]);
  }
  out += "\nCELL_TYPES " + std::to_string(m.n_cells) + "\n";
  for (const auto& [k, r] : where) put_i32(out, info(m.cells[k].type).vtk);
  out += "\n";
  if (!point_data.empty()) {
    out += "POINT_DATA " + std::to_string(nn) + "\n";
    put_arrays(out, point_data, nn);
  }
  if (!cell_data.empty()) {
    out += "CELL_DATA " + std::to_string(m.n_cells) + "\n";
    put_arrays(out, cell_data, m.n_cells);
  }
  return out;
}

}  // namespace kx::mesh
