// The library's message table: placeholders filled in order, and entries the window's
// matcher can split (each "{" closed by the next "}", no empty value between two of them).
#include <gtest/gtest.h>

#include <string_view>

#include "kx_messages.hpp"

namespace msg = kx::msg;

TEST(Messages, PlaceholdersFilledInOrder) {
  EXPECT_EQ(msg::kYoungsModulus(), "Young's modulus must be greater than zero");
  EXPECT_EQ(msg::kRepeatsLaterFeature("P", "Hole 1"), "'P' repeats 'Hole 1', which is not an earlier feature");
  EXPECT_EQ(msg::kNotClosedSurface("a.stl", "3", "0"),
            "a.stl is not a closed surface (3 open edges, 0 non-manifold edges); repair it in a CAD or mesh tool first");
  // A value that looks like a placeholder is carried as it is, never filled again.
  EXPECT_EQ(msg::kProfilesCross("{other}", "x"),
            "'{other}' and 'x' cross: a profile must not cross itself; change the sizes so that they do not");
}

TEST(Messages, ACountOfValuesOtherThanThePlaceholdersIsRefused) {
  EXPECT_THROW(msg::kLineZeroLength(), std::logic_error);
  EXPECT_THROW(msg::kLineZeroLength("L1", "L2"), std::logic_error);
  EXPECT_THROW(msg::kYoungsModulus("E"), std::logic_error);
}

TEST(Messages, EveryEntryCanBeFoundInAMessage) {
  for (const msg::Message* m : msg::kLibraryMessages) {
    const std::string_view text = m->text;
    SCOPED_TRACE(text);
    size_t last_close = std::string_view::npos;
    for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
      const size_t close = text.find('}', open);
      ASSERT_NE(close, std::string_view::npos);
      EXPECT_EQ(text.substr(open + 1, close - open - 1).find('{'), std::string_view::npos);
      EXPECT_GT(close, open + 1);                                     // a named placeholder
      if (last_close != std::string_view::npos) {
        EXPECT_GT(open, last_close + 1);  // text between two
      }
      last_close = close;
    }
    EXPECT_FALSE(m->explained && *m->explained == '\0');
  }
}
