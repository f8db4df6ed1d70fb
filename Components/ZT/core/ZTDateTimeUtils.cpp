/*
 * Converts TDateTime values (day counts whose fraction is the time of day) to and from ISO/XML
 * text, 17-digit stamps, database text, system and locale formats, lists of formats and relative
 * expressions. The ISO readers split text into date, time and zone through the private helpers,
 * and ApplyZone then moves the result to local time or UTC. Several writers and readers branch on
 * compat switches, so SetCompatSwitches must run before they are used.
 */
#include "ZTDateTimeUtils.h"

#include <cmath>
#include <vector>

#include "ZTCompatibility.h"
#include "ZTConsts.h"
#include "ZTException.h"
#include "ZTFormatingBase.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

// Day counts of 0001-01-01 and 10000-01-01: the C library converts only
// what lies between.
constexpr double kFirstDay = -693593.0;
constexpr double kEndDay = 2958466.0;
constexpr double kMsPerDay = 86400000.0;

// Guards every LocalToUTC/UTCToLocal call. Outside the range the UTC offset counts as 0, and
// UtcToLocalTime returns its input unchanged.
bool Convertible(TDateTime x) { return x >= kFirstDay && x < kEndDay; }

// The ISO forms quote their ":" so that they never follow a changed time
// separator.
constexpr const char16_t* kFmtXmlDateTime = u"yyyy-mm-dd\"T\"hh\":\"nn\":\"ss";
constexpr const char16_t* kFmtXmlDateTimeMs = u"yyyy-mm-dd\"T\"hh\":\"nn\":\"ss.zzz";
constexpr const char16_t* kFmtXmlTime = u"hh\":\"nn\":\"ss";
constexpr const char16_t* kFmtXmlDate = u"yyyy-mm-dd";
constexpr const char16_t* kFmtOffset = u"hh\":\"nn";
constexpr const char16_t* kFmtStamp17 = u"yyyymmddhhnnsszzz";
constexpr const char16_t* kFmtDb = u"yyyy-mm-dd hh\":\"nn\":\"ss.zzz";
constexpr const char16_t* kFmtDbDayFirst = u"dd\".\"mm\".\"yyyy hh\":\"nn\":\"ss.zzz";
constexpr const char16_t* kFmtDateDayFirst = u"dd\".\"mm\".\"yyyy";
constexpr const char16_t* kFmtTimeMs = u"hh\":\"nn\":\"ss.zzz";
constexpr const char16_t* kFmtFileStamp = u"yyyymmdd_hhnnss_zzz";

// Every writer here uses the global FormatSettings, except FormatDateTimeLocaleEx.
String Fmt(StringView f, TDateTime x) { return FormatDateTime(f, x, FormatSettings); }

// pending: ZTText.FormatSafe
String FormatSafeS(StringView aFormat, StringView aValue) {
  // Only the first "%s" or "%S" takes aValue, and "%%" becomes "%". Any other "%" sequence, and
  // any later "%s", is copied as it stands. For example, "[%s] %s" with "x" gives "[x] %s".
  String r;
  bool used = false;
  for (size_t i = 0; i < aFormat.size(); ++i) {
    if (aFormat[i] == u'%' && i + 1 < aFormat.size()) {
      if (aFormat[i + 1] == u'%') {
        r += u'%';
        ++i;
        continue;
      }
      if ((aFormat[i + 1] == u's' || aFormat[i + 1] == u'S') && !used) {
        r += aValue;
        used = true;
        ++i;
        continue;
      }
    }
    r += aFormat[i];
  }
  return r;
}

bool IsDigit(Char c) { return c >= u'0' && c <= u'9'; }

// A run of decimal digits at a 0-based index, -1 when it is anything else.
int Num(StringView s, size_t at, size_t len) {
  // A span that runs past the end, an empty span or a non-digit gives -1. Callers pass that
  // straight into the encode calls.
  if (at + len > s.size() || len == 0) return -1;
  int v = 0;
  for (size_t i = at; i < at + len; ++i) {
    if (!IsDigit(s[i])) return -1;
    v = v * 10 + (s[i] - u'0');
  }
  return v;
}

bool SplitXmlDate(StringView text, TDateTime& date, String& rest) {
  String t = Trim(text);
  // Needs "-" at positions 4 and 7 of the trimmed text. Everything after the tenth character goes
  // back in rest, for the zone parser or for the caller's emptiness check.
  if (t.size() < 10 || t[4] != u'-' || t[7] != u'-') return false;
  if (!TryEncodeDate(Num(t, 0, 4), Num(t, 5, 2), Num(t, 8, 2), date)) return false;
  rest = t.substr(10);
  return true;
}

