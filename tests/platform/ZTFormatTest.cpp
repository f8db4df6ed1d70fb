/*
 * Tests Format's % specifiers, its EConvertError on bad templates or arguments, how a passed
 * settings record sets the separators and currency, and FormatFloat's picture strings.
 * InvariantSettings swaps the process-wide FormatSettings for the invariant record for one scope,
 * so calls made without a settings argument print invariant separators. Its destructor puts the
 * earlier record back even when an ASSERT leaves the test early.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "ZTFormat.h"

using namespace zt;

namespace {
// The process-wide settings start Czech; these cases are written for the
// invariant record.
struct InvariantSettings {
  // The member initializer runs before the constructor body, so saved holds the record in force
  // before the swap.
  TFormatSettings saved = FormatSettings;
  InvariantSettings() { FormatSettings = TFormatSettings::Invariant(); }
  ~InvariantSettings() { FormatSettings = saved; }
};
}  // namespace

TEST(Format, SpecifiersTable) {
  InvariantSettings inv;
  struct Case {
    const char16_t* fmt;
    std::vector<TVarRec> args;
    const char16_t* expected;
  };
  // Integer width follows the argument's type: %u of -1 and %x of -1 give 32 bits, %x of
  // int64_t(-1) gives 64. After "%0:s" a plain %s goes on from index 1. %* takes the width or
  // precision from the next argument. %.2f of 2.675 gives 2.67 because the stored double lies
  // below 2.675. -0.001 prints with no minus sign, and %e always writes a signed three-digit
  // exponent.
  const Case cases[] = {
      {u"plain", {}, u"plain"},
      {u"100%%", {}, u"100%"},
      {u"%d", {42}, u"42"},
      {u"%d", {-42}, u"-42"},
      {u"%5d|", {42}, u"   42|"},
      {u"%-5d|", {42}, u"42   |"},
      {u"%.5d", {-42}, u"-00042"},
      {u"%d", {int64_t(-9223372036854775807LL - 1)}, u"-9223372036854775808"},
      {u"%u", {-1}, u"4294967295"},
      {u"%x", {255}, u"FF"},
      {u"%.4x", {255}, u"00FF"},
      {u"%x", {-1}, u"FFFFFFFF"},
      {u"%x", {int64_t(-1)}, u"FFFFFFFFFFFFFFFF"},
      {u"%s and %s", {u"a", String(u"b")}, u"a and b"},
      {u"%.2s", {u"abcdef"}, u"ab"},
      {u"%s", {Char(u'č')}, u"č"},
      {u"%1:s %0:s %s", {u"a", u"b"}, u"b a b"},
      {u"%*d", {4, 7}, u"   7"},
      {u"%-*d|", {4, 7}, u"7   |"},
      {u"%.*f", {1, 2.25}, u"2.3"},
      {u"%f", {1.0}, u"1.00"},
      {u"%.2f", {2.675}, u"2.67"},
      {u"%.2f", {0.125}, u"0.13"},
      {u"%.2f", {-1.5}, u"-1.50"},
      {u"%.2f", {-0.001}, u"0.00"},
      {u"%.0f", {2.5}, u"3"},
      {u"%.3f", {0.0005}, u"0.001"},
      {u"%.2f", {1536.0 / 1024}, u"1.50"},
      {u"%8.3f|", {3.14159}, u"   3.142|"},
      {u"%e", {1234.5}, u"1.23450000000000E+003"},
      {u"%.3e", {-0.00012345}, u"-1.23E-004"},
      {u"%.1e", {0.0}, u"0E+000"},
      {u"%g", {1234.5}, u"1234.5"},
      {u"%g", {0.0001}, u"0.0001"},
      {u"%g", {0.00001}, u"1E-5"},
      {u"%g", {1e20}, u"1E20"},
      {u"%g", {0.0}, u"0"},
      {u"%g", {1.0 / 3}, u"0.333333333333333"},
      {u"%.3g", {2.0}, u"2"},
      {u"%n", {1234567.891}, u"1,234,567.89"},
      {u"%.0n", {-999.5}, u"-1,000"},
      {u"%m", {12.5}, u"\u00A412.50"},
      {u"%m", {-12.5}, u"(\u00A412.50)"},
      {u"%D %S", {1, u"x"}, u"1 x"},
  };
  for (const auto& c : cases) {
    // Both sides go through U8 so a mismatch prints readable text.
    EXPECT_EQ(U8(Format(c.fmt, c.args)), U8(c.expected)) << U8(c.fmt);
  }
}

TEST(Format, PointerIsSixteenHexDigits) {
  int x = 0;
  // The pointer width is fixed at 16 hex digits whatever the address, and nullptr prints as 16
  // zeros.
  String s = Format(u"%p", {static_cast<const void*>(&x)});
  EXPECT_EQ(s.size(), 16u);
  EXPECT_EQ(Format(u"%p", {nullptr}), u"0000000000000000");
}

TEST(Format, BadTemplatesAndArgumentsRaise) {
  struct Case {
    const char16_t* fmt;
    std::vector<TVarRec> args;
  };
  // Covers a lone '%', too few arguments, a type that does not fit the specifier, an unknown
  // specifier, a width with no type, an index past the arguments, a non-pointer for %p, and a
  // width too large to read.
  const Case cases[] = {
      {u"%", {}},          {u"%d", {}},          {u"%s %s", {u"a"}},   {u"%d", {u"text"}},
      {u"%s", {1}},        {u"%f", {1}},         {u"%q", {1}},         {u"%5", {1}},
      {u"%*d", {u"x", 1}}, {u"%3:s", {u"a"}},    {u"%p", {1}},         {u"%.", {1.0}},
      {u"%99999999999d", {1}},
  };
  for (const auto& c : cases) EXPECT_THROW(Format(c.fmt, c.args), EConvertError) << U8(c.fmt);
  try {
    // A type mismatch and a missing argument give different messages, and each quotes the whole
    // format.
    Format(u"%d", {u"x"});
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Format '%d' invalid or incompatible with argument");
  }
  try {
    Format(u"%d %d", {1});
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"No argument for format '%d %d'");
  }
}

TEST(Format, SettingsDecideSeparators) {
  InvariantSettings inv;
  TFormatSettings cz = TFormatSettings::Invariant();
  cz.DecimalSeparator = u',';
  cz.ThousandSeparator = u'\u00A0';
  cz.CurrencyString = u"Kč";
  cz.CurrencyFormat = 3;
  cz.NegCurrFormat = 8;
  // An explicit settings record takes the place of the process-wide one for the decimal and
  // thousands separators and for the currency text and order.
  EXPECT_EQ(Format(u"%.2f", {1.5}, cz), u"1,50");
  EXPECT_EQ(Format(u"%n", {1234.5}, cz), u"1\u00A0234,50");
  EXPECT_EQ(Format(u"%m", {1234.5}, cz), u"1\u00A0234,50 Kč");
  EXPECT_EQ(Format(u"%m", {-2.0}, cz), u"-2,00 Kč");
  TFormatSettings none = TFormatSettings::Invariant();
  none.ThousandSeparator = 0;
  // A thousands separator of 0 turns off grouping for %n.
  EXPECT_EQ(Format(u"%n", {1234.5}, none), u"1234.50");
  // Infinity and NaN print as "INF" and "NAN" under %f.
  EXPECT_EQ(Format(u"%f", {std::numeric_limits<double>::infinity()}), u"INF");
  EXPECT_EQ(Format(u"%f", {std::numeric_limits<double>::quiet_NaN()}), u"NAN");
}

// FormatFloat pictures: '0' forces a digit, '#' drops one, so 0 with "#" prints nothing. A value
// that rounds to zero takes no minus sign. Sections split by ';' give the negative and zero forms,
// and the negative section adds no sign of its own. Quoted text is copied as it stands, and an
// empty picture prints like FloatToStr.
TEST(FormatFloat, Pictures) {
  InvariantSettings inv;
  struct Case {
    const char16_t* fmt;
    double value;
    const char16_t* expected;
  } cases[] = {
      {u"0.00", 1.005, u"1.00"},     {u"0.00", 2.5, u"2.50"},        {u"0.##", 1.0, u"1"},
      {u"0.##", 1.5, u"1.5"},        {u"#,##0.00", 1234567.5, u"1,234,567.50"},
      {u"#", 0.0, u""},              {u"0", -0.4, u"0"},             {u"0", -1.6, u"-2"},
      {u"000", 7.0, u"007"},         {u"0.00;(0.00)", -1.5, u"(1.50)"},
      {u"0;-0;'zero'", 0.0, u"zero"}, {u"0.00E+00", 1234.5, u"1.23E+03"},
      {u"0.0E-0", 0.00012, u"1.2E-4"}, {u"\"Kč \"0.00", 3.0, u"Kč 3.00"},
      {u"", 0.1, u"0.1"},            {u"0.00000000", 1.0 / 3, u"0.33333333"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(FormatFloat(c.fmt, c.value)), U8(c.expected)) << U8(c.fmt) << " " << c.value;
}
