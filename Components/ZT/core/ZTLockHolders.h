// Who holds a flock on a file, and whether each of them may write the
// file's folder: the judgment behind TOwnLockFile's "a lock that only those
// who may not write the folder hold belongs to no run".
//
// The judgment is certain or it says "unknown": whatever cannot be read
// (a process that is gone or hidden, an ACL, a file system whose
// permissions another machine or a daemon decides, a user namespace that
// cannot be placed) is never taken for "may not write".
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "ZTString.h"

namespace zt {

// Whether an account may write and search a folder, as the kernel decides
// it: the mode bits, or the folder's POSIX ACL (named users and groups and
// the mask) where it has one, and CAP_DAC_OVERRIDE.
class TFolderRights {
 public:
  enum TAnswer { raNo, raYes, raUnknown };
  struct TAccount {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    bool dacOverride = false;
  };

  // Reads the folder's owner, mode, file system and ACL now.
  explicit TFolderRights(const std::string& aFolder);

  bool Known() const { return fKnown; }
  const struct stat& Folder() const { return fFolder; }
  // raUnknown with aWhy ("its file system (nfs) decides who may write it")
  // where the answer is not this machine's to give or cannot be read.
  TAnswer MayWrite(const TAccount& aWho, String& aWhy) const;

 private:
  struct TEntry {
    int tag;  // ACL_USER_OBJ, ACL_USER, ...
    unsigned id;
    unsigned perms;  // 4 read, 2 write, 1 search
  };
  struct stat fFolder {};
  bool fKnown = false;
  String fUnknown;  // why no answer can be given; empty when one can
  std::vector<TEntry> fEntries;
};

// What a process is for the files it may change, read from /proc/PID.
struct TProcessAccount {
  uid_t ruid = 0, euid = 0, fsuid = 0;
  gid_t rgid = 0, egid = 0, fsgid = 0;
  std::vector<gid_t> groups;
  uint64_t capEff = 0;
  bool zombie = false;
};

// The holders of the flocks on a file, judged against its folder.
struct TLockHolders {
  // In rising order of weight: the strongest kind found decides.
  enum TKind {
    hkNobody,    // no holder shows in /proc/locks (which proves nothing)
    hkStrangers, // every holder is a process that may not write the folder
    hkUnknown,   // a holder that cannot be judged: it counts as a writer
    hkWriter     // a process that may write the folder
  };
  TKind kind = hkNobody;
  String who;  // the first holder of that kind: "held by process 1234 of user 65534", ...

  void Add(TKind k, const String& aText) {
    if (k <= kind) return;
    kind = k;
    who = aText;
  }
};

// The reason given for a holder that shows only as process 0, or not at
// all, in /proc/locks (one in a process namespace this one cannot see into).
inline constexpr const char16_t* kLockHolderNotVisible = u"held by a process that is not visible here";

// Finds and judges the holders of the flocks on aFile (the stat of an
// opened file, at aPath), which lies in the folder of aRights: a holder is a
// writer when it may write and search that folder and, in a sticky one,
// replace aFile. /proc/locks names the process that took each flock; where
// that process has ended, and this process may look at every process, the
// processes that keep a descriptor through which it is held are judged.
TLockHolders FindLockHolders(const std::string& aPath, const struct stat& aFile, const TFolderRights& aRights);

// The parts of the judgment, for their tests.
namespace lockholders {
// 0 and the process's account, else errno.
int ReadProcessAccount(pid_t aPid, TProcessAccount& aAccount);
// Whether this process can list every process's descriptors (it has
// CAP_SYS_PTRACE, and its user and process namespaces and /proc are the
// machine's first ones), and so find each process that keeps a lock.
bool CanLookAtEveryProcess();
// The processes that keep a descriptor through which a flock on the file
// dev:ino is held; false where a process that could keep one could not be
// looked at. One that started before aFileMade (the file's birth, seconds
// of the wall clock; 0 where unknown) could not have inherited it.
bool ProcessesKeepingLock(dev_t aDev, ino_t aIno, double aFileMade, std::vector<pid_t>& aPids);
}  // namespace lockholders

}  // namespace zt
