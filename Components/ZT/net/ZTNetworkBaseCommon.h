// The base chain of the framework's network components: a data logger, log
// callbacks and connection events, a listen port, activation with a pause
// for new connections, and a client limit. The transport is supplied by a
// descendant through the abstract operations.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "ZTException.h"
#include "ZTLogLogger.h"
#include "ZTSet.h"
#include "ZTStringList.h"

namespace zt {

enum TNetBaseZTLogOption {
  nbloDontLogExceptions,
  nbloLogServerSSLExceptionAsInfo,
  nbloLogSetActive,
  nbloLogTCPStatusLog,
  nbloLogClientConnections,
  nbloLogClientThreadRun,
  nbloLogClientThreadRunZeroLength,
  nbloLogConnectingTo
};
using TNetBaseZTLogOptions = TSet<TNetBaseZTLogOption>;

using TNetLogEvent = std::function<void(TObject* Sender, int32_t ErrNr, const String& What)>;
using TNetClientEvent = std::function<void(TObject* Sender, const String& aHostForLog)>;
using TNetPortChangeEvent =
    std::function<void(TObject* Sender, uint16_t aValueBefore, uint16_t& aValueChangeTo, bool& CanChange)>;

ZT_DECLARE_EXCEPTION(ENetCannotChangePortWhenActive, Exception);
// The framework's "operation not supported" exception.
ZT_DECLARE_EXCEPTION(ExceptionDBNotSupported, Exception);

inline const char16_t* const SNetCannotChangePortWhenActive = u"Cannot change port when server active";

// The framework's exception text: tag, ": ", class name, a blank, message.
String NetExceptionText(const String& aTag, const Exception& E);

class TNetBaseZT : public TComponentLogger {
 public:
  explicit TNetBaseZT(TComponent* AOwner);
  ~TNetBaseZT() override;
  String ClassName() const override { return u"TNetBaseZT"; }

  void DisableLogEvents();
  void DoLog(TObject* Sender, int32_t ErrNr, const String& What) const;
  void DoLogException(TObject* Sender, int32_t ErrNr, const String& aTag, const Exception& E) const;

  TNetLogEvent OnLog;
  TNetLogEvent OnLogP;
  TNetClientEvent OnClientConnected;
  TNetClientEvent OnClientDisconnected;
  TNetBaseZTLogOptions NetBaseZTLogOptions;

 protected:
  virtual void DoClientConnected(TObject* Sender, const String& aHost);
  virtual void DoClientDisconnected(TObject* Sender, const String& aHost);
};

class TNetBasePortZT : public TNetBaseZT {
 public:
  explicit TNetBasePortZT(TComponent* AOwner) : TNetBaseZT(AOwner) {}
  String ClassName() const override { return u"TNetBasePortZT"; }

  uint16_t PortInt() const { return fPort; }
  void SetPortInt(uint16_t aValue);
  String PortStr() const;
  // Not a number: port 80.
  void SetPortStr(const String& aValue);

  TNetPortChangeEvent OnPortChange;

 protected:
  virtual void PortChanged() {}

  uint16_t fPort = 0;
};

class TNetServerBaseZT : public TNetBasePortZT {
 public:
  explicit TNetServerBaseZT(TComponent* AOwner) : TNetBasePortZT(AOwner) {}
  String ClassName() const override { return u"TNetServerBaseZT"; }

  bool Active() { return GetActiveImpl(); }
  void SetActive(bool aValue) { SetActiveEx(aValue, true); }
  bool SetActiveEx(bool aValue, bool aRaiseErrors);
  bool TrySetActive(bool aValue);

  // Calls nest; new requests are refused while any is outstanding.
  void DisableNewConnections() { ++fIgnoreNewConnectionThread; }
  void EnableNewConnections();
  bool IgnoreNewConnectionThread() const { return fIgnoreNewConnectionThread.load() > 0; }

 protected:
  virtual void ResetBindings(bool aClear) = 0;
  virtual void SetActiveImpl(bool aValue, bool aRaiseErrors) = 0;
  virtual bool GetActiveImpl() = 0;
  virtual int GetClientCount() = 0;
  virtual void SetMaxClientsCount(int aValue) = 0;
  virtual void GetSessionsImpl(TStringList& aList);

  // Changed by the controlling thread, read by connection threads.
  std::atomic<int32_t> fIgnoreNewConnectionThread{0};
};

class TNetServerBaseZTCnt : public TNetServerBaseZT {
 public:
  explicit TNetServerBaseZTCnt(TComponent* AOwner);
  String ClassName() const override { return u"TNetServerBaseZTCnt"; }

  int ClientCount() { return GetClientCount(); }
  int MaxClientsCount() const { return fMaxClientsCount; }
  void SetMaxClients(int aValue) { SetMaxClientsCount(aValue); }
  void GetSessions(TStringList& aList) { GetSessionsImpl(aList); }
  String GetSessionsStr(const String& aSeparator);

 protected:
  void SetMaxClientsCount(int aValue) override { fMaxClientsCount = aValue; }

  // Read by connection threads while the owner may change it.
  std::atomic<int32_t> fMaxClientsCount{-1};
};

}  // namespace zt
