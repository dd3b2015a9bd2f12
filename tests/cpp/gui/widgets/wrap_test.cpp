// Line breaking for Chinese and Japanese: closing and opening marks, ASCII runs, spaces.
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
  };
  for (const Row& r : rows) EXPECT_EQ(wrap_cjk(r.text, r.width, chars), r.lines) << r.text;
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
