// The base of every log provider: decides per record whether the line is
// written, builds it with the provider's own format and hands it to the
// concrete provider's WriteLogLine. Each provider guards its own state
// (format, previous-line time) with its own lock.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>

#include "ZTLog.Classes.h"
#include "ZTLog.Data.h"

namespace zt {

enum TLogEnabledMode { lemEnabled, lemDisabled, lemWriteDisabled };
enum TLogProviderProtectedOpt { lppoCallRawLogAlways };
using TLogProviderProtectedOpts = TSet<TLogProviderProtectedOpt>;
enum TLogProviderOpt { lpoErrorsOnly };
using TLogProviderOpts = TSet<TLogProviderOpt>;

class TLogProviderBase : public TObject {
 public:
  explicit TLogProviderBase(TLogFmtType aLogFmtType);
  ~TLogProviderBase() override;
  TLogProviderBase(const TLogProviderBase&) = delete;
  TLogProviderBase& operator=(const TLogProviderBase&) = delete;
  String ClassName() const override { return u"TLogProviderBase"; }

  // Decides, formats and writes one record.
  void LogData(const TLogData& aLogData, const TLogDataRTBase& aLogDataRTBase);
  // A record written by this provider alone: level 3, no sender, nesting 0.
  void LogEasy(const String& aPrefix, const String& aText, int32_t aErrCode);
  void ProviderAction(TLogProviderAction aAction);
  void RT_Log_Disable() { ++fRT_Disable_LogCnt; }
  void RT_Log_Enable();
  // Characters of text that fit on one output line; false while unlimited.
  bool LPB_GetTextLineLen_Log(int& aTextLen, bool aForceRecalc);

  TLogEnabledMode LogEnabledMode() const { return fLogEnabledMode.load(); }
  void SetLogEnabledMode(TLogEnabledMode value) { fLogEnabledMode.store(value); }
  TLogFmtType LogFmtType() const { return fLogFmtType; }
  TLogSettingsProvider& LogSettingsProvider() { return *fLogSettingsProvider; }
  const TLogSettingsProvider& LogSettingsProvider() const { return *fLogSettingsProvider; }

  // Changes the format under the provider's lock; `change` gets the format.
  template <class F>
  void ChangeLogFmt(F&& change) {
    std::lock_guard<std::recursive_mutex> guard(fLock);
    change(*fLPB_LogFmt);
  }
  // A copy of the format as it is now.
  void CopyLogFmt(TLogFmt& target) const;
  TDateTime LastLogDate() const;

  std::atomic<TLogProviderProtectedOpts> LogProviderProtectedOpts{TLogProviderProtectedOpts{}};
  std::atomic<TLogProviderOpts> LogProviderOpts{TLogProviderOpts{}};

 protected:
  // Writes aLogDataRT.LDRTO_FinalText. Runs under the provider's lock.
  virtual void WriteLogLine(const TLogData& aLogData, TLogDataRT& aLogDataRT) = 0;
  virtual void DoProviderAction(TLogProviderAction aAction);
  virtual void ResetTextLineLen();

  // The provider's lock; descendants may take it for their own state too.
  mutable std::recursive_mutex fLock;
  std::atomic<int32_t> fLogOutuputOneLineLen{-1};

 private:
  std::atomic<TLogEnabledMode> fLogEnabledMode{lemEnabled};
  std::unique_ptr<TLogFmt> fLPB_LogFmt;
  std::unique_ptr<TLogSettingsProvider> fLogSettingsProvider;
  std::atomic<int32_t> fRT_Disable_LogCnt{0};
  const TLogFmtType fLogFmtType;
  TDateTime fLastLogDate = 0;
};

}  // namespace zt
