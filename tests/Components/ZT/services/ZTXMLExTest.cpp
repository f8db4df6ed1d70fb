/*
 * Tests TEncodedXmlBase, which stores strings or bytes as encoded items inside an XML root marked
 * type="base". AddEncodedTag appends items one by one to a text buffer. GetXMLDocEncRaw then wraps
 * that buffer in the root, with an optional UTF-8 prolog and description attribute. The items are
 * read back by root and type name through GetDecodedFromXMLNew, or from a parsed node through
 * GetDecData*. Each item holds a salt in part1 and the data in part2, so two encodings of the same
 * input differ. The tests also cover damaged parts, re-indented layouts, empty data and the file
 * writer.
 */
#include "ZTXMLEx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ZTEncDecUtils.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"
#include "ZTXMLBase.Text.h"

using namespace zt;

namespace {

// Returns the raw text between <tag> and </tag>. The tests use it to read part1 and part2 without
// decoding them.
String Part(const String& doc, const String& tag) {
  String v;
  XmlGetTagValue(doc, tag, v, u"", false, false, false);
  return v;
}

// Builds a certificate-like text of over 10000 characters. It holds 7500 bytes of a fixed pattern
// as line-broken Base64 (10000 characters plus breaks) between PEM markers, so the decoders must
// cope with a long multi-line value.
String Pem10k() {
  String pem = u"-----BEGIN CERTIFICATE-----\r\n";
  TBytes b(7500);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
  pem += Base64EncodeBytesToText(b, true);
  pem += u"\r\n-----END CERTIFICATE-----\r\n";
  return pem;
}

// Re-indents a container the way an editor would: LF line ends, blanks
// around the Base64 lines and between elements.
String Reindent(const String& doc) {
  // Each CRLF inside a value becomes LF plus six spaces, so readers must skip blanks inside the
  // Base64 text.
  String r = StringReplaceAll(doc, u"\r\n", u"\n      ");
  // Splitting each '><' puts whitespace text nodes between the elements.
  r = StringReplaceAll(r, u"><", u">\n  <");
  r = StringReplaceAll(r, u"<part1>", u"<part1>\n      ");
  r = StringReplaceAll(r, u"</part2>", u"\n    </part2>");
  return r;
}

}  // namespace

TEST(TEncodedXmlBase, WriteAndReadSeveralItems) {
  TEncodedXmlBase x;
  // Markup and quotes in the description must be escaped in the attribute and come back unchanged
  // from the parser, as checked below.
  x.XMLRootDescription = u"Certifikáty <serveru> & \"klíč\"";
  const String czech = u"Příliš žluťoučký kůň úpěl ďábelské ódy";
  const String pem = Pem10k();
  ASSERT_GT(pem.size(), 10000u);
  String items;
  x.AddEncodedTag(u"security1", u"plain ASCII text", items);
  x.AddEncodedTag(u"security2", czech, items);
  x.AddEncodedTag(u"security3", pem, items);
  String doc;
  // true prepends the UTF-8 prolog, as the StartsStr check shows.
  EXPECT_TRUE(x.GetXMLDocEncRaw(u"security", items, doc, true));
  EXPECT_TRUE(StartsStr(u"<?xml version=\"1.0\" encoding=\"utf-8\"?><security type=\"base\" description=\"", doc));
  String out;
  // Root and type names match regardless of case, and an empty root name matches any root.
  EXPECT_TRUE(x.GetDecodedFromXMLNew(doc, u"SECURITY", u"security1", out));
  EXPECT_EQ(out, u"plain ASCII text");
  EXPECT_TRUE(x.GetDecodedFromXMLNew(doc, u"", u"Security2", out));
  EXPECT_EQ(out, czech);
  EXPECT_TRUE(x.GetDecodedFromXMLNew(doc, u"security", u"security3", out));
  EXPECT_EQ(out, pem);

  // Loads the same document with the generic XML loader, to show it is well-formed and to read an
  // item from the root node.
  IXMLDocument d;
  CreateXmlDoc(d);
  LoadXmlFromStringChecked(d, doc, {});
  IXMLNode root = XmlDocumentElement(d);
  String desc;
  XmlGetAttributeDef(root, u"description", desc);
  EXPECT_EQ(desc, x.XMLRootDescription);
  String s;
  EXPECT_TRUE(x.GetDecDataString(root, u"security2", nullptr, s));
  EXPECT_EQ(s, czech);
}

