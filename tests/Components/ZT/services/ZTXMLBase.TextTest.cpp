/*
 * Tests the string-level XML helpers: element and attribute builders with their flag bits and
 * entity encodings, tag-value reading from fragments, prolog, name-value documents and node paths,
 * load checks, TProcessSimpleTags, and TGetXMLDataStr. TProcessSimpleTags splits text around
 * elements of one tag name and hands each piece to the OnProcRest and OnProcTags hooks, which may
 * rewrite the pieces by reference before the text is put back together. TGetXMLDataStr turns its
 * DataState, XMLGetMode and options into element text for one value.
 */
#include "ZTXMLBase.Text.h"

#include <gtest/gtest.h>

#include "ZTTestSupport.h"

using namespace zt;

namespace {

// r is seeded with "junk" so that cases expecting "" show XmlElementText replaces its output
// rather than appending to it.
String Elem(const String& tag, const String& value, const String& attrs, uint8_t flags, TEncodeEntType enc) {
  String r = u"junk";
  XmlElementText(tag, value, attrs, flags, enc, r);
  return r;
}

}  // namespace

// One case for tag "t": the value, the attribute text, the flag bits, the entity encoding and the
// expected element text.
struct ElementCase {
  const char16_t* value;
  const char16_t* attrs;
  uint8_t flags;
  TEncodeEntType enc;
  const char16_t* out;
};

class XmlElementTextTable : public ::testing::TestWithParam<ElementCase> {};

TEST_P(XmlElementTextTable, Builds) {
  const auto& c = GetParam();
  EXPECT_EQ(Elem(u"t", c.value, c.attrs, c.flags, c.enc), String(c.out));
}

// Flag 1 drops an element with no value and no attributes, 2 forces "<t></t>", and 4 trims the
// value; 5 combines trim and drop, so a whitespace-only value is dropped. eetXMLTagsAndTextAnsi
// writes "<" and non-ASCII as decimal references, eetXMLTags only the markup character, and
// eetNone inserts the value raw.
INSTANTIATE_TEST_SUITE_P(
    Flags, XmlElementTextTable,
    ::testing::Values(ElementCase{u"", u"", 0, eetNone, u"<t/>"},
                      ElementCase{u"", u"", 1, eetNone, u""},
                      ElementCase{u"", u"a=\"1\"", 1, eetNone, u"<t a=\"1\"/>"},
                      ElementCase{u"", u"", 2, eetNone, u"<t></t>"},
                      ElementCase{u"v", u"", 8, eetNone, u""},
                      ElementCase{u"v", u"", 16, eetNone, u"<t/>"},
                      ElementCase{u"  v ", u"", 4, eetNone, u"<t>v</t>"},
                      ElementCase{u"  ", u"", 5, eetNone, u""},
                      ElementCase{u"a<\u00e9", u"", 0, eetXMLTagsAndTextAnsi, u"<t>a&#60;&#233;</t>"},
                      ElementCase{u"a<\u00e9", u"", 0, eetXMLTags, u"<t>a&#60;\u00e9</t>"},
                      ElementCase{u"<raw/>", u"", 0, eetNone, u"<t><raw/></t>"}));

// An empty tag yields nothing even when there is a value.
TEST(XmlElementText, EmptyTagGivesNothing) { EXPECT_EQ(Elem(u"", u"v", u"", 0, eetNone), u""); }

// Each named builder fixes the flags and encoding, for example AnsiLong writes the long empty form
// and TagsDrop drops an empty element.
TEST(XmlElementText, NamedBuilders) {
  String r;
  XmlElementAnsiLong(u"e", u"", u"", r);
  EXPECT_EQ(r, u"<e></e>");
  XmlElementTagsDrop(u"e", u"", u"", r);
  EXPECT_EQ(r, u"");
  XmlElementAnsiDrop(u"e", u"\u010d", u"", r);
  EXPECT_EQ(r, u"<e>&#269;</e>");
  XmlElementRawDrop(u"e", u"<x/>", u"", r);
  EXPECT_EQ(r, u"<e><x/></e>");
  XmlElementEmpty(u"e", u"a=\"1\"", r);
  EXPECT_EQ(r, u"<e a=\"1\"/>");
  XmlElementTags(u"e", u"\"", u"", r);
  EXPECT_EQ(r, u"<e>&#34;</e>");
  r = u"kept";
  // With an empty value and false, the result is left untouched, so r keeps "kept"; with true, an
  // empty element is written, and an empty type omits the type attribute.
  XmlElementWithTypeAttr(u"e", u"x", u"", false, r);
  EXPECT_EQ(r, u"kept");
  XmlElementWithTypeAttr(u"e", u"x", u"v", false, r);
  EXPECT_EQ(r, u"<e type=\"x\">v</e>");
  XmlElementWithTypeAttr(u"e", u"", u"v", false, r);
  EXPECT_EQ(r, u"<e>v</e>");
  XmlElementWithTypeAttr(u"e", u"x", u"", true, r);
  EXPECT_EQ(r, u"<e type=\"x\"/>");
}

