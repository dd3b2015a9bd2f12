// Checks shared by the sketch kernel tests.
#pragma once
#include <gtest/gtest.h>

#include <stdexcept>

#include "sketch2d.hpp"

namespace kx::sketch::test {

inline void expect_near(Pt a, Pt b, double tol = 1e-12) {
  EXPECT_NEAR(a.u, b.u, tol);
  EXPECT_NEAR(a.v, b.v, tol);
}

// f refuses with exactly this text.
template <class F>
void expect_refusal(F f, const char* text) {
  try {
    f();
    ADD_FAILURE() << "no refusal, expected: " << text;
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), text);
  }
}

}  // namespace kx::sketch::test