bool SplitXmlTime(StringView text, TDateTime& time, String& rest) {
  String t = Trim(text);
  // Hours, minutes and seconds sit at fixed positions in "hh:mm:ss". The loop below then collects
  // the run of digits, '.' and ',' that follows.
  if (t.size() < 8 || t[2] != u':' || t[5] != u':') return false;
  int h = Num(t, 0, 2), n = Num(t, 3, 2), s = Num(t, 6, 2);
  size_t e = 8;
  while (e < t.size() && (IsDigit(t[e]) || t[e] == u'.' || t[e] == u',')) ++e;
  String frac = t.substr(8, e - 8);
  int ms = 0;
  if (!frac.empty()) {
    // The fraction mark may be '.' or ',', but only as the first character. For example, ".5" is
    // accepted, while "5" straight after the seconds, or a bare ".", is refused.
    if (frac[0] != u'.' && frac[0] != u',') return false;
    size_t digits = frac.size() - 1;
    if (digits == 0) return false;
    for (size_t i = 1; i < frac.size(); ++i)
      if (!IsDigit(frac[i])) return false;
    if (digits <= 3) {
      // Short fractions are scaled up to milliseconds: ".5" reads 5, then becomes 50, then 500.
      ms = Num(frac, 1, digits);
      for (size_t i = digits; i < 3; ++i) ms *= 10;
    } else {
      // The first three digits, half away from zero by the fourth.
      ms = Num(frac, 1, 3) + (frac[4] >= u'5' ? 1 : 0);
    }
  }
  if (!TryEncodeTime(h, n, s, 0, time)) return false;
  // An hour of 24 is refused when a fraction is present, so the most that can pass is 24:00:00
  // exactly.
  if (h == 24 && ms > 0) return false;
  // The milliseconds are added after encoding, because the encode call was given 0. For example,
  // 500 ms adds 500 / 86400000 of a day.
  time += ms / kMsPerDay;
  rest = t.substr(e);
  return true;
}

// Kind 0: no zone, 1: "Z", 2: an offset in minutes.
bool ParseZoneDesignator(StringView rest, int& kind, int& minutes) {
  minutes = 0;
  if (rest.empty()) {
    kind = 0;
    return true;
  }
  // Only the first character is checked for "Z".
  if (rest[0] == u'Z') {
    kind = 1;
    return true;
  }
  // Offsets must be exactly "+hh:mm" or "-hh:mm", six characters, with hours 0-23 and minutes
  // 0-59.
  if (rest.size() != 6 || (rest[0] != u'+' && rest[0] != u'-') || rest[3] != u':') return false;
  int hh = Num(rest, 1, 2), mm = Num(rest, 4, 2);
  if (hh < 0 || hh > 23 || mm < 0 || mm > 59) return false;
  kind = 2;
  // "-05:30" gives -330.
  minutes = (rest[0] == u'-' ? -1 : 1) * (hh * 60 + mm);
  return true;
}

// A text without zone is local time, "Z" is UTC, and an offset is turned
// into UTC by that offset (so a time written in another zone is not taken
// as local clock time).
TDateTime ApplyZone(bool aToUtc, int kind, int minutes, TDateTime x) {
  switch (kind) {
    case 0: return aToUtc ? LocalToUtcTime(x) : x;
    case 1: return aToUtc ? x : UtcToLocalTime(x);
    default: {
      // Subtracting the offset gives UTC: 10:00 at "+02:00" (120 minutes) becomes 10:00 - 120/1440
      // of a day, which is 08:00.
      TDateTime u = x - minutes / 1440.0;
      return aToUtc ? u : UtcToLocalTime(u);
    }
  }
}

size_t CountOf(StringView s, Char c) {
  size_t n = 0;
  for (Char x : s)
    if (x == c) ++n;
  return n;
}

bool HasLetter(StringView s, Char lower) {
  for (Char c : s)
    if (c == lower || c == lower - 32) return true;
  return false;
}

// 'd' for a part of date letters only, 't' for time letters only, 0 else.
char PartKind(StringView f) {
  bool date = false, time = false;
  for (Char c : f) {
    // "dd.mm.yyyy" gives 'd' and "hh:nn" gives 't'. "hh:nn am/pm" gives 0, because 'a' is a letter
    // outside both sets, and 0 makes TryFormatEntry skip the part.
    Char l = (c >= u'A' && c <= u'Z') ? static_cast<Char>(c + 32) : c;
    if (l == u'd' || l == u'm' || l == u'y') date = true;
    else if (l == u'h' || l == u'n' || l == u's' || l == u'z') time = true;
    else if (l >= u'a' && l <= u'z') return 0;
  }
  if (date && !time) return 'd';
  if (time && !date) return 't';
  return 0;
}

