/*
 * Wraps libxml2 to give the framework its XML documents. Loading goes through ParseInto, which
 * fills a TXmlDocument with a tree or an empty one and records the failure's kind and reason;
 * LoadXmlFromStringChecked turns that record into the framework's parse exceptions. Node accessors
 * and attribute setters work directly on libxml2 nodes, ImportInto copies subtrees between
 * documents, and TOmniXMLHelper writes text by walking the tree with WriteNode and WriteChildren.
 * The declaration state travels from loading to writing on the parsed tree itself, through its
 * _private marker and encoding field.
 */
#include "ZTXMLBase.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cerrno>
#include <fstream>
#include <mutex>

#include "ZTCompatibility.h"
#include "ZTSysUtils.h"
#include "ZTTextEncoding.h"
#include "ZTXMLBase.Text.h"
#include "ZTXMLEnt.h"

namespace zt {

namespace {

// Thrown when a parse fails but the parser gave no reason, such as when no parser context could be
// made.
constexpr const char16_t* kParseError = u"XML Parse Error";
// Prefix joined in front of the parser's reason when the failure is classified as xpeEntity.
constexpr const char16_t* kEntityError = u"Xml obsahuje nepovolené entity (0-8,11-12,14-31,127)\r\n";
// Prefix joined in front of the parser's reason when the failure is classified as xpeFirstCharBad.
constexpr const char16_t* kFirstCharError = u"Xml začíná nepovoleným znakem (0-8,11-12,14-31)\r\n";
// Texts and files larger than this are not parsed.
constexpr uint64_t kMaxXmlFileSize = 256ull * 1024 * 1024;

// The once_flag makes xmlInitParser run a single time, even when the first documents are made on
// several threads at once.
void InitLibXml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Every text handed to libxml2 goes through UTF-8, the library's internal encoding.
std::string Utf8(StringView s) { return StringToUTF8(s); }
// The pointer lives only as long as the std::string, so callers pass a named string or a temporary
// used within the same full expression.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// A null libxml2 string gives an empty String.
String FromXml(const xmlChar* s) { return s ? UTF8ToString(reinterpret_cast<const char*>(s)) : String(); }

// Takes over a string that libxml2 allocated.
String TakeXml(xmlChar* s) {
  // The text is copied into the String before the buffer is freed, so the result does not depend
  // on libxml2's memory.
  String r = FromXml(s);
  xmlFree(s);
  return r;
}

// The bytes of a text in the encoding of that name; the ANSI code page when
// the platform knows no encoding of that name.
std::string TextToBytesOfName(StringView text, StringView name) {
  // GetEncoding yields null for a name the platform does not know.
  TEncodingPtr enc = TEncoding::GetEncoding(name);
  if (!enc) enc = TEncoding::ANSI();
  TBytes b = enc->GetBytes(text);
  return std::string(b.begin(), b.end());
}

// Marks a parsed tree whose source text began with an XML declaration.
char kDeclarationMarker;

// After a parse: the declaration and its encoding as the text gave them.
void KeepDeclaration(xmlDocPtr doc, bool hasDeclaration, const String& encoding) {
  // _private serves only as a flag, compared by address in WriteNode. The encoding libxml2
  // recorded is replaced by the name the text declared, so the writer repeats that name: a text
  // declaring UTF-16, parsed as UTF-8, is still written with encoding="UTF-16".
  if (!doc) return;
  doc->_private = hasDeclaration ? &kDeclarationMarker : nullptr;
  if (doc->encoding) xmlFree(const_cast<xmlChar*>(doc->encoding));
  doc->encoding = encoding.empty() ? nullptr : xmlStrdup(X(StringToUTF8(encoding)));
}

// Old children are freed and the pointers reset before the new text node is made, so the attribute
// ends with exactly one text child, or none if allocation fails.
void SetAttrValue(xmlNodePtr attr, const std::string& value) {
  if (attr->children) xmlFreeNodeList(attr->children);
  attr->children = attr->last = nullptr;
  xmlNodePtr t = xmlNewDocText(attr->doc, X(value));
  if (!t) return;
  t->parent = attr;
  attr->children = attr->last = t;
}

// XML 1.0 allows only tab (9), LF (10) and CR (13) below 0x20; 0 through 8, 11, 12 and 14 through
// 31 are refused.
bool IsDisallowedXmlControl(Char c) { return c <= 8 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F); }

// The encoding named by an XML declaration at the start of a text.
String DeclaredEncoding(const String& text, bool& hasDeclaration) {
  // A leading U+FEFF is skipped. The declaration must start with "<?xml " including the space. For
  // <?xml version="1.0" encoding='windows-1250'?> the search finds "encoding", then the first
  // quote, then the matching quote of the same kind, and returns windows-1250. No encoding
  // attribute gives an empty result.
  size_t start = (!text.empty() && text[0] == 0xFEFF) ? 1 : 0;
  hasDeclaration = text.compare(start, 6, u"<?xml ") == 0;
  if (!hasDeclaration) return String();
  size_t end = text.find(u"?>", start);
  if (end == String::npos) return String();
  String decl = text.substr(start, end - start);
  size_t p = decl.find(u"encoding");
  if (p == String::npos) return String();
  p = decl.find_first_of(u"\"'", p);
  if (p == String::npos) return String();
  size_t q = decl.find(decl[p], p + 1);
  if (q == String::npos) return String();
  return Trim(decl.substr(p + 1, q - p - 1));
}

// NONET keeps the parser from fetching anything over the network. Errors and warnings are not
// printed; they are read back from the context. NOBLANKS drops whitespace-only text nodes unless
// white space is to be kept.
int ParseOptions(bool preserveWhiteSpace) {
  int o = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  if (!preserveWhiteSpace) o |= XML_PARSE_NOBLANKS;
  return o;
}

// Parses bytes into the document; on failure the document is left empty
// and the failure is recorded in it.
bool ParseInto(TXmlDocument& doc, const std::string& bytes, const char* forcedEncoding, const String& text) {
  // The error record is reset first, so a stale reason from an earlier parse never survives a
  // later one.
  InitLibXml();
  doc.ParseErrorKind = xpeNone;
  doc.ParseErrorReason.clear();
  // The limit applies before the length is narrowed to the int that xmlCtxtReadMemory takes.
  if (static_cast<uint64_t>(bytes.size()) > kMaxXmlFileSize) {
    doc.Replace(nullptr);
    doc.ParseErrorKind = xpeGeneral;
    doc.ParseErrorReason = u"XML text too large (" + UIntToStr(bytes.size()) + u" bytes)";
    return false;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    doc.Replace(nullptr);
    doc.ParseErrorKind = xpeGeneral;
    return false;
  }
  int opts = ParseOptions(doc.PreserveWhiteSpace);
  // With a forced encoding the bytes are already in that encoding, so the declaration's encoding
  // is ignored.
  if (forcedEncoding) opts |= XML_PARSE_IGNORE_ENC;
  xmlDocPtr parsed = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, forcedEncoding, opts);
  // A tree returned while wellFormed is cleared is still counted as a failure and freed.
  bool ok = parsed != nullptr && ctxt->wellFormed;
  if (!ok) {
    if (parsed) xmlFreeDoc(parsed);
    parsed = nullptr;
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    doc.ParseErrorKind = xpeGeneral;
    if (e && e->code != 0) {
      String msg = Trim(FromXml(reinterpret_cast<const xmlChar*>(e->message)));
      // The reason carries the parser's message with its position; int2 holds the column.
      doc.ParseErrorReason = msg + u" (line " + IntToStr(e->line) + u", column " + IntToStr(e->int2) + u")";
      size_t first = (!text.empty() && text[0] == 0xFEFF) ? 1 : 0;
      // A bad character from a character reference, such as &#1;, counts as an entity failure.
      // Otherwise a disallowed control as the first character after a BOM marks a bad first
      // character. File loads pass an empty text, so this second check never applies to them.
      if (e->code == XML_ERR_INVALID_CHAR && StartsStr(u"xmlParseCharRef", msg)) doc.ParseErrorKind = xpeEntity;
      else if (first < text.size() && IsDisallowedXmlControl(text[first])) doc.ParseErrorKind = xpeFirstCharBad;
    }
  }
  // The error belongs to the context, so the context is freed only after the reason has been read.
  xmlFreeParserCtxt(ctxt);
  // The document takes over the tree; a null tree leaves it a fresh empty one.
  doc.Replace(parsed);
  return ok;
}

