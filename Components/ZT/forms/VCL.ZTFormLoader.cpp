/*
 * Places top-level widgets. It snapshots the screens as monitor rectangles, and the pure
 * CalcFormPos turns a comma-separated placement text into a position, size and border style.
 * ApplyFormPos applies that result to a widget, reading the widget's current style first so that a
 * text without one keeps it. The border style is kept in a dynamic property because Qt has no such
 * setting. TFormLoaderCustom restores and saves frame position, size and window state in an ini
 * section, and a non-empty "formpos" switch on the command line replaces the ini when the caller
 * allows it.
 */
#include "VCL.ZTFormLoader.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <cstdlib>

#include "VCL.ZTFormsCommon.h"
#include "ZTCmdLine.h"
#include "ZTConsts.h"
#include "ZTIniFilesBase.h"
#include "ZTLogBase.h"
#include "ZTSysUtils.h"
#include "ZTUtils.h"

namespace zt {

namespace {

// The overlap must exceed this in both width and height: 21 by 300 pixels counts as visible, 20 by
// 300 does not.
constexpr int kMinVisibleOverlap = 20;
// Dynamic property name holding a form's border style; a form without the property reads as
// bsSizeable.
const char16_t kBorderStyleProperty[] = u"ztBorderStyle";
const char16_t kSaveErrorText[] = u"WrFrmINI";

int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

int OverlapArea(const QRect& a, const QRect& b) {
  const QRect i = a.intersected(b);
  return i.isEmpty() ? 0 : i.width() * i.height();
}

// The monitor the rule uses: the given index, else piece 6 when above 0,
// else the one the form overlaps most, else the primary one.
const TMonitorInfo* PickMonitor(const TMonitorList& aMonitors, int aMonitorIndex, int aPieceIndex,
                                const QRect& aFormBounds) {
  const int count = static_cast<int>(aMonitors.size());
  if (count == 0) return nullptr;
  if (aMonitorIndex >= 0 && aMonitorIndex < count) return &aMonitors[aMonitorIndex];
  // Piece 6 must be above 0, so "0" there does not pick monitor 0 but falls through to the overlap
  // test; out-of-range indexes fall through too.
  if (aPieceIndex > 0 && aPieceIndex < count) return &aMonitors[aPieceIndex];
  const TMonitorInfo* best = nullptr;
  int bestArea = 0;
  for (const TMonitorInfo& m : aMonitors) {
    const int area = OverlapArea(m.BoundsRect, aFormBounds);
    // The comparison is strictly greater, so among equal overlaps the first monitor wins, and a
    // form that overlaps no monitor leaves best null.
    if (area > bestArea) {
      bestArea = area;
      best = &m;
    }
  }
  if (best) return best;
  for (const TMonitorInfo& m : aMonitors)
    if (m.Primary) return &m;
  // When no monitor is flagged primary, the first one enumerated is used.
  return &aMonitors[0];
}

TMonitorList CurrentMonitors() {
  TWinMonitors monitors;
  // Each call takes a fresh snapshot, so screens added or removed since the last call are seen.
  monitors.Refresh();
  return monitors.Items();
}

// Frame position with client size, the same pair the loader saves and restores.
QRect FormBounds(const QWidget* aForm) { return QRect(aForm->pos(), aForm->size()); }

}  // namespace

// ---- Monitors --------------------------------------------------------------

void TWinMonitors::Refresh() {
  fItems.clear();
  // Without a QGuiApplication the list stays empty; CalcFormPos then returns false and
  // FormRectIsVisible returns false.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  QScreen* primary = QGuiApplication::primaryScreen();
  for (QScreen* s : QGuiApplication::screens())
    fItems.push_back({s->geometry(), s->availableGeometry(), s == primary});
}

bool FormRectIsVisible(const QRect& aRect, const TMonitorList& aMonitors) {
  for (const TMonitorInfo& m : aMonitors) {
    // Work areas are tested rather than whole monitors, so a rectangle that lies only under a task
    // bar does not count.
    const QRect i = aRect.intersected(m.WorkareaRect);
    if (!i.isEmpty() && i.width() > kMinVisibleOverlap && i.height() > kMinVisibleOverlap) return true;
  }
  return false;
}

bool FormRectIsVisible(const QRect& aRect) { return FormRectIsVisible(aRect, CurrentMonitors()); }

// ---- The placement rule ----------------------------------------------------

bool CalcFormPos(const String& aText, const TMonitorList& aMonitors, int aMonitorIndex, const QRect& aFormBounds,
                 const QRect& aClientRect, const std::optional<QRect>& aReference, TFormPlacement& aPlacement) {
  const String text = Trim(aText);
  if (text.empty()) return false;
  auto piece = [&text](int index) {
    String p;
    // Pieces are numbered from 1 here: left is piece 1 and the monitor index is piece 6.
    GetPiece(text, u",", index, p);
    return Trim(p);
  };
  const TMonitorInfo* monitor = PickMonitor(aMonitors, aMonitorIndex, StrToIntDef(piece(6), -1), aFormBounds);
  if (!monitor) return false;
  const QRect work = monitor->WorkareaRect;
  const QRect reference = aReference ? *aReference : aClientRect;
  const bool allPercent = piece(7) == u"1";

  int left = 0, top = 0, width = 0, height = 0;
  // A missing or unparsable left or top keeps the reference's corner; a missing width or height
  // becomes -1 for the derivation below.
  if (!ParseValueOrPercent(piece(1), left, work.width(), work.left(), allPercent)) left = reference.left();
  if (!ParseValueOrPercent(piece(2), top, work.height(), work.top(), allPercent)) top = reference.top();
  if (!ParseValueOrPercent(piece(3), width, work.width(), 0, allPercent)) width = -1;
  if (!ParseValueOrPercent(piece(4), height, work.height(), 0, allPercent)) height = -1;

  // A reference without area has no ratio: both sizes come from the work
  // area then (the division would be by zero).
  const int refWidth = std::abs(reference.width()), refHeight = std::abs(reference.height());
  const bool hasRatio = refWidth > 0 && refHeight > 0;
  const double ratio = hasRatio ? static_cast<double>(refWidth) / refHeight : 0.0;
  // Both derived sizes come from the parsed values before either is replaced. So when both are
  // missing, each takes the work area's size instead of deriving from the other. Worked case:
  // reference 400 by 300 and text ",,,600" give height 600 and width round(600 * 4/3) = 800. Text
  // ",,800" gives height round(800 * 3/4) = 600.
  const int derivedWidth = (height <= 0 || !hasRatio) ? work.width() : RoundHalfEven(height * ratio);
  const int derivedHeight = (width <= 0 || !hasRatio) ? work.height() : RoundHalfEven(width / ratio);
  // Only -1, from a missing piece or a literal "-1", is derived; any other negative value takes
  // the reference's size.
  if (height == -1)
    height = derivedHeight;
  else if (height < 0)
    height = reference.height();
  if (width == -1)
    width = derivedWidth;
  else if (width < 0)
    width = reference.width();

  aPlacement.Left = left;
  aPlacement.Top = top;
  aPlacement.Width = width;
  aPlacement.Height = height;
  // Piece 5 defaults to the style passed in, and a value outside 0 to 5 is ignored, so that style
  // is kept.
  const int border = StrToIntDef(piece(5), aPlacement.BorderStyle);
  if (border >= bsNone && border <= bsSizeToolWin) aPlacement.BorderStyle = border;
  return true;
}

int FormBorderStyle(const QWidget* aForm) {
  const QVariant v = aForm->property(QString::fromUtf16(kBorderStyleProperty).toLatin1().constData());
  return v.isValid() ? v.toInt() : bsSizeable;
}

void SetFormBorderStyle(QWidget* aForm, int aBorderStyle) {
  // Nothing is changed when the style is out of range or already in force.
  if (aBorderStyle < bsNone || aBorderStyle > bsSizeToolWin || FormBorderStyle(aForm) == aBorderStyle) return;
  // setWindowFlags hides a shown widget, so the visibility is remembered and restored at the end.
  const bool visible = aForm->isVisible();
  Qt::WindowFlags flags = Qt::Window;
  switch (aBorderStyle) {
    case bsNone: flags |= Qt::FramelessWindowHint; break;
    case bsDialog: flags = Qt::Dialog; break;
    case bsToolWindow:
    case bsSizeToolWin: flags = Qt::Tool; break;
    default: break;
  }
  aForm->setWindowFlags(flags);
  // bsSingle keeps plain window flags and differs from bsSizeable only in the fixed size set here.
  const bool fixed = aBorderStyle == bsSingle || aBorderStyle == bsDialog || aBorderStyle == bsToolWindow;
  // Fixed styles pin the current size. The others set the maximum to Qt's limit and then the
  // minimum back to 0, so the form can be resized again.
  if (fixed)
    aForm->setFixedSize(aForm->size());
  else
    aForm->setFixedSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), aForm->setMinimumSize(0, 0);
  aForm->setProperty(QString::fromUtf16(kBorderStyleProperty).toLatin1().constData(), aBorderStyle);
  if (visible) aForm->show();
}

