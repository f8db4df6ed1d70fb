/*
 * Tests the text-encoding layer. This covers looking up encodings by name, converting between
 * bytes and text with optional byte order marks, and recoding between code pages. It also covers
 * the escape forms: letter hex, plain hex, character codes, backslash, dollar, URL and low-byte
 * stuffing. Most cases pair an encoder with its decoder and fix the outputs for Czech letters,
 * whose windows-1250 bytes differ from their OEM 852 and UTF-8 bytes. Lookups return shared
 * instances, and freeing a variable must keep the built-in ones alive while releasing others.
 */
#include <gtest/gtest.h>

#include "ZTEncoding.h"
#include "ZTException.h"
#include "ZTTestSupport.h"

using namespace zt;

namespace {
}  // namespace

// ---- Encodings by name ----

TEST(EncodingFromName, NamesAndFallbacks) {
  // An empty name gives ANSI. An unknown name gives the fallback argument, or ANSI when none is
  // passed. Names are matched ignoring case, and code page numbers work as names.
  EXPECT_EQ(EncodingFromName(u""), TEncoding::ANSI());
  EXPECT_EQ(EncodingFromName(u"default", TEncoding::UTF8()), TEncoding::UTF8());
  EXPECT_EQ(EncodingFromName(u"unicode"), TEncoding::Unicode());
  EXPECT_EQ(EncodingFromName(u"BEUnicode"), TEncoding::BigEndianUnicode());
  EXPECT_EQ(EncodingFromName(u"ansi"), TEncoding::ANSI());
  EXPECT_EQ(EncodingFromName(u"ASCII"), TEncoding::ASCII());
  EXPECT_EQ(EncodingFromName(u"uTf-8"), TEncoding::UTF8());
  EXPECT_EQ(EncodingFromName(u"utf-7"), TEncoding::UTF7());
  EXPECT_EQ(EncodingFromName(u"WINDOWS-1250"), GetWin1250Encoding());
  EXPECT_EQ(EncodingFromName(u"1250"), GetWin1250Encoding());
  EXPECT_EQ(EncodingFromName(u"OEM")->CodePage(), 852);
  EXPECT_EQ(EncodingFromName(u"852")->CodePage(), 852);
  EXPECT_EQ(EncodingFromName(u"ISO8859-1")->CodePage(), 28591);
  EXPECT_EQ(EncodingFromName(u"iso8859-2")->CodePage(), 28592);
  EXPECT_EQ(EncodingFromName(u"no-such-thing", TEncoding::UTF8()), TEncoding::UTF8());
  EXPECT_EQ(EncodingFromName(u"no-such-thing"), TEncoding::ANSI());
  // KOI8-R resolves even though it has no short name here, and Ж becomes the single byte F6.
  EXPECT_EQ(EncodingFromName(u"KOI8-R")->GetBytes(u"Ж"), test::Bytes({0xF6}));
}

// FreeEncodingVar leaves the pointer set for the shared windows-1250 and UTF-8 instances, but
// clears it for the one returned for OEM.
TEST(EncodingFromName, FreeKeepsSharedInstances) {
  TEncodingPtr e = GetWin1250Encoding();
  FreeEncodingVar(e);
  EXPECT_TRUE(e);
  e = TEncoding::UTF8();
  FreeEncodingVar(e);
  EXPECT_TRUE(e);
  e = EncodingFromName(u"OEM");
  FreeEncodingVar(e);
  EXPECT_FALSE(e);
}

// ---- Bytes and texts ----

TEST(TextBytes, AllAnsiBytesRoundTripByName) {
  // All 256 byte values must survive bytes to text to bytes in every single-byte encoding,
  // including the empty name.
  TBytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  for (const char16_t* name : {u"ANSI", u"windows-1250", u"1250", u"", u"OEM"}) {
    String s = BytesToTextByName(all, name, 0);
    EXPECT_EQ(TextToBytesByName(s, name, false), all) << StringToUTF8(name);
  }
}