// ---- writer helpers ----

const String kCrLf = u"\r\n";

// Every LF gets a CR put in front of it, so "a\nb" becomes "a\r\nb". Parsed text holds LF line
// ends only, because XML parsing normalises line ends.
String LfToCrLf(const String& s) {
  String r;
  r.reserve(s.size());
  for (Char c : s) {
    if (c == u'\n') r += u'\r';
    r += c;
  }
  return r;
}

// Two spaces per level.
String Indent(int level) { return String(static_cast<size_t>(level) * 2, u' '); }

bool IsAttr(IXMLNode n) { return n && n->type == XML_ATTRIBUTE_NODE; }

// Only elements carry attributes. libxml2 lays out an attribute so it can be walked as a node
// list, hence the cast.
xmlNodePtr FirstAttr(IXMLNode n) {
  if (!n || n->type != XML_ELEMENT_NODE) return nullptr;
  return reinterpret_cast<xmlNodePtr>(n->properties);
}

// The encoding a file is written in: the document's declared one, else the
// default (UTF-8 when the platform knows neither).
TEncodingPtr EncodingForFile(xmlDocPtr doc, const String& def) {
  // Each lookup falls back in order: the declared name, then the default name, then UTF-8.
  TEncodingPtr enc;
  if (doc && doc->encoding) enc = TEncoding::GetEncoding(FromXml(doc->encoding));
  if (!enc) enc = TEncoding::GetEncoding(def);
  return enc ? enc : TEncoding::UTF8();
}

}  // namespace

