/*
 * Keeps one element's attributes in an owned TStringListObj, fattrs, whose order is the order in
 * which pairs are written out. Pairs come in by name through SetAttrib, which updates in place or
 * appends. They also come from a node after a Clear, or from merges routed through AddPair and its
 * add mode. Output is either encoded attribute text, built by AddAttribsEncAll and wrapped into an
 * element by GetXMLEx, or attributes set on a live node through XmlSetAttributeUnique. InSkipList
 * filters names both when reading a node and when writing text.
 */
#include "ZTXML.Classes.h"

#include "ZTSysUtils.h"
#include "ZTText.h"
#include "ZTXML.NodeFinderEx.h"
#include "ZTXMLBase.Text.h"

namespace zt {
namespace {

// The names of a comma-separated list, trimmed only at the list's ends.
bool InSkipList(const String& askipattrs, const String& aname) {
  // Only the whole list is trimmed and pieces are compared as they stand, so in "a, b" the second
  // name is " b" with its blank and does not match "b".
  const String list = Trim(askipattrs);
  if (list.empty()) return false;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(u',', start);
    // Each piece runs from start to the next comma, or to the end when none is left. For "x,y" the
    // pieces are "x" (start 0, comma 1) and then "y" (start 2). A doubled or trailing comma gives
    // an empty piece.
    if (SameText(StringView(list).substr(start, comma == String::npos ? String::npos : comma - start), aname))
      return true;
    if (comma == String::npos) return false;
    start = comma + 1;
  }
}

}  // namespace

TXMLAttributesSL::TXMLAttributesSL() : fattrs(std::make_unique<TStringListObj>()) {}

void TXMLAttributesSL::Clear() {
  if (fattrs) fattrs->Clear();
}

void TXMLAttributesSL::Assign(const TXMLAttributesSL& asource) {
  if (&asource == this) return;
  fattrs->Assign(*asource.fattrs);
}

String TXMLAttributesSL::GetAttrib(const String& attribname) const { return fattrs->GetValue(attribname); }

void TXMLAttributesSL::SetAttrib(const String& attribname, const String& value) {
  // An existing name keeps its position and only its value changes; a new name is appended at the
  // end.
  const int i = fattrs->IndexOfName(attribname);
  if (i < 0)
    fattrs->AddValue(attribname, value);
  else
    fattrs->SetValueFromIndex(i, value);
}

void TXMLAttributesSL::SetAttribEx(const String& attribname, const String& value, bool aAddIfEmpty) {
  // With aAddIfEmpty false, an empty value leaves any existing pair as it was instead of clearing
  // it.
  if (value.empty() && !aAddIfEmpty) return;
  SetAttrib(attribname, value);
}

void TXMLAttributesSL::XMLAttribSetN(const String& attribname, const String& attribvalue) {
  if (!attribvalue.empty()) SetAttrib(attribname, attribvalue);
}

void TXMLAttributesSL::InsertAttribToIndex(int aindex, const String& attribname, const String& value) {
  // The old pair is removed first, so aindex counts positions after the removal: in a,b,c,
  // inserting a at 2 gives b,c and then b,c,a. Out-of-range indexes are clamped to 0 or to the
  // end.
  DeleteAttrib(attribname);
  if (aindex < 0) aindex = 0;
  if (aindex > fattrs->Count()) aindex = fattrs->Count();
  fattrs->InsertValue(aindex, attribname, value);
}

void TXMLAttributesSL::DeleteAttrib(const String& attribname) {
  const int i = fattrs->IndexOfName(attribname);
  if (i >= 0) fattrs->Delete(i);
}

bool TXMLAttributesSL::AttribExists(const String& attribname) const { return fattrs->IndexOfName(attribname) >= 0; }

bool TXMLAttributesSL::HasAttribs(bool aIgnoreEmptyAttributes) const {
  return aIgnoreEmptyAttributes ? fattrs->HasNonEmptyValues() : fattrs->Count() > 0;
}

int32_t TXMLAttributesSL::IntAttribDef(const String& attribname, int32_t fdef) const {
  // A missing name gives fdef without parsing. A present value is trimmed, so " 42 " gives 42, and
  // text that is no integer also gives fdef.
  if (!AttribExists(attribname)) return fdef;
  return StrToIntDef(Trim(GetAttrib(attribname)), fdef);
}

String TXMLAttributesSL::StrAttribDef(const String& attribname, const String& fdef) const {
  return fattrs->GetValueDef(attribname, fdef);
}

bool TXMLAttributesSL::BoolAttribDef(const String& attribname, bool fdef) const {
  return TextToBoolDef(GetAttrib(attribname), fdef);
}

void TXMLAttributesSL::SetFromNode(IXMLNode xNode, const String& skipattrs) {
  // Cleared first, so a null node, or one whose attributes are all skipped, leaves an empty list.
  Clear();
  if (!xNode) return;
  const int n = XmlAttributeCount(xNode);
  for (int i = 0; i < n; ++i) {
    IXMLNode attr = nullptr;
    XmlAttributeByIndex(xNode, i, attr);
    if (!attr) continue;
    const String name = XmlNodeName(attr);
    if (InSkipList(skipattrs, name)) continue;
    String value;
    XmlTryGetAttribute(xNode, name, value);
    fattrs->AddValue(name, value);
  }
}

void TXMLAttributesSL::SetFromChildNode(IXMLNode xNode, const String& aChildName, const String& skipattrs) {
  IXMLNode child = nullptr;
  // A null node or a missing child still reaches SetFromNode as null, which empties the list.
  if (xNode) XmlFindChildNode(xNode, aChildName, child);
  SetFromNode(child, skipattrs);
}

