#include <gtest/gtest.h>

#include <stdexcept>

#include "elements.hpp"
#include "kx_parity.hpp"
#include "mesh.hpp"

using namespace kx::mesh;

namespace {

// Reference hexahedron corners; higher-order nodes at the mean of the corners they lie between.
std::vector<double> reference_hex(Type t) {
  const double c[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
  std::vector<double> xyz;
  for (auto& p : c) xyz.insert(xyz.end(), p, p + 3);
  const std::vector<std::vector<int>> higher = {
      {0, 1}, {0, 3}, {0, 4}, {1, 2}, {1, 5}, {2, 3}, {2, 6}, {3, 7}, {4, 5}, {4, 7}, {5, 6}, {6, 7},
      {0, 1, 2, 3}, {0, 1, 4, 5}, {0, 3, 4, 7}, {1, 2, 5, 6}, {2, 3, 6, 7}, {4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}};
  for (int i = 8; i < info(t).nodes; ++i) {
    double p[3] = {0, 0, 0};
    for (int k : higher[i - 8])
      for (int d = 0; d < 3; ++d) p[d] += c[k][d] / higher[i - 8].size();
    xyz.insert(xyz.end(), p, p + 3);
  }
  return xyz;
}

}  // namespace

TEST(Elements, MirrorKeepsHigherOrderNodesInPlace) {
  for (Type t : {Type::hex8, Type::hex20, Type::hex27}) {
    const int n = info(t).nodes;
    std::vector<double> xyz = reference_hex(t);
    std::vector<int> perm = mirror_permutation(t);
    ASSERT_EQ(static_cast<int>(perm.size()), n);
    std::vector<Index> e(n), mirrored(n);
    for (int i = 0; i < n; ++i) e[i] = i;
    for (int i = 0; i < n; ++i) mirrored[i] = e[perm[i]];
    EXPECT_GT(cell_volume(t, e.data(), xyz.data()), 0.0);
    EXPECT_LT(cell_volume(t, mirrored.data(), xyz.data()), 0.0);
    // The mirrored numbering is again a hexahedron of this type: every higher-order
    // node sits where the reference layout puts it for the mirrored corners.
    std::vector<double> moved(xyz.size());
    for (int i = 0; i < n; ++i)
      for (int d = 0; d < 3; ++d) moved[3 * i + d] = xyz[3 * mirrored[i] + d];
    std::vector<double> expect = reference_hex(t);
    for (int i = 0; i < n; ++i) {
      for (int d = 0; d < 3; ++d) {
        double z = d == 2 ? -expect[3 * i + d] : expect[3 * i + d];
        EXPECT_DOUBLE_EQ(moved[3 * i + d], z) << info(t).name << " node " << i;
      }
    }
  }
  std::vector<int> tet = mirror_permutation(Type::tet10);
  EXPECT_EQ(tet, (std::vector<int>{0, 2, 1, 3, 6, 5, 4, 7, 9, 8}));
}

TEST(Msh, DuplicatesSparseNumbersAndOrientation) {
  // Node numbers far apart (hashed), a tetrahedron with negative volume written for two
  // physical groups, and a node that no cell uses.
  const char* text =
      "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n"
      "$PhysicalNames\n2\n3 1 \"domain\"\n3 2 \"a b\"\n$EndPhysicalNames\n"
      "$Nodes\n5\n10 0 0 0\n2000000 1 0 0\n30 0 1 0\n4000000 0 0 1\n7 +9 9 9\n$EndNodes\n"
      "$Comments\nanything $Nodes here\n$EndComments\n"
      "$Elements\n2\n1 4 2 1 5 10 30 2000000 4000000\n2 4 2 2 5 10 30 2000000 4000000\n$EndElements\n";
  Mesh m = parse_msh(text, "x.msh");
  EXPECT_EQ(m.n_nodes(), 4);
  EXPECT_EQ(m.n_cells, 1);
  ASSERT_EQ(m.sets.size(), 2u);
  EXPECT_EQ(m.sets[1].name, "a b");
  EXPECT_EQ(m.sets[1].cells, std::vector<Index>{0});
  EXPECT_GT(cell_volume(Type::tet4, m.cells[0].conn.data(), m.xyz.data()), 0.0);
  EXPECT_EQ(m.element(), "tet4");
}

TEST(Msh, MixedCellsKeepFileOrder) {
  const char* text =
      "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n"
      "$Nodes\n5\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 2 0 0\n$EndNodes\n"
      "$Elements\n2\n1 2 2 0 1 2 5 3\n2 3 2 0 1 1 2 3 4\n$EndElements\n";
  Mesh m = parse_msh(text, "x.msh");
  EXPECT_EQ(m.element(), "tri3+quad4");
  ASSERT_EQ(m.cells.size(), 2u);
  EXPECT_EQ(m.cells[0].ids, std::vector<Index>{0});
  EXPECT_EQ(m.cells[1].ids, std::vector<Index>{1});
  auto c = m.cell_centres();
  EXPECT_DOUBLE_EQ(c[3], 0.5);
  EXPECT_EQ(m.sets[0].name, "domain");
  EXPECT_EQ(m.set_nodes(m.sets[0]).size(), 5u);
}

TEST(Msh, Errors) {
  EXPECT_THROW(parse_msh("$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n1\n1 0 0\n", "x"), std::invalid_argument);
  EXPECT_THROW(parse_msh("", "x"), std::invalid_argument);
  EXPECT_THROW(parse_msh("$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Junk\n", "x"), std::invalid_argument);
  EXPECT_THROW(read_msh("/nonexistent/x.msh"), kx::parity::FileError);
}

TEST(Msh, ALineOrPointGroupNamedAsCellsIsRefused) {
  // Two triangles. A cell set holds no facets or nodes, so a line or point group named as a
  // cell group, or "domain" (the set of all cells) with or without a surface group of that
  // name, would be lost in it: the read refuses it, naming the file and the group.
  const std::string nodes = "$Nodes\n4\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n$EndNodes\n";
  const std::string cells = "2 2 2 2 1 1 2 3\n3 2 2 2 1 1 3 4\n";
  auto file = [&](const std::string& names, const std::string& first) {
    return "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$PhysicalNames\n2\n" + names + "$EndPhysicalNames\n" + nodes +
           "$Elements\n3\n" + first + cells + "$EndElements\n";
  };
  const struct {
    std::string names, first, name, dim;
  } refused[] = {
      {"1 1 \"domain\"\n2 2 \"body\"\n", "1 1 2 1 1 1 2\n", "domain", "1"},
      {"1 1 \"domain\"\n2 2 \"domain\"\n", "1 1 2 1 1 1 2\n", "domain", "1"},
      {"0 1 \"domain\"\n2 2 \"body\"\n", "1 15 2 1 1 1\n", "domain", "0"},
      {"1 1 \"body\"\n2 2 \"body\"\n", "1 1 2 1 1 1 2\n", "body", "1"},
  };
  for (const auto& c : refused) {
    try {
      parse_msh(file(c.names, c.first), "plate.msh");
      ADD_FAILURE() << c.names;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "plate.msh: the physical group '" + c.name + "' of dimension " + c.dim +
                                           " holds no cells, but a set of cells has that name: rename the group");
    }
  }
  // A surface group "domain" beside a boundary group is the form meshing writes.
  Mesh m = parse_msh(file("1 1 \"left\"\n2 2 \"domain\"\n", "1 1 2 1 1 1 2\n"), "plate.msh");
  ASSERT_EQ(m.sets.size(), 2u);
  EXPECT_EQ(m.sets[0].name, "domain");
  EXPECT_EQ(m.sets[0].cells, (std::vector<Index>{0, 1}));
  EXPECT_EQ(m.sets[1].name, "left");
  ASSERT_EQ(m.sets[1].facets.size(), 1u);
  EXPECT_EQ(m.sets[1].facets[0].conn, (std::vector<Index>{0, 1}));
}