Char MsSeparatorOf(StringView f) {
  for (size_t i = 0; i + 1 < f.size(); ++i)
    if ((f[i] == u'.' || f[i] == u',') && (f[i + 1] == u'z' || f[i + 1] == u'Z')) return f[i];
  return 0;
}

// One entry of a format list: true when its date or its time part parsed.
bool TryFormatEntry(StringView aText, StringView aEntry, TDateTime& x, Char aPartSeparator, bool aGeneric) {
  // An entry has the form "format#dateSep#timeSep", and only the first character of each separator
  // field is used. For example, "dd/mm/yyyy#/" sets the date separator to '/'.
  std::vector<String> fields = SplitAt(aEntry, u'#');
  const String& format = fields[0];
  TFormatSettings fs = TFormatSettings::Create(1029);
  fs.DecimalSeparator = u'.';
  fs.ThousandSeparator = 0;
  if (fields.size() > 1 && !fields[1].empty()) fs.DateSeparator = fields[1][0];
  if (fields.size() > 2 && !fields[2].empty()) fs.TimeSeparator = fields[2][0];
  const Char msSep = MsSeparatorOf(format);

  std::vector<String> fParts = SplitAt(format, aPartSeparator);
  std::vector<String> tParts = SplitAt(aText, aPartSeparator);
  // Part and separator counts must match exactly. With a space as part separator, "dd.mm.yyyy
  // hh:nn" has two parts, so a text holding only a date (one part) is rejected before any parsing.
  if (fParts.size() != tParts.size() || CountOf(aText, fs.DateSeparator) != CountOf(format, fs.DateSeparator) ||
      CountOf(aText, fs.TimeSeparator) != CountOf(format, fs.TimeSeparator) ||
      (msSep && CountOf(aText, msSep) != CountOf(format, msSep)))
    return false;
  if (msSep) fs.DecimalSeparator = msSep;

  String dateText, timeText;
  bool haveDate = false, haveTime = false;
  for (size_t i = 0; i < fParts.size(); ++i) {
    char kind = PartKind(fParts[i]);
    // Only the first date part and the first time part are used. Further parts must be present to
    // pass the count check, but they are ignored.
    if (kind == 'd' && !haveDate) {
      haveDate = true;
      fs.ShortDateFormat = fParts[i];
      dateText = tParts[i];
    } else if (kind == 't' && !haveTime) {
      haveTime = true;
      fs.ShortTimeFormat = fParts[i];
      timeText = tParts[i];
      const bool hasH = HasLetter(fParts[i], u'h'), hasN = HasLetter(fParts[i], u'n');
      const String sep(1, fs.TimeSeparator);
      // Missing leading fields are filled with zeros so the time parser sees h:n:s. Format "nn:ss"
      // with text "05:30" becomes "0:05:30", "ss" becomes "0:0:ss", and "hh" with "7" becomes
      // "7:0".
      if (!hasH && hasN) timeText = u"0" + sep + timeText;
      else if (!hasH) timeText = u"0" + sep + u"0" + sep + timeText;
      else if (!hasN) timeText += sep + u"0";
    }
  }
  TDateTime d, t;
  const bool dateOk = haveDate && TryStrToDate(dateText, d, fs);
  const bool timeOk = haveTime && TryStrToTime(timeText, t, fs);
  // A parsed date keeps the time already in x, and a parsed time keeps the date. This lets callers
  // supply the missing half through the default.
  if (dateOk) x = d + TimeOf(x);
  if (timeOk) x = DateOf(x) + t;
  if (dateOk || timeOk) return true;
  // The generic parse runs only when neither part parsed, and it uses this entry's separators.
  if (aGeneric) {
    TDateTime v;
    if (TryStrToDateTime(aText, v, fs)) {
      x = v;
      return true;
    }
  }
  return false;
}

// Monday 1 ... Sunday 7.
int IsoWeekday(TDateTime x) { return (DayOfWeek(x) + 5) % 7 + 1; }

// Empty: unchanged; otherwise cut to the date and given the current time
// ("ACT") or the time read from the text.
TDateTime ApplyTimeRule(TDateTime v, StringView t) {
  // An empty rule leaves the value untouched. A time that cannot be read leaves the date at
  // midnight.
  if (t.empty()) return v;
  v = DateOf(v);
  if (SameText(t, u"ACT")) return v + TimeOf(Now());
  TDateTime tv = 0;
  // Each format in the list is tried in turn, so both "hh:nn" and "hh:nn:ss" texts are accepted.
  if (TryTextByFormatList(t, tv, u"hh:nn;hh:nn:ss", 0, u' ', false)) v += TimeOf(tv);
  return v;
}

