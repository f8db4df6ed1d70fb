// The device viewers as a program gets them: texts sent through the
// device-form hook that InstallZTWinMessages sets, real message boxes and a
// real "DevForm.ini".
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <stdexcept>

#include "VCL.ZTDevForm.h"
#include "VCL.ZTDevFormModule.h"
#include "VCL.ZTFormsCommon.h"
#include "VCL.ZTFormTimeout.h"
#include "VCL.ZTWinMessages.h"
#include "ZTErrorsData.h"
#include "ZTIniFilesBase.h"
#include "ZTLogCapture.h"
#include "ZTMessageHooks.h"
#include "ZTQtTestSupport.h"
#include "ZTSysUtils.h"

using namespace zt;
using zt::test::qt::OnModal;

namespace {

// Finds the child QLabel named "Message" that the message boxes use for their text and returns its
// text. A box without that label gives an empty string, so a test sees an empty text rather than
// crashing.
QString MessageText(QWidget* box) {
  auto* label = box->findChild<QLabel*>(QStringLiteral("Message"));
  return label ? label->text() : QString();
}

// Shortcuts of a window work while it is the active one.
bool Activate(QWidget* w) {
  // activateWindow only asks for activation. qWaitForWindowActive waits until the window really is
  // active, or gives up, and the tests ASSERT on that before sending F1, F2 or F8 to the form.
  w->activateWindow();
  return QTest::qWaitForWindowActive(w);
}

// Clicks the push button whose object name matches (e.g. "Yes", "No", "OK"). A name with no
// matching button clicks nothing and leaves the box open.
void PressButton(QWidget* box, const QString& name) {
  if (auto* b = box->findChild<QPushButton*>(name)) b->click();
}

// Reads the whole file as raw bytes, so the saved encoding can be compared byte for byte. A file
// that cannot be opened gives an empty array.
QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A desktop program with the message boxes installed, working in a folder
// of its own (the local-data folder is where the program runs unless the
// start-up set one).
class DevForms : public ::testing::Test {
 protected:
  // Order matters here. The working directory moves into the fresh temporary folder before
  // GetLocalDataDir is asked, because the ini path follows it. Any old DevForm.ini is removed
  // before the hook is installed. Then an error table is installed whose only entry, code 5, fills
  // %s, for the reprint test's "Tisk selhal" text.
  void SetUp() override {
    if (IsRunningAsService(true)) GTEST_SKIP() << "this process runs as a systemd service: no dialog shows";
    ASSERT_TRUE(fDir.isValid());
    // Kept so TearDown can restore it. fDir is deleted when the fixture is destroyed, and later
    // tests would otherwise run in a removed folder.
    fOldDir = QDir::currentPath();
    QDir::setCurrent(fDir.path());
    fIni = ToQ(GetLocalDataDir()) + QStringLiteral("DevForm.ini");
    QFile::remove(fIni);
    InstallZTWinMessages();
    TStringList table;
    LoadErrorStrings(table, u"5=Tisk selhal: %s\r\n", true);
    InstallErrorStrings(table);
  }
  void TearDown() override {
    // The hook is removed first, so forms that write settings when they go away do so before the
    // ini is deleted. The error table is emptied, and the old working directory is restored last.
    UninstallZTWinMessages();
    InstallErrorStrings(TStringList());
    QFile::remove(fIni);
    QDir::setCurrent(fOldDir);
  }
  // Reaches the form module through the installed message helper. Form gives nullptr when there is
  // no module, so callers ASSERT on it.
  static TFormModule* Module() { return ZTWinMessages()->FormMessageHelper()->FormModule(); }
  static TDevForm* Form(const String& id) { return Module() ? Module()->FindForm(id, false) : nullptr; }
  // Lines() is the memo, so this is the text the viewer shows, with line breaks as "\n".
  static QString Memo(TDevForm* f) { return f->Lines()->toPlainText(); }
  // Entries "1" ... "n" through the hook.
  static TDevForm* Numbered(const String& id, int n) {
    // For n = 3 the data is "1<close/>2<close/>3<close/>", so with mode "0" each entry's memo is
    // just its number.
    String data;
    for (int i = 1; i <= n; ++i) data += IntToStr(i) + u"<close/>";
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // Callers check the returned form for nullptr instead.
    EXPECT_EQ(DevFormHooked(id, data, u"0"), 1);
    return Form(id);
  }

