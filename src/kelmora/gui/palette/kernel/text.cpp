// Texts as code points, and the folded form in which the command search compares them. The
// Unicode data (decomposition, combining classes, case mapping) come from ICU; plain ASCII
// texts, nearly every label, take a short way that gives the same result.
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include "search.hpp"

namespace kx::palette {

// A malformed sequence costs one U+FFFD for its first byte, and reading resumes at the very next
// byte, so a valid character after it is not swallowed.
Text from_utf8(std::string_view s) {
  Text out;
  out.reserve(s.size());
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    // 0 marks a continuation byte (0x80 to 0xBF) with no lead byte before it. The length test that
    // follows must come before the loop, which reads up to s[i + len - 1].
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > n) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // Keeps the payload bits of the lead byte: 5, 4 or 3 for lengths 2, 3 and 4. E2 82 AC starts
    // with 2, then becomes 0x82 and finally 0x20AC.
    char32_t cp = c & (0x3F >> (len - 1));
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::string to_utf8(const Text& t) {
  std::string out;
  out.reserve(t.size());
  // The lead byte tells the length and each further byte carries 6 bits: 0x20AC is written as E2
  // 82 AC.
  for (char32_t c : t) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

Text rstrip(const Text& t) {
  size_t e = t.size();
  while (e > 0 && is_space(t[e - 1])) --e;
  return t.substr(0, e);
}

// The second loop stops at b, so a text of blanks only gives an empty one.
Text strip(const Text& t) {
  size_t b = 0, e = t.size();
  while (b < e && is_space(t[b])) ++b;
  while (e > b && is_space(t[e - 1])) --e;
  return t.substr(b, e - b);
}

std::vector<Text> split(const Text& t) {
  std::vector<Text> out;
  size_t i = 0, n = t.size();
  while (i < n) {
    while (i < n && is_space(t[i])) ++i;
    size_t b = i;
    while (i < n && !is_space(t[i])) ++i;
    // After trailing blanks b equals n, and no empty piece is added.
    if (i > b) out.push_back(t.substr(b, i - b));
  }
  return out;
}

namespace {

// ICU works on UTF-16, where a code point from 0x10000 up takes two units: 0x1F600 less 0x10000 is
// 0xF600, written as D83D DE00.
std::u16string to_u16(const Text& t) {
  std::u16string out;
  out.reserve(t.size());
  for (char32_t c : t) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// Decomposed, without combining marks, lower case; ASCII unchanged but for the case.
Text decompose_lower(const Text& t) {
  // A single character outside ASCII sends the whole text through ICU.
  bool ascii = true;
  for (char32_t c : t) ascii = ascii && c < 0x80;
  if (ascii) {
    Text out = t;
    for (char32_t& c : out)
      if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    return out;
  }
  UErrorCode st = U_ZERO_ERROR;
  const UNormalizer2* nfkd = unorm2_getNFKDInstance(&st);
  std::u16string src = to_u16(t);
  // A first guess that fits nearly all texts; a few characters grow more, such as U+FDFA, which
  // becomes 18.
  std::u16string dec(src.size() * 4 + 16, u'\0');
  int32_t n = unorm2_normalize(nfkd, src.data(), static_cast<int32_t>(src.size()), dec.data(),
                               static_cast<int32_t>(dec.size()), &st);
  if (st == U_BUFFER_OVERFLOW_ERROR) {
    // ICU calls return at once when the status they are given holds an error, so it must be reset
    // before the second try. On overflow n is the full length needed.
    st = U_ZERO_ERROR;
    dec.assign(static_cast<size_t>(n) + 1, u'\0');
    n = unorm2_normalize(nfkd, src.data(), static_cast<int32_t>(src.size()), dec.data(),
                         static_cast<int32_t>(dec.size()), &st);
  }
  // On failure the text comes back as it was, not even in lower case, so the search goes on with a
  // poorer match instead of an error.
  if (U_FAILURE(st)) return t;
  dec.resize(static_cast<size_t>(n));
  // Drop the combining marks (canonical combining class other than 0).
  std::u16string kept;
  kept.reserve(dec.size());
  // U16_NEXT moves i by one unit or two; start lets both halves of a pair be copied. A decomposed
  // "é" is "e" plus U+0301, whose class is 230, so only "e" stays.
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    int32_t start = i;
    U16_NEXT(dec.data(), i, n, c);
    if (u_getCombiningClass(c) == 0) kept.append(dec, static_cast<size_t>(start), static_cast<size_t>(i - start));
  }
  // Lower case can be longer than its source, hence the spare room.
  std::u16string low(kept.size() * 3 + 16, u'\0');
  st = U_ZERO_ERROR;
  int32_t m = u_strToLower(reinterpret_cast<UChar*>(low.data()), static_cast<int32_t>(low.size()),
                           reinterpret_cast<const UChar*>(kept.data()), static_cast<int32_t>(kept.size()), "", &st);
  if (U_FAILURE(st)) return t;
  Text out;
  out.reserve(static_cast<size_t>(m));
  // Joins the pairs again, so that lengths count characters, as score() expects.
  for (int32_t i = 0; i < m;) {
    UChar32 c;
    U16_NEXT(low.data(), i, m, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

}  // namespace

// Decomposition has to come first: it turns the single character U+2026 into three dots, which the
// loop then removes. Stripping comes last, as "Open ..." leaves "open " behind.
Text fold(const Text& t) {
  Text s = decompose_lower(t);
  Text out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    // Goes on after the three dots without looking back: "...." leaves one dot.
    if (i + 3 <= s.size() && s[i] == '.' && s[i + 1] == '.' && s[i + 2] == '.') {
      i += 3;
    } else {
      out.push_back(s[i++]);
    }
  }
  return strip(out);
}

}  // namespace kx::palette
