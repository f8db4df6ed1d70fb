#include "VCL.wbconfigboardfrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>

#include "VCL.ZTFormsCommon.h"
#include "VCL.ZTWinMessages.h"
#include "WurloSecurity.h"
#include "ZTRoundedPanel.h"
#include "ZTRunTime.h"
#include "ZTText.h"
#include "wurbrdapp.h"

namespace wurbrd {

namespace {

using zt::String;
using zt::TAlphaColor;

constexpr int kClientWidth = 517;
constexpr int kClientHeight = 685;
constexpr int kSettingsHeight = 249;
constexpr int kBottomBarHeight = 70;
constexpr int kColorPanelWidth = 233;
constexpr int kGroupLeft = 8;
constexpr int kGroupWidth = kClientWidth - 2 * kGroupLeft;
// Inside the appearance group: the left column and the right one.
constexpr int kLeftColumn = 12;
constexpr int kRightColumn = kLeftColumn + kColorPanelWidth + 11;

constexpr int32_t kDefListenPort = 22703;
constexpr int32_t kDefWebPort = 8080;
constexpr const char16_t* kHttpsWord = u"https";
constexpr const char16_t* kOptSep = u",";
constexpr const char16_t* kHiddenCode = u"***-***";

// The controls hold opaque colours: a stored alpha is dropped on the way in,
// and every colour goes back with alpha 0xFF.
QColor ShownColor(TAlphaColor aargb) { return zt::ARGBToQColor(aargb | 0xFF000000u); }
TAlphaColor StoredColor(const QColor& acolor) { return zt::QColorToARGB(acolor) | 0xFF000000u; }

void SetPanelColor(QWidget* apanel, const QColor& acolor) { zt::SetPaletteColor(apanel, QPalette::Window, acolor); }
void SetFontColor(QWidget* alabel, const QColor& acolor) { zt::SetPaletteColor(alabel, QPalette::WindowText, acolor); }

QLabel* MakeLabel(QWidget* aparent, const char* aname, const QString& atext, const QRect& ageometry) {
  auto* label = new QLabel(atext, aparent);
  label->setObjectName(QLatin1String(aname));
  label->setGeometry(ageometry);
  return label;
}

QLineEdit* MakeLabeledEdit(QWidget* aparent, const char* aname, const QString& acaption, int ax, int ay, int awidth) {
  MakeLabel(aparent, (std::string(aname) + "Label").c_str(), acaption, QRect(ax, ay, awidth + 60, 17));
  auto* edit = new QLineEdit(aparent);
  edit->setObjectName(QLatin1String(aname));
  edit->setGeometry(ax, ay + 18, awidth, 24);
  return edit;
}

QFrame* MakeColorPanel(QWidget* aparent, const char* aname, const QRect& ageometry) {
  auto* panel = new QFrame(aparent);
  panel->setObjectName(QLatin1String(aname));
  panel->setGeometry(ageometry);
  panel->setAutoFillBackground(true);
  panel->setFrameShape(QFrame::Box);
  return panel;
}

QFont BoldFont(const QFont& abase, int agrowth) {
  QFont f = abase;
  f.setBold(true);
  f.setPointSize(f.pointSize() + agrowth);
  return f;
}

// The lines of a memo as the settings keep them: a final line break ends
// the last line instead of starting an empty one.
void MemoLinesTo(const QString& atext, zt::TStringList& alines) {
  alines.Clear();
  if (atext.isEmpty()) return;
  QStringList lines = atext.split(QLatin1Char('\n'));
  if (lines.last().isEmpty()) lines.removeLast();
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    alines.Add(zt::FromQ(line));
  }
}

// The frame around a window as the window manager drew it; none before the
// window is framed.
QMargins OwnFrame(const QWidget* aWindow) {
  const QRect frame = aWindow->frameGeometry();
  const QRect client = aWindow->geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

// The frame a window gets: its own once it is framed, else that of another
// framed window of the program (one window manager frames them alike), else
// none.
QMargins ExpectedFrame(const QWidget* aWindow) {
  const QMargins own = OwnFrame(aWindow);
  if (!own.isNull()) return own;
  for (const QWidget* w : QApplication::topLevelWidgets()) {
    if (w == aWindow || !w->isVisible()) continue;
    const QMargins other = OwnFrame(w);
    if (!other.isNull()) return other;
  }
  return {};
}

// Passes a wheel over a control that does not have the focus on to what
// holds the control (the scrolling form), which a value control would take.
class TFocusedWheel : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    if (aEvent->type() != QEvent::Wheel || static_cast<QWidget*>(aWatched)->hasFocus()) return false;
    aEvent->ignore();
    return true;
  }
};

}  // namespace