void ApplyFormPos(const String& aText, QWidget* aForm, int aMonitorIndex, const std::optional<QRect>& aReference) {
  if (!aForm) return;
  TFormPlacement placement;
  // Seeded with the form's current style so that a text without piece 5 leaves the style
  // unchanged.
  placement.BorderStyle = FormBorderStyle(aForm);
  if (!CalcFormPos(aText, CurrentMonitors(), aMonitorIndex, FormBounds(aForm), aForm->rect(), aReference,
                   placement))
    return;
  SetFormBorderStyle(aForm, placement.BorderStyle);
  aForm->move(placement.Left, placement.Top);
  // A fixed-size form has equal minimum and maximum sizes, so resize() could not change it; its
  // fixed size is set to the new one instead.
  if (FormBorderStyle(aForm) == bsSingle || FormBorderStyle(aForm) == bsDialog ||
      FormBorderStyle(aForm) == bsToolWindow)
    aForm->setFixedSize(placement.Width, placement.Height);
  else
    aForm->resize(placement.Width, placement.Height);
}

void ApplyFormPosFromCmdLine(QWidget* aForm) {
  const TCmdLineZT& cmd = GlobalCmdLine();
  // Without a "formpos" switch the text is empty, CalcFormPos returns false and the form is left
  // as it is.
  ApplyFormPos(cmd.GetCmdValue(u"formpos", String()), aForm, cmd.GetCmdValueI(u"monitor", -1));
}

