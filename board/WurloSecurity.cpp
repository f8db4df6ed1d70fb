#include "WurloSecurity.h"

#include "ZTEncDec.h"
#include "ZTEncDecUtils.h"

namespace wurbrd {

bool SecurityCodeFormatOK(zt::StringView atext) { return zt::IsValidShortCode(atext); }

zt::String SecurityCodeEncode(zt::StringView atext) {
  if (atext.empty()) return zt::String();
  return zt::EncodeTextFixedKey(atext);
}

bool SecurityCodeDecode(zt::StringView atext, zt::String& acode) {
  acode.clear();
  if (atext.empty()) return true;
  acode = zt::DecodeTextFixedKey(atext);
  return !acode.empty();
}

}  // namespace wurbrd
