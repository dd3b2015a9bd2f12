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
bool joins_indic(char32_t c) { return c == 0x200C || c == 0x200D || c == 0x964 || c == 0x965; }

}  // namespace

Script script_of(char32_t c) {
  if ((c >= 0x900 && c <= 0x97F) || (c >= 0xA8E0 && c <= 0xA8FF) || (c >= 0x1CD0 && c <= 0x1CFF))
    return Script::devanagari;
  if (c >= 0xC80 && c <= 0xCFF) return Script::kannada;
  return Script::other;
}

bool needs_shaping(const std::string& text) {
  for (size_t i = 0, n = 0; i < text.size(); i += n)
    if (script_of(decode(text, i, &n)) != Script::other) return true;
  return false;
}

std::vector<ScriptRun> script_runs(const std::string& text) {
  std::vector<ScriptRun> runs;
  std::string lead;  // spaces before the first run
  for (size_t i = 0, n = 0; i < text.size(); i += n) {
    const char32_t c = decode(text, i, &n);
    const std::string piece = text.substr(i, n);
    const bool after_indic = !runs.empty() && runs.back().script != Script::other;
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
