// The lock that keeps a second run of a program off the files it works on:
// a write lock on an empty lock file beside them.
#pragma once
#include "ZTFileHandle.h"
#include "ZTString.h"

namespace zt {

// A run holds an open-file-description write lock on the whole file through
// its descriptor open for writing. Only such a descriptor can take a write
// lock, so a reader of the file (one that opened it while it was open to
// all, say) keeps no run out: where its read locks are all there is, a
// fresh file takes the old one's place. A run also takes a flock where it
// can, which is what a build that knew only flocks looks for.
//
// The file is made when missing, never reached through a link, and stays
// when the lock goes. Where only the folder's owner may write (or the folder
// is sticky) it is the user's or the owner's, 0600 (root's new file in a
// user's folder goes to that user); where others may write too, any of
// them could replace it anyway, so any writer's file is the lock, 0660 with
// the folder's group (0666 where anyone may write). Mode and owner are set
// only once the lock is held. The lock is taken without waiting.
class TOwnLockFile {
 public:
  // olsHeld: held; aReason then says what took the place of a file that
  // was held only for reading, else it is empty.
  // olsInUse: a write lock is on it (a second run); aReason is empty, says
  // that another start is putting a new file in place, or what this start
  // set aside before another start took the new file from it.
  // olsFailed: aReason names the file and why it cannot be the lock (a
  // link, no empty regular file, another user's file; the system's reason).
  // olsNotMade: no file is there and none can be made, or none that the
  // user may open can (a read-only file system): nothing can be written
  // beside it either, so the caller may go on without the lock.
  // olsClosed: the file may be the lock of the folder's writers but the
  // user may not open it for writing, so whether a run holds it cannot be
  // told; aReason names it, its owner and its mode. The caller says to
  // delete it when no run is going.
  enum TState { olsHeld, olsInUse, olsFailed, olsNotMade, olsClosed };

  TOwnLockFile() = default;
  TOwnLockFile(const TOwnLockFile&) = delete;
  TOwnLockFile& operator=(const TOwnLockFile&) = delete;

  TState Hold(StringView aFileName, String& aReason);
  bool Held() const { return fHandle.Valid(); }

  // Test seam, unset in the programs: where a test sets PauseForTests, a
  // start calls it at these points, so the test can keep one start there
  // while other starts and holders act.
  // olpOpened: the lock file is opened and checked, its lock not yet asked
  // for. olpReadersOnly: the file was found held only for reading, the side
  // file is not yet made.
  enum TPause { olpOpened, olpReadersOnly };
  static inline void (*PauseForTests)(TPause aAt) = nullptr;

 private:
  TFileHandle fHandle;
};

}  // namespace zt
