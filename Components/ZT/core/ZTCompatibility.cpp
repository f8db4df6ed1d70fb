/*
 * Holds the text of every switch code and sets each switch from the caller's lookup.
 * compatXmlCleanUp is worked out once zt23ko, the last of its three inputs, has been asked.
 */
#include "ZTCompatibility.h"

namespace zt {

const std::array<const char16_t*, CompatSwitchCount> CompatSwitchCodes = {
#define ZT_COMPAT_CODE(code) u"" #code,
    ZT_COMPAT_SWITCHES(ZT_COMPAT_CODE)
#undef ZT_COMPAT_CODE
};

void SetCompatSwitches(const std::function<bool(const String&)>& aLookup) {
#define ZT_COMPAT_ASK(code)                                   \
  compat_##code = aLookup(String(u"" #code));                 \
  if (&compat_##code == &compat_zt23ko)                       \
    compatXmlCleanUp = compat_zt23k || compat_zt23kn || compat_zt23ko;
  ZT_COMPAT_SWITCHES(ZT_COMPAT_ASK)
#undef ZT_COMPAT_ASK
}

}  // namespace zt
