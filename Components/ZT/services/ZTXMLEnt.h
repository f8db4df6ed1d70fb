// Entity coding of XML texts: the markup characters and chosen other
// characters written as references, and references (character references,
// the five XML names and, on request, the named entities of HTML 4) read back.
#pragma once
#include <cstdint>

#include "ZTClassesBase.h"
#include "ZTLists.h"
#include "ZTSet.h"
#include "ZTString.h"

namespace zt {

enum TEncodeEntType {
  eetNone,
  eetXMLTags,
  eetXMLText,
  eetXMLTextAnsi,
  eetXMLTagsAndText,
  eetXMLTagsAndTextAnsi,
  eetXMLText128,
  eetXMLTagAndText128,
  eetXMLText0_31_NOWHSP,
  eetXMLText0_31_NOWHSP_128,
  eetXMLOmniXmlSafe,
  eetXMLCustom,
};

enum TEncodeEntOpt {
  eeoXmlTypesUseNames,  // markup characters as names, not numbers
  eeoCheckCharIsChar,   // no references for U+0080 to U+009F
};
using TEncodeEntOpts = TSet<TEncodeEntOpt>;

enum TDecodeEntType { detXMLAll, detXMLCustom };

enum TDecodeEntOpt { deoDecodeLiterals };
using TDecodeEntOpts = TSet<TDecodeEntOpt>;

// Made with MakeObj (Clear after construction).
class TXmlEntityProc : public TClassClrAfter {
 public:
  String ClassName() const override { return u"TXmlEntityProc"; }

  TEncodeEntType EncodeEntType{};
  TEncodeEntOpts EncodeEntOpts;
  TDecodeEntType DecodeEntType{};
  TDecodeEntOpts DecodeEntOpts;

  void Clear() override;
  virtual void IsCustomChar(Char Ch, bool& Result) const;

  void EncodeEntUni(String& data) const { data = EncodeEntUniRes(data); }
  String EncodeEntUniRes(const String& data) const;
  void DecodeEntUni(String& data) const { data = DecodeEntUniRes(data); }
  String DecodeEntUniRes(const String& data) const;
};

// Custom test: only characters that are not plain XML characters.
class TXmlEntityProcDecodeBadXmlEnt : public TXmlEntityProc {
 public:
  String ClassName() const override { return u"TXmlEntityProcDecodeBadXmlEnt"; }
  void IsCustomChar(Char Ch, bool& Result) const override;
};

// TAB, LF, CR, U+0020 to U+007E and everything from U+0080; with Check the
// controls U+0080 to U+009F are excluded.
bool IsPlainXmlChar(Char Ch, bool Check);

void XmlEncodeEntitiesInPlace(String& Text, TEncodeEntType Type, TEncodeEntOpts Opts);
void XmlEncodeEntities(const String& Text, TEncodeEntType Type, TEncodeEntOpts Opts, String& Result);
void XmlEncodeEntitiesByFlags(const String& Text, bool Tags, bool Chars, String& Result);
void XmlEncodeEntitiesAnsi(const String& Text, String& Result);
void XmlEncodeEntitiesTags(const String& Text, String& Result);
void XmlDecodeEntities(const String& Text, bool Literals, String& Result);
void XmlDecodeEntitiesAll(const String& Text, String& Result);
void XmlDecodeEntitiesNoNames(const String& Text, String& Result);
void XmlDecodeEntitiesInPlace(String& Text);
void XmlDecodeEntitiesXmlInPlace(String& Text);
void XmlDecodeBadEntities(String& Text);

// The named character entities of HTML 4 (sorted, case-sensitive).
const TNamedIntegerList& HtmlEntityTable();

}  // namespace zt
