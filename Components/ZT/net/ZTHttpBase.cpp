/*
 * Decides whether an HTTP request is admitted and hands it to the command event. CheckNewRequest
 * returns the refusal status, or 0 to proceed. CheckBearerAuth and the client-key check compare an
 * unscrambled token with stored lists. DoCommand calls OnCommand directly, or through a helper on
 * the main thread while the connection's thread waits.
 */
#include "ZTHttpBase.h"

#include "ZTCompatibility.h"
#include "ZTEncDec.h"
#include "ZTMainThread.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

// Header names compare without regard to case.
String HeaderValue(const TStringList& aHeaders, StringView aName) {
  // A linear scan in which the first matching name wins among duplicates.
  for (int i = 0; i < aHeaders.Count(); ++i)
    if (AnsiSameText(aHeaders.Names(i), aName)) return aHeaders.ValueFromIndex(i);
  return String();
}

// An undecodable text unscrambles to "", which must not match an empty
// entry of the list.
bool DecodedKeyInList(const String& aScrambled, const TStringList& aKeys) {
  String key = DecodeTextFixedKey(aScrambled);
  if (key.empty()) return false;
  for (int i = 0; i < aKeys.Count(); ++i)
    if (AnsiSameText(aKeys[i], key)) return true;
  return false;
}

}  // namespace

// ---- THTTPServerZTBase

THTTPServerZTBase::THTTPServerZTBase(TComponent* AOwner)
    : TNetServerBaseZTCnt(AOwner),
      fAuthKeys_BearerEnc(std::make_unique<TStringList>()),
      fAllowedClientKeys(std::make_unique<TStringList>()) {}

THTTPServerZTBase::~THTTPServerZTBase() = default;

int THTTPServerZTBase::CheckNewRequest(bool aAuthenticated) {
  // The pause is checked before the limit and authentication, so a paused server answers 503 even
  // to an unauthenticated request.
  if (IgnoreNewConnectionThread()) return 503;
  // With the flag, a limit of 0 means no limit; without it, only a negative limit disables the
  // check. For example, a limit of 0 with one client gives 429 only when the flag is off.
  bool limitInForce = compat_zt22a ? fMaxClientsCount > 0 : fMaxClientsCount >= 0;
  // A count equal to the limit still passes: with a limit of 10, 10 clients pass and 11 give 429.
  if (limitInForce && GetClientCount() > fMaxClientsCount) return 429;
  if (ServerHTTPOptions.Contains(shoAuthentificate) && !aAuthenticated) return 401;
  return 0;
}

bool THTTPServerZTBase::CheckBearerAuth(const String& aAuthType, const String& aAuthData) const {
  // The scheme comparison is case-sensitive.
  if (aAuthType != u"Bearer") return false;
  return DecodedKeyInList(aAuthData, *fAuthKeys_BearerEnc);
}

bool THTTPServerZTBase::ClientKeyAccepted(const TUriDataZTServer& aUriData) const {
  String presented = HeaderValue(aUriData.RequestHeaders(), u"ClientKey");
  return DecodedKeyInList(presented, *fAllowedClientKeys);
}

void THTTPServerZTBase::DoCommand(TIdContext* aServerClient, TUriDataZTServer& aUriData) {
  // An empty list turns the client-key check off.
  if (!fAllowedClientKeys->IsEmpty() && !ClientKeyAccepted(aUriData)) {
    aUriData.ResponseCode = 401;
    return;
  }
  if (!fOnCommand) return;
  if (!ServerHTTPOptions.Contains(shoSynchronizedEvent)) {
    fOnCommand(aServerClient, aUriData);
    return;
  }
  THTTPServerZTBaseSyncHelper helper;
  helper.SyncUriDataServerLink = &aUriData;
  helper.SyncServerClientLink = aServerClient;
  helper.SyncOnCommandEvent = fOnCommand;
  // The helper is a local captured by reference, so it is valid only while Synchronize has not
  // returned.
  MainThread::Synchronize([&helper] { helper.DoSyncOnCommand(); });
}

// ---- THTTPServerZTBaseSyncHelper

void THTTPServerZTBaseSyncHelper::DoSyncOnCommand() {
  // The client link may be null; only the event and the record are required.
  if (SyncOnCommandEvent && SyncUriDataServerLink) SyncOnCommandEvent(SyncServerClientLink, *SyncUriDataServerLink);
}

}  // namespace zt
