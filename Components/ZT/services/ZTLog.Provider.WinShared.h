// The log provider that carries the service's messages and errors to the
// service manager: each one replaces the value "ServiceMgrLog" of the
// channel's shared page, which the manager reads and clears. Each one also
// goes to standard error (the journal under systemd) as one line, its line
// breaks shown as "; ".
#pragma once
#include <cstdint>
#include <mutex>

#include "ZTLog.Provider.Base.h"

namespace zt {

class TLogProviderWinShared : public TLogProviderBase {
 public:
  TLogProviderWinShared();
  String ClassName() const override { return u"TLogProviderWinShared"; }

  void SetServiceInfoSharedMemID(const String& aID);
  String ServiceInfoSharedMemID() const;

 protected:
  void WriteLogLine(const TLogData& aLogData, TLogDataRT& aLogDataRT) override;

 private:
  // The previous error line, for joining errors that follow within 5 s.
  mutable std::mutex fStateLock;
  uint64_t fLastSvcErrLogTick64 = 0;
  String fLastSvcErrLogText;
  String fServiceInfoSharedMemID;
};

// The one provider of the process, added to the global hub (not owned by
// it) when the hub exists on first use.
TLogProviderWinShared* GetWinSharedLogProvider();
void SetWinSharedLogMemID(const String& aID, bool aSetPrivilege);

}  // namespace zt