// Typed getters call through this pointer, which starts at XmlNodeTextDef and can be pointed
// elsewhere.
TXmlNodeTextDefProc XmlNodeTextDefProc = &XmlNodeTextDef;

// ---- TXmlDocument ----

TXmlDocument::TXmlDocument() { Replace(nullptr); }

// The document owns its tree; every node handle taken from it dies here.
TXmlDocument::~TXmlDocument() {
  if (fDoc) xmlFreeDoc(fDoc);
}

// The new tree is put in place and the old one freed. Node handles into the old tree are invalid
// afterwards.
void TXmlDocument::Replace(_xmlDoc* doc) {
  InitLibXml();
  if (!doc) doc = xmlNewDoc(BAD_CAST "1.0");
  if (fDoc) xmlFreeDoc(fDoc);
  fDoc = doc;
}

// ---- DOM accessors ----

IXMLNode XmlDocumentNode(const IXMLDocument& Doc) { return Doc ? reinterpret_cast<xmlNodePtr>(Doc->Doc()) : nullptr; }

// Null when the document has no root element, for example after a failed parse.
IXMLNode XmlDocumentElement(const IXMLDocument& Doc) { return Doc ? xmlDocGetRootElement(Doc->Doc()) : nullptr; }

// libxml2 numbers the common node kinds the same way the DOM does. An HTML document is mapped to
// DOCUMENT_NODE and a DTD to DOCUMENT_TYPE_NODE. Other libxml2 kinds pass through with their own
// numbers.
int XmlNodeType(IXMLNode Node) {
  if (!Node) return 0;
  switch (Node->type) {
    case XML_HTML_DOCUMENT_NODE: return DOCUMENT_NODE;
    case XML_DTD_NODE:
    case XML_DOCUMENT_TYPE_NODE: return DOCUMENT_TYPE_NODE;
    default: return static_cast<int>(Node->type);
  }
}

// Follows the DOM: fixed #names for value and document nodes, and a prefixed qualified name such
// as xsi:type for elements and attributes.
String XmlNodeName(IXMLNode Node) {
  if (!Node) return String();
  switch (Node->type) {
    case XML_TEXT_NODE: return u"#text";
    case XML_CDATA_SECTION_NODE: return u"#cdata-section";
    case XML_COMMENT_NODE: return u"#comment";
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return u"#document";
    case XML_DOCUMENT_FRAG_NODE: return u"#document-fragment";
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      if (Node->ns && Node->ns->prefix) return FromXml(Node->ns->prefix) + u":" + FromXml(Node->name);
      return FromXml(Node->name);
    default: return FromXml(Node->name);
  }
}

IXMLNode XmlParentNode(IXMLNode Node) { return Node ? Node->parent : nullptr; }
IXMLNode XmlNextSibling(IXMLNode Node) { return Node ? Node->next : nullptr; }
IXMLNode XmlPreviousSibling(IXMLNode Node) { return Node ? Node->prev : nullptr; }

// An attribute's children are its value text, so attributes list none.
IXMLNodeList XmlChildNodes(IXMLNode Node) {
  IXMLNodeList list;
  if (!Node || IsAttr(Node)) return list;
  for (xmlNodePtr c = Node->children; c; c = c->next) list.push_back(c);
  return list;
}

// Document nodes are excluded.
bool XmlHasOwnerDocument(IXMLNode Node) {
  return Node && Node->doc && Node->type != XML_DOCUMENT_NODE && Node->type != XML_HTML_DOCUMENT_NODE;
}

