#include "ZTXMLBase.NodeFinder.h"

#include <gtest/gtest.h>

#include "ZTXMLBase.Text.h"

using namespace zt;

namespace {

class NodeFinder : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateXmlDoc(doc);
    // Layout relied on below: the first a (x=2) holds c, the second a (x=1, id=one) holds b1 and
    // b2, the third a has an upper-case X="1" and a b with n="v&w", and Mixed is capitalised.
    LoadXmlFromStringChecked(doc,
                             u"<root>"
                             u"<a x=\"2\"><c>first</c></a>"
                             u"<a x=\"1\" id=\"one\"><b>b1</b><b>b2</b></a>"
                             u"<a X=\"1\"><b n=\"v&amp;w\">b3</b></a>"
                             u"<Mixed>m</Mixed>"
                             u"</root>",
                             {});
    root = XmlDocumentElement(doc);
    f = MakeObj<TNodeFinder>();
  }

  String Text(const String& path, bool includingRoot = false) {
    IXMLNode n = nullptr;
    if (!f->GetChildNodeFromPathEx(root, path, includingRoot, n)) return u"<none>";
    return XmlNodeText(n);
  }

  IXMLDocument doc;
  IXMLNode root = nullptr;
  std::unique_ptr<TNodeFinder> f;
};

}  // namespace

// A new finder has no options, ANSI case-insensitive attribute text matching and date checks off.
TEST_F(NodeFinder, ClearDefaults) {
  EXPECT_TRUE(f->NodeFinderOpts.Empty());
  EXPECT_EQ(f->AttribTextMacthMode, tssSameTextAnsi_IC);
  EXPECT_EQ(f->CheckForDateTime, 0);
}

TEST_F(NodeFinder, NameSteps) {
  EXPECT_EQ(Text(u"a\\c"), u"first");
  EXPECT_EQ(Text(u"a|x=1\\b"), u"b1");
  // The quoted condition value is dequoted before comparison, and "||||2" takes the second
  // matching b.
  EXPECT_EQ(Text(u"a|x=\"1\"\\b||||2"), u"b2");
  EXPECT_EQ(Text(u"a|x=1;id=one\\b"), u"b1");
  EXPECT_EQ(Text(u"a|x=1;id=two\\b"), u"<none>");
  // The index counts every child named a, so 3 reaches the third a and 4 runs past the last one.
  EXPECT_EQ(Text(u"a||||3"), u"b3");
  EXPECT_EQ(Text(u"a||||4"), u"<none>");
  EXPECT_EQ(Text(u"\\\\a\\\\c"), u"first");  // empty steps are skipped
  EXPECT_EQ(Text(u"mixed|||"), u"m");
  EXPECT_EQ(Text(u"a\\b||b2"), u"<none>");    // first a has no b
  EXPECT_EQ(Text(u"a|x=1\\b||b2"), u"b2");     // expected text
}

TEST_F(NodeFinder, ConditionValueCaseAndNames) {
  // Attribute values compare ignoring case, attribute names as node names.
  EXPECT_EQ(Text(u"a|id=ONE\\b"), u"b1");
  // The attribute name X matches x without case by default, so the second a with x=1 is the third
  // a, which holds b3.
  EXPECT_EQ(Text(u"a|x=1|||2\\b"), u"b3");
  // With nfoCaseSensitive, node and attribute names must match exactly, so X no longer counts as x
  // and only one a has x=1.
  f->NodeFinderOpts = {nfoCaseSensitive};
  EXPECT_EQ(Text(u"mixed"), u"<none>");
  EXPECT_EQ(Text(u"Mixed"), u"m");
  EXPECT_EQ(Text(u"a|x=1|||2\\b"), u"<none>");
}

TEST_F(NodeFinder, ConditionWithoutEqualsNamesTheNode) {
  // "*" takes the first child, "+" its next sibling (the second a), and "." with the bare
  // condition "a" checks that this node is named a.
  EXPECT_EQ(Text(u"*\\+\\.|\"a\""), u"b1b2");
  EXPECT_EQ(Text(u"*\\.|b"), u"<none>");
}

