// float() and int() of text, as the interpreter parses them.
#include "kx_parity.hpp"

#include <clocale>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#if defined(__APPLE__)
#include <xlocale.h>
#elif !defined(_WIN32)
#include <locale.h>
#endif

namespace kx::parity {
namespace {

// Length of the UTF-8 encoded Unicode blank at s[i] (the characters str.split() and
// float() treat as white space), or 0.
size_t blank_at(std::string_view s, size_t i) {
  // The byte is made unsigned first: where char is signed, a byte of 0x80 or above would be
  // negative and miss the lead-byte ranges below.
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f)) return 1;
  // Decodes n bytes (2 or 3) into a code point. A sequence cut off by the end of the text gives
  // -1, which matches no blank, so nothing is read past s.
  auto cp_at = [&](size_t n) -> long {
    if (i + n > s.size()) return -1;
    long cp = 0;
    if (n == 2) cp = ((c & 0x1f) << 6) | (s[i + 1] & 0x3f);
    else cp = ((c & 0x0f) << 12) | ((s[i + 1] & 0x3f) << 6) | (s[i + 2] & 0x3f);
    return cp;
  };
  if (c >= 0xc0 && c < 0xe0) {
    long cp = cp_at(2);
    if (cp == 0x85 || cp == 0xa0) return 2;
  } else if (c >= 0xe0 && c < 0xf0) {
    long cp = cp_at(3);
    if (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 ||
        cp == 0x202f || cp == 0x205f || cp == 0x3000)
      return 3;
  }
  return 0;
}

// Cuts blanks from both ends without copying: the result views the caller's characters and must
// not outlive them. Text of nothing but blanks gives an empty view.
std::string_view strip_blanks(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t n = blank_at(s, b);
    if (!n) break;
    b += n;
  }
  size_t e = s.size();
  while (e > b) {
    // Walk back to the start of the last character.
    size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
    size_t n = blank_at(s, start);
    // The blank must end exactly at e. Stray continuation bytes behind a shorter blank are not
    // part of it, and stop the trimming.
    if (!n || start + n != e) break;
    e = start;
  }
  return s.substr(b, e - b);
}

// Lowers a alone, so b has to be passed in lower case already, as "inf" and "nan" are.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// Digits with single underscores between them, starting at i; appends the digits to out.
bool digit_run(std::string_view s, size_t& i, std::string& out) {
  // An underscore is skipped when a digit stands on both sides: "1_000" appends 1000, while "1__0"
  // stops at the first underscore. Testing i > start keeps s[i - 1] inside this run. What stopped
  // the run is left at i for the caller to judge.
  size_t start = i;
  while (i < s.size()) {
    char c = s[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      out += c;
      ++i;
    } else if (c == '_' && i > start && i + 1 < s.size() &&
               std::isdigit(static_cast<unsigned char>(s[i - 1])) &&
               std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      ++i;
    } else {
      break;
    }
  }
  return i > start;
}

}  // namespace

