// The framework's HTTP client without its transport: payloads of a request
// and of an answer, the server address and endpoint, time-outs, the Bearer
// token, request headers, the server-certificate decision, the data log, and
// status and answer events that reach the main thread.
#pragma once
#include <openssl/x509.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ZTCertInfo.h"
#include "ZTObject.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTStringList.h"

namespace zt {

class TLogger;

ZT_DECLARE_EXCEPTION(ESCClientHTTPError, Exception);

class TContentDataCommon : public TObject {
 public:
  String ClassName() const override { return u"TContentDataCommon"; }
  void Assign(const TContentDataCommon& asource) { DoAssign(asource); }

  TBytes DataBytes;
  String DataContentType;
  String DataCharset;

 protected:
  virtual void DoAssign(const TContentDataCommon& asource);
};

class TContentDataReq : public TContentDataCommon {
 public:
  TContentDataReq() : fReqCustomHeaders(std::make_unique<TStringList>()) {}
  String ClassName() const override { return u"TContentDataReq"; }

  // Appended to the endpoint URL.
  String ReqEndPointSub;
  // Lines name=value, sent after the client's own headers; a name may repeat.
  TStringList& ReqCustomHeaders() { return *fReqCustomHeaders; }
  const TStringList& ReqCustomHeaders() const { return *fReqCustomHeaders; }

 protected:
  void DoAssign(const TContentDataCommon& asource) override;

 private:
  std::unique_ptr<TStringList> fReqCustomHeaders;
};

class TContentDataRsp : public TContentDataCommon {
 public:
  String ClassName() const override { return u"TContentDataRsp"; }

  int32_t ResponseCode = 0;
  String ResponseText;

 protected:
  void DoAssign(const TContentDataCommon& asource) override;
};

enum TSCClientHTTPOpt {
  scchoSyncDataEvent,           // answers of asynchronous requests on the main thread
  scchoLogReqRespData,          // bodies into the data log
  scchoUseSSL,                  // https
  scchoSSLForceVerifyAccepted,  // any server certificate within its validity
  scchoHttpProtocolVersion1_1,
  scchoHandleRedirects,
  scchoKeepOrigProtocol,
  scchoDefaultAgentAndAccept,  // browser-like User-Agent, Accept-Language, Accept
  scchoKeepAlive               // "Connection: keep-alive" instead of "close"
};
using TSCClientHTTPOpts = TSet<TSCClientHTTPOpt>;

enum TSCClientStatus { sccsNone, sccsInfo, sccsReceived, sccsError, sccsTimeout };

using TSCClientStatusEvent = std::function<void(TObject* Sender, TSCClientStatus astate, const String& atext)>;
using TSCClientReceivedDataEvent = std::function<void(TObject* Sender, TContentDataRsp& adata)>;

// Texts of the client.
inline constexpr const char16_t* SCClientHostNotDefined = u"Host not defined";
inline constexpr const char16_t* SCClientNoHostAddress = u"Klient nemá nastavenou adresu serveru";
inline constexpr const char16_t* SCClientInvalidHostAddress = u"Klient nemá validní adresu serveru";
inline constexpr const char16_t* SCClientConnectionAborted = u"Spojení přerušeno";

// A request header in the order it is sent.
using THttpHeaderList = std::vector<std::pair<String, String>>;

// What a request's own thread reads of its client: the options and what
// decides on the server certificate, copied when the request is prepared.
// The owner may set them anew for the next request while this one is still
// in its handshake.
struct TSCClientRequestSnapshot {
  TSCClientHTTPOpts Opts;
  String CertInfoCheckHashData;
  TCertInfoHashMode CertInfoCheckHashMode = cihmNone;
  String CertPinSHA256;
};

// The message of the exception being handled (call it inside a catch
// block): the framework's message, else the standard text.
String CurrentExceptionMessage();

class TSCClientHTTPCommon : public TObject {
 public:
  TSCClientHTTPCommon();
  ~TSCClientHTTPCommon() override;
  String ClassName() const override { return u"TSCClientHTTPCommon"; }

  // Setting a different text decodes it (port optional, SCDefaultPort) and
  // rebuilds the base URL.
  String SCHostAddress() const;
  void SetSCHostAddress(const String& avalue);
  String BaseUrl() const;
  String HttpEndPoint() const;
  void SetHttpEndPoint(const String& avalue);
  TLogger& DataLogger() { return *fDataLogger; }

