// The framework's one-time initialisation of OpenSSL (linked directly) and
// the exception that carries OpenSSL's first queued error.
#pragma once
#include <cstdint>

#include "ZTException.h"
#include "ZTString.h"

namespace zt {

class EOpenSSLError : public Exception {
 public:
  // Takes the first error of OpenSSL's queue (code and description).
  explicit EOpenSSLError(const String& msg);
  String ClassName() const override { return u"EOpenSSLError"; }

  int32_t OpenSSLError = 0;
  String OpenSSLErrorMessage;
};

// Initialises the library once per process and loads the "default" and
// "legacy" providers (old PKCS#12 files need the latter). Raises
// "Error loading SSL" on failure when asked; else logs "SSL Loaded <version>".
bool LoadOpenSSL(bool aRaiseOnFailure);
void UnloadOpenSSL();
bool OpenSSLLoaded();
// OpenSSL's version text; empty before loading.
String OpenSSLVersionText();
// OpenSSL's text of the first queued error (the queue is left untouched).
String OpenSSLFirstErrorText();
// The pass-phrase callback of every PEM read and server context. The
// programs never ask for a pass phrase (OpenSSL's own callback would wait on
// the terminal): a protected key is a key that cannot be read.
int NoPassPhrase(char* aBuf, int aSize, int aRWFlag, void* aUserData);

}  // namespace zt