// Returns nullopt for text that is no number. A number too large or too small for a double is
// still a result: an infinity or a zero.
std::optional<double> parse_float(std::string_view text) {
  // The common case first: a plain decimal number (a sign, then a digit or point), which
  // from_chars reads to the same double as the full path below. Anything it does not take
  // whole (blanks, underscores, words, overflow) takes the full path.
  if (!text.empty()) {
    const char* first = text.data();
    const char* last = first + text.size();
    // The sign is stepped over by hand because from_chars takes no leading plus. Asking for a
    // digit or point next sends "inf" and "nan" to the word tests further down.
    const char* p = first + (*first == '+' || *first == '-');
    if (p < last && ((*p >= '0' && *p <= '9') || *p == '.')) {
      double value = 0.0;
      const auto r = std::from_chars(p, last, value, std::chars_format::general);
      if (r.ec == std::errc() && r.ptr == last) return *first == '-' ? -value : value;
    }
  }
  std::string_view s = strip_blanks(text);
  // With the outer blanks gone, any byte outside ASCII refuses the text, so the steps below can
  // work byte by byte.
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  if (s.empty()) return std::nullopt;
  bool negative = false;
  size_t i = 0;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    ++i;
  }
  std::string_view body = s.substr(i);
  if (iequals(body, "inf") || iequals(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  // The sign is dropped here: "-nan" gives the same value as "nan".
  if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::string clean;
  bool int_digits = digit_run(s, i, clean);
  bool frac_digits = false;
  if (i < s.size() && s[i] == '.') {
    clean += '.';
    ++i;
    frac_digits = digit_run(s, i, clean);
  }
  // Digits on one side of the point are enough: "5." and ".5" pass, a lone "." does not.
  if (!int_digits && !frac_digits) return std::nullopt;
  long exp_value = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    clean += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean += s[i++];
    std::string exp_digits;
    if (!digit_run(s, i, exp_digits)) return std::nullopt;
    clean += exp_digits;
    // Up to nine digits fit a 32-bit long; longer exponents are capped so that stol cannot throw.
    // The number is used just to tell overflow from underflow, while from_chars reads the exponent
    // from clean.
    exp_value = exp_digits.size() > 9 ? 1000000000L : std::stol(exp_digits);
    // The character before the exponent digits in clean is either their sign or the 'e' itself.
    if (clean[clean.size() - exp_digits.size() - 1] == '-') exp_value = -exp_value;
  }
  if (i != s.size()) return std::nullopt;
  double value = 0.0;
  auto r = std::from_chars(clean.data(), clean.data() + clean.size(), value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the magnitude of the text.
    size_t point = clean.find('.');
    size_t end = clean.find('e');
    if (end == std::string::npos) end = clean.size();
    std::string mant = clean.substr(0, end);
    if (point == std::string::npos) point = mant.size();
    // The magnitude is the count of digits before the point from the first nonzero one, or zero
    // and below for leading zeros after it. "1e400" has 1 + 400 = 401, above 0, so infinity;
    // "0.001e-400" has -2 - 400 = -402, so zero.
    size_t first = mant.find_first_of("123456789");
    long magnitude = first == std::string::npos ? -100000 : (first < point ? long(point - first) : -long(first - point) + 1);
    value = magnitude + exp_value > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc() || r.ptr != clean.data() + clean.size()) {
    return std::nullopt;
  }
  // The sign goes on last, so that a negative number that underflows gives -0.0.
  return negative ? -value : value;
}

#if defined(_WIN32)
// The thread takes a locale of its own and sets its numbers to C; the destructor gives back both.
CNumericScope::CNumericScope() : before_(nullptr), before_mode_(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE)) {
  // Called with a null locale, setlocale just reports the current name. It is copied because the
  // next setlocale call may overwrite that string.
  const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
  before_ = numeric ? new std::string(numeric) : nullptr;
  std::setlocale(LC_NUMERIC, "C");
}
CNumericScope::~CNumericScope() {
  auto* numeric = static_cast<std::string*>(before_);
  // The numbers go back while the thread still has its own locale; with the mode restored first,
  // this call could change the locale of the whole process.
  if (numeric) std::setlocale(LC_NUMERIC, numeric->c_str());
  delete numeric;
  _configthreadlocale(before_mode_);
}
#else
namespace {
locale_t c_numbers() {
  // Made once, at the first use, and never freed, since any thread may have it installed.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}
}  // namespace

// uselocale changes the calling thread alone and returns what it had before. If the C locale could
// not be made, before_ stays null and both ends of the scope leave the locale as it is.
CNumericScope::CNumericScope() : before_(c_numbers() ? uselocale(c_numbers()) : nullptr) {}
CNumericScope::~CNumericScope() {
  if (before_) uselocale(static_cast<locale_t>(before_));
}
#endif

// strtod takes its decimal point from the locale: under one with a comma, "1.5" would stop after
// the 1. The scope lasts until strtod has returned.
double strtod_c(const char* text, char** end) {
  const CNumericScope point;
  return std::strtod(text, end);
}

// Returns nullopt both for text that is no integer and for one outside the range of long long.
std::optional<long long> parse_int(std::string_view text) {
  std::string_view s = strip_blanks(text);
  if (s.empty()) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    ++i;
  }
  std::string digits;
  if (!digit_run(s, i, digits) || i != s.size()) return std::nullopt;
  unsigned long long mag = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), mag);
  if (r.ec != std::errc()) return std::nullopt;
  constexpr unsigned long long limit = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  if (negative) {
    // The negative side reaches one further: 9223372036854775808 is accepted with a minus sign and
    // refused without. Subtracting in unsigned arithmetic avoids the signed overflow that negating
    // this value would cause.
    if (mag > limit + 1) return std::nullopt;
    return static_cast<long long>(0ULL - mag);
  }
  if (mag > limit) return std::nullopt;
  return static_cast<long long>(mag);
}

