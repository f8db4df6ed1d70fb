/*
 * Reads and writes IP addresses, host-address texts ("host" with an optional ":port") and URIs.
 * TIPAddressZT holds an address and its version, TUriZT wraps a TURI record and presents decoded
 * path, document and parameter views, and THostHelper decodes a text into host, port, scheme and
 * an IP address object. THostHelper tries dotted IPv4 and bare IPv6 first and hands anything else
 * to the TURI parser, inventing a scheme when none is given. The free functions build a
 * THostHelper per call, so they share no state.
 */
#include "ZTUriBase.h"

#include <cstdio>

#include "ZTSysUtils.h"
#include "ZTTextEncoding.h"
#include "ZTUtils.h"

namespace zt {

namespace {

// Prefixed to texts without "://" so TURI::Parse accepts a bare host; fschemeadded records it so
// this scheme never becomes fProtocol.
const String DummyScheme = u"dummy://";

// Four dot-separated decimal numbers 0 to 255 (leading zeros allowed).
bool ParseDottedIPv4(StringView s, uint8_t (&bytes)[4]) {
  int part = 0;
  size_t i = 0;
  while (part < 4) {
    size_t start = i;
    uint32_t v = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && i - start < 3) v = v * 10 + (s[i++] - u'0');
    if (i == start || v > 255) return false;
    bytes[part++] = static_cast<uint8_t>(v);
    if (part < 4) {
      if (i >= s.size() || s[i] != u'.') return false;
      ++i;
    }
  }
  return i == s.size();
}

String DottedText(const uint8_t (&b)[4]) {
  return IntToStr(b[0]) + u"." + IntToStr(b[1]) + u"." + IntToStr(b[2]) + u"." + IntToStr(b[3]);
}

String NormalizedIPv4(StringView s) {
  uint8_t b[4];
  return ParseDottedIPv4(s, b) ? DottedText(b) : String();
}

bool IsDigits(StringView s) {
  if (s.empty()) return false;
  for (Char c : s)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// The port digits of a host address, -1 when they are not a port number.
int32_t PortFromDigits(StringView s) {
  // More than five digits is rejected before summing, which keeps the value small;
  // IsValidPortNumber decides the range, e.g. 70000 gives -1.
  if (!IsDigits(s) || s.size() > 5) return -1;
  int32_t v = 0;
  for (Char c : s) v = v * 10 + (c - u'0');
  return IsValidPortNumber(v) ? v : -1;
}

String StripBrackets(StringView s) {
  // Brackets are removed only when both ends carry them.
  if (s.size() >= 2 && s.front() == u'[' && s.back() == u']') return String(s.substr(1, s.size() - 2));
  return String(s);
}

// Percent-encodes each segment of a path and keeps its "/". A "+" in a
// path is a plus sign, so blanks are written as %20.
String URLEncodePath(StringView path) {
  String out;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find(u'/', start);
    String segment = URLEncode(path.substr(start, slash == StringView::npos ? StringView::npos : slash - start));
    out += StringReplaceAll(segment, u"+", u"%20");
    if (slash == StringView::npos) break;
    out += u'/';
    start = slash + 1;
  }
  return out;
}

// Percent-decoding of a path, where "+" stays a plus sign.
String URLDecodePath(StringView path) {
  // "+" becomes "%2B" first so that URLDecode gives a plus sign and not a blank.
  return URLDecode(StringReplaceAll(path, u"+", u"%2B"));
}

}  // namespace

// ---------------------------------------------------------------------------
// TIPAddressZT

void TIPAddressZT::ClearOwn() {
  IPAddress.clear();
  SubNetMaskIPV4.clear();
  IPVersion = ipvNone;
}

String TIPAddressZT::GetAsHostAddress() const {
  switch (IPVersion) {
    case ipvV4: return IPAddress;
    // A text that IsIPv6Text does not accept is returned as stored, without added brackets.
    case ipvV6: return IsIPv6Text(IPAddress) ? u"[" + IPAddress + u"]" : IPAddress;
    default: return String();
  }
}

void TIPAddressZT::Assign(const TIPAddressZT& Source) {
  IPAddress = Source.IPAddress;
  SubNetMaskIPV4 = Source.SubNetMaskIPV4;
  IPVersion = Source.IPVersion;
}

