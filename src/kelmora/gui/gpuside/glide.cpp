// Fitting and gliding the OpenGL camera: a new orientation (and, for home, a new framing) is
// reached in 14 eased steps 16 ms apart, each step turning from the start by the eased part of
// the whole rotation, the last landing exactly on the target. A target whose up lies along its
// view direction keeps the present up, so the shared camera never takes NaN.
#include <algorithm>
#include <cmath>
#include <memory>

#include "gpuside.hpp"

namespace kx::gpuside::bind {

namespace {

// One end of a framing move. It stays not given when Python passes None, and the step function
// moves the framing only when both ends are given.
struct ViewState {
  bool given = false;
  Vec3 centre{};
  double half = 0;
};

// State of one glide. Each scheduled callable holds it by shared_ptr, so it lives from one timer
// step to the next.
struct Glide {
  Obj self, g, cam;
  Vec3 w0, u0, w1, u1;
  Turn turn;
  ViewState frm, to;
  long long frames = 14;
  bool quick = false;
};

ViewState state_of(const Obj& s) {
  ViewState v;
  if (s.is_none()) return v;
  v.given = true;
  v.centre = vec3(s[0]);
  v.half = to_float(s[1]);
  return v;
}

Obj step_callable(const std::shared_ptr<Glide>& gd);

void at(const std::shared_ptr<Glide>& gd, long long k) {
  Glide& G = *gd;
  // Without animation t is 1 and nothing is divided by frames, which may then be 0.
  const double t = G.quick ? static_cast<double>(k) / static_cast<double>(G.frames) : 1.0;
  const double e = ease(t);
  Vec3 w = rotate(G.w0, G.turn.axis, G.turn.angle * e), u = rotate(G.u0, G.turn.axis, G.turn.angle * e);
  if (k == G.frames || !G.quick) {
    w = G.w1;
    u = G.u1;
  }
  G.cam.setattr("w", array3(w));
  G.cam.setattr("up", array3(u));
  if (G.frm.given && G.to.given) {
    Vec3 c;
    // With half going from 10 to 4, e = 0.25 gives 8.5.
    for (int i = 0; i < 3; ++i) c[i] = G.frm.centre[i] + (G.to.centre[i] - G.frm.centre[i]) * e;
    G.g.setattr("centre", array3(c));
    G.g.setattr("half", floating(G.frm.half + (G.to.half - G.frm.half) * e));
  }
  G.g.attr("redraw")();
  if (G.quick && k < G.frames) {
    // The job is kept on the viewer so that a new glide can cancel this one.
    G.self.setattr("_glide_job", gui::after(G.self, 16, step_callable(gd), {integer(k + 1)}));
    return;
  }
  G.self.setattr("_glide_job", none());
  if (G.self.hasattr("_camera_moved")) G.self.attr("_camera_moved")();
}

Obj step_callable(const std::shared_ptr<Glide>& gd) {
  return gui::callable([gd](const std::vector<Obj>& args) -> Obj {
    at(gd, args.at(0).as<long long>());
    return none();
  }, "glide_step");
}

}  // namespace

void add_glide(Class& c) {
  c.def("_gl_fit_home", "self", [](Args& a) -> Obj {
    Obj self = a.self(), g = self.attr("gl");
    Obj box = self.attr_or("_gl_box", tuple({none(), none()}));
    // Copied before the fit, which changes the surface's framing.
    Obj c0 = np().attr("array")(g.attr("centre"), "dtype"_a = "float64");
    Obj h0 = floating(to_float(g.attr("half")));
    g.attr("fit")(box[0], box[1]);
    Obj to = tuple({np().attr("array")(g.attr("centre"), "dtype"_a = "float64"), floating(to_float(g.attr("half")))});
    Obj cam = self.attr("camera");
    // The orientation does not change here; passing a start framing is what still lets the glide
    // animate.
    self.attr("_gl_glide")(cam.attr("w"), cam.attr("up"), tuple({c0, h0}), to);
    return none();
  }, "Fits the model shown and glides to the fitted framing, keeping the orientation.");

  c.def("_gl_glide", "self, w1, up1, frm=None, to=None, frames=14", [](Args& a) -> Obj {
    Obj self = a.self();
    auto gd = std::make_shared<Glide>();
    Glide& G = *gd;
    G.self = self;
    G.g = self.attr("gl");
    G.cam = self.attr("camera");
    G.w0 = vec3(G.cam.attr("w"));
    G.u0 = vec3(G.cam.attr("up"));
    G.w1 = vec3(np().attr("asarray")(a["w1"], "dtype"_a = "float64"));
    G.u1 = vec3(np().attr("asarray")(a["up1"], "dtype"_a = "float64"));
    // Must precede the cross product below, which vanishes when up and view direction are
    // parallel.
    safe_target(G.w0, G.u0, G.w1, G.u1);
    const Vec3 r0 = vec3(G.cam.attr("right"));
    // Right is up x w: up (0, 1, 0) and w (0, 0, 1) give (1, 0, 0).
    const Vec3 r1{G.u1[1] * G.w1[2] - G.u1[2] * G.w1[1], G.u1[2] * G.w1[0] - G.u1[0] * G.w1[2],
                  G.u1[0] * G.w1[1] - G.u1[1] * G.w1[0]};
    const double nr = std::max(std::sqrt(r1[0] * r1[0] + r1[1] * r1[1] + r1[2] * r1[2]), 1e-300);
    G.turn = turn_between(r0, G.u0, G.w0, {r1[0] / nr, r1[1] / nr, r1[2] / nr}, G.u1, G.w1);
    G.frm = state_of(a["frm"]);
    G.to = state_of(a["to"]);
    G.frames = a["frames"].as<long long>();
    G.quick = view_flag(self, "animate", true) && G.frames > 1 && (G.turn.angle > 0.001 || G.frm.given);
    // A step still pending from an earlier glide would go on writing to the same camera.
    Obj job = self.attr_or("_glide_job", none());
    if (!job.is_none()) gui::after_cancel(self, job);
    self.setattr("_glide_job", none());
    // Step 0 would be the present view, so an animated glide starts at 1; otherwise this one call
    // lands on the target.
    at(gd, G.quick ? 1 : G.frames);
    return none();
  }, "Glides the camera to the orientation (w1, up1) and, given both, from view state frm to to.");
}

}  // namespace kx::gpuside::bind
