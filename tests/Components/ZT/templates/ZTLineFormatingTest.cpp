// The ESC/POS text processor, checked byte for byte.
#include <gtest/gtest.h>

#include <sstream>

#include "ZTCompatibility.h"
#include "ZTLineFormating.h"
#include "ZTTestSupport.h"

using namespace zt;

namespace {

// "1D 66 00" as a text of one character per byte.
String Hex(const char* hex) {
  String r;
  std::istringstream in(hex);
  std::string byte;
  while (in >> byte) r += static_cast<Char>(std::stoi(byte, nullptr, 16));
  return r;
}

std::string ToHex(const String& s) {
  std::string r;
  char buf[8];
  for (Char c : s) {
    snprintf(buf, sizeof buf, r.empty() ? "%02X" : " %02X", static_cast<unsigned>(c));
    r += buf;
  }
  return r;
}

// Mode "1" converts nothing, so the bytes can be compared as they are.
String Esc(StringView text, StringView modes = u"1", const String& escseq = u"", bool standard = false,
           int lineLen = -1) {
  String t(text);
  ProcessESCText(t, modes, standard, false, lineLen, escseq);
  return t;
}

const String kEanSetup = Hex("1D 66 00 1D 77 03 1D 68 50 1D 48 02");

}  // namespace

TEST(EscPos, EanBytes) {
  EXPECT_EQ(ToHex(Esc(u"<ean>123456789012</ean>")), ToHex(kEanSetup + Hex("1D 6B 43 0D") + u"1234567890128"));
  const String ean8 = Esc(u"<ean type=\"8\">1234567</ean>");
  EXPECT_EQ(ToHex(ean8), ToHex(kEanSetup + Hex("1D 6B 44 08") + u"12345670"));
  // Non-digits become "0" and the check digit is set.
  EXPECT_EQ(Esc(u"x<ean>12a456789012</ean>y"), u"x" + kEanSetup + Hex("1D 6B 43 0D") + u"1204567890121y");
}

TEST(EscPos, EanWithTheSwitch) {
  const bool old = compat_zt22f;
  compat_zt22f = true;
  // Taken as it is: only lengths 7, 8, 12 and 13 make a command.
  EXPECT_EQ(Esc(u"<ean> 1234567 </ean>"), kEanSetup + Hex("1D 6B 44 07") + u"1234567");
  EXPECT_EQ(Esc(u"<ean>12345</ean>"), u"12345");
  compat_zt22f = old;
}

TEST(EscPos, QrBytes) {
  const String expected = Hex("1D 28 6B 04 00 31 41 32 00") + Hex("1D 28 6B 03 00 31 43 06") +
                          Hex("1D 28 6B 03 00 31 45 33") + Hex("1D 28 6B 06 00 31 50 30 61 62 63") +
                          Hex("1D 28 6B 03 00 31 51 30");
  EXPECT_EQ(ToHex(Esc(u"<qr size=\"6\">abc</qr>")), ToHex(expected));
  // Size 4 when missing; single quotes are not read.
  EXPECT_EQ(Esc(u"<qr>abc</qr>")[16], 4);
  EXPECT_EQ(Esc(u"<qr size='6'>abc</qr>")[16], 4);
  // UTF-8 data: the byte-order mark and the UTF-8 bytes, each byte one
  // character as the command bytes are.
  const String utf8 = Hex("1D 28 6B 04 00 31 41 32 00") + Hex("1D 28 6B 03 00 31 43 04") +
                      Hex("1D 28 6B 03 00 31 45 33") + Hex("1D 28 6B 08 00 31 50 30 EF BB BF C4 8D") +
                      Hex("1D 28 6B 03 00 31 51 30");
  EXPECT_EQ(ToHex(Esc(u"<qr encoding=\"UTF-8\">\u010D</qr>")), ToHex(utf8));
  EXPECT_EQ(ToHex(Esc(u"<qr encoding=\"utf-8\">\u010D</qr>")), ToHex(utf8));
  // " />" inside the data is data: its length is written already.
  const String slash = Esc(u"<qr size=\"3\">a /><br/>b</qr> c <br/>");
  EXPECT_NE(slash.find(Hex("1D 28 6B 0D 00 31 50 30") + u"a /><br/>b"), String::npos) << ToHex(slash);
  EXPECT_EQ(slash.substr(slash.size() - 5), u" c \r\n");
}

