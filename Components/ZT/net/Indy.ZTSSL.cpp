/*
 * Builds the OpenSSL server IO handler from the TLS settings and drives a platform TCP server that
 * it does not own. CreateHandler picks a handler that reads the security XML store when one is
 * named, else a plain one. It then copies the key files, the TLS 1.2 to 1.3 range, the ciphers and
 * the verify flags into the handler's options, and routes peer checks to VerifyPeer. The server
 * link hooks the server's connection events in SetServerLink. SetActiveImpl installs the TLS
 * handler only when starting with soUseSSL, before switching the server on. The destructor stops
 * the server and unhooks it before the link's members go.
 */
#include "Indy.ZTSSL.h"

#include <openssl/bn.h>
#include <openssl/x509.h>

#include "ZTCompatibility.h"
#include "ZTLastError.h"
#include "ZTLogBase.h"
#include "ZTSSLHelperCommon.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

// Errors that the platform leaves behind without meaning anything.
void ClearHarmlessLastError() {
  // Only these four codes are reset; any other last error stays for the caller to see.
  uint32_t e = GetLastError();
  if (e == 14 || e == 126 || e == 317 || e == 10057) SetLastError(0);
}

String NameField(X509_NAME* aName, const char16_t* aField) {
  char buf[1024] = {};
  // Passing 1023 of the 1024 zeroed bytes keeps a terminator even when OpenSSL cuts a long name.
  X509_NAME_oneline(aName, buf, 1023);
  return GetSubjectField(S(buf), aField, true);
}

}  // namespace

// ---- TBaseSSLZT

TBaseSSLZT::TBaseSSLZT() : fSSLSettingsZT(std::make_unique<TSSLSettingsZT>()) {}

TBaseSSLZT::~TBaseSSLZT() = default;

// CreateHandler runs first and keeps an existing handler. The store check runs only for the server
// type, which the TServerSSLZT constructor sets.
void TBaseSSLZT::InitSSL() {
  CreateHandler();
  if (fSSLSettingsZT->BaseSSLType() == bstServer && !fSSLSettingsZT->SecurityXMLFile.empty())
    CheckSecurityXmlCert(fSSLSettingsZT->SecurityXMLFile);
}

// ---- TServerSSLZT

TServerSSLZT::TServerSSLZT() { fSSLSettingsZT->SetBaseSSLType(bstServer); }

TServerSSLZT::~TServerSSLZT() = default;

// The store check runs before the adapter test, so it has already logged when the missing adapter
// raises. Assigning replaces, and so frees, any handler built before.
void TServerSSLZT::InitRawSSL() {
  if (!fSSLSettingsZT->SecurityXMLFile.empty()) CheckSecurityXmlCert(fSSLSettingsZT->SecurityXMLFile);
  if (!BaseSSLZT_IndyAdapter) throw Exception(u"TLS adapter not assigned");
  BaseSSLZT_IndyAdapter->SSLSettingsZTLink = fSSLSettingsZT.get();
  fIOHandlerSSL = BaseSSLZT_IndyAdapter->CreateServerHandler();
}

// An existing handler is kept, so settings changed later reach its options only after FreeHandler.
void TServerSSLZT::CreateHandler() {
  if (fIOHandlerSSL) return;
  if (!fSSLSettingsZT->SecurityXMLFile.empty())
    fIOHandlerSSL = std::make_unique<TIdOpenSSLIOHandlerServerZT>(fSSLSettingsZT->SecurityXMLFile);
  else
    fIOHandlerSSL = std::make_unique<TIdOpenSSLIOHandlerServer>();
  ApplySettingsToOptions();
}

void TServerSSLZT::ApplySettingsToOptions() {
  auto& o = fIOHandlerSSL->Options;
  const auto& s = *fSSLSettingsZT;
  o.KeyFile = s.KeyFile;
  o.CertFile = s.CertFile;
  o.RootCertFile = s.RootCertFile;
  // The version range is fixed here; no setting changes it.
  o.TLSVersionMax = TLS1_3_VERSION;
  o.TLSVersionMin = TLS1_2_VERSION;
  o.CipherList = StringToUTF8(ServerSSLCipherList(s.SSLCiphersZT));
  o.VerifyPeer = s.SSLVerifyModeZT.Contains(sslvrfPeerZT);
  o.FailIfNoPeerCert = s.SSLVerifyModeZT.Contains(sslvrfFailIfNoPeerCertZT);
  o.VerifyClientOnce = s.SSLVerifyModeZT.Contains(sslvrfClientOnceZT);
  // The callback captures this, which holds because the handler is owned by this object and freed
  // with it.
  o.OnVerifyPeer = [this](X509* c, bool ok, int depth, int error) { return VerifyPeer(c, ok, depth, error); };
  o.BidirectionalShutdown = compat_zt48;
}