TEST(TEncodedXmlBase, ItemLayout) {
  TEncodedXmlBase x;
  String items;
  x.AddEncodedTag(u"t", u"data", items);
  // Each item is <data type=...> holding part1 and part2. part1 is a 255-byte salt as Base64: 340
  // characters broken after every 76, which makes four CRLFs and 348 characters in all.
  EXPECT_TRUE(StartsStr(u"<data type=\"t\"><part1>", items)) << U8(items);
  EXPECT_TRUE(EndsStr(u"</part2></data>", items));
  const String p1 = Part(items, u"part1");
  ASSERT_EQ(p1.size(), 340u + 4 * 2);
  // The break after line n starts at n*78+76, because each earlier line is 76 characters plus
  // CRLF: 76, 154, 232, 310.
  for (int line = 0; line < 4; ++line) EXPECT_EQ(p1.substr(line * 78 + 76, 2), u"\r\n");
  TBytes salt = Base64DecodeTextToBytes(p1);
  ASSERT_EQ(salt.size(), 255u);
  for (uint8_t b : salt) EXPECT_LT(b, 255);
  String out;
  String doc;
  x.GetXMLDocEncRaw(u"r", items, doc, false);
  EXPECT_TRUE(x.GetDecodedFromXMLNew(doc, u"r", u"t", out));
  EXPECT_EQ(out, u"data");
}

// Both parts differ between two encodings of the same text, so the salt changes the encoded data
// as well; both still decode to the same value.
TEST(TEncodedXmlBase, SameDataTwiceLooksDifferent) {
  TEncodedXmlBase x;
  String a, b;
  x.AddEncodedTag(u"t", u"same", a);
  x.AddEncodedTag(u"t", u"same", b);
  EXPECT_NE(Part(a, u"part1"), Part(b, u"part1"));
  EXPECT_NE(Part(a, u"part2"), Part(b, u"part2"));
  String da, db, oa, ob;
  x.GetXMLDocEncRaw(u"r", a, da, false);
  x.GetXMLDocEncRaw(u"r", b, db, false);
  EXPECT_TRUE(x.GetDecodedFromXMLNew(da, u"", u"t", oa));
  EXPECT_TRUE(x.GetDecodedFromXMLNew(db, u"", u"t", ob));
  EXPECT_EQ(oa, u"same");
  EXPECT_EQ(ob, u"same");
}

// GetEncodedToXMLNew is the one-call form, writing a single item inside its own root.
TEST(TEncodedXmlBase, ReadsAfterReindentingAndLineEndChanges) {
  TEncodedXmlBase x;
  const String pem = Pem10k();
  String doc;
  x.GetEncodedToXMLNew(pem, u"wbwebserver", u"pickupsweb", doc, true);
  const String re = Reindent(doc);
  // The re-indented copy must really differ and contain no CRLF, or the test would prove nothing.
  ASSERT_NE(re, doc);
  ASSERT_EQ(re.find(u"\r\n"), String::npos);
  String out;
  EXPECT_TRUE(x.GetDecodedFromXMLNew(re, u"wbwebserver", u"pickupsweb", out));
  EXPECT_EQ(out, pem);
}

// The 600 bytes cover every byte value at least twice.
TEST(TEncodedXmlBase, BytesItems) {
  TEncodedXmlBase x;
  TBytes data;
  for (int i = 0; i < 600; ++i) data.push_back(static_cast<uint8_t>(i));
  String doc;
  x.GetEncodedToXMLNewBytes(data, u"r", u"bin", doc, false);
  TBytes out;
  EXPECT_TRUE(x.GetDecodedFromXMLNewBytes(Reindent(doc), u"r", u"bin", out));
  EXPECT_EQ(out, data);
  IXMLDocument d;
  CreateXmlDoc(d);
  LoadXmlFromStringChecked(d, doc, {});
  TBytes dec;
  // The type lookup ignores case here too: 'BIN' finds 'bin'.
  EXPECT_TRUE(x.GetDecDataBytes(XmlDocumentElement(d), u"BIN", dec));
  EXPECT_EQ(dec, data);
}

