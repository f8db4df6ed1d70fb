/*
 * Tests the text helpers behind template conversions. They read double-quoted attributes from the
 * first tag of a text, escape characters as '$' plus hex digits, and run ConvertTextDataListAll,
 * which applies a comma-separated list of named conversions in order. Names are matched ignoring
 * case, arguments follow a colon and unknown names are skipped. TTextDataConvertor can limit which
 * kinds of conversion run, and the round-trip test pairs each conversion with its inverse.
 */
#include <gtest/gtest.h>

#include "ZTConvert.h"
#include "ZTException.h"

using namespace zt;

// ---- Tag attributes ----

TEST(TagAttributes, ReadOnlyBlankPrefixedDoubleQuotedAttributes) {
  // Only double-quoted attributes after a space, in the first complete tag, are read. Otherwise
  // the default replaces the old value, while an empty quoted value comes back empty.
  struct Row {
    const char16_t* text;
    const char16_t* name;
    const char16_t* expected;
  } rows[] = {
      {u"<qr size=\"6\">abc</qr>", u"SIZE", u"6"},
      {u"<qr size='6'>abc</qr>", u"size", u"dflt"},
      {u"<qr size=6>abc</qr>", u"size", u"dflt"},
      {u"<qr\tsize=\"6\">", u"size", u"dflt"},
      {u"<barcode type=\"8\" hri=\"1\">1234567</barcode>", u"HRI", u"1"},
      {u"<barcode type=\"8\" hri=\"1\">1234567</barcode>", u"type", u"8"},
      {u"<barcode subtype=\"8\">", u"type", u"dflt"},
      {u"<qr size=\"\">", u"size", u""},
      {u"<qr size=\"7", u"size", u"dflt"},  // no tag end: no tag
      {u"text <b> <qr size=\"9\">", u"size", u"dflt"},  // only the first tag counts
      {u"no tag", u"size", u"dflt"},
      {u"", u"size", u"dflt"},
  };
  for (const auto& r : rows) {
    String v = u"old";
    TagAttrValueDef(r.text, r.name, u"dflt", v);
    EXPECT_EQ(v, r.expected) << U8(r.text) << " " << U8(r.name);
  }
}

TEST(TagAttributes, FirstTagAndUnclosedValue) {
  // In 'x > <a' the only '<' is never closed, so there is no first tag.
  EXPECT_EQ(FirstTagText(u"x <a b=\"1\"> <c>"), u"<a b=\"1\">");
  EXPECT_EQ(FirstTagText(u"x > <a"), u"");
  String v;
  // HtmlAttrValue reads an unclosed value to the end of the text. The name must match whole, so
  // 'nam' does not find 'name', and the failed call clears v.
  EXPECT_TRUE(HtmlAttrValue(u"<x name=\"open", u"name", v));
  EXPECT_EQ(v, u"open");
  EXPECT_FALSE(HtmlAttrValue(u"<x name=\"a\">", u"nam", v));
  EXPECT_EQ(v, u"");
  HtmlAttrValueDef(u"<x a=\"1\">", u"b", u"d", v);
  EXPECT_EQ(v, u"d");
}

// ---- Dollar-and-hex escaping ----

TEST(HexEscapeText, StdSetAndBounds) {
  // The std set escapes controls, bytes from 0x80 up, '$' itself and '"', '#', ''', '<', '>'.
  // Space, DEL and '&' stay.
  EXPECT_EQ(HexEscapeTextStd("x<y$"), "x$3Cy$24");
  EXPECT_EQ(HexEscapeTextStd("\xE9"), "$E9");
  EXPECT_EQ(HexEscapeTextStd(std::string("\x00\x1F \x7F\x80", 5)), "$00$1F \x7F$80");
  EXPECT_EQ(HexEscapeTextStd("\"#'>&"), "$22$23$27$3E&");
  EXPECT_EQ(HexEscapeTextStd(""), "");
}

TEST(HexEscapeText, InvertKeepsOnlyMembers) {
  const TSysCharSet digits = CharSetOf(u"0123456789");
  // With invert true the set lists the characters to keep, so of 'a1$' only the digit stays.
  // Characters at or below the third argument and at or above the fourth are escaped: space with
  // 32, '~' with 126.
  EXPECT_EQ(HexEscapeText("a1$", digits, true, 31, 128), "$611$24");
  EXPECT_EQ(HexEscapeText("a1 ", digits, false, 32, 127), "a$31$20");
  EXPECT_EQ(HexEscapeText("~", TSysCharSet(), false, 0, 126), "$7E");
}

