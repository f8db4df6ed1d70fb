// The error accumulator TErr: what an operation collected (first and last
// code with texts, all messages, counters, the last sender), reported through
// the one process-wide message callback or turned into a result string
// ("OK", or "ERR#[code]:text"); and the parsers of such result strings.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "ZTErrorsData.h"
#include "ZTObject.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTTypes.h"

namespace zt {

// Kinds of the message callback.
constexpr uint8_t ErrMsgKindLog = 0;
// ErrMsgKindLog is 0, so a kind left at zero reads as a log message.
constexpr uint8_t ErrMsgKindInfo = 1;
constexpr uint8_t ErrMsgKindError = 2;
constexpr uint8_t ErrMsgKindHandled = 3;

using TErrMsgProc = void (*)(TObject* Sender, uint8_t kind, int32_t code, const String& text);
// Installs the process-wide callback; nullptr removes it.
void SetErrMsgProc(TErrMsgProc proc);
TErrMsgProc GetErrMsgProc();

enum TErrRunTimeOpt { ertoLogErrorEnabled, ertoMsgEnabled };
using TErrRunTimeOpts = TSet<TErrRunTimeOpt>;
enum TErrOption { eoException };
using TErrOptions = TSet<TErrOption>;
enum TErrCreateOpt { ecoAssignLog, ecoAssignMsg };
using TErrCreateOpts = TSet<TErrCreateOpt>;
enum TErrAction { eaNothing, eaHandleError, eaClearError };

using TAddError =
    std::function<void(TObject* Sender, int32_t aECod, const String& aEStr, bool aHandleError, bool aLogError)>;

// Declared ahead so that TErrNotifyEvent can take a TErr* before the class itself is declared.
class TErr;
using TErrNotifyEvent = std::function<void(TErr* Sender)>;

// Snapshot used by BackupError and RestoreError. It has one field for each of TErr's codes,
// counters and texts: fLastECod maps to dLastECod, and so on. dBackedGeneral has no TErr
// counterpart. The last sender and the option sets have no field here. BackupError takes it by
// non-const reference and RestoreError by const reference.
struct TErrBackupData {
  int32_t dLastECod = 0;
  int32_t dFirstECod = 0;
  int32_t dErrCounter = 0;
  int32_t dAddCounter = 0;
  String dFullETextWithCode;
  String dFullETextNoCode;
  String dLastEExtraText;
  String dFirstEExtraText;
  String dLastETextWithCode;
  String dLastETextNoCode;
  bool dBackedGeneral = false;
  int32_t dGeneralErrorLast = 0;
  int32_t dGeneralErrorFirst = 0;
  int32_t dErrCounterGeneral = 0;
  int32_t dAddCounterGeneral = 0;
  int32_t dFirstErrECod = 0;
};

// The mutex and the atomic counters cannot be copied, and copying is deleted outright. A TErr is
// therefore passed by pointer or reference, as AddLastErrorFromErr and AddErrorOrRaise take it.
class TErr : public TObject {
 public:
  explicit TErr(TErrCreateOpts aCreateOpts = {});
  ~TErr() override = default;
  TErr(const TErr&) = delete;
  TErr& operator=(const TErr&) = delete;
  String ClassName() const override { return u"TErr"; }

  void AssignAppDefaultMessages(TErrCreateOpts aCreateOpts);

