/*
 * Collects error codes and their texts in a TErr object and reports them through one process-wide
 * message callback. Every AddError and SetError variant ends in DoAddError, which updates the
 * first and last codes, builds texts with and without the code, optionally logs, and counts each
 * addition twice: per report, and in general totals that DoClearGeneralError resets after
 * ClearError. HandleError later reports the first collected code with the gathered text and then
 * clears the report. The free functions at the end read result strings such as "OK#text" or
 * "ERR#[code]: text", split on "#" with the text dollar-escaped, and also a form that starts with
 * the system-error prefix.
 */
#include "ZTErrors.h"

#include "ZTCompatibility.h"
#include "ZTConsts.h"
#include "ZTEncoding.h"
#include "ZTLangTexts.h"
#include "ZTLastError.h"
#include "ZTOSUtils.h"
#include "ZTText.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {


// Shared by all TErr objects and atomic, so it can be set and read from any thread without a lock;
// while it is null nothing is shown or logged.
std::atomic<TErrMsgProc> gErrMsgProc{nullptr};

void AppendLine(String& all, const String& line) {
  if (!all.empty()) all += u"\r\n";
  all += line;
}

// Decrements a counter but never below 0.
void CountDown(std::atomic<int32_t>& counter) {
  // On failure compare_exchange_weak reloads v, so the loop retries until it either decrements or
  // sees 0; with two callers at 1, one gets 0 and the other reloads 0 and stops.
  int32_t v = counter.load();
  while (v > 0 && !counter.compare_exchange_weak(v, v - 1)) {
  }
}

const String kSystemErrorPrefix = u" SYSTEM ERROR! ";

String Piece(const String& s, int index) {
  String r;
  GetPiece(s, u"#", index, r);
  return r;
}

}  // namespace

void SetErrMsgProc(TErrMsgProc proc) { gErrMsgProc.store(proc); }
TErrMsgProc GetErrMsgProc() { return gErrMsgProc.load(); }

// ---- TErr ----

TErr::TErr(TErrCreateOpts aCreateOpts) { AssignAppDefaultMessages(aCreateOpts); }

// Options are rebuilt only from the create options: logging and messages are on only when
// ecoAssignLog or ecoAssignMsg is present.
void TErr::AssignAppDefaultMessages(TErrCreateOpts aCreateOpts) {
  fErrRunTimeOpts = {};
  if (aCreateOpts.Contains(ecoAssignLog)) fErrRunTimeOpts.Include(ertoLogErrorEnabled);
  if (aCreateOpts.Contains(ecoAssignMsg)) fErrRunTimeOpts.Include(ertoMsgEnabled);
}

// The compatibility flag chooses between the text of every added error joined by CRLF and the text
// of the last one only.
const String& TErr::ETextNoCodebgcomp() const { return compat_zt21b ? fFullETextNoCode : fLastETextNoCode; }

const String& TErr::ETextWithCodebgcomp() const {
  return compat_zt21c ? fFullETextWithCode : fLastETextWithCode;
}

// Every addition counts, but only error-class codes count as errors; fFirstErrECod keeps the first
// error code even when information came first.
void TErr::CountAdd(int32_t code) {
  ++fAddCounter;
  ++fAddCounterGeneral;
  if (IsErrorCode(code)) {
    ++fErrCounter;
    ++fErrCounterGeneral;
    if (fGeneralErrorFirst == 0) fGeneralErrorFirst = code;
    fGeneralErrorLast = code;
    if (fFirstErrECod == 0) fFirstErrECod = code;
  }
}

// The hook runs before any state changes, so it still sees the previous last code and text.
void TErr::DoAddError(TObject* Sender, int32_t aECodI, const String& aEStr, bool aHandleError, bool aLogError) {
  if (fOnAddError) fOnAddError(Sender, aECodI, aEStr, aHandleError, aLogError);
  CountAdd(aECodI);
  fLastEExtraText = aEStr;
  fLastECod = aECodI;
  fLastErrSender = Sender;
  // The first code is kept only while it is 0, so adding code 0 and then 5 makes 5 the first.
  if (fFirstECod == 0) {
    fFirstECod = aECodI;
    fFirstEExtraText = aEStr;
  }
  String message = FormatErrorMessage(aECodI, aEStr);
  fLastETextNoCode = message;
  AppendLine(fFullETextNoCode, message);
  TErrMsgProc proc = gErrMsgProc.load();
  if (aLogError && fErrRunTimeOpts.Contains(ertoLogErrorEnabled) && proc) {
    // The log line gets "|" in place of line breaks and br tags so that it stays on one line.
    String line = ReplaceLineBreaks(message, u"|");
    ReplaceBrTags(line, u"|");
    proc(Sender, ErrMsgKindLog, aECodI, line);
  }
  String withCode = ErrorCodePrefixText(aECodI) + message;
  // For information codes with extra text the bare text replaces the prefixed message.
  if (IsInfoErrorCode(aECodI) && !aEStr.empty()) withCode = aEStr;
  fLastETextWithCode = withCode;
  AppendLine(fFullETextWithCode, withCode);
  if (OnAfterAddError) OnAfterAddError(this);
  // Handling comes last, after the texts and OnAfterAddError, because HandleError reads and then
  // clears them.
  if (aHandleError) HandleError(String());
}

