/*
 * Implements the shared behaviour of the network base chain. This covers log routing through
 * OnLogP, connection messages, and port changes that a handler may veto or replace and that roll
 * back when the descendant throws. It also covers activation through the abstract SetActiveImpl, a
 * nestable pause counter for new connections, and the client limit default. Each port change
 * stores the port as the logger's connection info, so data log headers carry it.
 */
#include "ZTNetworkBaseCommon.h"

#include "ZTCompatibility.h"
#include "ZTLastError.h"
#include "ZTLogBase.h"
#include "ZTSysUtils.h"

namespace zt {

String NetExceptionText(const String& aTag, const Exception& E) {
  return aTag + u": " + E.ClassName() + u" " + E.Message();
}

// ---- TNetBaseZT

TNetBaseZT::TNetBaseZT(TComponent* AOwner) : TComponentLogger(AOwner) {
  // Defaults forward to the framework's LogSender and LogSenderP.
  OnLog = [](TObject* Sender, int32_t ErrNr, const String& What) { LogSender(Sender, ErrNr, What); };
  OnLogP = [](TObject* Sender, int32_t ErrNr, const String& What) { LogSenderP(Sender, ErrNr, What); };
}

TNetBaseZT::~TNetBaseZT() { DisableLogEvents(); }

void TNetBaseZT::DisableLogEvents() {
  OnLog = nullptr;
  OnLogP = nullptr;
  NetBaseZTLogOptions = {};
}

// Only OnLogP is called here.
void TNetBaseZT::DoLog(TObject* Sender, int32_t ErrNr, const String& What) const {
  if (OnLogP) OnLogP(Sender, ErrNr, What);
}

void TNetBaseZT::DoLogException(TObject* Sender, int32_t ErrNr, const String& aTag, const Exception& E) const {
  if (NetBaseZTLogOptions.Contains(nbloDontLogExceptions)) return;
  DoLog(Sender, ErrNr, NetExceptionText(aTag, E));
}

// With nbloLogClientConnections a message is logged first, with the host appended unless blank;
// then the event runs.
void TNetBaseZT::DoClientConnected(TObject* Sender, const String& aHost) {
  if (NetBaseZTLogOptions.Contains(nbloLogClientConnections))
    DoLog(Sender, 0, Trim(aHost).empty() ? String(u"Client Connected") : u"Client Connected " + aHost);
  if (OnClientConnected) OnClientConnected(Sender, aHost);
}

void TNetBaseZT::DoClientDisconnected(TObject* Sender, const String& aHost) {
  if (NetBaseZTLogOptions.Contains(nbloLogClientConnections))
    DoLog(Sender, 0, Trim(aHost).empty() ? String(u"Client Disconnected") : u"Client Disconnected " + aHost);
  if (OnClientDisconnected) OnClientDisconnected(Sender, aHost);
}

// ---- TNetBasePortZT

void TNetBasePortZT::SetPortInt(uint16_t aValue) {
  bool canChange = true;
  uint16_t changeTo = aValue;
  // The handler may refuse by clearing canChange or substitute another port in changeTo; a refusal
  // still refreshes the connection info.
  if (OnPortChange) OnPortChange(this, fPort, changeTo, canChange);
  if (canChange) {
    uint16_t before = fPort;
    fPort = changeTo;
    try {
      PortChanged();
    } catch (...) {
      // A refused change must not leave a port that nothing listens on.
      fPort = before;
      fLogger->SetConInfo(IntToStr(fPort));
      throw;
    }
  }
  fLogger->SetConInfo(IntToStr(fPort));
}

String TNetBasePortZT::PortStr() const { return IntToStr(fPort); }

void TNetBasePortZT::SetPortStr(const String& aValue) {
  int32_t v = 0;
  // Non-numeric or out-of-range text such as "abc" or "70000" gives port 80; "0" is accepted.
  if (!TryStrToInt(Trim(aValue), v) || v < 0 || v > 65535) v = 80;
  SetPortInt(static_cast<uint16_t>(v));
}

// ---- TNetServerBaseZT

bool TNetServerBaseZT::SetActiveEx(bool aValue, bool aRaiseErrors) {
  // Already being in the requested state counts as success without calling the descendant.
  if (GetActiveImpl() == aValue) return true;
  // Bindings are reset before activation unless the compat_zt76o switch is on.
  if (aValue && !compat_zt76o) ResetBindings(false);
  SetActiveImpl(aValue, aRaiseErrors);
  return GetActiveImpl() == aValue;
}

bool TNetServerBaseZT::TrySetActive(bool aValue) {
  bool r = false;
  try {
    r = SetActiveEx(aValue, false);
  } catch (const Exception&) {
    r = false;
  }
  // With nbloDontLogExceptions the last error is also cleared.
  if (NetBaseZTLogOptions.Contains(nbloDontLogExceptions)) SetLastError(0);
  return r;
}

void TNetServerBaseZT::EnableNewConnections() {
  // Same floor-at-zero decrement as the logger's resume: extra enables do nothing.
  int32_t v = fIgnoreNewConnectionThread.load();
  while (v > 0 && !fIgnoreNewConnectionThread.compare_exchange_weak(v, v - 1)) {
  }
}

void TNetServerBaseZT::GetSessionsImpl(TStringList&) { throw ExceptionDBNotSupported(u"Server GetSessions"); }

// ---- TNetServerBaseZTCnt

TNetServerBaseZTCnt::TNetServerBaseZTCnt(TComponent* AOwner) : TNetServerBaseZT(AOwner) {
  fMaxClientsCount = compat_zt22a ? 0 : -1;
}

String TNetServerBaseZTCnt::GetSessionsStr(const String& aSeparator) {
  TStringList list;
  list.SetLineBreak(aSeparator);
  GetSessions(list);
  // An empty list gives an empty string.
  return list.Count() > 0 ? list.Text() : String();
}

}  // namespace zt
