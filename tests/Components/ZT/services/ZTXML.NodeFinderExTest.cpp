/*
 * Exercises the XML lookup helpers. They find children and attributes by name in any case, read
 * text, numbers and dates with defaults, check roots, create paths, import text, and pull fields
 * or child values straight from XML text. The NodeFinderEx fixture parses one document per test
 * and requires its root to be 'CFG' in any case, so its tests read from root. The XmlFieldLogging
 * fixture adds a capturing provider to the global log hub and frees the hub afterwards, so tests
 * can count the lines a failed parse writes.
 */
#include "ZTXML.NodeFinderEx.h"

#include <gtest/gtest.h>

#include <mutex>

#include "ZTClassesBase.h"
#include "ZTLogBase.h"
#include "ZTLogCapture.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

using namespace zt;

namespace {

class NodeFinderEx : public ::testing::Test {
 protected:
  // With its last argument true, XmlLoadTextGetRoot throws on a root mismatch, so a bad fixture
  // stops the test in SetUp.
  void SetUp() override {
    CreateXmlDoc(doc);
    ASSERT_TRUE(XmlLoadTextGetRoot(doc,
                                   u"<cfg ver=\"3\" when=\"2024-01-15T10:30:00\">"
                                   u"<Name>Board\nOne</Name>"
                                   u"<pair><x/><y/></pair>"
                                   u"<item type=\"a\">A</item><item type=\"B\">Bee</item>"
                                   u"<stamp>2024-01-15T10:30:00</stamp>"
                                   u"</cfg>",
                                   root, u"CFG", {}, true));
  }
  IXMLDocument doc;
  IXMLNode root = nullptr;
};

}  // namespace

// Child names match in any case, and text with a line feed comes back with CR LF. The pair child
// holds only elements and has no text, so the default is used. XmlTryGetChildText empties the
// output when it fails. In the type lookup, 'b' finds the item whose type is 'B'.
TEST_F(NodeFinderEx, ChildTextAnyCaseAndDefaults) {
  String v;
  XmlGetChildTextDef(root, u"name", u"D", v);
  EXPECT_EQ(v, u"Board\r\nOne");
  XmlGetChildTextDef(root, u"pair", u"D", v);
  EXPECT_EQ(v, u"D");
  XmlGetChildTextDef(root, u"missing", u"D", v);
  EXPECT_EQ(v, u"D");
  EXPECT_TRUE(XmlTryGetChildText(root, u"NAME", v));
  EXPECT_FALSE(XmlTryGetChildText(root, u"none", v));
  EXPECT_EQ(v, u"");
  XmlGetChildWithTypeTextDef(root, u"item", u"b", u"D", v);
  EXPECT_EQ(v, u"Bee");
  XmlGetChildWithTypeTextDef(root, u"item", u"c", u"D", v);
  EXPECT_EQ(v, u"D");
  XmlGetChildWithAttrTextDef(root, u"item", u"type", u"A", u"D", v);
  EXPECT_EQ(v, u"A");
}

// Attribute names match in any case. XmlGetAttributeIntDef falls back to the default when the
// value is not an integer, as with the timestamp. XmlGetAttributeAtPathDef uses a
// 'name|attr=value' step to pick a child and then reads the named attribute from it.
TEST_F(NodeFinderEx, AttributesAndNumbers) {
  String v;
  EXPECT_TRUE(XmlTryGetAttributeText(root, u"VER", v));
  EXPECT_EQ(v, u"3");
  XmlGetAttributeTextDef(root, u"none", u"D", v);
  EXPECT_EQ(v, u"D");
  EXPECT_EQ(XmlGetAttributeIntDef(root, u"ver", 0), 3);
  EXPECT_EQ(XmlGetAttributeIntDef(root, u"when", -1), -1);
  XmlGetAttributeAtPathDef(root, u"item|type=B", u"type", u"D", v);
  EXPECT_EQ(v, u"B");
  XmlGetAttributeAtPathDef(root, u"nope", u"type", u"D", v);
  EXPECT_EQ(v, u"D");
}