TEST(TextBytes, EveryNamedEncodingBothWays) {
  const String text = u"Žluťoučký kůň";
  for (const char16_t* name : {u"UNICODE", u"BEUNICODE", u"ANSI", u"UTF-8", u"UTF-7", u"windows-1250", u"OEM",
                               u"ISO8859-2", u"852", u"28592"}) {
    // For every name, including the numbers and both Unicode byte orders, writing with the mark on
    // and reading with flag 2 gives back the text.
    TBytes b = TextToBytesByName(text, name, true);
    EXPECT_EQ(BytesToTextByName(b, name, 2), text) << StringToUTF8(name);
  }
  EXPECT_EQ(TextToBytesByName(u"č", u"UTF-8", true), test::Bytes({0xEF, 0xBB, 0xBF, 0xC4, 0x8D}));
  EXPECT_EQ(TextToBytesByName(u"č", u"UTF-8", false), test::Bytes({0xC4, 0x8D}));
  EXPECT_EQ(TextToBytesByName(u"č", u"ANSI", true), test::Bytes({0xE8}));  // no mark for a code page
  // UTF-16 little-endian: the mark FF FE, then 41 00 for A.
  EXPECT_EQ(TextToBytesByName(u"A", u"UNICODE", true), test::Bytes({0xFF, 0xFE, 0x41, 0}));
}

TEST(TextBytes, ByteOrderMarkFlags) {
  TBytes b = test::Bytes({0xEF, 0xBB, 0xBF, 0x41});
  // Under DEFAULT, flag 3 drops the UTF-8 mark and flag 1 keeps it as U+FEFF. With the empty name
  // and flag 0, the same bytes are read as three ANSI characters.
  EXPECT_EQ(BytesToTextByName(b, u"DEFAULT", 3), u"A");
  EXPECT_EQ(BytesToTextByName(b, u"DEFAULT", 1), u"\uFEFFA");
  EXPECT_EQ(BytesToTextByName(b, u"", 0), u"ď»żA");  // read as ANSI
  // With flag 3 the empty name follows a UTF-16 mark of either byte order.
  EXPECT_EQ(BytesToTextByName(test::Bytes({0xFF, 0xFE, 0x0D, 0x01}), u"", 3), u"č");
  EXPECT_EQ(BytesToTextByName(test::Bytes({0xFE, 0xFF, 0x01, 0x0D}), u"", 3), u"č");
  // The name overrides what the mark says.
  EXPECT_EQ(BytesToTextByName(test::Bytes({0xFF, 0xFE, 0xE8}), u"ANSI", 1), u"˙ţč");
  // BytesToTextEnc takes a bool instead, and true drops the mark.
  EXPECT_EQ(BytesToTextEnc(b, TEncoding::UTF8(), true), u"A");
  EXPECT_EQ(BytesToTextEnc(b, TEncoding::UTF8(), false), u"\uFEFFA");
}

TEST(TextBytes, Recode) {
  TBytes b = test::Bytes({0xEF, 0xBB, 0xBF, 0xC4, 0x8D});
  // From the empty source name, the UTF-8 bytes with their mark become the single ANSI byte for č.
  RecodeBytesByNames(b, u"", u"ANSI", 0);
  EXPECT_EQ(b, test::Bytes({0xE8}));
  // Flag 4 puts a UTF-8 mark in front of the output here.
  RecodeBytesByNames(b, u"ANSI", u"UTF-8", 4);
  EXPECT_EQ(b, test::Bytes({0xEF, 0xBB, 0xBF, 0xC4, 0x8D}));
  // From the empty name, byte E8 is read as ANSI č and written as its OEM byte 9F.
  RecodeBytesByNames(b, u"", u"OEM", 0);
  EXPECT_EQ(b, test::Bytes({0x9F}));
  String t = u"č";  // ANSI byte E8 read as ISO-8859-1 gives è
  RecodeTextByNames(t, u"ISO8859-1", u"UTF-8");
  // The result holds the UTF-8 bytes C3 A8 of è, one byte per character.
  EXPECT_EQ(t, AnsiToString("\xC3\xA8"));
}

