// Statements that read CAD parts and STL surfaces when the script runs.
#include "geo_text.hpp"
#include "kx_parity.hpp"
#include "kx_messages.hpp"

#include <algorithm>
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
// The reader scales the part as it reads it, by the factor it is given before the read and
// set back to 1 after it. A Dilate of the part read gives faces the modeller measures wrong
// (Gmsh 4.8.4: mal_vis.brep read in mm, 1.1 % too much volume, its mesh right); the reader's
// own scaling keeps them as they are.
constexpr std::string_view kScaling = "Geometry.OCCScaling = ";
constexpr std::string_view kScalingOff = "\nGeometry.OCCScaling = 1;";
}  // namespace

namespace {
// The list of the entities of the geometry's dimension after the read, which begins the
// entry's last statement (see cad_entry).
constexpr std::string_view kAfterRead = "_has[] = ";
}  // namespace

std::pair<std::string, double> unscaled_cad_entry(std::string_view entry) {
  std::string rest(entry);
  // The measuring reports a part of faces in its 3D probe: the refusal of a part that adds no
  // solid goes.
  if (const size_t last = rest.rfind('\n'); last != std::string::npos && rest.find(kAfterRead, last) != std::string::npos)
    rest.erase(last);
  const size_t at = rest.find(std::string("\n") + std::string(kScaling));
  if (at == std::string::npos) return {rest, 1.0};
  const size_t start = at + 1 + kScaling.size(), end = rest.find('\n', at + 1);
  const std::string factor = rest.substr(start, (end == std::string::npos ? rest.size() : end) - start);
  rest.erase(at, (end == std::string::npos ? rest.size() : end) - at);
  for (size_t off = rest.find(kScalingOff); off != std::string::npos; off = rest.find(kScalingOff))
    rest.erase(off, kScalingOff.size());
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
  // Gmsh 4.8 reads a BREP part only under the extension .brep ("Unknown file type" for .brp).
  return "part_" + std::to_string(n) + std::string(lower_extension == ".brp" ? ".brep" : lower_extension);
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

// Statements that make a solid of the faces a file gave instead of solids, where they close:
// the reader's repair sews faces but cannot make every closed shell a solid (fuse.brep: "Could
// not make solid"). The faces bound a solid when the edges its faces do not share are only
// degenerate ones, together shorter than a millionth of its box's diagonal; otherwise the
// solid is taken away again and the faces stay as they came. `var` then holds the solid, and
// faces the shell's sewing left beside it go.
std::string closed_faces_solid(const std::string& var) {
  const std::string f = var + "_f[]", t = var + "_t", o = var + "_o[]", g = var + "_g";
  std::vector<std::string> lines = {
      f + " = {}; " + var + "_v3[] = Volume{:};",
      "If (#" + var + "_v3[] == #" + var + "_v[]) " + f + " = Surface{:}; " + f + " -= " + var + "_s[]; EndIf",
      "If (#" + f + " > 0)",
      "  " + var + "_l = newsl; Surface Loop(" + var + "_l) = {" + f + "}; " + t + " = newv; Volume(" + t + ") = {" +
          var + "_l};",
      "  " + var + "_b[] = Abs(Boundary{ Volume{" + t + "}; }); " + o + " = CombinedBoundary{ Surface{" + var +
          "_b[]}; };",
      "  " + g + " = 0;",
      indented(loop_over(var + "_i", var + "_o", {g + " += Mass Curve{Abs(" + var + "_o[" + var + "_i])};"})),
      "  " + var + "_bb[] = BoundingBox Volume{" + t + "};",
      "  " + var + "_d = Sqrt((" + var + "_bb[3] - " + var + "_bb[0])^2 + (" + var + "_bb[4] - " + var + "_bb[1])^2 + (" +
          var + "_bb[5] - " + var + "_bb[2])^2);",
      "  If (" + g + " > 1e-6 * " + var + "_d)",
      "    Delete { Volume{" + t + "}; }",
      "  Else",
      // Faces the shell was sewn from that it holds copies of go.
      "    " + var + "[] = {" + t + "}; " + f + " -= " + var + "_b[];",
      "    If (#" + f + " > 0) Recursive Delete { Surface{" + f + "}; } EndIf",
      "  EndIf",
      "EndIf",
  };
  return join_lines(lines);
}

}  // namespace