// Element text and attribute values in XML date form parse to the same TDateTime. A value that is
// not a date yields the default. XmlTryGetNodeDateTime on a node without text returns false and
// sets the output to 0.
TEST_F(NodeFinderEx, DateTimes) {
  TDateTime expect = EncodeDateTime(2024, 1, 15, 10, 30, 0, 0);
  IXMLNode stamp = nullptr;
  XmlFindChildNode(root, u"stamp", stamp);
  EXPECT_DOUBLE_EQ(XmlGetNodeXmlDateTimeDef(stamp, -1), expect);
  EXPECT_DOUBLE_EQ(XmlGetNodeDateTimeDef(dtsmXml, stamp, -1), expect);
  TDateTime v;
  EXPECT_TRUE(XmlTryGetNodeDateTime(dtsmXml, stamp, v));
  EXPECT_DOUBLE_EQ(XmlGetAttributeXmlDateTimeDef(root, u"when", -1), expect);
  EXPECT_DOUBLE_EQ(XmlGetAttributeXmlDateTimeDef(root, u"ver", -1), -1);
  IXMLNode pair = nullptr;
  XmlFindChildNode(root, u"pair", pair);
  EXPECT_FALSE(XmlTryGetNodeDateTime(dtsmXml, pair, v));
  EXPECT_EQ(v, 0);
}

// With an empty name, XmlGetDocumentElement accepts any root; on a mismatch it returns false and
// sets the out node to null. XmlCheckRootNode throws with the expected name in its message, or
// '[any]' when no name was given. With its throw flag false, XmlLoadTextGetRoot returns false on a
// mismatch or a null document.
TEST_F(NodeFinderEx, RootChecks) {
  IXMLNode r = nullptr;
  EXPECT_TRUE(XmlGetDocumentElement(doc, r, u""));
  EXPECT_FALSE(XmlGetDocumentElement(doc, r, u"other"));
  EXPECT_EQ(r, nullptr);
  try {
    XmlCheckRootNode(nullptr, u"");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Xml Node <[any]> Not Found");
  }
  try {
    XmlCheckRootNode(root, u"security");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Xml Node <security> Not Found");
  }
  XmlCheckRootNode(root, u"cfg");
  IXMLDocument d2;
  CreateXmlDoc(d2);
  EXPECT_THROW(XmlLoadTextGetRoot(d2, u"<a/>", r, u"b", {}, true), Exception);
  EXPECT_FALSE(XmlLoadTextGetRoot(d2, u"<a/>", r, u"b", {}, false));
  EXPECT_FALSE(XmlLoadTextGetRoot(nullptr, u"<a/>", r, u"", {}, false));
}

// The root has five element children, and a null node gives back the supplied count. An index past
// the end yields null. '*-' finds the last child, stamp. An attribute node is found by name in any
// case and read as text.
TEST_F(NodeFinderEx, ChildAccessHelpers) {
  EXPECT_EQ(XmlChildNodesCount(root, -1), 5);
  EXPECT_EQ(XmlChildNodesCount(nullptr, -1), -1);
  IXMLNode c = nullptr;
  XmlChildNodeByIndex(root, 1, c);
  EXPECT_EQ(XmlNodeName(c), u"pair");
  XmlChildNodeByIndex(root, 9, c);
  EXPECT_EQ(c, nullptr);
  XmlFindChildNode(root, u"*-", c);
  EXPECT_EQ(XmlNodeName(c), u"stamp");
  IXMLNode a = nullptr;
  XmlFindAttributeNode(root, u"Ver", a);
  EXPECT_EQ(XmlNodeText(a), u"3");
  EXPECT_TRUE(XmlNodeNameIs(root, u"CFG"));
  EXPECT_FALSE(XmlNodeNameIs(nullptr, u"cfg"));
}

// XmlNodeXmlText returns the node's own markup, or the default for a null node; under xsoIndent it
// uses CR LF and two spaces of indent. The inner forms return only the children's markup.
// XmlNodeTextOrInner gives inner markup for a node with element children and plain text for a
// text-only node, with either flag value.
TEST_F(NodeFinderEx, XmlTexts) {
  IXMLNode pair = nullptr;
  XmlFindChildNode(root, u"pair", pair);
  String v;
  XmlNodeXmlText(pair, {}, u"D", v);
  EXPECT_EQ(v, u"<pair><x/><y/></pair>");
  XmlNodeXmlText(pair, {xsoIndent}, u"D", v);
  EXPECT_EQ(v, u"<pair>\r\n  <x />\r\n  <y />\r\n</pair>");
  XmlNodeXmlText(nullptr, {}, u"D", v);
  EXPECT_EQ(v, u"D");
  XmlNodeInnerXmlDef(pair, u"D", v);
  EXPECT_EQ(v, u"<x/><y/>");
  XmlNodeInnerXmlEnc(pair, u"D", v);
  EXPECT_EQ(v, u"<x/><y/>");
  XmlNodeTextOrInner(pair, u"D", true, v);
  EXPECT_EQ(v, u"<x/><y/>");
  IXMLNode item = nullptr;
  XmlFindChildNode(root, u"item", item);
  XmlNodeTextOrInner(item, u"D", true, v);
  EXPECT_EQ(v, u"A");
  XmlNodeTextOrInner(item, u"D", false, v);
  EXPECT_EQ(v, u"A");
}

