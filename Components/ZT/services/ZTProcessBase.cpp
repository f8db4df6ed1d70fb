/*
 * Implements the job bases. TProcessBase keeps a job's progress position and maximum, its stop and
 * result flags, its counters and its caller slots, and it forwards progress through
 * ShowProgressHooked and ProgressCmdHooked only when poShowProgress is among its options.
 * TProcessBaseSub adds an optional depth limit and a stack of level names whose size is the
 * current level.
 */
#include "ZTProcessBase.h"

#include "ZTMessageHooks.h"
#include "ZTSysUtils.h"

namespace zt {

// Position and maximum of -2 together with paNoChange make the report carry only its text.
void ShowProgressTextOnly(const String& aText) { ShowProgressHooked(-2, -2, aText, paNoChange); }

// Example: "  Copy " gives "Copy: ", and "   " gives "".
String PrefixWithColon(const String& aText) {
  const String t = Trim(aText);
  return t.empty() ? String() : t + u": ";
}

// ---- TProcessBase ----

TProcessBase::TProcessBase() {
  // This runs while fDataCountersPB is still null, so the counter reset inside ClearOwn is
  // skipped; the counters are created just after it.
  ClearOwn();
  // ProcessSender is set only here, so Clear keeps it.
  ProcessSender = nullptr;
  fDataCountersPB = MakeSharedObj<TProcessBaseCounters>();
}

TProcessBase::~TProcessBase() = default;

void TProcessBase::ClearOwn() {
  fPosPB = 0;
  fMaxPB = -1;
  fProcessingResult = true;
  fProcessOptions = TProcessOptions();
  fProgressPrefixPB.clear();
  fShowProgressOnItem = 250;
  fStopProcessing = false;
  fProgressPrefixPBSpace.clear();
  if (fDataCountersPB) fDataCountersPB->Clear();
  ProgressStopPressed = false;
  LastProgressTickOver = false;
  StrResult.clear();
  UserPar = UserX = UserY = UserZ = 0;
  UserCard1 = 0;
  UserBool1 = UserBool2 = UserBool3 = false;
  UserStr1.clear();
  UserStr2.clear();
  UserStr3.clear();
  UserStr4.clear();
  UserStringsLink = nullptr;
  UserStringsLink2 = nullptr;
  UserObject = nullptr;
  UserPString = nullptr;
  UserPointer = nullptr;
  UserStreamLink = nullptr;
  UserExtended = 0;
  UserIniFile = nullptr;
  OnShowProgressProcB = nullptr;
  OnDisplayInt = nullptr;
  UserOptions.clear();
  UserCnt = 0;
  UserDateTime1 = 0;
}

void TProcessBase::Clear() { ClearOwn(); }

// Only the counters are reset; the stop and result flags stay as they are.
void TProcessBase::InitProcessing() { fDataCountersPB->Clear(); }

void TProcessBase::StopProcessingResultFalse() {
  fStopProcessing = true;
  fProcessingResult = false;
}

void TProcessBase::StopProcessingResultTrue() {
  fStopProcessing = true;
  fProcessingResult = true;
}

void TProcessBase::ShowPBO(TObject* /*Sender*/, int32_t aPosition, int32_t aMax, const String& aText,
                           TProgressAbort aAbort) {
  if (!fProcessOptions.Contains(poShowProgress)) return;
  // With poShowPBPosMaxNoChange the text goes out alone first, and the full report with position
  // and maximum still follows.
  if (fProcessOptions.Contains(poShowPBPosMaxNoChange)) ShowProgressTextOnly(aText);
  ShowProgressHooked(aPosition, aMax, aText, aAbort);
}

void TProcessBase::ShowPBOSetText(const String& aText) {
  if (fProcessOptions.Contains(poShowProgress)) ShowProgressTextOnly(aText);
}

TTristate TProcessBase::ShowPBOCmd(TProgressCmd aProgressCmd, const String& /*aText*/) {
  if (!fProcessOptions.Contains(poShowProgress)) return tsNotSet;
  // The hook always gets "0" as its value whatever aText is; any answer other than false or true,
  // e.g. 2, comes back as tsNotSet.
  const int32_t answer = ProgressCmdHooked(aProgressCmd, u"0");
  if (answer == tsFalse || answer == tsTrue) return static_cast<TTristate>(answer);
  return tsNotSet;
}

bool TProcessBase::ShowPBOStopped() { return ShowPBOCmd(prcmdGETSTOPPED, String()) == tsTrue; }

void TProcessBase::SetProgressPrefixPB(const String& v) {
  fProgressPrefixPB = v;
  // This setter keeps the colon form in step with the prefix, so the two are never set apart.
  fProgressPrefixPBSpace = PrefixWithColon(v);
}

// ---- TProcessBaseSub ----

TProcessBaseSub::TProcessBaseSub()
    : fMaxSubLevel(std::make_unique<TValueAndSetObj<int32_t>>()), fCurrentLevelPath(std::make_unique<TStringList>()) {
  // The initializer list has already built both members, so this call finds them and clears them.
  ClearOwn();
}

void TProcessBaseSub::ClearOwn() {
  if (fMaxSubLevel) fMaxSubLevel->Clear();
  if (fCurrentLevelPath) fCurrentLevelPath->Clear();
}

// The level data is cleared first, then the base state.
void TProcessBaseSub::Clear() {
  ClearOwn();
  TProcessBase::Clear();
}

void TProcessBaseSub::DeleteLastLevelPath() {
  if (fCurrentLevelPath->Count() > 0) fCurrentLevelPath->Delete(fCurrentLevelPath->Count() - 1);
}

// Example: the names "a" and "b" with "/" give "a/b", or "a/b/" with fAddLastDelimiter; an empty
// path gives "" either way.
String TProcessBaseSub::GetCurrentLevelPath(const String& fLevelPathDelimiter, bool fAddLastDelimiter) const {
  String r;
  const int n = fCurrentLevelPath->Count();
  for (int i = 0; i < n; ++i) {
    r += fCurrentLevelPath->Strings(i);
    if (i < n - 1 || fAddLastDelimiter) r += fLevelPathDelimiter;
  }
  return r;
}

bool TProcessBaseSub::IsSubLevelAllowed(int32_t aDelta) const {
  if (!fMaxSubLevel->IsSet()) return true;
  // Widening to 64 bits keeps MaxSubLevel + aDelta from overflowing. Example: limit 2 at level 3
  // gives true with delta 1 (3 <= 3) and false with delta 0.
  return static_cast<int64_t>(CurrentLevel()) <= static_cast<int64_t>(fMaxSubLevel->data()) + aDelta;
}

}  // namespace zt