// The general counters and the general first and last codes are left alone; DoClearGeneralError
// resets them.
void TErr::DoClearError() {
  fLastECod = 0;
  fFirstECod = 0;
  fFirstErrECod = 0;
  fLastETextNoCode.clear();
  fLastETextWithCode.clear();
  fFullETextNoCode.clear();
  fFullETextWithCode.clear();
  fLastEExtraText.clear();
  fFirstEExtraText.clear();
  fAddCounter = 0;
  fErrCounter = 0;
  fLastErrSender = nullptr;
}

void TErr::DoClearGeneralError() {
  ClearError();
  fGeneralErrorFirst = 0;
  fGeneralErrorLast = 0;
}

void TErr::AddError(TObject* Sender, int32_t aECodI, const String& aEStr, bool aHandleError, bool aLogError) {
  DoAddError(Sender, aECodI, aEStr, aHandleError, aLogError);
}

void TErr::AddError(int32_t aECodI, const String& aEStr, bool aHandleError, bool aLogError) {
  DoAddError(nullptr, aECodI, aEStr, aHandleError, aLogError);
}

void TErr::AddError(const String& aECodS, const String& aEStr, bool aHandleError, bool aLogError) {
  DoAddError(nullptr, ErrorCodeFromText(aECodS, 2), aEStr, aHandleError, aLogError);
}

void TErr::AddError(TObject* Sender, const String& aECodS, const String& aEStr, bool aHandleError,
                    bool aLogError) {
  DoAddError(Sender, ErrorCodeFromText(aECodS, 2), aEStr, aHandleError, aLogError);
}

// Unlike AddError, this replaces the report: the earlier state is cleared before adding.
void TErr::SetError(int32_t aECodI, const String& aEStr, bool aHandleError, bool aLogError) {
  ClearError();
  DoAddError(nullptr, aECodI, aEStr, aHandleError, aLogError);
}

void TErr::SetError(TObject* Sender, int32_t aECodI, const String& aEStr, bool aHandleError, bool aLogError) {
  ClearError();
  DoAddError(Sender, aECodI, aEStr, aHandleError, aLogError);
}

void TErr::AddErrorIfNotSet(TObject* Sender, int32_t aErrCodeIfNoError, const String& aEStr, bool aHandleError,
                            bool aLogError) {
  // Adding never handles here, so HandleError runs once below, even when nothing was added and an
  // earlier error is reported.
  if (fLastECod == 0 && aErrCodeIfNoError != 0) DoAddError(Sender, aErrCodeIfNoError, aEStr, false, aLogError);
  if (aHandleError) HandleError(String());
}

void TErr::AddErrorNew(TObject* Sender, int32_t aECodI, const String& aEStr, bool aHandleError, bool aLogError) {
  // The same code with the same text (case-insensitive) only raises the counters; the hook, texts,
  // logging and handling are skipped even when aHandleError is set.
  if (aECodI == fLastECod && AnsiSameText(aEStr, fLastEExtraText)) {
    CountAdd(aECodI);  // a repeated error only counts
    return;
  }
  DoAddError(Sender, aECodI, aEStr, aHandleError, aLogError);
}

void TErr::AddErrorException(const Exception& e, const String& aExceptionPrefix, bool aHandleError,
                             bool aLogError) {
  // Framework exceptions keep their sender and code and are always logged but never handled,
  // whatever the parameters; aborts become 104 as in AddErrorAborted; any other exception becomes
  // 101 and follows the parameters.
  if (auto zt = dynamic_cast<const ExceptionZTError*>(&e)) {
    DoAddError(zt->ExceptionSender, zt->ErrCode, zt->Message(), false, true);
  } else if (auto ab = dynamic_cast<const ExceptionZTAborted*>(&e)) {
    DoAddError(ab->ExceptionSender, 104, ab->Message(), false, true);
  } else {
    DoAddError(nullptr, 101, ExceptionToText(aExceptionPrefix, e), aHandleError, aLogError);
  }
}

