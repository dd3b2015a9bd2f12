#include <gtest/gtest.h>

#include <string>

#include "step_check.hpp"

using namespace kx::geometry;

namespace {

const std::string kHead = "ISO-10303-21;\nHEADER;\nFILE_NAME('a;b','',(''),(''),'','','');\nENDSEC;\nDATA;\n";
const std::string kTail = "\nENDSEC;\nEND-ISO-10303-21;\n";
const std::string kMillimetre = "#2 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );";

std::optional<StepFault> check(const std::string& data) { return step_fault(kHead + data + kTail); }

StepFault unknown(const std::string& shown) { return {StepFault::unknown_unit, shown}; }

}  // namespace

// gmsh's reader spins on points that are no finite numbers: such files are found first.
TEST(StepCheck, PointsThatAreNoFiniteNumbers) {
  auto point = [](const std::string& entity) {
    return check(kMillimetre + "\n#1 = CARTESIAN_POINT('a;(nan)',(0.,1.5E-3,-2.));\n" + entity);
  };
  EXPECT_EQ(point("#3 = DIRECTION('',( 0. , 0. , 1. ));"), std::nullopt);
  EXPECT_EQ(point("#3 = PRODUCT('CARTESIAN_POINT(nan)','','');"), std::nullopt);
  for (const char* bad : {"NAN", "nan", "1.E999", "INF", "x", ""}) {
    const std::string e = std::string("#3 = CARTESIAN_POINT('',(0.,") + bad + ",0.));";
    EXPECT_EQ(point(e), (StepFault{StepFault::bad_point, e.substr(0, e.size() - 1)})) << bad;
  }
  EXPECT_EQ(point("#3 = DIRECTION('',(0.,nan,1.));"), (StepFault{StepFault::bad_point, "#3 = DIRECTION('',(0.,nan,1.))"}));
  EXPECT_EQ(point("#3 = CARTESIAN_POINT('',0.);")->kind, StepFault::bad_point);
  EXPECT_EQ(point("#3 = ( CARTESIAN_POINT('',(0.,0.,inf)) GEOMETRIC_REPRESENTATION_ITEM() );")->kind,
            StepFault::bad_point);
}

TEST(StepCheck, LengthUnitsTheReaderReads) {
  for (const char* known : {"#2 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );",
                            "#2 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT( $ , .METRE. ) );",
                            "#2 = ( LENGTH_UNIT() /* a; b */ NAMED_UNIT(*)\r\n SI_UNIT(/**/.MILLI./**/,.METRE.) );",
                            "#2 = ( CONVERSION_BASED_UNIT('INCH',#3) LENGTH_UNIT() NAMED_UNIT(#4) );\n"
                            "#3 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#5);\n"
                            "#5 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );",
                            // the measure as a complex instance, the unit before its measure's unit
                            "#2 = ( CONVERSION_BASED_UNIT('INCH',#3) LENGTH_UNIT() NAMED_UNIT(#4) );\n"
                            "#3 = ( LENGTH_MEASURE_WITH_UNIT() MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#5) );\n"
                            "#5 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );",
                            "#1 = ( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((#2,#6)) "
                            "REPRESENTATION_CONTEXT('','') );\n#2 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );\n"
                            "#6 = ( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );"})
    EXPECT_EQ(check(known), std::nullopt) << known;
}

TEST(StepCheck, LengthUnitsTheReaderWouldTakeForMetres) {
  EXPECT_EQ(check("#2 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.FOO.,.METRE.) );"), unknown("SI_UNIT(.FOO.,.METRE.)"));
  EXPECT_EQ(check("#2 = ( LENGTH_UNIT() NAMED_UNIT(*)\r\n SI_UNIT(.MILLI.,.FURLONG.) );"),
            unknown("SI_UNIT(.MILLI.,.FURLONG.)"));
  EXPECT_EQ(check("#2 = ( LENGTH_UNIT() NAMED_UNIT(*) );"), unknown("#2 = ( LENGTH_UNIT() NAMED_UNIT(*) )"));
  EXPECT_EQ(check(kMillimetre + "\n#9 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.M\xc3\xa9.,.METRE.) );"),
            unknown("SI_UNIT(.M??.,.METRE.)"));
  // The reader skips an instance whose keywords are not in capitals (a syntax error to it),
  // so a millimetre written so is read as metres too.
  EXPECT_EQ(check("#2 = ( length_unit() named_unit(*) si_unit(.milli.,.metre.) );"),
            (StepFault{StepFault::lower_case_unit, "si_unit(.milli.,.metre.)"}));
  EXPECT_EQ(check("#2 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.milli.,.metre.) );"),
            (StepFault{StepFault::lower_case_unit, "SI_UNIT(.milli.,.metre.)"}));
  EXPECT_EQ(check("#2 = ( Length_Unit() NAMED_UNIT(*) SI_UNIT(.foo.,.METRE.) );")->kind, StepFault::lower_case_unit);
  // A unit converted by a measure the file lacks was taken for metres (1000 times too big):
  // the measure, its factor and its own unit must all be there, known and in capitals; the
  // message keeps the unit's name.
  const std::string inch = "#2 = ( CONVERSION_BASED_UNIT('INCH',#3) LENGTH_UNIT() NAMED_UNIT(#4) );";
  for (const std::string& rest : {std::string(), std::string("#3 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#6);"),
                                  std::string("#3 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(-1.),#5);\n") + kMillimetre,
                                  std::string("#3 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(2.),#2);"),
                                  std::string("#3 = length_measure_with_unit(length_measure(25.4),#5);\n") + kMillimetre})
    EXPECT_EQ(check(inch + "\n" + rest), unknown("CONVERSION_BASED_UNIT('INCH',#3)")) << rest;
}