TDateTime MinusWeeks(TDateTime v, StringView p4) {
  int w = StrToIntDef(p4, 0);
  // A week count that is zero, negative or not a number leaves the value unchanged.
  return w > 0 ? v - 7.0 * w : v;
}

}  // namespace

TDateTime SpecialDateTime(int aKind) {
  // Kinds 3 and 7-11 depend on the clock at the call. For example, kind 9 is midnight today, kind
  // 10 is the last millisecond of today and kind 11 is midnight tomorrow. Any kind not listed, 0
  // and 1 included, gives 0.
  switch (aKind) {
    case 2: return EncodeDate(2001, 1, 1);
    case 3: return Now();
    case 4: return EncodeDateTime(2999, 12, 31, 23, 59, 59, 999);
    case 5: return -2147483648.0;
    case 6: return 2147483647.0;
    case 7: return Now() - 1;
    case 8: return -1;
    case 9: return DateOf(Now());
    case 10: return DateOf(Now()) + EncodeTime(23, 59, 59, 999);
    case 11: return DateOf(Now()) + 1;
    default: return 0;
  }
}

int GetUtcOffsetMinutes(TDateTime x) {
  if (!Convertible(x)) return 0;
  // Local minus UTC, rounded to whole minutes, so a zone one hour ahead gives 60. Outside the
  // convertible range it is 0.
  return static_cast<int>(std::llround((x - LocalToUTC(x)) * 1440.0));
}

// The offset is the one in force at x itself, treating x as local time.
TDateTime LocalToUtcTimeEx(bool /*aForceDaylight*/, TDateTime x) { return x - GetUtcOffsetMinutes(x) / 1440.0; }
TDateTime LocalToUtcTime(TDateTime x) { return LocalToUtcTimeEx(false, x); }

TDateTime UtcToLocalTime(TDateTime x) { return Convertible(x) ? UTCToLocal(x) : x; }

// Returns UTC minus local in days, the opposite sign to GetUtcOffsetMinutes, for the current
// moment.
TDateTime GetUtcOffsetNow() { return -GetUtcOffsetMinutes(Now()) / 1440.0; }

TDateTime RoundToMinute(TDateTime x) { return std::nearbyint(x * 1440.0) / 1440.0; }

// The fraction's magnitude is rounded apart from the day count, so negative values keep their
// sign. For example, -1.2500000001 gives days -1 and 0.25 days of milliseconds, which is -1.25.
TDateTime NormalizeToMilliseconds(TDateTime x) {
  if (!std::isfinite(x)) return x;
  const double days = std::trunc(x);
  const double ms = std::nearbyint(std::fabs(x - days) * kMsPerDay);
  return x < 0 ? days - ms / kMsPerDay : days + ms / kMsPerDay;
}

String DateTimeToXmlText(TDateTimeDateType aSource, int aPart, int aZone, bool aEmptyIfZero, TDateTime x) {
  // A time-only output is joined to today's date so that zone conversion uses today's offset. Only
  // the time is printed.
  TDateTime c = aPart == xpTime ? DateOf(Now()) + TimeOf(x) : x;
  if (aEmptyIfZero && c == 0) return String();
  TDateTime L, U;
  if (aSource == dtdtUtc) {
    U = c;
    L = UtcToLocalTime(c);
  } else {
    L = c;
    U = LocalToUtcTime(c);
  }
  const char16_t* f = aPart == xpDateTimeMs ? kFmtXmlDateTimeMs
                      : aPart == xpTime     ? kFmtXmlTime
                      : aPart == xpDate     ? kFmtXmlDate
                                            : kFmtXmlDateTime;
  switch (aZone) {
    case xzUtc: return Fmt(f, U) + u"Z";
    case xzLocal: {
      // The default offset is L - U rounded to the minute. With zt12c, zt12 takes the offset now
      // and not the one at L; without zt12, the offset at L is used. For example, a d of 0.0625
      // days (90 minutes) prints as "+01:30".
      TDateTime d = !compat_zt12c ? RoundToMinute(L - U)
                    : compat_zt12  ? -GetUtcOffsetNow()
                                   : GetUtcOffsetMinutes(L) / 1440.0;
      return Fmt(f, L) + (d < 0 ? u"-" : u"+") + Fmt(kFmtOffset, std::fabs(d));
    }
    // The raw zone form prints x as given, with no suffix and no conversion.
    default: return Fmt(f, x);
  }
}

String DateTimeToXmlUtc(bool aEmptyIfZero, TDateTime x) {
  return DateTimeToXmlText(dtdtLocal, xpDateTime, xzUtc, aEmptyIfZero, x);
}

String DateTimeToXmlLocal(bool aEmptyIfZero, TDateTime x) {
  return DateTimeToXmlText(dtdtLocal, xpDateTime, xzLocal, aEmptyIfZero, x);
}