// XmlSetAttributeUnique returns false when the attribute, matched by name in any case, already
// holds the value. It returns true when it changes or adds one. The value reads back as 'z&'
// unchanged, and an empty value still adds the attribute, bringing the count to two.
TEST_F(NodeFinderEx, SetAttributeUnique) {
  IXMLNode item = nullptr;
  XmlFindChildNode(root, u"item", item);
  EXPECT_FALSE(XmlSetAttributeUnique(item, u"TYPE", u"a"));  // same value
  EXPECT_TRUE(XmlSetAttributeUnique(item, u"type", u"z&"));
  String v;
  XmlGetAttributeDef(item, u"type", v);
  EXPECT_EQ(v, u"z&");
  EXPECT_TRUE(XmlSetAttributeUnique(item, u"new", u""));
  EXPECT_EQ(XmlAttributeCount(item), 2);
}

// XmlCreatePath walks 'name|attr=value' steps separated by backslashes and creates missing nodes
// with the given attributes; a '^' step makes an attribute and returns it. Quotes are not stripped
// from a value, so '"v' is stored. With 0 a matching node is reused, and with 1 a new branch is
// made from the first step. '*' takes an existing child, and where there is none a node named
// 'noname' is made.
TEST(XmlCreatePath, ModesAndSteps) {
  IXMLDocument doc;
  CreateXmlDoc(doc);
  IXMLNode root = nullptr;
  XmlLoadTextGetRoot(doc, u"<r><a x=\"1\"/></r>", root, u"", {}, false);
  IXMLNode res = nullptr;
  XmlCreatePath(root, u"a|x=1\\b|k=\"v;w\"\\^id", 0, res);  // a quoted value is still split at ";"
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(XmlNodeType(res), ATTRIBUTE_NODE);
  String t;
  XmlDocToText(doc, t, {});
  EXPECT_EQ(t, u"<r><a x=\"1\"><b k=\"&quot;v\" id=\"\"/></a></r>\r\n");
  IXMLNode again = nullptr;
  XmlCreatePath(root, u"a|x=1\\b", 0, again);
  EXPECT_EQ(XmlChildNodesCount(XmlParentNode(again), 0), 1);  // found, not made
  XmlCreatePath(root, u"a|x=1\\b", 1, again);
  XmlDocToText(doc, t, {});
  EXPECT_EQ(t, u"<r><a x=\"1\"><b k=\"&quot;v\" id=\"\"/></a><a x=\"1\"><b/></a></r>\r\n");
  XmlCreatePath(root, u"*\\*", 0, again);
  EXPECT_EQ(XmlNodeName(again), u"b");
  XmlCreatePath(root, u"*\\*\\*", 0, again);
  EXPECT_EQ(XmlNodeName(again), u"noname");
  IXMLNode found = nullptr;
  // With both flags true, the missing c and d are created, while with both false a missing path
  // gives null.
  XmlFindNodeByPath(root, u"r\\c\\d", true, true, found);
  EXPECT_EQ(XmlNodeName(found), u"d");
  EXPECT_EQ(XmlNodeName(XmlParentNode(found)), u"c");
  XmlFindNodeByPath(root, u"zz", false, false, found);
  EXPECT_EQ(found, nullptr);
}

// XmlImportText parses the text and appends its root under the given node; unclosed markup throws
// EXmlParseException.
TEST(XmlImportText, CopiesParsedRoot) {
  IXMLDocument doc;
  CreateXmlDoc(doc);
  IXMLNode root = nullptr;
  XmlLoadTextGetRoot(doc, u"<r/>", root, u"", {}, false);
  IXMLNode n = nullptr;
  XmlImportText(root, u"<x a=\"1\">t</x>", n);
  String t;
  XmlDocToText(doc, t, {});
  EXPECT_EQ(t, u"<r><x a=\"1\">t</x></r>\r\n");
  EXPECT_THROW(XmlImportText(root, u"<x>", n), EXmlParseException);
}

