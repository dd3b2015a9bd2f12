// Solids made from profiles and wires, hollowed solids, rounded and bevelled edges.
#include <cmath>
#include <numbers>

#include "geo_text.hpp"

namespace kx::geometry {

namespace {
// The loop that applies one Extrude statement to every surface of a profile.
std::string each_surface(const std::string& v, const std::string& p, const std::string& extrude,
                         const std::string& taken) {
  return v + "[] = {}; For i In {0:#" + p + "[]-1} ex[] = " + extrude + "; " + v + "[] += " + taken +
         "; EndFor";
}

// For each box: the entities lying inside it, a guard that stops Gmsh with a message
// naming the box when it finds none, and the entities added to the list <v><list>.
void select_in_boxes(std::vector<std::string>& lines, const std::string& v, const std::string& list,
                     const char* entity, const char* noun, const std::vector<Box>& boxes, const Said& what) {
  const std::string& w = what.text();
  for (size_t n = 0; n < boxes.size(); ++n) {
    lines.push_back(v + "q[] = " + entity + " In BoundingBox{" + nums({boxes[n].begin(), boxes[n].end()}) + "};");
    lines.push_back("If (#" + v + "q[] == 0) Error(\"" + w + ": " + noun + " " + std::to_string(n + 1) +
                    " was not found where it was picked; edit the " + w + " and pick the " + noun +
                    "s again\"); EndIf");
    lines.push_back(v + list + "[] += " + v + "q[];");
  }
}
}  // namespace

std::string extrude_entry(std::string_view var, std::string_view profile,
                          const std::vector<double>& vector, std::optional<long long> layers) {
  const std::string v(var), p(profile);
  std::string layer_text;
  if (layers) layer_text = " Layers{" + std::to_string(*layers) + "}; Recombine;";
  return each_surface(v, p, "Extrude {" + nums(vector) + "} { Surface{" + p + "[i]};" + layer_text + " }",
                      "ex[1]");
}

std::string revolve_entry(std::string_view var, std::string_view profile,
                          const std::vector<double>& point, const std::vector<double>& axis,
                          double angle) {
  const std::string v(var), p(profile);
  return each_surface(v, p,
                      "Extrude {{" + nums(axis) + "}, {" + nums(point) + "}, " + num(angle) +
                          "} { Surface{" + p + "[i]}; }",
                      "ex[1]");
}

bool full_turn(double angle) { return std::fabs(std::fabs(angle) - 2 * std::numbers::pi) < 1e-12; }

std::string revolve_delete(std::string_view profile) {
  return "Recursive Delete { Surface{" + std::string(profile) + "[]}; }";
}

std::string sweep_entry(std::string_view var, std::string_view profile, std::string_view wire) {
  const std::string v(var), p(profile);
  return each_surface(v, p, "Extrude { Surface{" + p + "[i]}; } Using Wire {" + std::string(wire) + "}",
                      "ex[]");
}

std::string loft_entry(std::string_view var, const std::vector<std::string>& wires, bool ruled) {
  std::string list;
  for (size_t i = 0; i < wires.size(); ++i) list += (i ? ", " : "") + wires[i];
  return std::string("t = newv; ") + (ruled ? "Ruled ThruSections" : "ThruSections") + "(t) = {" + list +
         "}; " + std::string(var) + "[] = {t};";
}

std::string shell_entry(std::string_view var, std::string_view solid, const std::vector<Box>& faces,
                        double offset, const Said& what) {
  const std::string v(var), s(solid), w = what.text();
  std::vector<std::string> lines;
  lines.push_back("If (#" + s + "[] != 1) Error(\"" + w + ": the body must be a single solid\"); EndIf");
  lines.push_back(v + "f[] = {};");
  select_in_boxes(lines, v, "f", "Surface", "face", faces, what);
  lines.push_back("t = newv; ThickSolid(t) = {" + s + "[0], " + num(offset) + ", " + v +
                  "f[]}; Recursive Delete { Volume{" + s + "[0]}; } " + v + "[] = {t};");
  return join_lines(lines);
}

std::string edges_in_boxes(std::string_view var, const std::vector<Box>& boxes, const Said& what) {
  const std::string v(var);
  std::vector<std::string> lines;
  lines.push_back(v + "e[] = {};");
  select_in_boxes(lines, v, "e", "Curve", "edge", boxes, what);
  return join_lines(lines);
}

std::string fillet_line(std::string_view var, std::string_view solid, double radius) {
  const std::string v(var);
  return v + "[] = Fillet{" + std::string(solid) + "[]}{" + v + "e[]}{" + num(radius) + "};";
}

std::string chamfer_text(std::string_view var, std::string_view solid, const std::vector<Box>& boxes,
                         double distance, const Said& what) {
  const std::string v(var), s(solid);
  // For every selected edge, the first face of the solid that has it on its boundary:
  // the face on which the distance is measured.
  const std::vector<std::string> search = {
      v + "b[] = Boundary{ Volume{" + s + "[]}; }; " + v + "f[] = {};",
      "For " + v + "i In {0:#" + v + "e[]-1}",
      "  " + v + "fd = 0;",
      "  For " + v + "j In {0:#" + v + "b[]-1}",
      "    If (" + v + "fd == 0)",
      "      " + v + "cb[] = Boundary{ Surface{Abs(" + v + "b[" + v + "j])}; };",
      "      For " + v + "k In {0:#" + v + "cb[]-1}",
      "        If (Abs(" + v + "cb[" + v + "k]) == Abs(" + v + "e[" + v + "i])) " + v + "fd = Abs(" + v + "b[" +
          v + "j]); EndIf",
      "      EndFor",
      "    EndIf",
      "  EndFor",
      "  " + v + "f[] += " + v + "fd;",
      "EndFor",
  };
  return edges_in_boxes(var, boxes, what) + "\n" + join_lines(search) + "\n" + v + "[] = Chamfer{" + s +
         "[]}{" + v + "e[]}{" + v + "f[]}{" + num(distance) + "};";
}

}  // namespace kx::geometry