String DateTimeToStrFmt(TDateTimeFmt aFmt, bool aEmptyIfUnset, TDateTimeDateType aSource, TDateTime x) {
  // "Unset" here means zero or negative.
  if (aEmptyIfUnset && x <= 0) return String();
  switch (aFmt) {
    case dtfXmlLocDelta: return DateTimeToXmlLocal(false, x);
    case dtfXmlUtc: return DateTimeToXmlText(aSource, xpDateTime, xzUtc, false, x);
    case dtfXmlRaw: return DateTimeToXmlText(aSource, xpDateTime, xzRaw, false, x);
    case dtfXmlDateLocDelta: return DateTimeToXmlText(aSource, xpDate, xzLocal, false, x);
    case dtfXmlDateUtc: return DateTimeToXmlText(aSource, xpDate, xzUtc, false, x);
    case dtfXmlDateRaw: return DateTimeToXmlText(aSource, xpDate, xzRaw, false, x);
    case dtfXmlTimeLocDelta: return DateTimeToXmlText(aSource, xpTime, xzLocal, false, x);
    case dtfXmlTimeUtc: return DateTimeToXmlText(aSource, xpTime, xzUtc, false, x);
    case dtfXmlTimeRaw: return DateTimeToXmlText(aSource, xpTime, xzRaw, false, x);
    case dtfDT2DBEx: return DateTimeToStamp17(false, x);
    case dtfFirebird: return DateTimeToDbText(false, x);
    case dtfSystemLong: return Fmt(FormatSettings.LongDateFormat + u" " + FormatSettings.LongTimeFormat, x);
    case dtfSystemShort: return Fmt(FormatSettings.ShortDateFormat + u" " + FormatSettings.ShortTimeFormat, x);
  }
  // A format value with no case above gives empty text.
  return String();
}

String DateTimeToStrByFmt(TDateTimeFmt aFmt, TDateTime x) { return DateTimeToStrFmt(aFmt, false, dtdtLocal, x); }

String DateTimeToStamp17(bool aEmptyIfUnset, TDateTime x) {
  if (aEmptyIfUnset && x <= 0) return String();
  return Fmt(kFmtStamp17, x);
}

String NowToStamp17() { return DateTimeToStamp17(false, Now()); }

String DateTimeToDbText(bool aEmptyIfZero, TDateTime x) {
  if (aEmptyIfZero && x == 0) return String();
  // zt73 switches database text to day-first order with dots.
  return Fmt(compat_zt73 ? kFmtDbDayFirst : kFmtDb, x);
}

String DateToDbText(bool aEmptyIfZero, TDateTime x) {
  if (aEmptyIfZero && x == 0) return String();
  return Fmt(compat_zt73 ? kFmtDateDayFirst : kFmtXmlDate, x);
}

String DateToIsoText(bool aEmptyIfZero, TDateTime x) {
  if (aEmptyIfZero && x == 0) return String();
  return Fmt(kFmtXmlDate, x);
}

String TimeToTextMs(bool aEmptyIfUnset, TDateTime x) {
  if (aEmptyIfUnset && x <= 0) return String();
  return Fmt(kFmtTimeMs, x);
}

String StampForFileName(bool aEmptyIfZero, TDateTime x) {
  if (aEmptyIfZero && x == 0) return String();
  return Fmt(kFmtFileStamp, x);
}

String NowStampForFileName() { return StampForFileName(false, Now()); }

String DateTimeToSystemText(bool aDate, bool aTime, bool aLongDate, bool aEmptyIfUnset, bool aLongTime, TDateTime x) {
  if (aEmptyIfUnset && x <= 0) return String();
  String f;
  if (aDate) f = aLongDate ? FormatSettings.LongDateFormat : FormatSettings.ShortDateFormat;
  if (aTime) {
    if (!f.empty()) f += u' ';
    f += aLongTime ? FormatSettings.LongTimeFormat : FormatSettings.ShortTimeFormat;
  }
  // Neither part asked for: nothing, not the formatter's "c" form of an empty format.
  if (f.empty()) return String();
  return Fmt(f, x);
}

String NowToSystemText() { return DateTimeToSystemText(true, true, true, false, true, Now()); }

String FormatDateTimeLocaleEx(bool aLongDate, bool aLongTime, StringView aFormat, StringView aWrapFormat,
                              TDateTime x) {
  String f(aFormat);
  if (f.empty())
    f = (aLongDate ? FormatSettings.LongDateFormat : FormatSettings.ShortDateFormat) + u" " +
        (aLongTime ? FormatSettings.LongTimeFormat : FormatSettings.ShortTimeFormat);
  // The locale settings are used here, not the global FormatSettings.
  String text = FormatDateTime(f, x, FormatSettingsLocale);
  return FormatSafeS(aWrapFormat.empty() ? StringView(u"%s") : aWrapFormat, text);
}