TEST_F(NodeFinder, QuotedSemicolonStillSplits) {
  // The ";" inside the quotes still splits the condition, so neither half matches any a.
  EXPECT_EQ(Text(u"a|x=\"1;id=one\"\\b"), u"<none>");
}

TEST_F(NodeFinder, ChildWithAttrComparesValuesDirectly) {
  String path;
  BuildNodePath(u"a", u"x", u"1", u"b", u"n", u"v&w", u"", u"", u"", path);
  EXPECT_EQ(Text(path), u"<none>");  // the second a with x=1 has no such b
  BuildNodePath(u"a", u"", u"", u"b", u"n", u"v&w", u"", u"", u"", path);
  EXPECT_EQ(Text(path), u"<none>");  // only the first a is taken
  // The Ex form compares the attribute value ignoring case ("V&W" matches) but requires the whole
  // value ("v&" does not).
  IXMLNode a3 = f->GetChildNodeFromPath(root, u"a||||3", false);
  IXMLNode b = nullptr;
  EXPECT_TRUE(f->GetChildNodeWithAttrEx(a3, u"b", u"n", u"V&W", b));
  EXPECT_EQ(XmlNodeText(b), u"b3");
  EXPECT_FALSE(f->GetChildNodeWithAttrEx(a3, u"b", u"n", u"v&", b));
  // With an empty attribute name, or with a missing attribute and an empty value, the first a is
  // returned; the node name "A" matches without case.
  EXPECT_EQ(XmlNodeText(f->GetChildNodeWithAttr(root, u"A", u"id", u"one")), u"b1b2");
  EXPECT_EQ(XmlNodeText(f->GetChildNodeWithAttr(root, u"a", u"", u"")), u"first");
  EXPECT_EQ(XmlNodeText(f->GetChildNodeWithAttr(root, u"a", u"missing", u"")), u"first");
}

TEST_F(NodeFinder, Operators) {
  EXPECT_EQ(Text(u"*\\+"), u"b1b2");
  // "*-" takes the last child, Mixed; in the next line each "-" steps to the previous sibling,
  // from Mixed back to the second a.
  EXPECT_EQ(Text(u"*-"), u"m");
  // The path goes first a, its child c, ".." back to the parent, "+" to the second a, then "^id"
  // reads the id attribute node.
  EXPECT_EQ(Text(u"*\\*\\..\\+\\^id"), u"one");
  EXPECT_EQ(Text(u"*-\\-\\-\\."), u"b1b2");
  // The first child has no previous sibling, so "-" fails.
  EXPECT_EQ(Text(u"*\\-"), u"<none>");
  EXPECT_EQ(Text(u"*\\+|id=one|||"), u"b1b2");
  EXPECT_EQ(Text(u"*\\+|id=two"), u"<none>");
  EXPECT_EQ(Text(u"*\\+||||"), u"b1b2");
  EXPECT_EQ(Text(u"*\\+|||A"), u"b1b2");  // part 4: the name the node must have
  EXPECT_EQ(Text(u"*\\+|||b"), u"<none>");
  EXPECT_EQ(Text(u"^nothing"), u"<none>");
}

// With "@" in the fourth part, the step tries each matching node in turn until the rest of the
// path succeeds.
TEST_F(NodeFinder, SearchingStepTriesEveryMatch) {
  // The bare condition "n" requires the node to be named n, so no b passes.
  EXPECT_EQ(Text(u"a|x=1||@\\b|n"), u"<none>");
  EXPECT_EQ(Text(u"a|x=1||@\\b||b3"), u"b3");
  EXPECT_EQ(Text(u"a|x=1||@"), u"<none>");  // a searching step cannot be last
  EXPECT_EQ(Text(u"a|x=1||@\\c"), u"<none>");
  // Every a is tried, and the first one holds c.
  EXPECT_EQ(Text(u"a|||@\\c"), u"first");
}