// An attribute is written as name="value" with its value encoded. For a document, each top-level
// child is dumped on its own and the results are joined with CRLF, so no declaration appears. The
// buffer is emptied between children.
String XmlNodeDomXml(IXMLNode Node) {
  if (!Node) return String();
  if (IsAttr(Node)) {
    String v;
    XmlEncodeEntities(XmlNodeText(Node), eetXMLTags, {eeoXmlTypesUseNames}, v);
    return XmlNodeName(Node) + u"=\"" + v + u"\"";
  }
  xmlBufferPtr buf = xmlBufferCreate();
  if (!buf) return String();
  xmlDocPtr doc = Node->type == XML_DOCUMENT_NODE ? reinterpret_cast<xmlDocPtr>(Node) : Node->doc;
  String r;
  if (Node->type == XML_DOCUMENT_NODE) {
    for (xmlNodePtr c = Node->children; c; c = c->next) {
      xmlBufferEmpty(buf);
      xmlNodeDump(buf, doc, c, 0, 0);
      if (!r.empty()) r += kCrLf;
      r += FromXml(xmlBufferContent(buf));
    }
  } else {
    xmlNodeDump(buf, doc, Node, 0, 0);
    r = FromXml(xmlBufferContent(buf));
  }
  xmlBufferFree(buf);
  return r;
}

// ---- document life and loading ----

void CreateXmlDoc(IXMLDocument& Doc) { Doc = std::make_shared<TXmlDocument>(); }

void ReleaseXmlDoc(IXMLDocument& Doc) { Doc.reset(); }

// Sanitising runs only under compatXmlCleanUp. HasDeclaration is set even when the parse fails.
// With no declared encoding, or UTF-16, the UTF-16 String is handed over as UTF-8 and parsed as
// such. Any other name makes the bytes of that encoding, with ANSI when the name is unknown, so
// the parser's own decoding of the declaration matches them.
bool LoadXmlFromString(const IXMLDocument& Doc, const String& Text) {
  if (!Doc) return false;
  String text = Text;
  if (compatXmlCleanUp) XmlSanitizeText(Text, text);
  bool hasDecl = false;
  const String enc = DeclaredEncoding(text, hasDecl);
  Doc->HasDeclaration = hasDecl;
  bool ok;
  if (enc.empty() || SameText(enc, u"UTF-16")) {
    ok = ParseInto(*Doc, Utf8(text), "UTF-8", text);
  } else {
    ok = ParseInto(*Doc, TextToBytesOfName(text, enc), nullptr, text);
  }
  if (ok) KeepDeclaration(Doc->Doc(), hasDecl, enc);
  return ok;
}

// The text check comes first and may throw under the given options. Empty text clears the document
// instead of being parsed. Under compat_zufx a failed parse throws nothing and leaves the document
// empty.
void LoadXmlFromStringChecked(const IXMLDocument& Doc, const String& Text, TXmlLoadOptions Options) {
  XmlLoadTextCheck(Options, Text);
  if (!Doc) return;
  Doc->PreserveWhiteSpace = Options.Contains(xloPreserveWhiteSpace);
  if (Text.empty()) {
    XmlDocClearContent(Doc);
    return;
  }
  if (LoadXmlFromString(Doc, Text) || compat_zufx) return;
  const String& r = Doc->ParseErrorReason;
  // An empty reason gives the generic message. Otherwise the exception class follows the
  // classified kind.
  if (r.empty()) throw EXmlParseException(kParseError);
  switch (Doc->ParseErrorKind) {
    case xpeEntity: throw EXmlParseExceptionEntity(kEntityError + r);
    case xpeFirstCharBad: throw EXmlParseExceptionFirstCharBad(kFirstCharError + r);
    default: throw EXmlParseException(r);
  }
}

// A file that cannot be opened, or one over the limit, is not read. Its empty bytes then fail to
// parse, and that failure is only recorded in the document. gcount trims the buffer after a short
// read.
void LoadXmlFromFile(const IXMLDocument& Doc, const String& FileName, TXmlLoadOptions Options) {
  XmlLoadFileChecks(Options, FileName);
  if (!Doc) return;
  Doc->PreserveWhiteSpace = Options.Contains(xloPreserveWhiteSpace);
  std::ifstream f(Utf8(FileName), std::ios::binary);
  std::string bytes;
  if (f) {
    f.seekg(0, std::ios::end);
    auto size = static_cast<uint64_t>(std::max<std::streamoff>(0, f.tellg()));
    f.seekg(0);
    if (size <= kMaxXmlFileSize) {
      bytes.resize(size);
      f.read(bytes.data(), static_cast<std::streamsize>(size));
      bytes.resize(static_cast<size_t>(f.gcount()));
    }
  }
  // The declaration may start up to three bytes in, which leaves room for a UTF-8 BOM; find
  // returns npos when it is absent. The file's declared encoding stays as libxml2 recorded it.
  Doc->HasDeclaration = bytes.find("<?xml ") <= 3;
  if (ParseInto(*Doc, bytes, nullptr, String()) && Doc->HasDeclaration) Doc->Doc()->_private = &kDeclarationMarker;
}

