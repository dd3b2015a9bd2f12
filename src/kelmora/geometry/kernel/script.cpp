// The script lines of one meshing request that follow the recorded statements.
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

#include "meshing.hpp"
#include "kx_messages.hpp"
#include "kx_parity.hpp"

namespace kx::geometry {

namespace {

// The arguments of a Gmsh StrCat() that says a message of one placeholder, the Gmsh string
// expression `value` standing in it.
std::string said_with(const msg::Message& message, const std::string& value) {
  const std::string_view text = message.text;
  const size_t open = text.find('{'), close = text.find('}', open);
  return "\"" + std::string(text.substr(0, open)) + "\", " + value + ", \"" + std::string(text.substr(close + 1)) +
         "\"";
}

std::string ints(const std::vector<long long>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(values[i]);
  }
  return out;
}

// The loop that keeps, once each, the entities of list `from` that no earlier name took
// (the list "named[]"), adding them to `into`; `also_kept` also drops repeats within it.
void unnamed_loop(std::vector<std::string>& L, const std::string& from, const std::string& into, bool also_kept) {
  L.push_back(into + "[] = {};");
  std::vector<std::string> body = {"tg = Abs(" + from + "[i]); fnd = 0;",
                                   loop_over("j", "named", {"If (Abs(named[j]) == tg) fnd = 1; EndIf"})};
  if (also_kept) body.push_back(loop_over("j", into, {"If (" + into + "[j] == tg) fnd = 1; EndIf"}));
  body.push_back("If (fnd == 0) " + into + "[] += tg; EndIf");
  L.push_back(loop_over("i", from, body));
}

// One set per entity of a list, named <prefix>_<number>.
void one_set_each(std::vector<std::string>& L, const std::string& keyword, const std::string& list,
                  const std::string& prefix) {
  L.push_back(loop_over("i", list, {"Physical " + keyword + "(Sprintf(\"" + prefix + "_%g\", " + list + "[i])) = {" +
                                        list + "[i]};"}));
}

// A selection's text: one box of six numbers, or a box and a larger one round it (twelve).
std::vector<double> box_numbers(const std::string& text) {
  std::vector<double> v;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    v.push_back(parity::strtod_c(text.substr(at, end - at).c_str(), nullptr));
    at = end + 1;
  }
  return v;
}

// The faces a selection takes besides those its box holds: faces whose boxes lie in the
// larger box round it and whose centres of mass lie in its own. The modeller bounds some
// faces loosely: it grows a face's box by its edges' tolerance, which a boolean can make larger
// than a plane's slack (the face a slanted hole leaves by: 16 um on a 40 mm block), and bounds
// a slanted hole's wall by its whole cylinder. A plane's selection (a box unbounded along two
// axes, thin along the third) has a slab a hundred times as thick round it: a face of the
// part's side, the extreme of the part, has its centre in the plane only where all of it lies
// there. In 2D the same holds for curves (a B-spline curve of an imported profile), given a
// larger box.
std::vector<std::string> centred_faces(const std::string& list, const std::vector<double>& v, const std::string& bk) {
  std::vector<double> own(v.begin(), v.begin() + 6), wide;
  if (v.size() == 12) {
    wide.assign(v.begin() + 6, v.end());
  } else {
    int axis = -1, open = 0;
    for (int k = 0; k < 3; ++k) {
      if (own[k] <= -kBig && own[k + 3] >= kBig) ++open;
      else axis = k;
    }
    if (open != 2 || !(own[axis + 3] >= own[axis])) return {};
    wide = own;
    const double slack = 50 * (own[axis + 3] - own[axis]);
    wide[axis] -= slack;
    wide[axis + 3] += slack;
  }
  std::string inside;
  for (int k = 0; k < 3; ++k) {
    if (own[k] <= -kBig && own[k + 3] >= kBig) continue;
    const std::string c = "kxc[" + std::to_string(k) + "]";
    inside += std::string(inside.empty() ? "" : " && ") + c + " >= " + num(own[k]) + " && " + c + " <= " + num(own[k + 3]);
  }
  if (inside.empty()) return {};
  return {"kxw[] = " + bk + " In BoundingBox{" + nums(wide) + "};",
          loop_over("i", "kxw",
                    {"kxc[] = CenterOfMass " + bk + "{kxw[i]};", "If (" + inside + ") " + list + "[] += kxw[i]; EndIf"})};
}

