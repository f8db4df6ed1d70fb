/*
 * Drives a progress display, either a form with a label, a bar and a stop button or a line redrawn
 * on the console, from the framework's progress hooks. TProgressVCL holds the position, maximum,
 * text and stop flag. ShowPB and ShowPBCmd re-post themselves to the application's thread when
 * called from another thread. SetMax, SetPos and SetText then change the state, and ApplyControls
 * copies it into whichever controls are linked. TProgressBaseEx also disables the other top-level
 * windows while its form shows. Each Install function creates its global object once and points
 * both hooks at its driver, and FreeProgressWindows unhooks them before destroying those objects.
 */
#include "VCL.ZTProgress.h"

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "VCL.ZTFormsCommon.h"
#include "ZTCompatibility.h"
#include "ZTConsole.h"
#include "ZTLogBase.h"
#include "ZTMessageHooks.h"
#include "ZTSysUtils.h"
#include "ZTText.h"
#include "ZTWinTaskBar.h"

namespace zt {

namespace {

// Endless mode cycles the position from 0 to 10. At 10, EndlessTick's 10 + 1 > 10 wraps it to 0,
// so one cycle is 11 steps of 200 ms, or 2.2 s.
constexpr int kEndlessMax = 10;
constexpr int kEndlessStepMs = 200;
// Task-bar progress state without progress.
constexpr int kTaskbarNoProgress = 0;

// Owned here; the installed hooks capture raw pointers to their drivers.
std::unique_ptr<TPFF> gProgressForm;
std::unique_ptr<TPFC> gConsoleProgress;

}  // namespace

// ---- TProgressVCL ----------------------------------------------------------

TProgressVCL::TProgressVCL() : fGuiContext(std::make_unique<QObject>()), intTimer1(std::make_unique<QTimer>()) {
  intTimer1->setInterval(kEndlessStepMs);
  // With fGuiContext as the connection's context, the tick stops being delivered once the driver
  // and its context are destroyed.
  QObject::connect(intTimer1.get(), &QTimer::timeout, fGuiContext.get(), [this] { EndlessTick(); });
}

TProgressVCL::~TProgressVCL() {
  // The stop-button connection is dropped only while a button is still linked.
  if (fProgressButtonLink && fButtonConnection) QObject::disconnect(fButtonConnection);
}

// The line prefix goes before the text and after every LF: prefix "> " and text "a\nb" give ">
// a\n> b". The general prefix and suffix then wrap the whole text once.
String TProgressVCL::ShownText() const {
  String text = fProgressText;
  if (!ShowPBTextPrefix.empty()) {
    text = ShowPBTextPrefix + text;
    text = StringReplaceAll(text, u"\n", u"\n" + ShowPBTextPrefix, false);
  }
  return ShowPBGeneralTextPrefix + text + ShowPBGeneralTextSuffix;
}

String TProgressVCL::ConsoleLine() const {
  return ShownText() + ConsoleProgressPrefix +
         ProgressBarText(fPBV_Pos, fPBV_Max, u"", u"[I-]", ConsoleProgressLen, false) + ConsoleProgressSuffix;
}

// aPosition -1 steps by one, -2 keeps the position and anything lower is ignored. aMax from -1 up
// is applied (-1 means endless) and -2 keeps it. The text "@" keeps the text. Both -2 while hidden
// does nothing.
void TProgressVCL::ShowPB(TObject*, int32_t aPosition, int32_t aMax, const String& aText, TProgressAbort Abort) {
  if (IsTerminationRequested()) {
    Stopped = true;
    return;
  }
  if (aPosition < -2 || (aPosition == -2 && aMax == -2 && !fVisible)) return;
  // Without an application object the call runs here, and ApplyControls then leaves the controls
  // alone. The posted copy passes no sender.
  if (!IsGuiThread() && QCoreApplication::instance()) {
    // Controls live on the application's thread; the state changes there too.
    PostToGuiThread(fGuiContext.get(),
                    [this, aPosition, aMax, aText, Abort] { ShowPB(nullptr, aPosition, aMax, aText, Abort); });
    return;
  }
  // A shown stop button is made usable again even when its form was disabled.
  if (fProgressFormLink && fProgressFormLink->isVisible() && fProgressButtonLink && fProgressButtonLink->isVisible()) {
    fProgressFormLink->setEnabled(true);
    fProgressButtonLink->setEnabled(true);
  }
  // Text and maximum go first, so the visibility test in SetPos already sees the new maximum.
  if (aText != u"@") SetText(aText);
  if (aMax >= -1) SetMax(aMax);
  if (Abort == paEnabled)
    SetStopVisible(true);
  else if (Abort == paDisabled)
    SetStopVisible(false);
  if (aPosition == -1)
    SetPos(fPBV_Pos + 1);
  else if (aPosition >= 0)
    SetPos(aPosition);
  WriteConsoleLine(false);
  // Pumping events here repaints the controls and delivers stop clicks during long work on the
  // application's thread.
  if (IsGuiThread()) QCoreApplication::processEvents();
}

void TProgressVCL::SetMax(int32_t aMax) {
  // The endless mode's maximum is 10: a maximum of 10 keeps it.
  if (aMax == fPBV_Max && fPBV_Max != 0) return;
  // Forgetting the last console line makes the next one be written even when its text is
  // unchanged.
  fLastConsoleProgressText.clear();
  if (aMax >= 0) {
    fEndless = false;
    fPBV_Max = aMax;
    intTimer1->stop();
  } else {
    fEndless = true;
    fPBV_Max = kEndlessMax;
    fEndlessStartTC64 = GetTickCount64Ex();
    if (IsGuiThread()) intTimer1->start();
  }
  SetPos(fPBV_Pos);
}

void TProgressVCL::SetPos(int32_t aPos) {
  fPBV_Pos = aPos;
  // Shown while endless or the maximum is above 0, with a position of 0 or more. Maximum 0 hides;
  // maximum 5 at position 0 shows.
  const bool visible = (fEndless || fPBV_Max > 0) && aPos >= 0;
  if (visible && !fVisible) {
    // Each new showing clears the stop flag and re-measures the console width before the first
    // line.
    fVisible = true;
    Stopped = false;
    if (fWriteToConsole) fActConsoleLineLen = GetConsoleWidth();
    ShowForm();
    WriteConsoleLine(false);
  } else if (!visible && fVisible) {
    fVisible = false;
    HideForm();
    ClearTaskbar();
  }
  ApplyControls();
  // The task bar gets a value only once its button message is registered; a negative position
  // counts as 0.
  if (fVisible && TaskbarButtonCreatedMsg() != 0) TaskbarSetProgressValue(fPBV_Pos < 0 ? 0 : fPBV_Pos, fPBV_Max);
}

void TProgressVCL::SetText(const String& aText) {
  if (aText == fProgressText) return;
  // In this compatibility mode the new text passes through ApplyLastTextMacro with the current and
  // last texts instead of replacing the text directly.
  if (compat_zt47)
    ApplyLastTextMacro(aText, fProgressText, fLastText);
  else
    fProgressText = aText;
  ApplyControls();
}

void TProgressVCL::SetStopVisible(bool aVisible) {
  fStopVisible = aVisible;
  ApplyControls();
}

void TProgressVCL::ApplyControls() {
  // Controls are touched only on the application's thread, and every link may be null.
  if (!IsGuiThread()) return;
  if (fProgressBarLink) {
    fProgressBarLink->setMaximum(fPBV_Max);
    // The bar value is clamped to the range 0 to maximum: position -1 shows 0, and 12 of 10 shows
    // 10.
    fProgressBarLink->setValue(fPBV_Pos < 0 ? 0 : std::min(fPBV_Pos, fPBV_Max));
  }
  if (fProgressLabelLink) {
    const QString shown = ToQLines(ShownText());
    // Repaint is forced only when the label text changed.
    if (fProgressLabelLink->text() != shown) {
      fProgressLabelLink->setText(shown);
      fProgressLabelLink->repaint();
    }
  }
  if (fProgressButtonLink) {
    // The options decide whether the button's visibility and enabled state follow the stop flag.
    if (!ProgressBaseOptions.Contains(pboDontChangeButVisible)) fProgressButtonLink->setVisible(fStopVisible);
    if (ProgressBaseOptions.Contains(pboChangeButEnabled)) fProgressButtonLink->setEnabled(fStopVisible);
  }
  if (fProgressGroupLink && ProgressBaseOptions.Contains(pboChangeGroupVisible))
    fProgressGroupLink->setVisible(fVisible);
  if (ProgressBaseOptions.Contains(pboChangeOtherVisible)) {
    if (fProgressBarLink) fProgressBarLink->setVisible(fVisible);
    if (fProgressLabelLink) fProgressLabelLink->setVisible(fVisible);
  }
}

void TProgressVCL::EndlessTick() {
  if (!fEndless || !fVisible) return;
  // With a delay set, the bar stays still until that many milliseconds after endless mode began. A
  // delay of 1000 started at T first moves at T+1000 or later.
  if (RT_OverTimerStartAfterTicks > 0 &&
      GetTickCount64Ex() < fEndlessStartTC64 + static_cast<uint64_t>(RT_OverTimerStartAfterTicks))
    return;
  SetPos(fPBV_Pos + 1 > fPBV_Max ? 0 : fPBV_Pos + 1);
  WriteConsoleLine(false);
}

void TProgressVCL::ClearTaskbar() {
  if (TaskbarButtonCreatedMsg() == 0) return;
  TaskbarSetProgressValue(0, 0);
  TaskbarSetProgressState(kTaskbarNoProgress);
}

void TProgressVCL::WriteConsoleLine(bool aForce) {
  if (!fWriteToConsole || !fVisible) return;
  const String line = ConsoleLine();
  // An unchanged line is written again only when forced.
  if (!aForce && line == fLastConsoleProgressText) return;
  // Each line from column 0, cut to the console's width and padded with
  // blanks over what stood there; then back up to the first, so the next
  // line overwrites this one.
  const String text = StringReplaceAll(line, u"\r\n", u"\n", false);
  // A width of at least 1 keeps the cut and padding defined when the console width reads as 0 or
  // negative.
  const size_t width = static_cast<size_t>(std::max(fActConsoleLineLen, 1));
  int lines = 0;
  std::string out;
  size_t start = 0;
  // Using <= also writes the piece after the last LF. "a\nb" gives two lines and "a\n" gives a
  // second, blank one.
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == String::npos) end = text.size();
    String piece = text.substr(start, std::min(end - start, width));
    piece.resize(width, u' ');
    out += "\r" + U8(piece) + "\n";
    ++lines;
    start = end + 1;
  }
  // ESC [ n A moves the cursor up n lines, so two lines end with "\x1b[2A".
  if (lines > 0) out += "\x1b[" + std::to_string(lines) + "A";
  fwrite(out.data(), 1, out.size(), stdout);
  fflush(stdout);
  fLastConsoleProgressText = line;
}

