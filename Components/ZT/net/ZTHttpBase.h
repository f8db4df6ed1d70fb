// The framework's general HTTP server: request admission (service pause,
// client limit, authentication), Bearer keys, optional client keys, and the
// dispatch of each request, as a TUriDataZTServer record, to one event. A
// transport descendant runs it on a platform server.
#pragma once
#include <functional>
#include <memory>

#include "ZTNetworkBaseCommon.h"
#include "ZTSet.h"
#include "ZTStringList.h"
#include "ZTUriData.h"

namespace zt {

class TIdContext;

enum TServerHTTPOption { shoKeepAlive, shoAuthentificate, shoSynchronizedEvent };
using TServerHTTPOptions = TSet<TServerHTTPOption>;

// aServerClient: the connection the request came in on.
using THTTPServerZTCommandEvent = std::function<void(TIdContext* aServerClient, TUriDataZTServer& aUriData)>;

class THTTPServerZTBase : public TNetServerBaseZTCnt {
 public:
  explicit THTTPServerZTBase(TComponent* AOwner);
  ~THTTPServerZTBase() override;
  String ClassName() const override { return u"THTTPServerZTBase"; }

  // Accepted Bearer keys, compared as stored with the unscrambled token.
  // Both key lists are read without a lock: fill them before activation.
  TStringList& AuthKeys_BearerEnc() { return *fAuthKeys_BearerEnc; }
  // When not empty, a request's unscrambled "ClientKey" header must be one
  // of these.
  TStringList& AllowedClientKeysEnc() { return *fAllowedClientKeys; }
  THTTPServerZTCommandEvent& OnCommand() { return fOnCommand; }
  void SetOnCommand(THTTPServerZTCommandEvent aValue) { fOnCommand = std::move(aValue); }

  TServerHTTPOptions ServerHTTPOptions;
  TRESTRequestMethods AcceptRequestMethods = RESTRequestMethodsAll;

 protected:
  // 0 when the request may proceed, else the status code to refuse it with
  // (503 paused, 429 over the client limit, 401 not authorised).
  int CheckNewRequest(bool aAuthenticated);
  // The platform's authentication handler while shoAuthentificate is set.
  bool CheckBearerAuth(const String& aAuthType, const String& aAuthData) const;
  // Client-key admission, then the event (on the main thread with
  // shoSynchronizedEvent); the handler's exceptions pass on.
  void DoCommand(TIdContext* aServerClient, TUriDataZTServer& aUriData);

  std::unique_ptr<TStringList> fAuthKeys_BearerEnc;
  std::unique_ptr<TStringList> fAllowedClientKeys;
  THTTPServerZTCommandEvent fOnCommand;

 private:
  bool ClientKeyAccepted(const TUriDataZTServer& aUriData) const;
};

// Carries one OnCommand call to the main thread; the connection's thread
// waits for it.
class THTTPServerZTBaseSyncHelper : public TObject {
 public:
  String ClassName() const override { return u"THTTPServerZTBaseSyncHelper"; }
  void DoSyncOnCommand();

  TUriDataZTServer* SyncUriDataServerLink = nullptr;
  TIdContext* SyncServerClientLink = nullptr;
  THTTPServerZTCommandEvent SyncOnCommandEvent;
};

}  // namespace zt
