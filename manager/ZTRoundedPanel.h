// A panel painted as a filled rectangle with rounded, anti-aliased corners
// and an optional outline. The corners show the parent's colour.
#pragma once
#include <QColor>
#include <QPainterPath>
#include <QWidget>

namespace wurbrd {

class TRoundedPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TRoundedPanel(QWidget* aParent = nullptr);

  int Radius() const { return fRadius; }
  void SetRadius(int aValue);  // negative values become 0
  // An invalid colour is "none": nothing is filled.
  QColor FillColor() const { return fFillColor; }
  void SetFillColor(const QColor& aValue);
  // An invalid colour is "none": no outline.
  QColor StrokeColor() const { return fStrokeColor; }
  void SetStrokeColor(const QColor& aValue);
  int StrokeWidth() const { return fStrokeWidth; }
  void SetStrokeWidth(int aValue);  // negative values become 0

  // The outline of a rectangle with corners of radius aRadius; a radius of 0
  // or less gives the plain rectangle. The radius is not capped at half the
  // size.
  static QPainterPath RoundedPath(const QRectF& aRect, qreal aRadius);
  // The rectangle filled and outlined: inset by half the stroke width
  // (rounded up) when an outline is drawn.
  QRectF PaintRect() const;

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void resizeEvent(QResizeEvent* aEvent) override;

 private:
  bool DrawsOutline() const { return fStrokeColor.isValid() && fStrokeWidth > 0; }

  int fRadius = 12;
  QColor fFillColor;
  QColor fStrokeColor;
  int fStrokeWidth = 1;
};

}  // namespace wurbrd
