// Times SolveSpace's solver library on the benchmark's rectangle sketches.
//   slvs_driver K VARIANT REPS        -> best solve time (s), result, dof
//   slvs_driver K drag STEPS          -> total time of STEPS successive drag solves
//   slvs_driver K VARIANT REPS split  -> every rectangle solved as a system of its own (the
//                                        library refuses more than 4096 unknowns at once)
// The sketches are those of sketches.py: same corners, same start values.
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

constexpr double kWidth = 0.03, kHeight = 0.02, kPitch = 0.05;

struct Sketch {
  std::vector<Slvs_Param> params;
  std::vector<Slvs_Entity> entities;
  std::vector<Slvs_Constraint> constraints;
  std::vector<double> start;
  Slvs_hParam corner_c0 = 0;  // first parameter of rectangle 0's corner c
};

Sketch build(int first, int k, const std::string& variant) {
  Sketch s;
  Slvs_hParam hp = 1;
  Slvs_hEntity he = 1;
  Slvs_hConstraint hc = 1;
  auto param = [&](Slvs_hGroup g, double v) {
    s.params.push_back(Slvs_MakeParam(hp, g, v));
    return hp++;
  };
  // Group 1 (fixed): the workplane, the sketch origin and the two axes.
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
  Slvs_hEntity origin = point2(1, 0, 0);
  Slvs_hEntity xaxis = segment(1, origin, point2(1, 1, 0));
  Slvs_hEntity yaxis = segment(1, origin, point2(1, 0, 1));
  auto constrain = [&](int type, double v, Slvs_hEntity pa, Slvs_hEntity pb, Slvs_hEntity ea, Slvs_hEntity eb) {
    s.constraints.push_back(Slvs_MakeConstraint(hc++, 2, type, wp, v, pa, pb, ea, eb));
  };

  for (int i = first; i < first + k; ++i) {
    const double x = (i % 50) * kPitch, y = (i / 50) * kPitch;
    const double off[4][2] = {{0, 0}, {kWidth, 0}, {kWidth, kHeight}, {0, kHeight}};
    Slvs_hEntity p[4];
    for (int c = 0; c < 4; ++c) {
      double jx = 0.002 * std::sin(1.7 * i + 2.3 * c), jy = 0.002 * std::cos(1.3 * i + 3.1 * c);
      if (i == 0 && c == 2) s.corner_c0 = hp;
      p[c] = point2(2, x + off[c][0] + jx, y + off[c][1] + jy);
    }
    Slvs_hEntity l[4];
    for (int c = 0; c < 4; ++c) l[c] = segment(2, p[c], p[(c + 1) % 4]);
    constrain(SLVS_C_HORIZONTAL, 0, 0, 0, l[0], 0);
    constrain(SLVS_C_VERTICAL, 0, 0, 0, l[1], 0);
    constrain(SLVS_C_HORIZONTAL, 0, 0, 0, l[2], 0);
    constrain(SLVS_C_VERTICAL, 0, 0, 0, l[3], 0);
    if (variant == "over") constrain(SLVS_C_HORIZONTAL, 0, 0, 0, l[0], 0);
    constrain(SLVS_C_PT_PT_DISTANCE, kWidth, p[0], p[1], 0, 0);
    constrain(SLVS_C_PT_PT_DISTANCE, kHeight, p[1], p[2], 0, 0);
    if (variant != "under") {
      constrain(SLVS_C_PT_LINE_DISTANCE, x, p[0], 0, yaxis, 0);
      constrain(SLVS_C_PT_LINE_DISTANCE, y, p[0], 0, xaxis, 0);
    }
  }
  for (const Slvs_Param& q : s.params) s.start.push_back(q.val);
  return s;
}

struct Run {
  double seconds;
  int result, dof, faileds;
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
  return {std::chrono::duration<double>(t1 - t0).count(), sys.result, sys.dof, sys.faileds};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: slvs_driver K full|under|over|drag REPS\n");
    return 2;
  }
  const int k = std::atoi(argv[1]);
  const std::string variant = argv[2];
  const int reps = std::atoi(argv[3]);
  if (variant == "drag") {
    Sketch s = build(0, k, "under");
    solve(s, nullptr, 0);
    double total = 0;
    int bad = 0;
    const Slvs_hParam dragged[2] = {s.corner_c0, s.corner_c0 + 1};
    for (int j = 0; j < reps; ++j) {
      s.params[s.corner_c0 - 1].val = 0.03 + 0.001 * j;
      s.params[s.corner_c0].val = 0.02 + 0.0005 * j;
      Run r = solve(s, dragged, 2);
      total += r.seconds;
      bad += r.result != SLVS_RESULT_OKAY;
    }
    std::printf("{\"seconds\": %.9g, \"failed\": %d}\n", total, bad);
    return 0;
  }
  if (argc > 4 && std::string(argv[4]) == "split") {
    std::vector<Sketch> parts;
    for (int i = 0; i < k; ++i) parts.push_back(build(i, 1, variant));
    double best = 1e300;
    int dof = 0, bad = 0;
    for (int r = 0; r < reps; ++r) {
      double total = 0;
      dof = bad = 0;
      for (Sketch& s : parts) {
        for (size_t i = 0; i < s.params.size(); ++i) s.params[i].val = s.start[i];
        Run run = solve(s, nullptr, 0);
        total += run.seconds;
        dof += run.dof;
        bad += run.result != SLVS_RESULT_OKAY;
      }
      best = std::min(best, total);
    }
    std::printf("{\"seconds\": %.9g, \"result\": %d, \"dof\": %d, \"faileds\": 0}\n", best, bad ? 1 : 0, dof);
    return 0;
  }
  Sketch s = build(0, k, variant);
  Run best{1e300, 0, 0, 0};
  for (int r = 0; r < reps; ++r) {
    for (size_t i = 0; i < s.params.size(); ++i) s.params[i].val = s.start[i];
    Run run = solve(s, nullptr, 0);
    if (run.seconds < best.seconds) best = run;
  }
  std::printf("{\"seconds\": %.9g, \"result\": %d, \"dof\": %d, \"faileds\": %d, \"constraints\": %zu}\n",
              best.seconds, best.result, best.dof, best.faileds, s.constraints.size());
  return 0;
}
