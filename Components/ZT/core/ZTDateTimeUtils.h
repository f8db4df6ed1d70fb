// Dates and times as text: ISO 8601 forms with or without a zone, the
// 17-digit stamp, the database form, the locale's own forms and the small
// relative-date language of the settings; local time and UTC conversions.
// Values are day counts since 1899-12-30; a value <= 0 counts as not set
// where a routine offers an empty text for it.
#pragma once
#include <cstdint>

#include "ZTFormatSettings.h"
#include "ZTString.h"
#include "ZTTypes.h"

namespace zt {

// Parts of an ISO text and how its zone is written.
constexpr int xpDateTime = 0;
constexpr int xpDateTimeMs = 1;
constexpr int xpTime = 2;
constexpr int xpDate = 3;
constexpr int xzRaw = 0;    // the value as it is, no zone text
constexpr int xzLocal = 1;  // local time and its offset, "+01:00"
constexpr int xzUtc = 2;    // UTC and "Z"

// Special dates: 2 2001-01-01, 3 now, 4 2999-12-31 23:59:59.999,
// 5 -2147483648, 6 2147483647, 7 now minus one day, 8 -1, 9 today 00:00,
// 10 today 23:59:59.999, 11 tomorrow 00:00; anything else 0.
TDateTime SpecialDateTime(int aKind);

// Time zone.
int GetUtcOffsetMinutes(TDateTime x);  // local - UTC at local time x
TDateTime LocalToUtcTimeEx(bool aForceDaylight, TDateTime x);
TDateTime LocalToUtcTime(TDateTime x);
TDateTime UtcToLocalTime(TDateTime x);
TDateTime GetUtcOffsetNow();  // UTC - local now as a day fraction
TDateTime RoundToMinute(TDateTime x);
TDateTime NormalizeToMilliseconds(TDateTime x);

// Writing.
String DateTimeToXmlText(TDateTimeDateType aSource, int aPart, int aZone, bool aEmptyIfZero, TDateTime x);
String DateTimeToXmlUtc(bool aEmptyIfZero, TDateTime x);
String DateTimeToXmlLocal(bool aEmptyIfZero, TDateTime x);
String DateTimeToStrFmt(TDateTimeFmt aFmt, bool aEmptyIfUnset, TDateTimeDateType aSource, TDateTime x);
String DateTimeToStrByFmt(TDateTimeFmt aFmt, TDateTime x);
String DateTimeToStamp17(bool aEmptyIfUnset, TDateTime x);  // yyyymmddhhnnsszzz
String NowToStamp17();
String DateTimeToDbText(bool aEmptyIfZero, TDateTime x);    // yyyy-mm-dd hh:nn:ss.zzz
String DateToDbText(bool aEmptyIfZero, TDateTime x);        // yyyy-mm-dd
String DateToIsoText(bool aEmptyIfZero, TDateTime x);       // yyyy-mm-dd
String TimeToTextMs(bool aEmptyIfUnset, TDateTime x);       // hh:nn:ss.zzz
String StampForFileName(bool aEmptyIfZero, TDateTime x);    // yyyymmdd_hhnnss_zzz
String NowStampForFileName();
String DateTimeToSystemText(bool aDate, bool aTime, bool aLongDate, bool aEmptyIfUnset, bool aLongTime, TDateTime x);
String NowToSystemText();
String FormatDateTimeLocaleEx(bool aLongDate, bool aLongTime, StringView aFormat, StringView aWrapFormat,
                              TDateTime x);
String FormatStamp17(StringView aText, bool aLongDate, bool aLongTime, int aDefaultKind, StringView aFallback,
                     StringView aWrapFormat, StringView aFormat);
String Stamp17ToDisplayText(StringView aStamp);  // dd.mm.yyyy hh:nn:ss, not validated
String Stamp17DatePart(StringView aStamp);       // dd.mm.yyyy
String Stamp17TimePart(StringView aStamp);       // hh:nn:ss

// Reading. Every Try routine leaves its default (0 unless given) on failure.
bool TryTextToDateTimeByMode(TDateTimeSetMode aMode, int aFlag, StringView aText, TDateTime& x);
// A zone-less text is local time; "Z" is UTC; an offset is converted to
// UTC by it. The result is UTC with aToUtc, local time otherwise.
bool TryXmlDateTimeToDateTime(StringView aText, TDateTime& x, bool aToUtc);
bool TryXmlDateToDateTime(StringView aText, TDateTime& x, bool aToUtc);
bool TryXmlTimeToTime(StringView aText, TDateTime& x, bool aToUtc);
bool TryXmlAnyToDateTime(StringView aText, bool aAllowDate, bool aAllowTime, bool aToUtc, TDateTime& x);
TDateTime XmlTextToDateTimeDef(StringView aText, TDateTime aDefault);
TDateTime ParseStamp17(StringView aText, bool& aOk, int aDefaultKind, bool aRejectShort, bool aRequireTime,
                       bool aRejectEmpty);
bool TryStamp17ToDateTime(StringView aText, TDateTime& x);
TDateTime Stamp17ToDateTime(StringView aText, int aDefaultKind, bool aStrict);
bool TryDMYTextToDateTime(StringView aText, TDateTime& x);
// Index 0 "d.m.y" (a date), 1 "d.m.y h:n:s" (a date and time).
bool TryTextToDateTimeByIndex(StringView aText, int aIndex, StringView aDateSep, TDateTime& x,
                              StringView aTimeSep = {});
// Formats separated by ";", each optionally followed by "#" and a date
// separator and "#" and a time separator; the text's parts are separated
// by aPartSeparator.
bool TryTextByFormatList(StringView aText, TDateTime& x, StringView aFormats, TDateTime aDefault,
                         Char aPartSeparator, bool aGeneric);
bool TryTextToDateTimeFormats(StringView aText, TDateTime& x, StringView aFormats, TDateTime aDefault,
                              Char aPartSeparator = u' ');
// "DT;date;time", "DB;days;time;weeks", "DVT;weekday;time;weeks" or hours
// back from now; the default kind's value when the text says nothing usable.
TDateTime RelativeDateFromText(StringView aText, int aDefaultKind);

TDateTime EncodeDuration(double days, double hours, double minutes, double seconds, double milliseconds);
bool IsDateTimeSet(TDateTime x);
TDateTime DateTimeOrNow(const TDateTime* reference);

}  // namespace zt
