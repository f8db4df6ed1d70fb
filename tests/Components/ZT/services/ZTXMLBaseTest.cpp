/*
 * Tests the document layer: parsing text and files into an IXMLDocument under load options, the
 * exception types and messages of failed loads, and writing nodes and documents under save
 * options. Attribute, child and list helpers are tested with live nodes and with null,
 * TOmniXMLHelper with its save options and file encodings, and XmlImportNode with copying between
 * documents. Parse, ToText and MessageOf are shared helpers that wrap creating, loading and
 * writing so that each test states only its input and expected text.
 */
#include "ZTXMLBase.h"

#include <gtest/gtest.h>

#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

using namespace zt;

namespace {

IXMLDocument Parse(const String& text, TXmlLoadOptions opts = {}) {
  IXMLDocument doc;
  CreateXmlDoc(doc);
  LoadXmlFromStringChecked(doc, text, opts);
  return doc;
}

String ToText(IXMLNode n, TXmlSaveOptions o) {
  String r;
  XmlNodeToText(n, r, o);
  return r;
}

// Returns the message of an E thrown while parsing, or "<no exception>" when parsing succeeds; any
// other exception type passes through to the test.
template <typename E>
String MessageOf(const String& text) {
  try {
    Parse(text);
  } catch (const E& e) {
    return e.Message();
  }
  return u"<no exception>";
}

}  // namespace

TEST(XmlDocLoad, ParsesTextAndReadsAttributes) {
  auto doc = Parse(u"<root a=\"1\" b=\"x &amp; y\"><c>t</c></root>");
  IXMLNode root = XmlDocumentElement(doc);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(XmlNodeName(root), u"root");
  EXPECT_EQ(XmlAttributeCount(root), 2);
  String v;
  // The attribute value comes back entity-decoded, and a failed lookup clears v.
  EXPECT_TRUE(XmlTryGetAttribute(root, u"b", v));
  EXPECT_EQ(v, u"x & y");
  EXPECT_FALSE(XmlTryGetAttribute(root, u"z", v));
  EXPECT_EQ(v, u"");
  IXMLNode a;
  // Attribute indexes are 0-based; index 2 of two attributes gives nullptr.
  XmlAttributeByIndex(root, 1, a);
  EXPECT_EQ(XmlNodeName(a), u"b");
  XmlAttributeByIndex(root, 2, a);
  EXPECT_EQ(a, nullptr);
  EXPECT_TRUE(XmlHasAttribute(root, u"a"));
  EXPECT_TRUE(XmlDocHasRoot(doc));
}

TEST(XmlDocLoad, AnsiDeclarationAndUtf16AreBothRead) {
  const String czech = u"P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148";
  // Text already in a String gives the same Unicode result whatever encoding the declaration
  // names.
  for (const char16_t* decl : {u"<?xml version=\"1.0\" encoding=\"windows-1250\"?>",
                               u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", u"<?xml version=\"1.0\"?>", u"",
                               u"<?xml version=\"1.0\" encoding=\"utf-8\"?>"}) {
    auto doc = Parse(String(decl) + u"<a>" + czech + u"</a>");
    EXPECT_EQ(XmlNodeText(XmlDocumentElement(doc)), czech) << U8(decl);
  }
  auto doc = Parse(u"<a>\U0001F600</a>");
  EXPECT_EQ(XmlNodeText(XmlDocumentElement(doc)), u"\U0001F600");
}

TEST(XmlDocLoad, EmptyText) {
  try {
    Parse(u"", {xloEmptyException});
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Xml Doc Is Empty");
  }
  auto doc = Parse(u"<a/>");
  // Loading empty text without options into a loaded document leaves it with no root.
  LoadXmlFromStringChecked(doc, u"", {});
  EXPECT_FALSE(XmlDocHasRoot(doc));
}

TEST(XmlDocLoad, ParseErrorsWithTheirTexts) {
  // Character references to forbidden control codes, decimal or hex, raise
  // EXmlParseExceptionEntity, and a leading control character raises
  // EXmlParseExceptionFirstCharBad.
  String m = MessageOf<EXmlParseExceptionEntity>(u"<a>&#1;</a>");
  EXPECT_TRUE(StartsStr(u"Xml obsahuje nepovolené entity (0-8,11-12,14-31,127)\r\n", m)) << U8(m);
  m = MessageOf<EXmlParseExceptionEntity>(u"<a>&#x1;</a>");
  EXPECT_TRUE(StartsStr(u"Xml obsahuje nepovolené entity", m)) << U8(m);
  m = MessageOf<EXmlParseExceptionFirstCharBad>(u"\u0001<a/>");
  EXPECT_TRUE(StartsStr(u"Xml začíná nepovoleným znakem (0-8,11-12,14-31)\r\n", m)) << U8(m);
  m = MessageOf<EXmlParseException>(u"<a>\n<b></a>");
  EXPECT_NE(m.find(u"(line 2, column"), String::npos) << U8(m);
  try {
    Parse(u"<a></b>");
    FAIL();
  } catch (const EXmlParseException& e) {
    EXPECT_EQ(e.ClassName(), u"EXmlParseException");
  }
}

