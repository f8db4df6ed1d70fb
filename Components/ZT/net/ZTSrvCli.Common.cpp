#include "ZTSrvCli.Common.h"

#include <openssl/evp.h>

#include "Indy.ZTSSL.h"
#include "ZTCompatibility.h"
#include "ZTEncDecUtils.h"
#include "ZTLogBase.h"
#include "ZTLogLogger.h"
#include "ZTMainThread.h"
#include "ZTSysUtils.h"
#include "ZTUriBase.h"

namespace zt {
namespace {

constexpr const char16_t* SDefaultUserAgent =
    u"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:90.0) Gecko/20100101 Firefox/90.0";
constexpr const char16_t* SDefaultAcceptLanguage =
    u"cs,cs-CZ;q=0.91,en-US;q=0.82,en;q=0.73,pl-PL;q=0.64,pl;q=0.55,en-GB;q=0.45,et-EE;q=0.36,et;q=0.27,"
    u"fr-FR;q=0.18,fr;q=0.09";
constexpr const char16_t* SDefaultAccept = u"text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0";

// Replaces an earlier header of the same name (any case), else appends.
void SetHeader(THttpHeaderList& aheaders, const String& aname, const String& avalue) {
  for (auto& h : aheaders)
    if (SameText(h.first, aname)) {
      h.second = avalue;
      return;
    }
  aheaders.emplace_back(aname, avalue);
}

String SubjectCN(X509* acert) {
  X509_NAME* name = X509_get_subject_name(acert);
  int idx = name ? X509_NAME_get_index_by_NID(name, NID_commonName, -1) : -1;
  if (idx < 0) return String();
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, idx));
  unsigned char* utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, data);
  if (n < 0) return String();
  String out = S(std::string_view(reinterpret_cast<const char*>(utf8), static_cast<size_t>(n)));
  OPENSSL_free(utf8);
  return out;
}

// The request whose event the thread runs (0: none).
thread_local uint64_t tEventRequestNr = 0;

// Names the request while its event runs; an event that sends a request of
// its own, whose events run at once, gets its name back afterwards.
class TEventRequestScope {
 public:
  explicit TEventRequestScope(uint64_t arequest) : fOuter(tEventRequestNr) { tEventRequestNr = arequest; }
  ~TEventRequestScope() { tEventRequestNr = fOuter; }
  TEventRequestScope(const TEventRequestScope&) = delete;
  TEventRequestScope& operator=(const TEventRequestScope&) = delete;

 private:
  uint64_t fOuter;
};

// An empty expected value never matches.
bool SameHash(const String& aexpected, const String& aactual) {
  return !aexpected.empty() && !aactual.empty() && SameText(aexpected, aactual);
}

}  // namespace

String CurrentExceptionMessage() {
  String text;
  return ExceptionText(std::current_exception(), text) ? text : String(u"Unknown exception");
}

// ---- payloads

void TContentDataCommon::DoAssign(const TContentDataCommon& asource) {
  DataBytes = asource.DataBytes;
  DataContentType = asource.DataContentType;
  DataCharset = asource.DataCharset;
}

void TContentDataReq::DoAssign(const TContentDataCommon& asource) {
  TContentDataCommon::DoAssign(asource);
  if (auto* req = dynamic_cast<const TContentDataReq*>(&asource)) {
    fReqCustomHeaders->AddStrings(*req->fReqCustomHeaders);
    ReqEndPointSub = req->ReqEndPointSub;
  }
}

void TContentDataRsp::DoAssign(const TContentDataCommon& asource) {
  TContentDataCommon::DoAssign(asource);
  if (auto* rsp = dynamic_cast<const TContentDataRsp*>(&asource)) {
    ResponseCode = rsp->ResponseCode;
    ResponseText = rsp->ResponseText;
  }
}

// ---- TSCClientHTTPCommon

TSCClientHTTPCommon::TSCClientHTTPCommon()
    : fDataLogger(std::make_unique<TLogger>()), fLiveness(std::make_shared<TLiveness>()) {}

TSCClientHTTPCommon::~TSCClientHTTPCommon() { StopMainThreadCarriers(); }

String TSCClientHTTPCommon::SCHostAddress() const {
  std::lock_guard lock(fcritsectset);
  return FSCHostAddressOri;
}

