#include "Win.ZTMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "ZTDateTimeUtils.h"
#include "ZTException.h"
#include "ZTLastError.h"
#include "ZTOSUtils.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {
String MutexPrefix(TZTAppMutexType t) {
  return t == mtGlobal ? u"Global\\MUTEX_ZTAPP_GLOBAL_" : u"Local\\MUTEX_ZTAPP_LOCAL_";
}
String PagePrefix(TZTAppMutexType t) {
  return t == mtGlobal ? u"Global\\SHAREDMEM_ZTAPP_GLOBAL_" : u"Local\\SHAREDMEM_ZTAPP_LOCAL_";
}
}  // namespace

TZTAppMutex::TZTAppMutex(StringView aMutexAppID, TZTAppMutexType aType)
    : fUsedMutexAppID(Trim(aMutexAppID)), fUsedMutexType(aType) {
  Init();
}

TZTAppMutex::~TZTAppMutex() {
  CloseKernelHandle(fAppMutexHandle);
  CloseKernelHandle(fAppSharedMemHandle);
}

void TZTAppMutex::Init() {
  if (fMtxInitialized) throw Exception(u"Initialized Already");
  if (fUsedMutexAppID.empty()) throw Exception(u"No App ID Specified");
  SetLastError(0);
  // The lock dies with the process, as the named mutex does.
  const std::string path = StringToUTF8(KernelObjectPath(MutexPrefix(fUsedMutexType) + fUsedMutexAppID));
  // Never through a link (see the page files).
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      fApplicationInstanceRunning = errno == EWOULDBLOCK;
      // Like a second handle to an existing mutex, this one is kept too.
    }
    fAppMutexHandle = fd;
  }
  SetLastError(0);
  fAppSharedMemName = PagePrefix(fUsedMutexType) + fUsedMutexAppID;
  if (OpenOrCreateSharedMem(fAppSharedMemName, fAppSharedMemHandle, true) == 1) {
    SharedMemWriteValue(fAppSharedMemName, u"FirstRunUser", GetWindowsUserName());
    SharedMemWriteValue(fAppSharedMemName, u"FirstRun", NowToSystemText());
    SharedMemWriteValue(fAppSharedMemName, u"FirstRunEx", NowToStamp17());
  }
  SetLastError(0);
  fMtxInitialized = true;
}

String TZTAppMutex::ApplicationZTRunningWhoisText() const {
  String user, stamp, r;
  SharedMemReadValue(fAppSharedMemName, u"FirstRunUser", user);
  SharedMemReadValue(fAppSharedMemName, u"FirstRunEx", stamp);
  if (!user.empty()) r += u"\r\nUživatel: " + user;
  if (!stamp.empty()) r += u"\r\nDatum: " + FormatStamp17(stamp, false, false, 0, u"", u"%s", u"");
  if (!r.empty()) r = u"\r\n" + r;
  return r;
}

}  // namespace zt