void TProgressVCL::ShowForm() {
  QWidget* form = fProgressFormLink;
  if (!form || !IsGuiThread()) return;
  QWidget* parent = fProgressFormLinkParentOri;
  // The form goes back under its original parent while that parent shows. Otherwise it becomes a
  // window of its own, so it does not stay hidden with a hidden parent.
  if (parent && parent->isVisible()) {
    if (form->parentWidget() != parent) form->setParent(parent);
  } else if (form->parentWidget()) {
    form->setParent(nullptr, form->windowFlags() | Qt::Window);
  }
  if (!form->isVisible()) {
    form->setWindowTitle(ToQ(MessageTitleOrDefault(String())));
    form->show();
  }
}

void TProgressVCL::HideForm() {
  if (fProgressFormLink && IsGuiThread()) fProgressFormLink->hide();
}

void TProgressVCL::Repaint() {
  if (fProgressFormLink && fProgressFormLink->isVisible() && IsGuiThread()) fProgressFormLink->repaint();
}

void TProgressVCL::HideProgress(TObject* Sender, bool fSetProgressZero) {
  (void)Sender;
  ShowPBCmd(fSetProgressZero ? prcmdHIDEANDRESETPOS : prcmdHIDEANDLEAVEPOS, String());
}

// The first switch answers flag and query commands without touching any control, so it runs on the
// caller's thread.
int32_t TProgressVCL::ShowPBCmd(TProgressCmd aProgressCmd, const String& aValue) {
  if (IsTerminationRequested()) Stopped = true;
  // Answers and the stop flag need no control; the rest runs on the
  // application's thread.
  switch (aProgressCmd) {
    case prcmdCLEARSTOPPED: Stopped = false; return tsNotSet;
    case prcmdGETSTOPPED: return BoolToTristate(Stopped);
    case prcmdSETSTOPPED: Stopped = true; return tsNotSet;
    case prcmdGETSTOPPEDAndClear: return BoolToTristate(Stopped.exchange(false));
    case prcmdGETVISIBLE:
      // Off the application's thread, the stored flag stands in for the form's visibility.
      return BoolToTristate(fProgressFormLink && IsGuiThread() ? fProgressFormLink->isVisible() : fVisible);
    case prcmdOverTimerDelay: {
      int64_t ms = 0;
      // The delay is a trimmed integer in milliseconds. Text that does not parse, and values of 0
      // or less, give 0, which turns the delay off.
      RT_OverTimerStartAfterTicks = TryStrToInt64(Trim(aValue), ms) && ms > 0 ? ms : 0;
      return tsNotSet;
    }
    default: break;
  }
  if (!IsGuiThread() && QCoreApplication::instance()) {
    PostToGuiThread(fGuiContext.get(), [this, aProgressCmd, aValue] { ShowPBCmd(aProgressCmd, aValue); });
    // A posted command answers tsNotSet at once.
    return tsNotSet;
  }
  switch (aProgressCmd) {
    case prcmdDISABLEABORT: SetStopVisible(false); break;
    case prcmdENABLEABORT: SetStopVisible(true); break;
    case prcmdSTOPANDHIDE:
      // On the console, one last forced line is drawn with position and maximum both 1, a full
      // bar, before the real values come back.
      if (fWriteToConsole && fVisible) {
        const int32_t pos = fPBV_Pos, max = fPBV_Max;
        fPBV_Pos = 1;
        fPBV_Max = 1;
        WriteConsoleLine(true);
        fPBV_Pos = pos;
        fPBV_Max = max;
      }
      fEndless = false;
      intTimer1->stop();
      fPBV_Max = 0;
      fProgressText.clear();
      fStopVisible = false;
      // With the maximum at 0 and endless mode off, this hides the display. The HideForm and
      // ClearTaskbar that follow also cover the case where it was already hidden.
      SetPos(0);
      HideForm();
      ClearTaskbar();
      break;
    case prcmdENABLEWINDOW:
      if (fProgressFormLink) fProgressFormLink->setEnabled(true);
      break;
    case prcmdCLEARSTOPPEDANDSHOW:
      Stopped = false;
      if (fProgressFormLink && !fProgressFormLink->isVisible()) ShowForm();
      break;
    case prcmdSETGENPREFIX: ShowPBGeneralTextPrefix = aValue; ApplyControls(); break;
    case prcmdSETGENSUFFIX: ShowPBGeneralTextSuffix = aValue; ApplyControls(); break;
    case prcmdHIDEANDRESETPOS:
    case prcmdHIDEANDLEAVEPOS:
      // Only the visible flag drops, and position and maximum stay. Only the reset variant clears
      // the task bar.
      fVisible = false;
      intTimer1->stop();
      HideForm();
      if (aProgressCmd == prcmdHIDEANDRESETPOS) ClearTaskbar();
      break;
    case prcmdFORCEREPAINT:
      Repaint();
      WriteConsoleLine(true);
      break;
    default: break;
  }
  return tsNotSet;
}