// Names and captions of one state's controls.
struct TfrmWurBrdEdit::TStateTileSpec {
  const char* Panel;
  const char* Header;
  const char* Tile;
  const char* Sample;
  const char16_t* Caption;
  const char16_t* SampleText;
};

TfrmWurBrdEdit::TfrmWurBrdEdit(QWidget* aParent) : QDialog(aParent) {
  setObjectName(QStringLiteral("frmWurBrdEdit"));
  setWindowTitle(QStringLiteral("Wurlo Board nastavení serveru"));
  setFixedSize(kClientWidth, kClientHeight);
  // The form has the window colour, not the button face.
  zt::SetPaletteColor(this, QPalette::Window, zt::PaletteColor(this, QPalette::Base));
  setAutoFillBackground(true);

  // The form scrolls inside the dialog; where the dialog is as large as the
  // form, no scroll bar shows and nothing of the scroll area is seen. The
  // area takes no focus: Tab goes from control to control as before, and
  // each one it reaches is scrolled into view.
  pnlForm = new QWidget;
  pnlForm->setObjectName(QStringLiteral("pnlForm"));
  pnlForm->setFixedSize(kClientWidth, kClientHeight);
  sbxForm = new QScrollArea(this);
  sbxForm->setObjectName(QStringLiteral("sbxForm"));
  sbxForm->setFrameShape(QFrame::NoFrame);
  sbxForm->setFocusPolicy(Qt::NoFocus);
  sbxForm->setWidget(pnlForm);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  layout->addWidget(sbxForm);

  CreateSettingsGroup();
  CreateAppearanceGroup();
  CreateBottomBar();
  for (QWidget* element : ColorElements()) element->installEventFilter(this);
  // The wheel changes the value of the focused control only; over another
  // one it scrolls the form. Nor does the wheel give them the focus.
  auto* focusedWheel = new TFocusedWheel(this);
  for (QWidget* control : std::initializer_list<QWidget*>{trckbrPickupsSize, cbbTileMode}) {
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(focusedWheel);
  }

  // The colour dialog always opens in its full form; the desktop's own
  // dialog would not be a widget of this program.
  dlgColor = new QColorDialog(this);
  dlgColor->setObjectName(QStringLiteral("dlgColor"));
  dlgColor->setOption(QColorDialog::DontUseNativeDialog, true);

  PlaceOnScreen();
}

TfrmWurBrdEdit::~TfrmWurBrdEdit() = default;

