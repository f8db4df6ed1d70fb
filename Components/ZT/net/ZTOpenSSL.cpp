/*
 * Initializes OpenSSL once per process under gLoadLock, loading the default provider and, when
 * present, the legacy one, and records the version text. The query functions read that state under
 * the same lock.
 */
#include "ZTOpenSSL.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>

#include <mutex>

#include "ZTLogBase.h"

namespace zt {

namespace {

std::mutex gLoadLock;
bool gLoaded = false;
String gVersionText;
OSSL_PROVIDER* gProvDefault = nullptr;
OSSL_PROVIDER* gProvLegacy = nullptr;

}  // namespace

EOpenSSLError::EOpenSSLError(const String& msg) : Exception(msg) {
  // Peeks rather than pops, so the error stays queued for later readers.
  unsigned long code = ERR_peek_error();
  OpenSSLError = static_cast<int32_t>(code);
  char buf[256] = {};
  ERR_error_string_n(code, buf, 255);
  OpenSSLErrorMessage = S(buf);
}

bool LoadOpenSSL(bool aRaiseOnFailure) {
  bool ok;
  {
    std::lock_guard<std::mutex> lock(gLoadLock);
    if (gLoaded) return true;
    ok = OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1;
    if (ok) {
      gProvDefault = OSSL_PROVIDER_load(nullptr, "default");
      ok = gProvDefault != nullptr;
    }
    if (ok) {
      // Only old PKCS#12 files need it; a missing module is no failure.
      gProvLegacy = OSSL_PROVIDER_load(nullptr, "legacy");
      // Discards any error a missing legacy module left queued.
      ERR_clear_error();
    }
    gLoaded = ok;
    gVersionText = ok ? S(OpenSSL_version(OPENSSL_VERSION)) : String();
  }
  // A failed load leaves gLoaded false, so the next call tries again.
  if (!ok) {
    if (aRaiseOnFailure) throw Exception(u"Error loading SSL");
    return false;
  }
  // Logged after the lock is released.
  LogText(u"SSL Loaded " + gVersionText);
  return true;
}

void UnloadOpenSSL() {
  std::lock_guard<std::mutex> lock(gLoadLock);
  if (!gLoaded) return;
  gLoaded = false;
  if (gProvLegacy) OSSL_PROVIDER_unload(gProvLegacy);
  if (gProvDefault) OSSL_PROVIDER_unload(gProvDefault);
  gProvLegacy = gProvDefault = nullptr;
}

bool OpenSSLLoaded() {
  std::lock_guard<std::mutex> lock(gLoadLock);
  return gLoaded;
}

String OpenSSLVersionText() {
  std::lock_guard<std::mutex> lock(gLoadLock);
  return gVersionText;
}

String OpenSSLFirstErrorText() {
  char buf[256] = {};
  ERR_error_string_n(ERR_peek_error(), buf, 255);
  return S(buf);
}

// As a password callback, returning -1 supplies no passphrase, so an encrypted key fails to load.
int NoPassPhrase(char*, int, int, void*) { return -1; }

}  // namespace zt
