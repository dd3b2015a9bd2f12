// The rule for boundary names, the one the library and the window share: the name made from
// what a user typed, and whether a name may stand in a script.
#include <algorithm>

#include "geo_text.hpp"
#include "kx_messages.hpp"
#include "name_tables.hpp"

namespace kx::geometry {

namespace {

// The sets meshing names after Gmsh's numbers: every unnamed boundary part (face_<n>), every
// edge of a solid (edge_<n>) and every point (point_<n>). The kind of such a name, or empty.
std::string_view numbered_set(std::string_view name) {
  for (std::string_view kind : {"face", "edge", "point"}) {
    if (name.size() <= kind.size() + 1 || name.substr(0, kind.size()) != kind || name[kind.size()] != '_') continue;
    std::string_view n = name.substr(kind.size() + 1);
    bool digits = n[0] != '0';
    for (char c : n) digits = digits && c >= '0' && c <= '9';
    if (digits) return kind;
  }
  return {};
}

constexpr char32_t kNoCharacter = 0xFFFFFFFF;

// The code point of the UTF-8 sequence at text[i] and its length in bytes; an ill-formed
// sequence is one byte standing for no character. A surrogate (from text encoded with
// "surrogatepass") decodes as itself: it is no character a name keeps either.
char32_t decode(std::string_view text, size_t i, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  length = 1;
  if (c < 0x80) return c;
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c <= 0xEF ? 3 : 0) : c >= 0xC2 ? 2 : 0;
  if (n == 0 || i + n > text.size()) return kNoCharacter;
  char32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return kNoCharacter;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (cp < least || cp > 0x10FFFF) return kNoCharacter;
  length = n;
  return cp;
}

void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Whether the character at typed[i] is one keep() keeps, other than "_".
template <class Keep>
bool letter_follows(std::string_view typed, size_t i, Keep keep) {
  if (i >= typed.size()) return false;
  size_t length = 1;
  const char32_t cp = decode(typed, i, length);
  return cp != kNoCharacter && cp != '_' && keep(cp);
}

// The rule's body: keep(c) tells the characters kept (lowered), every run of others becomes
// one "_", "_" at both ends goes, and the rest is cut to kLongestSafeName bytes at a
// character's end.
template <class Keep>
std::string made_name(std::string_view typed, Keep keep) {
  std::string out;
  bool run = false;
  for (size_t i = 0; i < typed.size();) {
    size_t length = 1;
    const char32_t cp = decode(typed, i, length);
    i += length;
    if (cp != kNoCharacter && (cp == '_' || keep(cp))) {
      // The one lower-case form longer than its letter: capital I with a dot above.
      if (cp == 0x130) out += "i\xCC\x87";
      // A capital sigma that ends a word of letters is the final sigma.
      else if (cp == 0x3A3 && !run && !out.empty() && out.back() != '_' && !letter_follows(typed, i, keep))
        encode(0x3C2, out);
      else encode(lower_case(cp), out);
      run = false;
    } else if (!run) {
      out += '_';
      run = true;
    }
  }
  const size_t b = out.find_first_not_of('_');
  if (b == std::string::npos) return "shape";
  const size_t e = out.find_last_not_of('_');
  std::string name = out.substr(b, e - b + 1);
  if (name.size() > kLongestSafeName) {
    size_t cut = kLongestSafeName;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

bool ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool name_character(char32_t c) {
  const CodeRange* end = kNameCharacters + kNameCharacterCount;
  const CodeRange* r = std::upper_bound(kNameCharacters, end, c, [](char32_t x, const CodeRange& g) { return x < g.first; });
  return r != kNameCharacters && c <= (r - 1)->last;
}

char32_t lower_case(char32_t c) {
  const LowerRun* end = kLowerRuns + kLowerRunCount;
  const LowerRun* r = std::upper_bound(kLowerRuns, end, c, [](char32_t x, const LowerRun& g) { return x < g.first; });
  if (r == kLowerRuns) return c;
  --r;
  if (c > r->last || (c - r->first) % static_cast<char32_t>(r->stride) != 0) return c;
  return static_cast<char32_t>(static_cast<int64_t>(c) + r->delta);
}

std::string boundary_name(std::string_view typed) { return made_name(typed, name_character); }

std::string ascii_boundary_name(std::string_view typed) { return made_name(typed, ascii_alnum); }

std::string unique_name(const std::string& name, const std::function<bool(const std::string&)>& taken) {
  if (!taken(name)) return name;
  for (int k = 2;; ++k) {
    std::string candidate = name + "_" + std::to_string(k);
    if (!taken(candidate)) return candidate;
  }
}

NameProblem name_problem(std::string_view name) {
  bool letter = false;
  for (size_t i = 0; i < name.size();) {
    size_t length = 1;
    const char32_t cp = decode(name, i, length);
    i += length;
    if (cp == '_') continue;
    if (cp == kNoCharacter || !name_character(cp)) return NameProblem::not_a_name;
    letter = true;
  }
  if (!letter) return NameProblem::not_a_name;
  // The script makes these sets itself: every region, and what no name takes.
  if (name == "domain" || name == "boundary" || !numbered_set(name).empty()) return NameProblem::reserved;
  if (name.size() > kLongestBoundaryName) return NameProblem::too_long;
  return NameProblem::none;
}

std::string name_message(NameProblem problem, std::string_view name) {
  switch (problem) {
    case NameProblem::none:
      return {};
    case NameProblem::not_a_name:
      return "boundary names may contain letters, digits and underscores only";
    case NameProblem::reserved: {
      if (name == "domain") return msg::kReservedDomain();
      if (name == "boundary") return msg::kReservedBoundary();
      const std::string_view set = numbered_set(name);
      const msg::Message& said = set == "face"   ? msg::kReservedFace
                                 : set == "edge" ? msg::kReservedEdge
                                                 : msg::kReservedPoint;
      return said(name, name.substr(name.find('_') + 1));
    }
    case NameProblem::too_long:
      return "boundary names may be at most " + std::to_string(kLongestBoundaryName) +
             " bytes long in UTF-8, a letter outside ASCII taking two to four (this one has " +
             std::to_string(name.size()) + ")";
  }
  return {};
}

}  // namespace kx::geometry
