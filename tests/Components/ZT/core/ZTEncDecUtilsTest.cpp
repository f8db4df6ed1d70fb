/*
 * Checks the hash, Base64 and short-code helpers against known values. The hash helpers take a
 * type code and return uppercase or lowercase hex. htNone gives an empty string and unknown codes
 * throw Exception. Text is hashed through a chosen encoding. The Base64 cases cover padding,
 * 76-character lines joined by CRLF, and a decoder that skips characters it does not expect.
 */
#include <gtest/gtest.h>

#include "ZTEncDecUtils.h"
#include "ZTException.h"
#include "ZTTestSupport.h"

using namespace zt;

namespace {
}  // namespace

// Known digests of the empty input and of abc under SHA-256, SHA-1 and MD5, plus htNone giving
// nothing.
TEST(Hashes, KnownDigests) {
  struct Case {
    std::string in;
    int type;
    String lower;
  } cases[] = {
      {"", htSHA256, u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", htSHA256, u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abc", htSHA1, u"a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abc", htMD5, u"900150983cd24fb0d6963f7d28e17f72"},
      {"abc", htNone, u""},
      {"", htNone, u""},
  };
  for (auto& c : cases) {
    EXPECT_EQ(HashBytesToHexLower(test::Bytes(c.in), c.type), c.lower);
    // The uppercase form must equal the lowercase form passed through UpCaseAscii.
    EXPECT_EQ(HashBytesToHex(test::Bytes(c.in), c.type), UpCaseAscii(c.lower));
  }
}

TEST(Hashes, UnsupportedTypeRaises) {
  try {
    // Type code 4 is not supported, and the message must be exactly Hash not supported.
    HashBytesToHex(test::Bytes("abc"), 4);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Hash not supported");
  }
  // Negative codes throw too, even for empty input.
  EXPECT_THROW(HashBytesToHexLower(TBytes(), -1), Exception);
}

TEST(Hashes, TextsAndSha1Helper) {
  EXPECT_EQ(HashStringToHex(u"abc", htSHA1, TEncoding::UTF8()), u"A9993E364706816ABA3E25717850C26C9CD0D89D");
  // The encoding decides the bytes: č is C4 8D in UTF-8 and E8 in ANSI.
  EXPECT_EQ(HashStringToHex(u"č", htMD5, TEncoding::UTF8()), HashBytesToHex(TBytes{0xC4, 0x8D}, htMD5));
  EXPECT_EQ(HashStringToHex(u"č", htMD5, TEncoding::ANSI()), HashBytesToHex(TBytes{0xE8}, htMD5));
  // The SHA-1 helper returns an empty string for empty input, not the digest of zero bytes.
  EXPECT_EQ(Sha1HexOfBytes(TBytes()), u"");
  EXPECT_EQ(Sha1HexOfBytes(test::Bytes("abc")), u"a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Inputs of length 0..6 cover the two- and one-= padding of 1- and 2-byte tails. A binary case
// checks the / character and a zero byte.
TEST(Base64, KnownForms) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\x00", 3), "//4A"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Base64EncodeBytes(test::Bytes(c.in), false), test::Bytes(c.out));
    EXPECT_EQ(Base64DecodeBytes(test::Bytes(c.out)), test::Bytes(c.in));
  }
}

TEST(Base64, LineBreaksEvery76Characters) {
  // 171 bytes of A make exactly three full lines.
  TBytes data(57 * 3, 0x41);  // 57 bytes make exactly one 76-character line
  TBytes encoded = Base64EncodeBytes(data, true);
  std::string withBreaks(encoded.begin(), encoded.end());
  std::string line(76, 'Q');
  // Three A bytes encode as QUFB, so one line is 19 copies of it.
  for (size_t i = 0; i < line.size(); i += 4) line.replace(i, 4, "QUFB");
  EXPECT_EQ(withBreaks, line + "\r\n" + line + "\r\n" + line);  // none after the last line
  // 228 = 3 × 76 when there are no breaks.
  EXPECT_EQ(Base64EncodeBytes(data, false).size(), 228u);
  EXPECT_EQ(Base64DecodeBytes(Base64EncodeBytes(data, true)), data);
  // 58 bytes put one byte on a second line, so the first CRLF comes right after character 76.
  TBytes longer(58, 0x41);
  TBytes encodedLonger = Base64EncodeBytes(longer, true);
  std::string two(encodedLonger.begin(), encodedLonger.end());
  EXPECT_EQ(two.find("\r\n"), 76u);
}

TEST(Base64, DecoderSkipsWhitespaceAndJunk) {
  // The decoder skips spaces, CR, LF, tabs and characters outside the alphabet, and stops at
  // padding. It drops a lone final character that cannot make a byte, and the text version also
  // skips characters above 255.
  EXPECT_EQ(Base64DecodeBytes(test::Bytes(" Zm9v\r\nYmFy\t")), test::Bytes("foobar"));
  EXPECT_EQ(Base64DecodeBytes(test::Bytes("Zm9v*YmFy")), test::Bytes("foobar"));
  EXPECT_EQ(Base64DecodeBytes(test::Bytes("Zm8=ignored")), test::Bytes("fo"));
  EXPECT_EQ(Base64DecodeBytes(test::Bytes("Z")), TBytes());
  EXPECT_EQ(Base64DecodeTextToBytes(u"Zm9v\u010DYmFy"), test::Bytes("foobar"));
}

TEST(Base64, Texts) {
  // Text goes through ANSI, where č is the single byte E8, which encodes as 6A==.
  EXPECT_EQ(Base64EncodeText(u"č"), u"6A==");
  EXPECT_EQ(Base64DecodeText(u"6A=="), u"č");
  EXPECT_EQ(Base64EncodeBytesToText(test::Bytes("foo"), false), u"Zm9v");
  // 100 bytes take more than one 76-character line, so the output has breaks, and decoding must
  // skip them.
  String longText(100, u'ž');
  String enc = Base64EncodeText(longText);
  EXPECT_NE(enc.find(u"\r\n"), String::npos);
  EXPECT_EQ(Base64DecodeText(enc), longText);
}

// A valid code is three digits, a dash and three digits, and neither group may start with 0.
TEST(ShortCode, FormatCheck) {
  struct Case {
    const char16_t* code;
    bool ok;
  } cases[] = {
      {u"123-456", true}, {u"907-100", true}, {u"999-999", true}, {u"100-100", true},
      {u"023-456", false}, {u"123-056", false}, {u"1234567", false}, {u"123-4567", false},
      {u"12-3456", false}, {u"", false}, {u"123 456", false}, {u"1a3-456", false}, {u"123-45", false},
  };
  for (auto& c : cases) EXPECT_EQ(IsValidShortCode(c.code), c.ok) << StringToUTF8(c.code);
}