std::string str_repr(std::string_view text) {
  bool has_single = text.find('\'') != std::string_view::npos;
  bool has_double = text.find('"') != std::string_view::npos;
  // Double quotes are chosen when the text holds a single quote and no double one: it's becomes
  // "it's". With both kinds present, single quotes enclose the text and those inside are escaped.
  char quote = (has_single && !has_double) ? '"' : '\'';
  std::string r(1, quote);
  for (char ch : text) {
    // Unsigned again, so that bytes of 0x80 and above are not taken for control characters and
    // pass through unchanged.
    unsigned char c = static_cast<unsigned char>(ch);
    if (ch == quote || ch == '\\') {
      r += '\\';
      r += ch;
    } else if (ch == '\n') r += "\\n";
    else if (ch == '\r') r += "\\r";
    else if (ch == '\t') r += "\\t";
    else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      r += buf;
    } else r += ch;
  }
  r += quote;
  return r;
}

std::string float_parse_error(std::string_view text) { return "could not convert string to float: " + str_repr(text); }

std::string int_parse_error(std::string_view text) {
  return "invalid literal for int() with base 10: " + str_repr(text);
}

}  // namespace kx::parity

namespace kx::parity {

// Returns the position of the first bracket that opens a level beyond max_depth: with a limit of
// 2, the third one of "[[[". Brackets inside strings do not count, and whether the kinds of
// bracket match is not checked.
std::optional<TextPos> json_too_deep(std::string_view text, int max_depth) {
  TextPos pos;
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return pos;
    } else if (c == ']' || c == '}') {
      // A surplus closing bracket must not take the depth below zero, or later nesting could go
      // past the limit uncounted.
      if (depth > 0) --depth;
    }
    if (c == '\n') {
      ++pos.line;
      // The position moves on after the depth test, so a reported one is that of the bracket
      // itself. Continuation bytes add no column, so a character of several bytes counts once.
      pos.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++pos.column;
    }
  }
  return std::nullopt;
}

// Counts the starts of values in one pass, without checking the grammar. Object keys count as
// strings: {"a": [1, true]} gives 5, for the object, the key, the array, the number and the
// literal.
size_t json_value_count(std::string_view text) {
  size_t count = 0;
  bool in_string = false, escaped = false, in_word = false;
  for (char ch : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (ch == '\\') escaped = true;
      else if (ch == '"') in_string = false;
      continue;
    }
    // A number or a literal (true, NaN, -Infinity, ...) is one run of these.
    const bool word = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                      ch == '-' || ch == '+' || ch == '.';
    if (word && !in_word) ++count;
    // Remembering the run makes "-1.5e3" count once. An opening quote ends a run too, so a word
    // straight after a string starts a new one.
    in_word = word;
    if (ch == '"') in_string = true, ++count;
    else if (ch == '[' || ch == '{') ++count;
  }
  return count;
}

}  // namespace kx::parity
