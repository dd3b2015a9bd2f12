/*
 * Checks the gradient picture against fixed colours at its corners, its bottom middle and one
 * point near the top right, in both the light and the dark variant. The picture is a flat array of
 * doubles, read through a small pixel accessor and compared within a tolerance or as hex text. The
 * colour helpers are tested apart from it, for parsing, luminance and rounding.
 */
#include <gtest/gtest.h>

#include "backdrop.hpp"

using namespace kx::backdrop;

namespace {

// Pixels lie row by row with three doubles each, so w must be the width the picture was made with.
Rgb at(const std::vector<double>& img, int w, int r, int c) {
  const double* p = &img[(static_cast<size_t>(r) * w + c) * 3];
  return {p[0], p[1], p[2]};
}

// The expected values carry four decimals and may be off by 5e-5 themselves; the tolerance lies
// just above that.
void expect_rgb(const Rgb& got, const Rgb& want) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 6e-5) << "channel " << i;
}

}  // namespace

TEST(MeshGradient, CornersAndFaceColour) {
  auto light = mesh_gradient(false, 180, 320);
  expect_rgb(at(light, 320, 0, 0), {0.9810, 0.9030, 0.9056});
  expect_rgb(at(light, 320, 0, 319), {0.8994, 0.9215, 0.9884});
  expect_rgb(at(light, 320, 179, 0), {0.9206, 0.9808, 0.9090});
  expect_rgb(at(light, 320, 179, 319), {0.9558, 0.9016, 0.9869});
  expect_rgb(at(light, 320, 179, 160), {0.9793, 0.9573, 0.9020});
  auto dark = mesh_gradient(true, 180, 320);
  expect_rgb(at(dark, 320, 0, 0), {0.2299, 0.1644, 0.1966});
  expect_rgb(at(dark, 320, 0, 319), {0.1556, 0.1859, 0.2791});
  expect_rgb(at(dark, 320, 179, 160), {0.2416, 0.2295, 0.2036});
  // The colour under the view buttons (row 14, column 309).
  EXPECT_EQ(hex(at(light, 320, 14, 309)), "#E5EAFC");
  EXPECT_EQ(hex(at(dark, 320, 14, 309)), "#283048");
}

TEST(Colours, LuminanceAndParsing) {
  EXPECT_DOUBLE_EQ(*luminance("#FFFFFF"), 1.0);
  EXPECT_DOUBLE_EQ(*luminance("#000000"), 0.0);
  EXPECT_DOUBLE_EQ(*luminance("9AA3AC"), *luminance("#9AA3AC"));
  // 0x72 is 114, and 114 / 255 = 0.4471: the channel enters as it stands, with no gamma curve
  // undone.
  EXPECT_NEAR(*luminance("#727272"), 0.4471, 1e-4);
  EXPECT_FALSE(luminance("#GGGGGG"));
  EXPECT_FALSE(luminance("#ABC"));
  EXPECT_TRUE(parse_hex("#aBcDeF"));
  for (const char* bad : {"#GGGGGG", "#ABC", "ABCDEF0", "#ABCDEF0"}) EXPECT_FALSE(parse_hex(bad)) << bad;
  EXPECT_EQ(hex({1.0, 0.5, 0.0}), "#FF8000");  // 127.5 rounds to even 128
}
