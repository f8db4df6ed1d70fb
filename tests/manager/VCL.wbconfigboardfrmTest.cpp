// The board server's settings dialog, driven as a user drives it: the real
// settings file in a temporary folder, the modal dialog, its error box and
// its colour dialog.
#include "VCL.wbconfigboardfrm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest/qtestspontaneevent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "HttpTestClient.h"
#include "NetTestCerts.h"
#include "VCL.WurloBoardCfg.h"
#include "ZTMainThread.h"
#include "ZTQtTestSupport.h"
#include "ZTRoundedPanel.h"
#include "ZTTestSupport.h"

namespace wurbrd {
namespace {

using zt::String;
using zt::test::qt::App;
using zt::test::qt::Child;
using zt::test::qt::OnModal;
using zt::test::qt::WaitUntil;

QString Q(const String& s) { return QString::fromStdU16String(s); }
String Z(const QString& s) { return s.toStdU16String(); }

// The text of the next message box, which is then closed with OK.
void AnswerMessageBox(QString* aText, QString* aTitle = nullptr) {
  OnModal<QMessageBox>([aText, aTitle](QMessageBox* box) {
    *aText = box->text();
    if (aTitle) *aTitle = box->windowTitle();
    box->button(QMessageBox::Ok)->click();
  });
}

// The colour elements: the four panels, the two tiles, the two headers, the
// two samples, the two text labels.
QList<QWidget*> ColorElements(const TfrmWurBrdEdit& d) {
  QList<QWidget*> r;
  for (const char* name : {"pnlBack", "pnlMedia", "pnlPrep", "pnlReady", "rndpnlPrepTile", "rndpnlReadyTile",
                           "lblHdrPrep", "lblHdrReady", "lblPrepVal", "lblReadyVal", "lblBackText", "lblMediaText"})
    r << Child<QWidget>(d, name);
  return r;
}

void SetCode(TfrmWurBrdEdit& d, const QString& atext) {
  QLineEdit* e = Child<QLineEdit>(d, "lbledtServerSecurity");
  e->setFocus();
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  e->setCursorPosition(0);
  QTest::keyClicks(e, atext);
}

constexpr const char16_t* kCode = u"123-456";

class SettingsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    file = tmp.file("WurloBoardSrvSvc.ini");
  }

  String File() const { return zt::UTF8ToString(file); }

  // A settings file with a stored code; aChange adjusts it before saving.
  void WriteSettings(const std::function<void(TWurloBoardSrvCfg&)>& aChange = {}) {
    TWurloBoardSrvCfg cfg;
    cfg.WBSettings_Server->WBServerClientSecurityCode = kCode;
    if (aChange) aChange(cfg);
    cfg.SaveConfig(File());
  }

  std::unique_ptr<TWurloBoardSrvCfg> ReadSettings() const {
    auto cfg = std::make_unique<TWurloBoardSrvCfg>();
    cfg->LoadConfig(File());
    return cfg;
  }

  // The dialog on the file as "Konfigurace" opens it; aUser plays the user
  // and ends the dialog.
  TServiceRunAction Run(const std::function<void(TfrmWurBrdEdit&)>& aUser) {
    OnModal<TfrmWurBrdEdit>([aUser](TfrmWurBrdEdit* d) { aUser(*d); });
    TServiceRunAction answer = sraNoChange;
    RunSettingsDialog(File(), answer);
    return answer;
  }

  zt::test::TempDir tmp;
  std::string file;
};

// ---- The Part's cases as one table: what the user does, what the file then
// ---- holds, and what the manager is told.

struct DialogCase {
  const char* name;
  std::function<void(TWurloBoardSrvCfg&)> before;  // the file as it is
  std::function<void(TfrmWurBrdEdit&)> user;       // ends the dialog
  std::function<void(const TWurloBoardSrvCfg&)> after;
  TServiceRunAction answer;
  bool fileUnchanged;
};

void Ok(TfrmWurBrdEdit& d) { QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton); }
void Cancel(TfrmWurBrdEdit& d) { QTest::mouseClick(Child<QPushButton>(d, "btnCancel"), Qt::LeftButton); }