TEST(TEncodedXmlBase, WrongRootWrongTypeAndMissingItems) {
  TEncodedXmlBase x;
  String doc;
  x.GetEncodedToXMLNew(u"v", u"security", u"security1", doc, true);
  String out = u"x";
  // A failed lookup clears the output, which held 'x' before.
  EXPECT_FALSE(x.GetDecodedFromXMLNew(doc, u"other", u"security1", out));
  EXPECT_EQ(out, u"");
  EXPECT_FALSE(x.GetDecodedFromXMLNew(doc, u"security", u"security2", out));
  TBytes b;
  EXPECT_FALSE(x.GetDecodedFromXMLNewBytes(doc, u"other", u"security1", b));
  IXMLDocument d;
  CreateXmlDoc(d);
  LoadXmlFromStringChecked(d, doc, {});
  TBytes enc{1, 2};
  uint32_t key = 7;
  // When the item is missing, the buffer is emptied and the key set to 0, so the caller's earlier
  // values do not survive.
  EXPECT_FALSE(x.GetEncDataBytes(XmlDocumentElement(d), u"nothere", enc, key));
  EXPECT_TRUE(enc.empty());
  EXPECT_EQ(key, 0u);
}

TEST(TEncodedXmlBase, EmptyPart2AndDamagedBase64) {
  TEncodedXmlBase x;
  String out;
  // An item with an empty part2 gives false rather than an empty text.
  EXPECT_FALSE(x.GetDecodedFromXMLNew(u"<r type=\"base\"><data type=\"t\"><part1>AAAA</part1><part2/></data></r>",
                                      u"r", u"t", out));
  String doc;
  x.GetEncodedToXMLNew(u"some secret text", u"r", u"t", doc, false);
  const String p2 = Part(doc, u"part2");
  String damaged = doc;
  // Corrupting part2, truncating it or changing the salt must not yield the original text. The
  // checks accept either a false result or a different output.
  damaged.replace(damaged.find(p2), 8, u"!!!!!!!!");
  EXPECT_FALSE(x.GetDecodedFromXMLNew(damaged, u"r", u"t", out) && out == u"some secret text");
  String shortened = doc;
  shortened.replace(shortened.find(p2), p2.size(), p2.substr(0, 5));
  EXPECT_FALSE(x.GetDecodedFromXMLNew(shortened, u"r", u"t", out) && out == u"some secret text");
  String otherSalt = doc;
  const String p1 = Part(doc, u"part1");
  // Replaces the first four salt characters with other Base64 characters, which changes the salt's
  // first three bytes.
  otherSalt.replace(otherSalt.find(p1), 4, p1[0] == u'A' ? u"BBBB" : u"AAAA");
  EXPECT_FALSE(x.GetDecodedFromXMLNew(otherSalt, u"r", u"t", out) && out == u"some secret text");
}

TEST(TEncodedXmlBase, MalformedXmlRaises) {
  TEncodedXmlBase x;
  String out;
  // Unparsable XML raises an exception instead of returning false. A control character before the
  // root raises the more specific first-character exception.
  EXPECT_THROW(x.GetDecodedFromXMLNew(u"<r><data>", u"r", u"t", out), EXmlParseException);
  TBytes b;
  EXPECT_THROW(x.GetDecodedFromXMLNewBytes(u"\u0001<r/>", u"r", u"t", b), EXmlParseExceptionFirstCharBad);
}

TEST(TEncodedXmlBase, EmptyTypeAndFirstOfTwo) {
  TEncodedXmlBase x;
  String items;
  x.AddEncodedTag(u"a", u"first a", items);
  // An empty type writes <data> without a type attribute, and an empty type in the lookup finds
  // it. A typed lookup takes the first matching item.
  x.AddEncodedTag(u"", u"untyped", items);
  x.AddEncodedTag(u"a", u"second a", items);
  EXPECT_NE(items.find(u"<data><part1>"), String::npos);
  String doc, out;
  x.GetXMLDocEncRaw(u"r", items, doc, false);
  EXPECT_TRUE(x.GetDecodedFromXMLNew(doc, u"r", u"", out));
  EXPECT_EQ(out, u"untyped");
  EXPECT_TRUE(x.GetDecodedFromXMLNew(doc, u"r", u"A", out));
  EXPECT_EQ(out, u"first a");
  // An item with an empty type attribute counts as untyped too.
  String emptyType = StringReplaceAll(doc, u"<data><part1>", u"<data type=\"\"><part1>");
  EXPECT_TRUE(x.GetDecodedFromXMLNew(emptyType, u"r", u"", out));
  EXPECT_EQ(out, u"untyped");
}

