// Placing desktop forms: the machine's monitors, a placement rule given on
// the command line ("monitor" and "formpos"), a test that a rectangle is
// visible on some monitor, and the form loader that keeps a form's position,
// size and window state in an ini section.
//
// Positions and sizes are the window's frame position (pos()) and its size
// (size()) throughout, so what is saved is what is restored.
#pragma once
#include <QRect>
#include <cstdint>
#include <optional>
#include <vector>

#include "ZTObject.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTTypes.h"

class QWidget;

namespace zt {

class TCustomIniFile;

struct TMonitorInfo {
  QRect BoundsRect;    // the whole monitor
  QRect WorkareaRect;  // without panels and task bars
  bool Primary = false;
};
using TMonitorList = std::vector<TMonitorInfo>;

// The monitors in the system's order; index 0 is the first enumerated.
class TWinMonitors : public TObject {
 public:
  String ClassName() const override { return u"TWinMonitors"; }
  // Fills the list from the screens of the application (none without one).
  void Refresh();
  const TMonitorList& Items() const { return fItems; }
  int Count() const { return static_cast<int>(fItems.size()); }

 private:
  TMonitorList fItems;
};

// True when aRect overlaps the work area of some monitor by more than 20
// pixels in width and in height.
bool FormRectIsVisible(const QRect& aRect, const TMonitorList& aMonitors);
bool FormRectIsVisible(const QRect& aRect);

// Border styles 0-5: frameless, fixed, sizeable, fixed dialog, fixed tool
// window, sizeable tool window.
constexpr int bsNone = 0;
constexpr int bsSingle = 1;
constexpr int bsSizeable = 2;
constexpr int bsDialog = 3;
constexpr int bsToolWindow = 4;
constexpr int bsSizeToolWin = 5;

struct TFormPlacement {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  int BorderStyle = bsSizeable;
};

// The placement rule as a pure function. aText: "left,top,width,height,
// border style,monitor index,1 when all values are percentages"; a value is
// a whole number or a whole number followed by "%". aFormBounds picks the
// monitor when neither aMonitorIndex nor piece 6 does; aReference (else
// aClientRect) gives missing left and top and the width-to-height ratio.
// False (aPlacement untouched) when the text is blank or there is no monitor.
bool CalcFormPos(const String& aText, const TMonitorList& aMonitors, int aMonitorIndex, const QRect& aFormBounds,
                 const QRect& aClientRect, const std::optional<QRect>& aReference, TFormPlacement& aPlacement);

// Applies the rule to a form (aMonitorIndex -1: none given).
void ApplyFormPos(const String& aText, QWidget* aForm, int aMonitorIndex,
                  const std::optional<QRect>& aReference = std::nullopt);
// The switches "monitor" (default -1) and "formpos" of the command line.
void ApplyFormPosFromCmdLine(QWidget* aForm);

int FormBorderStyle(const QWidget* aForm);
void SetFormBorderStyle(QWidget* aForm, int aBorderStyle);

enum TFormLoaderOption { floDontLoadForm, floDontSaveForm };
using TFormLoaderOptions = TSet<TFormLoaderOption>;
// TLoadFormOption and TSaveFormOption are the framework's (ZTTypes.h).
using TLoadFormOptions = TSet<TLoadFormOption>;
using TSaveFormOptions = TSet<TSaveFormOption>;

// Keeps a form's place in the ini: "ReadRect" and "ReadState" in the
// section, "Left", "Top", "Width", "Height" and "WindowState" (0 normal, 1
// minimised, 2 maximised) in the section + "\" + the form's object name.
class TFormLoaderCustom : public TObject {
 public:
  String ClassName() const override { return u"TFormLoaderCustom"; }
  virtual void AfterLoadForm(TCustomIniFile* xIni, QWidget* xForm);
  virtual void AfterSaveForm(TCustomIniFile* xIni, QWidget* xForm);

  void LoadFormIniObj(TCustomIniFile* xIni, QWidget* xForm, TLoadFormOptions aLoadFormOptions);
  void SaveFormIniObj(TCustomIniFile* xIni, QWidget* xForm, TSaveFormOptions aSaveFormOptions, bool& achanged);
  void LoadFormIniFile(const String& ainifilename, QWidget* xForm, TLoadFormOptions aLoadFormOptions);
  // Writes the file only when something changed.
  void SaveFormIniFile(const String& ainifilename, QWidget* xForm, TSaveFormOptions aSaveFormOptions);

  String SectionName() const;
  String FormSectionName(const QWidget* xForm) const;

  TFormLoaderOptions FormLoaderOptions;
  String InitSectionName = u"Forms";
};

class TFormLoader : public TFormLoaderCustom {
 public:
  String ClassName() const override { return u"TFormLoader"; }
};

}  // namespace zt
