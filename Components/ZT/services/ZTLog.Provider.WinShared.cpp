#include "ZTLog.Provider.WinShared.h"

#include <memory>

#include "Win.ZTWinUtils.h"
#include "ZTIniFilesBase.h"
#include "ZTLog.Provider.Debug.h"
#include "ZTLogBase.h"
#include "ZTSysUtils.h"
#include "ZTText.h"

namespace zt {

namespace {
const char16_t* const kValueName = u"ServiceMgrLog";
const uint64_t kJoinErrorsMs = 5000;

// Blanks and control characters at both ends go.
String TrimControls(const String& s) { return Trim(s); }
}  // namespace

TLogProviderWinShared::TLogProviderWinShared() : TLogProviderBase(lftDisplay) {}

void TLogProviderWinShared::SetServiceInfoSharedMemID(const String& aID) {
  std::lock_guard<std::mutex> lk(fStateLock);
  fServiceInfoSharedMemID = aID;
}

String TLogProviderWinShared::ServiceInfoSharedMemID() const {
  std::lock_guard<std::mutex> lk(fStateLock);
  return fServiceInfoSharedMemID;
}

void TLogProviderWinShared::WriteLogLine(const TLogData& aLogData, TLogDataRT& /*aLogDataRT*/) {
  if (aLogData.IsGetLastError()) return;
  const String text = TrimControls(ReplaceBrTagsCopy(aLogData.LD_Text, u"\r\n"));
  const bool isError = aLogData.IsErrorNotInfo();
  if (aLogData.LD_ErrNr() != -1 && !isError) return;
  String out = text;
  String id;
  {
    std::lock_guard<std::mutex> lk(fStateLock);
    if (isError) {
      const uint64_t now = GetTickCount64Ex();
      if (fLastSvcErrLogTick64 != 0 && now < fLastSvcErrLogTick64 + kJoinErrorsMs && !fLastSvcErrLogText.empty())
        out += u"\r\nPředchozí:" + fLastSvcErrLogText;
      fLastSvcErrLogTick64 = now;
      fLastSvcErrLogText = text;
    }
    id = fServiceInfoSharedMemID;
  }
  if (id.empty()) return;
  // A failing page write is ignored: the line is in the other providers.
  AppSharedMemWriteValue(kValueName, out, id);
  // A service's messages belong in its standard error, which systemd keeps
  // in the journal; the error before this one is a line of its own there.
  if (!text.empty()) OutputDebugStringZT(ReplaceLineBreaks(text, u"; "));
}

namespace {
// Lives until the process ends; a hub that is still there then lets go of
// it first.
struct SharedProviderHolder {
  std::unique_ptr<TLogProviderWinShared> provider = std::make_unique<TLogProviderWinShared>();
  SharedProviderHolder() {
    if (auto hub = GlobalLogRef()) hub->LogProviderAdd(provider.get(), false);
  }
  ~SharedProviderHolder() {
    if (auto hub = GlobalLogRef()) hub->LogProviderRemove(provider.get());
  }
};
}  // namespace

TLogProviderWinShared* GetWinSharedLogProvider() {
  static SharedProviderHolder holder;
  return holder.provider.get();
}

void SetWinSharedLogMemID(const String& aID, bool aSetPrivilege) {
  if (aSetPrivilege) {
    bool was = false;
    auto hub = GlobalLogRef();
    if (!SetProcessPrivilege(u"SeCreateGlobalPrivilege", true, was) && hub)
      hub->LogEasy(u"SetProcessCreateGlobalPrivileges Failed - Mutex ServiceInfoSharedMemID");
  }
  GetWinSharedLogProvider()->SetServiceInfoSharedMemID(aID);
}

}  // namespace zt
