// The rounded panel: its path, its inset and the pixels it paints.
#include "ZTRoundedPanel.h"

#include <gtest/gtest.h>

#include <QImage>

#include "ZTQtTestSupport.h"

namespace wurbrd {
namespace {

// Fixture whose parent widget paints a known colour, so any pixel the panel leaves unpainted reads
// back as kParent.
class RoundedPanelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zt::test::qt::App(); }

  // A 100 x 60 panel on a parent of a known colour, painted into an image.
  QImage Paint(TRoundedPanel& aPanel) {
    // The panel sits at (10,10) inside a 120 x 80 parent, so its 100 x 60 rectangle fits entirely
    // within the parent's filled background.
    aPanel.setGeometry(10, 10, 100, 60);
    parent.resize(120, 80);
    // RGB32 drops alpha, so each pixel compares as an opaque colour.
    return aPanel.grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  QWidget parent;
  const QColor kParent{0x10, 0x20, 0x30};
  void SetUp() override {
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, kParent);
    parent.setPalette(pal);
    // Without auto-fill the parent's Window colour would not be painted, and the corner case would
    // not read as kParent.
    parent.setAutoFillBackground(true);
  }
};

TEST_F(RoundedPanelTest, Defaults) {
  TRoundedPanel p;
  EXPECT_EQ(p.Radius(), 12);
  EXPECT_EQ(p.StrokeWidth(), 1);
  EXPECT_FALSE(p.StrokeColor().isValid());
  EXPECT_EQ(p.FillColor(), p.palette().color(QPalette::Button));
  // Negative radius and stroke width are clamped to 0.
  p.SetRadius(-3);
  p.SetStrokeWidth(-1);
  EXPECT_EQ(p.Radius(), 0);
  EXPECT_EQ(p.StrokeWidth(), 0);
}

TEST_F(RoundedPanelTest, PathShapes) {
  const QRectF r(0, 0, 100, 60);
  // Radius 0: the plain rectangle.
  const QPainterPath plain = TRoundedPanel::RoundedPath(r, 0);
  EXPECT_EQ(plain.boundingRect(), r);
  EXPECT_TRUE(plain.contains(QPointF(0.5, 0.5)));
  // Radius 14: the corner points are outside, the edges' middles inside.
  const QPainterPath round = TRoundedPanel::RoundedPath(r, 14);
  EXPECT_EQ(round.boundingRect(), r);
  EXPECT_EQ(round.fillRule(), Qt::OddEvenFill);
  // With radius 14, (1,1) is about 18.4 from the arc centre (14,14), so it falls outside the path;
  // (5,5) is about 12.7 from it, so it falls inside.
  for (QPointF out : {QPointF(1, 1), QPointF(99, 1), QPointF(99, 59), QPointF(1, 59)})
    EXPECT_FALSE(round.contains(out)) << out.x() << "," << out.y();
  for (QPointF in : {QPointF(50, 1), QPointF(99, 30), QPointF(50, 59), QPointF(1, 30), QPointF(5, 5)})
    EXPECT_TRUE(round.contains(in)) << in.x() << "," << in.y();
}

TEST_F(RoundedPanelTest, Pixels) {
  struct Case {
    const char* name;
    int radius;
    QColor fill;
    QColor stroke;
    int strokeWidth;
    QPoint at;
    QColor expected;
  };
  const QColor fill(0xE0, 0x40, 0x40), stroke(0x00, 0x00, 0xFF);
  const Case cases[] = {
      {"radius 0 fills the corner", 0, fill, QColor(), 1, {0, 0}, fill},
      {"a round corner shows the parent", 14, fill, QColor(), 1, {0, 0}, kParent},
      {"the middle is filled", 14, fill, QColor(), 1, {50, 30}, fill},
      {"no fill paints nothing", 0, QColor(), QColor(), 1, {50, 30}, kParent},
      {"width 3: the outline starts at 2", 0, fill, stroke, 3, {2, 30}, stroke},
      {"width 3: the fill inside the outline", 0, fill, stroke, 3, {10, 30}, fill},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh panel on the shared parent, so settings from one case do not carry
    // into the next.
    TRoundedPanel p(&parent);
    p.SetRadius(c.radius);
    p.SetFillColor(c.fill);
    p.SetStrokeColor(c.stroke);
    p.SetStrokeWidth(c.strokeWidth);
    const QImage img = Paint(p);
    // Colours are compared by name, so a failure prints both as hex text.
    EXPECT_EQ(QColor(img.pixel(c.at)).name().toStdString(), c.expected.name().toStdString());
  }
  TRoundedPanel p(&parent);
  p.SetStrokeColor(stroke);
  p.SetStrokeWidth(3);
  p.resize(100, 60);
  // A stroke of width 3 insets the paint rectangle by 2 on each side: 100 - 4 = 96 and 60 - 4 =
  // 56.
  EXPECT_EQ(p.PaintRect(), QRectF(2, 2, 96, 56));
}

}  // namespace
}  // namespace wurbrd
