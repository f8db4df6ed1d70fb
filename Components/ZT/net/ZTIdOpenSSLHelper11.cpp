/*
 * Fills a server TLS context from a security XML file: the private key, the certificate and its
 * extra chain, and CA certificates added to the trust store, then optionally a session-id context.
 * The helpers throw EIdOpenSSLError subclasses carrying "SSLErrorCodes:group:reason" texts; the
 * loader catches them, clears the OpenSSL error queue and returns false with a reason. The IO
 * handler's InitContext runs the base initialisation first and then the loader, turning a false
 * into an exception.
 */
#include "ZTIdOpenSSLHelper11.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "ZTOpenSSL.h"
#include "ZTSSLHelperCommon.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

// The session-id context of a server without CA data.
const unsigned char kSessionIdContext[4] = {'Z', 'T', 'S', 'C'};

// The store holds no key item (the wording of the error table's 661).
const String kNoPrivateKey = u"Privátní klíč nebyl nalezen";

String Codes(int group, int reason) { return u"SSLErrorCodes:" + IntToStr(group) + u":" + IntToStr(reason); }

// The memory BIO reads straight from pem, which lives until after BIO_free; the BIO is freed
// before the check so both paths release it.
X509Ptr ReadPemCert(const String& aPem) {
  std::string pem = StringToUTF8(aPem);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) throw EIdOSSLLoadingCertError(Codes(173, 7));
  X509Ptr cert(PEM_read_bio_X509(bio, nullptr, NoPassPhrase, nullptr));
  BIO_free(bio);
  if (!cert) throw EIdOSSLLoadingCertError(Codes(173, 7));
  return cert;
}

// The key is freed right after use because the context holds its own reference; the distinct
// reason codes tell which step failed.
void SetKey(SSL_CTX* aCtx, const TBytes& aKey) {
  BIO* bio = BIO_new_mem_buf(aKey.data(), static_cast<int>(aKey.size()));
  if (!bio) throw EIdOSSLLoadingKeyError(Codes(176, 7));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, NoPassPhrase, nullptr);
  BIO_free(bio);
  if (!key) throw EIdOSSLLoadingKeyError(Codes(176, 9));
  int ok = SSL_CTX_use_PrivateKey(aCtx, key);
  EVP_PKEY_free(key);
  if (ok != 1) throw EIdOSSLLoadingKeyError(Codes(176, 124));
}

void CheckKey(SSL_CTX* aCtx) {
  if (SSL_CTX_check_private_key(aCtx) != 1) throw EIdOSSLLoadingKeyError(Codes(176, 2));
}

}  // namespace

