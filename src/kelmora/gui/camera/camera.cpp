// kelmora.gui.camera: the orientation of a 3D view (Camera) and its vector helpers. The
// camera keeps two public NumPy vectors, w and up, that the viewer and the OpenGL side read
// and may assign; every operation assigns new arrays and never changes one in place, so an
// array read earlier keeps its value. The maths is in the kernel; nothing here draws.
#include <cmath>

#include "camera_math.hpp"
#include "kx_py.hpp"

using namespace kx::py;
namespace kc = kx::camera;

namespace {

// Wraps the kernel's vector maths as a Python module with a Camera class and a few free functions.
// The turning methods copy w and up into a plain View, let the kernel change that copy, and store
// the result as fresh arrays. Nothing is cached between calls, so vectors assigned from outside
// take effect at the next call. Each read checks that a vector has three numbers and raises
// ValueError naming the offending one, before anything is stored.
kc::Vec vec(const Obj& x, const char* what) {
  Array<double> a = as_array<double>(x);
  if (a.size() != 3) throw ValueError(std::string(what) + " must be a vector of three numbers");
  return {a[0], a[1], a[2]};
}

// Allocates on every call; this is what keeps arrays handed out earlier from changing under their
// holders.
Obj array(const kc::Vec& v) {
  Array<double> a = new_array<double>({3});
  for (size_t i = 0; i < 3; ++i) a[i] = v[i];
  return a.obj;
}

// Only the lengths are checked: vectors assigned from outside are not made unit or perpendicular
// here.
kc::View view_of(const Obj& self) { return {vec(self.attr("w"), "w"), vec(self.attr("up"), "up")}; }

// Both vectors are replaced, since a turn generally moves both and they must stay perpendicular.
void store(const Obj& self, const kc::View& v) {
  self.setattr("w", array(v.w));
  self.setattr("up", array(v.up));
}

// The lookup goes through self, so a subclass or a single camera can set its own DEG_PER_PIXEL in
// place of the class value.
double rate(const Obj& self) { return to_float(self.attr("DEG_PER_PIXEL")); }

const char* kDoc =
    "The 3D camera: the orientation of a view as two unit vectors in model space (z up).\n"
    "\n"
    "Camera.w points from the model towards the eye, Camera.up is the screen's upward\n"
    "direction and Camera.right (read-only) the rightward one. set_view and angles convert\n"
    "from and to Matplotlib's elevation, azimuth and roll (Axes3D.view_init); orbit,\n"
    "trackball and roll turn the view under the mouse and keys. Zoom and pan are not kept here.";

}  // namespace

