// Digests as hexadecimal text, Base64, and the format check of the board's
// security code.
#pragma once
#include <cstdint>

#include "ZTString.h"
#include "ZTTextEncoding.h"

namespace zt {

// Hash types: 0 none (empty result), 1 MD5, 2 SHA-1, 3 SHA-256. A type
// above 3 raises "Hash not supported".
constexpr int htNone = 0;
constexpr int htMD5 = 1;
constexpr int htSHA1 = 2;
constexpr int htSHA256 = 3;

String HashBytesToHex(const TBytes& data, int hashType);       // upper case
String HashBytesToHexLower(const TBytes& data, int hashType);  // the stored form
String HashStringToHex(StringView text, int hashType, const TEncodingPtr& enc);
String Sha1HexOfBytes(const TBytes& data);  // lower case; empty for no bytes

// Base64; with line breaks a CR LF follows every 76 characters (not the
// last line). Decoding skips whitespace and anything else outside the
// alphabet and stops at "=".
TBytes Base64EncodeBytes(const TBytes& data, bool aLineBreaks);
TBytes Base64DecodeBytes(const TBytes& data);
String Base64EncodeBytesToText(const TBytes& data, bool aLineBreaks);
TBytes Base64DecodeTextToBytes(StringView text);
// Over the ANSI bytes of a text; encoding writes line breaks.
String Base64EncodeText(StringView text);
String Base64DecodeText(StringView text);

// "ddd-ddd": two groups of three digits that do not begin with 0.
bool IsValidShortCode(StringView text);

}  // namespace zt
