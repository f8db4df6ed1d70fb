// The settings dialog of the board server: edits "WurloBoardSrvSvc.ini"
// (server settings and board appearance), saves it on OK and can send the
// edited appearance to the running board server without saving.
#pragma once
#include <QDialog>
#include <QMargins>
#include <exception>
#include <memory>

#include "ZTString.h"
#include "ZTSvcManagerFrmUni.h"
#include "wurbrdappcfg.h"
#include "wurbrdtypes.h"

class QCheckBox;
class QColorDialog;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSlider;

namespace wurbrd {

class TRoundedPanel;

// The entered security code is neither the stored one, nor empty, nor of
// the code's format.
class EWBInvalidSecurityCode : public zt::Exception {
 public:
  using zt::Exception::Exception;
  zt::String ClassName() const override { return u"EWBInvalidSecurityCode"; }
};

// The dialog's controls are its own; tests find them by their object names,
// which are the names on the form. They lie on a form of fixed size that
// scrolls where the screen is smaller than the form.
class TfrmWurBrdEdit : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmWurBrdEdit(QWidget* aParent = nullptr);
  ~TfrmWurBrdEdit() override;

  // LoadSettings, the dialog modally, StoreSettings when it ends with OK.
  // With SettingsFileName set, OK first saves the edits to that file; a
  // save that fails shows its error and keeps the dialog open with them.
  // Answers QDialog::Accepted or QDialog::Rejected.
  int ShowModalSettings(TWurloBoardSrvCfg& acfg);

  void LoadSettings(TWurloBoardSrvCfg& acfg);
  // Raises EWBInvalidSecurityCode for a code that does not pass.
  void StoreSettings(TWurloBoardSrvCfg& acfg);
  void LoadAppearance(TWurBrdAppConfig& aappearance);
  // Copies the controls of one pickup state from (aload) or to the
  // appearance; a state that the dialog does not show is left alone.
  void ExchangeStateStyle(TWurBrdAppConfig& aappearance, TPickupState astate, bool aload);
  zt::String GetSecurityCodeFromEdit() const;

  // The click handler of every colour element.
  void WBSenderSelectColor(QWidget* Sender);
  void chkServerHttpsClick();
  void btnDefColorsClick();
  void btnOKClick();
  void btnUpdateCfgClick();

  // The colour an element shows as 0xAARRGGBB with alpha 0xFF: a panel's or
  // tile's fill, a label's font colour; false for another widget.
  static bool ElementColor(const QWidget* aElement, zt::TAlphaColor& aargb);

  // The edited settings file: OK saves there, and "Odeslat vzhled" trusts
  // the certificate of the store beside it.
  zt::String SettingsFileName;

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
  // Once the window manager has framed the dialog, it is placed again with
  // the frame it really has.
  bool event(QEvent* aEvent) override;

 private:
  // The controls of one pickup state: its panel, header, rounded tile and
  // the tile's sample. They are laid out together and exchange their colours
  // with the state's style together.
  struct TStateTile {
    QFrame* Panel = nullptr;
    QLabel* Header = nullptr;
    TRoundedPanel* Tile = nullptr;
    QLabel* Sample = nullptr;
  };
  struct TStateTileSpec;

  void CreateSettingsGroup();
  void CreateAppearanceGroup();
  void CreateStateTile(TStateTile& atile, const TStateTileSpec& aspec, int ax);
  void CreateBottomBar();
  TStateTile* StateTile(TPickupState astate);
  // The four panels, the two tiles, the two headers, the two samples, the
  // two text labels.
  QList<QWidget*> ColorElements() const;
  void SaveEditedSettings();

  // Sizes and places the dialog inside the available area of the screen,
  // its frame included: the whole form where it fits (centred as before),
  // else as much of it as fits, with scroll bars.
  void PlaceOnScreen();

  // The form with every control, and the area it scrolls in.
  QWidget* pnlForm = nullptr;
  QScrollArea* sbxForm = nullptr;
  // The frame the dialog was last placed with.
  QMargins fPlacedFrame;

  QGroupBox* grpSettings = nullptr;
  QGroupBox* grpAppearance = nullptr;
  QLineEdit* lbledtListenPort = nullptr;
  QLineEdit* lbledtWebServerPort = nullptr;
  QLineEdit* lbledtServerSecurity = nullptr;
  QLineEdit* lbledtSysOpts = nullptr;
  QCheckBox* chkServerHttps = nullptr;
  QPlainTextEdit* mmoSrvAllowedClients = nullptr;
  QFrame* pnlBack = nullptr;
  QLabel* lblBackText = nullptr;
  QFrame* pnlMedia = nullptr;
  QLabel* lblMediaText = nullptr;
  TStateTile fPrep;
  TStateTile fReady;
  QSlider* trckbrPickupsSize = nullptr;
  QComboBox* cbbTileMode = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnDefColors = nullptr;
  QPushButton* btnUpdateCfg = nullptr;
  QColorDialog* dlgColor = nullptr;

  // The stored security code; never shown.
  zt::String RT_securitycode_noui;
  // The key of the edited settings file: the server reading that file checks
  // Bearer tokens made with it.
  uint32_t RT_scramblerkey = zt::DefaultScramblerKey;
  // The settings being edited while the dialog shows.
  TWurloBoardSrvCfg* fEditedCfg = nullptr;
};

// What the platform's default exception handler shows: an error box with
// the program's title and the message.
void ShowExceptionBox(QWidget* aOwner, const std::exception& aError);

// Loads the file, shows the dialog, which saves on OK; answer: sraRestart when the
// server settings (as loaded or as edited) pass their check, else sraStop.
void RunSettingsDialog(const zt::String& afile, TServiceRunAction& aanswer);

}  // namespace wurbrd
