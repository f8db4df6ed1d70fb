/*
 * Holds the format-settings records and the date, time and number text routines that read them.
 * Create and Invariant fill a TFormatSettings, and the process-wide FormatSettings starts from
 * Create with its number separators changed; every overload without a settings argument reads that
 * record. FormatDateTime walks a pattern one letter run at a time through AppendFormatted, which
 * recurses for the named formats. The Try parsers share one cursor p that ScanDate, ScanTime,
 * ScanNumber and the other scanners advance by reference, and each parser succeeds only when the
 * text is used up apart from blanks.
 */
#include "ZTFormatSettings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "ZTRunTime.h"

namespace zt {

// The locale id is ignored, so every call returns this same record.
TFormatSettings TFormatSettings::Create(uint32_t /*lcid*/) {
  TFormatSettings fs;
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = 0xA0;
  fs.DateSeparator = u'.';
  fs.TimeSeparator = u':';
  fs.ShortDateFormat = u"dd.mm.yyyy";
  fs.LongDateFormat = u"dddd d. mmmm yyyy";
  fs.ShortTimeFormat = u"h:mm";
  fs.LongTimeFormat = u"h:mm:ss";
  fs.TimeAMString = u"dop.";
  fs.TimePMString = u"odp.";
  fs.ShortMonthNames = {u"led", u"úno", u"bře", u"dub", u"kvě", u"čvn",
                        u"čvc", u"srp", u"zář", u"říj", u"lis", u"pro"};
  fs.LongMonthNames = {u"leden", u"únor", u"březen", u"duben", u"květen", u"červen",
                       u"červenec", u"srpen", u"září", u"říjen", u"listopad", u"prosinec"};
  fs.ShortDayNames = {u"ne", u"po", u"út", u"st", u"čt", u"pá", u"so"};
  fs.LongDayNames = {u"neděle", u"pondělí", u"úterý", u"středa", u"čtvrtek", u"pátek", u"sobota"};
  // ScanDate reads this to place two-digit years, which then fall within a century starting 50
  // years before the current year.
  fs.TwoDigitYearCenturyWindow = 50;
  return fs;
}

// Its ShortDateFormat starts with 'M', so OrderOf reads dates parsed under this record month
// first.
TFormatSettings TFormatSettings::Invariant() {
  TFormatSettings fs;
  fs.DecimalSeparator = u'.';
  fs.ThousandSeparator = u',';
  fs.DateSeparator = u'/';
  fs.TimeSeparator = u':';
  fs.ShortDateFormat = u"MM/dd/yyyy";
  fs.LongDateFormat = u"dddd, dd MMMMM yyyy";
  fs.ShortTimeFormat = u"hh:nn";
  fs.LongTimeFormat = u"hh:nn:ss";
  fs.TimeAMString = u"AM";
  fs.TimePMString = u"PM";
  fs.ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                        u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  fs.LongMonthNames = {u"January", u"February", u"March", u"April", u"May", u"June",
                       u"July", u"August", u"September", u"October", u"November", u"December"};
  fs.ShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  fs.LongDayNames = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
  return fs;
}

namespace {
// Files, protocols and logs write "." and no thousands separator; the
// framework's start-up forces that, and the record starts that way so that
// code running without that start-up writes the same numbers.
TFormatSettings ProcessSettings() {
  TFormatSettings fs = TFormatSettings::Create(1029);
  fs.DecimalSeparator = u'.';
  // A zero ThousandSeparator makes GroupThousands return the digits unchanged, so %n, %m and ','
  // pictures print no grouping with this record.
  fs.ThousandSeparator = 0;
  return fs;
}
}  // namespace

// Built before every unit start-up that adjusts it.
TFormatSettings FormatSettings __attribute__((init_priority(200))) = ProcessSettings();

namespace {

// Handles ASCII letters only; other characters pass through unchanged.
Char Up(Char c) { return (c >= u'a' && c <= u'z') ? static_cast<Char>(c - 32) : c; }

// Zero-fills to `digits` without counting the sign, and never truncates: (5, 2) gives "05" and
// (2024, 2) gives "2024".
void AppendNum(String& out, int64_t v, int digits) {
  String t = IntToStr(v < 0 ? -v : v);
  if (v < 0) out += u'-';
  for (int i = static_cast<int>(t.size()); i < digits; ++i) out += u'0';
  out += t;
}

// Returns the length of the run of one letter, in either case, starting at i: "yyyy" gives 4.
size_t RunOf(StringView f, size_t i) {
  Char u = Up(f[i]);
  size_t j = i;
  while (j < f.size() && Up(f[j]) == u) ++j;
  return j - i;
}

bool StartsNoCase(StringView f, size_t i, StringView what) {
  if (f.size() - i < what.size()) return false;
  for (size_t k = 0; k < what.size(); ++k)
    if (Up(f[i + k]) != Up(what[k])) return false;
  return true;
}

// Whether an AM/PM marker follows: hours are then counted 1 to 12.
bool Uses12Hour(StringView f, size_t from) {
  Char quote = 0;
  // Looks only after the hour letters and skips quoted text, so "hh:nn am/pm" is 12-hour but a
  // marker before the hour does not count. In 12-hour mode hour 0 prints as 12 and hour 13 as 1.
  for (size_t i = from; i < f.size(); ++i) {
    if (quote) {
      if (f[i] == quote) quote = 0;
      continue;
    }
    if (f[i] == u'\'' || f[i] == u'"') quote = f[i];
    else if (StartsNoCase(f, i, u"am/pm") || StartsNoCase(f, i, u"a/p") || StartsNoCase(f, i, u"ampm"))
      return true;
  }
  return false;
}

void AppendFormatted(String& out, StringView f, TDateTime dt, const TFormatSettings& fs, int depth) {
  if (depth > 2) return;  // formats that name each other cannot recurse for ever
  // Values no calendar can hold are written as day 0 rather than overflow.
  if (!std::isfinite(dt) || std::fabs(dt) > 1e11) dt = 0;
  int y, m, d, h, n, s, ms;
  DecodeDateTime(dt, y, m, d, h, n, s, ms);
  // `last` is the previous format letter. Separators and literal text do not change it, so the
  // "mm" in "h:mm" still follows the hour and prints minutes.
  Char last = 0;
  size_t i = 0;
  while (i < f.size()) {
    Char c = f[i];
    Char u = Up(c);
    size_t cnt = 1;
    switch (u) {
      case u'Y':
        cnt = RunOf(f, i);
        // One or two y's print the year modulo 100, zero-filled to two digits; three or more print
        // at least four digits.
        if (cnt <= 2) AppendNum(out, y % 100, 2);
        else AppendNum(out, y, 4);
        last = u;
        break;
      case u'M':
        cnt = RunOf(f, i);
        if (last == u'H' && cnt <= 2) {
          AppendNum(out, n, static_cast<int>(cnt));
        } else if (cnt <= 2) {
          AppendNum(out, m, static_cast<int>(cnt));
        } else if (cnt == 3) {
          out += fs.ShortMonthNames[m - 1];
        } else {
          out += fs.LongMonthNames[m - 1];
        }
        last = u;
        break;
      case u'D':
        cnt = RunOf(f, i);
        // d and dd print the day number, and ddd and dddd print the day names indexed by DayOfWeek
        // less one. ddddd expands the short date format and longer runs the long date format, one
        // level deeper.
        if (cnt <= 2) AppendNum(out, d, static_cast<int>(cnt));
        else if (cnt == 3) out += fs.ShortDayNames[DayOfWeek(dt) - 1];
        else if (cnt == 4) out += fs.LongDayNames[DayOfWeek(dt) - 1];
        else if (cnt == 5) AppendFormatted(out, fs.ShortDateFormat, dt, fs, depth + 1);
        else AppendFormatted(out, fs.LongDateFormat, dt, fs, depth + 1);
        last = u;
        break;
      case u'H': {
        cnt = RunOf(f, i);
        int hh = h;
        if (Uses12Hour(f, i + cnt)) {
          hh = h % 12;
          if (hh == 0) hh = 12;
        }
        // h prints unpadded; hh and longer runs print two digits.
        AppendNum(out, hh, cnt >= 2 ? 2 : 1);
        last = u;
        break;
      }
      case u'N':
        cnt = RunOf(f, i);
        AppendNum(out, n, cnt >= 2 ? 2 : 1);
        last = u;
        break;
      case u'S':
        cnt = RunOf(f, i);
        AppendNum(out, s, cnt >= 2 ? 2 : 1);
        last = u;
        break;
      case u'Z':
        cnt = RunOf(f, i);
        // z and zz print milliseconds unpadded; zzz and longer runs zero-fill to three digits.
        AppendNum(out, ms, cnt >= 3 ? 3 : 1);
        last = u;
        break;
      case u'T':
        cnt = RunOf(f, i);
        // t expands the short time format; tt and longer runs expand the long time format.
        AppendFormatted(out, cnt == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, fs, depth + 1);
        last = u;
        break;
      case u'C':
        // c writes the short date and adds the long time only when the time part is not midnight.
        // Since cnt stays 1, "cc" writes it twice.
        AppendFormatted(out, fs.ShortDateFormat, dt, fs, depth + 1);
        if (h != 0 || n != 0 || s != 0 || ms != 0) {
          out += u' ';
          AppendFormatted(out, fs.LongTimeFormat, dt, fs, depth + 1);
        }
        last = u;
        break;
      case u'A':
        // am/pm and a/p always print lower case, whatever the pattern's case, while ampm prints
        // the record's own strings. A lone 'a' is copied as it is.
        if (StartsNoCase(f, i, u"am/pm")) {
          out += h >= 12 ? u"pm" : u"am";
          cnt = 5;
        } else if (StartsNoCase(f, i, u"a/p")) {
          out += h >= 12 ? u'p' : u'a';
          cnt = 3;
        } else if (StartsNoCase(f, i, u"ampm")) {
          out += h >= 12 ? fs.TimePMString : fs.TimeAMString;
          cnt = 4;
        } else {
          out += c;
        }
        break;
      case u'/':
        // The record's separator replaces '/' or ':', and a zero separator drops it.
        if (fs.DateSeparator) out += fs.DateSeparator;
        break;
      case u':':
        if (fs.TimeSeparator) out += fs.TimeSeparator;
        break;
      case u'\'':
      case u'"': {
        // Quoted text is copied without its quotes; an unclosed quote runs to the end of the
        // pattern.
        size_t j = i + 1;
        while (j < f.size() && f[j] != c) out += f[j++];
        cnt = (j < f.size() ? j + 1 : j) - i;
        break;
      }
      default:
        out += c;
        break;
    }
    i += cnt;
  }
}

bool IsDigit(Char c) { return c >= u'0' && c <= u'9'; }

void SkipBlanks(StringView s, size_t& p) {
  while (p < s.size() && s[p] == u' ') ++p;
}

bool ScanNumber(StringView s, size_t& p, int& v, int& len) {
  SkipBlanks(s, p);
  // At most nine digits are read, so the value fits an int; a tenth digit stays unread and makes
  // the caller's next check fail. len is the digit count, which ScanDate uses to spot two-digit
  // years.
  size_t b = p;
  int64_t acc = 0;
  while (p < s.size() && IsDigit(s[p]) && p - b < 9) acc = acc * 10 + (s[p++] - u'0');
  len = static_cast<int>(p - b);
  if (len == 0) return false;
  v = static_cast<int>(acc);
  return true;
}

bool ScanChar(StringView s, size_t& p, Char c) {
  SkipBlanks(s, p);
  // A zero separator never matches. Blanks before the character are skipped, so "1 . 2" scans like
  // "1.2".
  if (c != 0 && p < s.size() && s[p] == c) {
    ++p;
    return true;
  }
  return false;
}

bool ScanText(StringView s, size_t& p, StringView what) {
  // An empty marker counts as absent instead of matching at every position.
  if (what.empty() || !StartsNoCase(s, p, what)) return false;
  p += what.size();
  return true;
}

enum class DateOrder { DMY, MDY, YMD };

// The first D, M or Y in the short date pattern sets the order: "dd.mm.yyyy" gives DMY and
// "MM/dd/yyyy" gives MDY. A pattern with none of them is read as MDY.
DateOrder OrderOf(StringView fmt) {
  for (Char c : fmt) {
    switch (Up(c)) {
      case u'D': return DateOrder::DMY;
      case u'M': return DateOrder::MDY;
      case u'Y': return DateOrder::YMD;
      default: break;
    }
  }
  return DateOrder::MDY;
}

bool ScanDate(StringView s, size_t& p, TDateTime& v, const TFormatSettings& fs) {
  // l3 starts at 4 so that a date without a year is never treated as having a two-digit year.
  int n1, n2, n3 = 0, l1, l2, l3 = 4;
  if (!ScanNumber(s, p, n1, l1) || !ScanChar(s, p, fs.DateSeparator) || !ScanNumber(s, p, n2, l2))
    return false;
  DateOrder order = OrderOf(fs.ShortDateFormat);
  int y, m, d;
  bool shortYear = false;
  size_t save = p;
  if (ScanChar(s, p, fs.DateSeparator) && ScanNumber(s, p, n3, l3)) {
    switch (order) {
      case DateOrder::DMY: d = n1, m = n2, y = n3, shortYear = l3 <= 2; break;
      case DateOrder::MDY: m = n1, d = n2, y = n3, shortYear = l3 <= 2; break;
      // In YMD order the year is the first number, so its digit count decides whether the year is
      // short.
      default: y = n1, m = n2, d = n3, shortYear = l1 <= 2; break;
    }
  } else {
    // Restores the cursor when the third part is missing, so an unmatched trailing separator makes
    // AtEnd fail instead of being consumed. The year then comes from the current date.
    p = save;
    int cy, cm, cd;
    DecodeDate(Now(), cy, cm, cd);
    y = cy;
    if (order == DateOrder::DMY) d = n1, m = n2;
    else m = n1, d = n2;
  }
  if (shortYear) {
    int cy, cm, cd;
    DecodeDate(Now(), cy, cm, cd);
    // base is the first year of the accepted century. With base 1980, "07" becomes 1907, which is
    // below base and moves to 2007, while "85" becomes 1985. A window of zero or less only adds
    // base's century.
    int base = cy - fs.TwoDigitYearCenturyWindow;
    y += base / 100 * 100;
    if (fs.TwoDigitYearCenturyWindow > 0 && y < base) y += 100;
  }
  return TryEncodeDate(y, m, d, v);
}

bool ScanTime(StringView s, size_t& p, TDateTime& v, const TFormatSettings& fs) {
  int h, n, sec = 0, ms = 0, len;
  // Hours and minutes are required, while seconds and then milliseconds after the decimal
  // separator are optional. The millisecond digits are taken as a count, so ".5" gives 5 ms, and
  // more than three digits fail.
  if (!ScanNumber(s, p, h, len) || !ScanChar(s, p, fs.TimeSeparator) || !ScanNumber(s, p, n, len))
    return false;
  if (ScanChar(s, p, fs.TimeSeparator)) {
    if (!ScanNumber(s, p, sec, len)) return false;
    if (ScanChar(s, p, fs.DecimalSeparator)) {
      if (!ScanNumber(s, p, ms, len) || len > 3) return false;
    }
  }
  SkipBlanks(s, p);
  int ampm = 0;
  // The record's strings are tried before plain AM and PM, all without regard to case.
  if (ScanText(s, p, fs.TimeAMString) || ScanText(s, p, u"AM")) ampm = 1;
  else if (ScanText(s, p, fs.TimePMString) || ScanText(s, p, u"PM")) ampm = 2;
  if (ampm) {
    // With a marker the hour must be 1 to 12: 12 AM becomes 0, 1 PM becomes 13, and 12 PM stays
    // 12.
    if (h < 1 || h > 12) return false;
    if (ampm == 1 && h == 12) h = 0;
    if (ampm == 2 && h < 12) h += 12;
  }
  return TryEncodeTime(h, n, sec, ms, v);
}

// Trailing blanks are allowed.
bool AtEnd(StringView s, size_t& p) {
  SkipBlanks(s, p);
  return p == s.size();
}

}  // namespace

String FormatDateTime(StringView format, TDateTime dt, const TFormatSettings& fs) {
  String out;
  // An empty format means the short date and long time, as "c" does.
  AppendFormatted(out, format.empty() ? StringView(u"c") : format, dt, fs, 0);
  return out;
}

String FormatDateTime(StringView format, TDateTime dt) { return FormatDateTime(format, dt, FormatSettings); }

// v is written only on success.
bool TryStrToDate(StringView s, TDateTime& v, const TFormatSettings& fs) {
  size_t p = 0;
  TDateTime d;
  if (!ScanDate(s, p, d, fs) || !AtEnd(s, p)) return false;
  v = d;
  return true;
}

bool TryStrToTime(StringView s, TDateTime& v, const TFormatSettings& fs) {
  size_t p = 0;
  TDateTime t;
  if (!ScanTime(s, p, t, fs) || !AtEnd(s, p)) return false;
  v = t;
  return true;
}

bool TryStrToDateTime(StringView s, TDateTime& v, const TFormatSettings& fs) {
  size_t p = 0;
  TDateTime d, t = 0;
  if (ScanDate(s, p, d, fs)) {
    // A date may stand alone or be followed by a time. The time is added to a date on or after day
    // zero and subtracted from one before it, so on both sides it moves the value away from zero.
    if (AtEnd(s, p) || (ScanTime(s, p, t, fs) && AtEnd(s, p))) {
      v = d >= 0 ? d + t : d - t;
      return true;
    }
  }
  // When the text does not read as a date, optionally with a time, it is parsed again from the
  // start as a time alone.
  return TryStrToTime(s, v, fs);
}

String FloatToStr(double v, const TFormatSettings& fs) {
  if (std::isnan(v)) return u"NAN";
  if (std::isinf(v)) return v < 0 ? u"-INF" : u"INF";
  if (v == 0) return u"0";
  char buf[64];
  // Produces fifteen significant digits, one before the point and 14 after, rounded by to_chars.
  // Trailing zeros are then dropped, keeping at least one digit.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  std::string t(buf, r.ptr);
  bool neg = t[0] == '-';
  if (neg) t.erase(0, 1);
  size_t e = t.find('e');
  int exp10 = std::stoi(t.substr(e + 1));
  std::string digits = t.substr(0, 1) + t.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Decimal point position within the digits: 0.d1d2... x 10^point.
  int point = exp10 + 1;
  String out = neg ? u"-" : u"";
  // Scientific form is used for 1E15 and up, or below 0.0001, with an unpadded exponent and no
  // '+': 1E15 has point 16 and prints "1E15", 1E-5 prints "1E-5", and 0.0001 has point -3 and
  // stays fixed.
  if (point > 15 || point < -3) {
    out += static_cast<Char>(digits[0]);
    if (digits.size() > 1) {
      out += fs.DecimalSeparator;
      out += UTF8ToString(digits.substr(1));
    }
    out += u'E';
    out += IntToStr(exp10);
    return out;
  }
  if (point <= 0) {
    out += u'0';
    out += fs.DecimalSeparator;
    // Writes one zero for each place between the point and the first digit, so 0.0001 gives three
    // zeros and then "1".
    out += String(static_cast<size_t>(-point), u'0');
    out += UTF8ToString(digits);
    return out;
  }
  // Whole numbers whose digits end before the point get zeros appended: 1500 is digits "15" at
  // point 4.
  if (static_cast<size_t>(point) >= digits.size()) {
    out += UTF8ToString(digits);
    out += String(static_cast<size_t>(point) - digits.size(), u'0');
    return out;
  }
  // For example, 123.45 has point 3 and splits into "123" and "45".
  out += UTF8ToString(digits.substr(0, static_cast<size_t>(point)));
  out += fs.DecimalSeparator;
  out += UTF8ToString(digits.substr(static_cast<size_t>(point)));
  return out;
}

bool TryStrToFloat(StringView s, double& v, const TFormatSettings& fs) {
  // Only spaces are trimmed, at both ends.
  size_t b = 0, e = s.size();
  while (b < e && s[b] == u' ') ++b;
  while (e > b && s[e - 1] == u' ') --e;
  std::string a;
  size_t i = b;
  bool neg = false;
  if (i < e && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
  int mantissaDigits = 0;
  bool seenSep = false;
  for (; i < e; ++i) {
    Char c = s[i];
    if (IsDigit(c)) {
      a += static_cast<char>(c);
      ++mantissaDigits;
    } else if (c == fs.DecimalSeparator && !seenSep) {
      a += '.';
      seenSep = true;
    } else {
      break;
    }
  }
  // The mantissa needs at least one digit: ".5" passes, but "." and "-" do not.
  if (mantissaDigits == 0) return false;
  if (i < e && (s[i] == u'e' || s[i] == u'E')) {
    a += 'e';
    ++i;
    if (i < e && (s[i] == u'+' || s[i] == u'-')) a += static_cast<char>(s[i++]);
    int expDigits = 0;
    for (; i < e && IsDigit(s[i]); ++i, ++expDigits) a += static_cast<char>(s[i]);
    // An exponent marker must be followed by at least one digit, so "1e" fails.
    if (expDigits == 0) return false;
  }
  if (i != e) return false;
  double r;
  auto res = std::from_chars(a.data(), a.data() + a.size(), r, std::chars_format::general);
  // from_chars reports a value beyond double's range as an error, which makes the parse fail.
  if (res.ec != std::errc() || res.ptr != a.data() + a.size()) return false;
  // The sign is applied after parsing because the text given to from_chars carries none.
  v = neg ? -r : r;
  return true;
}

}  // namespace zt
