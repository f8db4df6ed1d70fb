// Loading the certificate store into an OpenSSL server context, and the
// server IO handler that does so whenever its context is built.
#pragma once
#include <openssl/ssl.h>

#include "ZTString.h"
#include "ZTTcpServer.h"

namespace zt {

// TLS errors of the loading, with the text "SSLErrorCodes:<group>:<reason>".
ZT_DECLARE_EXCEPTION(EIdOSSLLoadingCertError, EIdOpenSSLError);
ZT_DECLARE_EXCEPTION(EIdOSSLLoadingKeyError, EIdOpenSSLError);
ZT_DECLARE_EXCEPTION(EIdOSSLSettingCAError, EIdOpenSSLError);
ZT_DECLARE_EXCEPTION(EIdOSSLSessionContextError, EIdOpenSSLError);

// The key first, then the server certificate and its chain, one key check,
// then the CA certificates into the trust store. False with a reason when
// the store is missing, cannot be read, does not open, holds nothing or no
// private key, or is refused.
bool LoadSslContextFromSecurityXml(SSL_CTX* aCtx, const String& aSecurityXml, bool aSetSessionContext,
                                   bool aRequestCert, String& aReason);
bool LoadSslContextFromSecurityXml(SSL_CTX* aCtx, const String& aSecurityXml, bool aSetSessionContext,
                                   bool aRequestCert);

class TIdOpenSSLIOHandlerServerZT : public TIdOpenSSLIOHandlerServer {
 public:
  explicit TIdOpenSSLIOHandlerServerZT(const String& aSecurityXMLFile) : SecurityXMLFile(aSecurityXMLFile) {}
  String ClassName() const override { return u"TIdOpenSSLIOHandlerServerZT"; }

  String SecurityXMLFile;

 protected:
  // A store that cannot be loaded makes the context, and so the activation
  // of the server, fail with the reason.
  void InitContext(SSL_CTX* aCtx) override;
};

}  // namespace zt