void TProgressVCL::ShowPBAssignEventsztPB() {
  SetProgressHook([this](TObject* Sender, int32_t pos, int32_t max, const String& text, TProgressAbort abort) {
    ShowPB(Sender, pos, max, text, abort);
  });
  SetProgressCmdHook([this](TProgressCmd cmd, const String& value) { return ShowPBCmd(cmd, value); });
  // Hooked this way the driver has no form, only the control links set afterwards.
  SetProgressFormLink(nullptr);
}

void TProgressVCL::ShowPBAssignEventsztPBEx(QProgressBar* aProgressBar, QPushButton* aAbortButton,
                                            QLabel* aProgressLabel, QGroupBox* aProgressGroup,
                                            TProgressBaseOptions aProgressBaseOpts) {
  // The options are set first, because linking the button reads them to hide or disable it.
  ProgressBaseOptions = aProgressBaseOpts;
  ShowPBAssignEventsztPB();
  SetProgressBarLink(aProgressBar);
  SetProgressButtonLink(aAbortButton);
  SetProgressLabelLink(aProgressLabel);
  SetProgressGroupLink(aProgressGroup);
}

void TProgressVCL::SetProgressFormLink(QWidget* aForm) {
  fProgressFormLink = aForm;
  fProgressFormLinkParentOri = aForm ? aForm->parentWidget() : nullptr;
}

