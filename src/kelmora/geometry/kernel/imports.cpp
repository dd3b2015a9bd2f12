// Statements that read CAD parts and STL surfaces when the script runs.
#include "geo_text.hpp"

namespace kx::geometry {

namespace {
// The reader's healing options, all written on every import.
constexpr std::string_view kHealing[] = {"OCCFixDegenerated", "OCCFixSmallEdges", "OCCFixSmallFaces",
                                         "OCCSewFaces", "OCCMakeSolids"};
}  // namespace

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
  out += "\n" + c.var + "[] = ShapeFromFile(\"" + c.asset + "\");";
  out += "\nGeometry.OCCTargetUnit = \"\";";
  if (c.factor != 1.0) {
    const std::string f = num(c.factor);
    out += "\nDilate {{0, 0, 0}, {" + f + ", " + f + ", " + f + "}} { " + kind + "{" + c.var + "[]}; }";
  }
  out += "\nIf (#" + c.var + "[] == 0) Error(\"" + file_name.text() + " contains no " + lower +
         "\"); EndIf";
  return out;
}

std::string stl_entry(double angle, bool remesh) {
  return "Merge \"" + std::string(kStlAsset) + "\";\nClassifySurfaces{" + num(angle) + " * Pi / 180, 1, " +
         (remesh ? "1" : "0") + ", Pi};\n" + (remesh ? "CreateGeometry;" : "CreateTopology;") +
         "\nsl = newsl; Surface Loop(sl) = Surface{:}; t = newv; Volume(t) = {sl}; stl[] = {t};";
}

}  // namespace kx::geometry
