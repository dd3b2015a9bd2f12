// Right-to-left text in visual order: Arabic and Hebrew beside Latin, CJK and Devanagari.
#include <gtest/gtest.h>

#include "bidi.hpp"

using namespace kx::look;

// "حامل" (bracket) joined: ح initial, ا final, م initial, ل final.
#define HAMIL_JOINED "\uFEA3\uFE8E\uFEE3\uFEDE"
#define HAMIL_SHOWN "\uFEDE\uFEE3\uFE8E\uFEA3"  // the same, drawn from the left

TEST(Bidi, TextsInVisualOrder) {
  struct Row {
    const char* text;
    const char* shown;
  };
  const Row rows[] = {
      // Left-to-right scripts are left alone, byte for byte.
      {"Flange l = 0.02 m", "Flange l = 0.02 m"},
      {"剖视图 A-A", "剖视图 A-A"},
      {"वॉन मीसेस प्रतिबल (Pa)", "वॉन मीसेस प्रतिबल (Pa)"},
      {"", ""},
      // Hebrew is reversed; a Latin run and the number after it keep their own order.
      {"\u05E9\u05DC\u05D5\u05DD", "\u05DD\u05D5\u05DC\u05E9"},
      {"\u05E9\u05DC\u05D5\u05DD abc 12", "abc 12 \u05DD\u05D5\u05DC\u05E9"},
      // Arabic is joined and reversed; the "/" between it and Latin stays between them.
      {"\u062D\u0627\u0645\u0644", HAMIL_SHOWN},
      {"\u062D\u0627\u0645\u0644 / bracket", "bracket / " HAMIL_SHOWN},
      // A Latin line keeps its direction; the Arabic name in it and its number read from
      // the right.
      {"Face \u062D\u0627\u0645\u0644 2", "Face 2 " HAMIL_SHOWN},
      // Brackets in a right-to-left run are mirrored: they still open before the number.
      {"\u062D\u0627\u0645\u0644 (1)", "(1) " HAMIL_SHOWN},
      // Each line is a paragraph of its own.
      {"\u062D\u0627\u0645\u0644 /\nx / y", "/ " HAMIL_SHOWN "\nx / y"},
      // A Chinese name beside a Hebrew one.
      {"\u05D0\u05D1 法兰", "法兰 \u05D1\u05D0"},
  };
  for (const Row& r : rows) EXPECT_EQ(visual(r.text), r.shown) << r.text;
  // Joined in reading order: the forms are those of the logical neighbours.
  EXPECT_EQ(visual("\u062D\u0627\u0645\u0644").size(), std::string(HAMIL_JOINED).size());
}

TEST(Bidi, WhatCountsAsRightToLeft) {
  EXPECT_TRUE(has_rtl("x \u05D0"));
  EXPECT_TRUE(has_rtl("\uFEDE"));
  EXPECT_FALSE(has_rtl("Ĉu ŝi? \u0580 Ω µ ²"));  // Armenian and the signs below U+0590
  EXPECT_FALSE(has_rtl("\xD7"));  // a cut sequence is no letter
  EXPECT_TRUE(rtl_code_point(0x0627) && rtl_code_point(0x10900) && !rtl_code_point(0x0900));
}
