// Corner fillets and chamfers where exactly two lines meet.
#include "bind.hpp"
#include "kx_messages.hpp"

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
  if (out.size() != 2) throw ValueError(msg::kPickCorner());
  return out;
}

// The two lines at the corner and the positions of the corner and their far ends, read
// before anything changes.
struct Corner {
  std::vector<CornerLine> lines;
  Pt p, q1, q2;
};
Corner corner_at(const Obj& sk, const Obj& pid) {
  const PointTable P = point_table(sk);
  Corner c{corner_lines(sk, pid), {}, {}, {}};
  c.p = P.at(pid);
  c.q1 = P.at(c.lines[0].far);
  c.q2 = P.at(c.lines[1].far);
  return c;
}

// New points at a on the first line and b on the second take the corner's place in them.
std::pair<Obj, Obj> cut_back(const Obj& sk, const Obj& pid, const Corner& c, Pt a, Pt b) {
  Obj pa = add_point(sk, a), pb = add_point(sk, b);
  c.lines[0].line.set_item(get(c.lines[0].line, "p1") == pid ? "p1" : "p2", pa);
  c.lines[1].line.set_item(get(c.lines[1].line, "p1") == pid ? "p1" : "p2", pb);
  return {pa, pb};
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
    const Corner c = corner_at(sk, pid);
    const CornerCut cut = fillet_corner(c.p, c.q1, c.q2, r);
    const auto [pa, pb] = cut_back(sk, pid, c, cut.a, cut.b);
    Obj pc = add_point(sk, cut.centre);
    Obj arc = cut.from_a ? add_arc(sk, pc, pa, pb) : add_arc(sk, pc, pb, pa);
    relate(sk, "tangent", {c.lines[0].line["id"], arc});
    relate(sk, "tangent", {c.lines[1].line["id"], arc});
    dimension(sk, str("radius"), list({arc}), floating(r), none());
    drop_point(sk, pid);
    return arc;
  }, "corner_fillet(sk, pid, r) -> str: rounds the corner at the point pid where exactly two lines\n"
        "meet with a tangent arc of radius r (metres); returns the arc's id. Raises ValueError when\n"
        "two lines do not meet there, the radius does not fit, or a point is missing.");

  m.def("corner_chamfer", "sk, pid, d", [](Args& a) {
    Obj sk = a["sk"], pid = a["pid"];
    const double d = to_float(a["d"]);
    const Corner c = corner_at(sk, pid);
    const CornerCut cut = chamfer_corner(c.p, c.q1, c.q2, d);
    const auto [pa, pb] = cut_back(sk, pid, c, cut.a, cut.b);
    Obj line = add_line(sk, pa, pb);
    drop_point(sk, pid);
    return line;
  }, "corner_chamfer(sk, pid, d) -> str: cuts the corner at the point pid where two lines meet by\n"
        "a line d metres from it along each; returns the new line's id. Raises ValueError as\n"
        "corner_fillet does.");
}

}  // namespace kx::sketch::bind
