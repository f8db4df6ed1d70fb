// One-call access to XML: children, attributes and nodes by path read as
// text, number or date-time with a default; documents loaded with their
// root; paths created; XML text copied into a document; one field of an
// XML text read; child elements of an XML text put into a string list.
#pragma once
#include "ZTStringList.h"
#include "ZTTypes.h"
#include "ZTXMLBase.NodeFinder.h"
#include "ZTXMLBase.h"

namespace zt {

// Adds to TNodeFinder three lookups that return a found flag and, on success, the node's text in
// res.
class TNodeFinderEx : public TNodeFinder {
 public:
  String ClassName() const override { return u"TNodeFinderEx"; }

  bool StrFromChildNodeEx(IXMLNode Node, const String& NodeName, String& res) const;
  bool StrAttribFromNodeEx(IXMLNode Node, const String& AttribName, String& res) const;
  bool StrFromChildNodeWithAttrEx(IXMLNode Node, const String& NodeName, const String& AttrName,
                                  const String& AttrValue, String& res) const;
};

// The process-wide comparer of node names (case-insensitive at start).
using TXmlNameComparer = bool (*)(StringView a, StringView b);
// Assigning a new function changes name matching for XmlNodeNameIs and everything built on it.
extern TXmlNameComparer XmlNameComparer;

bool XmlNodeNameIs(IXMLNode Node, const String& Name);
// False, with Root null, when there is no root or its name differs from a non-empty RootName.
bool XmlGetDocumentElement(const IXMLDocument& Doc, IXMLNode& Root, const String& RootName);
// Raises "Xml Node <name> Not Found" ("[any]" for an empty name).
void XmlCheckRootNode(IXMLNode Root, const String& RootName);
// fPathIncludingRoot means the path's first step names Node itself. Create adds missing steps when
// the lookup fails.
void XmlFindNodeByPath(IXMLNode Node, const String& NodePath, bool fPathIncludingRoot, bool Create, IXMLNode& Found);
void XmlFindChildNode(IXMLNode Node, const String& NodeName, IXMLNode& Child);
void XmlFindChildWithAttr(IXMLNode Node, const String& NodeName, const String& AttrName, const String& AttrValue,
                          IXMLNode& Child);
void XmlFindChildWithType(IXMLNode Node, const String& NodeName, const String& TypeValue, IXMLNode& Child);
void XmlFindAttributeNode(IXMLNode Node, const String& Name, IXMLNode& AttrNode);
// Default is returned only for a null node.
int XmlChildNodesCount(IXMLNode Node, int Default);
void XmlChildNodeByIndex(IXMLNode Node, int Index, IXMLNode& Child);
void XmlListItemSafe(const IXMLNodeList& List, int Index, IXMLNode& Node);

// ---- text getters ----

bool XmlTryGetChildText(IXMLNode Node, const String& Name, String& Value);
void XmlGetChildTextDef(IXMLNode Node, const String& Name, const String& Default, String& Value);
void XmlGetChildWithAttrTextDef(IXMLNode Node, const String& NodeName, const String& AttrName,
                                const String& AttrValue, const String& Default, String& Value);
void XmlGetChildWithTypeTextDef(IXMLNode Node, const String& NodeName, const String& TypeValue,
                                const String& Default, String& Value);
// False when the attribute is absent; Value is then left as it was.
bool XmlTryGetAttributeText(IXMLNode Node, const String& AttribName, String& Value);
void XmlGetAttributeTextDef(IXMLNode Node, const String& AttribName, const String& Default, String& Value);
void XmlGetAttributeAtPathDef(IXMLNode Node, const String& NodePath, const String& AttribName,
                              const String& Default, String& Value);
bool XmlTryGetAttributeInt(IXMLNode Node, const String& Name, int32_t& Value);
// Default when the attribute is missing or not an integer.
int32_t XmlGetAttributeIntDef(IXMLNode Node, const String& Name, int32_t Default);
// Value is 0 when the node is null or holds no simple text.
bool XmlTryGetNodeDateTime(TDateTimeSetMode Mode, IXMLNode Node, TDateTime& Value);
TDateTime XmlGetNodeDateTimeDef(TDateTimeSetMode Mode, IXMLNode Node, TDateTime Default);
TDateTime XmlGetNodeXmlDateTimeDef(IXMLNode Node, TDateTime Default);
TDateTime XmlGetAttributeXmlDateTimeDef(IXMLNode Node, const String& Name, TDateTime Default);
// An empty SaveOptions set gives the DOM's own XML of the node.
void XmlNodeXmlText(IXMLNode Node, TXmlSaveOptions SaveOptions, const String& Default, String& Value);
void XmlNodeInnerXmlDef(IXMLNode Node, const String& Default, String& Value);
void XmlNodeInnerXmlEnc(IXMLNode Node, const String& Default, String& Value);
// Text for a simple-text node in TextMode, inner XML otherwise.
void XmlNodeTextOrInner(IXMLNode Node, const String& Default, bool TextMode, String& Value);

// ---- documents and writing ----

bool XmlLoadFile(const IXMLDocument& Doc, const String& FileName, TXmlLoadOptions Options);
bool XmlLoadFileGetRoot(const IXMLDocument& Doc, const String& FileName, IXMLNode& Root, const String& RootName,
                        TXmlLoadOptions Options);
bool XmlLoadTextGetRoot(const IXMLDocument& Doc, const String& Text, IXMLNode& Root, const String& RootName,
                        TXmlLoadOptions Options, bool RaiseIfMissing);
// Keeps only the last same-named attribute; false when the kept attribute already held Value.
bool XmlSetAttributeUnique(IXMLNode Node, const String& Name, const String& Value);
// Conditions is text of name=value pairs separated by ';'.
void XmlSetAttributesFromText(IXMLNode Node, const String& Conditions);
// A step starting with '^' gets or creates an attribute; any other step always adds an element
// with Attrs applied.
void XmlCreatePathStep(IXMLNode Node, const String& StepName, const String& Attrs, IXMLNode& NewNode);
// Mode 0: create only missing steps; 1: every step anew; 2: only the last
// step anew.
void XmlCreatePath(IXMLNode Node, const String& Path, int Mode, IXMLNode& Result);
void XmlImportText(IXMLNode Node, const String& XmlText, IXMLNode& NewNode);
// Kind picks text, own XML, inner XML or text-or-inner; Flags bit 1 reads Field as a path and bit
// 2 encodes entities. False, with Value equal to Default, when the text is empty, no node is found
// or an Exception is caught.
bool XmlTextGetField(const String& XmlText, const String& Field, String& Value, const String& Default, int Kind,
                     int Flags);
// Flags bits choose the naming, value source, filtering and placement of each line; 0x04 keeps
// existing lines. False for a null list, blank text, no root or a caught Exception.
bool XmlTextChildValuesToStrings(const String& XmlText, TStringList* Strings, int Flags, const String& ElementName,
                                 const String& NameAttr);

}  // namespace zt
