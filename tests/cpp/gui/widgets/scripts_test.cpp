// Scripts that must be shaped, and texts cut into runs of one script for their typefaces.
#include <gtest/gtest.h>

#include "scripts.hpp"

using namespace kx::look;

TEST(Scripts, WhichTextsNeedShaping) {
  EXPECT_TRUE(needs_shaping("विश्लेषण"));
  EXPECT_TRUE(needs_shaping("ವಿಶ್ಲೇಷಣೆ"));
  EXPECT_TRUE(needs_shaping("von Mises तनाव (Pa)"));
  for (const char* text : {"", "von Mises stress (Pa)", "Ø 11 mm", "解析", "Größe", "\xE0\xA4"})  // a cut sequence too
    EXPECT_FALSE(needs_shaping(text)) << text;
  EXPECT_EQ(script_of(U'ि'), Script::devanagari);
  EXPECT_EQ(script_of(U'್'), Script::kannada);
  EXPECT_EQ(script_of(U'A'), Script::other);
}

TEST(Scripts, RunsOfOneScript) {
  struct Row {
    const char* text;
    std::vector<std::pair<Script, const char*>> runs;
  };
  const Script D = Script::devanagari, K = Script::kannada, O = Script::other;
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
