#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "stl_kernel.hpp"

using namespace kx::triangles;

namespace {

// The twelve outward triangles of the box lo..hi (inward for the wall of a hollow), appended.
void box(std::vector<double>& out, std::array<double, 3> lo, std::array<double, 3> hi, bool hollow = false) {
  static const int corners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  static const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                   {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  for (const auto& f : faces)
    for (int c = 0; c < 3; ++c) {
      const int k = f[hollow ? 2 - c : c];
      for (int d = 0; d < 3; ++d) out.push_back(corners[k][d] ? hi[static_cast<size_t>(d)] : lo[static_cast<size_t>(d)]);
    }
}

Shells shells_of(const std::vector<double>& tri) { return closed_shells(tri.data(), tri.size() / 9); }

}  // namespace

TEST(Shells, BodiesSharingAFaceOrAnEdgeStayApartAndTouch) {
  for (std::array<double, 3> at : {std::array<double, 3>{10, 0, 0}, {10, 10, 0}, {10, 10, 10}}) {
    std::vector<double> tri;
    box(tri, {0, 0, 0}, {10, 10, 10});
    box(tri, at, {at[0] + 10, at[1] + 10, at[2] + 10});
    const Shells s = shells_of(tri);
    ASSERT_EQ(s.shells.size(), 2u) << at[1];
    EXPECT_EQ(s.shells[1].first, 12u);
    EXPECT_TRUE(s.touching);
    EXPECT_FALSE(s.crossing) << at[1] << at[2];
    EXPECT_EQ(s.pair[0], 0);
    EXPECT_EQ(s.pair[1], 1);
  }
}

TEST(Shells, CrossingAndTouchingWithoutSharedCorners) {
  struct Case {
    std::array<double, 3> lo, hi;
    bool hollow, touching, crossing;
  };
  // each against the box 0..40 x 0..40 x 0..40
  const Case cases[] = {
      {{20, 0, 0}, {60, 20, 40}, false, true, true},      // overlapping
      {{10, 10, -10}, {30, 45, 25}, true, true, true},    // a hollow poking out of the floor
      {{10, 10, 0}, {30, 30, 20}, true, true, false},     // a hollow on the floor
      {{5, 5, 40}, {10, 10, 45}, false, true, false},     // a block on the top face
      {{10, 10, 1}, {30, 30, 20}, true, false, false},    // a hollow clear of the walls
      {{40.1, 0, 0}, {50, 10, 10}, false, false, false},  // a gap
  };
  for (const Case& c : cases) {
    std::vector<double> tri;
    box(tri, {0, 0, 0}, {40, 40, 40});
    box(tri, c.lo, c.hi, c.hollow);
    const Shells s = shells_of(tri);
    ASSERT_EQ(s.shells.size(), 2u);
    EXPECT_EQ(s.touching, c.touching) << c.lo[0] << " " << c.lo[2];
    EXPECT_EQ(s.crossing, c.crossing) << c.lo[0] << " " << c.lo[2];
    if (!c.touching) {
      EXPECT_EQ(s.shells[1].holder, c.hollow ? 0 : -1);
    }
  }
}
