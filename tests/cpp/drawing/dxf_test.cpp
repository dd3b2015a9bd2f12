// The DXF R12 writer and the entity counter.
#include <gtest/gtest.h>

#include <sstream>

#include "dxf_kernel.hpp"

using namespace kx::drawing::dxf;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The lines after "2 ENTITIES" up to the closing "0 ENDSEC".
std::vector<std::string> entities(const std::string& text) {
  std::vector<std::string> l = lines_of(text);
  size_t i = 0;
  while (!(l[i] == "2" && l[i + 1] == "ENTITIES")) i += 2;
  std::vector<std::string> out(l.begin() + static_cast<long>(i) + 2, l.end() - 4);
  return out;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(DxfWriter, EmptySheetHeaderAndTables) {
  const std::string a3 = write(420, 297, {}, {}, {});
  const Lines l = lines_of(a3);
  ASSERT_EQ(l.size(), 188u);
  EXPECT_EQ(a3.back(), '\n');
  // The code page its texts are written in.
  EXPECT_EQ((Lines(l.begin() + 8, l.begin() + 12)), (Lines{"9", "$DWGCODEPAGE", "3", "ANSI_1252"}));
  EXPECT_EQ((Lines{l[0], l[1]}), (Lines{"0", "SECTION"}));
  EXPECT_EQ((Lines(l.end() - 6, l.end())), (Lines{"2", "ENTITIES", "0", "ENDSEC", "0", "EOF"}));
  EXPECT_NE(a3.find("9\n$EXTMAX\n10\n420.0\n20\n297.0\n0\nENDSEC\n"), std::string::npos);
  EXPECT_NE(write(297, 210, {}, {}, {}).find("$EXTMAX\n10\n297.0\n20\n210.0\n"), std::string::npos);
  EXPECT_NE(a3.find("2\nCONTINUOUS\n70\n0\n3\nSolid line\n72\n65\n73\n0\n40\n0\n0\nLTYPE\n"), std::string::npos);
  EXPECT_NE(a3.find("73\n2\n40\n4.5\n49\n3.0\n49\n-1.5\n"), std::string::npos);
  EXPECT_NE(a3.find("73\n4\n40\n16.0\n49\n12.0\n49\n-1.5\n49\n1.0\n49\n-1.5\n0\nENDTAB\n"), std::string::npos);
  EXPECT_NE(a3.find("2\nCENTRE\n70\n0\n62\n1\n6\nCENTER\n"), std::string::npos);
  EXPECT_NE(a3.find("2\nLAYER\n70\n7\n"), std::string::npos);
}

TEST(DxfWriter, LinesSolidsAndMarks) {
  const double P[] = {0, 0, 12.5, -1, 12.5, 3.00015};
  const double mark[] = {5, 5, 5.001, 5};
  const std::string t = write(420, 297, {{P, 3, "hidden"}, {P, 2, "nonsense"}, {mark, 2, "section"}},
                              {{{0, 3, 3}, {0, 1, -1}}}, {});
  const Lines e = entities(t);
  const Lines first = {"0", "LINE", "8", "HIDDEN", "10", "0.0000", "20", "0.0000", "30", "0.0",
                       "11", "12.5000", "21", "-1.0000", "31", "0.0"};
  EXPECT_EQ(Lines(e.begin(), e.begin() + 16), first);
  EXPECT_EQ(e[16 + 13], "3.0002");  // nearest to the number held
  EXPECT_EQ(e[32 + 3], "THIN");     // a style without a layer
  // The arrowhead: its third corner repeated as the fourth.
  const Lines solid = {"0",  "SOLID",  "8",  "THIN",    "10", "0.0000", "20", "0.0000",  "30", "0.0",
                       "11", "3.0000", "21", "1.0000",  "31", "0.0",    "12", "3.0000",  "22", "-1.0000",
                       "32", "0.0",    "13", "3.0000",  "23", "-1.0000", "33", "0.0"};
  EXPECT_EQ(Lines(e.begin() + 48, e.begin() + 76), solid);
  // The cutting line's 0.001 mm mark: a filled square of the section line's width.
  const Lines square = {"0",  "SOLID",  "8",  "SECTION", "10", "4.7505", "20", "4.7500",  "30", "0.0",
                        "11", "5.2505", "21", "4.7500",  "31", "0.0",    "12", "4.7505",  "22", "5.2500",
                        "32", "0.0",    "13", "5.2505",  "23", "5.2500", "33", "0.0"};
  EXPECT_EQ(Lines(e.begin() + 76, e.end()), square);
}

TEST(DxfWriter, Texts) {
  auto one = [](std::u32string s, double angle, std::string align) {
    return entities(write(420, 297, {}, {}, {{s, 50, 60, 3.5, angle, align}}));
  };
  const Lines left = {"0", "TEXT", "8", "THIN", "10", "50.0000", "20", "58.2500", "30", "0.0",
                      "40", "3.500", "1", "%%c10", "50", "0.000"};
  EXPECT_EQ(one(U"\u230010", 0, "left"), left);
  // Turned upright, the baseline lies half the height to the right of the anchor.
  const Lines right = {"0",  "TEXT",  "8", "THIN",  "10", "51.7500", "20", "60.0000", "30", "0.0",
                       "40", "3.500", "1", "%%c10", "50", "90.000",  "72", "2",       "11", "51.7500",
                       "21", "60.0000", "31", "0.0"};
  EXPECT_EQ(one(U"\u230010", 90, "right"), right);
  EXPECT_EQ(one(U"x", 0, "middle")[17], "1");
  EXPECT_EQ(one(U"x", 0, "center").size(), 24u);
  // Characters of the file's code page (ANSI_1252) are its bytes, those it lacks escaped;
  // line breaks become blanks.
  EXPECT_EQ(text_value(U"4\u00D7 \u23008"), "4\xD7 %%c8");
  EXPECT_EQ(text_value(U"30\u00B0 \u20AC\u2013\u0178"), "30\xB0 \x80\x96\x9F");
  EXPECT_EQ(text_value(U"a\r\nb\nc"), "a  b c");
  EXPECT_EQ(text_value(std::u32string(U"n\0t\tesc\x1b d\x7f c\x85\x9f \xa0", 17)), "n t esc  d  c   \xA0");
  EXPECT_EQ(text_value(U"\u00e9\u0394\u2264\U0001F600"), "\xE9\\U+0394\\U+2264\\U+D83D\\U+DE00");
}

TEST(DxfCounter, CountsTheEntitiesSection) {
  const double P[] = {0, 0, 1, 0, 1, 1};
  const std::string t = write(420, 297, {{P, 3, "visible"}}, {{{0, 1, 1}, {0, 0, 1}}, {{0, 1, 1}, {0, 0, 1}}},
                              {{U"\u00D7", 1, 1, 3.5, 0, "left"}});
  using Counts = std::vector<std::pair<std::string, long long>>;
  EXPECT_EQ(count_entities(t), (Counts{{"LINE", 2}, {"SOLID", 2}, {"TEXT", 1}}));
  EXPECT_EQ(count_entities(write(420, 297, {}, {}, {})), Counts{});
  EXPECT_EQ(count_entities("0\nSECTION\n2\nHEADER\n0\nLINE\n0\nENDSEC\n0\nEOF\n"), Counts{});
  // CR and CR LF line ends, blanks around codes, bytes above 127, an unpaired last line.
  EXPECT_EQ(count_entities("  2\r\nENTITIES\r  0 \rLINE\n0\n\xE9X\n0\nLINE\n0\nEOF\n0"),
            (Counts{{"LINE", 2}, {"\xEF\xBF\xBDX", 1}}));
}

// A cut file counted what it had left ({"LINE": 1}), and any text of pairs was counted as
// DXF: both are refused, the line at fault named where there is one.
TEST(DxfCounter, RefusesCutAndForeignFiles) {
  const std::string whole = write(420, 297, {}, {{{0, 1, 1}, {0, 0, 1}}}, {});
  const struct {
    std::string text, message;
  } cases[] = {
      {whole.substr(0, whole.size() / 2), "the file ends before its 0/EOF end mark (cut short)"},
      {"", "the file ends before its 0/EOF end mark (cut short)"},
      {"0\nSECTION\n2\nENTITIES\nLI\nNE\n0\nEOF\n", "line 5: 'LI' is no group code (not a DXF file)"},
      {"{\"analysis\": 1}\nx\n", "line 1: '{\"analysis\": 1}' is no group code (not a DXF file)"},
  };
  for (const auto& c : cases) {
    try {
      count_entities(c.text);
      ADD_FAILURE() << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_FALSE(begins_like_dxf("SECTION\n0\n"));
  EXPECT_TRUE(begins_like_dxf("999\ncomment\n"));
  EXPECT_FALSE(begins_like_dxf(std::string(1 << 16, '\0')));
}

TEST(Dxf, ArcsAndCirclesAreOneEntityEachButPolygonsStayLines) {
  auto ring = [](int n, double step_deg, double r = 5, double cx = 10, double cy = 20) {
    std::vector<double> p;
    for (int i = 0; i <= n; ++i) {
      const double t = i * step_deg * M_PI / 180;
      p.push_back(cx + r * std::cos(t));
      p.push_back(cy + r * std::sin(t));
    }
    return p;
  };
  const std::vector<double> circle = [&] {
    auto p = ring(180, 2);
    p[p.size() - 2] = p[0];
    p.back() = p[1];
    return p;
  }();
  const std::vector<double> quarter = ring(45, 2), hexagon = ring(6, 60), coarse = ring(36, 10);
  auto a = fit_arc(circle.data(), circle.size() / 2);
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(a->closed);
  EXPECT_NEAR(a->cx, 10, 1e-9);
  EXPECT_NEAR(a->r, 5, 1e-9);
  auto q = fit_arc(quarter.data(), quarter.size() / 2);
  ASSERT_TRUE(q.has_value());
  EXPECT_FALSE(q->closed);
  EXPECT_NEAR(q->start, 0, 1e-9);
  EXPECT_NEAR(q->span, 90, 1e-9);
  EXPECT_FALSE(fit_arc(hexagon.data(), hexagon.size() / 2));  // its sides' middles fall inside
  EXPECT_FALSE(fit_arc(coarse.data(), coarse.size() / 2));
  const double straight[] = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0};
  EXPECT_FALSE(fit_arc(straight, 6));
  // Clockwise, the same arc from its other end.
  std::vector<double> back;
  for (size_t i = quarter.size(); i >= 2; i -= 2) back.insert(back.end(), {quarter[i - 2], quarter[i - 1]});
  auto b = fit_arc(back.data(), back.size() / 2);
  ASSERT_TRUE(b.has_value());
  EXPECT_NEAR(b->start, 0, 1e-9);
  EXPECT_NEAR(b->span, 90, 1e-9);
  // In the file: CIRCLE with its radius, ARC with its angles, the hexagon as six LINEs.
  const std::string text = write(420, 297,
                                 {{circle.data(), circle.size() / 2, "visible"},
                                  {quarter.data(), quarter.size() / 2, "hidden"},
                                  {hexagon.data(), hexagon.size() / 2, "thin"}},
                                 {}, {});
  auto counts = count_entities(text);
  EXPECT_EQ(counts, (std::vector<std::pair<std::string, long long>>{{"CIRCLE", 1}, {"ARC", 1}, {"LINE", 6}}));
  const Lines e = entities(text);
  const Lines arc_entity(e.begin() + 12, e.begin() + 12 + 16);
  EXPECT_EQ(arc_entity, (Lines{"0", "ARC", "8", "HIDDEN", "10", "10.0000", "20", "20.0000", "30", "0.0", "40", "5.0000",
                               "50", "0.0000", "51", "90.0000"}));
}
