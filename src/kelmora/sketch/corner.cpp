// Corner fillets and chamfers where exactly two lines meet.
#include "bind.hpp"

namespace kx::sketch::bind {

using namespace py;

namespace {

struct CornerLine {
  Obj line;  // the record held in the sketch
  Obj far;   // id of its other end point
};

std::vector<CornerLine> corner_lines(const Obj& sk, const Obj& pid) {
  std::vector<CornerLine> out;
  for (const Obj& e : users(sk, pid))
    if (type_is(e, "line")) out.push_back({e, get(e, "p1") == pid ? e["p2"] : e["p1"]});
  if (out.size() != 2) throw ValueError("pick a corner where exactly two lines meet");
  return out;
}

// Points the line's end at the corner to the new point.
void repoint(const CornerLine& c, const Obj& pid, const Obj& to) {
  c.line.set_item(get(c.line, "p1") == pid ? "p1" : "p2", to);
}

// Positions of the corner and the two far ends.
std::array<Pt, 3> corner_positions(const PointTable& P, const Obj& pid, const std::vector<CornerLine>& lines) {
  return {P.at(pid), P.at(lines[0].far), P.at(lines[1].far)};
}

}  // namespace

void def_corner(Module& m) {
  m.def("_corner", "sk, pid", [](Args& a) {
    Obj out = list();
    for (const CornerLine& c : corner_lines(a["sk"], a["pid"])) append(out, tuple({c.line, c.far}));
    return out;
  }, "The two lines at a corner point, each with the id of its far end.");

  m.def("corner_fillet", "sk, pid, r", [](Args& a) {
    Obj sk = a["sk"], pid = a["pid"];
    const double r = to_float(a["r"]);
    const PointTable P = point_table(sk);
    const auto lines = corner_lines(sk, pid);
    const auto [p, q1, q2] = corner_positions(P, pid, lines);
    const CornerCut cut = fillet_corner(p, q1, q2, r);
    Obj pa = add_point(sk, cut.a), pb = add_point(sk, cut.b), pc = add_point(sk, cut.centre);
    repoint(lines[0], pid, pa);
    repoint(lines[1], pid, pb);
    Obj arc = cut.from_a ? add_arc(sk, pc, pa, pb) : add_arc(sk, pc, pb, pa);
    relate(sk, "tangent", {lines[0].line["id"], arc});
    relate(sk, "tangent", {lines[1].line["id"], arc});
    dimension(sk, str("radius"), list({arc}), floating(r), none());
    drop_point(sk, pid);
    return arc;
  }, "Rounds the corner where two lines meet with a tangent arc of radius r; returns the arc's id.");

  m.def("corner_chamfer", "sk, pid, d", [](Args& a) {
    Obj sk = a["sk"], pid = a["pid"];
    const double d = to_float(a["d"]);
    const PointTable P = point_table(sk);
    const auto lines = corner_lines(sk, pid);
    const auto [p, q1, q2] = corner_positions(P, pid, lines);
    const CornerCut cut = chamfer_corner(p, q1, q2, d);
    Obj pa = add_point(sk, cut.a), pb = add_point(sk, cut.b);
    repoint(lines[0], pid, pa);
    repoint(lines[1], pid, pb);
    Obj line = add_line(sk, pa, pb);
    drop_point(sk, pid);
    return line;
  }, "Cuts the corner where two lines meet by a line d from it along each; returns the new line's id.");
}

}  // namespace kx::sketch::bind