const std::vector<DialogCase>& Cases() {
  static const std::vector<DialogCase> cases = {
      {"stored code shown hidden and kept by OK", {},
       [](TfrmWurBrdEdit& d) {
         EXPECT_EQ(Child<QLineEdit>(d, "lbledtServerSecurity")->text(), "***-***");
         EXPECT_EQ(Child<QLineEdit>(d, "lbledtServerSecurity")->displayText(), "***-***");
         Ok(d);
       },
       [](const TWurloBoardSrvCfg& c) { EXPECT_EQ(c.WBSettings_Server->WBServerClientSecurityCode, kCode); },
       sraRestart, false},
      {"emptied code field stores no code and stops the service", {},
       [](TfrmWurBrdEdit& d) {
         SetCode(d, "");
         EXPECT_EQ(Child<QLineEdit>(d, "lbledtServerSecurity")->text(), "-");
         EXPECT_EQ(Child<QLineEdit>(d, "lbledtServerSecurity")->displayText(), "___-___");
         Ok(d);
       },
       [](const TWurloBoardSrvCfg& c) { EXPECT_EQ(c.WBSettings_Server->WBServerClientSecurityCode, u""); },
       sraStop, false},
      {"new code typed in", {},
       [](TfrmWurBrdEdit& d) {
         SetCode(d, "987654");
         Ok(d);
       },
       [](const TWurloBoardSrvCfg& c) { EXPECT_EQ(c.WBSettings_Server->WBServerClientSecurityCode, u"987-654"); },
       sraRestart, false},
      {"no stored code: empty field, Storno answers stop",
       [](TWurloBoardSrvCfg& c) { c.WBSettings_Server->WBServerClientSecurityCode.clear(); },
       [](TfrmWurBrdEdit& d) {
         EXPECT_EQ(Child<QLineEdit>(d, "lbledtServerSecurity")->text(), "-");
         Cancel(d);
       },
       {}, sraStop, true},
      {"Storno stores nothing and answers restart on valid settings", {},
       [](TfrmWurBrdEdit& d) {
         Child<QLineEdit>(d, "lbledtListenPort")->setText("1234");
         d.btnDefColorsClick();
         Cancel(d);
       },
       {}, sraRestart, true},
      {"Esc is Storno", {},
       [](TfrmWurBrdEdit& d) {
         Child<QLineEdit>(d, "lbledtListenPort")->setText("1234");
         Child<QLineEdit>(d, "lbledtListenPort")->setFocus();
         QTest::keyClick(Child<QLineEdit>(d, "lbledtListenPort"), Qt::Key_Escape);
       },
       {}, sraRestart, true},
      {"Enter is OK", {},
       [](TfrmWurBrdEdit& d) {
         Child<QLineEdit>(d, "lbledtListenPort")->setText("1234");
         Child<QLineEdit>(d, "lbledtListenPort")->setFocus();
         QTest::keyClick(Child<QLineEdit>(d, "lbledtListenPort"), Qt::Key_Return);
       },
       [](const TWurloBoardSrvCfg& c) { EXPECT_EQ(c.WBSettings_Server->WBServerPort, 1234); }, sraRestart, false},
      {"ports that are not numbers store their defaults",
       [](TWurloBoardSrvCfg& c) {
         c.WBSettings_Server->WBServerPort = 1000;
         c.WBSettings_Server->WBWebServerPort = 2000;
       },
       [](TfrmWurBrdEdit& d) {
         EXPECT_EQ(Child<QLineEdit>(d, "lbledtListenPort")->text(), "1000");
         EXPECT_EQ(Child<QLineEdit>(d, "lbledtWebServerPort")->text(), "2000");
         Child<QLineEdit>(d, "lbledtListenPort")->setText("abc");
         Child<QLineEdit>(d, "lbledtWebServerPort")->setText("");
         Ok(d);
       },
       [](const TWurloBoardSrvCfg& c) {
         EXPECT_EQ(c.WBSettings_Server->WBServerPort, 22703);
         EXPECT_EQ(c.WBSettings_Server->WBWebServerPort, 8080);
       },
       sraRestart, false},
      {"https taken out of the options and ticked; OK puts it back",
       [](TWurloBoardSrvCfg& c) { c.WBSettings_Server->WBServerOpts = u"log,https,yamlfile"; },
       [](TfrmWurBrdEdit& d) {
         EXPECT_EQ(Child<QLineEdit>(d, "lbledtSysOpts")->text(), "log,yamlfile");
         EXPECT_TRUE(Child<QCheckBox>(d, "chkServerHttps")->isChecked());
         // Loading ran no port rule: 8080 stays although the box is ticked.
         EXPECT_EQ(Child<QLineEdit>(d, "lbledtWebServerPort")->text(), "8080");
         Ok(d);
       },
       [](const TWurloBoardSrvCfg& c) { EXPECT_EQ(c.WBSettings_Server->WBServerOpts, u"log,yamlfile,https"); },
       sraRestart, false},
      {"unticking leaves https out; the port goes back to 8080",
       [](TWurloBoardSrvCfg& c) {
         c.WBSettings_Server->WBServerOpts = u"https,log";
         c.WBSettings_Server->WBWebServerPort = 8443;
       },
       [](TfrmWurBrdEdit& d) {
         QTest::mouseClick(Child<QCheckBox>(d, "chkServerHttps"), Qt::LeftButton);
         EXPECT_FALSE(Child<QCheckBox>(d, "chkServerHttps")->isChecked());
         Ok(d);
       },
       [](const TWurloBoardSrvCfg& c) {
         EXPECT_EQ(c.WBSettings_Server->WBServerOpts, u"log");
         EXPECT_EQ(c.WBSettings_Server->WBWebServerPort, 8080);
       },
       sraRestart, false},
      {"allowed addresses one per line",
       [](TWurloBoardSrvCfg& c) { c.WBSettings_Server->WBAllowedClients().Add(u"10.0.0.1"); },
       [](TfrmWurBrdEdit& d) {
         EXPECT_EQ(Child<QPlainTextEdit>(d, "mmoSrvAllowedClients")->toPlainText(), "10.0.0.1");
         Child<QPlainTextEdit>(d, "mmoSrvAllowedClients")->setPlainText("127.0.0.1\n192.168.1.0/24\n");
         Ok(d);
       },
       [](const TWurloBoardSrvCfg& c) {
         ASSERT_EQ(c.WBSettings_Server->WBAllowedClients().Count(), 2);
         EXPECT_EQ(c.WBSettings_Server->WBAllowedClients()[0], u"127.0.0.1");
         EXPECT_EQ(c.WBSettings_Server->WBAllowedClients()[1], u"192.168.1.0/24");
       },
       sraRestart, false},
      {"stored colours come back opaque",
       [](TWurloBoardSrvCfg& c) {
         auto& a = *c.WBSettings;
         a.WBBackColor = 0x44112233;
         a.WBTextColor = 0x00445566;
         a.WBMediaFillColor = 0x80778899;
         a.WBMediaFontTextColor = 0x01AABBCC;
         a.WurBrdStyle->WBFillColor[psPreparing] = 0x10102030;
         a.WurBrdStyle->WBTileFillColor[psReadyForPickup] = 0x20405060;
         a.WurBrdStyle->WBTileTextColor[psReadyForPickup] = 0x30708090;
         a.WurBrdStyle->WBHeaderTextColor[psPreparing] = 0x40A0B0C0;
       },
       Ok,
       [](const TWurloBoardSrvCfg& c) {
         auto& a = *c.WBSettings;
         EXPECT_EQ(a.WBBackColor, 0xFF112233u);
         EXPECT_EQ(a.WBTextColor, 0xFF445566u);
         EXPECT_EQ(a.WBMediaFillColor, 0xFF778899u);
         EXPECT_EQ(a.WBMediaFontTextColor, 0xFFAABBCCu);
         EXPECT_EQ(a.WurBrdStyle->WBFillColor[psPreparing], 0xFF102030u);
         EXPECT_EQ(a.WurBrdStyle->WBTileFillColor[psReadyForPickup], 0xFF405060u);
         EXPECT_EQ(a.WurBrdStyle->WBTileTextColor[psReadyForPickup], 0xFF708090u);
         EXPECT_EQ(a.WurBrdStyle->WBHeaderTextColor[psPreparing], 0xFFA0B0C0u);
       },
       sraRestart, false},
      {"the preparing size and orientation shown, then stored for both states",
       [](TWurloBoardSrvCfg& c) {
         auto& s = *c.WBSettings->WurBrdStyle;
         s.WBTileSize[psReadyForPickup] = 3;
         s.WBTileMode[psReadyForPickup] = 2;
         s.WBTileSize[psPreparing] = 7;
         s.WBTileMode[psPreparing] = 1;
       },
       [](TfrmWurBrdEdit& d) {
         EXPECT_EQ(Child<QSlider>(d, "trckbrPickupsSize")->value(), 7);
         EXPECT_EQ(Child<QComboBox>(d, "cbbTileMode")->currentText(), "Čtverec");
         Ok(d);
       },
       [](const TWurloBoardSrvCfg& c) {
         auto& s = *c.WBSettings->WurBrdStyle;
         for (TPickupState st : {psPreparing, psReadyForPickup}) {
           EXPECT_EQ(s.WBTileSize[st], 7) << st;
           EXPECT_EQ(s.WBTileMode[st], 1) << st;
         }
       },
       sraRestart, false},
      {"Výchozí vzhled resets the appearance only",
       [](TWurloBoardSrvCfg& c) {
         c.WBSettings->WBBackColor = 0xFF010203;
         c.WBSettings->WurBrdStyle->WBTileSize[psPreparing] = 9;
         c.WBSettings_Server->WBServerPort = 1234;
       },
       [](TfrmWurBrdEdit& d) {
         Child<QLineEdit>(d, "lbledtWebServerPort")->setText("9000");
         QTest::mouseClick(Child<QPushButton>(d, "btnDefColors"), Qt::LeftButton);
         EXPECT_EQ(Child<QLineEdit>(d, "lbledtWebServerPort")->text(), "9000");
         Ok(d);
       },
       [](const TWurloBoardSrvCfg& c) {
         auto defaults = zt::MakeObj<TWurBrdAppConfig>();
         defaults->Clear();
         EXPECT_EQ(c.WBSettings->GetConfigHash(), defaults->GetConfigHash());
         EXPECT_EQ(c.WBSettings->WBBackColor, defaults->WBBackColor | 0xFF000000u);
         EXPECT_EQ(c.WBSettings_Server->WBServerPort, 1234);
         EXPECT_EQ(c.WBSettings_Server->WBWebServerPort, 9000);
       },
       sraRestart, false},
  };
  return cases;
}

