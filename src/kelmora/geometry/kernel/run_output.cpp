// Reading what a Gmsh run printed: notes for the user, error lines, and the lines of the
// probe that measures a CAD part.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <stdexcept>

#include "kx_parity.hpp"
#include "kx_messages.hpp"
#include "meshing.hpp"

namespace kx::geometry {

namespace {

// Length of the line break that starts at text[i], 0 when there is none.
size_t line_break(std::string_view text, size_t i) {
  // The breaks beyond ASCII are matched as UTF-8 bytes: C2 85 is NEL, E2 80 A8 and E2 80 A9 are LS
  // and PS. A sequence cut off by the end of the text is no break.
  const unsigned char c = static_cast<unsigned char>(text[i]);
  // CR LF counts as one break of two bytes; taken singly it would add an empty line after each
  // line.
  if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  if (c == '\n' || c == '\v' || c == '\f' || c == 0x1c || c == 0x1d || c == 0x1e) return 1;
  if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
  if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(text[i + 2]) == 0xa8 || static_cast<unsigned char>(text[i + 2]) == 0xa9))
    return 3;
  return 0;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view strip(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The white-space separated fields after the first occurrence of mark in line.
std::vector<double> numbers_after(std::string_view line, size_t at) {
  // at is the position just past the mark. Everything from there to the end of the line must read
  // as numbers; one word that does not makes the whole line throw.
  std::vector<double> out;
  std::string_view rest = line.substr(at);
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && blank(rest[i])) ++i;
    size_t j = i;
    while (j < rest.size() && !blank(rest[j])) ++j;
    if (j > i) {
      std::string_view word = rest.substr(i, j - i);
      auto v = parity::parse_float(word);
      if (!v) throw std::invalid_argument(parity::float_parse_error(word));
      out.push_back(*v);
    }
    i = j;
  }
  return out;
}

}  // namespace

// Empty lines are kept, but a break at the very end adds none: "a\r\n\nb" gives "a", "" and "b",
// and "a\n" gives "a" alone.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    size_t n = line_break(text, i);
    if (n) {
      out.emplace_back(text.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) out.emplace_back(text.substr(start));
  return out;
}

std::vector<std::string> note_lines(std::string_view log) {
  std::vector<std::string> notes;
  for (const auto& line : split_lines(log)) {
    size_t at = line.find(kNoteMark);
    // Whatever stands before the mark, such as Gmsh's own prefix, is dropped. A mark with nothing
    // after it gives an empty note.
    if (at != std::string::npos) notes.emplace_back(strip(std::string_view(line).substr(at + kNoteMark.size())));
  }
  return notes;
}

std::vector<std::string> error_lines(std::string_view log, const std::vector<std::string>& echoed) {
  std::vector<std::string> out;
  for (const auto& line : split_lines(log)) {
    // Gmsh's information lines ("Info    : Running '<program> ...'") report no errors.
    if (strip(line).substr(0, 4) == "Info") continue;
    // The echoed words are blanked in a copy, so that the line reported is still the one Gmsh
    // printed.
    std::string judged = line;
    for (const auto& word : echoed) {
      // An empty word is found at every position and each replacement would add a blank, so the
      // loop below would never end.
      if (word.empty()) continue;
      for (size_t at = judged.find(word); at != std::string::npos; at = judged.find(word, at + 1))
        judged.replace(at, word.size(), 1, ' ');
    }
    if (judged.find("Error") == std::string::npos) continue;
    bool seen = false;
    // Only lines equal in full count as repeats; the same error with another number in it is kept.
    for (const auto& e : out) seen = seen || e == line;
    if (!seen) out.push_back(line);
  }
  return out;
}

namespace {
// "<n> warning(s)" or "<n> error(s)": the counts of Gmsh's summary of a failed meshing.
bool summary_count(std::string_view text) {
  // "3 warnings" is such a count; "warnings" without a number or a bare "3" is not.
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return false;
  const std::string_view word = strip(text.substr(digits));
  return word == "warning" || word == "warnings" || word == "error" || word == "errors";
}
}  // namespace

