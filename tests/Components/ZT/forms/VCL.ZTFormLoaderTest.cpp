#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <optional>

#include "VCL.ZTFormLoader.h"
#include "VCL.ZTFormsCommon.h"
#include "ZTIniFilesBase.h"

using namespace zt;

namespace {

// Two monitors: 1920 x 1080 (task bar 40 high) and 1280 x 1024 right of it.
const TMonitorList kMonitors = {
    {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), true},
    {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1000), false},
};
const QRect kOnFirst(100, 100, 400, 300);
const QRect kOnSecond(2000, 100, 400, 300);
const QRect kClient(0, 0, 400, 300);  // ratio 4:3

TEST(FormPos, RuleTable) {
  const struct {
    const char16_t* text;
    int monitor;
    QRect bounds;
    std::optional<QRect> reference;
    int left, top, width, height, border;
  } cases[] = {
      // 10% of 1920 x 1040; the height follows the 4:3 client area.
      {u"10%,10%,50%", -1, kOnFirst, std::nullopt, 192, 104, 960, 720, bsSizeable},
      // Only left and top: both sizes from the work area.
      {u"0,0", -1, kOnFirst, std::nullopt, 0, 0, 1920, 1040, bsSizeable},
      // Piece 6 selects the second monitor; its work area is the base.
      {u"10%,10%,50%,,,1", -1, kOnFirst, std::nullopt, 2048, 100, 640, 480, bsSizeable},
      // Piece 6 of 0 selects nothing: the monitor of the form's bounds.
      {u"10,10,50,,,0", -1, kOnSecond, std::nullopt, 10, 10, 50, 38, bsSizeable},
      // The given index wins over piece 6.
      {u"50%,0,10%,,,0", 1, kOnFirst, std::nullopt, 2560, 0, 128, 96, bsSizeable},
      // Piece 7 "1": every value is a percentage.
      {u"10,10,50,40,,,1", -1, kOnFirst, std::nullopt, 192, 104, 960, 416, bsSizeable},
      // Left and top that are not numbers come from the reference.
      {u"x,,200,100", -1, kOnFirst, QRect(30, 40, 200, 100), 30, 40, 200, 100, bsSizeable},
      // Negative sizes other than -1: the reference's.
      {u"5,5,-2,-3", -1, kOnFirst, std::nullopt, 5, 5, 400, 300, bsSizeable},
      // Height only: the width follows the ratio.
      {u"0,0,,300", -1, kOnFirst, std::nullopt, 0, 0, 400, 300, bsSizeable},
      // A reference without area: the derived sizes are the work area's.
      {u"0,0,500", -1, kOnFirst, QRect(0, 0, 0, 0), 0, 0, 500, 1040, bsSizeable},
      {u"0,0,,500", -1, kOnFirst, QRect(0, 0, 300, 0), 0, 0, 1920, 500, bsSizeable},
      // Border style 0-5 is taken, anything else keeps the current one.
      {u"0,0,10,10,3", -1, kOnFirst, std::nullopt, 0, 0, 10, 10, bsDialog},
      {u"0,0,10,10,9", -1, kOnFirst, std::nullopt, 0, 0, 10, 10, bsSizeable},
      // Bounds on no monitor: the primary one.
      {u"10%,0", -1, QRect(-5000, -5000, 10, 10), std::nullopt, 192, 0, 1920, 1040, bsSizeable},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    TFormPlacement p;
    ASSERT_TRUE(CalcFormPos(c.text, kMonitors, c.monitor, c.bounds, kClient, c.reference, p));
    EXPECT_EQ(p.Left, c.left);
    EXPECT_EQ(p.Top, c.top);
    EXPECT_EQ(p.Width, c.width);
    EXPECT_EQ(p.Height, c.height);
    EXPECT_EQ(p.BorderStyle, c.border);
  }
}