TEST_F(SettingsDialog, UserCasesTable) {
  for (const DialogCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    WriteSettings(c.before);
    const std::string bytesBefore = zt::test::ReadBytes(file);
    EXPECT_EQ(Run(c.user), c.answer);
    if (c.fileUnchanged) {
      EXPECT_EQ(zt::test::ReadBytes(file), bytesBefore);
    }
    if (c.after) c.after(*ReadSettings());
    std::filesystem::remove(file);
  }
}

// The dialog has no field for "ScramblerKey" and leaves it in the file; a
// mistyped one fails the settings check, so the manager does not restart
// the server on it, whether the user chose OK or Storno.
TEST_F(SettingsDialog, MistypedScramblerKeyAnswersStop) {
  for (auto user : {Ok, Cancel}) {
    WriteSettings();
    std::string text = zt::test::ReadBytes(file);
    const size_t at = text.find("[Settings]\r\n");
    ASSERT_NE(at, std::string::npos) << text;
    text.insert(at + 12, "ScramblerKey=5A17C09\r\n");
    zt::test::WriteBytes(file, text);
    const TServiceRunAction answer = Run([user](TfrmWurBrdEdit& d) {
      EXPECT_EQ(Child<QLineEdit>(d, "lbledtServerSecurity")->text(), "***-***");
      user(d);
    });
    EXPECT_EQ(answer, sraStop);
    EXPECT_NE(zt::test::ReadBytes(file).find("ScramblerKey=5A17C09\r\n"), std::string::npos);
    EXPECT_EQ(ReadSettings()->WBSettings_Server->WBServerClientSecurityCode, kCode);
    std::filesystem::remove(file);
  }
}

// ---- Code rules: what the field holds when OK is pressed.

struct CodeCase {
  const char* typed;
  const char* error;  // nullptr: accepted
};

TEST_F(SettingsDialog, InvalidCodeShowsErrorAndDialogStaysOpen) {
  const CodeCase cases[] = {
      {"1", "Neplatný bezpečnostní kód \"1**-***\""},  // typed over the hidden code
      {"012345", "Neplatný bezpečnostní kód \"012-345\""},
      {"123045", "Neplatný bezpečnostní kód \"123-045\""},
      {"12345", "Neplatný bezpečnostní kód \"123-45\""},
      {"abcdef", "Neplatný bezpečnostní kód \"abc-def\""},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.typed);
    WriteSettings();
    const std::string bytesBefore = zt::test::ReadBytes(file);
    QString shown, title;
    bool stillOpen = false;
    const TServiceRunAction answer = Run([&](TfrmWurBrdEdit& d) {
      if (std::string(c.typed) == "1") {
        Child<QLineEdit>(d, "lbledtServerSecurity")->setFocus();
        Child<QLineEdit>(d, "lbledtServerSecurity")->setCursorPosition(0);
        QTest::keyClicks(Child<QLineEdit>(d, "lbledtServerSecurity"), c.typed);
      } else {
        SetCode(d, c.typed);
      }
      AnswerMessageBox(&shown, &title);
      Ok(d);
      // The box is gone; the dialog still shows what was entered.
      stillOpen = d.isVisible();
      EXPECT_EQ(Q(u"Neplatný bezpečnostní kód \"") + Child<QLineEdit>(d, "lbledtServerSecurity")->text() + "\"", shown);
      Cancel(d);
    });
    EXPECT_EQ(Z(shown), zt::UTF8ToString(c.error));
    EXPECT_EQ(title, QGuiApplication::applicationDisplayName());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(answer, sraRestart);
    EXPECT_EQ(zt::test::ReadBytes(file), bytesBefore);
  }
}

// "Odeslat vzhled" checks the code the same way: an invalid one shows the
// error box, sends nothing and leaves the dialog open.
TEST_F(SettingsDialog, SendWithInvalidCodeShowsErrorOnly) {
  WriteSettings([](TWurloBoardSrvCfg& c) { c.WBSettings_Server->WBServerPort = 1; });
  const std::string bytesBefore = zt::test::ReadBytes(file);
  QString shown, title;
  bool stillOpen = false;
  Run([&](TfrmWurBrdEdit& d) {
    SetCode(d, "000111");
    AnswerMessageBox(&shown, &title);
    QTest::mouseClick(Child<QPushButton>(d, "btnUpdateCfg"), Qt::LeftButton);
    stillOpen = d.isVisible();
    Cancel(d);
  });
  EXPECT_EQ(shown, QStringLiteral("Neplatný bezpečnostní kód \"000-111\""));
  EXPECT_NE(title, QStringLiteral("Update"));
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(zt::test::ReadBytes(file), bytesBefore);
}

// A folder that nobody may write in, root included: read-only for a user,
// immutable for root.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& aPath) : fPath(aPath) {
    fOk = geteuid() != 0 ? ::chmod(fPath.c_str(), 0555) == 0 : SetImmutable(true);
    if (!fOk)
      fReason = std::string(geteuid() != 0 ? "chmod: " : "the file system cannot make a folder immutable: ") +
                std::strerror(errno);
  }
  ~ReadOnlyFolder() { Release(); }
  bool Ok() const { return fOk; }
  const std::string& Reason() const { return fReason; }
  // Writable again.
  void Release() {
    if (!fOk) return;
    fOk = false;
    if (geteuid() != 0)
      ::chmod(fPath.c_str(), 0755);
    else
      SetImmutable(false);
  }

 private:
  bool SetImmutable(bool aOn) const {
    const int fd = ::open(fPath.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = aOn ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }

  std::filesystem::path fPath;
  bool fOk = false;
  std::string fReason;
};

