// The platform's text encodings: UTF-16 texts to bytes and back. The ANSI
// code page is windows-1250 and the OEM code page CP852, both from built-in
// tables in which every byte round-trips; other code pages and names go
// through iconv. Standard encodings live for the whole process; the others
// are made on request and shared through the pointer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ZTString.h"

namespace zt {

constexpr int CP_ANSI = 1250;
constexpr int CP_OEM = 852;
constexpr int CP_ASCII = 20127;
constexpr int CP_UTF7 = 65000;
constexpr int CP_UTF8 = 65001;
constexpr int CP_UTF16LE = 1200;
constexpr int CP_UTF16BE = 1201;

class TEncoding;
using TEncodingPtr = std::shared_ptr<const TEncoding>;

class TEncoding {
 public:
  virtual ~TEncoding() = default;

  virtual String EncodingName() const = 0;
  virtual int CodePage() const = 0;
  virtual bool IsSingleByte() const { return false; }
  // The byte-order mark; empty for encodings without one.
  virtual TBytes GetPreamble() const { return {}; }
  // Characters the encoding cannot hold become "?".
  virtual TBytes GetBytes(StringView s) const = 0;
  // Bytes that do not decode become U+FFFD.
  virtual String GetString(const uint8_t* p, size_t n) const = 0;
  String GetString(const TBytes& b) const { return GetString(b.data(), b.size()); }

  // Process-wide instances; never released by callers.
  static TEncodingPtr Default();  // the ANSI code page
  static TEncodingPtr ANSI();
  static TEncodingPtr ASCII();
  static TEncodingPtr UTF8();
  static TEncodingPtr UTF7();
  static TEncodingPtr Unicode();           // UTF-16 little-endian
  static TEncodingPtr BigEndianUnicode();  // UTF-16 big-endian
  static bool IsStandardEncoding(const TEncodingPtr& e);

  // A new encoding for a code page or an encoding name; nullptr when the
  // platform does not know it.
  static TEncodingPtr GetEncoding(int codePage);
  static TEncodingPtr GetEncoding(StringView name);

  // Byte-order mark detection. With enc empty, the mark of UTF-8, UTF-16 LE
  // or UTF-16 BE decides and enc becomes that encoding (defEnc when none
  // matches; ANSI when defEnc is empty). With enc given, only its own mark is
  // looked for. Returns the length of the mark found, 0 when none.
  static size_t GetBufferEncoding(const TBytes& buf, TEncodingPtr& enc, const TEncodingPtr& defEnc = nullptr);
};

// The implicit ANSI conversions of the platform: texts to and from 8-bit
// windows-1250 texts ("?" for what the code page cannot hold).
RawByteString StringToAnsi(StringView s);
String AnsiToString(std::string_view a);
// One character's ANSI byte; "?" when the code page has none for it.
uint8_t CharToAnsiByte(Char c);
Char AnsiByteToChar(uint8_t b);

// The platform's URL coding: letters, digits and "-", ".", "_", "~" stay, a
// blank becomes "+", everything else "%" and two upper-case hexadecimal
// digits of its UTF-8 bytes. Decoding takes "+" and "%20" as a blank; a "%"
// without two hexadecimal digits stays as it is.
String URLEncode(StringView s);
String URLDecode(StringView s);

}  // namespace zt
