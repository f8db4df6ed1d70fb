// Number, price, count, tax and date commands of the value formats.
#include <gtest/gtest.h>

#include "ZTDateTimeUtils.h"
#include "ZTException.h"
#include "ZTFormatSettings.h"
#include "ZTFormating.h"
#include "ZTFormatingBase.h"
#include "ZTSysUtils.h"

using namespace zt;

namespace {

// One row: value, format, default and expected text, all string literals.
struct FmtCase {
  const char16_t* value;
  const char16_t* format;
  const char16_t* def;
  const char16_t* expected;
};

// The same options go to every row, so a table can be run with and without a caller's options.
void RunCases(std::initializer_list<FmtCase> cases, TFmtValueOptions options = {}) {
  for (const auto& c : cases) {
    String v = c.value;
    ApplyValueFormat(v, c.format, c.def, options);
    EXPECT_EQ(StringToUTF8(v), StringToUTF8(c.expected))
        << "value \"" << StringToUTF8(c.value) << "\" format \"" << StringToUTF8(c.format) << "\"";
  }
}

// Formats one value in place and returns it, for checks whose expectation is computed.
String Fmt(StringView value, StringView format, StringView def = u"") {
  String v(value);
  ApplyValueFormat(v, format, def);
  return v;
}

// A 17-character stamp of a moment relative to today.
String StampOf(TDateTime x) { return DateTimeToStamp17(false, x); }

}  // namespace

// Prices accept "." or "," on input and write "," with two decimals: "-3.456" becomes "-3,46".
// Unreadable text gives 0,00, and only P4 1 gives the default instead. FMTPRICER rounds half away
// from zero before the P7 multiplier, so "2.5" with 10 gives 3 × 10 = 30,00, not 25,00. FMTPRICEAD
// drops trailing zeros. NOZ empties zero or blank text, while NOE empties only empty text.
TEST(FmtPrice, Commands) {
  RunCases({
      {u"12.5", u"$$FMTPRICE", u"", u"12,50"},
      {u"12,5", u"$$FMTPRICE", u"", u"12,50"},
      {u"abc", u"$$FMTPRICE", u"N/A", u"0,00"},
      {u"abc", u"$$FMTPRICE$1", u"N/A", u"N/A"},
      {u"12.5", u"$$FMTPRICE$1", u"N/A", u"12,50"},
      {u"-3.456", u"$$FMTPRICE", u"", u"-3,46"},
      {u"2.5", u"$$FMTPRICE$$$$100", u"", u"250,00"},
      {u"12.5", u"$8$FMTPRICE", u"", u"   12,50"},
      {u"12.50", u"$$FMTPRICEAD", u"", u"12,5"},
      {u"12", u"$$FMTPRICEAD", u"", u"12"},
      {u"12.375", u"$$FMTPRICEAD", u"", u"12,38"},
      {u"abc", u"$$FMTPRICEAD", u"D", u"0"},
      {u"12.5", u"$$FMTPRICER", u"", u"13,00"},
      {u"12.4", u"$$FMTPRICER", u"", u"12,00"},
      {u"-12.5", u"$$FMTPRICER", u"", u"-13,00"},
      {u"2.5", u"$$FMTPRICER$$$$10", u"", u"30,00"},
      {u"0", u"$$FMTPRICENOZ", u"", u""},
      {u" ", u"$$FMTPRICENOZ", u"", u""},
      {u"5", u"$$FMTPRICENOZ", u"", u"5,00"},
      {u"0", u"$$FMTPRICENOE", u"", u"0,00"},
      {u"", u"$$FMTPRICENOE", u"", u""},
      {u"abc", u"$$FMTPRICENOE", u"D", u"0,00"},
  });
}

