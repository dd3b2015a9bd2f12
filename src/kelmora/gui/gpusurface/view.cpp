// The view of the surface: centre, half height and projection with the shared camera's
// orientation; the matrices the frame loads, the projection of model points to pixels, and
// fitting, zooming about a pixel and panning. The arithmetic is in kernel/view_math.
#include <cmath>

#include "gpusurface.hpp"
#include "view_math.hpp"

namespace kx::gpusurface {

namespace gv = kx::gpuview;

namespace {

gv::Vec vec3(const Obj& x) {
  Array<double> a = as_array<double>(x);
  if (a.size() != 3) throw ValueError("a point must have three coordinates");
  return {a[0], a[1], a[2]};
}

Obj array3(const gv::Vec& v) {
  Array<double> a = new_array<double>({3});
  for (int i = 0; i < 3; ++i) a[i] = v[i];
  return a.obj;
}

Obj matrix(const gv::Mat4& m) {
  Array<double> a = new_array<double>({4, 4});
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a[i * 4 + j] = m[i][j];
  return a.obj;
}

std::pair<double, double> size_of(const Obj& self) {
  Obj s = self.attr("size_px")();
  return {to_float(s[0]), to_float(s[1])};
}

// The width fits use: the view less what is kept clear at its right edge (a colour scale laid
// over the picture), never less than half the view.
double fit_width(const Obj& self, double w) {
  const double kept = to_float(self.attr_or("reserve_right", integer(0)));
  return std::max(w - std::max(kept, 0.0), w / 2);
}

// The height fits use: the view less what is kept clear at its top edge (a legend laid below
// the title), never less than half the view.
double fit_height(const Obj& self, double h) {
  const double kept = to_float(self.attr_or("reserve_top", integer(0)));
  return std::max(h - std::max(kept, 0.0), h / 2);
}

// The half height of the view that holds the box in the part of the view kept clear (fw by
// fh of the W by H pixels).
double fit_half_clear(const Obj& self, const gv::Vec& r, const gv::Vec& u, const gv::Vec& lo, const gv::Vec& hi,
                      double W, double H, double margin) {
  const double fw = fit_width(self, W), fh = fit_height(self, H);
  const double half = gv::fit_half(r, u, lo, hi, fw, fh, margin);
  return fh > 0 ? half * H / fh : half;
}

gv::View view_of(const Obj& self) {
  gv::View v;
  Obj cam = self.attr("camera");
  v.r = vec3(cam.attr("right"));
  v.u = vec3(cam.attr("up"));
  v.w = vec3(cam.attr("w"));
  v.centre = vec3(self.attr("centre"));
  v.half = to_float(self.attr("half"));
  v.persp = self.attr("persp").truthy();
  Obj b = self.attr("scene").attr("bounds")();
  v.lo = vec3(b[0]);
  v.hi = vec3(b[1]);
  auto [w, h] = size_of(self);
  v.width = w;
  v.height = h;
  return v;
}

}  // namespace

void add_view(Class& c) {
  c.attr("FOV", gv::kFov);
  c.def("_eye_distance", "self", [](Args& a) { return floating(gv::eye_distance(to_float(a.self().attr("half")))); },
        "Distance from the centre to the eye in the perspective projection.");
  c.def("matrices", "self", [](Args& a) {
    gv::View v = view_of(a.self());
    return tuple({matrix(gv::projection(v)), matrix(gv::modelview(v))});
  }, "(projection, model-view) as 4 x 4 arrays acting on column vectors.");
  c.def("project", "self, X", [](Args& a) -> Obj {
    Array<double> x = as_array<double>(a["X"]);
    if (x.size() % 3 != 0 || (x.shape.size() > 1 && x.shape.back() != 3))
      throw ValueError("points must be rows of three coordinates");
    gv::View v = view_of(a.self());
    gv::Mat4 pm = gv::product(gv::projection(v), gv::modelview(v));
    const size_t n = x.size() / 3;
    Array<double> out = new_array<double>({static_cast<Py_ssize_t>(n), 2});
    gv::project(pm, x.data, n, v.width, v.height, out.data);
    return out.obj;
  }, "Screen pixels (x right, y down) of model points (n, 3); points behind the eye give NaN.");
  c.def("pixels_per_unit", "self", [](Args& a) {
    auto [w, h] = size_of(a.self());
    (void)w;
    return floating(h / (2 * to_float(a.self().attr("half"))));
  }, "Pixels per model unit in the plane through the centre.");
  c.def("_fit_half", "self, lo=None, hi=None, margin=1.12", [](Args& a) -> Obj {
    Obj self = a.self(), lo = a["lo"], hi = a["hi"];
    if (lo.is_none() || hi.is_none()) {
      Obj b = self.attr("scene").attr("bounds")();
      lo = b[0];
      hi = b[1];
    }
    Obj cam = self.attr("camera");
    auto [W, H] = size_of(self);
    return floating(fit_half_clear(self, vec3(cam.attr("right")), vec3(cam.attr("up")), vec3(lo), vec3(hi), W, H,
                                   to_float(a["margin"])));
  }, "The half height that fit would give for the box (the scene's by default), changing nothing.");
  c.def("fit", "self, lo=None, hi=None, margin=1.12", [](Args& a) -> Obj {
    Obj self = a.self(), lo = a["lo"], hi = a["hi"];
    if (lo.is_none() || hi.is_none()) {
      Obj b = self.attr("scene").attr("bounds")();
      lo = b[0];
      hi = b[1];
    }
    gv::Vec l = vec3(lo), h = vec3(hi);
    Obj cam = self.attr("camera");
    auto [W, H] = size_of(self);
    const double fw = fit_width(self, W), fh = fit_height(self, H);
    const gv::Vec r = vec3(cam.attr("right")), u = vec3(cam.attr("up"));
    const double half = fit_half_clear(self, r, u, l, h, W, H, to_float(a["margin"]));
    // Centred in the part of the view that is kept clear: the centre of the view lies right
    // of the model's by half the width kept, and above it by half the height kept.
    const double per_px = H > 0 ? 2 * half / H : 0.0;
    const double shift = (W - fw) / 2 * per_px, lift = (H - fh) / 2 * per_px;
    gv::Vec c0;
    for (int i = 0; i < 3; ++i) c0[i] = (l[i] + h[i]) / 2 + r[i] * shift + u[i] * lift;
    self.setattr("centre", array3({c0[0], c0[1], c0[2]}));
    self.setattr("half", half);
    self.attr("redraw")();
    return none();
  }, "Centre the scene and size the view to hold it, clear of the reserve_right pixels at the\n"
     "right edge and the reserve_top pixels at the top (0 unless set).");
  c.def("zoom_at", "self, factor, x=None, y=None", [](Args& a) -> Obj {
    Obj self = a.self();
    const double f = to_float(a["factor"]);
    double half = to_float(self.attr("half"));
    if (!a["x"].is_none() && !a["y"].is_none()) {
      auto [W, H] = size_of(self);
      const double k = 2 * half / H, x = to_float(a["x"]), y = to_float(a["y"]);
      Obj cam = self.attr("camera");
      gv::Vec r = vec3(cam.attr("right")), u = vec3(cam.attr("up")), c0 = vec3(self.attr("centre"));
      for (int i = 0; i < 3; ++i) c0[i] += (r[i] * (x - W / 2) * k - u[i] * (y - H / 2) * k) * (1 - f);
      self.setattr("centre", array3(c0));
    }
    self.setattr("half", half * f);
    self.attr("redraw")();
    return none();
  }, "factor < 1 zooms in, about the pixel (x, y) (y downwards), which stays put.");
  c.def("pan", "self, dx, dy", [](Args& a) -> Obj {
    Obj self = a.self();
    auto [W, H] = size_of(self);
    (void)W;
    const double k = 2 * to_float(self.attr("half")) / H, dx = to_float(a["dx"]), dy = to_float(a["dy"]);
    Obj cam = self.attr("camera");
    gv::Vec r = vec3(cam.attr("right")), u = vec3(cam.attr("up")), c0 = vec3(self.attr("centre"));
    for (int i = 0; i < 3; ++i) c0[i] += -r[i] * dx * k + u[i] * dy * k;
    self.setattr("centre", array3(c0));
    self.attr("redraw")();
    return none();
  }, "Move the model by (dx, dy) pixels (y downwards).");
}

}  // namespace kx::gpusurface