TEST(XmlDocLoad, FailedParseLeavesNoDocument) {
  auto doc = Parse(u"<a><b/></a>");
  // A failed parse empties the document instead of keeping the earlier tree; LoadXmlFromString
  // reports the same failure as false.
  EXPECT_THROW(LoadXmlFromStringChecked(doc, u"<x><y></x>", {}), EXmlParseException);
  EXPECT_FALSE(XmlDocHasRoot(doc));
  EXPECT_TRUE(XmlChildNodes(XmlDocumentNode(doc)).empty());
  EXPECT_FALSE(LoadXmlFromString(doc, u"<broken"));
  EXPECT_FALSE(XmlDocHasRoot(doc));
}

TEST(XmlDocLoad, NoExternalEntitiesOrDtd) {
  zt::test::TempDir dir;
  zt::test::WriteBytes(dir.file("secret.txt"), "SECRET");
  zt::test::WriteBytes(dir.file("ext.dtd"), "<!ENTITY s \"FROMDTD\">");
  String text = u"<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + S(dir.file("secret.txt")) +
                u"\">]><a>x&e;y</a>";
  auto doc = Parse(text);
  String t = XmlNodeText(XmlDocumentElement(doc));
  // Neither the file named by the SYSTEM entity nor the entity from the external DTD contributes
  // text to the element.
  EXPECT_EQ(t.find(u"SECRET"), String::npos) << U8(t);
  IXMLDocument d2;
  CreateXmlDoc(d2);
  LoadXmlFromString(d2, u"<!DOCTYPE a SYSTEM \"file://" + S(dir.file("ext.dtd")) + u"\"><a>&s;</a>");
  EXPECT_EQ(XmlNodeText(XmlDocumentElement(d2)).find(u"FROMDTD"), String::npos);
}

TEST(XmlDocLoad, WhitespaceKeptOnlyWhenAsked) {
  auto doc = Parse(u"<a>\n  <b/>\n</a>");
  // Whitespace-only text around b is dropped by default, one child, and kept with
  // xloPreserveWhiteSpace, three children.
  EXPECT_EQ(XmlChildNodes(XmlDocumentElement(doc)).size(), 1u);
  doc = Parse(u"<a>\n  <b/>\n</a>", {xloPreserveWhiteSpace});
  EXPECT_EQ(XmlChildNodes(XmlDocumentElement(doc)).size(), 3u);
}

TEST(XmlDocLoad, FromFile) {
  zt::test::TempDir dir;
  IXMLDocument doc;
  CreateXmlDoc(doc);
  String missing = S(dir.file("none.xml"));
  try {
    LoadXmlFromFile(doc, missing, {xloFileException});
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"File Not Found " + missing);
  }
  // Without xloFileException, the missing file leaves the document with no root and raises
  // nothing.
  LoadXmlFromFile(doc, missing, {});  // not reported
  EXPECT_FALSE(XmlDocHasRoot(doc));
  zt::test::WriteBytes(dir.file("cz.xml"), "<?xml version=\"1.0\" encoding=\"windows-1250\"?><a>\x9a</a>");
  // The file bytes are decoded by the encoding its declaration names.
  LoadXmlFromFile(doc, S(dir.file("cz.xml")), {xloFileException});
  EXPECT_EQ(XmlNodeText(XmlDocumentElement(doc)), u"\u0161");
  zt::test::WriteBytes(dir.file("bad.xml"), "<a>");
  // Even with xloFileException, a malformed file raises nothing here and only leaves the document
  // without a root.
  LoadXmlFromFile(doc, S(dir.file("bad.xml")), {xloFileException});
  EXPECT_FALSE(XmlDocHasRoot(doc));
}