void TfrmWurBrdEdit::CreateSettingsGroup() {
  grpSettings = new QGroupBox(QStringLiteral("Nastavení"), pnlForm);
  grpSettings->setObjectName(QStringLiteral("grpSettings"));
  grpSettings->setGeometry(kGroupLeft, 0, kGroupWidth, kSettingsHeight);

  lbledtListenPort = MakeLabeledEdit(grpSettings, "lbledtListenPort", QStringLiteral("Port Wurlo Board serveru"), 12, 22, 150);
  lbledtServerSecurity =
      MakeLabeledEdit(grpSettings, "lbledtServerSecurity", QStringLiteral("Bezpečnostní kód Wurlo Serveru"), 254, 22, 150);
  // "x" takes any character: a digit mask would empty the "***-***" that
  // stands for the stored code, and OK would then erase it. The code's own
  // check keeps the digits.
  lbledtServerSecurity->setInputMask(QStringLiteral("xxx-xxx;_"));
  lbledtServerSecurity->setMaxLength(7);

  MakeLabel(grpSettings, "lblAllowedClients", QStringLiteral("Seznam povolených IP adres"), QRect(12, 72, 230, 17));
  mmoSrvAllowedClients = new QPlainTextEdit(grpSettings);
  mmoSrvAllowedClients->setObjectName(QStringLiteral("mmoSrvAllowedClients"));
  mmoSrvAllowedClients->setGeometry(12, 90, 230, 100);
  mmoSrvAllowedClients->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmoSrvAllowedClients->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // An address list holds no tabs: Tab goes on to the next control.
  mmoSrvAllowedClients->setTabChangesFocus(true);

  lbledtWebServerPort =
      MakeLabeledEdit(grpSettings, "lbledtWebServerPort", QStringLiteral("Port webového serveru"), 254, 72, 150);
  chkServerHttps = new QCheckBox(QStringLiteral("Aktivovat SSL (https)"), grpSettings);
  chkServerHttps->setObjectName(QStringLiteral("chkServerHttps"));
  chkServerHttps->setGeometry(254, 122, 220, 22);
  // clicked comes from the user only: loading the box never runs the rule.
  connect(chkServerHttps, &QCheckBox::clicked, this, [this] { chkServerHttpsClick(); });

  lbledtSysOpts = MakeLabeledEdit(grpSettings, "lbledtSysOpts", QStringLiteral("Možnosti systému"), 12, 196, 150);
  lbledtSysOpts->setFixedWidth(grpSettings->width() - 24);
}

void TfrmWurBrdEdit::CreateAppearanceGroup() {
  grpAppearance = new QGroupBox(QStringLiteral("Vzhled"), pnlForm);
  grpAppearance->setObjectName(QStringLiteral("grpAppearance"));
  grpAppearance->setGeometry(kGroupLeft, kSettingsHeight, kGroupWidth,
                             kClientHeight - kSettingsHeight - kBottomBarHeight);

  MakeLabel(grpAppearance, "lblColors", QStringLiteral("Barvy panelů (klik pro změnu)"),
            QRect(kLeftColumn, 20, 233, 17));
  pnlBack = MakeColorPanel(grpAppearance, "pnlBack", QRect(kLeftColumn, 44, kColorPanelWidth, 69));
  lblBackText = MakeLabel(pnlBack, "lblBackText", QStringLiteral("Pozadí"), QRect(10, 8, 200, 20));
  pnlMedia = MakeColorPanel(grpAppearance, "pnlMedia", QRect(kLeftColumn, 119, kColorPanelWidth, 65));
  lblMediaText = MakeLabel(pnlMedia, "lblMediaText", QStringLiteral("Wurlo Board media"), QRect(10, 8, 200, 20));

  CreateStateTile(fPrep, {"pnlPrep", "lblHdrPrep", "rndpnlPrepTile", "lblPrepVal", u"Připravujeme", u"20"},
                  kLeftColumn);
  CreateStateTile(fReady,
                  {"pnlReady", "lblHdrReady", "rndpnlReadyTile", "lblReadyVal", u"Připraveno k výdeji", u"10"},
                  kRightColumn);

  MakeLabel(grpAppearance, "lblPickupsSize", QStringLiteral("Velikost a orientace"), QRect(kRightColumn, 44, 233, 17));
  trckbrPickupsSize = new QSlider(Qt::Horizontal, grpAppearance);
  trckbrPickupsSize->setObjectName(QStringLiteral("trckbrPickupsSize"));
  trckbrPickupsSize->setGeometry(kRightColumn, 66, kColorPanelWidth, 30);
  trckbrPickupsSize->setRange(0, 10);
  trckbrPickupsSize->setPageStep(1);
  trckbrPickupsSize->setTickPosition(QSlider::TicksBelow);
  trckbrPickupsSize->setTickInterval(1);
  cbbTileMode = new QComboBox(grpAppearance);
  cbbTileMode->setObjectName(QStringLiteral("cbbTileMode"));
  cbbTileMode->setGeometry(kRightColumn, 108, 160, 26);
  cbbTileMode->addItems({QStringLiteral("Na výšku"), QStringLiteral("Čtverec"), QStringLiteral("Na šířku")});
}

