// The process-wide log hub: turns a log call into a record (error template,
// sender prefix, a line for the thread's pending OS error) and hands it to
// each provider in turn; and the shortcuts that log through the one global
// hub and do nothing while there is none.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "ZTClassesBase.h"
#include "ZTException.h"
#include "ZTFormat.h"
#include "ZTLog.Classes.h"
#include "ZTLog.Data.h"
#include "ZTLog.Provider.Base.h"

namespace zt {

using TLogGetPrefixEvent = std::function<void(TObject* Sender, String& aPrefix)>;
using TLogProviderDataEvent = std::function<void(TLogData& aLogData, TLogDataRTBase& aLogDataRTBase)>;

// One entry of the hub's provider list; it frees its provider when asked to.
class TLogProviderHelper {
 public:
  TLogProviderBase* fProvider = nullptr;
  bool fFreeOnDestroy = false;
  std::unique_ptr<TLogProviderBase> fOwned;
};

class TLogZTBase : public TClassClrAfter {
 public:
  TLogZTBase();
  ~TLogZTBase() override;
  TLogZTBase(const TLogZTBase&) = delete;
  TLogZTBase& operator=(const TLogZTBase&) = delete;
  String ClassName() const override { return u"TLogZTBase"; }

  void Clear() override;
  virtual void ProvidersAction(TLogProviderAction aAction);
  // Flushes before the hub goes away.
  void BeforeDestruction();

  // Log calls.
  void Log(TObject* Sender, int32_t ErrNr, const String& What);
  void LogP(TObject* Sender, int32_t ErrNr, const String& What);
  void LogEasy(const String& What);
  void LogEasyErr(const String& What, int32_t ErrNr);
  void LogEasySender(TObject* Sender, const String& What);
  void LogAlways(TObject* Sender, int32_t ErrNr, const String& What);
  void LogException(TObject* Sender, const Exception& E, int32_t aErrCode, const String& aText);
  void LogAttr(TObject* Sender, int32_t ErrNr, TConsoleTextAttrib aTextAttribs, const String& What);
  void LogEasyAttr(TConsoleTextAttrib aTextAttribs, const String& What);
  // The platform's Format of aFormat with aArgs, then as LogEasyAttr.
  void LogEasyAttrF(TConsoleTextAttrib aTextAttribs, const String& aFormat, std::initializer_list<TVarRec> aArgs);
  void LogProcBaseEasyNoDSP(uint8_t aLevel, TObject* Sender, int32_t ErrNr, const String& What);
  void LogProcBaseVars(uint8_t aLevel, TObject* Sender, int32_t ErrNr, const String& What, TLogDataOpts aOpts);
  void LogProcBaseVarsAttr(uint8_t aLevel, TObject* Sender, int32_t ErrNr, TConsoleTextAttrib aTextAttribs,
                           const String& What, TLogDataOpts aOpts);
  void LogProcBase(TLogData& aLogData);
  void LogGetLastError(const String& aErrorTextPrefix);

  // Providers, in the order they were added.
  void LogProviderAdd(TLogProviderBase* aProvider, bool aFreeOnDestroy);
  void LogProviderRemove(TLogProviderBase* aProvider);
  int LogProviderIndex(const TLogProviderBase* aProvider) const;
  void LogProviders_SetLogLevel(TLogFmtType aType, uint8_t aLevel);
  uint8_t LogProviders_GetLogLevel_First(TLogFmtType aType, uint8_t aDefault) const;
  void UpdateLogFormats(TLogFmtType aType, bool aClearBefore, const String& aDateTimeFormat,
                        const String& aDeltaTimeFormat);
  void UpdateLogFormatOpts(TLogFmtType aType, TLogFmtOpts aSet, TLogFmtOpts aClear);
  void UpdateLogMaxLength(TLogFmtType aType, int32_t aLength);
  void UpdateLogFormatConvertType(TLogFmtType aType, TTextConvertType aConvertType);
  void FlushCache() { ProvidersAction(lpaFlushCache); }
  void ClearLogData() { ProvidersAction(lpaClearLogData); }
  void MoveToBackup(bool fUseCopyToBak);

  void DisableLogTemporary() { ++fLogDisableTemporaryCount; }
  void EnableTemporaryDisabledLog();
  void SetLogInitInitialized(bool aValue) { fRT_LogInitInitialized.store(aValue); }
  bool IsLoggingEnabled() const { return fRT_LogInitInitialized.load() && fLogDisableTemporaryCount.load() <= 0; }
  void RT_LogPrefixLevel_Inc() { ++RT_LogPrefixLevel; }
  void RT_LogPrefixLevel_Dec();
  String GetLogPrefixFromSender(TObject* Sender) const;

  TLogSettingsBase& LogSettingsBase() { return *fLogSettingsBase; }
  const TLogSettingsBase& LogSettingsBase() const { return *fLogSettingsBase; }

  TLogGetPrefixEvent OnGetLogPrefix;
  TLogProviderDataEvent OnRawLogBefore;
  TLogProviderDataEvent OnRawLogAfter;
  // One hub-wide nesting level (dots), not per thread.
  std::atomic<int32_t> RT_LogPrefixLevel{0};

 private:
  String GetLogPrefixForData(const TLogData& R) const;
  void DispatchLogData(TLogData& R);
  void ForEachProvider(TLogFmtType aType, const std::function<void(TLogProviderBase&)>& action) const;

  std::unique_ptr<TLogSettingsBase> fLogSettingsBase;
  std::atomic<int32_t> fLogDisableTemporaryCount{0};
  // The list is changed at start-up and shut-down; dispatch holds it shared
  // so that a provider is never removed while a line is inside it.
  mutable std::shared_mutex fProvidersLock;
  std::vector<TLogProviderHelper> fLogProviderHelperList;
  std::atomic<bool> fRT_LogInitInitialized{false};
};

// Prepares the line of a pending OS error; false when the code gives none.
bool PrepareGetLastErrorData(uint32_t code, TLogData& R, const String& aPrefix);

// The global hub.
TLogZTBase* GlobalLogGetOrCreate();
TLogZTBase* GlobalLogGet();
// A reference that keeps the hub alive while it is used, even when another
// thread frees the global one meanwhile.
std::shared_ptr<TLogZTBase> GlobalLogRef();
bool GlobalLogExists();
void GlobalLogFree();

// Shortcuts through the global hub; nothing happens while there is none.
void LogSender(TObject* Sender, int32_t ErrNr, const String& What);
void LogSenderP(TObject* Sender, int32_t ErrNr, const String& What);
void LogText(const String& What, int32_t ErrNr = 0);
void LogExceptionText(const Exception& E, const String& aText, int32_t aErrCode);
void LogSenderNoDisplay(TObject* Sender, int32_t ErrNr, const String& What);
void LogSenderNoFile(TObject* Sender, int32_t ErrNr, const String& What);
void LogLastWindowsError(const String& aErrorTextPrefix);
void LogFlushCache();
void LogCertificateValidity(TObject* Sender, const String& aName, TDateTime validFrom, TDateTime validTo);
// Board server shortcuts with the platform's Format.
void logFormatLevel(const String& aFormat, std::initializer_list<TVarRec> aArgs, int32_t ErrNr);
void logFormatSender(TObject* Sender, int32_t ErrNr, const String& aFormat, std::initializer_list<TVarRec> aArgs);
void logEasyAttrF(TConsoleTextAttrib aTextAttribs, const String& aFormat, std::initializer_list<TVarRec> aArgs);
void logExceptionTagged(TObject* Sender, const Exception& E, const String& aText, int32_t aErrCode);

}  // namespace zt
