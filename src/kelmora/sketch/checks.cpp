// The checks that tell a user in plain words why a sketch cannot be used.
#include "bind.hpp"

namespace kx::sketch::bind {

using namespace py;

std::vector<std::string> sketch_problems(const Obj& sk, bool open_ok) {
  std::vector<std::string> out;
  if (!has_frame(sk)) {
    Obj plane = get(sk, "plane", str("XY"));
    if (!principal_plane(plane))
      out.push_back("unknown sketch plane '" + plane.str() + "'");
  }
  const std::vector<Obj> ents = entities_of(sk);
  for (size_t i = 0; i < ents.size(); ++i) {
    const Obj& e = ents[i];
    if (is_primitive(e)) continue;
    if (auto msg = refusal_text([&] { outline_of(e, 48); }))
      out.push_back("entity " + std::to_string(i + 1) + ": " + *msg);
  }
  Contours cs;
  if (auto msg = refusal_text([&] { cs = contours_of(sk); })) {
    out.push_back(*msg);
    return out;
  }
  if (!cs.opened.empty() && !open_ok)
    out.push_back("the sketch has an open contour: close it, or make it construction geometry");
  if (cs.closed.empty() && !(open_ok && !cs.opened.empty()))
    out.push_back("the sketch is empty: draw at least one closed shape");
  return out;
}

void def_checks(Module& m) {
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
        "chains, open contours unless open_ok, an empty sketch); empty when it can be used. Raises\n"
        "nothing for a damaged sketch.");
}

}  // namespace kx::sketch::bind
