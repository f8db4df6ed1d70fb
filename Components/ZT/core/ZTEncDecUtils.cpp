/*
 * Computes MD5, SHA-1 and SHA-256 digests through OpenSSL's EVP interface and writes them as
 * hexadecimal, converts bytes to and from Base64 with a local alphabet, and checks the short
 * security-code format. Text variants first map characters to ANSI bytes (or to ASCII for Base64
 * text) and then call the byte routines.
 */
#include "ZTEncDecUtils.h"

#include <openssl/evp.h>

#include "ZTException.h"

namespace zt {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kBase64LineLen = 76;

// htNone yields no bytes, which ToHex turns into an empty text; unknown types and an OpenSSL
// failure both throw.
TBytes Digest(const TBytes& data, int hashType) {
  const EVP_MD* md = nullptr;
  switch (hashType) {
    case htNone: return {};
    case htMD5: md = EVP_md5(); break;
    case htSHA1: md = EVP_sha1(); break;
    case htSHA256: md = EVP_sha256(); break;
    default: throw Exception(u"Hash not supported");
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) throw Exception(u"Hash not supported");
  return TBytes(out, out + len);
}

// Two digits per byte, high nibble first: 0xAF gives "AF" or "af".
String ToHex(const TBytes& b, bool lower) {
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  String r;
  r.reserve(b.size() * 2);
  for (uint8_t x : b) {
    r.push_back(static_cast<Char>(digits[x >> 4]));
    r.push_back(static_cast<Char>(digits[x & 15]));
  }
  return r;
}

// Returns the 6-bit value of an alphabet character, or -1 for anything else, which the decoder
// skips.
int Base64Value(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

TBytes BytesOfAsciiText(StringView text) {
  TBytes r;
  r.reserve(text.size());
  // Base64 is ASCII; other characters are skipped by the decoder anyway.
  for (Char c : text) r.push_back(c < 128 ? static_cast<uint8_t>(c) : static_cast<uint8_t>(' '));
  return r;
}

}  // namespace

String HashBytesToHex(const TBytes& data, int hashType) { return ToHex(Digest(data, hashType), false); }

String HashBytesToHexLower(const TBytes& data, int hashType) { return ToHex(Digest(data, hashType), true); }

String HashStringToHex(StringView text, int hashType, const TEncodingPtr& enc) {
  const TEncodingPtr& e = enc ? enc : TEncoding::ANSI();
  return HashBytesToHex(e->GetBytes(text), hashType);
}

String Sha1HexOfBytes(const TBytes& data) {
  if (data.empty()) return String();
  return HashBytesToHexLower(data, htSHA1);
}

TBytes Base64EncodeBytes(const TBytes& data, bool aLineBreaks) {
  TBytes r;
  // Estimates four characters per three bytes plus room for CR LF pairs, so the loop seldom
  // reallocates.
  r.reserve((data.size() + 2) / 3 * 4 + data.size() / 38 + 2);
  size_t lineLen = 0;
  auto put = [&](uint8_t c) {
    // The break goes in before the 77th character of a line, never after the last one, so there is
    // no trailing CR LF.
    if (aLineBreaks && lineLen == kBase64LineLen) {
      r.push_back('\r');
      r.push_back('\n');
      lineLen = 0;
    }
    r.push_back(c);
    ++lineLen;
  };
  size_t i = 0;
  // Each whole group of three bytes becomes four characters, taken from the highest 6 bits of the
  // 24-bit value down.
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
    for (int k = 3; k >= 0; --k) put(static_cast<uint8_t>(kBase64Alphabet[(v >> (6 * k)) & 63]));
  }
  // One leftover byte gives two characters and "=="; two leftover bytes give three characters and
  // "=".
  size_t rest = data.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16 | (rest == 2 ? static_cast<uint32_t>(data[i + 1]) << 8 : 0);
    put(static_cast<uint8_t>(kBase64Alphabet[(v >> 18) & 63]));
    put(static_cast<uint8_t>(kBase64Alphabet[(v >> 12) & 63]));
    put(rest == 2 ? static_cast<uint8_t>(kBase64Alphabet[(v >> 6) & 63]) : '=');
    put('=');
  }
  return r;
}

TBytes Base64DecodeBytes(const TBytes& data) {
  TBytes r;
  r.reserve(data.size() / 4 * 3 + 3);
  uint32_t acc = 0;
  int bits = 0;
  for (uint8_t c : data) {
    if (c == '=') break;
    int v = Base64Value(c);
    if (v < 0) continue;
    // Only the low 24 bits are kept, enough for the bits that still await a byte.
    acc = (acc << 6 | static_cast<uint32_t>(v)) & 0xFFFFFF;
    bits += 6;
    // A byte is written once 8 bits are ready; leftover bits at the end are dropped, as in padded
    // input.
    if (bits >= 8) {
      bits -= 8;
      r.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return r;
}

String Base64EncodeBytesToText(const TBytes& data, bool aLineBreaks) {
  TBytes b = Base64EncodeBytes(data, aLineBreaks);
  return String(b.begin(), b.end());
}

// Characters from 128 up become spaces, which the decoder skips.
TBytes Base64DecodeTextToBytes(StringView text) { return Base64DecodeBytes(BytesOfAsciiText(text)); }

String Base64EncodeText(StringView text) {
  return Base64EncodeBytesToText(TEncoding::ANSI()->GetBytes(text), true);
}

String Base64DecodeText(StringView text) { return TEncoding::ANSI()->GetString(Base64DecodeTextToBytes(text)); }

// Needs exactly seven characters: three digits, "-", three digits, where each group begins with 1
// to 9. "100-200" passes; "010-200" and "100200" fail.
bool IsValidShortCode(StringView text) {
  if (text.size() != 7) return false;
  auto digit = [](Char c) { return c >= u'0' && c <= u'9'; };
  auto lead = [](Char c) { return c >= u'1' && c <= u'9'; };
  return lead(text[0]) && digit(text[1]) && digit(text[2]) && text[3] == u'-' && lead(text[4]) && digit(text[5]) &&
         digit(text[6]);
}

}  // namespace zt
