// What the SolveSpace drivers of the constraint benchmarks share: a sketch on the XY
// workplane (its origin and axes in the fixed group 1, the sketch in group 2) built through
// handle counters, and one timed solve of it.
#pragma once

#include <slvs.h>

#include <chrono>
#include <vector>

namespace slvs_bench {

struct Sketch {
  std::vector<Slvs_Param> params;
  std::vector<Slvs_Entity> entities;
  std::vector<Slvs_Constraint> constraints;
  std::vector<double> start;  // the parameters' start values, kept for repeated solves
};

// Adds parameters, points, segments and constraints to a sketch, numbering their handles.
// Made, it holds the workplane with the origin and the two axes.
class Builder {
 public:
  explicit Builder(Sketch& s) : s_(s) {
    Slvs_hParam o0 = param(1, 0), o1 = param(1, 0), o2 = param(1, 0);
    Slvs_hEntity origin3 = he_++;
    s_.entities.push_back(Slvs_MakePoint3d(origin3, 1, o0, o1, o2));
    double qw, qx, qy, qz;
    Slvs_MakeQuaternion(1, 0, 0, 0, 1, 0, &qw, &qx, &qy, &qz);
    Slvs_hParam q0 = param(1, qw), q1 = param(1, qx), q2 = param(1, qy), q3 = param(1, qz);
    Slvs_hEntity normal = he_++;
    s_.entities.push_back(Slvs_MakeNormal3d(normal, 1, q0, q1, q2, q3));
    wp_ = he_++;
    s_.entities.push_back(Slvs_MakeWorkplane(wp_, 1, origin3, normal));
    origin = point2(1, 0, 0);
    xaxis = segment(1, origin, point2(1, 1, 0));
    yaxis = segment(1, origin, point2(1, 0, 1));
  }
  // The handle the next parameter gets.
  Slvs_hParam next_param() const { return hp_; }
  Slvs_hParam param(Slvs_hGroup g, double v) {
    s_.params.push_back(Slvs_MakeParam(hp_, g, v));
    return hp_++;
  }
  Slvs_hEntity point2(Slvs_hGroup g, double u, double v) {
    Slvs_hParam pu = param(g, u), pv = param(g, v);
    Slvs_hEntity e = he_++;
    s_.entities.push_back(Slvs_MakePoint2d(e, g, wp_, pu, pv));
    return e;
  }
  Slvs_hEntity segment(Slvs_hGroup g, Slvs_hEntity a, Slvs_hEntity b) {
    Slvs_hEntity e = he_++;
    s_.entities.push_back(Slvs_MakeLineSegment(e, g, wp_, a, b));
    return e;
  }
  void constrain(int type, double v, Slvs_hEntity pa, Slvs_hEntity pb, Slvs_hEntity ea, Slvs_hEntity eb) {
    s_.constraints.push_back(Slvs_MakeConstraint(hc_++, 2, type, wp_, v, pa, pb, ea, eb));
  }
  // Called once everything is added: the start values are what repeated solves begin from.
  void finish() {
    for (const Slvs_Param& q : s_.params) s_.start.push_back(q.val);
  }

  Slvs_hEntity origin = 0, xaxis = 0, yaxis = 0;

 private:
  Sketch& s_;
  Slvs_hParam hp_ = 1;
  Slvs_hEntity he_ = 1, wp_ = 0;
  Slvs_hConstraint hc_ = 1;
};

struct Run {
  double seconds;
  int result, dof, faileds;
};

// Solves group 2 once, with up to four dragged parameters, and times the library's call.
inline Run solve(Sketch& s, const Slvs_hParam* dragged, int ndragged) {
  Slvs_System sys = {};
  sys.param = s.params.data();
  sys.params = static_cast<int>(s.params.size());
  sys.entity = s.entities.data();
  sys.entities = static_cast<int>(s.entities.size());
  sys.constraint = s.constraints.data();
  sys.constraints = static_cast<int>(s.constraints.size());
  std::vector<Slvs_hConstraint> failed(s.constraints.size() + 1);
  sys.failed = failed.data();
  sys.faileds = static_cast<int>(failed.size());
  sys.calculateFaileds = 1;
  for (int i = 0; i < ndragged && i < 4; ++i) sys.dragged[i] = dragged[i];
  auto t0 = std::chrono::steady_clock::now();
  Slvs_Solve(&sys, 2);
  auto t1 = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(t1 - t0).count(), sys.result, sys.dof, sys.faileds};
}

}  // namespace slvs_bench
