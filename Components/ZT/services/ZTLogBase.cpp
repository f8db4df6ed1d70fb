/*
 * Builds log records and fans them out to a list of providers, and keeps the one global hub that
 * the free shortcut functions log through. A call becomes a TLogData, passes through LogProcBase
 * (error template, sender/error prefix, a line for any pending OS error), then DispatchLogData
 * runs the raw hooks around every provider. The providers list is read under a shared lock and
 * changed under an exclusive one. The global hub is held by a shared_ptr, so a shortcut that took
 * a reference keeps it alive while GlobalLogFree runs on another thread.
 */
#include "ZTLogBase.h"

#include <algorithm>

#include "ZTCompatibility.h"
#include "ZTErrorsData.h"
#include "ZTLastError.h"
#include "ZTOSUtils.h"
#include "ZTFormatSettings.h"
#include "ZTProcessHelpers.h"
#include "ZTSysUtils.h"
#include "ZTText.h"

namespace zt {

namespace {

// Day.month.year hours:minutes in FormatDateTime notation, where nn stands for minutes.
const String kCertDateFormat = u"dd.mm.yyyy hh:nn";
const String kGetLastErrorText = u"GetLastError:";
const String kGetLastInfoText = u"GetLastInfo:";
const String kLogCopyToBackup = u"Log CopyToBackup";
const String kLogMoveToBackup = u"Log MoveToBackup";

// A thread that is inside a dispatch drops what its providers log.
thread_local int tDispatchDepth = 0;

// Guards only the gHub pointer itself; logging through the hub happens after the lock has been
// left.
std::mutex gHubLock;
std::shared_ptr<TLogZTBase> gHub;

// Returns a copy of the shared pointer, null while no hub exists, so the caller holds the hub for
// the length of its call.
std::shared_ptr<TLogZTBase> HubRef() {
  std::lock_guard<std::mutex> guard(gHubLock);
  return gHub;
}

// Decrements only while the value is positive, so extra calls stop at zero: 2 becomes 1, 0 stays
// 0. On a failed exchange v is reloaded and the test runs again.
void CountDown(std::atomic<int32_t>& counter) {
  int32_t v = counter.load();
  while (v > 0 && !counter.compare_exchange_weak(v, v - 1)) {
  }
}

}  // namespace

// ---- the hub ----

TLogZTBase::TLogZTBase() : fLogSettingsBase(MakeObj<TLogSettingsBase>()) {}

TLogZTBase::~TLogZTBase() { BeforeDestruction(); }

void TLogZTBase::BeforeDestruction() { FlushCache(); }

// Resets the hooks, the disable count, the settings and the prefix level. The provider list and
// the initialized flag are left as they are.
void TLogZTBase::Clear() {
  OnGetLogPrefix = nullptr;
  OnRawLogBefore = nullptr;
  OnRawLogAfter = nullptr;
  fLogDisableTemporaryCount.store(0);
  fLogSettingsBase->Clear();
  RT_LogPrefixLevel.store(0);
}

// Runs the action on every provider in the order they were added, under the shared lock, so no
// provider can be removed meanwhile.
void TLogZTBase::ProvidersAction(TLogProviderAction aAction) {
  std::shared_lock<std::shared_mutex> guard(fProvidersLock);
  for (auto& h : fLogProviderHelperList) h.fProvider->ProviderAction(aAction);
}

void TLogZTBase::LogProcBaseVarsAttr(uint8_t aLevel, TObject* Sender, int32_t ErrNr,
                                     TConsoleTextAttrib aTextAttribs, const String& What, TLogDataOpts aOpts) {
  TLogData R;
  R.SetErrorNr(ErrNr);
  R.Sender = Sender;
  R.LD_LogFromLogLevel = aLevel;
  R.LD_Text = What;
  R.LogDataOpts = aOpts;
  R.LD_TextAttribs = aTextAttribs;
  LogProcBase(R);
}

void TLogZTBase::LogProcBaseVars(uint8_t aLevel, TObject* Sender, int32_t ErrNr, const String& What,
                                 TLogDataOpts aOpts) {
  LogProcBaseVarsAttr(aLevel, Sender, ErrNr, ctxaNotSet, What, aOpts);
}

void TLogZTBase::Log(TObject* Sender, int32_t ErrNr, const String& What) {
  LogProcBaseVars(LogLevelNormal, Sender, ErrNr, What, {});
}

void TLogZTBase::LogP(TObject* Sender, int32_t ErrNr, const String& What) {
  LogProcBaseVars(LogLevelVerbose, Sender, ErrNr, What, {});
}

void TLogZTBase::LogEasy(const String& What) { Log(nullptr, 0, What); }

void TLogZTBase::LogEasyErr(const String& What, int32_t ErrNr) { Log(nullptr, ErrNr, What); }

void TLogZTBase::LogEasySender(TObject* Sender, const String& What) { Log(Sender, 0, What); }

void TLogZTBase::LogAlways(TObject* Sender, int32_t ErrNr, const String& What) {
  // Forces file and display output on, but like every call it still does nothing while
  // IsLoggingEnabled is false.
  LogProcBaseVars(LogLevelNormal, Sender, ErrNr, What, {ldoForceFileOn, ldoForceDisplayOn});
}

void TLogZTBase::LogException(TObject* Sender, const Exception& E, int32_t aErrCode, const String& aText) {
  // The caller's text comes first, then the exception's text.
  Log(Sender, aErrCode, SuffixIfNotBlank(aText, u" ", false) + ExceptionToText(String(), E));
}

void TLogZTBase::LogAttr(TObject* Sender, int32_t ErrNr, TConsoleTextAttrib aTextAttribs, const String& What) {
  LogProcBaseVarsAttr(LogLevelNormal, Sender, ErrNr, aTextAttribs, What, {});
}

void TLogZTBase::LogEasyAttr(TConsoleTextAttrib aTextAttribs, const String& What) {
  LogAttr(nullptr, 0, aTextAttribs, What);
}

void TLogZTBase::LogEasyAttrF(TConsoleTextAttrib aTextAttribs, const String& aFormat,
                              std::initializer_list<TVarRec> aArgs) {
  LogEasyAttr(aTextAttribs, Format(aFormat, aArgs));
}

void TLogZTBase::LogProcBaseEasyNoDSP(uint8_t aLevel, TObject* Sender, int32_t ErrNr, const String& What) {
  LogProcBaseVars(aLevel, Sender, ErrNr, What, {ldoForceDisplayOff});
}

void TLogZTBase::LogProcBase(TLogData& R) {
  // While logging is disabled nothing happens, and that includes the pending OS error, which stays
  // set.
  if (!IsLoggingEnabled()) return;
  // The error number's template is applied unless the caller has set ldoNoPrepareErr. A zero error
  // number leaves the text as it is.
  if (!R.LogDataOpts.Contains(ldoNoPrepareErr) && R.LD_ErrNr() != 0)
    R.LD_Text = FormatErrorMessage(R.LD_ErrNr(), R.LD_Text);
  // A prefix the caller already set is kept; only an empty one is computed.
  if (R.LD_TextPrefix.empty()) R.LD_TextPrefix = GetLogPrefixForData(R);
  // The thread's pending OS error goes first, once; then it is cleared.
  const uint32_t pending = GetLastError();
  if (pending != 0 && !fLogSettingsBase->LogOptions().Contains(loLogGetLastErrorDisabled)) {
    TLogData E;
    E.LogDataOpts = R.LogDataOpts;
    // The OS error line inherits the caller's options. It is sent, and the error cleared, only
    // when PrepareGetLastErrorData accepts the code; otherwise the code stays pending.
    if (PrepareGetLastErrorData(pending, E, String())) {
      SetLastError(0);
      DispatchLogData(E);
    }
  }
  DispatchLogData(R);
}

void TLogZTBase::LogGetLastError(const String& aErrorTextPrefix) {
  const uint32_t pending = GetLastError();
  // Unlike LogProcBase, this ignores loLogGetLastErrorDisabled and sends only the OS error line.
  if (pending == 0 || !IsLoggingEnabled()) return;
  TLogData E;
  if (PrepareGetLastErrorData(pending, E, aErrorTextPrefix)) {
    SetLastError(0);
    DispatchLogData(E);
  }
}

String TLogZTBase::GetLogPrefixFromSender(TObject* Sender) const {
  if (!Sender) return String();
  String name;
  try {
    // A name from the handler wins; an empty answer falls back to GetObjectNameForLog. An
    // Exception from either leaves the name empty.
    if (OnGetLogPrefix) OnGetLogPrefix(Sender, name);
    if (name.empty()) name = GetObjectNameForLog(Sender, fLogSettingsBase->LogPrefixNameOptions());
  } catch (const Exception&) {
    name.clear();
  }
  // A handler answers a single NUL to suppress the name.
  if (name.size() == 1 && name[0] == 0) name.clear();
  return name;
}

String TLogZTBase::GetLogPrefixForData(const TLogData& R) const {
  String name = GetLogPrefixFromSender(R.Sender);
  if (!name.empty()) name += u":";
  const int32_t nr = R.LD_ErrNr();
  // Only positive numbers get the error part, placed in front of the sender. For example, sender
  // name "Conn" with a non-info code gives "Error:[" + code text + "]:Conn:". Zero or negative
  // numbers give just "Conn:".
  if (nr > 0) {
    const String code = u"[" + ErrorCodeToText(nr, false, false) + u"]:";
    name = (IsInfoErrorCode(nr) ? u"EInfo:" : u"Error:") + code + name;
  }
  return name;
}

void TLogZTBase::DispatchLogData(TLogData& R) {
  // Any line logged from inside a hook or provider on this thread is silently dropped.
  if (tDispatchDepth > 0) return;  // a provider logged while writing
  ++tDispatchDepth;
  // Restores the depth on every exit, including when a provider throws.
  struct Leave {
    ~Leave() { --tDispatchDepth; }
  } leave;
  TLogDataRTBase T;
  // A snapshot of the hub-wide prefix level, taken once so that every provider of this line sees
  // the same value.
  T.LDRTS_LogPrefixLevelLDRT = RT_LogPrefixLevel.load();
  // The hooks run outside the provider lock and may change R and T before the providers see them.
  if (OnRawLogBefore) OnRawLogBefore(R, T);
  {
    std::shared_lock<std::shared_mutex> guard(fProvidersLock);
    for (auto& h : fLogProviderHelperList) h.fProvider->LogData(R, T);
  }
  if (OnRawLogAfter) OnRawLogAfter(R, T);
}

void TLogZTBase::LogProviderAdd(TLogProviderBase* aProvider, bool aFreeOnDestroy) {
  if (!aProvider) return;
  std::unique_lock<std::shared_mutex> guard(fProvidersLock);
  TLogProviderHelper h;
  h.fProvider = aProvider;
  h.fFreeOnDestroy = aFreeOnDestroy;
  // An owned provider is deleted with its entry, either on removal or when the hub is destroyed.
  // Adding the same provider twice makes two entries, and each line then reaches it twice.
  if (aFreeOnDestroy) h.fOwned.reset(aProvider);
  fLogProviderHelperList.push_back(std::move(h));
}

// Removes only the first entry for the provider, and returns quietly when there is none.
void TLogZTBase::LogProviderRemove(TLogProviderBase* aProvider) {
  std::unique_ptr<TLogProviderBase> owned;
  {
    std::unique_lock<std::shared_mutex> guard(fProvidersLock);
    auto it = std::find_if(fLogProviderHelperList.begin(), fLogProviderHelperList.end(),
                           [&](const TLogProviderHelper& h) { return h.fProvider == aProvider; });
    if (it == fLogProviderHelperList.end()) return;
    owned = std::move(it->fOwned);  // freed after the lock is left
    fLogProviderHelperList.erase(it);
  }
}

int TLogZTBase::LogProviderIndex(const TLogProviderBase* aProvider) const {
  std::shared_lock<std::shared_mutex> guard(fProvidersLock);
  for (size_t i = 0; i < fLogProviderHelperList.size(); ++i)
    if (fLogProviderHelperList[i].fProvider == aProvider) return static_cast<int>(i);
  return -1;
}

void TLogZTBase::ForEachProvider(TLogFmtType aType, const std::function<void(TLogProviderBase&)>& action) const {
  std::shared_lock<std::shared_mutex> guard(fProvidersLock);
  for (auto& h : fLogProviderHelperList)
    if (h.fProvider->LogFmtType() == aType) action(*h.fProvider);
}

void TLogZTBase::LogProviders_SetLogLevel(TLogFmtType aType, uint8_t aLevel) {
  ForEachProvider(aType, [&](TLogProviderBase& p) { p.LogSettingsProvider().SetLogLevelProvider(aLevel); });
}

// The first provider of that type in the order they were added decides; with none, aDefault is
// returned.
uint8_t TLogZTBase::LogProviders_GetLogLevel_First(TLogFmtType aType, uint8_t aDefault) const {
  std::shared_lock<std::shared_mutex> guard(fProvidersLock);
  for (auto& h : fLogProviderHelperList)
    if (h.fProvider->LogFmtType() == aType) return h.fProvider->LogSettingsProvider().LogLevelProvider();
  return aDefault;
}

void TLogZTBase::UpdateLogFormats(TLogFmtType aType, bool aClearBefore, const String& aDateTimeFormat,
                                  const String& aDeltaTimeFormat) {
  ForEachProvider(aType, [&](TLogProviderBase& p) {
    p.ChangeLogFmt([&](TLogFmt& f) {
      if (aClearBefore) f.Clear();
      f.DateTimeFormat = aDateTimeFormat;
      f.DeltaTimeFormat = aDeltaTimeFormat;
    });
  });
}

void TLogZTBase::UpdateLogFormatOpts(TLogFmtType aType, TLogFmtOpts aSet, TLogFmtOpts aClear) {
  ForEachProvider(aType, [&](TLogProviderBase& p) {
    // Clear first, then set, so a flag in both sets ends up on. For example, {A,B} with clear
    // {B,C} and set {C} gives {A,C}.
    p.ChangeLogFmt([&](TLogFmt& f) { f.LogFmtOpts = aSet + (f.LogFmtOpts - aClear); });
  });
}

void TLogZTBase::UpdateLogMaxLength(TLogFmtType aType, int32_t aLength) {
  ForEachProvider(aType, [&](TLogProviderBase& p) { p.ChangeLogFmt([&](TLogFmt& f) { f.LogDataMaxLen = aLength; }); });
}

void TLogZTBase::UpdateLogFormatConvertType(TLogFmtType aType, TTextConvertType aConvertType) {
  ForEachProvider(aType,
                  [&](TLogProviderBase& p) { p.ChangeLogFmt([&](TLogFmt& f) { f.LF_EncodeFormat = aConvertType; }); });
}

void TLogZTBase::MoveToBackup(bool fUseCopyToBak) {
  // The note is dispatched before the action, so the providers receive it before they copy or
  // move.
  LogP(nullptr, 0, fUseCopyToBak ? kLogCopyToBackup : kLogMoveToBackup);
  ProvidersAction(fUseCopyToBak ? lpaCopyToBackup : lpaMoveToBackup);
}

void TLogZTBase::EnableTemporaryDisabledLog() { CountDown(fLogDisableTemporaryCount); }

void TLogZTBase::RT_LogPrefixLevel_Dec() { CountDown(RT_LogPrefixLevel); }

// Only codes that ClassifyOsError marks as nonzero produce a line; kind 1 is labelled as info. For
// example, code 5 with prefix "Open " gives the prefix "GetLastError:[5]:Open " at the verbose
// level.
bool PrepareGetLastErrorData(uint32_t code, TLogData& R, const String& aPrefix) {
  if (code == 0) return false;
  const int kind = ClassifyOsError(code);
  if (kind == 0) return false;
  const bool info = kind == 1;
  R.LD_LogFromLogLevel = LogLevelVerbose;
  R.LD_TextPrefix = (info ? kGetLastInfoText : kGetLastErrorText) + u"[" + UIntToStr(code) + u"]:" + aPrefix;
  R.LD_Text = OsErrorText(code);
  R.SetGetLastError(static_cast<int32_t>(code), info);
  return true;
}

// ---- the global hub ----

TLogZTBase* GlobalLogGetOrCreate() {
  std::lock_guard<std::mutex> guard(gHubLock);
  if (!gHub) {
    gHub = MakeSharedObj<TLogZTBase>();
    // When compat_zt74 is set, a newly made hub names senders with gonLogDescr and gonAction; an
    // existing hub is left unchanged.
    if (compat_zt74) gHub->LogSettingsBase().SetLogPrefixNameOptions({gonLogDescr, gonAction});
  }
  return gHub.get();
}

// Never creates a hub, and returns null while there is none. Unlike GlobalLogRef, the pointer it
// returns does not keep the hub alive.
TLogZTBase* GlobalLogGet() {
  std::lock_guard<std::mutex> guard(gHubLock);
  return gHub.get();
}

std::shared_ptr<TLogZTBase> GlobalLogRef() { return HubRef(); }

bool GlobalLogExists() { return GlobalLogGet() != nullptr; }

// After the swap no new shortcut call can reach the old hub. Its destructor flushes the providers
// once the last reference is gone.
void GlobalLogFree() {
  std::shared_ptr<TLogZTBase> hub;
  {
    std::lock_guard<std::mutex> guard(gHubLock);
    hub.swap(gHub);
  }
  // Late calls from other threads find it disabled; it is freed when the
  // last of them has left it.
  if (hub) hub->DisableLogTemporary();
}

void LogSender(TObject* Sender, int32_t ErrNr, const String& What) {
  if (auto hub = HubRef()) hub->Log(Sender, ErrNr, What);
}

void LogSenderP(TObject* Sender, int32_t ErrNr, const String& What) {
  if (auto hub = HubRef()) hub->LogP(Sender, ErrNr, What);
}

void LogText(const String& What, int32_t ErrNr) {
  if (auto hub = HubRef()) hub->Log(nullptr, ErrNr, What);
}

void LogExceptionText(const Exception& E, const String& aText, int32_t aErrCode) {
  if (auto hub = HubRef()) hub->LogException(nullptr, E, aErrCode, aText);
}

void LogSenderNoDisplay(TObject* Sender, int32_t ErrNr, const String& What) {
  if (auto hub = HubRef()) hub->LogProcBaseEasyNoDSP(LogLevelNormal, Sender, ErrNr, What);
}

void LogSenderNoFile(TObject* Sender, int32_t ErrNr, const String& What) {
  if (auto hub = HubRef()) hub->LogProcBaseVars(LogLevelNormal, Sender, ErrNr, What, {ldoForceFileOff});
}

void LogLastWindowsError(const String& aErrorTextPrefix) {
  if (auto hub = HubRef()) hub->LogGetLastError(aErrorTextPrefix);
}

// Any Exception from a provider's flush is swallowed, so this never throws one.
void LogFlushCache() {
  try {
    if (auto hub = HubRef()) hub->FlushCache();
  } catch (const Exception&) {
  }
}

void LogCertificateValidity(TObject* Sender, const String& aName, TDateTime validFrom, TDateTime validTo) {
  const TDateTime now = Now();
  // Both ends count as valid, so nothing is logged from validFrom up to and including validTo.
  if (now >= validFrom && now <= validTo) return;
  LogSender(Sender, 4,
            u"Certificate " + SuffixIfNotBlank(aName, u" ", false) + u"is not valid. " + u"Current time: " +
                FormatDateTime(kCertDateFormat, now) + u", valid from " + FormatDateTime(kCertDateFormat, validFrom) + u" to " +
                FormatDateTime(kCertDateFormat, validTo));
}

void logFormatLevel(const String& aFormat, std::initializer_list<TVarRec> aArgs, int32_t ErrNr) {
  if (auto hub = HubRef()) hub->Log(nullptr, ErrNr, Format(aFormat, aArgs));
}

void logFormatSender(TObject* Sender, int32_t ErrNr, const String& aFormat, std::initializer_list<TVarRec> aArgs) {
  if (auto hub = HubRef()) hub->LogP(Sender, ErrNr, Format(aFormat, aArgs));
}

void logEasyAttrF(TConsoleTextAttrib aTextAttribs, const String& aFormat, std::initializer_list<TVarRec> aArgs) {
  if (auto hub = HubRef()) hub->LogEasyAttrF(aTextAttribs, aFormat, aArgs);
}

void logExceptionTagged(TObject* Sender, const Exception& E, const String& aText, int32_t aErrCode) {
  if (auto hub = HubRef()) hub->LogException(Sender, E, aErrCode, aText);
}

}  // namespace zt