TEST(XmlNodeTextDef, SimpleTextRules) {
  auto doc = Parse(u"<r><a>x\ny</a><c><![CDATA[p\nq]]></c><d><e/><f/></d><g/><h a=\"v\">t</h></r>",
                   {xloPreserveWhiteSpace});
  IXMLNode r = XmlDocumentElement(doc);
  auto kids = XmlChildNodes(r);
  ASSERT_EQ(kids.size(), 5u);
  // LF in text comes back as CRLF, CDATA text keeps its LF, and elements with element children or
  // with no content, and null, give the default.
  EXPECT_EQ(XmlNodeTextDef(kids[0], u"D"), u"x\r\ny");
  EXPECT_EQ(XmlNodeTextDef(kids[1], u"D"), u"p\nq");
  EXPECT_TRUE(XmlHasSingleCDataChild(kids[1]));
  EXPECT_EQ(XmlNodeTextDef(kids[2], u"D"), u"D");
  EXPECT_EQ(XmlNodeTextDef(kids[3], u"D"), u"D");
  EXPECT_EQ(XmlNodeTextDef(nullptr, u"D"), u"D");
  IXMLNode attr;
  XmlGetAttributeNode(kids[4], u"a", attr);
  EXPECT_TRUE(XmlIsValueNodeType(attr));
  EXPECT_EQ(XmlNodeTextDef(attr, u"D"), u"v");
  EXPECT_EQ(XmlNodeTextDefProc(kids[0], u"D"), u"x\r\ny");
}

TEST(XmlWriter, EmptyElementAndIndent) {
  auto doc = Parse(u"<a/>");
  IXMLNode a = XmlDocumentElement(doc);
  EXPECT_EQ(ToText(a, {}), u"<a/>");
  // Indented output writes a space before the slash of an empty element.
  EXPECT_EQ(ToText(a, {xsoIndent}), u"<a />");
}

TEST(XmlWriter, EscapesAndLineBreaks) {
  auto doc = Parse(u"<a q=\"&quot;&lt;\">x &amp; &lt;\u00e9\ny</a>");
  IXMLNode a = XmlDocumentElement(doc);
  // By default only markup is escaped and non-ASCII kept; xsoEncodeEntAll also writes it as a
  // decimal reference; xsoDontEncodeEnt writes characters raw, even a quote inside a quoted
  // attribute. LF becomes CRLF in each case.
  EXPECT_EQ(ToText(a, {}), u"<a q=\"&quot;&lt;\">x &amp; &lt;\u00e9\r\ny</a>");
  EXPECT_EQ(ToText(a, {xsoEncodeEntAll}), u"<a q=\"&quot;&lt;\">x &amp; &lt;&#233;\r\ny</a>");
  EXPECT_EQ(ToText(a, {xsoDontEncodeEnt}), u"<a q=\"\"<\">x & <\u00e9\r\ny</a>");
}

