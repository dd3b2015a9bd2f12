// The moving-particles loop of a 2D flow picture: one frame moves every particle through the
// interpolated velocity (explicit midpoint rule), replaces those that left the mesh or lived
// too long, recolours them by speed and repaints only their layer by blitting; a Tk timer
// brings the next frame after twice the drawing time. Also pausing, resuming and stopping.
// The record is Viewer._particles (made by _start_particles); the arithmetic is in
// kernel/particles.hpp. There is only ever one pending frame.
#include <algorithm>
#include <cmath>

#include "arrays.hpp"
#include "kernel/particles.hpp"

namespace kx::viewer {

namespace {

// The interpolator's values at the rows of xy, masked entries as NaN.
std::vector<double> sample(const Obj& interp, const std::vector<double>& x, const std::vector<double>& y) {
  Obj shape = tuple({integer(static_cast<long long>(x.size()))});
  Obj v = interp(from_vals(x, shape), from_vals(y, shape));
  return fvals(np().attr("ma").attr("filled")(v, NAN));
}

// The velocity components at the (x, y) rows, NaN outside the mesh and at rows that are not
// numbers.
void velocity(const Obj& st, const std::vector<double>& p, std::vector<double>& u, std::vector<double>& v) {
  const size_t n = p.size() / 2;
  std::vector<double> x(n), y(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = p[2 * i];
    y[i] = p[2 * i + 1];
  }
  u = sample(st["iu"], x, y);
  v = sample(st["iv"], x, y);
}

void cancel_job(const Obj& self, const Obj& st) {
  Obj job = get(st, "job", none());
  if (!job.is_none()) gui::after_cancel(self, job);
  st.set_item("job", none());
}

void frame(const Obj& st) {
  Obj pts_obj = farr(st["pts"]);
  std::vector<double> p = fvals(pts_obj);
  const size_t n = p.size() / 2;
  const double dt = to_float(st["dt"]);
  std::vector<double> next(2 * n, NAN), speed(n, 0.0);
  // Only live particles are sampled: the triangle finder refuses empty arrays.
  if (particles::any_live(p.data(), n)) {
    std::vector<double> u, v, mid(2 * n), um, vm;
    velocity(st, p, u, v);
    particles::midpoint(p.data(), u.data(), v.data(), dt, n, mid.data());
    velocity(st, mid, um, vm);
    particles::advance(p.data(), um.data(), vm.data(), dt, n, next.data(), speed.data());
  }
  Array<std::int64_t> age = as_array<std::int64_t>(np().attr("array")(st["age"], "dtype"_a = "int64"));
  std::vector<std::uint8_t> inside(n, 0);
  const std::vector<size_t> ok = particles::finite_rows(next.data(), n);
  if (!ok.empty()) {
    std::vector<double> x, y;
    for (size_t i : ok) {
      x.push_back(next[2 * i]);
      y.push_back(next[2 * i + 1]);
    }
    Obj shape = tuple({integer(static_cast<long long>(ok.size()))});  // only numbers reach the finder
    Array<std::int64_t> tri = as_array<std::int64_t>(
        np().attr("asarray")(st["finder"](from_vals(x, shape), from_vals(y, shape)), "dtype"_a = "int64"));
    for (size_t j = 0; j < ok.size(); ++j) inside[ok[j]] = tri.data[j] >= 0;
  }
  const std::vector<size_t> dead = particles::age_and_retire(age.data, inside.data(), n);
  if (!dead.empty()) {
    Obj fresh_obj = farr(st["seed"](static_cast<long long>(dead.size())));
    const std::vector<double> fresh = fvals(fresh_obj);
    particles::reseed(next.data(), age.data, dead, fresh.data(), std::min(fresh.size() / 2, dead.size()));
  }
  Obj pts = from_vals(next, tuple({integer(static_cast<long long>(n)), integer(2)}));
  st.set_item("pts", pts);
  st.set_item("age", age.obj);
  Obj sc = st["sc"];
  sc.attr("set_offsets")(pts);
  sc.attr("set_array")(from_vals(speed, tuple({integer(static_cast<long long>(n))})));
}

}  // namespace

void add_particles(Class& c) {
  c.def("_tick", "self", [](Args& a) -> Obj {
    Obj self = a.self(), st = self.attr("_particles");
    if (st.is_none() || !get(st, "running", false_()).truthy()) return none();
    frame(st);
    Obj clock = import("time").attr("perf_counter");
    Obj canvas = self.attr("canvas");
    const double t0 = to_float(clock());
    Obj bg = get(st, "bg", none());
    if (bg.is_none()) {
      canvas.attr("draw_idle")();
    } else {
      // The dots are clipped to the axes, so only the axes' box changed on the screen.
      Obj ax = self.attr("ax");
      canvas.attr("restore_region")(bg);
      ax.attr("draw_artist")(st["sc"]);
      canvas.attr("blit")(ax.attr("bbox"));
    }
    const long long delay = particles::frame_delay(to_float(clock()) - t0);
    cancel_job(self, st);
    st.set_item("job", gui::after(self, delay, self.attr("_tick")));
    return none();
  }, "One frame of the moving particles, then the next is scheduled.");

  c.def("particles_running", "self", [](Args& a) -> Obj {
    Obj st = a.self().attr("_particles");
    if (st.is_none()) return false_();
    return boolean(get(st, "running", false_()).truthy());
  }, "Whether a moving-particles animation exists and is not paused.");

  c.def("toggle_particles", "self", [](Args& a) -> Obj {
    Obj self = a.self(), st = self.attr("_particles");
    if (st.is_none()) return none();
    const bool run = !get(st, "running", false_()).truthy();
    st.set_item("running", boolean(run));
    // The pending frame goes either way, so a quick pause and resume keeps one chain.
    cancel_job(self, st);
    if (run) self.attr("_tick")();
    return none();
  }, "Pauses a running particles animation or resumes a paused one.");

  c.def("stop_particles", "self", [](Args& a) -> Obj {
    Obj self = a.self(), st = self.attr("_particles");
    if (st.is_none()) {
      self.setattr("_particles", none());
      return none();
    }
    st.set_item("running", false_());
    Obj cid = get(st, "cid", none());
    if (!cid.is_none()) self.attr("canvas").attr("mpl_disconnect")(cid);
    cancel_job(self, st);
    self.setattr("_particles", none());
    return none();
  }, "Ends the moving-particles animation and forgets it; nothing is redrawn.");
}

}  // namespace kx::viewer