// Takes the text after the colon. Each test is on the beginning of the text, which is why the
// leading blanks go first; the same words further on in a message do not make it an echo.
bool gmsh_echo(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t");
  text = start == std::string_view::npos ? std::string_view() : text.substr(start);
  // Gmsh's summary of a failed meshing repeats what the lines before it said and points at
  // a log the user never sees.
  const bool summary = text.rfind("---", 0) == 0 || text.rfind("Mesh generation error summary", 0) == 0 ||
                       text.rfind("Check the full log for details", 0) == 0 || summary_count(text);
  // A text that starts with a quote is the script's file name, which Gmsh puts before the line
  // number.
  return summary || text.rfind("OpenCASCADE exception", 0) == 0 || text.rfind("'", 0) == 0 ||
         text.rfind("Could not compute", 0) == 0;
}

std::vector<std::string> without_echoes(const std::vector<std::string>& lines) {
  std::vector<std::string> own;
  for (const auto& line : lines) {
    // Only the first colon separates the "Error" label; later ones belong to the message. A line
    // without a colon is judged whole.
    const size_t colon = line.find(':');
    const std::string_view text =
        colon == std::string::npos ? std::string_view(line) : std::string_view(line).substr(colon + 1);
    if (!gmsh_echo(text)) own.push_back(line);
  }
  // When every line is an echo they are all returned, so that a failed run is not left without a
  // reason.
  return own.empty() ? lines : own;
}

std::string last_lines(std::string_view log, size_t n) {
  std::vector<std::string> lines = split_lines(log);
  // With 5 lines and n = 2 the first 3 go; a log of n lines or fewer stays whole.
  if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  return join_lines(lines);
}

std::string silent_end(long long returncode) {
  // The sign only marks the signal, so -9 is reported as 9.
  if (returncode < 0) return msg::kGmshSignal(std::to_string(-returncode));
  return msg::kGmshExitStatus(std::to_string(returncode));
}

// The words and the order of numbers printed here are what read_cad_report looks for, so the two
// change together. The queries follow the recorded statements because they can list only entities
// that exist by then.
std::string cad_probe_script(const std::vector<std::string>& statements) {
  std::vector<std::string> lines = {std::string(kFactoryLine)};
  lines.insert(lines.end(), statements.begin(), statements.end());
  const char* probe[] = {
      "av[] = Volume{:}; as[] = Surface{:}; ac[] = Curve{:}; nv = #av[]; ns = #as[]; nc = #ac[];",
      "Printf(\"KEL counts %g %g %g\", nv, ns, nc);",
      "If (nv > 0) ent[] = Volume{:}; k = 3; Else ent[] = Surface{:}; k = 2; EndIf",
  };
  for (const char* p : probe) lines.emplace_back(p);
  // k was set to 3 or 2 together with ent, so each box is asked for the right kind of entity. Mass
  // is printed for volumes only, and a part of surfaces alone reports no volume.
  lines.push_back(loop_over(
      "i", "ent",
      {"If (k == 3) bb[] = BoundingBox Volume{ent[i]}; Else bb[] = BoundingBox Surface{ent[i]}; EndIf",
       "Printf(\"KEL box %.12g %.12g %.12g %.12g %.12g %.12g\", bb[0], bb[1], bb[2], bb[3], bb[4], bb[5]);",
       "If (k == 3) Printf(\"KEL mass %.12g\", Mass Volume{ent[i]}); EndIf"}));
  return join_lines(lines) + "\n";
}

// The log and the mesh file of this script are read together by faces_extent, which relies on the
// form of the "KEL face" line and on the save options below.
std::string cad_extent_script(const std::vector<std::string>& statements, double size) {
  std::vector<std::string> lines = {std::string(kFactoryLine)};
  lines.insert(lines.end(), statements.begin(), statements.end());
  // Faces that bound no solid of a part of solids are no part of it.
  const char* keep[] = {
      "kx_v[] = Volume{:};",
      "If (#kx_v[] > 0)",
      "  kx_b[] = Abs(Boundary{ Volume{:}; }); kx_f[] = Surface{:}; kx_f[] -= kx_b[];",
      "  If (#kx_f[] > 0) Recursive Delete { Surface{kx_f[]}; } EndIf",
      "EndIf",
      "kx_f[] = Surface{:};",
  };
  // Boundary gives signed numbers, hence Abs before the subtraction: with faces 1 to 7 and a solid
  // bounded by 1 to 6, face 7 is deleted. The last line lists the surfaces again, so the loop
  // below does not ask for the box of a deleted one.
  for (const char* k : keep) lines.emplace_back(k);
  // The boxes are printed before "Mesh 2;", so they are in the log even for a face whose meshing
  // fails.
  lines.push_back(loop_over(
      "i", "kx_f",
      {"bb[] = BoundingBox Surface{kx_f[i]};",
       "Printf(\"KEL face %g %.12g %.12g %.12g %.12g %.12g %.12g\", kx_f[i], bb[0], bb[1], bb[2], bb[3], bb[4], "
       "bb[5]);"}));
  const std::string h = num(size);
  // Equal lower and upper limits hold the mesh to one size whatever the part's own points ask for.
  lines.push_back("Mesh.MeshSizeMin = " + h + "; Mesh.MeshSizeMax = " + h + ";");
  // Version 4.1 in text form is the only layout faces_extent reads. SaveAll writes elements that
  // belong to no physical group too.
  lines.emplace_back("Mesh.Algorithm = 6; Mesh.Optimize = 0; Mesh.MshFileVersion = 4.1; Mesh.Binary = 0; Mesh.SaveAll = 1;");
  lines.emplace_back("Mesh 2;");
  lines.emplace_back("Save \"faces.msh\";");
  return join_lines(lines) + "\n";
}