  QTemporaryDir fDir;
  QString fOldDir;
  QString fIni;
};

TEST_F(DevForms, CloseMarkersMakeEntriesAndTheTailIsDropped) {
  // "zbytek" follows the last marker and has no closing tag, so it makes no entry.
  EXPECT_EQ(DevFormHooked(u"PRN1", u"Účet 1\r\nřádek<close/>Účet 2<close/>zbytek", u"0"), 1);
  TDevForm* f = Form(u"PRN1");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->isVisible());
  ASSERT_EQ(f->PrintData().size(), 2u);
  // An entry keeps its raw text, CR LF and marker included. Only the memo is converted.
  EXPECT_EQ(f->PrintData()[0].data, u"Účet 1\r\nřádek<close/>");
  EXPECT_EQ(f->PrintData()[1].data, u"Účet 2<close/>");
  // PrnCnt counts the entries and PrnAct is the 1-based one shown. New text jumps to the last
  // entry.
  EXPECT_EQ(f->PrnCnt, 2);
  EXPECT_EQ(f->PrnAct, 2);
  EXPECT_EQ(f->ActualDataWithESC(), u"Účet 2<close/>");
  // The closing tag becomes a line break and trailing blank lines go.
  EXPECT_EQ(Memo(f), QString::fromUtf16(u"Účet 2"));
  // The title template is filled with the id and [PrnAct/PrnCnt].
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Wurlo tisk PRN1 [2/2]"));
  f->ShowPrevious();
  EXPECT_EQ(Memo(f), QString::fromUtf16(u"Účet 1\nřádek"));
  // Showing an entry puts the caret after its last character.
  EXPECT_EQ(f->Lines()->textCursor().position(), Memo(f).size());  // the caret at the end
  EXPECT_EQ(f->FrmCaption, u"Wurlo tisk PRN1 [1/2]");

  // Empty pieces make no entry; text without a marker makes none either.
  EXPECT_EQ(DevFormHooked(u"PRN1", u"<close/><close/>Účet 3<close/>", u""), 1);
  // Empty pieces are skipped and text without a marker is not kept, so the count goes only from 2
  // to 3.
  EXPECT_EQ(DevFormHooked(u"PRN1", u"bez konce", u"0"), 1);
  EXPECT_EQ(f->PrnCnt, 3);
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Wurlo tisk PRN1 [3/3]"));
  // Repeated calls for one id reuse its form instead of making another.
  EXPECT_EQ(Module()->FormCount(), 1);
  EXPECT_EQ(Module()->GetDevStatusZT(u"PRN1"), 1);
}

TEST_F(DevForms, EveryDeviceIdGetsItsOwnConfiguredForm) {
  DevFormHooked(u"PRN1", u"a<close/>", u"0");
  // A second id shows its text as the first does: no code-page bytes, no
  // markers left in the text.
  DevFormHooked(u"PRN2", u"Žluťoučký kůň<close/>", u"0");
  ASSERT_EQ(Module()->FormCount(), 2);
  TDevForm* f = Form(u"PRN2");
  ASSERT_NE(f, nullptr);
  // A form made through the hook carries the print options "1".
  EXPECT_EQ(f->DevPrintOptions, u"1");
  EXPECT_EQ(Memo(f), QString::fromUtf16(u"Žluťoučký kůň"));
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Wurlo tisk PRN2 [1/1]"));
  EXPECT_EQ(Form(u"PRN1")->PrnCnt, 1);
  // ClearHistory empties only the named id's form. PRN1 keeps its entry.
  Module()->ClearHistory(u"PRN2");
  EXPECT_EQ(f->PrnCnt, 0);
  EXPECT_EQ(Form(u"PRN1")->PrnCnt, 1);
}

