// The scripts of a text that must be shaped to be read (Devanagari for Hindi, Kannada), without
// Python or Tk. Tk 8.6 and the plotting library draw these letter by letter: a vowel sign such
// as "ि" is left after its consonant and conjuncts show their virama. Where the program draws
// such a text through a shaping engine instead, the text is cut into runs, each drawn with a
// typeface that has its letters (the Indic typefaces have no Latin letters, and titles mix
// both: "von Mises तनाव (Pa)"). Chinese and Japanese need no shaping, but a run of them in
// such a text needs a typeface of its own too: neither the Latin nor the Indic typefaces
// have their characters.
#pragma once

#include <string>
#include <vector>

namespace kx::look {

// cjk: Han, Hiragana and Katakana, Hangul, Bopomofo, CJK punctuation and the full-width
// forms, all of which the CJK typefaces carry.
enum class Script { other, devanagari, kannada, cjk };

// The script of one code point by its block (vowel signs, marks and the dandas included).
Script script_of(char32_t c);

// Whether a run of CJK characters in text is written in Japanese ("ja") or Chinese ("zh"),
// so that it gets the typeface drawn for that language: Japanese when the text holds kana
// or the interface speaks Japanese, else Chinese.
const char* cjk_language(const std::string& text, const std::string& ui_language);

// Whether text (UTF-8) holds a letter of a script that must be shaped.
bool needs_shaping(const std::string& text);

struct ScriptRun {
  Script script;
  std::string text;  // UTF-8
};

// text (UTF-8, one line) cut into runs of one script each, in order; spaces go with the run
// before them (with the next one at the start of the text), and a joiner (U+200C, U+200D) or
// a danda (U+0964, U+0965, which Kannada writes too) with the Indic run it follows. The runs
// joined give the text back.
std::vector<ScriptRun> script_runs(const std::string& text);

}  // namespace kx::look