TEST_F(NodeFinder, PathIncludingRoot) {
  // With includingRoot, the first step is matched against the root itself, by name without case or
  // by "*".
  EXPECT_EQ(Text(u"root\\a\\c", true), u"first");
  EXPECT_EQ(Text(u"ROOT", true), XmlNodeText(root));
  EXPECT_EQ(Text(u"*\\a\\c", true), u"first");
  EXPECT_EQ(Text(u"other\\a\\c", true), u"<none>");
}

TEST_F(NodeFinder, NothingBelowTheDocumentNode) {
  IXMLNode n = nullptr;
  // From the document node, the name "root" does not match the document element, but "*" returns
  // it.
  EXPECT_FALSE(f->GetChildNodeFromPathEx(XmlDocumentNode(doc), u"root", false, n));
  EXPECT_TRUE(f->GetChildNodeFromPathEx(XmlDocumentNode(doc), u"*", false, n));
  EXPECT_EQ(n, root);
  EXPECT_FALSE(f->GetChildNodeFromPathEx(nullptr, u"a", false, n));
}

TEST_F(NodeFinder, ChildAndAttributeAccess) {
  IXMLNode n = f->GetChildNodeFromNodeName(root, u"MIXED");
  EXPECT_EQ(XmlNodeText(n), u"m");
  // Step operators such as "*-" are accepted here as well as plain names.
  EXPECT_EQ(XmlNodeText(f->GetChildNodeFromNodeName(root, u"*-")), u"m");
  EXPECT_EQ(f->GetChildNodeFromNodeName(root, u"none"), nullptr);
  IXMLNode a2 = f->GetChildNodeFromPath(root, u"a||||2", false);
  EXPECT_EQ(XmlNodeText(f->GetAttribNodeFromNodeName(a2, u"ID")), u"one");
  auto kids = XmlChildNodes(root);
  // The index is 0-based, so Mixed, the fourth child, is 3; an absent name gives -1.
  EXPECT_EQ(f->GetNodeListChildFromNameIndex(kids, u"mixed"), 3);
  EXPECT_EQ(f->GetNodeListChildFromNameIndex(kids, u"zzz"), -1);
  EXPECT_EQ(f->GetNodeListChildFromName(kids, u"a"), kids[0]);
  // The arguments are name, condition and text; an empty name never matches, and a wrong name
  // fails even with no condition.
  EXPECT_TRUE(f->CheckMatchNodeOnePathRaw(a2, u"*", u"x=1", u""));
  EXPECT_FALSE(f->CheckMatchNodeOnePathRaw(a2, u"", u"", u""));
  EXPECT_FALSE(f->CheckMatchNodeOnePathRaw(a2, u"b", u"", u""));
}

TEST_F(NodeFinder, FindFirstNodePathInSubNodes) {
  IXMLNode n = nullptr;
  // With true the search reaches descendants at any depth; with false only direct children of root
  // are tried, and none is b.
  EXPECT_TRUE(f->FindFirstNodePathEx(root, u"b||b2", true, n));
  EXPECT_EQ(XmlNodeText(n), u"b2");
  EXPECT_FALSE(f->FindFirstNodePathEx(root, u"b||b2", false, n));
  EXPECT_EQ(XmlNodeText(f->FindFirstNodePath(root, u"a|x=1\\b", true)), u"b1");
  EXPECT_EQ(f->FindFirstNodePath(root, u"zz", true), nullptr);
}

