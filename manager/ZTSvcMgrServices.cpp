/*
 * Fills the window's table of service calls with the framework's service control and its process
 * launcher. Each service entry passes its arguments through unchanged. The launcher entry copies a
 * run's wait time and output link into a fresh launcher, runs the program in the given working
 * directory, and copies the exit code and time-out flag back.
 */
#include "ZTSvcMgrServices.h"

#include "Win.ZTServiceControl.h"
#include "ZTProcessExec.h"

namespace wurbrd {

TSvcMgrServices DefaultSvcMgrServices() {
  TSvcMgrServices s;
  s.ServiceIsInstalled = [](const String& aName) { return zt::ServiceIsInstalled(aName); };
  s.ServiceIsRunning = [](const String& aName) { return zt::ServiceIsRunning(aName); };
  s.ServiceGetDependencies = [](const String& aName, zt::TStringList& aList) {
    return zt::ServiceGetDependencies(aName, aList);
  };
  s.ServiceStart = [](zt::TErr* aErr, const String& aName, bool aSkipIfRunning, bool aWaitStoppedFirst) {
    return zt::ServiceStart(aErr, aName, aSkipIfRunning, aWaitStoppedFirst);
  };
  s.ServiceStop = [](zt::TErr* aErr, const String& aName, bool aOnlyIfRunning, uint32_t aTimeout,
                     uint8_t aKillMode) { return zt::ServiceStop(aErr, aName, aOnlyIfRunning, aTimeout, aKillMode); };
  s.ServiceRestart = [](zt::TErr* aErr, const String& aName, bool aOnlyIfRunning, uint32_t aTimeout,
                        uint8_t aKillMode) {
    return zt::ServiceRestart(aErr, aName, aOnlyIfRunning, aTimeout, aKillMode);
  };
  // Each call builds its own launcher, so runs share no state between calls.
  s.ExecProcess = [](zt::TErr* aErr, TSvcMgrExecRun& aRun) {
    zt::TProcessExec exec;
    exec.ErrLinkOrNil = aErr;
    exec.WaitTimeoutmiliSeconds = aRun.WaitTimeoutmiliSeconds;
    exec.StdOutputStringsLink = aRun.StdOutputStringsLink;
    const bool ok = exec.ExecProcessEasyWD(aRun.ExeNameWithPath, aRun.Params, aRun.WorkingDirectory);
    // The results are copied back whether or not the run succeeded, so the caller sees the exit
    // code and time-out flag beside the returned result.
    aRun.nExitCode = exec.nExitCode;
    aRun.TimeoutReached = exec.TimeoutReached;
    return ok;
  };
  return s;
}

}  // namespace wurbrd