// ---- The form loader -------------------------------------------------------

void TFormLoaderCustom::AfterLoadForm(TCustomIniFile*, QWidget*) {}
void TFormLoaderCustom::AfterSaveForm(TCustomIniFile*, QWidget*) {}

String TFormLoaderCustom::SectionName() const {
  const String section = Trim(InitSectionName);
  // A blank InitSectionName falls back to "Forms".
  return section.empty() ? String(u"Forms") : section;
}

String TFormLoaderCustom::FormSectionName(const QWidget* xForm) const {
  const String name = xForm ? Trim(FromQ(xForm->objectName())) : String();
  // Example: section "Forms" and object name "Main" give "Forms\Main". A null or unnamed form uses
  // the section itself, beside "ReadRect".
  return name.empty() ? SectionName() : SectionName() + u"\\" + name;
}

void TFormLoaderCustom::LoadFormIniObj(TCustomIniFile* xIni, QWidget* xForm, TLoadFormOptions aLoadFormOptions) {
  if (!xIni || !xForm) return;
  String formpos;
  // A non-empty command-line placement replaces the ini entirely, and the early return skips
  // AfterLoadForm as well.
  if (aLoadFormOptions.Contains(lfAllowCommandLinePos) && GlobalCmdLine().GetCmdValueEx(u"formpos", formpos) &&
      !Trim(formpos).empty()) {
    ApplyFormPosFromCmdLine(xForm);
    return;
  }
  if (!FormLoaderOptions.Contains(floDontLoadForm)) {
    const String section = SectionName(), sub = FormSectionName(xForm);
    TLoadFormOptions options = aLoadFormOptions;
    // Both switches are read from the main section and default to true; false adds the matching
    // exclusions to the caller's options.
    if (!xIni->ReadBool(section, u"ReadRect", true)) {
      options.Include(lfoNoPosition);
      options.Include(lfoNoSize);
    }
    if (!xIni->ReadBool(section, u"ReadState", true)) options.Include(lfoNoState);

    // Centring applies only while the form has never been saved, which is detected by a missing
    // "Left" key.
    if (!options.Contains(lfCenterFormFirstTime) || xIni->ValueExists(sub, u"Left")) {
      if (!options.Contains(lfoNoPosition))
        xForm->move(xIni->ReadInteger(sub, u"Left", xForm->pos().x()), xIni->ReadInteger(sub, u"Top", xForm->pos().y()));
      if (!options.Contains(lfoNoSize))
        xForm->resize(xIni->ReadInteger(sub, u"Width", xForm->width()), xIni->ReadInteger(sub, u"Height", xForm->height()));
    } else if (!options.Contains(lfoNoPosition)) {
      if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        // Centres in the primary screen's geometry, measured from 0,0: a 1920 by 1080 screen and
        // an 800 by 600 form give 560, 240.
        xForm->move((s.width() - xForm->width()) / 2, (s.height() - xForm->height()) / 2);
      }
    }
    // A saved place that is now off every monitor, for example after a monitor was removed, moves
    // the form to the origin.
    if (!FormRectIsVisible(FormBounds(xForm))) xForm->move(0, 0);
    if (!options.Contains(lfoNoState)) {
      // A minimised state is not restored.
      const int state = xIni->ReadInteger(sub, u"WindowState", 0);
      // Saved state 1 (minimised) and any unknown value leave the window state as it is.
      if (state == 0)
        xForm->setWindowState(xForm->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
      else if (state == 2)
        xForm->setWindowState((xForm->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    }
  }
  // Runs even when floDontLoadForm is set.
  AfterLoadForm(xIni, xForm);
}

void TFormLoaderCustom::SaveFormIniObj(TCustomIniFile* xIni, QWidget* xForm, TSaveFormOptions aSaveFormOptions,
                                       bool& achanged) {
  // Reset first so that an early return on a null ini reports no change.
  achanged = false;
  if (!xIni) return;
  String before, after;
  // Digests taken before and after all writes, including those of AfterSaveForm, tell whether
  // anything changed.
  IniDigestText(xIni, before);
  if (!FormLoaderOptions.Contains(floDontSaveForm) && xForm) {
    try {
      const String sub = FormSectionName(xForm);
      if (!aSaveFormOptions.Contains(sfoNoState)) {
        const Qt::WindowStates st = xForm->windowState();
        xIni->WriteInteger(sub, u"WindowState", st & Qt::WindowMinimized ? 1 : st & Qt::WindowMaximized ? 2 : 0);
      }
      // The normal place of a maximised or minimised window; the frame
      // offset of the current state turns its client origin into pos().
      QRect r = FormBounds(xForm);
      // normalGeometry gives the client rectangle, so the current frame offset is subtracted.
      // Worked case: client origin 108,130 with pos() 100,100 gives an offset of 8,30, so a normal
      // client rectangle at 208,230 is saved as 200,200.
      if (xForm->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) {
        const QRect normal = xForm->normalGeometry();
        if (normal.isValid()) {
          const QPoint frame = xForm->geometry().topLeft() - xForm->pos();
          r = QRect(normal.topLeft() - frame, normal.size());
        }
      }
      if (!aSaveFormOptions.Contains(sfoNoPosition)) {
        xIni->WriteInteger(sub, u"Left", r.left());
        xIni->WriteInteger(sub, u"Top", r.top());
      }
      if (!aSaveFormOptions.Contains(sfoNoSize)) {
        xIni->WriteInteger(sub, u"Width", r.width());
        xIni->WriteInteger(sub, u"Height", r.height());
      }
    } catch (const Exception& E) {
      // A failing write is logged and the rest still runs: AfterSaveForm and the second digest.
      LogExceptionText(E, kSaveErrorText, 101);
    }
  }
  // Also called with floDontSaveForm set or with a null form, so overrides must allow xForm to be
  // nullptr.
  AfterSaveForm(xIni, xForm);
  IniDigestText(xIni, after);
  achanged = before != after;
}

void TFormLoaderCustom::LoadFormIniFile(const String& ainifilename, QWidget* xForm,
                                        TLoadFormOptions aLoadFormOptions) {
  TMemIniFileZT ini(ainifilename);
  LoadFormIniObj(&ini, xForm, aLoadFormOptions);
}

void TFormLoaderCustom::SaveFormIniFile(const String& ainifilename, QWidget* xForm,
                                        TSaveFormOptions aSaveFormOptions) {
  // The ini's folder is created first so that the later write has a place to go.
  ForceDirectories(ExtractFilePath(ainifilename));
  TMemIniFileZT ini(ainifilename);
  // With auto-save off, the write is left to UpdateFile below, which runs only when the digests
  // differ.
  ini.SetAutoSave(false);
  bool changed = false;
  SaveFormIniObj(&ini, xForm, aSaveFormOptions, changed);
  if (changed) ini.UpdateFile();
}

}  // namespace zt
