/*
 * Paints a widget as a filled rectangle with rounded, anti-aliased corners and an optional
 * outline. Each setter clamps or compares its value and asks for a repaint only when the value
 * changes. paintEvent builds the outline path from PaintRect and the radius, fills it, then
 * strokes it when both a stroke colour and a positive width are set. Colours are forced opaque,
 * and an invalid one becomes fully transparent.
 */
#include "ZTRoundedPanel.h"

#include <QPainter>
#include <QPen>

namespace wurbrd {

namespace {

// "None" is fully transparent; any other colour is opaque.
QColor Converted(const QColor& aColor) {
  if (!aColor.isValid()) return QColor(0, 0, 0, 0);
  // Any alpha on a valid colour is dropped, so a half-transparent colour paints opaque.
  QColor c = aColor;
  c.setAlpha(255);
  return c;
}

}  // namespace

TRoundedPanel::TRoundedPanel(QWidget* aParent) : QWidget(aParent) {
  fFillColor = palette().color(QPalette::Button);
  // The background is the parent's colour, so the corners blend in.
  setAutoFillBackground(true);
}

void TRoundedPanel::SetRadius(int aValue) {
  aValue = std::max(aValue, 0);
  if (aValue == fRadius) return;
  fRadius = aValue;
  update();
}

void TRoundedPanel::SetFillColor(const QColor& aValue) {
  if (aValue == fFillColor) return;
  fFillColor = aValue;
  update();
}

void TRoundedPanel::SetStrokeColor(const QColor& aValue) {
  if (aValue == fStrokeColor) return;
  fStrokeColor = aValue;
  update();
}

void TRoundedPanel::SetStrokeWidth(int aValue) {
  aValue = std::max(aValue, 0);
  if (aValue == fStrokeWidth) return;
  fStrokeWidth = aValue;
  update();
}

// For a 100x40 rectangle at 0,0 with radius 12, d is 24. The first arc's box is 0,0,24,24 starting
// at 180 degrees, the path then runs to 88,0, and the next box starts at 76,0.
QPainterPath TRoundedPanel::RoundedPath(const QRectF& aRect, qreal aRadius) {
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  const qreal x = aRect.x(), y = aRect.y(), w = aRect.width(), h = aRect.height();
  if (aRadius <= 0) {
    path.addRect(aRect);
    return path;
  }
  const qreal r = aRadius, d = 2 * r;
  // Angles run clockwise from the x axis on screen; Qt's run the other way.
  auto arc = [&](qreal bx, qreal by, qreal start) {
    const QRectF box(bx, by, d, d);
    // Only the first arc moves to its start point; the later arcs continue from the preceding
    // lineTo, so the subpath stays connected.
    if (path.elementCount() == 0) path.arcMoveTo(box, -start);
    path.arcTo(box, -start, -90);
  };
  arc(x, y, 180);
  path.lineTo(x + w - r, y);
  arc(x + w - d, y, 270);
  path.lineTo(x + w, y + h - r);
  arc(x + w - d, y + h - d, 0);
  path.lineTo(x + r, y + h);
  arc(x, y + h - d, 90);
  path.lineTo(x, y + r);
  path.closeSubpath();
  return path;
}

QRectF TRoundedPanel::PaintRect() const {
  // With stroke width 3 the inset is 2, so the half of the pen that lies outside the path still
  // falls inside the widget.
  const int inset = DrawsOutline() ? (fStrokeWidth + 1) / 2 : 0;
  return QRectF(inset, inset, width() - 2 * inset, height() - 2 * inset);
}

void TRoundedPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath path = RoundedPath(PaintRect(), fRadius);
  p.fillPath(path, Converted(fFillColor));
  if (DrawsOutline()) {
    QPen pen(Converted(fStrokeColor), fStrokeWidth);
    pen.setJoinStyle(Qt::RoundJoin);
    p.strokePath(path, pen);
  }
}

void TRoundedPanel::resizeEvent(QResizeEvent* aEvent) {
  QWidget::resizeEvent(aEvent);
  update();
}

}  // namespace wurbrd
