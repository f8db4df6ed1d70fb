// The platform's Variant: a value that is null, a Boolean, an integer, an
// unsigned 64-bit integer, a floating-point number or a text, with the platform's text conversion.
#pragma once
#include <cstdint>
#include <variant>

#include "ZTString.h"

namespace zt {

struct TVarNull {
  bool operator==(const TVarNull&) const = default;
};

class Variant {
 public:
  Variant() = default;  // null
  Variant(TVarNull) {}
  Variant(bool v) : fValue(v) {}
  Variant(int v) : fValue(static_cast<int64_t>(v)) {}
  Variant(int64_t v) : fValue(v) {}
  Variant(uint64_t v) : fValue(v) {}
  Variant(double v) : fValue(v) {}
  Variant(const String& v) : fValue(v) {}
  Variant(const Char* v) : fValue(String(v)) {}

  bool IsNull() const { return std::holds_alternative<TVarNull>(fValue); }
  bool IsBool() const { return std::holds_alternative<bool>(fValue); }
  bool IsInteger() const { return std::holds_alternative<int64_t>(fValue); }
  bool IsUInt64() const { return std::holds_alternative<uint64_t>(fValue); }
  bool IsFloat() const { return std::holds_alternative<double>(fValue); }
  bool IsString() const { return std::holds_alternative<String>(fValue); }

  bool AsBool() const { return std::get<bool>(fValue); }
  int64_t AsInteger() const { return std::get<int64_t>(fValue); }
  uint64_t AsUInt64() const { return std::get<uint64_t>(fValue); }
  double AsFloat() const { return std::get<double>(fValue); }
  const String& AsString() const { return std::get<String>(fValue); }

 private:
  std::variant<TVarNull, bool, int64_t, uint64_t, double, String> fValue;
};

// The text a null Variant converts to (empty unless an application sets it).
extern String NullStrictConvertText;

// The platform's Variant-to-text conversion: null gives NullStrictConvertText,
// Booleans "True"/"False", numbers in the invariant form ("." as decimal
// separator, shortest round-trip text).
String VarToStr(const Variant& v);

}  // namespace zt
