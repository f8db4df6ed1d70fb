// The single-instance object of a program: a lock named after the
// application id that tells whether another instance runs, and the shared
// page in which the first instance records who started it.
#pragma once
#include "Win.ZTWinUtils.h"
#include "ZTObject.h"

namespace zt {

enum TZTAppMutexType { mtLocal, mtGlobal };

class TZTAppMutex : public TObject {
 public:
  TZTAppMutex(StringView aMutexAppID, TZTAppMutexType aType);
  ~TZTAppMutex() override;
  String ClassName() const override { return u"TZTAppMutex"; }

  bool ApplicationInstanceRunning() const { return fApplicationInstanceRunning; }
  String ApplicationZTRunningWhoisText() const;
  const String& AppSharedMemName() const { return fAppSharedMemName; }

 private:
  void Init();

  String fUsedMutexAppID;
  TZTAppMutexType fUsedMutexType;
  THandle fAppMutexHandle = INVALID_HANDLE;
  bool fApplicationInstanceRunning = false;
  String fAppSharedMemName;
  THandle fAppSharedMemHandle = INVALID_HANDLE;
  bool fMtxInitialized = false;
};

}  // namespace zt