TEST(TEncodedXmlBase, TypeNamesWithMarkupAndSeparators) {
  TEncodedXmlBase x;
  // Type names holding markup, quotes and separators round-trip through the attribute. The last
  // lookup shows that case folding applies to non-ASCII letters too.
  for (const char16_t* type : {u"a&b", u"x<y>", u"q\"uote", u"p|q;r\\s", u"Žluť"}) {
    String doc, out;
    x.GetEncodedToXMLNew(u"value", u"r", type, doc, true);
    EXPECT_TRUE(x.GetDecodedFromXMLNew(doc, u"r", type, out)) << U8(type);
    EXPECT_EQ(out, u"value");
  }
  String doc, out;
  x.GetEncodedToXMLNew(u"value", u"r", u"Žluť", doc, true);
  EXPECT_TRUE(x.GetDecodedFromXMLNew(doc, u"r", u"žLUŤ", out));
}

TEST(TEncodedXmlBase, EmptyDataIsRefused) {
  TEncodedXmlBase x;
  String items = u"kept";
  // Empty data throws and leaves items unchanged.
  EXPECT_THROW(x.AddEncodedTag(u"t", u"", items), Exception);
  EXPECT_THROW(x.AddEncodedTagBytes(u"t", TBytes(), items), Exception);
  EXPECT_EQ(items, u"kept");
  String doc;
  EXPECT_THROW(x.GetEncodedToXMLNew(u"", u"r", u"t", doc, true), Exception);
}

// With no items the root is self-closed, and the description attribute appears only when it is
// set. DataTagName replaces the item element's name.
TEST(TEncodedXmlBase, RootWithoutItems) {
  TEncodedXmlBase x;
  String doc;
  EXPECT_TRUE(x.GetXMLDocEncRaw(u"security", u"", doc, false));
  EXPECT_EQ(doc, u"<security type=\"base\"/>");
  EXPECT_TRUE(x.GetXMLDocEncRaw(u"security", u"", doc, true));
  EXPECT_EQ(doc, u"<?xml version=\"1.0\" encoding=\"utf-8\"?><security type=\"base\"/>");
  x.XMLRootDescription = u"d";
  x.GetXMLDocEncRaw(u"security", u"", doc, false);
  EXPECT_EQ(doc, u"<security type=\"base\" description=\"d\"/>");
  x.DataTagName = u"item";
  String items;
  x.AddEncodedTag(u"", u"v", items);
  EXPECT_TRUE(StartsStr(u"<item><part1>", items));
}

TEST(TEncodedXmlBase, CharactersOutsideAnsiAreLost) {
  TEncodedXmlBase x;
  String doc, out;
  // A character outside the ANSI range, here U+4E2D, comes back as '?'.
  x.GetEncodedToXMLNew(u"a\u4e2d", u"r", u"t", doc, false);
  EXPECT_TRUE(x.GetDecodedFromXMLNew(doc, u"r", u"t", out));
  EXPECT_EQ(out, u"a?");
}

// Standard CRC-32 of the text with spaces, tabs, CR and LF dropped. 0xCBF43926 is the usual check
// value for '123456789', and the same digits with blanks give the same result. Empty text gives 0.
TEST(Crc32OfTextSkipBlanks, StandardCrcWithoutBlanks) {
  EXPECT_EQ(Crc32OfTextSkipBlanks(u""), 0u);
  EXPECT_EQ(Crc32OfTextSkipBlanks(u"123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32OfTextSkipBlanks(u" 1234\r\n56\t789 "), 0xCBF43926u);
  EXPECT_NE(Crc32OfTextSkipBlanks(u"žluť"), Crc32OfTextSkipBlanks(u"zlut"));
  EXPECT_EQ(XmlPrologUtf8(), u"<?xml version=\"1.0\" encoding=\"utf-8\"?>");
}

// The file gets mode 0600 and is replaced on the second write. A missing directory makes the call
// return false with an error text.
TEST(EncodedXmlFile, WrittenPrivatelyAndReplaced) {
  zt::test::TempDir dir;
  const String file = S(dir.file("security_server.xml"));
  TEncodedXmlBase x;
  String doc, err;
  x.GetEncodedToXMLNew(u"key", u"security", u"security2", doc, true);
  ASSERT_TRUE(WriteEncodedXmlFile(file, doc, err)) << U8(err);
  struct stat st {};
  ASSERT_EQ(stat(dir.file("security_server.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(S(zt::test::ReadBytes(dir.file("security_server.xml"))), doc);
  ASSERT_TRUE(WriteEncodedXmlFile(file, u"<security type=\"base\"/>", err));
  EXPECT_EQ(zt::test::ReadBytes(dir.file("security_server.xml")), "<security type=\"base\"/>");
  // Exactly one entry remains, so no temporary or backup file is left next to the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_FALSE(WriteEncodedXmlFile(S(dir.file("no/such/dir/f.xml")), doc, err));
  EXPECT_FALSE(err.empty());
}
