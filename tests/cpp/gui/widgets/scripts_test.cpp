// Scripts that must be shaped, and texts cut into runs of one script for their typefaces.
#include <gtest/gtest.h>

#include "scripts.hpp"

using namespace kx::look;

TEST(Scripts, WhichTextsNeedShaping) {
  EXPECT_TRUE(needs_shaping("विश्लेषण"));
  EXPECT_TRUE(needs_shaping("ವಿಶ್ಲೇಷಣೆ"));
  EXPECT_TRUE(needs_shaping("von Mises तनाव (Pa)"));
  for (const char* text : {"", "von Mises stress (Pa)", "Ø 11 mm", "解析", "ブラケット", "Größe", "\xE0\xA4"})  // a cut sequence too
    EXPECT_FALSE(needs_shaping(text)) << text;
  EXPECT_EQ(script_of(U'ि'), Script::devanagari);
  EXPECT_EQ(script_of(U'್'), Script::kannada);
  EXPECT_EQ(script_of(U'A'), Script::other);
  // Chinese and Japanese need a typeface of their own but no shaping.
  for (char32_t c : {U'角', U'の', U'ブ', U'。', U'（', U'한', U'\U00020B9F'}) EXPECT_EQ(script_of(c), Script::cjk) << static_cast<long>(c);
  for (char32_t c : {U'Ø', U'⌀', U'±', U'°', U'σ', U'→'}) EXPECT_EQ(script_of(c), Script::other) << static_cast<long>(c);
}

TEST(Scripts, ChineseOrJapanese) {
  EXPECT_STREQ(cjk_language("角钢支架", "en"), "zh");
  EXPECT_STREQ(cjk_language("角钢支架", "hi"), "zh");
  EXPECT_STREQ(cjk_language("角钢支架", "ja"), "ja");  // kanji in a Japanese window
  EXPECT_STREQ(cjk_language("ಕನ್ನಡ 日本語のブラケット", "kn"), "ja");  // kana say Japanese
  EXPECT_STREQ(cjk_language("ｱﾝｸﾞﾙ", "zh"), "ja");  // half-width katakana too
}

TEST(Scripts, RunsOfOneScript) {
  struct Row {
    const char* text;
    std::vector<std::pair<Script, const char*>> runs;
  };
  const Script D = Script::devanagari, K = Script::kannada, O = Script::other, C = Script::cjk;
  const Row rows[] = {
      {"", {}},
      {"तनाव", {{D, "तनाव"}}},
      // Spaces go with the run before them, leading ones with the first run.
      {"von Mises तनाव (Pa)", {{O, "von Mises "}, {D, "तनाव "}, {O, "(Pa)"}}},
      {"  तनाव", {{D, "  तनाव"}}},
      {"तनाव  ", {{D, "तनाव  "}}},
      {"   ", {{O, "   "}}},
      // A danda or a joiner stays in the Indic run it follows, Kannada's too.
      {"ಹಲ್ಲು।", {{K, "ಹಲ್ಲು।"}}},
      {"क्\u200Dष", {{D, "क्\u200Dष"}}},
      {"Pa।", {{O, "Pa"}, {D, "।"}}},
      {"हिन्दी ಕನ್ನಡ", {{D, "हिन्दी "}, {K, "ಕನ್ನಡ"}}},
      {"σ = 12 MPa, तनाव", {{O, "σ = 12 MPa, "}, {D, "तनाव"}}},
      // A run of Chinese or Japanese gets its own typeface; a danda after it is Indic again.
      {"कोण ब्रैकेट 角", {{D, "कोण ब्रैकेट "}, {C, "角"}}},
      {"ಕನ್ನಡ 日本語。Ø 10", {{K, "ಕನ್ನಡ "}, {C, "日本語。"}, {O, "Ø 10"}}},
      {"角।", {{C, "角"}, {D, "।"}}},
  };
  for (const Row& r : rows) {
    std::vector<ScriptRun> got = script_runs(r.text);
    ASSERT_EQ(got.size(), r.runs.size()) << r.text;
    std::string joined;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].script, r.runs[i].first) << r.text << " run " << i;
      EXPECT_EQ(got[i].text, r.runs[i].second) << r.text << " run " << i;
      joined += got[i].text;
    }
    EXPECT_EQ(joined, r.text);
  }
}
