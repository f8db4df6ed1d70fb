// The framework's message and progress calls. Framework code never shows a
// window itself: it calls these, and they forward to hooks that a desktop
// start-up installs. Without a hook a message becomes a "[MB:" log line, a
// question answers its default and progress requests do nothing. Also the
// message callback that start-up installs for TErr.
#pragma once
#include <cstdint>
#include <functional>

#include "ZTObject.h"
#include "ZTString.h"
#include "ZTTypes.h"

namespace zt {

using TShowMessageHook = std::function<void(TObject* Sender, const String& aMsg, const String& aTitle,
                                            const String& aMsgData, const String& aDisplayOptions)>;
using TConfirmHook = std::function<bool(TObject* Sender, const String& aMsg, bool aDefault, const String& aTitle,
                                        const String& aMsgData, const String& aDisplayOptions)>;
using TShowErrorHook = std::function<void(TObject* Sender, int32_t ErrCode, const String& aMsg,
                                          const String& aTitle, TGetStrFromErrType aGetStrFromErr)>;
using TProgressHook =
    std::function<void(TObject* Sender, int32_t PosPB, int32_t Max, const String& aText, TProgressAbort Abort)>;
// Answers a TTristate value: 0 false, 1 true, 2 not set.
using TProgressCmdHook = std::function<int32_t(TProgressCmd aProgressCmd, const String& aValue)>;
// The further questions of a desktop program (OK/cancel, yes/no as an error,
// OK/cancel as an error) have the question's arguments.
using TConfirmExHook = TConfirmHook;
// Answers true when the user confirmed; aValue then holds the input.
using TInputQueryHook = std::function<bool(TObject* Sender, const String& ACaption, const String& APrompt,
                                           String& aValue, const String& aOptions)>;
// adefaultbut: 2 cancel, 7 no, else yes; answers 6 yes, 7 no, 2 cancel.
using TMsgBoxYNCHook = std::function<int32_t(TObject* Sender, const String& aMsg, int32_t adefaultbut)>;
// Shows a status text in the caption of the window that owns the dialogs.
using TCaptionTextHook = std::function<void(const String& aText, bool aAppendOld)>;
// Hands a text for a device's viewer form; answers 1 when a form took it.
using TDevFormHook = std::function<int32_t(const String& aDevFormID, const String& aData, const String& aOptions)>;

// Installing; an empty function removes a hook. ClearMessageHooks removes
// every hook but the two progress hooks.
void SetShowMessageHook(TShowMessageHook hook);
void SetConfirmHook(TConfirmHook hook);
void SetShowErrorHook(TShowErrorHook hook);
void SetProgressHook(TProgressHook hook);
void SetProgressCmdHook(TProgressCmdHook hook);
void SetConfirmOCHook(TConfirmExHook hook);
void SetConfirmYNErrHook(TConfirmExHook hook);
void SetConfirmOCErrHook(TConfirmExHook hook);
void SetInputQueryHook(TInputQueryHook hook);
void SetMsgBoxYNCHook(TMsgBoxYNCHook hook);
void SetCaptionTextHook(TCaptionTextHook hook);
void SetDevFormHook(TDevFormHook hook);
void ClearMessageHooks();
void ClearProgressHooks();

void ShowMessageHooked(TObject* Sender, const String& aMsg, const String& aTitle = String(),
                       const String& aMsgData = String(), const String& aDisplayOptions = String());
bool ConfirmHooked(TObject* Sender, const String& aMsg, bool aDefault, const String& aTitle = String(),
                   const String& aMsgData = String(), const String& aDisplayOptions = String());
void ShowErrorHooked(TObject* Sender, int32_t ErrCode, const String& aMsg, const String& aTitle,
                     TGetStrFromErrType aGetStrFromErr);
void ShowErrorMessageHooked(int32_t ErrCode, const String& aMsg, const String& aTitle = String());
// The further questions; without their hook they log and answer as
// ConfirmHooked does.
bool ConfirmOCHooked(TObject* Sender, const String& aMsg, bool aDefault, const String& aTitle = String(),
                     const String& aMsgData = String(), const String& aDisplayOptions = String());
bool ConfirmYNErrHooked(TObject* Sender, const String& aMsg, bool aDefault, const String& aTitle = String(),
                        const String& aMsgData = String(), const String& aDisplayOptions = String());
bool ConfirmOCErrHooked(TObject* Sender, const String& aMsg, bool aDefault, const String& aTitle = String(),
                        const String& aMsgData = String(), const String& aDisplayOptions = String());
// False without a hook (nobody can answer); aValue stays.
bool InputQueryHooked(TObject* Sender, const String& ACaption, const String& APrompt, String& aValue,
                      const String& aOptions = String());
// Without a hook: the default button's answer, logged as a question.
int32_t MsgBoxYNCHooked(TObject* Sender, const String& aMsg, int32_t adefaultbut);
// Nothing without a hook.
void CaptionTextHooked(const String& aText, bool aAppendOld);
// 0 without a hook.
int32_t DevFormHooked(const String& aDevFormID, const String& aData, const String& aOptions);

// The TErr message callback: kind 0 logs, 1 informs, 2 and 3 show an error.
void FrameworkMessageCallback(TObject* Sender, uint8_t kind, int32_t code, const String& text);

void ShowProgressHooked(int32_t PosPB, int32_t Max, const String& aText, TProgressAbort Abort);
int32_t ProgressCmdHooked(TProgressCmd aProgressCmd, const String& aValue = String());
void ProgressHideLeavePos(bool aResetPos = false);
bool ProgressIsStopped();

// The caption of a box: aTitle, or the program's name; "<br>" tags as CR LF.
String MessageTitleOrDefault(const String& aTitle);

// Open message boxes; the task-bar button shows the paused or error state.
void BeginMessageBox(bool aIsError);
void EndMessageBox();
int32_t OpenMessageBoxCount();

}  // namespace zt