// OK whose save fails shows the error and keeps the dialog open with the
// edits; OK once the folder can be written saves them.
TEST_F(SettingsDialog, FailedSaveShowsTheErrorAndKeepsTheEdits) {
  WriteSettings();
  const std::string bytesBefore = zt::test::ReadBytes(file);
  ReadOnlyFolder readOnly(tmp.path());
  if (!readOnly.Ok()) GTEST_SKIP() << readOnly.Reason();
  QString shown, title, portAfterFailure;
  bool stillOpen = false;
  std::string bytesAfterFailure;
  const TServiceRunAction answer = Run([&](TfrmWurBrdEdit& d) {
    Child<QLineEdit>(d, "lbledtListenPort")->setText("22704");
    AnswerMessageBox(&shown, &title);
    Ok(d);
    stillOpen = d.isVisible();
    portAfterFailure = Child<QLineEdit>(d, "lbledtListenPort")->text();
    bytesAfterFailure = zt::test::ReadBytes(file);
    readOnly.Release();
    Ok(d);
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(portAfterFailure, "22704");
  EXPECT_FALSE(shown.isEmpty());
  EXPECT_EQ(title, QGuiApplication::applicationDisplayName());
  EXPECT_EQ(bytesAfterFailure, bytesBefore);
  EXPECT_EQ(answer, sraRestart);
  EXPECT_EQ(ReadSettings()->WBSettings_Server->WBServerPort, 22704);
}

// A failed send shows the "Update" box, wide enough for its title.
TEST_F(SettingsDialog, SendFailureBoxShowsItsWholeTitle) {
  // A port on which nothing listens.
  zt::test::RefusingPort refusing;
  const int port = refusing.port;
  WriteSettings([port](TWurloBoardSrvCfg& c) { c.WBSettings_Server->WBServerPort = port; });
  zt::test::WriteCertStore(tmp, zt::UTF8ToString(tmp.file("security_server.xml")));
  QString title, text;
  int width = 0;
  Run([&](TfrmWurBrdEdit& d) {
    OnModal<QWidget>([&](QWidget* box) {
      title = box->windowTitle();
      width = box->width();
      for (QLabel* l : box->findChildren<QLabel*>())
        if (!l->text().isEmpty()) text = l->text();
      for (QPushButton* b : box->findChildren<QPushButton*>()) b->click();
    });
    QTest::mouseClick(Child<QPushButton>(d, "btnUpdateCfg"), Qt::LeftButton);
    Cancel(d);
  });
  EXPECT_EQ(title, QStringLiteral("Update"));
  EXPECT_FALSE(text.isEmpty());
  const QFontMetrics fm(QApplication::font());
  EXPECT_GE(width, fm.horizontalAdvance(title) + 3 * fm.height()) << text.toStdString();
}

// ---- The https port rule runs on a click of the box only.

TEST_F(SettingsDialog, HttpsPortRuleOnClick) {
  struct PortCase {
    bool tickedBefore;
    const char* port;
    const char* after;
  };
  const PortCase cases[] = {
      {false, "8080", "8443"}, {false, "80", "8443"},   {false, "9000", "9000"}, {false, "443", "443"},
      {true, "443", "8080"},   {true, "8443", "8080"}, {true, "9000", "9000"},  {true, "80", "80"},
  };
  TfrmWurBrdEdit d;
  for (const PortCase& c : cases) {
    SCOPED_TRACE(std::string(c.port) + (c.tickedBefore ? " ticked" : " unticked"));
    Child<QCheckBox>(d, "chkServerHttps")->setChecked(c.tickedBefore);
    Child<QLineEdit>(d, "lbledtWebServerPort")->setText(c.port);
    QTest::mouseClick(Child<QCheckBox>(d, "chkServerHttps"), Qt::LeftButton);
    EXPECT_EQ(Child<QCheckBox>(d, "chkServerHttps")->isChecked(), !c.tickedBefore);
    EXPECT_EQ(Child<QLineEdit>(d, "lbledtWebServerPort")->text(), c.after);
  }
}

// ---- Colours: every element opens the colour dialog on its colour.

TEST_F(SettingsDialog, ColorElementsChooseTheirColour) {
  WriteSettings([](TWurloBoardSrvCfg& c) {
    c.WBSettings->WBBackColor = 0xFF102030;
    c.WBSettings->WBTextColor = 0xFF405060;
  });
  auto cfg = ReadSettings();
  TfrmWurBrdEdit d;
  d.LoadSettings(*cfg);
  d.show();
  ASSERT_EQ(ColorElements(d).size(), 12);
  EXPECT_TRUE(Child<QColorDialog>(d, "dlgColor")->testOption(QColorDialog::DontUseNativeDialog));

  // Each element: the dialog shows its colour, a new colour is applied to it
  // alone.
  int i = 0;
  for (QWidget* element : ColorElements(d)) {
    SCOPED_TRACE(element->objectName().toStdString());
    zt::TAlphaColor before = 0;
    ASSERT_TRUE(TfrmWurBrdEdit::ElementColor(element, before));
    EXPECT_EQ(before >> 24, 0xFFu);
    std::vector<zt::TAlphaColor> others;
    for (QWidget* o : ColorElements(d)) {
      zt::TAlphaColor c = 0;
      TfrmWurBrdEdit::ElementColor(o, c);
      others.push_back(c);
    }
    const QColor chosen = QColor::fromRgb(0x10 + i, 0x80, 0xF0 - i);
    QColor offered;
    OnModal<QColorDialog>([&](QColorDialog* cd) {
      offered = cd->currentColor();
      cd->setCurrentColor(chosen);
      cd->accept();
    });
    QTest::mouseClick(element, Qt::LeftButton, {}, QPoint(2, element->height() / 2));
    EXPECT_EQ(offered.rgb() | 0xFF000000u, before);
    zt::TAlphaColor now = 0;
    TfrmWurBrdEdit::ElementColor(element, now);
    EXPECT_EQ(now, chosen.rgb() | 0xFF000000u);
    int j = 0;
    for (QWidget* o : ColorElements(d)) {
      zt::TAlphaColor c = 0;
      TfrmWurBrdEdit::ElementColor(o, c);
      if (o != element) {
        EXPECT_EQ(c, others[j]) << o->objectName().toStdString();
      }
      ++j;
    }
    ++i;
  }

  // Cancelled, or the same colour chosen: nothing changes.
  for (bool accept : {false, true}) {
    zt::TAlphaColor before = 0;
    TfrmWurBrdEdit::ElementColor(Child<QFrame>(d, "pnlBack"), before);
    OnModal<QColorDialog>([&](QColorDialog* cd) {
      if (accept) {
        cd->accept();
      } else {
        cd->setCurrentColor(Qt::red);
        cd->reject();
      }
    });
    QTest::mouseClick(Child<QFrame>(d, "pnlBack"), Qt::LeftButton);
    zt::TAlphaColor after = 0;
    TfrmWurBrdEdit::ElementColor(Child<QFrame>(d, "pnlBack"), after);
    EXPECT_EQ(after, before);
  }

  // What was chosen is what OK stores.
  TWurloBoardSrvCfg out;
  d.StoreSettings(out);
  zt::TAlphaColor back = 0, text = 0;
  TfrmWurBrdEdit::ElementColor(Child<QFrame>(d, "pnlBack"), back);
  TfrmWurBrdEdit::ElementColor(Child<QLabel>(d, "lblBackText"), text);
  EXPECT_EQ(out.WBSettings->WBBackColor, back);
  EXPECT_EQ(out.WBSettings->WBTextColor, text);
}

// ---- OK rewrites the file through the settings classes: its comments and
// ---- unknown keys stay.

TEST_F(SettingsDialog, OkKeepsCommentsOfTheFile) {
  WriteSettings();
  std::string text = zt::test::ReadBytes(file);
  text = "; Nastavení serveru Wurlo Board\r\n" + text + "[Vlastni]\r\n; poznámka\r\nklic=hodnota\r\n";
  zt::test::WriteBytes(file, text);
  EXPECT_EQ(Run([](TfrmWurBrdEdit& d) {
              Child<QLineEdit>(d, "lbledtListenPort")->setText("22704");
              Ok(d);
            }),
            sraRestart);
  const std::string after = zt::test::ReadBytes(file);
  EXPECT_NE(after.find("; Nastavení serveru Wurlo Board"), std::string::npos) << after;
  EXPECT_NE(after.find("; poznámka"), std::string::npos) << after;
  EXPECT_NE(after.find("klic=hodnota"), std::string::npos) << after;
  EXPECT_EQ(ReadSettings()->WBSettings_Server->WBServerPort, 22704);
}

// ---- The window itself.

TEST_F(SettingsDialog, WindowLayout) {
  TfrmWurBrdEdit d;
  EXPECT_EQ(d.windowTitle(), "Wurlo Board nastavení serveru");
  EXPECT_EQ(d.size(), QSize(517, 685));
  EXPECT_EQ(d.palette().color(QPalette::Window), d.palette().color(QPalette::Base));
  EXPECT_EQ(Child<QLineEdit>(d, "lbledtServerSecurity")->inputMask(), "xxx-xxx;_");
  EXPECT_TRUE(Child<QPushButton>(d, "btnOK")->isDefault());
  EXPECT_EQ(Child<QComboBox>(d, "cbbTileMode")->count(), 3);
  EXPECT_EQ(Child<QSlider>(d, "trckbrPickupsSize")->minimum(), 0);
  EXPECT_EQ(Child<QSlider>(d, "trckbrPickupsSize")->maximum(), 10);
  EXPECT_EQ(Child<TRoundedPanel>(d, "rndpnlPrepTile")->Radius(), 14);
  EXPECT_FALSE(Child<TRoundedPanel>(d, "rndpnlReadyTile")->StrokeColor().isValid());
  EXPECT_EQ(Child<TRoundedPanel>(d, "rndpnlPrepTile")->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(Child<QLabel>(d, "lblPrepVal")->parentWidget(), Child<TRoundedPanel>(d, "rndpnlPrepTile"));
  EXPECT_EQ(Child<QLabel>(d, "lblReadyVal")->text(), "10");
  EXPECT_EQ(Child<QGroupBox>(d, "grpSettings")->height(), 249);
  EXPECT_LT(Child<QGroupBox>(d, "grpSettings")->geometry().bottom(),
            Child<QGroupBox>(d, "grpAppearance")->geometry().top());
  // Every control inside the window as it shows (the form's scroll area is
  // laid out when the window shows).
  d.show();
  for (QWidget* w : d.findChildren<QWidget*>()) {
    if (w->window() != &d || !w->isVisibleTo(&d)) continue;
    EXPECT_TRUE(QRect(QPoint(0, 0), d.size()).contains(w->mapTo(&d, w->rect().bottomRight())))
        << w->objectName().toStdString();
  }
}

// ---- The keyboard.

// Tab and Shift+Tab leave the allowed-address list for the next and the
// previous control, as they leave every other one; the list takes no tab
// characters.
TEST_F(SettingsDialog, TabLeavesTheAllowedAddresses) {
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* next;
  };
  const Case cases[] = {
      {"Tab", Qt::Key_Tab, Qt::NoModifier, "lbledtWebServerPort"},
      {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, "lbledtServerSecurity"},
  };
  TfrmWurBrdEdit d;
  d.show();
  d.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return d.isActiveWindow(); }));
  auto* memo = Child<QPlainTextEdit>(d, "mmoSrvAllowedClients");
  memo->setPlainText("127.0.0.1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memo->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(WaitUntil([&] { return memo->hasFocus(); }));
    QTest::keyClick(memo, c.key, c.modifiers);
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(focused ? focused->objectName().toStdString() : "no control", c.next);
    EXPECT_EQ(memo->toPlainText().toStdString(), "127.0.0.1");
  }
}

