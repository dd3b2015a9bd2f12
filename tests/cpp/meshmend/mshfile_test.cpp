// Line and field splitting, reading, repairing and rewriting MSH 2.2 text.
#include <gtest/gtest.h>

#include "meshmend.hpp"

using namespace kx::meshmend;

namespace {

// A Line is a half-open range of offsets without its line break, so s must be the very text that
// was split.
std::vector<std::string> texts(std::string_view s, const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const Line& l : lines) out.emplace_back(s.substr(l.begin, l.end - l.begin));
  return out;
}

// Node numbers have gaps, so they can't serve as indices. Node 14 lies at 0.2 on the edge from 10
// to 11, which folds element 2 (type 9, three tags, six nodes). The Windows line ends and the last
// line, whose first byte is not valid UTF-8, have to survive the rewriting.
const char* kFoldedTri =
    "$MeshFormat\r\n2.2 0 8\r\n$EndMeshFormat\r\n$Nodes\r\n6\r\n"
    "10 0 0 0\r\n11 1 0 0\r\n12 0 1 0\r\n14 0.2 0 0\r\n15 0.5 0.5 0\r\n17 0 0.5 0\r\n"
    "$EndNodes\r\n$Elements\r\n2\r\n1 1 2 0 1 10 11\r\n2 9 3 0 1 0 10 11 12 14 15 17\r\n$EndElements\r\n"
    "\xff trailing bytes kept\n";

}  // namespace

TEST(Split, LinesAsSplitlines) {
  // The literal is cut after some escapes because a hex escape takes in every hex digit that
  // follows: "\x0be" would be one escape, not a break and an "e".
  const std::string s = "a\r\nb\rc\nd\x0b" "e\xc2\x85" "f\xe2\x80\xa8g\xe2\x80\xa9h\x1c" "i\n\nj";
  EXPECT_EQ(texts(s, split_lines(s)), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "", "j"}));
  // A break at the very end opens no further, empty line, while two breaks in a row do enclose
  // one.
  EXPECT_EQ(split_lines("x\n").size(), 1u);
  EXPECT_TRUE(split_lines("").empty());
  // A lone NEL byte is not valid UTF-8, hence no line end.
  EXPECT_EQ(split_lines("a\x85" "b").size(), 1u);
}

TEST(Split, FieldsAsSplit) {
  // A run of separators counts as one, and they include the no-break space (U+00A0) and the
  // ideographic space (U+3000).
  EXPECT_EQ(split_fields("  1\t2 \x1f" "3\xc2\xa0" "4\xe3\x80\x80" "5  "),
            (std::vector<std::string_view>{"1", "2", "3", "4", "5"}));
  EXPECT_TRUE(split_fields(" \t ").empty());
}

TEST(Msh, RepairsAndKeepsEveryOtherByte) {
  NumberReader rd;
  MshMesh m = read_msh(kFoldedTri, false, rd);
  ASSERT_TRUE(m.sections);
  // The two-node element of type 1 forms no group; its line is only carried along.
  ASSERT_EQ(m.groups.size(), 1u);
  EXPECT_EQ(repair(m, 4), 1u);
  // Every node line gets its coordinates written anew, so 0 becomes 0.0 even where nothing moved.
  // Only node 14 changes place, from 0.2 to 0.5, the middle of its edge.
  const std::string out = render(m);
  const std::string expected =
      "$MeshFormat\r\n2.2 0 8\r\n$EndMeshFormat\r\n$Nodes\r\n6\r\n"
      "10 0.0 0.0 0.0\r\n11 1.0 0.0 0.0\r\n12 0.0 1.0 0.0\r\n14 0.5 0.0 0.0\r\n15 0.5 0.5 0.0\r\n17 0.0 0.5 0.0\r\n"
      "$EndNodes\r\n$Elements\r\n2\r\n1 1 2 0 1 10 11\r\n2 9 3 0 1 0 10 11 12 14 15 17\r\n$EndElements\r\n"
      "\xff trailing bytes kept\n";
  EXPECT_EQ(out, expected);
}

TEST(Msh, NoSectionsOrNoRounds) {
  NumberReader rd;
  EXPECT_FALSE(read_msh("$Nodes\n0\n$EndNodes\n", false, rd).sections);
  // A section mark must be the whole line: the blank after $Nodes makes it another word.
  EXPECT_FALSE(read_msh("$Nodes \n$Elements\n", false, rd).sections);
  MshMesh m = read_msh(kFoldedTri, false, rd);
  // Without a round to run nothing is repaired, though the mesh does hold a folded element.
  EXPECT_EQ(repair(m, 0), 0u);
  EXPECT_EQ(repair(m, -3), 0u);
}

