#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "pieces.hpp"

using namespace kx::drawing;

namespace {

// Closed boxes of twelve triangles each, every box with nodes of its own.
struct Boxes {
  std::vector<double> X;
  std::vector<int64_t> tris;
  void add(double x0, double y0, double z0, double s) {
    const int64_t base = static_cast<int64_t>(X.size() / 3);
    for (int i = 0; i < 8; ++i) {
      X.push_back(x0 + s * (i & 1));
      X.push_back(y0 + s * ((i >> 1) & 1));
      X.push_back(z0 + s * ((i >> 2) & 1));
    }
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads)
      for (int t : {0, 1}) {
        tris.push_back(base + q[0]);
        tris.push_back(base + q[1 + t]);
        tris.push_back(base + q[2 + t]);
      }
  }
  PieceCount count() const { return count_pieces(X.data(), X.size() / 3, tris.data(), tris.size() / 3, 1e-6); }
};

}  // namespace

TEST(Pieces, TouchingOverlappingHollowAndApart) {
  struct Case {
    std::vector<std::array<double, 4>> boxes;  // corner and side
    size_t joined, apart;
  };
  const std::vector<Case> cases = {
      {{{0, 0, 0, 1}}, 1, 1},
      {{{0, 0, 0, 1}, {3, 0, 0, 1}}, 2, 2},                 // apart
      {{{0, 0, 0, 1}, {1, 0, 0, 1}}, 2, 1},                 // sharing a face, not joined
      {{{0, 0, 0, 1}, {1, 1, 1, 1}}, 2, 1},                 // sharing a corner only
      {{{0, 0, 0, 1}, {0.5, 0.25, 0.25, 1}}, 2, 1},         // overlapping
      {{{0, 0, 0, 4}, {1, 1, 1, 2}}, 1, 1},                 // a hollow inside a solid
      {{{0, 0, 0, 4}, {1, 1, 1, 2}, {1.5, 1.5, 1.5, 1}}, 2, 2},  // a loose block in the hollow
  };
  for (const Case& c : cases) {
    Boxes b;
    for (const auto& x : c.boxes) b.add(x[0], x[1], x[2], x[3]);
    const PieceCount got = b.count();
    EXPECT_EQ(got.joined, c.joined) << c.boxes.size() << " boxes, second at " << c.boxes.back()[0];
    EXPECT_EQ(got.apart, c.apart) << c.boxes.size() << " boxes, second at " << c.boxes.back()[0];
  }
  EXPECT_EQ(count_pieces(nullptr, 0, nullptr, 0, 1e-6).joined, 0u);
}