TEST_F(DevForms, AddedLinesGoToTheLastEntry) {
  // With mode "1" nothing is split at markers. The text is added as a new line, so the first entry
  // starts with CR LF.
  EXPECT_EQ(DevFormHooked(u"LOG", u"první", u"1"), 1);
  TDevForm* f = Form(u"LOG");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->PrintData().size(), 1u);
  EXPECT_EQ(f->PrintData()[0].data, u"\r\nprvní");
  // Mode "3" appends to the same entry, as "1" does.
  DevFormHooked(u"LOG", u"druhá", u"3");
  // An empty text adds nothing, not even a line break.
  DevFormHooked(u"LOG", u"", u"1");  // nothing to add
  ASSERT_EQ(f->PrintData().size(), 1u);
  EXPECT_EQ(f->PrintData()[0].data, u"\r\nprvní\r\ndruhá");
  // The memo shows each CR LF as "\n" and keeps the empty first line.
  EXPECT_EQ(Memo(f), QString::fromUtf16(u"\nprvní\ndruhá"));
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Wurlo tisk LOG [1/1]"));
}

TEST_F(DevForms, NavigationStopsAtTheBounds) {
  // Twelve entries showing "1" to "12". The table checks that each step clamps. For example, ten
  // forward from 4 would be 14 and stops at 12, and ten back from 12 lands on 2.
  TDevForm* f = Numbered(u"NAV", 12);
  ASSERT_NE(f, nullptr);
  const struct {
    int from;
    void (TDevForm::*step)();
    int to;
  } cases[] = {
      {12, &TDevForm::ShowNext, 12},      {11, &TDevForm::ShowNext, 12},      {1, &TDevForm::ShowPrevious, 1},
      {2, &TDevForm::ShowPrevious, 1},    {4, &TDevForm::ShowTenBack, 1},     {12, &TDevForm::ShowTenBack, 2},
      {4, &TDevForm::ShowTenForward, 12}, {1, &TDevForm::ShowTenForward, 11}, {7, &TDevForm::ShowFirst, 1},
      {3, &TDevForm::ShowLast, 12},
  };
  for (const auto& c : cases) {
    f->ShowPrintData(c.from);
    (f->*c.step)();
    EXPECT_EQ(f->PrnAct, c.to) << "from " << c.from;
    EXPECT_EQ(Memo(f), QString::number(c.to));
  }
  // The buttons run the same steps.
  f->ShowPrintData(5);
  // The navigation buttons run the same steps: from 5, Next gives 6 and two Previous give 4.
  f->Button(dfpNext)->click();
  EXPECT_EQ(f->PrnAct, 6);
  f->Button(dfpPrevious)->click();
  f->Button(dfpPrevious)->click();
  EXPECT_EQ(f->PrnAct, 4);
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Wurlo tisk NAV [4/12]"));
}

TEST_F(DevForms, CaptionByIdAndType) {
  // Through the hook every form is of type "T": the template, FRMID empty.
  DevFormHooked(u"", u"x<close/>", u"0");
  TDevForm* f = Form(u"");
  ASSERT_NE(f, nullptr);
  // No value for FRMID: the placeholder stays, as in every joined template.
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Wurlo tisk %FRMID% [1/1]"));
  // With an empty type the title becomes "INFO".
  f->SetDevFormType(u"");
  EXPECT_EQ(f->windowTitle(), QStringLiteral("INFO"));

  // A form built directly with an empty type shows "ID: [id]". Switching to "T" applies the
  // template, which shows [0/0] with no entries.
  TDevForm plain(nullptr, u"", u"K1");
  EXPECT_EQ(plain.windowTitle(), QStringLiteral("ID: [K1]"));
  plain.SetDevFormType(u"T");
  EXPECT_EQ(plain.windowTitle(), QStringLiteral("Wurlo tisk K1 [0/0]"));
}

