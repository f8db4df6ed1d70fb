/*
 * Checks the security code's format and converts it to and from its stored scrambled form, under
 * the process's scrambler key or a key the caller gives. An empty code and an empty stored text
 * map to each other in both directions.
 */
#include "WurloSecurity.h"

#include "ZTEncDec.h"
#include "ZTEncDecUtils.h"

namespace wurbrd {

bool SecurityCodeFormatOK(zt::StringView atext) { return zt::IsValidShortCode(atext); }

zt::String SecurityCodeEncode(zt::StringView atext) { return SecurityCodeEncode(atext, zt::GetScramblerKey()); }

zt::String SecurityCodeEncode(zt::StringView atext, uint32_t akey) {
  if (atext.empty()) return zt::String();
  return zt::EncodeTextByProfile(1, akey, atext);
}

bool SecurityCodeDecode(zt::StringView atext, zt::String& acode) {
  return SecurityCodeDecode(atext, acode, zt::GetScramblerKey());
}

bool SecurityCodeDecode(zt::StringView atext, zt::String& acode, uint32_t akey) {
  acode.clear();
  if (atext.empty()) return true;
  zt::String s(atext);
  zt::EncodeDecodeByProfile(1, 1, akey, s);
  acode = std::move(s);
  // A decode that gives an empty text counts as a failure, so only an empty input returns true
  // with an empty code.
  return !acode.empty();
}

}  // namespace wurbrd
