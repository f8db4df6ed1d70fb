/*
 * Checks the XML entity encoder and decoder through two small wrappers that return the result
 * instead of filling an out parameter. Encoding is checked per TEncodeEntType over a parameter
 * table, then with the names option and with the flag-based and in-place entry points. Decoding is
 * checked over a second table, then through the in-place variants and against the HTML 4 name
 * table itself. Each row pins one class of character: markup characters, controls, characters 128
 * to 255, characters above 255 and characters outside the BMP.
 */
#include "ZTXMLEnt.h"

#include <gtest/gtest.h>

using namespace zt;

namespace {

// Returns the encoded copy of s. The options default to empty, so numeric references are written
// unless eeoXmlTypesUseNames is passed.
String Enc(const String& s, TEncodeEntType t, TEncodeEntOpts o = {}) {
  String r;
  XmlEncodeEntities(s, t, o, r);
  return r;
}

// With literals false only the XML names resolve. With true the HTML 4 names resolve instead, so
// &apos;, which that table lacks, stays as written.
String Dec(const String& s, bool literals) {
  String r;
  XmlDecodeEntities(s, literals, r);
  return r;
}

}  // namespace

TEST(XmlEntitiesEncode, MarkupCharactersAsNumbersOrNames) {
  // Without options each of the five markup characters becomes its decimal reference; for example
  // '<' (60) becomes &#60;.
  EXPECT_EQ(Enc(u"\"&'<>", eetXMLTagsAndTextAnsi), u"&#34;&#38;&#39;&#60;&#62;");
  EXPECT_EQ(Enc(u"\"&'<>", eetXMLTagsAndTextAnsi, {eeoXmlTypesUseNames}), u"&quot;&amp;&apos;&lt;&gt;");
}

// One row of the encode table: the text in and the exact text expected out for a type and an
// option set.
struct EncodeCase {
  TEncodeEntType type;
  TEncodeEntOpts opts;
  const char16_t* in;
  const char16_t* out;
};

class XmlEntitiesEncodeTable : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(XmlEntitiesEncodeTable, Encodes) {
  const auto& c = GetParam();
  EXPECT_EQ(Enc(c.in, c.type, c.opts), String(c.out));
}

// The Ansi rows leave 1, 0x7F and 0x85 as they are while é becomes &#233;. eetXMLText leaves é and
// 0x85 but encodes 0x86, unless eeoCheckCharIsChar is set. The 128 types encode from 0x80 upward,
// and eetXMLCustom with no coder changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Types, XmlEntitiesEncodeTable,
    ::testing::Values(
        EncodeCase{eetNone, {}, u"<\u00e9>", u"<\u00e9>"},
        EncodeCase{eetXMLTags, {}, u"a<b>\u00e9", u"a&#60;b&#62;\u00e9"},
        EncodeCase{eetXMLTagsAndTextAnsi, {}, u"\u00e9\u0001\u0085", u"&#233;\u0001\u0085"},
        EncodeCase{eetXMLTagsAndTextAnsi, {}, u"\t\r\n ~\u007f", u"\t\r\n ~\u007f"},
        EncodeCase{eetXMLOmniXmlSafe, {}, u"<\u0085\u010d", u"&#60;&#133;&#269;"},
        EncodeCase{eetXMLTextAnsi, {}, u"<\u010d", u"<&#269;"},
        EncodeCase{eetXMLText, {}, u"<\u00e9\u0085\u0086", u"<\u00e9\u0085&#134;"},
        EncodeCase{eetXMLText, {eeoCheckCharIsChar}, u"\u0086", u"\u0086"},
        EncodeCase{eetXMLTagsAndText, {}, u"&\uffff", u"&#38;&#65535;"},
        EncodeCase{eetXMLText128, {}, u"<\u0080", u"<&#128;"},
        EncodeCase{eetXMLTagAndText128, {}, u"<\u0080", u"&#60;&#128;"},
        EncodeCase{eetXMLText0_31_NOWHSP, {}, u"\u0008\u00e9", u"\u0008\u00e9"},
        EncodeCase{eetXMLText0_31_NOWHSP_128, {}, u"\u007f\u00e9", u"\u007f&#233;"},
        EncodeCase{eetXMLCustom, {}, u"<\u00e9", u"<\u00e9"},
        EncodeCase{eetXMLTagsAndTextAnsi, {}, u"", u""}));