// The order matters. The global switch or ssoClientForceVerifyAccepted accepts every certificate.
// At depth 0, the peer's own certificate, the hash check may overturn OpenSSL's verdict. For chain
// certificates, ssoClientDontVerifyChain_Indy accepts them. A refusal logs the issuer's O field
// and the validity dates, keeping 0 where a date is 0.
bool TServerSSLZT::VerifyPeer(X509* aCert, bool aOk, int aDepth, int) {
  const auto& s = *fSSLSettingsZT;
  if (compat_nocertcheck || s.SSLOptionsZT.Contains(ssoClientForceVerifyAccepted)) return true;
  bool accepted = aOk;
  if (aDepth == 0 && s.HasClientCertInfoCheckHashData()) {
    String hash;
    X509CheckHash(aCert, s.ClientCertInfoCheckHashMode, hash);
    s.ProcessCheckHashDataAccepted(hash, accepted);
  }
  if (aDepth > 0 && s.SSLOptionsZT.Contains(ssoClientDontVerifyChain_Indy)) accepted = true;
  if (!accepted && aCert) {
    TDateTime nb = Asn1TimeToDateTime(X509_get0_notBefore(aCert));
    TDateTime na = Asn1TimeToDateTime(X509_get0_notAfter(aCert));
    LogCertificateValidity(this, NameField(X509_get_issuer_name(aCert), u"O"), nb != 0 ? UTCToLocal(nb) : 0,
                           na != 0 ? UTCToLocal(na) : 0);
  }
  return accepted;
}

// The TLS object is local, so its handler is freed on return. Only Exception is caught; anything
// else propagates.
bool SecurityXmlServerContextLoads(const String& aSecurityXml, String& aReason) {
  aReason.clear();
  TServerSSLZT ssl;
  ssl.SSLSettingsZT().SecurityXMLFile = aSecurityXml;
  try {
    ssl.CreateHandler();
    ssl.IOHandlerSSL()->Init();
  } catch (const Exception& e) {
    aReason = e.Message();
    return false;
  }
  return true;
}

// A null certificate gives an empty hash and false. If the serial fails to convert, the serial
// stays empty and the hash is built from the common name alone.
bool X509CheckHash(X509* aCert, TCertInfoHashMode aMode, String& aHash) {
  aHash.clear();
  if (!aCert) return false;
  TCertInfoHashData h;
  h.CIH_CertName = NameField(X509_get_subject_name(aCert), u"CN");
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(aCert), nullptr);
  if (bn) {
    char* hex = BN_bn2hex(bn);
    if (hex) h.CIH_SerialNumber = S(hex);
    OPENSSL_free(hex);
    BN_free(bn);
  }
  aHash = h.GetCheckHash(aMode);
  return !aHash.empty();
}

// ---- TNetServerBaseSSLZT

TNetServerBaseSSLZT::TNetServerBaseSSLZT(TComponent* AOwner)
    : TNetServerBaseZTCnt(AOwner), fSSL(std::make_unique<TServerSSLZT>()) {}

TNetServerBaseSSLZT::~TNetServerBaseSSLZT() {
  // The link's connection threads read the log events and options: they
  // must have ended before those go.
  if (fServerLink) fServerLink->SetActive(false);
  DisableLogEvents();
  // The IO handler belongs to fSSL, which is destroyed after this body, so the server must not
  // keep pointing at it.
  if (fServerLink) {
    fServerLink->IOHandler = nullptr;
    fServerLink->OnConnect = nullptr;
    fServerLink->OnDisconnect = nullptr;
    fServerLink->OnException = nullptr;
    fServerLink->OnStatus = nullptr;
  }
}

// The server's default port takes fPort. Bindings are built here only with compat_zt76o. With
// nullptr, only the pointer is cleared.
void TNetServerBaseSSLZT::SetServerLink(TIdTCPServer* aServer) {
  fServerLink = aServer;
  if (aServer) {
    aServer->DefaultPort = fPort;
    if (compat_zt76o) BuildBindings(false);
    aServer->OnConnect = [this](TIdContext& c) { LinkConnect(c); };
    aServer->OnDisconnect = [this](TIdContext& c) { LinkDisconnect(c); };
    aServer->OnException = [this](TIdContext* c, const Exception& e) { LinkException(c, e); };
    aServer->OnStatus = [this](const String& t) { LinkStatus(t); };
  }
  ClearHarmlessLastError();
}

// For example, with no bindings and default port 8443, this adds an IPv4 any-address binding on
// 8443, plus an IPv6 one where supported. Existing bindings are left alone unless aClear.
void TNetServerBaseSSLZT::BuildBindings(bool aClear) {
  if (!fServerLink) return;
  auto& b = fServerLink->Bindings;
  if (aClear) b.clear();
  if (b.empty()) {
    fServerLink->AddBinding(u"", fServerLink->DefaultPort, 4);
    if (TIdTCPServer::IPv6Supported()) fServerLink->AddBinding(u"", fServerLink->DefaultPort, 6);
  }
  ClearHarmlessLastError();
}

void TNetServerBaseSSLZT::ResetBindings(bool aClear) { BuildBindings(aClear); }

