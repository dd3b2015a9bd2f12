// Line breaking for Chinese and Japanese (see wrap.hpp).
#include "wrap.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace kx::look {
namespace {

// Marks that never start a line: they close or continue what comes before them.
const char* const kNoStart[] = {"。", "、", "，", "．", "・", "：", "；", "？", "！", "）", "」", "』", "】", "〕", "〉", "》",
                                "”", "’", "〟", "］", "｝", "〗", "〙", "〛", "ー", "…", "々", "ぁ", "ぃ", "ぅ", "ぇ", "ぉ",
                                "っ", "ゃ", "ゅ", "ょ", "ゎ", "ァ", "ィ", "ゥ", "ェ", "ォ", "ッ", "ャ", "ュ", "ョ", "ヮ", "ヵ",
                                "ヶ", "％", "\u00a0"};
// Marks that never end a line: they open what comes after them.
const char* const kNoEnd[] = {"（", "「", "『", "【", "〔", "〈", "《", "“", "‘", "〝", "［", "｛", "〖", "〘", "〚", "\u00a0"};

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

// Whether byte b starts a character of a Latin run: ASCII other than a space, or a two-byte
// sequence (the signs of units: °, µ, ², ·, Ω ...).
bool latin(unsigned char b) { return (b < 0x80 && b != ' ') || (b >= 0xC2 && b <= 0xDF); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The units of one paragraph: Latin runs, single spaces, single other characters; a number
// and the Latin run after it ("100 mm", "0.1 %", "20 °C") one unit with its space; closing
// marks glued to the unit before, opening marks to the unit after.
std::vector<std::string> units(std::string_view p) {
  std::vector<std::string> raw;
  for (size_t i = 0; i < p.size();) {
    const unsigned char b = static_cast<unsigned char>(p[i]);
    if (b == ' ') {
      raw.emplace_back(" ");
      ++i;
    } else if (latin(b)) {
      size_t j = i;
      while (j < p.size() && latin(static_cast<unsigned char>(p[j]))) j += std::min(sequence(static_cast<unsigned char>(p[j])), p.size() - j);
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
  for (size_t k = 0; k < raw.size(); ++k) {
    const std::string& u = raw[k];
    if (u == " " && !out.empty() && digit(out.back().back()) && k + 1 < raw.size() &&
        latin(static_cast<unsigned char>(raw[k + 1][0])) && !digit(raw[k + 1][0])) {
      out.back() += " " + raw[++k];  // a number keeps its unit
      open = ascii_opening(out.back().back());
      continue;
    }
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

namespace {

// Lines of one paragraph broken at spaces and after hyphens ("Von-Mises-Spannung"), each as
// wide as width allows.
void wrap_words(std::string_view para, long long width, const std::function<long long(const std::string&)>& measure,
                std::vector<std::string>& out) {
  std::string line;
  size_t i = 0;
  bool glued = false;  // this piece follows the one before it without a space
  while (i < para.size()) {
    if (para[i] == ' ') {
      while (i < para.size() && para[i] == ' ') ++i;
      glued = false;
      continue;
    }
    size_t j = i;
    while (j < para.size() && para[j] != ' ' && (para[j] != '-' || j == i)) ++j;
    if (j < para.size() && para[j] == '-') ++j;
    const std::string piece(para.substr(i, j - i));
    std::string wider = line.empty() ? piece : line + (glued ? "" : " ") + piece;
    if (line.empty() || measure(wider) <= width) {
      line = std::move(wider);
    } else {
      out.push_back(line);
      line = piece;
    }
    glued = true;
    i = j;
  }
  out.push_back(line);
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// The code point of the UTF-8 character that starts at s[0] (n bytes).
char32_t code_point(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]) & 0x3Fu; };
  const unsigned char c = static_cast<unsigned char>(s[0]);
  switch (s.size()) {
    case 2: return static_cast<char32_t>(((c & 0x1Fu) << 6) | b(1));
    case 3: return static_cast<char32_t>(((c & 0x0Fu) << 12) | (b(1) << 6) | b(2));
    case 4: return static_cast<char32_t>(((c & 0x07u) << 18) | (b(1) << 12) | (b(2) << 6) | b(3));
    default: return c;
  }
}

// The longest head of line (whole characters, trailing white space dropped) that fits width
// with "..." after it.
std::string elided(const std::string& line, long long width, const std::function<long long(const std::string&)>& measure) {
  std::vector<size_t> ends{0};  // byte offsets after each character
  for (size_t i = 0; i < line.size();) {
    i += std::min(sequence(static_cast<unsigned char>(line[i])), line.size() - i);
    ends.push_back(i);
  }
  auto head = [&](size_t k) {
    while (k > 0 && is_space(code_point(std::string_view(line).substr(ends[k - 1], ends[k] - ends[k - 1])))) --k;
    return line.substr(0, ends[k]) + "...";
  };
  size_t lo = 0, hi = ends.size() - 1;
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (measure(head(mid)) <= width) lo = mid;
    else hi = mid - 1;
  }
  return head(lo);
}

}  // namespace

bool is_space(char32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// The signs units are written with; a unit is one of them, or several joined by "/", "·" and
// brackets, with "²" or "³" after any ("m/s", "kg/m³", "W/(m²·K)").
constexpr std::string_view kUnitSigns[] = {
    "m",  "mm", "cm", "µm", "km", "in", "ft", "Pa", "kPa", "MPa", "GPa", "psi", "ksi", "N",  "kN",  "MN",
    "W",  "kW", "J",  "kJ", "K",  "°C", "°F", "s",  "ms",  "min", "h",   "kg",  "g",   "lb", "lbf", "Hz",
    "kHz", "rad", "°", "%",  "L",  "V",  "A",  "BTU"};

bool unit_sign(std::string_view s) {
  return std::find(std::begin(kUnitSigns), std::end(kUnitSigns), s) != std::end(kUnitSigns);
}

// Whether word (up to the next space) is a unit, closing punctuation after it allowed.
bool unit_word(std::string_view word) {
  static constexpr std::string_view closing[] = {".", ",", ";", ":", "!", "?", ")", "]", "»"};
  for (bool cut = true; cut && !word.empty();) {
    cut = false;
    for (std::string_view c : closing)
      if (word.size() >= c.size() && word.substr(word.size() - c.size()) == c) {
        word.remove_suffix(c.size());
        cut = true;
        break;
      }
  }
  if (word.empty()) return false;
  size_t signs = 0;
  for (size_t i = 0; i < word.size();) {
    static constexpr std::string_view joins[] = {"/", "·", "(", ")", "²", "³"};
    bool joined = false;
    for (std::string_view j : joins)
      if (word.substr(i).starts_with(j)) {
        i += j.size();
        joined = true;
        break;
      }
    if (joined) continue;
    size_t k = i;
    while (k < word.size()) {
      bool stop = false;
      for (std::string_view j : joins) stop = stop || word.substr(k).starts_with(j);
      if (stop) break;
      k += std::min(sequence(static_cast<unsigned char>(word[k])), word.size() - k);
    }
    if (!unit_sign(word.substr(i, k - i))) return false;
    ++signs;
    i = k;
  }
  return signs > 0;
}

// Whether the text before `end` ends in a number ("2", "-0.5", "1e8", "3,5"), standing alone.
bool ends_in_number(std::string_view text, size_t end) {
  size_t i = end;
  bool digits = false;
  while (i > 0) {
    const char c = text[i - 1];
    if (digit(c)) digits = true;
    else if (!(c == '.' || c == ',' || c == 'e' || c == '-' || c == '+')) break;
    --i;
  }
  if (!digits || !digit(text[end - 1])) return false;
  const char before = i > 0 ? text[i - 1] : ' ';
  // "x2 m" or "M10 m" is no number of a unit; a bracket, a space or a CJK character before is.
  return !(before >= 'A' && before <= 'Z') && !(before >= 'a' && before <= 'z') && before != '_';
}

}  // namespace

std::string bind_units(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && i > 0 && ends_in_number(text, i)) {
      // The word after it ends at a space or at a character of another script ("m。", "m।").
      size_t end = i + 1;
      while (end < text.size() && text[end] != ' ' && text[end] != '\n' && static_cast<unsigned char>(text[end]) < 0xE0)
        ++end;
      if (unit_word(std::string_view(text).substr(i + 1, end - i - 1))) {
        out += "\u00a0";
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string elide(const std::string& text, long long room, const std::function<long long(const std::string&)>& measure) {
  if (room <= 0 || measure(text) <= room) return text;
  return elided(text, room, measure);
}

std::string fit_lines(const std::string& text, long long width, int lines, bool cjk,
                      const std::function<long long(const std::string&)>& measure) {
  if (lines < 1 || width <= 0) return text;
  std::vector<std::string> out;
  for (const std::string& para : split_lines(text)) {
    if (cjk) {
      for (std::string& l : split_lines(wrap_cjk(para, width, measure))) out.push_back(std::move(l));
    } else {
      wrap_words(para, width, measure, out);
    }
  }
  // Kept whole up to the first line that is too long or the last line there is room for.
  size_t keep = 0;
  while (keep < out.size() && keep < static_cast<size_t>(lines) && measure(out[keep]) <= width) ++keep;
  auto joined = [&](size_t n) {
    std::string j;
    for (size_t k = 0; k < n; ++k) j += (k ? "\n" : "") + out[k];
    return j;
  };
  if (keep == out.size()) return out.size() == 1 ? text : joined(keep);
  if (keep == static_cast<size_t>(lines)) --keep;  // the last line there is room for is shortened
  std::string rest;
  for (size_t k = keep; k < out.size(); ++k) {
    // Chinese and Japanese lines join without a space, except where it stood between ASCII runs.
    const bool space = k > keep && rest.back() != '-' && (!cjk || (static_cast<unsigned char>(rest.back()) < 0x80 &&
                                             !out[k].empty() && static_cast<unsigned char>(out[k][0]) < 0x80));
    rest += (space ? " " : "") + out[k];
  }
  return (keep ? joined(keep) + "\n" : std::string()) + elided(rest, width, measure);
}

}  // namespace kx::look

