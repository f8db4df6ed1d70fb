// The TLS layer of the framework's servers: the TLS object that builds the
// OpenSSL server IO handler from the TLS settings and verifies peers, and the
// server link that drives a platform TCP server (bindings, activation,
// connection events) with optional TLS.
#pragma once
#include <functional>
#include <memory>

#include "Indy.ZTSSLBase.h"
#include "ZTIdOpenSSLHelper11.h"
#include "ZTNetworkBaseCommon.h"
#include "ZTTcpServer.h"

namespace zt {

class TBaseSSLZT_IndyAdapter;

class TBaseSSLZT : public TObject {
 public:
  TBaseSSLZT();
  ~TBaseSSLZT() override;
  String ClassName() const override { return u"TBaseSSLZT"; }

  TSSLSettingsZT& SSLSettingsZT() { return *fSSLSettingsZT; }
  // Creates the handler; a server with a certificate store also checks and
  // describes the stored certificate (log only).
  void InitSSL();
  virtual void ConnectEvent(TIdContext&) {}

  virtual bool SSLInitialized() const = 0;
  virtual void InitRawSSL() = 0;
  virtual void CreateHandler() = 0;
  virtual void FreeHandler() = 0;

  std::unique_ptr<TBaseSSLZT_IndyAdapter> BaseSSLZT_IndyAdapter;

 protected:
  std::unique_ptr<TSSLSettingsZT> fSSLSettingsZT;
};

// Builds IO handlers from settings; the system supplies none.
class TBaseSSLZT_IndyAdapter : public TObject {
 public:
  String ClassName() const override { return u"TBaseSSLZT_IndyAdapter"; }
  virtual std::unique_ptr<TIdOpenSSLIOHandlerServer> CreateServerHandler() = 0;
  TSSLSettingsZT* SSLSettingsZTLink = nullptr;
};

class TServerSSLZT : public TBaseSSLZT {
 public:
  TServerSSLZT();
  ~TServerSSLZT() override;
  String ClassName() const override { return u"TServerSSLZT"; }

  bool SSLInitialized() const override { return fIOHandlerSSL != nullptr; }
  void InitRawSSL() override;
  void CreateHandler() override;
  void FreeHandler() override { fIOHandlerSSL.reset(); }
  void UpdateSSL() {}
  TIdOpenSSLIOHandlerServer* IOHandlerSSL() const { return fIOHandlerSSL.get(); }

  // Called for each certificate of the peer's chain.
  bool VerifyPeer(X509* aCert, bool aOk, int aDepth, int aError);

 private:
  void ApplySettingsToOptions();
  std::unique_ptr<TIdOpenSSLIOHandlerServer> fIOHandlerSSL;
};

// Builds, from the store, the context that a TLS server with the default
// settings (the board's endpoint and web port) builds when it starts
// listening; false with the reason when that server would refuse the store.
bool SecurityXmlServerContextLoads(const String& aSecurityXml, String& aReason);

// The check hash of a certificate's subject common name and serial.
bool X509CheckHash(X509* aCert, TCertInfoHashMode aMode, String& aHash);

enum TNetServerOptionCom { soUseSSL };
using TNetServerOptionsCom = TSet<TNetServerOptionCom>;

class TNetServerBaseSSLZT : public TNetServerBaseZTCnt {
 public:
  explicit TNetServerBaseSSLZT(TComponent* AOwner);
  ~TNetServerBaseSSLZT() override;
  String ClassName() const override { return u"TNetServerBaseSSLZT"; }

  void SetServerLink(TIdTCPServer* aServer);
  TIdTCPServer* ServerLink() const { return fServerLink; }
  TServerSSLZT& SSL() { return *fSSL; }
  bool ActiveAndBound(bool aIPv4Only);

  std::function<void(TIdContext* aContext, const Exception& E)> OnExceptionCustom;
  TNetServerOptionsCom OptionsCom;

 protected:
  void PortChanged() override;
  void ResetBindings(bool aClear) override;
  void SetActiveImpl(bool aValue, bool aRaiseErrors) override;
  bool GetActiveImpl() override;
  int GetClientCount() override;
  void SetMaxClientsCount(int aValue) override;

 private:
  void BuildBindings(bool aClear);
  void LinkConnect(TIdContext& aContext);
  void LinkDisconnect(TIdContext& aContext);
  void LinkException(TIdContext* aContext, const Exception& E);
  void LinkStatus(const String& aText);

  TIdTCPServer* fServerLink = nullptr;
  std::unique_ptr<TServerSSLZT> fSSL;
};

}  // namespace zt