// XmlTextGetField finds an element by name in any case, or by a backslash path. With 0 in the
// fourth number the element's text comes back, with 1 its own markup and with 2 its inner markup.
// A last number of 2 writes é as a numeric reference. A missing field, an empty document or
// unparsable text returns false and the default.
TEST(XmlTextGetField, Kinds) {
  const String x = u"<doc><a>1</a><b k=\"v\"><c>\u00e9</c></b><t>x\ny</t></doc>";
  String v;
  EXPECT_TRUE(XmlTextGetField(x, u"A", v, u"D", 0, 0));
  EXPECT_EQ(v, u"1");
  EXPECT_TRUE(XmlTextGetField(x, u"t", v, u"D", 0, 0));
  EXPECT_EQ(v, u"x\r\ny");
  EXPECT_TRUE(XmlTextGetField(x, u"b", v, u"D", 1, 0));
  EXPECT_EQ(v, u"<b k=\"v\"><c>\u00e9</c></b>");
  EXPECT_TRUE(XmlTextGetField(x, u"b", v, u"D", 1, 2));
  EXPECT_EQ(v, u"<b k=\"v\"><c>&#233;</c></b>");
  EXPECT_TRUE(XmlTextGetField(x, u"b", v, u"D", 2, 0));
  EXPECT_EQ(v, u"<c>&#233;</c>");
  EXPECT_TRUE(XmlTextGetField(x, u"b\\c", v, u"D", 3, 1));
  EXPECT_EQ(v, u"\u00e9");
  EXPECT_FALSE(XmlTextGetField(x, u"zz", v, u"D", 0, 0));
  EXPECT_EQ(v, u"D");
  EXPECT_FALSE(XmlTextGetField(u"<doc/>", u"a", v, u"D", 0, 0));
  EXPECT_EQ(v, u"D");
  EXPECT_FALSE(XmlTextGetField(u"<doc><a>", u"a", v, u"D", 0, 0));
  EXPECT_EQ(v, u"D");
}

struct ToStringsCase {
  const char16_t* xml;
  int flags;
  const char16_t* element;
  const char16_t* lines;  // the list's text with "|" between lines
};

class XmlTextChildValuesToStringsTable : public ::testing::TestWithParam<ToStringsCase> {};

// Each row starts the list with 'old=1'. Every row except the 0x04 row drops it; that row keeps it
// and appends. Later duplicates overwrite earlier ones unless 0x200 is set. With 0x100, entries
// land at their index attribute and leave an empty line at the unused index. With 0x01, only
// '1.50' of the three values survives. A child holding markup is stored as that markup, and a root
// holding only text gives one pair.
TEST_P(XmlTextChildValuesToStringsTable, Fills) {
  const auto& c = GetParam();
  TStringList l;
  l.Add(u"old=1");
  ASSERT_TRUE(XmlTextChildValuesToStrings(c.xml, &l, c.flags, c.element, u""));
  String joined;
  for (int i = 0; i < l.Count(); ++i) joined += (i ? u"|" : u"") + l[i];
  EXPECT_EQ(joined, String(c.lines));
}

INSTANTIATE_TEST_SUITE_P(
    Flags, XmlTextChildValuesToStringsTable,
    ::testing::Values(
        ToStringsCase{u"<r><a>1</a><b>2</b></r>", 0, u"", u"a=1|b=2"},
        ToStringsCase{u"<r><a>1</a><b>2</b></r>", 0x80, u"", u"1|2"},
        ToStringsCase{u"<r><a index=\"2\">1</a><b index=\"0\">2</b></r>", 0x100, u"", u"b=2||a=1"},
        ToStringsCase{u"<r><a>1</a><a>2</a></r>", 0, u"", u"a=2"},
        ToStringsCase{u"<r><a>1</a><a>2</a></r>", 0x200, u"", u"a=1|a=2"},
        ToStringsCase{u"<r><a>1</a><b/></r>", 0x400, u"", u"a=1|b="},
        ToStringsCase{u"<r><a>1</a><b/></r>", 0x04, u"", u"old=1|a=1"},
        ToStringsCase{u"<r><A>1</A></r>", 0x02, u"", u"a=1"},
        ToStringsCase{u"<r><i name=\"p\" value=\"v\">t</i><j>u</j></r>", 0x20 | 0x40, u"i", u"p=v"},
        ToStringsCase{u"<r><a><x/></a></r>", 0, u"", u"a=<x/>"},
        ToStringsCase{u"<r><a>1.50</a><b>zz</b><c>1,5</c></r>", 0x01, u"", u"a=1.50"},
        ToStringsCase{u"<r><a>&amp;lt;</a></r>", 0x08, u"", u"a=<"},
        ToStringsCase{u"<r>5</r>", 0, u"", u"r=5"}));

