// Text types of the programs: UTF-16 strings as the system's texts are
// UTF-16, with conversions to and from UTF-8 at the edges (files, sockets).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

using Char = char16_t;
using String = std::u16string;
using StringView = std::u16string_view;
using RawByteString = std::string;      // 8-bit text, encoding known to the caller
using TBytes = std::vector<uint8_t>;
using TDateTime = double;               // days since 1899-12-30, fraction = time of day
using TArrayOfInt = std::vector<int32_t>;
using TArrayOfStr = std::vector<String>;

// UTF-8 <-> UTF-16. Invalid UTF-8 bytes become U+FFFD; lone surrogates are
// written as U+FFFD.
String UTF8ToString(std::string_view s);
std::string StringToUTF8(StringView s);
inline std::string U8(StringView s) { return StringToUTF8(s); }
inline String S(std::string_view s) { return UTF8ToString(s); }
// True when the bytes are UTF-8 that UTF8ToString takes without loss; a name
// that is not would stand for another file once converted.
bool IsUTF8(std::string_view s);
// The bytes as a text a message can show: UTF-8 characters as they are;
// each byte that is not UTF-8, each control character and the backslash
// as "\xhh".
String UTF8ToStringEscaped(std::string_view s);

// One upper/lower-case table for the whole process, filled once from
// towupper_l/towlower_l of a C.UTF-8 locale object (the global locale is
// never changed).
Char UpCaseChar(Char c);
Char LowCaseChar(Char c);
String UpCase(StringView s);     // full table (letters with diacritics too)
String LowCase(StringView s);
String UpCaseAscii(StringView s);
String LowCaseAscii(StringView s);

}  // namespace zt