TEST(TextBytes, StbeAndRaw) {
  // stbeUnicode gives UTF-16 little-endian with no mark, so č (U+010D) is stored as 0D 01.
  EXPECT_EQ(TextToBytesBySTBE(u"č", stbeUnicode), test::Bytes({0x0D, 0x01}));
  EXPECT_EQ(TextToBytesBySTBE(u"č", stbeUTF8), test::Bytes({0xC4, 0x8D}));
  EXPECT_EQ(TextToBytesBySTBE(u"č", stbeAnsi), test::Bytes({0xE8}));
  for (auto e : {stbeUnicode, stbeUTF8, stbeAnsi}) EXPECT_EQ(BytesToTextBySTBE(TextToBytesBySTBE(u"Žár", e), e), u"Žár");
  EXPECT_EQ(TextToUtf8Bytes(u"é"), test::Bytes({0xC3, 0xA9}));
  EXPECT_EQ(RawAnsiToBytes("\xE8"), test::Bytes({0xE8}));
  // The flag decides whether the raw string is converted to the code page; false returns it
  // unchanged.
  EXPECT_EQ(RawAnsiWithCodePage("\xE8", CP_OEM, false), "\xE8");
  EXPECT_EQ(RawAnsiWithCodePage("\xE8", CP_OEM, true), "\x9F");
}

// ---- Code-page conversions ----

TEST(CodePageText, AnsiToAsciiTableCoversAllLetters) {
  // Czech letters of both cases lose their accents.
  EXPECT_EQ(AnsiToAsciiText(u"Příliš žluťoučký kůň ÚPĚL ďábelské ódy"), u"Prilis zlutoucky kun UPEL dabelske ody");
  // Letters with a plain base letter are reduced, while ×, ÷, ß and € stay as they are.
  EXPECT_EQ(AnsiToAsciiText(u"ŁłĐđŞşŢţ×÷ß€"), u"LlDdSsTt×÷ß€");
  // Exactly 80 bytes change, all to ASCII letters of the same case.
  int changed = 0;
  // Each ANSI byte is tried alone. A character that changes must become an ASCII letter, uppercase
  // exactly when UpCase leaves the original unchanged.
  for (int b = 0; b < 256; ++b) {
    Char c = AnsiByteToChar(static_cast<uint8_t>(b));
    String r = AnsiToAsciiText(String(1, c));
    if (r[0] != c) {
      ++changed;
      EXPECT_TRUE((r[0] >= u'A' && r[0] <= u'Z') || (r[0] >= u'a' && r[0] <= u'z')) << b;
      EXPECT_EQ(UpCase(String(1, c)) == String(1, c), r[0] <= u'Z') << b;
    }
  }
  EXPECT_EQ(changed, 80);
  // A character with no ANSI byte becomes ?.
  EXPECT_EQ(AnsiToAsciiText(u"中"), u"?");
}

TEST(CodePageText, ModesAndViews) {
  // TextViaAscii turns č into ?, not c as AnsiToAsciiText does.
  EXPECT_EQ(TextViaAscii(u"čaj"), u"?aj");
  // OEM text holds OEM byte values as characters, so č becomes the character for byte 9F.
  EXPECT_EQ(TextToOemText(u"č"), String(1, AnsiByteToChar(0x9F)));
  EXPECT_EQ(AnsiToUtf8RawText(u"č"), AnsiToString("\xC4\x8D"));
  struct Case {
    TConvertTextCPMode mode;
    String out;
  } cases[] = {
      {ctcNone, u"čaj"},
      {ctcANSIToASCII, u"caj"},
      {ctcANSIToASCIIOem, u"caj"},
      {ctcAnsiToOEM, AnsiToString("\x9F" "aj")},
      {ctcAnsiToUTF8, AnsiToString("\xC4\x8D" "aj")},
  };
  // Each mode is applied in place to čaj. ctcNone keeps it, both ASCII modes drop the accent, and
  // the OEM and UTF-8 modes give their raw bytes as characters.
  for (auto& c : cases) {
    String t = u"čaj";
    ConvertTextByCPMode(c.mode, t);
    EXPECT_EQ(t, c.out) << c.mode;
  }
}

// ---- Hex forms ----

