/*
 * Maps a cipher choice to an OpenSSL cipher list, and answers from a settings record's fields
 * whether a client-certificate hash check is set up, how a presented hash changes an accept
 * verdict, and whether any peer verification is configured.
 */
#include "Indy.ZTSSLBase.h"

#include "ZTSysUtils.h"

namespace zt {

String ServerSSLCipherList(TServerSSLCiphers c) {
  switch (c) {
    case sscTLS12ECDHAESGCM:
      return u"ECDH+AESGCM:DH+AESGCM";
    case sscTLS12ECDHANoRSA:
      return u"ECDH+AESGCM:DH+AESGCM:ECDH+AES256:DH+AES256:ECDH+AES128:DH+AES:!RSA+AESGCM:!RSA+AES:!aNULL:!MD5:!DSS:!SHA";
    case sscTLS12ECDHAAndRSA:
      return u"ECDH+AESGCM:DH+AESGCM:ECDH+AES256:DH+AES256:ECDH+AES128:DH+AES:RSA+AESGCM:RSA+AES:!aNULL:!MD5:!DSS:!SHA";
    case sscTLS12ECDHAAndRSAAndSHA:
      return u"ECDH+AESGCM:DH+AESGCM:ECDH+AES256:DH+AES256:ECDH+AES128:DH+AES:RSA+AESGCM:RSA+AES:!aNULL:!MD5:!DSS";
    // sscDefault and any value outside the listed cases give the empty list.
    default:
      return u"";
  }
}

bool TSSLSettingsZT::HasClientCertInfoCheckHashData() const {
  return ClientCertInfoCheckHashMode != cihmNone && !ClientCertInfoCheckHashData.empty();
}

// Adjusts a verdict the caller already holds. With ssoHashCheckForceAccepted, a matching hash
// turns it to true and a mismatch leaves it unchanged. Without that option, a mismatch turns it to
// false and a match leaves it unchanged.
void TSSLSettingsZT::ProcessCheckHashDataAccepted(const String& aPresentedHash, bool& aAccepted) const {
  if (!HasClientCertInfoCheckHashData()) return;
  bool same = SameText(aPresentedHash, ClientCertInfoCheckHashData);
  if (SSLOptionsZT.Contains(ssoHashCheckForceAccepted)) {
    if (same) aAccepted = true;
  } else if (!same) {
    aAccepted = false;
  }
}

bool TSSLSettingsZT::HasSomeVerifySettings() const {
  return !RootCertFile.empty() || !SecurityXMLFile.empty() || HasClientCertInfoCheckHashData();
}

}  // namespace zt