TEST(XmlWriter, IndentedDocumentWithDeclaration) {
  auto doc = Parse(u"<?xml version=\"1.0\" encoding=\"utf-8\"?><r><a>1</a><b><c/></b><!--n--></r>");
  String t;
  XmlDocToText(doc, t, {xsoIndent});
  // Indentation is two spaces per level, lines end in CRLF, the declaration is kept, and the
  // document ends with CRLF even unindented.
  EXPECT_EQ(t,
            u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r>\r\n  <a>1</a>\r\n  <b>\r\n    <c />\r\n  </b>\r\n"
            u"  <!--n-->\r\n</r>\r\n");
  XmlDocToText(doc, t, {});
  EXPECT_EQ(t, u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r><a>1</a><b><c/></b><!--n--></r>\r\n");
}

TEST(XmlWriter, InnerXml) {
  auto doc = Parse(u"<r><a>\u00e9</a>t</r>");
  String t;
  // Inner XML is the children's markup with non-ASCII written as references; a null node gives the
  // default.
  XmlNodeInnerXml(XmlDocumentElement(doc), u"D", t);
  EXPECT_EQ(t, u"<a>&#233;</a>t");
  XmlNodeInnerXml(nullptr, u"D", t);
  EXPECT_EQ(t, u"D");
}

TEST(XmlWriter, HelperOptionsSkipParts) {
  auto doc = Parse(u"<r x=\"1\"><a/>t</r>");
  TOmniXMLHelper h;
  String t;
  h.OmniXMLHelperSaveOpts = {oxnfDontSaveDocElement};
  // The child element a is omitted while r, its attribute and its text remain.
  h.SaveNodeToXML(XmlDocumentElement(doc), t);
  EXPECT_EQ(t, u"<r x=\"1\">t</r>");
  h.OmniXMLHelperSaveOpts = {oxnfDontSaveStartTag, oxnfDontSaveEndTag};
  h.SaveNodeToXML(XmlDocumentElement(doc), t);
  EXPECT_EQ(t, u"t");  // the flags hold for every element written
}

TEST(XmlWriter, SaveToFileInDeclaredEncoding) {
  zt::test::TempDir dir;
  auto doc = Parse(u"<?xml version=\"1.0\" encoding=\"windows-1250\"?><a>\u0161</a>");
  TOmniXMLHelper h;
  // Output bytes follow the declared encoding; without a declaration the file is written as UTF-8,
  // with a BOM when oxnfEncodingWriteBOM is set.
  h.SaveToFile(doc, S(dir.file("o.xml")));
  EXPECT_EQ(zt::test::ReadBytes(dir.file("o.xml")),
            "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<a>\x9a</a>\r\n");
  auto d2 = Parse(u"<a>\u0161</a>");
  h.OmniXMLHelperSaveOpts = {oxnfEncodingWriteBOM};
  h.SaveToFile(d2, S(dir.file("u.xml")));
  EXPECT_EQ(zt::test::ReadBytes(dir.file("u.xml")), "\xEF\xBB\xBF<a>\xC5\xA1</a>\r\n");
}

TEST(XmlReformatText, IndentsOrLeavesTextAlone) {
  String t = u"<r><a>\u00e9</a></r>";
  // On success the text is replaced by its indented form with non-ASCII as references.
  EXPECT_TRUE(XmlReformatText(t, false));
  EXPECT_EQ(t, u"<r>\r\n  <a>&#233;</a>\r\n</r>\r\n");
  String bad = u"<r><a></r>";
  // On failure the text is left unchanged and false is returned, or, with the second argument
  // true, the parse exception is thrown; empty text throws too.
  EXPECT_FALSE(XmlReformatText(bad, false));
  EXPECT_EQ(bad, u"<r><a></r>");
  EXPECT_THROW(XmlReformatText(bad, true), EXmlParseException);
  EXPECT_EQ(bad, u"<r><a></r>");
  String empty;
  EXPECT_THROW(XmlReformatText(empty, true), Exception);
}

TEST(XmlAttributes, SetKeepsValuesVerbatim) {
  auto doc = Parse(u"<r a=\"1\"/>");
  IXMLNode r = XmlDocumentElement(doc);
  // Set values are stored as given, with no entity decoding, and read back the same.
  XmlSetAttribute(r, u"a", u"x &amp; <y>");
  XmlSetAttribute(r, u"b", u"&lt;");
  String v;
  XmlGetAttributeDef(r, u"a", v);
  EXPECT_EQ(v, u"x &amp; <y>");
  XmlGetAttributeDef(r, u"b", v);
  EXPECT_EQ(v, u"&lt;");
  EXPECT_EQ(XmlAttributeCount(r), 2);
  IXMLNodeList map;
  XmlAttributeMap(r, map);
  EXPECT_EQ(XmlListCount(map), 2);
  IXMLNode item;
  // An index past the end of the list gives nullptr.
  XmlListItem(map, 5, item);
  EXPECT_EQ(item, nullptr);
  IXMLNode child;
  XmlAddChildElement(r, u"c", child);
  ASSERT_NE(child, nullptr);
  IXMLNode last;
  // With c as the only child, first and last child are the same node.
  XmlLastChild(r, last);
  EXPECT_EQ(last, child);
  XmlFirstChild(r, last);
  EXPECT_EQ(last, child);
  // Removing an attribute taken from the map lowers the element's attribute count.
  XmlRemoveAttributeNode(map[0]);
  EXPECT_EQ(XmlAttributeCount(r), 1);
}

TEST(XmlAttributes, NoNodeGivesEmptyResults) {
  String v = u"x";
  EXPECT_FALSE(XmlTryGetAttribute(nullptr, u"a", v));
  EXPECT_EQ(XmlAttributeCount(nullptr), 0);
  XmlSetAttribute(nullptr, u"a", u"b");
  // n starts as a non-null dummy so that its reset to nullptr after the null parent can be seen.
  IXMLNode n = reinterpret_cast<IXMLNode>(1);
  XmlAddChildElement(nullptr, u"a", n);
  EXPECT_EQ(n, nullptr);
}

TEST(XmlImportNode, CopiesBetweenDocuments) {
  auto src = Parse(u"<s k=\"v&amp;\"><t>x</t><![CDATA[c<]]><!--m--><?p d?></s>");
  auto dst = Parse(u"<d/>");
  IXMLNode copy;
  // The whole subtree is copied under the destination element: attributes, child element, CDATA,
  // comment and processing instruction.
  XmlImportNode(XmlDocumentElement(src), XmlDocumentElement(dst), copy);
  ASSERT_NE(copy, nullptr);
  src.reset();  // the copy does not depend on the source
  String t;
  XmlDocToText(dst, t, {});
  EXPECT_EQ(t, u"<d><s k=\"v&amp;\"><t>x</t><![CDATA[c<]]><!--m--><?p d?></s></d>\r\n");
}

TEST(XmlImportNode, NotationAndDocumentTypeRaise) {
  auto src = Parse(u"<!DOCTYPE s [<!ENTITY e \"x\">]><s>&e;</s>");
  auto dst = Parse(u"<d/>");
  IXMLNode copy;
  // Importing an element whose content refers to an entity declared in the DOCTYPE raises
  // Exception.
  EXPECT_THROW(XmlImportNode(XmlDocumentElement(src), XmlDocumentElement(dst), copy), Exception);
}
