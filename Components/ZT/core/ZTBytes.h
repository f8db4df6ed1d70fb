// Byte-array building blocks with a fixed byte order (little-endian) and
// length prefix: the change hashes, the scrambler's framing and the
// certificate check data depend on them byte for byte. Also two routines
// that cut tokens off the front of a text.
#pragma once
#include <cstdint>

#include "ZTEncoding.h"
#include "ZTString.h"

namespace zt {

// ---- Appending (each grows the array by exactly the bytes it writes) ----

void BytesAddRepeated(TBytes& a, uint8_t b, int count);
void BytesAddTwo(TBytes& a, uint8_t b1, uint8_t b2);
void BytesAddUInt16LE(TBytes& a, uint16_t v);
void BytesAddInt16LE(TBytes& a, int16_t v);
void BytesAddUInt32LE(TBytes& a, uint32_t v);
void BytesAddInt32LE(TBytes& a, int32_t v);
void BytesAddCardinalLE(TBytes& a, uint32_t v);
// 32-bit little-endian length of the UTF-8 form, then the UTF-8 bytes.
void BytesAddUtf8WithLen(TBytes& a, StringView text);
// The text's ANSI bytes.
void BytesAddBytesOf(TBytes& a, StringView text);
// from < 0 counts as 0; count < 0 means to the end.
void BytesAddSlice(TBytes& a, const TBytes& source, int from, int count);

// ---- Reading and editing ----

// Empty for from < 0; count < 0 or too large means to the end.
TBytes BytesSlice(const TBytes& source, int from, int count);
bool BytesGetUInt32LE(const TBytes& a, int index, uint32_t& value);
bool BytesPutUInt32LE(TBytes& a, int index, uint32_t value);
// Inserts before index; refused (false) for index < 0 or index >= length.
bool BytesInsert(TBytes& a, const TBytes& bytes, int index);
void BytesDelete(TBytes& a, int from, int count);
// Drops every byte <= 32 from both ends.
void BytesTrimCtl(TBytes& a);
// Each byte from 0 to 254.
TBytes RandomBytes(int count);
inline uint16_t HiWord(uint32_t v) { return static_cast<uint16_t>(v >> 16); }

// ---- Cutting text tokens ----

// The token is the leading run of characters in charSet (stopAtMember
// false) or not in it (true); it is removed from text. False for an empty
// text.
bool CutTokenByCharSet(String& text, String& token, TCharSetText charSet, bool stopAtMember);
// For each marker in order: a cut ends at the marker's last character plus
// minRest; flag 1 makes the token the text before the marker, otherwise the
// token runs through the cut end. Returns whether any marker cut.
bool CutTokenByMarkers(const TArrayOfStr& markers, String& text, int minRest, int keepMarkerFlag, String& token);

}  // namespace zt
