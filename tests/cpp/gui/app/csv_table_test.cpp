/*
 * Compares whole strings, so separators, CRLF row ends and number formatting are fixed exactly.
 * Points arrive as one flat array, row after row, and a value column as a pointer with its stride.
 */
#include "csv_table.hpp"

#include <cmath>
#include <gtest/gtest.h>

using namespace kx::app;

TEST(CsvTable, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(csv_field("Von Mises stress (MPa)"), "Von Mises stress (MPa)");
  EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csv_field("two\nlines"), "\"two\nlines\"");
}

TEST(CsvTable, NumbersRowsAndLineEnds) {
  double pts[] = {0.5, 2.0, 1e-5, 1.0 / 3.0, 2.5e9, NAN};
  double vals[] = {1, 10, 2, 20};  // column 0 at stride 2
  std::string text = csv_table({"x (m)", "y (m)", "z (m)", "v"}, pts, 2, 3, {{vals, 2}});
  EXPECT_EQ(text, "x (m),y (m),z (m),v\r\n0.5,2,1e-05,1\r\n0.333333333,2.5e+09,nan,2\r\n");
}

TEST(CsvTable, NumbersAsPythonWritesThem) {
  // Nine significant digits are kept: 123456789 still fits in plain form, while 1234567890 needs a
  // tenth digit and turns to an exponent. The sign survives on zero and infinity but is dropped
  // from NaN.
  const double xs[] = {0.0, -0.0, 1e-4, 9.99999999e-5, 123456789.0, 1234567890.0, -2.5, 1e300, 5e-324, INFINITY, -INFINITY, -NAN};
  const char* want[] = {"0", "-0", "0.0001", "9.99999999e-05", "123456789", "1.23456789e+09", "-2.5", "1e+300",
                        "4.94065646e-324", "inf", "-inf", "nan"};
  for (size_t i = 0; i < std::size(xs); ++i) {
    std::string text = csv_table({"x"}, &xs[i], 1, 1, {});
    EXPECT_EQ(text, "x\r\n" + std::string(want[i]) + "\r\n") << want[i];
  }
}

TEST(CsvTable, EqualHeadersBecomeDistinct) {
  EXPECT_EQ(distinct_headers({"a", "b", "a", "a"}), (std::vector<std::string>{"a", "b", "a (2)", "a (3)"}));
}

TEST(CsvTable, EveryRowHasAFieldPerHeader) {
  // Points of a plane model hold x and y: z is written as 0 under its header.
  double pts[] = {1, 2, 3, 4};
  double vals[] = {7, 8};
  EXPECT_EQ(csv_table({"x", "y", "z", "p"}, pts, 2, 2, {{vals, 1}}), "x,y,z,p\r\n1,2,0,7\r\n3,4,0,8\r\n");
  // Less one value column, two headers leave one coordinate header for points of two coordinates,
  // so the call throws.
  EXPECT_THROW(csv_table({"x", "p"}, pts, 2, 2, {{vals, 1}}), std::invalid_argument);
}
