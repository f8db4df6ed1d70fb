// What every desktop form of the framework and of the programs uses: texts
// to and from Qt, colours, palette colours, dialog units, centring, the room
// a framed window has on a screen, the width a caption needs, the hop to the
// application's thread, and the framework sender that stands for a Qt object.
#pragma once
#include <QColor>
#include <QMargins>
#include <QPalette>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>

#include "ZTColors.h"
#include "ZTObject.h"
#include "ZTString.h"

class QFont;
class QWidget;

namespace zt {

// ---- Texts ----

QString ToQ(const String& s);
String FromQ(const QString& s);
// A text for a label or memo: CR LF, a lone CR and a lone LF each end a line
// (the system's texts break lines with CR LF, some with a lone CR).
QString ToQLines(const String& s);

// ---- Colours ----

// A platform colour (0x00BBGGRR, system colours resolved); clNone and
// clDefault give an invalid QColor.
QColor BGRToQColor(TColor aColor);
// An alpha colour (0xAARRGGBB), alpha kept.
QColor ARGBToQColor(TAlphaColor aColor);
TAlphaColor QColorToARGB(const QColor& aColor);

QColor PaletteColor(const QWidget* aWidget, QPalette::ColorRole aRole);
// Sets one colour of the widget's own palette.
void SetPaletteColor(QWidget* aWidget, QPalette::ColorRole aRole, const QColor& aColor);

// ---- Sizes and places ----

// a * b / c rounded, as dialog units are computed.
int MulDiv(int a, int b, int c);

// Dialog units of a font: four horizontal units are the average width of
// the letters A to Z and a to z, eight vertical units the font's height.
struct TDialogUnits {
  explicit TDialogUnits(const QFont& aFont);
  int X(int aUnits) const { return MulDiv(aUnits, CharWidth, 4); }
  int Y(int aUnits) const { return MulDiv(aUnits, CharHeight, 8); }
  int CharWidth = 1;
  int CharHeight = 1;
};

// Centres a window on the work area of the primary screen.
void CentreOnScreen(QWidget* aWindow);

// Where a window with its frame may lie on a screen. Qt gives the work area
// and the window manager's frame in device-independent pixels, each rounded
// to the nearest from the screen's own pixels, and rounds the window's place
// and size back to them; at a fractional device pixel ratio a frame that
// fits the area as Qt gives it can end a pixel past the real one. These
// answer in device-independent pixels and round inward: the frame lies
// inside the area in the screen's own pixels whichever way Qt rounded. At
// ratio 1 they are the area and frame as given.
class TFrameRoom {
 public:
  // aArea and aFrame as Qt gives them; aOrigin is the screen's top left
  // corner, from which Qt scales.
  TFrameRoom(const QRect& aArea, const QMargins& aFrame, qreal aRatio, const QPoint& aOrigin = QPoint());
  // The largest window that fits inside with its frame.
  QSize Room() const;
  // The place for the frame of a window of aSize nearest to aPlace at which
  // it lies inside; the area's top left corner where the window is larger
  // than the room.
  QPoint Inside(const QPoint& aPlace, const QSize& aSize) const;

 private:
  // One direction: the area's start and length and the frame before and
  // after the window, relative to the screen's origin, and the same in the
  // screen's pixels as far inward as Qt's rounding allows.
  struct TAxis {
    TAxis(int aStart, int aLength, int aBefore, int aAfter, qreal aRatio);
    int FrameStart(int aPlace) const;
    int FrameEnd(int aPlace, int aLength) const;
    bool Fits(int aPlace, int aLength) const;
    int First() const;
    int Room() const;
    int Inside(int aPlace, int aLength) const;

    int Start, Length, Before, After;
    qreal Ratio;
    int DevStart, DevEnd, DevBefore, DevAfter;
  };
  QPoint fOrigin;
  TAxis fX, fY;
};

// The least width of a window whose caption must show whole: the text in a
// caption font (bold, larger than the program's) and room for the window's
// icon and buttons.
int CaptionFitWidth(const QString& aCaption);

// ---- Threads ----

// True on the thread of the application object.
bool IsGuiThread();
// Runs aFn on the application's thread and waits for it (at once when this
// is that thread). False when there is no application.
bool RunOnGuiThread(const std::function<void()>& aFn);
// Runs aFn on the application's thread: at once there, queued from others
// (the caller does not wait). A queued call is dropped when aContext is
// gone by then.
void PostToGuiThread(QObject* aContext, std::function<void()> aFn);

// ---- Framework senders ----

// A Qt object handed to the framework where it takes a sender: a widget
// owns the dialogs asked for with it, and an action names itself in log
// lines.
class TQtSender : public TObject {
 public:
  explicit TQtSender(QObject* aObject) : fObject(aObject) {}
  String ClassName() const override { return u"TQtSender"; }
  QObject* Object() const { return fObject; }

 private:
  QPointer<QObject> fObject;
};

// The Qt widget a sender stands for; nullptr for any other sender.
QWidget* SenderWidget(const TObject* aSender);

}  // namespace zt
