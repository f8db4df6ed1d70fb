#include "Indy.ZTHttpServer.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "ZTCompatibility.h"
#include "ZTEncoding.h"
#include "ZTLogBase.h"
#include "ZTSysUtils.h"
#include "ZTXMLEnt.h"

namespace zt {

namespace {

constexpr uint64_t cMaxConnectionsLogIntervalMS = 5000;
constexpr size_t cMaxResponseTextLength = 500;

// A host text that parses as nothing but scheme and authority; anything
// that would add a path, query, fragment or user part is refused, so the
// Host header can never move the route.
bool IsPlainHostText(const String& aHost) {
  if (aHost.empty()) return false;
  try {
    TURI u = TURI::Parse(u"http://" + aHost + u"/");
    return !u.Host.empty() && u.Path == u"/" && u.Params.empty() && u.Fragment.empty() && u.Username.empty() &&
           u.Password.empty();
  } catch (const ENetURIException&) {
    return false;
  }
}

String AddressAsHost(const String& aIP) { return aIP.find(u':') != String::npos ? u"[" + aIP + u"]" : aIP; }

// The path of the request target as sent: origin form as is, the path part
// of the absolute form.
String RawTargetPath(const String& aTarget) {
  String path = aTarget.substr(0, aTarget.find_first_of(u"?#"));
  if (!path.empty() && path[0] == u'/') return path;
  size_t scheme = path.find(u"://");
  if (scheme == String::npos) return path;
  size_t slash = path.find(u'/', scheme + 3);
  return slash == String::npos ? String(u"/") : path.substr(slash);
}

TRESTRequestMethod RequestMethodOf(const TIdHTTPRequestInfo& aRequest) {
  switch (aRequest.CommandType) {
    case hcGET:
      return rmGET;
    case hcPOST:
      return rmPOST;
    case hcDELETE:
      return rmDELETE;
    case hcPUT:
      return rmPUT;
    default:
      break;
  }
  if (aRequest.Command == u"PATCH") return rmPATCH;
  throw Exception(u"Unknown REST Method");
}

// The platform lists a connection as address ":" port.
std::vector<String> PeerAddresses(const TIdTCPServer& aServer) {
  std::vector<String> r;
  for (const auto& peer : aServer.ConnectionPeers()) {
    size_t colon = peer.rfind(u':');
    r.push_back(colon == String::npos ? peer : peer.substr(0, colon));
  }
  return r;
}

int64_t StreamSize(std::istream& aStream) {
  auto here = aStream.tellg();
  if (here < 0) return -1;
  aStream.seekg(0, std::ios::end);
  auto end = aStream.tellg();
  aStream.seekg(here);
  return end < 0 ? -1 : static_cast<int64_t>(end - here);
}

}  // namespace

String SanitizeResponseText(const String& aText) {
  String escaped = EscapeTextC(aText, false);
  if (escaped.size() > cMaxResponseTextLength) escaped.resize(cMaxResponseTextLength);
  String r;
  XmlEncodeEntitiesAnsi(escaped, r);
  return r;
}

// ---- TIdHTTPServerEx

TIdHTTPServerEx::~TIdHTTPServerEx() { SetActive(false); }

void TIdHTTPServerEx::DoMaxConnectionsReached() {
  uint64_t now = GetTickCount64();
  uint64_t last = fLastClientMaxLoggedTicks64.load();
  if (last != 0 && now - last <= cMaxConnectionsLogIntervalMS) return;
  // One thread wins the line for this interval.
  if (!fLastClientMaxLoggedTicks64.compare_exchange_strong(last, now)) return;
  if (OnLogP) OnLogP(this, 144, u"MaxConnections (" + IntToStr(MaxConnections) + u")");
}

void TIdHTTPServerEx::DoDescriptorReserveReached(int aReserve) {
  if (OnLogP) OnLogP(this, 144, u"DescriptorReserve (" + IntToStr(aReserve) + u"): accepting waits");
}

// ---- THTTPServerZTIndy

THTTPServerZTIndy::THTTPServerZTIndy(TComponent* AOwner)
    : THTTPServerZTBase(AOwner),
      fIDHTTPServer(std::make_unique<TIdHTTPServerEx>()),
      fIndySSL(std::make_unique<TNetServerBaseSSLZT>(nullptr)) {
  fIndySSL->SetServerLink(fIDHTTPServer.get());
  // The link's own lines go where this component's go.
  fIndySSL->OnLog = [this](TObject* s, int32_t nr, const String& w) {
    if (OnLog) OnLog(s, nr, w);
  };
  fIndySSL->OnLogP = [this](TObject* s, int32_t nr, const String& w) { DoLog(s, nr, w); };
  fIDHTTPServer->OnLogP = [this](TObject* s, int32_t nr, const String& w) { DoLog(s, nr, w); };
  fIDHTTPServer->OnCommandGet = [this](TIdContext& c, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs) {
    CommandGet(c, rq, rs);
  };
  fIDHTTPServer->OnQuerySSLPort = [this](uint16_t aPort, bool& VUseSSL) {
    VUseSSL = fIndySSL->OptionsCom.Contains(soUseSSL) && aPort == fPort;
  };
  fIDHTTPServer->MaxBodySize = cMaxRequestBodySize;
  AcceptRequestMethods = RESTRequestMethodsAll;
  ServerHTTPOptions = {};
}

THTTPServerZTIndy::~THTTPServerZTIndy() {
  if (fIDHTTPServer->Active() && !compat_zt32u) fIDHTTPServer->SetActive(false);
  // The handler may only change while nothing accepts connections.
  if (!fIDHTTPServer->Active()) fIDHTTPServer->IOHandler = nullptr;
  // The link stops the platform server in any case and unhooks its events,
  // so no connection thread reaches a freed link or this object.
  fIndySSL.reset();
  // Accepting and connection threads log through these: they have all ended.
  DisableLogEvents();
  fIDHTTPServer.reset();
}

void THTTPServerZTIndy::AddServerBinding(uint16_t aPort) {
  for (const auto& b : fIDHTTPServer->Bindings)
    if (b.Port == aPort) return;
  fIDHTTPServer->AddBinding(u"", aPort, 4);
}

void THTTPServerZTIndy::PortChanged() { fIndySSL->SetPortInt(fPort); }

void THTTPServerZTIndy::ResetBindings(bool) {}

void THTTPServerZTIndy::SetActiveImpl(bool aValue, bool aRaiseErrors) {
  try {
    // Connection threads read these: they are set only while none runs.
    if (aValue && !fIndySSL->Active()) {
      fIDHTTPServer->KeepAlive = ServerHTTPOptions.Contains(shoKeepAlive);
      if (ServerHTTPOptions.Contains(shoAuthentificate))
        fIDHTTPServer->OnParseAuthentication = [this](TIdContext&, const String& AAuthType, const String& AAuthData,
                                                      String&, String&, bool& VHandled) {
          ParseAuthentication(AAuthType, AAuthData, VHandled);
        };
      else
        fIDHTTPServer->OnParseAuthentication = nullptr;
      fIndySSL->NetBaseZTLogOptions = NetBaseZTLogOptions;
    }
    fIndySSL->SetActiveEx(aValue, true);
  } catch (const Exception& e) {
    DoLogException(this, 105, u"SAV", e);
    if (aRaiseErrors) throw;
  }
}

bool THTTPServerZTIndy::GetActiveImpl() { return fIndySSL->Active(); }

int THTTPServerZTIndy::GetClientCount() { return fIndySSL->ClientCount(); }

void THTTPServerZTIndy::SetMaxClientsCount(int aValue) {
  THTTPServerZTBase::SetMaxClientsCount(aValue);
  // One connection above the limit is still taken, to be answered 429; the
  // default -1 gives 0, no limit for the platform.
  // (Counted in 64 bits: the largest limit must not wrap to a negative one.)
  fIDHTTPServer->MaxConnections =
      static_cast<int>(std::min<int64_t>(static_cast<int64_t>(aValue) + 1, std::numeric_limits<int>::max()));
}

void THTTPServerZTIndy::GetSessionsImpl(TStringList& aList) {
  aList.Clear();
  for (const auto& peer : PeerAddresses(*fIDHTTPServer)) aList.Add(peer);
}

String THTTPServerZTIndy::SessionsJoined() {
  String r;
  for (const auto& peer : PeerAddresses(*fIDHTTPServer)) {
    if (!r.empty()) r += u",";
    r += peer;
  }
  return r;
}

void THTTPServerZTIndy::ParseAuthentication(const String& AAuthType, const String& AAuthData, bool& VHandled) {
  VHandled = CheckBearerAuth(AAuthType, AAuthData);
}

void THTTPServerZTIndy::CommandGet(TIdContext& AContext, TIdHTTPRequestInfo& ARequestInfo,
                                   TIdHTTPResponseInfo& AResponseInfo) {
  if (IndyLogServerSessions) LogText(u"Server Sessions=" + SessionsJoined());

  if (int refusal = CheckNewRequest(ARequestInfo.AuthExists); refusal != 0) {
    AResponseInfo.SetResponseNo(refusal);
    return;
  }
  if (ARequestInfo.PostStreamTooLarge) {
    AResponseInfo.SetResponseNo(413);
    return;
  }

  TUriDataZTServer uriData;
  RequestToUriData(AContext, ARequestInfo, uriData);
  if (!AcceptRequestMethods.Contains(uriData.RequestMethod)) {
    AResponseInfo.SetResponseNo(405);
    return;
  }

  if (fLogger->LogDataActive()) fLogger->LogDataEx(uriData.ConInfo(false), dtReceive, uriData.RequestData);
  auto logSent = [&] {
    if (fLogger->LogDataActive()) fLogger->LogDataEx(uriData.ConInfo(true), dtSend, uriData.ResponseData);
  };
  try {
    DoCommand(&AContext, uriData);
    UriDataToResponse(uriData, AResponseInfo);
  } catch (...) {
    logSent();
    throw;
  }
  logSent();
}

void THTTPServerZTIndy::RequestToUriData(TIdContext& AContext, const TIdHTTPRequestInfo& ARequestInfo,
                                         TUriDataZTServer& aUriData) {
  aUriData.Clear();
  // The route comes from the request target alone; a Host header that is
  // not a plain host (and port) is replaced by the peer address.
  String host = IsPlainHostText(ARequestInfo.Host) ? ARequestInfo.Host : AddressAsHost(ARequestInfo.RemoteIP);
  String uri = (AContext.IsTLS() ? u"https://" : u"http://") + host + RawTargetPath(ARequestInfo.URI);
  if (!ARequestInfo.QueryParams.empty()) uri += u"?" + ARequestInfo.QueryParams;
  aUriData.SetUriFull(uri);

  aUriData.RequestUriParams().Assign(ARequestInfo.Params);
  aUriData.RequestHeaders().Assign(ARequestInfo.RawHeaders);
  aUriData.Usrname = ARequestInfo.AuthUsername;
  aUriData.Usrpass = ARequestInfo.AuthPassword;
  aUriData.RequestMethod = RequestMethodOf(ARequestInfo);
  aUriData.ContentEncoding = ARequestInfo.ContentEncoding;
  aUriData.CharSet = ARequestInfo.CharSet;
  if (!ARequestInfo.ContentType.empty()) aUriData.ContentType = AnsiLowerCase(Trim(ARequestInfo.ContentType));
  aUriData.SetClient_RemoteIP(ARequestInfo.RemoteIP);
  aUriData.BoundToIP = AContext.BoundIP;
  if (ARequestInfo.HasPostStream) aUriData.RequestData = ARequestInfo.PostStreamAsText();
}

void THTTPServerZTIndy::UriDataToResponse(TUriDataZTServer& aUriData, TIdHTTPResponseInfo& AResponseInfo) {
  AResponseInfo.ContentType = aUriData.ContentTypeAsStr();
  AResponseInfo.ContentEncoding = aUriData.ContentEncoding;
  AResponseInfo.CharSet = aUriData.CharSet;

  AResponseInfo.SetResponseNo(aUriData.ResponseCode != 0 ? aUriData.ResponseCode : 200);
  if (aUriData.ResponseCode != 0 && !aUriData.ResponseTextDecoded.empty())
    AResponseInfo.ResponseText = SanitizeResponseText(aUriData.ResponseTextDecoded);

  if (aUriData.ResponseStream) {
    AResponseInfo.ContentStream = std::move(aUriData.ResponseStream);
    AResponseInfo.FreeContentStream = aUriData.ResponseStreamFree;
    AResponseInfo.ContentLength = StreamSize(*AResponseInfo.ContentStream);
    aUriData.ResponseStream.reset();
    aUriData.ResponseStreamFree = false;
  } else if (!aUriData.ResponseData.empty()) {
    AResponseInfo.ContentText = aUriData.ResponseData;
  }

  AResponseInfo.CustomHeaders.Assign(aUriData.ResponseHeaders());
}

}  // namespace zt
