/*
 * Checks Variant kind queries and VarToStr text for null, booleans, integers, floats, strings and
 * the largest uint64 value.
 */
#include "ZTVariant.h"

#include <gtest/gtest.h>

using namespace zt;

TEST(ZTVariant, KindsAndText) {
  const Variant none;
  EXPECT_TRUE(none.IsNull());
  EXPECT_EQ(VarToStr(none), u"");
  EXPECT_EQ(VarToStr(Variant(true)), u"True");
  EXPECT_EQ(VarToStr(Variant(false)), u"False");
  EXPECT_EQ(VarToStr(Variant(-42)), u"-42");
  EXPECT_EQ(VarToStr(Variant(int64_t{1} << 40)), u"1099511627776");
  EXPECT_EQ(VarToStr(Variant(2.5)), u"2.5");
  // VarToStr writes this exponent with a sign, unlike FloatToStr's "1E20".
  EXPECT_EQ(VarToStr(Variant(1e20)), u"1E+20");
  EXPECT_EQ(VarToStr(Variant(u"text")), u"text");
  EXPECT_TRUE(Variant(1.0).IsFloat());
  EXPECT_TRUE(Variant(1).IsInteger());
  const Variant big(uint64_t{18446744073709551615u});
  EXPECT_TRUE(big.IsUInt64());
  // The largest uint64 value counts as UInt64 and not as Integer, yet VarToStr still prints all
  // its digits.
  EXPECT_FALSE(big.IsInteger());
  EXPECT_EQ(VarToStr(big), u"18446744073709551615");
}