namespace {

// The words of a text, one after another.
class Words {
 public:
  explicit Words(std::string_view text) : text_(text) {}
  // Throws at the end of the text and so never returns an empty word; a truncated file ends the
  // reading loops here.
  std::string_view next() {
    while (at_ < text_.size() && blank(text_[at_])) ++at_;
    const size_t start = at_;
    while (at_ < text_.size() && !blank(text_[at_])) ++at_;
    if (start == at_) throw std::invalid_argument("the mesh file ends early");
    return text_.substr(start, at_ - start);
  }
  long long whole() {
    const std::string_view w = next();
    long long v = 0;
    for (char c : w) {
      // The limit is tested before the multiplication: v is at most 2^50 there, so v * 10 + 9
      // stays far inside 64 bits. A sign is refused as well.
      if (c < '0' || c > '9' || v > (1LL << 50)) throw std::invalid_argument("not a count in the mesh file: " + std::string(w));
      v = v * 10 + (c - '0');
    }
    return v;
  }
  double number() {
    const std::string_view w = next();
    auto v = parity::parse_float(w);
    if (!v) throw std::invalid_argument(parity::float_parse_error(w));
    return *v;
  }
  // Past the word `mark` (a section's heading).
  void seek(std::string_view mark) {
    // Searches forward from the current word, so sections must be sought in the order they have in
    // the file. Whatever lies between is skipped.
    const size_t at = text_.find(mark, at_);
    if (at == std::string_view::npos) throw std::invalid_argument("no " + std::string(mark) + " in the mesh file");
    at_ = at + mark.size();
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// The nodes of one element of each type a coarse mesh of faces holds.
int element_nodes(long long type) {
  // An unknown type has to throw: without its node count the reader would lose its place in the
  // words that follow.
  switch (type) {
    case 15: return 1;  // point
    case 1: return 2;   // line
    case 2: return 3;   // triangle
    case 3: return 4;   // quadrangle
    default: throw std::invalid_argument("unexpected element type " + std::to_string(type) + " in the mesh file");
  }
}

}  // namespace

// Reads the nodes into a table by number, widens the box by the nodes of every surface element,
// then adds the printed boxes of faces that got no elements. The mesh file is read word by word,
// so each value must be consumed even when it is not used.
std::optional<Box> faces_extent(std::string_view msh, std::string_view log) {
  Words w(msh);
  w.seek("$Nodes");
  const long long blocks = w.whole(), count = w.whole(), least = w.whole(), most = w.whole();
  // The table below is sized by the range of node numbers and not by their count. 100 nodes may
  // span a difference of up to 416; a wider range is refused before memory is taken for it.
  if (count > 0 && (most < least || most - least > 4 * count + 16))
    throw std::invalid_argument("the node numbers of the mesh file are not dense");
  std::vector<std::array<double, 3>> xyz(count > 0 ? static_cast<size_t>(most - least + 1) : 0);
  for (long long b = 0; b < blocks; ++b) {
    const long long dim = w.whole();
    w.next();
    const long long parametric = w.whole(), n = w.whole();
    // A block lists all its node numbers first and all coordinates after them, so the numbers are
    // kept until their coordinates come.
    std::vector<long long> tags(static_cast<size_t>(n));
    for (auto& t : tags) {
      t = w.whole();
      if (t < least || t > most) throw std::invalid_argument("a node number outside the mesh file's range");
    }
    for (long long t : tags) {
      auto& p = xyz[static_cast<size_t>(t - least)];
      for (double& c : p) c = w.number();
      // Parametric nodes carry one more number per dimension of their entity, one on a curve and
      // two on a surface. They are read only to reach the next node.
      for (long long k = 0; parametric && k < std::min<long long>(dim, 3); ++k) w.number();
    }
  }
  w.seek("$Elements");
  const long long element_blocks = w.whole();
  // The number of elements and their least and greatest number are not needed.
  for (int k = 0; k < 3; ++k) w.whole();
  // The box starts inside out, so the first point widened into it sets all six values.
  Box box = {HUGE_VAL, HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  auto widen = [&](const double* lo, const double* hi) {
    for (int k = 0; k < 3; ++k) box[k] = std::min(box[k], lo[k]), box[k + 3] = std::max(box[k + 3], hi[k]);
  };
  std::set<long long> meshed;
  for (long long b = 0; b < element_blocks; ++b) {
    // The header of an element block: the entity's dimension and number, the element type and the
    // count of elements.
    const long long dim = w.whole(), tag = w.whole(), type = w.whole(), n = w.whole();
    const int nodes = element_nodes(type);
    if (dim == 2 && n > 0) meshed.insert(tag);
    for (long long e = 0; e < n; ++e) {
      w.whole();
      for (int k = 0; k < nodes; ++k) {
        const long long t = w.whole();
        if (t < least || t > most) throw std::invalid_argument("an element names a node the mesh file lacks");
        // Elements on points and curves are read through but do not widen the box, since a curve's
        // mesh does not show that its face was meshed. A single node serves as both corners.
        if (dim == 2) widen(xyz[static_cast<size_t>(t - least)].data(), xyz[static_cast<size_t>(t - least)].data());
      }
    }
  }
  if (meshed.empty()) return std::nullopt;
  static constexpr std::string_view kFace = "KEL face";
  for (const auto& line : split_lines(log)) {
    const size_t at = line.find(kFace);
    if (at == std::string::npos) continue;
    const std::vector<double> v = numbers_after(line, at + kFace.size());
    if (v.size() < 7) throw std::invalid_argument("a face line of Gmsh is incomplete: " + line);
    // v[0] is the face number, v[1] to v[3] the lower corner and v[4] to v[6] the upper one.
    // Meshed faces are passed over because their printed box may be looser than their nodes.
    if (!meshed.count(static_cast<long long>(v[0]))) widen(&v[1], &v[4]);
  }
  return box;
}

// Each line is taken for the first mark it holds. Boxes and volumes add up over the log, while a
// second counts line would replace the first; without any counts line counted stays false.
CadReport read_cad_report(std::string_view log) {
  static constexpr std::string_view kCounts = "KEL counts", kBox = "KEL box", kMass = "KEL mass";
  CadReport r;
  for (const auto& line : split_lines(log)) {
    if (size_t at = line.find(kCounts); at != std::string::npos) {
      std::vector<double> v = numbers_after(line, at + kCounts.size());
      if (v.size() < 3) throw std::invalid_argument("the counts line of Gmsh is incomplete: " + line);
      r.counted = true;
      // The script language prints its numbers as floating point, so a count may come as "1e+06",
      // which would not read as an integer.
      r.volumes = static_cast<long long>(std::trunc(v[0]));
      r.surfaces = static_cast<long long>(std::trunc(v[1]));
      r.curves = static_cast<long long>(std::trunc(v[2]));
    } else if (size_t at2 = line.find(kBox); at2 != std::string::npos) {
      std::vector<double> v = numbers_after(line, at2 + kBox.size());
      if (v.size() < 6) throw std::invalid_argument("a box line of Gmsh is incomplete: " + line);
      r.boxes.push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
    } else if (size_t at3 = line.find(kMass); at3 != std::string::npos) {
      std::vector<double> v = numbers_after(line, at3 + kMass.size());
      if (v.empty()) throw std::invalid_argument("a volume line of Gmsh is incomplete: " + line);
      // Volumes of 2 and 3.5 give 5.5; the sum stays 0 when the probe printed no volume line.
      r.volume += v[0];
    }
  }
  return r;
}

}  // namespace kx::geometry
