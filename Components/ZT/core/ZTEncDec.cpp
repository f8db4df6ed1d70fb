/*
 * Implements the scrambler that the header describes. TEncoder turns text into bytes by its string
 * encoding, can pad the bytes (a random salt or a counted copy with filler words), XORs them in
 * two keystream passes around a byte reversal, and then writes them in a text form. Decoding runs
 * the same steps in reverse and returns false when a text form or a padding header does not check
 * out. Each free function builds a one-shot encoder from a key, a text form and a padding mode, or
 * from a row of the profile table. The scrambler key is one process-wide atomic value.
 */
#include "ZTEncDec.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "ZTBytes.h"
#include "ZTCompatibility.h"
#include "ZTEncDecUtils.h"
#include "ZTOSUtils.h"

namespace zt {

namespace {

constexpr uint32_t kMachineKeyFallback = 0x3C7D1E65;
// The first word of every copy-min-len block; the second constant seeds its filler words.
constexpr uint32_t kCopyMinLenMagic = 0x32456487;
constexpr uint32_t kCopyMinLenFiller = 0x2DE655B1;

// Read and written only through GetScramblerKey and SetScramblerKey, so concurrent threads see
// whole values.
std::atomic<uint32_t> gScramblerKey{DefaultScramblerKey};

struct Profile {
  TEncDecTxtFmt txtfmt;
  TEncodeMode mode;
  TStringToBytesEncoding stbe;
};

// The row index is the profile number that EncodeDecodeByProfile takes; row 1 (Base64 on one line,
// random salt, UTF-16 bytes) is the one the fixed-key routines use.
constexpr Profile kProfiles[] = {
    {edtfNone, emNone, stbeUnicode},
    {edtfBase64NoLineBreak, emSaltedRandom, stbeUnicode},
    {edtfEnDeTxt, emNone, stbeAnsi},
    {edtfBase64, emNone, stbeAnsi},
    {edtfBase64, emNone, stbeUnicode},
};

// Example: 0x12345678 becomes 0x56781234.
uint32_t SwapHalves(uint32_t k) { return k << 16 | k >> 16; }

// XORs the keystream of K into the data: for every i the value K * 3^i,
// little-endian, over bytes i to i + 3 (cut at the end). Returns K * 3^n.
uint32_t XorKeystream(TBytes& data, uint32_t k) {
  size_t n = data.size();
  uint32_t v = k;
  for (size_t i = 0; i < n; ++i) {
    // Windows overlap, so each byte after the third is XORed with four successive words. Example:
    // k 1 over two bytes XORs byte 0 with 0x01 and byte 1 with 0x00, then 3; the function returns
    // 9.
    for (size_t b = 0; b < 4 && i + b < n; ++b) data[i + b] ^= static_cast<uint8_t>(v >> (8 * b));
    v *= 3;
  }
  return v;
}

// Layout: two lead values, two random bytes, n and h as little-endian words, s salt bytes, the
// data, and two random tail bytes. h = s + 12 is the offset of the data.
void WrapSalted(TBytes& data, int saltedMinSize) {
  int64_t n = static_cast<int64_t>(data.size());
  // The total is s + n + 14, so it equals saltedMinSize normally and saltedMinSize + 16 under
  // compat_zt77d. Example: min 64, n 10 gives s 40, h 52 and 64 bytes.
  int64_t s = compat_zt77d ? int64_t{saltedMinSize} + 2 - n : int64_t{saltedMinSize} - 14 - n;
  // A short minimum or long data still gets 8 salt bytes.
  if (s < 8) s = 8;
  int64_t h = s + 12;
  TBytes r;
  r.reserve(static_cast<size_t>(h + n + 2));
  // UnwrapSalted reads these back as c1 (the words sit at c1 + 2 and c1 + 6) and c2 (the tail
  // length).
  BytesAddTwo(r, 2, 2);
  TBytes head = RandomBytes(2);
  r.insert(r.end(), head.begin(), head.end());
  BytesAddUInt32LE(r, static_cast<uint32_t>(n));
  BytesAddUInt32LE(r, static_cast<uint32_t>(h));
  TBytes salt = RandomBytes(static_cast<int>(s));
  r.insert(r.end(), salt.begin(), salt.end());
  r.insert(r.end(), data.begin(), data.end());
  TBytes tail = RandomBytes(2);
  r.insert(r.end(), tail.begin(), tail.end());
  data.swap(r);
}

bool UnwrapSalted(TBytes& data) {
  uint64_t len = data.size();
  if (len <= 1) return false;
  uint64_t c1 = data[0], c2 = data[1];
  // With c1 + 10 bytes present, both length words can be read.
  if (len < c1 + 10) return false;
  uint32_t n = 0, h = 0;
  if (!BytesGetUInt32LE(data, static_cast<int>(c1 + 2), n) || !BytesGetUInt32LE(data, static_cast<int>(c1 + 6), h))
    return false;
  // The length must match exactly; the salt and the tail bytes are never checked.
  if (len != uint64_t{h} + n + c2) return false;
  data = TBytes(data.begin() + h, data.begin() + h + n);
  return true;
}

// Layout: magic, total length, n, the data, then 4-byte filler words until the total reaches
// saltedMinSize.
void WrapCopyMinLen(TBytes& data, int saltedMinSize) {
  int64_t n = static_cast<int64_t>(data.size());
  int64_t total = 12 + n;
  int64_t words = 0;
  // Example: min 64 and n 10 start at 22 and take 11 words to reach 66; data of 52 bytes or more
  // adds none.
  while (total < saltedMinSize) {
    total += 4;
    ++words;
  }
  TBytes r;
  r.reserve(static_cast<size_t>(total));
  BytesAddUInt32LE(r, kCopyMinLenMagic);
  BytesAddUInt32LE(r, static_cast<uint32_t>(total));
  BytesAddUInt32LE(r, static_cast<uint32_t>(n));
  r.insert(r.end(), data.begin(), data.end());
  uint32_t filler = kCopyMinLenFiller;
  for (int64_t i = 0; i < words; ++i) {
    BytesAddUInt32LE(r, filler);
    // Each filler word is the previous one times 7 plus 5, wrapping at 32 bits.
    filler = filler * 7 + 5;
  }
  data.swap(r);
}

// Only the total and n words are checked: the total must equal the real length and n must fit
// after the 12-byte header.
bool UnwrapCopyMinLen(TBytes& data) {
  uint64_t len = data.size();
  uint32_t total = 0, n = 0;
  // The length word must be readable: 12 bytes of header at least.
  if (len <= 10 || !BytesGetUInt32LE(data, 4, total) || total != len) return false;
  if (!BytesGetUInt32LE(data, 8, n) || uint64_t{12} + n > len) return false;
  data = TBytes(data.begin() + 12, data.begin() + 12 + n);
  return true;
}

}  // namespace

// ---- TEncoder ----

void TEncoder::ClearOwn() {
  EncodeMode = emNone;
  EncDecTxtFmt = edtfNone;
  XorCard = 0;
  SaltedMinSize = 64;
  StringEncoding = stbeUnicode;
}

bool TEncoder::EncodeBytes(TBytes& data) {
  // Empty data is never padded, so unwrapping sees only headers made from data.
  if (!data.empty()) {
    if (EncodeMode == emSaltedRandom) WrapSalted(data, SaltedMinSize);
    if (EncodeMode == emCopyMinLen) WrapCopyMinLen(data, SaltedMinSize);
  }
  if (XorCard != 0) {
    // With a key, empty data fails, so an empty password encodes to an empty result.
    if (data.empty()) return false;
    uint32_t k = XorCard;
    uint32_t advanced = XorKeystream(data, k);
    // The reversal between the passes spreads the second keystream from the other end.
    std::reverse(data.begin(), data.end());
    XorKeystream(data, SwapHalves(k));
    XorCard = advanced;
  }
  switch (EncDecTxtFmt) {
    case edtfBase64: data = Base64EncodeBytes(data, true); break;
    case edtfBase64NoLineBreak: data = Base64EncodeBytes(data, false); break;
    case edtfEnDeTxt: BytesToLetterHex(data); break;
    case edtfSTXETXAvoid: StuffLowBytes(data); break;
    case edtfNone: break;
  }
  return true;
}

// Undoes EncodeBytes in reverse order: text form, then the XOR passes with the keys swapped, then
// the padding. Base64 decoding itself cannot fail here; a wrong key shows up as a padding header
// that does not check out.
bool TEncoder::DecodeBytes(TBytes& data) {
  switch (EncDecTxtFmt) {
    case edtfBase64:
    case edtfBase64NoLineBreak: data = Base64DecodeBytes(data); break;
    case edtfEnDeTxt:
      if (!LetterHexToBytes(data)) return false;
      break;
    case edtfSTXETXAvoid:
      if (!UnstuffLowBytes(data)) return false;
      break;
    case edtfNone: break;
  }
  if (XorCard != 0) {
    if (data.empty()) return false;
    uint32_t k = XorCard;
    uint32_t sw = SwapHalves(k);
    // The swapped key comes first because the encoder applied it last.
    XorCard = XorKeystream(data, sw);
    std::reverse(data.begin(), data.end());
    XorKeystream(data, k);
  }
  switch (EncodeMode) {
    case emSaltedRandom: return UnwrapSalted(data);
    case emCopyMinLen: return UnwrapCopyMinLen(data);
    case emNone: break;
  }
  return true;
}

// ANSI characters carry the encoded bytes one to one; any direction other than 0 decodes.
bool TEncoder::EncodeDecodeString(String& text, int direction) {
  if (direction == 0) {
    TBytes b = TextToBytesBySTBE(text, StringEncoding);
    if (!EncodeBytes(b)) return false;
    text = TEncoding::ANSI()->GetString(b);
    return true;
  }
  TBytes b = TEncoding::ANSI()->GetBytes(text);
  if (!DecodeBytes(b)) return false;
  text = BytesToTextBySTBE(b, StringEncoding);
  return true;
}

// An encoding failure gives an empty text rather than an error.
String TEncoder::GetEncodedPassword(StringView fPassString) {
  String s(fPassString);
  return EncodeDecodeString(s, 0) ? s : String();
}

bool TEncoder::GetDecodedPassword(StringView fPassString, String& decpass) {
  if (!fPassString.empty() && fPassString[0] == u'=') {
    decpass = String(fPassString.substr(1));
    return true;
  }
  decpass = String(fPassString);
  if (EncodeDecodeString(decpass, 1)) return true;
  decpass.clear();
  return false;
}

// ---- Keys ----

uint32_t GetScramblerKey() { return gScramblerKey.load(); }
void SetScramblerKey(uint32_t key) { gScramblerKey.store(key); }

uint32_t GetMachineKey() {
  uint32_t serial = GetVolumeSerialCached();
  return serial != 0 ? serial : kMachineKeyFallback;
}

// ---- Wrappers ----

bool EncodePasswordWithKey(StringView fPassString, String& out, uint32_t key, TEncDecTxtFmt txtfmt, TEncodeMode mode) {
  TEncoder e;
  e.XorCard = key;
  e.EncDecTxtFmt = txtfmt;
  e.EncodeMode = mode;
  e.StringEncoding = stbeUnicode;
  out = e.GetEncodedPassword(fPassString);
  return true;
}

bool DecodePasswordWithKey(StringView fPassString, String& out, uint32_t key, TEncDecTxtFmt txtfmt, TEncodeMode mode) {
  TEncoder e;
  e.XorCard = key;
  e.EncDecTxtFmt = txtfmt;
  e.EncodeMode = mode;
  e.StringEncoding = stbeUnicode;
  return e.GetDecodedPassword(fPassString, out);
}

bool EncodeDecodeStringWithKey(String& text, uint32_t key, int direction, TEncDecTxtFmt txtfmt) {
  TEncoder e;
  e.XorCard = key;
  e.EncodeMode = emNone;
  e.EncDecTxtFmt = txtfmt;
  e.StringEncoding = stbeAnsi;
  if (e.EncodeDecodeString(text, direction)) return true;
  text.clear();
  return false;
}

bool EncodeStringWithKey(String& text, uint32_t key, TEncDecTxtFmt txtfmt) {
  return EncodeDecodeStringWithKey(text, key, 0, txtfmt);
}

bool DecodeStringWithKey(String& text, uint32_t key, TEncDecTxtFmt txtfmt) {
  return EncodeDecodeStringWithKey(text, key, 1, txtfmt);
}

String EncodeTextEnDeKey(StringView text, uint32_t key) {
  String s(text);
  EncodeStringWithKey(s, key, edtfEnDeTxt);
  return s;
}

String DecodeTextEnDeKey(StringView text, uint32_t key) {
  String s(text);
  DecodeStringWithKey(s, key, edtfEnDeTxt);
  return s;
}

String EncodeTextBase64Key(StringView text, uint32_t key) {
  String s(text);
  EncodeStringWithKey(s, key, edtfBase64);
  return s;
}

String DecodeTextBase64Key(StringView text, uint32_t key) {
  String s(text);
  DecodeStringWithKey(s, key, edtfBase64);
  return s;
}

namespace {

// Any aWholeLines other than 1 treats each line as name=value and rebuilds it from the name, the
// list's separator and the converted value.
bool StringListWithKey(TStringList& list, uint32_t key, TEncDecTxtFmt txtfmt, int aWholeLines, int direction) {
  for (int i = 0; i < list.Count(); ++i) {
    if (aWholeLines == 1) {
      String s = list[i];
      if (!EncodeDecodeStringWithKey(s, key, direction, txtfmt)) return false;
      list.Put(i, s);
    } else {
      String s = list.ValueFromIndex(i);
      if (!EncodeDecodeStringWithKey(s, key, direction, txtfmt)) return false;
      list.Put(i, list.Names(i) + String(1, list.NameValueSeparator()) + s);
    }
  }
  return true;
}

}  // namespace

bool EncodeStringListWithKey(TStringList& list, uint32_t key, TEncDecTxtFmt txtfmt, int aWholeLines) {
  return StringListWithKey(list, key, txtfmt, aWholeLines, 0);
}

bool DecodeStringListWithKey(TStringList& list, uint32_t key, TEncDecTxtFmt txtfmt, int aWholeLines) {
  return StringListWithKey(list, key, txtfmt, aWholeLines, 1);
}

// A profile outside the table empties the text and fails without encoding.
bool EncodeDecodeByProfile(int profile, int direction, uint32_t key, String& text) {
  if (profile < 0 || profile >= static_cast<int>(std::size(kProfiles))) {
    text.clear();
    return false;
  }
  const Profile& p = kProfiles[profile];
  TEncoder e;
  e.XorCard = key;
  e.EncDecTxtFmt = p.txtfmt;
  e.EncodeMode = p.mode;
  e.StringEncoding = p.stbe;
  if (e.EncodeDecodeString(text, direction)) return true;
  text.clear();
  return false;
}

String EncodeTextByProfile(int profile, uint32_t key, StringView text) {
  String s(text);
  EncodeDecodeByProfile(profile, 0, key, s);
  return s;
}

// Depends on SetScramblerKey having run first; before that the default key is used.
String EncodeTextFixedKey(StringView text) { return EncodeTextByProfile(1, GetScramblerKey(), text); }

String DecodeTextFixedKey(StringView text) {
  String s(text);
  EncodeDecodeByProfile(1, 1, GetScramblerKey(), s);
  return s;
}

// Padding to SaltedMinSize (64 in ClearOwn) before XOR and Base64 gives short passwords a length
// that does not follow the password's length.
String EncodePasswordCopyMinLen(uint32_t key, StringView fPassString) {
  String out;
  EncodePasswordWithKey(fPassString, out, key, edtfBase64NoLineBreak, emCopyMinLen);
  return out;
}

bool DecodePasswordCopyMinLen(uint32_t key, StringView text, String& decpass) {
  return DecodePasswordWithKey(text, decpass, key, edtfBase64NoLineBreak, emCopyMinLen);
}

// A value encoded here decodes only on a machine that yields the same key.
String EncodePasswordVolumeKey(StringView text) { return EncodePasswordCopyMinLen(GetMachineKey(), text); }

bool DecodePasswordVolumeKey(StringView text, String& decpass) {
  return DecodePasswordCopyMinLen(GetMachineKey(), text, decpass);
}

}  // namespace zt
