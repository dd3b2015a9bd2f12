/*
 * Compares the Gmsh script text, names and messages built by the geometry code with exact expected
 * strings; Gmsh itself is not run here. Caller text goes through say, which files it in a Labels
 * list and returns a numbered mark, and readable later swaps those marks in Gmsh's messages back
 * for the words. Names take another path: name_problem judges them, boundary_name repairs them and
 * unique_name adds a number on a clash. The remaining tests cover number formatting, new entities,
 * mesh options and the line layout of loops. A Labels list is state shared between calls, so the
 * order of the say calls fixes the numbers expected.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "geo_text.hpp"

using namespace kx::geometry;

TEST(CallerText, MessagesNameItByNumberOnly) {
  // Starts empty and grows with each new caller text, so moving a say call below changes the marks
  // expected after it.
  Labels labels;
  // The system's own words stay words; every other text becomes the mark of its number.
  EXPECT_EQ(say(labels, "fillet").text(), "fillet");
  // This text holds a quote, a block end and a comment opener, which would change the script if
  // written raw. It gets number 1 because "fillet" above took none.
  EXPECT_EQ(say(labels, "fillet 'a EndIf SystemCall \"x\" // If'").text(), "<label 1>");
  EXPECT_EQ(say(labels, "Bracket.STEP").text(), "<label 2>");
  // Text already on the list gets its old mark again, which is why the size below is 2 after three
  // marked calls.
  EXPECT_EQ(say(labels, "fillet 'a EndIf SystemCall \"x\" // If'").text(), "<label 1>");
  EXPECT_EQ(labels.size(), 2u);
  // The shell label is the third distinct text, so the message inside the entry must carry mark 3
  // in both places.
  const std::string entry =
      shell_entry("s2", "s1", {{0, 0, 0, 1, 1, 1}}, -0.1, say(labels, "shell 'If (1) EndIf'"));
  EXPECT_NE(entry.find("Error(\"<label 3>: face 1 was not found where it was picked; edit the <label 3> and pick"),
            std::string::npos);
  // EndIf is also a script keyword, so the search includes the label's closing quote to match only
  // the caller's text.
  EXPECT_EQ(entry.find("EndIf'"), std::string::npos);
}

TEST(CallerText, ReadableGivesTheNamesBack) {
  // The second label looks like a mark itself and the third holds a percent sign: replacement must
  // run once over the message and treat labels as plain text.
  const Labels labels = {"fillet 'F1'", "<label 1>", "50% off"};
  EXPECT_EQ(readable("Error   : <label 1>: edge 1 was not found; edit the <label 1>", labels),
            "Error   : fillet 'F1': edge 1 was not found; edit the fillet 'F1'");
  // Put-back text is not read again; unknown numbers and broken marks stay as they are.
  EXPECT_EQ(readable("<label 2> <label 3> <label 4> <label 0> <label > <label 1", labels),
            "<label 1> 50% off <label 4> <label 0> <label > <label 1");
  // The number is too large for a 64-bit integer; it must neither throw nor wrap round to a valid
  // label.
  EXPECT_EQ(readable("<label 99999999999999999999999>", labels), "<label 99999999999999999999999>");
  EXPECT_EQ(readable("", labels), "");
}

TEST(CallerText, BoundaryNameStatement) {
  // A keyword is harmless as a name here because it stands inside a quoted string. The number ties
  // name4 to the list n4 checked next.
  EXPECT_EQ(boundary_name_line(4, "EndIf"), "name4 = \"EndIf\";");
  EXPECT_EQ(boundary_list(4), "n4");
  EXPECT_EQ(boundary_name_line(2, "caf\xc3\xa9"), "name2 = \"caf\xc3\xa9\";");
  // Unfit names are refused with an exception, not repaired as boundary_name would do. "domain" is
  // well formed but reserved.
  for (const char* bad : {"", "___", "a b", "a\"b", "a\\b", "a//b", "domain"})
    EXPECT_THROW(boundary_name_line(1, bad), std::invalid_argument) << bad;
}

TEST(Numbers, ShortestRoundTripAndTolerance) {
  // Whole values keep a ".0" and negative zero its sign. The exponent form starts at 1e16, while
  // 1e15 is still written out in full.
  EXPECT_EQ(nums({2, 0.5, 0, -0.0, 1e-5, 1e16, 1e15}), "2.0, 0.5, 0.0, -0.0, 1e-05, 1e+16, 1000000000000000.0");
  EXPECT_EQ(nums({}), "");
  EXPECT_EQ(tolerance_line(1e-6), "Geometry.Tolerance = 1e-06;");
  EXPECT_EQ(tolerance_line(0.001), "Geometry.Tolerance = 0.001;");
}

TEST(NewEntity, EveryHashBecomesTheTag) {
  // The first argument picks the tag source: false gives newv, for volumes, and true gives news,
  // for surfaces.
  EXPECT_EQ(new_entity_entry(false, "s1", primitive("Box", {0, 0, 0, 1, 2, 3})),
            "t = newv; Box(t) = {0.0, 0.0, 0.0, 1.0, 2.0, 3.0}; s1[] = {t};");
  EXPECT_EQ(new_entity_entry(true, "s4", "A# B#"), "t = news; A(t) B(t); s4[] = {t};");
}

TEST(Names, OnlyWhatGmshTakesAndNoSystemSet) {
  // The Hindi and Kannada words contain combining vowel signs, so a test for letters alone would
  // refuse them. "Domain" passes because the reserved words are compared with case.
  for (const char* ok : {"inlet_2", "123", "Domain", "café", "入口", "इनलेट", "ಒಳಹರಿವು", "_x_"})
    EXPECT_EQ(name_problem(ok), NameProblem::none) << ok;
  // Punctuation, blanks, a lone surrogate (as "surrogatepass" writes it), bytes that are no
  // UTF-8, an ideographic full stop and space: nothing Gmsh's script string should carry.
  for (const char* bad : {"a-b", "a b", "\"x", "", "__", "a\xED\xA0\x80", "a\xFF", "入口\xE3\x80\x82", "a\xE3\x80\x80" "b"})
    EXPECT_EQ(name_problem(bad), NameProblem::not_a_name) << bad;
  EXPECT_EQ(name_problem("domain"), NameProblem::reserved);
  EXPECT_EQ(name_problem("boundary"), NameProblem::reserved);
  EXPECT_NE(name_message(NameProblem::reserved, "boundary").find("'boundary'"), std::string::npos);
  // The sets named after Gmsh's numbers: a boundary name of that form would take their place.
  for (const char* taken : {"face_1", "edge_12", "point_2"}) EXPECT_EQ(name_problem(taken), NameProblem::reserved);
  // Only the exact form counts as taken: lower-case kind, underscore, plain number. "point_02" is
  // free because the number 2 is never written with a leading zero.
  for (const char* free : {"face", "face_", "point_02", "point_2a", "Point_2", "edge_1_2", "corner_2"})
    EXPECT_EQ(name_problem(free), NameProblem::none) << free;
  EXPECT_NE(name_message(NameProblem::reserved, "point_2").find("(Gmsh's point number 2)"), std::string::npos);
  // Gmsh cuts physical names at 128 bytes: 42 three-byte letters pass, 43 do not.
  std::string cjk;
  // The limit counts bytes, not characters: 42 letters make 126 bytes, and one more makes 129,
  // past 128.
  for (int i = 0; i < 42; ++i) cjk += "口";
  EXPECT_EQ(name_problem(cjk), NameProblem::none);
  EXPECT_EQ(name_problem(cjk + "口"), NameProblem::too_long);
}

TEST(Names, TheRuleKeepsEveryScript) {
  // Runs of unfit characters become one underscore, ends are trimmed, and an empty result becomes
  // "shape": in " Inlet Face #2 " the blank and # before the 2 give a single underscore. Lowering
  // depends on position and can lengthen text: the last sigma of "ΣΑΣ" takes its word-end form,
  // and the two bytes C4 B0 become three. Literals are split before A and b because these are hex
  // digits that the escape would swallow.
  const std::pair<const char*, const char*> cases[] = {
      {" Inlet Face #2 ", "inlet_face_2"}, {"A--B", "a_b"}, {"__x__", "x"}, {"###", "shape"}, {"", "shape"},
      {"Düse", "düse"}, {"Température", "température"}, {"入口", "入口"}, {"出口", "出口"},
      {"इनलेट", "इनलेट"}, {"ಒಳಹರಿವು", "ಒಳಹರಿವು"}, {"ΕΙΣΟΔΟΣ Α", "εισοδος_α"}, {"ΣΑΣ", "σας"}, {"ВХОД 1", "вход_1"},
      {"入口\xE3\x80\x80" "A", "入口_a"},  // an ideographic space is a blank
      {"a\xED\xA0\x80" "b", "a_b"}, {"\xC4\xB0", "i\xCC\x87"}, {"a\xFF\xFE" "b", "a_b"}};
  for (auto [typed, made] : cases) EXPECT_EQ(boundary_name(typed), made) << typed;
  // The rule of older files: letters outside ASCII were lost, and "入口" and "出口" were one.
  EXPECT_EQ(ascii_boundary_name("Düse"), "d_se");
  // Nothing of either word survives in ASCII, so the fallback name is left.
  EXPECT_EQ(ascii_boundary_name("入口"), "shape");
  EXPECT_EQ(ascii_boundary_name(" Inlet Face #2 "), "inlet_face_2");
  // Cut at a character's end: 41 three-byte letters (123 bytes) leave 40 (120 bytes).
  std::string long_name;
  for (int i = 0; i < 41; ++i) long_name += "口";
  EXPECT_EQ(boundary_name(long_name).size(), 120u);
  // The cut at 120 bytes leaves room for a number: with "_99" the name has 123 bytes, still under
  // 128.
  EXPECT_EQ(name_problem(boundary_name(long_name) + "_99"), NameProblem::none);
}

TEST(Names, UniqueNamesTakeTheFirstFreeNumber) {
  const std::set<std::string> taken = {"inlet", "inlet_2", "outlet"};
  auto is_taken = [&](const std::string& n) { return taken.count(n) > 0; };
  EXPECT_EQ(unique_name("wall", is_taken), "wall");
  // Numbering starts at 2, and "inlet_2" is taken, so the next free one is 3.
  EXPECT_EQ(unique_name("inlet", is_taken), "inlet_3");
  EXPECT_EQ(unique_name("outlet", is_taken), "outlet_2");
}

namespace {
// One row of the table: the first five fields are the arguments of mesh_options, the rest its
// expected result.
struct Case {
  int dim;
  bool swept;
  const char* element;
  const char* method;
  const char* algorithm;
  std::vector<std::string> statements;
  bool doubled, mapped, recombine;
  // Non-zero only in the mapped quad9 and hex8 rows, with the values 1 and 2 that the free quad4
  // and hex8 rows write as Mesh.SubdivisionAlgorithm.
  int fallback;
};
const std::string kSecond = "Mesh.ElementOrder = 2; Mesh.SecondOrderIncomplete = 0;";
const std::string kQuads = "Mesh.RecombineAll = 1; Mesh.Algorithm = 6; Mesh.RecombinationAlgorithm = 1;";
}  // namespace

TEST(MeshOptions, EveryOutcome) {
  const std::vector<Case> cases = {
      {2, false, "tri3", "free", "auto", {}, false, false, false, 0},
      {2, false, "tri3", "free", "delaunay", {"Mesh.Algorithm = 5;"}, false, false, false, 0},
      {2, false, "tri6", "free", "frontal_quads", {"Mesh.Algorithm = 6;", kSecond}, false, false, false, 0},
      {2, false, "quad4", "free", "auto",
       {"Mesh.RecombineAll = 1; Mesh.Algorithm = 6; Mesh.RecombinationAlgorithm = 1; Mesh.SubdivisionAlgorithm = 1;"},
       true, false, false, 0},
      {2, false, "quad4", "free", "meshadapt",
       {"Mesh.RecombineAll = 1; Mesh.Algorithm = 1; Mesh.RecombinationAlgorithm = 1; Mesh.SubdivisionAlgorithm = 1;"},
       true, false, false, 0},
      {2, false, "quad_dominant", "free", "packing", {kQuads}, false, false, false, 0},
      {2, false, "tri6", "mapped", "auto", {kSecond}, false, true, false, 0},
      {2, false, "quad9", "mapped", "delaunay", {kQuads, kSecond}, false, true, true, 1},
      {3, false, "tet4", "free", "hxt", {"Mesh.Algorithm3D = 10;"}, false, false, false, 0},
      {3, false, "tet10", "free", "auto", {kSecond}, false, false, false, 0},
      {3, false, "hex8", "free", "frontal", {"Mesh.SubdivisionAlgorithm = 2;", "Mesh.Algorithm3D = 1;"}, true, false,
       false, 0},
      {3, false, "hex8", "mapped", "auto", {}, false, true, true, 2},
      {3, true, "hex8", "swept", "auto",
       {"Mesh.RecombineAll = 1; Mesh.Algorithm = 6; Mesh.RecombinationAlgorithm = 2;"}, false, false, false, 0},
      {3, true, "prism6", "swept", "auto", {"Mesh.Algorithm = 6;"}, false, false, false, 0},
      {3, true, "prism6", "swept", "hxt", {"Mesh.Algorithm = 10;"}, false, false, false, 0},
  };
  for (const auto& c : cases) {
    // The rows share the same checks, so the trace is what tells which one failed.
    SCOPED_TRACE(std::string(c.element) + " " + c.method + " " + c.algorithm);
    MeshOptions o = mesh_options(c.dim, c.swept, c.element, c.method, c.algorithm);
    // Order and grouping count: several settings in one string are one element, and the
    // second-order string comes last.
    EXPECT_EQ(o.statements, c.statements);
    EXPECT_EQ(o.doubled, c.doubled);
    EXPECT_EQ(o.mapped, c.mapped);
    EXPECT_EQ(o.recombine, c.recombine);
    EXPECT_EQ(o.subdivide_fallback, c.fallback);
  }
}

TEST(MeshOptions, Refusals) {
  // Returns the refusal's text, or "accepted" if nothing is thrown, which matches no expected
  // message. Another exception type escapes and fails the test.
  auto message = [](int dim, bool swept, const char* e, const char* m, const char* alg) {
    try {
      mesh_options(dim, swept, e, m, alg);
    } catch (const std::invalid_argument& err) {
      return std::string(err.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(message(2, false, "tri3", "free", "frontal"),
            "algorithm must be one of ['auto', 'delaunay', 'frontal_delaunay', 'frontal_quads', 'meshadapt', "
            "'packing'] in 2D");
  // Both the algorithm and the method "Free" are wrong here; the algorithm's message must win, so
  // it is checked first.
  EXPECT_EQ(message(3, false, "tet4", "Free", "frontal_delaunay"),
            "algorithm must be one of ['auto', 'delaunay', 'frontal', 'hxt'] in 3D");
  EXPECT_EQ(message(3, false, "tet4", "Free", "auto"), "method must be one of ('free', 'mapped', 'swept')");
  // Swept needs both dimension 3 and the swept flag; this call lacks the first and the next one
  // the second.
  EXPECT_EQ(message(2, true, "quad4", "swept", "auto"),
            "the swept method needs a 3D extrusion made with extrude(..., layers=n)");
  EXPECT_EQ(message(3, false, "hex8", "swept", "auto"),
            "the swept method needs a 3D extrusion made with extrude(..., layers=n)");
  EXPECT_EQ(message(3, true, "tet4", "swept", "auto"), "swept meshes are made of hexahedra (hex8) or prisms (prism6)");
  EXPECT_EQ(message(3, false, "tet10", "mapped", "auto"),
            "mapped meshing in 3D makes hexahedra: choose hex8 (or the free method for tetrahedra)");
  EXPECT_EQ(message(2, false, "quad_dominant", "mapped", "auto"),
            "quad_dominant is not available with the mapped method");
  EXPECT_EQ(message(3, false, "prism6", "free", "auto"), "prism6 needs the swept method");
}

// Gmsh 4.8.4 runs a loop written on one line once only: every loop a script form writes
// has its head, each statement and EndFor on lines of their own, inner loops included.
TEST(Loops, EveryStatementOnALineOfItsOwn) {
  EXPECT_EQ(loop_over("i", "s1", {"ex[] = Extrude {0, 0, 1} { Surface{s1[i]}; };", "v[] += ex[1];"}),
            "For i In {0:#s1[]-1}\n  ex[] = Extrude {0, 0, 1} { Surface{s1[i]}; };\n  v[] += ex[1];\nEndFor");
  // The inner loop arrives as one statement with line breaks in it, so each of its lines must be
  // indented, not just the first.
  EXPECT_EQ(loop("i", "0:2", {"a = 1;", loop_over("j", "b", {"c += j;"})}),
            "For i In {0:2}\n  a = 1;\n  For j In {0:#b[]-1}\n    c += j;\n  EndFor\nEndFor");
  Labels labels;
  const std::vector<std::string> forms = {
      extrude_entry("s2", "s1", {0, 0, 1}, 3), revolve_entry("s2", "s1", {0, 0, 0}, {0, 1, 0}, 1.0),
      sweep_entry("s2", "s1", "w", say(labels, "sweep")), chamfer_text("s2", "s1", {Box{0, 0, 0, 1, 1, 1}}, 0.1, say(labels, "chamfer")),
      edges_found("s2", "s1", {Box{0, 0, 0, 1, 1, 1}}, {EdgeTraits{EdgeTraits::closed, {0, 0, 1}, {{0, 0, -1}}}},
                  1e-6, say(labels, "fillet"))};
  for (const std::string& form : forms) {
    size_t at = 0;
    while (at < form.size()) {
      size_t end = form.find('\n', at);
      // The last line has no line break; taking the text's end here makes the step below move past
      // it and stop the loop.
      if (end == std::string::npos) end = form.size();
      const std::string line = form.substr(at, end - at);
      // "EndFor" followed by a blank also contains "For ", hence the second condition.
      const bool head = line.find("For ") != std::string::npos && line.find("EndFor") == std::string::npos;
      // EndFor must be the first thing on its line after the indent: "a = 1; EndFor" would fail.
      EXPECT_FALSE(line.find("EndFor") != std::string::npos && line.find_first_not_of(' ') != line.find("EndFor"))
          << line;
      EXPECT_FALSE(head && line.find(';') != std::string::npos) << line;
      at = end + 1;
    }
  }
}
