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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Indy.ZTSSL.h"
#include "ZTCmdLine.h"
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
    "  then deletes the sources whose own names are regular files outside /dev and /proc; a link (such\n"
    "  as /dev/stdin) or a pipe stays, named on a \"kept\" line with why.\n";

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

// An output of --selfsigned. Both are opened before either is written, so a
// folder that is missing or closed leaves no half pair and empties no file.
// The outputs were looked at before; what is opened is checked again before
// anything changes (and a pipe put there meanwhile does not block).
class PemOutput {
 public:
  PemOutput(std::string path, mode_t mode) : fPath(std::move(path)), fMode(mode) {}
  ~PemOutput() {
    if (fFd >= 0) ::close(fFd);
  }
  PemOutput(const PemOutput&) = delete;
  PemOutput& operator=(const PemOutput&) = delete;

  // A file this opening creates is added to aMade.
  bool Open(std::vector<std::string>& aMade) {
    struct stat st {};
    const bool existed = ::lstat(fPath.c_str(), &st) == 0;
    fFd = ::open(fPath.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, fMode);
    if (fFd < 0) return Failed(std::strerror(errno));
    if (!existed) aMade.push_back(fPath);
    if (::fstat(fFd, &st) != 0 || !S_ISREG(st.st_mode)) return Failed("not a regular file");
    return true;
  }

  bool Write(const std::function<int(FILE*)>& write) {
    if (::fchmod(fFd, fMode) != 0 || ::ftruncate(fFd, 0) != 0) return Failed(std::strerror(errno));
    FILE* f = ::fdopen(fFd, "wb");
    if (!f) return Failed(std::strerror(errno));
    fFd = -1;
    const bool ok = write(f) == 1;
    errno = 0;
    if (std::fclose(f) == 0 && ok) return true;
    return Failed(errno ? std::strerror(errno) : "");
  }

  // The name and why it failed.
  const std::string& Reason() const { return fReason; }

 private:
  bool Failed(const std::string& why) {
    fReason = why.empty() ? fPath : fPath + ": " + why;
    return false;
  }

  std::string fPath, fReason;
  mode_t fMode;
  int fFd = -1;
};

