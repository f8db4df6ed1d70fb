/*
 * Tests the date-time conversions of ZTDateTimeUtils: writing and reading ISO texts with local,
 * UTC and offset forms, 17-digit stamps, database and system texts, parsing by mode and by format
 * list, relative dates, and the compatibility switches that change these forms. Zone-dependent
 * tests are parameterised over Europe/Prague and UTC. The DateTimeInZone fixture installs the zone
 * through ScopedTZ before each test and restores TZ afterwards, and each expectation picks its
 * Prague or UTC column by Prague(). Values are compared to the half millisecond with
 * EXPECT_SAME_TIME.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "ZTCompatibility.h"
#include "ZTDateTimeUtils.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

using namespace zt;

namespace {

// Sets TZ for one test and puts the old value back afterwards.
class ScopedTZ {
 public:
  // Records whether TZ existed and its text before overwriting it. tzset makes the C library
  // reread TZ, so localtime_r and the code under test see the new zone at once.
  explicit ScopedTZ(const std::string& tz) {
    const char* old = std::getenv("TZ");
    fHad = old != nullptr;
    if (fHad) fOld = old;
    setenv("TZ", tz.c_str(), 1);
    tzset();
  }
  ~ScopedTZ() {
    // An unset TZ is unset again rather than set to some text, so the process's zone returns to
    // exactly what it was.
    if (fHad) setenv("TZ", fOld.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool fHad = false;
  std::string fOld;
};

// Both values are at 10:30 local time: the winter one falls under Prague's +01:00 and the summer
// one under +02:00, which the zone tests rely on.
const TDateTime kWinter = EncodeDateTime(2024, 1, 15, 10, 30, 0, 0);
const TDateTime kSummer = EncodeDateTime(2024, 7, 15, 10, 30, 0, 0);
// Carries 5 s 250 ms, so forms with milliseconds show .250 and forms with whole seconds drop it.
const TDateTime kWinterMs = EncodeDateTime(2024, 1, 15, 10, 30, 5, 250);
// TDateTime counts days, so one millisecond is 1 / (24 * 3600 * 1000) of a day.
constexpr double kMs = 1.0 / 86400000.0;

std::string Show(TDateTime v) { return U8(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", v)); }

// A tolerance of half a millisecond treats values that agree to the millisecond as equal despite
// floating-point error, and a failure prints both values as text.
#define EXPECT_SAME_TIME(a, b) EXPECT_NEAR((a), (b), 0.5 * kMs) << Show(a) << " vs " << Show(b)

bool IsPrague(const std::string& z) { return z == "Europe/Prague"; }

class DateTimeInZone : public ::testing::TestWithParam<std::string> {
 protected:
  // The zone is set in SetUp and undone in TearDown, so each parameter run has its own TZ and
  // leaves none behind.
  void SetUp() override { fTZ = std::make_unique<ScopedTZ>(GetParam()); }
  void TearDown() override { fTZ.reset(); }
  bool Prague() const { return IsPrague(GetParam()); }
  std::unique_ptr<ScopedTZ> fTZ;
};

}  // namespace

// The name generator gives the suffixes Prague and UTC, because test names in gtest may hold only
// letters, digits and underscores and the zone name contains a slash.
INSTANTIATE_TEST_SUITE_P(Zones, DateTimeInZone, ::testing::Values("Europe/Prague", "UTC"),
                         [](const auto& info) { return IsPrague(info.param) ? "Prague" : "UTC"; });

TEST_P(DateTimeInZone, ZoneOffsetsWinterAndSummer) {
  // Offsets are minutes east of UTC: 60 in winter and 120 in summer for Prague. LocalToUtcTime
  // subtracts them in days, so 10:30 local in winter becomes 09:30 UTC.
  EXPECT_EQ(GetUtcOffsetMinutes(kWinter), Prague() ? 60 : 0);
  EXPECT_EQ(GetUtcOffsetMinutes(kSummer), Prague() ? 120 : 0);
  EXPECT_SAME_TIME(LocalToUtcTime(kWinter), kWinter - (Prague() ? 1 : 0) / 24.0);
  EXPECT_SAME_TIME(LocalToUtcTime(kSummer), kSummer - (Prague() ? 2 : 0) / 24.0);
  EXPECT_SAME_TIME(UtcToLocalTime(kWinter), kWinter + (Prague() ? 1 : 0) / 24.0);
  EXPECT_SAME_TIME(UtcToLocalTime(kSummer), kSummer + (Prague() ? 2 : 0) / 24.0);
  // UTC - local now, negative east of Greenwich.
  std::time_t t = std::time(nullptr);
  std::tm lt{};
  localtime_r(&t, &lt);
  // GetUtcOffsetNow has the opposite sign and counts in days: tm_gmtoff is seconds east, so 3600
  // in a Prague winter gives -3600 / 86400, about -0.0417.
  EXPECT_NEAR(GetUtcOffsetNow(), -lt.tm_gmtoff / 86400.0, 1e-9);
  // Out of every calendar: left alone rather than failing.
  EXPECT_EQ(UtcToLocalTime(2147483647.0), 2147483647.0);
  EXPECT_EQ(GetUtcOffsetMinutes(-2147483648.0), 0);
}

TEST_P(DateTimeInZone, UtcRoundTripsAcrossTheChanges) {
  // Every half hour over both clock changes of 2024 in Central Europe.
  for (TDateTime base : {EncodeDateTime(2024, 3, 30, 22, 0, 0, 0), EncodeDateTime(2024, 10, 26, 22, 0, 0, 0)}) {
    // Sixteen half-hour steps from 22:00 UTC on the evening before cover eight hours around each
    // change; i / 48.0 is i half hours in days.
    for (int i = 0; i < 16; ++i) {
      // The repeated autumn hour may go back to either instant; its clock time may not change.
      TDateTime local = UtcToLocalTime(base + i / 48.0);
      EXPECT_SAME_TIME(UtcToLocalTime(LocalToUtcTime(local)), local);
    }
  }
}

TEST_P(DateTimeInZone, WritingIsoForms) {
  struct Case {
    TDateTimeDateType src;
    TDateTime x;
    int part, zone;
    const char16_t* prague;
    const char16_t* utc;
  } cases[] = {
      {dtdtLocal, kWinter, 0, 1, u"2024-01-15T10:30:00+01:00", u"2024-01-15T10:30:00+00:00"},
      {dtdtLocal, kWinter, 0, 2, u"2024-01-15T09:30:00Z", u"2024-01-15T10:30:00Z"},
      {dtdtLocal, kWinter, 0, 0, u"2024-01-15T10:30:00", u"2024-01-15T10:30:00"},
      {dtdtLocal, kWinter, 1, 1, u"2024-01-15T10:30:00.000+01:00", u"2024-01-15T10:30:00.000+00:00"},
      {dtdtLocal, kWinterMs, 1, 2, u"2024-01-15T09:30:05.250Z", u"2024-01-15T10:30:05.250Z"},
      {dtdtLocal, kSummer, 0, 1, u"2024-07-15T10:30:00+02:00", u"2024-07-15T10:30:00+00:00"},
      {dtdtLocal, kSummer, 0, 2, u"2024-07-15T08:30:00Z", u"2024-07-15T10:30:00Z"},
      {dtdtUtc, kWinter, 0, 1, u"2024-01-15T11:30:00+01:00", u"2024-01-15T10:30:00+00:00"},
      {dtdtUtc, kWinter, 0, 2, u"2024-01-15T10:30:00Z", u"2024-01-15T10:30:00Z"},
      {dtdtUtc, kWinter, 0, 0, u"2024-01-15T10:30:00", u"2024-01-15T10:30:00"},
      {dtdtLocal, kWinter, 3, 1, u"2024-01-15+01:00", u"2024-01-15+00:00"},
      {dtdtLocal, EncodeDate(2024, 1, 15), 3, 2, u"2024-01-14Z", u"2024-01-15Z"},
      {dtdtLocal, kWinter, 3, 0, u"2024-01-15", u"2024-01-15"},
      {dtdtLocal, kWinter, 2, 0, u"10:30:00", u"10:30:00"},
  };
  // The arguments are the kind of source, the part (0 date and time, 1 with milliseconds, 2 time
  // only, 3 date only), the zone style (0 none, 1 numeric offset, 2 Z in UTC) and a flag that
  // blanks zero. A local value with zone 2 is shifted to UTC, so 10:30 in a Prague winter writes
  // 09:30Z, and a UTC value with zone 1 is shifted to local, giving 11:30+01:00. A local midnight
  // written as a UTC date falls on the day before in Prague.
  for (const auto& c : cases)
    EXPECT_EQ(DateTimeToXmlText(c.src, c.part, c.zone, false, c.x), Prague() ? c.prague : c.utc)
        << c.part << "/" << c.zone;
  // With the blank flag set, zero writes empty text; without it, zero writes day 0 of TDateTime at
  // midnight.
  EXPECT_EQ(DateTimeToXmlText(dtdtLocal, 0, 1, true, 0), u"");
  EXPECT_EQ(DateTimeToXmlText(dtdtLocal, 0, 0, false, 0), u"1899-12-30T00:00:00");
  EXPECT_EQ(DateTimeToXmlLocal(false, kSummer), Prague() ? u"2024-07-15T10:30:00+02:00" : u"2024-07-15T10:30:00+00:00");
  EXPECT_EQ(DateTimeToXmlUtc(false, kSummer), Prague() ? u"2024-07-15T08:30:00Z" : u"2024-07-15T10:30:00Z");
  EXPECT_EQ(DateTimeToXmlUtc(true, 0), u"");
  // A time alone takes today's offset.
  String t = DateTimeToXmlText(dtdtLocal, 2, 1, false, kWinter);
  // The expected offset is taken for today's date at the value's clock time, so the test passes
  // whether it runs in winter or in summer; off / 1440.0 turns minutes into days for the hh:nn
  // format.
  int off = GetUtcOffsetMinutes(DateOf(Now()) + TimeOf(kWinter));
  EXPECT_EQ(t, u"10:30:00+" + FormatDateTime(u"hh:nn", off / 1440.0));
}

TEST_P(DateTimeInZone, ReadingIsoForms) {
  struct Case {
    const char16_t* text;
    bool toUtc;
    bool ok;
    TDateTime prague, utc;
  } cases[] = {
      {u"2024-01-15T09:30:00Z", false, true, EncodeDateTime(2024, 1, 15, 10, 30, 0, 0), EncodeDateTime(2024, 1, 15, 9, 30, 0, 0)},
      {u"2024-01-15T09:30:00Z", true, true, EncodeDateTime(2024, 1, 15, 9, 30, 0, 0), EncodeDateTime(2024, 1, 15, 9, 30, 0, 0)},
      {u"2024-07-15T08:30:00Z", false, true, EncodeDateTime(2024, 7, 15, 10, 30, 0, 0), EncodeDateTime(2024, 7, 15, 8, 30, 0, 0)},
      // An offset is taken by its meaning, not as local clock time.
      {u"2024-01-15T10:30:00+05:00", true, true, EncodeDateTime(2024, 1, 15, 5, 30, 0, 0), EncodeDateTime(2024, 1, 15, 5, 30, 0, 0)},
      {u"2024-01-15T10:30:00+05:00", false, true, EncodeDateTime(2024, 1, 15, 6, 30, 0, 0), EncodeDateTime(2024, 1, 15, 5, 30, 0, 0)},
      {u"2024-07-15T10:30:00-03:30", true, true, EncodeDateTime(2024, 7, 15, 14, 0, 0, 0), EncodeDateTime(2024, 7, 15, 14, 0, 0, 0)},
      {u"2024-07-15T10:30:00-03:30", false, true, EncodeDateTime(2024, 7, 15, 16, 0, 0, 0), EncodeDateTime(2024, 7, 15, 14, 0, 0, 0)},
      {u"2024-01-15T10:30:00+01:00", false, true, EncodeDateTime(2024, 1, 15, 10, 30, 0, 0), EncodeDateTime(2024, 1, 15, 9, 30, 0, 0)},
      {u"2024-01-15T00:30:00+01:00", true, true, EncodeDateTime(2024, 1, 14, 23, 30, 0, 0), EncodeDateTime(2024, 1, 14, 23, 30, 0, 0)},
      // No zone: local time.
      {u"2024-01-15T10:30:00", false, true, kWinter, kWinter},
      {u"2024-01-15T10:30:00", true, true, EncodeDateTime(2024, 1, 15, 9, 30, 0, 0), kWinter},
      {u"2024-07-15T10:30:00", true, true, EncodeDateTime(2024, 7, 15, 8, 30, 0, 0), kSummer},
      {u"  2024-01-15T10:30:00  ", false, true, kWinter, kWinter},
      // Fractions of a second.
      {u"2024-01-15T10:30:00.12345", false, true, kWinter + 123 * kMs, kWinter + 123 * kMs},
      {u"2024-01-15T10:30:00.1235", false, true, kWinter + 124 * kMs, kWinter + 124 * kMs},
      {u"2024-01-15T10:30:00.1", false, true, kWinter + 100 * kMs, kWinter + 100 * kMs},
      {u"2024-01-15T10:30:00.12", false, true, kWinter + 120 * kMs, kWinter + 120 * kMs},
      {u"2024-01-15T10:30:00,5", false, true, kWinter + 500 * kMs, kWinter + 500 * kMs},
      {u"2024-01-15T10:30:00.9996", false, true, kWinter + 1000 * kMs, kWinter + 1000 * kMs},
      {u"2024-01-15T10:30:00.250Z", true, true, kWinter + 250 * kMs, kWinter + 250 * kMs},
      {u"2024-01-15T10:30:00Zanything", true, true, kWinter, kWinter},
      // Not ISO.
      {u"2024-02-30T00:00:00", false, false, 0, 0},
      {u"2024-01-15 10:30:00", false, false, 0, 0},
      {u"2024-01-15T10:30", false, false, 0, 0},
      {u"2024-1-15T10:30:00", false, false, 0, 0},
      {u"2024-01-15T25:00:00", false, false, 0, 0},
      {u"2024-01-15T10:60:00", false, false, 0, 0},
      {u"2024-01-15T10:30:00+5:00", false, false, 0, 0},
      {u"2024-01-15T10:30:00+24:00", false, false, 0, 0},
      {u"2024-01-15T10:30:00+01:60", false, false, 0, 0},
      {u"2024-01-15T10:30:00+0100", false, false, 0, 0},
      {u"2024-01-15T10:30:00+01:00x", false, false, 0, 0},
      {u"2024-01-15T10:30:00.", false, false, 0, 0},
      {u"2024-01-15T10:30:00.1.2", false, false, 0, 0},
      {u"2024-01-15T10:30:00X", false, false, 0, 0},
      {u"-024-01-15T10:30:00", false, false, 0, 0},
      {u"", false, false, 0, 0},
  };
  for (const auto& c : cases) {
    // v starts at 123, so a failed parse must visibly reset it: every failing case expects 0. A Z
    // or an offset fixes the instant (10:30+05:00 is 05:30 UTC and 06:30 in a Prague winter), and
    // toUtc picks UTC or local for the result. A text without a zone is local clock time, so toUtc
    // subtracts the local offset from it.
    TDateTime v = 123;
    // Fractions round to the nearest millisecond (.1235 gives 124 ms and .9996 a whole second),
    // and a comma may stand for the point. Anything after a Z is ignored, but other trailing text
    // fails the parse, as do a missing seconds field, a space instead of T, one-digit fields,
    // fields out of range and offsets of 24 hours or more.
    EXPECT_EQ(TryXmlDateTimeToDateTime(c.text, v, c.toUtc), c.ok) << U8(c.text);
    EXPECT_SAME_TIME(v, Prague() ? c.prague : c.utc);
  }
  // XmlTextToDateTimeDef reads to local time and returns the default only on failure; 09:30Z is
  // 10:30 in a Prague winter.
  EXPECT_SAME_TIME(XmlTextToDateTimeDef(u"2024-01-15T09:30:00Z", 7), Prague() ? kWinter : kWinter - 1 / 24.0);
  EXPECT_EQ(XmlTextToDateTimeDef(u"nonsense", 7), 7);
}

TEST_P(DateTimeInZone, IsoTextsRoundTrip) {
  for (TDateTime x : {kWinter, kSummer, kWinterMs, EncodeDateTime(2024, 3, 31, 1, 59, 59, 0),
                      EncodeDateTime(2024, 10, 27, 3, 0, 0, 0), EncodeDateTime(2000, 2, 29, 23, 59, 59, 0)}) {
    TDateTime v;
    ASSERT_TRUE(TryXmlDateTimeToDateTime(DateTimeToXmlLocal(false, x), v, false));
    // Local and UTC forms drop milliseconds, so the value read back is compared with x cut to
    // whole seconds, and the 1e-6 keeps x * 86400 from landing just below an integer. The samples
    // sit next to both clock changes, and one is on a leap day.
    EXPECT_SAME_TIME(v, std::floor(x * 86400 + 1e-6) / 86400);
    ASSERT_TRUE(TryXmlDateTimeToDateTime(DateTimeToXmlUtc(false, x), v, false));
    EXPECT_SAME_TIME(v, std::floor(x * 86400 + 1e-6) / 86400);
    // Part 1 keeps milliseconds and zone 2 writes Z, so reading with toUtc must give the UTC
    // instant of x to the millisecond.
    ASSERT_TRUE(TryXmlDateTimeToDateTime(DateTimeToXmlText(dtdtLocal, 1, 2, false, x), v, true));
    EXPECT_SAME_TIME(v, LocalToUtcTime(x));
  }
}

TEST_P(DateTimeInZone, DatesAndTimesAlone) {
  TDateTime v;
  // A date alone is read as local midnight. toUtc subtracts the local offset (one hour in a Prague
  // winter), and a Z marks midnight UTC, which read as local is 01:00 in Prague.
  ASSERT_TRUE(TryXmlDateToDateTime(u"2024-01-15", v, false));
  EXPECT_EQ(v, EncodeDate(2024, 1, 15));
  ASSERT_TRUE(TryXmlDateToDateTime(u"2024-01-15", v, true));
  EXPECT_SAME_TIME(v, EncodeDate(2024, 1, 15) - (Prague() ? 1 : 0) / 24.0);
  ASSERT_TRUE(TryXmlDateToDateTime(u"2024-01-15Z", v, false));
  EXPECT_SAME_TIME(v, EncodeDate(2024, 1, 15) + (Prague() ? 1 : 0) / 24.0);
  ASSERT_TRUE(TryXmlDateToDateTime(u"2024-01-15+01:00", v, true));
  // Midnight at +01:00 is 23:00 UTC on the day before, in either zone.
  EXPECT_SAME_TIME(v, EncodeDateTime(2024, 1, 14, 23, 0, 0, 0));
  EXPECT_FALSE(TryXmlDateToDateTime(u"2024-13-01", v, false));
  // A failed date parse sets v to 0 rather than keeping the earlier value.
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(TryXmlDateToDateTime(u"2024-01-15T", v, false));

  ASSERT_TRUE(TryXmlTimeToTime(u"10:30:05.250", v, false));
  EXPECT_SAME_TIME(v, EncodeTime(10, 30, 5, 250));
  ASSERT_TRUE(TryXmlTimeToTime(u"09:30:00Z", v, false));
  // A time alone with Z is converted with today's offset near that clock time, so the expected
  // value is computed from today's date instead of being fixed.
  const int off = GetUtcOffsetMinutes(DateOf(Now()) + EncodeTime(10, 0, 0, 0));
  EXPECT_SAME_TIME(v, EncodeTime(9, 30, 0, 0) + off / 1440.0);
  // One-digit hours are refused here, as in the full reader.
  EXPECT_FALSE(TryXmlTimeToTime(u"9:30:00", v, false));

  struct Any {
    const char16_t* text;
    TDateTime v;
  } anys[] = {
      {u"2024-01-15", EncodeDate(2024, 1, 15)},
      {u"10:30:05", EncodeTime(10, 30, 5, 0)},
      {u"2024-01-15T10:30:00", kWinter},
  };
  for (const auto& a : anys) {
    ASSERT_TRUE(TryXmlAnyToDateTime(a.text, true, true, false, v)) << U8(a.text);
    EXPECT_SAME_TIME(v, a.v);
  }
  // The second and third arguments allow the date-only and the time-only forms; turning either off
  // rejects texts of that kind.
  EXPECT_FALSE(TryXmlAnyToDateTime(u"2024-01-15", false, true, false, v));
  EXPECT_FALSE(TryXmlAnyToDateTime(u"10:30:05", true, false, false, v));
}

TEST_P(DateTimeInZone, EveryOutputFormat) {
  const TDateTime x = kWinterMs;
  // Time-only forms take today's offset, and dtfXmlTimeUtc also takes today's conversion of the
  // clock time, so these two Prague expectations are computed rather than fixed.
  const String todayOff = FormatDateTime(u"hh:nn", GetUtcOffsetMinutes(DateOf(Now()) + TimeOf(x)) / 1440.0);
  const String todayUtcTime = FormatDateTime(u"hh:nn:ss", LocalToUtcTime(DateOf(Now()) + TimeOf(x)));
  struct Case {
    TDateTimeFmt fmt;
    String prague, utc;
  } cases[] = {
      {dtfXmlLocDelta, u"2024-01-15T10:30:05+01:00", u"2024-01-15T10:30:05+00:00"},
      {dtfXmlUtc, u"2024-01-15T09:30:05Z", u"2024-01-15T10:30:05Z"},
      {dtfXmlRaw, u"2024-01-15T10:30:05", u"2024-01-15T10:30:05"},
      {dtfXmlDateLocDelta, u"2024-01-15+01:00", u"2024-01-15+00:00"},
      {dtfXmlDateUtc, u"2024-01-15Z", u"2024-01-15Z"},
      {dtfXmlDateRaw, u"2024-01-15", u"2024-01-15"},
      {dtfXmlTimeLocDelta, u"10:30:05+" + todayOff, u"10:30:05+00:00"},
      {dtfXmlTimeUtc, todayUtcTime + u"Z", u"10:30:05Z"},
      {dtfXmlTimeRaw, u"10:30:05", u"10:30:05"},
      {dtfDT2DBEx, u"20240115103005250", u"20240115103005250"},
      {dtfFirebird, u"2024-01-15 10:30:05.250", u"2024-01-15 10:30:05.250"},
      {dtfSystemLong, u"pondělí 15. leden 2024 10:30:05", u"pondělí 15. leden 2024 10:30:05"},
      {dtfSystemShort, u"15.01.2024 10:30", u"15.01.2024 10:30"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTimeToStrFmt(c.fmt, false, dtdtLocal, x), Prague() ? c.prague : c.utc) << int(c.fmt);
    // With the blank flag, both zero and a negative value give empty text in every format.
    EXPECT_EQ(DateTimeToStrFmt(c.fmt, true, dtdtLocal, 0), u"") << int(c.fmt);
    EXPECT_EQ(DateTimeToStrFmt(c.fmt, true, dtdtLocal, -1), u"") << int(c.fmt);
    // DateTimeToStrByFmt writes local values without blanking, so it must agree with
    // DateTimeToStrFmt called that way.
    EXPECT_EQ(DateTimeToStrByFmt(c.fmt, x), Prague() ? c.prague : c.utc) << int(c.fmt);
  }
  // A value marked as UTC already is written unshifted with Z in either zone.
  EXPECT_EQ(DateTimeToStrFmt(dtfXmlUtc, false, dtdtUtc, x), u"2024-01-15T10:30:05Z");
}

TEST(DateTimeText, FixedForms) {
  const TDateTime x = kWinterMs;
  // A Stamp17 is yyyymmddhhnnsszzz: 8 date digits, 6 time digits and 3 digits of milliseconds.
  EXPECT_EQ(DateTimeToStamp17(false, x), u"20240115103005250");
  EXPECT_EQ(DateTimeToStamp17(true, 0), u"");
  EXPECT_EQ(DateTimeToStamp17(true, -5), u"");
  EXPECT_EQ(NowToStamp17().size(), 17u);
  EXPECT_EQ(DateTimeToDbText(false, x), u"2024-01-15 10:30:05.250");
  EXPECT_EQ(DateTimeToDbText(true, 0), u"");
  // DateTimeToDbText blanks only zero, so -1 still writes the day before day 0, while
  // DateTimeToStamp17 above blanks -5 as well.
  EXPECT_EQ(DateTimeToDbText(true, -1), u"1899-12-29 00:00:00.000");
  EXPECT_EQ(DateToDbText(false, x), u"2024-01-15");
  EXPECT_EQ(DateToIsoText(false, x), u"2024-01-15");
  EXPECT_EQ(DateToIsoText(true, 0), u"");
  EXPECT_EQ(TimeToTextMs(false, x), u"10:30:05.250");
  EXPECT_EQ(TimeToTextMs(true, 0), u"");
  EXPECT_EQ(StampForFileName(false, x), u"20240115_103005_250");
  EXPECT_EQ(StampForFileName(true, 0), u"");
  // yyyymmdd_hhnnss_zzz is 8 + 1 + 6 + 1 + 3 = 19 characters.
  EXPECT_EQ(NowStampForFileName().size(), 19u);
  EXPECT_EQ(Stamp17ToDisplayText(u"20240115103005250"), u"15.01.2024 10:30:05");
  EXPECT_EQ(Stamp17DatePart(u"20240115103005250"), u"15.01.2024");
  EXPECT_EQ(Stamp17TimePart(u"20240115103005250"), u"10:30:05");
  EXPECT_EQ(Stamp17ToDisplayText(u"2024"), u"..2024 ::");  // not validated, never out of bounds
  // Kind 4 writes its last millisecond, .999, without rolling over into the next year.
  EXPECT_EQ(DateTimeToDbText(false, SpecialDateTime(4)), u"2999-12-31 23:59:59.999");
}

TEST(DateTimeText, SystemAndLocaleForms) {
  const TDateTime x = kWinterMs;
  struct Case {
    bool date, time, longDate, longTime;
    const char16_t* out;
  } cases[] = {
      {true, true, true, true, u"pondělí 15. leden 2024 10:30:05"},
      {true, true, false, false, u"15.01.2024 10:30"},
      {true, false, false, false, u"15.01.2024"},
      {false, true, false, true, u"10:30:05"},
      {false, false, false, false, u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DateTimeToSystemText(c.date, c.time, c.longDate, false, c.longTime, x), c.out);
  EXPECT_EQ(DateTimeToSystemText(true, true, true, true, true, 0), u"");
  EXPECT_FALSE(NowToSystemText().empty());
  // The %s in the pattern receives the formatted value and %% yields one percent sign; a given
  // format replaces the default one, and its "/" comes out as ".".
  EXPECT_EQ(FormatDateTimeLocaleEx(false, false, u"", u"[%s]", x), u"[15.01.2024 10:30]");
  EXPECT_EQ(FormatDateTimeLocaleEx(true, true, u"yyyy/mm", u"", x), u"2024.01");
  EXPECT_EQ(FormatDateTimeLocaleEx(false, true, u"", u"100%% %s", x), u"100% 15.01.2024 10:30:05");
  EXPECT_EQ(FormatStamp17(u"20240115103005250", false, true, 0, u"", u"", u""), u"15.01.2024 10:30:05");
  // A stamp that cannot be read is replaced by the "?" fallback before it goes into the pattern.
  EXPECT_EQ(FormatStamp17(u"bad", false, true, 0, u"?", u"<%s>", u""), u"<?>");
  // An empty stamp formats as day 0 when a format is given.
  EXPECT_EQ(FormatStamp17(u"", false, true, 0, u"", u"", u"dd.mm.yyyy"), u"30.12.1899");
}

TEST(DateTimeText, SpecialDates) {
  const TDateTime today = DateOf(Now());
  struct Case {
    int kind;
    TDateTime v;
  } cases[] = {
      {2, EncodeDate(2001, 1, 1)}, {4, EncodeDateTime(2999, 12, 31, 23, 59, 59, 999)},
      {5, -2147483648.0},          {6, 2147483647.0},
      {8, -1},                     {9, today},
      {10, today + EncodeTime(23, 59, 59, 999)}, {11, today + 1},
      {0, 0}, {1, 0}, {12, 0}, {-3, 0},
  };
  for (const auto& c : cases) EXPECT_SAME_TIME(SpecialDateTime(c.kind), c.v);
  // Kinds 3 and 7 depend on the moment of the call, so they are checked against Now() with a
  // tolerance of two seconds.
  EXPECT_NEAR(SpecialDateTime(3), Now(), 2.0 / 86400);
  EXPECT_NEAR(SpecialDateTime(7), Now() - 1, 2.0 / 86400);
  // Extreme values still format without overflow.
  EXPECT_FALSE(DateTimeToStamp17(false, SpecialDateTime(5)).empty());
  EXPECT_FALSE(DateTimeToXmlLocal(false, SpecialDateTime(6)).empty());
}

TEST(DateTimeText, Stamp17Reading) {
  const TDateTime today = DateOf(Now());
  struct Case {
    const char16_t* text;
    int kind;
    bool rejectShort, requireTime, rejectEmpty;
    bool ok;
    TDateTime v;
  } cases[] = {
      {u"20240115103005250", 0, true, true, true, true, kWinterMs},
      {u"20240115103005250xyz", 0, true, true, true, true, kWinterMs},
      {u"20240115", 9, false, false, false, true, EncodeDate(2024, 1, 15)},
      {u"20240115", 9, false, true, false, false, today},
      {u"20240115", 9, true, false, false, false, today},
      {u"202401151030", 9, false, false, false, true, EncodeDateTime(2024, 1, 15, 10, 30, 0, 0)},
      {u"20240115103005", 2, false, true, false, true, EncodeDateTime(2024, 1, 15, 10, 30, 5, 0)},
      {u"20240115", 0, false, false, false, false, 0},
      {u"", 0, false, false, true, false, 0},
      {u"", 2, false, false, false, true, EncodeDate(2001, 1, 1)},
      {u"", 2, false, false, true, false, EncodeDate(2001, 1, 1)},
      {u"20240230103005250", 0, false, false, false, false, 0},
      {u"20240115253005250", 0, false, false, false, false, 0},
      {u"2024011510300525x", 0, false, false, false, false, 0},
      {u"2024-1-15103005250", 0, false, false, false, false, 0},
      // The seventeenth digit comes from the default's own stamp.
      {u"2024011510300525", 5, false, false, false, true, kWinterMs},
  };
  for (const auto& c : cases) {
    // ok starts opposite to the expected outcome, which shows that ParseStamp17 writes it in every
    // case.
    bool ok = !c.ok;
    // On failure the result is SpecialDateTime(kind), so kind 9 gives today and kind 0 gives 0.
    // rejectShort refuses an 8-digit date, requireTime refuses a text without a time, and
    // rejectEmpty makes empty text fail while still returning the kind's value. Text after the 17
    // digits is ignored, and 12 digits (no seconds) are accepted.
    TDateTime v = ParseStamp17(c.text, ok, c.kind, c.rejectShort, c.requireTime, c.rejectEmpty);
    EXPECT_EQ(ok, c.ok) << U8(c.text) << " " << c.kind;
    EXPECT_SAME_TIME(v, c.v);
  }
  TDateTime v = 5;
  EXPECT_TRUE(TryStamp17ToDateTime(u"20240115103005250", v));
  EXPECT_SAME_TIME(v, kWinterMs);
  EXPECT_FALSE(TryStamp17ToDateTime(u"20240115", v));
  // The Try form has no default: a stamp with only a date fails and sets v to 0.
  EXPECT_EQ(v, 0);
  EXPECT_SAME_TIME(Stamp17ToDateTime(u"20240115", 9, false), EncodeDate(2024, 1, 15));
  // With its flag true, a date-only stamp is refused and kind 2's value comes back.
  EXPECT_SAME_TIME(Stamp17ToDateTime(u"20240115", 2, true), EncodeDate(2001, 1, 1));
}

TEST_P(DateTimeInZone, ReadingByMode) {
  const TDateTime d = EncodeDate(2024, 1, 15);
  const TDateTime dt = EncodeDateTime(2024, 1, 15, 10, 30, 5, 0);
  struct Case {
    TDateTimeSetMode mode;
    int flag;
    const char16_t* text;
    bool ok;
    TDateTime v;
  } cases[] = {
      {dtsmSystem, 0, u"15.01.2024 10:30:05", true, dt},
      {dtsmSystem, 0, u"15.1.2024", true, d},
      {dtsmSystem, 0, u"2024-01-15", false, 0},
      {dtsmXml, 0, u"2024-01-15T10:30:05", true, dt},
      {dtsmXml, 1, u"2024-01-15T10:30:05Z", true, dt},
      {dtsmXml, 0, u"15.01.2024", false, 0},
      {dtsmXmlDate, 0, u"2024-01-15", true, d},
      {dtsmXmlTime, 0, u"10:30:05", true, EncodeTime(10, 30, 5, 0)},
      {dtsmDBDT, 0, u"20240115103005000", true, dt},
      {dtsmDBDT, 0, u"20240115", false, 0},
      {dtsmFBTimeStamp, 0, u"15.01.2024 10:30:05", true, dt},
      {dtsmFBTimeStamp, 0, u"15.01.24", true, d},
      {dtsmFBTimeStamp, 0, u"10:30:05", true, EncodeTime(10, 30, 5, 0)},
      {dtsmFBTimeStamp, 0, u"20240115", false, 0},
      {dtsmDMY_Dot, 0, u"15.01.2024", true, d},
      {dtsmDMY_Dot, 0, u"15.01.2024 10:30:05", false, 0},
      {dtsmDMYHMS_Dot, 0, u"15.01.2024 10:30:05", true, dt},
      {dtsmDMYHMS_Dot, 0, u"15/01/2024 10:30:05", false, 0},
      {dtsmJsonUni, 0, u"2024-01-15", true, d},
      {dtsmJsonUni, 0, u"10:30:05", true, EncodeTime(10, 30, 5, 0)},
      {dtsmJsonUni, 0, u"2024-01-15T10:30:05", true, dt},
  };
  for (const auto& c : cases) {
    // v starts at 99, so the failing modes must reset it to 0.
    TDateTime v = 99;
    // Each mode accepts only its own layout. dtsmSystem reads the day-first system form with or
    // without a time but not ISO, dtsmXml with flag 1 returns UTC, dtsmDBDT needs all 17 digits,
    // and dtsmJsonUni takes a date, a time or both.
    EXPECT_EQ(TryTextToDateTimeByMode(c.mode, c.flag, c.text, v), c.ok) << int(c.mode) << " " << U8(c.text);
    EXPECT_SAME_TIME(v, c.v);
  }
  TDateTime v;
  // The given separator replaces the date separator, and the optional last argument sets the time
  // separator; without it the one separator serves both parts, as in "10/30/05".
  ASSERT_TRUE(TryTextToDateTimeByIndex(u"15/01/2024 10/30/05", 1, u"/", v));
  EXPECT_SAME_TIME(v, dt);
  ASSERT_TRUE(TryTextToDateTimeByIndex(u"15-01-2024 10:30:05", 1, u"-", v, u":"));
  EXPECT_SAME_TIME(v, dt);
  EXPECT_FALSE(TryTextToDateTimeByIndex(u"15.01.2024", 2, u".", v));
}

TEST(DateTimeText, FormatLists) {
  struct Case {
    const char16_t* text;
    const char16_t* formats;
    bool ok;
    TDateTime v;
  } cases[] = {
      {u"15.01.2024", u"dd.mm.yyyy", true, EncodeDate(2024, 1, 15)},
      {u"15.01.2024 10:30", u"dd.mm.yyyy hh:nn", true, EncodeDateTime(2024, 1, 15, 10, 30, 0, 0)},
      {u"2024-01-15 10:30", u"dd.mm.yyyy;yyyy-mm-dd hh:nn#-", true, EncodeDateTime(2024, 1, 15, 10, 30, 0, 0)},
      // A time alone keeps the default's date.
      {u"10:30", u"hh:nn;hh:nn:ss", true, 5 + EncodeTime(10, 30, 0, 0)},
      {u"10:30:05", u"hh:nn;hh:nn:ss", true, 5 + EncodeTime(10, 30, 5, 0)},
      {u"10:30:05.250", u"hh:nn:ss.zzz", true, 5 + EncodeTime(10, 30, 5, 250)},
      {u"30:05", u"nn:ss", true, 5 + EncodeTime(0, 30, 5, 0)},
      {u"08", u"hh", true, 5 + EncodeTime(8, 0, 0, 0)},
      {u"10.30", u"hh.nn##.", true, 5 + EncodeTime(10, 30, 0, 0)},
      {u"15.01.2024", u"hh:nn", true, EncodeDate(2024, 1, 15)},  // the date parsing after the list
      {u"xyz", u"dd.mm.yyyy", false, 5},
      {u"32.01.2024", u"dd.mm.yyyy", false, 5},
  };
  for (const auto& c : cases) {
    TDateTime v = 77;
    // Formats are separated by ";", and the default 5 supplies the date when the text holds only a
    // time. A text that matches no format is still tried as a plain date, which is why
    // "15.01.2024" passes against "hh:nn". On failure v is left at the default 5.
    EXPECT_EQ(TryTextToDateTimeFormats(c.text, v, c.formats, 5), c.ok) << U8(c.text);
    EXPECT_SAME_TIME(v, c.v);
  }
  TDateTime v = 0;
  // TryTextByFormatList on its own has no date fallback, so the same text fails and v takes the
  // default 3.
  EXPECT_FALSE(TryTextByFormatList(u"15.01.2024", v, u"hh:nn", 3, u' ', false));
  EXPECT_EQ(v, 3);
  // A format must cover the whole text, so a trailing time makes the date-only format fail.
  EXPECT_FALSE(TryTextByFormatList(u"15.01.2024 10:30", v, u"dd.mm.yyyy", 3, u' ', false));
}

TEST(DateTimeText, RelativeDates) {
  const TDateTime now = Now();
  const TDateTime today = DateOf(now);
  TDateTime monday = today;
  while (DayOfWeek(monday) != 2) monday -= 1;  // 2 is Monday
  const double tol = 2.0 / 86400;
  struct Case {
    const char16_t* text;
    int kind;
    TDateTime v;
  } cases[] = {
      {u"DB;0", 0, today},
      {u"DB;2", 0, today - 2},
      {u"db;1;10:15", 0, today - 1 + EncodeTime(10, 15, 0, 0)},
      {u"DB;1;10:15:30;2", 0, today - 15 + EncodeTime(10, 15, 30, 0)},
      {u"DB;0;bad", 0, today},
      {u"DT;15.01.2024", 0, EncodeDate(2024, 1, 15)},
      {u"DT;15.01.2024;08:00", 0, EncodeDate(2024, 1, 15) + EncodeTime(8, 0, 0, 0)},
      {u"DVT;1;08:00;2", 0, monday - 14 + EncodeTime(8, 0, 0, 0)},
      {u"DVT;1", 0, monday},
      {u"DX;1", 9, today},
      {u"DB;x", 2, EncodeDate(2001, 1, 1)},
      {u"DB;-1", 9, today},
      {u"DVT;8", 9, today},
      {u"DT;32.01.2024", 9, today},
      {u"", 11, today + 1},
  };
  // A part that cannot be used makes the result fall back to SpecialDateTime(kind): an unknown
  // code, a non-number, a negative count, an invalid date, or "DVT;8". A bad time is only dropped,
  // so "DB;0;bad" gives today.
  for (const auto& c : cases) EXPECT_NEAR(RelativeDateFromText(c.text, c.kind), c.v, tol) << U8(c.text);
  // A bare number counts hours back from now: 48 is two days, and "1,5", with a decimal comma, is
  // 90 minutes.
  EXPECT_NEAR(RelativeDateFromText(u"48", 0), now - 2, tol);
  EXPECT_NEAR(RelativeDateFromText(u"1,5", 0), now - 1.5 / 24, tol);
  // DT without a date, or ACT in place of a time, keeps the current clock time.
  EXPECT_NEAR(RelativeDateFromText(u"DT", 0), now, tol);
  EXPECT_NEAR(RelativeDateFromText(u"DB;2;ACT", 0), now - 2, tol);
  EXPECT_NEAR(RelativeDateFromText(u"DVT;1;act", 0), monday + TimeOf(now), tol);
}

TEST(DateTimeText, SmallHelpers) {
  // EncodeDuration takes days, hours, minutes, seconds and milliseconds, so 1 day and 12 hours is
  // 1.5 days, and 1 minute 30.5 seconds is 90.5 / 86400.
  EXPECT_DOUBLE_EQ(EncodeDuration(1, 12, 0, 0, 0), 1.5);
  EXPECT_NEAR(EncodeDuration(0, 0, 1, 30, 500), 90.5 / 86400, 1e-15);
  // Only positive values count as set; 0 and -1 do not.
  EXPECT_TRUE(IsDateTimeSet(0.1));
  EXPECT_FALSE(IsDateTimeSet(0));
  EXPECT_FALSE(IsDateTimeSet(-1));
  TDateTime r = 42;
  EXPECT_EQ(DateTimeOrNow(&r), 42);
  EXPECT_NEAR(DateTimeOrNow(nullptr), Now(), 2.0 / 86400);
  // 29 s rounds down and 31 s rounds up to the next minute, which is 1 / 1440 of a day.
  EXPECT_DOUBLE_EQ(RoundToMinute(kWinter + 29.0 / 86400), kWinter);
  EXPECT_DOUBLE_EQ(RoundToMinute(kWinter + 31.0 / 86400), kWinter + 1.0 / 1440);
  EXPECT_DOUBLE_EQ(NormalizeToMilliseconds(kWinter + 0.4 * kMs), kWinter);
  EXPECT_DOUBLE_EQ(NormalizeToMilliseconds(kWinter + 0.6 * kMs), kWinter + kMs);
  // Rounding also works on negative values: -1.25 minus 0.4 ms comes back to -1.25.
  EXPECT_DOUBLE_EQ(NormalizeToMilliseconds(-1.25 - 0.4 * kMs), -1.25);
}

TEST_P(DateTimeInZone, WrittenFormsReadBack) {
  for (TDateTime x : {kWinterMs, EncodeDateTime(2024, 7, 15, 10, 30, 5, 250)}) {
    // sec and minute are x cut to whole seconds and to whole minutes, because most forms drop
    // milliseconds and the short system form drops seconds; only dtfDT2DBEx keeps the full value.
    const TDateTime sec = std::floor(x * 86400 + 1e-6) / 86400;
    const TDateTime minute = std::floor(x * 1440 + 1e-6) / 1440;
    struct Case {
      TDateTimeFmt fmt;
      TDateTimeSetMode mode;
      int flag;
      TDateTime expected;
    } cases[] = {
        {dtfXmlLocDelta, dtsmXml, 0, sec},
        {dtfXmlLocDelta, dtsmXml, 1, LocalToUtcTime(sec)},
        {dtfXmlUtc, dtsmXml, 0, sec},
        {dtfXmlUtc, dtsmXml, 1, LocalToUtcTime(sec)},
        {dtfXmlRaw, dtsmXml, 0, sec},
        {dtfXmlRaw, dtsmJsonUni, 0, sec},
        {dtfXmlDateLocDelta, dtsmXmlDate, 0, DateOf(x)},
        {dtfXmlDateRaw, dtsmXmlDate, 0, DateOf(x)},
        {dtfXmlDateRaw, dtsmJsonUni, 0, DateOf(x)},
        {dtfXmlTimeLocDelta, dtsmXmlTime, 0, TimeOf(sec)},
        {dtfXmlTimeUtc, dtsmXmlTime, 0, TimeOf(sec)},
        {dtfXmlTimeRaw, dtsmXmlTime, 0, TimeOf(sec)},
        {dtfXmlTimeRaw, dtsmJsonUni, 0, TimeOf(sec)},
        {dtfDT2DBEx, dtsmDBDT, 0, x},
        {dtfSystemShort, dtsmSystem, 0, minute},
    };
    // Reading with flag 1 converts to UTC, so a local-offset or Z form read that way equals
    // LocalToUtcTime of the local value.
    for (const auto& c : cases) {
      const String text = DateTimeToStrByFmt(c.fmt, x);
      TDateTime v;
      EXPECT_TRUE(TryTextToDateTimeByMode(c.mode, c.flag, text, v)) << U8(text);
      EXPECT_SAME_TIME(v, c.expected) << U8(text);
    }
    // The same dd.mm.yyyy hh:nn:ss text must be accepted by all three modes and give the
    // whole-second value.
    const String dmy = FormatDateTime(u"dd.mm.yyyy hh:nn:ss", x);
    for (TDateTimeSetMode mode : {dtsmDMYHMS_Dot, dtsmFBTimeStamp, dtsmSystem}) {
      TDateTime v;
      EXPECT_TRUE(TryTextToDateTimeByMode(mode, 0, dmy, v)) << int(mode);
      EXPECT_SAME_TIME(v, sec);
    }
  }
}

// ---- behaviour switches of the date-time texts

TEST(DateTimeSwitches, DbTextsDayFirstWithZt73) {
  // zt73 puts the database forms day first but keeps the milliseconds and the blanking of zero.
  EXPECT_EQ(DateTimeToDbText(false, kWinterMs), u"2024-01-15 10:30:05.250");
  EXPECT_EQ(DateToDbText(false, kWinterMs), u"2024-01-15");
  test::SwitchOn on(compat_zt73);
  EXPECT_EQ(DateTimeToDbText(false, kWinterMs), u"15.01.2024 10:30:05.250");
  EXPECT_EQ(DateToDbText(false, kWinterMs), u"15.01.2024");
  EXPECT_EQ(DateTimeToDbText(true, 0), u"");
  EXPECT_EQ(DateToIsoText(false, kWinterMs), u"2024-01-15");  // not switched
}

TEST(DateTimeSwitches, OffsetOfTheValueOrOfNowWithZt12c) {
  ScopedTZ tz("Europe/Prague");
  const auto offset = [](TDateTime x) {
    const String t = DateTimeToXmlLocal(false, x);
    // The last six characters of the local form hold its ±hh:mm offset.
    return U8(t.substr(t.size() - 6));
  };
  EXPECT_EQ(offset(kWinter), "+01:00");
  EXPECT_EQ(offset(kSummer), "+02:00");
  {
    // From the value's own offset: the same as without the switch.
    test::SwitchOn on(compat_zt12c);
    EXPECT_EQ(offset(kWinter), "+01:00");
    EXPECT_EQ(offset(kSummer), "+02:00");
  }
  // With "zt12" too, today's offset is written for every value.
  test::SwitchOn on12(compat_zt12), on12c(compat_zt12c);
  // GetUtcOffsetNow is in days, negative east of UTC, so negating it and multiplying by 1440 gives
  // today's minutes, 60 or 120 in Prague; llround removes floating-point error before the
  // comparison.
  const int nowMinutes = static_cast<int>(std::llround(-GetUtcOffsetNow() * 1440.0));
  const std::string today = nowMinutes == 120 ? "+02:00" : "+01:00";
  EXPECT_EQ(offset(kWinter), today);
  EXPECT_EQ(offset(kSummer), today);
  // Only the written offset changes; the clock time stays the value's own.
  EXPECT_EQ(U8(DateTimeToXmlLocal(false, kSummer)).substr(0, 19), "2024-07-15T10:30:00");
}

// The older ISO readers ("zt12") round what they read to whole milliseconds,
// unless "zt12a" keeps the value as the current readers give it.
TEST(DateTimeSwitches, OlderIsoReadersRoundToMillisecondsWithZt12) {
  ScopedTZ tz("Europe/Prague");
  struct Reader {
    const char* text;
    std::function<bool(const String&, TDateTime&)> read;
  };
  // The texts cover an offset that shifts the hour, the last millisecond of a day, a value before
  // day 0, and time-only forms that take today's offset.
  const std::vector<Reader> readers = {
      {"2024-01-15T10:30:05.123", [](const String& t, TDateTime& x) { return TryXmlDateTimeToDateTime(t, x, false); }},
      {"2024-01-15T10:30:05.123+05:00", [](const String& t, TDateTime& x) { return TryXmlDateTimeToDateTime(t, x, true); }},
      {"2024-07-15T23:59:59.999Z", [](const String& t, TDateTime& x) { return TryXmlDateTimeToDateTime(t, x, false); }},
      {"1899-12-29T06:00:00.007", [](const String& t, TDateTime& x) { return TryXmlDateTimeToDateTime(t, x, false); }},
      {"2024-01-15Z", [](const String& t, TDateTime& x) { return TryXmlDateToDateTime(t, x, false); }},
      {"10:30:05.123", [](const String& t, TDateTime& x) { return TryXmlTimeToTime(t, x, false); }},
      {"10:30:05.123+01:00", [](const String& t, TDateTime& x) { return TryXmlTimeToTime(t, x, true); }},
      {"23:59:59.999Z", [](const String& t, TDateTime& x) { return TryXmlTimeToTime(t, x, false); }},
  };
  int changed = 0;
  for (const auto& r : readers) {
    const String text = S(r.text);
    TDateTime now = 0, older = 0, olderUnrounded = 0;
    ASSERT_TRUE(r.read(text, now)) << r.text;
    {
      test::SwitchOn on(compat_zt12);
      ASSERT_TRUE(r.read(text, older)) << r.text;
      test::SwitchOn onA(compat_zt12a);
      // zt12a is switched on inside the zt12 scope, so the third reading has both switches on.
      ASSERT_TRUE(r.read(text, olderUnrounded)) << r.text;
    }
    // EXPECT_EQ compares the doubles exactly: with zt12 the result must equal the current one
    // rounded by NormalizeToMilliseconds, and with zt12a added it must equal the current one
    // itself.
    EXPECT_EQ(older, NormalizeToMilliseconds(now)) << r.text;
    EXPECT_EQ(olderUnrounded, now) << r.text;
    if (older != now) ++changed;
  }
  // Some of them come out of the current readers off a whole millisecond.
  EXPECT_GT(changed, 0);
}
