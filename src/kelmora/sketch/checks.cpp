// The checks that tell a user in plain words why a sketch cannot be used.
#include "bind.hpp"
#include "kx_messages.hpp"

namespace kx::sketch::bind {

using namespace py;

// A closed contour whose lines and arcs cross each other (sizes that turned a side round,
// corners larger than the sides they join) would build a solid with a fin or none at all:
// the first two items that cross, for each such contour.
std::vector<std::pair<std::string, std::string>> crossings_of(const Obj& sk, const Contours& cs) {
  std::vector<std::pair<std::string, std::string>> out;
  const PointTable P = point_table(sk);
  // A closed spline is a contour of its own.
  for (const Obj& e : entities_of(sk))
    if (is_primitive(e) && !construction(e) && type_is(e, "spline") && get(e, "closed").truthy() &&
        self_intersecting(segment_points_of(P, e, 96)))
      out.emplace_back(get(e, "id").str(), get(e, "id").str());
  for (const Contour& c : cs.closed) {
    if (!c.record["entity"].is_none() || !c.record.contains("ids")) continue;
    std::vector<Obj> ids = to_vector(get(c.record, "ids", list()));
    std::vector<Poly> pieces;
    for (const Obj& id : ids) pieces.push_back(segment_points_of(P, entity(sk, id), 96));
    if (auto hit = crossing_pieces(pieces)) out.emplace_back(ids[hit->first].str(), ids[hit->second].str());
  }
  return out;
}

std::vector<std::string> sketch_problems(const Obj& sk, bool open_ok) {
  std::vector<std::string> out;
  if (!has_frame(sk)) {
    Obj plane = get(sk, "plane", str("XY"));
    if (!principal_plane(plane))
      out.push_back(msg::kUnknownSketchPlane(plane.str()));
  }
  const std::vector<Obj> ents = entities_of(sk);
  for (size_t i = 0; i < ents.size(); ++i) {
    const Obj& e = ents[i];
    if (is_primitive(e)) continue;
    if (auto msg = refusal_text([&] { outline_of(e, 48); }))
      out.push_back(msg::kEntityNumber(std::to_string(i + 1)) + " " + *msg);
  }
  Contours cs;
  if (auto msg = refusal_text([&] { cs = contours_of(sk); })) {
    out.push_back(*msg);
    return out;
  }
  for (const auto& [a, b] : crossings_of(sk, cs))
    out.push_back(a == b ? msg::kProfileCrossesItself(a) : msg::kProfilesCross(a, b));
  if (!cs.opened.empty() && !open_ok)
    out.push_back(msg::kSketchOpenContour());
  if (cs.closed.empty() && !(open_ok && !cs.opened.empty()))
    out.push_back(msg::kSketchEmpty());
  return out;
}

void def_checks(Module& m) {
  m.def("_crossings", "sk", [](Args& a) {
    Obj out = list();
    for (const auto& [p, q] : crossings_of(a["sk"], contours_of(a["sk"]))) append(out, list({str(p), str(q)}));
    return out;
  }, "_crossings(sk) -> list: for every closed contour of primitives that crosses itself, the ids\n"
        "[a, b] of the first two of its items that cross (a == b for an item that crosses itself).\n"
        "Raises the contour walker's ValueError for a sketch whose contours cannot be walked.");
  m.def("check", "sk, open_ok=False", [](Args& a) {
    Obj out = list();
    std::vector<std::string> problems;
    try {
      problems = sketch_problems(a["sk"], a["open_ok"].truthy());
    } catch (...) {
      // A record of the wrong shape (an entity that is no table, a point of one number).
      translate_current_exception();
      auto what = take_data_error();
      if (!what) throw error_already_set();
      problems = {"the sketch record is damaged: " + *what};
    }
    for (const std::string& p : problems) append(out, str(p));
    return out;
  }, "check(sk, open_ok=False) -> list: the problems that keep the sketch from being used, as plain\n"
        "English sentences (an unknown plane, shapes that cannot be drawn, missing points, branching\n"
        "chains, a closed contour that crosses itself, open contours unless open_ok, an empty sketch);\n"
        "empty when it can be used. Raises\n"
        "nothing for a damaged sketch.");
}

}  // namespace kx::sketch::bind