void TfrmWurBrdEdit::CreateStateTile(TStateTile& atile, const TStateTileSpec& aspec, int ax) {
  atile.Panel = MakeColorPanel(grpAppearance, aspec.Panel, QRect(ax, 192, kColorPanelWidth, 140));
  atile.Header = MakeLabel(atile.Panel, aspec.Header, zt::ToQ(aspec.Caption), QRect(10, 6, 213, 24));
  atile.Header->setFont(BoldFont(font(), 2));
  atile.Header->setAlignment(Qt::AlignCenter);
  // The tile: a rounded panel with the parent's colour in its corners.
  atile.Tile = new TRoundedPanel(atile.Panel);
  atile.Tile->setObjectName(QLatin1String(aspec.Tile));
  atile.Tile->setGeometry(66, 38, 100, 90);
  atile.Tile->SetRadius(14);
  atile.Tile->SetStrokeColor(QColor());
  atile.Tile->setCursor(Qt::PointingHandCursor);
  // The sample sits inside the tile: the tile around it stays clickable.
  atile.Sample = MakeLabel(atile.Tile, aspec.Sample, zt::ToQ(aspec.SampleText), QRect(20, 20, 60, 50));
  atile.Sample->setFont(BoldFont(font(), 14));
  atile.Sample->setAlignment(Qt::AlignCenter);
}

void TfrmWurBrdEdit::CreateBottomBar() {
  const int buttonTop = kClientHeight - kBottomBarHeight + (kBottomBarHeight - 30) / 2;
  auto makeButton = [this, buttonTop](const char* aname, const QString& acaption, int ax, int awidth) {
    auto* button = new QPushButton(acaption, pnlForm);
    button->setObjectName(QLatin1String(aname));
    button->setGeometry(ax, buttonTop, awidth, 30);
    // Return presses the button that has the focus, as Space does; while
    // none has it, Return is OK.
    button->setAutoDefault(true);
    return button;
  };
  btnDefColors = makeButton("btnDefColors", QStringLiteral("Výchozí vzhled"), 8, 120);
  btnUpdateCfg = makeButton("btnUpdateCfg", QStringLiteral("Odeslat vzhled"), 136, 120);
  btnOK = makeButton("btnOK", QStringLiteral("OK"), kClientWidth - 8 - 90 - 8 - 90, 90);
  btnCancel = makeButton("btnCancel", QStringLiteral("Storno"), kClientWidth - 8 - 90, 90);
  // Enter is OK while no button has the focus; Esc is Storno (QDialog's reject).
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(btnDefColors, &QPushButton::clicked, this, [this] { btnDefColorsClick(); });
  connect(btnUpdateCfg, &QPushButton::clicked, this, [this] { btnUpdateCfgClick(); });
}

void TfrmWurBrdEdit::PlaceOnScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  fPlacedFrame = ExpectedFrame(this);
  const zt::TFrameRoom fit(screen->availableGeometry(), fPlacedFrame, screen->devicePixelRatio(),
                           screen->geometry().topLeft());
  const QSize room = fit.Room();
  const QSize form(kClientWidth, kClientHeight);
  QSize size = form;
  if (form.width() > room.width() || form.height() > room.height()) {
    // A scroll bar takes room beside or below the form; where that room is
    // not there either, the other direction scrolls too.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sbxForm);
    bool vertical = form.height() > room.height();
    bool horizontal = form.width() + (vertical ? bar : 0) > room.width();
    vertical = vertical || form.height() + (horizontal ? bar : 0) > room.height();
    size = QSize(std::min(form.width() + (vertical ? bar : 0), room.width()),
                 std::min(form.height() + (horizontal ? bar : 0), room.height()));
  }
  setFixedSize(size);
  // Centred on the area as every form of the program is; a window's
  // position is that of its frame, which must not leave the area.
  zt::CentreOnScreen(this);
  move(fit.Inside(pos(), size));
}

