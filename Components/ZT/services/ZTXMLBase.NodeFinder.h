// Finding nodes of a parsed XML document by name, attribute conditions,
// expected text and node paths, the framework's small path language; and
// the check of numeric texts.
//
// A path is steps separated by "\"; a step is up to five parts separated by
// "|": name or operator, attribute conditions (";" between them), expected
// text, the name the reached node must have (operators) or "@" (names), and
// the occurrence number. Operators: "*" first child, "*-" last child, "+"
// next sibling, "-" previous sibling, ".." parent, "." the node itself,
// "^name" an attribute.
#pragma once
#include <optional>

#include "ZTClassesBase.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTTypes.h"
#include "ZTXMLBase.h"

namespace zt {

enum TNodeFinderOpt { nfoCaseSensitive, nfoTestAttribActive, nfoCheckGroups, nfoAllowEmptyGroups };
using TNodeFinderOpts = TSet<TNodeFinderOpt>;

// Made with MakeObj (Clear after construction).
class TNodeFinder : public TClassClrAfter {
 public:
  String ClassName() const override { return u"TNodeFinder"; }

  TNodeFinderOpts NodeFinderOpts;
  // Groups a node's "group" attribute must be one of (comma-separated).
  String MatchGroups;
  // Above 0: the "notbefore" and "notafter" attributes are tested.
  TDateTime CheckForDateTime = 0;
  TTextSearchSimple AttribTextMacthMode{};

  void Clear() override;

  bool CheckNodeMatch(IXMLNode xNode, const String& fnodename) const;
  int GetNodeListChildFromNameIndex(const IXMLNodeList& NodeWhereList, const String& aNodeName) const;
  IXMLNode GetNodeListChildFromName(const IXMLNodeList& NodeWhereList, const String& aNodeName) const;
  bool GetChildNodeFromNodeNameEx(IXMLNode NodeWhere, const String& NodeName, IXMLNode& xNode) const;
  IXMLNode GetChildNodeFromNodeName(IXMLNode NodeWhere, const String& NodeName) const;
  IXMLNode GetAttribNodeFromNodeName(IXMLNode NodeWhere, const String& AttribName) const;
  bool GetChildNodeFromPathEx(IXMLNode NodeWhere, const String& NodePath, bool fPathIncludingRoot,
                              IXMLNode& xNode) const;
  IXMLNode GetChildNodeFromPath(IXMLNode NodeWhere, const String& NodePath, bool fPathIncludingRoot) const;
  bool GetChildNodeWithAttrEx(IXMLNode Node, const String& NodeName, const String& AttrName,
                              const String& AttrValue, IXMLNode& xNode) const;
  IXMLNode GetChildNodeWithAttr(IXMLNode Node, const String& NodeName, const String& AttrName,
                                const String& AttrValue) const;
  bool FindFirstNodePathEx(IXMLNode aNodeWhere, const String& aNodePath, bool aProcessSubNodes,
                           IXMLNode& resNode) const;
  IXMLNode FindFirstNodePath(IXMLNode aNodeWhere, const String& aNodePath, bool aProcessSubNodes) const;
  bool CheckMatchNodeOnePathRaw(IXMLNode aNode, const String& aNodeName, const String& aNodeAttrs,
                                const String& aNodeVal) const;

 private:
  bool NamesEqual(const String& a, const String& b) const;
  bool StepConditionsHold(IXMLNode node, const String& attrs, const String& text) const;
  IXMLNode ApplyOperator(IXMLNode current, const String& op) const;
  IXMLNode ResolveSteps(IXMLNode current, const std::vector<String>& steps, size_t index) const;
};

// Removes the double quotes around a trimmed text and undoubles inner ones;
// other texts stay as they are.
String CsvDequote(const String& Text);
void CsvDequoteEx(const String& Text, bool CRToCRLF, bool Trim, String& Result);

bool CheckNumberTextCore(String& Text, std::optional<double> Min, std::optional<double> Max, bool Invariant);
bool CheckNumberTextMinMax(String& Text, const String& MinText, const String& MaxText, bool Invariant);

}  // namespace zt