void TNetServerBaseSSLZT::PortChanged() {
  if (!fServerLink) return;
  // While listening, a port change raises unless compat_zt22g.
  if (fServerLink->Active() && !compat_zt22g) throw ENetCannotChangePortWhenActive(SNetCannotChangePortWhenActive);
  fServerLink->DefaultPort = fPort;
  if (compat_zt76o) {
    if (fServerLink->Bindings.empty()) fServerLink->AddBinding(u"", fPort, 4);
    for (auto& b : fServerLink->Bindings) b.Port = fPort;
  } else if (!fServerLink->Active()) {
    fServerLink->Bindings.clear();
  }
}

// True only when at least one considered binding exists and all of them are allocated. For
// example, an allocated IPv4 binding plus an unallocated IPv6 one gives true with aIPv4Only and
// false without it. Any exception gives false.
bool TNetServerBaseSSLZT::ActiveAndBound(bool aIPv4Only) {
  try {
    if (!fServerLink || !fServerLink->Active() || fServerLink->Bindings.empty()) return false;
    int considered = 0;
    for (const auto& b : fServerLink->Bindings) {
      if (aIPv4Only && b.IPVersion != 4) continue;
      ++considered;
      if (!b.Allocated) return false;
    }
    return considered > 0;
  } catch (...) {
    return false;
  }
}

void TNetServerBaseSSLZT::SetActiveImpl(bool aValue, bool aRaiseErrors) {
  // The state before the call is kept for the log line, which compares it with the state
  // afterwards.
  bool before = GetActiveImpl();
  try {
    if (!fServerLink) throw Exception(u"Server link not assigned");
    // The handler changes only on a start from stopped, since it must not change while connections
    // run.
    if (aValue && !before) {
      if (OptionsCom.Contains(soUseSSL)) {
        fSSL->InitSSL();
        fServerLink->IOHandler = fSSL->IOHandlerSSL();
      } else {
        fServerLink->IOHandler = nullptr;
      }
    }
    // A server that is active but has an unallocated IPv4 binding is stopped first, ignoring
    // errors, so that SetActive(aValue) can start it afresh.
    if (fServerLink->Active() && !ActiveAndBound(true)) {
      try {
        fServerLink->SetActive(false);
      } catch (...) {
      }
    }
    fServerLink->SetActive(aValue);
    fSSL->UpdateSSL();
  } catch (const Exception& e) {
    DoLogException(this, 105, u"SAV", e);
    if (aRaiseErrors) throw;
  }
  if (NetBaseZTLogOptions.Contains(nbloLogSetActive) && aValue != before) {
    bool now = GetActiveImpl();
    if (aValue)
      DoLog(this, 0, u"Set TCP Active on Port: " + PortStr() + (now ? u" OK" : u" FAILED"));
    else
      DoLog(this, 0, u"TCP stopped on Port: " + PortStr() + (now ? u" FAILED" : u" OK"));
  }
}

bool TNetServerBaseSSLZT::GetActiveImpl() { return fServerLink && fServerLink->Active(); }

int TNetServerBaseSSLZT::GetClientCount() { return fServerLink ? fServerLink->ConnectionCount() : 0; }

void TNetServerBaseSSLZT::SetMaxClientsCount(int aValue) {
  TNetServerBaseZTCnt::SetMaxClientsCount(aValue);
  // The limit goes to the server unchanged, with no extra connection added.
  if (fServerLink) fServerLink->MaxConnections = aValue;
}

void TNetServerBaseSSLZT::LinkConnect(TIdContext& aContext) {
  if (OptionsCom.Contains(soUseSSL)) fSSL->ConnectEvent(aContext);
  if (NetBaseZTLogOptions.Contains(nbloLogClientConnections)) DoClientConnected(this, aContext.PeerIP);
}

void TNetServerBaseSSLZT::LinkDisconnect(TIdContext& aContext) {
  if (NetBaseZTLogOptions.Contains(nbloLogClientConnections)) DoClientDisconnected(this, aContext.PeerIP);
}

void TNetServerBaseSSLZT::LinkException(TIdContext* aContext, const Exception& E) {
  // Silent exceptions are dropped entirely: they are not logged and OnExceptionCustom is not
  // called.
  if (dynamic_cast<const EIdSilentException*>(&E)) return;
  if (!NetBaseZTLogOptions.Contains(nbloDontLogExceptions)) {
    bool asInfo = NetBaseZTLogOptions.Contains(nbloLogServerSSLExceptionAsInfo) &&
                  (dynamic_cast<const EIdConnClosedGracefully*>(&E) ||
                   dynamic_cast<const EIdOSSLUnderlyingCryptoError*>(&E) ||
                   dynamic_cast<const EIdOSSLAcceptError*>(&E));
    // Level 1 is used for the listed TLS and closed-connection errors when
    // nbloLogServerSSLExceptionAsInfo is set; every other exception logs at level 4.
    DoLogException(this, asInfo ? 1 : 4, u"Exception PeerIP=" + (aContext ? aContext->PeerIP : String()), E);
  }
  if (OnExceptionCustom) OnExceptionCustom(aContext, E);
}

void TNetServerBaseSSLZT::LinkStatus(const String& aText) {
  if (NetBaseZTLogOptions.Contains(nbloLogTCPStatusLog)) DoLog(this, 0, aText);
}

}  // namespace zt
