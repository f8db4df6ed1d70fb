// Invariant numbers: files, protocols and logs write "." as the decimal
// separator and no thousands separator whatever the locale says. Number
// texts are read leniently ("," accepted), and amounts are rounded by a
// small set of rounding modes.
#pragma once
#include <cstdint>

#include "ZTFormatSettings.h"
#include "ZTString.h"

namespace zt {

// The locale's settings with "." and no thousands separator.
extern TFormatSettings FormatSettingsInv;
// The locale's settings as they are.
extern TFormatSettings FormatSettingsLocale;
// Character sets of the desktop forms' fonts (1: the default set).
extern uint8_t FontCharsetDefault;
extern uint8_t FontCharsetLocale;
// Separators of the formatting language's display numbers (0: none).
extern Char DisplayThousandSeparator;
extern Char DisplayDecimalSeparator;

// Rounding modes.
constexpr uint8_t rmNone = 0;       // unchanged
constexpr uint8_t rm5to10 = 1;      // half away from zero, precision guarded
constexpr uint8_t rmEven = 2;       // halves to even
constexpr uint8_t rmTrunc = 3;      // toward zero
constexpr uint8_t rmUp = 4;         // away from zero
constexpr uint8_t rmSimple = 5;     // named only; left unchanged
extern const char16_t* const RoundModeNames[6];
extern uint8_t RoundModeDecimal;
extern uint8_t RoundModeInteger;

// Puts the invariant separators into the invariant and the process-wide
// settings. True when forced or when they were invariant already; false
// with a report of the change otherwise.
bool SetInvariantSeparators(bool aForce, String& aReport);
bool IsInvariantNumberFormat();

String CommaToDecimalSep(StringView text);
bool TryStrToFloatInv(StringView text, double& value);
double StrToFloatInvDef(StringView text, double aDefault);
bool IsFloatTextInv(StringView text);
String FloatToStrInv(double value);
String FloatToStrLocale(double value);
// 1.500 gives 1.5, 1.000 gives 1; a text without the separator is unchanged.
String StripTrailingZeros(StringView text, Char separator);

// A digit d < 0 means -d decimals, 0 whole units, d > 0 tens, hundreds...
double RoundByMode(uint8_t aMode, int aDigit, double aValue);
// RoundByMode at whole units as a 64-bit integer; ERangeError when the
// value does not fit.
int64_t RoundByModeToInt64(uint8_t aMode, double aValue);
double RoundTo8Decimals(double value);
double RoundTo2Decimals(double value);
double RoundToIntByMode(double value);

// Half away from zero, the fraction first rounded to 10 decimals so that
// binary representation error does not decide. ERangeError when the value
// does not fit 64 bits.
int64_t RoundHalfAwayToInt64(double x);
// Half away from zero at digit d, never with more decimals than keep all
// digits within 18 significant places; x unchanged when that fails.
double RoundHalfAwayGuarded(int d, double x);

}  // namespace zt
