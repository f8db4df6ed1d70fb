// The TLS settings record that the TLS layer reads: files or certificate
// store, cipher choice, options and peer verification.
#pragma once
#include "ZTCertInfo.h"
#include "ZTSet.h"
#include "ZTString.h"

namespace zt {

enum TBaseSSLType { bstUnknown, bstServer, bstClient };

enum TServerSSLCiphers {
  sscDefault,
  sscTLS12ECDHAESGCM,
  sscTLS12ECDHANoRSA,
  sscTLS12ECDHAAndRSA,
  sscTLS12ECDHAAndRSAAndSHA
};
// The OpenSSL cipher list of a choice; empty: OpenSSL's default.
String ServerSSLCipherList(TServerSSLCiphers c);

enum TServerSSLOption { ssoDummy, ssoClientForceVerifyAccepted, ssoClientDontVerifyChain_Indy, ssoHashCheckForceAccepted };
using TServerSSLOptions = TSet<TServerSSLOption>;

enum TSSLVerifyModeZT { sslvrfPeerZT, sslvrfFailIfNoPeerCertZT, sslvrfClientOnceZT, sslvrfClientDontCheckHostName };
using TSSLVerifyModeZTs = TSet<TSSLVerifyModeZT>;

class TSSLSettingsZT : public TObject {
 public:
  String ClassName() const override { return u"TSSLSettingsZT"; }

  TBaseSSLType BaseSSLType() const { return fBaseSSLType; }
  void SetBaseSSLType(TBaseSSLType v) { fBaseSSLType = v; }
  bool HasClientCertInfoCheckHashData() const;
  void ProcessCheckHashDataAccepted(const String& aPresentedHash, bool& aAccepted) const;
  bool HasSomeVerifySettings() const;

  String KeyFile;
  String CertFile;
  String RootCertFile;
  TServerSSLCiphers SSLCiphersZT = sscDefault;
  TServerSSLOptions SSLOptionsZT;
  TSSLVerifyModeZTs SSLVerifyModeZT;
  String SecurityXMLFile;
  String ClientCertInfoCheckHashData;
  TCertInfoHashMode ClientCertInfoCheckHashMode = cihmNone;

 private:
  TBaseSSLType fBaseSSLType = bstUnknown;
};

}  // namespace zt
