// Builds the certificate store "security_server.xml" from a PEM certificate
// and key (and optional CA certificates) through the framework's own
// store-building routine. For a demo it can first make a self-signed
// certificate and key. A store the board server would refuse is never
// written: the old store and the sources stay as they were, and so do the
// files a self-signed pair would replace.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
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
#include "ZTFileHandle.h"
#include "ZTLockFile.h"
#include "ZTOpenSSL.h"
#include "ZTRunTime.h"
#include "ZTSSLHelperCommon.h"
#include "ZTText.h"

namespace {

const char* const kUsage =
    "usage: wbcertstore [--selfsigned NAME [--days N]] --cert CERT.pem --key KEY.pem [--ca CA.pem]\n"
    "                   [--out security_server.xml] [--delete-sources]\n"
    "  --cert and --key are required: the board server refuses a store without a private key\n"
    "  --selfsigned NAME  first make a new self-signed certificate for NAME and its key: they replace CERT\n"
    "                     and KEY once the store is written (a failed run leaves both as they were)\n"
    "  --days N           its validity in days, 1 to 36500 (365 when not given)\n"
    "  CERT, KEY and CA may be files or pipes (such as /dev/stdin), at most 16 MiB each.\n"
    "  The store is written only when the board server accepts it (the key matches the certificate and\n"
    "  reads without a pass phrase, keys meet OpenSSL's security level); the certificate's dates are\n"
    "  shown, not checked. An output that is a device, a pipe or a folder is refused. --delete-sources\n"
    "  then deletes the sources whose own names are regular files outside /dev and /proc; a link (such\n"
    "  as /dev/stdin), a pipe or a source that cannot be deleted stays, named on a \"kept\" line with why.\n";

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

// Where a write to aPath lands: a link is followed to its end as open()
// follows it, also when no file is there yet. False with the reason when
// the links do not end.
bool WriteTarget(const std::string& aPath, std::string& aTarget, std::string& aWhy) {
  std::string path = aPath;
  for (int links = 0; links <= 40; ++links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      aTarget = path;
      return true;
    }
    std::string to(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n < 0 || static_cast<size_t>(n) >= to.size()) {
      aWhy = n < 0 ? std::strerror(errno) : std::strerror(ENAMETOOLONG);
      return false;
    }
    to.resize(static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    path = to.front() == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
  }
  aWhy = std::strerror(ELOOP);
  return false;
}

std::string FolderOf(const std::string& aPath) {
  const size_t slash = aPath.rfind('/');
  return slash == std::string::npos ? "." : aPath.substr(0, slash + 1);
}

// One spelling of a file's place, to tell whether two names lead to one
// file: the folder's real path and the name in it (as given where the
// folder does not exist).
std::string PlaceOf(const std::string& aPath) {
  const size_t slash = aPath.rfind('/');
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(FolderOf(aPath).c_str(), nullptr), &std::free);
  if (!real) return aPath;
  return std::string(real.get()) + "/" + (slash == std::string::npos ? aPath : aPath.substr(slash + 1));
}

// Whether writes to the two names land in one file: two that are there are
// one file when they are one inode (other names through hard links too),
// two that are not when they name one place.
bool OneFile(const std::string& a, const std::string& b) {
  struct stat stA {}, stB {};
  const bool thereA = ::stat(a.c_str(), &stA) == 0, thereB = ::stat(b.c_str(), &stB) == 0;
  if (thereA || thereB) return thereA && thereB && stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino;
  std::string targetA, targetB, why;
  return WriteTarget(a, targetA, why) && WriteTarget(b, targetB, why) && PlaceOf(targetA) == PlaceOf(targetB);
}

// An output of --selfsigned. The new file is made in memory, and the store
// is built from it; only once the store is written is it written into the
// file it replaces (at the end of its link), in place, so that file keeps
// its owner, its links and who may write it, and a folder the user may not
// write does not matter. Until then nothing on disk changes: a run that
// fails, or is stopped, leaves no new private key in a file that nothing
// records. What can refuse that write is checked before anything is made,
// and again just before the store is written: a file that is there must be
// one this run may write and give its mode, a missing one one it may make,
// and the name must still lead where it did (a file replaced meanwhile
// would take the new pair where no name reads it).
class PemOutput {
 public:
  PemOutput(std::string path, mode_t mode) : fPath(std::move(path)), fMode(mode) {}
  PemOutput(const PemOutput&) = delete;
  PemOutput& operator=(const PemOutput&) = delete;