TEST(HexForms, LetterHex) {
  // Each ANSI byte becomes two letters, A..P for the high and low nibble: A (41) gives EB and č
  // (E8) gives OI.
  EXPECT_EQ(TextToLetterHex(u"A"), u"EB");
  EXPECT_EQ(TextToLetterHex(u"č"), u"OI");
  EXPECT_EQ(LetterHexToText(u"EBOI"), u"Ač");
  // A lone final letter is dropped.
  EXPECT_EQ(LetterHexToText(u"EBO"), u"A");
  TBytes b = test::Bytes({0x00, 0xFF});
  EXPECT_TRUE(BytesToLetterHex(b));
  EXPECT_EQ(b, test::Bytes("AAPP"));
  // Whitespace around the letters is skipped.
  b = test::Bytes(" \r\nAAPP\t");
  EXPECT_TRUE(LetterHexToBytes(b));
  EXPECT_EQ(b, test::Bytes({0x00, 0xFF}));
  b = test::Bytes("AAPPB");  // odd last letter ignored
  EXPECT_TRUE(LetterHexToBytes(b));
  EXPECT_EQ(b, test::Bytes({0x00, 0xFF}));
  b = test::Bytes("A");  // a lone letter is not a pair: nothing decoded, but not empty
  EXPECT_TRUE(LetterHexToBytes(b));
  EXPECT_TRUE(b.empty());
  // These fail and empty the buffer: a letter past P, empty or blank input, and lowercase letters.
  for (const char* bad : {"EBQA", "AAPQ", "", "   ", "ab"}) {
    b = test::Bytes(bad);
    EXPECT_FALSE(LetterHexToBytes(b)) << bad;
    EXPECT_TRUE(b.empty());
  }
}

TEST(HexForms, PlainHex) {
  EXPECT_EQ(TextToHexAnsi(u"A\u010D"), u"410D");
  // TextToHex4 writes four hex digits for each UTF-16 unit.
  EXPECT_EQ(TextToHex4(u"AB"), u"00410042");
  EXPECT_EQ(Hex4ToText(u"00410042", u'?'), u"AB");
  EXPECT_EQ(Hex4ToText(u"00410", u'?'), u"A?");
  EXPECT_EQ(Hex4ToText(u"004", u'?'), u"");
  // A group with a non-hex digit becomes the fallback character, and lowercase digits such as 010d
  // are accepted.
  EXPECT_EQ(Hex4ToText(u"00G1010d", u'?'), u"?č");
  // HexToTextAnsi reads two digits per ANSI byte. A bad pair or a lone final digit gives the
  // fallback, and e8 gives č.
  EXPECT_EQ(HexToTextAnsi(u"41G1", u'?'), u"A?");
  EXPECT_EQ(HexToTextAnsi(u"414", u'?'), u"A?");
  EXPECT_EQ(HexToTextAnsi(u"e8", u'?'), u"č");
}

// ---- Character codes and backslash escapes ----

TEST(CharCodes, BothWays) {
  // Each character becomes # followed by its decimal code.
  EXPECT_EQ(TextToCharCodes(u"AB"), u"#65#66");
  // Decoding splits on #. It skips empty and non-numeric parts and does not need a leading #.
  EXPECT_EQ(CharCodesToText(u"65#x#66#"), u"AB");
  // Spaces around a number are allowed, and values out of range such as 99999999 and -1 are
  // dropped.
  EXPECT_EQ(CharCodesToText(u"# 269 ##99999999#-1"), u"č");
  EXPECT_EQ(CharCodesToText(TextToCharCodes(u"Žár\t")), u"Žár\t");
  EXPECT_EQ(DecodeCharCodesOrEscapes(u"#65#66"), u"AB");
  EXPECT_EQ(DecodeCharCodesOrEscapes(u"a\\tb"), u"a\tb");
}

TEST(BackslashEscapes, EscapeTextC) {
  // Named C escapes for the control characters, \e for ESC, and a doubled backslash.
  EXPECT_EQ(EscapeTextC(u"\a\b\t\n\v\f\r\x1B\\", false), u"\\a\\b\\t\\n\\v\\f\\r\\e\\\\");
  // Other control characters become \x with two uppercase hex digits.
  EXPECT_EQ(EscapeTextC(String(1, u'\0') + u"\x01\x1F", false), u"\\x00\\x01\\x1F");
  EXPECT_EQ(EscapeTextC(u"čé", false), u"čé");
  EXPECT_EQ(EscapeTextC(u"čé", true), u"\\u010D\\xE9");
  EXPECT_EQ(EscapeBytesC(test::Bytes({'a', 10, 0xE8}), true), test::Bytes("a\\n\\xE8"));
  // The byte form always escapes control bytes, and escapes bytes above 127 only when the flag is
  // set.
  EXPECT_EQ(EscapeBytesC(test::Bytes({'a', 10, 0xE8}), false), test::Bytes({'a', '\\', 'n', 0xE8}));
}