// A surrogate pair is written as one reference to the full code point, so U+1F600 becomes
// &#128512; rather than two references to its halves. Decoding accepts both the decimal and the
// hex form.
TEST(XmlEntitiesEncode, CharacterBeyondBmpIsOneReference) {
  EXPECT_EQ(Enc(u"a\U0001F600b", eetXMLTagsAndTextAnsi), u"a&#128512;b");
  EXPECT_EQ(Enc(u"\U0001F600", eetXMLText128), u"&#128512;");
  EXPECT_EQ(Dec(u"&#128512;&#x1F600;", false), u"\U0001F600\U0001F600");
}

TEST(XmlEntitiesEncode, FlagsSelectTheType) {
  String r;
  // With both flags false the text is left alone. The second flag alone encodes é but not '<', the
  // same result as eetXMLTextAnsi in the table.
  XmlEncodeEntitiesByFlags(u"<\u00e9", false, false, r);
  EXPECT_EQ(r, u"<\u00e9");
  XmlEncodeEntitiesTags(u"<\u00e9", r);
  EXPECT_EQ(r, u"&#60;\u00e9");
  XmlEncodeEntitiesAnsi(u"<\u00e9", r);
  EXPECT_EQ(r, u"&#60;&#233;");
  XmlEncodeEntitiesByFlags(u"<\u00e9", false, true, r);
  EXPECT_EQ(r, u"<&#233;");
  String t = u"a&b";
  // Rewrites t itself. With the names option '&' becomes &amp; rather than &#38;.
  XmlEncodeEntitiesInPlace(t, eetXMLTags, {eeoXmlTypesUseNames});
  EXPECT_EQ(t, u"a&amp;b");
}

TEST(XmlEntitiesEncode, CustomCoderSelectsCharacters) {
  // A new coder starts with eetXMLTagsAndTextAnsi, which its Clear sets.
  auto p = MakeObj<TXmlEntityProcDecodeBadXmlEnt>();
  EXPECT_EQ(p->EncodeEntType, eetXMLTagsAndTextAnsi);  // from Clear
  p->EncodeEntType = eetXMLCustom;
  // Only non-plain characters are routed; the numeric writer then copies
  // controls, so nothing changes for them.
  EXPECT_EQ(p->EncodeEntUniRes(u"a\u0001<"), u"a\u0001<");
}

// One decode row: the input, the literals flag passed to Dec and the expected text.
struct DecodeCase {
  const char16_t* in;
  bool literals;
  const char16_t* out;
};

class XmlEntitiesDecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(XmlEntitiesDecodeTable, Decodes) {
  const auto& c = GetParam();
  EXPECT_EQ(Dec(c.in, c.literals), String(c.out));
}

