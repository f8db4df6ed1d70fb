// Start and end of the framework in a desktop program, and the desktop side
// of the framework's message calls: the message boxes that the message
// hooks show, the yes/no/cancel box, the input query, the window that owns
// the framework's dialogs, the status text in that window's caption, and
// the test whether the program runs as a service (then no dialog shows).
//
// The application object (QApplication) must exist before InitFrameworkApp:
// the progress window it installs is a widget.
#pragma once
#include <QMessageBox>
#include <QPointer>
#include <cstdint>
#include <memory>

#include "ZTObject.h"
#include "ZTString.h"
#include "ZTTypes.h"

class QWidget;

namespace zt {

class TFormMessageHelper;

// Desktop flags of InitFrameworkApp.
constexpr uint16_t ifaWinMessages = 1;
constexpr uint16_t ifaProgressForm = 2;
constexpr uint16_t ifaConsoleProgress = 4;

// File locations by aPreset (a TDefFileLocationType), InitFrameworkCore,
// then the desktop installs of aDesktopFlags in the order 1, 2, 4.
void InitFrameworkApp(int aPreset, uint16_t aCoreFlags, uint16_t aLogFlags, uint16_t aDesktopFlags);
// Detaches the progress window, drops the dialog owner, clears the message
// and progress hooks and ends the framework; never raises.
void DoneFrameworkApp();

// The framework's message boxes. Each method has the arguments of the hook
// it serves; the boxes show on the application's thread whichever thread
// asks.
class TZTWinMessages : public TObject {
 public:
  String ClassName() const override { return u"TZTWinMessages"; }

  void ztMsgInfoObj(TObject* Sender, const String& aMsg, const String& aTitle, const String& aMsgData,
                    const String& aDisplayOptions);
  bool ztMsgBoxYNObj(TObject* Sender, const String& aMsg, bool aDefault, const String& aTitle,
                     const String& aMsgData, const String& aDisplayOptions);
  bool ztMsgBoxOCObj(TObject* Sender, const String& aMsg, bool aDefault, const String& aTitle,
                     const String& aMsgData, const String& aDisplayOptions);
  bool ztMsgBoxYNErrObj(TObject* Sender, const String& aMsg, bool aDefault, const String& aTitle,
                        const String& aMsgData, const String& aDisplayOptions);
  bool ztMsgBoxOCErrObj(TObject* Sender, const String& aMsg, bool aDefault, const String& aTitle,
                        const String& aMsgData, const String& aDisplayOptions);
  void ztMsgErrorExObj(TObject* Sender, int32_t ErrCode, const String& aMsg, const String& aTitle,
                       TGetStrFromErrType aGetStrFromErr);
  bool ztInputQueryExObj(TObject* Sender, const String& ACaption, const String& APrompt, String& Value,
                         const String& fOptions);
  // adefaultbut 2: Cancel is the default, 7: No, else Yes; answers 6, 7 or 2
  // (0 when nothing was shown).
  int32_t ztMsgBoxYNCObj(TObject* Sender, const String& aMsg, int32_t adefaultbut);

  TZTWinMessages();
  ~TZTWinMessages() override;
  // Receives the device-form message.
  TFormMessageHelper* FormMessageHelper() const { return fFormMessageHelper.get(); }

 private:
  std::unique_ptr<TFormMessageHelper> fFormMessageHelper;
};

// Creates the one TZTWinMessages and makes it every message hook, with the
// caption-text hook and its device-form helper as the device-form hook.
void InstallZTWinMessages();
void UninstallZTWinMessages();
TZTWinMessages* ZTWinMessages();

// True when this process is a system service: its systemd unit ends in
// ".service" and is not a user's service manager ("user@*.service"). A
// "yes" is kept for the process; a definite "no" too unless aRefresh.
bool IsRunningAsService(bool aRefresh = false);
// Qt programs carry no manifest: always false.
bool ProgramHasManifest(bool aRefresh = false);

// The control whose window owns the framework's dialogs; nullptr removes it.
void SetDialogOwnerControl(QWidget* aControl);
// The window that owns the framework's dialogs: the registered control's
// window, else the active window's top-level window; nullptr for none.
QWidget* DialogOwnerWindow();

// A plain message box without owner, as the system shows one: centred on
// the screen, at least as wide as its caption needs. Answers the button
// pressed (Escape: the box's escape button).
QMessageBox::StandardButton ShowPlainMessageBox(const String& aCaption, const String& aText, QMessageBox::Icon aIcon,
                                                QMessageBox::StandardButtons aButtons,
                                                QMessageBox::StandardButton aDefault);

// Shows aText in the caption of the dialog-owner window (after it "|" and
// the old caption with aAppendOld), cut to 150 characters.
void SetOwnerCaptionText(const String& aText, bool aAppendOld);

}  // namespace zt
