// Line breaking for Chinese and Japanese: closing and opening marks, ASCII runs, spaces; a
// number kept with its unit.
#include <gtest/gtest.h>

#include "wrap.hpp"

using namespace kx::look;

namespace {
// Every character (code point) 10 pixels wide.
long long chars(const std::string& s) {
  long long n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return 10 * n;
}
}  // namespace

TEST(WrapCjk, CasesOfTheLineEnd) {
  struct Row {
    const char* text;
    long long width;
    const char* lines;
  };
  const Row rows[] = {
      // "。" never starts a line: the character before it goes down with it.
      {"あいうえおかきくけ。こさし", 90, "あいうえおかきく\nけ。こさし"},
      {"あいう、えお", 30, "あい\nう、え\nお"},
      // "（" never ends a line.
      {"あいうえ（かき）", 50, "あいうえ\n（かき）"},
      // An ASCII run stays whole; the spaces beside it are places to break.
      {"面を 3D で見る", 60, "面を 3D\nで見る"},
      {"選ぶと Ctrl+Z で 1 ステップ戻す", 90, "選ぶと\nCtrl+Z で\n1 ステップ戻す"},
      // Small kana and the long vowel mark stay with what they follow.
      {"アイウエオッ", 50, "アイウエ\nオッ"},
      {"データー", 30, "デー\nター"},
      // The text's own line breaks are kept; a short text is left alone.
      {"あい\nうえ", 100, "あい\nうえ"},
      {"短い", 100, "短い"},
      {"", 100, ""},
      // A number keeps its unit, whatever the unit is written with.
      {"長さ 100 mm の穴", 60, "長さ\n100 mm\nの穴"},
      {"誤差は約 0.1 % です", 70, "誤差は約\n0.1 % で\nす"},
      {"温度 20 °C で", 50, "温度\n20 °C\nで"},
      {"面積 12 mm² と 3D", 60, "面積\n12 mm²\nと 3D"},
      // A number before a Chinese or Japanese word is no unit: the space may break.
      {"あい 1 ステップ", 40, "あい 1\nステップ"},
      // A unit wider than the line has a line of its own.
      {"ISO12345678 あ", 40, "ISO12345678\nあ"},
      // Curly quotation marks: the closing ones never start a line, the opening ones never
      // end one.
      {"勾选“用平面剖切模型”，平面", 100, "勾选“用平面剖切模\n型”，平面"},
      {"あいう‘えお’かき", 60, "あいう‘え\nお’かき"},
      {"あいうえ“かき”", 50, "あいうえ\n“かき”"},
      {"あいうえ［か］", 50, "あいうえ\n［か］"},
  };
  for (const Row& r : rows) EXPECT_EQ(wrap_cjk(r.text, r.width, chars), r.lines) << r.text;
}

TEST(BindUnits, ANumberKeepsItsUnit) {
  struct Row {
    const char* text;
    const char* bound;
  };
  const Row rows[] = {
      {"depth 0.02 m.", "depth 0.02\u00a0m."},
      {"traction tx = 100 MPa (1e8 Pa).", "traction tx = 100\u00a0MPa (1e8\u00a0Pa)."},
      {"speed 1 m/s, 25 W/(m²·K) and 20 °C", "speed 1\u00a0m/s, 25\u00a0W/(m²·K) and 20\u00a0°C"},
      {"Tiefe 0,8 mm über 2.4 %", "Tiefe 0,8\u00a0mm über 2.4\u00a0%"},
      {"20 L in front, 40 L behind", "20\u00a0L in front, 40\u00a0L behind"},
      {"गहराई 0.02 m रखें, 0.03 m।", "गहराई 0.02\u00a0m रखें, 0.03\u00a0m।"},
      {"半径 0.01 m、0.1 m。次", "半径 0.01\u00a0m、0.1\u00a0m。次"},
      {"“0.5 m”", "“0.5\u00a0m”"},
      // Numbers before words, or inside names, are left as they are.
      {"add 3 holes at (0, 0) m", "add 3 holes at (0, 0) m"},
      {"Step 1 of 7", "Step 1 of 7"},
      {"M10 m x2 m", "M10 m x2 m"},
      {"1 mmm 2 ms", "1 mmm 2\u00a0ms"},
      {"", ""},
      {"5 ", "5 "},
  };
  for (const Row& r : rows) EXPECT_EQ(bind_units(r.text), r.bound) << r.text;
  // Neither breaker parts them any more.
  EXPECT_EQ(fit_lines(bind_units("a depth of 0.02 m."), 100, 3, false, chars), "a depth of\n0.02\u00a0m.");
  EXPECT_EQ(wrap_cjk(bind_units("深さ 0.02 m。"), 60, chars), "深さ\n0.02\u00a0m。");
}

TEST(FitLines, WrapsThenEndsInDots) {
  struct Row {
    const char* text;
    long long width;
    int lines;
    bool cjk;
    const char* shown;
  };
  const Row rows[] = {
      {"Stress (MPa)", 200, 2, false, "Stress (MPa)"},                       // fits: as it is
      {"Von Mises stress (MPa)", 120, 2, false, "Von Mises\nstress (MPa)"},  // broken at a space
      // Never cut at both ends or mid-word without a sign: the last line ends in "...".
      {"Von Mises stress (MPa), deformation x 123", 120, 2, false, "Von Mises\nstress (M..."},
      {"Geschwindigkeitsrelaxation", 100, 2, false, "Geschwi..."},         // one word wider than the line
      {"Von-Mises-Spannung (MPa)", 120, 3, false, "Von-Mises-\nSpannung\n(MPa)"},  // after a hyphen
      {"Verformung Geschwindigkeitsrelaxation", 120, 2, false, "Verformung\nGeschwind..."},
      {"応力（MPa）、変形 x 123", 60, 2, true, "応力\n（MP..."},
      {"応力", 60, 1, true, "応力"},
  };
  for (const Row& r : rows) EXPECT_EQ(fit_lines(r.text, r.width, r.lines, r.cjk, chars), r.shown) << r.text;
  // Every line of the result is within the width.
  const std::string s = fit_lines("a bb ccc dddd eeeee ffffff ggggggg", 60, 3, false, chars);
  size_t start = 0;
  for (size_t end; (end = s.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(chars(s.substr(start, end - start)), 60) << s;
  EXPECT_LE(chars(s.substr(start)), 60) << s;
}

TEST(Elide, HeadsOfWholeCharactersFoundByBisection) {
  int calls = 0;
  auto width = [&](const std::string& t) {
    ++calls;
    return chars(t);
  };
  struct Row {
    const char* text;
    long long room;
    const char* shown;
  };
  const Row rows[] = {
      {"Save", 40, "Save"},  {"Save", 0, "Save"},  {"Save", -5, "Save"},  // fits, or no room given
      {"Save as copy", 100, "Save as..."},
      {"Save as copy", 80, "Save..."},              // the blank before "..." goes
      {"Save\u00a0\u3000as", 70, "Save..."},        // and so does any other white space
      {"Save as copy", 20, "..."},
      {"\u5fdc\u529b\u89e3\u6790", 30, "..."},      // never half a character
      {"\u5fdc\u529b\u89e3\u6790\u7d50\u679c", 50, "\u5fdc\u529b..."},
  };
  for (const Row& r : rows) EXPECT_EQ(elide(r.text, r.room, width), r.shown) << r.text << " in " << r.room;
  calls = 0;
  elide(std::string(1000, 'a'), 500, width);
  EXPECT_LE(calls, 12);
}
