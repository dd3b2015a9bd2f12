// Statements that read CAD parts and STL surfaces when the script runs.
#include "geo_text.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kx::geometry {

namespace {
// The reader's healing options, all written on every import.
constexpr std::string_view kHealing[] = {"OCCFixDegenerated", "OCCFixSmallEdges", "OCCFixSmallFaces",
                                         "OCCSewFaces", "OCCMakeSolids"};
}  // namespace

namespace {

bool word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Where the keyword stands in text as a whole word followed by "(", or npos.
size_t keyword_at(std::string_view text, std::string_view keyword, size_t from = 0) {
  for (size_t at = text.find(keyword, from); at != std::string_view::npos; at = text.find(keyword, at + 1)) {
    if (at > 0 && word_char(text[at - 1])) continue;
    size_t j = at + keyword.size();
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n')) ++j;
    if (j < text.size() && text[j] == '(') return at;
  }
  return std::string_view::npos;
}

// The arguments of the call that opens at text[open] ("("), split at top-level commas and
// stripped of blanks.
std::vector<std::string> arguments(std::string_view text, size_t open) {
  std::vector<std::string> out(1);
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' && depth++ == 0) continue;
    if (c == ')' && --depth == 0) break;
    if (c == ',' && depth == 1) out.emplace_back();
    else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out.back() += c;
  }
  return out;
}

// A length unit the reader converts: a metre, bare or with an SI prefix, or any unit
// converted by a factor in the file.
bool known_length_unit(std::string_view instance) {
  if (keyword_at(instance, "CONVERSION_BASED_UNIT") != std::string_view::npos) return true;
  const size_t si = keyword_at(instance, "SI_UNIT");
  if (si == std::string_view::npos) return false;
  const std::vector<std::string> args = arguments(instance, instance.find('(', si));
  if (args.size() != 2 || args[1] != ".METRE.") return false;
  static constexpr std::string_view kPrefixes[] = {"$",        ".EXA.",   ".PETA.", ".TERA.",  ".GIGA.",  ".MEGA.",
                                                   ".KILO.",   ".HECTO.", ".DECA.", ".DECI.",  ".CENTI.", ".MILLI.",
                                                   ".MICRO.",  ".NANO.",  ".PICO.", ".FEMTO.", ".ATTO."};
  for (std::string_view p : kPrefixes)
    if (args[0] == p) return true;
  return false;
}

}  // namespace

std::optional<std::string> unknown_step_length_unit(std::string_view step) {
  // Instances end at a semicolon; strings ('...', with '' for a quote) and comments are
  // left out of them, so words inside never count.
  std::string instance;
  for (size_t i = 0; i < step.size(); ++i) {
    const char c = step[i];
    if (c == '\'') {
      for (++i; i < step.size(); ++i)
        if (step[i] == '\'') {
          if (i + 1 < step.size() && step[i + 1] == '\'') ++i;
          else break;
        }
      instance += "''";
    } else if (c == '/' && i + 1 < step.size() && step[i + 1] == '*') {
      const size_t end = step.find("*/", i + 2);
      i = end == std::string_view::npos ? step.size() : end + 1;
      instance += ' ';
    } else if (c != ';') {
      instance += c == '\r' || c == '\n' ? ' ' : c;
    } else {
      std::string_view text = instance;
      if (keyword_at(text, "LENGTH_UNIT") != std::string_view::npos && !known_length_unit(text)) {
        const size_t si = keyword_at(text, "SI_UNIT");
        std::string shown;
        if (si != std::string_view::npos) {
          shown = "SI_UNIT(";
          const std::vector<std::string> args = arguments(text, text.find('(', si));
          for (size_t k = 0; k < args.size(); ++k) shown += (k ? "," : "") + args[k];
          shown += ")";
        } else {
          const size_t first = text.find_first_not_of(' ');
          shown = first == std::string_view::npos ? std::string() : std::string(text.substr(first));
        }
        for (char& ch : shown)
          if (ch < 0x20 || ch > 0x7e) ch = '?';  // shown in a message: printable ASCII only
        if (shown.size() > 200) {
          shown.resize(200);
          shown += "...";
        }
        return shown;
      }
      instance.clear();
    }
  }
  return std::nullopt;
}

bool cad_step_like(std::string_view ext) {
  return ext == ".step" || ext == ".stp" || ext == ".iges" || ext == ".igs";
}

std::string cad_asset_name(long long n, std::string_view lower_extension) {
  return "part_" + std::to_string(n) + std::string(lower_extension);
}

std::string cad_entry(const CadImport& c, const Said& file_name) {
  const std::string kind = c.volumes ? "Volume" : "Surface";
  const std::string lower = c.volumes ? "volumes" : "surfaces";
  std::string out = c.step_like ? "Geometry.OCCTargetUnit = \"M\";" : "Geometry.OCCTargetUnit = \"\";";
  for (std::string_view option : kHealing)
    out += "\nGeometry." + std::string(option) + " = " + (c.heal ? "1" : "0") + ";";
  const std::string read = c.var + "[] = ShapeFromFile(\"" + c.asset + "\");";
  const bool fallback = c.heal && c.volumes;
  if (fallback) out += "\n" + c.var + "_v[] = Volume{:}; " + c.var + "_s[] = Surface{:};";
  out += "\n" + read;
  if (fallback) {
    // Sewing the faces of a file that holds several solids leaves loose faces and no solid:
    // such a file is read again without sewing, which keeps its solids.
    out += "\n" + c.var + "_v2[] = Volume{:}; " + c.var + "_s2[] = Surface{:};";
    out += "\nIf (#" + c.var + "_v2[] == #" + c.var + "_v[] && #" + c.var + "_s2[] > #" + c.var + "_s[])";
    out += "\n  Recursive Delete { Surface{" + c.var + "[]}; }";
    out += "\n  Geometry.OCCSewFaces = 0;\n  " + read + "\n  Geometry.OCCSewFaces = 1;";
    out += "\nEndIf";
  }
  out += "\nGeometry.OCCTargetUnit = \"\";";
  if (c.factor != 1.0) {
    const std::string f = num(c.factor);
    out += "\nDilate {{0, 0, 0}, {" + f + ", " + f + ", " + f + "}} { " + kind + "{" + c.var + "[]}; }";
  }
  out += "\n" + refusal("#" + c.var + "[] == 0", file_name.text() + " contains no " + lower);
  return out;
}

std::string stl_entry(double angle, bool remesh) {
  return "Merge \"" + std::string(kStlAsset) + "\";\nClassifySurfaces{" + num(angle) + " * Pi / 180, 1, " +
         (remesh ? "1" : "0") + ", Pi};\n" + (remesh ? "CreateGeometry;" : "CreateTopology;") +
         "\nsl = newsl; Surface Loop(sl) = Surface{:}; t = newv; Volume(t) = {sl}; stl[] = {t};";
}

}  // namespace kx::geometry
