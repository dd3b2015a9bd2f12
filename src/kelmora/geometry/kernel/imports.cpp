// Statements that read CAD parts and STL surfaces when the script runs.
#include "geo_text.hpp"
#include "kx_parity.hpp"
#include "kx_messages.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace kx::geometry {

namespace {
// The reader's healing options, all written on every import.
constexpr std::string_view kHealing[] = {"OCCFixDegenerated", "OCCFixSmallEdges", "OCCFixSmallFaces",
                                         "OCCSewFaces", "OCCMakeSolids"};
}  // namespace

namespace {
constexpr std::string_view kScaling = "Dilate {{0, 0, 0}, {";
}  // namespace

std::pair<std::string, double> unscaled_cad_entry(std::string_view entry) {
  const size_t at = entry.find(std::string("\n") + std::string(kScaling));
  if (at == std::string_view::npos) return {std::string(entry), 1.0};
  const size_t start = at + 1 + kScaling.size(), end = entry.find('\n', at + 1);
  const std::string factor(entry.substr(start, end == std::string_view::npos ? end : end - start));
  std::string rest(entry.substr(0, at));
  if (end != std::string_view::npos) rest += entry.substr(end);
  return {rest, kx::parity::strtod_c(factor.c_str(), nullptr)};
}

std::optional<std::string> unhealed_script(std::string_view script) {
  std::string out(script);
  bool healed = false;
  for (std::string_view option : kHealing) {
    const std::string on = "Geometry." + std::string(option) + " = 1;";
    for (size_t at = out.find(on); at != std::string::npos; at = out.find(on, at + 1)) {
      out[at + on.size() - 2] = '0';
      healed = true;
    }
  }
  if (!healed) return std::nullopt;
  return out;
}

bool cad_step_like(std::string_view ext) {
  return ext == ".step" || ext == ".stp" || ext == ".iges" || ext == ".igs";
}

std::string cad_asset_name(long long n, std::string_view lower_extension) {
  return "part_" + std::to_string(n) + std::string(lower_extension);
}

namespace {

// Statements that read the file and delete all it made (of every dimension), leaving the
// model as it was: the IGES reader's first run, whose only use is that it has run.
std::string read_and_delete(const std::string& var, const std::string& asset) {
  static constexpr const char* kKinds[] = {"Volume", "Surface", "Curve", "Point"};
  std::string before, after, minus, del;
  for (int d = 0; d < 4; ++d) {
    const std::string was = var + "_o" + std::to_string(d) + "[]", made = var + "_n" + std::to_string(d) + "[]";
    before += std::string(d ? " " : "") + was + " = " + kKinds[d] + "{:};";
    after += std::string(d ? " " : "") + made + " = " + kKinds[d] + "{:};";
    minus += std::string(d ? " " : "") + made + " -= " + was + ";";
    del += std::string(" ") + kKinds[d] + "{" + made + "};";
  }
  return before + "\n" + var + "[] = ShapeFromFile(\"" + asset + "\");\n" + after + "\n" + minus + "\nDelete {" + del +
         " }";
}

}  // namespace

std::string cad_entry(const CadImport& c, const Said& file_name) {
  const std::string kind = c.volumes ? "Volume" : "Surface";
  std::string out = c.iges ? "Geometry.OCCTargetUnit = \"\";\n" + read_and_delete(c.var, c.asset) + "\n" : "";
  out += c.step_like ? "Geometry.OCCTargetUnit = \"M\";" : "Geometry.OCCTargetUnit = \"\";";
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
    out += "\n" + std::string(kScaling) + f + ", " + f + ", " + f + "}} { " + kind + "{" + c.var + "[]}; }";
  }
  out += "\n" + refusal("#" + c.var + "[] == 0", (c.volumes ? msg::kNoVolumes : msg::kNoSurfaces)(file_name.text()));
  return out;
}

std::string stl_entry(double angle, bool remesh, bool flat) {
  return "Merge \"" + std::string(kStlAsset) + "\";\nClassifySurfaces{" + num(angle) + " * Pi / 180, 1, " +
         (remesh && !flat ? "1" : "0") + ", Pi};\n" + (remesh ? "CreateGeometry;" : "CreateTopology;") +
         "\nsl = newsl; Surface Loop(sl) = Surface{:}; t = newv; Volume(t) = {sl}; stl[] = {t};";
}

}  // namespace kx::geometry
