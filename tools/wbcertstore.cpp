// Builds the certificate store "security_server.xml" from a PEM certificate
// and key (and optional CA certificates) through the framework's own
// store-building routine. For a demo it can first make a self-signed
// certificate and key. A store the board server would refuse is never
// written: the old store and the sources stay as they were.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <string>

#include "Indy.ZTSSL.h"
#include "ZTFileBytes.h"
#include "ZTOpenSSL.h"
#include "ZTRunTime.h"
#include "ZTSSLHelperCommon.h"
#include "ZTText.h"

namespace {

const char* const kUsage =
    "usage: wbcertstore [--selfsigned NAME [--days N]] --cert CERT.pem --key KEY.pem [--ca CA.pem]\n"
    "                   [--out security_server.xml] [--delete-sources]\n"
    "  --cert and --key are required: the board server refuses a store without a private key\n"
    "  --selfsigned NAME  first write a new self-signed certificate for NAME to CERT and its key to KEY\n"
    "  --days N           its validity in days, 1 to 36500 (365 when not given)\n"
    "  CERT, KEY and CA may be files or pipes (such as /dev/stdin), at most 16 MiB each.\n"
    "  The store is written only when the board server accepts it (the key matches the certificate and\n"
    "  reads without a pass phrase, keys meet OpenSSL's security level); the certificate's dates are\n"
    "  shown, not checked. An output that is a device, a pipe or a folder is refused. --delete-sources\n"
    "  then deletes the PEM files (not pipes).\n";

constexpr long kMaxDays = 36500;

// A whole decimal number from 1 to kMaxDays, nothing else.
bool ParseDays(const std::string& text, long& days) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  days = std::stol(text);
  return days >= 1 && days <= kMaxDays;
}

// A new store is refused only when the board server would refuse it (its TLS
// context cannot be built from it). The certificate's description (issuer,
// dates, the expiry warning) is shown afterwards and decides nothing: the
// server starts with what it can load.
void CheckStore(const zt::String& aFile) {
  zt::String reason;
  if (!zt::SecurityXmlServerContextLoads(aFile, reason))
    throw zt::Exception(u"the board server would refuse the store: " +
                        (reason.empty() ? zt::String(u"its TLS context cannot be set up") : reason));
}

int Fail(const zt::String& aReason) {
  const zt::String reason = zt::Trim(zt::ReplaceLineBreaks(aReason, u"; "));
  std::cerr << "wbcertstore: " << (reason.empty() ? "failed without a reason" : zt::U8(reason)) << "\n";
  return 1;
}

// What the tool writes must be a file: a device or a pipe under that name
// (or at the end of its link) would take the key, or have its mode changed.
bool RefuseNoFile(const std::string& path, zt::String& reason) {
  if (!zt::IsNoRegularFile(zt::S(path))) return false;
  reason = zt::NoRegularFileToReplace(zt::S(path));
  return true;
}

// The outputs were looked at before; what is opened is checked again before
// anything changes (and a pipe put there meanwhile does not block).
bool WritePem(const std::string& path, mode_t mode, const std::function<int(FILE*)>& write) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fchmod(fd, mode) != 0 || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return false;
  }
  FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    return false;
  }
  bool ok = write(f) == 1;
  return std::fclose(f) == 0 && ok;
}

bool AddExt(X509* x, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(x, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

bool MakeSelfSigned(const std::string& name, long days, const std::string& certPath, const std::string& keyPath) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* x = X509_new();
  bool ok = key && x;
  if (ok) {
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), static_cast<long>(std::time(nullptr)));
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), days * 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* n = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(n, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Wurlo Board demo"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    X509_set_issuer_name(x, n);
    std::string san = "DNS:" + name + ",IP:127.0.0.1,IP:::1";
    ok = AddExt(x, NID_basic_constraints, "CA:FALSE") && AddExt(x, NID_subject_alt_name, san.c_str()) &&
         X509_sign(x, key, EVP_sha256()) > 0;
  }
  ok = ok && WritePem(keyPath, 0600, [&](FILE* f) {
         return PEM_write_PKCS8PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
       });
  ok = ok && WritePem(certPath, 0644, [&](FILE* f) { return PEM_write_X509(f, x); });
  X509_free(x);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cert, key, ca, out = "security_server.xml", selfName;
  long days = 365;
  bool deleteSources = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--cert") cert = next();
    else if (a == "--key") key = next();
    else if (a == "--ca") ca = next();
    else if (a == "--out") out = next();
    else if (a == "--selfsigned") selfName = next();
    else if (a == "--days") {
      if (!ParseDays(next(), days)) {
        std::cerr << kUsage;
        return 2;
      }
    }
    else if (a == "--delete-sources") deleteSources = true;
    else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (cert.empty() || (!selfName.empty() && key.empty())) {
    std::cerr << kUsage;
    return 2;
  }
  // Every output is looked at before anything is written.
  for (const std::string* path : {&out, selfName.empty() ? nullptr : &cert, selfName.empty() ? nullptr : &key}) {
    zt::String reason;
    if (path && RefuseNoFile(*path, reason)) return Fail(reason + u"; nothing written");
  }
  zt::LoadOpenSSL(false);
  if (!selfName.empty() && !MakeSelfSigned(selfName, days, cert, key))
    return Fail(u"cannot write the self-signed certificate or key");
  try {
    zt::TSecurityXML_SSL store;
    store.SaveSecurityFromFiles(zt::S(cert), zt::S(key), deleteSources, zt::S(out), zt::S(ca), CheckStore);
  } catch (const zt::Exception& e) {
    return Fail(e.Message());
  } catch (const std::exception& e) {
    return Fail(zt::S(e.what()));
  }
  zt::String text;
  zt::GetCertInfoFromSecurityXml(zt::S(out), zt::SecurityItemCert, text, zt::cihmNone, nullptr, false);
  std::cout << "wrote " << out << "\n" << zt::U8(text);
  return 0;
}
