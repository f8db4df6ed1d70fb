/*
 * Tests TEncoding objects, got by name, by number or from the fixed accessors, for byte round
 * trips, replacement of unmappable characters with '?', and both UTF-16 byte orders. It also
 * checks byte order mark detection and the ANSI helper functions. Separate tests cover URLEncode
 * and URLDecode, whose bytes are UTF-8 with upper-case hex, and check that Random stays below its
 * bound.
 */
#include <gtest/gtest.h>

#include "ZTRandom.h"
#include "ZTTextEncoding.h"
#include "ZTTestSupport.h"

using namespace zt;

namespace {
}  // namespace

TEST(TextEncoding, AnsiRoundTripsEveryByte) {
  TBytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  // The three ways to get the ANSI encoding must each decode every byte to one character and
  // encode it back unchanged.
  for (const TEncodingPtr& e : {TEncoding::ANSI(), TEncoding::GetEncoding(CP_ANSI), TEncoding::GetEncoding(u"windows-1250")}) {
    ASSERT_TRUE(e);
    String s = e->GetString(all);
    ASSERT_EQ(s.size(), 256u);
    EXPECT_EQ(e->GetBytes(s), all);
  }
}

TEST(TextEncoding, AnsiUnassignedBytesKeepTheirValue) {
  // These byte values are expected to decode to the character with the same number.
  for (int b : {0x81, 0x83, 0x88, 0x90, 0x98}) {
    String s = TEncoding::ANSI()->GetString(test::Bytes({b}));
    EXPECT_EQ(s, String(1, static_cast<Char>(b)));
  }
}

TEST(TextEncoding, OemRoundTripsEveryByte) {
  TEncodingPtr oem = TEncoding::GetEncoding(CP_OEM);
  ASSERT_TRUE(oem);
  TBytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(oem->GetBytes(oem->GetString(all)), all);
  // Besides the round trip, a fixed text must encode to this exact byte sequence, one byte per
  // character.
  EXPECT_EQ(oem->GetBytes(u"Příliš žluťoučký"), test::Bytes({0x50, 0xFD, 0xA1, 0x6C, 0x69, 0xE7, 0x20, 0xA7, 0x6C, 0x75, 0x9C,
                                                  0x6F, 0x75, 0x9F, 0x6B, 0xEC}));
}

TEST(TextEncoding, CzechLettersInAnsi) {
  EXPECT_EQ(TEncoding::ANSI()->GetBytes(u"čŠ€"), test::Bytes({0xE8, 0x8A, 0x80}));
  EXPECT_EQ(TEncoding::ANSI()->GetString(test::Bytes({0xE8, 0x8A, 0x80})), u"čŠ€");
}

TEST(TextEncoding, UnmappableBecomesQuestionMark) {
  // A character outside the code page becomes one '?', and so does a character stored as a
  // surrogate pair, not one per code unit.
  EXPECT_EQ(TEncoding::ANSI()->GetBytes(u"a\u4E2Db\U0001F354"), test::Bytes({'a', '?', 'b', '?'}));
  EXPECT_EQ(TEncoding::ASCII()->GetBytes(u"aé"), test::Bytes({'a', '?'}));
  TEncodingPtr latin1 = TEncoding::GetEncoding(28591);
  ASSERT_TRUE(latin1);
  EXPECT_EQ(latin1->GetBytes(u"aéč\U0001F354z"), test::Bytes({'a', 0xE9, '?', '?', 'z'}));
}

TEST(TextEncoding, IconvEncodingsBothWays) {
  TEncodingPtr l2 = TEncoding::GetEncoding(u"ISO-8859-2");
  ASSERT_TRUE(l2);
  EXPECT_EQ(l2->GetBytes(u"č"), test::Bytes({0xE8}));
  EXPECT_EQ(l2->GetString(test::Bytes({0xE8, 0xB9})), u"čš");
  TEncodingPtr u7 = TEncoding::UTF7();
  String s = u"Žluť 1+1";
  EXPECT_EQ(u7->GetString(u7->GetBytes(s)), s);
  TEncodingPtr u32 = TEncoding::GetEncoding(12000);
  ASSERT_TRUE(u32);
  EXPECT_EQ(u32->GetBytes(u"A"), test::Bytes({'A', 0, 0, 0}));
  // A trailing group too short for a whole character decodes to U+FFFD rather than being dropped.
  EXPECT_EQ(u32->GetString(test::Bytes({'A', 0, 0, 0, 'B'})), u"A\uFFFD");
}

