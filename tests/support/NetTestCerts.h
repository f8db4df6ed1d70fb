// Certificates and keys made at run time for the network suites.
#pragma once
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "ZTSSLHelperCommon.h"
#include "ZTTestSupport.h"

namespace zt::test {

struct TestKey {
  std::shared_ptr<EVP_PKEY> key;
  std::string pem;  // unencrypted PKCS#8
};

inline TestKey MakeKey() {
  TestKey k;
  k.key.reset(EVP_RSA_gen(2048), EVP_PKEY_free);
  if (!k.key) throw std::runtime_error("key");
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b, k.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  k.pem.assign(p, static_cast<size_t>(n));
  BIO_free(b);
  return k;
}

// One key per process keeps the suites quick.
inline const TestKey& SharedKey() {
  static TestKey k = MakeKey();
  return k;
}

struct TestCert {
  std::shared_ptr<X509> cert;
  std::string pem;
  TestKey key;
};

struct CertSpec {
  std::string cn = "localhost";
  std::string org = "Test Org";
  long fromSecs = -3600;          // relative to now
  long toSecs = 365L * 24 * 3600;  // relative to now
  long serial = 4660;
  bool isCA = false;
};

// asan, when given, is the subjectAltName, e.g. "IP:127.0.0.1" or "DNS:localhost".
inline TestCert MakeCert(const CertSpec& s, const TestKey& key, const TestCert* issuer = nullptr,
                         const std::string& asan = std::string()) {
  TestCert c;
  c.key = key;
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), s.serial);
  X509_gmtime_adj(X509_getm_notBefore(x), s.fromSecs);
  X509_gmtime_adj(X509_getm_notAfter(x), s.toSecs);
  X509_set_pubkey(x, key.key.get());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(s.org.c_str()), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(s.cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->cert.get()) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer ? issuer->cert.get() : x, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints,
                                            s.isCA ? "critical,CA:TRUE" : "CA:FALSE");
  X509_add_ext(x, ext, -1);
  X509_EXTENSION_free(ext);
  if (!asan.empty()) {
    ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, asan.c_str());
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_sign(x, issuer ? issuer->key.key.get() : key.key.get(), EVP_sha256());
  c.cert.reset(x, X509_free);
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  c.pem.assign(p, static_cast<size_t>(n));
  BIO_free(b);
  return c;
}

inline TestCert MakeCert(const CertSpec& s) { return MakeCert(s, SharedKey()); }

inline std::string ToDer(const TestCert& c) {
  unsigned char* buf = nullptr;
  int n = i2d_X509(c.cert.get(), &buf);
  std::string out(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  OPENSSL_free(buf);
  return out;
}

inline std::string ToP12(const TestCert& c, const std::string& password) {
  PKCS12* p12 = PKCS12_create(password.c_str(), "test", c.key.key.get(), c.cert.get(), nullptr, 0, 0, 0, 0, 0);
  if (!p12) throw std::runtime_error("p12");
  BIO* b = BIO_new(BIO_s_mem());
  i2d_PKCS12_bio(b, p12);
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  std::string out(p, static_cast<size_t>(n));
  BIO_free(b);
  PKCS12_free(p12);
  return out;
}

// A certificate authority of the tests, with a key of its own.
inline const TestCert& TestCa() {
  static TestCert ca = MakeCert(CertSpec{"Test CA", "Test Org", -3600, 365L * 24 * 3600, 1, true}, MakeKey());
  return ca;
}

// A leaf issued by TestCa() for asan (see MakeCert).
inline TestCert MakeCaIssuedCert(const std::string& asan, long aserial) {
  CertSpec s;
  s.serial = aserial;
  return MakeCert(s, SharedKey(), &TestCa(), asan);
}

// Makes TestCa() the only authority the process's TLS clients trust, through
// the variables OpenSSL reads when a client sets up its trust store. Call it
// before the first TLS client of the program, from a test environment.
inline void TrustOnlyTestCa(const TempDir& aDir) {
  WriteBytes(aDir.file("ca.pem"), TestCa().pem);
  setenv("SSL_CERT_FILE", aDir.file("ca.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", aDir.path().c_str(), 1);
}

// Registered by a test program (AddGlobalTestEnvironment) whose TLS clients
// are to trust TestCa() alone: it runs before the first test.
class TrustOnlyTestCaEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    fDir.emplace();
    TrustOnlyTestCa(*fDir);
  }
  void TearDown() override { fDir.reset(); }

 private:
  std::optional<TempDir> fDir;
};

// The server's certificate store with a fresh self-signed leaf, built from
// PEM files in aDir the way the certificate-store tool builds it.
inline void WriteCertStore(const TempDir& aDir, const String& aStoreFile) {
  auto leaf = MakeCert(CertSpec{});
  WriteBytes(aDir.file("c.pem"), leaf.pem);
  WriteBytes(aDir.file("k.pem"), leaf.key.pem);
  TSecurityXML_SSL s;
  s.SaveSecurityFromFiles(S(aDir.file("c.pem")), S(aDir.file("k.pem")), true, aStoreFile, u"");
}

}  // namespace zt::test
