/*
 * The desktop side of the framework's message and start-up hooks. Info, question and error boxes
 * all go through one common routine that hides the progress, reads the display options, picks the
 * default button, runs a dialog with an optional timeout and logs the answer. InitFrameworkApp
 * starts the core, registers teardown with the Qt application and installs the message hooks and
 * the progress windows as its flags ask. DoneFrameworkApp resets the progress form's parent,
 * clears the hooks and ends the core. One global TZTWinMessages object is what the installed hooks
 * point to. The file also caches whether the process runs as a system service, which suppresses
 * plain boxes, and tracks a dialog owner that parents boxes and takes caption text.
 */
#include "VCL.ZTWinMessages.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QSpacerItem>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "VCL.ZTDevFormModule.h"
#include "VCL.ZTFormTimeout.h"
#include "VCL.ZTFormsCommon.h"
#include "VCL.ZTProgress.h"
#include "ZTConsts.h"
#include "ZTErrorsData.h"
#include "ZTInitialize.h"
#include "ZTLog.Data.h"
#include "ZTLogBase.h"
#include "ZTMessageHooks.h"
#include "ZTOSUtils.h"
#include "ZTProcessHelpers.h"
#include "ZTSysUtils.h"
#include "ZTText.h"
#include "ZTUtils.h"
#include "Win.ZTSCManager.h"

