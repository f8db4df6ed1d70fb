/*
 * Drives the progress hooks against a TProgressBaseEx linked to a bare form, against the stock
 * progress form and against the console driver, and checks both the driver's state and the Qt
 * widgets it controls. Each fixture test gives its own driver a bar, a stop button and a label,
 * then calls ShowProgressHooked and ProgressCmdHooked, and TearDown clears both hooks. The
 * stand-alone tests install a global form or console driver and end with FreeProgressWindows, so
 * the next test starts with none. StdoutCapture points file descriptor 1 at a temporary file to
 * read what the console driver writes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <thread>

#include "VCL.ZTFormsCommon.h"
#include "VCL.ZTProgress.h"
#include "ZTCompatibility.h"
#include "ZTLogCapture.h"
#include "ZTMessageHooks.h"
#include "ZTQtTestSupport.h"
#include "ZTTestSupport.h"

using namespace zt;

namespace {

// A driver linked to a small form of its own and installed as the hooks.
class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are children of form, so they are deleted with it and never by the test.
    bar = new QProgressBar(&form);
    label = new QLabel(&form);
    stop = new QPushButton(QStringLiteral("Stop"), &form);
    driver.SetProgressFormLink(&form);
    // Gives the driver the bar, stop button and label it updates; after SetUp the hooked calls
    // below reach this driver.
    driver.ShowPBAssignEventsztPBEx(bar, stop, label, nullptr, {});
    driver.SetProgressFormLink(&form);
  }
  void TearDown() override {
    // Clears the hooks so that no call made after this fixture's driver is destroyed can reach it.
    SetProgressHook(nullptr);
    SetProgressCmdHook(nullptr);
  }
  // Declared before driver, so the driver is destroyed first and the form and its child widgets
  // after it.
  QWidget form;
  QProgressBar* bar = nullptr;
  QLabel* label = nullptr;
  QPushButton* stop = nullptr;
  TProgressBaseEx driver;
  test::HubLogCapture log;
};

// Rows run in order on one driver, so each row's expectations depend on the rows above. A position
// or maximum of -2 keeps the old value, a position of -1 adds one (0 becomes 1 in row three), and
// "@" keeps the text. A position below -2 makes the whole call change nothing, and a maximum of 0
// hides the driver. The first row shows that -2/-2 on a hidden driver leaves it hidden and sets no
// text.
TEST_F(Progress, ShowPBTable) {
  const struct {
    int32_t pos, max;
    const char16_t* text;
    TProgressAbort abort;
    bool visible;
    int32_t wantPos, wantMax;
    const char16_t* wantText;
    bool stopVisible;
  } steps[] = {
      // hidden: -2/-2 does nothing, not even the text
      {-2, -2, u"nic", paEnabled, false, 0, 0, u"", false},
      {0, 100, u"Kopíruji", paNoChange, true, 0, 100, u"Kopíruji", false},
      {-1, -2, u"@", paEnabled, true, 1, 100, u"Kopíruji", true},
      {-2, -2, u"Dál", paDisabled, true, 1, 100, u"Dál", false},
      {50, -2, u"@", paNoChange, true, 50, 100, u"Dál", false},
      {-3, 5, u"x", paEnabled, true, 50, 100, u"Dál", false},  // below -2: ignored
      {-2, 0, u"@", paNoChange, false, 50, 0, u"Dál", false},   // maximum 0 hides
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const auto& s = steps[i];
    ShowProgressHooked(s.pos, s.max, s.text, s.abort);
    EXPECT_EQ(driver.Visible(), s.visible);
    EXPECT_EQ(form.isVisible(), s.visible);
    EXPECT_EQ(driver.Position(), s.wantPos);
    EXPECT_EQ(driver.Maximum(), s.wantMax);
    EXPECT_EQ(driver.ProgressText(), s.wantText);
    EXPECT_EQ(driver.StopVisible(), s.stopVisible);
    EXPECT_EQ(stop->isVisibleTo(&form), s.stopVisible);
    // The bar and label are only compared while shown; the last row hides, so its maximum of 0 is
    // checked on the driver alone.
    if (s.visible) {
      EXPECT_EQ(bar->maximum(), s.wantMax);
      EXPECT_EQ(bar->value(), s.wantPos);
      EXPECT_EQ(FromQ(label->text()), s.wantText);
    }
  }
}

// Commands run in order against one shown driver. GET commands answer tsTrue or tsFalse, commands
// that only act answer tsNotSet, and a check, where one is given, tests the effect. The prefix "<"
// and suffix ">" wrap the current text to give "<Text>". STOPANDHIDE resets the maximum, the text
// and the stop button, and an unknown command answers tsNotSet.
TEST_F(Progress, CommandTable) {
  ShowProgressHooked(0, 10, u"Text", paEnabled);
  const struct {
    TProgressCmd cmd;
    const char16_t* value;
    int32_t answer;
    std::function<void()> check;
  } steps[] = {
      {prcmdGETVISIBLE, u"", tsTrue, nullptr},
      {prcmdGETSTOPPED, u"", tsFalse, nullptr},
      {prcmdSETSTOPPED, u"", tsNotSet, [&] { EXPECT_TRUE(driver.Stopped); }},
      {prcmdGETSTOPPED, u"", tsTrue, nullptr},
      {prcmdCLEARSTOPPED, u"", tsNotSet, [&] { EXPECT_FALSE(driver.Stopped); }},
      {prcmdDISABLEABORT, u"", tsNotSet, [&] { EXPECT_FALSE(stop->isVisibleTo(&form)); }},
      {prcmdENABLEABORT, u"", tsNotSet, [&] { EXPECT_TRUE(stop->isVisibleTo(&form)); }},
      {prcmdSETGENPREFIX, u"<", tsNotSet, nullptr},
      {prcmdSETGENSUFFIX, u">", tsNotSet, [&] { EXPECT_EQ(label->text(), QStringLiteral("<Text>")); }},
      {prcmdGETDOHIDETASKWIN, u"", tsFalse, nullptr},
      {prcmdSETDOHIDETASKWIN, u"1", tsNotSet, nullptr},
      {prcmdGETDOHIDETASKWIN, u"", tsTrue, nullptr},
      {prcmdSETDOHIDETASKWIN, u"0", tsNotSet, nullptr},
      {prcmdHIDEANDLEAVEPOS, u"", tsNotSet, [&] { EXPECT_FALSE(form.isVisible()); }},
      {prcmdGETVISIBLE, u"", tsFalse, nullptr},
      {prcmdCLEARSTOPPEDANDSHOW, u"", tsNotSet, [&] { EXPECT_TRUE(form.isVisible()); }},
      {prcmdSTOPANDHIDE, u"", tsNotSet,
       [&] {
         EXPECT_FALSE(form.isVisible());
         EXPECT_EQ(driver.Maximum(), 0);
         EXPECT_EQ(driver.ProgressText(), u"");
         EXPECT_FALSE(driver.StopVisible());
       }},
      {prcmdUnknown, u"", tsNotSet, nullptr},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ProgressCmdHooked(steps[i].cmd, steps[i].value), steps[i].answer);
    // A null check means only the answer is tested.
    if (steps[i].check) steps[i].check();
  }
}

// A click reaches fOnStop once and does not block a handler the test connects itself. The stopped
// flag then reads true only once, because prcmdGETSTOPPEDAndClear clears it.
TEST_F(Progress, StopClickSetsStoppedOnce) {
  int stops = 0;
  driver.fOnStop = [&](TObject*) { ++stops; };
  int ownClicks = 0;
  QObject::connect(stop, &QPushButton::clicked, [&] { ++ownClicks; });
  ShowProgressHooked(0, 5, u"", paEnabled);
  stop->click();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(ownClicks, 1);
  EXPECT_TRUE(ProgressIsStopped());
  EXPECT_EQ(ProgressCmdHooked(prcmdGETSTOPPEDAndClear), tsTrue);
  EXPECT_EQ(ProgressCmdHooked(prcmdGETSTOPPEDAndClear), tsFalse);
  EXPECT_EQ(log.Lines().back().text, u"Stisknuto STOP");
}

// A maximum of -1 starts endless mode: the maximum becomes 10 and the position steps from 0 to 10,
// then wraps to 0. The loop polls every 20 ms for up to 150 rounds, about 3 s, and records each
// change. The 13 positions expected take 12 steps of 200 ms, 2.4 s, so they fit.
TEST_F(Progress, EndlessModeMovesEvery200MsAndWraps) {
  ShowProgressHooked(0, -1, u"Čekám", paNoChange);
  EXPECT_TRUE(driver.Endless());
  EXPECT_EQ(driver.Maximum(), 10);
  std::vector<int> seen{driver.Position()};
  for (int i = 0; i < 150 && seen.size() < 13; ++i) {
    QTest::qWait(20);
    if (driver.Position() != seen.back()) seen.push_back(driver.Position());
  }
  ASSERT_GE(seen.size(), 13u);
  const std::vector<int> expected{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1};
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 13), expected);
  // A fixed maximum ends it.
  ShowProgressHooked(3, 20, u"@", paNoChange);
  EXPECT_FALSE(driver.Endless());
  // An endless driver would have moved twice in 450 ms; the position stays at 3.
  QTest::qWait(450);
  EXPECT_EQ(driver.Position(), 3);
}

// A maximum equal to the current non-zero one changes nothing: the endless
// mode's maximum is 10, so 10 keeps it endless.
TEST_F(Progress, SameMaximumChangesNothing) {
  ShowProgressHooked(0, -1, u"Čekám", paNoChange);
  ASSERT_TRUE(driver.Endless());
  // 10 equals the endless maximum, so nothing changes; 20 differs and ends endless mode.
  ShowProgressHooked(-2, 10, u"@", paNoChange);
  EXPECT_TRUE(driver.Endless());
  EXPECT_EQ(driver.Maximum(), 10);
  ShowProgressHooked(-2, 20, u"@", paNoChange);
  EXPECT_FALSE(driver.Endless());
  ShowProgressHooked(4, 20, u"@", paNoChange);
  EXPECT_EQ(driver.Position(), 4);
  EXPECT_EQ(bar->maximum(), 20);
}

// A progress step re-enables a disabled form and stop button while both
// show.
TEST_F(Progress, StepEnablesFormAndStopButton) {
  ShowProgressHooked(0, 10, u"Kopíruji", paEnabled);
  ASSERT_TRUE(stop->isVisible());
  // Both are disabled by hand; a plain step with position 1 must enable both again.
  form.setEnabled(false);
  stop->setEnabled(false);
  ShowProgressHooked(1, -2, u"@", paNoChange);
  EXPECT_TRUE(form.isEnabled());
  EXPECT_TRUE(stop->isEnabled());
}

// With the switch "zt47", "%LASTTEXT%" in a new text stands for the last
// text without it.
TEST_F(Progress, LastTextMacroWithItsSwitch) {
  {
    // The switch is on only inside this block.
    test::SwitchOn on(compat_zt47);
    ShowProgressHooked(0, 10, u"Kopíruji", paNoChange);
    ShowProgressHooked(1, -2, u"%LASTTEXT% 10 %", paNoChange);
    EXPECT_EQ(driver.ProgressText(), u"Kopíruji 10 %");
    // The lowercase macro matches too. It gives "Kopíruji 20 %", not "Kopíruji 10 % 20 %", so the
    // macro stands for the last text given without it.
    ShowProgressHooked(2, -2, u"%lasttext% 20 %", paNoChange);
    EXPECT_EQ(driver.ProgressText(), u"Kopíruji 20 %");
    EXPECT_EQ(label->text(), QString::fromUtf16(u"Kopíruji 20 %"));
  }
  // With the switch off, the macro stays in the text as written.
  ShowProgressHooked(3, -2, u"%LASTTEXT% 30 %", paNoChange);
  EXPECT_EQ(driver.ProgressText(), u"%LASTTEXT% 30 %");
}

TEST_F(Progress, TextPrefixOnEveryLine) {
  // The prefix goes before every line, so "a\nb" shows as "> a\n> b".
  driver.ShowPBTextPrefix = u"> ";
  ShowProgressHooked(0, 3, u"a\nb", paNoChange);
  EXPECT_EQ(label->text(), QStringLiteral("> a\n> b"));
}

// The stock form starts with its default captions, a hidden stop button and a 401x17 bar, and
// while shown it disables the other window. After FreeProgressWindows no driver answers, so
// GETVISIBLE gives tsNotSet rather than tsFalse.
TEST(ProgressForm, DisablesOtherWindowsWhileShown) {
  QWidget main;
  main.show();
  TPFF* form = InstallProgressForm();
  EXPECT_EQ(FromQ(form->Label1->text()), u"Průběh:");
  EXPECT_EQ(FromQ(form->Button1->text()), u"Zrušit");
  EXPECT_FALSE(form->Button1->isVisibleTo(form));
  EXPECT_EQ(form->PB->size(), QSize(401, 17));
  ShowProgressHooked(1, 4, u"Instaluji", paNoChange);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(main.isEnabled());
  EXPECT_TRUE(form->isEnabled());
  EXPECT_EQ(form->PB->value(), 1);
  ProgressHideLeavePos();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(main.isEnabled());
  FreeProgressWindows();
  EXPECT_EQ(ProgressCmdHooked(prcmdGETVISIBLE), tsNotSet);
}

TEST_F(Progress, FromAWorkerThreadTheControlsChangeOnTheGuiThread) {
  std::thread worker([] {
    ShowProgressHooked(2, 8, u"Pracuji", paEnabled);
    ProgressCmdHooked(prcmdSETSTOPPED);
  });
  worker.join();
  // The stop flag needs no control; the rest waits for the event loop.
  EXPECT_TRUE(driver.Stopped);
  // No events have been processed yet, so the form is still hidden.
  EXPECT_FALSE(form.isVisible());
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(bar->value(), 2);
  EXPECT_EQ(bar->maximum(), 8);
  EXPECT_EQ(label->text(), QStringLiteral("Pracuji"));
}

// The console line is the text, a newline, then a bar of 50 characters with 48 between the
// brackets, filled in proportion: 5 of 10 gives 24 I's and 24 dashes.
TEST(ConsoleProgress, LineIsTextThenABarOf50) {
  TPFC* console = InstallConsoleProgress();
  TProgressVCL* driver = console->ProgressBase();
  driver->fWriteToConsole = false;  // the line is built, not written
  ShowProgressHooked(5, 10, u"Kopíruji", paNoChange);
  EXPECT_EQ(driver->ConsoleLine(),
            u"Kopíruji\n[" + String(24, u'I') + String(24, u'-') + u"]\n");
  // Hidden and freed so the next test finds no console driver installed.
  ProgressCmdHooked(prcmdSTOPANDHIDE);
  EXPECT_FALSE(driver->Visible());
  FreeProgressWindows();
}

// What the program writes to its standard output while this lives.
class StdoutCapture {
 public:
  // Flushes stdout first so that earlier buffered output goes to the real output, then saves
  // descriptor 1 and points it at the temporary file.
  StdoutCapture() : fFile(std::tmpfile()) {
    fflush(stdout);
    fSaved = dup(STDOUT_FILENO);
    dup2(fileno(fFile), STDOUT_FILENO);
  }
  // Restores stdout if Text was never called, then closes the temporary file.
  ~StdoutCapture() {
    Restore();
    std::fclose(fFile);
  }
  // Restores stdout before reading, so nothing written later is captured, then reads the file from
  // its start in 4096-byte blocks.
  std::string Text() {
    Restore();
    std::string r;
    std::rewind(fFile);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, fFile)) > 0;) r.append(buf, n);
    return r;
  }

 private:
  // Returns at once when fSaved is -1, so Text and the destructor can both call it. Flushing first
  // sends the captured output into the file before descriptor 1 is restored.
  void Restore() {
    if (fSaved < 0) return;
    fflush(stdout);
    dup2(fSaved, STDOUT_FILENO);
    close(fSaved);
    fSaved = -1;
  }
  FILE* fFile;
  // -1 whenever stdout is not redirected.
  int fSaved = -1;
};

// Each line of the console progress is written from column 0, cut to the
// console's width (80 where it cannot be read) and padded with blanks.
TEST(ConsoleProgress, LinesCutToTheConsoleWidth) {
  TPFC* console = InstallConsoleProgress();
  TProgressVCL* driver = console->ProgressBase();
  // This time the line is written for real, into the captured stdout.
  driver->fWriteToConsole = true;
  // Built to at least 120 characters, longer than the 80 columns used when stdout is a file.
  String text;
  while (text.size() < 120) text += u"Kopíruji soubory do složky Data. ";
  std::string written;
  {
    StdoutCapture out;
    ShowProgressHooked(5, 10, text, paNoChange);
    written = out.Text();
  }
  // Turned off before the cleanup calls, which run after the capture has ended.
  driver->fWriteToConsole = false;
  ProgressCmdHooked(prcmdSTOPANDHIDE);
  FreeProgressWindows();
  // The bar is 50 characters, so 30 blanks pad it to 80.
  const std::string bar = "[" + std::string(24, 'I') + std::string(24, '-') + "]";
  EXPECT_NE(written.find("\r" + U8(text.substr(0, 80)) + "\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\r" + bar + std::string(80 - bar.size(), ' ') + "\n"), std::string::npos) << written;
  // No run of the first 81 characters appears anywhere, so the line is cut at 80.
  EXPECT_EQ(written.find(U8(text.substr(0, 81))), std::string::npos) << written;
}

}  // namespace
