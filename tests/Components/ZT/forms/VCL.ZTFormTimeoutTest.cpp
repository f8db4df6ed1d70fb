#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ZTLogCapture.h"
#include "ZTQtTestSupport.h"
#include "VCL.ZTFormTimeout.h"
#include "VCL.ZTFormsCommon.h"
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
    auto form = CreateMessageDialogZT(u"x", c.type, {mbOK}, mbOK, nullptr, clDefault, c.title, u"", 0);
    EXPECT_EQ(FromQ(form->windowTitle()), c.caption);
  }
}

TEST(MessageDialog, CtrlCCopiesCaptionMessageAndButtons) {
  auto form = CreateMessageDialogZT(u"Služba neběží", mtConfirmation, {mbOK, mbCancel}, mbOK, nullptr, clDefault,
                                    u"Správce", u"", 0);
  const String dashes(27, u'-');
  const String expected = dashes + u"\r\nSprávce\r\n" + dashes + u"\r\nSlužba neběží\r\n" + dashes +
                          u"\r\nOK   Zrušit   \r\n" + dashes;
  EXPECT_EQ(form->CopyText(), expected);
  form->show();
  QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(FromQ(QGuiApplication::clipboard()->text()), expected);
}

TEST(MessageDialog, LineBreaksBecomeLfOnlyForDisplay) {
  auto form = CreateMessageDialogZT(u"a\r\nb", mtInformation, {mbOK}, mbOK, nullptr, clDefault, u"", u"", 0);
  EXPECT_EQ(form->MessageLabel()->text(), QStringLiteral("a\nb"));
}

// The count-down runs on the default button and the time-out presses it.
TEST(MessageDialog, CountDownOnDefaultButtonThenItsResult) {
  auto form = CreateMessageDialogZT(u"Pokračovat?", mtConfirmation, {mbOK, mbCancel}, mbCancel, nullptr, clDefault,
                                    u"", u"", 1000);
  QPushButton* cancel = form->Button(mbCancel);
  QStringList seen;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (seen.isEmpty() || seen.last() != cancel->text()) seen << cancel->text();
  });
  sampler.start(30);
  const uint64_t start = GetTickCount64Ex();
  EXPECT_EQ(form->ShowModalTimeout(1000), mrCancel);
  const uint64_t took = GetTickCount64Ex() - start;
  sampler.stop();
  EXPECT_GE(took, 950u);
  EXPECT_LT(took, 5000u);
  EXPECT_EQ(cancel->text(), QString::fromUtf16(u"&Zrušit"));
  ASSERT_GE(seen.size(), 4);
  EXPECT_EQ(seen.first(), QString::fromUtf16(u"&Zrušit [1.0]"));
  EXPECT_TRUE(seen.contains(QString::fromUtf16(u"&Zrušit [0.5]"))) << seen.join(u'|').toStdString();
  EXPECT_EQ(form->Button(mbOK)->text(), QStringLiteral("&OK"));
}

TEST(MessageDialog, ClickBeforeTimeOutGivesThatButton) {
  auto form = CreateMessageDialogZT(u"?", mtConfirmation, {mbYes, mbNo}, mbNo, nullptr, clDefault, u"", u"", 5000);
  TMessageFormZT* f = form.get();
  OnModal([f](QWidget*) { f->Button(mbYes)->click(); });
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
    TMsgDlgBtn seen = mbHelp;
    OnModal([&seen](QWidget* w) {
      for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->isDefault())
          for (int i = 0; i <= mbClose; ++i)
            if (b->objectName() == QString::fromUtf16(MsgDlgButtonInfo(static_cast<TMsgDlgBtn>(i)).Name))
              seen = static_cast<TMsgDlgBtn>(i);
      QTest::keyClick(w, Qt::Key_Escape);
    });
    MessageDlgTimeoutZT(u"?", mtConfirmation, c.buttons, c.requested, u"", 0, nullptr, -1, u"", clDefault, nullptr);
    EXPECT_EQ(seen, c.expected);
  }
}

TEST(InputQuery, OkTakesTheEditText) {
  test::HubLogCapture log;
  String value = u"staré";
  OnModal([](QWidget* w) {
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
  EXPECT_TRUE(InputQueryEx(nullptr, u"Heslo", u"Heslo:", value, u"x,1"));
  EXPECT_EQ(value, u"tajne");
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_EQ(log.Lines().back().text, u"InputQueryEx:1");
}

TEST(InputQuery, CancelKeepsTheValue) {
  test::HubLogCapture log;
  String value = u"a";
  OnModal([](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("Cancel"))->click(); });
  EXPECT_FALSE(InputQueryEx(nullptr, u"T", u"P", value, u""));
  EXPECT_EQ(value, u"a");
  EXPECT_EQ(log.Lines().back().text, u"InputQueryEx:0-a");
}

}  // namespace
