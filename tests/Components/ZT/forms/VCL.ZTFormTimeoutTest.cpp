/*
 * Checks the message dialogs from CreateMessageDialogZT and MessageDlgTimeoutZT, and the
 * InputQueryEx prompt: button names, captions and results, the window caption, the text copied
 * with Ctrl+C, and the default button. ShowModalTimeout counts down on the default button's
 * caption in 100 ms steps and, when the time runs out, gives that button's result; a click before
 * that ends it at once. Each OnModal handler is registered before the call that opens its dialog
 * and plays the user: it reads the dialog's state, then clicks a button or presses a key.
 * InputQueryEx's answers are checked through the lines HubLogCapture collects.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "VCL.ZTFormsCommon.h"
#include "VCL.ZTFormTimeout.h"
#include "ZTLogCapture.h"
#include "ZTQtTestSupport.h"
#include "ZTSysUtils.h"

using namespace zt;
using zt::test::qt::OnModal;

namespace {

TEST(MessageDialog, ButtonNamesAndCaptions) {
  const struct {
    TMsgDlgBtn btn;
    const char16_t* name;
    const char16_t* caption;
    int result;
  } cases[] = {
      {mbYes, u"Yes", u"&Ano", mrYes},
      {mbNo, u"No", u"&Ne", mrNo},
      {mbOK, u"OK", u"&OK", mrOk},
      {mbCancel, u"Cancel", u"&Zrušit", mrCancel},
      {mbAbort, u"Abort", u"$Přerušit", mrAbort},
      {mbRetry, u"Retry", u"Opa&kovat", mrRetry},
      {mbIgnore, u"Ignore", u"&Ignorovat", mrIgnore},
      {mbAll, u"All", u"&Vše", mrAll},
      {mbNoToAll, u"NoToAll", u"N&e vše", mrNoToAll},
      {mbYesToAll, u"YesToAll", u"An&o vše", mrYesToAll},
      {mbHelp, u"Help", u"Nápo&věda", mrHelp},
      {mbClose, u"Close", u"Zavří&t", mrClose},
  };
  TMsgDlgButtons all;
  // With every button included, Buttons() lists them in the table's order, twelve in all.
  for (const auto& c : cases) all.Include(c.btn);
  auto form = CreateMessageDialogZT(u"text", mtInformation, all, mbOK, nullptr, clDefault, u"", u"", 0);
  ASSERT_EQ(form->Buttons().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(String(MsgDlgButtonInfo(cases[i].btn).Name), cases[i].name);
    EXPECT_EQ(String(MsgDlgButtonInfo(cases[i].btn).Caption), cases[i].caption);
    EXPECT_EQ(MsgDlgButtonInfo(cases[i].btn).ModalResult, cases[i].result);
    QPushButton* b = form->Buttons()[i];
    EXPECT_EQ(FromQ(b->objectName()), cases[i].name);
    EXPECT_EQ(FromQ(b->text()), cases[i].caption);
  }
  // The requested default, mbOK, is the default push button.
  EXPECT_TRUE(form->Button(mbOK)->isDefault());
}

TEST(MessageDialog, CaptionFromTitleElseType) {
  const struct {
    TMsgDlgType type;
    const char16_t* title;
    const char16_t* caption;
  } cases[] = {
      {mtWarning, u"", u"Varování"},   {mtError, u"", u"Chyba"},
      {mtInformation, u"", u"Informace"}, {mtConfirmation, u"", u"Potvrzení"},
      {mtError, u"Můj titulek", u"Můj titulek"},
  };
  for (const auto& c : cases) {
    // An empty title gives a caption from the dialog type. A title given wins over the type.
    auto form = CreateMessageDialogZT(u"x", c.type, {mbOK}, mbOK, nullptr, clDefault, c.title, u"", 0);
    EXPECT_EQ(FromQ(form->windowTitle()), c.caption);
  }
}

// The copied text keeps the message's own CR LF breaks; every line of it,
// the last dashes too, ends with CR LF.
TEST(MessageDialog, CtrlCCopiesCaptionMessageAndButtons) {
  auto form = CreateMessageDialogZT(u"Služba neběží.\r\nSpustit ji?", mtConfirmation, {mbOK, mbCancel}, mbOK,
                                    nullptr, clDefault, u"Správce", u"", 0);
  // Each separator is 27 dashes ending in CR LF.
  const String dashes = String(27, u'-') + u"\r\n";
  // The copy is built from caption, message and button captions, each between separator lines. The
  // button captions lose their "&" and each is followed by three spaces, e.g. "OK   Zrušit   ".
  const String expected = dashes + u"Správce\r\n" + dashes + u"Služba neběží.\r\nSpustit ji?\r\n" + dashes +
                          u"OK   Zrušit   \r\n" + dashes;
  EXPECT_EQ(form->CopyText(), expected);
  form->show();
  // Ctrl+C on the shown dialog puts the same text on the clipboard.
  QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(FromQ(QGuiApplication::clipboard()->text()), expected);
}

TEST(MessageDialog, LineBreaksBecomeLfOnlyForDisplay) {
  auto form = CreateMessageDialogZT(u"a\r\nb", mtInformation, {mbOK}, mbOK, nullptr, clDefault, u"", u"", 0);
  // The label shows "\n" where the message has CR LF.
  EXPECT_EQ(form->MessageLabel()->text(), QStringLiteral("a\nb"));
}

// The captions a button shows while a dialog counts down, each once.
class CaptionSampler {
 public:
  explicit CaptionSampler(QPushButton* aButton, QWidget* aForm) {
    // Every 20 ms the button text and the window title are sampled, and each new one is recorded
    // in first-seen order. A caption shown for less than 20 ms can be missed.
    QObject::connect(&fTimer, &QTimer::timeout, &fTimer, [this, aButton, aForm] {
      for (const QString& text : {aButton->text(), aForm->windowTitle()})
        if (!fSeen.contains(text)) fSeen << text;
    });
    fTimer.start(20);
  }
  // The count-down captions ("... [0.9]") in the order shown.
  QStringList CountDown() const {
    // Keeps only samples containing "[", which are the count-down captions.
    QStringList r;
    for (const QString& s : fSeen)
      if (s.contains(QLatin1Char('['))) r << s;
    return r;
  }
  QStringList All() const { return fSeen; }

 private:
  QTimer fTimer;
  QStringList fSeen;
};

// The count-down runs on the default button, its first caption is the time
// left after the first 100 ms step, and the time-out presses the button.
TEST(MessageDialog, CountDownOnDefaultButtonThenItsResult) {
  auto form = CreateMessageDialogZT(u"Pokračovat?", mtConfirmation, {mbOK, mbCancel}, mbCancel, nullptr, clDefault,
                                    u"", u"", 1000);
  QPushButton* cancel = form->Button(mbCancel);
  CaptionSampler sampler(cancel, form.get());
  const uint64_t start = GetTickCount64Ex();
  // With Cancel as the default, the 1000 ms time-out ends the dialog with mrCancel. The time
  // bounds leave room for a slow machine.
  EXPECT_EQ(form->ShowModalTimeout(1000), mrCancel);
  const uint64_t took = GetTickCount64Ex() - start;
  EXPECT_GE(took, 950u);
  EXPECT_LT(took, 5000u);
  // After the time-out the button has its own caption again.
  EXPECT_EQ(cancel->text(), QString::fromUtf16(u"&Zrušit"));
  const QStringList seen = sampler.CountDown();
  ASSERT_GE(seen.size(), 4) << sampler.All().join(u'|').toStdString();
  // "[1.0]" is never shown, because the first caption already has the first 100 ms step taken off.
  EXPECT_FALSE(seen.contains(QString::fromUtf16(u"&Zrušit [1.0]"))) << seen.join(u'|').toStdString();
  // 0.9 after one step; a busy machine may show a later one first.
  EXPECT_TRUE(seen.first().startsWith(QString::fromUtf16(u"&Zrušit [0.")))
      << seen.join(u'|').toStdString();
  EXPECT_TRUE(seen.contains(QString::fromUtf16(u"&Zrušit [0.5]"))) << seen.join(u'|').toStdString();
  // Only the default button counts down. OK keeps its caption.
  EXPECT_EQ(form->Button(mbOK)->text(), QStringLiteral("&OK"));
}

// A dialog without a chosen default: the time-out looks for "Cancel", "OK"
// and "YES" as the platform looks for names, ignoring case, so a Yes/No
// dialog counts down on "Yes" and answers Yes.
TEST(MessageDialog, YesNoWithoutDefaultCountsDownOnYes) {
  auto form = CreateMessageDialogZT(u"Pokračovat?", mtConfirmation, {mbYes, mbNo}, -1, nullptr, clDefault,
                                    u"Otázka", u"", 400);
  // Passing -1 leaves DefaultButtonLink at -1. The search then finds "Yes" among the names it
  // looks for, so the count-down runs on "&Ano" and the result is mrYes.
  ASSERT_EQ(form->DefaultButtonLink, -1);
  CaptionSampler sampler(form->Button(mbYes), form.get());
  EXPECT_EQ(form->ShowModalTimeout(400), mrYes);
  // The title does not change, because the count-down is shown on the button.
  EXPECT_EQ(form->windowTitle(), QString::fromUtf16(u"Otázka"));
  const QStringList seen = sampler.CountDown();
  ASSERT_FALSE(seen.isEmpty()) << sampler.All().join(u'|').toStdString();
  for (const QString& s : seen) EXPECT_TRUE(s.startsWith(QString::fromUtf16(u"&Ano ["))) << s.toStdString();
}

// There is no help system: the Help button ends nothing.
TEST(MessageDialog, HelpButtonDoesNothing) {
  auto form = CreateMessageDialogZT(u"Nápověda?", mtInformation, {mbOK, mbHelp}, mbOK, nullptr, clDefault, u"", u"",
                                    0);
  TMessageFormZT* f = form.get();
  bool openAfterHelp = false;
  OnModal([f, &openAfterHelp](QWidget*) {
    f->Button(mbHelp)->click();
    QCoreApplication::processEvents();
    openAfterHelp = f->isVisible();
    f->Button(mbOK)->click();
  });
  // The Help click leaves the dialog open, and the OK click afterwards gives mrOk. A time-out of 0
  // means no count-down.
  EXPECT_EQ(form->ShowModalTimeout(0), mrOk);
  EXPECT_TRUE(openAfterHelp);
}

// A short text under a long title: the box is wide enough for the title
// and the window manager's buttons beside it.
TEST(MessageDialog, WideEnoughForItsTitle) {
  const String title = u"Aktualizace vzhledu na serveru Wurlo Board";
  auto form = CreateMessageDialogZT(u"OK", mtCustom, {mbOK}, mbOK, nullptr, clDefault, title, u"", 0);
  const QFontMetrics fm(QApplication::font());
  // The box must be at least as wide as the title's text plus three line heights.
  EXPECT_GE(form->width(), fm.horizontalAdvance(ToQ(title)) + 3 * fm.height()) << form->width();
}

TEST(MessageDialog, ClickBeforeTimeOutGivesThatButton) {
  auto form = CreateMessageDialogZT(u"?", mtConfirmation, {mbYes, mbNo}, mbNo, nullptr, clDefault, u"", u"", 5000);
  TMessageFormZT* f = form.get();
  OnModal([f](QWidget*) { f->Button(mbYes)->click(); });
  // Clicking Yes before the 5000 ms end gives mrYes, and the counting No button gets back its
  // caption "&Ne".
  EXPECT_EQ(form->ShowModalTimeout(5000), mrYes);
  EXPECT_EQ(form->Button(mbNo)->text(), QStringLiteral("&Ne"));
}

TEST(MessageDialog, NoTimeOutIsAnOrdinaryModalShow) {
  auto form = CreateMessageDialogZT(u"?", mtConfirmation, {mbOK, mbCancel}, mbOK, nullptr, clDefault, u"", u"", 0);
  TMessageFormZT* f = form.get();
  QStringList captions;
  OnModal([f, &captions](QWidget*) {
    captions << f->Button(mbOK)->text();
    QTest::keyClick(f, Qt::Key_Escape);
  });
  // With a time-out of 0, OK's caption never shows a count-down, and Esc ends the dialog with
  // mrCancel.
  EXPECT_EQ(form->ShowModalTimeout(0), mrCancel);
  EXPECT_EQ(captions, QStringList{QStringLiteral("&OK")});
}

TEST(MessageDialog, ShowingAVisibleFormWithTimeOutRaises) {
  auto form = CreateMessageDialogZT(u"?", mtInformation, {mbOK}, mbOK, nullptr, clDefault, u"", u"", 1000);
  form->show();
  try {
    form->ShowModalTimeout(1000);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& E) {
    // ShowModalTimeout on a form that is already visible throws this exception.
    EXPECT_EQ(E.Message(), u"Cannot make a visible window modal");
  }
}

TEST(MessageDialog, DefaultButtonFallsBackInOrder) {
  // The requested one when present, else OK, else Yes, else Cancel.
  const struct {
    TMsgDlgButtons buttons;
    int requested;
    TMsgDlgBtn expected;
  } cases[] = {
      {{mbYes, mbNo}, mbNo, mbNo},
      {{mbYes, mbNo}, mbOK, mbYes},
      {{mbOK, mbCancel}, -1, mbOK},
      {{mbRetry, mbCancel}, mbYes, mbCancel},
  };
  for (const auto& c : cases) {
    // mbHelp starts as a value no case expects, so a missing default button fails the check.
    TMsgDlgBtn seen = mbHelp;
    OnModal([&seen](QWidget* w) {
      // Maps the default button's object name back to its TMsgDlgBtn by trying every value up to
      // mbClose. Esc then closes the dialog.
      for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->isDefault())
          for (int i = 0; i <= mbClose; ++i)
            if (b->objectName() == QString::fromUtf16(MsgDlgButtonInfo(static_cast<TMsgDlgBtn>(i)).Name))
              seen = static_cast<TMsgDlgBtn>(i);
      QTest::keyClick(w, Qt::Key_Escape);
    });
    // The button set, the requested default and a time-out of 0 are passed on. The handler above
    // checks which default the dialog gets.
    MessageDlgTimeoutZT(u"?", mtConfirmation, c.buttons, c.requested, u"", 0, nullptr, -1, u"", clDefault, nullptr);
    EXPECT_EQ(seen, c.expected);
  }
}

TEST(InputQuery, OkTakesTheEditText) {
  test::HubLogCapture log;
  String value = u"staré";
  OnModal([](QWidget* w) {
    // The edit starts with the old value selected, normal echo and at most 255 characters.
    auto* edit = w->findChild<QLineEdit*>(QStringLiteral("Edit"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(edit->selectedText(), QString::fromUtf16(u"staré"));
    EXPECT_EQ(edit->maxLength(), 255);
    edit->setText(QStringLiteral("nové"));
    w->findChild<QPushButton*>(QStringLiteral("OK"))->click();
  });
  EXPECT_TRUE(InputQueryEx(nullptr, u"Titulek", u"Zadejte:", value, u""));
  EXPECT_EQ(value, u"nové");
  // The prompt is logged first, then "1-" followed by the new value.
  ASSERT_GE(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines()[log.Lines().size() - 2].text, u"InputQueryEx:Zadejte:");
  EXPECT_EQ(log.Lines().back().text, u"InputQueryEx:1-nové");
}

TEST(InputQuery, PasswordShowsStarsAndLogsNoValue) {
  test::HubLogCapture log;
  String value;
  OnModal([](QWidget* w) {
    auto* edit = w->findChild<QLineEdit*>(QStringLiteral("Edit"));
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    QTest::keyClicks(edit, QStringLiteral("tajne"));
    QTest::keyClick(edit, Qt::Key_Return);
  });
  // With "x,1" as the last argument the edit hides the typed text, and Return confirms it.
  EXPECT_TRUE(InputQueryEx(nullptr, u"Heslo", u"Heslo:", value, u"x,1"));
  EXPECT_EQ(value, u"tajne");
  ASSERT_FALSE(log.Lines().empty());
  // In password mode only the result "1" is logged, not the value.
  EXPECT_EQ(log.Lines().back().text, u"InputQueryEx:1");
}

TEST(InputQuery, CancelKeepsTheValue) {
  test::HubLogCapture log;
  String value = u"a";
  OnModal([](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("Cancel"))->click(); });
  // Cancel returns false and leaves the value as it was. The log line then holds "0-" followed by
  // the old value.
  EXPECT_FALSE(InputQueryEx(nullptr, u"T", u"P", value, u""));
  EXPECT_EQ(value, u"a");
  EXPECT_EQ(log.Lines().back().text, u"InputQueryEx:0-a");
}

}  // namespace