void TSCClientHTTPCommon::SetSCHostAddress(const String& avalue) {
  std::lock_guard lock(fcritsectset);
  if (avalue == FSCHostAddressOri) return;
  FSCHostAddressOri = avalue;
  String host;
  int32_t port = 0;
  FBaseUrl.clear();
  if (!HostAddressSplitDef(avalue, host, port, SCDefaultPort, true) || host.empty()) return;
  // An IPv6 address takes brackets in a URL.
  if (host.find(u':') != String::npos && host.front() != u'[') host = u"[" + host + u"]";
  FBaseUrl = (SCClientHTTPOpts.Contains(scchoUseSSL) ? u"https://" : u"http://") + host + u":" + IntToStr(port);
}

String TSCClientHTTPCommon::BaseUrl() const {
  std::lock_guard lock(fcritsectset);
  return FBaseUrl;
}

String TSCClientHTTPCommon::HttpEndPoint() const {
  std::lock_guard lock(fcritsectset);
  return FHttpEndPoint;
}

void TSCClientHTTPCommon::SetHttpEndPoint(const String& avalue) {
  std::lock_guard lock(fcritsectset);
  FHttpEndPoint = avalue;
}

String TSCClientHTTPCommon::GetRequestUrl(const String& asuffix) const {
  std::lock_guard lock(fcritsectset);
  if (FBaseUrl.empty()) throw ESCClientHTTPError(SCClientHostNotDefined);
  return FBaseUrl + NormalizeEndpointPath(FHttpEndPoint, true, false) + asuffix;
}

bool TSCClientHTTPCommon::SCCheckSettings(String& atext, String& adetail) const {
  atext.clear();
  adetail.clear();
  const String address = SCHostAddress();
  if (Trim(address).empty()) {
    atext = SCClientNoHostAddress;
    return false;
  }
  String host;
  int32_t port = 0;
  if (!HostAddressSplitDef(address, host, port, SCDefaultPort, true) || host.empty()) {
    atext = SCClientInvalidHostAddress;
    adetail = u"HostAddress=" + address;
    return false;
  }
  return true;
}

void TSCClientHTTPCommon::ClientSendRequestAsync(const TContentDataReq& arequest, int32_t acustomtimeout) {
  if (SCClientHTTPOpts.Contains(scchoLogReqRespData))
    fDataLogger->LogDataEx(GetRequestUrl(arequest.ReqEndPointSub), dtRequest, arequest.DataBytes);
  DoSendRequestAsync(arequest, acustomtimeout);
}

void TSCClientHTTPCommon::ClientSendRequestSync(const TContentDataReq& arequest, TContentDataRsp& aresponse,
                                                int32_t acustomtimeout) {
  if (SCClientHTTPOpts.Contains(scchoLogReqRespData))
    fDataLogger->LogDataEx(GetRequestUrl(arequest.ReqEndPointSub), dtRequest, arequest.DataBytes);
  DoSendRequestSync(arequest, aresponse, acustomtimeout);
}

void TSCClientHTTPCommon::SCClientDisconnect() { DoDisconnect(); }

uint64_t TSCClientHTTPCommon::EventRequestNr() { return tEventRequestNr; }

void TSCClientHTTPCommon::BeginShutdown() {
  std::lock_guard lock(fLiveness->Lock);
  OnClientStatusEvent = nullptr;
  RT_shuttingdown = true;
}

void TSCClientHTTPCommon::StopMainThreadCarriers() {
  std::lock_guard lock(fLiveness->Lock);
  fLiveness->Alive = false;
  fStopped = true;
  RT_shuttingdown = true;
}

void TSCClientHTTPCommon::RunOnMainThread(std::function<void()> atask) {
  if (MainThread::IsMainThread()) {
    atask();
    return;
  }
  std::weak_ptr<TLiveness> token = fLiveness;
  MainThread::Queue([token, task = std::move(atask)]() {
    auto live = token.lock();
    if (!live) return;
    // Held while the carrier runs: a destructor on another thread waits.
    std::lock_guard lock(live->Lock);
    if (live->Alive) task();
  });
}

void TSCClientHTTPCommon::DoClientStatus(TSCClientStatus astate, const String& atext, uint64_t arequest) {
  // The handler is looked at on the main thread only: shutting down changes it there.
  if (RT_shuttingdown) return;
  RunOnMainThread([this, astate, atext, arequest]() {
    if (RT_shuttingdown || !OnClientStatusEvent) return;
    // A copy: the handler may replace the event.
    TSCClientStatusEvent handler = OnClientStatusEvent;
    TEventRequestScope scope(arequest);
    handler(this, astate, atext);
  });
}