// The focus on a control as a person puts it there: on the first field, then
// Shift+Tab until the control has it. False when it never gets there.
bool FocusByShiftTab(TfrmWurBrdEdit& d, const char* aControl) {
  if (!WaitUntil([&] { return d.isActiveWindow(); })) return false;
  auto* first = Child<QLineEdit>(d, "lbledtListenPort");
  first->setFocus(Qt::OtherFocusReason);
  if (!WaitUntil([&] { return first->hasFocus(); })) return false;
  auto focused = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
  for (int i = 0; i < 20 && focused() != QLatin1String(aControl); ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  return focused() == QLatin1String(aControl);
}

// Return and Enter press the focused button, as Space does; where no button
// has the focus they press OK, except in the address list, which takes them
// as a new line. Esc is Storno wherever the focus is. Before the key the web
// port is edited, so a save shows in the file.
TEST_F(SettingsDialog, KeyOnTheFocusedControl) {
  enum Outcome { kSaved, kCancelled, kOpen };
  struct Case {
    const char* control;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Outcome outcome;
    const char* box;  // the title of the box the key brought; nullptr: none
    // Checks the dialog that stays open; Storno then ends it.
    std::function<void(TfrmWurBrdEdit&)> open;
  };
  const auto defaultLook = [](TfrmWurBrdEdit& d) {
    auto defaults = zt::MakeObj<TWurBrdAppConfig>();
    defaults->Clear();
    zt::TAlphaColor back = 0;
    TfrmWurBrdEdit::ElementColor(Child<QFrame>(d, "pnlBack"), back);
    EXPECT_EQ(back, defaults->WBBackColor | 0xFF000000u);
    EXPECT_EQ(Child<QSlider>(d, "trckbrPickupsSize")->value(), defaults->WurBrdStyle->WBTileSize[psPreparing]);
    EXPECT_EQ(Child<QLineEdit>(d, "lbledtWebServerPort")->text(), "9000");
  };
  const auto newLine = [](TfrmWurBrdEdit& d) {
    auto* memo = Child<QPlainTextEdit>(d, "mmoSrvAllowedClients");
    EXPECT_EQ(memo->blockCount(), 2) << memo->toPlainText().toStdString();
    EXPECT_TRUE(memo->toPlainText().contains("127.0.0.1")) << memo->toPlainText().toStdString();
  };
  const Case cases[] = {
      {"btnCancel", Qt::Key_Return, Qt::NoModifier, kCancelled, nullptr, {}},
      {"btnCancel", Qt::Key_Enter, Qt::KeypadModifier, kCancelled, nullptr, {}},
      {"btnCancel", Qt::Key_Space, Qt::NoModifier, kCancelled, nullptr, {}},
      {"btnCancel", Qt::Key_Escape, Qt::NoModifier, kCancelled, nullptr, {}},
      {"btnOK", Qt::Key_Return, Qt::NoModifier, kSaved, nullptr, {}},
      {"btnOK", Qt::Key_Space, Qt::NoModifier, kSaved, nullptr, {}},
      {"btnDefColors", Qt::Key_Return, Qt::NoModifier, kOpen, nullptr, defaultLook},
      {"btnDefColors", Qt::Key_Enter, Qt::KeypadModifier, kOpen, nullptr, defaultLook},
      {"btnDefColors", Qt::Key_Space, Qt::NoModifier, kOpen, nullptr, defaultLook},
      {"btnDefColors", Qt::Key_Escape, Qt::NoModifier, kCancelled, nullptr, {}},
      // Nothing listens on the listen port: the send fails into its box.
      {"btnUpdateCfg", Qt::Key_Return, Qt::NoModifier, kOpen, "Update", {}},
      {"btnUpdateCfg", Qt::Key_Space, Qt::NoModifier, kOpen, "Update", {}},
      {"lbledtListenPort", Qt::Key_Return, Qt::NoModifier, kSaved, nullptr, {}},
      {"lbledtListenPort", Qt::Key_Enter, Qt::KeypadModifier, kSaved, nullptr, {}},
      {"lbledtListenPort", Qt::Key_Escape, Qt::NoModifier, kCancelled, nullptr, {}},
      // Reached past the four buttons: OK is the default again.
      {"lbledtSysOpts", Qt::Key_Return, Qt::NoModifier, kSaved, nullptr, {}},
      {"mmoSrvAllowedClients", Qt::Key_Return, Qt::NoModifier, kOpen, nullptr, newLine},
      {"chkServerHttps", Qt::Key_Return, Qt::NoModifier, kSaved, nullptr, {}},
      {"trckbrPickupsSize", Qt::Key_Return, Qt::NoModifier, kSaved, nullptr, {}},
      {"cbbTileMode", Qt::Key_Return, Qt::NoModifier, kSaved, nullptr, {}},
  };
  zt::test::RefusingPort refusing;
  const int port = refusing.port;
  zt::test::WriteCertStore(tmp, zt::UTF8ToString(tmp.file("security_server.xml")));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + QKeySequence(c.key).toString().toStdString() +
                 (c.modifiers & Qt::KeypadModifier ? " (keypad)" : ""));
    WriteSettings([port](TWurloBoardSrvCfg& cfg) {
      cfg.WBSettings_Server->WBServerPort = port;
      cfg.WBSettings_Server->WBAllowedClients().Add(u"127.0.0.1");
      cfg.WBSettings->WBBackColor = 0xFF010203;
      cfg.WBSettings->WurBrdStyle->WBTileSize[psPreparing] = 9;
    });
    const std::string bytesBefore = zt::test::ReadBytes(file);
    bool reached = false, stillOpen = false;
    int result = -1;
    QString boxTitle;
    const TServiceRunAction answer = Run([&](TfrmWurBrdEdit& d) {
      Child<QLineEdit>(d, "lbledtWebServerPort")->setText("9000");
      reached = FocusByShiftTab(d, c.control);
      if (!reached) {
        Cancel(d);
        return;
      }
      QPointer<QTimer> waiter = OnModal<QMessageBox>([&](QMessageBox* box) {
        boxTitle = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
      });
      QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
      delete waiter.data();
      stillOpen = d.isVisible();
      result = d.result();
      if (!stillOpen) return;
      if (c.open) c.open(d);
      Cancel(d);
    });
    ASSERT_TRUE(reached) << "Shift+Tab does not reach it";
    const Outcome outcome = stillOpen ? kOpen : result == QDialog::Accepted ? kSaved : kCancelled;
    const char* const names[] = {"saved", "cancelled", "open"};
    EXPECT_STREQ(names[outcome], names[c.outcome]);
    EXPECT_EQ(boxTitle.toStdString(), c.box ? c.box : "");
    EXPECT_EQ(answer, sraRestart);
    if (c.outcome == kSaved) {
      EXPECT_EQ(ReadSettings()->WBSettings_Server->WBWebServerPort, 9000);
    } else {
      EXPECT_EQ(zt::test::ReadBytes(file), bytesBefore) << "the settings file was written";
    }
    std::filesystem::remove(file);
  }
}

