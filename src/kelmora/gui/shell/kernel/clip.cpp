#include "clip.hpp"

#include <algorithm>

namespace kx::shell {

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Characters from i to the end of the text.
std::size_t chars_from(std::string_view s, std::size_t i) {
  std::size_t n = 0;
  for (; i < s.size(); ++i)
    if (!continuation(s[i])) ++n;
  return n;
}

}  // namespace

std::string clip_output(std::string_view s, const ClipLimits& limits,
                        const std::function<std::string(std::size_t)>& line_note,
                        const std::function<std::string(std::size_t)>& rest_note) {
  std::string out;
  out.reserve(s.size() < limits.total * 4 ? s.size() : limits.total * 4);
  std::size_t shown = 0;  // characters of the text shown so far
  std::size_t i = 0;
  while (i < s.size()) {
    if (shown >= limits.total) {
      if (!out.empty() && out.back() != '\n') out += '\n';
      out += rest_note(chars_from(s, i));
      return out;
    }
    // One line, its line break included.
    std::size_t end = s.find('\n', i);
    end = end == std::string_view::npos ? s.size() : end + 1;
    std::size_t kept = 0, j = i;
    const std::size_t room = std::min(limits.line, limits.total - shown);
    while (j < end && s[j] != '\n') {
      if (!continuation(s[j])) {
        if (kept == room) break;
        ++kept;
      }
      ++j;
    }
    out.append(s.substr(i, j - i));
    shown += kept;
    if (j < end && s[j] != '\n') {
      const std::size_t line_end = s[end - 1] == '\n' ? end - 1 : end;
      if (kept == limits.line) {
        // Cut for its length: the note stands for the rest of this line only.
        std::size_t cut = 0;
        for (std::size_t k = j; k < line_end; ++k)
          if (!continuation(s[k])) ++cut;
        out += line_note(cut);
        if (end > line_end) out += '\n';
        shown += end > line_end ? 1 : 0;
        i = end;
        continue;
      }
      i = j;  // cut by the total: the rest, from here, is left out
      continue;
    }
    if (j < end) {  // the line break
      out += '\n';
      ++shown;
    }
    i = end;
  }
  return out;
}

}  // namespace kx::shell
