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
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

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
};

// The reason given for a flock whose holder shows only as process 0, or not
// at all, in /proc/locks (one in a process namespace this one cannot see).
inline constexpr const char16_t* kLockHolderNotVisible = u"held by a process that is not visible here";

// Looks at the flocks on aFile (the stat of a file this process opened).
// /proc/locks lists them, by inode (its device number is the file system's,
// which a btrfs subvolume or an overlay does not show in stat); each is
// found through a descriptor of its process, or of any process where that
// one keeps none (it has ended, or handed the descriptor on), whose own
// stat is aFile. ldReadOnly only where this process sees every lock (its
// /proc is of the machine's first process namespace) and has read, for
// each flock on the file, a descriptor that holds it.
TLockDescriptors FindLockDescriptors(const struct stat& aFile);

namespace lockdescriptors {
// Whether /proc/locks shows every lock of the machine here: this process
// and its /proc belong to the first process namespace.
bool SeesEveryLock();
}  // namespace lockdescriptors

}  // namespace zt
