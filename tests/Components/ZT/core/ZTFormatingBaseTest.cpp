/*
 * Checks the global number formats and the helpers that read, write and round numbers against
 * them. FormatSettings is shared by every test here, so one that changes it must put it back in
 * invariant form before it ends. Reading accepts either ',' or '.' as the decimal point. Writing
 * has an invariant form and a locale form. RoundByMode takes a mode number, a power of ten and a
 * value. The half-away helper has older forms, and compat switches choose between them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ZTCompatibility.h"
#include "ZTException.h"
#include "ZTFormatingBase.h"
#include "ZTTestSupport.h"

using namespace zt;

// Reads the shared globals as the other tests here rely on finding them: FormatSettings in
// invariant form (a dot and no thousand separator), the locale and display forms with a comma, and
// both rounding modes set to 1.
TEST(InvariantNumbers, StartUpLeavesTheInvariantForm) {
  EXPECT_EQ(FormatSettings.DecimalSeparator, u'.');
  EXPECT_EQ(FormatSettings.ThousandSeparator, 0);
  EXPECT_EQ(FormatSettingsInv.DecimalSeparator, u'.');
  EXPECT_EQ(FormatSettingsLocale.DecimalSeparator, u',');
  EXPECT_EQ(DisplayDecimalSeparator, u',');
  EXPECT_EQ(DisplayThousandSeparator, 0);
  EXPECT_TRUE(IsInvariantNumberFormat());
  EXPECT_EQ(RoundModeDecimal, 1);
  EXPECT_EQ(RoundModeInteger, 1);
  EXPECT_EQ(String(RoundModeNames[5]), u"simple");
}

// A false result means the separators had to be changed, yet the change is still made, as the
// IsInvariantNumberFormat check after it shows. The report puts the old separators before ">>" and
// the new ones after it. With true the call answers true with an empty report and still puts the
// dot back, so the test ends in the invariant form that later tests expect.
TEST(InvariantNumbers, SeparatorsReport) {
  String report = u"stale";
  EXPECT_TRUE(SetInvariantSeparators(false, report));
  EXPECT_EQ(report, u"");

  FormatSettings.DecimalSeparator = u',';
  FormatSettings.ThousandSeparator = 0xA0;
  EXPECT_FALSE(IsInvariantNumberFormat());
  EXPECT_FALSE(SetInvariantSeparators(false, report));
  EXPECT_EQ(report, u"Set Decimal/Thousand Separator \",\"/0x0000>>\".\"/0x0000");
  EXPECT_TRUE(IsInvariantNumberFormat());

  FormatSettings.DecimalSeparator = u',';
  FormatSettings.ThousandSeparator = u' ';
  EXPECT_FALSE(SetInvariantSeparators(false, report));
  EXPECT_EQ(report, u"Set Decimal/Thousand Separator \",\"/\" \">>\".\"/0x0000");

  FormatSettings.DecimalSeparator = u',';
  EXPECT_TRUE(SetInvariantSeparators(true, report));
  EXPECT_EQ(report, u"");
  EXPECT_EQ(FormatSettings.DecimalSeparator, u'.');
}

// Spaces around the number are dropped and ',' or '.' is the decimal point. Two leading minus
// signs cancel, so "--2.5" reads as 2.5, "---1" as -1 and "-- 1" as 1. Grouped thousands such as
// "1.234,5" are refused. v starts at -99 so that a success which leaves it untouched shows up.
TEST(InvariantNumbers, ReadingText) {
  struct Case {
    const char16_t* text;
    bool ok;
    double v;
  } cases[] = {
      {u" 1,5 ", true, 1.5}, {u"1.5", true, 1.5},    {u"--2.5", true, 2.5}, {u"-2,25", true, -2.25},
      {u"42", true, 42},     {u",5", true, 0.5},     {u"1e3", true, 1000},
      {u",", false, 0},      {u".", false, 0},       {u"", false, 0},       {u"   ", false, 0},
      {u"1.234,5", false, 0}, {u"1 234", false, 0},  {u"abc", false, 0},    {u"---1", true, -1},   {u"-- 1", true, 1},
  };
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_EQ(TryStrToFloatInv(c.text, v), c.ok) << U8(c.text);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.v) << U8(c.text);
    }
    EXPECT_DOUBLE_EQ(StrToFloatInvDef(c.text, 7), c.ok ? c.v : 7) << U8(c.text);
  }
  // IsFloatTextInv is stricter than TryStrToFloatInv: it refuses the double minus that the parser
  // accepts.
  EXPECT_TRUE(IsFloatTextInv(u"1,5"));
  EXPECT_FALSE(IsFloatTextInv(u"--1"));
  EXPECT_EQ(CommaToDecimalSep(u"1,2,3"), u"1.2.3");
}

// 0.1 + 0.2 is written as "0.3", not as its full binary value. 1e-7 switches to exponent form in
// both writers.
TEST(InvariantNumbers, WritingText) {
  struct Case {
    double v;
    const char16_t* inv;
    const char16_t* loc;
  } cases[] = {
      {0.1 + 0.2, u"0.3", u"0,3"}, {1.5, u"1.5", u"1,5"}, {-1234567.25, u"-1234567.25", u"-1234567,25"},
      {100, u"100", u"100"},       {0, u"0", u"0"},       {1e-7, u"1E-7", u"1E-7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStrInv(c.v), c.inv);
    EXPECT_EQ(FloatToStrLocale(c.v), c.loc);
  }
  // Zeros are stripped only after the separator passed in. Where no digit is left after it, the
  // separator goes too: "1.000" becomes "1" and "0.0" becomes "0". "1,50" with '.' is left alone.
  struct Strip {
    const char16_t* in;
    Char sep;
    const char16_t* out;
  } strips[] = {
      {u"1.500", u'.', u"1.5"}, {u"1.000", u'.', u"1"}, {u"100", u'.', u"100"},
      {u"1,50", u',', u"1,5"},  {u"1,50", u'.', u"1,50"}, {u"0.0", u'.', u"0"},
  };
  for (const auto& s : strips) EXPECT_EQ(StripTrailingZeros(s.in, s.sep), s.out) << U8(s.in);
}

// digit is the power of ten to round to: -2 keeps two decimals and 2 rounds to hundreds. Mode 1
// rounds halves away from zero, even 2.675 and 1.005, whose binary values lie just below the half.
// Mode 2 rounds halves to even, mode 3 cuts toward zero and mode 4 pushes any remainder away from
// zero. Modes 0, 5 and 9 leave the value unchanged. Asking for 12 decimals still yields the 8 of
// 0.12345679.
TEST(Rounding, ModesAtTheirEdges) {
  struct Case {
    uint8_t mode;
    int digit;
    double in;
    double out;
  } cases[] = {
      {1, -2, 2.675, 2.68},    {1, -2, -2.675, -2.68}, {1, 0, 2.5, 3},        {1, 0, -2.5, -3},
      {1, 0, 2.4999, 2},       {1, -2, 1.005, 1.01},   {1, 2, 1250, 1300},    {1, 2, 1249, 1200},
      {1, -12, 0.1234567891234, 0.12345679},           {1, -2, 5, 5},         {1, -1, 123456789012.34, 123456789012.3},
      {2, 0, 2.5, 2},          {2, 0, 3.5, 4},         {2, -1, 0.25, 0.2},    {2, 1, 25, 20},
      {3, -1, -1.99, -1.9},    {3, -2, 2.3, 2.3},      {3, -2, 2.679, 2.67},  {3, 1, 199, 190},
      {3, 0, -0.5, 0},
      {4, -1, 1.01, 1.1},      {4, 0, -1.2, -2},       {4, 0, 3, 3},          {4, -2, 1.1, 1.1},
      {4, -1, 1.1, 1.1},       {4, -2, 1.001, 1.01},   {4, 1, 101, 110},      {4, -2, -1.001, -1.01},
      {0, -2, 1.234, 1.234},   {5, -2, 1.234, 1.234},  {9, -2, 1.234, 1.234},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(RoundByMode(c.mode, c.digit, c.in), c.out)
        << int(c.mode) << " " << c.digit << " " << c.in;
}

// RoundByMode returns values unchanged when their scaled form does not fit 64 bits, and NaN and
// infinity too; 1e19 + 0.5 at -2 scales to about 1e21. The Int64 helpers raise ERangeError for
// such values instead.
TEST(Rounding, OutOfRangeAndSpecialValues) {
  EXPECT_EQ(RoundByMode(1, 0, 1e300), 1e300);  // does not fit 64 bits: unchanged
  EXPECT_EQ(RoundByMode(1, -2, 1e19 + 0.5), 1e19 + 0.5);
  EXPECT_TRUE(std::isnan(RoundByMode(1, -2, NAN)));
  EXPECT_TRUE(std::isnan(RoundByMode(3, -2, NAN)));
  EXPECT_EQ(RoundByMode(4, -2, INFINITY), INFINITY);
  for (uint8_t mode : {2, 3, 4}) EXPECT_EQ(RoundByMode(mode, -2, 1.7e308), 1.7e308) << int(mode);
  EXPECT_THROW(RoundHalfAwayToInt64(1e19), ERangeError);
  EXPECT_THROW(RoundByModeToInt64(1, 1e300), ERangeError);
  EXPECT_THROW(RoundByModeToInt64(0, NAN), ERangeError);
}

// 267.49999999999997 gives 268 because its fraction, taken to 10 decimals, reads .5.
// RoundToIntByMode follows RoundModeInteger, which is 1 at start-up, so -0.5 goes to -1.
TEST(Rounding, IntegerAndFixedDigitHelpers) {
  EXPECT_EQ(RoundByModeToInt64(1, 2.5), 3);
  EXPECT_EQ(RoundByModeToInt64(1, -2.5), -3);
  EXPECT_EQ(RoundByModeToInt64(2, 2.5), 2);
  EXPECT_EQ(RoundByModeToInt64(3, 2.9), 2);
  EXPECT_EQ(RoundByModeToInt64(0, 2.5), 2);  // unchanged, then halves to even
  EXPECT_EQ(RoundHalfAwayToInt64(267.49999999999997), 268);
  EXPECT_DOUBLE_EQ(RoundTo2Decimals(2.675), 2.68);
  EXPECT_DOUBLE_EQ(RoundTo8Decimals(0.123456785), 0.12345679);
  EXPECT_DOUBLE_EQ(RoundToIntByMode(-0.5), -1);
}

// The older forms of the half-away rounding behind "6b33" (thousandths
// rounded to even first) and "6b34" (the simple round-to); "6b33" wins.
TEST(Rounding, OlderHalfAwayFormsWithSwitches) {
  // now is the result with both switches off. with6b33 is also expected when 6b34 is switched on
  // beside it.
  struct Case {
    double x;
    int64_t now, with6b33, with6b34;
  };
  const Case cases[] = {
      {2.4995, 2, 3, 2},            // 2.4995 reads as 2.500 in thousandths
      {-2.4995, -2, -3, -2},
      {2.4999999999999, 3, 3, 2},   // the fraction at 10 decimals is .5
      {-2.4999999999999, -3, -3, -2},
      {2.5, 3, 3, 3},
      {2.0005, 2, 2, 2},
  };
  // Each SwitchOn turns its switch off again when its scope ends, so the last check of each case
  // runs with 6b34 alone.
  for (const auto& c : cases) {
    EXPECT_EQ(RoundHalfAwayToInt64(c.x), c.now) << c.x;
    {
      test::SwitchOn on(compat_6b33);
      EXPECT_EQ(RoundHalfAwayToInt64(c.x), c.with6b33) << c.x;
      test::SwitchOn both(compat_6b34);
      EXPECT_EQ(RoundHalfAwayToInt64(c.x), c.with6b33) << c.x;
    }
    test::SwitchOn on(compat_6b34);
    EXPECT_EQ(RoundHalfAwayToInt64(c.x), c.with6b34) << c.x;
  }
  // Mode 1 goes through it.
  test::SwitchOn on(compat_6b33);
  EXPECT_DOUBLE_EQ(RoundByMode(rm5to10, 0, 2.4995), 3.0);
}
