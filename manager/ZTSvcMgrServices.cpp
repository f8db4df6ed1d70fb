#include "ZTSvcMgrServices.h"

namespace wurbrd {

TSvcMgrServices DefaultSvcMgrServices() {
  TSvcMgrServices s;
  // The system's service manager is not reachable yet: every service reads
  // as not installed and nothing can be run.
  s.ServiceIsInstalled = [](const String&) { return false; };
  s.ServiceIsRunning = [](const String&) { return false; };
  s.ServiceGetDependencies = [](const String&, zt::TStringList& aList) {
    aList.Clear();
    return false;
  };
  s.ServiceStart = [](zt::TErr*, const String&, bool, bool) { return false; };
  s.ServiceStop = [](zt::TErr*, const String&, bool, uint32_t, uint8_t) { return false; };
  s.ServiceRestart = [](zt::TErr*, const String&, bool, uint32_t, uint8_t) { return false; };
  s.ExecProcess = [](zt::TErr* aErr, TSvcMgrExecRun& aRun) {
    if (aErr) aErr->AddError(155, aRun.ExeNameWithPath);
    return false;
  };
  return s;
}

}  // namespace wurbrd
