#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "conditions.hpp"

using namespace kx::project;

TEST(Conditions, EveryQuantityReadsEntriesOfItsForm) {
  // the checks and the runs read what the form stores: a key read that the form has no entry
  // for would never be given, a vector's keys go x, y, z, and every label names the boundary
  for (const ConditionType& t : condition_types()) {
    std::set<std::string> entries;
    for (const Field& f : t.fields) entries.insert(f.key);
    for (const Quantity& q : t.quantities) {
      EXPECT_NE(std::string_view(q.label).find("'{name}'"), std::string_view::npos) << t.key;
      EXPECT_TRUE(q.keys.size() == 1 || q.keys.size() == 3) << t.key;
      for (const char* k : q.keys) EXPECT_TRUE(entries.count(k)) << t.family << " " << t.key << " reads " << k;
      if (q.vector()) {
        const char* axis = "xyz";
        size_t i = 0;
        for (const char* k : q.keys) EXPECT_EQ(std::string_view(k).back(), axis[i++]) << t.key;
      }
    }
    // a condition that holds the model by its values has one to read
    if (t.holds == Holds::given || t.holds == Holds::all_given || t.holds == Holds::moving) {
      EXPECT_FALSE(t.quantities.size() == 0) << t.key;
    }
  }
}

TEST(Conditions, FamiliesDefaultsAndLookups) {
  struct Case {
    const char* family;
    const char* first;
    size_t count;
  } cases[] = {{"structural", "free", 6}, {"modal", "free", 3}, {"thermal", "insulated", 4}, {"cfd", "wall", 4}};
  for (const Case& c : cases) {
    const ConditionType* first = nullptr;
    size_t n = 0;
    for (const ConditionType& t : condition_types())
      if (std::string_view(t.family) == c.family) {
        if (!first) first = &t;
        ++n;
      }
    ASSERT_NE(first, nullptr) << c.family;
    EXPECT_STREQ(first->key, c.first);
    EXPECT_EQ(n, c.count) << c.family;
  }
  // a modal analysis knows the structural loads by their structural rows; no other family does
  EXPECT_STREQ(condition_type("modal", "force")->family, "structural");
  EXPECT_STREQ(condition_type("modal", "displacement")->family, "modal");
  EXPECT_EQ(condition_type("thermal", "force"), nullptr);
  EXPECT_EQ(condition_type("structural", "wall"), nullptr);
  EXPECT_EQ(condition_type("nonsense", "free"), nullptr);
  // what needs a face: every flow type, heat flux and convection, tractions and pressures
  std::set<std::string> face;
  for (const ConditionType& t : condition_types())
    if (t.face_only) face.insert(t.key);
  EXPECT_EQ(face, (std::set<std::string>{"traction", "pressure", "heat_flux", "convection", "wall", "inlet", "outlet",
                                         "symmetry"}));
  // the values a blank one counts as, and the one value that must be above zero
  const Quantity& intensity = condition_type("cfd", "inlet")->quantities.begin()[2];
  EXPECT_TRUE(intensity.has_if_blank);
  EXPECT_EQ(intensity.if_blank, 0.05);
  EXPECT_TRUE(condition_type("thermal", "convection")->quantities.begin()[0].positive);
}