// ---- The manager's settings: "Konfigurace" is this dialog.

TEST_F(SettingsDialog, ManagerSettingsHookOpensTheDialog) {
  TSvcMgrSettingsWurloBoard settings;
  ASSERT_TRUE(static_cast<bool>(settings.OnConfigure2));
  WriteSettings();
  const std::string bytesBefore = zt::test::ReadBytes(file);
  bool shown = false;
  OnModal<TfrmWurBrdEdit>([&](TfrmWurBrdEdit* d) {
    shown = Child<QLineEdit>(*d, "lbledtServerSecurity")->text() == "***-***";
    Cancel(*d);
  });
  settings.ConfigureWurloBoard_test(nullptr, File());
  EXPECT_TRUE(shown);
  EXPECT_EQ(zt::test::ReadBytes(file), bytesBefore);

  // The hook itself opens the settings folder's file; cancelled, it writes
  // nothing, and a folder without settings answers stop.
  const String own = zt::GetSettingsDir() + WurloBoardSrvCfgFileName;
  if (zt::FileExists(own)) GTEST_SKIP() << "the test program's folder has a settings file";
  String opened;
  OnModal<TfrmWurBrdEdit>([&](TfrmWurBrdEdit* d) {
    opened = d->SettingsFileName;
    Cancel(*d);
  });
  TServiceRunAction answer = sraNoChange;
  settings.OnConfigure2(nullptr, true, answer);
  EXPECT_EQ(opened, own);
  EXPECT_EQ(answer, sraStop);
  EXPECT_FALSE(zt::FileExists(own));
}

}  // namespace
}  // namespace wurbrd

namespace wurbrd {
namespace {

// ---- The dialog on screens of several sizes.

// Whether the window manager has framed the dialog and its frame lies inside
// the screen's available area.
bool PlacedInside(const TfrmWurBrdEdit& d) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  return d.frameGeometry() != d.geometry() && area.contains(d.frameGeometry());
}

std::string Rect(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// Where the form fits the screen, the dialog is the form at its size with no
// scroll bar; where it does not, the dialog is smaller and every control
// can be scrolled into view whole.
void ExpectEveryControlReachable(TfrmWurBrdEdit& d, bool afits) {
  SCOPED_TRACE("frame " + Rect(d.frameGeometry()) + " on " +
               Rect(QGuiApplication::primaryScreen()->availableGeometry()));
  auto* view = Child<QScrollArea>(d, "sbxForm");
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->widget(), nullptr);
  EXPECT_EQ(view->widget()->size(), QSize(517, 685));
  if (afits) {
    EXPECT_EQ(d.size(), QSize(517, 685));
    EXPECT_FALSE(view->verticalScrollBar()->isVisible());
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
    return;
  }
  EXPECT_LT(d.height(), 685);
  EXPECT_TRUE(view->verticalScrollBar()->isVisible());
  int controls = 0;
  for (QWidget* w : view->widget()->findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<QGroupBox*>(w) ||
        !w->isVisibleTo(view->widget()))
      continue;
    ++controls;
    // The whole control (ensureWidgetVisible brings only an edit's cursor).
    const QRect inForm(w->mapTo(view->widget(), QPoint(0, 0)), w->size());
    view->ensureVisible(inForm.center().x(), inForm.center().y(), inForm.width() / 2 + 1, inForm.height() / 2 + 1);
    const QRect shown(w->mapTo(view->viewport(), QPoint(0, 0)), w->size());
    EXPECT_TRUE(view->viewport()->rect().contains(shown))
        << w->objectName().toStdString() << " at " << Rect(shown) << " in " << Rect(view->viewport()->rect());
  }
  EXPECT_GT(controls, 30);
}

// The dialog as the program opens it, on the screen this run was given (the
// offscreen platform's, by its configuration file): its frame inside the
// available area and every control within reach. Run by the next test, once
// per screen.
TEST(SettingsDialogOnScreen, InsideTheAvailableArea) {
  const char* fits = getenv("ZT_DIALOG_SCREEN_FITS");
  if (!fits || !*fits) GTEST_SKIP() << "run by SettingsDialogScreens.InsideEveryScreen";
  App();
  TfrmWurBrdEdit d;
  d.show();
  EXPECT_TRUE(WaitUntil([&] { return PlacedInside(d); }, 5000))
      << "frame " << Rect(d.frameGeometry()) << " on " << Rect(QGuiApplication::primaryScreen()->availableGeometry());
  ExpectEveryControlReachable(d, std::string(fits) == "1");
}

// The value a control holds: a slider's position, a list's item.
int ControlValue(const QWidget* aControl) {
  if (auto* slider = qobject_cast<const QSlider*>(aControl)) return slider->value();
  if (auto* list = qobject_cast<const QComboBox*>(aControl)) return list->currentIndex();
  ADD_FAILURE() << aControl->objectName().toStdString() << " holds no value";
  return -1;
}

