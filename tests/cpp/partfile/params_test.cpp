/*
 * Walks the table from kind_params() for repeated kinds, repeated keys within a kind and unusable
 * start values, then tries single lookups. known_param tests kind and key together, so edge_traits
 * passes for fillet but not for shell. An unknown kind yields false there and a null pointer from
 * params_of.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "params.hpp"

using namespace kx::partfile;

TEST(Params, EveryRowIsWhole) {
  const std::set<std::string> contexts = {"sketch", "path", "sections", "source", "whole_body", "base", "mode"};
  std::set<std::string> kinds;
  for (const KindParams& k : kind_params()) {
    // insert() reports false for a kind already seen, so a second row for it fails here.
    EXPECT_TRUE(kinds.insert(k.kind).second) << k.kind;
    std::set<std::string> keys;
    for (const Param& p : k.params) {
      EXPECT_TRUE(keys.insert(p.key).second) << k.kind << " " << p.key;
      if (p.start.is == Start::Is::context) {
        EXPECT_TRUE(contexts.count(p.start.text)) << p.start.text;
      }
      if (p.start.is == Start::Is::text) {
        EXPECT_NE(p.start.text, nullptr);
      }
    }
  }
  EXPECT_EQ(kinds.size(), 26u);
}

TEST(Params, KnownKeys) {
  // The keys the design workspace writes besides the starting ones.
  EXPECT_TRUE(known_param("plane", "face"));
  EXPECT_TRUE(known_param("fillet", "edge_traits"));
  EXPECT_TRUE(known_param("chamfer", "edge_traits"));
  EXPECT_TRUE(known_param("extrude", "draft_out"));
  EXPECT_FALSE(known_param("shell", "edge_traits"));
  EXPECT_FALSE(known_param("fillet", "edge_trait"));
  EXPECT_FALSE(known_param("no kind", "x"));
  ASSERT_NE(params_of("axis"), nullptr);
  for (const Param& p : params_of("axis")->params) EXPECT_TRUE(p.required);
  EXPECT_EQ(params_of("nothing"), nullptr);
}
