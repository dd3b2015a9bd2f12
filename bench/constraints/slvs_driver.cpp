// Times SolveSpace's solver library on the benchmark's rectangle sketches.
//   slvs_driver K VARIANT REPS        -> every solve time (s), result, dof
//   slvs_driver K drag STEPS          -> total time of STEPS successive drag solves
//   slvs_driver K VARIANT REPS split  -> every rectangle solved as a system of its own (the
//                                        library refuses more than 4096 unknowns at once)
// The sketches are those of sketches.py: same corners, same start values.
#include <cstring>

#include "slvs_sketch.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The pitch exceeds both side lengths, so the rectangles of the grid stand clear of each other.
constexpr double kWidth = 0.03, kHeight = 0.02, kPitch = 0.05;

struct Sketch : slvs_bench::Sketch {
  Slvs_hParam corner_c0 = 0;  // first parameter of rectangle 0's corner c
};

Sketch build(int first, int k, const std::string& variant) {
  Sketch s;
  slvs_bench::Builder b(s);
  const Slvs_hEntity xaxis = b.xaxis, yaxis = b.yaxis;

  for (int i = first; i < first + k; ++i) {
    // Fifty rectangles go to a row: i = 53 is the fourth of the second row, at x = 0.15, y = 0.05.
    const double x = (i % 50) * kPitch, y = (i / 50) * kPitch;
    const double off[4][2] = {{0, 0}, {kWidth, 0}, {kWidth, kHeight}, {0, kHeight}};
    Slvs_hEntity p[4];
    for (int c = 0; c < 4; ++c) {
      // The offset depends only on i and c, so each run starts from the same corners, up to 0.002
      // off in each direction, and the solver has something to correct.
      double jx = 0.002 * std::sin(1.7 * i + 2.3 * c), jy = 0.002 * std::cos(1.3 * i + 3.1 * c);
      // Read before point2 makes the corner's two parameters: this is the handle of the first, and
      // the second gets the next number.
      if (i == 0 && c == 2) s.corner_c0 = b.next_param();
      p[c] = b.point2(2, x + off[c][0] + jx, y + off[c][1] + jy);
    }
    Slvs_hEntity l[4];
    // The modulo closes the outline: segment 3 runs from corner 3 back to corner 0.
    for (int c = 0; c < 4; ++c) l[c] = b.segment(2, p[c], p[(c + 1) % 4]);
    b.constrain(SLVS_C_HORIZONTAL, 0, 0, 0, l[0], 0);
    b.constrain(SLVS_C_VERTICAL, 0, 0, 0, l[1], 0);
    b.constrain(SLVS_C_HORIZONTAL, 0, 0, 0, l[2], 0);
    b.constrain(SLVS_C_VERTICAL, 0, 0, 0, l[3], 0);
    // A repeat of the first constraint, so the system is redundant but not contradictory.
    if (variant == "over") b.constrain(SLVS_C_HORIZONTAL, 0, 0, 0, l[0], 0);
    b.constrain(SLVS_C_PT_PT_DISTANCE, kWidth, p[0], p[1], 0, 0);
    b.constrain(SLVS_C_PT_PT_DISTANCE, kHeight, p[1], p[2], 0, 0);
    // Without a fixed corner each rectangle keeps two degrees of freedom: 8 coordinates less 4
    // directions and 2 lengths.
    if (variant != "under") {
      b.constrain(SLVS_C_PT_LINE_DISTANCE, x, p[0], 0, yaxis, 0);
      b.constrain(SLVS_C_PT_LINE_DISTANCE, y, p[0], 0, xaxis, 0);
    }
  }
  b.finish();
  return s;
}

using slvs_bench::Run;
using slvs_bench::solve;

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
    // The drag needs the "under" sketch, where the rectangles are still free to move with the
    // corner.
    Sketch s = build(0, k, "under");
    // Not counted in the total: the timed drags then start from a solved sketch.
    solve(s, nullptr, 0);
    double total = 0;
    int bad = 0;
    const Slvs_hParam dragged[2] = {s.corner_c0, s.corner_c0 + 1};
    for (int j = 0; j < reps; ++j) {
      // Handles count from 1 and params from 0, so handle h lies at params[h - 1]. These two lines
      // write the corner's first and second coordinate.
      s.params[s.corner_c0 - 1].val = 0.03 + 0.001 * j;
      s.params[s.corner_c0].val = 0.02 + 0.0005 * j;
      Run r = solve(s, dragged, 2);
      total += r.seconds;
      bad += r.result != SLVS_RESULT_OKAY;
    }
    std::printf("{\"seconds\": %.9g, \"failed\": %d}\n", total, bad);
    return 0;
  }
  std::vector<double> times;
  auto list = [&] {
    std::string out = "[";
    for (size_t i = 0; i < times.size(); ++i) out += (i ? ", " : "") + std::to_string(times[i]);
    return out + "]";
  };
  if (argc > 4 && std::string(argv[4]) == "split") {
    std::vector<Sketch> parts;
    // Rectangle i keeps its place in the grid, but its handles start at 1 again because each build
    // has a Builder of its own.
    for (int i = 0; i < k; ++i) parts.push_back(build(i, 1, variant));
    int dof = 0, bad = 0;
    for (int r = 0; r < reps; ++r) {
      double total = 0;
      // Reset for each repetition, so the figures printed are those of the last one and not sums
      // over all.
      dof = bad = 0;
      for (Sketch& s : parts) {
        // A solve leaves its solution in params. Without this reset later repetitions would start
        // from a solved sketch and time less work.
        for (size_t i = 0; i < s.params.size(); ++i) s.params[i].val = s.start[i];
        Run run = solve(s, nullptr, 0);
        total += run.seconds;
        dof += run.dof;
        bad += run.result != SLVS_RESULT_OKAY;
      }
      times.push_back(total);
    }
    std::printf("{\"times\": %s, \"result\": %d, \"dof\": %d, \"faileds\": 0}\n", list().c_str(), bad ? 1 : 0, dof);
    return 0;
  }
  Sketch s = build(0, k, variant);
  Run last{0, 0, 0, 0};
  for (int r = 0; r < reps; ++r) {
    for (size_t i = 0; i < s.params.size(); ++i) s.params[i].val = s.start[i];
    last = solve(s, nullptr, 0);
    times.push_back(last.seconds);
  }
  std::printf("{\"times\": %s, \"result\": %d, \"dof\": %d, \"faileds\": %d, \"constraints\": %zu}\n",
              list().c_str(), last.result, last.dof, last.faileds, s.constraints.size());
  return 0;
}
