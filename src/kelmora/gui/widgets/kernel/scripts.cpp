// The scripts that must be shaped, and a text cut into runs of one script (see scripts.hpp).
#include "scripts.hpp"

namespace kx::look {
namespace {

// The code point at text[i] and its length in bytes; a stray or cut byte stands for itself.
char32_t decode(const std::string& text, size_t i, size_t* n) {
  const unsigned char b = static_cast<unsigned char>(text[i]);
  const size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (len == 1 || i + len > text.size()) {
    *n = 1;
    return b;
  }
  char32_t c = b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  *n = len;
  return c;
}

bool space(char32_t c) { return c == ' ' || c == 0xA0; }
bool indic(Script s) { return s == Script::devanagari || s == Script::kannada; }
bool kana(char32_t c) { return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F); }

struct Block {
  char32_t first, last;
};
// The blocks of the CJK typefaces' characters, in code point order.
constexpr Block kCjk[] = {
    {0x1100, 0x11FF},    // Hangul Jamo
    {0x2E80, 0x2FDF},    // CJK and Kangxi radicals
    {0x2FF0, 0x303F},    // ideographic description, CJK symbols and punctuation ("。", "、")
    {0x3040, 0x31FF},    // Hiragana, Katakana, Bopomofo, Hangul compatibility Jamo, Kanbun
    {0x3200, 0x4DBF},    // enclosed and compatibility forms, Extension A
    {0x4E00, 0x9FFF},    // CJK Unified Ideographs
    {0xA960, 0xA97F},    // Hangul Jamo Extended-A
    {0xAC00, 0xD7FF},    // Hangul syllables, Jamo Extended-B
    {0xF900, 0xFAFF},    // compatibility ideographs
    {0xFE30, 0xFE4F},    // CJK compatibility forms
    {0xFF00, 0xFFEF},    // half-width and full-width forms ("（", "：", "ｱ")
    {0x20000, 0x3FFFF},  // Extensions B and later
};
bool joins_indic(char32_t c) { return c == 0x200C || c == 0x200D || c == 0x964 || c == 0x965; }

}  // namespace

Script script_of(char32_t c) {
  if ((c >= 0x900 && c <= 0x97F) || (c >= 0xA8E0 && c <= 0xA8FF) || (c >= 0x1CD0 && c <= 0x1CFF))
    return Script::devanagari;
  if (c >= 0xC80 && c <= 0xCFF) return Script::kannada;
  for (const Block& b : kCjk)
    if (c >= b.first && c <= b.last) return Script::cjk;
  return Script::other;
}

const char* cjk_language(const std::string& text, const std::string& ui_language) {
  if (ui_language == "ja") return "ja";
  for (size_t i = 0, n = 0; i < text.size(); i += n)
    if (kana(decode(text, i, &n))) return "ja";
  return "zh";
}

bool needs_shaping(const std::string& text) {
  for (size_t i = 0, n = 0; i < text.size(); i += n)
    if (indic(script_of(decode(text, i, &n)))) return true;
  return false;
}

std::vector<ScriptRun> script_runs(const std::string& text) {
  std::vector<ScriptRun> runs;
  std::string lead;  // spaces before the first run
  for (size_t i = 0, n = 0; i < text.size(); i += n) {
    const char32_t c = decode(text, i, &n);
    const std::string piece = text.substr(i, n);
    const bool after_indic = !runs.empty() && indic(runs.back().script);
    if (space(c) || (joins_indic(c) && after_indic)) {
      if (runs.empty()) lead += piece;
      else runs.back().text += piece;
      continue;
    }
    const Script s = script_of(c);
    if (runs.empty() || runs.back().script != s) runs.push_back({s, lead});
    lead.clear();
    runs.back().text += piece;
  }
  if (!lead.empty()) runs.push_back({Script::other, lead});
  return runs;
}

}  // namespace kx::look
