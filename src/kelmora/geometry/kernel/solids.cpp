// Solids made from profiles and wires, hollowed solids, rounded and bevelled edges.
#include <cmath>
#include <numbers>

#include "geo_text.hpp"
#include "kx_messages.hpp"

namespace kx::geometry {

namespace {
// The loop that applies one Extrude statement to every surface of a profile.
std::string each_surface(const std::string& v, const std::string& p, const std::string& extrude,
                         const std::string& taken) {
  // ex is overwritten on each pass, so the entities wanted from it are appended to v before the
  // next Extrude runs. The taken expression picks them: ex[1] is the volume Gmsh returns for one
  // extruded surface, while ex[] keeps the whole result.
  return v + "[] = {};\n" + loop_over("i", p, {"ex[] = " + extrude + ";", v + "[] += " + taken + ";"});
}

// For each box: the entities lying inside it, a guard that stops Gmsh with a message
// naming the box when it finds none, and the entities added to the list <v><list>.
void select_in_boxes(std::vector<std::string>& lines, const std::string& v, const std::string& list,
                     const char* entity, const msg::Message& not_found, const std::vector<Box>& boxes,
                     const Said& what) {
  const std::string& w = what.text();
  for (size_t n = 0; n < boxes.size(); ++n) {
    // The q list is reassigned for each box, so its emptiness check and its copy into the result
    // list must follow before the next box.
    lines.push_back(v + "q[] = " + entity + " In BoundingBox{" + nums({boxes[n].begin(), boxes[n].end()}) + "};");
    // Boxes are numbered from 1 in the message, so the box at n = 0 is reported as 1.
    lines.push_back(refusal("#" + v + "q[] == 0", not_found(w, std::to_string(n + 1), w)));
    lines.push_back(v + list + "[] += " + v + "q[];");
  }
}
}  // namespace

std::string extrude_entry(std::string_view var, std::string_view profile,
                          const std::vector<double>& vector, std::optional<long long> layers) {
  const std::string v(var), p(profile);
  std::string layer_text;
  // Goes inside the braces of the Extrude. A value of 5 gives " Layers{5}; Recombine;", and
  // without a value the text stays empty and the extrusion carries no layer instruction.
  if (layers) layer_text = " Layers{" + std::to_string(*layers) + "}; Recombine;";
  return each_surface(v, p, "Extrude {" + nums(vector) + "} { Surface{" + p + "[i]};" + layer_text + " }",
                      "ex[1]");
}

std::string revolve_entry(std::string_view var, std::string_view profile,
                          const std::vector<double>& point, const std::vector<double>& axis,
                          double angle) {
  const std::string v(var), p(profile);
  // Gmsh takes the axis direction before the point on the axis, the reverse of the parameter order
  // here.
  return each_surface(v, p,
                      "Extrude {{" + nums(axis) + "}, {" + nums(point) + "}, " + num(angle) +
                          "} { Surface{" + p + "[i]}; }",
                      "ex[1]");
}

// The angle is in radians and either sense counts: -2 pi passes, while 4 pi does not, since it is
// 2 pi away from a single turn.
bool full_turn(double angle) { return std::fabs(std::fabs(angle) - 2 * std::numbers::pi) < 1e-12; }

std::string revolve_delete(std::string_view profile) {
  // Recursive, so the curves and points that bounded the profile go with its surfaces.
  // revolve_entry leaves the profile in place, and this text is what removes it.
  return "Recursive Delete { Surface{" + std::string(profile) + "[]}; }";
}

std::string sweep_entry(std::string_view var, std::string_view profile, std::string_view wire, const Said& what) {
  const std::string v(var), p(profile);
  // The check comes after the loop over all surfaces, so it refuses only when none of them gave
  // anything.
  return each_surface(v, p, "Extrude { Surface{" + p + "[i]}; } Using Wire {" + std::string(wire) + "}", "ex[]") +
         "\n" + refusal("#" + v + "[] == 0", msg::kProfileNotSwept(what.text()));
}

std::string volume_made(std::string_view var, std::string_view message) {
  const std::string v(var), all = v + "va[]", rest = v + "vb[]";
  // Tells whether v[0] really exists in the model by removing it from the list of all volumes and
  // comparing counts. With volumes {1, 2} and v[0] = 2, one is left and 1 differs from 2, so it
  // passes; with v[0] = 3 nothing is removed, 2 equals 2, and the message is raised.
  return all + " = Volume{:}; " + rest + " = " + all + "; " + rest + " -= {" + v + "[0]};\n" +
         refusal("#" + rest + " == #" + all, message);
}

std::string loft_entry(std::string_view var, const std::vector<std::string>& wires, bool ruled) {
  std::string list;
  // The wires stay in the order given, which is the order in which the loft passes through them.
  for (size_t i = 0; i < wires.size(); ++i) list += (i ? ", " : "") + wires[i];
  // The tag is reserved in t before the loft is built, and v is set to it whether or not a volume
  // results, so a filled v alone does not prove that the loft was made.
  return std::string("t = newv; ") + (ruled ? "Ruled ThruSections" : "ThruSections") + "(t) = {" + list +
         "}; " + std::string(var) + "[] = {t};";
}

namespace {
// One section as points, curves and a wire, in one line: vertex k starts edge k; the centre
// of an arc and the inner points of a spline only place the curve and are deleted after.
std::string section_text(const std::string& v, size_t i, const Section& section) {
  // P, C and W carry the section number and so stay distinct through the whole loft. Q does not:
  // it is a scratch list, emptied again for each edge that needs it.
  const std::string n = std::to_string(i), P = v + "p" + n, C = v + "c" + n, W = v + "w" + n, Q = v + "q";
  // The index wraps round, so the last edge ends on the very point where the first starts. With
  // four edges at(4) is p[0], and in a section of one closed spline both ends are p[0].
  auto at = [&](size_t k) { return P + "[" + std::to_string(k % section.size()) + "]"; };
  std::string line = P + "[] = {}; " + C + "[] = {};";
  for (const SectionEdge& e : section)
    line += " k = newp; Point(k) = {" + nums({e.points[0][0], e.points[0][1], e.points[0][2]}) + "}; " + P + "[] += k;";
  // Only the first point of each edge has been created. Its end is taken from the next edge's
  // start, so neighbouring curves share a point and the wire is connected.
  for (size_t k = 0; k < section.size(); ++k) {
    const SectionEdge& e = section[k];
    const std::string a = at(k), b = at(k + 1);
    if (e.kind == SectionEdge::line) {
      line += " k = newc; Line(k) = {" + a + ", " + b + "}; " + C + "[] += k;";
      continue;
    }
    // An arc keeps just its centre. A spline drops its first and last points, which exist already
    // as vertices: of five points, three are inner.
    const std::vector<Point3> inner = e.kind == SectionEdge::arc
                                          ? std::vector<Point3>{e.points[1]}
                                          : std::vector<Point3>(e.points.begin() + 1, e.points.end() - 1);
    std::string refs = a + ", ";
    // A spline through two points has no inner ones. Nothing is then written about Q, neither its
    // filling, its use nor its deletion, as it could still hold the tags of an earlier edge.
    if (!inner.empty()) {
      line += " " + Q + "[] = {};";
      for (const Point3& p : inner) line += " k = newp; Point(k) = {" + nums({p[0], p[1], p[2]}) + "}; " + Q + "[] += k;";
      refs += Q + "[], ";
    }
    // Circle and Spline both take their points as start, then centre or inner points, then end, so
    // one reference list serves both.
    line += e.kind == SectionEdge::arc ? " k = newc; Circle(k) = {" : " k = newc; Spline(k) = {";
    line += refs + b + "}; " + C + "[] += k;";
    // Must come after the curve is made from these points and before Q is emptied for another
    // edge.
    if (!inner.empty()) line += " Delete { Point{" + Q + "[]}; }";
  }
  return line + " " + W + " = " + std::string(kNewCurveLoop) + "; Wire(" + W + ") = {" + C + "[]};";
}

// Deletes the entities of the lists that still exist and that bound nothing of the
// dimension above.
std::string unused_deleted(const std::string& v, const std::vector<std::string>& lists, const char* kind,
                           const char* above, const char* how) {
  std::string all;
  for (const std::string& l : lists) all += (all.empty() ? "" : ", ") + l + "[]";
  const std::string D = v + "d", G = v + "g";
  // D starts as every listed tag, G becomes those no longer in the model, and taking G from D
  // leaves the ones that exist. The boundary of everything above is then removed, with Abs because
  // Gmsh gives boundary tags a sign for orientation. With D = {1, 2, 3}, existing {2, 3, 4} and 3
  // bounding something, only 2 is deleted. An empty D skips the deletion.
  return D + "[] = {" + all + "}; " + G + "[] = " + D + "[]; " + G + "[] -= " + kind + "{:}; " + D + "[] -= " + G +
         "[]; " + D + "[] -= Abs(Boundary{ " + above + "{:}; }); If (#" + D + "[] > 0) " + how + " { " + kind + "{" + D +
         "[]}; } EndIf";
}
}  // namespace

std::string matched_loft_entry(std::string_view var, const std::vector<Section>& sections,
                               const std::vector<std::string>& given, bool ruled) {
  const std::string v(var);
  std::vector<std::string> lines, wires, curves, points;
  for (size_t i = 0; i < sections.size(); ++i) {
    // Each section is drawn anew from its matched edges, and its wire tag is left in the script
    // variable <v>w<i>, which loft_entry then refers to by name.
    lines.push_back(section_text(v, i, sections[i]));
    wires.push_back(v + "w" + std::to_string(i));
  }
  lines.push_back(loft_entry(v, wires, ruled));
  // Each given name is a prefix: the script must already hold its curves in <g>c and its points in
  // <g>p.
  for (const std::string& g : given) {
    curves.push_back(g + "c");
    points.push_back(g + "p");
  }
  // Curves go before points, because a point that still ends a curve counts as used and would be
  // kept by the second pass.
  lines.push_back(unused_deleted(v, curves, "Curve", "Surface", "Recursive Delete"));
  lines.push_back(unused_deleted(v, points, "Point", "Curve", "Delete"));
  return join_lines(lines);
}

std::string loft_check(std::string_view var, double volume, double tolerance, const Said& what) {
  const std::string v(var), m = v + "m", V = num(volume);
  // The tolerance is a share of the expected volume: for 200 and 0.01 the loft is refused when its
  // mass differs by more than 2. This reads v[0], so it has to run after the text that makes the
  // loft.
  return m + " = Mass Volume{" + v + "[0]};\n" +
         refusal("Fabs(" + m + " - " + V + ") > " + num(tolerance) + " * " + V, what.text() + ": " + msg::kLoftTwisted());
}

std::string shell_entry(std::string_view var, std::string_view solid, const std::vector<Box>& faces,
                        double offset, const Said& what) {
  const std::string v(var), s(solid), w = what.text();
  std::vector<std::string> lines;
  // Checked first because everything below works on s[0] alone.
  lines.push_back(refusal("#" + s + "[] != 1", w + ": the body must be a single solid"));
  lines.push_back(v + "f[] = {};");
  // The faces have to be found while the original solid still exists, as they are named by tag
  // when the thick solid is made from it.
  select_in_boxes(lines, v, "f", "Surface", msg::kFaceNotFound, faces, what);
  // The original is deleted only once ThickSolid has used it. From then on v holds the new tag,
  // which volume_made looks for among the volumes of the model.
  lines.push_back("t = newv; ThickSolid(t) = {" + s + "[0], " + num(offset) + ", " + v +
                  "f[]}; Recursive Delete { Volume{" + s + "[0]}; } " + v + "[] = {t};");
  lines.push_back(volume_made(v, msg::kWallsNotMade(w)));
  return join_lines(lines);
}

std::string edges_in_boxes(std::string_view var, const std::vector<Box>& boxes, const Said& what) {
  const std::string v(var);
  std::vector<std::string> lines;
  // The list <v>e is how the selection reaches fillet_line and chamfer_of, which read it by name.
  // This text must therefore run before theirs, with the same var.
  lines.push_back(v + "e[] = {};");
  select_in_boxes(lines, v, "e", "Curve", msg::kEdgeNotFound, boxes, what);
  return join_lines(lines);
}

std::string fillet_line(std::string_view var, std::string_view solid, double radius) {
  const std::string v(var);
  // One radius is applied to all the edges collected in <v>e.
  return v + "[] = Fillet{" + std::string(solid) + "[]}{" + v + "e[]}{" + num(radius) + "};";
}

std::string chamfer_of(std::string_view var, std::string_view solid, std::string_view selection, double distance) {
  // The selection text must fill <v>e, since the search that follows loops over it. One entry is
  // added to <v>f for each edge, so edge i and face i stay paired for Chamfer. Once fd is set, the
  // test for 0 skips the remaining faces, which is what makes the first match win.
  const std::string v(var), s(solid);
  // For every selected edge, the first face of the solid that has it on its boundary:
  // the face on which the distance is measured.
  const std::string search =
      v + "b[] = Boundary{ Volume{" + s + "[]}; }; " + v + "f[] = {};\n" +
      loop_over(v + "i", v + "e",
                {v + "fd = 0;",
                 loop_over(v + "j", v + "b",
                           {"If (" + v + "fd == 0)",
                            indented(v + "cb[] = Boundary{ Surface{Abs(" + v + "b[" + v + "j])}; };"),
                            indented(loop_over(v + "k", v + "cb",
                                               {"If (Abs(" + v + "cb[" + v + "k]) == Abs(" + v + "e[" + v + "i])) " +
                                                v + "fd = Abs(" + v + "b[" + v + "j]); EndIf"})),
                            "EndIf"}),
                 v + "f[] += " + v + "fd;"});
  return std::string(selection) + "\n" + search + "\n" + v + "[] = Chamfer{" + s + "[]}{" + v +
         "e[]}{" + v + "f[]}{" + num(distance) + "};";
}

std::string rounded_check(std::string_view var, const Said& what, bool fillet) {
  const std::string w = what.text();
  // An empty result list is taken as the sign that the operation failed; the flag only chooses
  // between the two messages.
  return refusal("#" + std::string(var) + "[] == 0", (fillet ? msg::kEdgesNotRounded : msg::kEdgesNotBevelled)(w));
}

std::string chamfer_text(std::string_view var, std::string_view solid, const std::vector<Box>& boxes,
                         double distance, const Said& what) {
  return chamfer_of(var, solid, edges_in_boxes(var, boxes, what), distance);
}

std::string edges_found(std::string_view var, std::string_view solid, const std::vector<Box>& boxes,
                        const std::vector<std::optional<EdgeTraits>>& traits, double tol, const Said& what) {
  const std::string v(var), s(solid), t = num(tol);
  // Puts var in front of a script name, so the many working variables below belong to this
  // selection.
  auto x = [&](const std::string& name) { return v + name; };
  std::vector<std::string> L;
  L.push_back(x("e[] = {};"));
  bool any = false;
  // The tables of curves are written only if at least one box has traits; with none, the boxes
  // alone select the edges.
  for (const auto& tr : traits) any = any || tr.has_value();
  if (any) {
    // Once: the solid's faces and curves, and of each curve its kind (0 line, 1 closed, 2
    // other), unit direction and centre of mass.
    L.push_back(x("F[] = Abs(Boundary{ Volume{") + s + "[]}; }); " + x("C[] = Unique(Abs(Boundary{ Surface{") +
                x("F[]}; }));"));
    // K holds the kind, U, V and W the direction, X, Y and Z the centre of mass. All run parallel
    // to C, so the same position in each describes one curve.
    L.push_back(x("K[] = {}; ") + x("U[] = {}; ") + x("V[] = {}; ") + x("W[] = {}; ") + x("X[] = {}; ") +
                x("Y[] = {}; ") + x("Z[] = {};"));
    const std::string c = x("C[") + x("i]");
    std::vector<std::string> Bc;
    Bc.push_back(x("p[] = Boundary{ Curve{") + c + "}; }; " + x("m = Mass Curve{") + c + "}; " +
                x("g[] = CenterOfMass Curve{") + c + "};");
    // A curve without boundary points keeps this zero vector, and so falls under the closed case
    // below.
    Bc.push_back(x("u = 0; ") + x("v = 0; ") + x("w = 0;"));
    Bc.push_back("If (#" + x("p[] > 0)"));
    // The vector from the first end point to the last. If the boundary holds a single point, both
    // indices are 0 and the vector is zero, which again means closed.
    Bc.push_back("  " + x("a[] = Point{Abs(") + x("p[0])}; ") + x("b[] = Point{Abs(") + x("p[#") + x("p[]-1])}; ") +
                x("u = ") + x("b[0] - ") + x("a[0]; ") + x("v = ") + x("b[1] - ") + x("a[1]; ") + x("w = ") +
                x("b[2] - ") + x("a[2];"));
    Bc.push_back("EndIf");
    // h is the length of the chord. Kind 2 is assumed first and corrected by the two tests that
    // follow.
    Bc.push_back(x("h = Sqrt(") + x("u*") + x("u + ") + x("v*") + x("v + ") + x("w*") + x("w); ") + x("k = 2;"));
    Bc.push_back("If (" + x("h <= ") + t + ") " + x("k = 1; EndIf"));
    // A curve is straight when its length equals its chord to within 1e-5 of the length: a length
    // of 100 with a chord of 99.9995 passes, as 0.0005 is below 0.001.
    Bc.push_back("If (" + x("h > ") + t + " && Fabs(" + x("m - ") + x("h) <= 1e-5 * ") + x("m) ") + x("k = 0; EndIf"));
    Bc.push_back("If (" + x("k == 1)"));
    // A closed curve's normal: the one axis along which its box is flat.
    Bc.push_back("  " + x("bb[] = BoundingBox Curve{") + c + "}; " + x("u = 0; ") + x("v = 0; ") + x("w = 0; ") +
                x("h = 1;"));
    const char* ax[3] = {"u", "v", "w"};
    for (int k = 0; k < 3; ++k) {
      const std::string e0 = x("bb[" + std::to_string(k + 3) + "] - ") + x("bb[" + std::to_string(k) + "]");
      const std::string e1 = x("bb[" + std::to_string((k + 1) % 3 + 3) + "] - ") + x("bb[" + std::to_string((k + 1) % 3) + "]");
      const std::string e2 = x("bb[" + std::to_string((k + 2) % 3 + 3) + "] - ") + x("bb[" + std::to_string((k + 2) % 3) + "]");
      // Exactly one extent may be flat. A circle in a plane of constant z is flat in z and wide in
      // x and y, so w becomes 1. A tilted one is flat along no axis and keeps a zero direction,
      // meaning unknown.
      Bc.push_back("  If (" + e0 + " <= " + t + " && " + e1 + " > " + t + " && " + e2 + " > " + t + ") " + x(ax[k]) +
                  " = 1; EndIf");
    }
    Bc.push_back("EndIf");
    // Dividing by h gives a unit direction. For closed curves h was set to 1, so the division
    // neither fails on a zero chord nor changes the axis.
    Bc.push_back(x("K[] += ") + x("k; ") + x("U[] += ") + x("u / ") + x("h; ") + x("V[] += ") + x("v / ") +
                x("h; ") + x("W[] += ") + x("w / ") + x("h; ") + x("X[] += ") + x("g[0]; ") + x("Y[] += ") + x("g[1]; ") +
                x("Z[] += ") + x("g[2];"));
    L.push_back(loop_over(x("i"), x("C"), Bc));
  }
  const std::string& w = what.text();
  for (size_t n = 0; n < boxes.size(); ++n) {
    const Box& B = boxes[n];
    const std::string gone = refusal("#" + x("q[] == 0"), msg::kEdgeNotFound(w, std::to_string(n + 1), w));
    // The traits list may be shorter than the list of boxes; a box without traits takes every
    // curve inside it.
    if (n >= traits.size() || !traits[n]) {
      L.push_back(x("q[] = Curve In BoundingBox{") + nums({B.begin(), B.end()}) + "};");
      L.push_back(gone);
      L.push_back(x("e[] += ") + x("q[];"));
      continue;
    }
    const EdgeTraits& T = *traits[n];
    const std::string i = x("C[") + x("i]"), at = "[" + x("i]");
    // Of the curves that fit, the box keeps one: the one whose own box is nearest it (the
    // position c among the curves, its misfit cm; qi and qm hold every curve inside and its
    // misfit), with, for a straight edge, the pieces of it that an edit split off (on its
    // line); when none lies inside, the one whose centre is nearest the box's (n, d, the
    // runner-up's d2). Another curve that fits as well (cm2, d2) means the edge cannot be told.
    L.push_back(x("q[] = {}; ") + x("qi[] = {}; ") + x("qm[] = {}; ") + x("n = -1; ") + x("d = 1e300; ") +
                x("d2 = 1e300; ") + x("c = -1; ") + x("cm = 1e300; ") + x("cm2 = 1e300;"));
    std::vector<std::string> Bi;
    // The number of the EdgeTraits kind is compared directly with K, so the enumerators must keep
    // the numbering 0 line, 1 closed, 2 other.
    Bi.push_back(x("ok = (") + x("K") + at + " == " + std::to_string(int(T.kind)) + ");");
    const auto& D = T.dir;
    // A zero direction in the traits asks for nothing, so no test is written.
    if (D[0] != 0 || D[1] != 0 || D[2] != 0) {
      const std::string dot = x("U") + at + "*" + num(D[0]) + " + " + x("V") + at + "*" + num(D[1]) + " + " + x("W") +
                              at + "*" + num(D[2]);
      const std::string unknown = x("U") + at + " == 0 && " + x("V") + at + " == 0 && " + x("W") + at + " == 0";
      // Fabs makes the sense of the edge irrelevant, and 0.999 allows about 2.6 degrees between
      // unit vectors. A curve whose own direction is unknown is not rejected here.
      Bi.push_back("If (" + x("ok && !(") + unknown + ") && Fabs(" + dot + ") < 0.999) " + x("ok = 0; EndIf"));
    }
    if (!T.sides.empty()) {
      const size_t m = T.sides.size();
      std::string zeros;
      for (size_t k = 0; k < m; ++k) zeros += (k ? ", 0" : "0");
      Bi.push_back("If (" + x("ok)"));
      // One flag for each expected side; a face that borders the curve and lies towards that side
      // sets it.
      Bi.push_back("  " + x("hit[] = {") + zeros + "};");
      std::vector<std::string> Bj, Bk;
      Bj.push_back(x("cb[] = Abs(Boundary{ Surface{") + x("F[") + x("j]}; }); ") + x("on = 0;"));
      Bk.push_back("If (" + x("cb[") + x("k] == ") + i + ") " + x("on = 1; EndIf"));
      Bj.push_back(loop_over(x("k"), x("cb"), Bk));
      Bj.push_back("If (" + x("on)"));
      // The vector from the curve's centre of mass to the face's tells on which side of the edge
      // the face lies.
      Bj.push_back("  " + x("g[] = CenterOfMass Surface{") + x("F[") + x("j]}; ") + x("u = ") + x("g[0] - ") +
                  x("X") + at + "; " + x("v = ") + x("g[1] - ") + x("Y") + at + "; " + x("w = ") + x("g[2] - ") + x("Z") +
                  at + ";");
      // Across the edge for lines and curves, along the normal for closed curves.
      Bj.push_back("  " + x("t = ") + x("u*") + x("U") + at + " + " + x("v*") + x("V") + at + " + " + x("w*") +
                  x("W") + at + ";");
      if (T.kind == EdgeTraits::closed)
        Bj.push_back("  " + x("u = ") + x("t*") + x("U") + at + "; " + x("v = ") + x("t*") + x("V") + at + "; " +
                    x("w = ") + x("t*") + x("W") + at + ";");
      else
        Bj.push_back("  " + x("u -= ") + x("t*") + x("U") + at + "; " + x("v -= ") + x("t*") + x("V") + at + "; " +
                    x("w -= ") + x("t*") + x("W") + at + ";");
      Bj.push_back("  " + x("l = Sqrt(") + x("u*") + x("u + ") + x("v*") + x("v + ") + x("w*") + x("w);"));
      for (size_t k = 0; k < m; ++k) {
        const auto& S = T.sides[k];
        // For a unit side vector this accepts faces within about 26 degrees of it. With side (0,
        // 0, 1) and offset (1, 0, 3), l is about 3.16 and 3 exceeds 2.85, so the side is hit.
        // Requiring l above the tolerance leaves out offsets too short to have a direction.
        Bj.push_back("  If (" + x("l > ") + t + " && " + x("u*") + num(S[0]) + " + " + x("v*") + num(S[1]) + " + " +
                    x("w*") + num(S[2]) + " > 0.9 * " + x("l) ") + x("hit[" + std::to_string(k) + "] = 1; EndIf"));
      }
      Bj.push_back("EndIf");
      Bi.push_back(indented(loop_over(x("j"), x("F"), Bj)));
      // Every expected side needs a face; one flag still at 0 rejects the curve.
      for (size_t k = 0; k < m; ++k)
        Bi.push_back("  If (" + x("hit[" + std::to_string(k) + "] == 0) ") + x("ok = 0; EndIf"));
      Bi.push_back("EndIf");
    }
    Bi.push_back("If (" + x("ok)"));
    Bi.push_back("  " + x("bb[] = BoundingBox Curve{") + i + "};");
    std::string in;
    for (int k = 0; k < 3; ++k)
      in += (k ? " && " : "") + x("bb[" + std::to_string(k) + "] >= ") + num(B[k]) + " && " +
            x("bb[" + std::to_string(k + 3) + "] <= ") + num(B[k + 3]);
    std::string misfit;
    // The misfit is the sum of the differences between the six bounds of the curve's box and those
    // of the given box, so 0 is a perfect match.
    for (int k = 0; k < 6; ++k) misfit += (k ? " + Fabs(" : "Fabs(") + x("bb[" + std::to_string(k) + "] - ") + num(B[k]) + ")";
    Bi.push_back("  If (" + in + ")");
    // qi stores positions in C, not tags, so that the parallel tables can be read again in the
    // loop over the candidates.
    Bi.push_back("    " + x("t = ") + misfit + "; " + x("qi[] += ") + x("i; ") + x("qm[] += ") + x("t;"));
    Bi.push_back("    If (" + x("t < ") + x("cm) ") + x("cm = ") + x("t; ") + x("c = ") + x("i; EndIf"));
    Bi.push_back("  EndIf");
    const double cx = (B[0] + B[3]) / 2, cy = (B[1] + B[4]) / 2, cz = (B[2] + B[5]) / 2;
    // The squared distance between centres; the roots are taken only in the final comparison,
    // where a length is needed.
    Bi.push_back("  " + x("t = (") + x("X") + at + " - " + num(cx) + ")^2 + (" + x("Y") + at + " - " + num(cy) +
                ")^2 + (" + x("Z") + at + " - " + num(cz) + ")^2;");
    // The runner-up is tested before the nearest is updated. In the other order a new nearest
    // curve would at once satisfy this test too and become its own runner-up, making every such
    // choice look ambiguous.
    Bi.push_back("  If (" + x("t >= ") + x("d && ") + x("t < ") + x("d2) ") + x("d2 = ") + x("t; EndIf"));
    // The old nearest becomes the runner-up. Here n receives the curve's tag, whereas c above is a
    // position in C.
    Bi.push_back("  If (" + x("t < ") + x("d) ") + x("d2 = ") + x("d; ") + x("d = ") + x("t; ") + x("n = ") + i + "; EndIf");
    Bi.push_back("EndIf");
    L.push_back(loop_over(x("i"), x("C"), Bi));
    const std::string pc = "[" + x("c]"), pk = "[" + x("k]");
    std::vector<std::string> Bq;
    Bq.push_back(x("k = ") + x("qi[") + x("j]; ") + x("same = (") + x("k == ") + x("c);"));
    if (T.kind == EdgeTraits::line) {
      // On the best piece's line: the offset of the centres has no part across its direction.
      const std::string dx = "(" + x("X") + pk + " - " + x("X") + pc + ")", dy = "(" + x("Y") + pk + " - " + x("Y") + pc + ")",
                        dz = "(" + x("Z") + pk + " - " + x("Z") + pc + ")";
      // The cross product of the offset with the edge's unit direction, whose length is the
      // distance from the line. For direction (1, 0, 0) an offset of (4, 0, 0) gives 0 and counts
      // as the same line, while (4, 2, 0) gives 2.
      Bq.push_back(x("xa = ") + dy + "*" + x("W") + pc + " - " + dz + "*" + x("V") + pc + "; " + x("xb = ") + dz + "*" +
                   x("U") + pc + " - " + dx + "*" + x("W") + pc + "; " + x("xc = ") + dx + "*" + x("V") + pc + " - " + dy +
                   "*" + x("U") + pc + ";");
      Bq.push_back("If (Sqrt(" + x("xa*") + x("xa + ") + x("xb*") + x("xb + ") + x("xc*") + x("xc) <= ") + t + ") " +
                   x("same = 1; EndIf"));
    }
    Bq.push_back("If (" + x("same) ") + x("q[] += ") + x("C[") + x("k]; EndIf"));
    // cm2 is the least misfit among the curves not kept, so split pieces of the chosen edge never
    // count as rivals to it.
    Bq.push_back("If (!" + x("same && ") + x("qm[") + x("j] < ") + x("cm2) ") + x("cm2 = ") + x("qm[") + x("j]; EndIf"));
    L.push_back(loop_over(x("j"), x("qi"), Bq));
    L.push_back("If (" + x("c < 0 && ") + x("n >= 0) ") + x("q[] = {") + x("n}; EndIf"));
    // Placed after the fallback to the nearest centre, so it refuses only when no curve passed the
    // tests at all.
    L.push_back(gone);
    // The edge is ambiguous when best and runner-up are within the tolerance of each other, by
    // misfit if a curve lay inside the box and by distance otherwise. With a single candidate the
    // runner-up is still 1e300, so nothing is refused.
    L.push_back(refusal("(" + x("c >= 0 && ") + x("cm2 - ") + x("cm <= ") + t + ") || (" + x("c < 0 && ") + x("n >= 0 && ") +
                            "Sqrt(" + x("d2) - ") + "Sqrt(" + x("d) <= ") + t + ")",
                        msg::kEdgeFitsSeveral(w, std::to_string(n + 1), w)));
    L.push_back(x("e[] += ") + x("q[];"));
  }
  // Two boxes can lead to the same curve, for instance to pieces of one straight edge; each is
  // passed on once.
  if (any) L.push_back(x("e[] = Unique(") + x("e[]);"));
  return join_lines(L);
}

}  // namespace kx::geometry