std::string cad_entry(const CadImport& c, const Said& file_name) {
  // The reader returns the file's highest entities: the faces of a file of faces in a 3D
  // geometry, its edges in a 2D one. Such a part is refused by the count of the entities of
  // the geometry's dimension, which its read leaves as it was.
  const std::string kind = c.volumes ? "Volume{:};" : "Surface{:};", had = c.var + "_had[]",
                    has = c.var + std::string(kAfterRead.substr(0, kAfterRead.size() - 3));
  std::string out = c.iges ? "Geometry.OCCTargetUnit = \"\";\n" + read_and_delete(c.var, c.asset) + "\n" : "";
  out += c.step_like ? "Geometry.OCCTargetUnit = \"M\";" : "Geometry.OCCTargetUnit = \"\";";
  if (c.factor != 1.0) out += "\n" + std::string(kScaling) + num(c.factor) + ";";
  for (std::string_view option : kHealing)
    out += "\nGeometry." + std::string(option) + " = " + (c.heal ? "1" : "0") + ";";
  const std::string read = c.var + "[] = ShapeFromFile(\"" + c.asset + "\");";
  const bool fallback = c.heal && c.volumes;
  if (fallback) out += "\n" + c.var + "_v[] = Volume{:}; " + c.var + "_s[] = Surface{:};";
  out += "\n" + had + " = " + kind + " " + read;
  if (fallback) {
    // Sewing the faces of a file that holds several solids leaves loose faces and no solid:
    // such a file is read again without sewing, which keeps its solids.
    out += "\n" + c.var + "_v2[] = Volume{:}; " + c.var + "_s2[] = Surface{:};";
    out += "\nIf (#" + c.var + "_v2[] == #" + c.var + "_v[] && #" + c.var + "_s2[] > #" + c.var + "_s[])";
    out += "\n  Recursive Delete { Surface{" + c.var + "[]}; }";
    out += "\n  Geometry.OCCSewFaces = 0;\n  " + read + "\n  Geometry.OCCSewFaces = 1;";
    out += "\nEndIf";
    out += "\n" + closed_faces_solid(c.var);
  }
  out += "\nGeometry.OCCTargetUnit = \"\";";
  if (c.factor != 1.0) out += kScalingOff;
  const std::string none = (c.volumes ? msg::kNoVolumes : msg::kNoSurfaces)(file_name.text());
  out += "\n" + refusal("#" + c.var + "[] == 0", none);
  out += "\n" + has + " = " + kind + " " + refusal("#" + has + " == #" + had, none);
  return out;
}

std::string stl_entry(double angle, bool remesh, bool flat, const std::vector<StlBody>& bodies, double margin) {
  std::string out = "Merge \"" + std::string(kStlAsset) + "\";\nClassifySurfaces{" + num(angle) + " * Pi / 180, 1, " +
                    (remesh && !flat ? "1" : "0") + ", Pi};\n" + (remesh ? "CreateGeometry;" : "CreateTopology;");
  if (bodies.size() < 2) return out + "\nsl = newsl; Surface Loop(sl) = Surface{:}; t = newv; Volume(t) = {sl}; stl[] = {t};";
  // Every shell with its body and place, smallest box first: a shell held by another lies in
  // its box, and takes its own faces before the holder takes what is left.
  struct Entry {
    size_t body, place;
    double volume;
  };
  std::vector<Entry> order;
  for (size_t b = 0; b < bodies.size(); ++b)
    for (size_t k = 0; k < bodies[b].shells.size(); ++k) {
      const Box& x = bodies[b].shells[k];
      order.push_back({b, k, (x[3] - x[0]) * (x[4] - x[1]) * (x[5] - x[2])});
    }
  std::stable_sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) { return a.volume < b.volume; });
  auto loop_var = [](size_t b, size_t k) { return "kx_l" + std::to_string(b) + "_" + std::to_string(k); };
  std::vector<std::string> lines = {out, "kx_done[] = {};"};
  for (const Entry& e : order) {
    const Box& x = bodies[e.body].shells[e.place];
    const std::string s = "kx_s" + std::to_string(e.body) + "_" + std::to_string(e.place) + "[]";
    lines.push_back(s + " = Surface In BoundingBox{" +
                    nums({x[0] - margin, x[1] - margin, x[2] - margin, x[3] + margin, x[4] + margin, x[5] + margin}) +
                    "}; " + s + " -= kx_done[]; kx_done[] += " + s + ";");
    lines.push_back(refusal("#" + s + " == 0", msg::kStlShellNotFound()));
    lines.push_back(loop_var(e.body, e.place) + " = newsl; Surface Loop(" + loop_var(e.body, e.place) + ") = {" + s +
                    "};");
  }
  lines.emplace_back("stl[] = {};");
  for (size_t b = 0; b < bodies.size(); ++b) {
    std::string loops;
    for (size_t k = 0; k < bodies[b].shells.size(); ++k) loops += (k ? ", " : "") + loop_var(b, k);
    lines.push_back("t = newv; Volume(t) = {" + loops + "}; stl[] += t;");
  }
  return join_lines(lines);
}

}  // namespace kx::geometry