TEST_F(DevForms, AnEmptyIdSavesNothing) {
  DevFormHooked(u"", u"x<close/>", u"0");
  TDevForm* f = Form(u"");
  ASSERT_NE(f, nullptr);
  // Hiding a named form writes DevForm.ini. For the empty id no file appears.
  f->hide();
  // Lets queued events from the hide run before the file check.
  QApplication::processEvents();
  EXPECT_FALSE(QFile::exists(fIni));
  UninstallZTWinMessages();  // destroying the form saves nothing either
  EXPECT_FALSE(QFile::exists(fIni));
}

TEST_F(DevForms, SettingsAreWrittenOnHideAndReadOnShow) {
  DevFormHooked(u"PRN1", u"a<close/>", u"0");
  TDevForm* f = Form(u"PRN1");
  ASSERT_NE(f, nullptr);
  QFont font = f->Lines()->font();
  font.setFamily(QStringLiteral("Monospace"));
  font.setPointSize(13);
  font.setBold(true);
  font.setUnderline(true);
  f->Lines()->setFont(font);
  f->move(33, 44);
  // Hiding the form writes the font, the caption template and the window's geometry.
  f->hide();
  ASSERT_TRUE(QFile::exists(fIni));
  {
    TMemIniFileZT ini(FromQ(fIni));
    EXPECT_EQ(ini.ReadString(u"PRN1", u"fontname", u""), u"Monospace");
    EXPECT_EQ(ini.ReadString(u"PRN1", u"fontsize", u""), u"13");
    EXPECT_EQ(ini.ReadString(u"PRN1", u"fontcolor", u""), u"clWindowText");
    // The style is stored as one number: bold with underline gives "5", and the "10" written below
    // reads back as italic with strike-out.
    EXPECT_EQ(ini.ReadString(u"PRN1", u"fontstyle", u""), u"5");
    EXPECT_EQ(ini.ReadString(u"PRN1", u"fontcharset", u""), u"1");
    EXPECT_EQ(ini.ReadString(u"PRN1", u"FormCaption", u""), u"Wurlo tisk %FRMID% [%BONNR%/%BONCNT%]");
    // Window geometry goes to its own "<id>\DevForm" section, apart from the font keys.
    EXPECT_EQ(ini.ReadString(u"PRN1\\DevForm", u"Left", u""), u"33");
    EXPECT_EQ(ini.ReadString(u"PRN1\\DevForm", u"Top", u""), u"44");
    EXPECT_EQ(ini.ReadString(u"PRN1\\DevForm", u"Width", u""), IntToStr(f->width()));
    EXPECT_EQ(ini.ReadString(u"PRN1\\DevForm", u"WindowState", u""), u"0");
  }
  {
    // Another caption template, an italic strike-out font in red, a
    // character set that is only kept.
    TMemIniFileZT ini(FromQ(fIni));
    ini.WriteString(u"PRN1", u"FormCaption", u"Tiskárna %FRMID%: %BONNR% z %BONCNT%");
    ini.WriteString(u"PRN1", u"fontstyle", u"10");
    ini.WriteString(u"PRN1", u"fontcolor", u"clRed");
    ini.WriteString(u"PRN1", u"fontcharset", u"238");
    ini.WriteString(u"PRN1\\DevForm", u"Left", u"120");
    ini.WriteString(u"PRN1\\DevForm", u"Top", u"130");
    ini.WriteString(u"PRN1\\DevForm", u"Height", u"700");
    // UpdateFile writes the changes to disk, so the form's next read sees them.
    ini.UpdateFile();
  }
  // Showing the form reads the ini again: position, height, caption template and font.
  f->show();
  EXPECT_EQ(f->pos(), QPoint(120, 130));
  EXPECT_EQ(f->height(), 700);
  EXPECT_EQ(f->windowTitle(), QString::fromUtf16(u"Tiskárna PRN1: 1 z 1"));
  EXPECT_FALSE(f->Lines()->font().bold());
  EXPECT_TRUE(f->Lines()->font().italic());
  EXPECT_TRUE(f->Lines()->font().strikeOut());
  // fontsize was not rewritten, so the 13 saved earlier comes back.
  EXPECT_EQ(f->Lines()->font().pointSize(), 13);
  EXPECT_EQ(f->FontColor(), clRed);
  EXPECT_EQ(f->Lines()->palette().color(QPalette::Text), QColor(255, 0, 0));
  // The character set 238 is only stored and written back on hide. The font itself does not use
  // it.
  EXPECT_EQ(f->FontCharset(), 238);
  f->hide();
  TMemIniFileZT ini(FromQ(fIni));
  EXPECT_EQ(ini.ReadString(u"PRN1", u"fontcharset", u""), u"238");
  EXPECT_EQ(ini.ReadString(u"PRN1", u"fontcolor", u""), u"clRed");
}

