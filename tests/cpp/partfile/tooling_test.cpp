/*
 * Checks the solids that make up a hole, how a transform carries them, and the names built by
 * cache_file_name. hole_pieces lists the drill first and then its point or the widened mouth; a
 * piece runs from its base along an axis vector that holds the full length. carried moves the base
 * as a point but treats the axis as a direction. cache_file_name puts the digest in front and
 * keeps the whole within 200 bytes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "expect_v3.hpp"
#include "tooling.hpp"

using namespace kx::partfile;

TEST(HolePieces, BlindDrillEndsInItsPoint) {
  HoleShape h;
  h.d = 0.0066;
  h.length = 0.01;
  const auto pieces = hole_pieces({0.05, 0.03, 0.03}, {0, 0, -1}, h, 1e-4);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_FALSE(pieces[0].cone);
  // The drill starts 0.0001 outside the surface and is longer by as much, so its full-width end
  // stays at depth 0.01, z = 0.02, where the point begins.
  expect_near(pieces[0].base, {0.05, 0.03, 0.0301});
  expect_near(pieces[0].axis, {0, 0, -0.0101});
  EXPECT_DOUBLE_EQ(pieces[0].r1, 0.0033);
  EXPECT_TRUE(pieces[1].cone);
  expect_near(pieces[1].base, {0.05, 0.03, 0.02});
  EXPECT_NEAR(pieces[1].axis[2], -0.0033 * 0.6008606, 1e-9);  // r / tan 59 degrees
  EXPECT_EQ(pieces[1].r2, 0.0);
}

TEST(HolePieces, ThroughCounterboreAndCountersink) {
  HoleShape h;
  h.d = 0.01;
  h.length = 2.0;
  h.blind = false;
  h.cbore = true;
  h.cbore_d = 0.018;
  h.cbore_depth = 0.01;
  auto pieces = hole_pieces({0, 0, 0}, {1, 0, 0}, h, 0.001);
  ASSERT_EQ(pieces.size(), 2u);
  expect_near(pieces[0].axis, {2.001, 0, 0});
  expect_near(pieces[1].base, {-0.001, 0, 0});
  // The depth of 0.01 plus the 0.001 allowance.
  expect_near(pieces[1].axis, {0.011, 0, 0});
  EXPECT_DOUBLE_EQ(pieces[1].r1, 0.009);
  // h is reused: blind stays false, so the three pieces below are drill, cone and collar, with no
  // point.
  h.cbore = false;
  h.csk = true;
  h.csk_d = 0.02;
  pieces = hole_pieces({0, 0, 0}, {1, 0, 0}, h, 0.001);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_TRUE(pieces[1].cone);
  expect_near(pieces[1].axis, {0.005, 0, 0}, 1e-15);  // 90 degrees: as deep as the radii differ
  EXPECT_DOUBLE_EQ(pieces[1].r1, 0.01);
  EXPECT_DOUBLE_EQ(pieces[1].r2, 0.005);
  expect_near(pieces[2].axis, {0.001, 0, 0});  // the collar fills the allowance
}

TEST(CacheFileName, PlainNamesBehindTheDigest) {
  // A run of unwanted characters becomes one underscore, so the space and bracket before "final"
  // leave a single one.
  EXPECT_EQ(cache_file_name("0123456789abcdef", "Bracket rev B (final).STEP"),
            "0123456789abcdef_Bracket_rev_B_final_.STEP");
  EXPECT_EQ(cache_file_name("0123456789abcdef", "caf\xc3\xa9.stl"), "0123456789abcdef_caf_.stl");
}

TEST(CacheFileName, LongNamesKeepTheirStartAndExtension) {
  std::string name(400, 'p');
  name += ".step";
  const std::string out = cache_file_name("0123456789abcdef", name);
  std::string expected = "0123456789abcdef_";
  // 17 is the digest with its underscore and 5 is ".step", which leaves 178 letters of the name.
  expected.append(200 - 17 - 5, 'p');
  expected += ".step";
  EXPECT_EQ(out, expected);
  // an extension longer than an extension is no extension
  EXPECT_EQ(cache_file_name("0123456789abcdef", "a." + std::string(300, 'x')).size(), 200u);
}

TEST(CacheFileName, NothingReachesAnotherFolder) {
  for (const char* name : {"../../x.stl", "..", "a/b\\c", "/etc/passwd", "....", "x/./.."}) {
    const std::string out = cache_file_name("0123456789abcdef", name);
    EXPECT_EQ(out.find('/'), std::string::npos) << name;
    EXPECT_EQ(out.find('\\'), std::string::npos) << name;
    EXPECT_EQ(out.find(".."), std::string::npos) << name;
    EXPECT_EQ(out.rfind("0123456789abcdef_", 0), 0u) << name;
  }
  EXPECT_EQ(cache_file_name("0123456789abcdef", "a.b-c_d"), "0123456789abcdef_a.b-c_d");
}

TEST(CacheFileName, OneDigestPrefix) {
  EXPECT_EQ(cache_file_name("0123456789abcdef", "0123456789abcdef_part.step"), "0123456789abcdef_part.step");
  // another part's digest is only part of the name
  EXPECT_EQ(cache_file_name("0123456789abcdef", "fedcba9876543210_part.step"),
            "0123456789abcdef_fedcba9876543210_part.step");
}

TEST(HolePieces, CarriedByEveryCopy) {
  const HolePiece s{true, {1, 0, 0}, {0, 0, 2}, 0.5, 0.1};
  Transform t;
  t.kind = Transform::translate;
  t.vec = {0, 3, 0};
  HolePiece c = carried(s, t);
  expect_near(c.base, {1, 3, 0});
  expect_near(c.axis, {0, 0, 2});
  EXPECT_TRUE(c.cone);
  EXPECT_EQ(c.r2, 0.1);
  t.kind = Transform::rotate;
  // For a rotation vec is a point on the axis, not an offset. The base lies at (-1, 0, 0) from it,
  // which the turn takes to (0, 0, 1).
  t.vec = {2, 0, 0};
  t.axis = {0, 1, 0};
  t.angle = M_PI / 2;  // about the line x = 2, z = 0 along y
  c = carried(s, t);
  expect_near(c.base, {2, 0, 1});
  expect_near(c.axis, {2, 0, 0});
  t.kind = Transform::mirror;
  // The base moves from z = 0 to 1, while the axis just changes sign, as the plane's offset does
  // not apply to a direction.
  t.plane = {0, 0, 2, -1};  // z = 0.5
  c = carried(s, t);
  expect_near(c.base, {1, 0, 1});
  expect_near(c.axis, {0, 0, -2});
}