namespace zt {

namespace {

// Box text is cut to 1000 characters before lines are wrapped at 150 columns, and owner captions
// are cut to 150 characters.
constexpr int kMaxMessageLength = 1000;
constexpr int kWrapColumn = 150;
constexpr int kMaxCaptionLength = 150;

// The message hooks are bound to this object's raw pointer, so UninstallZTWinMessages clears them
// before it frees the object.
std::unique_ptr<TZTWinMessages> gWinMessages;
// Because it is a QPointer, a deleted owner reads as null and DialogOwnerWindow falls back to the
// active window.
QPointer<QWidget> gDialogOwnerControl;

// The run-mode cache: -1 not tested, 0 no, 1 yes.
std::atomic<int> gServiceUnitTest{-1};

// What one common message box needs to know.
struct TBoxKind {
  // LogKind becomes the "[MB:...]" tag in the log line. IsError selects the error title and the
  // message-box count. IsQuestion turns on the default-button choice and the ":1"/":0" answer
  // suffix.
  const char16_t* LogKind;
  TMsgDlgType DlgType;
  TMsgDlgButtons Buttons;
  bool IsError;
  bool IsQuestion;
};

const TBoxKind kInfo{u"VW:OK", mtInformation, {mbOK}, false, false};
const TBoxKind kYN{u"VW:YN", mtConfirmation, {mbYes, mbNo}, false, true};
const TBoxKind kOC{u"VW:OC", mtConfirmation, {mbOK, mbCancel}, false, true};
const TBoxKind kYNErr{u"VW:YNERR", mtError, {mbYes, mbNo}, true, true};
const TBoxKind kOCErr{u"VW:OCERR", mtError, {mbOK, mbCancel}, true, true};
const TBoxKind kErr{u"VW:ERR", mtError, {mbOK}, true, false};

// BeginMessageBox runs on construction and EndMessageBox on destruction, so the pair stays
// balanced even if the dialog throws. Copying is deleted so the end step runs only once.
class TMessageBoxCount {
 public:
  explicit TMessageBoxCount(bool aIsError) { BeginMessageBox(aIsError); }
  ~TMessageBoxCount() { EndMessageBox(); }
  TMessageBoxCount(const TMessageBoxCount&) = delete;
  TMessageBoxCount& operator=(const TMessageBoxCount&) = delete;
};

// The text a box shows: at most 1000 characters, each line wrapped at 150.
String PrepareBoxText(const String& aText) {
  // For example, a 2500-character message keeps its first 1000 characters, and each of its lines
  // is then wrapped at 150 columns.
  String text = aText.size() > kMaxMessageLength ? aText.substr(0, kMaxMessageLength) : aText;
  return WrapTextLines(text, u"\r\n", u" \t", kWrapColumn);
}

// Runs one box and answers its modal result; also logs it.
int CommonMessageBox(const TBoxKind& aKind, int32_t aErrCode, const String& aMsg, bool aDefault,
                     const String& aTitle, const String& aMsgData, const String& aDisplayOptions) {
  // The progress is hidden with its position kept before the modal box appears.
  ProgressHideLeavePos();
  String title = MessageTitleOrDefault(aTitle);
  // If no title is given and MessageTitleOrDefault finds none, the title falls back by kind to
  // "Chyba..." or "Info...".
  if (title.empty()) title = aKind.IsError ? u"Chyba..." : u"Info...";
  String text = aMsg;
  // <br> tags become CRLF for both the box and the log line.
  ReplaceBrTags(text, u"\r\n");

  // The count is held until the function returns, so it also covers the logging.
  TMessageBoxCount box(aKind.IsError);
  String piece;
  int fontSize = -1;
  // The options are '#'-separated. Piece 2 is the font size; a negative or unparsable value such
  // as "-3" leaves -1. Piece 3 is the timeout; only a positive value counts, otherwise 0. Piece 4
  // is a comma list, and a "1" in it forces the negative default.
  if (GetPiece(aDisplayOptions, u"#", 2, piece)) {
    int32_t v = 0;
    if (TryStrToInt(Trim(piece), v) && v >= 0) fontSize = v;
  }
  int64_t timeout = 0;
  if (GetPiece(aDisplayOptions, u"#", 3, piece)) {
    int64_t v = 0;
    if (TryStrToInt64(Trim(piece), v) && v > 0) timeout = v;
  }
  bool negativeDefault = false;
  if (GetPiece(aDisplayOptions, u"#", 4, piece)) negativeDefault = IsInDelimitedList(u"1", piece, u",");

  int defaultButton = mbOK;
  // If aDefault is false or the negative flag is set, Cancel is the default when present and No
  // otherwise; if not, OK when present and Yes otherwise. For example, kOC with aDefault false
  // gives mbCancel, and kYN with true gives mbYes. Non-question boxes keep mbOK.
  if (aKind.IsQuestion) {
    const bool hasCancel = aKind.Buttons.Contains(mbCancel);
    if (!aDefault || negativeDefault)
      defaultButton = hasCancel ? mbCancel : mbNo;
    else
      defaultButton = aKind.Buttons.Contains(mbOK) ? mbOK : mbYes;
  }

  const int result = MessageDlgTimeoutZT(PrepareBoxText(text), aKind.DlgType, aKind.Buttons, defaultButton, String(),
                                         timeout, nullptr, -1, title, clDefault, aMsgData, fontSize);
  // The log takes the unwrapped, untruncated text with its line breaks turned into "|". For
  // example, "[MB:VW:YN]Save?|Really:1".
  String line = u"[MB:" + String(aKind.LogKind) + u"]" + ReplaceLineBreaks(text, u"|");
  // Only OK or Yes logs ":1"; any other result, including a timeout, logs ":0".
  if (aKind.IsQuestion) line += (result == mrOk || result == mrYes) ? u":1" : u":0";
  // The code gives the "Error:[" prefix; the text is not wrapped in the
  // code's template again.
  if (TLogZTBase* hub = GlobalLogGet())
    hub->LogProcBaseVars(LogLevelNormal, nullptr, aKind.IsError && !aKind.IsQuestion ? aErrCode : 0, line,
                         {ldoNoPrepareErr});
  return result;
}

// Any result other than OK or Yes, such as Cancel, No or a timeout, counts as false.
bool QuestionAnswer(int aResult) { return aResult == mrOk || aResult == mrYes; }

// This hook is installed only while an owner control is set. It passes the owner's top-level
// widget pointer through the HWND-typed value.
HWND DialogParentFromOwner() { return reinterpret_cast<HWND>(DialogOwnerWindow()); }

// An action named in a log line: its name, then "[", its check mark and
// its enabled state as 0 or 1, and "]".
void DescribeAction(const TObject* aObject, bool& aHandled, TGetObjectNameOpts aOpts, String& aResult) {
  // Without gonAction the hook leaves aHandled unset, so other naming applies. For example, a
  // checked, enabled action "actSave" gives "actSave[11]".
  if (!aOpts.Contains(gonAction)) return;
  auto* sender = dynamic_cast<const TQtSender*>(aObject);
  auto* action = sender ? qobject_cast<QAction*>(sender->Object()) : nullptr;
  if (!action) return;
  aResult = FromQ(action->objectName()) + u"[" + (action->isChecked() ? u"1" : u"0") +
            (action->isEnabled() ? u"1" : u"0") + u"]";
  aHandled = true;
}

// Set when the unit starts, as the framework's other start-up hooks.
[[maybe_unused]] const bool kActionHookSet = (SetObjectNameHook(DescribeAction), true);

// Registered as a Qt post routine, so this runs while the application object is being destroyed.
void FreeOnApplicationEnd() {
  // Widgets must go while the application object still exists.
  FreeProgressWindows();
  UninstallZTWinMessages();
}

}  // namespace

// ---- Start and end ---------------------------------------------------------

void InitFrameworkApp(int aPreset, uint16_t aCoreFlags, uint16_t aLogFlags, uint16_t aDesktopFlags) {
  // The preset integer is cast directly to the location type.
  TDefFileLocations locations;
  locations.InitType(static_cast<TDefFileLocationType>(aPreset), true);
  InitFrameworkCore(locations, aCoreFlags, aLogFlags);
  static std::once_flag postRoutine;
  // call_once keeps repeated inits from registering the routine twice. Without an application
  // object, nothing is registered.
  if (QCoreApplication::instance()) std::call_once(postRoutine, [] { qAddPostRoutine(FreeOnApplicationEnd); });
  if (aDesktopFlags & ifaWinMessages) InstallZTWinMessages();
  if (aDesktopFlags & ifaProgressForm) InstallProgressForm();
  if (aDesktopFlags & ifaConsoleProgress) InstallConsoleProgress();
}

void DoneFrameworkApp() {
  // Each step has its own try so a failure never skips the later steps; errors are discarded.
  try {
    ResetProgressFormParent();
  } catch (...) {
  }
  try {
    SetDialogOwnerControl(nullptr);
    ClearMessageHooks();
    ClearProgressHooks();
    // ClearProgressHooks keeps the command hook; the desktop's command hook
    // points into the progress windows, which go with the application.
    SetProgressCmdHook(nullptr);
  } catch (...) {
  }
  try {
    // The core ends last, after the desktop hooks that point into it are gone.
    DoneFrameworkCore();
  } catch (...) {
  }
}

// ---- TZTWinMessages --------------------------------------------------------

TZTWinMessages::TZTWinMessages() : fFormMessageHelper(std::make_unique<TFormMessageHelper>()) {}
TZTWinMessages::~TZTWinMessages() = default;

void TZTWinMessages::ztMsgInfoObj(TObject*, const String& aMsg, const String& aTitle, const String& aMsgData,
                                  const String& aDisplayOptions) {
  // The info box is not a question, so aDefault has no effect here.
  CommonMessageBox(kInfo, 0, aMsg, true, aTitle, aMsgData, aDisplayOptions);
}

bool TZTWinMessages::ztMsgBoxYNObj(TObject*, const String& aMsg, bool aDefault, const String& aTitle,
                                   const String& aMsgData, const String& aDisplayOptions) {
  return QuestionAnswer(CommonMessageBox(kYN, 0, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions));
}

bool TZTWinMessages::ztMsgBoxOCObj(TObject*, const String& aMsg, bool aDefault, const String& aTitle,
                                   const String& aMsgData, const String& aDisplayOptions) {
  return QuestionAnswer(CommonMessageBox(kOC, 0, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions));
}

bool TZTWinMessages::ztMsgBoxYNErrObj(TObject*, const String& aMsg, bool aDefault, const String& aTitle,
                                      const String& aMsgData, const String& aDisplayOptions) {
  return QuestionAnswer(CommonMessageBox(kYNErr, 0, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions));
}

bool TZTWinMessages::ztMsgBoxOCErrObj(TObject*, const String& aMsg, bool aDefault, const String& aTitle,
                                      const String& aMsgData, const String& aDisplayOptions) {
  return QuestionAnswer(CommonMessageBox(kOCErr, 0, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions));
}

void TZTWinMessages::ztMsgErrorExObj(TObject*, int32_t ErrCode, const String& aMsg, const String& aTitle,
                                     TGetStrFromErrType aGetStrFromErr) {
  // With gsfePrepareErrStr the message is formatted together with the code; otherwise it is shown
  // as given. Either way the code goes to the log.
  const String text = aGetStrFromErr == gsfePrepareErrStr ? FormatErrorMessage(ErrCode, aMsg) : aMsg;
  // With no display options, the error box has the default font and no timeout.
  CommonMessageBox(kErr, ErrCode, text, true, aTitle, String(), String());
}

bool TZTWinMessages::ztInputQueryExObj(TObject* Sender, const String& ACaption, const String& APrompt, String& Value,
                                       const String& fOptions) {
  // The input query also hides the progress, but it does not pass through CommonMessageBox, so it
  // is neither counted nor logged.
  ProgressHideLeavePos();
  return InputQueryEx(SenderWidget(Sender), ACaption, APrompt, Value, fOptions);
}

int32_t TZTWinMessages::ztMsgBoxYNCObj(TObject*, const String& aMsg, int32_t adefaultbut) {
  // A service or a non-widget application returns mrNone without showing anything. mrCancel and
  // mrNo select those buttons as the default; any other value selects Yes.
  if (IsRunningAsService() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return mrNone;
  const QMessageBox::StandardButton defaultButton = adefaultbut == mrCancel ? QMessageBox::Cancel
                                                    : adefaultbut == mrNo   ? QMessageBox::No
                                                                            : QMessageBox::Yes;
  switch (ShowPlainMessageBox(String(), aMsg, QMessageBox::Question,
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, defaultButton)) {
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    // Cancel, and any result that is not Yes or No, maps to mrCancel.
    default: return mrCancel;
  }
}

void InstallZTWinMessages() {
  // The object is created only once; installing again rebinds the hooks to the same object.
  if (!gWinMessages) gWinMessages = std::make_unique<TZTWinMessages>();
  TZTWinMessages* m = gWinMessages.get();
  using namespace std::placeholders;
  SetShowMessageHook(std::bind(&TZTWinMessages::ztMsgInfoObj, m, _1, _2, _3, _4, _5));
  SetConfirmHook(std::bind(&TZTWinMessages::ztMsgBoxYNObj, m, _1, _2, _3, _4, _5, _6));
  SetConfirmOCHook(std::bind(&TZTWinMessages::ztMsgBoxOCObj, m, _1, _2, _3, _4, _5, _6));
  SetConfirmYNErrHook(std::bind(&TZTWinMessages::ztMsgBoxYNErrObj, m, _1, _2, _3, _4, _5, _6));
  SetConfirmOCErrHook(std::bind(&TZTWinMessages::ztMsgBoxOCErrObj, m, _1, _2, _3, _4, _5, _6));
  SetShowErrorHook(std::bind(&TZTWinMessages::ztMsgErrorExObj, m, _1, _2, _3, _4, _5));
  SetInputQueryHook(std::bind(&TZTWinMessages::ztInputQueryExObj, m, _1, _2, _3, _4, _5));
  SetMsgBoxYNCHook(std::bind(&TZTWinMessages::ztMsgBoxYNCObj, m, _1, _2, _3));
  SetCaptionTextHook(SetOwnerCaptionText);
  // The dev-form hook captures the helper's raw pointer, which the global object owns.
  TFormMessageHelper* helper = m->FormMessageHelper();
  SetDevFormHook([helper](const String& aDevFormID, const String& aData, const String& aOptions) {
    return helper->MsgFormDeviceObj(nullptr, aDevFormID, aData, aOptions);
  });
}

void UninstallZTWinMessages() {
  if (!gWinMessages) return;
  ClearMessageHooks();
  gWinMessages.reset();
}

TZTWinMessages* ZTWinMessages() { return gWinMessages.get(); }

// ---- Run mode --------------------------------------------------------------

bool IsRunningAsService(bool aRefresh) {
  // With aRefresh false, a cached 1 or 0 is returned without reading the process again. With
  // aRefresh true, the value is always read again.
  if (!aRefresh && gServiceUnitTest.load() == 1) return true;
  if (!aRefresh) {
    const int cached = gServiceUnitTest.load();
    if (cached >= 0) return cached == 1;
  }
  // Not INVOCATION_ID: programs that a user's session starts carry it too.
  String unit;
  if (!GetProcessServiceUnit(0, unit)) return false;  // nothing could be read: not cached
  // Only a successful read is cached as 1 or 0.
  const bool isService = IsProcessSystemService(0);
  gServiceUnitTest.store(isService ? 1 : 0);
  return isService;
}

// Returns false whatever the argument.
bool ProgramHasManifest(bool) { return false; }

// ---- Dialog owner and caption ----------------------------------------------

void SetDialogOwnerControl(QWidget* aControl) {
  gDialogOwnerControl = aControl;
  // A null control removes the parent hook, so dialogs no longer get this owner.
  SetDialogParentHook(aControl ? DialogParentFromOwner : nullptr);
}

QWidget* DialogOwnerWindow() {
  // This prefers the owner's top-level window, then the active window's top level, and returns
  // null if neither exists.
  if (gDialogOwnerControl) return gDialogOwnerControl->window();
  QWidget* active = QApplication::activeWindow();
  return active ? active->window() : nullptr;
}

QMessageBox::StandardButton ShowPlainMessageBox(const String& aCaption, const String& aText, QMessageBox::Icon aIcon,
                                                QMessageBox::StandardButtons aButtons,
                                                QMessageBox::StandardButton aDefault) {
  // The same guard as the Yes/No/Cancel box: a service or non-widget application gets NoButton.
  if (IsRunningAsService() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return QMessageBox::NoButton;
  QMessageBox::StandardButton result = QMessageBox::NoButton;
  // The box is built and run on the GUI thread, so callers on other threads can use this function.
  RunOnGuiThread([&] {
    QMessageBox box(aIcon, ToQ(aCaption), ToQLines(aText), aButtons);
    box.setObjectName(QStringLiteral("PlainMessageBox"));
    box.setDefaultButton(aDefault);
    // The box sizes itself to its text; a row as wide as the caption needs
    // keeps a short text from cutting the caption.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
      grid->addItem(new QSpacerItem(CaptionFitWidth(box.windowTitle()), 0), grid->rowCount(), 0, 1,
                    grid->columnCount());
    // exec returns the clicked standard button.
    result = static_cast<QMessageBox::StandardButton>(box.exec());
  });
  return result;
}

void SetOwnerCaptionText(const String& aText, bool aAppendOld) {
  RunOnGuiThread([&] {
    try {
      QWidget* owner = DialogOwnerWindow();
      if (!owner) return;
      const String old = FromQ(owner->windowTitle());
      // For example, "Job" with aAppendOld and an old title "App" gives "Job|App". Anything longer
      // than 150 characters is cut to 150.
      String caption = aAppendOld ? aText + u"|" + old : aText;
      if (caption.size() > kMaxCaptionLength) caption.resize(kMaxCaptionLength);
      // The title is set only when it differs from the old one as SameText judges.
      if (!SameText(caption, old)) owner->setWindowTitle(ToQ(caption));
    } catch (const Exception& E) {
      // Exceptions are logged under "MSC" 101 and do not leave the GUI-thread call.
      LogExceptionText(E, u"MSC", 101);
    }
  });
}

}  // namespace zt
