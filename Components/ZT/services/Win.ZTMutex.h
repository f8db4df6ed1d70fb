// The single-instance object of a program: a lock named after the
// application id that tells whether another instance runs, and the shared
// page in which the first instance records who started it.
#pragma once
#include <sys/types.h>

#include "Win.ZTWinUtils.h"
#include "ZTObject.h"

namespace zt {

enum TZTAppMutexType { mtLocal, mtGlobal };

// The desktop user a program runs for: the user who asked for root rights
// through pkexec (PKEXEC_UID) when it runs as root so, else the real user.
uid_t DesktopUserId();
// The folder of the local single-instance locks of the desktop user (the
// user's lock folder): the user's runtime folder /run/user/<uid>/ when it
// is a real folder of that user closed to others (the login makes it so),
// else /tmp/zt-<uid>/, made private to the user when missing. The choice
// goes by the user id alone, whatever XDG_RUNTIME_DIR says, so that every
// start of the user's program (also one restarted as root, also one
// without XDG_RUNTIME_DIR) meets the same lock. A folder that cannot be used
// (in /tmp another user's, open to others, or a link) holds no lock.
//
// Tests put the local locks into a folder of their own; empty: the default.
void SetAppMutexLocalFolder(StringView aFolder);
// Tests put the users' runtime folders under a folder of their own; empty:
// /run/user/.
void SetUserRuntimeFolderRoot(StringView aFolder);

// mtGlobal: the holder opens the lock file for writing; who may only read
// it sees whether it is held, and can also take the lock itself and so keep
// a holder out (a flock needs no write access). mtLocal: the user's own lock in the
// user's lock folder, and the instance also counts as running while a
// TZTAppRootMutex of the id is held; where that folder cannot be used the
// instance holds nothing and HoldFailure() says why.
class TZTAppMutex : public TObject {
 public:
  TZTAppMutex(StringView aMutexAppID, TZTAppMutexType aType);
  ~TZTAppMutex() override;
  String ClassName() const override { return u"TZTAppMutex"; }

  bool ApplicationInstanceRunning() const { return fApplicationInstanceRunning; }
  String ApplicationZTRunningWhoisText() const;
  const String& AppSharedMemName() const { return fAppSharedMemName; }
  // mtLocal: why the user's lock folder cannot be used, "Cannot hold the
  // instance in FOLDER: REASON"; empty when it can.
  const String& HoldFailure() const { return fHoldFailure; }

 private:
  void Init();

  String fUsedMutexAppID;
  TZTAppMutexType fUsedMutexType;
  THandle fAppMutexHandle = INVALID_HANDLE;
  bool fApplicationInstanceRunning = false;
  String fAppSharedMemName;
  THandle fAppSharedMemHandle = INVALID_HANDLE;
  bool fMtxInitialized = false;
  String fHoldFailure;
};

// The hold of an instance that runs as root for the desktop user (started
// through pkexec by the user's own start, which holds the user's lock and
// waits for it): a lock of its own beside the user's, in a file of root's in
// the user's lock folder, which the user may read but not write. The user's
// starts (TZTAppMutex, mtLocal) see it held, so the instance keeps the user's
// next start out even when the process that held the user's lock is gone;
// the user can neither take it nor end it by ending a process of the user's.
// The folder is the user's own (the user's lock folder, chosen by the user
// id in PKEXEC_UID): removing the file there lets only the user's own next
// start through, and no one else can reach it. The folder is opened once,
// without following a link, and used only when what was opened is the
// user's and closed to others; the file is made, checked and locked inside
// it. Anything the user put under the file's name is replaced, except a
// folder, which leaves the instance without a hold. The lock goes with the
// process, or when the object is freed; a file left behind holds nothing.
class TZTAppRootMutex : public TObject {
 public:
  explicit TZTAppRootMutex(StringView aMutexAppID);
  ~TZTAppRootMutex() override;
  String ClassName() const override { return u"TZTAppRootMutex"; }

  // Another instance holds it; this one then holds nothing.
  bool ApplicationInstanceRunning() const { return fApplicationInstanceRunning; }
  // This instance holds it.
  bool Held() const { return fHandle != INVALID_HANDLE; }
  // Why the hold could not be made; empty when held or held by another.
  const String& HoldFailure() const { return fHoldFailure; }

 private:
  THandle fHandle = INVALID_HANDLE;
  bool fApplicationInstanceRunning = false;
  String fHoldFailure;
};

}  // namespace zt