void TErr::AddGetLastError(TObject* Sender, int32_t aECodI, const String& fErrText, bool fAddErrIfGetLastError0,
                           const String& fErrTextIfGetLastError0) {
  // The OS code is reset to 0 after it is read, so a later call does not report it again. With
  // "Open failed" and OS text "Access denied." the result is "Open failed Access denied."; a blank
  // OS text leaves only the trimmed fErrText.
  uint32_t code = GetLastError();
  String text;
  if (code != 0) {
    SetLastError(0);
    text = OsErrorText(code);
  } else {
    if (!fAddErrIfGetLastError0) return;
    text = fErrTextIfGetLastError0;
  }
  String all = fErrText;
  if (!Trim(text).empty()) all += u" " + text;
  DoAddError(Sender, aECodI, Trim(all), false, true);
}

void TErr::AddLastErrorFromErr(const TErr& aErr) {
  // Copies the other object's last code, text and sender, without handling or logging.
  DoAddError(aErr.fLastErrSender, aErr.fLastECod, aErr.fLastEExtraText, false, false);
}

void TErr::AddErrorAborted(const String& aReason) { DoAddError(nullptr, 104, aReason, false, true); }

void TErr::AddErrorNotSupported(const String& aReason) { DoAddError(nullptr, 141, aReason, false, true); }

bool TErr::AddErrorFromResultPar(const String& aResultPar) {
  String codeText, text;
  // False when the string is neither an ERR nor a system-error form, or when it holds no code
  // text.
  if (!ResultParSplitError(aResultPar, codeText, text) || codeText.empty()) return false;
  DoAddError(nullptr, ErrorCodeFromText(codeText, 2), text, false, true);
  return true;
}

// Only the two add styles store anything; the message styles go only to the callback and only when
// messages are enabled, sesMsgErrorInfo passing code 1 and sesMsgInfo code 0.
void TErr::SetErrorTyp(TSetErrorStyle aSetErrorStyle, TObject* Sender, int32_t errcd, const String& txt) {
  TErrMsgProc proc = gErrMsgProc.load();
  bool msgs = fErrRunTimeOpts.Contains(ertoMsgEnabled) && proc;
  switch (aSetErrorStyle) {
    case sesAddError:
      DoAddError(Sender, errcd, txt, false, true);
      break;
    case sesAddErrorAndHandle:
      DoAddError(Sender, errcd, txt, true, true);
      break;
    case sesMsgError:
      if (msgs) proc(Sender, ErrMsgKindError, errcd, txt);
      break;
    case sesMsgErrorInfo:
      if (msgs) proc(Sender, ErrMsgKindError, 1, txt);
      break;
    case sesMsgInfo:
      if (msgs) proc(Sender, ErrMsgKindInfo, 0, txt);
      break;
    case sesLogOnly:
      if (fErrRunTimeOpts.Contains(ertoLogErrorEnabled) && proc) {
        String line = ReplaceLineBreaks(txt, u"|");
        ReplaceBrTags(line, u"|");
        proc(Sender, ErrMsgKindLog, errcd, line);
      }
      break;
    case sesNone:
      break;
  }
}

// Throws the last code and text without clearing them.
void TErr::RaiseLastError() const { throw ExceptionZTError(fLastErrSender, fLastECod, fLastEExtraText); }

void TErr::HandleError(const String& aMsgPrefix) {
  // Returns at once while handling is disabled or a report is already showing, for example when
  // the callback itself calls back in; the guard below lowers the counter and clears on every
  // exit, a throw included.
  if (fDisableHandleClearErrorCnt.load() > 0 || fDisplayingError.load() > 0) return;
  ++fDisplayingError;
  struct Leave {
    TErr* self;
    ~Leave() {
      --self->fDisplayingError;
      self->ClearError();
    }
  } leave{this};

  // For example, information added first and then error 104: fFirstECod holds the information
  // code, so 104 is reported instead.
  int32_t code = fFirstECod;
  // An error added after information still makes the report an error.
  if (fFirstErrECod != 0 && IsInfoErrorCode(code)) code = fFirstErrECod;
  // With neither text nor code there is nothing to report, though the guard still clears.
  if (ETextNoCodebgcomp().empty() && code == 0) return;
  String message = aMsgPrefix + ETextNoCodebgcomp();

  std::lock_guard<std::mutex> guard(FCriticalSection);
  // The message is already built, so the state is cleared before the callback runs or the
  // exception is thrown.
  ClearError();
  TErrMsgProc proc = gErrMsgProc.load();
  bool msgs = fErrRunTimeOpts.Contains(ertoMsgEnabled) && proc;
  if (IsErrorCode(code)) {
    if (msgs) proc(nullptr, ErrMsgKindHandled, code, message);
    if (fErrOptions.Contains(eoException)) throw ExceptionHandleErr(message);
  } else if (msgs) {
    proc(nullptr, ErrMsgKindInfo, 0, message);
  }
}

