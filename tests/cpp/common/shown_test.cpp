// What the window shows of a text from the data: cut by characters and lines.
#include <gtest/gtest.h>

#include "../../../src/common/gui/kx_shown.hpp"

using kx::gui::shown;
using kx::gui::shown_cut;

TEST(Shown, CutByCharactersAndLines) {
  const struct {
    const char* text;
    size_t chars, lines;
    const char* expected;
  } cases[] = {
      {"plate", 5, 3, "plate"},                  // exactly the room: whole
      {"plate", 4, 3, "plat..."},
      {"two words", 4, 3, "two..."},             // the blank before the cut goes
      {"a\nb\nc", 10, 3, "a\nb\nc"},             // three lines in three
      {"a\nb\nc\nd", 10, 3, "a\nb\nc..."},
      {"a\n\n\n\nb", 10, 2, "a..."},             // empty lines count, and the breaks before the cut go
      {"\xC3\xA9t\xC3\xA9s", 2, 3, "\xC3\xA9t..."},  // whole characters: "étés" to "ét..."
      {"\xE5\xBA\x94\xE5\x8A\x9B", 1, 3, "\xE5\xBA\x94..."},
      {"", 0, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.text, c.chars, c.lines), c.expected) << c.text;
}

TEST(Shown, LongTextsAreCutAtTheDefaults) {
  const std::string name(20'000'000, 'x');
  EXPECT_EQ(shown_cut(name), kx::gui::kShownChars);
  EXPECT_EQ(shown(name).size(), kx::gui::kShownChars + 3);
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "line\n";
  EXPECT_EQ(shown(lines), std::string(lines, 0, 5 * kx::gui::kShownLines - 1) + "...");
  EXPECT_EQ(shown_cut(std::string(kx::gui::kShownChars, 'y')), std::string_view::npos);
}