TEST(TextEncoding, UnknownNamesGiveNothing) {
  EXPECT_FALSE(TEncoding::GetEncoding(u"no-such-encoding"));
  // A name with an iconv option suffix, an empty name and an unknown number all give an empty
  // pointer rather than raising.
  EXPECT_FALSE(TEncoding::GetEncoding(u"UTF-8//TRANSLIT"));
  EXPECT_FALSE(TEncoding::GetEncoding(u""));
  EXPECT_FALSE(TEncoding::GetEncoding(99999));
}

TEST(TextEncoding, Utf16BothOrders) {
  EXPECT_EQ(TEncoding::Unicode()->GetBytes(u"Ač"), test::Bytes({0x41, 0, 0x0D, 0x01}));
  EXPECT_EQ(TEncoding::BigEndianUnicode()->GetBytes(u"Ač"), test::Bytes({0, 0x41, 0x01, 0x0D}));
  // An odd trailing byte is dropped from the UTF-16 text.
  EXPECT_EQ(TEncoding::BigEndianUnicode()->GetString(test::Bytes({0, 0x41, 0x01})), u"A");
}

TEST(TextEncoding, ByteOrderMarkDetection) {
  struct Case {
    TBytes bytes;
    TEncodingPtr expect;
    size_t len;
  } cases[] = {
      {test::Bytes({0xEF, 0xBB, 0xBF, 'A'}), TEncoding::UTF8(), 3},
      {test::Bytes({0xFF, 0xFE, 'A', 0}), TEncoding::Unicode(), 2},
      {test::Bytes({0xFE, 0xFF, 0, 'A'}), TEncoding::BigEndianUnicode(), 2},
      {test::Bytes({'A', 'B'}), TEncoding::ANSI(), 0},
      {test::Bytes({0xEF, 0xBB}), TEncoding::ANSI(), 0},
      {TBytes(), TEncoding::ANSI(), 0},
  };
  for (auto& c : cases) {
    TEncodingPtr e;
    // The return value is the length of the byte order mark found. With none, or only part of one,
    // it is 0 and the encoding falls back to ANSI.
    EXPECT_EQ(TEncoding::GetBufferEncoding(c.bytes, e), c.len);
    EXPECT_EQ(e, c.expect);
  }
  TEncodingPtr given = TEncoding::UTF8();
  // An encoding passed in already set is kept, and 0 is returned, even though the bytes begin with
  // a UTF-16 mark.
  EXPECT_EQ(TEncoding::GetBufferEncoding(test::Bytes({0xFF, 0xFE}), given), 0u);
  EXPECT_EQ(given, TEncoding::UTF8());
}

TEST(TextEncoding, AnsiTextHelpers) {
  EXPECT_EQ(StringToAnsi(u"Žár"), std::string("\x8E\xE1r"));
  EXPECT_EQ(AnsiToString("\x8E\xE1r"), u"Žár");
  EXPECT_EQ(CharToAnsiByte(u'\u4E2D'), '?');
  EXPECT_EQ(AnsiByteToChar(0x9A), u'š');
}

TEST(UrlCoding, EncodeTable) {
  struct Case {
    String in, out;
  } cases[] = {
      {u"aZ09-._~", u"aZ09-._~"},
      {u"a b", u"a+b"},
      {u"\"#'<>%", u"%22%23%27%3C%3E%25"},
      {u"č/?&=", u"%C4%8D%2F%3F%26%3D"},
      {u"\U0001F354", u"%F0%9F%8D%94"},
  };
  for (auto& c : cases) {
    // Every row must also decode back to its input, so the two functions are exact inverses on
    // these texts.
    EXPECT_EQ(URLEncode(c.in), c.out);
    EXPECT_EQ(URLDecode(c.out), c.in);
  }
}

TEST(UrlCoding, DecodeAcceptsBlankFormsAndKeepsBadPercent) {
  // Decoding takes both '+' and %20 as a space, keeps a '%' without two hex digits as it stands,
  // accepts lower-case hex and passes non-ASCII text through.
  EXPECT_EQ(URLDecode(u"a+b%20c"), u"a b c");
  EXPECT_EQ(URLDecode(u"100%"), u"100%");
  EXPECT_EQ(URLDecode(u"%zz%4"), u"%zz%4");
  EXPECT_EQ(URLDecode(u"%c4%8d"), u"č");
  EXPECT_EQ(URLDecode(u"ž"), u"ž");
}

TEST(RandomNumbers, StayInRange) {
  // Random(n) returns values below n, so bounds 0 and 1 can only give 0.
  EXPECT_EQ(Random(0), 0u);
  EXPECT_EQ(Random(1), 0u);
  bool seenTop = false;
  // 5000 draws are expected to reach 254 at least once, showing the top of the range is reachable.
  for (int i = 0; i < 5000; ++i) {
    uint32_t v = Random(255);
    ASSERT_LT(v, 255u);
    seenTop = seenTop || v == 254;
  }
  EXPECT_TRUE(seenTop);
}