// On success Text is rewritten indented with all entities encoded. When RaiseErrors is false,
// exceptions are swallowed and false is returned with Text unchanged.
bool XmlReformatText(String& Text, bool RaiseErrors) {
  try {
    IXMLDocument doc;
    CreateXmlDoc(doc);
    LoadXmlFromStringChecked(doc, Text, RaiseErrors ? TXmlLoadOptions{xloFileException, xloEmptyException} : TXmlLoadOptions{});
    String out;
    XmlDocToText(doc, out, {xsoIndent, xsoEncodeEntAll});
    Text = out;
    return true;
  } catch (const Exception&) {
    if (RaiseErrors) throw;
    return false;
  }
}

void XmlDocToText(const IXMLDocument& Doc, String& Text, TXmlSaveOptions SaveOptions) {
  TOmniXMLHelper h;
  h.XMLSaveOptions = SaveOptions;
  h.SaveToXML(Doc, Text);
}

void XmlNodeToText(IXMLNode Node, String& Text, TXmlSaveOptions SaveOptions) {
  TOmniXMLHelper h;
  h.XMLSaveOptions = SaveOptions;
  h.SaveNodeToXML(Node, Text);
}

// A null node gives Default. Otherwise only the node's content is written, without its own tags.
void XmlNodeInnerXml(IXMLNode Node, const String& Default, String& Text) {
  if (!Node) {
    Text = Default;
    return;
  }
  XmlNodeToText(Node, Text, {xsoEncodeEntAll, xsoInnerOnly});
}

bool XmlDocHasRoot(const IXMLDocument& Doc) { return XmlDocumentElement(Doc) != nullptr; }

// A document without a root, holding only comments or processing instructions, is left as it is.
void XmlDocClearContent(const IXMLDocument& Doc) {
  if (Doc && XmlDocHasRoot(Doc)) Doc->Replace(nullptr);
}

// ---- attributes and children ----

bool XmlHasAttribute(IXMLNode Node, const String& Name) {
  IXMLNode a = nullptr;
  XmlGetAttributeNode(Node, Name, a);
  return a != nullptr;
}

int XmlAttributeCount(IXMLNode Node) {
  int n = 0;
  for (xmlNodePtr a = FirstAttr(Node); a; a = a->next) ++n;
  return n;
}

// An index past the end, or a negative one, leaves AttrNode null.
void XmlAttributeByIndex(IXMLNode Node, int Index, IXMLNode& AttrNode) {
  AttrNode = nullptr;
  int i = 0;
  for (xmlNodePtr a = FirstAttr(Node); a; a = a->next, ++i)
    if (i == Index) {
      AttrNode = a;
      return;
    }
}

// Names are compared as XmlNodeName gives them, with any prefix, such as "xsi:type"; the first
// match wins.
void XmlGetAttributeNode(IXMLNode Node, const String& Name, IXMLNode& AttrNode) {
  AttrNode = nullptr;
  for (xmlNodePtr a = FirstAttr(Node); a; a = a->next)
    if (XmlNodeName(a) == Name) {
      AttrNode = a;
      return;
    }
}

// Value is cleared when the attribute is absent.
bool XmlTryGetAttribute(IXMLNode Node, const String& Name, String& Value) {
  IXMLNode a = nullptr;
  XmlGetAttributeNode(Node, Name, a);
  Value = a ? XmlNodeText(a) : String();
  return a != nullptr;
}

// Whether the attribute was present is dropped; a missing one gives an empty value.
void XmlGetAttributeDef(IXMLNode Node, const String& Name, String& Value) { XmlTryGetAttribute(Node, Name, Value); }

// Only elements and non-empty names are taken. An existing attribute keeps its place and gets the
// new value, while a new one is appended. The name is used as given, prefix included, with no
// namespace.
void XmlSetAttribute(IXMLNode Node, const String& Name, const String& Value) {
  if (!Node || Node->type != XML_ELEMENT_NODE || Name.empty()) return;
  IXMLNode a = nullptr;
  XmlGetAttributeNode(Node, Name, a);
  const std::string v = Utf8(Value);
  if (a) {
    SetAttrValue(a, v);
    return;
  }
  xmlNewProp(Node, X(Utf8(Name)), X(v));
}

void XmlSetAttributeNodeValue(IXMLNode AttrNode, const String& Value) {
  if (IsAttr(AttrNode)) SetAttrValue(AttrNode, Utf8(Value));
}

void XmlRemoveAttributeNode(IXMLNode AttrNode) {
  if (IsAttr(AttrNode)) xmlRemoveProp(reinterpret_cast<xmlAttrPtr>(AttrNode));
}