String FormatStamp17(StringView aText, bool aLongDate, bool aLongTime, int aDefaultKind, StringView aFallback,
                     StringView aWrapFormat, StringView aFormat) {
  bool ok;
  // The flags demand at least the seconds (14 characters) and a non-empty text. A failed parse
  // still returns aDefaultKind's value.
  TDateTime v = ParseStamp17(aText, ok, aDefaultKind, false, true, true);
  // With no fallback text, a failed parse prints the default value and not an error.
  if (ok || aFallback.empty()) return FormatDateTimeLocaleEx(aLongDate, aLongTime, aFormat, aWrapFormat, v);
  return FormatSafeS(aWrapFormat.empty() ? StringView(u"%s") : aWrapFormat, aFallback);
}

// Reads fixed 1-based positions of a "yyyymmdd..." stamp and gives "dd.mm.yyyy". Nothing is
// checked, so a short stamp gives short or empty fields.
String Stamp17DatePart(StringView aStamp) {
  return Copy(aStamp, 7, 2) + u"." + Copy(aStamp, 5, 2) + u"." + Copy(aStamp, 1, 4);
}

String Stamp17TimePart(StringView aStamp) {
  return Copy(aStamp, 9, 2) + u":" + Copy(aStamp, 11, 2) + u":" + Copy(aStamp, 13, 2);
}

String Stamp17ToDisplayText(StringView aStamp) { return Stamp17DatePart(aStamp) + u" " + Stamp17TimePart(aStamp); }

bool TryTextToDateTimeByMode(TDateTimeSetMode aMode, int aFlag, StringView aText, TDateTime& x) {
  // x starts at 0, so a mode with no case leaves 0 along with false.
  x = 0;
  switch (aMode) {
    case dtsmSystem: return TryStrToDateTime(aText, x, FormatSettings);
    case dtsmXml: return TryXmlDateTimeToDateTime(aText, x, aFlag != 0);
    // These two convert to UTC only for flag 1, while dtsmXml and dtsmJsonUni convert for any
    // non-zero flag.
    case dtsmXmlDate: return TryXmlDateToDateTime(aText, x, aFlag == 1);
    case dtsmXmlTime: return TryXmlTimeToTime(aText, x, aFlag == 1);
    case dtsmDBDT: {
      bool ok;
      x = ParseStamp17(aText, ok, 0, false, true, true);
      return ok;
    }
    case dtsmFBTimeStamp: return TryDMYTextToDateTime(aText, x);
    case dtsmDMY_Dot: return TryTextToDateTimeByIndex(aText, 0, u".", x, u":");
    case dtsmDMYHMS_Dot: return TryTextToDateTimeByIndex(aText, 1, u".", x, u":");
    // Accepts date-only, time-only or full ISO text.
    case dtsmJsonUni: return TryXmlAnyToDateTime(aText, true, true, aFlag != 0, x);
  }
  return false;
}

namespace {
// The older ISO readers ("zt12") follow the same rules and round their
// results to whole milliseconds, unless "zt12a" asks them not to.
TDateTime OlderReaderResult(TDateTime x) {
  return compat_zt12 && !compat_zt12a ? NormalizeToMilliseconds(x) : x;
}
}  // namespace

bool TryXmlDateTimeToDateTime(StringView aText, TDateTime& x, bool aToUtc) {
  x = 0;
  String t = Trim(aText);
  // The 'T' must sit right after a ten-character date.
  if (t.size() < 11 || t[10] != u'T') return false;
  TDateTime date, time;
  String rest;
  int kind, minutes;
  if (!SplitXmlDate(StringView(t).substr(0, 10), date, rest) || !rest.empty()) return false;
  if (!SplitXmlTime(StringView(t).substr(11), time, rest) || !ParseZoneDesignator(rest, kind, minutes)) return false;
  // For dates before day zero, the time is subtracted, so the fraction extends away from zero like
  // the date.
  x = OlderReaderResult(ApplyZone(aToUtc, kind, minutes, date >= 0 ? date + time : date - time));
  return true;
}

bool TryXmlDateToDateTime(StringView aText, TDateTime& x, bool aToUtc) {
  x = 0;
  TDateTime date;
  String rest;
  int kind, minutes;
  if (!SplitXmlDate(aText, date, rest) || !ParseZoneDesignator(rest, kind, minutes)) return false;
  x = OlderReaderResult(ApplyZone(aToUtc, kind, minutes, date));
  return true;
}