KX_MODULE(m) {
  m.add("__doc__", kDoc);

  // Takes arrays of other lengths too, unlike the helpers above that demand three numbers. For (3,
  // 0, 4) the length is 5 and the result (0.6, 0, 0.8).
  m.def("_unit", "v", [](Args& a) -> Obj {
    Array<double> v = as_array<double>(a["v"]);
    double sum = 0;
    for (size_t i = 0; i < v.size(); ++i) sum += v[i] * v[i];
    const double n = std::sqrt(sum);
    // Written as a negation so that a length that is not a number also returns here instead of
    // spreading through the division.
    if (!(n > 0)) return v.obj;
    Array<double> out = new_array<double>(v.shape);
    for (size_t i = 0; i < v.size(); ++i) out[i] = v[i] / n;
    return out.obj;
  }, "`v` as a unit vector; a zero vector comes back unchanged.");

  m.def("rotate", "v, axis, angle: float", [](Args& a) {
    return array(kc::rotate(vec(a["v"], "v"), vec(a["axis"], "axis"), to_float(a["angle"])));
  }, "`v` turned by `angle` radians about `axis` (right-hand rule, Rodrigues' formula).");

  // The elevation only decides whether the vertical points up or down; the direction itself comes
  // from w.
  m.def("_unrolled", "w, elev: float", [](Args& a) {
    kc::Frame f = kc::unrolled(vec(a["w"], "w"), to_float(a["elev"]));
    return tuple({array(f.u0), array(f.v0)});
  }, "Matplotlib's screen-right and screen-up vectors for the eye direction `w` before roll.");

  Class c(m, "Camera", {},
          "Orientation of a 3D view: `w` (unit vector from the model towards the eye) and `up`\n"
          "(unit screen-up vector, perpendicular to `w`). Made with elevation, azimuth and roll in\n"
          "degrees, by default 25, -60 and 0.");
  c.attr("DEG_PER_PIXEL", kc::kDegPerPixel);

  // Goes through the set_view attribute, so an override is honoured. This call creates w and up,
  // which the other methods need; a subclass with its own __init__ must see that they are set.
  c.def("__init__", "self, elev: float = 25.0, azim: float = -60.0, roll: float = 0.0", [](Args& a) -> Obj {
    a.self().attr("set_view")(a["elev"], a["azim"], a["roll"]);
    return none();
  });

  c.def("set_view", "self, elev: float, azim: float, roll: float = 0.0", [](Args& a) -> Obj {
    store(a.self(), kc::from_angles(to_float(a["elev"]), to_float(a["azim"]), to_float(a["roll"])));
    return none();
  }, "Sets the view from Matplotlib's elevation, azimuth and roll (degrees).");

  // Worked out from w and up at each read, so it cannot fall out of step with them.
  c.def_property("right", [](Args& a) { return array(view_of(a.self()).right()); },
                 nullptr, "The screen's rightward direction, up x w (read-only).");

  c.def("orbit", "self, dx: float, dy: float, turntable: bool = True", [](Args& a) -> Obj {
    kc::View v = view_of(a.self());
    kc::orbit(v, to_float(a["dx"]), to_float(a["dy"]), a["turntable"].truthy(), rate(a.self()));
    store(a.self(), v);
    return none();
  }, "Turns for a drag of (dx, dy) pixels, y upwards: about the vertical (turntable) or\n"
     "about the screen's up direction, then tilted; the model follows the pointer.");

  // The points are measured from the middle of the view, not from a corner, because their distance
  // from it decides between tumbling and rolling.
  c.def("trackball", "self, x0: float, y0: float, x1: float, y1: float, radius: float", [](Args& a) -> Obj {
    kc::View v = view_of(a.self());
    kc::trackball(v, to_float(a["x0"]), to_float(a["y0"]), to_float(a["x1"]), to_float(a["y1"]),
                  to_float(a["radius"]), rate(a.self()));
    store(a.self(), v);
    return none();
  }, "Tumbles for a pointer move from (x0, y0) to (x1, y1), pixels from the middle of the view\n"
     "(y up), on a ball of `radius` pixels; near and beyond the rim the move rolls the view.");

  c.def("roll", "self, degrees: float", [](Args& a) -> Obj {
    kc::View v = view_of(a.self());
    kc::roll(v, to_float(a["degrees"]));
    // The line of sight is the axis of this turn, so w stays put and its array is not replaced.
    a.self().setattr("up", array(v.up));
    return none();
  }, "Turns the view about the line of sight; positive degrees turn the model anticlockwise.");

  // Reads the view without storing anything, so the small shift made near the vertical never
  // reaches w or up.
  c.def("angles", "self", [](Args& a) {
    kc::Angles g = kc::angles(view_of(a.self()));
    return tuple({floating(g.elev), floating(g.azim), floating(g.roll)});
  }, "(elev, azim, roll) in degrees, ready for Axes3D.view_init.");

  // The result is a pair of projections on right and up; the part of p along the line of sight is
  // lost, so a direction straight at the eye gives about (0, 0).
  c.def("screen", "self, p", [](Args& a) {
    auto s = kc::screen(view_of(a.self()), vec(a["p"], "p"));
    return tuple({floating(s[0]), floating(s[1])});
  }, "Where the model-space direction `p` points on the screen: (right, up).");
  c.finish();
}
