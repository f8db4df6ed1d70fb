// The HTTP client on Boost.Beast and OpenSSL: one POST per request over a
// fresh connection (TLS 1.2 or 1.3 with scchoUseSSL), resolve, connect and
// handshake under the connect time-out, write and read under the response
// time-out, limits on every byte of the answer (interim answers, header,
// chunk extensions and trailers share the header limit; the body has its
// own), redirects handed back as they come. Synchronous requests run on the
// caller's thread, asynchronous ones on a thread each.
#pragma once
#include <list>
#include <memory>
#include <mutex>

#include "ZTSrvCli.Common.h"

namespace zt {

class TNetAsyncCtx;

// The largest answer body taken; a longer one fails the request.
inline constexpr uint64_t SCClientMaxResponseBody = 16u * 1024u * 1024u;

class TSCClientHTTPNet : public TSCClientHTTPCommon {
 public:
  TSCClientHTTPNet();
  // Stops the client's events, cancels what is pending and waits for it.
  ~TSCClientHTTPNet() override;
  String ClassName() const override { return u"TSCClientHTTPNet"; }

  // Requests started and not yet finished.
  int PendingRequests() const;

 protected:
  void DoSendRequestAsync(const TContentDataReq& arequest, int32_t acustomtimeout) override;
  void DoSendRequestSync(const TContentDataReq& arequest, TContentDataRsp& aresponse,
                         int32_t acustomtimeout) override;
  void DoDisconnect() override;

 private:
  std::shared_ptr<TNetAsyncCtx> NewContext(const TContentDataReq& arequest, int32_t acustomtimeout,
                                          uint64_t arequestnr);
  void AsyncRequestDone(TNetAsyncCtx& actx);
  void CopyResponse(TNetAsyncCtx& actx, TContentDataRsp& aresponse);
  void CancelPendingRequests();
  // Joins the threads of finished asynchronous requests and forgets them.
  void ReapFinished(bool await);
  void Forget(const TNetAsyncCtx* actx);

  mutable std::mutex fAsyncLock;
  std::list<std::shared_ptr<TNetAsyncCtx>> FAsyncCtx;
};

}  // namespace zt