  bool Open() {
    std::string why;
    if (!WriteTarget(fPath, fTarget, why)) return Failed(why);
    struct stat st {};
    fNameThere = ::lstat(fPath.c_str(), &st) == 0;
    // A pipe put there meanwhile does not block.
    fThere.Reset(::open(fTarget.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fThere.Valid() && errno != ENOENT) return Failed(std::strerror(errno));
    if (!Writable()) return false;
    fMemory.Reset(::memfd_create("wbcertstore", MFD_CLOEXEC));
    if (!fMemory.Valid()) return Failed(std::strerror(errno));
    return true;
  }

  // Whether the name still leads to the file opened, or, where none was, to
  // no file at the same place; and that one may still be written. The
  // reason says what became of the name.
  bool AsChecked() {
    struct stat now {}, held {};
    std::string target, why;
    const bool nameThere = ::lstat(fPath.c_str(), &now) == 0;
    if (fThere.Valid()) {
      if (::stat(fPath.c_str(), &now) != 0) {
        if (errno != ENOENT) return Failed(std::strerror(errno));
        // The name may still be there, a link whose file went.
        return Failed(nameThere ? "the file it led to was removed since it was checked"
                                : "removed since it was checked");
      }
      if (::fstat(fThere.Get(), &held) != 0) return Failed(std::strerror(errno));
      if (now.st_dev != held.st_dev || now.st_ino != held.st_ino) return Failed("now another file than the one checked");
    } else if (nameThere != fNameThere) {
      // A name that was not there (a link made there too), or a link that
      // led nowhere and went.
      return Failed(nameThere ? "a file was made there since it was checked" : "removed since it was checked");
    } else if (!WriteTarget(fPath, target, why) || target != fTarget) {
      return Failed(why.empty() ? "now another file than the one checked" : why);
    } else if (::lstat(fTarget.c_str(), &now) == 0) {
      return Failed("a file was made there since it was checked");
    } else if (errno != ENOENT) {
      return Failed(std::strerror(errno));
    }
    return Writable();
  }

  bool Write(const std::function<int(FILE*)>& write) {
    FILE* f = ::fdopen(::dup(fMemory.Get()), "wb");
    if (!f) return Failed(std::strerror(errno));
    const bool ok = write(f) == 1;
    errno = 0;
    if (std::fclose(f) == 0 && ok) return true;
    return Failed(errno ? std::strerror(errno) : "");
  }

  // Writes the new file into the file it replaces, or makes that file.
  bool Commit() {
    const bool made = !fThere.Valid();
    if (made) fThere.Reset(::open(fTarget.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fMode));
    if (!fThere.Valid()) return Failed(std::strerror(errno));
    const int out = fThere.Get();
    bool ok = ::fchmod(out, fMode) == 0 && ::ftruncate(out, 0) == 0 && ::lseek(fMemory.Get(), 0, SEEK_SET) == 0;
    char buf[8192];
    for (ssize_t n = 0; ok && (n = ::read(fMemory.Get(), buf, sizeof buf)) != 0;) {
      ok = n > 0;
      for (ssize_t done = 0; ok && done < n;) {
        const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
        ok = w > 0;
        done += ok ? w : 0;
      }
    }
    ok = ok && ::fsync(out) == 0;
    const int error = errno;
    fThere.Reset();
    if (ok) return true;
    if (made) ::unlink(fTarget.c_str());
    return Failed(std::strerror(error));
  }

  // The name the store routine reads the new file from.
  std::string Memory() const { return "/proc/self/fd/" + std::to_string(fMemory.Get()); }
  // The name and why it failed.
  const std::string& Reason() const { return fReason; }

 private:
  bool Failed(const std::string& why) {
    fReason = why.empty() ? fPath : fPath + ": " + why;
    return false;
  }

  // A file that is there is written where it is and then given its mode:
  // only its owner (or root) may do that, so another user's file that the
  // user may write is refused here, not halfway. Trying the mode it has
  // asks the system and changes nothing. A missing file needs its folder.
  bool Writable() {
    if (!fThere.Valid()) {
      if (::faccessat(AT_FDCWD, FolderOf(fTarget).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return Failed(std::strerror(errno));
      return true;
    }
    struct stat st {};
    if (::fstat(fThere.Get(), &st) != 0) return Failed(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Failed("not a regular file");
    if (st.st_uid != ::geteuid() && ::fchmod(fThere.Get(), st.st_mode & 07777) != 0) {
      const int error = errno;
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(fMode));
      return Failed(std::string("another user's file, its mode cannot be set to ") + mode + ": " +
                    std::strerror(error));
    }
    return true;
  }

  std::string fPath, fTarget, fReason;
  mode_t fMode;
  bool fNameThere = false;  // the name itself, a link that led nowhere too
  zt::TFileHandle fThere;   // the file there, open for writing
  zt::TFileHandle fMemory;  // the new file
};

// The signals that end a process by default and come from outside (SIGTERM,
// Ctrl+C, Ctrl+\, a closed terminal or pipe, a timer, SIGUSR1, a limit
// reached, real-time signals): one that stops a run while the store and the
// pair are written would leave the store's temporary files, each holding the
// key, or a new store beside the old pair. From when the sources are read
// such a signal is kept: before the store is written the run then ends with
// nothing written, afterwards once the pair is in place, and then by that
// signal. One the run was started to ignore, or that has a handler (a
// sanitizer's), stays as it was. The program's own faults (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are not kept. A kept SIGPIPE or
// SIGXFSZ makes the write that raised it fail instead.
volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void KeepStopSignal(int aSignal) { gStopSignal = aSignal; }

// glibc keeps signals 32 and 33 for its threads: its sigaction and
// sigprocmask refuse them, yet sent from outside they end a process by
// default. They are held with the kernel's own calls, blocked rather than
// caught (the tool starts no threads), and one that came meanwhile ends the
// run when they are unblocked.
struct KernelSigaction {
  void* handler;
  unsigned long flags;
  void* restorer;
  uint64_t mask;
};
constexpr int kLibcSignals[] = {32, 33};

uint64_t SignalBit(int aSignal) { return uint64_t{1} << (aSignal - 1); }

bool AtKernelDefault(int aSignal) {
  KernelSigaction old {};
  return ::syscall(SYS_rt_sigaction, aSignal, nullptr, &old, sizeof(uint64_t)) == 0 && old.handler == nullptr;
}

bool ChangeKernelMask(int aHow, uint64_t aSet, uint64_t* aOld) {
  return ::syscall(SYS_rt_sigprocmask, aHow, &aSet, aOld, sizeof(uint64_t)) == 0;
}

uint64_t KernelPending() {
  uint64_t pending = 0;
  return ::syscall(SYS_rt_sigpending, &pending, sizeof(uint64_t)) == 0 ? pending : 0;
}

class StopSignals {
 public:
  StopSignals() = default;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals() { Restore(); }

  void Hold() {
    struct sigaction keep {};
    keep.sa_handler = KeepStopSignal;
    keep.sa_flags = SA_RESTART;
    sigemptyset(&keep.sa_mask);
    ForEach([&](int aSignal) {
      fHeld[aSignal] = ::sigaction(aSignal, nullptr, &fOld[aSignal]) == 0 && fOld[aSignal].sa_handler == SIG_DFL &&
                       ::sigaction(aSignal, &keep, nullptr) == 0;
    });
    uint64_t block = 0, before = 0;
    for (const int s : kLibcSignals)
      if (AtKernelDefault(s)) block |= SignalBit(s);
    // Only those this run blocked are unblocked again.
    if (block != 0 && ChangeKernelMask(SIG_BLOCK, block, &before)) fBlocked = block & ~before;
  }

  bool Caught() const { return gStopSignal != 0 || (KernelPending() & fBlocked) != 0; }

  // Ends a run stopped meanwhile, as the signal would have.
  void Release() {
    Restore();
    if (Caught()) ::raise(gStopSignal);
  }

 private:
  template <typename F>
  static void ForEach(F&& f) {
    for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGSTKFLT, SIGIO,
                        SIGPWR, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ})
      f(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s);
  }

  void Restore() {
    ForEach([&](int aSignal) {
      if (fHeld[aSignal]) ::sigaction(aSignal, &fOld[aSignal], nullptr);
      fHeld[aSignal] = false;
    });
    // A pending one is delivered here, with its default: the end.
    if (fBlocked != 0) ChangeKernelMask(SIG_UNBLOCK, fBlocked, nullptr);
    fBlocked = 0;
  }

  struct sigaction fOld[NSIG] {};
  bool fHeld[NSIG] = {};
  uint64_t fBlocked = 0;
};

// One run at a time per store: from before anything is checked until the
// pair is in place, a run holds the lock file beside its store, the store's
// name and ".lock" (the store itself is replaced by a rename, which a lock
// on it would not outlast). A run holds a write lock on it; a file held
// only for reading (by an account that opened it while it was open to all)
// is no run's and is set aside. A second run ends with nothing written
// rather than wait for one that may itself wait for a pipe. A folder in
// which no lock file can be made (one that is not there, or that the user
// may not write) takes no store either: the store's write says why it
// fails.
std::string StoreLockName(const std::string& aStore, std::string& aWhy) {
  std::string target;
  if (!WriteTarget(aStore, target, aWhy)) return {};
  return target + ".lock";
}

// aStore: the store as given, which names it in the lines.
bool LockStore(const std::string& aStore, const std::string& aLockName, zt::TOwnLockFile& aLock, std::string& aWhy) {
  zt::String reason;
  switch (aLock.Hold(zt::S(aLockName), reason)) {
    case zt::TOwnLockFile::olsHeld:
      // A lock file held only for reading, which a new one replaced, is
      // worth a line, as the board server writes one.
      if (!reason.empty()) std::cerr << "wbcertstore: " << aStore << ": " << zt::U8(reason) << "\n";
      return true;
    case zt::TOwnLockFile::olsNotMade:
      return true;
    case zt::TOwnLockFile::olsInUse:
      aWhy = "locked by another process (another run, say)";
      if (!reason.empty()) aWhy += ": " + zt::U8(reason);
      return false;
    case zt::TOwnLockFile::olsClosed:
      reason += u" to tell whether another run holds it: delete it when no run is going";
      break;
    case zt::TOwnLockFile::olsFailed:
      break;
  }
  aWhy = "cannot be locked: " + zt::U8(reason);
  return false;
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

// Empty when the pair is made in memory, else the reason.
// Both outputs are checked before the pair is made, so a folder that is
// missing or closed stops the run before anything changes.
std::string MakeSelfSigned(const std::string& name, long days, PemOutput& certOut, PemOutput& keyOut) {
  if (!keyOut.Open()) return keyOut.Reason();
  if (!certOut.Open()) return certOut.Reason();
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
// names under /dev and /proc are the system's. Each source is judged before
// the store is written, and the file read is held from then on (a
// descriptor that only names it; a new self-signed file from when it is
// written), so its inode number cannot pass to a file put in its place: a
// name that stands for another file by the deletion (the store written over
// a source, a source replaced) stays. So does one the system will not let
// go; the store is written by then.
struct Source {
  std::string name;  // as on the command line (UTF-8, as the store routine reads it)
  std::unique_ptr<zt::TFileHandle> held;
  std::string kept;  // why it stays; empty when it goes
};

// aRead is the file the store is built from: the source itself, or for a
// --selfsigned output the new file in memory, written under the source's
// name once the store is written (the name need not exist before).
std::string Judge(Source& s, const std::string& aRead) {
  struct stat st {};
  const bool own = aRead == s.name;
  bool there = true;
  if (own) {
    s.held = std::make_unique<zt::TFileHandle>(::open(s.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!s.held->Valid() || ::fstat(s.held->Get(), &st) != 0) return std::strerror(errno);
  } else if (::lstat(s.name.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::strerror(errno);
    there = false;
  }
  if (there && S_ISLNK(st.st_mode)) return "a link, not a file of its own";
  if (there && S_ISFIFO(st.st_mode)) return "a pipe";
  if (there && !S_ISREG(st.st_mode)) return "no regular file";
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(FolderOf(s.name).c_str(), nullptr), &std::free);
  if (!real) return std::strerror(errno);
  const std::string path = real.get();
  for (const std::string system : {"/dev", "/proc"}) {
    if (path == system || path.rfind(system + "/", 0) == 0) return "in " + system;
  }
  return {};
}

// Holds the new self-signed files that may go, once they are written.
void HoldWritten(std::vector<Source>& sources) {
  for (Source& s : sources) {
    if (!s.kept.empty() || s.held) continue;
    s.held = std::make_unique<zt::TFileHandle>(::open(s.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!s.held->Valid()) s.kept = std::strerror(errno);
  }
}

// aGiven: each source's name and the file read for it.
std::vector<Source> SourcesToDelete(const std::vector<std::pair<std::string, std::string>>& aGiven) {
  std::vector<Source> sources;
  for (const auto& [name, read] : aGiven) {
    // One file given for two parts is one source.
    if (name.empty() || std::any_of(sources.begin(), sources.end(), [&](const Source& o) { return o.name == name; }))
      continue;
    Source s;
    s.name = name;
    s.kept = Judge(s, read);
    if (!s.kept.empty()) s.held.reset();
    sources.push_back(std::move(s));
  }
  return sources;
}

// Deletes what may go. A source whose name now stands for another file
// than the one held, or that cannot be deleted, is kept with why.
void DeleteSources(std::vector<Source>& sources) {
  std::vector<std::pair<dev_t, ino_t>> deleted;
  for (Source& s : sources) {
    if (!s.kept.empty()) continue;
    struct stat read {}, now {};
    if (::fstat(s.held->Get(), &read) != 0) {
      s.kept = std::strerror(errno);
      continue;
    }
    const auto id = std::make_pair(read.st_dev, read.st_ino);
    if (::lstat(s.name.c_str(), &now) != 0) {
      // The same file under another name ("./c.pem" beside "c.pem") went already.
      if (errno != ENOENT || std::find(deleted.begin(), deleted.end(), id) == deleted.end())
        s.kept = std::strerror(errno);
      continue;
    }
    if (!S_ISREG(now.st_mode) || now.st_dev != read.st_dev || now.st_ino != read.st_ino) {
      s.kept = "now another file than the one read";
      continue;
    }
    if (::unlink(s.name.c_str()) != 0) {
      s.kept = std::strerror(errno);
      continue;
    }
    deleted.push_back(id);
  }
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
  std::string why;
  const std::string lockName = StoreLockName(out, why);
  zt::TOwnLockFile storeLock;
  if (lockName.empty() || !LockStore(out, lockName, storeLock, why))
    return Fail(zt::S(out + ": " + why + "; nothing written"));
  zt::LoadOpenSSL(false);
  // A new pair waits in memory, where the store is built from, until the
  // store is written.
  PemOutput certOut(cert, 0644), keyOut(key, 0600);
  std::string readCert = cert, readKey = key, readCa = ca;
  if (!selfName.empty()) {
    // The store and the pair take their places one after the other: one
    // file for two would lose what the first put there.
    for (const auto& [a, b] : {std::pair(&key, &cert), std::pair(&key, &out), std::pair(&cert, &out)}) {
      if (OneFile(*a, *b))
        return Fail(zt::S(*a + " and " + *b + " are one file: --selfsigned needs three for the certificate, the "
                          "key and the store; nothing written"));
    }
    for (const std::string* p : {&key, &cert}) {
      if (OneFile(*p, lockName)) return Fail(zt::S(*p + " is the store's lock file; nothing written"));
    }
    const std::string reason = MakeSelfSigned(selfName, days, certOut, keyOut);
    if (!reason.empty()) return Fail(u"cannot write the self-signed certificate or key: " + zt::S(reason));
    readCert = certOut.Memory();
    readKey = keyOut.Memory();
    if (!ca.empty() && OneFile(ca, cert)) readCa = certOut.Memory();
    else if (!ca.empty() && OneFile(ca, key)) readCa = keyOut.Memory();
  }
  std::vector<Source> sources;
  if (deleteSources) sources = SourcesToDelete({{cert, readCert}, {key, readKey}, {ca, readCa}});
  StopSignals stops;
  zt::String failure;
  try {
    bool scratch = true;
    // The store is checked first in a scratch copy: then is the last moment
    // at which a stopped run or a pair that can no longer take the new files
    // leaves everything as it was.
    const auto check = [&](const zt::String& aFile) {
      CheckStore(aFile);
      if (!std::exchange(scratch, false)) return;
      if (stops.Caught()) throw zt::Exception(u"stopped");
      if (selfName.empty()) return;
      for (PemOutput* o : {&keyOut, &certOut}) {
        if (!o->AsChecked())
          throw zt::Exception(zt::S("cannot put the new pair in its place: " + o->Reason() + "; nothing written"));
      }
    };
    zt::TSecurityXML_SSL store;
    store.SaveSecurityFromFiles(zt::S(readCert), zt::S(readKey), false, zt::S(out), zt::S(readCa), check,
                                [&] { stops.Hold(); });
    if (!selfName.empty() && (!keyOut.AsChecked() || !certOut.AsChecked() || !keyOut.Commit() || !certOut.Commit()))
      failure = zt::S("wrote " + out + ", but cannot put the new pair in its place: " +
                      (keyOut.Reason().empty() ? certOut.Reason() : keyOut.Reason()));
  } catch (const zt::Exception& e) {
    failure = e.Message();
  } catch (const std::exception& e) {
    failure = zt::S(e.what());
  }
  stops.Release();
  if (!failure.empty()) return Fail(failure);
  HoldWritten(sources);
  DeleteSources(sources);
  zt::String text;
  zt::GetCertInfoFromSecurityXml(zt::S(out), zt::SecurityItemCert, text, zt::cihmNone, nullptr, false);
  std::cout << "wrote " << out << "\n";
  for (const Source& s : sources)
    if (!s.kept.empty()) std::cout << "kept " << s.name << ": " << s.kept << "\n";
  std::cout << zt::U8(text);
  return 0;
}