void TErr::HandleErrorOrOK(const String& aMsg) {
  // An empty aMsg falls back to LangDoneOK; any collected text goes to HandleError instead, and
  // otherwise the OK text is sent as information with this as sender.
  String msg = aMsg.empty() ? LangDoneOK() : aMsg;
  if (!ETextNoCodebgcomp().empty()) {
    HandleError(String());
    return;
  }
  TErrMsgProc proc = gErrMsgProc.load();
  if (fErrRunTimeOpts.Contains(ertoMsgEnabled) && proc) proc(this, ErrMsgKindInfo, 0, msg);
}

void TErr::HandleErrorWithAddNewIfNotSet(int32_t aErrCodeIfNoError, const String& aErrMsg,
                                         const String& aMsgPrefix) {
  // Neither handles nor logs the fallback error, so the one HandleError call below reports it with
  // the prefix.
  AddErrorIfNotSet(nullptr, aErrCodeIfNoError, aErrMsg, false, false);
  HandleError(aMsgPrefix);
}

void TErr::DisableHandleClearError() { ++fDisableHandleClearErrorCnt; }

// Nested disables need as many enables; an extra enable leaves the counter at 0.
void TErr::EnableHandleClearError() { CountDown(fDisableHandleClearErrorCnt); }

void TErr::DoErrAction(TErrAction action) {
  switch (action) {
    case eaHandleError:
      HandleError(String());
      break;
    case eaClearError:
      ClearError();
      break;
    case eaNothing:
      break;
  }
}

// Per-report and general values are always copied; dBackedGeneral only records whether a later
// restore may take the general ones back. The sender is not saved.
void TErr::BackupError(TErrBackupData& d, bool fBackupGeneral, bool fClearAfter) {
  d.dLastECod = fLastECod;
  d.dFirstECod = fFirstECod;
  d.dErrCounter = fErrCounter;
  d.dAddCounter = fAddCounter;
  d.dFullETextWithCode = fFullETextWithCode;
  d.dFullETextNoCode = fFullETextNoCode;
  d.dLastEExtraText = fLastEExtraText;
  d.dFirstEExtraText = fFirstEExtraText;
  d.dLastETextWithCode = fLastETextWithCode;
  d.dLastETextNoCode = fLastETextNoCode;
  d.dBackedGeneral = fBackupGeneral;
  d.dGeneralErrorLast = fGeneralErrorLast;
  d.dGeneralErrorFirst = fGeneralErrorFirst;
  d.dErrCounterGeneral = fErrCounterGeneral;
  d.dAddCounterGeneral = fAddCounterGeneral;
  d.dFirstErrECod = fFirstErrECod;
  if (fClearAfter) ClearError();
}

void TErr::RestoreError(const TErrBackupData& d, bool fRestoreGeneral, bool fClearBefore) {
  if (fClearBefore) ClearError();
  fLastECod = d.dLastECod;
  fFirstECod = d.dFirstECod;
  fErrCounter = d.dErrCounter;
  fAddCounter = d.dAddCounter;
  fFullETextWithCode = d.dFullETextWithCode;
  fFullETextNoCode = d.dFullETextNoCode;
  fLastEExtraText = d.dLastEExtraText;
  fFirstEExtraText = d.dFirstEExtraText;
  fLastETextWithCode = d.dLastETextWithCode;
  fLastETextNoCode = d.dLastETextNoCode;
  fFirstErrECod = d.dFirstErrECod;
  // General values return only when the caller asks now and they were saved with that flag.
  if (fRestoreGeneral && d.dBackedGeneral) {
    fGeneralErrorLast = d.dGeneralErrorLast;
    fGeneralErrorFirst = d.dGeneralErrorFirst;
    fErrCounterGeneral = d.dErrCounterGeneral;
    fAddCounterGeneral = d.dAddCounterGeneral;
  }
}

String TErr::GetResultPar() const { return ErrorResultText(fLastECod, ETextNoCodebgcomp(), false, true); }

