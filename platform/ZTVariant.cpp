/*
 * Turns Variant values into the platform's text. Null gives the global NullStrictConvertText,
 * Booleans "True" or "False", integers their decimal digits, floats the shortest text
 * std::to_chars produces, with the exponent rewritten, and texts come back unchanged.
 */
#include "ZTVariant.h"

#include <charconv>
#include <cmath>

namespace zt {

String NullStrictConvertText;

namespace {

String FloatText(double v) {
  if (std::isnan(v)) return u"NAN";
  if (std::isinf(v)) return v > 0 ? u"INF" : u"-INF";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof(buf), v);
  std::string s(buf, res.ptr);
  // The platform writes large and small magnitudes with "E" and a sign.
  auto e = s.find('e');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e), ex = s.substr(e + 1);
    char sign = '+';
    if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) {
      sign = ex[0];
      ex.erase(0, 1);
    }
    while (ex.size() > 1 && ex[0] == '0') ex.erase(0, 1);
    s = mant + "E" + sign + ex;
  }
  return S(s);
}

}  // namespace

String VarToStr(const Variant& v) {
  if (v.IsNull()) return NullStrictConvertText;
  if (v.IsBool()) return v.AsBool() ? u"True" : u"False";
  if (v.IsInteger()) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof(buf), v.AsInteger());
    // Both integer kinds use to_chars in base 10, with a leading "-" only for negative int64
    // values.
    return S(std::string_view(buf, res.ptr - buf));
  }
  if (v.IsUInt64()) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof(buf), v.AsUInt64());
    return S(std::string_view(buf, res.ptr - buf));
  }
  if (v.IsFloat()) return FloatText(v.AsFloat());
  return v.AsString();
}

}  // namespace zt