// An empty value is omitted unless forced (fourth argument), an empty name always gives "", '"'
// and '&' are always encoded, and non-ASCII is encoded only when the third argument is true.
TEST(XmlAttributeText, ForceAndEncoding) {
  String r;
  XmlAttributeText(u"n", u"", false, false, r);
  EXPECT_EQ(r, u"");
  XmlAttributeText(u"n", u"", false, true, r);
  EXPECT_EQ(r, u"n=\"\"");
  XmlAttributeText(u"", u"v", false, true, r);
  EXPECT_EQ(r, u"");
  XmlAttributeText(u"n", u"a\"&\u00e9", false, false, r);
  EXPECT_EQ(r, u"n=\"a&#34;&#38;\u00e9\"");
  XmlAttributeText(u"n", u"\u00e9", true, false, r);
  EXPECT_EQ(r, u"n=\"&#233;\"");
  XmlAttributeTextAnsi(u"n", u"\u00e9<", false, r);
  EXPECT_EQ(r, u"n=\"&#233;&#60;\"");
  XmlAttributeTextPlain(u"n", u"\u00e9", r);
  EXPECT_EQ(r, u"n=\"\u00e9\"");
  XmlAttributeTextAnsiPlain(u"n", u"", r);
  EXPECT_EQ(r, u"");
}

// Attributes are joined with single spaces, and empty results (y with no value, an empty name) add
// nothing, while the forced w stays as w="".
TEST(XmlAttributeText, AppendWithBlanks) {
  String a;
  XmlAppendAttribute(a, u"x", u"1", false, false);
  XmlAppendAttribute(a, u"y", u"", false, false);
  XmlAppendAttributeDef(a, u"z", u"\u00e9");
  XmlAppendAttributeAnsi(a, u"w", u"", true);
  XmlAppendAttributeAnsi(a, u"", u"v", true);
  EXPECT_EQ(a, u"x=\"1\" z=\"&#233;\" w=\"\"");
}

// One fragment, the expected return value and the expected value read for the tag "tag".
struct TagValueCase {
  const char16_t* text;
  bool result;
  const char16_t* value;
};

class XmlGetTagValueTable : public ::testing::TestWithParam<TagValueCase> {};

TEST_P(XmlGetTagValueTable, Reads) {
  const auto& c = GetParam();
  String v;
  // Default "DEF" with XML entity decoding on; the tag name matches without case.
  EXPECT_EQ(XmlGetTagValue(c.text, u"tag", v, u"DEF", true, false, false), c.result) << U8(c.text);
  EXPECT_EQ(v, String(c.value)) << U8(c.text);
}

// A self-closing tag with attributes gives "" but one without gives the default; an unclosed tag
// or a missing tag returns false with the default; when the tag appears twice, the last one's
// value is returned.
INSTANTIATE_TEST_SUITE_P(
    Fragments, XmlGetTagValueTable,
    ::testing::Values(TagValueCase{u"<a><TAG>x &amp; y</Tag></a>", true, u"x & y"},
                      TagValueCase{u"<tag a=\"1\">v</tag>", true, u"v"},
                      TagValueCase{u"<tag a=\"1\"/>", true, u""},
                      TagValueCase{u"<tag/>", true, u"DEF"},
                      TagValueCase{u"<tag>open", false, u"DEF"},
                      TagValueCase{u"", false, u"DEF"},
                      TagValueCase{u"<other/>", false, u"DEF"},
                      TagValueCase{u"<tag></tag>", true, u""},
                      TagValueCase{u"<tag a=\"1\">first</tag><tag>second</tag>", true, u"second"},
                      TagValueCase{u"<tag a=\"x/y\">v</tag>", true, u"v"}));

