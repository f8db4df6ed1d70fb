// Named text conversions (encodings, dollar escapes, hex forms, XML
// entities, Base64, the keyed scrambler, backslash and URL escapes) that a
// template's runtime settings apply as a comma list; attribute reading out
// of a tag text; the dollar-and-hex escaping of 8-bit texts.
#pragma once
#include <cstdint>

#include "ZTSet.h"
#include "ZTString.h"
#include "ZTText.h"

namespace zt {

// ---- Tag attributes ----

// From the first "<" through the next ">"; empty when either is missing.
String FirstTagText(StringView aText);
// The value of name="value" in a tag text. Only attributes written with a
// blank before the name and double quotes are found; a value without its
// closing quote runs to the end.
bool HtmlAttrValue(StringView aTag, StringView aName, String& aValue);
void HtmlAttrValueDef(StringView aTag, StringView aName, StringView aDefault, String& aValue);
// HtmlAttrValueDef on the first tag of the text.
void TagAttrValueDef(StringView aText, StringView aName, StringView aDefault, String& aValue);

// ---- Dollar-and-hex escaping of 8-bit texts ----

// "$" becomes "$24"; a byte at or below aLower or at or above aUpper, and a
// byte whose membership in aSet differs from aInvert, becomes "$" and two
// upper-case hexadecimal digits.
RawByteString HexEscapeText(const RawByteString& aBytes, const TSysCharSet& aSet, bool aInvert, int aLower, int aUpper);
// Controls, bytes from 128 and the characters " # $ ' < >.
RawByteString HexEscapeTextStd(const RawByteString& aBytes);

// ---- Named conversions ----

enum TTextConvertMainType {
  tcmtunknown,
  tcmtencoding,
  tcmttoxmltxt,
  tcmttohexnonshowable,
  tcmttohex31,
  tcmttohexascii,
  tcmttoxmltxta,
  tcmtfromxmltxt,
  tcmtfromhexno31,
  tcmthextxttoa,
  tcmthextxttou,
  tcmttotwinchars,
  tcmtfromtwinchars,
  tcmtstringtohex,
  tcmthextostring,
  tcmtstringtohexa,
  tcmthextostringa,
  tcmtencodexml,
  tcmtdecodexml,
  tcmtencodehtml,
  tcmtdecodehtml,
  tcmtencodehtmlonly,
  tcmtdecodebase64,
  tcmtencodebase64,
  tcmtdecodetxt,
  tcmtencodetxt,
  tcmtdecodetxt64,
  tcmtencodetxt64,
  tcmtunescape,
  tcmtescape
};

// The conversion names in the order of the enumeration ("" for tcmtunknown).
extern const char16_t* const TextConvertMainTypeNames[30];
// Compared ignoring case; no match gives aDefault.
TTextConvertMainType TextConvertTypeFromName(StringView aName, TTextConvertMainType aDefault);

enum TConvertTextDataAllowedType { cttEncoding, cttHexTxt, cttHexBin, cttTwinChars, cttXmlEnt, cttEncDecTxt, cttEscape };
using TConvertTextDataAllowedTypes = TSet<TConvertTextDataAllowedType>;
enum TTextDataConvertorOpt { tdcoIgnoreUnknownTypes };
using TTextDataConvertorOpts = TSet<TTextDataConvertorOpt>;

TConvertTextDataAllowedType TextConvertKind(TTextConvertMainType aType);

class TTextDataConvertor : public TObject {
 public:
  String ClassName() const override { return u"TTextDataConvertor"; }

  TTextDataConvertorOpts CTConvertorOpts;
  TConvertTextDataAllowedTypes CTAllowedTypes;

  // One conversion with its two parameters; a kind that is not allowed
  // leaves the data. "escape" with "vcf" raises "Not Supported"; errors of
  // the conversion routines go to the caller.
  void ConvertTextData(String& aData, TTextConvertMainType aType, StringView aPar1, StringView aPar2) const;
  // A comma list of "name" or "name:par1;par2" items, applied in order;
  // unknown and empty names are skipped.
  void ConvertTextDataList(String& aData, StringView aList) const;
};

// Every kind allowed, unknown names ignored.
void ConvertTextDataListAll(String& aData, StringView aList);

}  // namespace zt
