// Failure-proof regular-expression calls over PCRE2 (16-bit code units, so
// the programs' UTF-16 texts are matched in place). A pattern that does not
// compile, or a match that fails inside the engine, gives "no match".
#pragma once
#include <cstdint>

#include "ZTString.h"

namespace zt {

// The option byte callers pass: the framework always includes roNotEmpty
// (a zero-length match does not count).
using TRegExOptions = uint8_t;
constexpr TRegExOptions roIgnoreCase = 2;
constexpr TRegExOptions roMultiLine = 4;
constexpr TRegExOptions roNotEmpty = 128;

// 1-based position of the first match at or after aOffset, and its length;
// 0 (and length 0) when the text is shorter than aOffset, nothing matches or
// the pattern is bad.
int RegExPosLen(StringView aPattern, StringView aText, int aOffset, TRegExOptions aOptions, int& len);
int RegExPos(StringView aPattern, StringView aText, int aOffset, TRegExOptions aOptions);
// True when the first match from the start covers the whole text exactly.
bool RegExMatchWhole(StringView aPattern, StringView aText, TRegExOptions aOptions);

}  // namespace zt
