// The platform's URI record and URL encoding: parse and compose URIs with
// scheme, user, host, port, path, query parameters and fragment.
#pragma once
#include <cstdint>
#include <vector>

#include "ZTException.h"
#include "ZTString.h"

namespace zt {

ZT_DECLARE_EXCEPTION(ENetURIException, Exception);

struct TNameValuePair {
  String Name;
  String Value;
};
using TNameValueArray = std::vector<TNameValuePair>;

// An IPv6 address without brackets (as inet_pton reads it).
bool IsIPv6Text(StringView Text);
// The canonical (RFC 5952) text of an IPv6 address; empty when it is none.
String CanonicalIPv6(StringView Text);

struct TURI {
  String Scheme;
  String Username;
  String Password;
  String Host;          // an IPv6 address without its brackets
  int32_t Port = -1;    // -1: none given
  String Path;          // as given, percent-encoded
  TNameValueArray Params;  // names and values percent-encoded
  String Fragment;

  // Raises ENetURIException "Malformed URI" for a text that is not
  // scheme "://" authority [path] ["?" query] ["#" fragment].
  static TURI Parse(StringView Text);
  String Query() const;
  void SetQuery(StringView Query);
  String ToString() const;
};

}  // namespace zt