bool TryXmlTimeToTime(StringView aText, TDateTime& x, bool aToUtc) {
  x = 0;
  TDateTime time;
  String rest;
  int kind, minutes;
  if (!SplitXmlTime(aText, time, rest) || !ParseZoneDesignator(rest, kind, minutes)) return false;
  // The time is placed on today's date so the zone shift uses today's offset. TimeOf then drops
  // the date, which also wraps a shift past midnight.
  x = OlderReaderResult(TimeOf(ApplyZone(aToUtc, kind, minutes, DateOf(Now()) + time)));
  return true;
}

bool TryXmlAnyToDateTime(StringView aText, bool aAllowDate, bool aAllowTime, bool aToUtc, TDateTime& x) {
  // Exactly ten characters means a date, and a ':' third means a time. Only the full form passes
  // aToUtc on; the other two are read without conversion to UTC.
  if (aAllowDate && aText.size() == 10) return TryXmlDateToDateTime(aText, x, false);
  if (aAllowTime && aText.size() >= 3 && aText[2] == u':') return TryXmlTimeToTime(aText, x, false);
  return TryXmlDateTimeToDateTime(aText, x, aToUtc);
}

TDateTime XmlTextToDateTimeDef(StringView aText, TDateTime aDefault) {
  TDateTime v;
  // The text is read without UTC conversion, and any failure gives aDefault.
  return TryXmlDateTimeToDateTime(aText, v, false) ? v : aDefault;
}

TDateTime ParseStamp17(StringView aText, bool& aOk, int aDefaultKind, bool aRejectShort, bool aRequireTime,
                       bool aRejectEmpty) {
  aOk = false;
  TDateTime v0 = 0;
  try {
    v0 = SpecialDateTime(aDefaultKind);
    const size_t n = aText.size();
    String s(aText);
    // A stamp cut short takes the rest from the default value.
    if (n <= 16 && aDefaultKind != 0) s += DateTimeToStamp17(false, v0).substr(std::min<size_t>(n, 17));
    TDateTime date, time;
    // The fields sit at fixed offsets: yyyy at 0, mm at 4, dd at 6, hh at 8, nn at 10, ss at 12,
    // zzz at 14. A field that is missing or not numeric makes Num return -1.
    bool ok = TryEncodeDate(Num(s, 0, 4), Num(s, 4, 2), Num(s, 6, 2), date) &&
              TryEncodeTime(Num(s, 8, 2), Num(s, 10, 2), Num(s, 12, 2), Num(s, 14, 3), time);
    // These checks use the length before filling. Even a stamp that was completed successfully
    // fails here if the caller asked for more digits than were given.
    if ((aRejectEmpty && n == 0) || (aRequireTime && n < 14) || (aRejectShort && n <= 16)) ok = false;
    aOk = ok;
    // On failure the caller gets the default value, not 0.
    return ok ? date + time : v0;
  } catch (const Exception&) {
    aOk = false;
    return v0;
  }
}

bool TryStamp17ToDateTime(StringView aText, TDateTime& x) {
  bool ok;
  x = ParseStamp17(aText, ok, 0, false, true, true);
  return ok;
}

// Nothing is rejected for being empty or lacking seconds. Only aStrict refuses texts of 16
// characters or fewer, and in every case failure yields the default value.
TDateTime Stamp17ToDateTime(StringView aText, int aDefaultKind, bool aStrict) {
  bool ok;
  return ParseStamp17(aText, ok, aDefaultKind, aStrict, false, false);
}

bool TryDMYTextToDateTime(StringView aText, TDateTime& x) {
  x = 0;
  TFormatSettings fs = FormatSettings;
  fs.DateSeparator = u'.';
  fs.TimeSeparator = u':';
  fs.LongDateFormat = u"dd.mm.yyyy";
  fs.ShortDateFormat = u"dd.mm.yy";
  bool ok = false;
  // A space means date and time, a ':' alone means a time, and a '.' alone means a date. A text
  // with none of these fails.
  if (aText.find(u' ') != StringView::npos) ok = TryStrToDateTime(aText, x, fs);
  else if (aText.find(u':') != StringView::npos) ok = TryStrToTime(aText, x, fs);
  else if (aText.find(u'.') != StringView::npos) ok = TryStrToDate(aText, x, fs);
  if (!ok) x = 0;
  return ok;
}