String TErr::GetResultParEx(TErrAction fErrActionAfter, int32_t fErrCodeIfNoError,
                            const String& fErrTextIfNoError, bool fGetErrMsgForm, bool fIncludePrefixOKERR) {
  // When there is no error, the optional fallback code is added first so that the result reports
  // it; the action runs after the text is built, so the result shows the state before clearing or
  // handling.
  if (NoError() && fErrCodeIfNoError != 0) DoAddError(nullptr, fErrCodeIfNoError, fErrTextIfNoError, false, true);
  String result = ErrorResultText(fLastECod, ETextNoCodebgcomp(), fGetErrMsgForm, fIncludePrefixOKERR);
  DoErrAction(fErrActionAfter);
  return result;
}

String TErr::GetResultTextOnlyEx(TErrAction fErrActionAfter, int32_t fErrCodeIfNoError,
                                 const String& fErrTextIfNoError) {
  return GetResultParEx(fErrActionAfter, fErrCodeIfNoError, fErrTextIfNoError, false, false);
}

// Without a TErr the error is thrown; with one it is logged but not handled.
void AddErrorOrRaise(TErr* err, TObject* aSender, int32_t aECodI, const String& aEStr) {
  if (!err) throw ExceptionZTError(aSender, aECodI, aEStr);
  err->AddError(aSender, aECodI, aEStr, false, true);
}

// ---- result strings ----

bool ResultParIsOK(const String& s) { return SameText(Trim(Piece(s, 1)), u"OK"); }

bool ResultParIsERR(const String& s) { return SameText(Trim(Piece(s, 1)), u"ERR"); }

// The second "#" piece, trimmed if asked before it is dollar-decoded.
String ResultParGetText(const String& s, bool aTrim) {
  String piece = Piece(s, 2);
  if (aTrim) piece = Trim(piece);
  return DecodeDollarEscapes(piece);
}

String ResultParGetErrTextDef(const String& s, const String& aDefEmpty, const String& aDefNotErr) {
  if (!ResultParIsERR(s)) return aDefNotErr;
  String text = ResultParGetText(s, true);
  return text.empty() ? aDefEmpty : text;
}

// Not ERR gives 0. Otherwise the decimal between the first "[" and the next "]" is returned:
// "ERR#[104]: x" gives 104, and a missing bracket or non-decimal content gives aDefault.
int32_t ResultParGetErrCodeDef(const String& s, int32_t aDefault) {
  if (!ResultParIsERR(s)) return 0;
  int p1 = Pos(u"[", s);
  int p2 = p1 > 0 ? Pos(u"]", s, p1 + 1) : 0;
  int64_t v = 0;
  if (p2 == 0 || !ReadDecimal(Copy(s, p1 + 1, p2 - p1 - 1), v)) return aDefault;
  return static_cast<int32_t>(v);
}

bool IsSystemErrorText(const String& s) { return StartsText(kSystemErrorPrefix, s); }

bool ResultParSplitError(const String& s, String& codeText, String& text) {
  codeText.clear();
  text.clear();
  if (!ResultParIsERR(s)) {
    if (!IsSystemErrorText(s)) return false;
    // Copy counts from 1, hence the +1. " SYSTEM ERROR! [12] disk" gives rest "[12] disk",
    // codeText "12" and text " disk"; without a "]" the whole rest is the text.
    String rest = Copy(s, static_cast<int>(kSystemErrorPrefix.size()) + 1);
    int p1 = Pos(u"[", rest);
    int p2 = p1 > 0 ? Pos(u"]", rest, p1 + 1) : 0;
    if (p2 > 0) codeText = Copy(rest, p1 + 1, p2 - p1 - 1);
    int pe = Pos(u"]", rest);
    text = pe > 0 ? Copy(rest, pe + 1) : rest;
    return true;
  }
  String rest = DecodeDollarEscapes(Piece(s, 2));
  int pc = Pos(u"]:", rest);
  // Without "]:" the whole decoded piece is the text and codeText stays empty, which makes
  // AddErrorFromResultPar return false.
  if (pc == 0) {
    text = rest;
    return true;
  }
  // For "ERR#[141]: not here", rest is "[141]: not here", pc is 5, before is "[141", codeText is
  // "141" (cut at any further "[") and text is " not here"; a second "]:" ends the text there.
  String before = Copy(rest, 1, pc - 1);
  String code = Copy(before, Pos(u"[", before) + 1);
  int pn = Pos(u"[", code);
  codeText = pn > 0 ? Copy(code, 1, pn - 1) : code;
  int pc2 = Pos(u"]:", rest, pc + 2);
  text = pc2 > 0 ? Copy(rest, pc + 2, pc2 - pc - 2) : Copy(rest, pc + 2);
  return true;
}

}  // namespace zt
