/*
 * Checks how shell output is shortened: long lines are cut first, then the whole text at a total,
 * both counted in characters, with the caller's callbacks wording the notes.
 */
#include "clip.hpp"

#include <gtest/gtest.h>

#include <string>

using kx::shell::clip_output;
using kx::shell::ClipLimits;

namespace {

// Short notes make the dropped counts easy to read in the expected text.
std::string clip(const std::string& text, std::size_t line, std::size_t total) {
  return clip_output(text, ClipLimits{line, total}, [](std::size_t n) { return "<+" + std::to_string(n) + ">"; },
                     [](std::size_t n) { return "[" + std::to_string(n) + " more]\n"; });
}

}  // namespace

TEST(ShellClip, TextWithinTheLimitsIsUnchanged) {
  for (const std::string t : {"", "a\n", "abc", "ab\ncd\n", "\n\n", "héllo\n"}) EXPECT_EQ(clip(t, 5, 100), t);
}

TEST(ShellClip, LongLinesAreCutInCharacters) {
  EXPECT_EQ(clip("abcdefgh\nxy\n", 3, 100), "abc<+5>\nxy\n");
  EXPECT_EQ(clip("abcdefgh", 3, 100), "abc<+5>");
  // Two-byte and three-byte characters count as one each and are never split.
  EXPECT_EQ(clip("ééééé\n", 2, 100), "éé<+3>\n");
  EXPECT_EQ(clip("€€€€", 3, 100), "€€€<+1>");
}

TEST(ShellClip, TheRestPastTheTotalIsCountedInOneNote) {
  // Line breaks count too: "ab\ncd\n" uses all six characters, leaving three.
  EXPECT_EQ(clip("ab\ncd\nef\n", 10, 6), "ab\ncd\n[3 more]\n");
  // Cut in the middle of a line: a line break comes before the note.
  EXPECT_EQ(clip("abcd\nef\n", 10, 2), "ab\n[6 more]\n");
  EXPECT_EQ(clip("ééé\n", 10, 1), "é\n[3 more]\n");
  // Exactly at the limit nothing is dropped, so no note appears.
  EXPECT_EQ(clip("abc", 10, 3), "abc");
}

TEST(ShellClip, AHugeLineStaysSmall) {
  const std::string huge(2000000, 'x');
  std::string text = huge;
  text += '\n';
  text += huge;
  std::string line(2000, 'x');
  line += "<+1998000>";
  // The total applies to the shortened lines, 2010 characters each, not to the four million read;
  // otherwise the second line would be lost.
  EXPECT_EQ(clip(text, 2000, 1000000), line + '\n' + line);
}