  // Adding.
  void AddError(TObject* Sender, int32_t aECodI, const String& aEStr, bool aHandleError = false,
                bool aLogError = true);
  void AddError(int32_t aECodI, const String& aEStr, bool aHandleError = false, bool aLogError = true);
  void AddError(const String& aECodS, const String& aEStr, bool aHandleError = false, bool aLogError = true);
  void AddError(TObject* Sender, const String& aECodS, const String& aEStr, bool aHandleError = false,
                bool aLogError = true);
  void SetError(int32_t aECodI, const String& aEStr, bool aHandleError = false, bool aLogError = true);
  void SetError(TObject* Sender, int32_t aECodI, const String& aEStr, bool aHandleError = false,
                bool aLogError = true);
  void AddErrorIfNotSet(TObject* Sender, int32_t aErrCodeIfNoError, const String& aEStr,
                        bool aHandleError = false, bool aLogError = true);
  void AddErrorNew(TObject* Sender, int32_t aECodI, const String& aEStr, bool aHandleError = false,
                   bool aLogError = true);
  void AddErrorException(const Exception& e, const String& aExceptionPrefix, bool aHandleError = false,
                         bool aLogError = true);
  void AddGetLastError(TObject* Sender, int32_t aECodI, const String& fErrText,
                       bool fAddErrIfGetLastError0 = false, const String& fErrTextIfGetLastError0 = String());
  void AddLastErrorFromErr(const TErr& aErr);
  void AddErrorAborted(const String& aReason);
  void AddErrorNotSupported(const String& aReason);
  bool AddErrorFromResultPar(const String& aResultPar);
  void SetErrorTyp(TSetErrorStyle aSetErrorStyle, TObject* Sender, int32_t errcd, const String& txt);
  // Every call ends in an exception, so no code after it runs. Being const, it cannot change the
  // recorded codes, texts or counters.
  [[noreturn]] void RaiseLastError() const;

  // Reporting and clearing.
  void HandleError(const String& aMsgPrefix = String());
  void HandleErrorOrOK(const String& aMsg = String());
  void HandleErrorWithAddNewIfNotSet(int32_t aErrCodeIfNoError, const String& aErrMsg,
                                     const String& aMsgPrefix = String());
  void DisableHandleClearError();
  void EnableHandleClearError();
  // Both clear calls only forward to the protected virtual DoClearError and DoClearGeneralError. A
  // subclass that overrides those hooks changes what these public calls do.
  void ClearError() { DoClearError(); }
  void ClearGeneralError() { DoClearGeneralError(); }
  void DoErrAction(TErrAction action);
  // True for every nonzero code, information codes included. For example, 850 counts here even
  // though IsError is false for it.
  bool IsSomeErrOrInfoSet() const { return fLastECod != 0; }
  void BackupError(TErrBackupData& aErrBackupData, bool fBackupGeneral, bool fClearAfter);
  void RestoreError(const TErrBackupData& aErrBackupData, bool fRestoreGeneral, bool fClearBefore);

  // Result strings.
  String GetResultPar() const;
  String GetResultParEx(TErrAction fErrActionAfter, int32_t fErrCodeIfNoError, const String& fErrTextIfNoError,
                        bool fGetErrMsgForm, bool fIncludePrefixOKERR);
  String GetResultTextOnlyEx(TErrAction fErrActionAfter, int32_t fErrCodeIfNoError,
                             const String& fErrTextIfNoError);