void TXMLAttributesSL::AddAttribsEncAll(String& attrs, bool aIgnoreEmptyAttributes, const String& skipattrs) const {
  for (int i = 0; i < fattrs->Count(); ++i) {
    const String name = fattrs->GetName(i);
    const String value = fattrs->GetValueFromIndex(i);
    if (InSkipList(skipattrs, name) || (aIgnoreEmptyAttributes && value.empty())) continue;
    XmlAppendAttributeAnsi(attrs, name, value, true);
  }
}

void TXMLAttributesSL::GetAttribsEncAll(bool aIgnoreEmptyAttributes, String& result) const {
  result.clear();
  AddAttribsEncAll(result, aIgnoreEmptyAttributes, String());
}

void TXMLAttributesSL::GetXMLEx(const String& TagName, const String& TagValue, TXMLGetAttrOpts aGetAttrsOpts,
                                String& result) const {
  result.clear();
  const bool ignoreEmpty = aGetAttrsOpts.Contains(xgaoIgnoreEmptyAttributes);
  // With xgaoEmptyIfNoAttributes the result stays empty when no pair qualifies; without it, an
  // element is built even with no attributes. ignoreEmpty governs both that test and which pairs
  // are written.
  if (aGetAttrsOpts.Contains(xgaoEmptyIfNoAttributes) && !HasAttribs(ignoreEmpty)) return;
  String attrs;
  GetAttribsEncAll(ignoreEmpty, attrs);
  XmlElementAnsi(TagName, TagValue, attrs, result);
}

void TXMLAttributesSL::GetXML(const String& TagName, const String& TagValue, String& result) const {
  GetXMLEx(TagName, TagValue, TXMLGetAttrOpts(), result);
}

void TXMLAttributesSL::SetAttribsInNode(IXMLNode aParentNode) const {
  if (!aParentNode) return;
  // Each pair goes through XmlSetAttributeUnique, so same-named attributes already on the node are
  // collapsed and overwritten, and the node's other attributes stay.
  for (int i = 0; i < fattrs->Count(); ++i)
    XmlSetAttributeUnique(aParentNode, fattrs->GetName(i), fattrs->GetValueFromIndex(i));
}

void TXMLAttributesSL::AddNewNodeAndSetAttribs(IXMLNode aParentNode, const String& aNewNodeName,
                                               IXMLNode& result) const {
  result = nullptr;
  if (!aParentNode) return;
  XmlAddChildElement(aParentNode, aNewNodeName, result);
  SetAttribsInNode(result);
}

void TXMLAttributesSL::GetAttribsForLogEx(int amaxlinelen, int amaxvallen, String& result) const {
  result.clear();
  for (int i = 0; i < fattrs->Count(); ++i) {
    String value = fattrs->GetValueFromIndex(i);
    if (value.empty()) continue;
    // A value longer than amaxvallen keeps its first amaxvallen characters plus "...": with
    // GetAttribsForLogStd's 25, a 30-character value becomes 28 characters. A limit of zero or
    // less turns its cut off.
    if (amaxvallen > 0 && value.size() > static_cast<size_t>(amaxvallen)) value = value.substr(0, amaxvallen) + u"...";
    XmlAppendAttributeAnsi(result, fattrs->GetName(i), value, true);
    // The line length is checked after each append; once it is over amaxlinelen, it is cut to
    // exactly that length and later pairs are dropped.
    if (amaxlinelen > 0 && result.size() > static_cast<size_t>(amaxlinelen)) {
      result.resize(static_cast<size_t>(amaxlinelen));
      return;
    }
  }
}

void TXMLAttributesSL::AddPair(const String& aname, const String& avalue, TXMLAttribAddMode aMode) {
  // Empty names are ignored. xamAll always sets, xamNonExisting only adds names not yet present,
  // and xamExisting only overwrites names already present.
  if (aname.empty()) return;
  const bool exists = AttribExists(aname);
  if ((aMode == xamNonExisting && exists) || (aMode == xamExisting && !exists)) return;
  SetAttrib(aname, avalue);
}

void TXMLAttributesSL::AddAttribsFrom(const TXMLAttributesSL& asource, TXMLAttribAddMode aMode) {
  AddAttribsFromStringListObj(*asource.fattrs, aMode);
}

void TXMLAttributesSL::AddAttribsFromStringListObj(const TStringListObj& asource, TXMLAttribAddMode aMode) {
  // Merging the own list into itself returns at once.
  if (&asource == fattrs.get()) return;
  for (int i = 0; i < asource.Count(); ++i) AddPair(asource.GetName(i), asource.GetValueFromIndex(i), aMode);
}

void TXMLAttributesSL::AddAttribsFromStrings(const TStringList& asource, TXMLAttribAddMode aMode) {
  for (int i = 0; i < asource.Count(); ++i) AddPair(asource.Names(i), asource.ValueFromIndex(i), aMode);
}

void TXMLAttributesSL::AddAttribsTo(TXMLAttributesSL& adest, TXMLAttribAddMode aMode) const {
  adest.AddAttribsFrom(*this, aMode);
}

void TXMLAttributesSL::AddAttribsToStringListObj(TStringListObj& adest) const {
  for (int i = 0; i < fattrs->Count(); ++i) adest.SetValue(fattrs->GetName(i), fattrs->GetValueFromIndex(i));
}

void TXMLAttributesSL::AddAttribsToStrings(TStringList& adest) const {
  for (int i = 0; i < fattrs->Count(); ++i) adest.SetValue(fattrs->GetName(i), fattrs->GetValueFromIndex(i));
}

void DeleteBlankLines(TStringList& List) {
  // Walks backwards so that Delete does not shift lines not yet visited.
  for (int i = List.Count() - 1; i >= 0; --i)
    if (Trim(List[i]).empty()) List.Delete(i);
}

}  // namespace zt
