// The request and response record that the framework's HTTP handlers see in
// place of the platform's request and response objects: URI, headers,
// method, body text, and the answer the handler fills in. Clearing and
// copying work on groups of fields (common, request, response).
#pragma once
#include <cstdint>
#include <istream>
#include <memory>

#include "ZTREST.Types.h"
#include "ZTSet.h"
#include "ZTStringList.h"
#include "ZTUriBase.h"

namespace zt {

enum TCommunicationState {
  csNone,
  csConnectTimeout,
  csConnectError,
  csReadTimeout,
  csHttpProtocolException,
  csHttpDisconnected,
  csError,
  csDone
};

enum TUriDataBaseType { udbtCommon, udbtRequest, udbtResponse };
using TUriDataBaseTypes = TSet<TUriDataBaseType>;
inline constexpr TUriDataBaseTypes UriDataBaseTypesAll{udbtCommon, udbtRequest, udbtResponse};

class TUriDataZTBase : public TObject {
 public:
  TUriDataZTBase();
  ~TUriDataZTBase() override;
  TUriDataZTBase(const TUriDataZTBase&) = delete;
  TUriDataZTBase& operator=(const TUriDataZTBase&) = delete;
  String ClassName() const override { return u"TUriDataZTBase"; }

  void ClearEx(TUriDataBaseTypes aParts) { DoClearEx(aParts); }
  void Clear() { ClearEx(UriDataBaseTypesAll); }
  void AssignEx(const TUriDataZTBase& aSource, TUriDataBaseTypes aParts) { DoAssignEx(aSource, aParts); }
  void Assign(const TUriDataZTBase& aSource) { AssignEx(aSource, UriDataBaseTypesAll); }

  // Lines name=value.
  TStringList& RequestHeaders() { return *fRequestHeaders; }
  const TStringList& RequestHeaders() const { return *fRequestHeaders; }
  TStringList& ResponseHeaders() { return *fResponseHeaders; }
  const TStringList& ResponseHeaders() const { return *fResponseHeaders; }
  TUriZT& UriZT() { return *fUriZT; }
  const TUriZT& UriZT() const { return *fUriZT; }
  String UriFull() const { return fUriZT->UriComposed(); }
  // A malformed text raises ENetURIException.
  void SetUriFull(const String& aValue) { fUriZT->SetUriComposed(aValue); }

  // The status reason, with " [code]" when a code is set.
  String ResponseTextWithCode() const;
  // Trimmed and lower-cased.
  String ContentTypeAsStr() const;
  // The description of the request or the answer in data-log headers.
  String ConInfo(bool aResponse) const;

  // common
  String Usrname;
  String Usrpass;
  String CharSet;
  String ContentType;
  String ContentEncoding;
  // request
  TRESTRequestMethod RequestMethod = rmPOST;
  String RequestData;
  // response
  String ResponseData;
  // Sent in place of ResponseData when set. Shared, so a copy made by
  // Assign or a reference dropped by Clear can neither free it twice nor
  // lose it; ResponseStreamFree says the sender may release it when done.
  std::shared_ptr<std::istream> ResponseStream;
  bool ResponseStreamFree = false;
  // 0 means 200.
  int32_t ResponseCode = 0;
  String OverrideResponseCharSet;
  String ResponseTextDecoded;
  TCommunicationState CommunicationState = csNone;

 protected:
  virtual void DoAssignEx(const TUriDataZTBase& aSource, TUriDataBaseTypes aParts);
  virtual void DoClearEx(TUriDataBaseTypes aParts);

  std::unique_ptr<TStringList> fRequestHeaders;
  std::unique_ptr<TStringList> fResponseHeaders;
  std::unique_ptr<TUriZT> fUriZT;
  String fCommon_RemoteIP;
};

class TUriDataZTServer : public TUriDataZTBase {
 public:
  TUriDataZTServer();
  String ClassName() const override { return u"TUriDataZTServer"; }

  // The decoded query parameters as lines name=value.
  TStringList& RequestUriParams() { return *fRequestUriParams; }
  const TStringList& RequestUriParams() const { return *fRequestUriParams; }
  const String& Client_RemoteIP() const { return fCommon_RemoteIP; }
  void SetClient_RemoteIP(const String& aValue) { fCommon_RemoteIP = aValue; }

  // The local address the connection came in on.
  String BoundToIP;

 protected:
  void DoAssignEx(const TUriDataZTBase& aSource, TUriDataBaseTypes aParts) override;
  void DoClearEx(TUriDataBaseTypes aParts) override;

  std::unique_ptr<TStringList> fRequestUriParams;
};

}  // namespace zt
