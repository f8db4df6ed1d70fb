// The viewer of what the framework sends to a device (a printer driven with
// ESC/POS text): a history of the printed texts, one of them shown after the
// ESC/POS text processor, paging through the history, saving the text,
// choosing the font and asking for a reprint. Its place, font and caption
// template are kept per device id in "DevForm.ini" in the local-data folder.
#pragma once
#include <QDialog>
#include <QIcon>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ZTColors.h"
#include "ZTString.h"

class QPlainTextEdit;
class QStatusBar;
class QToolButton;
class QWidget;

namespace zt {

class TFormLoader;
class TDevForm;

// One entry of the history: the text as sent, with its control sequences.
struct TPrintData {
  String data;
};

// Asks the device aDeviceID to print aRawText again; aResult is a result
// string ("OK" or "ERR#[code]:text").
using TDevFormReprintEvent =
    std::function<void(TDevForm* Sender, const String& aDeviceID, String& aResult, const String& aRawText)>;

// The form's pictures (48 x 48) by index; "Další funkce" shows 8 while the
// extra buttons are hidden and 7 while they show.
constexpr int dfpReprint = 0;
constexpr int dfpPrevious = 1;
constexpr int dfpNext = 2;
constexpr int dfpClose = 3;
constexpr int dfpFirst = 4;
constexpr int dfpTenBack = 5;
constexpr int dfpTenForward = 6;
constexpr int dfpLessFunctions = 7;
constexpr int dfpMoreFunctions = 8;
constexpr int dfpLast = 9;
constexpr int dfpSave = 10;
constexpr int dfpClearAll = 11;
constexpr int dfpSelectAll = 12;
constexpr int dfpCopy = 13;
constexpr int dfpFont = 14;
constexpr int dfpInfo = 15;
constexpr int dfpCount = 16;
QIcon DevFormPicture(int aIndex);

// Font style bits of "fontstyle".
constexpr int dfsBold = 1;
constexpr int dfsItalic = 2;
constexpr int dfsUnderline = 4;
constexpr int dfsStrikeOut = 8;

class TDevForm : public QDialog {
  Q_OBJECT
 public:
  // aOwner may be nullptr. With "ShowOnTaskBar" on the window is a
  // top-level window of its own (its own task-bar button) whatever the owner.
  TDevForm(QWidget* aOwner, const String& aDevFormType, const String& aDevFormID);
  // Saves the settings when an id is set.
  ~TDevForm() override;

  void AddData(const String& MemoData);
  void AddLines(const String& aLines);
  void ClearHistory();
  void RunForm();
  void SetDevFormType(const String& aValue);
  void SetDevFormParams(const String& aValue);
  // The reprint button is enabled exactly when the id is not empty.
  void SetReprintDeviceID(const String& aValue);

  // Shows entry n (1-based; 0: the current one).
  void ShowPrintData(int n);
  void ShowPrevious();
  void ShowNext();
  void ShowFirst();
  void ShowLast();
  void ShowTenBack();
  void ShowTenForward();

  // The tool bar's actions.
  void Reprint();
  void ClearAllPrints();
  void ToggleMoreFunctions();
  void ShowInformation();
  void SaveWithDialog();
  void ChooseFont();
  void CloseForm();
  // The memo's lines in windows-1250 with CR LF; false (and an error box)
  // when the file cannot be written.
  bool SaveLinesToFile(const String& aFileName);

  const String& DevFormID() const { return fDevFormID; }
  const String& DevFormType() const { return fDevFormType; }
  const String& DevFormParams() const { return fDevFormParams; }
  const String& ReprintDeviceID() const { return fReprintDeviceID; }
  const String& IniFileName() const { return fIniFileName; }
  const String& FormCaption() const { return fFormCaption; }
  const String& ActualDataWithESC() const { return fActualDataWithESC; }
  bool ShowOnTaskBar() const { return fShowOnTaskBar; }
  const std::vector<TPrintData>& PrintData() const { return fPrintData; }
  TColor FontColor() const { return fFontColor; }
  int FontCharset() const { return fFontCharset; }
  bool MoreFunctionsShown() const;
  QPlainTextEdit* Lines() const { return mmoLines; }
  QToolButton* Button(int aPicture) const;

  int PrnCnt = 0;
  int PrnAct = 0;
  String DevPrintOptions;
  String ESCData;
  String FrmCaption;
  TDevFormReprintEvent fOnReprint;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  void BuildToolBar();
  QToolButton* AddButton(const String& aCaption, int aPicture, bool aAlwaysVisible,
                         const std::function<void()>& aAction);
  void ApplyButtonVisibility();
  void FocusLinesAtEnd();
  void RefreshCaption();
  void LoadSettings();
  void SaveSettings();
  void ApplyFont(const QFont& aFont, TColor aColor);
  String SettingsSection() const;

  String fIniFileName;
  std::unique_ptr<TFormLoader> fFormLoader;
  String fDevFormID;
  String fDevFormType;
  bool fShowOnTaskBar = false;
  std::vector<TPrintData> fPrintData;
  String fActualDataWithESC;
  String fReprintDeviceID;
  String fDevFormParams;
  String fFormCaption;
  TColor fFontColor;
  int fFontCharset = 1;
  int fMorePicture = dfpMoreFunctions;

  QWidget* fToolBar = nullptr;
  QPlainTextEdit* mmoLines = nullptr;
  QStatusBar* fStatusBar = nullptr;
  struct TToolButtonInfo {
    QToolButton* Button;
    int Picture;
    bool AlwaysVisible;
  };
  std::vector<TToolButtonInfo> fButtons;
  QToolButton* fMoreButton = nullptr;
  QToolButton* fReprintButton = nullptr;
};

}  // namespace zt
