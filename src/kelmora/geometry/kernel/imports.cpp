// Statements that read CAD parts and STL surfaces when the script runs.
#include "geo_text.hpp"
#include "kx_messages.hpp"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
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

// A length unit the reader converts by itself: a metre, bare or with an SI prefix. Units
// converted by a factor in the file are checked against the instances they name.
bool known_length_unit(std::string_view instance) {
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

namespace {

// "#12" of an instance "#12 = ..." (blanks allowed), or nothing.
std::optional<std::string> instance_id(std::string_view text) {
  const size_t hash = text.find_first_not_of(' ');
  if (hash == std::string_view::npos || text[hash] != '#') return std::nullopt;
  size_t j = hash + 1;
  while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
  if (j == hash + 1) return std::nullopt;
  const size_t eq = text.find_first_not_of(' ', j);
  if (eq == std::string_view::npos || text[eq] != '=') return std::nullopt;
  return std::string(text.substr(hash, j - hash));
}

std::string shown_instance(std::string_view text) {
  const size_t si = keyword_at(text, "SI_UNIT");
  std::string shown;
  if (si != std::string_view::npos && keyword_at(text, "CONVERSION_BASED_UNIT") == std::string_view::npos) {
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
    shown.append("...");
  }
  return shown;
}

// The arguments of the call of keyword in text, or nothing when it is not there.
std::optional<std::vector<std::string>> call_arguments(std::string_view text, std::string_view keyword) {
  const size_t at = keyword_at(text, keyword);
  if (at == std::string_view::npos) return std::nullopt;
  return arguments(text, text.find('(', at));
}

}  // namespace

namespace {

// A STEP real ("1.", "-2.5E-03"): finite, as the file must hold it.
bool finite_real(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(v) && text.find_first_of("nNiI") == std::string::npos;
}

// Whether a point's or direction's coordinates are all finite numbers.
bool sound_point(const std::string& text) {
  for (const char* kind : {"CARTESIAN_POINT", "DIRECTION"}) {
    const size_t at = keyword_at(text, kind);
    if (at == std::string_view::npos) continue;
    const std::vector<std::string> args = arguments(text, text.find('(', at));
    const std::string& list = args.back();
    if (list.size() < 2 || list.front() != '(' || list.back() != ')') return false;
    for (const std::string& n : arguments("(" + list.substr(1, list.size() - 2) + ")", 0))
      if (!finite_real(n)) return false;
  }
  return true;
}

}  // namespace

void StepCheck::feed(std::string_view piece) {
  for (const char c : piece) {
    if (done_) return;
    switch (mode_) {
      case Mode::string:  // '...': a quote ends it, unless a second one follows
        if (c == '\'') mode_ = Mode::quote;
        continue;
      case Mode::quote:
        if (c == '\'') {
          mode_ = Mode::string;
          continue;
        }
        mode_ = Mode::normal;
        instance_ += "''";
        break;  // c is read as text below
      case Mode::slash:
        if (c == '*') {
          mode_ = Mode::comment;
          continue;
        }
        mode_ = Mode::normal;
        instance_ += '/';
        break;
      case Mode::comment:
        if (c == '*') mode_ = Mode::star;
        continue;
      case Mode::star:
        if (c == '/') {
          mode_ = Mode::normal;
          instance_ += ' ';
        } else if (c != '*') {
          mode_ = Mode::comment;
        }
        continue;
      case Mode::normal:
        break;
    }
    if (c == '\'') mode_ = Mode::string;
    else if (c == '/') mode_ = Mode::slash;
    else if (c == ';') {
      if (!cut_) take(instance_);
      instance_.clear();
      cut_ = false;
    } else if (instance_.size() < kLongestInstance) {
      instance_ += c == '\r' || c == '\n' ? ' ' : c;
    } else {
      cut_ = true;  // a surface of many poles, or no STEP text: no unit or point of ours
    }
  }
}

// One instance: a length unit the reader does not know ends the check; units and the
// measures units converted by a factor name are kept by their ids to follow those names at
// the end; the first point that is no finite number is kept.
void StepCheck::take(const std::string& instance) {
  std::string_view text = instance;
  const bool length = keyword_at(text, "LENGTH_UNIT") != std::string_view::npos;
  const bool conversion = keyword_at(text, "CONVERSION_BASED_UNIT") != std::string_view::npos;
  if (length && !conversion && !known_length_unit(text)) {
    unit_ = shown_instance(text);
    done_ = true;
    return;
  }
  if (length && conversion) converted_.push_back(instance);
  if (length || keyword_at(text, "LENGTH_MEASURE_WITH_UNIT") != std::string_view::npos ||
      keyword_at(text, "MEASURE_WITH_UNIT") != std::string_view::npos)
    if (auto id = instance_id(text)) named_[*id] = instance;
  if (!point_ && !sound_point(instance)) point_ = shown_instance(text);
}

std::optional<std::string> StepCheck::unknown_unit() const {
  if (unit_) return unit_;
  // A unit converted by a factor is known when it names a measure that the file holds, with
  // a factor above zero, whose own unit is known (followed a few steps: a chain or a loop
  // of conversions longer than that is refused too).
  std::function<bool(const std::string&, int)> known = [&](const std::string& unit, int depth) {
    if (depth > 8) return false;
    if (!known_length_unit(unit)) {
      if (keyword_at(unit, "CONVERSION_BASED_UNIT") == std::string_view::npos) return false;
      auto args = call_arguments(unit, "CONVERSION_BASED_UNIT");
      if (!args || args->size() != 2) return false;
      auto measure = named_.find((*args)[1]);
      if (measure == named_.end()) return false;
      auto m = call_arguments(measure->second, "LENGTH_MEASURE_WITH_UNIT");
      if (!m) m = call_arguments(measure->second, "MEASURE_WITH_UNIT");
      if (!m || m->size() != 2) return false;
      // The factor: "LENGTH_MEASURE(25.4)" or a bare number.
      std::string factor = (*m)[0];
      const size_t open = factor.find('(');
      if (open != std::string::npos && factor.back() == ')') factor = factor.substr(open + 1, factor.size() - open - 2);
      char* end = nullptr;
      const double f = std::strtod(factor.c_str(), &end);
      if (factor.empty() || *end != '\0' || !(f > 0) || !std::isfinite(f)) return false;
      auto base = named_.find((*m)[1]);
      return base != named_.end() && known(base->second, depth + 1);
    }
    return true;
  };
  for (const std::string& unit : converted_)
    if (!known(unit, 0)) return shown_instance(unit);
  return std::nullopt;
}

std::optional<std::string> StepCheck::bad_point() const { return point_; }

std::optional<std::string> unknown_step_length_unit(std::string_view step) {
  StepCheck check;
  check.feed(step);
  return check.unknown_unit();
}

std::optional<std::string> non_finite_step_point(std::string_view step) {
  StepCheck check;
  check.feed(step);
  return check.bad_point();
}

bool cad_step_like(std::string_view ext) {
  return ext == ".step" || ext == ".stp" || ext == ".iges" || ext == ".igs";
}

std::string cad_asset_name(long long n, std::string_view lower_extension) {
  return "part_" + std::to_string(n) + std::string(lower_extension);
}

std::string cad_entry(const CadImport& c, const Said& file_name) {
  const std::string kind = c.volumes ? "Volume" : "Surface";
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
  out += "\n" + refusal("#" + c.var + "[] == 0", (c.volumes ? msg::kNoVolumes : msg::kNoSurfaces)(file_name.text()));
  return out;
}

std::string stl_entry(double angle, bool remesh) {
  return "Merge \"" + std::string(kStlAsset) + "\";\nClassifySurfaces{" + num(angle) + " * Pi / 180, 1, " +
         (remesh ? "1" : "0") + ", Pi};\n" + (remesh ? "CreateGeometry;" : "CreateTopology;") +
         "\nsl = newsl; Surface Loop(sl) = Surface{:}; t = newv; Volume(t) = {sl}; stl[] = {t};";
}

}  // namespace kx::geometry
