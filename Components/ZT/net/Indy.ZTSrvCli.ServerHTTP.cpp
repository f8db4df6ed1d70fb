/*
 * Runs an HTTP(S) server whose callbacks send every request through SCDispatch. SCDispatch answers
 * a rejected request with a bare status and passes the rest to OnServerClientRecSendData.
 * SCConnect and SCDisconnect keep one TSCServerClient per connection in fSCClients, reached
 * through the connection's Data pointer, and the dispatch points that record at the live request
 * and response only while the handler runs. Settings read by the server's threads are applied only
 * when starting, and the endpoint path and mode can change only while stopped. The Bearer key list
 * has its own mutex, shared by the code that updates it and the code that checks it.
 */
#include "Indy.ZTSrvCli.ServerHTTP.h"

#include "ZTEncDec.h"
#include "ZTLogBase.h"
#include "ZTSSLHelperCommon.h"
#include "ZTSysUtils.h"
#include "ZTUriBase.h"

namespace zt {

namespace {

constexpr const char16_t* SCannotChangeEndPoint = u"Cannot change HttpEndPoint while the server is active";
constexpr const char16_t* SCannotChangeEndpointMode = u"Cannot change EndpointMode while the server is active";
constexpr const char16_t* SNoPort = u"Server nemá nastaven port";
constexpr const char16_t* SNotActive = u"Nepodařilo se aktivovat server";

// The endpoint's request header limit; its protocol needs far less.
constexpr uint32_t SCMaxHeaderSize = 8192;

String NormalizedEndpoint(const String& aPath) { return NormalizeEndpointPath(aPath, false, false); }

// Compares only the first aPrefix.size() characters, ignoring case; a text shorter than the prefix
// never matches.
bool StartsWithText(const String& aText, const String& aPrefix) {
  return aText.size() >= aPrefix.size() && SameText(StringView(aText).substr(0, aPrefix.size()), aPrefix);
}

// "GET, POST": the allowed methods in enumeration order.
String AllowedCommandsText(const THTTPCommandTypes& aCommands) {
  String out;
  for (int i = hcUnknown; i <= hcPATCH; ++i) {
    auto t = static_cast<THTTPCommandType>(i);
    if (!aCommands.Contains(t)) continue;
    if (!out.empty()) out += u", ";
    out += HTTPCommandName(t);
  }
  return out;
}

// The handler's links to the request live exactly as long as one dispatch.
class TLinkGuard {
 public:
  // Clears both links on every exit from SCDispatch, including early returns and exceptions, so
  // GetRequestHeaderValue is empty once the request has ended.
  explicit TLinkGuard(TSCServerClient* aClient) : fClient(aClient) {}
  ~TLinkGuard() {
    if (fClient) {
      fClient->ARequestLink = nullptr;
      fClient->AResponseLink = nullptr;
    }
  }
  TLinkGuard(const TLinkGuard&) = delete;
  TLinkGuard& operator=(const TLinkGuard&) = delete;