String TIPAddressZT::IPCannonized() const {
  switch (IPVersion) {
    case ipvV4: return NormalizedIPv4(IPAddress);
    case ipvV6: return CanonicalIPv6(StripBrackets(IPAddress));
    default: return String();
  }
}

bool TIPAddressZT::GetBroadCastIP(String& aBroadcast) const {
  aBroadcast.clear();
  if (IPVersion != ipvV4 || SubNetMaskIPV4.empty()) return false;
  uint8_t a[4], m[4];
  if (!ParseDottedIPv4(IPAddress, a) || !ParseDottedIPv4(SubNetMaskIPV4, m)) return false;
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(a[i] | static_cast<uint8_t>(~m[i]));
  aBroadcast = DottedText(b);
  return true;
}

String TIPAddressZTEx::GetAsHostAddress() const {
  String s = TIPAddressZT::GetAsHostAddress();
  if (IsPortValid() && !s.empty()) s += u":" + PortStr();
  return s;
}

void TIPAddressZTEx::Assign(const TIPAddressZT& Source) {
  TIPAddressZT::Assign(Source);
  if (auto* ex = dynamic_cast<const TIPAddressZTEx*>(&Source)) Port = ex->Port;
}

bool TIPAddressZTEx::IsPortValid() const { return IsValidPortNumber(Port); }

String TIPAddressZTEx::PortStr() const { return IntToStr(Port); }

// ---------------------------------------------------------------------------
// TUriZT

TUriZT::TUriZT(const String& aUri) {
  // An empty text leaves the default-constructed URI.
  if (!aUri.empty()) SetUriComposed(aUri);
}

TIPVersion TUriZT::IPVersion() const {
  String host = StripBrackets(fUri.Host);
  if (IsIPv6Text(host)) return ipvV6;
  uint8_t b[4];
  return ParseDottedIPv4(host, b) ? ipvV4 : ipvNone;
}

String TUriZT::UriComposed() const {
  // A URI with no scheme, host, path or parameters composes to an empty text.
  if (fUri.Scheme.empty() && fUri.Host.empty() && fUri.Path.empty() && fUri.Params.empty())
    return String();
  return fUri.ToString();
}

void TUriZT::SetUriComposed(const String& aUri) {
  if (aUri.empty()) {
    Clear();
    return;
  }
  fUri = TURI::Parse(aUri.find(u"://") == String::npos ? u"http://" + aUri : aUri);
}

// The host is stored without brackets; HostWithPort adds them back when the host contains a colon.
void TUriZT::SetHost(const String& Value) { fUri.Host = StripBrackets(Value); }

String TUriZT::PortStr() const { return fUri.Port >= 0 ? IntToStr(fUri.Port) : String(); }

String TUriZT::HostWithPort() const {
  String host = fUri.Host.find(u':') != String::npos ? u"[" + fUri.Host + u"]" : fUri.Host;
  // Example: scheme "http" with port 80 shows only the host, port 8080 gives "host:8080", if
  // IsDefaultPortForScheme treats 80 as the http default.
  if (IsValidPortNumber(fUri.Port) && !IsDefaultPortForScheme(fUri.Scheme, fUri.Port))
    host += u":" + IntToStr(fUri.Port);
  return host;
}

void TUriZT::SetHostWithPort(const String& aHostWithPort, int32_t aDefaultPort) {
  String text = Trim(aHostWithPort);
  String scheme;
  size_t sep = text.find(u"://");
  if (sep != String::npos) {
    scheme = Trim(StringView(text).substr(0, sep));
    text = Trim(StringView(text).substr(sep + 3));
  }
  String host = text;
  int32_t port = aDefaultPort;
  // The port colon is the last one, outside the brackets of an IPv6 address;
  // a bare IPv6 address has none.
  size_t close = text.rfind(u']');
  size_t colon = text.rfind(u':');
  // With a "]" the port colon must follow it; without one, a text that is a whole IPv6 address has
  // no port. "[::1]:8080" gives host "::1" and port 8080; "::1" keeps the default port.
  if (colon != String::npos && (close == String::npos ? !IsIPv6Text(text) : colon > close)) {
    host = Trim(StringView(text).substr(0, colon));
    int32_t given = PortFromDigits(Trim(StringView(text).substr(colon + 1)));
    // A port of 0 or invalid digits (-1) leaves the default port in place.
    if (given > 0) port = given;
  }
  SetHost(host);
  // -1 stands for no port; PortStr then returns an empty text.
  fUri.Port = IsValidPortNumber(port) ? port : -1;
  if (!scheme.empty()) fUri.Scheme = scheme;
}