TEST(XmlGetTagValue, DecodeModesAndTrim) {
  String v;
  // The surrounding spaces are removed while the decoded no-break space from "&nbsp;" and the "<"
  // from "&lt;" stay.
  XmlGetTagValue(u"<t> &nbsp;&lt; </t>", u"t", v, u"", false, true, true);
  EXPECT_EQ(v, u"\u00a0<");
  // XML decoding alone leaves "&nbsp;" as it is, and with no decoding "&lt;" stays too.
  XmlGetTagValue(u"<t>&nbsp;</t>", u"t", v, u"", true, false, false);
  EXPECT_EQ(v, u"&nbsp;");
  XmlGetTagValue(u"<t>&lt;</t>", u"t", v, u"", false, false, false);
  EXPECT_EQ(v, u"&lt;");
  XmlGetTagValueDef(u"<t> &lt; </t>", u"t", u"d", true, v);
  EXPECT_EQ(v, u"<");
  XmlGetTagValueDef(u"<x/>", u"t", u"d", true, v);
  EXPECT_EQ(v, u"d");
}

// Unlike XmlGetTagValue with the same fragment, a "/" in the attribute text makes XmlFindTagValue
// return true with an empty value.
TEST(XmlFindTagValue, SlashAnywhereInAttributesEmptiesTheValue) {
  String v;
  EXPECT_TRUE(XmlFindTagValue(u"<tag a=\"x/y\">v</tag>", u"tag", v, u"D", true, false, false));
  EXPECT_EQ(v, u"");
}

TEST(XmlTexts, PrologAndNameValues) {
  String r;
  XmlPrologText(u"utf-8", r);
  EXPECT_EQ(r, u"<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  // With an empty encoding, the encoding attribute is left out of the prolog.
  XmlPrologText(u"", r);
  EXPECT_EQ(r, u"<?xml version=\"1.0\"?>");
  // Names pair with values by position; the null Variant skips "b", values are entity encoded, and
  // everything is wrapped in doc.
  XmlDocFromNameValues({Variant(u"a"), Variant(u"b"), Variant(u"c")}, {Variant(int64_t{1}), Variant(), Variant(u"<")},
                       r);
  EXPECT_EQ(r, u"<doc><a>1</a><c>&#60;</c></doc>");
  // With no values, no child is written, so doc comes out self-closed.
  XmlDocFromNameValues({Variant(u"a")}, {}, r);
  EXPECT_EQ(r, u"<doc/>");
}

TEST(XmlTexts, IsEmptyXmlDoc) {
  // Blank text, a doc element with no content whatever its case, with or without a prolog, counts
  // as empty; children or another root name do not.
  EXPECT_TRUE(IsEmptyXmlDoc(u"  "));
  EXPECT_TRUE(IsEmptyXmlDoc(u"<DOC></doc>"));
  EXPECT_TRUE(IsEmptyXmlDoc(u" <doc/> "));
  EXPECT_TRUE(IsEmptyXmlDoc(u"<?xml version=\"1.0\"?>\r\n<doc/>"));
  EXPECT_TRUE(IsEmptyXmlDoc(u"<?xml version=\"1.0\" encoding=\"utf-8\"?><doc></doc>"));
  EXPECT_FALSE(IsEmptyXmlDoc(u"<doc><a/></doc>"));
  EXPECT_FALSE(IsEmptyXmlDoc(u"<root/>"));
}

TEST(NodePath, BuildAndSplit) {
  String p;
  // The condition value is quoted and its '"' and '&' encoded; an empty attribute name leaves the
  // step as a bare name.
  BuildNodePath(u"a", u"x", u"1", u"b", u"", u"", u"c", u"t", u"q\"&", p);
  EXPECT_EQ(p, u"a|x=\"1\"\\b\\c|t=\"q&#34;&#38;\"");
  BuildNodePath(u"data", u"type", u"", p);
  EXPECT_EQ(p, u"data|type=\"\"");
  String part;
  // Parts are numbered from 1; a part past the end, as part 3 of "n", gives "".
  NodePathStepPart(u"n|x=1|txt|@|3", 1, part);
  EXPECT_EQ(part, u"n");
  NodePathStepPart(u"n|x=1|txt|@|3", 2, part);
  EXPECT_EQ(part, u"x=1");
  NodePathStepPart(u"n|x=1|txt|@|3", 4, part);
  EXPECT_EQ(part, u"@");
  NodePathStepPart(u"n", 3, part);
  EXPECT_EQ(part, u"");
  // NodePathStepCount reads the fifth part as a number, so 3 here, and gives 1 when that part is
  // missing or not a number.
  EXPECT_EQ(NodePathStepCount(u"n|||@|3"), 3);
  EXPECT_EQ(NodePathStepCount(u"n"), 1);
  EXPECT_EQ(NodePathStepCount(u"n||||x"), 1);
}

TEST(XmlLoadChecks, FileAndText) {
  zt::test::TempDir dir;
  String missing = S(dir.file("missing.xml"));
  // With no options, a missing file is not reported.
  XmlLoadFileChecks({}, missing);  // no option, no check
  try {
    // xloFileException raises "File Not Found " plus the path for a missing file, and "Xml Doc Is
    // Empty" for a zero-byte file.
    XmlLoadFileChecks({xloFileException}, missing);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"File Not Found " + missing);
  }
  zt::test::WriteBytes(dir.file("empty.xml"), "");
  try {
    XmlLoadFileChecks({xloFileException}, S(dir.file("empty.xml")));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Xml Doc Is Empty");
  }
  zt::test::WriteBytes(dir.file("one.xml"), "<a/>");
  XmlLoadFileChecks({xloFileException}, S(dir.file("one.xml")));
  // xloEmptyException raises on empty text; without it, empty text passes, and so does non-empty
  // text with it.
  EXPECT_THROW(XmlLoadTextCheck({xloEmptyException}, u""), Exception);
  XmlLoadTextCheck({}, u"");
  XmlLoadTextCheck({xloEmptyException}, u"<a/>");
}