bool TfrmWurBrdEdit::event(QEvent* aEvent) {
  const bool result = QDialog::event(aEvent);
  const QEvent::Type type = aEvent->type();
  if ((type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) && isVisible()) {
    const QMargins frame = OwnFrame(this);
    if (!frame.isNull() && frame != fPlacedFrame) PlaceOnScreen();
  }
  return result;
}

TfrmWurBrdEdit::TStateTile* TfrmWurBrdEdit::StateTile(TPickupState astate) {
  switch (astate) {
    case psPreparing: return &fPrep;
    case psReadyForPickup: return &fReady;
    default: return nullptr;
  }
}

QList<QWidget*> TfrmWurBrdEdit::ColorElements() const {
  return {pnlBack,      pnlMedia,      fPrep.Panel,   fReady.Panel, fPrep.Tile,  fReady.Tile,
          fPrep.Header, fReady.Header, fPrep.Sample, fReady.Sample, lblBackText, lblMediaText};
}

int TfrmWurBrdEdit::ShowModalSettings(TWurloBoardSrvCfg& acfg) {
  LoadSettings(acfg);
  fEditedCfg = &acfg;
  const int result = exec();
  fEditedCfg = nullptr;
  if (result == QDialog::Accepted) StoreSettings(acfg);
  return result;
}

void TfrmWurBrdEdit::LoadSettings(TWurloBoardSrvCfg& acfg) {
  const TWurBrdSettings_Server& srv = *acfg.WBSettings_Server;
  lbledtListenPort->setText(QString::number(srv.WBServerPort));
  lbledtWebServerPort->setText(QString::number(srv.WBWebServerPort));
  RT_securitycode_noui = srv.WBServerClientSecurityCode;
  RT_scramblerkey = srv.WBScramblerKey;
  lbledtServerSecurity->setText(RT_securitycode_noui.empty() ? QString() : zt::ToQ(kHiddenCode));
  String opts = srv.WBServerOpts;
  const bool https = zt::IsInDelimitedList(kHttpsWord, opts, kOptSep);
  zt::RemoveItemsFromList(kHttpsWord, opts, kOptSep);
  lbledtSysOpts->setText(zt::ToQ(opts));
  chkServerHttps->setChecked(https);
  QStringList lines;
  for (int i = 0; i < srv.WBAllowedClients().Count(); ++i) lines << zt::ToQ(srv.WBAllowedClients()[i]);
  mmoSrvAllowedClients->setPlainText(lines.join(QLatin1Char('\n')));
  LoadAppearance(*acfg.WBSettings);
}

void TfrmWurBrdEdit::LoadAppearance(TWurBrdAppConfig& aappearance) {
  SetPanelColor(pnlBack, ShownColor(aappearance.WBBackColor));
  SetFontColor(lblBackText, ShownColor(aappearance.WBTextColor));
  SetPanelColor(pnlMedia, ShownColor(aappearance.WBMediaFillColor));
  SetFontColor(lblMediaText, ShownColor(aappearance.WBMediaFontTextColor));
  // Preparing last: the one size and orientation control show its values.
  ExchangeStateStyle(aappearance, psReadyForPickup, true);
  ExchangeStateStyle(aappearance, psPreparing, true);
}