// One notch of the mouse wheel, down, over the middle of a control, as the
// window system delivers it: to the control under the mouse, and on to the
// widgets that hold it while none takes it.
void WheelDownOver(QWidget* aControl) {
  const QPointF at = QRectF(aControl->rect()).center();
  QWheelEvent wheel(at, aControl->mapToGlobal(at), QPoint(), QPoint(0, -QWheelEvent::DefaultDeltasPerStep),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // As QTest sends its keys: sendEvent would take the spontaneous mark off.
  QSpontaneKeyEvent::setSpontaneous(&wheel);
  qApp->notify(aControl, &wheel);
}

// The wheel goes to the focused control: over a value control without the
// focus it scrolls the form where the form scrolls, and leaves the value and
// the focus alone; over the focused control it changes the value.
TEST(SettingsDialogOnScreen, WheelGoesToTheFocusedControl) {
  const char* fits = getenv("ZT_DIALOG_SCREEN_FITS");
  if (!fits || !*fits) GTEST_SKIP() << "run by SettingsDialogScreens.InsideEveryScreen";
  App();
  struct Case {
    const char* control;
    bool focused;
  };
  const Case cases[] = {
      {"trckbrPickupsSize", false},
      {"cbbTileMode", false},
      {"trckbrPickupsSize", true},
      {"cbbTileMode", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + (c.focused ? " focused" : " not focused"));
    TfrmWurBrdEdit d;
    Child<QSlider>(d, "trckbrPickupsSize")->setValue(5);
    Child<QComboBox>(d, "cbbTileMode")->setCurrentIndex(1);
    d.show();
    d.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return PlacedInside(d) && d.isActiveWindow(); }, 5000));
    auto* control = Child<QWidget>(d, c.control);
    QWidget* focus = c.focused ? control : Child<QWidget>(d, "lbledtListenPort");
    focus->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(WaitUntil([&] { return focus->hasFocus(); }));
    QScrollBar* scroll = Child<QScrollArea>(d, "sbxForm")->verticalScrollBar();
    scroll->setValue(0);
    const int before = ControlValue(control);

    WheelDownOver(control);

    if (c.focused) {
      EXPECT_NE(ControlValue(control), before);
      EXPECT_EQ(scroll->value(), 0);
    } else {
      EXPECT_EQ(ControlValue(control), before);
      EXPECT_TRUE(focus->hasFocus());
      if (scroll->maximum() > 0)
        EXPECT_GT(scroll->value(), 0);
      else
        EXPECT_EQ(scroll->value(), 0);
    }
  }
}

// Each screen in a run of this program of its own: the offscreen platform
// takes its screen when the application starts; it has no task bar and draws
// a thin frame. Smaller than the dialog: 800x600, and 1024x768 at Qt's scale
// factors 1.5 and 2, 1920x1080 at 2; as large or larger: the others.
TEST(SettingsDialogScreens, InsideEveryScreen) {
  if (getenv("ZT_DIALOG_SCREEN_FITS")) GTEST_SKIP() << "the run on one screen";
  struct Case {
    const char* name;
    int width, height;
    const char* scale;
    bool fits;
  };
  const Case cases[] = {
      {"800x600", 800, 600, nullptr, false},
      {"1024x768 at scale 1.5", 1024, 768, "1.5", false},
      {"1024x768 at scale 2", 1024, 768, "2", false},
      {"1920x1080 at scale 2", 1920, 1080, "2", false},
      {"1024x768", 1024, 768, nullptr, true},
      {"1920x1080", 1920, 1080, nullptr, true},
      {"1280x720", 1280, 720, nullptr, true},
      {"1920x1080 at scale 1.5", 1920, 1080, "1.5", true},
  };
  zt::test::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string config = tmp.file("screen-" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".json");
    zt::test::WriteBytes(config, "{\"screens\":[{\"name\":\"test\",\"x\":0,\"y\":0,\"width\":" +
                                     std::to_string(c.width) + ",\"height\":" + std::to_string(c.height) +
                                     ",\"logicalDpi\":96}]}");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + QString::fromStdString(config));
    env.insert(QStringLiteral("ZT_DIALOG_SCREEN_FITS"), c.fits ? QStringLiteral("1") : QStringLiteral("0"));
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    if (c.scale) env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(c.scale));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=SettingsDialogOnScreen.*"), QStringLiteral("--gtest_color=no")});
    ASSERT_TRUE(run.waitForFinished(180000));
    const std::string out = run.readAll().toStdString();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << out;
    EXPECT_EQ(run.exitCode(), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 2 tests"), std::string::npos) << out;
  }
}

// What the X server holds of a window, in the screen's own pixels: the
// window, the window manager's frame around it (its ancestor just below the
// root) and the work area the window manager leaves free (_NET_WORKAREA).
struct TOnX {
  QRect Client, Frame, WorkArea;
};

template <class T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

std::optional<TOnX> OnX(const QWidget& aWindow) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return std::nullopt;
  xcb_connection_t* c = x11->connection();
  const auto window = static_cast<xcb_window_t>(aWindow.winId());
  xcb_window_t root = XCB_NONE, frame = window;
  for (;;) {
    XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr), &std::free);
    if (!tree) return std::nullopt;
    root = tree->root;
    if (tree->parent == root || tree->parent == XCB_NONE) break;
    frame = tree->parent;
  }
  auto onRoot = [&](xcb_window_t w) -> std::optional<QRect> {
    XReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr), &std::free);
    XReply<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr), &std::free);
    if (!g || !t) return std::nullopt;
    const int border = g->border_width;
    return QRect(t->dst_x - border, t->dst_y - border, g->width + 2 * border, g->height + 2 * border);
  };
  const char kWorkArea[] = "_NET_WORKAREA";
  XReply<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kWorkArea - 1, kWorkArea), nullptr), &std::free);
  if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;
  XReply<xcb_get_property_reply_t> area(
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr),
      &std::free);
  if (!area || xcb_get_property_value_length(area.get()) < 16) return std::nullopt;
  const auto* a = static_cast<const uint32_t*>(xcb_get_property_value(area.get()));
  const auto client = onRoot(window), outer = onRoot(frame);
  if (!client || !outer) return std::nullopt;
  return TOnX{*client, *outer, QRect(int(a[0]), int(a[1]), int(a[2]), int(a[3]))};
}

// Whether the X server shows the window framed at Qt's size (in the
// screen's pixels, Qt's rounded up or down), and with aPlace at Qt's place
// too.
bool XShowsQtsWindow(const QWidget& aWindow, const TOnX& aOnX, bool aPlace) {
  const qreal ratio = aWindow.devicePixelRatioF();
  const QRect g = aWindow.geometry();
  auto near = [ratio](int aNative, int aLogical) { return std::abs(aNative - aLogical * ratio) < 1; };
  return aOnX.Frame != aOnX.Client && near(aOnX.Client.width(), g.width()) &&
         near(aOnX.Client.height(), g.height()) &&
         (!aPlace || (near(aOnX.Client.x(), g.x()) && near(aOnX.Client.y(), g.y())));
}