TEST(XmlSanitizeText, UnchangedWithSwitchesOff) {
  String r;
  // A raw control character and a character reference to a control code both pass through
  // unchanged here.
  XmlSanitizeText(u"<a>\u0001&#2;</a>", r);
  EXPECT_EQ(r, u"<a>\u0001&#2;</a>");
}

namespace {

// Records each rest and each element as start|inner|end, in hook call order, so the order of the
// pieces can be asserted.
struct Recorder {
  std::vector<String> rests, tags;
  TProcessSimpleTags p;
  Recorder() {
    p.OnProcRest = [this](TProcessSimpleTags*, String& t) { rests.push_back(t); };
    p.OnProcTags = [this](TProcessSimpleTags*, String& s, String& i, String& e) { tags.push_back(s + u"|" + i + u"|" + e); };
  }
};

}  // namespace

TEST(TProcessSimpleTags, NoHooksKeepsText) {
  TProcessSimpleTags p;
  // Without hooks the text is rebuilt unchanged, including the upper-case B element.
  String d = u"x<b>1</b>y<B a=\"2\">2</b>z";
  p.ProcessTags(d, u"b");
  EXPECT_EQ(d, u"x<b>1</b>y<B a=\"2\">2</b>z");
}

TEST(TProcessSimpleTags, NoMatchingElementOneRest) {
  Recorder r;
  // With no b element, the whole text goes to one rest call.
  String d = u"plain <c>text</c>";
  r.p.ProcessTags(d, u"b");
  EXPECT_EQ(r.rests, std::vector<String>{u"plain <c>text</c>"});
  EXPECT_TRUE(r.tags.empty());
}

TEST(TProcessSimpleTags, WalksElementsAndRests) {
  Recorder r;
  String d = u"x<b>1</b>y<B a=\"2\">2</B>";
  // Tag names match without case; a rest is reported before each element and after the last one,
  // and here the last rest is empty.
  r.p.ProcessTags(d, u"b");
  EXPECT_EQ(r.tags, (std::vector<String>{u"<b>|1|</b>", u"<B a=\"2\">|2|</B>"}));
  EXPECT_EQ(r.rests, (std::vector<String>{u"x", u"y", u""}));
}

TEST(TProcessSimpleTags, LongTextBeforeElementGoesInItsOwnStep) {
  Recorder r;
  String d = u"abcdefg<b>1</b>";
  r.p.ProcessTags(d, u"b");
  EXPECT_EQ(r.rests, (std::vector<String>{u"abcdefg", u"", u""}));
  EXPECT_EQ(r.tags, (std::vector<String>{u"<b>|1|</b>"}));
}

TEST(TProcessSimpleTags, HooksRewrite) {
  TProcessSimpleTags p;
  // The hooks edit the pieces through their references, and ProcessTags writes the joined result
  // back into d.
  p.OnProcTags = [](TProcessSimpleTags*, String& s, String& i, String& e) {
    s = u"[";
    i = UpCase(i);
    e = u"]";
  };
  p.OnProcRest = [](TProcessSimpleTags*, String& t) { t = LowCase(t); };
  String d = u"A<b>x</b>B<b>y</b>";
  p.ProcessTags(d, u"b");
  EXPECT_EQ(d, u"a[X]b[Y]");
}