void TfrmWurBrdEdit::ExchangeStateStyle(TWurBrdAppConfig& aappearance, TPickupState astate, bool aload) {
  const TStateTile* tile = StateTile(astate);
  if (!tile) return;
  TWurBrdStyle& style = *aappearance.WurBrdStyle;
  if (aload) {
    SetPanelColor(tile->Panel, ShownColor(style.WBFillColor[astate]));
    SetFontColor(tile->Header, ShownColor(style.WBHeaderTextColor[astate]));
    tile->Tile->SetFillColor(ShownColor(style.WBTileFillColor[astate]));
    SetFontColor(tile->Sample, ShownColor(style.WBTileTextColor[astate]));
    trckbrPickupsSize->setValue(style.WBTileSize[astate]);
    cbbTileMode->setCurrentIndex(style.WBTileMode[astate]);
    return;
  }
  ElementColor(tile->Panel, style.WBFillColor[astate]);
  ElementColor(tile->Header, style.WBHeaderTextColor[astate]);
  ElementColor(tile->Tile, style.WBTileFillColor[astate]);
  ElementColor(tile->Sample, style.WBTileTextColor[astate]);
  style.WBTileSize[astate] = trckbrPickupsSize->value();
  // A list without a selection stores the first mode, not an index of -1.
  style.WBTileMode[astate] = static_cast<TTileMode>(std::max(0, cbbTileMode->currentIndex()));
}

void TfrmWurBrdEdit::StoreSettings(TWurloBoardSrvCfg& acfg) {
  TWurBrdSettings_Server& srv = *acfg.WBSettings_Server;
  srv.WBServerPort = zt::StrToIntDef(zt::FromQ(lbledtListenPort->text()), kDefListenPort);
  srv.WBWebServerPort = zt::StrToIntDef(zt::FromQ(lbledtWebServerPort->text()), kDefWebPort);
  srv.WBServerClientSecurityCode = GetSecurityCodeFromEdit();
  String opts = zt::FromQ(lbledtSysOpts->text());
  if (chkServerHttps->isChecked())
    zt::AddMissingToList(kHttpsWord, opts, kOptSep);
  else
    zt::RemoveItemsFromList(kHttpsWord, opts, kOptSep);
  srv.WBServerOpts = opts;
  MemoLinesTo(mmoSrvAllowedClients->toPlainText(), srv.WBAllowedClients());

  TWurBrdAppConfig& app = *acfg.WBSettings;
  ElementColor(pnlBack, app.WBBackColor);
  ElementColor(lblBackText, app.WBTextColor);
  ElementColor(pnlMedia, app.WBMediaFillColor);
  ElementColor(lblMediaText, app.WBMediaFontTextColor);
  ExchangeStateStyle(app, psReadyForPickup, false);
  ExchangeStateStyle(app, psPreparing, false);
}

String TfrmWurBrdEdit::GetSecurityCodeFromEdit() const {
  // With a mask, text() keeps the separator and drops the blanks: an empty
  // field reads "-".
  const String text = zt::FromQ(lbledtServerSecurity->text());
  if (zt::Trim(text) == u"-") return String();
  if (text == kHiddenCode) return RT_securitycode_noui;
  if (text.empty() || SecurityCodeFormatOK(text)) return text;
  throw EWBInvalidSecurityCode(u"Neplatný bezpečnostní kód \"" + text + u"\"");
}

bool TfrmWurBrdEdit::ElementColor(const QWidget* aElement, TAlphaColor& aargb) {
  if (!aElement) return false;
  if (auto* tile = dynamic_cast<const TRoundedPanel*>(aElement)) {
    aargb = StoredColor(tile->FillColor());
    return true;
  }
  if (auto* label = qobject_cast<const QLabel*>(aElement)) {
    aargb = StoredColor(zt::PaletteColor(label, QPalette::WindowText));
    return true;
  }
  if (auto* panel = qobject_cast<const QFrame*>(aElement)) {
    aargb = StoredColor(zt::PaletteColor(panel, QPalette::Window));
    return true;
  }
  return false;
}

void TfrmWurBrdEdit::WBSenderSelectColor(QWidget* Sender) {
  TAlphaColor current = 0;
  if (!ElementColor(Sender, current)) return;
  dlgColor->setCurrentColor(ShownColor(current));
  if (dlgColor->exec() != QDialog::Accepted) return;
  const TAlphaColor chosen = StoredColor(dlgColor->currentColor());
  if (chosen == current) return;
  if (auto* tile = dynamic_cast<TRoundedPanel*>(Sender))
    tile->SetFillColor(ShownColor(chosen));
  else if (qobject_cast<QLabel*>(Sender))
    SetFontColor(Sender, ShownColor(chosen));
  else
    SetPanelColor(Sender, ShownColor(chosen));
}