TEST(BackslashEscapes, UnescapeTable) {
  struct Case {
    String in, out;
  } cases[] = {
      {u"a\\tb\\x41\\101\\#066\\q\\", String(u"a\tb") + u"AABq"},
      {u"\\a\\B\\T\\n\\V\\f\\R\\E", u"\a\b\t\n\v\f\r\x1B"},
      {u"\\p\\O\\c\\L\\g", u"|{}<>"},
      {u"\\xE8\\xZZ", u"č?"},
      {u"\\u010d\\u01", u"č?"},
      {u"\\U0001F354", u"\U0001F354"},
      {u"\\U0000010D", u"č"},
      {u"\\U0011FFFF", u"?"},
      {u"\\UZZZZ010D", u"?"},
      {u"\\#abcX", u" X"},
      {u"\\012", u"\n"},
      {u"\\0x", String(1, u'\0') + u"x"},
      {u"\\18x", u"\x01"},
      {u"\\\\", u"\\"},
      {u"\\", u""},
  };
  // Covers \x, octal and \# decimal, letters matched ignoring case, unknown letters kept as
  // themselves, and p, O, c, L, g for | { } < >. Also bad hex becoming ?, \U above U+10FFFF
  // rejected, and a lone final backslash dropped.
  for (auto& c : cases) EXPECT_EQ(UnescapeBackslash(c.in), c.out) << StringToUTF8(c.in);
  EXPECT_EQ(UnescapeText(u"a\\nb"), u"a\nb");
  // EscapeTextC with the flag set round-trips through UnescapeBackslash.
  for (String s : {u"plain", u"tab\there", u"čé\\ž\x01"})
    EXPECT_EQ(UnescapeBackslash(EscapeTextC(s, true)), s);
}

TEST(BackslashEscapes, BackslashEqHex) {
  // Here \n gives CR LF, \= gives =, =XX is an ANSI byte in hex, and the bad group =zz becomes ?.
  EXPECT_EQ(DecodeBackslashEqHex(u"a\\nb\\\\c\\=d=E8=zz", false), u"a\r\nb\\c=dč?");
  // When not strict, a dangling backslash or a short = group is dropped. Strict mode throws
  // EConvertError instead.
  EXPECT_EQ(DecodeBackslashEqHex(u"ab\\", false), u"ab");
  EXPECT_EQ(DecodeBackslashEqHex(u"ab=4", false), u"ab");
  EXPECT_THROW(DecodeBackslashEqHex(u"ab\\", true), EConvertError);
  try {
    DecodeBackslashEqHex(u"ab=", true);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Unexpected end of string");
  }
}

// ---- Dollar escapes ----

TEST(DollarEscapes, Kinds) {
  // An escape is $ and two hex digits, or $$ and four digits above 255. $ itself is always
  // escaped, so decoding cannot misread it. Kind 1 also escapes every control and non-ASCII
  // character, kind 2 the same but keeps tab, kind 3 only control characters, kind 4 those but
  // keeps tab, and kind 5 everything.
  const String in = u"a$\t\x01č\u4E2D~";
  struct Case {
    int kind;
    String out;
  } cases[] = {
      {1, u"a$24$09$01$$010D$$4E2D~"},  // č is U+010D: above 255
      {2, u"a$24\t$01$$010D$$4E2D~"},
      {3, u"a$24$09$01č\u4E2D~"},
      {4, u"a$24\t$01č\u4E2D~"},
      {5, u"$61$24$09$01$$010D$$4E2D$7E"},
      {0, in},
      {6, in},
  };
  // Kinds 1..5 must decode back to the input, and other kinds return it unchanged.
  for (auto& c : cases) {
    EXPECT_EQ(DollarEscapeByKind(in, c.kind), c.out) << c.kind;
    if (c.kind >= 1 && c.kind <= 5) {
      EXPECT_EQ(DecodeDollarEscapes(c.out), in) << c.kind;
    }
  }
  EXPECT_EQ(DollarEscapeNonPrintable(in), DollarEscapeByKind(in, 1));
  EXPECT_EQ(DollarEscapeNonPrintableKeepTabCrLf(in), DollarEscapeByKind(in, 2));
  EXPECT_EQ(DollarEscapeCtl(in), DollarEscapeByKind(in, 3));
  // True escapes tab too; false keeps it.
  EXPECT_EQ(DollarEscapeSetChoice(u"\t\x02", true), u"$09$02");
  EXPECT_EQ(DollarEscapeSetChoice(u"\t\x02", false), u"\t$02");
}

