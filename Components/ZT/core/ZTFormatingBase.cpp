/*
 * Holds the global number settings and the rounding used across the program. At static start the
 * settings are created for locale 1029 and copied into an invariant copy and a locale copy; then
 * the separators are forced to '.' and none. Parsing and formatting use the invariant copy, and a
 * comma is accepted as the decimal separator. RoundByMode dispatches on a mode and a digit d: d=-2
 * means hundredths and d=2 means hundreds. Half-away rounding first rounds the scaled fraction to
 * 10 decimals to absorb binary error. Conversions out of range raise ERangeError, except inside
 * RoundHalfAwayGuarded, which returns its input instead.
 */
#include "ZTFormatingBase.h"

#include <cmath>

#include "ZTCompatibility.h"
#include "ZTException.h"
#include "ZTSysUtils.h"

namespace zt {

TFormatSettings FormatSettingsInv;
TFormatSettings FormatSettingsLocale;
uint8_t FontCharsetDefault = 1;
uint8_t FontCharsetLocale = 1;
Char DisplayThousandSeparator = 0;
Char DisplayDecimalSeparator = u',';
const char16_t* const RoundModeNames[6] = {u"none", u"5to10", u"even", u"trunc", u"up", u"simple"};
uint8_t RoundModeDecimal = rm5to10;
uint8_t RoundModeInteger = rm5to10;

namespace {

constexpr Char kInvDecimal = u'.';
constexpr Char kNoBreakSpace = 0xA0;

// Printable characters come back quoted; control characters, including 0 (no separator), come back
// as hex, so 0 gives "0x0000".
String SeparatorText(Char c) {
  if (c > 31) return String(u"\"") + c + u"\"";
  return u"0x" + IntToHex(c, 4);
}

double Pow10(int n) { return std::pow(10.0, n); }

// The platform's round-to: halves to even at the digit.
double RoundToEven(double x, int d) {
  // With x=0.125 and d=-2, y is 12.5; nearbyint under the default rounding mode gives 12, so the
  // result is 0.12.
  double p = Pow10(d <= 0 ? -d : d);
  double y = d <= 0 ? x * p : x / p;
  if (!std::isfinite(y)) return x;  // beyond the range of doubles: nothing to round
  return d <= 0 ? std::nearbyint(y) / p : std::nearbyint(y) * p;
}

// NaN fails both comparisons, so it raises the same error as an out-of-range value.
int64_t TruncToInt64(double x) {
  // 2^63 is the first double that no longer fits.
  if (!(x > -9223372036854775808.0 && x < 9223372036854775808.0))
    throw ERangeError(u"Value out of range of a 64-bit integer");
  return static_cast<int64_t>(x);
}

// The scaled value with its fraction rounded to 10 decimals, so that a
// product such as 2.3 x 100 = 229.99999999999997 counts as 230.
double ScaledGuarded(double y) {
  double whole = std::trunc(y);
  double frac = RoundToEven(y - whole, -10);
  return whole + frac;
}

// Truncation (mode 3) or stepping away from zero (mode 4) at digit d.
double RoundTruncOrUp(bool up, int d, double x) {
  if (!std::isfinite(x)) return x;
  // Truncating -1.57 at d=-1 gives -15.7 → -15 → -1.5. Stepping away gives -16 → -1.6.
  double y = d <= 0 ? x * Pow10(-d) : x / Pow10(d);
  if (!std::isfinite(y)) return x;
  y = ScaledGuarded(y);
  double r = std::trunc(y);
  if (up && r != y) r += y > 0 ? 1 : -1;
  return d <= 0 ? r / Pow10(-d) : r * Pow10(d);
}

struct FormatingBaseStartup {
  FormatingBaseStartup() {
    // The settings are copied into the invariant and locale copies before the separators are
    // forced. This order lets FormatSettingsLocale and DisplayDecimalSeparator keep the locale's
    // separators.
    FormatSettings = TFormatSettings::Create(1029);
    FormatSettingsInv = FormatSettings;
    FormatSettingsLocale = FormatSettings;
    DisplayThousandSeparator = 0;
    DisplayDecimalSeparator = FormatSettingsLocale.DecimalSeparator;
    String report;
    SetInvariantSeparators(true, report);
  }
} gFormatingBaseStartup;

}  // namespace

bool IsInvariantNumberFormat() {
  return FormatSettingsInv.DecimalSeparator == kInvDecimal && FormatSettingsInv.ThousandSeparator == 0 &&
         FormatSettings.DecimalSeparator == kInvDecimal && FormatSettings.ThousandSeparator == 0;
}

bool SetInvariantSeparators(bool aForce, String& aReport) {
  aReport.clear();
  FormatSettingsInv.DecimalSeparator = kInvDecimal;
  FormatSettingsInv.ThousandSeparator = 0;
  // A no-break-space thousand separator is treated as none before the old values are captured.
  if (FormatSettings.ThousandSeparator == kNoBreakSpace) FormatSettings.ThousandSeparator = 0;
  const Char oldDecimal = FormatSettings.DecimalSeparator;
  const Char oldThousand = FormatSettings.ThousandSeparator;
  // The check runs after the invariant copy is reset but before FormatSettings is overwritten.
  // False means the separators changed, and only in that case is the from/to report filled.
  const bool result = aForce || IsInvariantNumberFormat();
  if (!result) {
    aReport = u"Set Decimal/Thousand Separator " + SeparatorText(oldDecimal) + u"/" + SeparatorText(oldThousand) +
              u">>" + SeparatorText(FormatSettingsInv.DecimalSeparator) + u"/" +
              SeparatorText(FormatSettingsInv.ThousandSeparator);
  }
  FormatSettings.DecimalSeparator = FormatSettingsInv.DecimalSeparator;
  FormatSettings.ThousandSeparator = FormatSettingsInv.ThousandSeparator;
  return result;
}

String CommaToDecimalSep(StringView text) {
  String r(text);
  for (Char& c : r)
    if (c == u',') c = FormatSettingsInv.DecimalSeparator;
  return r;
}

bool TryStrToFloatInv(StringView text, double& value) {
  String t = Trim(text);
  if (t.empty()) return false;
  // A leading "--" is dropped, so "--5" parses as 5. A lone separator, such as "," or ".", is
  // refused.
  if (t.size() >= 2 && t[0] == u'-' && t[1] == u'-') t.erase(0, 2);
  t = CommaToDecimalSep(t);
  if (t.size() == 1 && t[0] == FormatSettingsInv.DecimalSeparator) return false;
  return TryStrToFloat(t, value, FormatSettingsInv);
}

double StrToFloatInvDef(StringView text, double aDefault) {
  double v;
  return TryStrToFloatInv(text, v) ? v : aDefault;
}

// Unlike TryStrToFloatInv, this neither trims nor strips "--".
bool IsFloatTextInv(StringView text) {
  double v;
  return TryStrToFloat(CommaToDecimalSep(text), v, FormatSettingsInv);
}

String FloatToStrInv(double value) { return FloatToStr(value, FormatSettingsInv); }
String FloatToStrLocale(double value) { return FloatToStr(value, FormatSettingsLocale); }

String StripTrailingZeros(StringView text, Char separator) {
  String r(text);
  // Text without a separator is returned as is, so "100" stays "100"; "1.500" becomes "1.5" and
  // "2.000" becomes "2".
  if (r.find(separator) == String::npos) return r;
  while (!r.empty() && r.back() == u'0') r.pop_back();
  if (!r.empty() && r.back() == separator) r.pop_back();
  return r;
}

int64_t RoundHalfAwayToInt64(double x) {
  if (compat_6b33 || compat_6b34) {
    // The older forms: thousandths rounded to even first ("6b33"), or the
    // simple half-away round-to ("6b34"), then half a unit away and cut.
    if (compat_6b33)
      x = std::nearbyint(x * 1000.0) / 1000.0;
    else
      x = static_cast<double>(TruncToInt64(x >= 0 ? x + 0.5 : x - 0.5));
    return TruncToInt64(x >= 0 ? x + 0.5 : x - 0.5);
  }
  int64_t r = TruncToInt64(x);
  // The fraction of |x| is rounded to 10 decimals, so 1.49999999999999 has a fraction of 0.5 and
  // gives 2, while 2.5 gives 3 and -2.5 gives -3.
  double f = RoundToEven(std::fabs(x) - std::fabs(std::trunc(x)), -10);
  if (f >= 0.5) {
    if (r == INT64_MAX || r == INT64_MIN) throw ERangeError(u"Value out of range of a 64-bit integer");
    r += x > 0 ? 1 : -1;
  }
  return r;
}

double RoundHalfAwayGuarded(int d, double x) {
  try {
    // With d=2, 1250 becomes 12.5 → 13 → 1300.
    if (d > 0) {
      double p = Pow10(d);
      return static_cast<double>(RoundHalfAwayToInt64(x / p)) * p;
    }
    if (d == 0) return static_cast<double>(RoundHalfAwayToInt64(x));
    if (x == std::trunc(x)) return x;
    // Decimals are limited by magnitude. For the smallest n in 10..18 with x < 10^n, no more than
    // 18-n decimals are kept; 5e12 gives n=13, so d=-8 is raised to -5. For x ≥ 10^18, g stays 0
    // and x is rounded to an integer.
    int g = 0;
    for (int n = 10; n <= 18; ++n) {
      if (x < Pow10(n)) {
        g = n - 18;
        break;
      }
    }
    int digit = d > g ? d : g;
    double p = Pow10(-digit);
    // With x=2.675 and d=-2, x*100 is 267.49999999999997; the guarded fraction is 0.5, so the
    // result is 268 → 2.68.
    return static_cast<double>(RoundHalfAwayToInt64(x * p)) / p;
  } catch (const Exception&) {
    return x;
  }
}

double RoundByMode(uint8_t aMode, int aDigit, double aValue) {
  switch (aMode) {
    case rm5to10: return RoundHalfAwayGuarded(aDigit, aValue);
    case rmEven: return std::isfinite(aValue) ? RoundToEven(aValue, aDigit) : aValue;
    case rmTrunc: return RoundTruncOrUp(false, aDigit, aValue);
    case rmUp: return RoundTruncOrUp(true, aDigit, aValue);
    // Any mode other than these four returns the value unchanged.
    default: return aValue;
  }
}

int64_t RoundByModeToInt64(uint8_t aMode, double aValue) {
  // For modes that leave a fraction, nearbyint rounds halves to even, so 2.5 gives 2. TruncToInt64
  // then raises on NaN or out-of-range values.
  double r = std::nearbyint(RoundByMode(aMode, 0, aValue));
  return TruncToInt64(r);
}

// Decimals follow RoundModeDecimal, and whole numbers follow RoundModeInteger.
double RoundTo8Decimals(double value) { return RoundByMode(RoundModeDecimal, -8, value); }
double RoundTo2Decimals(double value) { return RoundByMode(RoundModeDecimal, -2, value); }
double RoundToIntByMode(double value) { return RoundByMode(RoundModeInteger, 0, value); }

}  // namespace zt