TEST(FormPos, BlankTextOrNoMonitorChangesNothing) {
  TFormPlacement p;
  p.Left = 7;
  EXPECT_FALSE(CalcFormPos(u"  ", kMonitors, -1, kOnFirst, kClient, std::nullopt, p));
  EXPECT_FALSE(CalcFormPos(u"1,2", {}, -1, kOnFirst, kClient, std::nullopt, p));
  EXPECT_EQ(p.Left, 7);
}

TEST(FormPos, VisibleWithMoreThan20PixelsOverlap) {
  const struct {
    QRect rect;
    bool visible;
  } cases[] = {
      {QRect(1899, 100, 200, 200), true},    // 21 wide on the first work area
      {QRect(1900, 100, 200, 200), true},    // 20 on the first, 180 on the second
      {QRect(3179, 100, 200, 200), true},    // 21 on the second
      {QRect(3180, 100, 200, 200), false},   // 20
      {QRect(100, 1019, 200, 200), true},    // 21 high above the task bar
      {QRect(100, 1020, 200, 200), false},   // 20
      {QRect(-179, -179, 200, 200), true},   // 21 x 21 at the top left corner
      {QRect(-180, -179, 200, 200), false},
      {QRect(5000, 5000, 300, 300), false},  // a monitor that has gone
  };
  for (const auto& c : cases) EXPECT_EQ(FormRectIsVisible(c.rect, kMonitors), c.visible) << c.rect.x() << "," << c.rect.y();
}

// ---- The loader on the real screen (offscreen in the test run, Xvfb with
// icewm in the screen test) ---------------------------------------------------

class FormLoaderOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    file = FromQ(dir.filePath(QStringLiteral("Settings/forms.ini")));
  }
  static void Settle(QWidget& w) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(300);  // the window manager places the frame
  }
  void WriteIni(const char* text) {
    QFile f(ToQ(file));
    QDir().mkpath(QFileInfo(f).path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
  QTemporaryDir dir;
  String file;
  TFormLoader loader;
};

TEST_F(FormLoaderOnScreen, ReopensWhereItWasSavedAndSavesOnlyChanges) {
  QPoint saved;
  {
    QWidget form;
    form.setObjectName(QStringLiteral("Spravce"));
    form.resize(420, 260);
    form.move(230, 170);
    Settle(form);
    saved = form.pos();
    loader.SaveFormIniFile(file, &form, {});
  }
  TMemIniFileZT ini(file);
  EXPECT_EQ(ini.ReadInteger(u"Forms\\Spravce", u"Left", -1), saved.x());
  EXPECT_EQ(ini.ReadInteger(u"Forms\\Spravce", u"Top", -1), saved.y());
  EXPECT_EQ(ini.ReadInteger(u"Forms\\Spravce", u"Width", -1), 420);
  EXPECT_EQ(ini.ReadInteger(u"Forms\\Spravce", u"Height", -1), 260);
  EXPECT_EQ(ini.ReadInteger(u"Forms\\Spravce", u"WindowState", -1), 0);

  QWidget again;
  again.setObjectName(QStringLiteral("Spravce"));
  loader.LoadFormIniFile(file, &again, {});
  Settle(again);
  EXPECT_EQ(again.pos(), saved);
  EXPECT_EQ(again.size(), QSize(420, 260));

  // The same place again: nothing changes, the file is not written.
  const QByteArray before = [&] {
    QFile f(ToQ(file));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  const QDateTime mtime = QFileInfo(ToQ(file)).lastModified();
  QTest::qWait(20);
  {
    TMemIniFileZT same(file);
    bool changed = true;
    loader.SaveFormIniObj(&same, &again, {}, changed);
    EXPECT_FALSE(changed);
  }
  loader.SaveFormIniFile(file, &again, {});
  EXPECT_EQ(QFileInfo(ToQ(file)).lastModified(), mtime);
  QFile f(ToQ(file));
  f.open(QIODevice::ReadOnly);
  EXPECT_EQ(f.readAll(), before);
}

TEST_F(FormLoaderOnScreen, OffEveryMonitorComesBackAtTheOrigin) {
  WriteIni("[Forms\\Gone]\nLeft=6000\nTop=5000\nWidth=300\nHeight=200\n");
  QWidget form;
  form.setObjectName(QStringLiteral("Gone"));
  loader.LoadFormIniFile(file, &form, {});
  EXPECT_EQ(form.pos(), QPoint(0, 0));
  EXPECT_EQ(form.size(), QSize(300, 200));
}

TEST_F(FormLoaderOnScreen, MinimisedOpensNormalMaximisedIsKept) {
  WriteIni("[Forms\\A]\nLeft=10\nTop=10\nWidth=300\nHeight=200\nWindowState=1\n"
           "[Forms\\B]\nLeft=10\nTop=10\nWidth=300\nHeight=200\nWindowState=2\n");
  QWidget a, b;
  a.setObjectName(QStringLiteral("A"));
  b.setObjectName(QStringLiteral("B"));
  loader.LoadFormIniFile(file, &a, {});
  loader.LoadFormIniFile(file, &b, {});
  EXPECT_EQ(a.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), Qt::WindowNoState);
  EXPECT_TRUE(b.windowState() & Qt::WindowMaximized);
}

TEST_F(FormLoaderOnScreen, ReadRectOffAndCentreFirstTime) {
  WriteIni("[Forms]\nReadRect=0\n[Forms\\A]\nLeft=10\nTop=10\nWidth=300\nHeight=200\n");
  QWidget a;
  a.setObjectName(QStringLiteral("A"));
  a.resize(111, 99);
  a.move(40, 50);
  loader.LoadFormIniFile(file, &a, {});
  EXPECT_EQ(a.pos(), QPoint(40, 50));
  EXPECT_EQ(a.size(), QSize(111, 99));

  // Without a saved place the form is centred on the screen.
  WriteIni("[Forms\\A]\nLeft=10\n");
  QWidget fresh;
  fresh.setObjectName(QStringLiteral("New"));
  fresh.resize(200, 100);
  loader.LoadFormIniFile(file, &fresh, {lfCenterFormFirstTime});
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(fresh.pos(), QPoint((screen.width() - 200) / 2, (screen.height() - 100) / 2));
}

TEST_F(FormLoaderOnScreen, SaveOptionsAndOwnSection) {
  QWidget form;
  form.setObjectName(QStringLiteral(" Okno "));
  form.resize(150, 120);
  loader.InitSectionName = u"Okna";
  loader.SaveFormIniFile(file, &form, {sfoNoSize, sfoNoState});
  TMemIniFileZT ini(file);
  EXPECT_TRUE(ini.ValueExists(u"Okna\\Okno", u"Left"));
  EXPECT_FALSE(ini.ValueExists(u"Okna\\Okno", u"Width"));
  EXPECT_FALSE(ini.ValueExists(u"Okna\\Okno", u"WindowState"));
  loader.FormLoaderOptions.Include(floDontSaveForm);
  const String other = FromQ(dir.filePath(QStringLiteral("other.ini")));
  loader.SaveFormIniFile(other, &form, {});
  EXPECT_FALSE(QFileInfo::exists(ToQ(other)));
}

TEST_F(FormLoaderOnScreen, MaximisedSavesItsNormalPlace) {
  QWidget form;
  form.setObjectName(QStringLiteral("Max"));
  form.resize(360, 240);
  form.move(150, 120);
  Settle(form);
  const QPoint normalPos = form.pos();
  form.showMaximized();
  QTest::qWait(300);
  loader.SaveFormIniFile(file, &form, {});
  TMemIniFileZT ini(file);
  EXPECT_EQ(ini.ReadInteger(u"Forms\\Max", u"WindowState", -1), 2);
  EXPECT_EQ(ini.ReadInteger(u"Forms\\Max", u"Left", -1), normalPos.x());
  EXPECT_EQ(ini.ReadInteger(u"Forms\\Max", u"Top", -1), normalPos.y());
  EXPECT_EQ(ini.ReadInteger(u"Forms\\Max", u"Width", -1), 360);
  EXPECT_EQ(ini.ReadInteger(u"Forms\\Max", u"Height", -1), 240);
}

}  // namespace
