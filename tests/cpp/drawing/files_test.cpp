// Chaining segments, reading the surface mesh file and writing the meshing script.
#include <gtest/gtest.h>

#include "drawing_kernel.hpp"
#include "geo_text.hpp"

using namespace kx::drawing;

namespace {
// The flat list holds two node numbers per segment, so chain gets half its length as the count. An
// empty list gives zero segments.
std::vector<Poly> chained(std::vector<int64_t> s) { return chain(s.data(), s.size() / 2); }
}  // namespace

TEST(Chain, OpenClosedBranchedAndLoops) {
  // The walk starts at 3, the end that appears first in the list, and not at the lower-numbered
  // end 0.
  EXPECT_EQ(chained({2, 3, 0, 1, 1, 2}), (std::vector<Poly>{{3, 2, 1, 0}}));
  EXPECT_EQ(chained({5, 6, 6, 7, 7, 5}), (std::vector<Poly>{{5, 6, 7, 5}}));
  // Three segments meet at node 1. The first chain runs straight through it to 2, and the segment
  // left over becomes a chain of its own.
  EXPECT_EQ(chained({0, 1, 1, 2, 1, 3}), (std::vector<Poly>{{0, 1, 2}, {3, 1}}));
  // Both loops share node 0, and each chain closes as soon as it is back there, so they do not
  // merge into one figure of eight.
  EXPECT_EQ(chained({0, 1, 1, 2, 2, 0, 0, 3, 3, 4, 4, 0}), (std::vector<Poly>{{0, 1, 2, 0}, {0, 3, 4, 0}}));
  // A repeated segment counts once; otherwise the result would run 4, 9 and back to 4.
  EXPECT_EQ(chained({4, 9, 4, 9}), (std::vector<Poly>{{4, 9}}));
  EXPECT_TRUE(chained({}).empty());
}