TEST(EscPos, CommandBytesStayBytesInEveryMode) {
  // Bytes whose windows-1250 character is another character (0x80-0x9F,
  // C8, EF, BF, FF) come out as one character per byte in every mode, in
  // raw elements, in UTF-8 QR data and in the length bytes of commands.
  const String qrHead = Hex("1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 04 1D 28 6B 03 00 31 45 33");
  const String qrTail = Hex("1D 28 6B 03 00 31 51 30");
  struct BytesCase {
    String text;
    String expected;
  };
  const BytesCase cases[] = {
      {u"<raw>#128#141#152#159#200#239#187#191#255</raw>", Hex("80 8D 98 9F C8 EF BB BF FF")},
      {u"<qr encoding=\"UTF-8\">\u010C\u0159\u017D</qr>",
       qrHead + Hex("1D 28 6B 0C 00 31 50 30 EF BB BF C4 8C C5 99 C5 BD") + qrTail},
      {u"<qr>" + String(138, u'a') + u"</qr>", qrHead + Hex("1D 28 6B 8D 00 31 50 30") + String(138, u'a') + qrTail},
      {u"<qr>" + String(197, u'a') + u"</qr>", qrHead + Hex("1D 28 6B C8 00 31 50 30") + String(197, u'a') + qrTail},
      {u"<qr>" + String(236, u'a') + u"</qr>", qrHead + Hex("1D 28 6B EF 00 31 50 30") + String(236, u'a') + qrTail},
      {u"<qr>" + String(252, u'a') + u"</qr>", qrHead + Hex("1D 28 6B FF 00 31 50 30") + String(252, u'a') + qrTail},
      {u"<qr>" + String(36098, u'a') + u"</qr>",
       qrHead + Hex("1D 28 6B 05 8D 31 50 30") + String(36098, u'a') + qrTail},
      {u"<barcode>" + String(141, u'7') + u"</barcode>", kEanSetup + Hex("1D 6B 4A 8D") + String(141, u'7')},
      {u"<barcode type=\"191\">" + String(200, u'7') + u"</barcode>",
       kEanSetup + Hex("1D 6B BF C8") + String(200, u'7')},
  };
  for (const char16_t* mode : {u"", u"0", u"0,1", u"1u", u"1"}) {
    for (const auto& c : cases)
      EXPECT_EQ(ToHex(Esc(c.text, mode)), ToHex(c.expected)) << "mode \"" << StringToUTF8(mode) << "\" "
                                                             << StringToUTF8(c.text.substr(0, 30));
  }
}

TEST(EscPos, BarcodeBytes) {
  EXPECT_EQ(ToHex(Esc(u"<barcode>ABC</barcode>")), ToHex(kEanSetup + Hex("1D 6B 4A 03 41 42 43")));
  EXPECT_EQ(Esc(u"<barcode type=\"73\"> AB </barcode>"), kEanSetup + Hex("1D 6B 49 02 41 42"));
  // 255 characters fit the length byte; 256 stay text.
  const String d255(255, u'7');
  EXPECT_EQ(Esc(u"<barcode>" + d255 + u"</barcode>"), kEanSetup + Hex("1D 6B 4A FF") + d255);
  const String d256(256, u'7');
  EXPECT_EQ(Esc(u"<barcode>" + d256 + u"</barcode>"), d256);
}

TEST(EscPos, RawAndEscapeSequences) {
  EXPECT_EQ(ToHex(Esc(u"<raw>#27#64</raw>")), "1B 40");
  const String escseq = u"<escseq><b>#27#69#1$1E#27#69#0</b><cut>#10#29#86#0</cut></escseq>";
  EXPECT_EQ(ToHex(Esc(u"<b>x</b>", u"1", escseq)), "1B 45 01 78 1B 45 00");
  EXPECT_EQ(ToHex(Esc(u"<B/>y<b.end/>", u"1", escseq)), "1B 45 01 79 1B 45 00");
  EXPECT_EQ(ToHex(Esc(u"<b />", u"1", escseq)), "1B 45 01");
  EXPECT_EQ(ToHex(Esc(u"<cut/>", u"1", escseq)), "0A 1D 56 00");
  EXPECT_EQ(ToHex(Esc(u"<cutraw/>", u"1", escseq)), "1D 56 00");
  // Tags inside raw content are bytes, not tags.
  EXPECT_EQ(Esc(u"<raw>#60#98#62</raw><b>", u"1", escseq), u"<b>" + Hex("1B 45 01"));
  // Bad escseq XML is swallowed: the text stays as it was.
  EXPECT_EQ(Esc(u"<b>x</b>", u"1", u"<escseq><b>"), u"<b>x</b>");
  EXPECT_EQ(Esc(u"a<br/>b<BR>c"), u"a\r\nb\r\nc");
}

