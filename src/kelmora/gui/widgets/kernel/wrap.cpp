// Line breaking for Chinese and Japanese (see wrap.hpp).
#include "wrap.hpp"

#include <string_view>
#include <vector>

namespace kx::look {
namespace {

// Marks that never start a line: they close or continue what comes before them.
const char* const kNoStart[] = {"。", "、", "，", "．", "・", "：", "；", "？", "！", "）", "」", "』", "】", "〕", "〉", "》",
                                "ー", "…", "々", "ぁ", "ぃ", "ぅ", "ぇ", "ぉ", "っ", "ゃ", "ゅ", "ょ", "ゎ", "ァ", "ィ", "ゥ",
                                "ェ", "ォ", "ッ", "ャ", "ュ", "ョ", "ヮ", "ヵ", "ヶ", "％", "\u00a0"};
// Marks that never end a line: they open what comes after them.
const char* const kNoEnd[] = {"（", "「", "『", "【", "〔", "〈", "《", "\u00a0"};

template <size_t N>
bool one_of(std::string_view unit, const char* const (&set)[N]) {
  for (const char* s : set)
    if (unit == s) return true;
  return false;
}

bool ascii_closing(char c) { return c == ')' || c == ']' || c == ',' || c == '.' || c == ':' || c == ';' || c == '!' || c == '?' || c == '%'; }
bool ascii_opening(char c) { return c == '(' || c == '['; }

// The length in bytes of the UTF-8 sequence that starts with byte b (1 for a stray byte).
size_t sequence(unsigned char b) { return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1; }

// The units of one paragraph: runs of ASCII non-spaces, single spaces, single other characters;
// closing marks glued to the unit before, opening marks to the unit after.
std::vector<std::string> units(std::string_view p) {
  std::vector<std::string> raw;
  for (size_t i = 0; i < p.size();) {
    const unsigned char b = static_cast<unsigned char>(p[i]);
    if (b == ' ') {
      raw.emplace_back(" ");
      ++i;
    } else if (b < 0x80) {
      size_t j = i;
      while (j < p.size() && static_cast<unsigned char>(p[j]) < 0x80 && p[j] != ' ') ++j;
      raw.emplace_back(p.substr(i, j - i));
      i = j;
    } else {
      const size_t n = std::min(sequence(b), p.size() - i);
      raw.emplace_back(p.substr(i, n));
      i += n;
    }
  }
  std::vector<std::string> out;
  bool open = false;  // the last unit opens: the next one joins it
  for (const std::string& u : raw) {
    const bool closing = one_of(u, kNoStart) || (u[0] != ' ' && ascii_closing(u[0]));
    if (!out.empty() && u != " " && out.back() != " " && (closing || open)) {
      out.back() += u;
    } else {
      out.push_back(u);
    }
    open = u != " " && (one_of(u, kNoEnd) || ascii_opening(u.back()));
  }
  return out;
}

}  // namespace

std::string wrap_cjk(const std::string& text, long long width, const std::function<long long(const std::string&)>& measure) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    const std::string_view para = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string line;
    bool space = false;
    bool first = true;
    for (const std::string& u : units(para)) {
      if (u == " ") {
        space = !line.empty();
        continue;
      }
      std::string wider = line + (space ? " " : "") + u;
      if (line.empty() || measure(wider) <= width) {
        line = std::move(wider);
      } else {
        out += (first ? "" : "\n") + line;
        first = false;
        line = u;
      }
      space = false;
    }
    out += (first ? "" : "\n") + line;
    if (end == std::string::npos) break;
    out += "\n";
    start = end + 1;
  }
  return out;
}

}  // namespace kx::look