TEST_F(DevForms, ShowOnTaskBarGivesAWindowOfItsOwn) {
  {
    TMemIniFileZT ini(FromQ(fIni));
    // The ini is read when the form is constructed, so the value must be written before the
    // TDevForm exists.
    ini.WriteString(u"K2", u"ShowOnTaskBar", u"ano");
    ini.UpdateFile();
  }
  QWidget owner;
  TDevForm own(&owner, u"T", u"K2");
  EXPECT_TRUE(own.ShowOnTaskBar());
  // With ShowOnTaskBar the form drops its owner and becomes a window of its own. K3 has no entry,
  // so it keeps the owner as parent but is still a top-level window.
  EXPECT_EQ(own.parentWidget(), nullptr);
  TDevForm owned(&owner, u"T", u"K3");
  EXPECT_FALSE(owned.ShowOnTaskBar());
  EXPECT_EQ(owned.parentWidget(), &owner);
  EXPECT_TRUE(owned.isWindow());
}

TEST_F(DevForms, ClearingAllPrintsAsksFirst) {
  TDevForm* f = Numbered(u"CLR", 3);
  ASSERT_NE(f, nullptr);
  // Shows the extra buttons, among them dfpClearAll.
  f->ToggleMoreFunctions();
  QString question;
  // The handler is registered before the click that opens the confirmation. Answering No leaves
  // all three entries.
  OnModal([&](QWidget* box) {
    question = MessageText(box);
    PressButton(box, QStringLiteral("No"));
  });
  f->Button(dfpClearAll)->click();
  EXPECT_EQ(question, QString::fromUtf16(u"Vymazat tiskovou historii?"));
  EXPECT_EQ(f->PrnCnt, 3);

  QString defaultButton;
  OnModal([&](QWidget* box) {
    for (QPushButton* b : box->findChildren<QPushButton*>())
      if (b->isDefault()) defaultButton = b->objectName();
    PressButton(box, QStringLiteral("Yes"));
  });
  // ClearAllPrints asks the same question itself. Yes is the default button, and answering it
  // empties the history, the memo and the counts.
  f->ClearAllPrints();
  EXPECT_EQ(defaultButton, QStringLiteral("Yes"));
  EXPECT_EQ(f->PrnCnt, 0);
  EXPECT_EQ(f->PrnAct, 0);
  EXPECT_TRUE(f->PrintData().empty());
  EXPECT_EQ(Memo(f), QString());
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Wurlo tisk CLR [0/0]"));
}

