/*
 * Converts Variants to XML text: null becomes a caller-given text, floating-point values get
 * FloatToStrInv's invariant text, and everything else goes through VarToStr.
 */
#include "ZTXMLTypes.h"

#include "ZTFormatingBase.h"

namespace zt {

String VarToStrXMLDef(const Variant& v, const String& aDefault, bool aBoolAsDigit) {
  if (v.IsNull()) return aDefault;
  if (v.IsBool() && aBoolAsDigit) return v.AsBool() ? u"1" : u"0";
  if (v.IsFloat()) return FloatToStrInv(v.AsFloat());
  return VarToStr(v);
}

String VarToStrXMLNullText(const Variant& v, const String& aNullText) {
  if (v.IsNull()) return aNullText;
  if (v.IsFloat()) return FloatToStrInv(v.AsFloat());
  return VarToStr(v);
}

String VarToStrXMLEasy(const Variant& v) { return VarToStrXMLNullText(v, NullStrictConvertText); }

String VarToStrXMLCopy(Variant v) { return VarToStrXMLEasy(v); }

}  // namespace zt
