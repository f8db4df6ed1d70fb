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
#include <QSlider>
#include <algorithm>

#include "VCL.ZTFormsCommon.h"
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

constexpr int32_t kDefListenPort = 22703;
constexpr int32_t kDefWebPort = 8080;
constexpr const char16_t* kHttpsWord = u"https";
constexpr const char16_t* kOptSep = u",";
constexpr const char16_t* kHiddenCode = u"***-***";

// The alpha of a stored colour is dropped on the way in; every colour goes
// back opaque.
QColor ToQColor(TAlphaColor aargb) { return QColor::fromRgb(static_cast<QRgb>(aargb & 0x00FFFFFFu)); }
TAlphaColor ToAlphaColor(const QColor& acolor) { return 0xFF000000u | (acolor.rgb() & 0x00FFFFFFu); }

void SetPanelColor(QWidget* apanel, const QColor& acolor) {
  QPalette pal = apanel->palette();
  pal.setColor(QPalette::Window, acolor);
  apanel->setPalette(pal);
}

void SetFontColor(QLabel* alabel, const QColor& acolor) {
  QPalette pal = alabel->palette();
  pal.setColor(QPalette::WindowText, acolor);
  alabel->setPalette(pal);
}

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

}  // namespace

TfrmWurBrdEdit::TfrmWurBrdEdit(QWidget* aParent) : QDialog(aParent) {
  setObjectName(QStringLiteral("frmWurBrdEdit"));
  setWindowTitle(QStringLiteral("Wurlo Board nastavení serveru"));
  setFixedSize(kClientWidth, kClientHeight);
  // The form has the window colour, not the button face.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Base));
  setPalette(pal);
  setAutoFillBackground(true);

  CreateControls();

  // The colour dialog always opens in its full form; the desktop's own
  // dialog would not be a widget of this program.
  dlgColor = new QColorDialog(this);
  dlgColor->setObjectName(QStringLiteral("dlgColor"));
  dlgColor->setOption(QColorDialog::DontUseNativeDialog, true);

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
  }
}

TfrmWurBrdEdit::~TfrmWurBrdEdit() = default;

