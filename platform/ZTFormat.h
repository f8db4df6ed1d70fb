// The platform's text formatting: Format with "%" specifiers over a list of
// typed arguments, FormatFloat with picture strings, and the format
// settings record that both read (numbers use "." unless a record says
// otherwise; no C locale is involved).
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "ZTException.h"
#include "ZTFormatSettings.h"
#include "ZTString.h"

namespace zt {

// TFormatSettings and the process-wide FormatSettings: ZTFormatSettings.h.

// One argument of Format.
class TVarRec {
 public:
  enum TVType { vtInteger, vtInt64, vtExtended, vtUnicodeString, vtWideChar, vtPointer };

  TVarRec(int v) : VType(vtInteger), VInteger(v) {}
  TVarRec(long v) : VType(vtInt64), VInt64(v) {}
  TVarRec(long long v) : VType(vtInt64), VInt64(v) {}
  TVarRec(unsigned v) : VType(vtInt64), VInt64(v) {}
  TVarRec(unsigned long v) : VType(vtInt64), VInt64(static_cast<int64_t>(v)) {}
  TVarRec(unsigned long long v) : VType(vtInt64), VInt64(static_cast<int64_t>(v)) {}
  TVarRec(double v) : VType(vtExtended), VExtended(v) {}
  TVarRec(const String& v) : VType(vtUnicodeString), VString(v) {}
  TVarRec(String&& v) : VType(vtUnicodeString), VString(std::move(v)) {}
  TVarRec(StringView v) : VType(vtUnicodeString), VString(v) {}
  TVarRec(const Char* v) : VType(vtUnicodeString), VString(v ? v : u"") {}
  TVarRec(Char v) : VType(vtWideChar), VString(1, v) {}
  TVarRec(const void* v) : VType(vtPointer), VPointer(v) {}
  TVarRec(std::nullptr_t) : VType(vtPointer), VPointer(nullptr) {}

  TVType VType;
  int32_t VInteger = 0;
  int64_t VInt64 = 0;
  double VExtended = 0;
  String VString;
  const void* VPointer = nullptr;
};

// "%" [index ":"] ["-"] [width] ["." precision] type, with "*" taking a
// number from the arguments; types d u x e f g n m p s (either case), "%%"
// for "%". Raises EConvertError for a bad template, an argument of the
// wrong type or a missing argument.
String Format(StringView aFormat, std::span<const TVarRec> aArgs, const TFormatSettings& aSettings);
String Format(StringView aFormat, std::span<const TVarRec> aArgs);
inline String Format(StringView aFormat, std::initializer_list<TVarRec> aArgs) {
  return Format(aFormat, std::span<const TVarRec>(aArgs.begin(), aArgs.size()));
}
inline String Format(StringView aFormat, std::initializer_list<TVarRec> aArgs, const TFormatSettings& aSettings) {
  return Format(aFormat, std::span<const TVarRec>(aArgs.begin(), aArgs.size()), aSettings);
}
inline String Format(StringView aFormat, const std::vector<TVarRec>& aArgs) {
  return Format(aFormat, std::span<const TVarRec>(aArgs.data(), aArgs.size()));
}
inline String Format(StringView aFormat, const std::vector<TVarRec>& aArgs, const TFormatSettings& aSettings) {
  return Format(aFormat, std::span<const TVarRec>(aArgs.data(), aArgs.size()), aSettings);
}

// Picture formatting of a number: up to three sections "positive;negative;
// zero", "0" and "#" digit places, "." and "," (thousands), "E+"/"E-" with
// exponent digits, text in quotes kept as it is.
String FormatFloat(StringView aFormat, double aValue, const TFormatSettings& aSettings);
String FormatFloat(StringView aFormat, double aValue);

}  // namespace zt