bool LoadSslContextFromSecurityXml(SSL_CTX* aCtx, const String& aSecurityXml, bool aSetSessionContext,
                                   bool aRequestCert, String& aReason) {
  aReason.clear();
  if (!FileExists(aSecurityXml)) {
    aReason = u"Soubor nebyl nalezen " + aSecurityXml;
    return false;
  }
  IXMLDocument doc;
  IXMLNode root = nullptr;
  String readError;
  if (!OpenSecurityXml(aSecurityXml, doc, root, readError)) {
    aReason = readError.empty() ? u"Nelze načíst " + aSecurityXml : readError;
    return false;
  }
  // Counts the items found. A certificate counts only when at least one block was read, but the CA
  // item counts as soon as its text exists, even with no blocks.
  int loaded = 0;
  try {
    ERR_clear_error();
    TSecurityXML_SSL store;
    TBytes keyBytes;
    bool hasKey = store.GetDecodedSecurityData(root, SecurityItemKey, keyBytes);
    if (hasKey) {
      SetKey(aCtx, keyBytes);
      ++loaded;
    }
    String certText;
    if (GetSecurityItemText(root, SecurityItemCert, certText)) {
      bool first = true;
      for (const String& block : PemBlocks(certText, u"CERTIFICATE")) {
        X509Ptr cert = ReadPemCert(block);
        if (first) {
          // Any queued error counts as failure, which relies on the queue cleared above. Clearing
          // the extra chain drops one left by an earlier load, so only this file's chain remains.
          if (SSL_CTX_use_certificate(aCtx, cert.get()) != 1 || ERR_peek_error() != 0)
            throw EIdOSSLLoadingCertError(Codes(173, 7));
          SSL_CTX_clear_extra_chain_certs(aCtx);
          first = false;
        } else {
          // The context takes the certificate over on success.
          if (SSL_CTX_add_extra_chain_cert(aCtx, cert.get()) != 1) throw EIdOSSLLoadingCertError(Codes(173, 7));
          // Ownership passed to the context; on failure the pointer still frees the certificate.
          cert.release();
        }
      }
      if (!first) ++loaded;
    }
    // Checked only after the certificate is set, since the key is compared against it.
    if (hasKey) CheckKey(aCtx);
    String caText;
    X509Ptr firstCA;
    if (GetSecurityItemText(root, SecurityItemCA, caText)) {
      X509_STORE* trust = SSL_CTX_get_cert_store(aCtx);
      for (const String& block : PemBlocks(caText, u"CERTIFICATE")) {
        X509Ptr cert = ReadPemCert(block);
        if (X509_STORE_add_cert(trust, cert.get()) != 1) throw EIdOSSLSettingCAError(Codes(173, 7));
        // Only the first CA is kept here; the store holds its own references to the rest.
        if (!firstCA) firstCA = std::move(cert);
      }
      ++loaded;
    }
    // With a CA the context is the 20-byte SHA-1 digest of the first CA, otherwise the fixed four
    // bytes. Only when client certificates are requested is that CA also named to clients.
    if (aSetSessionContext) {
      if (firstCA) {
        unsigned char md[SHA_DIGEST_LENGTH];
        unsigned int len = 0;
        if (X509_digest(firstCA.get(), EVP_sha1(), md, &len) != 1 ||
            SSL_CTX_set_session_id_context(aCtx, md, len) != 1)
          throw EIdOSSLSessionContextError(Codes(173, 7));
        if (aRequestCert && SSL_CTX_add_client_CA(aCtx, firstCA.get()) != 1)
          throw EIdOSSLSettingCAError(Codes(173, 7));
      } else if (SSL_CTX_set_session_id_context(aCtx, kSessionIdContext, sizeof kSessionIdContext) != 1) {
        throw EIdOSSLSessionContextError(Codes(173, 7));
      }
    }
  } catch (const EIdOpenSSLError& e) {
    // Leaves no stale errors for later OpenSSL calls on this thread.
    ERR_clear_error();
    aReason = u"Nelze načíst " + aSecurityXml + u": " + e.Message();
    return false;
  }
  if (loaded == 0) {
    aReason = u"Nelze načíst " + aSecurityXml;
    return false;
  }
  // Without a key every handshake would fail, and nothing would say why.
  if (!SSL_CTX_get0_privatekey(aCtx)) {
    aReason = u"Nelze načíst " + aSecurityXml + u": " + kNoPrivateKey;
    return false;
  }
  return true;
}

// Same load, with the reason text discarded.
bool LoadSslContextFromSecurityXml(SSL_CTX* aCtx, const String& aSecurityXml, bool aSetSessionContext,
                                   bool aRequestCert) {
  String reason;
  return LoadSslContextFromSecurityXml(aCtx, aSecurityXml, aSetSessionContext, aRequestCert, reason);
}

void TIdOpenSSLIOHandlerServerZT::InitContext(SSL_CTX* aCtx) {
  TIdOpenSSLIOHandlerServer::InitContext(aCtx);
  // Without a file the context stays as the base initialisation left it; peer verification decides
  // whether the CA is sent to clients.
  if (SecurityXMLFile.empty()) return;
  String reason;
  if (!LoadSslContextFromSecurityXml(aCtx, SecurityXMLFile, true, Options.VerifyPeer, reason))
    throw EIdOSSLContextError(reason);
}

}  // namespace zt