  // Properties.
  TErrOptions ErrOptions() const { return fErrOptions; }
  void SetErrOptions(TErrOptions value) { fErrOptions = value; }
  TErrRunTimeOpts ErrRunTimeOpts() const { return fErrRunTimeOpts; }
  int32_t XLastError() const { return fLastECod; }
  // Uses the same code text without brackets. 404 stays "404". 10012345 is 12345 past
  // ErrorCodeEBase and becomes "E123.45".
  String XLastErrorDotNr() const { return ErrorCodeToText(fLastECod, false, false); }
  const String& XLastErrorExtraText() const { return fLastEExtraText; }
  TObject* XLastErrSender() const { return fLastErrSender; }
  int32_t XFirstError() const { return fFirstECod; }
  const String& XFirstErrorExtraText() const { return fFirstEExtraText; }
  // All three test fLastECod with the rules of ZTErrorsData. Code 0 gives NoError only. Codes 1,
  // 850 or any negative code give both IsInfo and NoError. Codes 404 or 40000 give IsError alone.
  // So NoError does not mean the code is zero.
  bool IsError() const { return IsErrorCode(fLastECod); }
  bool IsInfo() const { return IsInfoErrorCodeNonZero(fLastECod); }
  bool NoError() const { return IsInfoErrorCode(fLastECod); }
  int32_t AddCounter() const { return fAddCounter; }
  int32_t AddCounterGeneral() const { return fAddCounterGeneral; }
  int32_t ErrCounter() const { return fErrCounter; }
  int32_t ErrCounterGeneral() const { return fErrCounterGeneral; }
  const String& ETextNoCodebgcomp() const;
  const String& FullETextNoCode() const { return fFullETextNoCode; }
  const String& LastETextNoCode() const { return fLastETextNoCode; }
  const String& ETextWithCodebgcomp() const;
  const String& FullETextWithCode() const { return fFullETextWithCode; }
  const String& LastETextWithCode() const { return fLastETextWithCode; }
  const TAddError& OnAddError() const { return fOnAddError; }
  void SetOnAddError(TAddError value) { fOnAddError = std::move(value); }
  int32_t GeneralErrorFirst() const { return fGeneralErrorFirst; }
  int32_t GeneralErrorLast() const { return fGeneralErrorLast; }

  TErrNotifyEvent OnAfterAddError;

 protected:
  // Protected virtual hook. A subclass may override it, as it may the two clear hooks below it.
  virtual void DoAddError(TObject* Sender, int32_t aECodI, const String& aEStr, bool aHandleError,
                          bool aLogError);
  virtual void DoClearError();
  virtual void DoClearGeneralError();

 private:
  void CountAdd(int32_t code);

  std::mutex FCriticalSection;
  TAddError fOnAddError;
  TErrRunTimeOpts fErrRunTimeOpts;
  // Counters that HandleError reads before it takes the lock.
  std::atomic<int32_t> fDisplayingError{0};
  std::atomic<int32_t> fDisableHandleClearErrorCnt{0};
  TErrOptions fErrOptions;
  // Not owned: the defaulted destructor never deletes it. XLastErrSender hands out this raw
  // pointer as it stands.
  TObject* fLastErrSender = nullptr;
  String fLastEExtraText;
  String fLastETextNoCode;
  String fLastETextWithCode;
  String fFullETextNoCode;
  String fFullETextWithCode;
  // This one code alone decides IsError, IsInfo, NoError, IsSomeErrOrInfoSet, XLastError and
  // XLastErrorDotNr.
  int32_t fLastECod = 0;
  int32_t fFirstECod = 0;
  String fFirstEExtraText;
  int32_t fAddCounter = 0;
  int32_t fAddCounterGeneral = 0;
  int32_t fErrCounter = 0;
  int32_t fErrCounterGeneral = 0;
  int32_t fGeneralErrorFirst = 0;
  int32_t fGeneralErrorLast = 0;
  // The first error (not information) code since the last clear: a report
  // is an error whenever one was added.
  int32_t fFirstErrECod = 0;
};

// With a TErr adds the error (logged); without one raises ExceptionZTError.
void AddErrorOrRaise(TErr* err, TObject* aSender, int32_t aECodI, const String& aEStr);

// Result strings: "OK" or "ERR", "#", text.
bool ResultParIsOK(const String& s);
// These parse the shape ErrorResultText builds. That is either the bare word "OK" or "ERR", or the
// word, then '#', then the escaped display text, such as "ERR#[E123.45]:text".
bool ResultParIsERR(const String& s);
String ResultParGetText(const String& s, bool aTrim);
String ResultParGetErrTextDef(const String& s, const String& aDefEmpty, const String& aDefNotErr);
int32_t ResultParGetErrCodeDef(const String& s, int32_t aDefault);
bool IsSystemErrorText(const String& s);
bool ResultParSplitError(const String& s, String& codeText, String& text);

}  // namespace zt
