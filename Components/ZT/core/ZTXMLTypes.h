// Variant-to-text conversion for XML texts and field values.
#pragma once
#include <cstdint>

#include "ZTSet.h"
#include "ZTVariant.h"

namespace zt {

enum TVarToStrXMLOpt { vtsxSkipNumberZero, vtsxSkipBoolFalse, vtsxSkipEmptyAndNull };
using TVarToStrXMLOpts = TSet<TVarToStrXMLOpt>;

// Null gives aDefault; a Boolean with aBoolAsDigit "1"/"0"; a floating-point
// value its invariant text ("." and no thousands separator).
String VarToStrXMLDef(const Variant& v, const String& aDefault, bool aBoolAsDigit);
String VarToStrXMLNullText(const Variant& v, const String& aNullText);
String VarToStrXMLEasy(const Variant& v);
String VarToStrXMLCopy(Variant v);

}  // namespace zt

namespace zt {

// Load options of XML documents.
enum TXmlLoadOption {
  xloPreserveWhiteSpace,  // keep whitespace-only text when parsing
  xloFileException,       // a missing or empty file is an error
  xloEmptyException,      // an empty text or file is an error
};
using TXmlLoadOptions = TSet<TXmlLoadOption>;

}  // namespace zt