  // Base URL + endpoint (no trailing slash) + asuffix; raises "Host not
  // defined" without a base URL.
  String GetRequestUrl(const String& asuffix) const;
  // False with the reason (and a detail) when the host address is missing
  // or does not decode.
  bool SCCheckSettings(String& atext, String& adetail) const;

  // The answer arrives through OnClientReceivedData; failures as sccsError.
  // acustomtimeout above 0 replaces SCClientReadTimeout for this request.
  // Asynchronous requests run side by side and their events come as each
  // ends, not in the order they were sent: EventRequestNr tells them apart.
  void ClientSendRequestAsync(const TContentDataReq& arequest, int32_t acustomtimeout);
  // Raises on failure (after an sccsError status).
  void ClientSendRequestSync(const TContentDataReq& arequest, TContentDataRsp& aresponse, int32_t acustomtimeout);
  // Cancels pending requests.
  void SCClientDisconnect();
  // Requests are numbered from 1 in the order they are sent; this is the
  // number of the last one sent (0: none yet).
  uint64_t RequestsSent() const { return fRequestsSent.load(); }
  // Inside a status or answer event: the number of the request it reports
  // on. 0 on a thread that is not running such an event.
  static uint64_t EventRequestNr();
  // No status events from now on.
  void BeginShutdown();

  // The headers of one request in sending order; areadtimeout gets the
  // response time-out that applies.
  THttpHeaderList PrepareRequestHeaders(const TContentDataReq& arequest, int32_t acustomtimeout,
                                        int32_t& areadtimeout) const;
  // The client's options and certificate settings as they are now.
  TSCClientRequestSnapshot TakeRequestSnapshot() const;
  // The decision on the server certificate, taken after the TLS handshake
  // and before any byte of the request, on the settings the request was
  // prepared with; averified is the chain and name verification against the
  // system's trust store.
  bool ValidateServerCertificate(X509* acert, bool averified, const TSCClientRequestSnapshot& asettings);

  std::atomic<bool> RT_shuttingdown{false};
  TSCClientHTTPOpts SCClientHTTPOpts;
  int32_t SCClientConnectTimeout = 3000;
  int32_t SCClientReadTimeout = 30000;
  TSCClientStatusEvent OnClientStatusEvent;
  TSCClientReceivedDataEvent OnClientReceivedData;
  uint16_t SCDefaultPort = 80;
  String SCClientAuthHashTokenEnc;
  String SCClientCertInfoCheckHashData;
  TCertInfoHashMode SCClientCertInfoCheckHashMode = cihmNone;
  // Lower-case hexadecimal SHA-256 of the DER form of the certificate the
  // server must present; checked together with the hash above.
  String SCClientCertPinSHA256;

 protected:
  virtual void DoSendRequestAsync(const TContentDataReq& arequest, int32_t acustomtimeout) = 0;
  virtual void DoSendRequestSync(const TContentDataReq& arequest, TContentDataRsp& aresponse,
                                 int32_t acustomtimeout) = 0;
  virtual void DoDisconnect() = 0;

  // The next request's number (see RequestsSent).
  uint64_t NewRequestNr() { return ++fRequestsSent; }
  // Runs at once on the main thread, else queued to it; arequest: the
  // request's number.
  void DoClientStatus(TSCClientStatus astate, const String& atext, uint64_t arequest);
  // aopts: the options the request was prepared with.
  void DoReceivedData(TContentDataRsp& aresponse, const TSCClientHTTPOpts& aopts, uint64_t arequest);
  // Ends every main-thread carrier of this client: afterwards none runs, and
  // one that is running has finished. Called first by the destructor of the
  // transport, before it takes its pending requests down.
  void StopMainThreadCarriers();

 private:
  // Shared with the carriers queued to the main thread; they run only while
  // the client is alive and keep it alive while they run.
  struct TLiveness {
    std::recursive_mutex Lock;
    bool Alive = true;
  };
  void RunOnMainThread(std::function<void()> atask);

  mutable std::mutex fcritsectset;
  String FSCHostAddressOri;
  String FBaseUrl;
  String FHttpEndPoint;
  std::unique_ptr<TLogger> fDataLogger;
  std::shared_ptr<TLiveness> fLiveness;
  std::atomic<bool> fStopped{false};
  std::atomic<uint64_t> fRequestsSent{0};
};

// Lower-case hexadecimal SHA-256 of the certificate's DER form; empty when
// there is none.
String CertPinSHA256(X509* acert);

}  // namespace zt
