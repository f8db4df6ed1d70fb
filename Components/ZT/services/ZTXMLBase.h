// XML documents for the framework: creating and parsing documents under
// the framework's load options with its parse exceptions, attributes and
// node texts by the framework's text rules, copying nodes between
// documents, and the framework's own XML writer.
//
// Nodes are borrowed handles into their document; they stay valid while
// the document object lives and the node is not removed.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "ZTException.h"
#include "ZTObject.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTXMLTypes.h"

struct _xmlNode;
struct _xmlDoc;

namespace zt {

ZT_DECLARE_EXCEPTION(EXmlParseException, Exception);
ZT_DECLARE_EXCEPTION(EXmlParseExceptionEntity, EXmlParseException);
ZT_DECLARE_EXCEPTION(EXmlParseExceptionFirstCharBad, EXmlParseException);

using IXMLNode = _xmlNode*;
using IXMLNodeList = std::vector<IXMLNode>;

// How a failed parse is classified.
enum TXmlParseErrorKind { xpeNone, xpeGeneral, xpeEntity, xpeFirstCharBad };

// One document: owns the parsed tree; a failed parse leaves it empty.
class TXmlDocument {
 public:
  TXmlDocument();
  ~TXmlDocument();
  TXmlDocument(const TXmlDocument&) = delete;
  TXmlDocument& operator=(const TXmlDocument&) = delete;

  _xmlDoc* Doc() const { return fDoc; }
  // Takes over a parsed tree (or a new empty one when none is given).
  void Replace(_xmlDoc* doc);

  bool PreserveWhiteSpace = false;
  // The text the document was parsed from began with an XML declaration.
  bool HasDeclaration = false;
  // The last parse failure: its kind and the parser's reason with position.
  TXmlParseErrorKind ParseErrorKind = xpeNone;
  String ParseErrorReason;