void TSCClientHTTPCommon::DoReceivedData(TContentDataRsp& aresponse, const TSCClientHTTPOpts& aopts,
                                         uint64_t arequest) {
  if (aopts.Contains(scchoLogReqRespData)) fDataLogger->LogData(dtResponse, aresponse.DataBytes);
  if (fStopped || !OnClientReceivedData) return;
  if (!aopts.Contains(scchoSyncDataEvent)) {
    TEventRequestScope scope(arequest);
    OnClientReceivedData(this, aresponse);
    return;
  }
  // The carrier holds its own copy; it is queued rather than waited for, so
  // a client destroyed on the main thread never waits for a thread that
  // waits for the main thread.
  auto copy = std::make_shared<TContentDataRsp>();
  copy->Assign(aresponse);
  RunOnMainThread([this, copy, arequest]() {
    if (fStopped || !OnClientReceivedData) return;
    TSCClientReceivedDataEvent handler = OnClientReceivedData;
    TEventRequestScope scope(arequest);
    handler(this, *copy);
  });
}

THttpHeaderList TSCClientHTTPCommon::PrepareRequestHeaders(const TContentDataReq& arequest, int32_t acustomtimeout,
                                                           int32_t& areadtimeout) const {
  areadtimeout = acustomtimeout > 0 ? acustomtimeout : SCClientReadTimeout;
  THttpHeaderList h;
  if (SCClientHTTPOpts.Contains(scchoDefaultAgentAndAccept)) {
    SetHeader(h, u"User-Agent", SDefaultUserAgent);
    SetHeader(h, u"Accept-Language", SDefaultAcceptLanguage);
    SetHeader(h, u"Accept", SDefaultAccept);
  }
  SetHeader(h, u"Connection", SCClientHTTPOpts.Contains(scchoKeepAlive) ? u"keep-alive" : u"close");
  if (!arequest.DataContentType.empty()) {
    String ct = arequest.DataContentType;
    if (!arequest.DataCharset.empty()) ct += u"; charset=" + arequest.DataCharset;
    SetHeader(h, u"Content-Type", ct);
  }
  if (!SCClientAuthHashTokenEnc.empty()) SetHeader(h, u"Authorization", u"Bearer " + SCClientAuthHashTokenEnc);
  const TStringList& custom = arequest.ReqCustomHeaders();
  for (int i = 0; i < custom.Count(); ++i) {
    const String& line = custom[i];
    size_t eq = line.find(u'=');
    if (eq == String::npos) continue;
    h.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return h;
}

TSCClientRequestSnapshot TSCClientHTTPCommon::TakeRequestSnapshot() const {
  TSCClientRequestSnapshot r;
  r.Opts = SCClientHTTPOpts;
  r.CertInfoCheckHashData = SCClientCertInfoCheckHashData;
  r.CertInfoCheckHashMode = SCClientCertInfoCheckHashMode;
  r.CertPinSHA256 = SCClientCertPinSHA256;
  return r;
}

bool TSCClientHTTPCommon::ValidateServerCertificate(X509* acert, bool averified,
                                                    const TSCClientRequestSnapshot& asettings) {
  if (compat_nocertcheck) return true;
  if (!acert) return false;
  const TDateTime from = Asn1TimeToDateTime(X509_get0_notBefore(acert));
  const TDateTime to = Asn1TimeToDateTime(X509_get0_notAfter(acert));
  const TDateTime now = NowUTC();
  if (now < from || now > to) {
    LogCertificateValidity(this, SubjectCN(acert), from != 0 ? UTCToLocal(from) : 0, to != 0 ? UTCToLocal(to) : 0);
    return false;
  }
  if (asettings.Opts.Contains(scchoSSLForceVerifyAccepted)) return true;
  const bool byHash = asettings.CertInfoCheckHashMode != cihmNone || !asettings.CertInfoCheckHashData.empty();
  const bool byPin = !asettings.CertPinSHA256.empty();
  if (byHash || byPin) {
    bool ok = true;
    if (byHash) {
      String hash;
      X509CheckHash(acert, asettings.CertInfoCheckHashMode, hash);
      ok = SameHash(asettings.CertInfoCheckHashData, hash);
    }
    if (ok && byPin) ok = SameHash(asettings.CertPinSHA256, CertPinSHA256(acert));
    return ok;
  }
  return averified;
}

String CertPinSHA256(X509* acert) {
  if (!acert) return String();
  unsigned char* der = nullptr;
  int n = i2d_X509(acert, &der);
  if (n <= 0) return String();
  TBytes bytes(der, der + n);
  OPENSSL_free(der);
  return HashBytesToHexLower(bytes, htSHA256);
}

}  // namespace zt