// The child is created in the node's document; for a document node it becomes a top-level element.
// If it cannot be attached, it is freed and NewNode stays null.
void XmlAddChildElement(IXMLNode Node, const String& Name, IXMLNode& NewNode) {
  NewNode = nullptr;
  if (!Node || IsAttr(Node) || Name.empty()) return;
  xmlDocPtr doc = Node->type == XML_DOCUMENT_NODE ? reinterpret_cast<xmlDocPtr>(Node) : Node->doc;
  xmlNodePtr n = xmlNewDocNode(doc, nullptr, X(Utf8(Name)), nullptr);
  if (!n) return;
  NewNode = xmlAddChild(Node, n);
  if (!NewNode) xmlFreeNode(n);
}

// Attributes are refused because their only children are value text.
void XmlFirstChild(IXMLNode Node, IXMLNode& Child) { Child = (Node && !IsAttr(Node)) ? Node->children : nullptr; }

void XmlLastChild(IXMLNode Node, IXMLNode& Child) { Child = (Node && !IsAttr(Node)) ? Node->last : nullptr; }

int XmlListCount(const IXMLNodeList& List) { return static_cast<int>(List.size()); }

// An out-of-range index gives null.
void XmlListItem(const IXMLNodeList& List, int Index, IXMLNode& Node) {
  Node = (Index >= 0 && Index < XmlListCount(List)) ? List[static_cast<size_t>(Index)] : nullptr;
}

void XmlAttributeMap(IXMLNode Node, IXMLNodeList& Map) {
  Map.clear();
  for (xmlNodePtr a = FirstAttr(Node); a; a = a->next) Map.push_back(a);
}

namespace {

// Makes an empty node of the same kind and name in the target document, without content or
// children. A prefixed element name is copied as plain text, with no namespace. Notation and
// unlisted kinds throw.
xmlNodePtr CloneForDoc(IXMLNode src, xmlDocPtr doc) {
  const std::string name = Utf8(XmlNodeName(src));
  xmlNodePtr copy = nullptr;
  switch (src->type) {
    case XML_ELEMENT_NODE: copy = xmlNewDocNode(doc, nullptr, X(name), nullptr); break;
    case XML_ATTRIBUTE_NODE:
      copy = reinterpret_cast<xmlNodePtr>(xmlNewDocProp(doc, X(name), nullptr));
      break;
    case XML_TEXT_NODE: copy = xmlNewDocText(doc, nullptr); break;
    case XML_CDATA_SECTION_NODE: copy = xmlNewCDataBlock(doc, nullptr, 0); break;
    case XML_PI_NODE: copy = xmlNewDocPI(doc, src->name, nullptr); break;
    case XML_COMMENT_NODE: copy = xmlNewDocComment(doc, BAD_CAST ""); break;
    case XML_DOCUMENT_FRAG_NODE: copy = xmlNewDocFragment(doc); break;
    case XML_NOTATION_NODE: throw Exception(u"Invalid operation: cannot clone Notation node");
    default: throw Exception(u"NYI - CloneNode");
  }
  if (!copy) throw Exception(u"NYI - CloneNode");
  return copy;
}

// Value-bearing nodes get their text copied. Elements and fragments get their attributes copied
// through XmlSetAttribute, then each child copied recursively. If anything throws, the partly
// built copy is freed with whatever children it already holds.
xmlNodePtr ImportInto(IXMLNode src, xmlDocPtr doc) {
  xmlNodePtr copy = CloneForDoc(src, doc);
  try {
    switch (src->type) {
      case XML_ATTRIBUTE_NODE:
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_PI_NODE:
      case XML_COMMENT_NODE: {
        const std::string v = Utf8(XmlNodeText(src));
        if (src->type == XML_ATTRIBUTE_NODE) SetAttrValue(copy, v);
        else xmlNodeSetContent(copy, X(v));
        return copy;
      }
      default: break;
    }
    for (xmlNodePtr a = FirstAttr(src); a; a = a->next) XmlSetAttribute(copy, XmlNodeName(a), XmlNodeText(a));
    for (xmlNodePtr c = src->children; c; c = c->next) {
      xmlNodePtr cc = ImportInto(c, doc);
      // A child copy that cannot be attached is freed.
      if (!xmlAddChild(copy, cc)) xmlFreeNode(cc);
    }
  } catch (...) {
    xmlFreeNode(copy);
    throw;
  }
  return copy;
}

}  // namespace

