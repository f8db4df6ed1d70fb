// The lock that keeps a second run of a program off the files it works on:
// an exclusive flock on an empty lock file beside them, held through a
// descriptor open for writing.
#pragma once
#include "ZTFileHandle.h"
#include "ZTString.h"

namespace zt {

// A lock on the folder itself, or one that any reader of the file could
// take and keep, would keep the program out for as long as that reader
// liked: a run holds its lock through a descriptor open for writing, and
// one held only through descriptors open for reading gives way.
//
// The file is made when missing, never reached through a link, and stays
// when the lock goes (with the process, or with this object). In a folder
// that only its owner may write (or a sticky one) it is a file of the
// user's or of the folder's owner with mode 0600; root's new file in a
// user's folder is given to that user, whose own runs then meet the same
// lock. In a folder that others may write too, and that is not sticky, any
// of those writers could replace the file anyway: a file of any owner is
// the lock there, made 0660 with the folder's group (0666 where anyone may
// write), so that each of them can open it. A file's mode and owner are set
// only once its lock is held.
//
// A run holds the lock through a descriptor open for writing. A lock held
// only through descriptors open for reading (opened while the file was open
// to all, say) is no run's: a fresh file takes the old one's place, which
// leaves those descriptors holding nothing. That is decided from what the
// kernel records of each flock (ZTLockDescriptors.h), never from who holds
// it; a lock whose descriptors cannot all be read counts as a run's. The
// new file is made and locked under the side name FILE.~new first, so that
// of two runs that both find the file held so, one goes on and the other
// finds the first one's lock. The lock is taken without waiting, and the
// looks at its holders end within kLockSearchTime.
class TOwnLockFile {
 public:
  // olsHeld: held; aReason then says what took the place of a file that
  // was held only for reading, else it is empty.
  // olsInUse: it is held through a descriptor open for writing (a second
  // run); aReason is empty, says what is known of a holder whose
  // descriptors cannot be read ("held by process 1234 of user 2001, whose
  // descriptors user 2002 may not read"), or what this start set aside
  // before another start took the new file from it.
  // olsFailed: aReason names the file and why it cannot be the lock (a
  // link, no empty regular file, a file of another user than the user and
  // the folder's owner in a folder where no one else may write or in a
  // sticky one, in which another user can make it first; or the system's
  // reason).
  // olsNotMade: no file is there and none can be made (the folder is
  // missing, read-only, or not the user's to write), the file that is there
  // is closed to the user in a folder the user may not write, or the file
  // system is read-only; nothing
  // can be written beside it either, so the caller may go on without the
  // lock.
  // olsClosed: the file there may be the lock of the folder's writers but
  // the user may not open it for writing, so whether a run holds it cannot
  // be told; aReason names it, its owner and its mode ("x.lock belongs to
  // user 2001 and has mode 0600, which user 2002 may not open"). The caller
  // says to delete it when no run is going.
  enum TState { olsHeld, olsInUse, olsFailed, olsNotMade, olsClosed };

  TOwnLockFile() = default;
  TOwnLockFile(const TOwnLockFile&) = delete;
  TOwnLockFile& operator=(const TOwnLockFile&) = delete;

  TState Hold(StringView aFileName, String& aReason);
  bool Held() const { return fHandle.Valid(); }

 private:
  TFileHandle fHandle;
};

}  // namespace zt
