// How the flocks on a file are held: through which descriptors, and whether
// each of them was opened for writing. TOwnLockFile's runs hold their lock
// through a descriptor open for writing; one held only through descriptors
// open for reading (opened while the file was open to all, say) is no run's.
//
// The kernel records both facts: a flock belongs to one open file
// description, whose access mode every process that keeps it shares, and
// /proc/PID/fdinfo/N shows that mode ("flags:") beside the locks held
// through the descriptor ("lock:"). Nothing is judged of the holder's
// account: whatever cannot be read is never taken for "open for reading".
//
// Other processes' descriptors are read only through fdinfo, which asks no
// file system; the one descriptor that is stat'ed is one whose lock line is
// the file's own, on the file's own file system, and without a sync. A
// file on a stalled FUSE or NFS mount in some process never holds a look up.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <memory>

#include "ZTString.h"

namespace zt {

struct TLockDescriptors {
  enum TKind {
    ldNone,      // no flock on the file shows in /proc/locks (which proves nothing)
    ldReadOnly,  // every flock on it is held through a descriptor open only for reading
    ldWritable,  // one is held through a descriptor open for writing
    ldUnknown    // one is held where it cannot be read; who says why
  };
  TKind kind = ldNone;
  // ldReadOnly: "held by process 1234 of user 65534 through a descriptor
  // open only for reading"; ldUnknown: what is known, such as "held by
  // process 1234 of user 65534, whose descriptors user 2001 may not read".
  String who;
  // ldUnknown: not every lock had a descriptor found for it; it may have
  // been let go or handed on meanwhile, so another look may tell.
  bool again = false;
  // With again: a descriptor of the file was found that held no lock when
  // it was read (the lock was let go meanwhile, as by one who takes it and
  // lets it go by turns).
  bool letGo = false;
};

// The reason given for a flock whose holder does not show in /proc/locks
// (one in a process namespace this one cannot see).
inline constexpr const char16_t* kLockHolderNotVisible = u"held by a process that is not visible here";

// What one start looks at of the locks on a file, over all of its looks.
// /proc/locks lists the flocks on the file, by the device and inode the
// kernel gives the file's mount (/proc/self/mountinfo; stat's device is not
// it on a btrfs subvolume or an overlay). Each is found through a
// descriptor of the process that took it, or of any process where that one
// keeps none (it has ended, or handed the descriptor on); a descriptor that
// holds the same device and inode of another file (a snapshot's twin) is
// told apart by its own stat and left out. Every process of the machine is
// searched at most once a start: later looks read /proc/locks, the
// processes it names, those a descriptor was found in before, and those
// made since the last search. A look
// that is not done by the start's deadline ends the start's looks with
// what is known (a run's lock, then).
class TLockSearch {
 public:
  explicit TLockSearch(std::chrono::steady_clock::time_point aDeadline);
  ~TLockSearch();
  TLockSearch(const TLockSearch&) = delete;
  TLockSearch& operator=(const TLockSearch&) = delete;

  // aFd: a descriptor of this process's on the file, aFile its fstat.
  // ldReadOnly only where this process sees every lock (its /proc is of the
  // machine's first process namespace) and has read, for each flock on the
  // file, a descriptor that holds it.
  TLockDescriptors Look(int aFd, const struct stat& aFile);
  // Whether /proc shows every lock of the machine here (as
  // lockdescriptors::SeesEveryLock, read once for the start).
  bool EveryLockShows() const;

 private:
  struct TState;
  std::shared_ptr<TState> fState;
  std::chrono::steady_clock::time_point fDeadline;
  bool fTimedOut = false;
  mutable bool fEveryKnown = false;
};

// How long one start may look at how its lock file is held.
inline constexpr std::chrono::seconds kLockSearchTime{5};

namespace lockdescriptors {
// Whether /proc/locks shows every lock of the machine here: /proc is the
// machine's first process namespace's.
bool SeesEveryLock();
}  // namespace lockdescriptors

}  // namespace zt
