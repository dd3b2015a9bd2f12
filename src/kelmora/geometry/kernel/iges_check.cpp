// The check of an IGES file before Gmsh reads it: the length unit of its global section.
#include "iges_check.hpp"
#include "kx_parity.hpp"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace kx::geometry {

namespace {

// A line of the fixed form: 72 columns of data, the section's letter, a sequence number.
constexpr size_t kData = 72, kLongestLine = 160;
// More global section than any file holds before its unit (its strings are short).
constexpr size_t kLongestGlobal = 1 << 18;
constexpr size_t kLongestShown = 40;

// The unit flags IGES defines, each with its factor to metres; flag 3 leaves the unit to the
// name, one of the names IGES gives these units.
struct Code {
  int flag;
  double metres;
  std::string_view names[2];
};
constexpr Code kCodes[] = {
    {1, 0.0254, {"IN", "INCH"}}, {2, 1e-3, {"MM", ""}},       {4, 0.3048, {"FT", ""}},  {5, 1609.344, {"MI", ""}},
    {6, 1.0, {"M", ""}},         {7, 1000.0, {"KM", ""}},     {8, 2.54e-5, {"MIL", ""}}, {9, 1e-6, {"UM", ""}},
    {10, 0.01, {"CM", ""}},      {11, 2.54e-8, {"UIN", ""}},
};
constexpr int kNamedFlag = 3;

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::string shown(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (out.size() >= kLongestShown) return out + "...";
    out += c >= ' ' && c <= '~' ? c : '?';
  }
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// One parameter of the section: a string (its characters) or a plain field (trimmed).
struct Param {
  std::string text;
  bool string = false;
};

// The parameters of a global section up to `count` of them, or nothing when the text cannot be
// read that far. Fewer come back when the record ends before: those left out take their
// defaults.
std::optional<std::vector<Param>> params(std::string_view text, size_t count) {
  size_t at = 0;
  auto skip = [&] {
    while (at < text.size() && blank(text[at])) ++at;
  };
  // The two delimiters, each given as a one-character string or left to its default.
  char delimiter = ',', record = ';';
  auto read_delimiter = [&](char& out, bool first) -> bool {
    skip();
    if (at < text.size() && text[at] == (first ? ',' : delimiter)) return ++at, true;
    if (at + 3 > text.size() || text[at] != '1' || (text[at + 1] != 'H' && text[at + 1] != 'h')) return false;
    out = text[at + 2];
    at += 3;
    skip();
    const char ends = first ? out : delimiter;
    return at < text.size() && text[at] == ends && (++at, true);
  };
  if (!read_delimiter(delimiter, true)) return std::nullopt;
  if (!read_delimiter(record, false)) return std::nullopt;
  std::vector<Param> out;
  while (out.size() + 2 < count) {
    skip();
    Param p;
    size_t n_end = at;
    while (n_end < text.size() && digit(text[n_end])) ++n_end;
    if (n_end > at && n_end < text.size() && (text[n_end] == 'H' || text[n_end] == 'h') && n_end - at <= 6) {
      const size_t n = std::strtoul(std::string(text.substr(at, n_end - at)).c_str(), nullptr, 10);
      if (n_end + 1 + n > text.size()) return std::nullopt;
      p.text = text.substr(n_end + 1, n);
      p.string = true;
      at = n_end + 1 + n;
      skip();
      if (at >= text.size() || (text[at] != delimiter && text[at] != record)) return std::nullopt;
    } else {
      const size_t end = text.find_first_of(std::string{delimiter, record}, at);
      if (end == std::string_view::npos) return std::nullopt;
      p.text = trimmed(text.substr(at, end - at));
      at = end;
    }
    out.push_back(std::move(p));
    if (text[at++] == record) break;
  }
  // The two delimiters count as the first two parameters.
  out.insert(out.begin(), 2, Param{});
  return out;
}

// The value of a plain field that is a whole number ("2", "2.", "2.0", "+2"), or nothing.
std::optional<int> whole(std::string_view field) {
  std::string s(field);
  for (char& c : s)
    if (c == 'D' || c == 'd') c = 'E';
  char* end = nullptr;
  const double v = kx::parity::strtod_c(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(v) || v != std::floor(v) || std::fabs(v) > 1e6)
    return std::nullopt;
  return static_cast<int>(v);
}

IgesUnit fault(IgesFault::Kind kind, std::string_view text) { return {0, IgesFault{kind, shown(text)}}; }

IgesUnit unit_of(std::string_view global) {
  // The unit flag is parameter 14, the unit name parameter 15.
  const std::optional<std::vector<Param>> p = params(global, 15);
  if (!p) return fault(IgesFault::unreadable, "");
  const Param flag = p->size() > 13 ? (*p)[13] : Param{}, name = p->size() > 14 ? (*p)[14] : Param{};
  // A flag left out defaults to inches, and so the reader takes it, unless a name is given: the
  // reader then takes the unit named, as it does for flag 3.
  const bool no_flag = flag.text.empty() && !flag.string;
  if (no_flag && name.text.empty()) return {kCodes[0].metres, std::nullopt};
  const std::optional<int> code = no_flag ? kNamedFlag : flag.string ? std::nullopt : whole(flag.text);
  if (code == kNamedFlag) {
    for (const Code& c : kCodes)
      for (std::string_view n : c.names)
        if (!n.empty() && name.text == n) return {c.metres, std::nullopt};
    return fault(IgesFault::unknown_name, name.text);
  }
  for (const Code& c : kCodes)
    if (code == c.flag) return {c.metres, std::nullopt};
  return fault(IgesFault::unknown_flag, flag.text);
}

}  // namespace

void IgesCheck::feed(std::string_view piece) {
  for (char c : piece) {
    if (settled()) return;
    if (c == '\n') {
      end_line();
      continue;
    }
    if (line_.size() < kLongestLine) line_ += c;
  }
}

void IgesCheck::end_line() {
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  const char section = line_.size() > kData ? line_[kData] : '\0';
  switch (state_) {
    case State::start: state_ = section == 'S' ? State::head : State::other; break;
    case State::head:
      if (section == 'G') {
        state_ = State::global;
        global_ += line_.substr(0, kData);
      } else if (section != 'S') {
        state_ = State::done;
      }
      break;
    case State::global:
      if (section != 'G') {
        state_ = State::done;
      } else if (global_.size() < kLongestGlobal) {
        global_ += line_.substr(0, kData);
      }
      break;
    case State::done:
    case State::other: break;
  }
  line_.clear();
}

std::optional<IgesUnit> IgesCheck::unit() const {
  IgesCheck last = *this;
  if (!last.line_.empty()) last.end_line();
  if (last.state_ == State::other || last.state_ == State::start) return std::nullopt;
  if (last.global_.empty()) return fault(IgesFault::unreadable, "");
  // A section longer than is kept is read as far as it was: a unit beyond that is unreadable.
  return unit_of(last.global_);
}

std::optional<IgesUnit> iges_unit(std::string_view text) {
  IgesCheck check;
  check.feed(text);
  return check.unit();
}

}  // namespace kx::geometry