 private:
  _xmlDoc* fDoc = nullptr;
};

using IXMLDocument = std::shared_ptr<TXmlDocument>;

// Node types: the DOM's standard numbers.
constexpr int ELEMENT_NODE = 1;
constexpr int ATTRIBUTE_NODE = 2;
constexpr int TEXT_NODE = 3;
constexpr int CDATA_SECTION_NODE = 4;
constexpr int ENTITY_REFERENCE_NODE = 5;
constexpr int ENTITY_NODE = 6;
constexpr int PROCESSING_INSTRUCTION_NODE = 7;
constexpr int COMMENT_NODE = 8;
constexpr int DOCUMENT_NODE = 9;
constexpr int DOCUMENT_TYPE_NODE = 10;
constexpr int DOCUMENT_FRAGMENT_NODE = 11;
constexpr int NOTATION_NODE = 12;

enum TXmlSaveOption { xsoIndent, xsoEncodeEntAll, xsoDontEncodeEnt, xsoInnerOnly };
using TXmlSaveOptions = TSet<TXmlSaveOption>;

// ---- the DOM's own accessors ----

IXMLNode XmlDocumentNode(const IXMLDocument& Doc);
IXMLNode XmlDocumentElement(const IXMLDocument& Doc);
int XmlNodeType(IXMLNode Node);
String XmlNodeName(IXMLNode Node);
IXMLNode XmlParentNode(IXMLNode Node);
IXMLNode XmlNextSibling(IXMLNode Node);
IXMLNode XmlPreviousSibling(IXMLNode Node);
IXMLNodeList XmlChildNodes(IXMLNode Node);
// The node belongs to a document (a document node itself does not).
bool XmlHasOwnerDocument(IXMLNode Node);
// The DOM's own XML text of a node.
String XmlNodeDomXml(IXMLNode Node);

// ---- document life and loading ----

void CreateXmlDoc(IXMLDocument& Doc);
void ReleaseXmlDoc(IXMLDocument& Doc);
bool LoadXmlFromString(const IXMLDocument& Doc, const String& Text);
void LoadXmlFromStringChecked(const IXMLDocument& Doc, const String& Text, TXmlLoadOptions Options);
void LoadXmlFromFile(const IXMLDocument& Doc, const String& FileName, TXmlLoadOptions Options);
bool XmlReformatText(String& Text, bool RaiseErrors);
void XmlDocToText(const IXMLDocument& Doc, String& Text, TXmlSaveOptions SaveOptions);
void XmlNodeToText(IXMLNode Node, String& Text, TXmlSaveOptions SaveOptions);
void XmlNodeInnerXml(IXMLNode Node, const String& Default, String& Text);
bool XmlDocHasRoot(const IXMLDocument& Doc);
void XmlDocClearContent(const IXMLDocument& Doc);

// ---- attributes and children ----

bool XmlHasAttribute(IXMLNode Node, const String& Name);
int XmlAttributeCount(IXMLNode Node);
void XmlAttributeByIndex(IXMLNode Node, int Index, IXMLNode& AttrNode);
void XmlGetAttributeNode(IXMLNode Node, const String& Name, IXMLNode& AttrNode);
bool XmlTryGetAttribute(IXMLNode Node, const String& Name, String& Value);
void XmlGetAttributeDef(IXMLNode Node, const String& Name, String& Value);
void XmlSetAttribute(IXMLNode Node, const String& Name, const String& Value);
// Sets the value of an attribute node, verbatim.
void XmlSetAttributeNodeValue(IXMLNode AttrNode, const String& Value);
// Removes one attribute node from its element and frees it.
void XmlRemoveAttributeNode(IXMLNode AttrNode);
void XmlAddChildElement(IXMLNode Node, const String& Name, IXMLNode& NewNode);
void XmlFirstChild(IXMLNode Node, IXMLNode& Child);
void XmlLastChild(IXMLNode Node, IXMLNode& Child);
int XmlListCount(const IXMLNodeList& List);
void XmlListItem(const IXMLNodeList& List, int Index, IXMLNode& Node);
void XmlAttributeMap(IXMLNode Node, IXMLNodeList& Map);
void XmlImportNode(IXMLNode Source, IXMLNode TargetParent, IXMLNode& NewNode);

// ---- node text ----

bool XmlIsValueNodeType(IXMLNode Node);
bool XmlHasSimpleText(IXMLNode Node);
bool XmlHasSingleCDataChild(IXMLNode Node);
String XmlNodeText(IXMLNode Node);
String XmlNodeTextClean(IXMLNode Node);
String XmlNodeTextDef(IXMLNode Node, const String& Default);

// The framework's node-text getter, used by the typed getters.
using TXmlNodeTextDefProc = String (*)(IXMLNode Node, const String& Default);
extern TXmlNodeTextDefProc XmlNodeTextDefProc;

// ---- the framework's writer ----

enum TOmniXMLHelperSaveOpt {
  oxnfDontSaveChildNodes,
  oxnfDontSaveDocElement,
  oxnfDontSaveStartTag,
  oxnfDontSaveEndTag,
  oxnfEncodingWriteBOM,
};
using TOmniXMLHelperSaveOpts = TSet<TOmniXMLHelperSaveOpt>;

class TOmniXMLHelper : public TObject {
 public:
  String ClassName() const override { return u"TOmniXMLHelper"; }

  TXmlSaveOptions XMLSaveOptions;
  TOmniXMLHelperSaveOpts OmniXMLHelperSaveOpts;
  String DefaultXMLEncoding = u"UTF-8";

  void SaveNodeToXML(IXMLNode xNode, String& xmldata) const;
  // Raise EFCreateError when the file cannot be written.
  void SaveNodeToFile(IXMLNode xNode, const String& aFileName) const;
  void SaveToXML(const IXMLDocument& xDoc, String& xmldata) const;
  void SaveToFile(const IXMLDocument& xDoc, const String& aFileName) const;

 private:
  void WriteNode(IXMLNode n, int level, String& out) const;
  void WriteChildren(IXMLNode n, int level, String& out) const;
  String EncodeValue(const String& v) const;
  void WriteFile(IXMLNode xNode, const IXMLDocument* xDoc, const String& aFileName) const;
};

}  // namespace zt
