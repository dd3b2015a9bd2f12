// Times SolveSpace's solver library on the staircase profiles of chains.py.
//   slvs_chain N VARIANT REPS   -> the time (s) of each of REPS solves from the same start,
//                                  result, dof, the far end's position
//   slvs_chain N drag STEPS     -> the time of each of STEPS successive drags of the far end
// Same points, start values, relations and lengths as chains.py (a line's length as the
// distance of its ends; the first point placed on both axes).
#include <cstring>

#include "../constraints/slvs_sketch.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kStep = 0.01;

struct Sketch : slvs_bench::Sketch {
  Slvs_hParam end_u = 0;  // the far end's first parameter
};

Sketch build(int n, const std::string& variant) {
  Sketch s;
  slvs_bench::Builder b(s);
  const Slvs_hEntity xaxis = b.xaxis, yaxis = b.yaxis;

  std::vector<Slvs_hEntity> p;
  double x = 0, y = 0;
  for (int i = 0; i <= n; ++i) {
    if (i == n) s.end_u = b.next_param();
    p.push_back(b.point2(2, x + 0.001 * std::sin(1.7 * i), y + 0.001 * std::cos(1.3 * i)));
    (i % 2 ? y : x) += kStep;
  }
  const bool nonlinear = variant == "perp" || variant == "loose";
  std::vector<Slvs_hEntity> l;
  for (int i = 0; i < n; ++i) {
    l.push_back(b.segment(2, p[i], p[i + 1]));
    const int kind = i % 2 ? SLVS_C_VERTICAL : SLVS_C_HORIZONTAL;
    if (nonlinear) {
      if (i)
        b.constrain(SLVS_C_PERPENDICULAR, 0, 0, 0, l[i - 1], l[i]);
      else
        b.constrain(SLVS_C_HORIZONTAL, 0, 0, 0, l[0], 0);
      if (variant == "perp" || i % 3 == 0) b.constrain(SLVS_C_PT_PT_DISTANCE, kStep, p[i], p[i + 1], 0, 0);
      continue;
    }
    b.constrain(kind, 0, 0, 0, l[i], 0);
    if (variant == "over" && i % 50 == 25) b.constrain(kind, 0, 0, 0, l[i], 0);
    b.constrain(SLVS_C_PT_PT_DISTANCE, kStep, p[i], p[i + 1], 0, 0);
  }
  if (variant != "under" && variant != "drag") {
    b.constrain(SLVS_C_PT_LINE_DISTANCE, 0, p[0], 0, yaxis, 0);
    b.constrain(SLVS_C_PT_LINE_DISTANCE, 0, p[0], 0, xaxis, 0);
  }
  b.finish();
  return s;
}

using slvs_bench::Run;
using slvs_bench::solve;

std::string json_list(const std::vector<double>& values) {
  std::string out = "[";
  char buf[32];
  for (size_t i = 0; i < values.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%s%.9g", i ? ", " : "", values[i]);
    out += buf;
  }
  return out + "]";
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
    std::printf("{\"times\": %s, \"result\": %d, \"dof\": %d, \"failed\": %d}\n", json_list(times).c_str(),
                r.result, r.dof, bad);
    return 0;
  }
  std::vector<double> times;
  Run run{};
  double eu = 0, ev = 0;
  for (int r = 0; r < reps; ++r) {
    for (size_t i = 0; i < s.params.size(); ++i) s.params[i].val = s.start[i];
    run = solve(s, nullptr, 0);
    times.push_back(run.seconds);
    eu = s.params[s.end_u - 1].val;
    ev = s.params[s.end_u].val;
  }
  std::printf("{\"times\": %s, \"result\": %d, \"dof\": %d, \"end\": [%.6f, %.6f]}\n", json_list(times).c_str(),
              run.result, run.dof, eu, ev);
  return 0;
}
