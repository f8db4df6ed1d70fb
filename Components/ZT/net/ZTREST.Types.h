// REST method names and the content-type and charset lookups shared by the
// HTTP server layer, the endpoint's request handler and the board client.
#pragma once
#include <cstdint>

#include "ZTSet.h"
#include "ZTString.h"

namespace zt {

enum TRESTRequestMethod { rmPOST, rmPUT, rmGET, rmDELETE, rmPATCH };
using TRESTRequestMethods = TSet<TRESTRequestMethod>;

inline constexpr TRESTRequestMethods RESTRequestMethodsAll{rmPOST, rmPUT, rmGET, rmDELETE, rmPATCH};

// "POST", "PUT", "GET", "DELETE", "PATCH"; any other value names itself as
// unknown.
String RESTRequestMethod2String(TRESTRequestMethod aMethod);

// Index of the name in the content-type table ("", "", "application/json",
// "application/xml"), compared ignoring case; aDefault when it is not there.
// An empty name is 0; callers pass 1, so 1 means "not recognised".
int ContentTypeFromName(StringView aName, int aDefault);
// The same over ("", "", "utf-8").
int ContentCharsetFromName(StringView aName, int aDefault);

}  // namespace zt