TEST(DollarEscapes, CoreAndSingleCharacters) {
  EXPECT_EQ(DollarEscapeCore(u"ab$c", u"b", false, 31, 128), u"a$62$24c");
  // With the flag true, the listed character b is the only one left as it is.
  EXPECT_EQ(DollarEscapeCore(u"ab$c", u"b", true, 31, 128), u"$61b$24$63");
  // With an upper bound of 127, DEL (0x7F) is escaped; with 128 it is not.
  EXPECT_EQ(DollarEscapeCore(u"a\x7F", u"", false, 31, 127), u"a$7F");
  // The XML-sensitive characters & < > " ' and #, line feeds and $ are escaped.
  EXPECT_EQ(DollarEscapeXmlUnsafe(u"a&b<c$"), u"a$26b$3Cc$24");
  EXPECT_EQ(DollarEscapeXmlUnsafe(u"\"#'>\n\u4E2D"), u"$22$23$27$3E$0A$$4E2D");
  EXPECT_EQ(DollarEscapeChar(u"a;b$", u';'), u"a$3Bb$24");
  EXPECT_EQ(DollarEscapeHash(u"#1$"), u"$231$24");
}

TEST(DollarEscapes, Decoding) {
  // Lowercase hex is accepted, and a $ without a valid group after it stays literal.
  EXPECT_EQ(DecodeDollarEscapes(u"$41$$0042$zz"), u"AB$zz");
  // In $$41$4 the $$ is not followed by four digits, so one $ stays literal, $41 gives A and the
  // short $4 is kept.
  EXPECT_EQ(DecodeDollarEscapes(u"$e8$$41$4"), u"č$A$4");
  EXPECT_EQ(DecodeDollarEscapes(u"$"), u"$");
  // Groups that decode to a listed character stay escaped: $23 and $$0023, both #, are kept, while
  // $24 becomes $.
  EXPECT_EQ(DecodeDollarEscapesExcept(u"$23a$24$$0023", u"#"), u"$23a$$$0023");
  // False turns four-digit groups into two-digit ANSI ones, using $3F (?) when there is no ANSI
  // byte. True goes the other way, so $8A becomes $$0160.
  EXPECT_EQ(DollarEscapesUnicodeToAnsi(u"x$$010D$8A$$4E2D$q", false), u"x$E8$8A$3F$q");
  EXPECT_EQ(DollarEscapesUnicodeToAnsi(u"x$$010D$8A$41", true), u"x$$010D$$0160$41");
  // The byte form decodes two-digit groups to raw bytes and keeps an invalid or final $.
  EXPECT_EQ(DollarEscapesToBytes("a$E8$zz$"), test::Bytes({'a', 0xE8, '$', 'z', 'z', '$'}));
  EXPECT_EQ(DollarEscapeBytesByKind(test::Bytes({'a', '$', 9, 0xE8}), 1), test::Bytes("a$24$09$E8"));
  // Kind 4 escapes only $ and control bytes other than tab, so 9 and E8 stay as they are.
  EXPECT_EQ(DollarEscapeBytesByKind(test::Bytes({'a', '$', 9, 0xE8}), 4), test::Bytes({'a', '$', '2', '4', 9, 0xE8}));
  EXPECT_EQ(DollarEscapeBytesByKind(test::Bytes({'a', '$'}), 0), test::Bytes({'a', '$'}));
}

