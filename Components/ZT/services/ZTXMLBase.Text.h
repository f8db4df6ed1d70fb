// XML as plain text, without a document object: element and attribute
// texts, a tag reader for small fragments, node-path texts, the XML
// declaration, load checks, and a walker over the elements of one tag name.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "ZTClasses.DataTypes.h"
#include "ZTClassesBase.h"
#include "ZTSet.h"
#include "ZTTypes.h"
#include "ZTObject.h"
#include "ZTString.h"
#include "ZTVariant.h"
#include "ZTXMLEnt.h"
#include "ZTXMLTypes.h"

namespace zt {

// Element flags of XmlElementText.
constexpr uint8_t xefDrop = 1;       // value and attributes both empty: no text
constexpr uint8_t xefLong = 2;       // empty value written with start and end tag
constexpr uint8_t xefTrim = 4;       // trim the value
constexpr uint8_t xefNothing = 8;    // the result is empty
constexpr uint8_t xefNoValue = 16;   // the value is taken as empty

// Separators of node paths: between steps, between the parts of a step,
// between attribute conditions.
extern const String XmlNodePathDelim;
extern const String XmlNodePathPartDelim;
extern const String XmlNodePathAttrDelim;

void XmlElementText(const String& Tag, const String& Value, const String& Attrs, uint8_t Flags,
                    TEncodeEntType EncType, String& Result);
void XmlElementTags(const String& Tag, const String& Value, const String& Attrs, String& Result);
void XmlElementAnsi(const String& Tag, const String& Value, const String& Attrs, String& Result);
void XmlElementAnsiLong(const String& Tag, const String& Value, const String& Attrs, String& Result);
void XmlElementRaw(const String& Tag, const String& Value, const String& Attrs, String& Result);
void XmlElementRawDrop(const String& Tag, const String& Value, const String& Attrs, String& Result);
void XmlElementTagsDrop(const String& Tag, const String& Value, const String& Attrs, String& Result);
void XmlElementAnsiDrop(const String& Tag, const String& Value, const String& Attrs, String& Result);
void XmlElementEmpty(const String& Tag, const String& Attrs, String& Result);
void XmlElementWithTypeAttr(const String& Tag, const String& TypeValue, const String& Value, bool Force,
                            String& Result);

void XmlAttrValueQuoted(const String& Value, bool Chars, String& Result);
void XmlAttrValueQuotedAnsi(const String& Value, String& Result);
void XmlAttributeText(const String& Name, const String& Value, bool Chars, bool Force, String& Result);
void XmlAttributeTextAnsi(const String& Name, const String& Value, bool Force, String& Result);
void XmlAttributeTextPlain(const String& Name, const String& Value, String& Result);
void XmlAttributeTextAnsiPlain(const String& Name, const String& Value, String& Result);
void XmlAppendAttribute(String& Attrs, const String& Name, const String& Value, bool Chars, bool Force);
void XmlAppendAttributeAnsi(String& Attrs, const String& Name, const String& Value, bool Force);
void XmlAppendAttributeDef(String& Attrs, const String& Name, const String& Value);

bool XmlGetTagValue(const String& Text, const String& Tag, String& Value, const String& Default, bool DecodeXml,
                    bool DecodeAll, bool Trim);
void XmlGetTagValueDef(const String& Text, const String& Tag, const String& Default, bool Trim, String& Value);
bool XmlFindTagValue(const String& Text, const String& Tag, String& Value, const String& Default, bool DecodeXml,
                     bool DecodeAll, bool Trim);

void XmlPrologText(const String& Encoding, String& Result);
// Pairs beyond the shorter of the two arrays are left out.
void XmlDocFromNameValues(const std::vector<Variant>& Names, const std::vector<Variant>& Values, String& Result);
bool IsEmptyXmlDoc(const String& Text);

void BuildNodePath(const String& Name1, const String& AttrName1, const String& AttrValue1, const String& Name2,
                   const String& AttrName2, const String& AttrValue2, const String& Name3, const String& AttrName3,
                   const String& AttrValue3, String& Path);
void BuildNodePath(const String& Name1, const String& AttrName1, const String& AttrValue1, String& Path);
void NodePathStepPart(const String& Step, int N, String& Part);
int NodePathStepCount(const String& Step);

// Raise the platform's general exception: "File Not Found <name>",
// "Xml Doc Is Empty".
void XmlLoadFileChecks(TXmlLoadOptions Options, const String& FileName);
void XmlLoadTextCheck(TXmlLoadOptions Options, const String& Text);

void XmlSanitizeText(const String& Text, String& Result);

// Walks every element of one tag name in a text; hooks may rewrite the text
// between elements and each element's tags and content.
class TProcessSimpleTags : public TObject {
 public:
  using TProcRestEvent = std::function<void(TProcessSimpleTags* Sender, String& Text)>;
  using TProcTagsEvent =
      std::function<void(TProcessSimpleTags* Sender, String& StartTag, String& Inner, String& EndTag)>;

  String ClassName() const override { return u"TProcessSimpleTags"; }

  TProcRestEvent OnProcRest;
  TProcTagsEvent OnProcTags;

  virtual void ProcRest(String& Text);
  virtual void ProcTags(String& StartTag, String& Inner, String& EndTag);

  void ProcessTags(String& Data, const String& TagName);

 protected:
  String fOridata;
  String fTagName;
  int fintactpos = 0;
  int fintactlen = 0;
};

enum TGetXMLDataOpt { gxdoDataAsRawXml };
using TGetXMLDataOpts = TSet<TGetXMLDataOpt>;
enum TXMLGetMode { xgmIfSet, xgmIfSetOrEmpty, xgmAlways };

// Maps a data state to an element text. Made with MakeObj.
class TGetXMLDataStr : public TClassClrAfter {
 public:
  String ClassName() const override { return u"TGetXMLDataStr"; }

  TGetXMLDataOpts GetXMLDataOpts;
  TXMLGetMode XMLGetMode{};
  TZTDataState DataState{};

  void Clear() override;
  String GetXMLDataStrEx(const String& aname, const String& avalue, const String& aattrs) const;
};

}  // namespace zt