void TProgressVCL::SetProgressLabelLink(QLabel* aLabel) { fProgressLabelLink = aLabel; }

void TProgressVCL::SetProgressBarLink(QProgressBar* aBar) { fProgressBarLink = aBar; }

void TProgressVCL::SetProgressGroupLink(QGroupBox* aGroup) { fProgressGroupLink = aGroup; }

void TProgressVCL::SetProgressButtonLink(QPushButton* aButton) {
  // The previous button's connection goes, so a relinked driver reacts to one button only.
  if (fButtonConnection) QObject::disconnect(fButtonConnection);
  fButtonConnection = {};
  fProgressButtonLink = aButton;
  if (!aButton) return;
  // The button's own click handlers stay connected and run after ours.
  fButtonConnection = QObject::connect(aButton, &QPushButton::clicked, fGuiContext.get(), [this] { StopClicked(); });
  if (!ProgressBaseOptions.Contains(pboDontChangeButVisible)) aButton->setVisible(false);
  if (ProgressBaseOptions.Contains(pboChangeButEnabled)) aButton->setEnabled(false);
}

void TProgressVCL::StopClicked() {
  LogText(u"Stisknuto STOP");
  // The flag is set before either handler runs, so both see it.
  Stopped = true;
  if (fOnStop) fOnStop(this);
  if (fOnStopEx) fOnStopEx(this);
}