TEST(StepCheck, AFileThatStatesNoLengthUnit) {
  const StepFault none{StepFault::no_unit, ""};
  EXPECT_EQ(step_fault(" /* a part */ iso-10303-21;\nDATA;\nENDSEC;\n"), none);
  // Text that is no STEP file is left to the reader, which refuses it.
  for (const char* other : {"", "not a step file", "DATA;\n#2 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.FOO.,.METRE.) );"})
    EXPECT_EQ(step_fault(other), std::nullopt) << other;
  EXPECT_EQ(check("#1 = ( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );"), none);
  // A length unit the representation context does not name is none of the part's.
  EXPECT_EQ(check("#1 = ( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((#6)) "
                  "REPRESENTATION_CONTEXT('','') );\n" + kMillimetre + "\n"
                  "#6 = ( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );"),
            none);
  // A unit written in a string or a comment is no unit.
  EXPECT_EQ(check("#2 = PRODUCT('( LENGTH_UNIT() SI_UNIT(.MILLI.,.METRE.) );','',''); /* LENGTH_UNIT() ; */"), none);
}

// An instance of any size is read to its end, within a bounded memory: a unit or a point
// padded past a mebibyte (blanks, a comment, a long name, a long list) is checked as any other.
TEST(StepCheck, NoInstanceIsPassedOver) {
  const std::string pad(3 << 20, ' ');
  EXPECT_EQ(check("#2 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.FOO.," + pad + ".METRE.) );"),
            unknown("SI_UNIT(.FOO.,.METRE.)"));
  EXPECT_EQ(check("#2 = ( LENGTH_UNIT() NAMED_UNIT(*) /*" + pad + "*/ SI_UNIT(.FOO.,.METRE.) );"),
            unknown("SI_UNIT(.FOO.,.METRE.)"));
  EXPECT_EQ(check("#2 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.)" + pad + ");"), std::nullopt);
  EXPECT_EQ(check("#2 = ( CONVERSION_BASED_UNIT('" + std::string(3 << 20, 'x') + "',#3) LENGTH_UNIT() NAMED_UNIT(#4) );"),
            unknown("CONVERSION_BASED_UNIT('" + std::string(64, 'x') + "...',#3)"));
  std::string poles = "#7 = B_SPLINE_CURVE_WITH_KNOTS('',3,(";
  for (int i = 0; i < 300000; ++i) poles += "#1" + std::to_string(i) + ",";
  poles += "#1),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);";
  EXPECT_EQ(check(poles + "\n#2 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.FOO.,.METRE.) );"),
            unknown("SI_UNIT(.FOO.,.METRE.)"));
  EXPECT_EQ(check(kMillimetre + "\n#3 = CARTESIAN_POINT(''," + pad + "(0.,NaN,1.));")->kind, StepFault::bad_point);
  EXPECT_EQ(check(kMillimetre + "\n#3 = CARTESIAN_POINT('" + pad + "',(0.,NaN,1.));")->kind, StepFault::bad_point);
  EXPECT_EQ(check(kMillimetre + "\n#3 = CARTESIAN_POINT('',(0.," + std::string(1 << 20, '0') + "1,1.));")->kind,
            StepFault::bad_point);
}

// Fed a byte at a time (strings, comments and quotes split between pieces): the same.
TEST(StepCheck, PiecesOfAnySize) {
  const std::string text = kHead + "#1 = PRODUCT('it''s; /*',''); /* a ';' */\n#2 = ( LENGTH_UNIT() NAMED_UNIT(*) "
                           "SI_UNIT(.FOO.,.METRE.) );\n#3 = CARTESIAN_POINT('',(nan,0.,0.));\n" + kTail;
  StepCheck bytes;
  for (char c : text) bytes.feed(std::string_view(&c, 1));
  EXPECT_EQ(bytes.fault(), step_fault(text));
  EXPECT_EQ(bytes.fault(), unknown("SI_UNIT(.FOO.,.METRE.)"));
  EXPECT_TRUE(bytes.settled());
  StepCheck points;
  points.feed(kHead + kMillimetre + text.substr(text.find("#3")));
  EXPECT_EQ(points.fault(), (StepFault{StepFault::bad_point, "#3 = CARTESIAN_POINT('',(nan,0.,0.))"}));
}
