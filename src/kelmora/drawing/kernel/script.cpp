// The Gmsh script that meshes a part's surface for views and drawings, and the reading of
// Gmsh's error lines.
#include <cmath>

#include "drawing_kernel.hpp"
#include "geo_text.hpp"
#include "meshing.hpp"
#include "kx_parity.hpp"

namespace kx::drawing {
namespace {

std::string num(double x) { return parity::float_repr(x); }

// The separator depends on s already holding text, so no comma leads or trails and the result can
// stand directly between braces.
std::string joined(std::initializer_list<double> xs) {
  std::string s;
  for (double x : xs) {
    if (!s.empty()) s += ", ";
    s += num(x);
  }
  return s;
}

// Compared by value rather than through std::isspace, so the locale plays no part and bytes above
// 127, negative where char is signed, need no cast.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result is a view into the caller's characters and must not outlive them; error_texts copies
// it into a string at once.
std::string_view strip(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Builds the script as a list of lines joined at the end. The order matters: each step takes
// Volume{:} or Surface{:} from the model the steps before it left, so the cut and the box removal
// must precede the measures, and all of them the mesh. A null cut or remove skips its step.
std::string view_script(const std::vector<std::string>& statements, bool conformal, const Plane* cut,
                        const BoxCorners* remove, double size, long long curvature, double min_size,
                        bool reread, bool modeller) {
  std::vector<std::string> lines(statements);
  if (conformal) lines.emplace_back("Coherence;");
  if (cut) {
    const double* p = cut->point;
    double n[3] = {cut->normal[0], cut->normal[1], cut->normal[2]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Unit length makes n[2] the cosine of the angle to z, and gives the 1e-12 test below a fixed
    // meaning.
    for (double& v : n) v /= len;
    // The box keeps what lies behind the plane out to twice the part's farthest corner from
    // the plane's point (and 200 elements at least), wherever the part stands: a part far
    // from the origin is cut as one at it.
    const double B = 200.0 * size;
    lines.push_back("bodies[] = Volume{:}; If (#bodies[] > 0) kxbb[] = BoundingBox Volume{bodies[]}; "
                    "Else kxbb[] = {0, 0, 0, 0, 0, 0}; EndIf");
    std::string reach;
    for (int k = 0; k < 3; ++k) {
      const std::string at = "(" + num(p[k]) + ")";
      // On each axis the larger squared distance to the two box faces counts, so the three terms
      // add up to the squared distance of the farthest corner. With the point at 1 and faces at 4
      // and 9 the term is 64. The parentheses keep a negative coordinate from following a minus
      // sign directly.
      reach += std::string(k ? " + " : "") + "Max((kxbb[" + std::to_string(k) + "] - " + at + ")^2, (kxbb[" +
               std::to_string(k + 3) + "] - " + at + ")^2)";
    }
    lines.push_back("cutB = Max(" + num(B) + ", 2 * Sqrt(" + reach + "));");
    // The box spans z from -2 cutB to 0, so its top face is the cutting plane and the side n
    // points to is lost.
    lines.emplace_back("cutbox = newv; Box(cutbox) = {-cutB, -cutB, -2 * cutB, 2 * cutB, 2 * cutB, 2 * cutB};");
    // z x n, the axis that turns the box's +z onto n
    const double z[3] = {0.0, 0.0, 1.0};
    const double axis[3] = {z[1] * n[2] - z[2] * n[1], z[2] * n[0] - z[0] * n[2], z[0] * n[1] - z[1] * n[0]};
    const double s = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const double c = n[2];
    // For n = (1, 0, 0) the axis is (0, 1, 0) and the angle a quarter turn. When n is parallel to
    // z the axis vanishes: +z needs no turn, and -z takes a half turn about x.
    if (s > 1e-12) {
      lines.push_back("Rotate {{" + joined({axis[0] / s, axis[1] / s, axis[2] / s}) + "}, {0, 0, 0}, " +
                      num(std::atan2(s, c)) + "} { Volume{cutbox}; }");
    } else if (c < 0) {
      lines.emplace_back("Rotate {{1, 0, 0}, {0, 0, 0}, Pi} { Volume{cutbox}; }");
    }
    // Moved only after the turn, which is about the origin; the other order would swing the box
    // away from the plane's point.
    lines.push_back("Translate {" + joined({p[0], p[1], p[2]}) + "} { Volume{cutbox}; }");
    lines.emplace_back("BooleanIntersection{ Volume{bodies[]}; Delete; }{ Volume{cutbox}; Delete; }");
  }
  if (remove) {
    const double* lo = remove->lo;
    const double* hi = remove->hi;
    // The volumes are listed afresh because a cut may have replaced them, and before the new box
    // exists, so that it is not among them. Box takes a corner and extents, hence hi - lo.
    lines.push_back("bodies[] = Volume{:}; rmbox = newv; Box(rmbox) = {" +
                    joined({lo[0], lo[1], lo[2], hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}) + "};");
    lines.emplace_back("BooleanDifference{ Volume{bodies[]}; Delete; }{ Volume{rmbox}; Delete; }");
  }
  if (modeller) {
    // The modeller's measures of each solid and of the faces bounding them (read_measures).
    lines.emplace_back("kxv[] = Volume{:};");
    lines.push_back(geometry::loop_over(
        "kxi", "kxv",
        {"kxm = Mass Volume{kxv[kxi]}; kxc[] = CenterOfMass Volume{kxv[kxi]}; kxI[] = MatrixOfInertia Volume{kxv[kxi]};",
         "Printf(\"KEL solid %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\", kxm, "
         "kxc[0], kxc[1], kxc[2], kxI[0], kxI[1], kxI[2], kxI[3], kxI[4], kxI[5], kxI[6], kxI[7], kxI[8]);"}));
    // Boundary gives signed tags; Abs and Unique together make a face shared by two solids count
    // once.
    lines.emplace_back("kxa = 0; kxs[] = Unique(Abs(Boundary{ Volume{:}; }));");
    lines.push_back(geometry::loop_over("kxi", "kxs", {"kxa += Mass Surface{kxs[kxi]};"}));
    lines.emplace_back("If (#kxv[] > 0) Printf(\"KEL area %.17g\", kxa); EndIf");
    // Measured before a healed read-back: that model is no longer the kernel's own to measure.
    if (reread) lines.emplace_back(geometry::kRereadHealed);
  }
  // With SaveAll off only elements in physical groups are written, so the curves and surfaces
  // below each get one.
  lines.emplace_back("Mesh.MshFileVersion = 2.2; Mesh.Binary = 0; Mesh.SaveAll = 0;");
  lines.push_back("Mesh.MeshSizeMax = " + num(size) + "; Mesh.MeshSizeMin = " + num(min_size > 0 ? min_size : size / 20) +
                  "; Mesh.MeshSizeFromCurvature = " + std::to_string(curvature) + ";");
  lines.emplace_back("Mesh.Algorithm = 6;");
  lines.emplace_back("cv[] = Curve{:};");
  lines.push_back(geometry::loop_over("i", "cv", {"tg = cv[i]; Physical Curve(tg) = {tg};"}));
  lines.emplace_back("sf[] = Surface{:};");
  // The offset keeps surface groups apart from curve groups while curve tags stay below 100000:
  // surface 7 becomes 100007.
  lines.push_back(geometry::loop_over("i", "sf", {"tg = sf[i]; Physical Surface(100000 + tg) = {tg};"}));
  lines.emplace_back("Mesh 2; Save \"view.msh\";");
  std::string text;
  for (const auto& l : lines) {
    text += l;
    text += '\n';
  }
  return text;
}

std::vector<std::string> error_texts(std::string_view log) {
  std::vector<std::string> out;
  size_t pos = 0;
  // After a final line break pos equals the log's size, where substr still gives an empty line.
  // The empty line inside a "\r\n" pair matches nothing either.
  while (pos <= log.size()) {
    size_t end = log.find_first_of("\r\n", pos);
    std::string_view line = log.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (line.substr(0, 5) == "Error") {
      size_t colon = line.find(':');
      // Only the first colon splits, so "Error : face 3: open" gives "face 3: open".
      out.emplace_back(strip(colon == std::string_view::npos ? line : line.substr(colon + 1)));
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return out;
}

std::string mesh_failure(const std::vector<std::string>& errors) {
  // Gmsh's echoes of a failed statement go when the script said why itself.
  std::vector<std::string> own;
  for (const auto& e : errors)
    if (!geometry::gmsh_echo(e)) own.push_back(e);
  const std::vector<std::string>& shown = own.empty() ? errors : own;
  std::string tail;
  // With messages of the script's own the first three are shown; with echoes alone the last three,
  // so five echoes start at index 2.
  const size_t first = own.empty() ? (shown.size() > 3 ? shown.size() - 3 : 0) : 0;
  for (size_t i = first; i < shown.size() && i < first + 3; ++i) {
    if (!tail.empty()) tail += "; ";
    tail += shown[i];
  }
  return "Gmsh could not mesh the part: " + (errors.empty() ? std::string("no output") : tail);
}

}  // namespace kx::drawing