// ---- TProgressBaseEx -------------------------------------------------------

void TProgressBaseEx::DisableTaskWindows() {
  // Disabling happens once per showing. The list keeps only windows it disabled itself, so windows
  // that were already disabled stay so, and ones destroyed meanwhile are skipped.
  if (!fDoDisableTaskWindows || fTaskWindowsDisabled) return;
  fTaskWindowsDisabled = true;
  pTaskWindowsList.clear();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == fProgressFormLink || !w->isVisible() || !w->isEnabled()) continue;
    w->setEnabled(false);
    pTaskWindowsList.emplace_back(w);
  }
  // The progress form itself stays usable, so its stop button works.
  if (fProgressFormLink) fProgressFormLink->setEnabled(true);
}

void TProgressBaseEx::EnableTaskWindows() {
  for (const QPointer<QWidget>& w : pTaskWindowsList)
    if (w) w->setEnabled(true);
  pTaskWindowsList.clear();
  fTaskWindowsDisabled = false;
}

void TProgressBaseEx::ShowForm() {
  if (IsGuiThread()) DisableTaskWindows();
  TProgressVCL::ShowForm();
}

void TProgressBaseEx::HideForm() {
  TProgressVCL::HideForm();
  if (IsGuiThread()) EnableTaskWindows();
}

int32_t TProgressBaseEx::ShowPBCmd(TProgressCmd aProgressCmd, const String& aValue) {
  if (aProgressCmd == prcmdGETDOHIDETASKWIN) return BoolToTristate(fDoDisableTaskWindows);
  if (aProgressCmd == prcmdSETDOHIDETASKWIN) {
    // The value is read as a boolean and defaults to false. Turning the option off re-enables the
    // windows on the application's thread.
    fDoDisableTaskWindows = TextToBoolDef(Trim(aValue), false);
    if (!fDoDisableTaskWindows) PostToGuiThread(fGuiContext.get(), [this] { EnableTaskWindows(); });
    return tsNotSet;
  }
  return TProgressVCL::ShowPBCmd(aProgressCmd, aValue);
}

// ---- TPFF ------------------------------------------------------------------