 private:
  TSCServerClient* fClient;
};

// An answer without content: the platform's page naming the status.
void ResetToStatus(TIdHTTPResponseInfo& aResponse, int aCode) {
  // Drops whatever the handler had already filled in, so a failure partway through sends only the
  // status.
  aResponse.ContentText.clear();
  aResponse.ContentStream.reset();
  aResponse.ContentType.clear();
  aResponse.CharSet.clear();
  aResponse.ContentEncoding.clear();
  aResponse.ContentLength = -1;
  aResponse.CustomHeaders.Clear();
  aResponse.SetResponseNo(aCode);
}

}  // namespace

bool IsClientAllowed(const TStringList& aAllowedClients, const String& aClientIP, bool aCompulsory) {
  // An empty list admits any address unless aCompulsory is set. Only an entry that is exactly "*"
  // admits everyone; an entry " * " is trimmed and then compared as an address.
  if (aAllowedClients.Count() == 0) return !aCompulsory;
  for (int i = 0; i < aAllowedClients.Count(); ++i)
    if (aAllowedClients[i] == u"*") return true;
  String ip = Trim(aClientIP);
  for (int i = 0; i < aAllowedClients.Count(); ++i)
    if (SameText(Trim(aAllowedClients[i]), ip)) return true;
  return false;
}

// ---- TSCServerClient

String TSCServerClient::GetRequestHeaderValue(const String& aname) const {
  return ARequestLink ? ARequestLink->RawHeaders.Values(aname) : String();
}

bool TSCServerClient::CheckClientConnectedAndAlive() const {
  // All four must hold: a context, a non-negative native handle, a connected state, and no close
  // seen from the peer.
  return AContextLink && AContextLink->NativeHandle() >= 0 && AContextLink->Connected() && !AContextLink->PeerClosed();
}

// ---- TSCServerHTTP

TSCServerHTTP::TSCServerHTTP()
    : FHTTP(std::make_unique<TIdHTTPServer>()),
      fSCSSL(std::make_unique<TServerSSLZT>()),
      FAllowedClients(std::make_unique<TStringList>()),
      RT_AuthKeys_BearerEnc(std::make_unique<TStringList>()) {
  // Each callback captures this, so the server must stop before this object goes, which the
  // destructor ensures; GET and every other command share the one dispatch.
  FHTTP->OnConnect = [this](TIdContext& c) { SCConnect(c); };
  FHTTP->OnDisconnect = [this](TIdContext& c) { SCDisconnect(c); };
  auto dispatch = [this](TIdContext& c, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs) { SCDispatch(c, rq, rs); };
  FHTTP->OnCommandGet = dispatch;
  FHTTP->OnCommandOther = dispatch;
  FHTTP->OnQuerySSLPort = [this](uint16_t port, bool& useSSL) { SCQuerySSLPort(port, useSSL); };
  // Hosts off the allow-list are still answered 403, but never hold one of
  // the places the point-of-sale needs.
  FHTTP->OnQueryClientKnown = [this](const String& aPeerIP) { return IsClientAllowed(aPeerIP); };
  FHTTP->KeepAlive = false;
  FHTTP->MaxHeaderSize = SCMaxHeaderSize;
  FHTTP->MaxBodySize = SCMaxRequestBodySize;
}

TSCServerHTTP::~TSCServerHTTP() {
  // Connection threads use this object and its TLS handler until they end.
  if (FHTTP->Active()) FHTTP->SetActive(false);
  // Members are destroyed in reverse order of declaration, which would free fSCSSL before FHTTP.
  // Resetting the server here first removes it before the TLS handler that its IOHandler points
  // to.
  FHTTP.reset();
}

uint16_t TSCServerHTTP::SCServerListenPort() const { return FHTTP->DefaultPort; }

void TSCServerHTTP::SetSCServerListenPort(uint16_t aValue) { FHTTP->DefaultPort = aValue; }

void TSCServerHTTP::SetHttpEndPoint(const String& aValue) {
  if (SCServerActive()) throw EInvalidOperation(SCannotChangeEndPoint);
  FHttpEndPoint = aValue;
  // The comparison form is computed once here, not per request. An endpoint made only of blanks
  // becomes empty, which EndpointMatches treats as matching every path.
  rt_eptocompare = Trim(aValue).empty() ? String() : NormalizedEndpoint(aValue);
}

void TSCServerHTTP::SetEndpointMode(TEndpointMatch aValue) {
  if (SCServerActive()) throw EInvalidOperation(SCannotChangeEndpointMode);
  FEndpointMode = aValue;
}

bool TSCServerHTTP::SCServerActive() const { return FHTTP->Active(); }

bool TSCServerHTTP::SetSCServerActiveEx(bool avalue, bool aexception, String& aerrtext) {
  aerrtext.clear();
  try {
    if (SCServerActive() != avalue) {
      // The accepting and connection threads read these: they are set only
      // while none runs, never on the way down.
      if (avalue) {
        // A negative SCMaxConnections, such as the default -1, is passed on as 0.
        FHTTP->MaxConnections = SCMaxConnections < 0 ? 0 : SCMaxConnections;
        FHTTP->KeepAlive = SCServerHTTPOpts.Contains(scshoKeepAlive);
        if (SCServerHTTPOpts.Contains(scshoUseSSL)) {
          CheckSecurityXmlCert(SCSecurityXmlFile);
          auto& s = fSCSSL->SSLSettingsZT();
          s.SecurityXMLFile = SCSecurityXmlFile;
          // The cipher, options and verify modes are reset on every start, so only the security
          // XML file carries over from these settings; the TLS layer itself is initialised once.
          s.SSLCiphersZT = sscDefault;
          s.SSLOptionsZT = {};
          s.SSLVerifyModeZT = {};
          if (!fSCSSL->SSLInitialized()) fSCSSL->InitSSL();
          FHTTP->IOHandler = fSCSSL->IOHandlerSSL();
        } else {
          FHTTP->IOHandler = nullptr;
        }
        // One IPv4 binding on the listen port, built afresh for each start.
        FHTTP->Bindings.clear();
        // The read time-out also bounds the TLS handshake, so that a client
        // that connects and stays silent holds a connection no longer.
        if (SCClientReadTimeout > 0) FHTTP->HeaderTimeoutMS = static_cast<uint32_t>(SCClientReadTimeout);
      }
      FHTTP->SetActive(avalue);
    }
  } catch (const Exception& e) {
    aerrtext = e.Message();
    if (aexception) throw;
    return false;
  }
  // The result checks the state actually reached, so a SetActive that raises nothing but leaves
  // the state unchanged still gives false, with aerrtext empty.
  return SCServerActive() == avalue;
}

bool TSCServerHTTP::TrySetSCServerActive(bool avalue) {
  String ignored;
  return SetSCServerActiveEx(avalue, false, ignored);
}

bool TSCServerHTTP::SCCheckState(String& aguitext, String& adetailtext) const {
  aguitext.clear();
  adetailtext.clear();
  if (SCServerListenPort() < 1) {
    aguitext = SNoPort;
    return false;
  }
  // A set port with the server inactive still returns true, with only the GUI text filled;
  // adetailtext is always left empty.
  if (!SCServerActive()) aguitext = SNotActive;
  return true;
}

void TSCServerHTTP::SCProcessAuthTokenHash(const String& aAuthTokenHash, TAuthListValueMode amode) {
  // Takes the same lock as OnParseBearer, so a request is never checked against a list that is
  // half updated.
  std::lock_guard<std::mutex> lock(fSCAuthLock);
  switch (amode) {
    case alvmClearAndSet:
      RT_AuthKeys_BearerEnc->Clear();
      RT_AuthKeys_BearerEnc->Add(EncodeTextFixedKey(aAuthTokenHash));
      break;
    case alvmAdd:
      RT_AuthKeys_BearerEnc->Add(EncodeTextFixedKey(aAuthTokenHash));
      break;
    case alvmDelete:
      // Keys are stored scrambled, so each one is unscrambled for the comparison. Only the first
      // match, ignoring case, is removed; alvmAdd does not refuse duplicates, so a key added twice
      // needs two deletes.
      for (int i = 0; i < RT_AuthKeys_BearerEnc->Count(); ++i) {
        if (SameText(DecodeTextFixedKey((*RT_AuthKeys_BearerEnc)[i]), aAuthTokenHash)) {
          RT_AuthKeys_BearerEnc->Delete(i);
          break;
        }
      }
      break;
  }
}

bool TSCServerHTTP::IsClientAllowed(const String& aClientIP) const {
  return zt::IsClientAllowed(*FAllowedClients, aClientIP, SCServerHTTPOpts.Contains(scshoClientsAllowedCompulsory));
}

bool TSCServerHTTP::EndpointMatches(const String& aDocument) const {
  if (rt_eptocompare.empty()) return true;
  String doc = NormalizedEndpoint(aDocument);
  // Prefix mode compares characters, not path segments, so a document can match even when the
  // endpoint ends in the middle of one of its segments.
  return FEndpointMode == emPrefix ? StartsWithText(doc, rt_eptocompare) : SameText(doc, rt_eptocompare);
}

bool TSCServerHTTP::OnParseBearer(const String& AAuthType, const String& AAuthData) {
  // The scheme must be exactly "Bearer", so "bearer" is refused, although the token comparison
  // below ignores case.
  if (AAuthType != u"Bearer") return false;
  String token = DecodeTextFixedKey(AAuthData);
  if (token.empty()) return false;
  std::lock_guard<std::mutex> lock(fSCAuthLock);
  for (int i = 0; i < RT_AuthKeys_BearerEnc->Count(); ++i) {
    String key = DecodeTextFixedKey((*RT_AuthKeys_BearerEnc)[i]);
    if (!key.empty() && SameText(key, token)) return true;
  }
  return false;
}

bool TSCServerHTTP::RequestAuthorized(const TIdHTTPRequestInfo& ARequestInfo) {
  int i = ARequestInfo.RawHeaders.IndexOfName(u"Authorization");
  if (i < 0) return false;
  String value = ARequestInfo.RawHeaders.ValueFromIndex(i);
  // Splits at the first blank, so "Bearer abc" gives the scheme "Bearer" and the data "abc". A
  // value with no blank becomes the whole scheme, with empty data.
  size_t blank = value.find(u' ');
  if (blank == String::npos) return OnParseBearer(value, String());
  return OnParseBearer(value.substr(0, blank), value.substr(blank + 1));
}

// The checks run in a fixed order; only a request that passes all of them
// reaches the handler. The client address is judged before the token, so an
// address that is not allowed learns nothing about its guesses.
void TSCServerHTTP::SCDispatch(TIdContext& AContext, TIdHTTPRequestInfo& ARequestInfo,
                               TIdHTTPResponseInfo& AResponseInfo) {
  // Null when Data holds no TSCServerClient; the checks still run, but a handler that is set then
  // raises an exception below.
  auto* client = dynamic_cast<TSCServerClient*>(AContext.Data);
  TLinkGuard guard(client);
  const bool logLines = SCServerHTTPOpts.Contains(scshoLogReqRespBase);
  String errText;
  try {
    // The default answer: a request that passes every check while no OnServerClientRecSendData is
    // set goes out as 400.
    AResponseInfo.SetResponseNo(400);
    if (!IsClientAllowed(ARequestInfo.RemoteIP)) {
      AResponseInfo.SetResponseNo(403);
      return;
    }
    if (SCServerHTTPOpts.Contains(scshoAuthentificate) && !RequestAuthorized(ARequestInfo)) {
      AResponseInfo.SetResponseNo(401);
      return;
    }
    if (logLines)
      LogText(u"SCServer fr:" + ARequestInfo.RemoteIP + u" req: " + ARequestInfo.Command + u" " +
                  ARequestInfo.Document,
              0);
    // GET "/" is answered 200 after the address and key checks but before the endpoint and method
    // checks, so it succeeds whatever SCAllowedCommands holds.
    if (ARequestInfo.CommandType == hcGET && ARequestInfo.Document == u"/") {
      AResponseInfo.SetResponseNo(200);
      return;
    }
    if (!EndpointMatches(ARequestInfo.Document)) {
      AResponseInfo.SetResponseNo(404);
      return;
    }
    // The 405 answer lists the allowed methods in its Allow header, for example "GET" with the
    // default set.
    if (!SCAllowedCommands.Contains(ARequestInfo.CommandType)) {
      AResponseInfo.SetResponseNo(405);
      AResponseInfo.CustomHeaders.SetValue(u"Allow", AllowedCommandsText(SCAllowedCommands));
      return;
    }
    if (ARequestInfo.PostStreamTooLarge ||
        (ARequestInfo.HasPostStream && ARequestInfo.PostStreamSize > SCMaxRequestBodySize)) {
      AResponseInfo.SetResponseNo(413);
      return;
    }
    if (client) {
      // Set only after every check has passed; the guard clears them when this function returns.
      client->ARequestLink = &ARequestInfo;
      client->AResponseLink = &AResponseInfo;
    }
    if (OnServerClientRecSendData) {
      if (!client) throw Exception(u"Connection record missing");
      OnServerClientRecSendData(*client, ARequestInfo, AResponseInfo);
    }
  } catch (const EIdConnClosedGracefully&) {
    // the peer has gone; nothing to answer
  } catch (const Exception& e) {
    // Discards what the handler wrote and answers 500; the message is added to the response log
    // line.
    ResetToStatus(AResponseInfo, 500);
    errText = e.Message();
  }
  if (logLines)
    LogText(u"SCServer to:" + ARequestInfo.RemoteIP + u" rsp: " + IntToStr(AResponseInfo.ResponseNo) + u" " +
                AResponseInfo.ResponseTextOrDefault() + (errText.empty() ? String() : u" (" + errText + u")"),
            0);
}

void TSCServerHTTP::SCConnect(TIdContext& AContext) {
  // fSCClients owns the record and AContext.Data only points at it. On failure after listing, both
  // are undone before the exception is passed on.
  auto record = std::make_unique<TSCServerClient>(&AContext);
  TSCServerClient* client = record.get();
  {
    std::lock_guard<std::mutex> lock(fSCCLiLock);
    fSCClients.push_back(std::move(record));
  }
  try {
    AContext.Data = client;
    // Only a positive time-out replaces the platform's: with 0 (or below)
    // every connection would be ended before its first request arrived.
    if (SCClientReadTimeout > 0) AContext.SetReadTimeout(static_cast<uint32_t>(SCClientReadTimeout));
  } catch (...) {
    AContext.Data = nullptr;
    std::lock_guard<std::mutex> lock(fSCCLiLock);
    fSCClients.remove_if([client](const auto& p) { return p.get() == client; });
    throw;
  }
}

void TSCServerHTTP::SCDisconnect(TIdContext& AContext) {
  auto* client = dynamic_cast<TSCServerClient*>(AContext.Data);
  // Data is cleared before the record is destroyed, so the context never keeps a pointer to freed
  // memory. A null or foreign Data removes nothing.
  AContext.Data = nullptr;
  if (!client) return;
  std::lock_guard<std::mutex> lock(fSCCLiLock);
  fSCClients.remove_if([client](const auto& p) { return p.get() == client; });
}

void TSCServerHTTP::SCQuerySSLPort(uint16_t APort, bool& VUseSSL) const {
  // TLS applies only to the listen port and only with scshoUseSSL; any other port the platform
  // asks about is plain.
  VUseSSL = SCServerHTTPOpts.Contains(scshoUseSSL) && APort == SCServerListenPort();
}

}  // namespace zt
