// The command search's kernel: folding, scoring, ranking, shortening and the list's layout.
#include <gtest/gtest.h>

#include "search.hpp"

using namespace kx::palette;

namespace {
Text T(const char* s) { return from_utf8(s); }
std::string S(const Text& t) { return to_utf8(t); }
}  // namespace

TEST(Fold, AccentsCaseEllipsesAndBlanks) {
  EXPECT_EQ(S(fold(T("Géométrie"))), "geometrie");
  EXPECT_EQ(S(fold(T("Save as ..."))), "save as");
  EXPECT_EQ(S(fold(T("Save as \u2026"))), "save as");  // the single ellipsis character
  EXPECT_EQ(S(fold(T("  \u00a0Export\u3000"))), "export");
  EXPECT_EQ(S(fold(T("\uFB01le"))), "file");  // ligature
  EXPECT_EQ(S(fold(T("\uFF33AVE"))), "save");  // full-width letter
  EXPECT_EQ(S(fold(T("...."))), ".");           // left to right, without overlap
  EXPECT_EQ(S(fold(T("ΣΑΣ"))), "σας");          // final sigma
  EXPECT_EQ(S(fold(T("İstanbul"))), "istanbul");
  EXPECT_EQ(S(fold(T("..."))), "");
}

TEST(Text, PythonWhiteSpace) {
  for (char32_t c : {0x9, 0xA, 0x1C, 0x1F, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F,
                     0x3000})
    EXPECT_TRUE(is_space(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : {0x8, 0x21, 0x200B, 0x180E, 0xFEFF}) EXPECT_FALSE(is_space(c)) << std::hex << static_cast<unsigned>(c);
  auto parts = split(T("  save\u3000 as\t"));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(S(parts[1]), "as");
}

struct Case {
  const char* label;
  const char* path;
  const char* query;
  double score;
};

TEST(Score, Table) {
  const Case cases[] = {
      {"Géométrie", "", "geometrie", 9.91},
      {"Generate mesh", "Mesh", "mesh", 6.87},
      {"Generate mesh", "Mesh", "gen", 9.87},
      {"Generate mesh", "Mesh", "gm", 5.87},
      {"Generate mesh", "Mesh", "gnrt", 2.42},
      {"Generate mesh", "Mesh", "gx", 0},
      {"Generate mesh", "Mesh", "GEN", 9.87},
      {"Save", "File", "file", 0},
      {"Save", "File", "file save", 12.46},
      {"Save as ...", "File", "save as", 16.93},
      {"Save as ...", "File", "as save", 16.93},
      {"Save as ...", "File", "save save", 19.93},  // a word typed twice counts twice
      {"Export results to VTK (ParaView) ...", "File", "para", 6.68},
      {"Export results to VTK (ParaView) ...", "File", "ertv", 5.68},
      {"Export results to VTK (ParaView) ...", "File", "view", 4.68},  // inside a word
      {"Solve", "Run", "", 1.0},
      {"Solve", "Run", "   ", 1.0},
      {"Solve", "Run", "...", 1.0},
      {"Mesh-quality", "View", "quality", 4.88},  // a hyphen starts no word
      {"Open recent", "File", "recent", 6.89},
      {"a b c d e f g h i j k l m n o p q r", "", "ar", 0.5 - 0.35},  // at least 0.5
  };
  for (const Case& c : cases) {
    Text words = fold(T(c.label) + U" " + T(c.path));
    EXPECT_NEAR(score(T(c.label), words, T(c.query)), c.score, 1e-9) << c.label << " / " << c.query;
  }
  // Sixteen gaps give 0.6, seventeen 0.5; a long label can bring the total below zero.
  EXPECT_NEAR(score(T("xaaaaaaaaaaaaaaaay"), T("xaaaaaaaaaaaaaaaay"), T("xy")), 0.6 - 0.18, 1e-12);
  EXPECT_NEAR(score(T("xaaaaaaaaaaaaaaaaay"), T("xaaaaaaaaaaaaaaaaay"), T("xy")), 0.5 - 0.19, 1e-12);
  Text longer(60, U'z');
  EXPECT_LE(score(U"q" + longer + U"w", U"", T("qw")), 0.0);
}

TEST(Score, SameOperationsAsTheInterpreter) {
  // 17 - 0.07 is 16.93 only up to rounding: the exact double of the sum counts.
  EXPECT_EQ(score(T("Save as ..."), fold(T("Save as ... File")), T("save as")), 17.0 - 0.01 * 7);
  EXPECT_EQ(score(T("Generate mesh"), fold(T("Generate mesh Mesh")), T("gnrt")), (3 - 0.15 * 3) - 0.01 * 13);
}

TEST(Ranked, OrderTiesAndHelp) {
  auto entry = [](const char* label, const char* path, bool help) {
    return Entry{T(label), fold(T(label) + U" " + T(path)), help};
  };
  std::vector<Entry> e = {entry("Save as ...", "File", false), entry("Save", "File", false),
                          entry("Save", "File", false), entry("Saving files", "Help > Guide", true),
                          entry("Solve", "Run", false)};
  auto r = ranked(e, T("  sav "));
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].second, 1u);  // the shorter label first
  EXPECT_EQ(r[1].second, 2u);  // equal scores keep their order
  EXPECT_EQ(r[2].second, 0u);
  EXPECT_EQ(r[3].second, 3u);
  EXPECT_NEAR(r[3].first, 0.8 * (10 - 0.12) - 0.5, 1e-12);
  // One character: help topics left out. Blank: every command at 1.0 in order.
  EXPECT_EQ(ranked(e, T("s")).size(), 4u);
  auto blank = ranked(e, T("  "));
  ASSERT_EQ(blank.size(), 4u);
  for (size_t i = 0; i < blank.size(); ++i) EXPECT_EQ(blank[i].first, 1.0);
  EXPECT_EQ(blank[3].second, 4u);
  // "..." folds to nothing but has three characters: help topics listed with 0.3.
  auto dots = ranked(e, T("..."));
  ASSERT_EQ(dots.size(), 5u);
  EXPECT_NEAR(dots.back().first, 0.3, 1e-12);
  // A help topic scoring at most 0.625 is listed with a value of 0 or less, after the rest.
  std::vector<Entry> h = {entry("xaaaaaaaaaaaaaaaas", "", true), entry("zz", "", false)};
  auto low = ranked(h, T("xs"));
  ASSERT_EQ(low.size(), 1u);
  EXPECT_LE(low[0].first, 0.0);
}