// Once the X server shows the dialog as asked: its frame, in the screen's own
// pixels, inside the work area, whatever Qt's scale.
void ExpectFrameInsideOnX(const QWidget& aDialog, bool aPlace) {
  std::optional<TOnX> x;
  EXPECT_TRUE(WaitUntil([&] { return (x = OnX(aDialog)) && XShowsQtsWindow(aDialog, *x, aPlace); }, 10000));
  if (!x) return;
  EXPECT_TRUE(x->WorkArea.contains(x->Frame)) << "frame " << Rect(x->Frame) << " (window " << Rect(x->Client)
                                              << ") on the work area " << Rect(x->WorkArea) << " of the X server";
}

// The dialog on a real X server with a window manager, as a person sees it.
// Run by the screen test (tests/e2e), which passes where to save the picture
// and whether the form fits the screen; where it does not, a second picture
// shows the form scrolled to its end; where it does, two more show the focus
// on Storno and on "Výchozí vzhled". Its frame lies inside the work area
// also in the screen's own pixels, opened alone and from another window.
TEST(SettingsDialogScreen, Screenshot) {
  const char* path = getenv("ZT_DIALOG_SCREENSHOT");
  if (!path || !*path) GTEST_SKIP() << "ZT_DIALOG_SCREENSHOT not set (run by the screen test)";
  const char* fitsText = getenv("ZT_DIALOG_SCREEN_FITS");
  const bool fits = !fitsText || std::string(fitsText) != "0";
  App();
  zt::test::TempDir tmp;
  const String file = zt::UTF8ToString(tmp.file("WurloBoardSrvSvc.ini"));
  {
    TWurloBoardSrvCfg cfg;
    cfg.WBSettings_Server->WBServerClientSecurityCode = kCode;
    cfg.WBSettings_Server->WBServerOpts = u"log,https";
    cfg.WBSettings_Server->WBWebServerPort = 8443;
    cfg.WBSettings_Server->WBAllowedClients().Add(u"127.0.0.1");
    cfg.WBSettings_Server->WBAllowedClients().Add(u"192.168.1.20");
    cfg.SaveConfig(file);
  }
  auto shot = [](const QString& aPath) {
    return QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), aPath});
  };
  // The picture's path with a suffix before its extension.
  auto named = [path](const char* aSuffix) {
    QString named = QString::fromLocal8Bit(path);
    named.insert(named.lastIndexOf(QLatin1Char('.')), QLatin1String(aSuffix));
    return named;
  };
  int rc = -1, rcScrolled = 0, rcFocus = 0;
  OnModal<TfrmWurBrdEdit>([&](TfrmWurBrdEdit* d) {
    // Placed once the window manager has framed it; then a moment to paint.
    EXPECT_TRUE(WaitUntil([d] { return PlacedInside(*d); }, 10000))
        << "frame " << Rect(d->frameGeometry()) << " on "
        << Rect(QGuiApplication::primaryScreen()->availableGeometry());
    ExpectFrameInsideOnX(*d, true);
    WaitUntil([] { return false; }, 1000);
    rc = shot(QString::fromLocal8Bit(path));
    ExpectEveryControlReachable(*d, fits);
    if (!fits) {
      auto* view = Child<QScrollArea>(*d, "sbxForm");
      if (view) view->ensureWidgetVisible(Child<QPushButton>(*d, "btnCancel"), 0, 0);
      WaitUntil([] { return false; }, 500);
      rcScrolled = shot(named("-scrolled"));
    } else {
      // The focus on Storno, then on "Výchozí vzhled", as Shift+Tab from
      // the first field puts it there: the button Return would press.
      for (const auto& [button, suffix] :
           {std::pair{"btnCancel", "-focus-cancel"}, {"btnDefColors", "-focus-defcolors"}}) {
        EXPECT_TRUE(FocusByShiftTab(*d, button)) << button;
        WaitUntil([] { return false; }, 500);
        rcFocus |= shot(named(suffix));
      }
    }
    Cancel(*d);
  });
  TServiceRunAction answer = sraNoChange;
  RunSettingsDialog(file, answer);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(rcScrolled, 0);
  EXPECT_EQ(rcFocus, 0);
  EXPECT_EQ(answer, sraRestart);

  // Opened again from a framed window of the program, as from the manager's:
  // the dialog takes that window's frame for its own and is placed by its
  // frame before the window manager frames it (Qt does not learn where the
  // window manager then put it, so only the X server is asked).
  QWidget window;
  window.setWindowTitle(QStringLiteral("Wurlo Board"));
  window.resize(300, 200);
  window.show();
  ASSERT_TRUE(WaitUntil([&] { return window.frameGeometry() != window.geometry(); }, 10000));
  OnModal<TfrmWurBrdEdit>([&](TfrmWurBrdEdit* d) {
    ExpectFrameInsideOnX(*d, false);
    Cancel(*d);
  });
  RunSettingsDialog(file, answer);
  EXPECT_EQ(answer, sraRestart);
}

}  // namespace
}  // namespace wurbrd

namespace wurbrd {
namespace {

// "Odeslat vzhled" against a running board server, run by the end-to-end
// test that starts the server (tests/e2e/test_settings_dialog_send.py): the
// dialog opens on the server's settings file, the page colour and the
// preparing tile are chosen, the code is replaced when ZT_DIALOG_SEND_CODE
// is set, the appearance is sent and the dialog is cancelled. What the
// "Update" box said (nothing when none showed) goes to ZT_DIALOG_SEND_RESULT.
TEST(SettingsDialogSend, SendAppearance) {
  const char* ini = getenv("ZT_DIALOG_SEND_INI");
  const char* result = getenv("ZT_DIALOG_SEND_RESULT");
  if (!ini || !*ini || !result || !*result) GTEST_SKIP() << "run by tests/e2e/test_settings_dialog_send.py";
  App();
  zt::MainThread::SetMainThread();
  const char* code = getenv("ZT_DIALOG_SEND_CODE");

  auto choose = [](QWidget* aElement, const QColor& aColor) {
    OnModal<QColorDialog>([aColor](QColorDialog* cd) {
      cd->setCurrentColor(aColor);
      cd->accept();
    });
    QTest::mouseClick(aElement, Qt::LeftButton, {}, QPoint(3, 3));
  };
  QString boxTitle, boxText;
  bool boxShown = false, stillOpen = false;
  OnModal<TfrmWurBrdEdit>([&](TfrmWurBrdEdit* d) {
    choose(Child<QFrame>(*d, "pnlBack"), QColor(0x12, 0x34, 0x56));
    choose(Child<TRoundedPanel>(*d, "rndpnlPrepTile"), QColor(0x65, 0x43, 0x21));
    if (code && *code) SetCode(*d, QString::fromLatin1(code));
    QPointer<QTimer> waiter = OnModal<QMessageBox>([&](QMessageBox* box) {
      boxShown = true;
      boxTitle = box->windowTitle();
      boxText = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    // The send is synchronous: a box has come and gone when the click returns.
    QTest::mouseClick(Child<QPushButton>(*d, "btnUpdateCfg"), Qt::LeftButton);
    delete waiter.data();
    stillOpen = d->isVisible();
    Cancel(*d);
  });
  TServiceRunAction answer = sraNoChange;
  RunSettingsDialog(zt::UTF8ToString(ini), answer);
  EXPECT_TRUE(stillOpen);
  std::ofstream out(result, std::ios::binary | std::ios::trunc);
  out << (boxShown ? "box\n" : "none\n") << boxTitle.toStdString() << "\n" << boxText.toStdString() << "\n";
}

}  // namespace
}  // namespace wurbrd
