/*
 * Resolves node paths and single-step lookups over a parsed XML tree through TNodeFinder, whose
 * options, group list, date check and attribute match mode are shared by every lookup. A path text
 * is split into steps by SplitSteps, and each step is cut into parts by NodePathStepPart.
 * ResolveSteps then walks the steps from a start node: it either moves by an operator or chooses
 * among matching children with CheckNodeMatch and StepConditionsHold. The Ex methods set an out
 * node and return whether it was found, and the plain methods wrap them and return the node or
 * null. CsvDequote and the number-text checks are standalone helpers.
 */
#include "ZTXMLBase.NodeFinder.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include "ZTDateTimeUtils.h"
#include "ZTFormatingBase.h"
#include "ZTSysUtils.h"
#include "ZTText.h"
#include "ZTUtils.h"
#include "ZTXMLBase.Text.h"

namespace zt {

namespace {

// True for the operator tokens that ApplyOperator handles; any text starting with "^" counts, so
// "^" alone is an operator naming an attribute with an empty name.
bool IsOperator(const String& p1) {
  return p1 == u"*" || p1 == u"*-" || p1 == u"+" || p1 == u"-" || p1 == u".." || p1 == u"." ||
         (!p1.empty() && p1[0] == u'^');
}

// Returns part n (1 to 4) of a step; any other n gives an empty text through NodePathStepPart.
String Part(const String& step, int n) {
  String p;
  NodePathStepPart(step, n, p);
  return p;
}

// Splits on "\" and drops empty pieces, so "a\\b\" gives the steps a and b, and a path made only
// of delimiters gives no steps.
std::vector<String> SplitSteps(const String& path) {
  std::vector<String> steps;
  size_t start = 0;
  for (;;) {
    size_t p = path.find(u'\\', start);
    String s = path.substr(start, p == String::npos ? String::npos : p - start);
    if (!s.empty()) steps.push_back(s);
    if (p == String::npos) break;
    start = p + 1;
  }
  return steps;
}

// Reads a decimal number with "." as the only separator.
bool ReadPlainNumber(const String& t, double& v) {
  // Goes through UTF-8 so std::from_chars can read it; a leading "+" is skipped because from_chars
  // does not take it. The whole text must be consumed and the value finite, so "1.5x" and "inf"
  // both fail.
  std::string s = U8(t);
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  if (b == e) return false;
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == e && std::isfinite(v);
}

}  // namespace

// ---- TNodeFinder ----

void TNodeFinder::Clear() {
  // Restores the defaults every lookup reads: no options, no group filter, no date test and the
  // attribute match mode tssSameTextAnsi_IC.
  NodeFinderOpts = {};
  MatchGroups.clear();
  CheckForDateTime = 0;
  AttribTextMacthMode = tssSameTextAnsi_IC;
}

bool TNodeFinder::NamesEqual(const String& a, const String& b) const {
  // Names compare exactly only with nfoCaseSensitive; otherwise SameText decides.
  return NodeFinderOpts.Contains(nfoCaseSensitive) ? a == b : SameText(a, b);
}

bool TNodeFinder::CheckNodeMatch(IXMLNode xNode, const String& fnodename) const {
  if (!xNode) return false;
  // The group filter applies only when nfoCheckGroups is set and MatchGroups is not empty. A node
  // without a group attribute passes only with nfoAllowEmptyGroups; otherwise its trimmed group
  // must equal one trimmed comma-separated entry. For example, MatchGroups " a, b" accepts group
  // "B " under AnsiSameText.
  if (NodeFinderOpts.Contains(nfoCheckGroups) && !MatchGroups.empty()) {
    String group;
    if (!XmlTryGetAttribute(xNode, u"group", group)) {
      if (!NodeFinderOpts.Contains(nfoAllowEmptyGroups)) return false;
    } else {
      bool found = false;
      size_t start = 0;
      for (;;) {
        size_t p = MatchGroups.find(u',', start);
        if (AnsiSameText(Trim(MatchGroups.substr(start, p == String::npos ? String::npos : p - start)), Trim(group)))
          found = true;
        // Stops at the last entry or at the first match.
        if (p == String::npos || found) break;
        start = p + 1;
      }
      if (!found) return false;
    }
  }
  // The name test comes after the group test, so a group mismatch rejects the node whatever its
  // name.
  if (!NamesEqual(XmlNodeName(xNode), fnodename)) return false;
  String v;
  // With nfoTestAttribActive, a node is rejected only when an active attribute exists and
  // TextToBoolDef reads it as false; unreadable values count as false, and a missing attribute
  // passes.
  if (NodeFinderOpts.Contains(nfoTestAttribActive) && XmlTryGetAttribute(xNode, u"active", v) &&
      !TextToBoolDef(v, false))
    return false;
  // Date limits are tested against the current time; an absent or unparseable notbefore or
  // notafter attribute does not reject the node.
  if (CheckForDateTime > 0) {
    const TDateTime now = Now();
    TDateTime dt;
    if (XmlTryGetAttribute(xNode, u"notbefore", v) && TryXmlDateTimeToDateTime(v, dt, false) && dt > now) return false;
    if (XmlTryGetAttribute(xNode, u"notafter", v) && TryXmlDateTimeToDateTime(v, dt, false) && dt < now) return false;
  }
  return true;
}

// Checks a step's second and third parts. The attrs list is separated by ";": an entry without "="
// must equal the node name after CsvDequote, and a name=value entry needs the named attribute's
// text to match value under AttribTextMacthMode, with a missing attribute giving an empty text.
// Only the text between the first and second "=" is the value, so a="x"=y compares with x. An
// empty text argument skips the final exact text comparison.
bool TNodeFinder::StepConditionsHold(IXMLNode node, const String& attrs, const String& text) const {
  if (!node) return false;
  size_t start = 0;
  // An empty attrs skips the loop, and blank entries, as in "a=1;;b=2", are ignored.
  while (start <= attrs.size() && !attrs.empty()) {
    size_t p = attrs.find(u';', start);
    String cond = attrs.substr(start, p == String::npos ? String::npos : p - start);
    if (!Trim(cond).empty()) {
      size_t eq = cond.find(u'=');
      if (eq == String::npos) {
        if (!NamesEqual(XmlNodeName(node), CsvDequote(cond))) return false;
      } else {
        const String name = Trim(cond.substr(0, eq));
        size_t eq2 = cond.find(u'=', eq + 1);
        const String value = CsvDequote(cond.substr(eq + 1, eq2 == String::npos ? String::npos : eq2 - eq - 1));
        IXMLNode attr = nullptr;
        IXMLNodeList map;
        XmlAttributeMap(node, map);
        for (IXMLNode a : map)
          if (NamesEqual(XmlNodeName(a), name)) {
            attr = a;
            break;
          }
        if (!TextMatchBySearchType(value, attr ? XmlNodeText(attr) : String(), AttribTextMacthMode)) return false;
      }
    }
    if (p == String::npos) break;
    start = p + 1;
  }
  return text.empty() || XmlNodeText(node) == text;
}

// Returns the index of the first node passing CheckNodeMatch, or -1 when none does or when a
// framework Exception is raised while checking.
int TNodeFinder::GetNodeListChildFromNameIndex(const IXMLNodeList& NodeWhereList, const String& aNodeName) const {
  try {
    for (size_t i = 0; i < NodeWhereList.size(); ++i)
      if (CheckNodeMatch(NodeWhereList[i], aNodeName)) return static_cast<int>(i);
  } catch (const Exception&) {
  }
  return -1;
}

IXMLNode TNodeFinder::GetNodeListChildFromName(const IXMLNodeList& NodeWhereList, const String& aNodeName) const {
  int i = GetNodeListChildFromNameIndex(NodeWhereList, aNodeName);
  return i < 0 ? nullptr : NodeWhereList[static_cast<size_t>(i)];
}

// Moves from current by one operator: to a child, a sibling, the parent, itself, or the attribute
// whose name matches the text after "^" under NamesEqual. Returns null when the move has no target
// or the text is not an operator.
IXMLNode TNodeFinder::ApplyOperator(IXMLNode current, const String& op) const {
  if (!current) return nullptr;
  IXMLNode n = nullptr;
  if (op == u"*") XmlFirstChild(current, n);
  else if (op == u"*-") XmlLastChild(current, n);
  else if (op == u"+") n = XmlNextSibling(current);
  else if (op == u"-") n = XmlPreviousSibling(current);
  else if (op == u"..") n = XmlParentNode(current);
  else if (op == u".") n = current;
  else if (!op.empty() && op[0] == u'^') {
    IXMLNodeList map;
    XmlAttributeMap(current, map);
    const String name = op.substr(1);
    for (IXMLNode a : map)
      if (NamesEqual(XmlNodeName(a), name)) return a;
  }
  return n;
}

bool TNodeFinder::GetChildNodeFromNodeNameEx(IXMLNode NodeWhere, const String& NodeName, IXMLNode& xNode) const {
  xNode = nullptr;
  if (!NodeWhere) return false;
  // An operator name moves from NodeWhere; any other name picks the first child passing
  // CheckNodeMatch.
  if (IsOperator(NodeName)) xNode = ApplyOperator(NodeWhere, NodeName);
  else xNode = GetNodeListChildFromName(XmlChildNodes(NodeWhere), NodeName);
  return xNode != nullptr;
}

IXMLNode TNodeFinder::GetChildNodeFromNodeName(IXMLNode NodeWhere, const String& NodeName) const {
  IXMLNode n;
  GetChildNodeFromNodeNameEx(NodeWhere, NodeName, n);
  return n;
}

// Attributes go through CheckNodeMatch like elements, so the group, active and date options are
// applied to attribute nodes as well.
IXMLNode TNodeFinder::GetAttribNodeFromNodeName(IXMLNode NodeWhere, const String& AttribName) const {
  IXMLNodeList map;
  XmlAttributeMap(NodeWhere, map);
  return GetNodeListChildFromName(map, AttribName);
}

// Walks the steps from index on and stops with null as soon as current is null. An operator step
// moves with ApplyOperator. A name step collects the children passing the name and condition tests
// and takes the occurrence given by part 5, which defaults to 1; for example, "item||||2" takes
// the second matching item.
IXMLNode TNodeFinder::ResolveSteps(IXMLNode current, const std::vector<String>& steps, size_t index) const {
  for (size_t i = index; i < steps.size() && current; ++i) {
    const String& step = steps[i];
    const String p1 = Part(step, 1), p2 = Part(step, 2), p3 = Part(step, 3), p4 = Part(step, 4);
    if (IsOperator(p1)) {
      current = ApplyOperator(current, p1);
      // Only a step containing "|" tests the reached node: its name must equal part 4 when given,
      // and its conditions must hold.
      if (current && step.find(u'|') != String::npos) {
        if (!p4.empty() && !SameText(XmlNodeName(current), p4)) return nullptr;
        if (!StepConditionsHold(current, p2, p3)) return nullptr;
      }
      continue;
    }
    // A document node has no owner document: nothing is found below it.
    if (!XmlHasOwnerDocument(current)) return nullptr;
    const int wanted = NodePathStepCount(step);
    std::vector<IXMLNode> matches;
    for (IXMLNode c : XmlChildNodes(current))
      if (CheckNodeMatch(c, p1) && StepConditionsHold(c, p2, p3)) matches.push_back(c);
    // An occurrence of 0 or less, or one larger than the number of matches, fails the whole path.
    if (wanted < 1 || static_cast<size_t>(wanted) > matches.size()) return nullptr;
    // With "@" as part 4, the rest of the path is tried below each match from the chosen
    // occurrence onward, and the first that resolves wins. "@" on the last step fails because
    // nothing follows it.
    if (p4 == u"@") {
      if (i + 1 == steps.size()) return nullptr;
      for (size_t k = static_cast<size_t>(wanted) - 1; k < matches.size(); ++k)
        if (IXMLNode r = ResolveSteps(matches[k], steps, i + 1)) return r;
      return nullptr;
    }
    current = matches[static_cast<size_t>(wanted) - 1];
  }
  return current;
}

bool TNodeFinder::GetChildNodeFromPathEx(IXMLNode NodeWhere, const String& NodePath, bool fPathIncludingRoot,
                                         IXMLNode& xNode) const {
  xNode = nullptr;
  if (!NodeWhere) return false;
  // With fPathIncludingRoot the first step describes NodeWhere itself: it must pass the name and
  // condition tests unless its name is "*". A one-step path then returns NodeWhere, and the
  // remaining steps start from NodeWhere. An Exception raised during resolution gives null.
  try {
    std::vector<String> steps = SplitSteps(NodePath);
    if (steps.empty()) return false;
    if (fPathIncludingRoot) {
      const String& first = steps[0];
      const String p1 = Part(first, 1);
      const bool matches = CheckNodeMatch(NodeWhere, p1) && StepConditionsHold(NodeWhere, Part(first, 2), Part(first, 3));
      if (p1 != u"*" && !matches) return false;
      if (steps.size() == 1) {
        xNode = NodeWhere;
        return true;
      }
      steps.erase(steps.begin());
    }
    xNode = ResolveSteps(NodeWhere, steps, 0);
  } catch (const Exception&) {
    xNode = nullptr;
  }
  return xNode != nullptr;
}

IXMLNode TNodeFinder::GetChildNodeFromPath(IXMLNode NodeWhere, const String& NodePath, bool fPathIncludingRoot) const {
  IXMLNode n;
  GetChildNodeFromPathEx(NodeWhere, NodePath, fPathIncludingRoot, n);
  return n;
}

bool TNodeFinder::GetChildNodeWithAttrEx(IXMLNode Node, const String& NodeName, const String& AttrName,
                                         const String& AttrValue, IXMLNode& xNode) const {
  xNode = nullptr;
  if (IsOperator(NodeName)) {
    String path;
    BuildNodePath(NodeName, AttrName, AttrValue, path);
    return GetChildNodeFromPathEx(Node, path, false, xNode);
  }
  // Compared directly rather than through a path text: a path cannot carry
  // values with "|", ";", "\" or markup characters.
  if (!XmlHasOwnerDocument(Node)) return false;
  for (IXMLNode c : XmlChildNodes(Node)) {
    if (!CheckNodeMatch(c, NodeName)) continue;
    if (!AttrName.empty()) {
      IXMLNode attr = nullptr;
      IXMLNodeList map;
      XmlAttributeMap(c, map);
      for (IXMLNode a : map)
        if (NamesEqual(XmlNodeName(a), AttrName)) {
          attr = a;
          break;
        }
      if (!TextMatchBySearchType(AttrValue, attr ? XmlNodeText(attr) : String(), AttribTextMacthMode)) continue;
    }
    xNode = c;
    return true;
  }
  return false;
}

IXMLNode TNodeFinder::GetChildNodeWithAttr(IXMLNode Node, const String& NodeName, const String& AttrName,
                                           const String& AttrValue) const {
  IXMLNode n;
  GetChildNodeWithAttrEx(Node, NodeName, AttrName, AttrValue, n);
  return n;
}

// Tries the path with aNodeWhere as its first step. With aProcessSubNodes it then searches every
// descendant depth-first, a node before its children and its children before later siblings, and
// returns the first node where the path resolves.
bool TNodeFinder::FindFirstNodePathEx(IXMLNode aNodeWhere, const String& aNodePath, bool aProcessSubNodes,
                                      IXMLNode& resNode) const {
  if (GetChildNodeFromPathEx(aNodeWhere, aNodePath, true, resNode)) return true;
  if (!aProcessSubNodes || !aNodeWhere) return false;
  for (IXMLNode c : XmlChildNodes(aNodeWhere))
    if (FindFirstNodePathEx(c, aNodePath, true, resNode)) return true;
  resNode = nullptr;
  return false;
}

IXMLNode TNodeFinder::FindFirstNodePath(IXMLNode aNodeWhere, const String& aNodePath, bool aProcessSubNodes) const {
  IXMLNode n;
  FindFirstNodePathEx(aNodeWhere, aNodePath, aProcessSubNodes, n);
  return n;
}

bool TNodeFinder::CheckMatchNodeOnePathRaw(IXMLNode aNode, const String& aNodeName, const String& aNodeAttrs,
                                           const String& aNodeVal) const {
  // Works like a single root step: "*" skips the name and group checks, but the conditions and
  // text must still hold; an empty name or a null node fails.
  if (aNodeName.empty() || !aNode) return false;
  if (aNodeName != u"*" && !CheckNodeMatch(aNode, aNodeName)) return false;
  return StepConditionsHold(aNode, aNodeAttrs, aNodeVal);
}

// ---- helpers ----

String CsvDequote(const String& Text) {
  String r;
  CsvDequoteEx(Text, false, false, r);
  return r;
}

// Quotes are recognized on the trimmed text, but an unquoted text comes back untrimmed unless Trim
// is set. Inside quotes a doubled quote becomes one, so the quoted text a""b yields a"b. With
// CRToCRLF, each CR gets an LF appended after it, whatever follows it.
void CsvDequoteEx(const String& Text, bool CRToCRLF, bool Trim, String& Result) {
  const String t = zt::Trim(Text);
  if (t.size() >= 2 && t.front() == u'"' && t.back() == u'"') {
    Result.clear();
    for (size_t i = 1; i + 1 < t.size(); ++i) {
      Result += t[i];
      if (t[i] == u'"' && i + 2 < t.size() && t[i + 1] == u'"') ++i;
    }
  } else {
    Result = Text;
  }
  if (Trim) Result = zt::Trim(Result);
  if (CRToCRLF) {
    String r;
    for (Char c : Result) {
      r += c;
      if (c == u'\r') r += u'\n';
    }
    Result = r;
  }
}

// Normalizes Text in place to a plain number and returns whether it was already acceptable. Commas
// become dots, a leading "--" is dropped but makes the result false, a lone "." becomes 0, an
// unreadable text becomes "0" and fails, and values outside Min or Max are replaced by that bound.
bool CheckNumberTextCore(String& Text, std::optional<double> Min, std::optional<double> Max, bool Invariant) {
  try {
    String t = StringReplaceAll(Text, u",", u".");
    bool result = true;
    if (StartsStr(u"--", t)) {
      t.erase(0, 2);
      result = false;
    }
    if (t == u".") t = u"0";
    double v;
    if (!ReadPlainNumber(t, v)) {
      t = u"0";
      result = false;
    } else {
      if (Max && v > *Max) t = FloatToStrInv(*Max);
      // Min is applied after Max, so when Min exceeds Max a value below Min ends as Min.
      if (Min && v < *Min) t = FloatToStrInv(*Min);
    }
    // When the text changed, the result becomes whether the old and new texts read to the same
    // value in hundredths. For example, "10.001" with Max 10 becomes the Max text and still
    // returns true, since both round to 1000, while "12" with the same Max returns false.
    if (t != Text) {
      auto read = [Invariant](const String& s, double fallback) {
        double x;
        if (Invariant) return StrToFloatInvDef(s, fallback);
        return ReadPlainNumber(s, x) ? x : fallback;
      };
      // The two reads use different fallbacks, so a side that cannot be read does not compare
      // equal to the other.
      const double a = std::nearbyint(read(t, 131313.131313) * 100);
      const double b = std::nearbyint(read(Text, 141414.141414) * 100);
      result = a == b;
    }
    Text = t;
    return result;
  } catch (const std::exception&) {
    return false;
  }
}

// An empty or unreadable bound text leaves that side unbounded.
bool CheckNumberTextMinMax(String& Text, const String& MinText, const String& MaxText, bool Invariant) {
  std::optional<double> mn, mx;
  double v;
  if (!MinText.empty() && TryStrToFloatInv(MinText, v)) mn = v;
  if (!MaxText.empty() && TryStrToFloatInv(MaxText, v)) mx = v;
  return CheckNumberTextCore(Text, mn, mx, Invariant);
}

}  // namespace zt
