// The base of long-running, stoppable jobs: progress position and maximum,
// a stop flag and a result flag, two 64-bit counters, progress and status
// events, free user slots for callers, and (TProcessBaseSub) a stack of level
// names for jobs that descend into a tree.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>

#include "Sys.ZTTypes.h"
#include "ZTClassesBase.h"
#include "ZTDataCounters.h"
#include "ZTIniFiles.h"
#include "ZTObject.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTStringList.h"
#include "ZTTypes.h"

namespace zt {

// Without poShowProgress, ShowPBO, ShowPBOSetText and ShowPBOCmd report nothing;
// poShowPBPosMaxNoChange makes ShowPBO send the text alone before the full report.
enum TProcessOption { poReadOnly, poShowProgress, poShowPBPosMaxNoChange };
using TProcessOptions = TSet<TProcessOption>;

using TOnProgress =
    std::function<void(TObject* Sender, int32_t PosPB, int32_t Max, const String& aText, TProgressAbort Abort)>;
using TZTEventPStringObj = std::function<void(const String& aText)>;

// Position and maximum -2 report a text alone.
void ShowProgressTextOnly(const String& aText);
// The trimmed text followed by ": ", or empty when the trimmed text is empty.
String PrefixWithColon(const String& aText);

// Construction and Clear set the position to 0, the maximum to -1, the result to true, the stop
// flag to false and the options to empty; progress-on-item becomes 250 and the counters are reset.
class TProcessBase : public TObject {
 public:
  TProcessBase();
  ~TProcessBase() override;
  String ClassName() const override { return u"TProcessBase"; }

  virtual void Clear();
  void InitProcessing();

  bool ProcessingStopped() const { return fStopProcessing; }
  // True only while the job is running with a good result; any stop, even
  // StopProcessingResultTrue, makes it false.
  bool ProcessingResultAndNotStopped() const { return !fStopProcessing && fProcessingResult; }
  void StopProcessingResultFalse();
  void StopProcessingResultTrue();
  // This stops the job but keeps whatever result flag is already set.
  void StopProcessingResultLeave() { fStopProcessing = true; }
  // Only the stop flag is cleared; a result set to false by a stop stays false.
  void StopProcessingResetAndContinue() { fStopProcessing = false; }

  void ShowPBO(TObject* Sender, int32_t aPosition, int32_t aMax, const String& aText, TProgressAbort aAbort);
  void ShowPBOSetText(const String& aText);
  TTristate ShowPBOCmd(TProgressCmd aProgressCmd, const String& aText);
  bool ShowPBOStopped();

  int32_t PosPB() const { return fPosPB; }
  int32_t MaxPB() const { return fMaxPB; }
  bool ProcessingResult() const { return fProcessingResult; }
  void SetProcessingResult(bool v) { fProcessingResult = v; }
  TProcessOptions ProcessOptions() const { return fProcessOptions; }
  void SetProcessOptions(TProcessOptions v) { fProcessOptions = v; }
  const String& ProgressPrefixPB() const { return fProgressPrefixPB; }
  void SetProgressPrefixPB(const String& v);
  const String& ProgressPrefixPBSpace() const { return fProgressPrefixPBSpace; }
  int32_t ShowProgressOnItem() const { return fShowProgressOnItem; }
  void SetShowProgressOnItem(int32_t v) { fShowProgressOnItem = v; }
  // The counters are created in the constructor and never replaced, so the reference stays valid
  // for the object's life.
  TProcessBaseCounters& DataCountersPB() { return *fDataCountersPB; }

  // Free slots for callers; Clear resets them (ProcessSender excepted).
  bool ProgressStopPressed = false;
  bool LastProgressTickOver = false;
  // Clear leaves this pointer alone; only the constructor nulls it.
  TObject* ProcessSender = nullptr;
  String StrResult;
  int32_t UserPar = 0, UserX = 0, UserY = 0, UserZ = 0;
  uint32_t UserCard1 = 0;
  bool UserBool1 = false, UserBool2 = false, UserBool3 = false;
  String UserStr1, UserStr2, UserStr3, UserStr4;
  // These are links into caller objects: Clear only sets them to null and never deletes what they
  // point to.
  TStringList* UserStringsLink = nullptr;
  TStringList* UserStringsLink2 = nullptr;
  TObject* UserObject = nullptr;
  String* UserPString = nullptr;
  void* UserPointer = nullptr;
  std::iostream* UserStreamLink = nullptr;
  long double UserExtended = 0;
  TCustomIniFile* UserIniFile = nullptr;
  // Both events are emptied by Clear as well.
  TOnProgress OnShowProgressProcB;
  TZTEventPStringObj OnDisplayInt;
  String UserOptions;
  int32_t UserCnt = 0;
  TDateTime UserDateTime1 = 0;

 protected:
  // These are protected so derived jobs can move the position; Clear sets them back to 0 and -1.
  int32_t fPosPB = 0;
  int32_t fMaxPB = -1;

 private:
  void ClearOwn();

  bool fProcessingResult = true;
  TProcessOptions fProcessOptions;
  String fProgressPrefixPB;
  int32_t fShowProgressOnItem = 250;
  bool fStopProcessing = false;
  String fProgressPrefixPBSpace;
  std::shared_ptr<TProcessBaseCounters> fDataCountersPB;
};

// AddLevelPath pushes a name and DeleteLastLevelPath pops the last one (doing nothing on an empty
// path); the number of names is CurrentLevel.
class TProcessBaseSub : public TProcessBase {
 public:
  TProcessBaseSub();
  String ClassName() const override { return u"TProcessBaseSub"; }

  void Clear() override;
  void ResetLevelPath() { fCurrentLevelPath->Clear(); }
  void AddLevelPath(const String& fLevel) { fCurrentLevelPath->Add(fLevel); }
  void DeleteLastLevelPath();
  String GetCurrentLevelPath(const String& fLevelPathDelimiter, bool fAddLastDelimiter) const;
  // True without a depth limit; otherwise CurrentLevel <= MaxSubLevel + delta.
  bool IsSubLevelAllowed(int32_t aDelta) const;

  // When the value is unset there is no depth limit; Clear unsets it.
  TValueAndSetObj<int32_t>& MaxSubLevel() { return *fMaxSubLevel; }
  const TValueAndSetObj<int32_t>& MaxSubLevel() const { return *fMaxSubLevel; }
  int32_t CurrentLevel() const { return fCurrentLevelPath->Count(); }
  const TStringList& CurrentLevelPath() const { return *fCurrentLevelPath; }

 private:
  void ClearOwn();

  std::unique_ptr<TValueAndSetObj<int32_t>> fMaxSubLevel;
  std::unique_ptr<TStringList> fCurrentLevelPath;
};

// The base of job runners.
class TProcessorBase : public TObject {
 public:
  TProcessorBase() = default;
  String ClassName() const override { return u"TProcessorBase"; }
  // The base runner has nothing to reset.
  virtual void Clear() {}
};

}  // namespace zt
