/*
 * Checks the text exchanged with Gmsh from both sides: the scripts written for it, and the logs
 * and meshes read back. Each test builds its request, log or mesh in memory and compares the
 * results, so neither Gmsh nor a file on disk is needed and the tests share no state. Script lines
 * and mesh records are mostly compared as exact text, so a changed space or a reordered statement
 * fails here. Malformed input is expected to end in std::invalid_argument, while input that merely
 * holds nothing gives an empty result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "meshing.hpp"

using namespace kx::geometry;

TEST(Script, DivisionsUnderSubdivisionAreHalvedAndSquared) {
  // The first value counts points, one more than the divisions: 5 give 6.
  EXPECT_EQ(division_along_curve(5, 1.2, false), (std::pair<long long, double>{6, 1.2}));
  // An odd count is halved upwards: 5 becomes 3 divisions, so 4 points. The ratio is squared, as
  // one coarse step spans two fine ones: 1.2 * 1.2 = 1.44.
  EXPECT_EQ(division_along_curve(5, 1.2, true).first, 4);
  EXPECT_DOUBLE_EQ(division_along_curve(5, 1.2, true).second, 1.44);
  // A single division cannot be halved away: it stays 1, with 2 points.
  EXPECT_EQ(division_along_curve(1, 1.0, true).first, 2);
  EXPECT_EQ(division_along_curve(4, 1.0, true).first, 3);
}

TEST(Script, LayerFieldsFollowTheSizeFields) {
  ScriptRequest r;
  r.h = "0.1";
  r.names.push_back({"wall", {"0.0, 0.0, 0.0, 1.0, 1.0, 0.0"}, true});
  // The refinement takes the fields before the Min, which is number 3 and lists field 2; the layer
  // therefore gets number 4.
  r.refine.push_back({"wall", 0.01, 0.2});
  r.layers.push_back({"wall", 0.001, 0.01, 1.2});
  std::vector<std::string> L = mesh_script_lines(r);
  // Matches whole lines, not parts of them.
  auto has = [&](const std::string& s) { return std::find(L.begin(), L.end(), s) != L.end(); };
  EXPECT_TRUE(has("Field[3] = Min; Field[3].FieldsList = {2};"));
  EXPECT_TRUE(has("Field[4] = BoundaryLayer; Field[4].CurvesList = {n1[]}; Field[4].Size = 0.001; "
                  "Field[4].Ratio = 1.2; Field[4].Thickness = 0.01; Field[4].Quads = 1; BoundaryLayer Field = 4;"));
  EXPECT_EQ(L.back(), "Mesh.MshFileVersion = 2.2; Mesh.Binary = 0;");
  EXPECT_EQ(L[L.size() - 2], "Mesh.Smoothing = 5;");
}

TEST(Script, BoundaryNamesOnlyInTopLevelStrings) {
  // "Else" and "EndIf" are valid boundary names, and words Gmsh looks for when it skips a
  // block: the name may stand only in its top-level string statement.
  ScriptRequest r;
  r.h = "0.1";
  r.faces.push_back({"EndIf", {3, 7}});
  r.names.push_back({"Else", {"0.0, 0.0, 0.0, 1.0, 1.0, 0.0"}, true});
  r.names.push_back({"For_x", {"0.0, 0.0, 0.0, 1.0, 1.0, 0.0"}, false});
  r.refine.push_back({"For_x", 0.01, 0.2});
  std::vector<std::string> L = mesh_script_lines(r);
  std::vector<std::string> holding;
  // The closing quote in the first two patterns keeps the script's own EndIf keywords from
  // matching; only quoted names count.
  for (const auto& line : L)
    for (const char* name : {"EndIf\"", "Else\"", "For_x"})
      if (line.find(name) != std::string::npos) holding.push_back(line);
  EXPECT_EQ(holding, (std::vector<std::string>{"name1 = \"EndIf\";", "name2 = \"Else\";", "name3 = \"For_x\";"}));
  auto has = [&](const std::string& s) { return std::find(L.begin(), L.end(), s) != L.end(); };
  EXPECT_TRUE(has("Physical Curve(Str(name1)) = {n1[]};"));
  // The flag of a name decides what an empty selection does: "Else" (true) stops the script with
  // an error, "For_x" (false) just gets no physical group.
  EXPECT_TRUE(has("If (#n2[] == 0) Error(StrCat(\"boundary '\", name2, \"' selects nothing\")); EndIf"));
  EXPECT_TRUE(has("If (#n3[] > 0) Physical Curve(Str(name3)) = {n3[]}; EndIf"));
  EXPECT_TRUE(has("Field[1] = Distance; Field[1].CurvesList = {n3[]}; Field[1].NumPointsPerCurve = 200;"));
  // A name that is no identifier never becomes script text, whoever filled the request.
  r.names.push_back({"a\"); SystemCall \"x", {}, false});
  EXPECT_THROW(mesh_script_lines(r), std::invalid_argument);
  // An empty name is refused as well.
  r.names.back().name = "";
  EXPECT_THROW(mesh_script_lines(r), std::invalid_argument);
}

TEST(RunOutput, LinesNotesAndErrors) {
  // CR LF counts as one break, and the bytes c2 85 and e2 80 a8 are U+0085 and U+2028 in UTF-8.
  // The literal is cut after \x0b and \x85 because the hex escape would otherwise swallow the
  // following "e" or "f". The final newline adds no empty line.
  EXPECT_EQ(split_lines("a\r\nb\rc\nd\x0b" "e\xc2\x85" "f\xe2\x80\xa8g\n"),
            (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
  EXPECT_TRUE(split_lines("").empty());
  // A note runs from the first marker to the end of its line, trimmed; a second marker on that
  // line is part of its text.
  EXPECT_EQ(note_lines("x KELMORA note:  one \nKELMORA note: two KELMORA note: three\nno note"),
            (std::vector<std::string>{"one", "two KELMORA note: three"}));
  const std::string log =
      "Info    : Running '/home/Errol/Error/gmsh geometry.geo'\n"
      "Warning : /home/Errol/Error/gmsh is slow\n"
      "Error   : bad\n"
      "  Note: Error late\n"
      "Error   : bad\n";
  // The "Error" inside the given path does not count, so the first two lines drop out, and the
  // repeated message is reported once.
  EXPECT_EQ(error_lines(log, {"/home/Errol/Error/gmsh"}),
            (std::vector<std::string>{"Error   : bad", "  Note: Error late"}));
  // Without the path the warning matches, yet the Info line, which holds the same word, is still
  // left out.
  EXPECT_EQ(error_lines(log, {}).front(), "Warning : /home/Errol/Error/gmsh is slow");
  EXPECT_EQ(last_lines("1\n2\n3\n4\n", 2), "3\n4");
  EXPECT_EQ(last_lines("1\n2", 5), "1\n2");
  // A negative status is the number of the signal, negated.
  EXPECT_EQ(silent_end(-9), "gmsh was ended by signal 9");
  EXPECT_EQ(silent_end(1), "gmsh ended with exit status 1 and printed nothing");
}

// A coarse mesh of two faces: face 1 meshed (one triangle, a node of it parametric), face 2
// not (Gmsh failed on it), and a curve's line whose far node is no part of a face.
TEST(CadReport, FacesExtentOfACoarseMesh) {
  const std::string msh =
      "$MeshFormat\n4.1 0 8\n$EndMeshFormat\n$Nodes\n3 4 1 4\n"
      "0 1 0 1\n1\n0 0 0\n"
      "2 1 1 2\n2\n3\n1 0 0.5 0.1 0.2\n0 2 -0.25 0.3 0.4\n"
      "1 7 0 1\n4\n9 9 9\n$EndNodes\n"
      "$Elements\n2 2 1 2\n2 1 2 1\n1 1 2 3\n1 7 1 1\n2 1 4\n$EndElements\n";
  // Face 1 is measured by its nodes, 2 and 3 with node 1, giving x 0..1, y 0..2, z -0.25..0.5; its
  // wider logged box is ignored. Face 2 has no triangles, so its logged box is joined in and
  // lowers z to -2. Node 4 at 9 9 9 belongs only to the curve.
  const std::string log = "KEL face 1 -1 -1 -1 3 3 3\nKEL face 2 0 0 -2 0.5 0.5 0\n";
  const std::optional<Box> box = faces_extent(msh, log);
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (Box{0, 0, -2, 1, 2, 0.5}));
  // No face meshed: nothing known; a file cut short is no mesh.
  EXPECT_EQ(faces_extent("$Nodes\n0 0 0 0\n$EndNodes\n$Elements\n0 0 0 0\n$EndElements\n", log), std::nullopt);
  // Cut inside the first element block's header; the next case ends within the word "$Nodes".
  EXPECT_THROW(faces_extent(msh.substr(0, msh.find("$Elements") + 20), log), std::invalid_argument);
  EXPECT_THROW(faces_extent(msh.substr(0, 40), log), std::invalid_argument);
  const std::string script = cad_extent_script({"a;"}, 0.25);
  EXPECT_NE(script.find("Mesh.MeshSizeMin = 0.25; Mesh.MeshSizeMax = 0.25;"), std::string::npos);
  EXPECT_TRUE(script.ends_with("Mesh 2;\nSave \"faces.msh\";\n"));
}

TEST(CadReport, CountsAndBoxes) {
  // The marker may follow other text on its line, and a fractional count is cut down: 6.9 reads as
  // 6.
  CadReport r = read_cad_report("Info: KEL counts 1 6.9 12\nKEL box 0 0 0 1 2 3\nx KEL box -1 0 0 0 1e-3 2\n");
  EXPECT_TRUE(r.counted);
  EXPECT_EQ(r.volumes, 1);
  EXPECT_EQ(r.surfaces, 6);
  EXPECT_EQ(r.curves, 12);
  ASSERT_EQ(r.boxes.size(), 2u);
  EXPECT_DOUBLE_EQ(r.boxes[1][4], 1e-3);
  EXPECT_FALSE(read_cad_report("nothing").counted);
  EXPECT_THROW(read_cad_report("KEL box 0 0 zero 1 1 1"), std::invalid_argument);
  // The modeller's volumes of the solids add up; a part of faces has none.
  EXPECT_DOUBLE_EQ(read_cad_report("KEL counts 2 12 24\nKEL mass 2\nx KEL mass 0.5\n").volume, 2.5);
  EXPECT_EQ(r.volume, 0.0);
  EXPECT_THROW(read_cad_report("KEL mass none"), std::invalid_argument);
  const std::string probe = cad_probe_script({"a;", "b;"});
  EXPECT_EQ(probe.substr(0, 33), "SetFactory(\"OpenCASCADE\");\na;\nb;\n");
  EXPECT_EQ(probe.substr(probe.size() - 7), "EndFor\n");
}

TEST(Regroup, PiecesAndFreshTags) {
  // Element 1 is a line with physical tag 1 on curve 7; element 2 is a point with physical tag 40,
  // which no name lists.
  const std::string msh =
      "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$PhysicalNames\n1\n1 1 \"boundary\"\n$EndPhysicalNames\n"
      "$Nodes\n2\n1 0 0 0\n2 1 0 0\n$EndNodes\n$Elements\n2\n1 1 2 1 7 1 2\n2 15 2 40 1 1\n$EndElements\n";
  EXPECT_EQ(normalise_line_ends("a\r\nb\rc"), "a\nb\nc");
  EXPECT_FALSE(split_msh("$Elements\n$EndElements\n$PhysicalNames\n$EndPhysicalNames\n"));
  auto pieces = split_msh(msh);
  ASSERT_TRUE(pieces);
  EXPECT_EQ(pieces->head, "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n");
  // The sign of a curve is ignored, so -7 selects curve 7. The fresh tag is 41 because the 40 used
  // by the point element counts too, though it is unnamed.
  Regrouped r = regroup(*pieces, {{"inlet", {-7}}}, 2);
  EXPECT_EQ(r.names, (std::vector<std::string>{"inlet"}));
  EXPECT_NE(r.text.find("$PhysicalNames\n1\n1 41 \"inlet\"\n$EndPhysicalNames\n"), std::string::npos);
  EXPECT_NE(r.text.find("$Elements\n2\n1 1 2 41 7 1 2\n2 15 2 40 1 1\n$EndElements\n"), std::string::npos);
  // Lines lie only on curve 7 here; entity 1 belongs to the point element.
  EXPECT_THROW(regroup(*pieces, {{"x", {3, 1}}}, 2), std::invalid_argument);
}

TEST(Regroup, NamesKeepTheirTagsAmongMany) {
  // "wall" is named on the boundary's dimension (tag 5) and on the domain's (tag 2): a group of
  // that name takes 5; every other group a fresh tag above all, in the groups' order.
  std::string msh =
      "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$PhysicalNames\n2\n2 2 \"wall\"\n1 5 \"wall\"\n$EndPhysicalNames\n"
      "$Nodes\n0\n$EndNodes\n$Elements\n";
  constexpr int kFaces = 3000;
  msh += std::to_string(kFaces) + "\n";
  // Line element f lies on curve f, so each group below owns exactly one element.
  for (int f = 1; f <= kFaces; ++f) msh += std::to_string(f) + " 1 2 1 " + std::to_string(f) + " 1 2\n";
  msh += "$EndElements\n";
  Groups groups;
  for (int f = 1; f < kFaces; ++f) groups.push_back({"g" + std::to_string(f), {f}});
  groups.push_back({"wall", {kFaces}});
  Regrouped r = regroup(*split_msh(msh), groups, 2);
  ASSERT_EQ(r.names.size(), static_cast<size_t>(kFaces));
  // The group added last comes first in the names, ahead of those with fresh tags.
  EXPECT_EQ(r.names.front(), "wall");
  EXPECT_EQ(r.names[1], "g1");
  EXPECT_NE(r.text.find("\n1 5 \"wall\"\n"), std::string::npos);
  EXPECT_NE(r.text.find("\n1 6 \"g1\"\n"), std::string::npos);
  // Fresh tags start at 6, so group gN gets N + 5: 2999 becomes 3004.
  EXPECT_NE(r.text.find("\n1 3004 \"g2999\"\n"), std::string::npos);
  EXPECT_NE(r.text.find("\n3000 1 2 5 3000 1 2\n"), std::string::npos);
  EXPECT_NE(r.text.find("\n2999 1 2 3004 2999 1 2\n"), std::string::npos);
  // The domain's entry of the same name is gone from the table.
  EXPECT_EQ(r.text.find("\"wall\"", r.text.find("\"wall\"") + 1), std::string::npos);
}
