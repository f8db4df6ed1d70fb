/*
 * Implements the provider base. LogData filters a record by the enabled mode, the runtime disable
 * count, the errors-only option and the write options from the settings provider. It then takes
 * the provider's lock, stamps the current and previous-line times, builds the final text with the
 * provider's own format and calls the descendant's WriteLogLine. LogEasy wraps plain text in a
 * record and sends it through the same path. RT_Log_Disable and RT_Log_Enable nest, so logging
 * resumes only once each disable has been matched by an enable.
 */
#include "ZTLog.Provider.Base.h"

#include "ZTSysUtils.h"

namespace zt {

TLogProviderBase::TLogProviderBase(TLogFmtType aLogFmtType)
    : fLPB_LogFmt(std::make_unique<TLogFmt>()),
      fLogSettingsProvider(MakeObj<TLogSettingsProvider>()),
      fLogFmtType(aLogFmtType),
      fLastLogDate(Now()) {
  // Only lftFile gets the file defaults; every other format type gets the display defaults.
  fLPB_LogFmt->LogFmtDefaults(aLogFmtType == lftFile ? lfdtFile : lfdtDisplay);
  // A display shows ordinary lines and hides verbose ones; a file writes
  // nothing until its level is raised.
  if (aLogFmtType == lftDisplay) {
    fLogSettingsProvider->SetLogLevelProvider(5);
    fLogSettingsProvider->SetDisplayLogLines(dllAlways);
  } else {
    fLogSettingsProvider->SetLogLevelProvider(0);
    fLogSettingsProvider->SetDisplayLogLines(dllNever);
  }
}

TLogProviderBase::~TLogProviderBase() = default;

void TLogProviderBase::LogData(const TLogData& R, const TLogDataRTBase& T0) {
  // lemDisabled stops here before any work. lemWriteDisabled still formats the line and moves the
  // previous-line time, skipping only WriteLogLine.
  if (LogEnabledMode() == lemDisabled || fRT_Disable_LogCnt.load() > 0) return;
  if (LogProviderOpts.load().Contains(lpoErrorsOnly) && R.IsInfoOrNotError()) return;

  TLogDataRT T;
  T.UpdateFromBase(T0);
  T.LDRTS_LogWriteOptions = fLogSettingsProvider->GetLogWriteTypes(fLogFmtType, R, T0);
  const TLogWriteOptions w = T.LDRTS_LogWriteOptions;
  const bool isFile = fLogFmtType == lftFile;
  if (w.Contains(isFile ? lwoFileDisabled : lwoDisplayDisabled)) return;
  // With lppoCallRawLogAlways set, lines marked to skip still reach WriteLogLine. The file
  // provider uses this to keep such lines in its ring.
  if (!LogProviderProtectedOpts.load().Contains(lppoCallRawLogAlways) &&
      w.Contains(isFile ? lwoFileSkipThis : lwoDisplaySkipThis))
    return;

  std::lock_guard<std::recursive_mutex> guard(fLock);
  // Both times are taken under the lock, so the deltas of one provider follow the order in which
  // its lines were written.
  T.LDRTI_LogDateTime_Act = Now();
  T.LDRTI_LogDateTime_Last = fLastLogDate;
  fLPB_LogFmt->FillFinalTextWithLogPrefSuff(R, T);
  if (LogEnabledMode() != lemWriteDisabled) WriteLogLine(R, T);
  // A descendant can set LDRTI_DontChangeLastLogDate during WriteLogLine to keep the previous-line
  // time at an earlier line.
  if (!T.LDRTI_DontChangeLastLogDate) fLastLogDate = T.LDRTI_LogDateTime_Act;
}

void TLogProviderBase::LogEasy(const String& aPrefix, const String& aText, int32_t aErrCode) {
  TLogData R;
  R.SetErrorNr(aErrCode);
  R.LD_LogFromLogLevel = LogLevelNormal;
  R.LD_TextPrefix = aPrefix;
  R.LD_Text = aText;
  TLogDataRTBase T0;
  LogData(R, T0);
}

void TLogProviderBase::ProviderAction(TLogProviderAction aAction) { DoProviderAction(aAction); }

void TLogProviderBase::RT_Log_Enable() {
  int32_t v = fRT_Disable_LogCnt.load();
  // The compare-exchange loop decrements only while the count is above zero, so an extra enable
  // never drives it negative.
  while (v > 0 && !fRT_Disable_LogCnt.compare_exchange_weak(v, v - 1)) {
  }
}

bool TLogProviderBase::LPB_GetTextLineLen_Log(int& aTextLen, bool aForceRecalc) {
  if (aForceRecalc) ResetTextLineLen();
  // -1 means unlimited width, and it is what the base ResetTextLineLen stores. With a width of 80
  // and a prefix of 25 characters, aTextLen becomes 55.
  const int width = fLogOutuputOneLineLen.load();
  if (width < 1) {
    aTextLen = -1;
    return false;
  }
  std::lock_guard<std::recursive_mutex> guard(fLock);
  aTextLen = width - fLPB_LogFmt->GetLogPrefixLength(aForceRecalc);
  return true;
}

void TLogProviderBase::CopyLogFmt(TLogFmt& target) const {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  // Only the date/delta and other format groups are copied, plus the two data-length and separator
  // fields.
  target.Assign(*fLPB_LogFmt, {lfgDateDeltaFormats, lfgOther});
  target.LogDataMaxLen = fLPB_LogFmt->LogDataMaxLen;
  target.LogDataTextAndDataSepar = fLPB_LogFmt->LogDataTextAndDataSepar;
}

TDateTime TLogProviderBase::LastLogDate() const {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  return fLastLogDate;
}

void TLogProviderBase::DoProviderAction(TLogProviderAction) {}

void TLogProviderBase::ResetTextLineLen() { fLogOutuputOneLineLen.store(-1); }

}  // namespace zt