String TUriZT::Path() const {
  String path = URLDecodePath(fUri.Path);
  size_t slash = path.rfind(u'/');
  // A path with no "/" has no directory part and gives an empty text.
  return slash == String::npos ? String() : path.substr(0, slash + 1);
}

void TUriZT::SetPath(const String& Value) {
  String v = Value;
  while (!v.empty() && v.front() == u'/') v.erase(0, 1);
  while (!v.empty() && v.back() == u'/') v.pop_back();
  String doc = Document();
  // The current document is kept under the new directory: path "/x/y.html" with SetPath("/a/b/")
  // becomes "/a/b/y.html"; an empty directory gives "/y.html".
  fUri.Path = u"/" + (v.empty() ? String() : URLEncodePath(v) + u"/") + URLEncodePath(doc);
}

String TUriZT::Document() const {
  String path = URLDecodePath(fUri.Path);
  size_t slash = path.rfind(u'/');
  return slash == String::npos ? path : path.substr(slash + 1);
}

void TUriZT::SetDocument(const String& Value) {
  String v = Value;
  if (!v.empty() && v.front() == u'/') v.erase(0, 1);
  size_t slash = fUri.Path.rfind(u'/');
  // The stored directory part is kept as encoded; only the new document is encoded.
  String base = slash == String::npos ? String(u"/") : fUri.Path.substr(0, slash + 1);
  fUri.Path = base + URLEncodePath(v);
}

int TUriZT::FindParam(const String& aName) const {
  // Names are compared in encoded form and case-sensitively; the first match wins.
  String encoded = URLEncode(aName);
  for (size_t i = 0; i < fUri.Params.size(); ++i)
    if (fUri.Params[i].Name == encoded) return static_cast<int>(i);
  return -1;
}

void TUriZT::DecodeAndGetParams(TStrings& aList) const {
  aList.Clear();
  for (const auto& p : fUri.Params) {
    String line = URLDecode(p.Name);
    // A parameter with an empty value is listed as its name without "=".
    if (!p.Value.empty()) line += u"=" + URLDecode(p.Value);
    aList.Add(line);
  }
}

void TUriZT::EncodeAndSetParams(const TStrings& aList) {
  fUri.Params.clear();
  // Lines with the same name collapse into one parameter carrying the last value, since SetParam
  // replaces an existing one.
  SetParams(aList, false);
}

void TUriZT::SetParam(const String& aName, const String& aValue) {
  int i = FindParam(aName);
  if (i >= 0) fUri.Params[static_cast<size_t>(i)].Value = URLEncode(aValue);
  else fUri.Params.push_back({URLEncode(aName), URLEncode(aValue)});
}

void TUriZT::SetParams(const TStrings& aList, bool aClearFirst) {
  if (aClearFirst) fUri.Params.clear();
  for (int i = 0; i < aList.Count(); ++i) {
    const String& line = aList[i];
    size_t eq = line.find(u'=');
    // A line without "=" sets the parameter with an empty value.
    if (eq == String::npos) SetParam(line, String());
    else SetParam(line.substr(0, eq), line.substr(eq + 1));
  }
}

bool TUriZT::ParamExist(const String& aName) const { return FindParam(aName) >= 0; }

String TUriZT::ParameterByNameDecoded(const String& aName, bool aRaiseIfMissing,
                                      const String& aDefault) const {
  int i = FindParam(aName);
  if (i < 0) {
    // Missing names either throw or return aDefault, never an empty text by themselves.
    if (aRaiseIfMissing) throw ENetURIException(u"Parameter not found: " + aName);
    return aDefault;
  }
  return URLDecode(fUri.Params[static_cast<size_t>(i)].Value);
}

String TUriZT::UriSchemeAndHostOnly() const { return fUri.Scheme + u"://" + HostWithPort(); }

String TUriZT::UriPathAndDocAndParams() const {
  String s = fUri.Path;
  // "?" and "#" are added only when there is a query or fragment.
  if (!fUri.Params.empty()) s += u"?" + fUri.Query();
  if (!fUri.Fragment.empty()) s += u"#" + fUri.Fragment;
  return s;
}

