// Times SolveSpace's solver library on the staircase profiles of chains.py.
//   slvs_chain N VARIANT REPS   -> best solve time (s), result, dof, the far end's position
//   slvs_chain N drag STEPS     -> median time of STEPS successive drags of the far end
// Same points, start values, relations and lengths as chains.py (a line's length as the
// distance of its ends; the first point placed on both axes).
#include <cstring>

#include <slvs.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kStep = 0.01;

struct Sketch {
  std::vector<Slvs_Param> params;
  std::vector<Slvs_Entity> entities;
  std::vector<Slvs_Constraint> constraints;
  std::vector<double> start;
  Slvs_hParam end_u = 0;  // the far end's first parameter
};

Sketch build(int n, const std::string& variant) {
  Sketch s;
  Slvs_hParam hp = 1;
  Slvs_hEntity he = 1;
  Slvs_hConstraint hc = 1;
  auto param = [&](Slvs_hGroup g, double v) {
    s.params.push_back(Slvs_MakeParam(hp, g, v));
    return hp++;
  };
  Slvs_hParam o0 = param(1, 0), o1 = param(1, 0), o2 = param(1, 0);
  Slvs_hEntity origin3 = he++;
  s.entities.push_back(Slvs_MakePoint3d(origin3, 1, o0, o1, o2));
  double qw, qx, qy, qz;
  Slvs_MakeQuaternion(1, 0, 0, 0, 1, 0, &qw, &qx, &qy, &qz);
  Slvs_hParam q0 = param(1, qw), q1 = param(1, qx), q2 = param(1, qy), q3 = param(1, qz);
  Slvs_hEntity normal = he++;
  s.entities.push_back(Slvs_MakeNormal3d(normal, 1, q0, q1, q2, q3));
  const Slvs_hEntity wp = he++;
  s.entities.push_back(Slvs_MakeWorkplane(wp, 1, origin3, normal));
  auto point2 = [&](Slvs_hGroup g, double u, double v) {
    Slvs_hParam pu = param(g, u), pv = param(g, v);
    Slvs_hEntity e = he++;
    s.entities.push_back(Slvs_MakePoint2d(e, g, wp, pu, pv));
    return e;
  };
  auto segment = [&](Slvs_hGroup g, Slvs_hEntity a, Slvs_hEntity b) {
    Slvs_hEntity e = he++;
    s.entities.push_back(Slvs_MakeLineSegment(e, g, wp, a, b));
    return e;
  };
  auto constrain = [&](int type, double v, Slvs_hEntity pa, Slvs_hEntity pb, Slvs_hEntity ea, Slvs_hEntity eb) {
    s.constraints.push_back(Slvs_MakeConstraint(hc++, 2, type, wp, v, pa, pb, ea, eb));
  };
  Slvs_hEntity origin = point2(1, 0, 0);
  Slvs_hEntity xaxis = segment(1, origin, point2(1, 1, 0));
  Slvs_hEntity yaxis = segment(1, origin, point2(1, 0, 1));

  std::vector<Slvs_hEntity> p;
  double x = 0, y = 0;
  for (int i = 0; i <= n; ++i) {
    if (i == n) s.end_u = hp;
    p.push_back(point2(2, x + 0.001 * std::sin(1.7 * i), y + 0.001 * std::cos(1.3 * i)));
    (i % 2 ? y : x) += kStep;
  }
  const bool nonlinear = variant == "perp" || variant == "loose";
  std::vector<Slvs_hEntity> l;
  for (int i = 0; i < n; ++i) {
    l.push_back(segment(2, p[i], p[i + 1]));
    const int kind = i % 2 ? SLVS_C_VERTICAL : SLVS_C_HORIZONTAL;
    if (nonlinear) {
      if (i)
        constrain(SLVS_C_PERPENDICULAR, 0, 0, 0, l[i - 1], l[i]);
      else
        constrain(SLVS_C_HORIZONTAL, 0, 0, 0, l[0], 0);
      if (variant == "perp" || i % 3 == 0) constrain(SLVS_C_PT_PT_DISTANCE, kStep, p[i], p[i + 1], 0, 0);
      continue;
    }
    constrain(kind, 0, 0, 0, l[i], 0);
    if (variant == "over" && i % 50 == 25) constrain(kind, 0, 0, 0, l[i], 0);
    constrain(SLVS_C_PT_PT_DISTANCE, kStep, p[i], p[i + 1], 0, 0);
  }
  if (variant != "under" && variant != "drag") {
    constrain(SLVS_C_PT_LINE_DISTANCE, 0, p[0], 0, yaxis, 0);
    constrain(SLVS_C_PT_LINE_DISTANCE, 0, p[0], 0, xaxis, 0);
  }
  for (const Slvs_Param& q : s.params) s.start.push_back(q.val);
  return s;
}

struct Run {
  double seconds;
  int result, dof;
};

Run solve(Sketch& s, const Slvs_hParam* dragged, int ndragged) {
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
  return {std::chrono::duration<double>(t1 - t0).count(), sys.result, sys.dof};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: slvs_chain N full|under|over|perp|loose|drag REPS\n");
    return 2;
  }
  const int n = std::atoi(argv[1]);
  const std::string variant = argv[2];
  const int reps = std::atoi(argv[3]);
  Sketch s = build(n, variant);
  if (variant == "drag") {
    solve(s, nullptr, 0);
    std::vector<double> times;
    int bad = 0;
    const Slvs_hParam dragged[2] = {s.end_u, s.end_u + 1};
    const double u = s.params[s.end_u - 1].val, v = s.params[s.end_u].val;
    Run r{};
    for (int j = 0; j < reps; ++j) {
      s.params[s.end_u - 1].val = u + 0.0005 * j;
      s.params[s.end_u].val = v - 0.0003 * j;
      r = solve(s, dragged, 2);
      times.push_back(r.seconds);
      bad += r.result != SLVS_RESULT_OKAY;
    }
    std::sort(times.begin(), times.end());
    std::printf("{\"seconds\": %.9g, \"result\": %d, \"dof\": %d, \"failed\": %d}\n", times[times.size() / 2],
                r.result, r.dof, bad);
    return 0;
  }
  Run best{1e300, 0, 0};
  double eu = 0, ev = 0;
  for (int r = 0; r < reps; ++r) {
    for (size_t i = 0; i < s.params.size(); ++i) s.params[i].val = s.start[i];
    Run run = solve(s, nullptr, 0);
    if (run.seconds < best.seconds) best = run;
    eu = s.params[s.end_u - 1].val;
    ev = s.params[s.end_u].val;
  }
  std::printf("{\"seconds\": %.9g, \"result\": %d, \"dof\": %d, \"end\": [%.6f, %.6f]}\n", best.seconds, best.result,
              best.dof, eu, ev);
  return 0;
}