// A null list, blank text or unparsable text makes the call return false.
TEST(XmlTextChildValuesToStrings, RefusesNoListEmptyTextAndBadXml) {
  TStringList l;
  EXPECT_FALSE(XmlTextChildValuesToStrings(u"<r/>", nullptr, 0, u"", u""));
  EXPECT_FALSE(XmlTextChildValuesToStrings(u"  ", &l, 0, u"", u""));
  EXPECT_FALSE(XmlTextChildValuesToStrings(u"<r>", &l, 0, u"", u""));
}

// The root name is matched in any case. With no options, a mismatched root or a missing file
// returns false.
TEST(XmlLoadFile, RootFromFile) {
  zt::test::TempDir dir;
  zt::test::WriteBytes(dir.file("s.xml"), "<security type=\"base\"/>");
  IXMLDocument doc;
  CreateXmlDoc(doc);
  IXMLNode r = nullptr;
  EXPECT_TRUE(XmlLoadFileGetRoot(doc, S(dir.file("s.xml")), r, u"Security", {xloFileException}));
  EXPECT_NE(r, nullptr);
  EXPECT_FALSE(XmlLoadFileGetRoot(doc, S(dir.file("s.xml")), r, u"other", {}));
  EXPECT_FALSE(XmlLoadFile(doc, S(dir.file("none.xml")), {}));
}

namespace {

using TLinesProvider = test::LogCapture;

class XmlFieldLogging : public ::testing::Test {
 protected:
  void SetUp() override {
    TLogZTBase* hub = GlobalLogGetOrCreate();
    provider.LogSettingsProvider().SetLogLevelProvider(9);
    hub->LogProviderAdd(&provider, false);
    hub->SetLogInitInitialized(true);
  }
  // Freeing the global hub in TearDown means the next test starts without this provider
  // registered.
  void TearDown() override { GlobalLogFree(); }
  TLinesProvider provider;
};

}  // namespace

// The logged line quotes only the first 100 characters of the bad XML, followed by a space, and
// names the exception class.
TEST_F(XmlFieldLogging, MalformedXmlLogsOneLine) {
  String bad = u"<doc><a>" + String(120, u'x');
  String v;
  EXPECT_FALSE(XmlTextGetField(bad, u"a", v, u"D", 0, 0));
  EXPECT_EQ(v, u"D");
  auto lines = provider.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].nr, 101);
  EXPECT_TRUE(StartsStr(u"GetField Error Field:a XML:" + bad.substr(0, 100) + u" ", lines[0].text))
      << U8(lines[0].text);
  EXPECT_NE(lines[0].text.find(u"EXmlParseException"), String::npos);
}

// A well-formed document that lacks the field is not treated as an error, so nothing is logged.
TEST_F(XmlFieldLogging, EmptyDocumentLogsNothing) {
  String v;
  EXPECT_FALSE(XmlTextGetField(u"<?xml version=\"1.0\"?><doc/>", u"a", v, u"D", 0, 0));
  EXPECT_EQ(v, u"D");
  EXPECT_TRUE(provider.Lines().empty());
}

// A parse failure here logs one line, which starts with its own 'XCHValToSL' prefix.
TEST_F(XmlFieldLogging, ChildValuesLogTheirOwnText) {
  TStringList l;
  EXPECT_FALSE(XmlTextChildValuesToStrings(u"<r><a>", &l, 0, u"", u""));
  auto lines = provider.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].nr, 101);
  EXPECT_TRUE(StartsStr(u"XCHValToSL ", lines[0].text)) << U8(lines[0].text);
}