// Whole counts are written without decimals, others with three. "2.0004" rounds to 2,000 and so
// prints "2". P4 2 keeps the decimals. FMTCOUNTX appends "x", or P5 when it is given.
TEST(FmtCount, Commands) {
  RunCases({
      {u"2", u"$$FMTCOUNT", u"", u"2"},
      {u"2.5", u"$$FMTCOUNT", u"", u"2,500"},
      {u"2", u"$$FMTCOUNT$2", u"", u"2,000"},
      {u"1", u"$$FMTCOUNT$3", u"", u""},
      {u"1", u"$$FMTCOUNT", u"", u"1"},
      {u"2.0004", u"$$FMTCOUNT", u"", u"2"},
      {u"abc", u"$$FMTCOUNT$1", u"D", u"0"},
      {u"3", u"$$FMTCOUNTX", u"", u"3x"},
      {u"3", u"$$FMTCOUNTX$$ ks", u"", u"3 ks"},
      {u"1", u"$$FMTCOUNTX$3", u"", u""},
      {u"", u"$$FMTCOUNTNOE", u"", u""},
      {u"2.5", u"$$FMTCOUNTNOE", u"", u"2,500"},
      {u"4", u"$$FMTCOUNTNOE$2", u"", u"4"},
      {u"2", u"$5$FMTCOUNT", u"", u"    2"},
  });
  // The caller's option keeps the decimals as option 2 does.
  RunCases({{u"2", u"$$FMTCOUNT", u"", u"2,000"}, {u"2", u"$$FMTCOUNTX", u"", u"2,000x"}},
           HasKeepCountDecimals(u"a,C3"));
  // The option list is split at ",", and each item compares whole and without regard to case: "c3"
  // counts, "C33" does not.
  EXPECT_TRUE(HasKeepCountDecimals(u"c3").Contains(fvoCount3des));
  EXPECT_FALSE(HasKeepCountDecimals(u"C33,x").Contains(fvoCount3des));
}

// FLOAT reads only the first word, writes "." and at most eight decimals without trailing zeros:
// "0,123456789" becomes "0.12345679".
TEST(FmtFloat, FirstWordAndStrippedDecimals) {
  RunCases({
      {u"1.50 kg", u"$$FLOAT", u"", u"1.5"},
      {u"abc", u"$$FLOAT", u"", u"0"},
      {u"  -2 ", u"$$FLOAT", u"", u"-2"},
      {u"0,123456789", u"$$FLOAT", u"", u"0.12345679"},
      {u"3", u"$4$FLOAT", u"", u"   3"},
  });
  // An empty text or a first word that is not a number returns the given default.
  EXPECT_EQ(FirstWordToFloatDef(u"", 7), 7);
  EXPECT_EQ(FirstWordToFloatDef(u"x 1", 7), 7);
}

