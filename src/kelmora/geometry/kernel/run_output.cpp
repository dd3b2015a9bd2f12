// Reading what a Gmsh run printed: notes for the user, error lines, and the lines of the
// probe that measures a CAD part.
#include <cmath>
#include <stdexcept>

#include "kx_parity.hpp"
#include "kx_messages.hpp"
#include "meshing.hpp"

namespace kx::geometry {

namespace {

// Length of the line break that starts at text[i], 0 when there is none.
size_t line_break(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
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
    if (at != std::string::npos) notes.emplace_back(strip(std::string_view(line).substr(at + kNoteMark.size())));
  }
  return notes;
}

std::vector<std::string> error_lines(std::string_view log, const std::vector<std::string>& echoed) {
  std::vector<std::string> out;
  for (const auto& line : split_lines(log)) {
    // Gmsh's information lines ("Info    : Running '<program> ...'") report no errors.
    if (strip(line).substr(0, 4) == "Info") continue;
    std::string judged = line;
    for (const auto& word : echoed) {
      if (word.empty()) continue;
      for (size_t at = judged.find(word); at != std::string::npos; at = judged.find(word, at + 1))
        judged.replace(at, word.size(), 1, ' ');
    }
    if (judged.find("Error") == std::string::npos) continue;
    bool seen = false;
    for (const auto& e : out) seen = seen || e == line;
    if (!seen) out.push_back(line);
  }
  return out;
}

bool gmsh_echo(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t");
  text = start == std::string_view::npos ? std::string_view() : text.substr(start);
  return text.rfind("OpenCASCADE exception", 0) == 0 || text.rfind("'", 0) == 0 ||
         text.rfind("Could not compute", 0) == 0;
}

std::vector<std::string> without_echoes(const std::vector<std::string>& lines) {
  std::vector<std::string> own;
  for (const auto& line : lines) {
    const size_t colon = line.find(':');
    const std::string_view text =
        colon == std::string::npos ? std::string_view(line) : std::string_view(line).substr(colon + 1);
    if (!gmsh_echo(text)) own.push_back(line);
  }
  return own.empty() ? lines : own;
}

std::string last_lines(std::string_view log, size_t n) {
  std::vector<std::string> lines = split_lines(log);
  if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  return join_lines(lines);
}

std::string silent_end(long long returncode) {
  if (returncode < 0) return msg::kGmshSignal(std::to_string(-returncode));
  return msg::kGmshExitStatus(std::to_string(returncode));
}

std::string cad_probe_script(const std::vector<std::string>& statements) {
  std::vector<std::string> lines = {std::string(kFactoryLine)};
  lines.insert(lines.end(), statements.begin(), statements.end());
  const char* probe[] = {
      "av[] = Volume{:}; as[] = Surface{:}; ac[] = Curve{:}; nv = #av[]; ns = #as[]; nc = #ac[];",
      "Printf(\"KEL counts %g %g %g\", nv, ns, nc);",
      "If (nv > 0) ent[] = Volume{:}; k = 3; Else ent[] = Surface{:}; k = 2; EndIf",
  };
  for (const char* p : probe) lines.emplace_back(p);
  lines.push_back(loop_over(
      "i", "ent",
      {"If (k == 3) bb[] = BoundingBox Volume{ent[i]}; Else bb[] = BoundingBox Surface{ent[i]}; EndIf",
       "Printf(\"KEL box %.12g %.12g %.12g %.12g %.12g %.12g\", bb[0], bb[1], bb[2], bb[3], bb[4], bb[5]);"}));
  return join_lines(lines) + "\n";
}

CadReport read_cad_report(std::string_view log) {
  static constexpr std::string_view kCounts = "KEL counts", kBox = "KEL box";
  CadReport r;
  for (const auto& line : split_lines(log)) {
    if (size_t at = line.find(kCounts); at != std::string::npos) {
      std::vector<double> v = numbers_after(line, at + kCounts.size());
      if (v.size() < 3) throw std::invalid_argument("the counts line of Gmsh is incomplete: " + line);
      r.counted = true;
      r.volumes = static_cast<long long>(std::trunc(v[0]));
      r.surfaces = static_cast<long long>(std::trunc(v[1]));
      r.curves = static_cast<long long>(std::trunc(v[2]));
    } else if (size_t at2 = line.find(kBox); at2 != std::string::npos) {
      std::vector<double> v = numbers_after(line, at2 + kBox.size());
      if (v.size() < 6) throw std::invalid_argument("a box line of Gmsh is incomplete: " + line);
      r.boxes.push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
    }
  }
  return r;
}

}  // namespace kx::geometry
