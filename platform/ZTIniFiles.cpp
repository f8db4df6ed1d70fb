/*
 * Builds the typed reads and writes of the abstract ini file on top of its text operations
 * ReadString, WriteString and ReadSection, and holds the integer text rule they share. ReadInteger
 * parses with IniTextToInt and ReadBool reads through ReadInteger, so both fall back to Default on
 * unparsable text. The two existence checks list the section's keys and look for the name.
 */
#include "ZTIniFiles.h"

#include "ZTRunTime.h"

namespace zt {

namespace {

int HexDigit(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

bool IniTextToInt(StringView Text, int32_t& Value) {
  String s(Text);
  // Only a leading "0x" is turned into "$", before blanks are skipped; "0x1F" becomes "$1F" and
  // parses as 31.
  if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) s = u"$" + s.substr(2);
  size_t i = 0, n = s.size();
  while (i < n && s[i] == u' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == u'-' || s[i] == u'+')) {
    negative = s[i] == u'-';
    ++i;
  }
  bool hex = false;
  if (i < n && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  if (i >= n) return false;
  uint64_t acc = 0;
  for (; i < n; ++i) {
    // Decimal text accepts only the digits 0 to 9, so blanks after the number make the text
    // invalid.
    int d = hex ? HexDigit(s[i]) : (s[i] >= u'0' && s[i] <= u'9' ? s[i] - u'0' : -1);
    if (d < 0) return false;
    acc = acc * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    // Checked after each digit, so the 64-bit accumulator cannot wrap; "$100000000" fails at its
    // ninth digit.
    if (acc > 0xFFFFFFFFull) return false;
  }
  if (hex) {
    // Eight hex digits fill the 32 bits, so $FFFFFFFF is -1.
    int64_t v = static_cast<int32_t>(static_cast<uint32_t>(acc));
    // The sign is applied after the 32-bit reinterpretation: "-$1" gives -1 and "-$FFFFFFFF" gives
    // 1.
    Value = static_cast<int32_t>(negative ? -v : v);
    return true;
  }
  int64_t v = negative ? -static_cast<int64_t>(acc) : static_cast<int64_t>(acc);
  // "-2147483648" is accepted and "2147483648" is rejected.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  Value = static_cast<int32_t>(v);
  return true;
}

bool TCustomIniFile::SectionExists(const String& Section) const {
  TStringList keys;
  ReadSection(Section, keys);
  return keys.Count() > 0;
}

int32_t TCustomIniFile::ReadInteger(const String& Section, const String& Ident,
                                    int32_t Default) const {
  int32_t v;
  // A missing key reads as empty text, which fails to parse and gives Default.
  return IniTextToInt(ReadString(Section, Ident, u""), v) ? v : Default;
}

void TCustomIniFile::WriteInteger(const String& Section, const String& Ident, int32_t Value) {
  WriteString(Section, Ident, IntToStr(Value));
}

bool TCustomIniFile::ReadBool(const String& Section, const String& Ident, bool Default) const {
  // "-1" and "$10" read as true; text that is not an integer gives Default.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const String& Section, const String& Ident, bool Value) {
  WriteString(Section, Ident, Value ? u"1" : u"0");
}

bool TCustomIniFile::ValueExists(const String& Section, const String& Ident) const {
  TStringList keys;
  ReadSection(Section, keys);
  return keys.IndexOf(Ident) > -1;
}

}  // namespace zt
