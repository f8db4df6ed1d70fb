// Variant-to-text conversion for XML texts and field values.
#pragma once
#include <cstdint>

#include "ZTVariant.h"

namespace zt {

enum TVarToStrXMLOpt : uint32_t {
  vtsxSkipNumberZero = 1u << 0,
  vtsxSkipBoolFalse = 1u << 1,
  vtsxSkipEmptyAndNull = 1u << 2,
};
using TVarToStrXMLOpts = uint32_t;

// Null gives aDefault; a Boolean with aBoolAsDigit "1"/"0"; a floating-point
// value its invariant text ("." and no thousands separator).
String VarToStrXMLDef(const Variant& v, const String& aDefault, bool aBoolAsDigit);
String VarToStrXMLNullText(const Variant& v, const String& aNullText);
String VarToStrXMLEasy(const Variant& v);
String VarToStrXMLCopy(Variant v);

}  // namespace zt

namespace zt {

// Load options of XML documents.
enum TXmlLoadOption : uint32_t {
  xloPreserveWhiteSpace = 1u << 0,  // keep whitespace-only text when parsing
  xloFileException = 1u << 1,       // a missing or empty file is an error
  xloEmptyException = 1u << 2,      // an empty text or file is an error
};
using TXmlLoadOptions = uint32_t;

}  // namespace zt
