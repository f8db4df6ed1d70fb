// The platform's format settings record and the conversions that read it:
// date-time format strings, date and time parsing, float text. The programs
// carry one locale, Czech (1029), built in; the process-wide record starts
// from it and is changed only during start-up.
#pragma once
#include <array>
#include <cstdint>

#include "ZTString.h"

namespace zt {

struct TFormatSettings {
  Char DecimalSeparator = u',';
  Char ThousandSeparator = 0xA0;  // 0 means none
  Char DateSeparator = u'.';
  Char TimeSeparator = u':';
  String ShortDateFormat;
  String LongDateFormat;
  String ShortTimeFormat;
  String LongTimeFormat;
  String TimeAMString;
  String TimePMString;
  std::array<String, 12> ShortMonthNames;
  std::array<String, 12> LongMonthNames;
  std::array<String, 7> ShortDayNames;  // Sunday first
  std::array<String, 7> LongDayNames;
  int TwoDigitYearCenturyWindow = 50;
  Char ListSeparator = u',';
  String CurrencyString = u"\u00A4";
  uint8_t CurrencyFormat = 0;     // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 0;      // 0..15, the platform's negative currency patterns
  uint8_t CurrencyDecimals = 2;

  // The settings of a locale; every locale gives the built-in Czech ones.
  static TFormatSettings Create(uint32_t lcid = 1029);
  // The invariant record: "." and "," separators, English names.
  static TFormatSettings Invariant();
};

// The process-wide settings.
extern TFormatSettings FormatSettings;

// Format strings: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes after
// h), yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm a/p ampm, "/" and ":"
// as the separators, text in single or double quotes literal; letters in
// any case. An empty format writes the "c" form.
String FormatDateTime(StringView format, TDateTime dt, const TFormatSettings& fs);
String FormatDateTime(StringView format, TDateTime dt);

// Numbers separated by the date separator in the order of the short date
// format (two numbers: the current year); hours and minutes, optional
// seconds and milliseconds after the decimal separator, optional AM/PM
// text; date and time separated by blanks. Blanks around are ignored.
bool TryStrToDate(StringView s, TDateTime& v, const TFormatSettings& fs);
bool TryStrToTime(StringView s, TDateTime& v, const TFormatSettings& fs);
bool TryStrToDateTime(StringView s, TDateTime& v, const TFormatSettings& fs);

// General format with 15 significant digits, trailing zeros removed;
// scientific ("1E20", "1.5E-10") outside the fixed range.
String FloatToStr(double v, const TFormatSettings& fs);
// Optional blanks and sign, digits with the decimal separator, optional
// exponent; nothing else.
bool TryStrToFloat(StringView s, double& v, const TFormatSettings& fs);

}  // namespace zt
