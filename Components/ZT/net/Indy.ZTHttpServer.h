// The framework's HTTP server on the platform's HTTP server: optional TLS
// through the server link, the platform's request and response converted to
// and from the TUriDataZTServer record, admission and dispatch by the base.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "Indy.ZTSSL.h"
#include "ZTHttpBase.h"
#include "ZTIdHTTPServer.h"

namespace zt {

// The platform server that reports, at most every 5000 ms, that it refused
// connections over its limit, and once per shortage that accepting waits for
// its descriptor reserve.
class TIdHTTPServerEx : public TIdHTTPServer {
 public:
  // Stops here: the accepting threads call DoMaxConnectionsReached and
  // DoDescriptorReserveReached, which use this class's members.
  ~TIdHTTPServerEx() override;
  String ClassName() const override { return u"TIdHTTPServerEx"; }

  // Receives the verbose line about the limit.
  TNetLogEvent OnLogP;

 protected:
  void DoMaxConnectionsReached() override;
  void DoDescriptorReserveReached(int aReserve) override;

 private:
  // Shared by the connection threads; 0 until the first line.
  std::atomic<uint64_t> fLastClientMaxLoggedTicks64{0};
};

class THTTPServerZTIndy : public THTTPServerZTBase {
 public:
  explicit THTTPServerZTIndy(TComponent* AOwner);
  ~THTTPServerZTIndy() override;
  String ClassName() const override { return u"THTTPServerZTIndy"; }

  // A listening binding for the port, unless one with that port exists.
  void AddServerBinding(uint16_t aPort);
  // The server link: TLS options and settings.
  TNetServerBaseSSLZT& IndySSL() { return *fIndySSL; }
  // The platform server, for what only it offers (strangers, descriptor
  // reserve); set those while inactive.
  TIdHTTPServerEx& IdHTTPServer() { return *fIDHTTPServer; }

  bool IndyLogServerSessions = false;

  // The routes of the framework's web servers take no body: larger request
  // bodies are not read and are answered 413.
  static constexpr int64_t cMaxRequestBodySize = 1048576;

 protected:
  void PortChanged() override;
  void ResetBindings(bool aClear) override;
  void SetActiveImpl(bool aValue, bool aRaiseErrors) override;
  bool GetActiveImpl() override;
  int GetClientCount() override;
  void SetMaxClientsCount(int aValue) override;
  void GetSessionsImpl(TStringList& aList) override;

 private:
  void CommandGet(TIdContext& AContext, TIdHTTPRequestInfo& ARequestInfo, TIdHTTPResponseInfo& AResponseInfo);
  void ParseAuthentication(const String& AAuthType, const String& AAuthData, bool& VHandled);
  void RequestToUriData(TIdContext& AContext, const TIdHTTPRequestInfo& ARequestInfo, TUriDataZTServer& aUriData);
  void UriDataToResponse(TUriDataZTServer& aUriData, TIdHTTPResponseInfo& AResponseInfo);
  String SessionsJoined();

  std::unique_ptr<TIdHTTPServerEx> fIDHTTPServer;
  std::unique_ptr<TNetServerBaseSSLZT> fIndySSL;
};

// The status reason as it may go on a status line: control characters
// escaped, at most 500 characters, entities for what is not plain ASCII.
String SanitizeResponseText(const String& aText);

}  // namespace zt
