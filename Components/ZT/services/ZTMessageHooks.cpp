/*
 * Routes the framework's message, question, error, input, caption, device-form and progress calls
 * to hooks kept in one shared THooks table, falling back to a "[MB:" log line or a default answer
 * when no hook is set. Setters store a hook under the table's mutex, and each call copies its hook
 * under that mutex and then runs the copy with the lock released, so a hook may install or clear
 * hooks itself without deadlocking. Message, question and error calls (not input queries) run
 * inside TMessageBoxScope, which counts open boxes in gOpenBoxes and moves the task-bar button to
 * the error or paused state while any box is open. Progress calls are dropped once termination is
 * requested.
 */
#include "ZTMessageHooks.h"

#include <atomic>
#include <mutex>

#include "ZTLogBase.h"
#include "ZTSysUtils.h"
#include "ZTText.h"
#include "ZTWinTaskBar.h"

namespace zt {

namespace {

// Texts of the log lines that stand in for message boxes.
const String kMbInfo = u"[MB:EV:OK:auto:auto]";
const String kMbConfirm = u"[MB:EV:OC:auto:auto]";
const String kMbError = u"[MB:EV:ERR:auto:auto]";

// Task-bar button states.
constexpr int kTaskbarNormal = 2;
// Both states are passed to TaskbarSetProgressState: error for error boxes, paused for the others.
constexpr int kTaskbarError = 4;
constexpr int kTaskbarPaused = 8;

// The hooks change at start-up and shut-down only; a copy is taken under
// the lock and called outside it.
struct THooks {
  std::mutex lock;
  TShowMessageHook showMessage;
  TConfirmHook confirm;
  TShowErrorHook showError;
  TProgressHook progress;
  TProgressCmdHook progressCmd;
  TConfirmExHook confirmOC;
  TConfirmExHook confirmYNErr;
  TConfirmExHook confirmOCErr;
  TInputQueryHook inputQuery;
  TMsgBoxYNCHook msgBoxYNC;
  TCaptionTextHook captionText;
  TDevFormHook devForm;
};

// A function-local static is built on its first use, so the table exists even when a hook is set
// during another file's static initialisation.
THooks& Hooks() {
  static THooks hooks;
  return hooks;
}

// An empty std::function tests false, which is how every caller tells that no hook is installed.
template <class F>
F Copy(F THooks::*member) {
  auto& h = Hooks();
  std::lock_guard<std::mutex> guard(h.lock);
  return h.*member;
}

// The old hook is destroyed while the lock is held; a call already running keeps using its own
// copy.
template <class F>
void Store(F THooks::*member, F value) {
  auto& h = Hooks();
  std::lock_guard<std::mutex> guard(h.lock);
  h.*member = std::move(value);
}

// Boxes open across all threads; only the step from 0 to 1 and the step from 1 to 0 touch the task
// bar.
std::atomic<int32_t> gOpenBoxes{0};

// True only when TaskbarButtonCreatedMsg is nonzero and TaskbarProgressActive holds; otherwise the
// button is left as it is.
bool TaskbarInUse() { return TaskbarButtonCreatedMsg() != 0 && TaskbarProgressActive(); }

// Runs a message routine between BeginMessageBox and EndMessageBox.
class TMessageBoxScope {
 public:
  // As an RAII scope, EndMessageBox also runs when the hook throws, so the open-box count cannot
  // stay raised.
  explicit TMessageBoxScope(bool aIsError) { BeginMessageBox(aIsError); }
  ~TMessageBoxScope() { EndMessageBox(); }
  TMessageBoxScope(const TMessageBoxScope&) = delete;
  TMessageBoxScope& operator=(const TMessageBoxScope&) = delete;
};

}  // namespace

void SetShowMessageHook(TShowMessageHook hook) { Store(&THooks::showMessage, std::move(hook)); }
void SetConfirmHook(TConfirmHook hook) { Store(&THooks::confirm, std::move(hook)); }
void SetShowErrorHook(TShowErrorHook hook) { Store(&THooks::showError, std::move(hook)); }
void SetProgressHook(TProgressHook hook) { Store(&THooks::progress, std::move(hook)); }
void SetProgressCmdHook(TProgressCmdHook hook) { Store(&THooks::progressCmd, std::move(hook)); }
void SetConfirmOCHook(TConfirmExHook hook) { Store(&THooks::confirmOC, std::move(hook)); }
void SetConfirmYNErrHook(TConfirmExHook hook) { Store(&THooks::confirmYNErr, std::move(hook)); }
void SetConfirmOCErrHook(TConfirmExHook hook) { Store(&THooks::confirmOCErr, std::move(hook)); }
void SetInputQueryHook(TInputQueryHook hook) { Store(&THooks::inputQuery, std::move(hook)); }
void SetMsgBoxYNCHook(TMsgBoxYNCHook hook) { Store(&THooks::msgBoxYNC, std::move(hook)); }
void SetCaptionTextHook(TCaptionTextHook hook) { Store(&THooks::captionText, std::move(hook)); }
void SetDevFormHook(TDevFormHook hook) { Store(&THooks::devForm, std::move(hook)); }

// The progress and progress-command hooks are left installed.
void ClearMessageHooks() {
  SetShowMessageHook(nullptr);
  SetConfirmHook(nullptr);
  SetShowErrorHook(nullptr);
  SetConfirmOCHook(nullptr);
  SetConfirmYNErrHook(nullptr);
  SetConfirmOCErrHook(nullptr);
  SetInputQueryHook(nullptr);
  SetMsgBoxYNCHook(nullptr);
  SetCaptionTextHook(nullptr);
  SetDevFormHook(nullptr);
}

// Only the progress hook: the command hook stays until it is set anew.
void ClearProgressHooks() { SetProgressHook(nullptr); }

void ShowMessageHooked(TObject* Sender, const String& aMsg, const String& aTitle, const String& aMsgData,
                       const String& aDisplayOptions) {
  // The scope opens before the hook check, so the log fallback also counts as an open box.
  TMessageBoxScope box(false);
  if (auto hook = Copy(&THooks::showMessage)) {
    hook(Sender, aMsg, aTitle, aMsgData, aDisplayOptions);
    return;
  }
  // The fallback drops title, data and options and writes kMbInfo followed by the message, with
  // its line breaks passed through ReplaceLineBreaks with "|".
  LogSender(Sender, 0, kMbInfo + ReplaceLineBreaks(aMsg, u"|"));
}

namespace {

// Shared body of the four yes/no questions: the member pointer picks which hook to try, and every
// question opens its box in the error state. Without the hook it logs the message followed by ":1"
// or ":0" for the default and answers that default, e.g. default false gives ":0" and false.
bool ConfirmThrough(TConfirmHook THooks::*member, TObject* Sender, const String& aMsg, bool aDefault,
                    const String& aTitle, const String& aMsgData, const String& aDisplayOptions) {
  TMessageBoxScope box(true);
  if (auto hook = Copy(member)) return hook(Sender, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions);
  LogSender(Sender, 0, kMbConfirm + ReplaceLineBreaks(aMsg, u"|") + u":" + (aDefault ? u"1" : u"0"));
  return aDefault;
}

}  // namespace

bool ConfirmHooked(TObject* Sender, const String& aMsg, bool aDefault, const String& aTitle,
                   const String& aMsgData, const String& aDisplayOptions) {
  return ConfirmThrough(&THooks::confirm, Sender, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions);
}

bool ConfirmOCHooked(TObject* Sender, const String& aMsg, bool aDefault, const String& aTitle,
                     const String& aMsgData, const String& aDisplayOptions) {
  return ConfirmThrough(&THooks::confirmOC, Sender, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions);
}

bool ConfirmYNErrHooked(TObject* Sender, const String& aMsg, bool aDefault, const String& aTitle,
                        const String& aMsgData, const String& aDisplayOptions) {
  return ConfirmThrough(&THooks::confirmYNErr, Sender, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions);
}

bool ConfirmOCErrHooked(TObject* Sender, const String& aMsg, bool aDefault, const String& aTitle,
                        const String& aMsgData, const String& aDisplayOptions) {
  return ConfirmThrough(&THooks::confirmOCErr, Sender, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions);
}

bool InputQueryHooked(TObject* Sender, const String& ACaption, const String& APrompt, String& aValue,
                      const String& aOptions) {
  // No box scope here; without a hook the answer is false and aValue is left unchanged.
  auto hook = Copy(&THooks::inputQuery);
  return hook ? hook(Sender, ACaption, APrompt, aValue, aOptions) : false;
}

int32_t MsgBoxYNCHooked(TObject* Sender, const String& aMsg, int32_t adefaultbut) {
  TMessageBoxScope box(true);
  if (auto hook = Copy(&THooks::msgBoxYNC)) return hook(Sender, aMsg, adefaultbut);
  // A default of 2 (cancel) or 7 (no) is answered as given; any other value, e.g. 3 or 0, becomes
  // 6 (yes), and that number ends the log line.
  const int32_t answer = (adefaultbut == 2 || adefaultbut == 7) ? adefaultbut : 6;
  LogSender(Sender, 0, kMbConfirm + ReplaceLineBreaks(aMsg, u"|") + u":" + IntToStr(answer));
  return answer;
}

void CaptionTextHooked(const String& aText, bool aAppendOld) {
  if (auto hook = Copy(&THooks::captionText)) hook(aText, aAppendOld);
}

int32_t DevFormHooked(const String& aDevFormID, const String& aData, const String& aOptions) {
  // 0 means no form took the data.
  auto hook = Copy(&THooks::devForm);
  return hook ? hook(aDevFormID, aData, aOptions) : 0;
}

void ShowErrorHooked(TObject* Sender, int32_t ErrCode, const String& aMsg, const String& aTitle,
                     TGetStrFromErrType aGetStrFromErr) {
  TMessageBoxScope box(true);
  if (auto hook = Copy(&THooks::showError)) {
    hook(Sender, ErrCode, aMsg, aTitle, aGetStrFromErr);
    return;
  }
  // The number gives the "Error:[" prefix; the text is not wrapped in the
  // code's template, so the line still begins with "[MB:".
  if (auto hub = GlobalLogRef())
    hub->LogProcBaseVars(LogLevelNormal, Sender, ErrCode, kMbError + ReplaceLineBreaks(aMsg, u"|"), {ldoNoPrepareErr});
}

void ShowErrorMessageHooked(int32_t ErrCode, const String& aMsg, const String& aTitle) {
  ShowErrorHooked(nullptr, ErrCode, aMsg, aTitle, gsfePrepareErrStr);
}

// Kind 0 logs; kind 1 informs; kind 2 shows an error with gsfePrepareErrStr and kind 3 with
// gsfeGetTextAsIs; other kinds are ignored.
void FrameworkMessageCallback(TObject* Sender, uint8_t kind, int32_t code, const String& text) {
  switch (kind) {
    case 0:
      LogSender(Sender, code, text);
      break;
    case 1:
      // The hook is checked first, so without it kinds 1 to 3 produce nothing, not even the log
      // line that ShowMessageHooked or ShowErrorHooked would write.
      if (Copy(&THooks::showMessage)) ShowMessageHooked(Sender, text, String(), String(), String());
      break;
    case 2:
    case 3:
      if (Copy(&THooks::showError))
        ShowErrorHooked(Sender, code, text, String(), kind == 2 ? gsfePrepareErrStr : gsfeGetTextAsIs);
      break;
    default:
      break;
  }
}

void ShowProgressHooked(int32_t PosPB, int32_t Max, const String& aText, TProgressAbort Abort) {
  // Once termination is requested, no report reaches the hook; the sender passed on is always
  // null.
  if (IsTerminationRequested()) return;
  if (auto hook = Copy(&THooks::progress)) hook(nullptr, PosPB, Max, aText, Abort);
}

int32_t ProgressCmdHooked(TProgressCmd aProgressCmd, const String& aValue) {
  // Both with termination pending and without a hook, callers get tsNotSet, so ProgressIsStopped
  // then answers false.
  if (IsTerminationRequested()) return tsNotSet;
  auto hook = Copy(&THooks::progressCmd);
  return hook ? hook(aProgressCmd, aValue) : static_cast<int32_t>(tsNotSet);
}

void ProgressHideLeavePos(bool aResetPos) {
  // The hook's answer is discarded.
  ProgressCmdHooked(aResetPos ? prcmdHIDEANDRESETPOS : prcmdHIDEANDLEAVEPOS);
}

bool ProgressIsStopped() { return ProgressCmdHooked(prcmdGETSTOPPED) == tsTrue; }

String MessageTitleOrDefault(const String& aTitle) {
  // An empty title is replaced by the module name without its extension; "<br>" tags are then
  // turned into CR LF in place.
  String title = aTitle.empty() ? GetModuleNameNoExt() : aTitle;
  ReplaceBrTags(title, u"\r\n");
  return title;
}

void BeginMessageBox(bool aIsError) {
  // fetch_add returns the count before the increment, so only the first open box changes the
  // button state.
  if (gOpenBoxes.fetch_add(1) == 0 && TaskbarInUse())
    TaskbarSetProgressState(aIsError ? kTaskbarError : kTaskbarPaused);
}

void EndMessageBox() {
  // The compare-exchange loop decrements only while the count is positive, so an unmatched
  // EndMessageBox cannot drive it below zero; v ends as the count before the decrement. Example: v
  // 1 becomes 0 and the button goes back to normal; v 3 becomes 2 and the button stays; v 0 skips
  // the loop and does nothing.
  int32_t v = gOpenBoxes.load();
  while (v > 0 && !gOpenBoxes.compare_exchange_weak(v, v - 1)) {
  }
  if (v == 1 && TaskbarInUse()) TaskbarSetProgressState(kTaskbarNormal);
}

int32_t OpenMessageBoxCount() { return gOpenBoxes.load(); }

}  // namespace zt