TEST(List, RowAtFloors) {
  ListSizes s{40, 6, 12, 440, 2, 8};
  EXPECT_FALSE(row_at(5, 0, 30, 9, s));  // the top margin is no row (truncation would give 0)
  EXPECT_FALSE(row_at(0, 3, 30, 9, s));
  EXPECT_EQ(*row_at(6, 0, 30, 9, s), 0);
  EXPECT_EQ(*row_at(45.5, 0, 30, 9, s), 0);
  EXPECT_EQ(*row_at(46, 4, 30, 9, s), 5);
  EXPECT_FALSE(row_at(6 + 9 * 40, 0, 30, 9, s));  // below the last visible row
  EXPECT_FALSE(row_at(6 + 2 * 40, 0, 2, 9, s));   // below the last entry
}

TEST(List, PlaceAndKeepOnScreen) {
  ListSizes s{40, 6, 12, 440, 2, 8};
  Window w = place_list(0, 700, 10, 282, 40, 0, 1280, 1024, s);
  EXPECT_EQ(w.w, 440);
  EXPECT_EQ(w.h, 54);
  EXPECT_EQ(w.x, 700 + 282 - 440);
  EXPECT_EQ(w.y, 52);
  w = place_list(9, 100, 10, 210, 40, 50, 1280, 1024, s);
  EXPECT_EQ(w.x, 58);  // not left of the main window's edge + 8
  EXPECT_EQ(w.h, 9 * 40 + 14);
  w = place_list(9, 1100, 10, 600, 40, 0, 1280, 1024, s);
  EXPECT_EQ(w.x, 1280 - 600);  // shifted left at the screen's right edge
  w = place_list(9, 100, 900, 300, 40, 0, 1280, 1024, s);
  EXPECT_EQ(w.y, 900 - 2 - w.h);  // above the field at the bottom
  // At scale 1.25 the height is rows * px(40) + px(12) + 2.
  ListSizes big{50, 8, 15, 550, 2, 10};
  EXPECT_EQ(place_list(2, 0, 0, 100, 50, 0, 0, 0, big).h, 117);
}

TEST(List, MoveAndWheel) {
  Selection s{0, 0};
  for (int i = 0; i < 9; ++i) s = move(s, 1, 30, 9);
  EXPECT_EQ(s.sel, 9);
  EXPECT_EQ(s.top, 1);
  s = move({25, 17}, 9, 30, 9);
  EXPECT_EQ(s.sel, 29);
  EXPECT_EQ(s.top, 21);
  s = move({0, 0}, -1, 30, 9);
  EXPECT_EQ(s.sel, 0);
  s = move({3, 0}, 1, 0, 9);
  EXPECT_EQ(s.sel, 3);  // no entries: nothing changes
  s = wheel({21, 21}, false, 30, 9);
  EXPECT_EQ(s.top, 21);  // at the end
  s = wheel({5, 5}, false, 30, 9);
  EXPECT_EQ(s.top, 6);
  EXPECT_EQ(s.sel, 6);  // dragged down into view
  s = wheel({14, 6}, true, 30, 9);
  EXPECT_EQ(s.top, 5);
  EXPECT_EQ(s.sel, 13);  // dragged up into view
  s = wheel({2, 0}, false, 5, 9);
  EXPECT_EQ(s.top, 0);  // few entries do not scroll
  EXPECT_EQ(s.sel, 2);
}

TEST(Field, Width) {
  EXPECT_EQ(field_width(150, 30, 22, 210, 340), 210);
  EXPECT_EQ(field_width(250, 30, 22, 210, 340), 302);
  EXPECT_EQ(field_width(320, 30, 22, 210, 340), 340);
  EXPECT_EQ(field_width(230, 30, 22, 210, 340), 282);
}
