// Comparing 3-vectors in the kernel tests of kelmora.partfile.
#pragma once
#include <gtest/gtest.h>

#include "partmath.hpp"

inline void expect_near(const kx::partfile::V3& a, const kx::partfile::V3& b, double tol = 1e-12) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}
