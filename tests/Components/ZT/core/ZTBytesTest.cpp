/*
 * Tests the byte-buffer helpers: little-endian number appends, slicing, bounds-checked get and
 * put, insert and delete, end trimming, random byte generation and two text tokenizers. The append
 * cases start from a one-byte buffer and check the result as a suffix, which proves the helpers
 * append rather than overwrite. Out-of-range arguments are expected to return false or add
 * nothing, and to leave the buffer as it was.
 */
#include <gtest/gtest.h>

#include "ZTBytes.h"
#include "ZTTestSupport.h"

using namespace zt;

namespace {
}  // namespace

TEST(BytesAppend, NumbersLittleEndian) {
  // Each case pairs an appending lambda with the bytes it must add. The lambdas capture nothing,
  // so they convert to the plain function pointer field.
  struct Case {
    void (*add)(TBytes&);
    TBytes out;
  } cases[] = {
      {[](TBytes& a) { BytesAddUInt32LE(a, 1); }, test::Bytes({1, 0, 0, 0})},
      {[](TBytes& a) { BytesAddInt32LE(a, -1); }, test::Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {[](TBytes& a) { BytesAddUInt32LE(a, 0x04030201); }, test::Bytes({1, 2, 3, 4})},
      {[](TBytes& a) { BytesAddCardinalLE(a, 0x04030201); }, test::Bytes({1, 2, 3, 4})},
      {[](TBytes& a) { BytesAddUInt16LE(a, 0x0201); }, test::Bytes({1, 2})},
      {[](TBytes& a) { BytesAddInt16LE(a, -2); }, test::Bytes({0xFE, 0xFF})},
      {[](TBytes& a) { BytesAddTwo(a, 7, 9); }, test::Bytes({7, 9})},
      {[](TBytes& a) { BytesAddRepeated(a, 5, 3); }, test::Bytes({5, 5, 5})},
      {[](TBytes& a) { BytesAddRepeated(a, 5, 0); }, test::Bytes({})},
      {[](TBytes& a) { BytesAddRepeated(a, 5, -4); }, test::Bytes({})},
      {[](TBytes& a) { BytesAddUtf8WithLen(a, u"č"); }, test::Bytes({2, 0, 0, 0, 0xC4, 0x8D})},
      {[](TBytes& a) { BytesAddUtf8WithLen(a, u""); }, test::Bytes({0, 0, 0, 0})},
      {[](TBytes& a) { BytesAddBytesOf(a, u"Ač"); }, test::Bytes({0x41, 0xE8})},
  };
  // The 0xAA seed must survive in front of the new bytes, so BytesAddUInt16LE with 0x0201 must
  // give AA 01 02. A zero or negative repeat count adds nothing. BytesAddUtf8WithLen writes a
  // four-byte little-endian byte count before the UTF-8 bytes, so one two-byte character gives 02
  // 00 00 00 and then its two bytes. BytesAddBytesOf writes one byte per character with no length.
  for (size_t i = 0; i < std::size(cases); ++i) {
    TBytes a = test::Bytes({0xAA});
    cases[i].add(a);
    TBytes expect = test::Bytes({0xAA});
    expect.insert(expect.end(), cases[i].out.begin(), cases[i].out.end());
    // Streaming the index names the failing case in the message.
    EXPECT_EQ(a, expect) << i;
  }
}

TEST(BytesAppend, Slices) {
  const TBytes src = test::Bytes({1, 2, 3});
  struct Case {
    int from, count;
    TBytes out;
  } cases[] = {
      {1, -1, test::Bytes({2, 3})}, {5, -1, test::Bytes({})}, {-3, 2, test::Bytes({1, 2})}, {0, 10, test::Bytes({1, 2, 3})}, {2, 1, test::Bytes({3})}, {3, 1, test::Bytes({})},
      {0, 0, test::Bytes({})},
  };
  // BytesAddSlice clamps its range. A count of -1 means through the end, and a count past the end
  // stops at the last byte. A start at or past the size adds nothing. A negative start is treated
  // as 0, so (-3, 2) copies the first two bytes.
  for (auto& c : cases) {
    TBytes a;
    BytesAddSlice(a, src, c.from, c.count);
    EXPECT_EQ(a, c.out) << c.from << "," << c.count;
  }
  TBytes a = test::Bytes({9});
  // Slicing an empty source appends nothing and keeps the byte already there.
  BytesAddSlice(a, TBytes(), 0, -1);
  EXPECT_EQ(a, test::Bytes({9}));

  // BytesSlice returns a new buffer instead of appending. Unlike BytesAddSlice, it yields nothing
  // for a negative start, so (-1, 2) is empty.
  EXPECT_EQ(BytesSlice(src, 1, -1), test::Bytes({2, 3}));
  EXPECT_EQ(BytesSlice(src, 1, 99), test::Bytes({2, 3}));
  EXPECT_EQ(BytesSlice(src, -1, 2), test::Bytes({}));
  EXPECT_EQ(BytesSlice(src, 3, 2), test::Bytes({}));
}

TEST(BytesEdit, GetAndPut) {
  TBytes a = test::Bytes({1, 2, 3, 4});
  uint32_t v = 0;
  // A read needs four bytes from the offset. Offset 1 on a four-byte buffer leaves only three, so
  // it fails, as do a negative offset and an empty buffer. The value is read low byte first.
  EXPECT_TRUE(BytesGetUInt32LE(a, 0, v));
  EXPECT_EQ(v, 0x04030201u);
  EXPECT_FALSE(BytesGetUInt32LE(a, 1, v));
  EXPECT_FALSE(BytesGetUInt32LE(a, -1, v));
  EXPECT_FALSE(BytesGetUInt32LE(TBytes(), 0, v));
  EXPECT_TRUE(BytesPutUInt32LE(a, 0, 0xDDCCBBAA));
  EXPECT_EQ(a, test::Bytes({0xAA, 0xBB, 0xCC, 0xDD}));
  EXPECT_FALSE(BytesPutUInt32LE(a, 1, 0));
  EXPECT_FALSE(BytesPutUInt32LE(a, -1, 0));
  // A huge offset is rejected as well, and the next check shows that no failed put changed a byte.
  EXPECT_FALSE(BytesPutUInt32LE(a, 0x7FFFFFFF, 0));
  EXPECT_EQ(a, test::Bytes({0xAA, 0xBB, 0xCC, 0xDD}));
}

TEST(BytesEdit, InsertAndDelete) {
  TBytes a = test::Bytes({1, 2});
  // The insert position must be inside the buffer. Position 2 on a two-byte buffer, which would
  // append, is refused, as is -1, and the buffer stays unchanged.
  EXPECT_FALSE(BytesInsert(a, test::Bytes({9}), 2));
  EXPECT_FALSE(BytesInsert(a, test::Bytes({9}), -1));
  EXPECT_EQ(a, test::Bytes({1, 2}));
  EXPECT_TRUE(BytesInsert(a, test::Bytes({9}), 0));
  EXPECT_EQ(a, test::Bytes({9, 1, 2}));
  // Inserting at index 2 puts the new bytes before the byte that was at index 2.
  EXPECT_TRUE(BytesInsert(a, test::Bytes({7, 8}), 2));
  EXPECT_EQ(a, test::Bytes({9, 1, 7, 8, 2}));

  struct Case {
    int from, count;
    TBytes out;
  } cases[] = {
      {0, 2, test::Bytes({3, 4, 5})}, {3, 10, test::Bytes({1, 2, 3})}, {1, 1, test::Bytes({1, 3, 4, 5})}, {-1, 2, test::Bytes({1, 2, 3, 4, 5})},
      {1, 0, test::Bytes({1, 2, 3, 4, 5})}, {5, 1, test::Bytes({1, 2, 3, 4, 5})}, {0, 0x7FFFFFFF, test::Bytes({})},
  };
  // BytesDelete clamps the count to the bytes left, so from 3 with count 10 keeps three bytes. A
  // negative start, a zero count or a start at the size changes nothing. A count of INT32_MAX from
  // 0 empties the buffer.
  for (auto& c : cases) {
    TBytes d = test::Bytes({1, 2, 3, 4, 5});
    BytesDelete(d, c.from, c.count);
    EXPECT_EQ(d, c.out) << c.from << "," << c.count;
  }
}

// Space, line feed and zero bytes are removed from both ends only. Inner spaces and the printable
// 0x21 at the end stay, and an all-space buffer becomes empty.
TEST(BytesEdit, TrimCtl) {
  TBytes a = test::Bytes({0x20, 0x0A, 0x41, 0x00});
  BytesTrimCtl(a);
  EXPECT_EQ(a, test::Bytes({0x41}));
  a = test::Bytes({0x20, 0x20});
  BytesTrimCtl(a);
  EXPECT_TRUE(a.empty());
  a = test::Bytes({0x41, 0x20, 0x42, 0x21});
  BytesTrimCtl(a);
  EXPECT_EQ(a, test::Bytes({0x41, 0x20, 0x42, 0x21}));
}

TEST(BytesEdit, RandomBytesNever255) {
  EXPECT_TRUE(RandomBytes(0).empty());
  EXPECT_TRUE(RandomBytes(-5).empty());
  // Twenty thousand draws make it very likely that a 255 would show up if the generator could
  // produce one. Two separate 16-byte draws are expected to differ.
  TBytes r = RandomBytes(20000);
  ASSERT_EQ(r.size(), 20000u);
  for (uint8_t b : r) ASSERT_NE(b, 255);
  EXPECT_NE(RandomBytes(16), RandomBytes(16));
  // HiWord returns the upper 16 bits.
  EXPECT_EQ(HiWord(0x12345678), 0x1234);
}

// With false, the token is the leading run of characters from the set. With true, the set lists
// stop characters: the token runs up to the first one, and that stop character stays at the front
// of the text.
TEST(TextTokens, CutByCharSet) {
  String text = u"123abc", token;
  EXPECT_TRUE(CutTokenByCharSet(text, token, u"0123456789", false));
  EXPECT_EQ(token, u"123");
  EXPECT_EQ(text, u"abc");
  text = u"key=value";
  EXPECT_TRUE(CutTokenByCharSet(text, token, u"=", true));
  EXPECT_EQ(token, u"key");
  EXPECT_EQ(text, u"=value");
  text = u"nostop";
  // With no stop character, the whole text becomes the token and the text is left empty. Cutting
  // from empty text then returns false.
  EXPECT_TRUE(CutTokenByCharSet(text, token, u"=", true));
  EXPECT_EQ(token, u"nostop");
  EXPECT_EQ(text, u"");
  EXPECT_FALSE(CutTokenByCharSet(text, token, u"=", true));
}

TEST(TextTokens, CutByMarkers) {
  String text = u"head:ab;tail", token;
  // With two markers, the text before the first marker is dropped. The token runs from after that
  // marker through the second one, and the text keeps what follows.
  EXPECT_TRUE(CutTokenByMarkers({u":", u";"}, text, 0, 0, token));
  EXPECT_EQ(token, u"ab;");
  EXPECT_EQ(text, u"tail");

  text = u"head:ab;tail";
  // With one marker and the arguments 2 and 1, the token is the text before the marker. The text
  // keeps only what comes after the marker and the next two characters.
  EXPECT_TRUE(CutTokenByMarkers({u":"}, text, 2, 1, token));
  EXPECT_EQ(token, u"head");
  EXPECT_EQ(text, u";tail");

  text = u"head:ab";
  EXPECT_FALSE(CutTokenByMarkers({u":"}, text, 5, 0, token));  // too short for the rest
  EXPECT_EQ(text, u"head:ab");

  text = u"a:b";
  // A marker that does not occur, or an empty text, makes the cut fail.
  EXPECT_FALSE(CutTokenByMarkers({u"#"}, text, 0, 0, token));
  String empty;
  EXPECT_FALSE(CutTokenByMarkers({u":"}, empty, 0, 0, token));
  text = u"a:b";
  // A negative first number is accepted. The token runs through the single marker, giving "a:",
  // and the text keeps what follows it.
  EXPECT_TRUE(CutTokenByMarkers({u":"}, text, -5, 0, token));
  EXPECT_EQ(token, u"a:");
  EXPECT_EQ(text, u"b");
}