TEST(MshReader, NodesRenumberedAndElementsSorted) {
  // The node numbers 10, 20 and 30 become the indices 0, 1 and 2, so the triangle 30 10 20 reads
  // as {2, 0, 1}.
  const std::string text =
      "$MeshFormat\r\n2.2 0 8\r\n$EndMeshFormat\r\n$Nodes\r\n3\r\n10 0 0 0\r\n20 1 0 0\r\n30 0 1 0\r\n$EndNodes\r\n"
      "$Elements\r\n6\r\n1 2 2 100007 7 30 10 20\r\n2 2 2 99999 1 10 20 30\r\n3 2 2 100000 0 10 20 30\r\n"
      "4 1 2 100003 3 10 20\r\n5 1 2 4 4 20 30\r\n6 15 2 5 5 10\r\n$EndElements\r\n";
  SurfaceMesh m = read_surface_msh(text);
  EXPECT_EQ(m.nodes, (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
  // A triangle's face number is its physical tag less 100000: 100007 gives face 7 and 100000 gives
  // face 0. The tag 99999 lies below that range, so its triangle is dropped and two of the three
  // remain.
  ASSERT_EQ(m.faces.size(), 2u);
  EXPECT_EQ(m.faces[0].first, 7);
  EXPECT_EQ(m.faces[0].second, (std::vector<int64_t>{2, 0, 1}));
  EXPECT_EQ(m.faces[1].first, 0);
  ASSERT_EQ(m.curves.size(), 2u);
  EXPECT_EQ(m.curves[0].first, 100003);  // a line keeps its physical tag, whatever it is
  EXPECT_EQ(m.curves[1].second, (std::vector<int64_t>{1, 2}));
}

TEST(MshReader, FailuresNameTheLine) {
  auto fault = [](const std::string& text) {
    try {
      read_surface_msh(text);
    } catch (const ReadError& e) {
      return std::to_string(e.line) + ": " + e.what();
    }
    // Text that is accepted returns a word no expected message matches, so a lost check fails the
    // test.
    return std::string("read");
  };
  const std::string nodes = "$Nodes\n2\n1 0 0 0\n2 1 0 0\n$EndNodes\n";
  EXPECT_EQ(fault("nothing\n"), "0: the file has no $Nodes line");
  EXPECT_EQ(fault(nodes), "0: the file has no $Elements line");
  EXPECT_EQ(fault(nodes + "$Elements\n1\n1 15 2 0 0 9\n$EndElements\n"),
            "8: an element refers to node 9, which the node section lacks");  // even when skipped
  // The count promises two elements but one follows, so the end mark is parsed as the second
  // element's number.
  EXPECT_EQ(fault(nodes + "$Elements\n2\n1 1 2 3 3 1 2\n$EndElements\n"),
            "9: invalid literal for int() with base 10: '$EndElements'");
  EXPECT_EQ(fault(nodes + "$Elements\n1\n1 1 2 3 3 1\n$EndElements\n"), "8: a line element needs two nodes");
  EXPECT_EQ(fault("$Nodes\n1\n1 0 0\n"), "3: a node line needs a number and three coordinates");
  EXPECT_EQ(fault("$Nodes\n1\n1 0 x 0\n"), "3: could not convert string to float: 'x'");
  // 1e999 is well-formed but overflows a double, so it needs a check apart from the one for
  // unparsable text.
  EXPECT_EQ(fault("$Nodes\n1\n1 0 1e999 0\n"), "3: the coordinate '1e999' is not a finite number");
  // The count is held against the lines left, and the fault names the count's own line. The empty
  // piece after the last line break is the second of the "2 more lines".
  EXPECT_EQ(fault("$Nodes\n1000000000000\n1 0 0 0\n"), "2: the file counts 1000000000000 nodes but ends after 2 more lines");
  // 4294967303 is 2^32 + 7, so cutting it to 32 bits would quietly give tag 7. Likewise the type
  // 4294967297 below would become 1, a line element.
  EXPECT_EQ(fault(nodes + "$Elements\n1\n1 1 2 4294967303 3 1 2\n$EndElements\n"),
            "8: the tag 4294967303 is beyond 32 bits");
  EXPECT_EQ(fault(nodes + "$Elements\n1\n1 4294967297 2 3 3 1 2\n$EndElements\n"),
            "8: the element type 4294967297 is beyond 32 bits");
  // cut short inside the last element line: its nodes still read, but the end line is missing
  EXPECT_EQ(fault(nodes + "$Elements\n1\n1 1 2 3 3 1 2"), "9: expected $EndElements after 1 elements");
  EXPECT_EQ(fault("$Nodes\n1\n1 0 0 0\n$Elements\n0\n$EndElements\n"), "4: expected $EndNodes after 1 nodes");
}

TEST(Script, CutRotationsAndSizes) {
  const std::vector<std::string> base = {"SetFactory(\"OpenCASCADE\");", "Box(1) = {0, 0, 0, 1, 1, 1};"};
  auto with_normal = [&](double x, double y, double z) {
    Plane p{{0, 0, 0.5}, {x, y, z}};
    return view_script(base, false, &p, nullptr, 0.002, 36);
  };
  const std::string up = with_normal(0, 0, 3);
  EXPECT_EQ(up.find("Rotate"), std::string::npos);
  // cutB is twice the distance from the plane's point to the farthest corner of the kxbb box, and
  // at least 0.4. With corners (0, 0, 0) and (1, 1, 1) that is 2 * sqrt(1 + 1 + 0.25) = 3. The box
  // spans -2 cutB to 0 in z, so its top face is the cutting plane once it is turned and moved to
  // the point.
  EXPECT_NE(up.find("cutB = Max(0.4, 2 * Sqrt(Max((kxbb[0] - (0.0))^2, (kxbb[3] - (0.0))^2) + "
                    "Max((kxbb[1] - (0.0))^2, (kxbb[4] - (0.0))^2) + Max((kxbb[2] - (0.5))^2, (kxbb[5] - (0.5))^2)));\n"
                    "cutbox = newv; Box(cutbox) = {-cutB, -cutB, -2 * cutB, 2 * cutB, 2 * cutB, 2 * cutB};"),
            std::string::npos);
  EXPECT_NE(up.find("Translate {0.0, 0.0, 0.5} { Volume{cutbox}; }"), std::string::npos);
  // A normal along -z is parallel to z, so their cross product is zero and gives no axis to turn
  // about; a half turn about x is used instead.
  EXPECT_NE(with_normal(0, 0, -1).find("Rotate {{1, 0, 0}, {0, 0, 0}, Pi} { Volume{cutbox}; }"), std::string::npos);
  // The axis is z cross the normal, here y, and the angle between the two is a quarter turn.
  EXPECT_NE(with_normal(1, 0, 0).find("Rotate {{0.0, 1.0, 0.0}, {0, 0, 0}, 1.5707963267948966} { Volume{cutbox}; }"),
            std::string::npos);
  EXPECT_EQ(with_normal(2, 0, 0), with_normal(1, 0, 0));
  EXPECT_NE(up.find("Mesh.MeshSizeMax = 0.002; Mesh.MeshSizeMin = 0.0001; Mesh.MeshSizeFromCurvature = 36;\n"),
            std::string::npos);

  BoxCorners box{{0, 0, 0.5}, {1, 2, 3}};
  const std::string both = view_script(base, true, nullptr, &box, 0.01, 12);
  // Gmsh's Box takes a corner and extents, so the z entry is 3 - 0.5 = 2.5. The expected position,
  // just past the first base line and its line break, shows that the base lines come first and in
  // order.
  EXPECT_EQ(both.rfind(base[1] + "\nCoherence;\nbodies[] = Volume{:}; rmbox = newv; Box(rmbox) = "
                       "{0.0, 0.0, 0.5, 1.0, 2.0, 2.5};\nBooleanDifference{ Volume{bodies[]}; Delete; }"
                       "{ Volume{rmbox}; Delete; }\n"),
            base[0].size() + 1);
  EXPECT_TRUE(both.ends_with("EndFor\nMesh 2; Save \"view.msh\";\n"));

  // The second try reads the model back healed after the cut and box, before the options.
  Plane p{{0, 0, 0.5}, {1, 0, 0}};
  const std::string again = view_script(base, false, &p, &box, 0.01, 12, 0.002, true);
  const size_t heal = again.find("Save \"healed.step\"; Delete All; Geometry.OCCFixSmallEdges = 1; Merge \"healed.step\";\n");
  // This must stop the test: npos is the largest size_t, so the next comparison would pass if the
  // healing line were absent.
  ASSERT_NE(heal, std::string::npos);
  EXPECT_LT(again.find("BooleanDifference"), heal);
  EXPECT_LT(heal, again.find("Mesh.MshFileVersion"));
  EXPECT_NE(again.find("Mesh.MeshSizeMax = 0.01; Mesh.MeshSizeMin = 0.002;"), std::string::npos);
  EXPECT_EQ(both.find("healed.step"), std::string::npos);
  // One matching message anywhere in the list is enough.
  EXPECT_TRUE(kx::geometry::seam_failure({"x", "Impossible to mesh periodic surface 63"}));
  EXPECT_TRUE(kx::geometry::seam_failure({"The 1D mesh seems not to be forming a closed loop"}));
  EXPECT_FALSE(kx::geometry::seam_failure({"Boolean fragments failed", "no output"}));
}

TEST(Script, ErrorLines) {
  const auto e = error_texts("Info : fine\nError   : one\nWarning: w\nError: two: more \nErrors\r\nerror: no\n");
  // Only the first colon separates the mark from the text, so "two: more" stays whole. A line
  // without a colon is kept entire, and lower-case "error" does not count.
  EXPECT_EQ(e, (std::vector<std::string>{"one", "two: more", "Errors"}));
  EXPECT_EQ(mesh_failure({}), "Gmsh could not mesh the part: no output");
  // All five messages here count as echoes, which leaves none of the script's own, so the last
  // three are reported.
  EXPECT_EQ(mesh_failure({"OpenCASCADE exception a", "'view.geo', line 2: b", "Could not compute c",
                          "OpenCASCADE exception d", "'view.geo', line 9: e"}),
            "Gmsh could not mesh the part: Could not compute c; OpenCASCADE exception d; "
            "'view.geo', line 9: e");
  // The script's own messages, first to third, without the echoes between them.
  EXPECT_EQ(mesh_failure({"OpenCASCADE exception x", "fillet: edge 1 was not found", "'view.geo', line 4: y", "z",
                          "u", "v"}),
            "Gmsh could not mesh the part: fillet: edge 1 was not found; z; u");
}
