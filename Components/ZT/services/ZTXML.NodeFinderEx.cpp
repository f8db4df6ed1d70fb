/*
 * Free-standing helpers over IXMLNode, each creating a short-lived TNodeFinderEx through Finder()
 * for its lookup, so no finder state carries over between calls. Name tests go through
 * XmlNodeNameIs and the replaceable XmlNameComparer. Readers find a node and take its text through
 * NodeTextDef, or fall back to a default. Writers split backslash paths into steps and add
 * elements or, for a step starting with '^', attributes. XmlTextGetField and
 * XmlTextChildValuesToStrings parse a separate document from text; their Exception handlers log
 * and return false.
 */
#include "ZTXML.NodeFinderEx.h"

#include "ZTClassesBase.h"
#include "ZTDateTimeUtils.h"
#include "ZTLogBase.h"
#include "ZTSysUtils.h"
#include "ZTXMLBase.Text.h"
#include "ZTXMLEnt.h"

namespace zt {

// Starts as a case-insensitive comparison through AnsiSameText. Being a plain function pointer, it
// can be replaced, which changes every XmlNodeNameIs test.
TXmlNameComparer XmlNameComparer = [](StringView a, StringView b) { return AnsiSameText(a, b); };

namespace {

String NodeTextDef(IXMLNode node, const String& def) { return XmlNodeTextDefProc(node, def); }

std::unique_ptr<TNodeFinderEx> Finder() { return MakeObj<TNodeFinderEx>(); }

String First100(const String& s) { return s.substr(0, 100); }

}  // namespace

// ---- TNodeFinderEx ----

bool TNodeFinderEx::StrFromChildNodeEx(IXMLNode Node, const String& NodeName, String& res) const {
  // On a miss res is left as it was; on a hit it is set, possibly to an empty string.
  IXMLNode c = GetChildNodeFromNodeName(Node, NodeName);
  if (!c) return false;
  res = NodeTextDef(c, String());
  return true;
}

bool TNodeFinderEx::StrAttribFromNodeEx(IXMLNode Node, const String& AttribName, String& res) const {
  IXMLNode a = GetAttribNodeFromNodeName(Node, AttribName);
  if (!a) return false;
  res = NodeTextDef(a, String());
  return true;
}

bool TNodeFinderEx::StrFromChildNodeWithAttrEx(IXMLNode Node, const String& NodeName, const String& AttrName,
                                               const String& AttrValue, String& res) const {
  IXMLNode c = GetChildNodeWithAttr(Node, NodeName, AttrName, AttrValue);
  if (!c) return false;
  res = NodeTextDef(c, String());
  return true;
}

// ---- finders and node access ----

bool XmlNodeNameIs(IXMLNode Node, const String& Name) { return Node && XmlNameComparer(XmlNodeName(Node), Name); }

bool XmlGetDocumentElement(const IXMLDocument& Doc, IXMLNode& Root, const String& RootName) {
  Root = XmlDocumentElement(Doc);
  // An empty RootName accepts any root; a mismatched name clears Root, so the result is false and
  // Root is null.
  if (Root && !RootName.empty() && !XmlNodeNameIs(Root, RootName)) Root = nullptr;
  return Root != nullptr;
}

void XmlCheckRootNode(IXMLNode Root, const String& RootName) {
  if (!Root) throw Exception(u"Xml Node <" + (RootName.empty() ? String(u"[any]") : RootName) + u"> Not Found");
  if (!RootName.empty() && !XmlNodeNameIs(Root, RootName)) throw Exception(u"Xml Node <" + RootName + u"> Not Found");
}

void XmlFindNodeByPath(IXMLNode Node, const String& NodePath, bool fPathIncludingRoot, bool Create, IXMLNode& Found) {
  Found = Finder()->GetChildNodeFromPath(Node, NodePath, fPathIncludingRoot);
  // Creation happens only when the lookup fails, Create is set and Node exists; an existing node
  // is never replaced.
  if (Found || !Create || !Node) return;
  String path = NodePath;
  if (fPathIncludingRoot) {
    // With fPathIncludingRoot the first step names Node itself and is dropped before creating:
    // "root\a\b" becomes "a\b", and a path without a backslash becomes empty. Mode 0 then creates
    // only the missing steps.
    size_t p = path.find(u'\\');
    path = p == String::npos ? String() : path.substr(p + 1);
  }
  XmlCreatePath(Node, path, 0, Found);
}

void XmlFindChildNode(IXMLNode Node, const String& NodeName, IXMLNode& Child) {
  Finder()->GetChildNodeFromNodeNameEx(Node, NodeName, Child);
}

void XmlFindChildWithAttr(IXMLNode Node, const String& NodeName, const String& AttrName, const String& AttrValue,
                          IXMLNode& Child) {
  Child = Finder()->GetChildNodeWithAttr(Node, NodeName, AttrName, AttrValue);
}

void XmlFindChildWithType(IXMLNode Node, const String& NodeName, const String& TypeValue, IXMLNode& Child) {
  XmlFindChildWithAttr(Node, NodeName, u"type", TypeValue, Child);
}

void XmlFindAttributeNode(IXMLNode Node, const String& Name, IXMLNode& AttrNode) {
  AttrNode = Finder()->GetAttribNodeFromNodeName(Node, Name);
}

int XmlChildNodesCount(IXMLNode Node, int Default) {
  return Node ? static_cast<int>(XmlChildNodes(Node).size()) : Default;
}

void XmlChildNodeByIndex(IXMLNode Node, int Index, IXMLNode& Child) { XmlListItemSafe(XmlChildNodes(Node), Index, Child); }

void XmlListItemSafe(const IXMLNodeList& List, int Index, IXMLNode& Node) { XmlListItem(List, Index, Node); }

// ---- text getters ----

bool XmlTryGetChildText(IXMLNode Node, const String& Name, String& Value) {
  IXMLNode c = nullptr;
  XmlFindChildNode(Node, Name, c);
  // Unlike StrFromChildNodeEx, a miss sets Value to empty rather than leaving it as it was.
  Value = c ? NodeTextDef(c, String()) : String();
  return c != nullptr;
}

void XmlGetChildTextDef(IXMLNode Node, const String& Name, const String& Default, String& Value) {
  IXMLNode c = nullptr;
  XmlFindChildNode(Node, Name, c);
  Value = c ? NodeTextDef(c, Default) : Default;
}

void XmlGetChildWithAttrTextDef(IXMLNode Node, const String& NodeName, const String& AttrName,
                                const String& AttrValue, const String& Default, String& Value) {
  if (!Finder()->StrFromChildNodeWithAttrEx(Node, NodeName, AttrName, AttrValue, Value)) Value = Default;
}

void XmlGetChildWithTypeTextDef(IXMLNode Node, const String& NodeName, const String& TypeValue,
                                const String& Default, String& Value) {
  XmlGetChildWithAttrTextDef(Node, NodeName, u"type", TypeValue, Default, Value);
}

bool XmlTryGetAttributeText(IXMLNode Node, const String& AttribName, String& Value) {
  return Finder()->StrAttribFromNodeEx(Node, AttribName, Value);
}

void XmlGetAttributeTextDef(IXMLNode Node, const String& AttribName, const String& Default, String& Value) {
  if (!XmlTryGetAttributeText(Node, AttribName, Value)) Value = Default;
}

void XmlGetAttributeAtPathDef(IXMLNode Node, const String& NodePath, const String& AttribName,
                              const String& Default, String& Value) {
  IXMLNode n = nullptr;
  // The path does not include Node's own name and nothing is created; a miss leaves n null for the
  // attribute lookup.
  XmlFindNodeByPath(Node, NodePath, false, false, n);
  XmlGetAttributeTextDef(n, AttribName, Default, Value);
}

bool XmlTryGetAttributeInt(IXMLNode Node, const String& Name, int32_t& Value) {
  String t;
  // False both when the attribute is missing and when its text, untrimmed, is no integer.
  return XmlTryGetAttributeText(Node, Name, t) && TryStrToInt(t, Value);
}

int32_t XmlGetAttributeIntDef(IXMLNode Node, const String& Name, int32_t Default) {
  int32_t v;
  return XmlTryGetAttributeInt(Node, Name, v) ? v : Default;
}

bool XmlTryGetNodeDateTime(TDateTimeSetMode Mode, IXMLNode Node, TDateTime& Value) {
  // Value is zeroed first, so a null node or one without simple text returns false with 0.
  Value = 0;
  if (!Node || !XmlHasSimpleText(Node)) return false;
  return TryTextToDateTimeByMode(Mode, 0, NodeTextDef(Node, String()), Value);
}

TDateTime XmlGetNodeDateTimeDef(TDateTimeSetMode Mode, IXMLNode Node, TDateTime Default) {
  // dtsmXml uses the XML date parser; other modes parse through TryTextToDateTimeByMode, and a
  // failure yields Default.
  if (Mode == dtsmXml) return XmlGetNodeXmlDateTimeDef(Node, Default);
  TDateTime v;
  return XmlTryGetNodeDateTime(Mode, Node, v) ? v : Default;
}

TDateTime XmlGetNodeXmlDateTimeDef(IXMLNode Node, TDateTime Default) {
  if (!Node || !XmlHasSimpleText(Node)) return Default;
  return XmlTextToDateTimeDef(NodeTextDef(Node, String()), Default);
}

TDateTime XmlGetAttributeXmlDateTimeDef(IXMLNode Node, const String& Name, TDateTime Default) {
  IXMLNode a = nullptr;
  XmlFindAttributeNode(Node, Name, a);
  return XmlGetNodeXmlDateTimeDef(a, Default);
}

void XmlNodeXmlText(IXMLNode Node, TXmlSaveOptions SaveOptions, const String& Default, String& Value) {
  if (!Node) Value = Default;
  else if (!SaveOptions.Empty()) XmlNodeToText(Node, Value, SaveOptions);
  else Value = XmlNodeDomXml(Node);
}

void XmlNodeInnerXmlDef(IXMLNode Node, const String& Default, String& Value) { XmlNodeInnerXml(Node, Default, Value); }

void XmlNodeInnerXmlEnc(IXMLNode Node, const String& Default, String& Value) {
  if (!Node) Value = Default;
  else XmlNodeToText(Node, Value, {xsoEncodeEntAll, xsoInnerOnly});
}

void XmlNodeTextOrInner(IXMLNode Node, const String& Default, bool TextMode, String& Value) {
  if (!Node) Value = Default;
  else if (TextMode && XmlHasSimpleText(Node)) Value = NodeTextDef(Node, Default);
  else XmlNodeInnerXml(Node, Default, Value);
}

// ---- documents and writing ----

bool XmlLoadFile(const IXMLDocument& Doc, const String& FileName, TXmlLoadOptions Options) {
  LoadXmlFromFile(Doc, FileName, Options);
  // The result says whether the document has a root after loading, not whether the load call
  // itself succeeded.
  return XmlDocHasRoot(Doc);
}

bool XmlLoadFileGetRoot(const IXMLDocument& Doc, const String& FileName, IXMLNode& Root, const String& RootName,
                        TXmlLoadOptions Options) {
  Root = nullptr;
  // Short-circuits, so Root stays null if no root is present; a present root with another name
  // also gives false.
  return XmlLoadFile(Doc, FileName, Options) && XmlGetDocumentElement(Doc, Root, RootName);
}

bool XmlLoadTextGetRoot(const IXMLDocument& Doc, const String& Text, IXMLNode& Root, const String& RootName,
                        TXmlLoadOptions Options, bool RaiseIfMissing) {
  Root = nullptr;
  if (!Doc) return false;
  LoadXmlFromStringChecked(Doc, Text, Options);
  bool ok = XmlGetDocumentElement(Doc, Root, RootName);
  // With RaiseIfMissing, a missing or wrongly named root throws instead of returning false.
  if (RaiseIfMissing) XmlCheckRootNode(Root, RootName);
  return ok;
}

bool XmlSetAttributeUnique(IXMLNode Node, const String& Name, const String& Value) {
  if (!Node) return false;
  IXMLNodeList map;
  XmlAttributeMap(Node, map);
  IXMLNode keep = nullptr;
  // Attributes are scanned from the last one. The last attribute with the name is kept and earlier
  // ones are removed, so a="1" b="x" a="2" keeps only a="2" before the value is set.
  for (auto it = map.rbegin(); it != map.rend(); ++it) {
    if (!XmlNodeNameIs(*it, Name)) continue;
    if (!keep) keep = *it;
    else XmlRemoveAttributeNode(*it);
  }
  if (keep) {
    // Returns false when the kept value already equals Value, even if duplicates were just
    // removed. Returns true when a value was changed or a new attribute was added.
    if (XmlNodeText(keep) == Value) return false;
    XmlSetAttributeNodeValue(keep, Value);
    return true;
  }
  XmlSetAttribute(Node, Name, Value);
  return true;
}

void XmlSetAttributesFromText(IXMLNode Node, const String& Conditions) {
  size_t start = 0;
  for (;;) {
    // Pairs are split at every ';', quoted or not. A pair without '=' or with a blank name is
    // skipped; otherwise the name is trimmed and the value is passed through CsvDequote.
    size_t p = Conditions.find(u';', start);
    String pair = Conditions.substr(start, p == String::npos ? String::npos : p - start);
    size_t eq = pair.find(u'=');
    if (eq != String::npos) {
      String name = Trim(pair.substr(0, eq));
      if (!name.empty()) XmlSetAttribute(Node, name, CsvDequote(pair.substr(eq + 1)));
    }
    if (p == String::npos) break;
    start = p + 1;
  }
}

void XmlCreatePathStep(IXMLNode Node, const String& StepName, const String& Attrs, IXMLNode& NewNode) {
  NewNode = nullptr;
  if (!Node) return;
  // A step starting with '^' names an attribute. An existing attribute node is reused; otherwise
  // an empty one is created and then fetched. Attrs is ignored for it.
  if (!StepName.empty() && StepName[0] == u'^') {
    const String name = StepName.substr(1);
    XmlGetAttributeNode(Node, name, NewNode);
    if (!NewNode) {
      XmlSetAttribute(Node, name, String());
      XmlGetAttributeNode(Node, name, NewNode);
    }
    return;
  }
  // Any other step always adds a new element, even when one of that name exists; looking up first
  // is left to XmlCreatePath.
  XmlAddChildElement(Node, StepName, NewNode);
  if (NewNode) XmlSetAttributesFromText(NewNode, Attrs);
}

void XmlCreatePath(IXMLNode Node, const String& Path, int Mode, IXMLNode& Result) {
  std::vector<String> steps;
  size_t start = 0;
  for (;;) {
    size_t p = Path.find(u'\\', start);
    String s = Path.substr(start, p == String::npos ? String::npos : p - start);
    String name;
    NodePathStepPart(s, 1, name);
    // Steps whose name part is empty are dropped, so doubled or trailing backslashes add no level.
    if (!name.empty()) steps.push_back(s);
    if (p == String::npos) break;
    start = p + 1;
  }
  auto f = Finder();
  IXMLNode current = Node;
  for (size_t i = 0; i < steps.size() && current; ++i) {
    String name, attrs;
    NodePathStepPart(steps[i], 1, name);
    NodePathStepPart(steps[i], 2, attrs);
    const bool last = i + 1 == steps.size();
    IXMLNode next = nullptr;
    if (name != u"*") {
      // Mode 1 creates every step anew, and Mode 2 creates the last step anew. Other steps are
      // looked up by their full step text, attribute part included, and created only when missing.
      if (Mode == 1 || (Mode == 2 && last)) {
        XmlCreatePathStep(current, name, attrs, next);
      } else {
        next = f->GetChildNodeFromPath(current, steps[i], false);
        if (!next) XmlCreatePathStep(current, name, attrs, next);
      }
    } else {
      // A "*" step takes the first child unless Mode is 1, and adds an element named "noname" when
      // there is none.
      if (Mode != 1) XmlFirstChild(current, next);
      if (!next) XmlAddChildElement(current, u"noname", next);
    }
    current = next;
  }
  // When a step yields no node the loop stops and Result keeps its previous value.
  if (current) Result = current;
}

void XmlImportText(IXMLNode Node, const String& XmlText, IXMLNode& NewNode) {
  NewNode = nullptr;
  IXMLDocument doc;
  CreateXmlDoc(doc);
  LoadXmlFromStringChecked(doc, XmlText, {});
  if (IXMLNode root = XmlDocumentElement(doc)) XmlImportNode(root, Node, NewNode);
}

bool XmlTextGetField(const String& XmlText, const String& Field, String& Value, const String& Default, int Kind,
                     int Flags) {
  Value = Default;
  if (IsEmptyXmlDoc(XmlText)) return false;
  try {
    IXMLDocument doc;
    CreateXmlDoc(doc);
    LoadXmlFromStringChecked(doc, XmlText, {});
    IXMLNode root = XmlDocumentElement(doc);
    IXMLNode n = nullptr;
    // Flags bit 1 treats Field as a path below the root, without the root's name; otherwise Field
    // names a direct child.
    if (Flags & 1) XmlFindNodeByPath(root, Field, false, false, n);
    else XmlFindChildNode(root, Field, n);
    if (!n) return false;
    // Kind 1 gives the node's own XML, with all entities encoded when Flags bit 2 is set. Kind 2
    // gives its inner XML, 3 gives text or inner XML, and any other value gives its text.
    switch (Kind) {
      case 1: XmlNodeXmlText(n, (Flags & 2) ? TXmlSaveOptions{xsoEncodeEntAll} : TXmlSaveOptions{}, Default, Value); break;
      case 2: XmlNodeInnerXmlDef(n, Default, Value); break;
      case 3: XmlNodeTextOrInner(n, Default, true, Value); break;
      default: Value = NodeTextDef(n, Default); break;
    }
    return true;
  } catch (const Exception& e) {
    LogExceptionText(e, u"GetField Error Field:" + Field + u" XML:" + First100(XmlText), 101);
    Value = Default;
    return false;
  }
}

namespace {

void PutLineAt(TStringList& list, int index, const String& line) {
  while (list.Count() < index) list.Add(String());
  if (index < list.Count()) list.Put(index, line);
  else list.Add(line);
}

void ChildValueToStrings(IXMLNode node, TStringList& list, int flags, const String& elementName,
                         const String& nameAttr) {
  // 0x20 takes the name from the nameAttr attribute, and 0x80 writes value-only lines. With either
  // bit set and an ElementName given, elements of another name are skipped.
  if ((flags & (0x20 | 0x80)) && !elementName.empty() && !XmlNodeNameIs(node, elementName)) return;
  String name = XmlNodeName(node);
  if (flags & 0x20) XmlGetAttributeTextDef(node, nameAttr, name, name);
  // 0x02 lowers the name, after any nameAttr lookup.
  if (flags & 0x02) name = LowerCase(name);
  String value;
  // Under 0x40 the value comes from a "value" attribute when present. Otherwise it comes from
  // simple text, unless 0x10 forces the inner XML.
  if ((flags & 0x40) && XmlTryGetAttribute(node, u"value", value)) {
  } else if (!(flags & 0x10) && XmlHasSimpleText(node)) {
    value = NodeTextDef(node, String());
  } else {
    XmlNodeInnerXml(node, String(), value);
  }
  // 0x08 decodes entities, 0x01 keeps only values that pass the number check, and an empty name
  // skips the element.
  if (flags & 0x08) XmlDecodeEntitiesInPlace(value);
  if ((flags & 0x01) && !CheckNumberTextMinMax(value, String(), String(), false)) return;
  if (name.empty()) return;
  const String line = (flags & 0x80) ? value : name + list.NameValueSeparator() + value;
  int index = -1;
  if (flags & 0x100) index = XmlGetAttributeIntDef(node, u"index", -1);
  // A non-negative "index" attribute under 0x100 wins, and 0x80 or 0x200 always appends. 0x400
  // keeps an empty value as a "name=" line, updated in place when the name exists. Otherwise
  // SetValue sets the name.
  if (index >= 0) PutLineAt(list, index, line);
  else if (flags & (0x80 | 0x200)) list.Add(line);
  else if (value.empty() && (flags & 0x400)) {
    int i = list.IndexOfName(name);
    if (i < 0) list.Add(line);
    else list.Put(i, line);
  } else {
    list.SetValue(name, value);
  }
}

}  // namespace

bool XmlTextChildValuesToStrings(const String& XmlText, TStringList* Strings, int Flags, const String& ElementName,
                                 const String& NameAttr) {
  // A null list or blank text returns false before any parsing and leaves the list untouched.
  if (!Strings || Trim(XmlText).empty()) return false;
  try {
    IXMLDocument doc;
    CreateXmlDoc(doc);
    LoadXmlFromStringChecked(doc, XmlText, {});
    IXMLNode root = XmlDocumentElement(doc);
    if (!root) return false;
    if (!(Flags & 0x04)) Strings->Clear();
    const String nameAttr = NameAttr.empty() ? String(u"name") : NameAttr;
    // The root itself yields a line when it holds simple text. Then each element child is handled
    // in document order, and other node types are skipped.
    if (XmlHasSimpleText(root)) ChildValueToStrings(root, *Strings, Flags, ElementName, nameAttr);
    for (IXMLNode c : XmlChildNodes(root))
      if (XmlNodeType(c) == ELEMENT_NODE) ChildValueToStrings(c, *Strings, Flags, ElementName, nameAttr);
    return true;
  } catch (const Exception& e) {
    LogExceptionText(e, u"XCHValToSL", 101);
    return false;
  }
}

}  // namespace zt