TEST(Msh, CountsBeyondTheFileAreRefusedWithoutReservingThem) {
  const std::string head = "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n";
  // a count the file cannot hold is a mismatch, never an attempt to reserve it
  for (const char* section : {"$Nodes\n1000000000000\n1 0 0 0\n$EndNodes\n",
                              "$Nodes\n1\n1 0 0 0\n$EndNodes\n$Elements\n4611686018427387903\n1 15 0 1\n$EndElements\n"}) {
    try {
      parse_msh(head + section, "x.msh");
      ADD_FAILURE() << section;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("instead of"), std::string::npos) << e.what();
    }
  }
}

TEST(Structured, CountsAndSides) {
  Mesh r = rectangle(1.0, 1.0, 3, 2, "tri6", 1.0);
  EXPECT_EQ(r.n_cells, 12);
  EXPECT_EQ(r.n_nodes(), 7 * 5);
  EXPECT_EQ(r.sets.size(), 5u);
  EXPECT_EQ(r.sets[4].name, "top");
  EXPECT_EQ(r.sets[4].facets[0].rows(), 3);
  Mesh c = cuboid(1.0, 2.0, 3.0, 2, 2, 2, "tet4");
  EXPECT_EQ(c.n_cells, 48);
  for (size_t s = 1; s < c.sets.size(); ++s) EXPECT_EQ(c.sets[s].facets[0].rows(), 8) << c.sets[s].name;
  EXPECT_THROW(rectangle(1.0, 1.0, 3, 2, "tet4", 0.0), std::invalid_argument);
  EXPECT_THROW(cuboid(1.0, 1.0, 1.0, 1, 1, 0, "hex8"), std::invalid_argument);
}

