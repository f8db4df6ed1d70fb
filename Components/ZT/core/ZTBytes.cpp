/*
 * Builds byte arrays by appending integers least-significant byte first, length-prefixed UTF-8
 * text, ANSI text and slices. The 16-bit writers go through BytesAddTwo, and the 32-bit one is two
 * 16-bit writes. Readers and editors widen int positions to 64 bits for their bounds checks. They
 * answer a bad position with false or no change instead of throwing. The two cutters take a
 * leading token off a text in place and leave the rest for the next call.
 */
#include "ZTBytes.h"

#include <algorithm>

#include "ZTRandom.h"

namespace zt {

void BytesAddRepeated(TBytes& a, uint8_t b, int count) {
  if (count > 0) a.insert(a.end(), static_cast<size_t>(count), b);
}

void BytesAddTwo(TBytes& a, uint8_t b1, uint8_t b2) {
  a.push_back(b1);
  a.push_back(b2);
}

void BytesAddUInt16LE(TBytes& a, uint16_t v) { BytesAddTwo(a, static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)); }

void BytesAddInt16LE(TBytes& a, int16_t v) { BytesAddUInt16LE(a, static_cast<uint16_t>(v)); }

// Low half then high half, so 0x12345678 appends 78 56 34 12, the same bytes BytesAddCardinalLE
// writes.
void BytesAddUInt32LE(TBytes& a, uint32_t v) {
  BytesAddUInt16LE(a, static_cast<uint16_t>(v & 0xFFFF));
  BytesAddUInt16LE(a, HiWord(v));
}

void BytesAddInt32LE(TBytes& a, int32_t v) { BytesAddUInt32LE(a, static_cast<uint32_t>(v)); }

void BytesAddCardinalLE(TBytes& a, uint32_t v) {
  for (int i = 0; i < 4; ++i) a.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void BytesAddUtf8WithLen(TBytes& a, StringView text) {
  // The prefix counts UTF-8 bytes, not characters, so a text with multi-byte characters gets a
  // prefix larger than its length.
  TBytes u = TextToUtf8Bytes(text);
  BytesAddUInt32LE(a, static_cast<uint32_t>(u.size()));
  a.insert(a.end(), u.begin(), u.end());
}

void BytesAddBytesOf(TBytes& a, StringView text) {
  TBytes b = TEncoding::ANSI()->GetBytes(text);
  a.insert(a.end(), b.begin(), b.end());
}

void BytesAddSlice(TBytes& a, const TBytes& source, int from, int count) {
  int64_t start = from < 0 ? 0 : from;
  int64_t size = static_cast<int64_t>(source.size());
  if (start >= size) return;
  // Example: a 10-byte source, from 8 and count 5 give n = min(5, 2) = 2, copying bytes 8 and 9.
  int64_t n = count < 0 ? size - start : std::min<int64_t>(count, size - start);
  a.insert(a.end(), source.begin() + start, source.begin() + start + n);
}

TBytes BytesSlice(const TBytes& source, int from, int count) {
  TBytes r;
  // Unlike BytesAddSlice, a negative from gives an empty result instead of counting from 0.
  if (from >= 0) BytesAddSlice(r, source, from, count);
  return r;
}

bool BytesGetUInt32LE(const TBytes& a, int index, uint32_t& value) {
  if (index < 0 || static_cast<int64_t>(index) + 4 > static_cast<int64_t>(a.size())) return false;
  value = 0;
  // Walks from the highest byte down, shifting left each time, so a[index] ends up as the lowest
  // byte.
  for (int i = 3; i >= 0; --i) value = value << 8 | a[static_cast<size_t>(index) + i];
  return true;
}

bool BytesPutUInt32LE(TBytes& a, int index, uint32_t value) {
  if (index < 0 || static_cast<int64_t>(index) + 4 > static_cast<int64_t>(a.size())) return false;
  for (int i = 0; i < 4; ++i) a[static_cast<size_t>(index) + i] = static_cast<uint8_t>(value >> (8 * i));
  return true;
}

bool BytesInsert(TBytes& a, const TBytes& bytes, int index) {
  if (index < 0 || static_cast<size_t>(index) >= a.size()) return false;
  a.insert(a.begin() + index, bytes.begin(), bytes.end());
  return true;
}

void BytesDelete(TBytes& a, int from, int count) {
  if (from < 0 || count <= 0 || static_cast<size_t>(from) >= a.size()) return;
  int64_t end = std::min<int64_t>(static_cast<int64_t>(from) + count, static_cast<int64_t>(a.size()));
  a.erase(a.begin() + from, a.begin() + end);
}

void BytesTrimCtl(TBytes& a) {
  size_t b = 0, e = a.size();
  while (b < e && a[b] <= 32) ++b;
  while (e > b && a[e - 1] <= 32) --e;
  // The tail is erased first so that offset b still names the same byte when the front is erased.
  a.erase(a.begin() + e, a.end());
  a.erase(a.begin(), a.begin() + b);
}

TBytes RandomBytes(int count) {
  TBytes r;
  if (count <= 0) return r;
  r.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) r.push_back(static_cast<uint8_t>(Random(255)));
  return r;
}

bool CutTokenByCharSet(String& text, String& token, TCharSetText charSet, bool stopAtMember) {
  token.clear();
  if (text.empty()) return false;
  size_t i = 0;
  while (i < text.size() && (charSet.find(text[i]) != TCharSetText::npos) != stopAtMember) ++i;
  token = text.substr(0, i);
  text.erase(0, i);
  return true;
}

bool CutTokenByMarkers(const TArrayOfStr& markers, String& text, int minRest, int keepMarkerFlag, String& token) {
  token.clear();
  if (text.empty()) return false;
  // A negative rest would end the cut inside the marker; it counts as none.
  size_t rest = minRest > 0 ? static_cast<size_t>(minRest) : 0;
  bool cut = false;
  // Markers act in turn on the already shortened text, and each cut replaces the token. A found
  // marker whose cut end runs past the text stops the loop.
  for (const String& m : markers) {
    if (m.empty()) continue;
    size_t p = text.find(m);
    if (p == String::npos) continue;
    size_t cutEnd = p + m.size() + rest;  // characters taken off the front
    if (text.size() < cutEnd) break;
    // Example: text "key=value", marker "=" and minRest 0 give token "key=", or "key" with flag
    // bit 1, and leave "value".
    token = (keepMarkerFlag & 1) ? text.substr(0, p) : text.substr(0, cutEnd);
    text.erase(0, cutEnd);
    cut = true;
  }
  return cut;
}

}  // namespace zt