void TfrmWurBrdEdit::CreateControls() {
  // ---- Nastavení ----
  grpSettings = new QGroupBox(QStringLiteral("Nastavení"), this);
  grpSettings->setObjectName(QStringLiteral("grpSettings"));
  grpSettings->setGeometry(8, 4, kClientWidth - 16, kSettingsHeight - 8);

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
  mmoSrvAllowedClients->setGeometry(12, 90, 230, 96);
  mmoSrvAllowedClients->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmoSrvAllowedClients->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  lbledtWebServerPort =
      MakeLabeledEdit(grpSettings, "lbledtWebServerPort", QStringLiteral("Port webového serveru"), 254, 72, 150);
  chkServerHttps = new QCheckBox(QStringLiteral("Aktivovat SSL (https)"), grpSettings);
  chkServerHttps->setObjectName(QStringLiteral("chkServerHttps"));
  chkServerHttps->setGeometry(254, 122, 220, 22);
  // clicked comes from the user only: loading the box never runs the rule.
  connect(chkServerHttps, &QCheckBox::clicked, this, [this] { chkServerHttpsClick(); });

  lbledtSysOpts = MakeLabeledEdit(grpSettings, "lbledtSysOpts", QStringLiteral("Možnosti systému"), 12, 190, 150);
  lbledtSysOpts->setFixedWidth(grpSettings->width() - 24);

  // ---- Vzhled ----
  const int appearanceTop = kSettingsHeight;
  const int appearanceHeight = kClientHeight - kSettingsHeight - kBottomBarHeight;
  grpAppearance = new QGroupBox(QStringLiteral("Vzhled"), this);
  grpAppearance->setObjectName(QStringLiteral("grpAppearance"));
  grpAppearance->setGeometry(8, appearanceTop, kClientWidth - 16, appearanceHeight);

  MakeLabel(grpAppearance, "lblColors", QStringLiteral("Barvy panelů (klik pro změnu)"), QRect(12, 20, 233, 17));
  const int left = 12, right = 12 + kColorPanelWidth + 11;
  pnlBack = MakeColorPanel(grpAppearance, "pnlBack", QRect(left, 44, kColorPanelWidth, 69));
  lblBackText = MakeLabel(pnlBack, "lblBackText", QStringLiteral("Pozadí"), QRect(10, 8, 200, 20));
  pnlMedia = MakeColorPanel(grpAppearance, "pnlMedia", QRect(left, 119, kColorPanelWidth, 65));
  lblMediaText = MakeLabel(pnlMedia, "lblMediaText", QStringLiteral("Wurlo Board media"), QRect(10, 8, 200, 20));

  QFont headerFont = font();
  headerFont.setBold(true);
  headerFont.setPointSize(headerFont.pointSize() + 2);
  QFont sampleFont = font();
  sampleFont.setBold(true);
  sampleFont.setPointSize(sampleFont.pointSize() + 14);

  auto makeState = [&](const char* apanel, const char* aheader, const char* atile, const char* asample,
                       const QString& acaption, const QString& asampletext, int ax, QFrame*& apnl, QLabel*& ahdr,
                       TRoundedPanel*& arnd, QLabel*& aval) {
    apnl = MakeColorPanel(grpAppearance, apanel, QRect(ax, 192, kColorPanelWidth, 140));
    ahdr = MakeLabel(apnl, aheader, acaption, QRect(10, 6, 213, 24));
    ahdr->setFont(headerFont);
    ahdr->setAlignment(Qt::AlignCenter);
    // The tile: a rounded panel with the parent's colour in its corners.
    arnd = new TRoundedPanel(apnl);
    arnd->setObjectName(QLatin1String(atile));
    arnd->setGeometry(66, 38, 100, 90);
    arnd->SetRadius(14);
    arnd->SetStrokeColor(QColor());
    arnd->setCursor(Qt::PointingHandCursor);
    // The sample sits inside the tile: the tile around it stays clickable.
    aval = MakeLabel(arnd, asample, asampletext, QRect(20, 20, 60, 50));
    aval->setFont(sampleFont);
    aval->setAlignment(Qt::AlignCenter);
  };
  makeState("pnlPrep", "lblHdrPrep", "rndpnlPrepTile", "lblPrepVal", QStringLiteral("Připravujeme"),
            QStringLiteral("20"), left, pnlPrep, lblHdrPrep, rndpnlPrepTile, lblPrepVal);
  makeState("pnlReady", "lblHdrReady", "rndpnlReadyTile", "lblReadyVal", QStringLiteral("Připraveno k výdeji"),
            QStringLiteral("10"), right, pnlReady, lblHdrReady, rndpnlReadyTile, lblReadyVal);

  MakeLabel(grpAppearance, "lblPickupsSize", QStringLiteral("Velikost a orientace"), QRect(right, 44, 233, 17));
  trckbrPickupsSize = new QSlider(Qt::Horizontal, grpAppearance);
  trckbrPickupsSize->setObjectName(QStringLiteral("trckbrPickupsSize"));
  trckbrPickupsSize->setGeometry(right, 66, kColorPanelWidth, 30);
  trckbrPickupsSize->setRange(0, 10);
  trckbrPickupsSize->setPageStep(1);
  trckbrPickupsSize->setTickPosition(QSlider::TicksBelow);
  trckbrPickupsSize->setTickInterval(1);
  cbbTileMode = new QComboBox(grpAppearance);
  cbbTileMode->setObjectName(QStringLiteral("cbbTileMode"));
  cbbTileMode->setGeometry(right, 108, 160, 26);
  cbbTileMode->addItems({QStringLiteral("Na výšku"), QStringLiteral("Čtverec"), QStringLiteral("Na šířku")});

  for (QWidget* element : ColorElements()) element->installEventFilter(this);

  // ---- Bottom bar ----
  const int barTop = kClientHeight - kBottomBarHeight;
  const int buttonTop = barTop + (kBottomBarHeight - 30) / 2;
  auto makeButton = [this, buttonTop](const char* aname, const QString& acaption, int ax, int awidth) {
    auto* button = new QPushButton(acaption, this);
    button->setObjectName(QLatin1String(aname));
    button->setGeometry(ax, buttonTop, awidth, 30);
    button->setAutoDefault(false);
    return button;
  };
  btnDefColors = makeButton("btnDefColors", QStringLiteral("Výchozí vzhled"), 8, 120);
  btnUpdateCfg = makeButton("btnUpdateCfg", QStringLiteral("Odeslat vzhled"), 136, 120);
  btnOK = makeButton("btnOK", QStringLiteral("OK"), kClientWidth - 8 - 90 - 8 - 90, 90);
  btnCancel = makeButton("btnCancel", QStringLiteral("Storno"), kClientWidth - 8 - 90, 90);
  // Enter is OK, Esc is Storno (QDialog's reject).
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(btnDefColors, &QPushButton::clicked, this, [this] { btnDefColorsClick(); });
  connect(btnUpdateCfg, &QPushButton::clicked, this, [this] { btnUpdateCfgClick(); });
}

QList<QWidget*> TfrmWurBrdEdit::ColorElements() const {
  return {pnlBack,     pnlMedia,   pnlPrep,    pnlReady,    rndpnlPrepTile, rndpnlReadyTile,
          lblHdrPrep,  lblHdrReady, lblPrepVal, lblReadyVal, lblBackText,    lblMediaText};
}

