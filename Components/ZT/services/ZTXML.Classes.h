// The attributes of one XML element as an ordered name/value list, apart
// from any document: filled from a node or from lists, read with typed
// defaults, written back as attribute text, as an element or into a node.
// Also the removal of blank lines from a list.
#pragma once
#include <memory>

#include "ZTClassesBase.h"
#include "ZTLists.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTStringList.h"
#include "ZTXMLBase.h"

namespace zt {

enum TXMLAttribAddMode { xamAll, xamNonExisting, xamExisting };
enum TXMLGetAttrOpt { xgaoIgnoreEmptyAttributes, xgaoEmptyIfNoAttributes };
using TXMLGetAttrOpts = TSet<TXMLGetAttrOpt>;

class TXMLAttributesSL : public TClassClr {
 public:
  TXMLAttributesSL();
  String ClassName() const override { return u"TXMLAttributesSL"; }
  void Clear() override;
  void Assign(const TXMLAttributesSL& asource);

  TStringListObj& XML_Attributes() { return *fattrs; }
  const TStringListObj& XML_Attributes() const { return *fattrs; }
  int Count() const { return fattrs->Count(); }

  String GetAttrib(const String& attribname) const;
  void SetAttrib(const String& attribname, const String& value);
  // No pair for an empty value unless aAddIfEmpty.
  void SetAttribEx(const String& attribname, const String& value, bool aAddIfEmpty);
  void XMLAttribSet(const String& attribname, const String& attribvalue) { SetAttrib(attribname, attribvalue); }
  void XMLAttribSetN(const String& attribname, const String& attribvalue);
  // Removes the name, then inserts the pair at the 0-based index.
  void InsertAttribToIndex(int aindex, const String& attribname, const String& value);
  void DeleteAttrib(const String& attribname);
  bool AttribExists(const String& attribname) const;
  bool HasAttribs(bool aIgnoreEmptyAttributes) const;

  int32_t IntAttribDef(const String& attribname, int32_t fdef) const;
  String StrAttribDef(const String& attribname, const String& fdef) const;
  bool BoolAttribDef(const String& attribname, bool fdef) const;

  // skipattrs: comma-separated names left out (any case; the list is
  // trimmed only at its ends). No node gives an empty list.
  void SetFromNode(IXMLNode xNode, const String& skipattrs);
  void SetFromChildNode(IXMLNode xNode, const String& aChildName, const String& skipattrs);

  // name="value" pairs separated by blanks, values encoded for XML.
  void AddAttribsEncAll(String& attrs, bool aIgnoreEmptyAttributes, const String& skipattrs) const;
  void GetAttribsEncAll(bool aIgnoreEmptyAttributes, String& result) const;
  void GetXMLEx(const String& TagName, const String& TagValue, TXMLGetAttrOpts aGetAttrsOpts, String& result) const;
  void GetXML(const String& TagName, const String& TagValue, String& result) const;
  void SetAttribsInNode(IXMLNode aParentNode) const;
  void AddNewNodeAndSetAttribs(IXMLNode aParentNode, const String& aNewNodeName, IXMLNode& result) const;

  // For a log line: empty values left out, long values and a long line cut.
  void GetAttribsForLogEx(int amaxlinelen, int amaxvallen, String& result) const;
  void GetAttribsForLogStd(String& result) const { GetAttribsForLogEx(250, 25, result); }

  void AddAttribsFrom(const TXMLAttributesSL& asource, TXMLAttribAddMode aMode);
  void AddAttribsFromStringListObj(const TStringListObj& asource, TXMLAttribAddMode aMode);
  // Lines name=value.
  void AddAttribsFromStrings(const TStringList& asource, TXMLAttribAddMode aMode);
  void AddAttribsTo(TXMLAttributesSL& adest, TXMLAttribAddMode aMode) const;
  void AddAttribsToStringListObj(TStringListObj& adest) const;
  // An empty value removes the name's line.
  void AddAttribsToStrings(TStringList& adest) const;

 private:
  void AddPair(const String& aname, const String& avalue, TXMLAttribAddMode aMode);

  std::unique_ptr<TStringListObj> fattrs;
};

// Removes every line that is empty after trimming; the others keep their order.
void DeleteBlankLines(TStringList& List);

}  // namespace zt