void TUriZT::SetHttpUriHostPortEndpointDef(const String& aHost, const String& aEndpoint,
                                           int32_t aDefaultPort) {
  SetHostWithPort(aHost, aDefaultPort);
  if (fUri.Scheme.empty()) fUri.Scheme = u"http";
  // The endpoint gains a leading "/"; an empty endpoint leaves the path unchanged.
  if (!aEndpoint.empty()) fUri.Path = aEndpoint.front() == u'/' ? aEndpoint : u"/" + aEndpoint;
}

String TUriZT::UriExtract(TUriExtractType aKind, const String& aName, const String& aDefault) const {
  switch (aKind) {
    case uetHost: return Host();
    case uetHostWithPort: return HostWithPort();
    case uetPath: return Path();
    case uetDocument: return Document();
    case uetPathAndDoc: return PathAndDoc();
    case uetParam: return ParameterByNameDecoded(aName, false, aDefault);
  }
  // Reached only for values outside the enum.
  return aDefault;
}

// ---------------------------------------------------------------------------
// THostHelper

THostHelper::THostHelper() : fIPAddress(std::make_unique<TIPAddressZTEx>()) { ClearOwn(true); }

void THostHelper::ClearOwn(bool aClearDefaults) {
  fProtocol.clear();
  fschemeadded = false;
  if (fIPAddress) fIPAddress->Clear();
  fIPAddressOriginal.clear();
  fUriOriginal.clear();
  fHostAddressOriginal.clear();
  fHost.clear();
  // A port of 0 stands for none.
  fPort = 0;
  if (aClearDefaults) DefaultPort = 0;
}

void THostHelper::ClearEx(bool aClearDefaults) { ClearOwn(aClearDefaults); }

void THostHelper::Assign(const THostHelper& Source) {
  fProtocol = Source.fProtocol;
  fschemeadded = Source.fschemeadded;
  fIPAddress->Assign(*Source.fIPAddress);
  fIPAddressOriginal = Source.fIPAddressOriginal;
  fUriOriginal = Source.fUriOriginal;
  fHostAddressOriginal = Source.fHostAddressOriginal;
  fHost = Source.fHost;
  fPort = Source.fPort;
  DefaultPort = Source.DefaultPort;
}

bool THostHelper::DecodeHostAddress(const String& aHostAddress, bool aPortRequired) {
  // DefaultPort survives the clear so it can serve as the fallback port below.
  ClearEx(false);
  fHostAddressOriginal = aHostAddress;
  fPort = DefaultPort;
  String text = Trim(aHostAddress);

  // A dotted IPv4 address with an optional port.
  size_t colon = text.find(u':');
  String addressPart = colon == String::npos ? text : text.substr(0, colon);
  uint8_t b[4];
  if (ParseDottedIPv4(addressPart, b) &&
      (colon == String::npos || IsDigits(StringView(text).substr(colon + 1)))) {
    int32_t port = colon == String::npos ? -1 : PortFromDigits(StringView(text).substr(colon + 1));
    if (port < 0 && aPortRequired) return false;
    fHost = DottedText(b);
    // No port or port 0 gives DefaultPort.
    fPort = port > 0 ? port : DefaultPort;
    fIPAddress->IPAddress = fHost;
    fIPAddress->IPVersion = ipvV4;
    fIPAddress->Port = fPort;
    return true;
  }
  // An IPv6 address, bare or in brackets, without a port.
  String bare = StripBrackets(text);
  // Bare "::1" or "[::1]" are handled here; "[::1]:80" keeps its brackets in StripBrackets, so it
  // reaches the URI parser below.
  if (IsIPv6Text(bare) && (bare == text || text.front() == u'[')) {
    // These forms carry no port, so a required port fails.
    if (aPortRequired) return false;
    // fHost keeps the brackets while the address object stores the bare form.
    fHost = u"[" + bare + u"]";
    fIPAddress->IPAddress = bare;
    fIPAddress->IPVersion = ipvV6;
    fIPAddress->Port = fPort;
    return true;
  }
  return DecodeParsed(text, true, aPortRequired);
}

bool THostHelper::DecodeUri(const String& aUri) {
  ClearEx(false);
  fUriOriginal = aUri;
  fPort = DefaultPort;
  return DecodeParsed(Trim(aUri), false, false);
}

