#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iges_check.hpp"

using namespace kx::geometry;

namespace {

// An IGES file in the fixed form: its start section, the global section's text cut into
// lines of 72 columns marked "G", and a directory entry.
std::string file(const std::string& global, const std::string& eol = "\n") {
  auto line = [&](const std::string& data, char section, int n) {
    std::string seq = std::to_string(n);
    return data + std::string(72 - data.size(), ' ') + section + std::string(7 - seq.size(), '0') + seq + eol;
  };
  std::string out = line("a part", 'S', 1);
  for (size_t at = 0, n = 1; at < global.size(); at += 72, ++n) out += line(global.substr(at, 72), 'G', n);
  out += line("     110       1       0       0       0       0       0       000000000", 'D', 1);
  return out + line("S      1G      2D      1P      1", 'T', 1);
}

// A global section whose unit flag and name (parameters 14 and 15) are given.
std::string global(const std::string& flag, const std::string& name) {
  return ",,,9Hpart.iges,4Hmine,2H1A,32,308,15,308,15,4Hpart,1.," + flag + "," + name +
         ",1,0.01,13H980911.141958,0.0001,1000.,3Hmls,4Hfirm,9,0,13H980911.141958;";
}

IgesUnit unit(const std::string& text) { return iges_unit(text).value_or(IgesUnit{-1, std::nullopt}); }

}  // namespace

TEST(IgesCheck, UnitsIgesDefines) {
  struct Case {
    std::string flag, name;
    double metres;
  };
  const std::vector<Case> cases = {
      {"1", "2HIN", 0.0254},  {"2", "2HMM", 1e-3},     {"4", "2HFT", 0.3048},   {"5", "2HMI", 1609.344},
      {"6", "1HM", 1.0},      {"7", "2HKM", 1000.0},   {"8", "3HMIL", 2.54e-5}, {"9", "2HUM", 1e-6},
      {"10", "2HCM", 0.01},   {"11", "3HUIN", 2.54e-8},
      // The flag decides, whatever the name; a real number or blanks around it are read.
      {"2", "2HIN", 1e-3},    {" 10 ", "2HMM", 0.01},  {"2.", "", 1e-3},        {"6.0D0", "", 1.0},
      // Flag 3 leaves the unit to the name, as does a flag left out.
      {"3", "4HINCH", 0.0254}, {"3", "2HIN", 0.0254},  {"3", "2HCM", 0.01},     {"", "2HMM", 1e-3},
      // No flag and no name: IGES's default, inches.
      {"", "", 0.0254},
  };
  for (const Case& c : cases) {
    const IgesUnit u = unit(file(global(c.flag, c.name)));
    EXPECT_EQ(u.fault, std::nullopt) << c.flag << " " << c.name;
    EXPECT_DOUBLE_EQ(u.metres, c.metres) << c.flag << " " << c.name;
  }
  // The record may end before the flag: its default holds.
  EXPECT_DOUBLE_EQ(unit(file(",,,9Hpart.iges,4Hmine,2H1A,32,308,15,308,15,4Hpart,1.;")).metres, 0.0254);
  // Delimiters of the file's own, lines ending in CR LF, strings that hold delimiters and span lines.
  EXPECT_DOUBLE_EQ(unit(file("1H//1H#/" + std::string(60, ' ') + "/80H" + std::string(40, ',') + std::string(40, ';') +
                             "/4Hmine/2H1A/32/308/15/308/15/4Hpart/1./10/2HCM/1#", "\r\n")).metres,
                   0.01);
}

TEST(IgesCheck, UnitsTheReaderWouldMisreadAreRefused) {
  struct Case {
    std::string flag, name;
    IgesFault fault;
  };
  const std::vector<Case> cases = {
      {"12", "2HMM", {IgesFault::unknown_flag, "12"}},   {"0", "2HMM", {IgesFault::unknown_flag, "0"}},
      {"-2", "2HMM", {IgesFault::unknown_flag, "-2"}},   {"2.5", "2HMM", {IgesFault::unknown_flag, "2.5"}},
      {"2HMM", "", {IgesFault::unknown_flag, "MM"}},     {"x", "", {IgesFault::unknown_flag, "x"}},
      // Names the reader does not know it reads in millimetres.
      {"3", "2HXX", {IgesFault::unknown_name, "XX"}},    {"3", "2Hcm", {IgesFault::unknown_name, "cm"}},
      {"3", "3H MM", {IgesFault::unknown_name, " MM"}},  {"3", "", {IgesFault::unknown_name, ""}},
      {"", "4HFEET", {IgesFault::unknown_name, "FEET"}}, {"3", "3H\x01\x02\x03", {IgesFault::unknown_name, "???"}},
  };
  for (const Case& c : cases) EXPECT_EQ(unit(file(global(c.flag, c.name))).fault, c.fault) << c.flag << c.name;
  std::string long_name = "200H";
  long_name.append(200, 'A');
  const IgesUnit bad = unit(file(global("3", long_name)));
  ASSERT_TRUE(bad.fault);
  std::string cut(40, 'A');
  cut += "...";
  EXPECT_EQ(bad.fault->shown, cut);
  // Sections that cannot be read as far as the unit.
  const IgesFault unreadable{IgesFault::unreadable, ""};
  for (const std::string& g : std::vector<std::string>{",,,9Hpart.iges,4Hmine,2H1A,32,308,15,308,15,4Hpart,1.,2,2HMM",  // no record end
                              ",,,90Hpart.iges;", "1H,;,2", "1Hx,1H;,2;"})
    EXPECT_EQ(unit(file(g)).fault, unreadable) << g;
  std::string no_global = file(global("2", "2HMM"));
  no_global.erase(no_global.find('\n') + 1, no_global.find("     110") - no_global.find('\n') - 1);
  EXPECT_EQ(unit(no_global).fault, unreadable);
}

TEST(IgesCheck, FedInPiecesAndSettledAfterTheGlobalSection) {
  const std::string text = file(global("10", "2HCM"));
  for (size_t step : {1, 7, 73, 81, 1000}) {
    IgesCheck check;
    for (size_t at = 0; at < text.size(); at += step) check.feed(std::string_view(text).substr(at, step));
    ASSERT_TRUE(check.unit()) << step;
    EXPECT_DOUBLE_EQ(check.unit()->metres, 0.01) << step;
  }
  IgesCheck check;
  check.feed(text.substr(0, text.find("     110")));
  EXPECT_FALSE(check.settled());
  check.feed("     110");
  EXPECT_FALSE(check.settled());
  check.feed("\n");
  EXPECT_TRUE(check.settled());
  // The last line may end without a newline.
  EXPECT_DOUBLE_EQ(unit(text.substr(0, text.find("     110") - 1)).metres, 0.01);
  // Text that is not IGES in fixed columns is left to the reader.
  std::string flagged(72, ' ');
  flagged += "F0000001\n";  // the compressed or binary form
  for (const std::string& other : std::vector<std::string>{"", "ISO-10303-21;\nHEADER;\n", "a part\n", flagged})
    EXPECT_EQ(iges_unit(other), std::nullopt) << other;
}