// Document nodes cannot be imported. An attribute is copied onto TargetParent by name and value,
// then its copy is freed. NewNode is the parent's attribute of Source's name, and stays null when
// the parent is not an element.
void XmlImportNode(IXMLNode Source, IXMLNode TargetParent, IXMLNode& NewNode) {
  NewNode = nullptr;
  if (!Source || !TargetParent || IsAttr(TargetParent)) return;
  if (Source->type == XML_DOCUMENT_NODE || Source->type == XML_HTML_DOCUMENT_NODE)
    throw Exception(u"Invalid operation: cannot import Document node");
  xmlDocPtr doc =
      TargetParent->type == XML_DOCUMENT_NODE ? reinterpret_cast<xmlDocPtr>(TargetParent) : TargetParent->doc;
  xmlNodePtr copy = ImportInto(Source, doc);
  if (Source->type == XML_ATTRIBUTE_NODE) {
    // An attribute joins its new parent's attributes.
    XmlSetAttribute(TargetParent, XmlNodeName(copy), XmlNodeText(copy));
    xmlFreeProp(reinterpret_cast<xmlAttrPtr>(copy));
    XmlGetAttributeNode(TargetParent, XmlNodeName(Source), NewNode);
    return;
  }
  NewNode = xmlAddChild(TargetParent, copy);
  if (!NewNode) xmlFreeNode(copy);
}

// ---- node text ----

bool XmlIsValueNodeType(IXMLNode Node) {
  // Attribute, text, CDATA, processing-instruction and comment nodes carry their value directly.
  switch (XmlNodeType(Node)) {
    case ATTRIBUTE_NODE:
    case TEXT_NODE:
    case CDATA_SECTION_NODE:
    case PROCESSING_INSTRUCTION_NODE:
    case COMMENT_NODE: return true;
    default: return false;
  }
}

// Simple text means a value node, or a node whose sole child is text or CDATA. <a>x</a> qualifies;
// <a/> and <a>x<b/></a> do not.
bool XmlHasSimpleText(IXMLNode Node) {
  if (!Node) return false;
  if (XmlIsValueNodeType(Node)) return true;
  xmlNodePtr c = Node->children;
  return c && !c->next && (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE);
}

bool XmlHasSingleCDataChild(IXMLNode Node) {
  if (!Node || IsAttr(Node)) return false;
  xmlNodePtr c = Node->children;
  return c && !c->next && c->type == XML_CDATA_SECTION_NODE;
}

// For an element, xmlNodeGetContent joins the text of all its descendants.
String XmlNodeText(IXMLNode Node) {
  if (!Node) return String();
  return TakeXml(xmlNodeGetContent(Node));
}

// Only element text gets CRLF line ends. A sole CDATA child and compat_zt1n keep the LFs.
String XmlNodeTextClean(IXMLNode Node) {
  String t = XmlNodeText(Node);
  if (Node && Node->type == XML_ELEMENT_NODE && !XmlHasSingleCDataChild(Node) && !compat_zt1n) t = LfToCrLf(t);
  return t;
}

// <a/> gives Default, not an empty string, because it has no simple text.
String XmlNodeTextDef(IXMLNode Node, const String& Default) {
  if (!Node || !XmlHasSimpleText(Node)) return Default;
  return XmlNodeTextClean(Node);
}

// ---- TOmniXMLHelper ----

String TOmniXMLHelper::EncodeValue(const String& v) const {
  // xsoDontEncodeEnt overrides xsoEncodeEntAll. Without either, the plain tag encoding is used.
  if (XMLSaveOptions.Contains(xsoDontEncodeEnt)) return v;
  String r;
  if (XMLSaveOptions.Contains(xsoEncodeEntAll)) XmlEncodeEntities(v, eetXMLTagsAndTextAnsi, {eeoXmlTypesUseNames}, r);
  else XmlEncodeEntities(v, eetXMLTags, {eeoXmlTypesUseNames}, r);
  return r;
}

// Children of a document are separated by CRLF and end with one. Inside elements, indenting puts
// each non-text child on its own line, while text children stay inline so values are not altered.
// oxnfDontSaveDocElement skips element children at every depth, not only under the document.
void TOmniXMLHelper::WriteChildren(IXMLNode n, int level, String& out) const {
  const bool indent = XMLSaveOptions.Contains(xsoIndent);
  const bool isDoc = n->type == XML_DOCUMENT_NODE;
  if (!isDoc && OmniXMLHelperSaveOpts.Contains(oxnfDontSaveChildNodes)) return;
  bool first = true;
  for (xmlNodePtr c = n->children; c; c = c->next) {
    if (OmniXMLHelperSaveOpts.Contains(oxnfDontSaveDocElement) &&
        (c->type == XML_ELEMENT_NODE || c->type == XML_DOCUMENT_NODE || c->type == XML_DOCUMENT_FRAG_NODE))
      continue;
    if (isDoc) {
      if (!first) out += kCrLf;
    } else if (indent && c->type != XML_TEXT_NODE) {
      out += kCrLf + Indent(level);
    }
    WriteNode(c, level, out);
    first = false;
  }
  if (isDoc) out += kCrLf;
}