TEST(EscPos, SpecialCharacters) {
  const String escseq = u"<escseq><crlf>#10</crlf><space>_</space><nbsp>$00</nbsp></escseq>";
  EXPECT_EQ(Esc(u"a b\r\nc\u00A0d<sp/>e&NBSP;f", u"1", escseq), u"a_b\nc" u"d_ef");
  // Raw bytes are not mapped.
  EXPECT_EQ(Esc(u"a b<raw>#32#13#10</raw>", u"1", escseq), u"a_b \r\n");
}

TEST(EscPos, StandardTextsAndLineLength) {
  const String line42(42, u'_');
  EXPECT_EQ(Esc(u"<linesep/>", u"1", u"", true), line42 + u"\r\n");
  EXPECT_EQ(Esc(u"<LINESEPSECTNOBR/>", u"1", u"", true), String(42, u'='));
  EXPECT_EQ(Esc(u"<linesepnobr/><hr/>", u"1", u"", true, 5), u"__________\r\n");
  EXPECT_EQ(Esc(u"<linesepsect/>", u"1", u"", true, 3), u"===\r\n");
  EXPECT_EQ(Esc(u"<sect_header/>a<copy/><cleared/><sect_footer/>", u"1", u"", true), u"a");
  EXPECT_EQ(Esc(u"<linesep/>", u"1", u"", false), u"<linesep/>");
}

TEST(EscPos, LineLengthOverTheLimitIsAnErrorOfTheTag) {
  // The error ends the processing as any other does: the text keeps what
  // was done before it, and nothing of that size is made.
  auto results = std::make_shared<std::vector<String>>();
  ASSERT_TRUE(test::EndsWithin(60, [results] {
    results->push_back(Esc(u"<hr/>", u"1", u"", true, 2147483647));
    results->push_back(Esc(u"a<sect_data/><linesep/>", u"1", u"", true, 100000000));
    // Lines within the limit, but more text than any receipt needs.
    results->push_back(Esc(u"<linesepnobr/><LINESEPNOBR/><linesepnobr/>", u"1", u"", true, 600000));
    // A length that no tag asks for is no error.
    results->push_back(Esc(u"a<br/>b", u"1", u"", true, 2147483647));
    results->push_back(Esc(u"<hr/>", u"1", u"", true, 1048576));
  }));
  ASSERT_EQ(results->size(), 5u);
  EXPECT_EQ((*results)[0], u"<hr/>");
  EXPECT_EQ((*results)[1], u"a<linesep/>");
  EXPECT_EQ((*results)[2], u"<linesepnobr/><LINESEPNOBR/><linesepnobr/>");
  EXPECT_EQ((*results)[3], u"a\r\nb");
  EXPECT_EQ((*results)[4], String(1048576, u'_') + u"\r\n");
}

TEST(EscPos, ModeLists) {
  EXPECT_EQ(CPModeFromModeList(u"0,1"), ctcANSIToASCII);
  EXPECT_EQ(CPModeFromModeList(u"0"), ctcANSIToASCIIOem);
  EXPECT_EQ(CPModeFromModeList(u"1"), ctcNone);
  EXPECT_EQ(CPModeFromModeList(u"1u"), ctcAnsiToUTF8);
  EXPECT_EQ(CPModeFromModeList(u""), ctcAnsiToOEM);
  EXPECT_EQ(CPModeFromModeList(u"a2"), ctcAnsiToOEM);
  // The conversion applies to text, never to raw bytes.
  EXPECT_EQ(Esc(u"\u00E9<raw>#233</raw>", u"1u"), AnsiToUtf8RawText(u"\u00E9") + u"\u00E9");
  String oem = u"\u00E9";
  ConvertTextByCPMode(ctcAnsiToOEM, oem);
  EXPECT_EQ(Esc(u"\u00E9", u""), oem);
  String ascii = u"\u00E9";
  ConvertTextByCPMode(ctcANSIToASCII, ascii);
  EXPECT_EQ(Esc(u"\u00E9", u"0,1"), ascii);
}

TEST(EscPos, NoBarcodes) {
  EXPECT_EQ(Esc(u"a <ean>123456789012</ean><qr>x</qr><barcode>y</barcode><raw>#27</raw> b", u"1,a2"), u"a  b");
  String t = u"a<ean>1</ean>";
  ProcessESCText(t, u"1", false, true, -1, u"");
  EXPECT_EQ(t, u"a");
}

TEST(EscPos, EscSeqXml) {
  String x;
  BuildEscSeqXml(u"#27#64", u"a<b", u"", x);
  EXPECT_EQ(x, u"<escseq><init>#27#64</init><close>a&#60;b</close><options/><type/><found/><notfound/><logout/>"
               u"</escseq>");
}