bool AddExt(X509* x, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(x, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Empty when the pair is written, else the reason. Files it creates are
// added to aMade.
std::string MakeSelfSigned(const std::string& name, long days, const std::string& certPath,
                           const std::string& keyPath, std::vector<std::string>& aMade) {
  PemOutput keyOut(keyPath, 0600), certOut(certPath, 0644);
  if (!keyOut.Open(aMade)) return keyOut.Reason();
  if (!certOut.Open(aMade)) return certOut.Reason();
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
  std::string reason = ok ? "" : "no certificate made";
  if (ok && !keyOut.Write([&](FILE* f) {
        return PEM_write_PKCS8PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
      }))
    reason = keyOut.Reason();
  else if (ok && !certOut.Write([&](FILE* f) { return PEM_write_X509(f, x); }))
    reason = certOut.Reason();
  X509_free(x);
  EVP_PKEY_free(key);
  return reason;
}

// What --delete-sources may delete: a source whose own name is a regular
// file outside /dev and /proc. A link (/dev/stdin, /dev/fd/N, a link of the
// user's) is not the file it leads to: deleting it would take the name,
// perhaps the system's, and keep the file. A pipe is used up by reading; the
// names under /dev and /proc are the system's. Each source is looked at
// before the store is written, and once more before it goes: a name that
// meanwhile stands for another file (the store written over a source) stays.
struct Source {
  std::string name;  // as on the command line (UTF-8, as the store routine reads it)
  struct stat seen {};
  std::string kept;   // why it stays; empty when it goes
};

std::string WhyKept(const std::string& name, struct stat& st) {
  if (::lstat(name.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "a link, not a file of its own";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (!S_ISREG(st.st_mode)) return "no regular file";
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
  if (!real) return std::strerror(errno);
  const std::string path = real.get();
  for (const std::string system : {"/dev", "/proc"}) {
    if (path == system || path.rfind(system + "/", 0) == 0) return "in " + system;
  }
  return {};
}

std::vector<Source> SourcesToDelete(const std::vector<std::string>& given) {
  std::vector<Source> sources;
  for (const std::string& g : given) {
    Source s;
    s.name = g;
    // One file given for two parts is one source.
    if (g.empty() || std::any_of(sources.begin(), sources.end(), [&](const Source& o) { return o.name == s.name; }))
      continue;
    s.kept = WhyKept(s.name, s.seen);
    sources.push_back(std::move(s));
  }
  return sources;
}

// Deletes what may go; a source that now names another file is kept. False
// with the reason when a deletion fails.
bool DeleteSources(std::vector<Source>& sources, zt::String& reason) {
  std::vector<std::pair<dev_t, ino_t>> deleted;
  for (Source& s : sources) {
    if (!s.kept.empty()) continue;
    struct stat now {};
    const auto id = std::make_pair(s.seen.st_dev, s.seen.st_ino);
    if (::lstat(s.name.c_str(), &now) != 0) {
      // The same file under another name ("./c.pem" beside "c.pem") went already.
      if (errno != ENOENT || std::find(deleted.begin(), deleted.end(), id) == deleted.end())
        s.kept = std::strerror(errno);
      continue;
    }
    if (!S_ISREG(now.st_mode) || now.st_dev != s.seen.st_dev || now.st_ino != s.seen.st_ino) {
      s.kept = "now another file than the one read";
      continue;
    }
    if (::unlink(s.name.c_str()) != 0) {
      reason = zt::S("Cannot delete " + s.name + ". " + std::strerror(errno));
      return false;
    }
    deleted.push_back(id);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cert, key, ca, out = "security_server.xml", selfName;
  long days = 365;
  bool deleteSources = false;
  // Names are taken as text: one that is not UTF-8 would name another file.
  std::string shown;
  if (const int at = zt::FirstArgumentNotUTF8(argc, argv, shown)) {
    std::cerr << "wbcertstore: argument " << at << " is not UTF-8: \"" << shown << "\"\n" << kUsage;
    return 2;
  }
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
  if (cert.empty() || key.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  // Every output is looked at before anything is written.
  for (const std::string* path : {&out, selfName.empty() ? nullptr : &cert, selfName.empty() ? nullptr : &key}) {
    zt::String reason;
    if (path && RefuseNoFile(*path, reason)) return Fail(reason + u"; nothing written");
  }
  // What this run makes goes again when it fails: a new key left behind is
  // a private key nobody asked to keep.
  std::vector<std::string> made;
  const auto fail = [&made](const zt::String& reason) {
    for (const std::string& f : made) ::unlink(f.c_str());
    return Fail(reason);
  };
  zt::LoadOpenSSL(false);
  if (!selfName.empty()) {
    const std::string reason = MakeSelfSigned(selfName, days, cert, key, made);
    if (!reason.empty()) return fail(u"cannot write the self-signed certificate or key: " + zt::S(reason));
  }
  std::vector<Source> sources;
  if (deleteSources) sources = SourcesToDelete({cert, key, ca});
  try {
    zt::TSecurityXML_SSL store;
    store.SaveSecurityFromFiles(zt::S(cert), zt::S(key), false, zt::S(out), zt::S(ca), CheckStore);
  } catch (const zt::Exception& e) {
    return fail(e.Message());
  } catch (const std::exception& e) {
    return fail(zt::S(e.what()));
  }
  if (zt::String reason; !DeleteSources(sources, reason)) return fail(reason);
  zt::String text;
  zt::GetCertInfoFromSecurityXml(zt::S(out), zt::SecurityItemCert, text, zt::cihmNone, nullptr, false);
  std::cout << "wrote " << out << "\n";
  for (const Source& s : sources)
    if (!s.kept.empty()) std::cout << "kept " << s.name << ": " << s.kept << "\n";
  std::cout << zt::U8(text);
  return 0;
}