TEST(FmtNumber, LayoutsAndOptions) {
  // The rows read P2 "i.d" as integer digits and decimals, padded with zeros. The minus sign takes
  // an integer place ("-05.00"), and a longer integer is never cut ("-123.0"). P1 sets the decimal
  // mark. P6 holds numbered options and rounding names, and P7 a multiplier (10 × 0.5 = 5.00). A
  // layout that cannot be read gives eight decimals.
  RunCases({
      {u"5", u"$3.2$FMTNUMBER", u"", u"005.00"},
      {u"5", u",$3.2$FMTNUMBER", u"", u"005,00"},
      {u"-5", u"$3.2$FMTNUMBER", u"", u"-05.00"},
      {u"-123", u"$2.1$FMTNUMBER", u"", u"-123.0"},
      {u"7", u"$3.0$FMTNUMBER", u"", u"007"},
      {u"5", u"$$FMTNUMBER$$$4", u"", u"+5.00000000"},
      {u"-5", u"$2$FMTNUMBER$$$4", u"", u"-5.00"},
      {u"50%", u"$$FMTNUMBER$$$3", u"", u"50.00000000%"},
      {u"2.5", u"$2$FMTNUMBER$$$even", u"", u"2.00"},
      {u"3.5", u"$0$FMTNUMBER$$$even", u"", u"4"},
      {u"2.5", u"$0$FMTNUMBER$$$5to10", u"", u"3"},
      {u"-2.7", u"$0$FMTNUMBER$$$trunc", u"", u"-2"},
      {u"2.1", u"$0$FMTNUMBER$$$up", u"", u"3"},
      {u"2.5", u"$1$FMTNUMBER$$$simple", u"", u"2.0"},
      {u"12 Kč", u"$2$FMTNUMBER$$ Kč", u"", u"12.00"},
      {u"0", u"$2$FMTNUMBER$$$5", u"", u""},
      {u"1", u"$2$FMTNUMBER$$$6", u"", u""},
      {u"  ", u"$2$FMTNUMBER$$$1", u"", u""},
      {u" 4 ", u"$2$FMTNUMBER$$$1", u"", u"4.00"},
      {u"abc", u"$2$FMTNUMBER$$$2", u"", u"abc"},
      {u"abc", u"$2$FMTNUMBER$1", u"D", u"D"},
      {u"abc", u"$2$FMTNUMBER", u"D", u"0.00"},
      {u"10", u"$2$FMTNUMBER$$$$0.5", u"", u"5.00"},
      {u"1.5", u"$x$FMTNUMBER", u"", u"1.50000000"},
      {u"1.5", u"$x.y$FMTNUMBER", u"", u"1.50000000"},
      // No width suffix after FMTNUMBER: P2 is its layout.
      {u"5", u"$8$FMTNUMBER", u"", u"5.00000000"},
  });
}

TEST(FmtNumber, CoreRoutines) {
  EXPECT_EQ(FormatNumberFixed(2, 3, -1, -5, 1), u"-05.00");
  EXPECT_EQ(FormatNumberFixed(2, 0, 4, 1234.5, 1), u"4.50");
  EXPECT_EQ(FormatNumberFixed(0, 4, -1, 42, 1), u"0042");
  // One decimal of 2.25 can only be 4.5 after the last argument doubles it; the mark "::" replaces
  // ".".
  EXPECT_EQ(FormatNumberDecSep(u"::", 1, 0, 2.25, 2), u"4::5");
  EXPECT_EQ(FormatNumberInvDec(3, 1), u"1.000");
  double x = 9;
  // A failed parse still writes the default (3) into x; a "," decimal mark is accepted.
  EXPECT_FALSE(TryNumberTextToFloat(u"abc", x, true, 3));
  EXPECT_EQ(x, 3);
  EXPECT_TRUE(TryNumberTextToFloat(u"1,25", x, true, 3));
  EXPECT_EQ(x, 1.25);
  String r = u"stale";
  // r starts out "stale" to show that the result replaces the old text entirely.
  EXPECT_TRUE(FormatNumberText(u"2", u",", r, 1, 0, false, u"", false, false, 1, true, false, false, 0));
  EXPECT_EQ(r, u"+2,0");
  // The first known rounding name in the list wins; a list with none keeps the default 4, and
  // "NONE" gives 0.
  EXPECT_EQ(RoundingModeFromList(u"x,trunc,up", 0), rmTrunc);
  EXPECT_EQ(RoundingModeFromList(u"x", 4), 4);
  EXPECT_EQ(RoundingModeFromList(u"NONE", 4), 0);
}

TEST(FmtNumber, InfiniteResultsRaise) {
  // Net from gross at rate -100 divides by 1 + (-100/100) = 0: 100/0 raises EZeroDivide and 0/0
  // raises EInvalidOp.
  EXPECT_THROW(Fmt(u"10", u"$2$FMTNUMBER$$$$1e308"), EOverflow);
  EXPECT_THROW(Fmt(u"1e308", u"$$FMTPRICE$$$$10"), EOverflow);
  EXPECT_THROW(Fmt(u"100", u"-100$IEM$FMTTAX"), EZeroDivide);
  EXPECT_THROW(Fmt(u"0", u"-100$IEM$FMTTAX"), EInvalidOp);
  EXPECT_THROW(VatFromNet(1e308, 1e10), EOverflow);
}