// Malformed references stay verbatim: a non-digit after &#, a non-hex digit after &#x, unknown
// names, names in the wrong case, an & without ';', and a negative number or one past 0x10FFFF
// (1114112). In '&&amp;' the first & starts no reference, so only the second one decodes.
INSTANTIATE_TEST_SUITE_P(
    Refs, XmlEntitiesDecodeTable,
    ::testing::Values(DecodeCase{u"&#60;&#98;&#62;", false, u"<b>"},
                      DecodeCase{u"&#65;&#x41;&#X41;", false, u"AAA"},
                      DecodeCase{u"&apos;", false, u"'"},
                      DecodeCase{u"&apos;", true, u"&apos;"},
                      DecodeCase{u"&nbsp;", false, u"&nbsp;"},
                      DecodeCase{u"&nbsp;&euro;&Scaron;", true, u"\u00a0\u20ac\u0160"},
                      DecodeCase{u"&quot;&amp;&lt;&gt;", true, u"\"&<>"},
                      DecodeCase{u"&quot;&amp;&lt;&gt;", false, u"\"&<>"},
                      DecodeCase{u"&#6z;", false, u"&#6z;"},
                      DecodeCase{u"&#xZZ;", false, u"&#xZZ;"},
                      DecodeCase{u"&nosuch;", true, u"&nosuch;"},
                      DecodeCase{u"&NBSP;", true, u"&NBSP;"},
                      DecodeCase{u"&amp no semicolon", false, u"&amp no semicolon"},
                      DecodeCase{u"&abcdefghijklm;", true, u"&abcdefghijklm;"},
                      DecodeCase{u"&&amp;", false, u"&&"},
                      DecodeCase{u"&#-5;&#1114112;", false, u"&#-5;&#1114112;"},
                      DecodeCase{u"plain", true, u"plain"}));

// XmlDecodeEntitiesInPlace resolves HTML names such as &nbsp;, while the Xml variant resolves only
// the XML ones. XmlDecodeEntitiesAll resolves &copy;, and XmlDecodeEntitiesNoNames resolves only
// the built-in &amp;.
TEST(XmlEntitiesDecode, InPlaceVariants) {
  String t = u"&nbsp;&lt;";
  XmlDecodeEntitiesInPlace(t);
  EXPECT_EQ(t, u"\u00a0<");
  t = u"&nbsp;&lt;";
  XmlDecodeEntitiesXmlInPlace(t);
  EXPECT_EQ(t, u"&nbsp;<");
  String r;
  XmlDecodeEntitiesAll(u"&copy;", r);
  EXPECT_EQ(r, u"\u00a9");
  XmlDecodeEntitiesNoNames(u"&copy;&amp;", r);
  EXPECT_EQ(r, u"&copy;&");
}

// Only numeric references to control characters are decoded, in decimal or hex (&#1;, &#x1f;).
// &#65;, &lt; and the tab &#x9; remain as written.
TEST(XmlEntitiesDecode, BadEntitiesOnlyControls) {
  String t = u"&#1;&#65;&lt;&#x9;&#x1f;";
  XmlDecodeBadEntities(t);
  EXPECT_EQ(t, String(u"\u0001&#65;&lt;&#x9;") + u"\u001f");
}

// The second argument decides C1: 0x85 is plain with false but not with true. Tab is plain, 1 and
// 0x7F are not plain with false, and 0xA0 passes with true.
TEST(XmlEntitiesDecode, IsPlainXmlChar) {
  EXPECT_TRUE(IsPlainXmlChar(u'\t', true));
  EXPECT_FALSE(IsPlainXmlChar(1, false));
  EXPECT_FALSE(IsPlainXmlChar(0x7F, false));
  EXPECT_TRUE(IsPlainXmlChar(0x85, false));
  EXPECT_FALSE(IsPlainXmlChar(0x85, true));
  EXPECT_TRUE(IsPlainXmlChar(0xA0, true));
}

// The table holds 252 names and is case sensitive (eacute 233, Eacute 201). apos is not in it,
// which is why Dec leaves &apos; undecoded when literals is true.
TEST(HtmlEntityTable, HoldsTheHtml4Names) {
  const auto& t = HtmlEntityTable();
  EXPECT_EQ(t.Count(), 252);
  EXPECT_EQ(t.GetValue(u"eacute"), 233);
  EXPECT_EQ(t.GetValue(u"Eacute"), 201);
  EXPECT_EQ(t.GetValue(u"diams"), 9830);
  EXPECT_FALSE(t.ValueExists(u"apos"));
}
