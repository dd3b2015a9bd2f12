// append_fixed: Python's '%.Nf' for writers of large number tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kx_parity.hpp"

TEST(Parity, AppendFixedMatchesFormatFloat) {
  // Covers signed zero, ties at zero decimals (2.5 gives "2"), the longest and smallest doubles,
  // and non-finite values.
  const double values[] = {0.0, -0.0, 12.5, -1.0, 3.00015, 2.00005, 0.5, 1.5, 2.5, 1e-7, -1e-7, 123456789.123456789,
                           1e22, 1.7976931348623157e308, 5e-324, std::nan(""), -INFINITY, INFINITY};
  for (double v : values)
    for (int d : {0, 3, 4, 17}) {
      // The leading "x" shows that existing text is kept and the number goes after it.
      std::string out = "x";
      kx::parity::append_fixed(out, v, d);
      EXPECT_EQ(out, "x" + kx::parity::format_float(v, "." + std::to_string(d) + "f")) << v << " " << d;
    }
}
