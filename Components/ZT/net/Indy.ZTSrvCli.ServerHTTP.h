// The HTTPS endpoint of the point-of-sale protocol: every request is checked
// in a fixed order (client address, Bearer key, health check, path, method,
// size) and answered at once with a status code, or handed to the request
// handler. It keeps one record per open connection, through which a long
// poll asks whether its client is still there, and the list of Bearer keys.
#pragma once
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "Indy.ZTSSL.h"
#include "ZTException.h"
#include "ZTIdHTTPServer.h"
#include "ZTSet.h"
#include "ZTStringList.h"

namespace zt {

// The platform's exception for an operation the object's state forbids.
ZT_DECLARE_EXCEPTION(EInvalidOperation, Exception);

enum TSCServerHTTPOpt {
  scshoLogReqRespBase,
  scshoAuthentificate,
  scshoUseSSL,
  scshoKeepAlive,
  scshoClientsAllowedCompulsory
};
using TSCServerHTTPOpts = TSet<TSCServerHTTPOpt>;

enum TEndpointMatch { emExact, emPrefix };
enum TAuthListValueMode { alvmClearAndSet, alvmAdd, alvmDelete };
using THTTPCommandTypes = TSet<THTTPCommandType>;

// Bodies above this size are refused with 413 (exactly this size passes).
constexpr int64_t SCMaxRequestBodySize = 33554432;

// The allow-list rule: an empty list admits everyone unless compulsory; an
// entry "*" admits everyone; else the address must equal an entry (both
// trimmed, compared ignoring case).
bool IsClientAllowed(const TStringList& aAllowedClients, const String& aClientIP, bool aCompulsory);

// One open endpoint connection.
class TSCServerClient : public TObject {
 public:
  explicit TSCServerClient(TIdContext* aContext) : AContextLink(aContext) {}
  String ClassName() const override { return u"TSCServerClient"; }

  // The named raw header of the request being handled; empty without one.
  String GetRequestHeaderValue(const String& aname) const;
  // The connection still exists and its peer has not closed it.
  bool CheckClientConnectedAndAlive() const;

  TIdContext* AContextLink = nullptr;
  // Set only while the request handler runs.
  TIdHTTPRequestInfo* ARequestLink = nullptr;
  TIdHTTPResponseInfo* AResponseLink = nullptr;
};

using TSCServerClientRecSendDataEvent = std::function<void(
    TSCServerClient& aserverclient, TIdHTTPRequestInfo& ARequestInfo, TIdHTTPResponseInfo& AResponseInfo)>;

class TSCServerHTTP : public TObject {
 public:
  TSCServerHTTP();
  ~TSCServerHTTP() override;
  TSCServerHTTP(const TSCServerHTTP&) = delete;
  TSCServerHTTP& operator=(const TSCServerHTTP&) = delete;
  String ClassName() const override { return u"TSCServerHTTP"; }

  uint16_t SCServerListenPort() const;
  void SetSCServerListenPort(uint16_t aValue);
  const String& HttpEndPoint() const { return FHttpEndPoint; }
  // Raises EInvalidOperation while active.
  void SetHttpEndPoint(const String& aValue);
  TEndpointMatch EndpointMode() const { return FEndpointMode; }
  void SetEndpointMode(TEndpointMatch aValue);
  bool SCServerActive() const;
  TStringList& AllowedClients() { return *FAllowedClients; }

  // Applies the state; false (with the reason in aerrtext) when it could not
  // be reached; with aexception the framework's exceptions are raised.
  bool SetSCServerActiveEx(bool avalue, bool aexception, String& aerrtext);
  bool TrySetSCServerActive(bool avalue);
  bool SCCheckState(String& aguitext, String& adetailtext) const;
  void SCProcessAuthTokenHash(const String& aAuthTokenHash, TAuthListValueMode amode);

  bool IsClientAllowed(const String& aClientIP) const;
  bool EndpointMatches(const String& aDocument) const;
  // The Bearer check: scheme "Bearer" exactly, the token unscrambled equal
  // (ignoring case) to one of the stored keys unscrambled.
  bool OnParseBearer(const String& AAuthType, const String& AAuthData);
  // The platform server, for its bindings and connection count.
  TIdHTTPServer& HTTPServer() { return *FHTTP; }

  int32_t SCMaxConnections = -1;
  // Time-out in ms for a connection's request header (and body); 0 or less
  // (default -1) leaves the platform's.
  int32_t SCClientReadTimeout = -1;
  TSCServerHTTPOpts SCServerHTTPOpts;
  String SCSecurityXmlFile;
  THTTPCommandTypes SCAllowedCommands{hcGET};
  TSCServerClientRecSendDataEvent OnServerClientRecSendData;

 private:
  void SCDispatch(TIdContext& AContext, TIdHTTPRequestInfo& ARequestInfo, TIdHTTPResponseInfo& AResponseInfo);
  bool RequestAuthorized(const TIdHTTPRequestInfo& ARequestInfo);
  void SCConnect(TIdContext& AContext);
  void SCDisconnect(TIdContext& AContext);
  void SCQuerySSLPort(uint16_t APort, bool& VUseSSL) const;

  std::unique_ptr<TIdHTTPServer> FHTTP;
  std::unique_ptr<TServerSSLZT> fSCSSL;
  String FHttpEndPoint;
  TEndpointMatch FEndpointMode = emExact;
  std::list<std::unique_ptr<TSCServerClient>> fSCClients;
  std::mutex fSCCLiLock;
  std::mutex fSCAuthLock;
  std::unique_ptr<TStringList> FAllowedClients;
  String rt_eptocompare;
  std::unique_ptr<TStringList> RT_AuthKeys_BearerEnc;
};

}  // namespace zt
