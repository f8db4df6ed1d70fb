// Run under a real X server with a window manager (tests/e2e/test_forms_screen.py):
// a device viewer with a receipt and its extra buttons, sent through the
// device-form hook, kept as a screenshot of the whole screen. Skipped elsewhere.
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "VCL.ZTDevForm.h"
#include "VCL.ZTDevFormModule.h"
#include "VCL.ZTFormsCommon.h"
#include "VCL.ZTWinMessages.h"
#include "ZTMessageHooks.h"

using namespace zt;

namespace {

void Wait(int ms) {
  QEventLoop wait;
  QTimer::singleShot(ms, &wait, &QEventLoop::quit);
  wait.exec();
}

TEST(DevFormScreen, ViewerWithAReceipt) {
  const char* path = getenv("ZT_DEVFORM_SCREENSHOT");
  if (!path || !*path) GTEST_SKIP() << "ZT_DEVFORM_SCREENSHOT not set (run by the screen test)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString oldDir = QDir::currentPath();
  QDir::setCurrent(dir.path());
  InstallZTWinMessages();
  const String receipt =
      u"Wurlo Bistro\r\nObjednávka č. 41\r\n--------------------------\r\n"
      u"1x Guláš s knedlíkem  159,00\r\n2x Pivo 0,5 l          98,00\r\n"
      u"--------------------------\r\nCelkem               257,00 Kč\r\n<close/>";
  EXPECT_EQ(DevFormHooked(u"Pokladna 1", u"Objednávka č. 40\r\n<close/>" + receipt, u"0"), 1);
  TDevForm* f = ZTWinMessages()->FormMessageHelper()->FormModule()->FindForm(u"Pokladna 1", false);
  ASSERT_NE(f, nullptr);
  f->SetReprintDeviceID(u"TISK1");
  f->ToggleMoreFunctions();
  f->move(60, 40);
  f->resize(420, 640);
  Wait(1500);
  EXPECT_EQ(f->windowTitle(), QString::fromUtf16(u"Wurlo tisk Pokladna 1 [2/2]"));
  EXPECT_TRUE(f->Lines()->toPlainText().contains(QString::fromUtf16(u"Celkem               257,00 Kč")));
  EXPECT_EQ(QProcess::execute(QStringLiteral("import"),
                              {QStringLiteral("-window"), QStringLiteral("root"), QString::fromLocal8Bit(path)}),
            0);
  UninstallZTWinMessages();
  QDir::setCurrent(oldDir);
}

}  // namespace
