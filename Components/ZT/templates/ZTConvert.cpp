/*
 * Three groups of text helpers: reading a name="value" attribute out of the first tag of a text,
 * escaping bytes as "$" plus two hex digits, and applying named conversions. ConvertTextDataList
 * splits a comma list into names and parameters and maps each name through
 * TextConvertMainTypeNames. It hands each conversion to ConvertTextData, which runs it only when
 * its kind from TextConvertKind is in CTAllowedTypes. Conversions run in list order, each on the
 * previous one's output.
 */
#include "ZTConvert.h"

#include "ZTConsts.h"
#include "ZTEncDec.h"
#include "ZTEncDecUtils.h"
#include "ZTEncoding.h"
#include "ZTException.h"
#include "ZTSysUtils.h"
#include "ZTTextEncoding.h"
#include "ZTXMLEnt.h"

namespace zt {

// ---- Tag attributes ----

String FirstTagText(StringView aText) { return CopyFromMarkerToMarker(aText, u"<", u">"); }

bool HtmlAttrValue(StringView aTag, StringView aName, String& aValue) {
  aValue.clear();
  // The blank and the opening quote belong to the key. For <a href="x"> the key is found at
  // position 3, the value starts at index 9 and runs to the quote at index 10, giving "x".
  const String key = u" " + String(aName) + u"=\"";
  const int p = PosTextEx(key, aTag);
  if (p <= 0) return false;
  const size_t start = static_cast<size_t>(p - 1) + key.size();
  const size_t end = aTag.find(u'"', start);
  aValue = String(aTag.substr(start, end == StringView::npos ? StringView::npos : end - start));
  return true;
}

void HtmlAttrValueDef(StringView aTag, StringView aName, StringView aDefault, String& aValue) {
  if (!HtmlAttrValue(aTag, aName, aValue)) aValue = String(aDefault);
}

void TagAttrValueDef(StringView aText, StringView aName, StringView aDefault, String& aValue) {
  HtmlAttrValueDef(FirstTagText(aText), aName, aDefault, aValue);
}

// ---- Dollar-and-hex escaping ----

RawByteString HexEscapeText(const RawByteString& aBytes, const TSysCharSet& aSet, bool aInvert, int aLower, int aUpper) {
  static const char kHex[] = "0123456789ABCDEF";
  RawByteString r;
  r.reserve(aBytes.size());
  for (char ch : aBytes) {
    const uint8_t b = static_cast<uint8_t>(ch);
    // The "$" itself is always escaped, so every "$" in the output starts an escape. Set members
    // are escaped when aInvert is false, non-members when it is true.
    const bool escape = b == '$' || b <= aLower || b >= aUpper || aSet.test(b) != aInvert;
    if (escape) {
      r += '$';
      // High nibble first, then low, so byte 0xE9 becomes "$E9".
      r += kHex[b >> 4];
      r += kHex[b & 15];
    } else {
      r += ch;
    }
  }
  return r;
}

RawByteString HexEscapeTextStd(const RawByteString& aBytes) {
  static const TSysCharSet kStd = CharSetOf(u"\"#$'<>");
  // Byte 127 is kept: it is above the lower bound, below 128 and not in the set.
  return HexEscapeText(aBytes, kStd, false, 31, 128);
}

// ---- Named conversions ----

const char16_t* const TextConvertMainTypeNames[30] = {
    u"",           u"encoding",      u"toxmltxt",     u"tohexnonshowable", u"tohex31",     u"tohexascii",
    u"toxmltxta",  u"fromxmltxt",    u"fromhexno31",  u"hextxttoa",        u"hextxttou",   u"totwinchars",
    u"fromtwinchars", u"stringtohex", u"hextostring", u"stringtohexa",     u"hextostringa", u"encodexml",
    u"decodexml",  u"encodehtml",    u"decodehtml",   u"encodehtmlonly",   u"decodebase64", u"encodebase64",
    u"decodetxt",  u"encodetxt",     u"decodetxt64",  u"encodetxt64",      u"unescape",    u"escape"};

TTextConvertMainType TextConvertTypeFromName(StringView aName, TTextConvertMainType aDefault) {
  // The loop includes the empty entry 0, so an empty name gives tcmtunknown rather than aDefault.
  for (int i = 0; i < 30; ++i)
    if (SameText(aName, TextConvertMainTypeNames[i])) return static_cast<TTextConvertMainType>(i);
  return aDefault;
}

TConvertTextDataAllowedType TextConvertKind(TTextConvertMainType aType) {
  switch (aType) {
    // tcmtunknown is given a kind, but ConvertTextData returns before running it.
    case tcmtunknown:
    case tcmtencoding:
      return cttEncoding;
    case tcmttotwinchars:
    case tcmtfromtwinchars:
      return cttTwinChars;
    case tcmtstringtohex:
    case tcmthextostring:
    case tcmtstringtohexa:
    case tcmthextostringa:
      return cttHexBin;
    case tcmtencodexml:
    case tcmtdecodexml:
    case tcmtencodehtml:
    case tcmtdecodehtml:
    case tcmtencodehtmlonly:
      return cttXmlEnt;
    case tcmtdecodebase64:
    case tcmtencodebase64:
    case tcmtdecodetxt:
    case tcmtencodetxt:
    case tcmtdecodetxt64:
    case tcmtencodetxt64:
      return cttEncDecTxt;
    case tcmtunescape:
    case tcmtescape:
      return cttEscape;
    default:
      // The remaining types, toxmltxt through hextxttou, are the dollar-escape conversions.
      return cttHexTxt;
  }
}

namespace {

String ControlChars0To31() {
  String s;
  for (Char c = 0; c < 32; ++c) s += c;
  return s;
}

// A key that is not an integer becomes 0, and a negative one wraps, so "-1" gives 4294967295.
uint32_t KeyOf(StringView aPar1) { return static_cast<uint32_t>(StrToIntDef(aPar1, 0)); }

// Adapts the out-parameter entity routines so that each case can assign the result directly.
String XmlEnt(void (*aRoutine)(const String&, String&), const String& aData) {
  String r;
  aRoutine(aData, r);
  return r;
}

}  // namespace

void TTextDataConvertor::ConvertTextData(String& aData, TTextConvertMainType aType, StringView aPar1,
                                         StringView aPar2) const {
  if (aType == tcmtunknown || !CTAllowedTypes.Contains(TextConvertKind(aType))) return;
  switch (aType) {
    case tcmtencoding: RecodeTextByNames(aData, aPar1, aPar2); break;
    case tcmttoxmltxt: aData = DollarEscapeXmlUnsafe(aData); break;
    case tcmttohexnonshowable: aData = DollarEscapeSetChoice(aData, false); break;
    case tcmttohex31: aData = DollarEscapeCtl(aData); break;
    case tcmttohexascii: aData = DollarEscapeNonPrintableKeepTabCrLf(aData); break;
    // The text goes through its 8-bit form so that HexEscapeTextStd works on bytes; the escaped
    // bytes are then turned back into a String.
    case tcmttoxmltxta: aData = AnsiToString(HexEscapeTextStd(StringToAnsi(aData))); break;
    case tcmtfromxmltxt: aData = DecodeDollarEscapes(aData); break;
    case tcmtfromhexno31: {
      // Built once on first use; the 32 characters 0 to 31 are passed as the exception set.
      static const String kControls = ControlChars0To31();
      aData = DecodeDollarEscapesExcept(aData, kControls);
      break;
    }
    case tcmthextxttoa: aData = DollarEscapesUnicodeToAnsi(aData, false); break;
    case tcmthextxttou: aData = DollarEscapesUnicodeToAnsi(aData, true); break;
    case tcmttotwinchars: aData = TextToLetterHex(aData); break;
    case tcmtfromtwinchars: aData = LetterHexToText(aData); break;
    case tcmtstringtohex: aData = TextToHex4(aData); break;
    case tcmthextostring: aData = Hex4ToText(aData, u'?'); break;
    case tcmtstringtohexa: aData = TextToHexAnsi(aData); break;
    case tcmthextostringa: aData = HexToTextAnsi(aData, u'?'); break;
    case tcmtencodexml: aData = XmlEnt(XmlEncodeEntitiesTags, aData); break;
    case tcmtdecodexml: aData = XmlEnt(XmlDecodeEntitiesNoNames, aData); break;
    case tcmtencodehtml: aData = XmlEnt(XmlEncodeEntitiesAnsi, aData); break;
    case tcmtdecodehtml: aData = XmlEnt(XmlDecodeEntitiesAll, aData); break;
    case tcmtencodehtmlonly: {
      String r;
      XmlEncodeEntitiesByFlags(aData, false, true, r);
      aData = r;
      break;
    }
    case tcmtdecodebase64: aData = Base64DecodeText(aData); break;
    case tcmtencodebase64: aData = Base64EncodeText(aData); break;
    case tcmtdecodetxt: aData = DecodeTextEnDeKey(aData, KeyOf(aPar1)); break;
    case tcmtencodetxt: aData = EncodeTextEnDeKey(aData, KeyOf(aPar1)); break;
    case tcmtdecodetxt64: aData = DecodeTextBase64Key(aData, KeyOf(aPar1)); break;
    case tcmtencodetxt64: aData = EncodeTextBase64Key(aData, KeyOf(aPar1)); break;
    // With "url" the two escape conversions run opposite to their names;
    // stored templates rely on that.
    case tcmtunescape:
      if (SameText(aPar1, u"vcf"))
        aData = DecodeBackslashEqHex(aData, false);
      else if (SameText(aPar1, u"url"))
        aData = UrlEncodeExtended(aData);
      else
        aData = UnescapeText(aData);
      break;
    case tcmtescape:
      // Raises before aData is touched, so the caller's data is unchanged.
      if (SameText(aPar1, u"vcf")) throw Exception(u"Not Supported");
      if (SameText(aPar1, u"url"))
        aData = UrlDecodeText(aData);
      else
        aData = EscapeTextC(aData, false);
      break;
    default: break;
  }
}

void TTextDataConvertor::ConvertTextDataList(String& aData, StringView aList) const {
  // Pieces are numbered from 1, and an empty piece, as from ",,", is skipped. For "encodetxt:17"
  // the name is "encodetxt" and par1 is "17", used as the key.
  const int n = PieceCount(aList, u",");
  for (int i = 1; i <= n; ++i) {
    String item;
    GetPiece(aList, u",", i, item);
    if (item.empty()) continue;
    String name, pars, par1, par2;
    SplitAtFirst(item, name, pars, false, u":");
    GetPiece(pars, u";", 1, par1);
    GetPiece(pars, u";", 2, par2);
    ConvertTextData(aData, TextConvertTypeFromName(name, tcmtunknown), par1, par2);
  }
}

void ConvertTextDataListAll(String& aData, StringView aList) {
  TTextDataConvertor c;
  c.CTConvertorOpts = TTextDataConvertorOpts{tdcoIgnoreUnknownTypes};
  // With all seven kinds allowed, only unknown names are skipped.
  c.CTAllowedTypes = TConvertTextDataAllowedTypes{cttEncoding, cttHexTxt, cttHexBin, cttTwinChars,
                                                  cttXmlEnt, cttEncDecTxt, cttEscape};
  c.ConvertTextDataList(aData, aList);
}

}  // namespace zt
