// URIs and host address texts ("host", optionally ":" and a port) read and
// written one way for the whole framework: IP addresses, a URI object over
// the platform's URI record, a host-address decoder and its shortcuts, and
// the endpoint-path normaliser.
#pragma once
#include <cstdint>
#include <memory>

#include "ZTClassesBase.h"
#include "ZTStringList.h"
#include "ZTTypes.h"
#include "ZTURI.h"

namespace zt {

// An IPv4 or IPv6 address with an optional IPv4 subnet mask.
class TIPAddressZT : public TClassClr {
 public:
  TIPAddressZT() { ClearOwn(); }
  String ClassName() const override { return u"TIPAddressZT"; }

  void Clear() override { ClearOwn(); }
  // IPv4 as is, IPv6 in brackets, nothing without a version.
  virtual String GetAsHostAddress() const;
  virtual void Assign(const TIPAddressZT& Source);

  String IPCannonized() const;
  // IPv4 with a mask: the address OR the inverted mask.
  bool GetBroadCastIP(String& aBroadcast) const;

  String IPAddress;
  String SubNetMaskIPV4;
  TIPVersion IPVersion;

 private:
  void ClearOwn();
};

class TIPAddressZTEx : public TIPAddressZT {
 public:
  TIPAddressZTEx() { ClearOwn(); }
  String ClassName() const override { return u"TIPAddressZTEx"; }

  void Clear() override {
    TIPAddressZT::Clear();
    ClearOwn();
  }
  // The address with ":" + port when the port is valid.
  String GetAsHostAddress() const override;
  // The port is copied only from another TIPAddressZTEx.
  void Assign(const TIPAddressZT& Source) override;

  bool IsPortValid() const;
  String PortStr() const;

  int32_t Port;

 private:
  void ClearOwn() { Port = 0; }
};

enum TUriExtractType { uetHost, uetHostWithPort, uetPath, uetDocument, uetPathAndDoc, uetParam };

// A URI over the platform's record, with the framework's views of it.
class TUriZT : public TObject {
 public:
  explicit TUriZT(const String& aUri = String());
  String ClassName() const override { return u"TUriZT"; }

  void Clear() { fUri = TURI(); }
  void Assign(const TUriZT& Source) { SetUriComposed(Source.UriComposed()); }
  TIPVersion IPVersion() const;

  String UriComposed() const;
  // A text without "://" is taken as http; an empty text empties the URI.
  // A malformed text raises ENetURIException.
  void SetUriComposed(const String& aUri);

  const String& Scheme() const { return fUri.Scheme; }
  void SetScheme(const String& Value) { fUri.Scheme = Value; }
  const String& Host() const { return fUri.Host; }
  void SetHost(const String& Value);
  int32_t Port() const { return fUri.Port; }
  void SetPort(int32_t Value) { fUri.Port = Value; }
  String PortStr() const;
  // The host with ":" + port unless the port is invalid or the scheme's default.
  String HostWithPort() const;
  // "host[:port]" or "scheme://host[:port]"; without a valid port the
  // default port is used.
  void SetHostWithPort(const String& aHostWithPort, int32_t aDefaultPort);

  // Decoded path up to and including its last "/".
  String Path() const;
  void SetPath(const String& Value);
  // Decoded text after the last "/" of the path.
  String Document() const;
  void SetDocument(const String& Value);
  // The path as stored.
  const String& PathAndDoc() const { return fUri.Path; }
  void SetPathAndDoc(const String& Value) { fUri.Path = Value; }

  // Lines name=value, both decoded; a parameter without value gives its name.
  void DecodeAndGetParams(TStrings& aList) const;
  void EncodeAndSetParams(const TStrings& aList);
  void SetParam(const String& aName, const String& aValue);
  void SetParams(const TStrings& aList, bool aClearFirst);
  bool HasParams() const { return !fUri.Params.empty(); }
  bool ParamExist(const String& aName) const;
  String ParameterByNameDecoded(const String& aName, bool aRaiseIfMissing,
                                const String& aDefault = String()) const;

  String UriSchemeAndHostOnly() const;
  String UriPathAndDocAndParams() const;
  void SetHttpUriHostPortEndpointDef(const String& aHost, const String& aEndpoint,
                                     int32_t aDefaultPort);
  String UriExtract(TUriExtractType aKind, const String& aName, const String& aDefault) const;

  const TURI& Uri() const { return fUri; }

 private:
  int FindParam(const String& aName) const;

  TURI fUri;
};

// Decodes host addresses, IP addresses and URIs into host, port, scheme and
// IP version.
class THostHelper : public TClassClr {
 public:
  THostHelper();
  String ClassName() const override { return u"THostHelper"; }

  // With aClearDefaults the default port is cleared too.
  void ClearEx(bool aClearDefaults);
  void Clear() override { ClearEx(true); }
  void Assign(const THostHelper& Source);

  bool DecodeHostAddress(const String& aHostAddress, bool aPortRequired);
  bool DecodeUri(const String& aUri);
  bool SetHostFromIPAddress(const String& aIPAddress, bool aAllowIPv6Brackets, bool aAllowPort);

  bool IsSet() const;
  bool OriginsEmpty() const;
  bool IsHostLocalHost() const;

  const TIPAddressZTEx& IPAddress() const { return *fIPAddress; }
  const String& HostAddressOriginal() const { return fHostAddressOriginal; }
  const String& Host() const { return fHost; }
  int32_t Port() const { return fPort; }
  const String& Protocol() const { return fProtocol; }
  // host[:port], the port left out when it is invalid or the default one.
  String HostAddressPrepared() const;
  // scheme://host[:port]/, http when no scheme is known, port 80 left out.
  String UriPrepared() const;

  int32_t DefaultPort;

 private:
  void ClearOwn(bool aClearDefaults);
  bool DecodeParsed(const String& aText, bool aIsHostAddress, bool aPortRequired);

  String fProtocol;
  bool fschemeadded;
  std::unique_ptr<TIPAddressZTEx> fIPAddress;
  String fIPAddressOriginal;
  String fUriOriginal;
  String fHostAddressOriginal;
  String fHost;
  int32_t fPort;
};

bool HostAddressSplit(const String& aHostAddress, String& aHost, int32_t& aPort,
                      int32_t aDefaultPort, bool aPortOptional);
bool HostAddressSplitDef(const String& aHostAddress, String& aHost, int32_t& aPort,
                         int32_t aDefaultPort, bool aPortOptional);
bool IsHostAddressValid(const String& aHostAddress, bool aPortOptional);
String HostAddressGetHost(const String& aHostAddress, const String& aDefault);
bool HostAddressGetPort(const String& aHostAddress, int32_t& aPort, int32_t aDefault);
int32_t HostAddressPortDef(const String& aHostAddress, int32_t aDefault);
bool IsIPv4Address(const String& aText, bool aAllowPort);
bool IsIPv6Address(const String& aText, bool aAllowBrackets, bool aAllowPort);
String FormatIPv4(uint32_t aValue);

void NameValueArrayAdd(TNameValueArray& aArray, const String& aName, const String& aValue);
void NameValueArraySet(TNameValueArray& aArray, const String& aName, const String& aValue);

// Trimmed, query and fragment cut, "\" turned into "/", a leading "/";
// then a trailing "/" removed (strip) or added.
String NormalizeEndpointPath(const String& aPath, bool aStripTrailingSlash,
                             bool aCollapseDoubleSlashes);

void CopyBytesToIdBytes(const TBytes& aBytes, int64_t aStart, int64_t aCount, TBytes& aResult);

}  // namespace zt