TEST(NodeFinderChecks, ActiveGroupsAndDates) {
  IXMLDocument doc;
  CreateXmlDoc(doc);
  LoadXmlFromStringChecked(doc,
                           u"<r><i active=\"ne\">1</i><i active=\"ano\" group=\"g2\">2</i><i>3</i>"
                           u"<d notbefore=\"2999-01-01T00:00:00Z\">4</d><d notafter=\"2000-01-01T00:00:00\">5</d>"
                           u"<d notbefore=\"2000-01-01T00:00:00+01:00\" notafter=\"bad\">6</d></r>",
                           {});
  IXMLNode r = XmlDocumentElement(doc);
  auto f = MakeObj<TNodeFinder>();
  EXPECT_EQ(XmlNodeText(f->GetChildNodeFromPath(r, u"i", false)), u"1");
  f->NodeFinderOpts = {nfoTestAttribActive};
  // The i with active="ne" is skipped and the one with active="ano" is taken.
  EXPECT_EQ(XmlNodeText(f->GetChildNodeFromPath(r, u"i", false)), u"2");
  f->NodeFinderOpts = {nfoCheckGroups};
  f->MatchGroups = u"g1, g2";
  // With group checking on, the i without a group attribute is skipped; g2 from the
  // comma-separated list selects the second i.
  EXPECT_EQ(XmlNodeText(f->GetChildNodeFromPath(r, u"i", false)), u"2");
  f->NodeFinderOpts = {nfoCheckGroups, nfoAllowEmptyGroups};
  f->MatchGroups = u"g9";
  // nfoAllowEmptyGroups lets the i without a group attribute pass even though g9 matches no group.
  EXPECT_EQ(XmlNodeText(f->GetChildNodeFromPath(r, u"i", false)), u"1");
  f->NodeFinderOpts = {};
  EXPECT_EQ(XmlNodeText(f->GetChildNodeFromPath(r, u"d", false)), u"4");
  f->CheckForDateTime = 1;
  // With date checks on, d4 (notbefore in the future) and d5 (notafter in the past) are skipped;
  // d6, whose notafter cannot be parsed, is taken.
  EXPECT_EQ(XmlNodeText(f->GetChildNodeFromPath(r, u"d", false)), u"6");
}

TEST(CsvDequote, Forms) {
  // Spaces around a quoted value are dropped and doubled quotes collapse; unquoted text, trailing
  // space included, and text with an unclosed quote come back unchanged.
  EXPECT_EQ(CsvDequote(u" \"a\"\"b\" "), u"a\"b");
  EXPECT_EQ(CsvDequote(u"plain "), u"plain ");
  EXPECT_EQ(CsvDequote(u"\"open"), u"\"open");
  String r;
  // With both flags set, spaces inside the quotes are trimmed and a lone CR becomes CRLF.
  CsvDequoteEx(u"\" x\ry \"", true, true, r);
  EXPECT_EQ(r, u"x\r\ny");
}

// One case: the input text, the min and max bounds as text, the invariant flag, the text expected
// after normalising and the expected return value.
struct NumberCase {
  const char16_t* in;
  const char16_t* min;
  const char16_t* max;
  bool invariant;
  const char16_t* out;
  bool result;
};

class CheckNumberText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(CheckNumberText, Normalises) {
  const auto& c = GetParam();
  String t = c.in;
  // CheckNumberTextMinMax rewrites t in place, so both its result and the new text are checked.
  EXPECT_EQ(CheckNumberTextMinMax(t, c.min, c.max, c.invariant), c.result) << U8(c.in);
  EXPECT_EQ(t, String(c.out)) << U8(c.in);
}

// A comma separator becomes a dot and passes only with invariant set; unparsable text becomes "0";
// "15" in 0..10 is clamped to "10"; "-3" is clamped to "0"; a bound that is not a number, like
// "x", is ignored.
INSTANTIATE_TEST_SUITE_P(Texts, CheckNumberText,
                         ::testing::Values(NumberCase{u"1,5", u"", u"", true, u"1.5", true},
                                           NumberCase{u"1,5", u"", u"", false, u"1.5", false},
                                           NumberCase{u"--2", u"", u"", false, u"2", false},
                                           NumberCase{u"abc", u"", u"", false, u"0", false},
                                           NumberCase{u"15", u"0", u"10", false, u"10", false},
                                           NumberCase{u"-3", u"0", u"10", false, u"0", false},
                                           NumberCase{u"1.0000", u"0", u"10", false, u"1.0000", true},
                                           NumberCase{u".", u"", u"", false, u"0", false},
                                           NumberCase{u"7", u"x", u"", false, u"7", true},
                                           NumberCase{u"10.001", u"", u"10", false, u"10", true}));