// An element is written as its start tag with attributes in order. With no children it closes
// itself, " />" when indenting and "/>" otherwise, and end-tag options do not apply. A fragment
// writes only its children.
void TOmniXMLHelper::WriteNode(IXMLNode n, int level, String& out) const {
  const bool indent = XMLSaveOptions.Contains(xsoIndent);
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE: {
      const bool element = n->type == XML_ELEMENT_NODE;
      const String name = XmlNodeName(n);
      if (element && !OmniXMLHelperSaveOpts.Contains(oxnfDontSaveStartTag)) {
        out += u"<" + name;
        for (xmlNodePtr a = FirstAttr(n); a; a = a->next)
          out += u" " + XmlNodeName(a) + u"=\"" + EncodeValue(XmlNodeText(a)) + u"\"";
        if (!n->children) {
          out += indent ? u" />" : u"/>";
          return;
        }
        out += u">";
      }
      WriteChildren(n, level + 1, out);
      if (element && !OmniXMLHelperSaveOpts.Contains(oxnfDontSaveEndTag)) {
        // The end tag stays on the line of a single text child. Indented, <a><b/></a> becomes
        // "<a>", then "  <b />" and "</a>" each on a new line.
        const bool onlyText = n->children && !n->children->next && n->children->type == XML_TEXT_NODE;
        if (indent && !onlyText) out += kCrLf + Indent(level);
        out += u"</" + name + u">";
      }
      return;
    }
    // Text gets CRLF line ends before encoding. CDATA, comments and other kinds fall through to
    // the DOM's own text.
    case XML_TEXT_NODE: out += EncodeValue(LfToCrLf(XmlNodeText(n))); return;
    case XML_PI_NODE:
      if (indent) {
        out += u"<?" + XmlNodeName(n) + u" " + XmlNodeText(n) + u"?>";
        return;
      }
      out += XmlNodeDomXml(n);
      return;
    // The declaration is written when the parsed text had one or an encoding is recorded, always
    // with version 1.0. A new empty document has neither.
    case XML_DOCUMENT_NODE: {
      xmlDocPtr d = reinterpret_cast<xmlDocPtr>(n);
      if (d->_private == &kDeclarationMarker || d->encoding) {
        // The declaration is part of the document as the system keeps it.
        out += u"<?xml version=\"1.0\"";
        if (d->encoding) out += u" encoding=\"" + FromXml(d->encoding) + u"\"";
        out += u"?>";
        if (n->children) out += kCrLf;
      }
      WriteChildren(n, level, out);
      return;
    }
    default: out += XmlNodeDomXml(n); return;
  }
}

// Output is cleared first. With xsoInnerOnly only the children are written, starting at level 0,
// and an attribute gives nothing.
void TOmniXMLHelper::SaveNodeToXML(IXMLNode xNode, String& xmldata) const {
  xmldata.clear();
  if (!xNode) return;
  if (XMLSaveOptions.Contains(xsoInnerOnly)) {
    if (!IsAttr(xNode)) WriteChildren(xNode, 0, xmldata);
    return;
  }
  WriteNode(xNode, 0, xmldata);
}

void TOmniXMLHelper::SaveToXML(const IXMLDocument& xDoc, String& xmldata) const {
  SaveNodeToXML(XmlDocumentNode(xDoc), xmldata);
}

// The text is encoded in the encoding of the node's document, with a BOM only when asked. The file
// is truncated and written in one piece.
void TOmniXMLHelper::WriteFile(IXMLNode xNode, const IXMLDocument*, const String& aFileName) const {
  String text;
  SaveNodeToXML(xNode, text);
  const TEncodingPtr enc = EncodingForFile(xNode ? xNode->doc : nullptr, DefaultXMLEncoding);
  TBytes bytes = OmniXMLHelperSaveOpts.Contains(oxnfEncodingWriteBOM) ? enc->GetPreamble() : TBytes();
  TBytes body = enc->GetBytes(text);
  bytes.insert(bytes.end(), body.begin(), body.end());
  std::ofstream f(Utf8(aFileName), std::ios::binary | std::ios::trunc);
  if (!f) throw EFCreateError(u"Cannot create file \"" + aFileName + u"\"");
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  f.flush();
  // A failure while writing or flushing raises EWriteError.
  if (!f) throw EWriteError(u"Chyba zápisu do souboru (data)");
}

void TOmniXMLHelper::SaveNodeToFile(IXMLNode xNode, const String& aFileName) const { WriteFile(xNode, nullptr, aFileName); }

void TOmniXMLHelper::SaveToFile(const IXMLDocument& xDoc, const String& aFileName) const {
  WriteFile(XmlDocumentNode(xDoc), &xDoc, aFileName);
}

}  // namespace zt
