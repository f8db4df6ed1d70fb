/*
 * Tests the byte encoder and the string scrambling helpers built on it. A TEncoder holds a 32-bit
 * XorCard key, an EncodeMode that picks an optional frame (salted or copy-to-minimum-length) and
 * an EncDecTxtFmt that picks the text form of the result. EncodeBytes and DecodeBytes work on the
 * buffer in place and return false on failure. Free functions wrap the encoder for strings, string
 * lists, numbered profiles and a process-wide scrambler key, and most tests check that decoding
 * with the same settings gives back the input. ScramblerKeyGuard restores that shared key, so any
 * test that changes it must hold a guard for its whole body.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "ZTEncDec.h"
#include "ZTEncDecUtils.h"
#include "ZTTestSupport.h"

using namespace zt;

namespace {

// Restores the process-wide key after a test changes it.
class ScramblerKeyGuard {
 public:
  // Takes a copy of the key when constructed. The destructor writes it back even when an ASSERT
  // ends the test early, so later tests start with the same key.
  ScramblerKeyGuard() : fKey(GetScramblerKey()) {}
  ~ScramblerKeyGuard() { SetScramblerKey(fKey); }

 private:
  uint32_t fKey;
};
}  // namespace

// By default there is no frame, no text form and key zero, strings are encoded as Unicode bytes,
// and salted frames have a minimum size of 64.
TEST(Encoder, Defaults) {
  TEncoder e;
  EXPECT_EQ(e.EncodeMode, emNone);
  EXPECT_EQ(e.EncDecTxtFmt, edtfNone);
  EXPECT_EQ(e.XorCard, 0u);
  EXPECT_EQ(e.SaltedMinSize, 64);
  EXPECT_EQ(e.StringEncoding, stbeUnicode);
  e.XorCard = 5;
  e.SaltedMinSize = 1;
  // Clear must set the changed fields back to the defaults that a new object has.
  e.Clear();
  EXPECT_EQ(e.XorCard, 0u);
  EXPECT_EQ(e.SaltedMinSize, 64);
}

// With a nonzero key and the letter-hex form, the 6 input bytes become 12 letters, two per byte,
// and the key moves forward once per byte.
TEST(Encoder, XorStepKnownBytesAndKeyAdvance) {
  TEncoder e;
  e.XorCard = 0x5A17C09B;
  e.EncDecTxtFmt = edtfEnDeTxt;
  TBytes b = test::Bytes("Heslo1");
  ASSERT_TRUE(e.EncodeBytes(b));
  EXPECT_EQ(b, test::Bytes("FNPALHADIECA"));
  EXPECT_EQ(e.XorCard, 0x8DA37963u);  // K * 3^6
  TEncoder d;
  d.XorCard = 0x5A17C09B;
  d.EncDecTxtFmt = edtfEnDeTxt;
  ASSERT_TRUE(d.DecodeBytes(b));
  EXPECT_EQ(b, test::Bytes("Heslo1"));
  // The decoder ends on a different card: its start key with the two 16-bit halves swapped, times
  // 729 (3^6). Encoder and decoder therefore finish with different key values.
  EXPECT_EQ(d.XorCard, 0xC09B5A17u * 729u);

  // No text form is set here, so the XORed byte stays binary: 0x41 becomes 13.
  TEncoder one;
  one.XorCard = 0x12345678;
  TBytes single{0x41};
  ASSERT_TRUE(one.EncodeBytes(single));
  EXPECT_EQ(single, TBytes{13});
}

// With any nonzero key, every mode refuses empty input, and an empty password encodes to an empty
// string.
TEST(Encoder, EmptyDataWithKeyFails) {
  for (auto mode : {emNone, emSaltedRandom, emCopyMinLen}) {
    TEncoder e;
    e.XorCard = 1;
    e.EncodeMode = mode;
    TBytes b;
    EXPECT_FALSE(e.EncodeBytes(b));
    EXPECT_EQ(e.GetEncodedPassword(u""), u"");
  }
  TEncoder plain;
  TBytes b;
  // With no key and no frame, an empty buffer passes through and the call succeeds.
  EXPECT_TRUE(plain.EncodeBytes(b));
  EXPECT_TRUE(b.empty());
}

// Without a key only the text form applies. Each byte becomes two letters, 0x00 gives AA and 0xFF
// gives PP, so A..P stand for the nibble values 0..15.
TEST(Encoder, LetterHexForm) {
  TEncoder e;
  e.EncDecTxtFmt = edtfEnDeTxt;
  TBytes b{0x00, 0xFF};
  ASSERT_TRUE(e.EncodeBytes(b));
  EXPECT_EQ(b, test::Bytes("AAPP"));
  ASSERT_TRUE(e.DecodeBytes(b));
  EXPECT_EQ(b, (TBytes{0x00, 0xFF}));
  // Q is outside A..P, so the decode fails.
  b = test::Bytes("AAPQ");
  EXPECT_FALSE(e.DecodeBytes(b));
  // Empty letter-hex input fails, unlike the empty plain buffer in the test above.
  b.clear();
  EXPECT_FALSE(e.DecodeBytes(b));
}

// The stuffed form writes byte 0x02 as the pair 0x01 0x32 and leaves 0x00 and 0x05 alone. Decoding
// reverses this.
TEST(Encoder, StuffedForm) {
  TEncoder e;
  e.EncDecTxtFmt = edtfSTXETXAvoid;
  TBytes b{0x00, 0x02, 0x05};
  ASSERT_TRUE(e.EncodeBytes(b));
  EXPECT_EQ(b, (TBytes{0x00, 0x01, 0x32, 0x05}));
  ASSERT_TRUE(e.DecodeBytes(b));
  EXPECT_EQ(b, (TBytes{0x00, 0x02, 0x05}));
  // The final 0x01 has no byte after it to unstuff, so the decode fails.
  b = TBytes{0x05, 0x01};
  EXPECT_FALSE(e.DecodeBytes(b));
}

// Salted framing pads small input up to 64 bytes. The header is two bytes of 2, then a
// little-endian data length at offset 4 and the data offset at offset 8. Salt comes next, then the
// data, and no byte of the frame is 255.
TEST(Encoder, SaltedLayout) {
  TEncoder e;
  e.EncodeMode = emSaltedRandom;
  TBytes data(20, 0x7A);
  TBytes b = data;
  ASSERT_TRUE(e.EncodeBytes(b));
  ASSERT_EQ(b.size(), 64u);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[1], 2);
  EXPECT_EQ((TBytes{b[4], b[5], b[6], b[7]}), (TBytes{20, 0, 0, 0}));
  EXPECT_EQ((TBytes{b[8], b[9], b[10], b[11]}), (TBytes{42, 0, 0, 0}));  // 30 salt bytes + 12
  // The data starts at 42 and ends at 62, with two bytes after it: 12 header + 30 salt + 20 data +
  // 2 = 64.
  EXPECT_EQ(TBytes(b.begin() + 42, b.begin() + 62), data);
  for (uint8_t x : b) EXPECT_NE(x, 255);
  ASSERT_TRUE(e.DecodeBytes(b));
  EXPECT_EQ(b, data);

  // Longer data keeps the minimum salt of 8 bytes.
  TBytes big(100, 1);
  TEncoder e2;
  e2.EncodeMode = emSaltedRandom;
  ASSERT_TRUE(e2.EncodeBytes(big));
  // 100 + 8 + 12 + 2 = 122 is above 64, so no extra salt is needed.
  EXPECT_EQ(big.size(), 100u + 8 + 12 + 2);
}

// The copy frame has a 12-byte header: a 4-byte marker, the total length 66 and the data length
// 50, all little-endian. The data follows, then 4-byte filler words.
TEST(Encoder, CopyMinLenLayout) {
  TEncoder e;
  e.EncodeMode = emCopyMinLen;
  TBytes data(50, 0x33);
  TBytes b = data;
  ASSERT_TRUE(e.EncodeBytes(b));
  // 12 + 50 = 62 is below 64, so one 4-byte word is added, giving 66.
  ASSERT_EQ(b.size(), 66u);
  EXPECT_EQ(TBytes(b.begin(), b.begin() + 12), (TBytes{0x87, 0x64, 0x45, 0x32, 66, 0, 0, 0, 50, 0, 0, 0}));
  // The first filler word is 0x2DE655B1, stored low byte first. The 1-byte case below starts its
  // filler from the same value, so the start does not depend on the data length.
  EXPECT_EQ(TBytes(b.begin() + 62, b.end()), (TBytes{0xB1, 0x55, 0xE6, 0x2D}));
  ASSERT_TRUE(e.DecodeBytes(b));
  EXPECT_EQ(b, data);

  // One data byte makes a 13-byte frame. It grows a word at a time until it first reaches or
  // passes 64.
  TBytes small(1, 9);
  ASSERT_TRUE(e.EncodeBytes(small));
  ASSERT_EQ(small.size(), 65u);  // 13 bytes and 13 filler words
  // Second filler word: previous * 7 + 5.
  uint32_t second = 0x2DE655B1u * 7 + 5;
  // Words are stored low byte first, and the multiply wraps modulo 2^32.
  EXPECT_EQ(TBytes(small.begin() + 17, small.begin() + 21),
            (TBytes{uint8_t(second), uint8_t(second >> 8), uint8_t(second >> 16), uint8_t(second >> 24)}));

  TBytes exact(52, 1);  // 12 + 52 = 64: no filler
  ASSERT_TRUE(e.EncodeBytes(exact));
  EXPECT_EQ(exact.size(), 64u);
}

// Decoding rejects frames whose header promises more bytes than the buffer holds.
TEST(Encoder, DamagedFramesFail) {
  TEncoder copy;
  copy.EncodeMode = emCopyMinLen;
  // Eleven bytes cannot hold the data-length word at offset 8.
  TBytes b(11, 0);
  b[4] = 11;
  EXPECT_FALSE(copy.DecodeBytes(b));  // too short for the length word
  // The total length 16 matches the buffer, but a data length of 0xFFFFFFFF runs past its end.
  TBytes c = {0, 0, 0, 0, 16, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
  EXPECT_FALSE(copy.DecodeBytes(c));  // data length beyond the end

  TEncoder salted;
  salted.EncodeMode = emSaltedRandom;
  // A first byte of 250 where a valid frame has 2 is rejected.
  TBytes s = {250, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(salted.DecodeBytes(s));
  TBytes t = {2, 2, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(salted.DecodeBytes(t));  // h + n + 2 overflows 32 bits
}

// Profiles 0..4 are tried with keys 0, 1, a mixed value and all ones, on ASCII, accented Czech and
// 200 characters. Direction 0 encodes and 1 decodes.
TEST(Scrambler, EveryProfileRoundTrips) {
  const String texts[] = {u"a", u"Heslo 123", u"Příliš žluťoučký kůň", String(200, u'x')};
  for (int profile = 0; profile <= 4; ++profile) {
    for (uint32_t key : {0u, 1u, 0x5A17C09Bu, 0xFFFFFFFFu}) {
      for (const String& t : texts) {
        String s = t;
        ASSERT_TRUE(EncodeDecodeByProfile(profile, 0, key, s)) << profile;
        String d = s;
        ASSERT_TRUE(EncodeDecodeByProfile(profile, 1, key, d)) << profile;
        EXPECT_EQ(d, t) << "profile " << profile << " key " << key;
      }
    }
  }
  String bad = u"x";
  // Profile 5 is out of range: the call fails and empties the string.
  EXPECT_FALSE(EncodeDecodeByProfile(5, 0, 1, bad));
  EXPECT_EQ(bad, u"");
}

TEST(Scrambler, EveryTextFormAndModeRoundTrips) {
  for (auto fmt : {edtfNone, edtfBase64, edtfBase64NoLineBreak, edtfEnDeTxt, edtfSTXETXAvoid}) {
    for (auto mode : {emNone, emSaltedRandom, emCopyMinLen}) {
      String enc, dec;
      ASSERT_TRUE(EncodePasswordWithKey(u"Tajné heslo\x01\x02\x03", enc, 0xCAFEBABE, fmt, mode));
      ASSERT_FALSE(enc.empty());
      ASSERT_TRUE(DecodePasswordWithKey(enc, dec, 0xCAFEBABE, fmt, mode)) << fmt << "/" << mode;
      EXPECT_EQ(dec, u"Tajné heslo\x01\x02\x03");
    }
  }
}

// Two encodings of the same text differ, yet both are 88 characters long and both decode. The
// output has no CRLF breaks, and text that is not a token, or empty text, decodes to an empty
// string.
TEST(Scrambler, FixedKeyProfileOne) {
  String a = EncodeTextFixedKey(u"0123456789");
  String b = EncodeTextFixedKey(u"0123456789");
  EXPECT_EQ(a.size(), 88u);
  EXPECT_EQ(b.size(), 88u);
  EXPECT_NE(a, b);
  EXPECT_EQ(DecodeTextFixedKey(a), u"0123456789");
  EXPECT_EQ(DecodeTextFixedKey(b), u"0123456789");
  EXPECT_EQ(a.find(u"\r\n"), String::npos);
  EXPECT_EQ(DecodeTextFixedKey(u"not scrambled"), u"");
  EXPECT_EQ(DecodeTextFixedKey(u""), u"");
}

// The fixed-key helpers use the key set by SetScramblerKey. A token made under the default key
// does not decode to its text under another key, and decodes again once the default is back.
TEST(Scrambler, KeyIsAProcessSetting) {
  ScramblerKeyGuard guard;
  EXPECT_EQ(GetScramblerKey(), DefaultScramblerKey);
  String withDefault = EncodeTextFixedKey(u"123-456");
  SetScramblerKey(0x01020304);
  EXPECT_EQ(GetScramblerKey(), 0x01020304u);
  EXPECT_NE(DecodeTextFixedKey(withDefault), u"123-456");
  String withOther = EncodeTextFixedKey(u"123-456");
  EXPECT_EQ(DecodeTextFixedKey(withOther), u"123-456");
  SetScramblerKey(DefaultScramblerKey);
  EXPECT_EQ(DecodeTextFixedKey(withDefault), u"123-456");
  // Profile 1 in the decode direction with the explicit key 0x5A17C09B reads the token made under
  // the default key.
  String manual = withDefault;
  EXPECT_TRUE(EncodeDecodeByProfile(1, 1, 0x5A17C09B, manual));
  EXPECT_EQ(manual, u"123-456");
}

// A stored value that starts with = is plain text. The rest is returned unchanged even when a key
// is set, and any later = is kept.
TEST(Scrambler, PlainPasswordsAfterEquals) {
  TEncoder e;
  e.XorCard = 77;
  String d = u"junk";
  EXPECT_TRUE(e.GetDecodedPassword(u"=heslo", d));
  EXPECT_EQ(d, u"heslo");
  EXPECT_TRUE(e.GetDecodedPassword(u"=", d));
  EXPECT_EQ(d, u"");
  EXPECT_TRUE(DecodePasswordCopyMinLen(1, u"=x=y", d));
  EXPECT_EQ(d, u"x=y");
  // Input without the leading = must be a valid token; garbage fails and clears the output.
  EXPECT_FALSE(DecodePasswordCopyMinLen(1, u"garbage", d));
  EXPECT_EQ(d, u"");
}

TEST(Scrambler, CopyMinLenAndVolumeKey) {
  // Five UTF-16 characters are 10 data bytes. 12 + 10 = 22, and eleven 4-byte words bring it to
  // 66.
  String enc = EncodePasswordCopyMinLen(0x11223344, u"heslo");
  TBytes raw = Base64DecodeTextToBytes(enc);
  EXPECT_EQ(raw.size(), 66u);  // 12 + 10 bytes, filled up past 64 in 4-byte words
  String d;
  EXPECT_TRUE(DecodePasswordCopyMinLen(0x11223344, enc, d));
  EXPECT_EQ(d, u"heslo");
  // A key that is off by one fails instead of returning the wrong text.
  EXPECT_FALSE(DecodePasswordCopyMinLen(0x11223345, enc, d));
  // The machine key must be nonzero, and the volume-key helpers then round-trip on the same
  // machine.
  EXPECT_NE(GetMachineKey(), 0u);
  String v = EncodePasswordVolumeKey(u"stroj");
  EXPECT_TRUE(DecodePasswordVolumeKey(v, d));
  EXPECT_EQ(d, u"stroj");
}

TEST(Scrambler, StringWrappers) {
  String s = u"Žár";
  EXPECT_TRUE(EncodeStringWithKey(s, 99, edtfEnDeTxt));
  EXPECT_EQ(s.size(), 6u);
  EXPECT_TRUE(DecodeStringWithKey(s, 99, edtfEnDeTxt));
  EXPECT_EQ(s, u"Žár");
  EXPECT_EQ(DecodeTextEnDeKey(EncodeTextEnDeKey(u"abc", 5), 5), u"abc");
  EXPECT_EQ(DecodeTextBase64Key(EncodeTextBase64Key(u"abc", 5), 5), u"abc");
  String zz = u"ZZ";  // not letter-hex
  EXPECT_FALSE(DecodeStringWithKey(zz, 5, edtfEnDeTxt));
  // A failed decode empties the string in place.
  EXPECT_EQ(zz, u"");
  String empty;
  // Empty input with a nonzero key fails, as EncodeBytes does above.
  EXPECT_FALSE(EncodeStringWithKey(empty, 5, edtfBase64));
  // Profile 2 in the encode direction gives the plain letter hex of A: 0x41 becomes E, B.
  EXPECT_EQ(EncodeTextByProfile(2, 0, u"A"), u"EB");
}

TEST(Scrambler, StringLists) {
  TStringList list;
  list.Add(u"user=admin");
  list.Add(u"pass=tajné");
  TStringList copy = list;
  // The last argument 0 encodes only the value after =, so the name stays readable.
  ASSERT_TRUE(EncodeStringListWithKey(list, 42, edtfEnDeTxt, 0));
  EXPECT_EQ(list.Names(0), u"user");
  EXPECT_NE(list.ValueFromIndex(0), u"admin");
  ASSERT_TRUE(DecodeStringListWithKey(list, 42, edtfEnDeTxt, 0));
  EXPECT_EQ(list.Text(), copy.Text());
  // With the last argument 1 the name no longer appears in the encoded line.
  ASSERT_TRUE(EncodeStringListWithKey(list, 42, edtfBase64NoLineBreak, 1));
  EXPECT_EQ(list[0].find(u"user"), String::npos);
  ASSERT_TRUE(DecodeStringListWithKey(list, 42, edtfBase64NoLineBreak, 1));
  EXPECT_EQ(list.Text(), copy.Text());
  TStringList broken;
  broken.Add(u"a=AAAA");
  broken.Add(u"b=ZZ");
  broken.Add(u"c=AAAA");
  // Lines are handled in order with no rollback. The bad entry b=ZZ ends the call, so the third
  // line is never reached.
  EXPECT_FALSE(DecodeStringListWithKey(broken, 42, edtfEnDeTxt, 0));
  EXPECT_NE(broken[0], u"a=AAAA");  // earlier lines stay changed
  EXPECT_EQ(broken[2], u"c=AAAA");
}

// Decoding must survive anything an attacker can send: random texts and
// cut-off valid ones of every length, under every profile and form.
TEST(Scrambler, HostileInputNeverBreaksDecoding) {
  // A fixed seed makes the random inputs the same on every run.
  std::mt19937 gen(12345);
  std::uniform_int_distribution<int> byteDist(0, 255), asciiDist(32, 126);
  // Two valid tokens are cut to every length from 0 to 300 and tried next to random bytes,
  // printable ASCII and Base64-alphabet text. The results are ignored: decoding only has to return
  // without crashing or throwing.
  String valid = EncodeTextFixedKey(String(120, u'k'));
  String validCopy = EncodePasswordCopyMinLen(7, String(120, u'k'));
  for (int len = 0; len <= 300; ++len) {
    String randomAnsi, randomAscii, randomB64;
    for (int i = 0; i < len; ++i) {
      // AnsiByteToChar turns each byte 0..255 into a character, so every byte value can appear.
      randomAnsi.push_back(AnsiByteToChar(static_cast<uint8_t>(byteDist(gen))));
      randomAscii.push_back(static_cast<Char>(asciiDist(gen)));
      randomB64.push_back(static_cast<Char>("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[byteDist(gen) % 64]));
    }
    const String inputs[] = {randomAnsi, randomAscii, randomB64, valid.substr(0, len), validCopy.substr(0, len)};
    for (const String& in : inputs) {
      for (int profile = 0; profile <= 4; ++profile) {
        String t = in;
        EncodeDecodeByProfile(profile, 1, DefaultScramblerKey, t);
      }
      for (auto fmt : {edtfNone, edtfBase64, edtfEnDeTxt, edtfSTXETXAvoid}) {
        for (auto mode : {emNone, emSaltedRandom, emCopyMinLen}) {
          String out;
          // Each form and mode is tried with both a nonzero key and key 0.
          DecodePasswordWithKey(in, out, 0x5A17C09B, fmt, mode);
          DecodePasswordWithKey(in, out, 0, fmt, mode);
        }
      }
      DecodeTextFixedKey(in);
    }
  }
  // Truncations of a valid token never decode to the original (dropping
  // only the "=" padding loses nothing).
  size_t unpadded = valid.find_last_not_of(u'=') + 1;
  for (size_t len = 0; len < unpadded; ++len) EXPECT_NE(DecodeTextFixedKey(valid.substr(0, len)), String(120, u'k'));
}
