// The framework's progress on the desktop: a driver that moves any progress
// bar, label, stop button, group box and form linked to it (and draws a text
// bar on a console), the variant that disables the program's other windows
// while its form shows, the ready-made progress form "Průběh" and the
// console progress. The driver serves the two progress hooks.
#pragma once
#include <QDialog>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ZTObject.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTTypes.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QGroupBox;

namespace zt {

class TProgressBase : public TObject {
 public:
  String ClassName() const override { return u"TProgressBase"; }
  // Read by the working code; set by the stop button.
  std::atomic<bool> Stopped{false};
};

enum TProgressBaseOption { pboDontChangeButVisible, pboChangeButEnabled, pboChangeGroupVisible, pboChangeOtherVisible };
using TProgressBaseOptions = TSet<TProgressBaseOption>;

using TNotifyEventQ = std::function<void(TObject* Sender)>;

class TProgressVCL : public TProgressBase {
 public:
  TProgressVCL();
  ~TProgressVCL() override;
  String ClassName() const override { return u"TProgressVCL"; }

  // The show-progress hook. aPosition -1 advances, -2 keeps; aMax -1 is the
  // endless mode; aText "@" keeps the text.
  void ShowPB(TObject* Sender, int32_t aPosition, int32_t aMax, const String& aText, TProgressAbort Abort);
  // The progress-command hook: 0 false, 1 true, 2 not set.
  virtual int32_t ShowPBCmd(TProgressCmd aProgressCmd, const String& aValue);
  void HideProgress(TObject* Sender, bool fSetProgressZero);

  // Makes this driver the framework's progress hooks and unlinks any form.
  void ShowPBAssignEventsztPB();
  void ShowPBAssignEventsztPBEx(QProgressBar* aProgressBar, QPushButton* aAbortButton, QLabel* aProgressLabel,
                                QGroupBox* aProgressGroup, TProgressBaseOptions aProgressBaseOpts);

  void SetProgressFormLink(QWidget* aForm);
  void SetProgressLabelLink(QLabel* aLabel);
  void SetProgressButtonLink(QPushButton* aButton);
  void SetProgressBarLink(QProgressBar* aBar);
  void SetProgressGroupLink(QGroupBox* aGroup);
  QWidget* ProgressFormLink() const { return fProgressFormLink; }

  bool Visible() const { return fVisible; }
  bool StopVisible() const { return fStopVisible; }
  bool Endless() const { return fEndless; }
  int32_t Position() const { return fPBV_Pos; }
  int32_t Maximum() const { return fPBV_Max; }
  String ProgressText() const { return fProgressText; }
  // The text a label shows: general prefix, text (with ShowPBTextPrefix in
  // front of each line), general suffix.
  String ShownText() const;
  // The console line: shown text, prefix, a bar of ConsoleProgressLen
  // characters, suffix.
  String ConsoleLine() const;

  TNotifyEventQ fOnStop;
  TNotifyEventQ fOnStopEx;
  bool fWriteToConsole = false;
  // The console's width, read when the progress shows.
  int fActConsoleLineLen = 80;
  int ConsoleProgressLen = 50;
  String ConsoleProgressPrefix = u"\n";
  String ConsoleProgressSuffix = u"\n";
  String ShowPBGeneralTextPrefix;
  String ShowPBGeneralTextSuffix;
  String ShowPBTextPrefix;
  TProgressBaseOptions ProgressBaseOptions;
  // The endless mode moves only this many ms after it started (0: at once).
  int64_t RT_OverTimerStartAfterTicks = 0;

 protected:
  virtual void ShowForm();
  virtual void HideForm();
  virtual void Repaint();
  void StopClicked();

  QPointer<QWidget> fProgressFormLink;
  QPointer<QWidget> fProgressFormLinkParentOri;
  QPointer<QLabel> fProgressLabelLink;
  QPointer<QPushButton> fProgressButtonLink;
  QPointer<QProgressBar> fProgressBarLink;
  QPointer<QGroupBox> fProgressGroupLink;
  // The driver's Qt object, living on the application's thread: its
  // connections and the calls queued there from other threads end with it.
  std::unique_ptr<QObject> fGuiContext;

 private:
  void SetMax(int32_t aMax);
  void SetPos(int32_t aPos);
  void SetText(const String& aText);
  void SetStopVisible(bool aVisible);
  void ApplyControls();
  void WriteConsoleLine(bool aForce);
  void EndlessTick();
  void ClearTaskbar();

  std::unique_ptr<QTimer> intTimer1;
  QMetaObject::Connection fButtonConnection;
  int32_t fPBV_Max = 0;
  int32_t fPBV_Pos = 0;
  bool fEndless = false;
  uint64_t fEndlessStartTC64 = 0;
  // The last text without "%LASTTEXT%", which that macro stands for (with
  // the switch "zt47").
  String fLastText;
  String fProgressText;
  String fLastConsoleProgressText;
  bool fVisible = false;
  bool fStopVisible = false;
};

// Disables the program's other windows while its form shows.
class TProgressBaseEx : public TProgressVCL {
 public:
  String ClassName() const override { return u"TProgressBaseEx"; }
  int32_t ShowPBCmd(TProgressCmd aProgressCmd, const String& aValue) override;
  void EnableTaskWindows();
  bool fDoDisableTaskWindows = false;

 protected:
  void ShowForm() override;
  void HideForm() override;

 private:
  void DisableTaskWindows();
  std::vector<QPointer<QWidget>> pTaskWindowsList;
  bool fTaskWindowsDisabled = false;
};

// The progress form "Průběh".
class TPFF : public QDialog {
  Q_OBJECT
 public:
  explicit TPFF(QWidget* parent = nullptr);
  ~TPFF() override;
  TProgressBaseEx* ProgressBase() const { return fProgressBase.get(); }
  QLabel* Label1 = nullptr;
  QPushButton* Button1 = nullptr;
  QProgressBar* PB = nullptr;
  TNotifyEventQ fOnClose;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<TProgressBaseEx> fProgressBase;
};

// The console progress.
class TPFC : public TObject {
 public:
  TPFC();
  String ClassName() const override { return u"TPFC"; }
  TProgressVCL* ProgressBase() const { return fProgressBase.get(); }

 private:
  std::unique_ptr<TProgressVCL> fProgressBase;
};

// Creates the progress form once and makes its driver the progress hooks.
TPFF* InstallProgressForm(TNotifyEventQ aOnClose = nullptr);
TPFF* ProgressForm();
// Creates the console progress once and makes its driver the progress hooks.
TPFC* InstallConsoleProgress();
// Takes the progress form out of any parent, centres it and links it to its
// driver again.
void ResetProgressFormParent();
// Frees the progress form and the console progress (each on its own).
void FreeProgressWindows();

}  // namespace zt