// ---- Named conversions ----

TEST(TextConvertType, NamesIgnoreCase) {
  // Each of the 30 names maps back to its index, in either case. An unknown name, or one with a
  // leading blank, returns the given default.
  for (int i = 0; i < 30; ++i) {
    const auto t = static_cast<TTextConvertMainType>(i);
    EXPECT_EQ(TextConvertTypeFromName(TextConvertMainTypeNames[i], tcmtescape), t) << i;
    EXPECT_EQ(TextConvertTypeFromName(UpCase(TextConvertMainTypeNames[i]), tcmtescape), t) << i;
  }
  EXPECT_EQ(TextConvertTypeFromName(u"nosuch", tcmtencodexml), tcmtencodexml);
  EXPECT_EQ(TextConvertTypeFromName(u" encodexml", tcmtunknown), tcmtunknown);
}

namespace {

// Runs the list on a copy and returns it.
String Conv(StringView list, StringView data) {
  String d(data);
  ConvertTextDataListAll(d, list);
  return d;
}

}  // namespace

TEST(ConvertTextDataListAll, EachConversionName) {
  // '$$' plus four hex digits writes a character above 255 (010D is č), while '$' plus two digits
  // covers one byte. Bad hex in the hextostring conversions becomes '?'. The two encoding rows use
  // the same code pages in opposite order, so each undoes the other.
  struct Row {
    const char16_t* list;
    const char16_t* data;
    const char16_t* expected;
  } rows[] = {
      {u"encoding:windows-1250;utf-8", u"č", u"ÄŤ"},
      {u"encoding:utf-8;windows-1250", u"ÄŤ", u"č"},
      {u"toxmltxt", u"a<b>\"#'&$\x01é", u"a$3Cb$3E$22$23$27$26$24$01$E9"},
      {u"tohexnonshowable", u"a\tb\r\n\x01$", u"a\tb\r\n$01$24"},
      {u"tohex31", u"a\tb\x01é", u"a$09b$01é"},
      {u"tohexascii", u"a\tb\x01é", u"a\tb$01$E9"},
      {u"toxmltxta", u"č<$a", u"$E8$3C$24a"},
      {u"fromxmltxt", u"a$3Cb$E8$$010D", u"a<bčč"},
      {u"fromhexno31", u"a$01$3C$1F$20", u"a$01<$1F "},
      {u"hextxttoa", u"$$010D$41x", u"$E8$41x"},
      {u"hextxttou", u"$E8$41x", u"$$010D$41x"},
      {u"totwinchars", u"A", u"EB"},
      {u"fromtwinchars", u"EB", u"A"},
      {u"stringtohex", u"Ač", u"0041010D"},
      {u"hextostring", u"0041010DZZZZ", u"Ač?"},
      {u"stringtohexa", u"A~", u"417E"},
      {u"hextostringa", u"41E8ZZ", u"Ač?"},
      {u"encodexml", u"<a&b>é", u"&#60;a&#38;b&#62;é"},
      {u"encodehtml", u"<č>", u"&#60;&#269;&#62;"},
      {u"encodehtmlonly", u"<č>", u"<&#269;>"},
      {u"decodehtml", u"&lt;&#232;&gt;&amp;", u"<è>&"},
      {u"decodexml", u"&lt;a&#65;&gt;", u"<aA>"},
      {u"encodebase64", u"abc", u"YWJj"},
      {u"decodebase64", u"YWJj", u"abc"},
      {u"unescape", u"a\\tb\\\\", u"a\tb\\"},
      {u"escape", u"a\tb\\", u"a\\tb\\\\"},
      {u"unescape:vcf", u"a=41\\nb", u"aA\r\nb"},
      {u"unescape:VCF", u"a=4", u"a"},
      // With "url" the escape pair runs against its names.
      {u"unescape:url", u"a b&c", u"a+b%26c"},
      {u"escape:Url", u"a+b%26c", u"a b&c"},
  };
  for (const auto& r : rows) EXPECT_EQ(Conv(r.list, r.data), r.expected) << U8(r.list);
}

