// What is laid over the model in every frame: translucent planes (drawn afresh, depth-tested
// but writing no depth), the axis triad with its stroke letters in the lower left corner, and
// the rubber band of a box zoom in pixels.
#include <algorithm>
#include <cmath>

#include "gpusurface.hpp"

namespace kx::gpusurface {

namespace {

// Draws the overlay layers in OpenGL's immediate mode, through three methods that the frame
// routine calls by name in the order _planes, _triad, _band. They hand state on to one another:
// _planes relies on the camera matrices and depth test of the frame, while _triad replaces both
// matrices and leaves the depth test off, so nothing in model coordinates can follow it. _band
// loads its own pixel matrices and needs only the full viewport. The triad passes each axis tip to
// _letter, which looks up strokes in a fixed table and draws them in the colour already set.
struct Stroke {
  double a, b, c, d;
};
struct Letter {
  char ch;
  std::vector<Stroke> strokes;
};
// Strokes (a, b) -> (c, d) across and up a box from -1 to 1.
const std::vector<Letter>& letters() {
  // Built once, on the first call, and never changed, so the pointer _letter takes into it stays
  // valid.
  static const std::vector<Letter> table = {
      {'x', {{-1, -1, 1, 1}, {-1, 1, 1, -1}}},
      {'y', {{-1, 1, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, -1}}},
      {'z', {{-1, 1, 1, 1}, {1, 1, -1, -1}, {-1, -1, 1, -1}}},
  };
  return table;
}

struct AxisLook {
  double r, g, b;
};
// Indexed by axis, in the same order as the names "xyz" in _triad.
constexpr AxisLook kAxes[3] = {{0.82, 0.27, 0.23}, {0.18, 0.62, 0.35}, {0.23, 0.44, 0.83}};

std::vector<double> vec(const Obj& x) {
  Array<double> a = as_array<double>(x);
  if (a.size() != 3) throw ValueError("a camera vector must have three numbers");
  return {a[0], a[1], a[2]};
}

}  // namespace

void add_overlays(Class& c) {
  c.def("_planes", "self, GL", [](Args& a) -> Obj {
    Gl GL{a["GL"]};
    Obj planes = a.self().attr("scene").attr("planes");
    if (!planes.truthy()) return none();
    GL("glEnable", GL["GL_BLEND"]);
    GL("glBlendFunc", GL["GL_SRC_ALPHA"], GL["GL_ONE_MINUS_SRC_ALPHA"]);
    // The depth test stays on, so the solid still hides what lies behind it; with writes off, a
    // plane cannot hide a plane or line drawn later.
    GL("glDepthMask", GL["GL_FALSE"]);
    for (const Obj& p : to_vector(planes)) {
      Array<double> k = as_array<double>(p["corners"]);
      // An empty array is refused too. Twelve numbers make one quad.
      if (k.size() % 3 != 0 || k.size() == 0) throw ValueError("plane corners must be rows of three coordinates");
      Obj col = p["colour"];
      const double r = item(col, 0), g = item(col, 1), b = item(col, 2);
      const double alpha = to_float(p.attr("get")("alpha", 0.1)), width = to_float(p.attr("get")("width", 1.2));
      // The same corners are sent twice: filled with the plane's own alpha, then as a closed
      // outline at 0.9 so that the edge shows on a faint plane.
      for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0) {
          GL("glColor4f", r, g, b, alpha);
          GL("glBegin", GL["GL_QUADS"]);
        } else {
          GL("glLineWidth", width);
          GL("glColor4f", r, g, b, 0.9);
          GL("glBegin", GL["GL_LINE_LOOP"]);
        }
        for (size_t i = 0; i < k.size(); i += 3) GL("glVertex3d", k[i], k[i + 1], k[i + 2]);
        GL("glEnd");
      }
    }
    // Depth writes must come back on: with the mask off, even glClear leaves the depth buffer as
    // it was.
    GL("glDepthMask", GL["GL_TRUE"]);
    GL("glDisable", GL["GL_BLEND"]);
    return none();
  }, "The translucent planes, each filled and outlined, in list order.");

  c.def("_triad", "self, GL, W, H", [](Args& a) -> Obj {
    Obj self = a.self();
    Gl GL{a["GL"]};
    const long long W = a["W"].as<long long>(), H = a["H"].as<long long>();
    // 11 % of the shorter side, cut to a whole number, but at least 48: 800 x 650 gives 71, and
    // 400 x 300 gives 48 instead of 33.
    const long long s = std::max(48LL, static_cast<long long>(0.11 * static_cast<double>(std::min(W, H))));
    GL("glViewport", 4, 4, s, s);
    GL("glDisable", GL["GL_DEPTH_TEST"]);
    GL("glMatrixMode", GL["GL_PROJECTION"]);
    GL("glLoadIdentity");
    // Room for the letters: they are centred 1.28 along an axis and reach 0.2 up or down, so at
    // most 1.48 of the 1.5.
    GL("glOrtho", -1.5, 1.5, -1.5, 1.5, -2.0, 2.0);
    GL("glMatrixMode", GL["GL_MODELVIEW"]);
    Obj cam = self.attr("camera");
    std::vector<double> r = vec(cam.attr("right")), u = vec(cam.attr("up")), w = vec(cam.attr("w"));
    // Rows right, up, w; OpenGL takes the transpose, so column j holds the j-th vector.
    GL("glLoadMatrixd", floats({r[0], u[0], w[0], 0, r[1], u[1], w[1], 0, r[2], u[2], w[2], 0, 0, 0, 0, 1}));
    GL("glEnable", GL["GL_LINE_SMOOTH"]);
    GL("glEnable", GL["GL_BLEND"]);
    GL("glBlendFunc", GL["GL_SRC_ALPHA"], GL["GL_ONE_MINUS_SRC_ALPHA"]);
    const char* names = "xyz";
    for (int k = 0; k < 3; ++k) {
      // Set again for each axis, because _letter leaves the width at 1.6.
      GL("glLineWidth", 2.0);
      GL("glColor3f", kAxes[k].r, kAxes[k].g, kAxes[k].b);
      double tip[3] = {0, 0, 0};
      tip[k] = 1;
      GL("glBegin", GL["GL_LINES"]);
      GL("glVertex3d", 0.0, 0.0, 0.0);
      GL("glVertex3d", tip[0], tip[1], tip[2]);
      GL("glEnd");
      self.attr("_letter")(GL.m, std::string(1, names[k]), floats({tip[0] * 1.28, tip[1] * 1.28, tip[2] * 1.28}));
    }
    GL("glDisable", GL["GL_BLEND"]);
    GL("glDisable", GL["GL_LINE_SMOOTH"]);
    // _band maps pixels onto the whole widget, so the full viewport has to be back before it runs.
    GL("glViewport", 0, 0, W, H);
    return none();
  }, "The axis triad in the lower left corner, turning with the camera.");

  c.def("_letter", "self, GL, ch, at", [](Args& a) -> Obj {
    Gl GL{a["GL"]};
    Obj cam = a.self().attr("camera");
    // Offsets along the camera's right and up vectors lie flat to the viewer once the triad's
    // matrix has turned them. The scaling makes the letter's box 0.32 wide and 0.4 high.
    std::vector<double> r = vec(cam.attr("right")), u = vec(cam.attr("up")), at = vec(a["at"]);
    for (int i = 0; i < 3; ++i) {
      r[i] *= 0.16;
      u[i] *= 0.2;
    }
    std::string ch = a["ch"].as<std::string>();
    const Letter* found = nullptr;
    for (const Letter& l : letters())
      if (ch.size() == 1 && l.ch == ch[0]) found = &l;
    // Refused before glBegin, so no primitive is left open; an empty or longer string also ends
    // here.
    if (!found) throw ValueError("the triad has no letter " + a["ch"].repr());
    GL("glLineWidth", 1.6);
    GL("glBegin", GL["GL_LINES"]);
    for (const Stroke& s : found->strokes) {
      GL("glVertex3d", at[0] + s.a * r[0] + s.b * u[0], at[1] + s.a * r[1] + s.b * u[1], at[2] + s.a * r[2] + s.b * u[2]);
      GL("glVertex3d", at[0] + s.c * r[0] + s.d * u[0], at[1] + s.c * r[1] + s.d * u[1], at[2] + s.c * r[2] + s.d * u[2]);
    }
    GL("glEnd");
    return none();
  }, "A letter of the triad drawn as strokes facing the viewer.");

  c.def("_band", "self, GL, W, H", [](Args& a) -> Obj {
    Gl GL{a["GL"]};
    Obj band = a.self().attr("overlay2d");
    if (band.len() != 4) throw ValueError("the zoom band must be four numbers");
    const double x0 = item(band, 0), y0 = item(band, 1), x1 = item(band, 2), y1 = item(band, 3);
    // The triad can be switched off, so the depth test may still be on here.
    GL("glDisable", GL["GL_DEPTH_TEST"]);
    GL("glMatrixMode", GL["GL_PROJECTION"]);
    GL("glLoadIdentity");
    // Bottom is H and top is 0, which puts pixel (0, 0) at the top left. The corners may come in
    // either order, since the loop traces the same rectangle.
    GL("glOrtho", 0.0, to_float(a["W"]), to_float(a["H"]), 0.0, -1.0, 1.0);
    GL("glMatrixMode", GL["GL_MODELVIEW"]);
    GL("glLoadIdentity");
    GL("glLineWidth", 1.2);
    GL("glColor3f", 0.17, 0.39, 0.71);
    GL("glBegin", GL["GL_LINE_LOOP"]);
    GL("glVertex2f", x0, y0);
    GL("glVertex2f", x1, y0);
    GL("glVertex2f", x1, y1);
    GL("glVertex2f", x0, y1);
    GL("glEnd");
    return none();
  }, "The rubber band of a box zoom, in pixels with y downwards.");
}

}  // namespace kx::gpusurface
