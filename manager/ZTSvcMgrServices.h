// What the manager window needs below it: the service-control calls and the
// launcher that runs the service program. The window reaches them only
// through this table, so tests can put a service of their own behind it.
#pragma once
#include <cstdint>
#include <functional>

#include "ZTErrors.h"
#include "ZTString.h"
#include "ZTStringList.h"

namespace wurbrd {

using zt::String;

// One run of a program through the process launcher.
struct TSvcMgrExecRun {
  String ExeNameWithPath;
  String Params;
  String WorkingDirectory;
  uint32_t WaitTimeoutmiliSeconds = 0;  // 0: only start it
  zt::TStringList* StdOutputStringsLink = nullptr;  // output lines wanted when set
  // Results.
  int32_t nExitCode = 0;
  bool TimeoutReached = false;
};

struct TSvcMgrServices {
  std::function<bool(const String& aName)> ServiceIsInstalled;
  std::function<bool(const String& aName)> ServiceIsRunning;
  std::function<bool(const String& aName, zt::TStringList& aList)> ServiceGetDependencies;
  std::function<bool(zt::TErr* aErr, const String& aName, bool aSkipIfRunning, bool aWaitStoppedFirst)>
      ServiceStart;
  std::function<bool(zt::TErr* aErr, const String& aName, bool aOnlyIfRunning, uint32_t aTimeout,
                     uint8_t aKillMode)>
      ServiceStop;
  std::function<bool(zt::TErr* aErr, const String& aName, bool aOnlyIfRunning, uint32_t aTimeout,
                     uint8_t aKillMode)>
      ServiceRestart;
  // Starts the program and, with a time-out, waits for it; errors go to aErr.
  std::function<bool(zt::TErr* aErr, TSvcMgrExecRun& aRun)> ExecProcess;
};

// The framework's service control over the system's service manager and its
// process launcher.
TSvcMgrServices DefaultSvcMgrServices();

}  // namespace wurbrd