TPFF::TPFF(QWidget* parent) : QDialog(parent, Qt::Tool), fProgressBase(std::make_unique<TProgressBaseEx>()) {
  // A fixed tool window. The stop button stays hidden until stopping is enabled.
  setObjectName(QStringLiteral("PFF"));
  setWindowTitle(QString::fromUtf16(u"Průběh"));
  setFixedSize(456, 137);
  Label1 = new QLabel(QString::fromUtf16(u"Průběh:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(24, 12, 408, 40);
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  PB = new QProgressBar(this);
  PB->setObjectName(QStringLiteral("PB"));
  PB->setGeometry(24, 60, 401, 17);
  PB->setTextVisible(false);
  Button1 = new QPushButton(QString::fromUtf16(u"Zrušit"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(188, 94, 80, 28);
  Button1->hide();
  CentreOnScreen(this);

  fProgressBase->SetProgressFormLink(this);
  fProgressBase->SetProgressButtonLink(Button1);
  fProgressBase->SetProgressLabelLink(Label1);
  fProgressBase->SetProgressBarLink(PB);
  setWindowTitle(ToQ(MessageTitleOrDefault(String())));
  // The form disables the other windows by default.
  fProgressBase->fDoDisableTaskWindows = true;
}

TPFF::~TPFF() {
  // The driver may be the framework's progress hook.
  if (fProgressBase) fProgressBase->EnableTaskWindows();
}

void TPFF::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  raise();
  activateWindow();
}

void TPFF::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  fProgressBase->EnableTaskWindows();
}

void TPFF::closeEvent(QCloseEvent* event) {
  LogText(u"PB Close");
  fProgressBase->EnableTaskWindows();
  // Holding Shift while closing turns off window disabling for later showings.
  if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) fProgressBase->fDoDisableTaskWindows = false;
  if (fOnClose) fOnClose(nullptr);
  QDialog::closeEvent(event);
}

// ---- TPFC ------------------------------------------------------------------

TPFC::TPFC() : fProgressBase(std::make_unique<TProgressVCL>()) {
  // Console output only to a terminal, since it depends on carriage returns and cursor-up escapes.
  fProgressBase->fWriteToConsole = isatty(STDOUT_FILENO) != 0;
}

// ---- Installing ------------------------------------------------------------

TPFF* InstallProgressForm(TNotifyEventQ aOnClose) {
  // Created once. A repeat call rebinds the hooks, replaces the close handler and turns console
  // writing off again.
  if (!gProgressForm) gProgressForm = std::make_unique<TPFF>();
  TProgressBaseEx* driver = gProgressForm->ProgressBase();
  SetProgressHook([driver](TObject* Sender, int32_t pos, int32_t max, const String& text, TProgressAbort abort) {
    driver->ShowPB(Sender, pos, max, text, abort);
  });
  SetProgressCmdHook([driver](TProgressCmd cmd, const String& value) { return driver->ShowPBCmd(cmd, value); });
  gProgressForm->fOnClose = std::move(aOnClose);
  driver->fWriteToConsole = false;
  return gProgressForm.get();
}

TPFF* ProgressForm() { return gProgressForm.get(); }

TPFC* InstallConsoleProgress() {
  if (!gConsoleProgress) gConsoleProgress = std::make_unique<TPFC>();
  TProgressVCL* driver = gConsoleProgress->ProgressBase();
  SetProgressHook([driver](TObject* Sender, int32_t pos, int32_t max, const String& text, TProgressAbort abort) {
    driver->ShowPB(Sender, pos, max, text, abort);
  });
  SetProgressCmdHook([driver](TProgressCmd cmd, const String& value) { return driver->ShowPBCmd(cmd, value); });
  return gConsoleProgress.get();
}

void ResetProgressFormParent() {
  TPFF* form = gProgressForm.get();
  if (!form || !IsGuiThread()) return;
  // The window flags are kept, so the form stays a tool window after losing its parent.
  if (form->parentWidget()) form->setParent(nullptr, form->windowFlags());
  CentreOnScreen(form);
  // Relinking records the null parent as the original one, so ShowForm no longer reattaches the
  // form.
  form->ProgressBase()->SetProgressFormLink(form);
}

void FreeProgressWindows() {
  // The hooks point into these objects.
  SetProgressHook(nullptr);
  SetProgressCmdHook(nullptr);
  // Each reset is caught on its own, so a throw from the first still lets the form be freed.
  try {
    gConsoleProgress.reset();
  } catch (...) {
  }
  try {
    gProgressForm.reset();
  } catch (...) {
  }
}

}  // namespace zt