bool THostHelper::DecodeParsed(const String& aText, bool aIsHostAddress, bool aPortRequired) {
  String text = aText;
  if (text.find(u"://") == String::npos) {
    text = DummyScheme + text;
    fschemeadded = true;
  }
  TURI uri;
  try {
    uri = TURI::Parse(text);
  } catch (const ENetURIException&) {
    // A parse failure returns false with the fields left cleared.
    return false;
  }
  uint8_t b[4];
  if (IsIPv6Text(uri.Host)) {
    fHost = u"[" + uri.Host + u"]";
    fIPAddress->IPAddress = uri.Host;
    fIPAddress->IPVersion = ipvV6;
  } else if (ParseDottedIPv4(uri.Host, b)) {
    fHost = DottedText(b);
    fIPAddress->IPAddress = fHost;
    fIPAddress->IPVersion = ipvV4;
  } else {
    fHost = uri.Host;
  }
  if (IsValidPortNumber(uri.Port)) {
    fPort = uri.Port;
  } else {
    // Only a host address that needs a port fails here; otherwise DefaultPort is used when valid,
    // else 0.
    if (aIsHostAddress && aPortRequired) return false;
    fPort = IsValidPortNumber(DefaultPort) ? DefaultPort : 0;
  }
  fIPAddress->Port = fPort;
  // The dummy scheme is never reported as the protocol.
  if (!fschemeadded) fProtocol = uri.Scheme;
  // Success needs a host, though host and port are filled even when this returns false.
  return !fHost.empty();
}

bool THostHelper::SetHostFromIPAddress(const String& aIPAddress, bool aAllowIPv6Brackets,
                                       bool aAllowPort) {
  ClearEx(false);
  fIPAddressOriginal = aIPAddress;
  // The text is kept as given, with any port part, and fPort stays 0.
  if (IsIPv4Address(aIPAddress, aAllowPort)) {
    fIPAddress->IPVersion = ipvV4;
    fHost = aIPAddress;
  } else if (IsIPv6Address(aIPAddress, aAllowIPv6Brackets, aAllowPort)) {
    fIPAddress->IPVersion = ipvV6;
    fHost = aIPAddress.front() == u'[' ? aIPAddress : u"[" + aIPAddress + u"]";
  } else {
    return false;
  }
  fIPAddress->IPAddress = aIPAddress;
  return true;
}

bool THostHelper::OriginsEmpty() const {
  return fIPAddressOriginal.empty() && fUriOriginal.empty() && fHostAddressOriginal.empty();
}

bool THostHelper::IsSet() const {
  // Any decoded field or any stored original text counts as set.
  return !fHost.empty() || fPort != 0 || !fProtocol.empty() || fIPAddress->IPVersion != ipvNone ||
         !OriginsEmpty();
}

bool THostHelper::IsHostLocalHost() const {
  switch (fIPAddress->IPVersion) {
    case ipvV4: return fIPAddress->IPCannonized() == u"127.0.0.1";
    case ipvV6: return fIPAddress->IPCannonized() == u"::1";
    default: return SameText(fHost, u"localhost");
  }
}

String THostHelper::HostAddressPrepared() const {
  String s = fHost;
  // The port is shown only when valid and different from DefaultPort.
  if (IsValidPortNumber(fPort) && fPort != DefaultPort) s += u":" + IntToStr(fPort);
  return s;
}

String THostHelper::UriPrepared() const {
  String s = (fProtocol.empty() ? String(u"http") : fProtocol) + u"://" + fHost;
  // Port 80 is left out whatever the scheme; https on 443 still shows ":443".
  if (IsValidPortNumber(fPort) && fPort != 80) s += u":" + IntToStr(fPort);
  return s + u"/";
}

// ---------------------------------------------------------------------------
// Shortcuts

bool HostAddressSplit(const String& aHostAddress, String& aHost, int32_t& aPort,
                      int32_t aDefaultPort, bool aPortOptional) {
  THostHelper h;
  h.DefaultPort = aDefaultPort;
  // aPortOptional is the inverse of DecodeHostAddress's aPortRequired.
  if (!h.DecodeHostAddress(aHostAddress, !aPortOptional)) return false;
  aHost = h.Host();
  aPort = h.Port();
  return true;
}

bool HostAddressSplitDef(const String& aHostAddress, String& aHost, int32_t& aPort,
                         int32_t aDefaultPort, bool aPortOptional) {
  // Outputs are cleared first, so a failed split leaves an empty host and port 0; HostAddressSplit
  // alone leaves them untouched on failure.
  aHost.clear();
  aPort = 0;
  return HostAddressSplit(aHostAddress, aHost, aPort, aDefaultPort, aPortOptional);
}