TEST_F(DevForms, ReprintOnlyWithAHandlerAndFailuresInTheErrorBox) {
  DevFormHooked(u"PRN1", u"účet<close/>", u"0");
  TDevForm* f = Form(u"PRN1");
  ASSERT_NE(f, nullptr);
  // Reprint stays disabled until a reprint device id is set.
  EXPECT_FALSE(f->Button(dfpReprint)->isEnabled());
  f->SetReprintDeviceID(u"TISK1");
  EXPECT_TRUE(f->Button(dfpReprint)->isEnabled());
  // With no fOnReprint handler, Reprint returns without calling anything or showing a box.
  f->Reprint();  // no handler: nothing happens, no box

  String device, raw;
  String answer;
  bool disabledDuring = false;
  // The handler gets the reprint device id and the current entry's raw text, marker included. The
  // form is disabled while the handler runs.
  f->fOnReprint = [&](TDevForm* Sender, const String& aDeviceID, String& aResult, const String& aRawText) {
    EXPECT_EQ(Sender, f);
    device = aDeviceID;
    raw = aRawText;
    disabledDuring = !Sender->isEnabled();
    aResult = answer;
  };
  const struct {
    const char16_t* result;
    bool box;
    const char16_t* text;
  } cases[] = {
      {u"OK#", false, u""},
      {u" ok #hotovo", false, u""},
      {u"ERR#[5]:Tiskárna je vypnutá", true, u"Tisk selhal: [5]:Tiskárna je vypnutá"},
      {u"ERR#", true, u"Chybná odpověď"},
      {u"nevím", true, u"OK"},
  };
  for (const auto& c : cases) {
    answer = c.result;
    QString shown;
    bool boxShown = false;
    if (c.box)
      OnModal([&](QWidget* box) {
        boxShown = true;
        shown = MessageText(box);
        PressButton(box, QStringLiteral("OK"));
      });
    f->Button(dfpReprint)->click();
    EXPECT_EQ(boxShown, c.box) << QString::fromUtf16(c.result).toStdString();
    if (c.box) {
      EXPECT_TRUE(shown.contains(QString::fromUtf16(c.text))) << shown.toStdString();
    }
    // After every answer the form is enabled again.
    EXPECT_TRUE(f->isEnabled());
  }
  EXPECT_EQ(device, u"TISK1");
  EXPECT_EQ(raw, u"účet<close/>");
  EXPECT_TRUE(disabledDuring);

  // A failing handler leaves the form usable.
  f->fOnReprint = [](TDevForm*, const String&, String&, const String&) { throw Exception(u"Spojení přerušeno"); };
  QString shown;
  OnModal([&](QWidget* box) {
    shown = MessageText(box);
    PressButton(box, QStringLiteral("OK"));
  });
  f->Reprint();
  EXPECT_TRUE(shown.contains(QString::fromUtf16(u"Spojení přerušeno")));
  EXPECT_TRUE(f->isEnabled());
  EXPECT_TRUE(f->Button(dfpReprint)->isEnabled());
}

TEST_F(DevForms, ModuleCopiesItsReprintHandlerToNewForms) {
  TFormModule module;
  int calls = 0;
  // The handler is set on the module before SetParsZT creates M1, and the new form takes it over
  // along with its device id and parameters.
  module.fOnReprint = [&](TDevForm*, const String&, String& aResult, const String&) {
    ++calls;
    aResult = u"OK#";
  };
  EXPECT_TRUE(module.SetParsZT(u"M1", u"DEV", u"p=1", u"1", u""));
  TDevForm* f = module.FindForm(u"M1", false);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(f->DevFormParams(), u"p=1");
  EXPECT_EQ(f->ReprintDeviceID(), u"DEV");
  f->Reprint();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(module.ShowDataZT(u"M1", u"a<close/>", u"0"), 1);
  EXPECT_EQ(module.FindForm(u"none", false), nullptr);
  // An id without a form is ignored.
  module.ClearHistory(u"none");  // no form: nothing happens
}