TEST(DollarEscapes, ConvertTypes) {
  const String in = u"a\t\x01é";
  // Each type maps to one of the dollar or backslash forms. é (U+00E9) is escaped as $E9 or \xE9
  // only by the types that cover 128 and above.
  EXPECT_EQ(ConvertTextByTextConvertType(in, tctNone), in);
  EXPECT_EQ(ConvertTextByTextConvertType(in, tctHexAnsi_0_31), u"a$09$01é");
  EXPECT_EQ(ConvertTextByTextConvertType(in, tctHexAnsi_0_31_NoTabCRLF), u"a\t$01é");
  EXPECT_EQ(ConvertTextByTextConvertType(in, tctHexAscii_0_31_128_X_NoTabCRLF), u"a\t$01$E9");
  EXPECT_EQ(ConvertTextByTextConvertType(in, tctHexAll), u"$61$09$01$E9");
  EXPECT_EQ(ConvertTextByTextConvertType(in, tctBackSlashStd), u"a\\t\\x01é");
  EXPECT_EQ(ConvertTextByTextConvertType(in, tctBackSlashStd_128), u"a\\t\\x01\\xE9");
  EXPECT_EQ(ConvertBytesByTextConvertType(test::Bytes({'a', 9, 0xE9}), tctBackSlashStd_128), test::Bytes("a\\t\\xE9"));
  EXPECT_EQ(ConvertBytesByTextConvertType(test::Bytes({'a', 9, 0xE9}), tctHexAll), test::Bytes("$61$09$E9"));
}

TEST(DollarEscapes, Pieces) {
  // Text is split on raw # into pieces counted from 1, and each piece is decoded after the split,
  // so an escaped $23 stays inside its piece. A third argument joins that many pieces.
  EXPECT_EQ(GetPieceDecoded(u"a$23#b$41#c", 1), u"a#");
  EXPECT_EQ(GetPieceDecoded(u"a$23#b$41#c", 2, 2), u"bA#c");
  // Asking for a piece past the last one gives an empty string.
  EXPECT_EQ(GetPieceDecoded(u"a#b", 3), u"");
  // Trimming happens after decoding, so escaped $20 spaces are trimmed too.
  EXPECT_EQ(GetPieceDecodedTrim(u"x# $20b$20 #", 2), u"b");
  EXPECT_EQ(DecodeEscapedPieces(u"\\x41;#66", 3, false, u";"), u"AB");
  EXPECT_EQ(DecodeEscapedPieces(u"\\x41;#66", 2, false, u";"), u"B");
  // With the flag true only dollar escapes are decoded: $3B becomes ; and the backslash text
  // stays.
  EXPECT_EQ(DecodeEscapedPieces(u"\\x41$3B#66", 3, true, u";"), u"\\x41#66");
}

// ---- URL forms and byte stuffing ----

TEST(UrlForms, ExtendedEncoding) {
  // Spaces become +, quotes and reserved characters are percent-escaped, and č is written as its
  // UTF-8 bytes.
  EXPECT_EQ(UrlEncodeExtended(u"a b\"#'<>%č"), u"a+b%22%23%27%3C%3E%25%C4%8D");
  // Decoding accepts both + and %20 as a space.
  EXPECT_EQ(UrlDecodeText(u"a+b%20%C4%8D"), u"a b č");
}

TEST(ByteStuffing, BothWays) {
  TBytes b = test::Bytes({0x00, 0x01, 0x05});
  // Bytes 1, 2 and 3 become 0x01 followed by the ASCII digit of their value; 0 and bytes from 4 up
  // are left alone.
  StuffLowBytes(b);
  EXPECT_EQ(b, test::Bytes({0x00, 0x01, 0x31, 0x05}));
  b = test::Bytes({1, 2, 3, 4});
  StuffLowBytes(b);
  EXPECT_EQ(b, test::Bytes({1, '1', 1, '2', 1, '3', 4}));
  EXPECT_TRUE(UnstuffLowBytes(b));
  EXPECT_EQ(b, test::Bytes({1, 2, 3, 4}));
  b = test::Bytes({0x05, 0x01});
  // The 0x01 at the end has no digit after it, so unstuffing fails and empties the buffer.
  EXPECT_FALSE(UnstuffLowBytes(b));
  EXPECT_TRUE(b.empty());
  b.clear();
  // An empty buffer also fails.
  EXPECT_FALSE(UnstuffLowBytes(b));
}