std::string field(int k) { return "Field[" + std::to_string(k) + "]"; }

std::string distance_line(int k, const std::string& list_option, const std::string& entities, int sampling) {
  const std::string f = field(k);
  return f + " = Distance; " + f + "." + list_option + " = {" + entities + "}; " + f + "." +
         std::string(kDistanceSampling) + " = " + std::to_string(sampling) + ";";
}

std::string threshold_line(int t, int in, double fine, const std::string& h, double dist) {
  const std::string f = field(t);
  return f + " = Threshold; " + f + ".InField = " + std::to_string(in) + "; " + f + ".SizeMin = " + num(fine) +
         "; " + f + ".SizeMax = " + h + "; " + f + ".DistMin = 0; " + f + ".DistMax = " + num(dist) + ";";
}

}  // namespace

std::pair<long long, double> division_along_curve(long long n, double progression, bool subdivided) {
  if (!subdivided) return {n + 1, progression};
  return {std::max(1LL, (n + 1) / 2) + 1, progression * progression};
}

std::vector<std::string> mesh_script_lines(const ScriptRequest& r) {
  const std::string dk = r.dim == 2 ? "Surface" : "Volume";
  const std::string bk = r.dim == 2 ? "Curve" : "Surface";
  const std::string all = nums({-kBig, -kBig, -kBig, kBig, kBig, kBig});
  std::vector<std::string> L;

  // Regions and the boundary of all of them together.
  if (r.coherence) L.push_back("Coherence;");
  L.push_back("dom[] = " + dk + " In BoundingBox{" + all + "};");
  L.push_back(refusal("#dom[] == 0", msg::kNoRegions()));
  L.push_back("Physical " + dk + "(\"domain\") = {dom[]};");
  L.push_back("bnd[] = CombinedBoundary{ " + dk + "{dom[]}; };");
  L.push_back("named[] = {};");

  // Names by entity numbers first, then required box names, then optional ones. Each name
  // is numbered in that order; only its string statement, at the top level, holds it.
  std::map<std::string, std::string> list_of;  // name -> its entity list
  size_t k = 0;
  for (const auto& f : r.faces) {
    const std::string n = boundary_list(++k), s = boundary_string(k);
    list_of[f.name] = n;
    L.push_back(n + "[] = {" + ints(f.faces) + "};");
    L.push_back(boundary_name_line(k, f.name));
    L.push_back("Physical " + bk + "(Str(" + s + ")) = {" + n + "[]};");
    L.push_back("named[] += " + n + "[];");
  }
  std::vector<const BoxName*> order;
  for (const auto& b : r.names)
    if (b.required) order.push_back(&b);
  for (const auto& b : r.names)
    if (!b.required) order.push_back(&b);
  for (const BoxName* b : order) {
    const std::string n = boundary_list(++k), s = boundary_string(k);
    list_of[b->name] = n;
    L.push_back(n + "[] = {};");
    for (const auto& box : b->boxes) {
      const std::vector<double> v = box_numbers(box);
      if (v.size() != 6 && v.size() != 12) throw std::invalid_argument("a selection box needs six or twelve numbers");
      L.push_back(n + "[] += " + bk + " In BoundingBox{" + nums({v.begin(), v.begin() + 6}) + "};");
      if (r.modeller_faces && (r.dim == 3 || v.size() == 12))
        for (std::string& line : centred_faces(n, v, bk)) L.push_back(std::move(line));
    }
    L.push_back(boundary_name_line(k, b->name));
    if (b->required)
      L.push_back("If (#" + n + "[] == 0) Error(StrCat(" + said_with(msg::kBoundarySelectsNothing, s) + ")); EndIf");
    unnamed_loop(L, n, "keep", true);
    L.push_back(n + "[] = keep[];");
    L.push_back("If (#" + n + "[] > 0) Physical " + bk + "(Str(" + s + ")) = {" + n + "[]}; EndIf");
    L.push_back("named[] += " + n + "[];");
  }
  auto named_list = [&](const std::string& name) {
    auto it = list_of.find(name);
    if (it == list_of.end()) throw std::invalid_argument("'" + name + "' is not a named boundary");
    return it->second + "[]";
  };

  // What no name took.
  unnamed_loop(L, "bnd", "rest", false);
  if (r.separate_faces) one_set_each(L, bk, "rest", "face");
  else L.push_back("If (#rest[] > 0) Physical " + bk + "(\"boundary\") = {rest[]}; EndIf");

  if (r.entity_sets) {
    if (r.dim == 3) {
      L.push_back("ae[] = Curve{:};");
      one_set_each(L, "Curve", "ae", "edge");
    }
    L.push_back("ap[] = Point{:};");
    one_set_each(L, "Point", "ap", "point");
  }

  // Sizes: global limits, then fields combined by their minimum as the background field.
  L.push_back("Mesh.MeshSizeMax = " + r.h + ";");
  if (r.min_size) L.push_back("Mesh.MeshSizeMin = " + num(*r.min_size * r.scale) + ";");
  if (r.curvature) L.push_back("Mesh.MeshSizeFromCurvature = " + std::to_string(*r.curvature) + ";");
  int fid = 0;
  std::vector<long long> fields;
  for (const auto& f : r.refine) {
    L.push_back(distance_line(fid + 1, bk + "sList", named_list(f.name), 200));
    L.push_back(threshold_line(fid + 2, fid + 1, f.size * r.scale, r.h, f.distance));
    fields.push_back(fid + 2);
    fid += 2;
  }
  for (const auto& s : r.local) {
    const double fine = s.size * r.scale;
    const double dist = s.distance > 0 ? s.distance : 3.0 * fine;
    const std::string list = s.kind == "faces" ? bk + "sList" : s.kind == "edges" ? "CurvesList" : "PointsList";
    L.push_back(distance_line(fid + 1, list, ints(s.tags), 100));
    L.push_back(threshold_line(fid + 2, fid + 1, fine, r.h, dist));
    fields.push_back(fid + 2);
    fid += 2;
  }
  for (const auto& b : r.boxes) {
    const std::string f = field(++fid);
    const Box& x = b.box;
    L.push_back(f + " = Box; " + f + ".VIn = " + num(b.size * r.scale) + "; " + f + ".VOut = " + r.h + "; " + f +
                ".XMin = " + num(x[0]) + "; " + f + ".XMax = " + num(x[3]) + "; " + f + ".YMin = " + num(x[1]) +
                "; " + f + ".YMax = " + num(x[4]) + "; " + f + ".ZMin = " + num(x[2]) + "; " + f +
                ".ZMax = " + num(x[5]) + ";");
    fields.push_back(fid);
  }
  if (!fields.empty()) {
    const std::string f = field(++fid);
    L.push_back(f + " = Min; " + f + ".FieldsList = {" + ints(fields) + "};");
    L.push_back("Background Field = " + std::to_string(fid) + ";");
    L.push_back("Mesh.MeshSizeExtendFromBoundary = 0; Mesh.MeshSizeFromPoints = 0;");
  }

  // Boundary layers, fixed divisions, element options, optimisation, output.
  for (const auto& y : r.layers) {
    const std::string f = field(++fid);
    L.push_back(f + " = BoundaryLayer; " + f + ".CurvesList = {" + named_list(y.name) + "}; " + f + ".Size = " +
                num(y.first) + "; " + f + ".Ratio = " + num(y.ratio) + "; " + f + ".Thickness = " +
                num(y.thickness) + "; " + f + ".Quads = 1; BoundaryLayer Field = " + std::to_string(fid) + ";");
  }
  for (const auto& d : r.divisions) {
    auto [nodes, progression] = division_along_curve(d.n, d.progression, r.scale > 1.0);
    L.push_back("Transfinite Curve{" + ints(d.curves) + "} = " + std::to_string(nodes) + " Using Progression " +
                num(progression) + ";");
  }
  for (const auto& o : r.options) L.push_back(o);
  if (r.optimise) {
    if (r.dim == 2) L.push_back("Mesh.Smoothing = 5;");
    else if (r.tetrahedra) L.push_back(std::string(kOptimiseTetrahedra));
  }
  L.push_back("Mesh.MshFileVersion = 2.2; Mesh.Binary = 0;");
  return L;
}

}  // namespace kx::geometry
