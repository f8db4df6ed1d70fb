// Run under a real X server with a window manager (tests/e2e/test_forms_screen.py):
// shows the progress form, then a timed question over a main window, and keeps
// a screenshot of the whole screen for each. Skipped elsewhere.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include "VCL.ZTProgress.h"
#include "VCL.ZTWinMessages.h"
#include "ZTLogCapture.h"
#include "ZTMessageHooks.h"
#include "ZTQtTestSupport.h"

using namespace zt;

namespace {

TEST(Screenshot, MessageBoxOverProgressForm) {
  const char* path = getenv("ZT_FORMS_SCREENSHOT");
  if (!path || !*path) GTEST_SKIP() << "ZT_FORMS_SCREENSHOT not set (run by the screen test)";
  QWidget main;
  main.setWindowTitle(QStringLiteral("WurloBoardSrvSvcMgr"));
  main.resize(640, 420);
  main.move(40, 40);
  main.show();
  SetDialogOwnerControl(&main);
  InstallZTWinMessages();
  InstallProgressForm();
  ShowProgressHooked(0, 10, u"Instaluji službu...", paEnabled);
  ShowProgressHooked(4, -2, u"@", paNoChange);
  // The progress form first, then the box (the progress hides while a box shows).
  QEventLoop wait;
  QTimer::singleShot(1200, &wait, &QEventLoop::quit);
  wait.exec();
  const QString progressPath = QString::fromLocal8Bit(path).replace(QStringLiteral(".png"), QStringLiteral("_progress.png"));
  EXPECT_EQ(QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), progressPath}), 0);

  int rc = -1;
  QString buttonText;
  zt::test::qt::OnModal([&](QWidget* box) {
    QTimer::singleShot(1200, box, [&, box] {
      if (auto* cancel = box->findChild<QPushButton*>(QStringLiteral("Cancel"))) buttonText = cancel->text();
      rc = QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                         QString::fromLocal8Bit(path)});
      for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->isDefault()) b->click();
    });
  });
  const bool answer = ConfirmOCHooked(nullptr, u"Služba WurloBoardSrvService neběží.\r\nSpustit ji?", false,
                                      u"Správce služby", u"", u"#11#8000");
  EXPECT_FALSE(answer);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(buttonText.startsWith(QString::fromUtf16(u"&Zrušit ["))) << buttonText.toStdString();
  FreeProgressWindows();
  UninstallZTWinMessages();
  SetDialogOwnerControl(nullptr);
}

// A screenshot of the next modal window a while after it shows (the screen
// test checks that it was taken); the window is then closed with its
// default button, or its only one.
void ShootNextModal(const QString& aPath) {
  zt::test::qt::OnModal([aPath](QWidget* box) {
    QTimer::singleShot(900, box, [aPath, box] {
      QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), aPath});
      const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
      for (QPushButton* b : buttons)
        if (b->isDefault() || buttons.size() == 1) {
          b->click();
          return;
        }
    });
  });
}

// Boxes whose text is short under a caption that must show whole, and a
// text whose lines a lone CR parts.
TEST(Screenshot, ShortTextsAndLineBreaks) {
  const char* path = getenv("ZT_FORMS_SCREENSHOT");
  if (!path || !*path) GTEST_SKIP() << "ZT_FORMS_SCREENSHOT not set (run by the screen test)";
  auto shot = [path](const char* aSuffix) {
    return QString::fromLocal8Bit(path).replace(QStringLiteral(".png"), QString::fromLatin1(aSuffix));
  };
  InstallZTWinMessages();
  ShootNextModal(shot("_plain_update.png"));
  ShowPlainMessageBox(u"Update", u"Chyba", QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok);
  ShootNextModal(shot("_short_title.png"));
  ShowMessageHooked(nullptr, u"Hotovo.", u"Aktualizace vzhledu serveru Wurlo Board");
  ShootNextModal(shot("_two_lines.png"));
  ShowMessageHooked(nullptr, u"[ESC] pro uzavření okna\r[F2] pro uložení textu do souboru");
  UninstallZTWinMessages();
}

}  // namespace
