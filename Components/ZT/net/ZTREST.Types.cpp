#include "ZTREST.Types.h"

#include <array>

#include "ZTFormat.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

template <size_t N>
int IndexOfName(const std::array<const char16_t*, N>& aTable, StringView aName, int aDefault) {
  for (size_t i = 0; i < N; ++i)
    if (AnsiSameText(aTable[i], aName)) return static_cast<int>(i);
  return aDefault;
}

// The first two entries are empty: index 1 is reserved for "not recognised".
constexpr std::array<const char16_t*, 4> cContentTypes{u"", u"", u"application/json", u"application/xml"};
constexpr std::array<const char16_t*, 3> cContentCharsets{u"", u"", u"utf-8"};

}  // namespace

String RESTRequestMethod2String(TRESTRequestMethod aMethod) {
  switch (aMethod) {
    case rmPOST:
      return u"POST";
    case rmPUT:
      return u"PUT";
    case rmGET:
      return u"GET";
    case rmDELETE:
      return u"DELETE";
    case rmPATCH:
      return u"PATCH";
  }
  return Format(u"RESTRequestMethod2String - unknown Method: %d", {static_cast<int32_t>(aMethod)});
}

int ContentTypeFromName(StringView aName, int aDefault) { return IndexOfName(cContentTypes, aName, aDefault); }

int ContentCharsetFromName(StringView aName, int aDefault) { return IndexOfName(cContentCharsets, aName, aDefault); }

}  // namespace zt