TEST(Vtk, LayoutAndChecks) {
  Mesh r = rectangle(1.0, 1.0, 1, 1, "quad4", 0.0);
  std::string text = vtk_legacy(r, {{"t", 1, {1, 2, 3, 4}}}, {}, "title\nline");
  EXPECT_EQ(text.rfind("# vtk DataFile Version 3.0\ntitle line\nBINARY\n", 0), 0u);
  EXPECT_NE(text.find("CELLS 1 5\n"), std::string::npos);
  EXPECT_NE(text.find("POINT_DATA 4\nSCALARS t double 1\n"), std::string::npos);
  EXPECT_THROW(vtk_legacy(r, {{"t", 1, {1, 2}}}, {}, ""), std::invalid_argument);
  // Names: the bytes VTK's reader splits at or decodes written as %XX.
  text = vtk_legacy(r, {{"a b\t%\x7f\xcf\x83", 1, {1, 2, 3, 4}}}, {{std::string(255, 'c'), 1, {1}}}, "");
  EXPECT_NE(text.find("SCALARS a%20b%09%25%7F\xcf\x83 double 1\n"), std::string::npos);
  EXPECT_NE(text.find("SCALARS " + std::string(255, 'c') + " double 1\n"), std::string::npos);
  EXPECT_THROW(vtk_legacy(r, {{std::string(86, ' '), 1, {1, 2, 3, 4}}}, {}, ""), std::invalid_argument);
}

TEST(Msh, ClockwiseCellsOfAPlaneMeshTurnAnticlockwise) {
  // A tri6 and a quad4 written clockwise: corners reversed, each mid-side node kept
  // between the corners it was written between.
  const char* text =
      "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n"
      "$Nodes\n10\n1 0 0 0\n2 2 0 0\n3 0 2 0\n4 1 0 0\n5 1 1 0\n6 0 1 0\n"
      "7 3 0 0\n8 4 0 0\n9 4 1 0\n10 3 1 0\n$EndNodes\n"
      "$Elements\n2\n1 9 2 0 1 1 3 2 6 5 4\n2 3 2 0 1 7 10 9 8\n$EndElements\n";
  Mesh m = parse_msh(text, "x.msh");
  ASSERT_EQ(m.cells.size(), 2u);
  for (const Block& b : m.cells) EXPECT_GT(cell_area(b.type, b.conn.data(), m.xyz.data()), 0.0) << info(b.type).name;
  const std::vector<Index>& tri = m.cells[0].conn;
  for (int k = 3; k < 6; ++k) {
    const int a = k - 3, c = (k - 2) % 3;  // node k lies between corners a and c
    for (int d = 0; d < 2; ++d)
      EXPECT_DOUBLE_EQ(m.xyz[3 * tri[k] + d], (m.xyz[3 * tri[a] + d] + m.xyz[3 * tri[c] + d]) / 2) << k;
  }
  // A quad in the tilted plane z = y keeps its numbering, although its shadow on the xy
  // plane runs clockwise: that tells nothing about a surface standing in space.
  const char* upright =
      "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n"
      "$Nodes\n4\n1 0 0 0\n2 0 1 1\n3 1 1 1\n4 1 0 0\n$EndNodes\n"
      "$Elements\n1\n1 3 2 0 1 1 2 3 4\n$EndElements\n";
  Mesh u = parse_msh(upright, "u.msh");
  EXPECT_EQ(u.cells[0].conn, (std::vector<Index>{0, 1, 2, 3}));
}

TEST(Mesh, PiecesAreCellsJoinedByNodes) {
  // Two tetrahedra sharing a corner are one piece; a third of their own nodes is another.
  const char* text =
      "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n"
      "$Nodes\n10\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n5 -1 0 0\n6 0 -1 0\n7 0 0 -1\n"
      "8 5 0 0\n9 6 0 0\n10 5 1 1\n$EndNodes\n"
      "$Elements\n3\n1 4 0 1 2 3 4\n2 4 0 1 5 6 7\n3 4 0 8 9 10 2\n$EndElements\n";
  Mesh m = parse_msh(text, "x.msh");
  EXPECT_EQ(m.pieces(), 1);  // the third shares node 2
  const char* apart =
      "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n"
      "$Nodes\n11\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n5 -1 0 0\n6 0 -1 0\n7 0 0 -1\n"
      "8 5 0 0\n9 6 0 0\n10 5 1 1\n11 5 0 1\n$EndNodes\n"
      "$Elements\n3\n1 4 0 1 2 3 4\n2 4 0 1 5 6 7\n3 4 0 8 9 10 11\n$EndElements\n";
  EXPECT_EQ(parse_msh(apart, "x.msh").pieces(), 2);
  // Each node's piece, numbered in the order of their lowest node, not of the cells.
  const char* later =
      "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n"
      "$Nodes\n8\n1 5 0 0\n2 6 0 0\n3 5 1 1\n4 5 0 1\n5 0 0 0\n6 1 0 0\n7 0 1 0\n8 0 0 1\n$EndNodes\n"
      "$Elements\n2\n1 4 0 5 6 7 8\n2 4 0 1 2 3 4\n$EndElements\n";
  EXPECT_EQ(parse_msh(later, "x.msh").node_pieces(), (std::vector<Index>{0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(cuboid(1.0, 1.0, 1.0, 2, 2, 2, "hex8").pieces(), 1);
  EXPECT_EQ(Mesh{}.pieces(), 0);
}