TEST_F(DevForms, SaveWritesWindows1250WithCrLf) {
  DevFormHooked(u"PRN1", u"Účet č. 1\r\nCena 10 €\r\n漢字<close/>", u"0");
  TDevForm* f = Form(u"PRN1");
  ASSERT_NE(f, nullptr);
  f->ToggleMoreFunctions();
  // The chosen name has no extension.
  const QString path = fDir.filePath(QStringLiteral("tisk"));
  QString title;
  QStringList filters;
  OnModal([&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (!dialog) return;
    title = dialog->windowTitle();
    filters = dialog->nameFilters();
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");
  });
  // F2 needs the form to be the active window, or the key is not delivered to its shortcut.
  ASSERT_TRUE(Activate(f));
  QTest::keyClick(f, Qt::Key_F2);
  EXPECT_EQ(title, QStringLiteral("Save File..."));
  EXPECT_EQ(filters, QStringList({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*.*)")}));
  // The default extension is added; characters the code page lacks are "?".
  EXPECT_EQ(ReadBytes(path + QStringLiteral(".txt")),
            QByteArray("\xDA\xE8\x65t \xE8. 1\r\nCena 10 \x80\r\n??\r\n"));

  // A folder that cannot be written: the error box, nothing claimed.
  QString shown;
  OnModal([&](QWidget* box) {
    shown = MessageText(box);
    PressButton(box, QStringLiteral("OK"));
  });
  // A folder that does not exist makes SaveLinesToFile return false after showing an error box.
  EXPECT_FALSE(f->SaveLinesToFile(FromQ(fDir.filePath(QStringLiteral("chybí/tisk.txt")))));
  EXPECT_FALSE(shown.isEmpty());
}

TEST_F(DevForms, MoreFunctionsSwapsThePictureAndTheButtons) {
  DevFormHooked(u"PRN1", u"a<close/>", u"0");
  TDevForm* f = Form(u"PRN1");
  ASSERT_NE(f, nullptr);
  // The four buttons in "always" stay visible in both modes. The ten in "extra" are shown only
  // while more functions are on.
  const int always[] = {dfpReprint, dfpPrevious, dfpNext, dfpClose};
  const int extra[] = {dfpFirst, dfpTenBack, dfpTenForward, dfpLast, dfpSave, dfpClearAll, dfpSelectAll, dfpCopy,
                       dfpFont, dfpInfo};
  EXPECT_FALSE(f->MoreFunctionsShown());
  for (int p : extra) EXPECT_FALSE(f->Button(p)->isVisible()) << p;
  f->Button(dfpMoreFunctions)->click();
  EXPECT_TRUE(f->MoreFunctionsShown());
  for (int p : extra) EXPECT_TRUE(f->Button(p)->isVisible()) << p;
  for (int p : always) EXPECT_TRUE(f->Button(p)->isVisible()) << p;
  EXPECT_EQ(f->Button(dfpMoreFunctions)->text(), QString::fromUtf16(u"Další funkce"));
  EXPECT_EQ(f->Button(dfpClose)->text(), QStringLiteral("&Zruš && Zavři"));
  EXPECT_EQ(f->Button(dfpSave)->text(), QString::fromUtf16(u"&Ulož"));
  EXPECT_EQ(f->Button(dfpSave)->iconSize(), QSize(48, 48));
  f->Button(dfpMoreFunctions)->click();
  for (int p : extra) EXPECT_FALSE(f->Button(p)->isVisible()) << p;
  // The minimum size is the same after the toggle back.
  EXPECT_EQ(f->minimumSize(), QSize(310, 610));
  // The memo is read-only.
  EXPECT_TRUE(f->Lines()->isReadOnly());
}

TEST_F(DevForms, InformationAndKeys) {
  DevFormHooked(u"PRN1", u"první řádek\r\ndruhý<close/>", u"0");
  TDevForm* f = Form(u"PRN1");
  ASSERT_NE(f, nullptr);
  QString shown;
  OnModal([&](QWidget* box) {
    shown = MessageText(box);
    PressButton(box, QStringLiteral("OK"));
  });
  ASSERT_TRUE(Activate(f));
  QTest::keyClick(f, Qt::Key_F1);
  // F1 shows the key help. The two sentences are joined by a lone CR, which the box turns into a
  // single "\n".
  EXPECT_TRUE(shown.startsWith(QString::fromUtf16(u"[ESC] pro uzavření okna"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QString::fromUtf16(u"[F2] pro uložení textu do souboru"))) << shown.toStdString();
  // The two sentences are parted by a lone CR: two lines.
  EXPECT_EQ(shown.split(QLatin1Char('\n')).size(), 2) << shown.toStdString();
  EXPECT_FALSE(shown.contains(QLatin1Char('\r'))) << shown.toStdString();

  // Ctrl+A in the memo selects its whole text.
  QTest::keyClick(f->Lines(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(f->Lines()->textCursor().selectedText().size(), Memo(f).size());
  // Esc in the memo closes a form that is not modal.
  QTest::keyClick(f->Lines(), Qt::Key_Escape);
  EXPECT_FALSE(f->isVisible());
  // The next text shows it again.
  DevFormHooked(u"PRN1", u"znovu<close/>", u"0");
  EXPECT_TRUE(f->isVisible());
  ASSERT_TRUE(Activate(f));
  // F8 also hides the active form.
  QTest::keyClick(f, Qt::Key_F8);
  EXPECT_FALSE(f->isVisible());
}

TEST_F(DevForms, FontDialogSetsTheMemoFontOnOk) {
  DevFormHooked(u"PRN1", u"a<close/>", u"0");
  TDevForm* f = Form(u"PRN1");
  ASSERT_NE(f, nullptr);
  const QFont before = f->Lines()->font();
  QFont preset;
  OnModal([&](QWidget* w) {
    auto* dialog = qobject_cast<QFontDialog*>(w);
    if (!dialog) return;
    // The dialog opens with the memo's font family, compared ignoring case.
    preset = dialog->currentFont();
    QFont chosen = preset;
    chosen.setPointSize(before.pointSize() + 7);
    chosen.setItalic(true);
    dialog->setCurrentFont(chosen);
    // Accepting applies the chosen size and italics to the memo.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  f->Button(dfpFont)->click();
  EXPECT_EQ(preset.family().compare(before.family(), Qt::CaseInsensitive), 0) << preset.family().toStdString();
  EXPECT_EQ(f->Lines()->font().pointSize(), before.pointSize() + 7);
  EXPECT_TRUE(f->Lines()->font().italic());

  OnModal([&](QWidget* w) {
    if (auto* dialog = qobject_cast<QFontDialog*>(w)) {
      QFont other = dialog->currentFont();
      other.setPointSize(5);
      dialog->setCurrentFont(other);
      // Rejecting keeps the font chosen before, whatever was picked in the dialog.
      QMetaObject::invokeMethod(dialog, "reject");
    }
  });
  f->ChooseFont();
  EXPECT_EQ(f->Lines()->font().pointSize(), before.pointSize() + 7);
}

TEST_F(DevForms, HookFromAWorkerThread) {
  int32_t result = 0;
  // The hook is called from a thread other than the GUI thread, and the result is read only after
  // the thread has finished.
  QThread* worker = QThread::create([&] { result = DevFormHooked(u"THR", u"z vlákna<close/>", u"0"); });
  worker->start();
  // WaitUntil gives up after 10000 ms. After it, wait() only joins the finished thread before it
  // is deleted.
  EXPECT_TRUE(zt::test::qt::WaitUntil([worker] { return worker->isFinished(); }, 10000));
  worker->wait();
  delete worker;
  EXPECT_EQ(result, 1);
  TDevForm* f = Form(u"THR");
  ASSERT_NE(f, nullptr);
  // The form made by the worker's call belongs to the application's main thread.
  EXPECT_EQ(f->thread(), QApplication::instance()->thread());
  EXPECT_EQ(Memo(f), QString::fromUtf16(u"z vlákna"));
}

}  // namespace