void TfrmWurBrdEdit::chkServerHttpsClick() {
  const QString port = lbledtWebServerPort->text();
  if (chkServerHttps->isChecked()) {
    if (port == QLatin1String("80") || port == QLatin1String("8080")) lbledtWebServerPort->setText(QStringLiteral("8443"));
  } else {
    if (port == QLatin1String("443") || port == QLatin1String("8443")) lbledtWebServerPort->setText(QStringLiteral("8080"));
  }
}

void TfrmWurBrdEdit::btnDefColorsClick() {
  auto appearance = zt::MakeObj<TWurBrdAppConfig>();
  appearance->Clear();
  LoadAppearance(*appearance);
}

void TfrmWurBrdEdit::btnOKClick() {
  // An invalid code or a failed save: the error box, and the dialog stays
  // open with what was entered.
  try {
    GetSecurityCodeFromEdit();
    SaveEditedSettings();
  } catch (const std::exception& e) {
    ShowExceptionBox(this, e);
    return;
  }
  accept();
}

void TfrmWurBrdEdit::SaveEditedSettings() {
  if (!fEditedCfg || SettingsFileName.empty()) return;
  TWurloBoardSrvCfg edited;
  edited.Assign(*fEditedCfg);
  StoreSettings(edited);
  edited.SaveConfig(SettingsFileName);
}

void TfrmWurBrdEdit::btnUpdateCfgClick() {
  TWurloBoardSrvCfg edited;
  try {
    StoreSettings(edited);
  } catch (const zt::Exception& e) {
    ShowExceptionBox(this, e);
    return;
  }
  TWurBrdAppClientBase client;
  client.WBSettings_Client().WBClientHostAddress = u"127.0.0.1:" + zt::IntToStr(edited.WBSettings_Server->WBServerPort);
  client.WBSettings_Client().WBServerClientSecurityCode = edited.WBSettings_Server->WBServerClientSecurityCode;
  client.WBSettings_Client().WBScramblerKey = RT_scramblerkey;
  // The server reading this file presents the certificate of the store
  // beside it; with no file name the settings folder's store is used.
  if (!SettingsFileName.empty()) client.SetSecurityXmlBeside(SettingsFileName);
  client.WurBrdAppData().SetWurBrdAppConfig(*edited.WBSettings);
  String text;
  if (client.SCCliCmdCLient_Set_Config_Sync(text)) return;
  zt::ShowPlainMessageBox(u"Update", text, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok);
}

bool TfrmWurBrdEdit::eventFilter(QObject* aWatched, QEvent* aEvent) {
  // A click is a release over the element that took the press.
  if (aEvent->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(aEvent);
    if (me->button() == Qt::LeftButton) return true;
  } else if (aEvent->type() == QEvent::MouseButtonRelease) {
    auto* me = static_cast<QMouseEvent*>(aEvent);
    auto* element = static_cast<QWidget*>(aWatched);
    if (me->button() == Qt::LeftButton) {
      if (element->rect().contains(me->position().toPoint())) WBSenderSelectColor(element);
      return true;
    }
  }
  return QDialog::eventFilter(aWatched, aEvent);
}

void ShowExceptionBox(QWidget* aOwner, const std::exception& aError) {
  const auto* framework = dynamic_cast<const zt::Exception*>(&aError);
  const QString text = framework ? zt::ToQ(framework->Message()) : QString::fromUtf8(aError.what());
  QMessageBox::critical(aOwner, QGuiApplication::applicationDisplayName(), text);
}

void RunSettingsDialog(const String& afile, TServiceRunAction& aanswer) {
  TWurloBoardSrvCfg cfg;
  cfg.LoadConfig(afile);
  {
    TfrmWurBrdEdit dialog(nullptr);
    dialog.SettingsFileName = afile;
    dialog.ShowModalSettings(cfg);
  }
  aanswer = cfg.SettingsOK() ? sraRestart : sraStop;
}

}  // namespace wurbrd