// The text mixes non-ASCII letters, markup, '$', '#', a tab, a control and CRLF, so every
// conversion changes it. Each pair must restore it both as two calls and as one two-item list.
TEST(ConvertTextDataListAll, RoundTripsOfPairedConversions) {
  const String text = u"Žluťoučký kůň <a href=\"x\">&amp;</a> $5 #1\t\x01\r\n";
  const char16_t* pairs[][2] = {
      {u"toxmltxt", u"fromxmltxt"},          {u"totwinchars", u"fromtwinchars"},
      {u"stringtohex", u"hextostring"},      {u"encodexml", u"decodexml"},
      {u"encodehtml", u"decodehtml"},
      {u"encodebase64", u"decodebase64"},    {u"encodetxt:4711", u"decodetxt:4711"},
      {u"encodetxt64:99", u"decodetxt64:99"}, {u"escape", u"unescape"},
      {u"unescape:url", u"escape:url"},      {u"encoding:windows-1250;utf-8", u"encoding:utf-8;windows-1250"},
      {u"tohexascii", u"fromxmltxt"},
  };
  for (const auto& p : pairs) {
    const String there = Conv(p[0], text);
    EXPECT_NE(there, text) << U8(p[0]);
    EXPECT_EQ(Conv(p[1], there), text) << U8(p[0]) << " then " << U8(p[1]);
    EXPECT_EQ(Conv(String(p[0]) + u"," + p[1], text), text) << U8(p[0]);
  }
  // The low byte of each character: a round trip for ASCII texts only.
  EXPECT_EQ(Conv(u"stringtohexa,hextostringa", u"<a href=\"x\">$5</a>"), u"<a href=\"x\">$5</a>");
}

TEST(ConvertTextDataListAll, ListAppliesInOrderAndSkipsUnknownNames) {
  // Order matters: decoding the $ escapes and then encoding entities gives &#60;, while the
  // reverse order gives plain markup. Empty items, unknown names and a bare ':x' are skipped.
  EXPECT_EQ(Conv(u"fromxmltxt,encodexml,nosuch", u"$3Cb$3E"), u"&#60;b&#62;");
  EXPECT_EQ(Conv(u"encodexml,fromxmltxt", u"$3Cb$3E"), u"<b>");
  EXPECT_EQ(Conv(u",,nosuch:1;2,:x", u"same"), u"same");
  EXPECT_EQ(Conv(u"", u"same"), u"same");
  // The key is read as a number; no number is key 0.
  EXPECT_EQ(Conv(u"encodetxt:abc", u"secret"), Conv(u"encodetxt:0", u"secret"));
  // Different keys must give different output.
  EXPECT_NE(Conv(u"encodetxt:1", u"secret"), Conv(u"encodetxt:2", u"secret"));
  // Items are not trimmed: " encodexml" is no name.
  EXPECT_EQ(Conv(u" encodexml", u"<"), u"<");
}

TEST(ConvertTextDataListAll, EscapeVcfRaisesNotSupported) {
  String d = u"a";
  try {
    // escape:vcf throws 'Not Supported' even after an earlier item in the list.
    ConvertTextDataListAll(d, u"encodexml,escape:vcf");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Not Supported");
  }
}

TEST(TextDataConvertor, KindsNotAllowedAreSkipped) {
  TTextDataConvertor c;
  c.CTAllowedTypes = {cttXmlEnt};
  String d = u"<a>";
  // With only cttXmlEnt allowed, only encodexml runs. base64, the $ escapes and escape:vcf are
  // skipped, so the vcf item does not throw here.
  c.ConvertTextDataList(d, u"encodebase64,encodexml,toxmltxt,escape:vcf");
  EXPECT_EQ(d, u"&#60;a&#62;");
  EXPECT_EQ(TextConvertKind(tcmtencoding), cttEncoding);
  EXPECT_EQ(TextConvertKind(tcmttoxmltxta), cttHexTxt);
  EXPECT_EQ(TextConvertKind(tcmthextxttou), cttHexTxt);
  EXPECT_EQ(TextConvertKind(tcmtfromtwinchars), cttTwinChars);
  EXPECT_EQ(TextConvertKind(tcmthextostringa), cttHexBin);
  EXPECT_EQ(TextConvertKind(tcmtencodehtmlonly), cttXmlEnt);
  EXPECT_EQ(TextConvertKind(tcmtencodetxt64), cttEncDecTxt);
  EXPECT_EQ(TextConvertKind(tcmtescape), cttEscape);
}
