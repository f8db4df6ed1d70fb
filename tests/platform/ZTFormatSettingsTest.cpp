/*
 * Checks date-time formatting and parsing and float text conversion against the record built by
 * TFormatSettings::Create(1029), and against a dot-decimal copy of it from Dot(). Each test runs a
 * table of cases through one routine and streams the input through U8 so a failure names its case.
 * The last test checks the process-wide FormatSettings: it keeps that record's date separator,
 * short date format and month names but has a dot decimal and no thousands separator.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ZTFormatSettings.h"
#include "ZTRunTime.h"

using namespace zt;

namespace {
// Copies the 1029 record and changes only the two number separators, so float and millisecond
// cases can be written with '.' while the names and date formats stay as Create(1029) gives them.
TFormatSettings Dot() {
  TFormatSettings fs = TFormatSettings::Create(1029);
  fs.DecimalSeparator = u'.';
  fs.ThousandSeparator = 0;
  return fs;
}
}  // namespace

TEST(FormatDateTime, Specifiers) {
  const TFormatSettings fs = TFormatSettings::Create(1029);
  // Arguments run year, month, day, hour, minute, second, millisecond; the 42 ms prints as "042"
  // under zzz and as "42" under z.
  const TDateTime dt = EncodeDateTime(2024, 1, 15, 9, 5, 7, 42);  // a Monday
  // The table shows that '/' prints as the record's date separator (15.01.2024), quoted text in
  // either quote style is copied literally, upper-case specifiers act like lower-case, ddddd and
  // dddddd give the short and long date, and t and tt give the short and long time.
  struct Case {
    const char16_t* fmt;
    const char16_t* out;
  } cases[] = {
      {u"yyyy-mm-dd\"T\"hh:nn:ss", u"2024-01-15T09:05:07"},
      {u"yyyymmddhhnnsszzz", u"20240115090507042"},
      {u"d.m.yy h:n:s z", u"15.1.24 9:5:7 42"},
      {u"hh:mm", u"09:05"},  // m after h is minutes
      {u"ddd dddd mmm mmmm", u"po pondělí led leden"},
      {u"ddddd", u"15.01.2024"},
      {u"dddddd", u"pondělí 15. leden 2024"},
      {u"t|tt", u"9:05|9:05:07"},
      {u"c", u"15.01.2024 9:05:07"},
      {u"'yyyy' \"mm\"", u"yyyy mm"},
      {u"dd/mm/yyyy", u"15.01.2024"},
      {u"h:nn am/pm", u"9:05 am"},
      {u"YYYY-MM-DD", u"2024-01-15"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.fmt, dt, fs), c.out) << U8(c.fmt);
  // A value with no time part makes "c" print the date alone, with no trailing 0:00:00.
  EXPECT_EQ(FormatDateTime(u"c", EncodeDate(2024, 1, 15), fs), u"15.01.2024");
  const TDateTime withTime = EncodeDateTime(2024, 1, 15, 8, 5, 9, 0);
  // An empty format is treated as "c".
  EXPECT_EQ(FormatDateTime(u"", withTime, fs), FormatDateTime(u"c", withTime, fs));
  EXPECT_EQ(FormatDateTime(u"", withTime, fs), u"15.01.2024 8:05:09");
  // With ampm the hour 12 stays 12, and noon takes the record's afternoon text.
  EXPECT_EQ(FormatDateTime(u"hh ampm", EncodeDateTime(2024, 1, 15, 12, 0, 0, 0), fs), u"12 odp.");
  // The last millisecond of a late year must not round up into the next second or day.
  EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", EncodeDateTime(2999, 12, 31, 23, 59, 59, 999), fs),
            u"2999-12-31 23:59:59.999");
}

TEST(ParseDateTime, CzechForms) {
  const TFormatSettings fs = TFormatSettings::Create(1029);
  int y, m, d, h, n, s, ms;
  DecodeDate(Now(), y, m, d);
  // Kept before the loop reuses y, m and d, because the "3.4" check below expects the current year
  // to be filled in.
  const int thisYear = y;
  struct Case {
    const char16_t* text;
    bool ok;
    // The cases show that a time-only text gets the date 1899-12-30, that "12:00 AM" is hour 0,
    // and that a lone hour, a trailing separator, an impossible date and trailing junk all fail.
    int y, m, d, h, n, s, ms;
  } cases[] = {
      {u"15.01.2024", true, 2024, 1, 15, 0, 0, 0, 0},
      {u" 15.1.2024 ", true, 2024, 1, 15, 0, 0, 0, 0},
      {u"15.01.2024 10:30", true, 2024, 1, 15, 10, 30, 0, 0},
      {u"15.01.2024 10:30:05", true, 2024, 1, 15, 10, 30, 5, 0},
      {u"15.01.24 10:30:05", true, 2024, 1, 15, 10, 30, 5, 0},
      {u"15.01.2024 1:30 odp.", true, 2024, 1, 15, 13, 30, 0, 0},
      {u"15.01.2024 12:00 AM", true, 2024, 1, 15, 0, 0, 0, 0},
      {u"10:30:05", true, 1899, 12, 30, 10, 30, 5, 0},
      {u"15.1.", false, 0, 0, 0, 0, 0, 0, 0},
      {u"30.02.2024", false, 0, 0, 0, 0, 0, 0, 0},
      {u"15.01.2024 25:00", false, 0, 0, 0, 0, 0, 0, 0},
      {u"15.01.2024 10", false, 0, 0, 0, 0, 0, 0, 0},
      {u"2024-01-15", false, 0, 0, 0, 0, 0, 0, 0},
      {u"15.01.2024x", false, 0, 0, 0, 0, 0, 0, 0},
      {u"", false, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // -7 is a sentinel: on failure the parser must leave the output untouched.
    TDateTime v = -7;
    EXPECT_EQ(TryStrToDateTime(c.text, v, fs), c.ok) << U8(c.text);
    if (!c.ok) {
      EXPECT_EQ(v, -7) << U8(c.text);
      continue;
    }
    // Comparing all seven fields as one array shows the whole decoded value when any field
    // differs.
    DecodeDateTime(v, y, m, d, h, n, s, ms);
    EXPECT_EQ((std::array<int, 7>{y, m, d, h, n, s, ms}), (std::array<int, 7>{c.y, c.m, c.d, c.h, c.n, c.s, c.ms}))
        << U8(c.text);
  }
  TDateTime v;
  // A day and month with no year takes the current year.
  ASSERT_TRUE(TryStrToDate(u"3.4", v, fs));
  DecodeDate(v, y, m, d);
  EXPECT_EQ(y, thisYear);
  EXPECT_EQ(m, 4);
  EXPECT_EQ(d, 3);
  // TryStrToDate and TryStrToTime each refuse text that also carries the other part.
  EXPECT_FALSE(TryStrToDate(u"15.01.2024 10:30", v, fs));
  EXPECT_FALSE(TryStrToTime(u"15.01.2024", v, fs));
  TFormatSettings dot = Dot();
  // The Dot() record is used here; three fraction digits give 250 ms, and four are refused.
  ASSERT_TRUE(TryStrToTime(u"10:30:05.250", v, dot));
  DecodeTime(v, h, n, s, ms);
  EXPECT_EQ(ms, 250);
  EXPECT_FALSE(TryStrToTime(u"10:30:05.2500", v, dot));
}

TEST(FloatText, FifteenSignificantDigits) {
  const TFormatSettings fs = Dot();
  struct Case {
    double v;
    const char16_t* out;
  } cases[] = {
      {0.1 + 0.2, u"0.3"},     {1.5, u"1.5"},        {-2.25, u"-2.25"},  {100, u"100"},
      {0, u"0"},               {-0.0, u"0"},         {1e15, u"1E15"},    {123456789012345.0, u"123456789012345"},
      {0.0001, u"0.0001"},     {0.00001, u"1E-5"},   {1.5e-10, u"1.5E-10"}, {1e20, u"1E20"},
      {2.675, u"2.675"},       {1.0 / 3, u"0.333333333333333"}, {NAN, u"NAN"}, {-INFINITY, u"-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.v, fs), c.out) << c.v;
  // The unmodified 1029 record writes a comma as its decimal separator.
  EXPECT_EQ(FloatToStr(1.5, TFormatSettings::Create(1029)), u"1,5");
}

// Reading accepts surrounding blanks, a leading sign and a bare leading or trailing point. It
// refuses grouping, a second point, hex, inf and nan text, a dangling exponent and a value that
// overflows (1e999).
TEST(FloatText, Reading) {
  const TFormatSettings fs = Dot();
  struct Case {
    const char16_t* text;
    bool ok;
    double v;
  } cases[] = {
      {u"1.5", true, 1.5},    {u" -2.5 ", true, -2.5}, {u"+3", true, 3},     {u".5", true, 0.5},
      {u"5.", true, 5},       {u"1e3", true, 1000},    {u"1.5E-2", true, 0.015},
      {u"", false, 0},        {u".", false, 0},        {u"1,5", false, 0},   {u"1.2.3", false, 0},
      {u"1e", false, 0},      {u"inf", false, 0},      {u"nan", false, 0},   {u"0x10", false, 0},
      {u"--1", false, 0},     {u"1 000", false, 0},    {u"1e999", false, 0},
  };
  for (const auto& c : cases) {
    // The value is only compared on success; failed cases carry a placeholder 0.
    double v = -99;
    EXPECT_EQ(TryStrToFloat(c.text, v, fs), c.ok) << U8(c.text);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.v) << U8(c.text);
    }
  }
  double v;
  // With the 1029 record the comma is the decimal separator and is read.
  EXPECT_TRUE(TryStrToFloat(u"1,5", v, TFormatSettings::Create(1029)));
  EXPECT_DOUBLE_EQ(v, 1.5);
}

// The process-wide record differs from Create(1029) only in its number separators, which the last
// two checks show.
TEST(ProcessSettings, StartCzechWithInvariantNumbers) {
  EXPECT_EQ(FormatSettings.DecimalSeparator, u'.');
  EXPECT_EQ(FormatSettings.ThousandSeparator, 0);
  EXPECT_EQ(FormatSettings.DateSeparator, u'.');
  EXPECT_EQ(FormatSettings.ShortDateFormat, u"dd.mm.yyyy");
  EXPECT_EQ(FormatSettings.LongMonthNames[0], u"leden");
  const TFormatSettings cz = TFormatSettings::Create(1029);
  EXPECT_EQ(cz.DecimalSeparator, u',');
  EXPECT_EQ(cz.ThousandSeparator, 0xA0);
}
