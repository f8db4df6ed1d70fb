#include "VCL.ZTFormsCommon.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <utility>

namespace zt {

namespace {

// The letters whose average width is the horizontal dialog unit.
const QString kUnitLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

// Room in the title bar beside the caption (icon, close and maximise
// buttons, margins), in lines of the caption's font, and how much larger
// than the program's font a caption is taken to be.
constexpr int kCaptionRoomLines = 4;
constexpr double kCaptionFontGrowth = 1.15;

}  // namespace

// ---- Texts ----

QString ToQ(const String& s) { return QString::fromStdU16String(s); }
String FromQ(const QString& s) { return s.toStdU16String(); }

QString ToQLines(const String& s) {
  QString r;
  r.reserve(static_cast<qsizetype>(s.size()));
  for (size_t i = 0; i < s.size(); ++i) {
    const Char c = s[i];
    if (c == u'\r') {
      r += QLatin1Char('\n');
      if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;
    } else {
      r += QChar(c);
    }
  }
  return r;
}

// ---- Colours ----

QColor BGRToQColor(TColor aColor) {
  if (aColor == clNone || aColor == clDefault) return QColor();
  const uint32_t bgr = static_cast<uint32_t>(ResolveSysColor(aColor));
  return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

QColor ARGBToQColor(TAlphaColor aColor) { return QColor::fromRgba(static_cast<QRgb>(aColor)); }

TAlphaColor QColorToARGB(const QColor& aColor) { return static_cast<TAlphaColor>(aColor.rgba()); }

QColor PaletteColor(const QWidget* aWidget, QPalette::ColorRole aRole) { return aWidget->palette().color(aRole); }

void SetPaletteColor(QWidget* aWidget, QPalette::ColorRole aRole, const QColor& aColor) {
  QPalette pal = aWidget->palette();
  pal.setColor(aRole, aColor);
  aWidget->setPalette(pal);
}

// ---- Sizes and places ----

int MulDiv(int a, int b, int c) { return static_cast<int>(std::lround(static_cast<double>(a) * b / c)); }

TDialogUnits::TDialogUnits(const QFont& aFont) {
  const QFontMetrics fm(aFont);
  CharWidth = std::max(1, static_cast<int>(fm.horizontalAdvance(kUnitLetters) / kUnitLetters.size()));
  CharHeight = std::max(1, fm.height());
}

void CentreOnScreen(QWidget* aWindow) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || !aWindow) return;
  const QRect area = screen->availableGeometry();
  aWindow->move(area.left() + (area.width() - aWindow->width()) / 2,
                area.top() + (area.height() - aWindow->height()) / 2);
}

namespace {

// The fewest and the most of the screen's pixels that Qt gives as aLogical
// device-independent ones (it scales by the inverse of the ratio and rounds
// to the nearest).
std::pair<int, int> DevicePixels(int aLogical, qreal aRatio) {
  const qreal inverse = qreal(1) / aRatio;
  int low = static_cast<int>(std::floor((aLogical - 1) * aRatio));
  while (qRound(low * inverse) < aLogical) ++low;
  // At a ratio below 1 no pixel may give it.
  if (qRound(low * inverse) != aLogical) return {qRound(aLogical * aRatio), qRound(aLogical * aRatio)};
  int high = low;
  while (qRound((high + 1) * inverse) == aLogical) ++high;
  return {low, high};
}

int ToDevice(int aLogical, qreal aRatio) { return qRound(aLogical * aRatio); }

}  // namespace

TFrameRoom::TAxis::TAxis(int aStart, int aLength, int aBefore, int aAfter, qreal aRatio)
    : Start(aStart), Length(aLength), Before(aBefore), After(aAfter), Ratio(aRatio) {
  DevStart = DevicePixels(Start, Ratio).second;
  DevEnd = DevicePixels(Start, Ratio).first + DevicePixels(Length, Ratio).first;
  DevBefore = DevicePixels(Before, Ratio).second;
  DevAfter = DevicePixels(After, Ratio).second;
}

// A window is placed by its frame before it is framed, and by itself inside
// the frame once it is: the frame must fit either way.
int TFrameRoom::TAxis::FrameStart(int aPlace) const {
  return std::min(ToDevice(aPlace, Ratio), ToDevice(aPlace + Before, Ratio) - DevBefore);
}

int TFrameRoom::TAxis::FrameEnd(int aPlace, int aLength) const {
  return std::max(ToDevice(aPlace, Ratio) + DevBefore, ToDevice(aPlace + Before, Ratio)) +
         ToDevice(aLength, Ratio) + DevAfter;
}

bool TFrameRoom::TAxis::Fits(int aPlace, int aLength) const {
  return FrameStart(aPlace) >= DevStart && FrameEnd(aPlace, aLength) <= DevEnd;
}

int TFrameRoom::TAxis::First() const {
  int place = Start;
  while (FrameStart(place) < DevStart && place < Start + Length) ++place;
  return place;
}

int TFrameRoom::TAxis::Room() const {
  const int first = First();
  int length = std::max(0, Start + Length - first - Before - After);
  while (length > 0 && !Fits(first, length)) --length;
  return length;
}

int TFrameRoom::TAxis::Inside(int aPlace, int aLength) const {
  const int first = First();
  int place = std::max(first, std::min(aPlace, Start + Length - Before - aLength - After));
  while (place > first && !Fits(place, aLength)) --place;
  return place;
}

TFrameRoom::TFrameRoom(const QRect& aArea, const QMargins& aFrame, qreal aRatio, const QPoint& aOrigin)
    : fOrigin(aOrigin),
      fX(aArea.left() - aOrigin.x(), aArea.width(), aFrame.left(), aFrame.right(), aRatio),
      fY(aArea.top() - aOrigin.y(), aArea.height(), aFrame.top(), aFrame.bottom(), aRatio) {}

QSize TFrameRoom::Room() const { return {fX.Room(), fY.Room()}; }

QPoint TFrameRoom::Inside(const QPoint& aPlace, const QSize& aSize) const {
  const QPoint place = aPlace - fOrigin;
  return fOrigin + QPoint(fX.Inside(place.x(), aSize.width()), fY.Inside(place.y(), aSize.height()));
}

int CaptionFitWidth(const QString& aCaption) {
  // The window manager draws the caption in a font of its own, which a
  // program cannot ask for; window managers draw captions bold and larger.
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * kCaptionFontGrowth);
  const QFontMetrics fm(font);
  return fm.horizontalAdvance(aCaption) + kCaptionRoomLines * fm.height();
}

// ---- Threads ----

bool IsGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

bool RunOnGuiThread(const std::function<void()>& aFn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  if (QThread::currentThread() == app->thread())
    aFn();
  else
    QMetaObject::invokeMethod(app, aFn, Qt::BlockingQueuedConnection);
  return true;
}

void PostToGuiThread(QObject* aContext, std::function<void()> aFn) {
  if (IsGuiThread())
    aFn();
  else if (QCoreApplication::instance() && aContext)
    QMetaObject::invokeMethod(aContext, std::move(aFn), Qt::QueuedConnection);
}

// ---- Framework senders ----

QWidget* SenderWidget(const TObject* aSender) {
  auto* sender = dynamic_cast<const TQtSender*>(aSender);
  return sender ? qobject_cast<QWidget*>(sender->Object()) : nullptr;
}

}  // namespace zt