int TfrmWurBrdEdit::ShowModalSettings(TWurloBoardSrvCfg& acfg) {
  LoadSettings(acfg);
  const int result = exec();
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
  SetPanelColor(pnlBack, ToQColor(aappearance.WBBackColor));
  SetFontColor(lblBackText, ToQColor(aappearance.WBTextColor));
  SetPanelColor(pnlMedia, ToQColor(aappearance.WBMediaFillColor));
  SetFontColor(lblMediaText, ToQColor(aappearance.WBMediaFontTextColor));
  // Preparing last: the one size and orientation control show its values.
  ExchangeStateStyle(aappearance, psReadyForPickup, true);
  ExchangeStateStyle(aappearance, psPreparing, true);
}

void TfrmWurBrdEdit::ExchangeStateStyle(TWurBrdAppConfig& aappearance, TPickupState astate, bool aload) {
  QFrame* panel;
  QLabel* header;
  TRoundedPanel* tile;
  QLabel* sample;
  switch (astate) {
    case psPreparing:
      panel = pnlPrep, header = lblHdrPrep, tile = rndpnlPrepTile, sample = lblPrepVal;
      break;
    case psReadyForPickup:
      panel = pnlReady, header = lblHdrReady, tile = rndpnlReadyTile, sample = lblReadyVal;
      break;
    default:
      return;
  }
  TWurBrdStyle& style = *aappearance.WurBrdStyle;
  if (aload) {
    SetPanelColor(panel, ToQColor(style.WBFillColor[astate]));
    SetFontColor(header, ToQColor(style.WBHeaderTextColor[astate]));
    tile->SetFillColor(ToQColor(style.WBTileFillColor[astate]));
    SetFontColor(sample, ToQColor(style.WBTileTextColor[astate]));
    trckbrPickupsSize->setValue(style.WBTileSize[astate]);
    cbbTileMode->setCurrentIndex(style.WBTileMode[astate]);
    return;
  }
  TAlphaColor c = 0;
  if (ElementColor(panel, c)) style.WBFillColor[astate] = c;
  if (ElementColor(header, c)) style.WBHeaderTextColor[astate] = c;
  if (ElementColor(tile, c)) style.WBTileFillColor[astate] = c;
  if (ElementColor(sample, c)) style.WBTileTextColor[astate] = c;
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
    aargb = ToAlphaColor(tile->FillColor());
    return true;
  }
  if (auto* label = qobject_cast<const QLabel*>(aElement)) {
    aargb = ToAlphaColor(label->palette().color(QPalette::WindowText));
    return true;
  }
  if (auto* panel = qobject_cast<const QFrame*>(aElement)) {
    aargb = ToAlphaColor(panel->palette().color(QPalette::Window));
    return true;
  }
  return false;
}

void TfrmWurBrdEdit::WBSenderSelectColor(QWidget* Sender) {
  TAlphaColor current = 0;
  if (!ElementColor(Sender, current)) return;
  dlgColor->setCurrentColor(ToQColor(current));
  if (dlgColor->exec() != QDialog::Accepted) return;
  const QColor chosen = dlgColor->currentColor();
  if (ToAlphaColor(chosen) == current) return;
  if (auto* tile = dynamic_cast<TRoundedPanel*>(Sender))
    tile->SetFillColor(ToQColor(ToAlphaColor(chosen)));
  else if (auto* label = qobject_cast<QLabel*>(Sender))
    SetFontColor(label, ToQColor(ToAlphaColor(chosen)));
  else
    SetPanelColor(Sender, ToQColor(ToAlphaColor(chosen)));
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
  try {
    GetSecurityCodeFromEdit();
  } catch (const zt::Exception& e) {
    ShowExceptionBox(this, e);
    return;
  }
  accept();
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
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Update"), zt::ToQ(text), QMessageBox::Ok);
  box.exec();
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

void ShowExceptionBox(QWidget* aOwner, const zt::Exception& aError) {
  QMessageBox::critical(aOwner, QGuiApplication::applicationDisplayName(), zt::ToQ(aError.Message()));
}

void RunSettingsDialog(const String& afile, TServiceRunAction& aanswer) {
  TWurloBoardSrvCfg cfg;
  cfg.LoadConfig(afile);
  {
    TfrmWurBrdEdit dialog(nullptr);
    dialog.SettingsFileName = afile;
    if (dialog.ShowModalSettings(cfg) == QDialog::Accepted) cfg.SaveConfig(afile);
  }
  aanswer = cfg.SettingsOK() ? sraRestart : sraStop;
}

}  // namespace wurbrd