TEST(FmtTax, Modes) {
  RunCases({
      {u"100", u"21$EI$FMTTAX", u"", u"121.00"},
      {u"100", u"21$ei$FMTTAX", u"", u"121.00"},
      {u"121", u"21$IE$FMTTAX", u"", u"100.00"},
      {u"121", u"21$IEM,4$FMTTAX", u"", u"100.0000"},
      {u"100", u"21$ET$FMTTAX", u"", u"21.00"},
      {u"121", u"21$IT$FMTTAX", u"", u"21.00"},
      {u"121", u"0$IT$FMTTAX", u"", u"0.00"},
      {u"100", u"21$XX,1$FMTTAX", u"", u"100.0"},
      {u"100", u"21$EI$FMTTAX$$,", u"", u"121,00"},
      {u"99.99", u"15$EI$FMTTAX", u"", u"114.99"},
      {u"abc", u"21$EI$FMTTAX$1", u"D", u"D"},
      {u"abc", u"21$EI$FMTTAX", u"D", u"0.00"},
      {u"100", u"21$EI$FMTTAX$1", u"D", u"121.00"},
  });
  // A negative rate gives no tax.
  EXPECT_EQ(VatInGross(121, -5), 0);
  EXPECT_DOUBLE_EQ(VatFromNet(10.05, 10), 1.01);  // 1.005 rounds away from zero
  // RoundPrice mode 1 keeps two decimals, mode 2 four, and mode 3 leaves the value unrounded.
  EXPECT_DOUBLE_EQ(RoundPrice(1, 1.23456), 1.23);
  EXPECT_DOUBLE_EQ(RoundPrice(2, 1.23456), 1.2346);
  EXPECT_EQ(RoundPrice(3, 1.23456), 1.23456);
  EXPECT_DOUBLE_EQ(RoundPrice2(-2.675), -2.68);
  EXPECT_EQ(TaxByMode(u"iem", 121, 21), 100);
}

TEST(FmtDate, StampsAndForms) {
  const TDateTime x = EncodeDateTime(2024, 1, 2, 3, 4, 5, 6);
  // By default only a 17-digit stamp is taken. P4 3 also takes 14 digits, and 2 takes 12 or 8
  // digits, where the missing time is 00:00. Other lengths, month 13 or a non-digit give the
  // default.
  RunCases({
      {u"20240102030405006", u"yyyy$$FMTDATE", u"D", u"2024"},
      {u"20240102030405", u"yyyy$$FMTDATE", u"D", u"D"},
      {u"20240102030405", u"yyyy-mm-dd hh:nn:ss$$FMTDATE$3", u"D", u"2024-01-02 03:04:05"},
      {u"202401020304", u"yyyy-mm-dd hh:nn$$FMTDATE$2", u"D", u"2024-01-02 03:04"},
      {u"202401020304", u"yyyy$$FMTDATE$3", u"D", u"D"},
      {u"20240102", u"yyyy-mm-dd hh:nn$$FMTDATE$2", u"D", u"2024-01-02 00:00"},
      {u"20240102", u"yyyy$$FMTDATE$3", u"D", u"D"},
      {u"20240102030405", u"yyyy$$FMTDATE$2", u"D", u"D"},
      {u"20241302030405006", u"yyyy$$FMTDATE", u"D", u"D"},
      {u"2024010203040500x", u"yyyy$$FMTDATE", u"D", u"D"},
      {u"", u"yyyy$$FMTDATE", u"D", u"D"},
      {u"20240102030405006", u"d.m.yyyy$12$FMTDATE", u"D", u"    2.1.2024"},
  });
  // Named forms: XML local, XMLZ in UTC, LONG (also an empty P1) and SHORT use the settings' date
  // and time formats.
  EXPECT_EQ(Fmt(u"20240102030405006", u"XML$$FMTDATE"), DateTimeToXmlLocal(false, x));
  EXPECT_EQ(Fmt(u"20240102030405006", u"XMLZ$$FMTDATE"), DateTimeToXmlUtc(false, x));
  const String longForm = FormatDateTime(FormatSettings.LongDateFormat + u" " + FormatSettings.LongTimeFormat, x);
  EXPECT_EQ(Fmt(u"20240102030405006", u"LONG$$FMTDATE"), longForm);
  EXPECT_EQ(Fmt(u"20240102030405006", u"$$FMTDATE"), longForm);
  EXPECT_EQ(Fmt(u"20240102030405006", u"SHORT$$FMTDATE"),
            FormatDateTime(FormatSettings.ShortDateFormat + u" " + FormatSettings.ShortTimeFormat, x));

  const String year = FormatDateTime(u"yyyy", Now());
  // "now" in any case, or an empty value with P4 1, stands for the current time.
  EXPECT_EQ(Fmt(u"now", u"yyyy$$FMTDATE"), year);
  EXPECT_EQ(Fmt(u"NOW", u"yyyy$$FMTDATE"), year);
  EXPECT_EQ(Fmt(u"", u"yyyy$$FMTDATE$1", u"D"), year);

  TDateTime d;
  // The three flags decide whether an empty text counts as date 0, and whether a bare year is
  // accepted.
  EXPECT_TRUE(TryStampValueToDate(u"", d, false, false, true));
  EXPECT_EQ(d, 0);
  EXPECT_FALSE(TryStampValueToDate(u"", d, true, true, false));
  EXPECT_TRUE(TryStampValueToDate(u"2024", d, true, false, false));
  EXPECT_EQ(d, EncodeDate(2024, 12, 30));  // completed from 1899-12-30
}

