// Signed area, crossing sides and the inside test on closed polylines.
#include "bind.hpp"

namespace kx::sketch::bind {

using namespace py;

// No function here has sk or e as its first parameter, so the module setup does not wrap them and
// errors from reading the points reach the caller unchanged.
void def_polyline(Module& m) {
  // The unit square gives 1 counter-clockwise and -1 clockwise.
  m.def("_area", "P", [](Args& a) { return floating(signed_area(poly_of(a["P"]))); },
        "Signed area of a closed polyline, positive when it runs counter-clockwise.");
  m.def("_self_intersecting", "P", [](Args& a) { return boolean(self_intersecting(poly_of(a["P"]))); },
        "Whether two sides of a closed polyline that share no corner cross.");
  m.def("_cross", "a, b, c, d", [](Args& a) {
    const Pt p = pt_of(a["a"]), q = pt_of(a["b"]), r = pt_of(a["c"]), s = pt_of(a["d"]);
    return boolean(segments_cross(p, q, r, s));
  }, "Whether segment a-b properly crosses segment c-d.");
  // On the unit square (0, 0.5) counts as inside and (1, 0.5) does not.
  m.def("inside", "P, q", [](Args& a) {
    const Poly p = poly_of(a["P"]);
    return boolean(inside(p, pt_of(a["q"])));
  },
        "inside(P, q) -> bool: whether the point q (u, v) lies inside the closed polyline P (an array\n"
        "(m, 2); even-odd rule).");
}

}  // namespace kx::sketch::bind