bool IsHostAddressValid(const String& aHostAddress, bool aPortOptional) {
  THostHelper h;
  return h.DecodeHostAddress(aHostAddress, !aPortOptional);
}

String HostAddressGetHost(const String& aHostAddress, const String& aDefault) {
  THostHelper h;
  if (!h.DecodeHostAddress(aHostAddress, false) || h.Host().empty()) return aDefault;
  return h.Host();
}

bool HostAddressGetPort(const String& aHostAddress, int32_t& aPort, int32_t aDefault) {
  THostHelper h;
  // The port is required here, so an address without one returns false and aDefault.
  if (h.DecodeHostAddress(aHostAddress, true) && IsValidPortNumber(h.Port())) {
    aPort = h.Port();
    return true;
  }
  aPort = aDefault;
  return false;
}

int32_t HostAddressPortDef(const String& aHostAddress, int32_t aDefault) {
  int32_t port;
  // The result is ignored because port is set on both paths.
  HostAddressGetPort(aHostAddress, port, aDefault);
  return port;
}

bool IsIPv4Address(const String& aText, bool aAllowPort) {
  size_t colon = aText.find(u':');
  uint8_t b[4];
  // Only the part before the first colon is parsed as an address.
  if (!ParseDottedIPv4(StringView(aText).substr(0, colon), b)) return false;
  return colon == String::npos || aAllowPort;
}

bool IsIPv6Address(const String& aText, bool aAllowBrackets, bool aAllowPort) {
  if (aAllowBrackets && !aText.empty() && aText.front() == u'[') {
    size_t close = aText.find(u']');
    if (close == String::npos) return false;
    if (!IsIPv6Text(StringView(aText).substr(1, close - 1))) return false;
    return close + 1 == aText.size() || aAllowPort;
  }
  return IsIPv6Text(aText);
}

String FormatIPv4(uint32_t aValue) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (aValue >> 24) & 0xFF, (aValue >> 16) & 0xFF,
                (aValue >> 8) & 0xFF, aValue & 0xFF);
  return S(buf);
}

void NameValueArrayAdd(TNameValueArray& aArray, const String& aName, const String& aValue) {
  aArray.push_back({aName, aValue});
}

void NameValueArraySet(TNameValueArray& aArray, const String& aName, const String& aValue) {
  // Names match case-insensitively; the first match is updated, otherwise a new pair is appended.
  for (auto& pair : aArray)
    if (SameText(pair.Name, aName)) {
      pair.Value = aValue;
      return;
    }
  NameValueArrayAdd(aArray, aName, aValue);
}

String NormalizeEndpointPath(const String& aPath, bool aStripTrailingSlash,
                             bool aCollapseDoubleSlashes) {
  String s = Trim(aPath);
  if (s.empty()) return s;
  // The query is cut before the fragment, so "/a?x#y" gives "/a".
  s = s.substr(0, s.find(u'?'));
  s = s.substr(0, s.find(u'#'));
  for (Char& c : s)
    if (c == u'\\') c = u'/';
  if (s.empty() || s.front() != u'/') s.insert(s.begin(), u'/');
  if (aCollapseDoubleSlashes)
    for (size_t p; (p = s.find(u"//")) != String::npos;) s.erase(p, 1);
  if (aStripTrailingSlash) {
    // A lone "/" is kept. Example: " api\v1?x " without stripping gives "/api/v1/".
    if (s.size() > 1 && s.back() == u'/') s.pop_back();
  } else if (s.size() > 1 && s.back() != u'/') {
    s.push_back(u'/');
  }
  return s;
}

void CopyBytesToIdBytes(const TBytes& aBytes, int64_t aStart, int64_t aCount, TBytes& aResult) {
  aResult.clear();
  int64_t size = static_cast<int64_t>(aBytes.size());
  // A start outside the bytes gives an empty result.
  if (aStart < 0 || aStart >= size) return;
  // A negative or too large count takes the rest: size 10, start 4, count 100 gives 6 bytes.
  int64_t count = (aCount < 0 || aCount > size - aStart) ? size - aStart : aCount;
  aResult.assign(aBytes.begin() + aStart, aBytes.begin() + aStart + count);
}

}  // namespace zt
