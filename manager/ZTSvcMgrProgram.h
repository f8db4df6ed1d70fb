// The main block of the service manager program.
#pragma once
#include <functional>

#include "Win.ZTMutex.h"
#include "ZTString.h"

namespace wurbrd {

// True when another instance runs. The application mutex is made once per
// process and held until the process ends. With aShowMessage and another
// instance running the process ends with "Aplikace už je spuštěna".
bool CheckSingleInstance(const zt::String& aID, zt::TZTAppMutexType aNamespace, bool aWantWho, bool aShowMessage);

// Service control and the system's folders need root: a program started by
// another user runs itself again through pkexec when there is one (the
// display passed on); otherwise it goes on, and actions fail with access
// denied. Returns only when it does not restart itself.
void RestartAsRootWhenNeeded(int argc, char** argv);

class TZTSvcManager;
// aOnWindow, when given, sees the window once it is set up (the end-to-end
// tests drive the program through it).
int SvcMgrProgramMain(int argc, char** argv, const std::function<void(TZTSvcManager&)>& aOnWindow = {});

}  // namespace wurbrd