TEST(FmtDate, RelativeToNow) {
  // The stamps are built from today's date so the expectations never go stale. Yesterday gives the
  // default, and today gives only the time. Within the P4 hours it gives the day and the time.
  // Further away it gives "d.m.", or the P2 format if one is given.
  const TDateTime today = DateOf(Now());
  const String yesterday = StampOf(today - 1 + EncodeTime(12, 0, 0, 0));
  const String todayEarly = StampOf(today + EncodeTime(0, 0, 1, 0));
  const String tomorrow = StampOf(today + 1 + EncodeTime(10, 7, 0, 0));
  const String later = StampOf(today + 10 + EncodeTime(10, 7, 0, 0));
  EXPECT_EQ(Fmt(yesterday, u"$$FMTDATERES", u"D"), u"D");
  EXPECT_EQ(Fmt(todayEarly, u"$$FMTDATERES", u"D"), u"0:00");
  EXPECT_EQ(Fmt(todayEarly, u"hh:nn:ss$$FMTDATERES", u"D"), u"00:00:01");
  EXPECT_EQ(Fmt(StampOf(today + EncodeTime(14, 5, 0, 0)), u"$$FMTDATERES", u"D"), u"14:05");
  // Tomorrow lies within 48 hours from now whatever the time of day.
  EXPECT_EQ(Fmt(tomorrow, u"$$FMTDATERES$48", u"D"), FormatDateTime(u"d. ", today + 1) + u"10:07");
  EXPECT_EQ(Fmt(later, u"$$FMTDATERES", u"D"), FormatDateTime(u"d.m.", today + 10));
  EXPECT_EQ(Fmt(later, u"$yyyy-mm-dd$FMTDATERES", u"D"), FormatDateTime(u"yyyy-mm-dd", today + 10));
  // Ten days and 10:07 is at most 250 hours, within 500, so the day and time form is used.
  EXPECT_EQ(Fmt(later, u"$$FMTDATERES$500", u"D"), FormatDateTime(u"d. h:nn", today + 10 + EncodeTime(10, 7, 0, 0)));
  // Only a full stamp is taken.
  EXPECT_EQ(Fmt(later.substr(0, 14), u"$$FMTDATERES", u"D"), u"D");
}
