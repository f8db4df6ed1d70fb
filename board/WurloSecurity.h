// The security code that the point-of-sale server and the board share:
// its format check and its stored (scrambled) form.
#pragma once
#include <cstdint>

#include "ZTString.h"

namespace wurbrd {

// Three digits, "-", three digits; each group starts with 1 to 9.
bool SecurityCodeFormatOK(zt::StringView atext);
// The stored form under the process's scrambler key (or the key given); an
// empty code is stored as "".
zt::String SecurityCodeEncode(zt::StringView atext);
zt::String SecurityCodeEncode(zt::StringView atext, uint32_t akey);
// False when a non-empty stored text does not unscramble (acode is then
// empty); an empty stored text is the empty code.
bool SecurityCodeDecode(zt::StringView atext, zt::String& acode);
bool SecurityCodeDecode(zt::StringView atext, zt::String& acode, uint32_t akey);

}  // namespace wurbrd