TEST(Msh, ThreeDTakesOnlyTet10) {
  NumberReader rd;
  // The same file has a group when read as 2D, but its triangle is passed over in 3D.
  MshMesh m = read_msh(kFoldedTri, true, rd);
  EXPECT_TRUE(m.groups.empty());
}

TEST(Msh, ErrorsNameTheLine) {
  NumberReader rd;
  // Gives the message of the error, or "read" if there was none. An exception of another type is
  // not caught and fails the test.
  auto fault = [&](const std::string& text) {
    try {
      read_msh(text, false, rd);
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("read");
  };
  EXPECT_EQ(fault("$Nodes\nx\n$Elements\n0\n"), "line 2: invalid literal for int() with base 10: 'x'");
  EXPECT_EQ(fault("$Nodes\n1\n1 0 0\n$Elements\n0\n"), "line 3: a node line needs a number and three coordinates");
  // The sections may come in either order.
  EXPECT_EQ(fault("$Elements\n0\n$Nodes\n2\n1 0 0 0\n"), "line 4: the file counts 2 nodes but ends after 1 more lines");
  // The count is held against all lines left in the file, here "$Elements" and "0", so an absurd
  // number ends in this message.
  EXPECT_EQ(fault("$Nodes\n1000000000000\n$Elements\n0\n"),
            "line 2: the file counts 1000000000000 nodes but ends after 2 more lines");
  EXPECT_EQ(fault("$Nodes\n-1\n$Elements\n0\n"), "line 2: negative number of nodes");
  EXPECT_EQ(fault("$Nodes\n1\n1 0 nan 0\n$Elements\n0\n"), "line 3: the coordinate 'nan' is not a finite number");
  EXPECT_EQ(fault("$Nodes\n1\n1 0 0 0\n$EndNodes\n$Elements\n1\n1 9 2 0 0 1 1 1 1 1 7\n"),
            "line 7: an element refers to node 7, which the node section lacks");
  // 4294967305 is 2^32 + 9: cut to 32 bits it would pass for type 9, the six-node triangle.
  EXPECT_EQ(fault("$Nodes\n1\n1 0 0 0\n$EndNodes\n$Elements\n1\n1 4294967305 2 0 0 1 1 1 1 1 1\n"),
            "line 7: the element type 4294967305 is beyond 32 bits");
  // cut short: the last line may read, but the section's end line is missing
  EXPECT_EQ(fault("$Nodes\n1\n1 0 0 0\n$Elements\n0\n"), "line 4: expected $EndNodes after 1 nodes");
  // Nothing follows the element, so the error names the last line there is.
  EXPECT_EQ(fault("$Nodes\n1\n1 0 0 0\n$EndNodes\n$Elements\n1\n1 9 2 0 0 1 1 1 1 1 1\n"),
            "line 7: expected $EndElements after 1 elements");
  try {
    rd.to_int("abc");
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid literal for int() with base 10: 'abc'");
  }
}

TEST(Msh, SparseAndRepeatedNodeNumbers) {
  // Numbers far apart (a hash map) and close together (a table); a repeated number maps to
  // its last line.
  for (const char* ids : {"-9000000000000000000 5 9000000000000000000 7 8 9", "-3 5 6 7 8 9"}) {
    // The first list spans more than a signed 64-bit integer can hold, so the distance between its
    // ends must not be computed as one.
    std::vector<std::string> n;
    for (auto f : split_fields(ids)) n.emplace_back(f);
    const std::string text = "$Nodes\n7\n" + n[0] + " 0 0 0\n" + n[1] + " 1 0 0\n" + n[2] + " 0 1 0\n" + n[3] +
                             " 0.2 0 0\n" + n[4] + " 0.5 0.5 0\n" + n[5] + " 0 0.5 0\n" + n[0] +
                             " 0 0 0\n$EndNodes\n$Elements\n1\n1 9 0 " + ids + "\n$EndElements\n";
    NumberReader rd;
    MshMesh m = read_msh(text, false, rd);
    ASSERT_EQ(m.groups.size(), 1u);
    // Rows hold positions in the node section, not node numbers. n[0] stands on the first and the
    // seventh node line, and the later one wins, hence 6 rather than 0.
    EXPECT_EQ(m.groups[0].rows, (std::vector<std::int64_t>{6, 1, 2, 3, 4, 5}));
    EXPECT_EQ(repair(m, 4), 1u);
    EXPECT_NE(render(m).find(n[3] + " 0.5 0.0 0.0\n"), std::string::npos);
    EXPECT_THROW(read_msh(text.substr(0, text.find("$Elements")) + "$Elements\n1\n1 9 0 " + n[0] + " 4 4 4 4 4\n", false, rd),
                 std::invalid_argument);
  }
}
