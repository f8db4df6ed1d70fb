/*
 * Exercises the message hooks once InstallZTWinMessages has put the framework's Qt boxes behind
 * them. The tests cover questions and their default buttons, answers and log lines, the font,
 * time-out and length options, error boxes, the plain box, input queries and their owner window,
 * caption text, and start-up and shut-down. Most tests register an OnModal callback before the
 * call; it receives the box when it shows, inspects it and clicks a button, which lets the
 * blocking call return. The fixture loads an error table holding code 101 and captures log lines,
 * and tests read the last of these.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "VCL.ZTFormsCommon.h"
#include "VCL.ZTFormTimeout.h"
#include "VCL.ZTProgress.h"
#include "VCL.ZTWinMessages.h"
#include "ZTErrorsData.h"
#include "ZTLogCapture.h"
#include "ZTMessageHooks.h"
#include "ZTProcessHelpers.h"
#include "ZTQtTestSupport.h"
#include "ZTSysUtils.h"

using namespace zt;
using zt::test::qt::OnModal;

namespace {

// What a shown box looked like.
struct Seen {
  // Object name of the default button, such as "Yes" or "Cancel".
  QString defaultButton;
  QString title;
  QString text;
  // Stays -1 unless a label named "Message" is found.
  int pointSize = -1;
  QString family;
};

// Reads the caption, the object name of the default button (the last one if several claim it) and
// the text and font of the "Message" label.
Seen Inspect(QWidget* w) {
  Seen s;
  s.title = w->windowTitle();
  for (QPushButton* b : w->findChildren<QPushButton*>())
    if (b->isDefault()) s.defaultButton = b->objectName();
  if (auto* label = w->findChild<QLabel*>(QStringLiteral("Message"))) {
    s.text = label->text();
    s.pointSize = label->font().pointSize();
    s.family = label->font().family();
  }
  return s;
}

// A desktop program: the message hooks show the framework's boxes.
class WinMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (IsRunningAsService(true)) GTEST_SKIP() << "this process runs as a systemd service: no dialog shows";
    InstallZTWinMessages();
    TStringList table;
    // A table with one entry, code 101, whose %s the error tests fill.
    LoadErrorStrings(table, u"101=Chyba aplikace: %s\r\n", true);
    InstallErrorStrings(table);
  }
  void TearDown() override {
    UninstallZTWinMessages();
    // An empty table, so later tests see no code 101.
    InstallErrorStrings(TStringList());
  }
  // Shows a box through call, presses its default button and tells what it
  // looked like.
  Seen PressDefault(const std::function<void()>& call) {
    // OnModal runs the callback when the box shows. Its click ends the modal call, so call()
    // returns with seen already filled.
    Seen seen;
    OnModal([&seen](QWidget* w) {
      seen = Inspect(w);
      for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->isDefault()) b->click();
    });
    call();
    return seen;
  }
  test::HubLogCapture log;
};

// Each case asks "Smazat?" under the caption "Titulek", presses the default button, and checks
// which button that was, the answer and the log line. The log line names the box kind and ends in
// the answer as 0 or 1. An option string with piece 4 set, as in "#10#0#1", makes the negative
// button the default even when aDefault is true.
TEST_F(WinMessages, QuestionsDefaultButtonsAnswersAndLogLines) {
  using Q = bool (*)(TObject*, const String&, bool, const String&, const String&, const String&);
  const struct {
    Q question;
    bool aDefault;
    const char16_t* options;
    const char* defaultButton;
    bool answer;
    const char16_t* line;
  } cases[] = {
      {ConfirmHooked, true, u"", "Yes", true, u"[MB:VW:YN]Smazat?:1"},
      {ConfirmHooked, false, u"", "No", false, u"[MB:VW:YN]Smazat?:0"},
      {ConfirmHooked, true, u"#10#0#1", "No", false, u"[MB:VW:YN]Smazat?:0"},
      {ConfirmOCHooked, true, u"", "OK", true, u"[MB:VW:OC]Smazat?:1"},
      {ConfirmOCHooked, false, u"", "Cancel", false, u"[MB:VW:OC]Smazat?:0"},
      {ConfirmOCHooked, true, u"##0#2,1", "Cancel", false, u"[MB:VW:OC]Smazat?:0"},
      {ConfirmYNErrHooked, true, u"", "Yes", true, u"[MB:VW:YNERR]Smazat?:1"},
      {ConfirmOCErrHooked, false, u"", "Cancel", false, u"[MB:VW:OCERR]Smazat?:0"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    log.Reset();
    // Starts opposite to the expected answer, so a question that never assigns it fails.
    bool answer = !c.answer;
    const Seen seen = PressDefault([&] { answer = c.question(nullptr, u"Smazat?", c.aDefault, u"Titulek", u"", c.options); });
    EXPECT_EQ(seen.defaultButton, QString::fromLatin1(c.defaultButton));
    EXPECT_EQ(seen.title, QStringLiteral("Titulek"));
    EXPECT_EQ(answer, c.answer);
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines().back().text, c.line);
    // Questions log with number 0.
    EXPECT_EQ(log.Lines().back().nr, 0);
  }
  // Each box was closed by its click, so none stays open.
  EXPECT_EQ(OpenMessageBoxCount(), 0);
}

// aMsgData names the font, option piece 2 gives its size.
TEST_F(WinMessages, FontSizeAndNameFromOptions) {
  // An empty font name keeps the message box's default family, and "#17" gives 17 points.
  const Seen sized = PressDefault([] { ShowMessageHooked(nullptr, u"x", u"", u"", u"#17"); });
  EXPECT_EQ(sized.pointSize, 17);
  EXPECT_EQ(sized.family, QApplication::font("QMessageBox").family());
  const Seen named = PressDefault([] { ShowMessageHooked(nullptr, u"x", u"", u"DejaVu Serif", u"#11"); });
  EXPECT_EQ(named.family, QStringLiteral("DejaVu Serif"));
  EXPECT_EQ(named.pointSize, 11);
}

// Option pieces 2, 3 and 4: size 10, a time-out, and "1" makes No the
// default, which the time-out presses.
TEST_F(WinMessages, TimeOutAnswersTheNegativeDefault) {
  // No OnModal here: the 600 ms time-out of "#10#600#1" must press the default, No, by itself. The
  // bounds of 550 ms and 5 s leave room for timer slack.
  const uint64_t start = GetTickCount64Ex();
  EXPECT_FALSE(ConfirmHooked(nullptr, u"Pokračovat?", true, u"", u"", u"#10#600#1"));
  const uint64_t took = GetTickCount64Ex() - start;
  EXPECT_GE(took, 550u);
  EXPECT_LT(took, 5000u);
  EXPECT_EQ(log.Lines().back().text, u"[MB:VW:YN]Pokračovat?:0");
}

// Words are added until the text reaches 1200 characters. The box shows only the first 1000,
// broken into lines of at most 150 by newlines alone, since the joined lines give back the same
// 1000 characters. 1000 characters at 150 per line need at least 7 lines, hence more than 5
// newlines.
TEST_F(WinMessages, LongTextCutTo1000AndWrappedAt150) {
  String text;
  while (text.size() < 1200) text += u"slovo" + IntToStr(text.size() % 7) + u" ";
  const Seen seen = PressDefault([&] { ShowMessageHooked(nullptr, text); });
  const String shown = FromQ(seen.text);
  String joined;
  for (const QString& line : seen.text.split(QLatin1Char('\n'))) {
    EXPECT_LE(line.size(), 150);
    joined += FromQ(line);
  }
  EXPECT_EQ(joined, text.substr(0, 1000));
  EXPECT_GT(seen.text.count(QLatin1Char('\n')), 5);
  // The log keeps the whole text on one line.
  EXPECT_EQ(log.Lines().back().text, u"[MB:VW:OK]" + text);
}

// Code 101 takes its text from the table, with "disk plný" in the %s. The box, the OK default and
// the log line with number 101 all carry the formatted message. With gsfeGetTextAsIs the text is
// used as given: "<br>" shows as a line break and is logged as "|", and an empty caption gives
// "test_forms".
TEST_F(WinMessages, ErrorBoxFillsTheErrorTextAndLogsTheCode) {
  const Seen filled = PressDefault([] { ShowErrorMessageHooked(101, u"disk plný"); });
  const String expected = FormatErrorMessage(101, u"disk plný");
  EXPECT_NE(Pos(u"Chyba aplikace: disk plný", expected), 0);
  EXPECT_EQ(FromQ(filled.text), expected);
  EXPECT_EQ(filled.defaultButton, QStringLiteral("OK"));
  EXPECT_EQ(log.Lines().back().nr, 101);
  EXPECT_EQ(log.Lines().back().text, u"[MB:VW:ERR]" + expected);

  const Seen asIs = PressDefault([] { ShowErrorHooked(nullptr, 101, u"jen text<br>dál", u"", gsfeGetTextAsIs); });
  EXPECT_EQ(asIs.text, QStringLiteral("jen text\ndál"));
  EXPECT_EQ(asIs.title, QStringLiteral("test_forms"));
  EXPECT_EQ(log.Lines().back().text, u"[MB:VW:ERR]jen text|dál");
}

// defaultBut picks the default button, and the answer is the code of the button pressed: 2 for
// Cancel, 7 for No, 6 for Yes, with 0 falling back to Yes. The caption starts as "unset", so an
// empty result proves the callback ran.
TEST_F(WinMessages, YesNoCancelDefaultAndAnswer) {
  const struct {
    int32_t defaultBut;
    QMessageBox::StandardButton button;
    int32_t answer;
  } cases[] = {{2, QMessageBox::Cancel, 2}, {7, QMessageBox::No, 7}, {0, QMessageBox::Yes, 6}, {6, QMessageBox::Yes, 6}};
  for (const auto& c : cases) {
    QString title = QStringLiteral("unset");
    OnModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      title = box->windowTitle();
      EXPECT_EQ(box->defaultButton(), box->button(c.button));
      box->defaultButton()->click();
    });
    EXPECT_EQ(MsgBoxYNCHooked(nullptr, u"Uložit?", c.defaultBut), c.answer);
    EXPECT_TRUE(title.isEmpty());
  }
}

// A plain box with a short text is as wide as its caption needs.
TEST_F(WinMessages, PlainBoxShowsItsWholeCaption) {
  // The box must be at least the caption's width plus five line heights, measured in the
  // application font.
  int width = 0;
  QString title;
  OnModal([&](QWidget* w) {
    width = w->width();
    title = w->windowTitle();
    qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(ShowPlainMessageBox(u"Update", u"Chyba", QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok),
            QMessageBox::Ok);
  EXPECT_EQ(title, QStringLiteral("Update"));
  const QFontMetrics fm(QApplication::font());
  EXPECT_GE(width, fm.horizontalAdvance(title) + 5 * fm.height());
}

// The input query is owned by the window of a sender that stands for a
// widget, else by the dialog-owner window.
TEST_F(WinMessages, InputQueryThroughItsHookOwnedByTheSender) {
  // There are three owner cases. A sender wrapping a widget gives that widget's window. No sender,
  // or a sender wrapping a plain QObject, gives the window set by SetDialogOwnerControl.
  QWidget senderWindow;
  senderWindow.setObjectName(QStringLiteral("SenderWindow"));
  auto* edit = new QLineEdit(&senderWindow);
  QWidget ownerWindow;
  SetDialogOwnerControl(&ownerWindow);
  const TQtSender sender(edit);
  // The QObject is a child of senderWindow and is deleted with it.
  const TQtSender action(new QObject(&senderWindow));
  const struct {
    const TObject* sender;
    QWidget* owner;
  } cases[] = {{&sender, &senderWindow}, {nullptr, &ownerWindow}, {&action, &ownerWindow}};
  for (const auto& c : cases) {
    String value = u"1";
    QWidget* owner = nullptr;
    OnModal([&owner](QWidget* w) {
      owner = w->parentWidget();
      w->findChild<QPushButton*>(QStringLiteral("OK"))->click();
    });
    EXPECT_TRUE(InputQueryHooked(const_cast<TObject*>(c.sender), u"Port", u"Číslo portu:", value));
    // OK was pressed without editing, so the value stays "1".
    EXPECT_EQ(value, u"1");
    EXPECT_EQ(owner, c.owner) << (owner ? owner->objectName().toStdString() : "none");
  }
  // Cleared so that later tests get no owner window that no longer exists.
  SetDialogOwnerControl(nullptr);
}

// An action names itself in log lines (asked with gonAction): its name,
// then "[", its check mark and enabled state as 0 or 1, and "]".
TEST(ActionDescription, NameCheckAndEnabledState) {
  QAction action;
  action.setObjectName(QStringLiteral("actStart"));
  action.setCheckable(true);
  const TQtSender sender(&action);
  const struct {
    bool checked, enabled;
    const char16_t* name;
  } cases[] = {{false, true, u"actStart[01]"}, {true, true, u"actStart[11]"}, {true, false, u"actStart[10]"},
               {false, false, u"actStart[00]"}};
  for (const auto& c : cases) {
    action.setChecked(c.checked);
    action.setEnabled(c.enabled);
    // The first digit is the check mark and the second is the enabled state.
    EXPECT_EQ(GetObjectNameForLog(&sender, {gonAction}), c.name);
  }
  // Without gonAction, and for anything that is not an action, the
  // framework's own rules answer.
  EXPECT_EQ(GetObjectNameForLog(&sender, {gonClassName}), u"TQtSender");
  QWidget widget;
  widget.setObjectName(QStringLiteral("pnlMain"));
  const TQtSender widgetSender(&widget);
  // A widget is not an action, so gonAction is passed over and the class name answers.
  EXPECT_EQ(GetObjectNameForLog(&widgetSender, {gonAction, gonClassName}), u"TQtSender");
}

// Without the hooks no box shows: the question answers its default, true, at once, and the log
// line is tagged "EV" where the hooked boxes log "VW".
TEST_F(WinMessages, UninstallLeavesLogLines) {
  UninstallZTWinMessages();
  EXPECT_TRUE(ConfirmOCHooked(nullptr, u"x", true));
  EXPECT_EQ(log.Lines().back().text, u"[MB:EV:OC:auto:auto]x:1");
}

// The owner's caption gains the text and a "|" in front, giving "Běží|Správce"; a 200-character
// text leaves a caption of exactly 150 characters.
TEST_F(WinMessages, CaptionTextOnTheOwnerWindow) {
  QWidget owner;
  owner.setWindowTitle(QStringLiteral("Správce"));
  SetDialogOwnerControl(&owner);
  CaptionTextHooked(u"Běží", true);
  EXPECT_EQ(owner.windowTitle(), QString::fromUtf16(u"Běží|Správce"));
  CaptionTextHooked(String(200, u'x'), false);
  EXPECT_EQ(owner.windowTitle().size(), 150);
  SetDialogOwnerControl(nullptr);
}

TEST(RunMode, FromATestProgramNotAService) {
  // The test programs run from a shell or CTest, never as a system service,
  // unless the whole run is inside one.
  const char* inService = getenv("ZT_EXPECT_SERVICE");
  // Expected true only when ZT_EXPECT_SERVICE is exactly "1".
  EXPECT_EQ(IsRunningAsService(true), inService != nullptr && std::string(inService) == "1");
  EXPECT_FALSE(ProgramHasManifest());
}

// Framework code asks from its worker threads; the box shows on the
// application's thread and the worker gets the answer.
TEST_F(WinMessages, QuestionFromAWorkerThreadShowsOnTheGuiThread) {
  // Set inside the callback by comparing the current thread with the application's.
  bool shownOnGui = false;
  OnModal([&](QWidget* w) {
    shownOnGui = QThread::currentThread() == qApp->thread();
    w->findChild<QPushButton*>(QStringLiteral("Yes"))->click();
  });
  std::atomic<bool> done{false};
  bool answer = false;
  // The worker blocks in ConfirmHooked until the box on the GUI thread is answered. Its default is
  // false, so a true answer proves that the click on Yes reached the worker.
  std::thread worker([&] {
    answer = ConfirmHooked(nullptr, u"Z vlákna?", false);
    done = true;
  });
  // Waits up to 10 s for done; answer is read only after join.
  EXPECT_TRUE(zt::test::qt::WaitUntil([&] { return done.load(); }, 10000));
  worker.join();
  EXPECT_TRUE(shownOnGui);
  EXPECT_TRUE(answer);
}

// InitFrameworkApp with both flags installs the message hooks and the progress form.
// DoneFrameworkApp removes both, after which GETVISIBLE answers tsNotSet.
TEST(DesktopStartUp, InstallsTheHooksAndDoneClearsThem) {
  if (IsRunningAsService(true)) GTEST_SKIP() << "this process runs as a systemd service: no dialog shows";
  InitFrameworkApp(1, 0, 0, ifaWinMessages | ifaProgressForm);
  ASSERT_NE(ZTWinMessages(), nullptr);
  ASSERT_NE(ProgressForm(), nullptr);
  EXPECT_EQ(ProgressCmdHooked(prcmdGETVISIBLE), tsFalse);
  bool shown = false;
  OnModal([&](QWidget* w) {
    shown = true;
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->isDefault()) b->click();
  });
  EXPECT_TRUE(ConfirmOCHooked(nullptr, u"Instalovat?", true));
  EXPECT_TRUE(shown);
  DoneFrameworkApp();
  EXPECT_EQ(ProgressCmdHooked(prcmdGETVISIBLE), tsNotSet);
  // No box any more: the default answers at once (a box would time out on
  // Cancel and answer false).
  EXPECT_TRUE(ConfirmOCHooked(nullptr, u"Instalovat?", true, u"", u"", u"##300#1"));
}

}  // namespace