bool TryTextToDateTimeByIndex(StringView aText, int aIndex, StringView aDateSep, TDateTime& x, StringView aTimeSep) {
  static const char16_t* const kFormats[2] = {u"d.m.y", u"d.m.y h:n:s"};
  x = 0;
  if (aIndex < 0 || aIndex > 1) return false;
  TFormatSettings fs = FormatSettings;
  if (!aDateSep.empty()) fs.DateSeparator = aDateSep[0];
  // With no time separator given, the date separator is used for both.
  StringView timeSep = aTimeSep.empty() ? aDateSep : aTimeSep;
  if (!timeSep.empty()) fs.TimeSeparator = timeSep[0];
  String f(kFormats[aIndex]);
  for (Char& c : f) {
    // The placeholders '.' and ':' take the chosen separators, so a date separator of "/" turns
    // "d.m.y" into "d/m/y".
    if (c == u'.') c = fs.DateSeparator;
    else if (c == u':') c = fs.TimeSeparator;
  }
  size_t at = f.find(u'@');
  String datePart = at == String::npos ? f : f.substr(0, at);
  String timePart = at == String::npos ? String() : f.substr(at + 1);
  if (!datePart.empty()) fs.ShortDateFormat = datePart;
  if (!timePart.empty()) fs.ShortTimeFormat = timePart;
  bool ok = aIndex == 0 ? TryStrToDate(aText, x, fs) : TryStrToDateTime(aText, x, fs);
  if (!ok) x = 0;
  return ok;
}

bool TryTextByFormatList(StringView aText, TDateTime& x, StringView aFormats, TDateTime aDefault,
                         Char aPartSeparator, bool aGeneric) {
  x = aDefault;
  // The first entry that parses wins, and empty entries such as those in ";;" are skipped. On
  // total failure x stays aDefault.
  for (const String& entry : SplitAt(aFormats, u';')) {
    if (entry.empty()) continue;
    // Each entry starts from aDefault, so a date-only entry keeps aDefault's time.
    TDateTime v = aDefault;
    if (TryFormatEntry(aText, entry, v, aPartSeparator, aGeneric)) {
      x = v;
      return true;
    }
  }
  return false;
}

bool TryTextToDateTimeFormats(StringView aText, TDateTime& x, StringView aFormats, TDateTime aDefault,
                              Char aPartSeparator) {
  // After the list fails, the system short date format is tried. If that fails too, x is reset to
  // aDefault.
  if (TryTextByFormatList(aText, x, aFormats, aDefault, aPartSeparator, true)) return true;
  TDateTime v;
  if (TryStrToDate(aText, v, FormatSettings)) {
    x = v;
    return true;
  }
  x = aDefault;
  return false;
}

TDateTime RelativeDateFromText(StringView aText, int aDefaultKind) {
  const TDateTime start = SpecialDateTime(aDefaultKind);
  double hours;
  // A plain number counts hours back from now, so "1.5" means 90 minutes ago.
  if (TryStrToFloatInv(aText, hours)) return Now() - hours / 24.0;
  std::vector<String> parts = SplitAt(aText, u';');
  // Padding to four fields makes missing ones empty and not out of range.
  parts.resize(std::max<size_t>(parts.size(), 4));
  for (String& p : parts) p = Trim(p);
  const String &word = parts[0], &p2 = parts[1], &p3 = parts[2], &p4 = parts[3];
  if (SameText(word, u"DT")) {
    TDateTime v = Now();
    // "DT;date;time" uses the given date (or now when it is empty). A date that cannot be read
    // gives the default.
    if (!p2.empty() && !TryTextByFormatList(p2, v, u"dd.mm.yyyy", 0, u' ', false)) return start;
    return ApplyTimeRule(v, p3);
  }
  if (SameText(word, u"DB")) {
    int32_t days;
    // "DB;n;time;weeks" goes n days back from today. A negative or non-numeric n gives the
    // default.
    if (!TryStrToInt(p2, days) || days < 0) return start;
    return MinusWeeks(ApplyTimeRule(DateOf(Now()) - days, p3), p4);
  }
  if (SameText(word, u"DVT")) {
    int32_t weekday;
    if (!TryStrToInt(p2, weekday) || weekday < 1 || weekday > 7) return start;
    const TDateTime today = DateOf(Now());
    // Finds the latest matching weekday, today included. On a Wednesday (3), weekday 1 gives (3 -
    // 1 + 7) % 7 = 2 days back, and weekday 3 gives 0.
    const TDateTime day = today - (IsoWeekday(today) - weekday + 7) % 7;
    return MinusWeeks(ApplyTimeRule(day, p3), p4);
  }
  // An unknown leading word gives aDefaultKind's value.
  return start;
}

TDateTime EncodeDuration(double days, double hours, double minutes, double seconds, double milliseconds) {
  // A plain sum of parts, so the values may be fractional or negative and may exceed their usual
  // ranges.
  return days + hours / 24.0 + minutes / 1440.0 + seconds / 86400.0 + milliseconds / kMsPerDay;
}

// Zero and all negative values count as not set.
bool IsDateTimeSet(TDateTime x) { return x > 0; }

// A null pointer gives the current time.
TDateTime DateTimeOrNow(const TDateTime* reference) { return reference ? *reference : Now(); }

}  // namespace zt