TEST(TProcessSimpleTags, UnclosedElementIsRest) {
  Recorder r;
  // A start tag without its end tag does not form an element, so the whole text is one rest.
  String d = u"a<b>open";
  r.p.ProcessTags(d, u"b");
  EXPECT_EQ(r.rests, std::vector<String>{u"a<b>open"});
}

TEST(TProcessSimpleTags, ManyStartTagsBeforeOneEndTag) {
  // Each start tag but the last is text before the element; the end tag is
  // found once, not once per start tag.
  constexpr int n = 200000;
  auto r = std::make_shared<Recorder>();
  auto data = std::make_shared<String>();
  for (int i = 0; i < n; ++i) *data += u"<raw>";
  *data += u"x</raw>";
  const String original = *data;
  ASSERT_TRUE(test::EndsWithin(60, [r, data] { r->p.ProcessTags(*data, u"raw"); }));
  EXPECT_EQ(*data, original);
  // n+1 rests: indexes 0 to n-2 are the n-1 start tags that are not the last one, then two empty
  // rests follow at n-1 and n.
  ASSERT_EQ(r->rests.size(), static_cast<size_t>(n + 1));
  EXPECT_EQ(r->rests.front(), u"<raw>");
  EXPECT_EQ(r->rests[n - 2], u"<raw>");
  EXPECT_EQ(r->rests[n - 1], u"");
  EXPECT_EQ(r->rests[n], u"");
  EXPECT_EQ(r->tags, std::vector<String>{u"<raw>|x|</raw>"});
}

// One case: the data state, the get mode, whether the value is raw XML, the value and the expected
// element text.
struct DataStrCase {
  TZTDataState state;
  TXMLGetMode mode;
  bool raw;
  const char16_t* value;
  const char16_t* out;
};

class TGetXMLDataStrTable : public ::testing::TestWithParam<DataStrCase> {};

TEST_P(TGetXMLDataStrTable, MapsStateToElement) {
  const auto& c = GetParam();
  auto g = MakeObj<TGetXMLDataStr>();
  g->DataState = c.state;
  g->XMLGetMode = c.mode;
  g->GetXMLDataOpts = c.raw ? TGetXMLDataOpts{gxdoDataAsRawXml} : TGetXMLDataOpts{};
  EXPECT_EQ(g->GetXMLDataStrEx(u"n", c.value, u""), String(c.out));
}

// For xdsOK, an empty value is dropped under xgmIfSet but written as "<n></n>" under
// xgmIfSetOrEmpty; xdsNullOrNonText writes "<n/>" under the other two modes and ignores the value;
// xdsNone and xdsBadValue write nothing except "<n/>" under xgmAlways.
INSTANTIATE_TEST_SUITE_P(
    States, TGetXMLDataStrTable,
    ::testing::Values(DataStrCase{xdsOK, xgmIfSet, true, u"<x/>", u"<n><x/></n>"},
                      DataStrCase{xdsOK, xgmIfSet, false, u"<", u"<n>&#60;</n>"},
                      DataStrCase{xdsOK, xgmIfSet, false, u"", u""},
                      DataStrCase{xdsOK, xgmIfSetOrEmpty, false, u"", u"<n></n>"},
                      DataStrCase{xdsOK, xgmAlways, true, u"", u"<n/>"},
                      DataStrCase{xdsNullOrNonText, xgmIfSet, false, u"", u""},
                      DataStrCase{xdsNullOrNonText, xgmIfSetOrEmpty, false, u"v", u"<n/>"},
                      DataStrCase{xdsNullOrNonText, xgmAlways, false, u"v", u"<n/>"},
                      DataStrCase{xdsNone, xgmIfSet, false, u"v", u""},
                      DataStrCase{xdsBadValue, xgmIfSetOrEmpty, false, u"v", u""},
                      DataStrCase{xdsNone, xgmAlways, false, u"v", u"<n/>"}));

TEST(TGetXMLDataStr, ClearSetsDefaults) {
  auto g = MakeObj<TGetXMLDataStr>();
  g->DataState = xdsOK;
  g->XMLGetMode = xgmAlways;
  g->GetXMLDataOpts = {gxdoDataAsRawXml};
  // Clear restores the state, mode and options that a new object has.
  g->Clear();
  EXPECT_EQ(g->DataState, xdsNone);
  EXPECT_EQ(g->XMLGetMode, xgmIfSet);
  EXPECT_TRUE(g->GetXMLDataOpts.Empty());
}
