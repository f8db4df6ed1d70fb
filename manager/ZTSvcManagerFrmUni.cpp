/*
 * Runs the service manager window: a fixed-size form with a status panel, a status line and six
 * buttons bound to actions, a tray icon with its menu, and, for several numbered services, tool
 * buttons to choose one. InitManager comes after construction; the settings it links drive the
 * service names, the menus, the height and the polling. A TReadThread reads the server's last log
 * line from a shared memory page every half second and asks the main thread to refresh. Service
 * actions pause those refreshes while they block. Install, uninstall and console runs start the
 * service programs, and their errors collect in one error object that HandleError reports.
 */
#include "ZTSvcManagerFrmUni.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QShowEvent>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include "VCL.ZTFormsCommon.h"
#include "Win.ZTServiceControl.h"
#include "Win.ZTWinUtils.h"
#include "WinApi.ZTRegistry.h"
#include "ZTEncoding.h"
#include "ZTFileVer.h"
#include "ZTFormat.h"
#include "ZTLastError.h"
#include "ZTMainThread.h"
#include "ZTLogBase.h"
#include "ZTMessageHooks.h"
#include "ZTProcessExec.h"
#include "ZTSysUtils.h"
#include "ZTText.h"

namespace wurbrd {

namespace {

// Framework error codes the window adds (texts from the error table).
constexpr int32_t zteError = 2;                 // "Chyba:%s"
constexpr int32_t zteUnknownError = 5;          // "Neznámá chyba %s"
constexpr int32_t zteFileNotFound = 103;        // "Soubor %s nebyl nalezen"
constexpr int32_t zteCannotStartService = 112;  // "Nelze spustit službu %s"
constexpr int32_t zteAppTimeout = 117;          // "Chyba Timeout při čekání na aplikaci %s"

// Heights of the form's parts.
constexpr int kClientWidth = 494;
constexpr int kToolBarHeight = 45;
constexpr int kMainPanelHeight = 123;
constexpr int kMultiServiceClientHeight = 168;
// The six buttons on the main panel's bottom row.
constexpr int kButtonTop = 92;
constexpr int kButtonWidth = 72;
constexpr int kButtonHeight = 25;
// The polling thread's pause between reads of the shared page.
constexpr int kPollMs = 500;
// How long events are pumped after the busy state is set, so it is painted before the blocking
// service calls begin.
constexpr int kRepaintPauseMs = 100;
// The wait given to an uninstall, and to an install that is followed by a start; an install
// without a start passes 0.
constexpr uint32_t kInstallerWaitMs = 5000;
constexpr int kUninstallPauseMs = 250;
// Passed to both stop and restart, together with killing the service on timeout.
constexpr uint32_t kStopTimeoutMs = 8000;

// The value name under which the server leaves its last log line on the shared page.
const char16_t* const kServiceMgrLogValue = u"ServiceMgrLog";

QFont TahomaPx(int aPixels, bool aBold = false) {
  // Where Tahoma is missing, a sans-serif of Arial's widths keeps the
  // captions inside their 72-pixel buttons.
  static const bool substituted = [] {
    // The static initialiser runs the substitution on the first call only, for the whole
    // application.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("Nimbus Sans"), QStringLiteral("Arial")});
    return true;
  }();
  (void)substituted;
  // Sizes are set in pixels rather than points, so the text matches the form's fixed pixel
  // geometry.
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(aPixels);
  f.setBold(aBold);
  return f;
}

// The four state pictures: a disc in the state's colour with a sign of the
// state (none, a triangle for running, a square for stopped, two bars for busy).
QIcon MakeStateImage(int aIndex) {
  // Each picture is drawn at 16, 32 and 48 pixels on a 16-unit grid scaled by m. At 32 pixels m is
  // 2, so the stop square spans 10 to 22.
  QIcon icon;
  for (int size : {16, 32, 48}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Index 0 is grey for not installed, 1 green for running, 2 red for stopped, and any other
    // index yellow for busy, as GetServiceStatus and the service actions use them.
    const QColor fill = aIndex == 0 ? QColor(0x9A, 0x9A, 0x9A)
                        : aIndex == 1 ? QColor(0x22, 0xB1, 0x4C)
                        : aIndex == 2 ? QColor(0xD9, 0x30, 0x25)
                                      : QColor(0xF2, 0xC2, 0x0F);
    const double m = size / 16.0;
    // The rim is one grid unit wide, in a darker shade of the fill.
    p.setPen(QPen(fill.darker(160), m));
    p.setBrush(fill);
    p.drawEllipse(QRectF(m, m, size - 2 * m, size - 2 * m));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    switch (aIndex) {
      case 1: {
        const QPointF tri[3] = {{6 * m, 4.5 * m}, {6 * m, 11.5 * m}, {11.5 * m, 8 * m}};
        p.drawPolygon(tri, 3);
        break;
      }
      case 2:
        p.drawRect(QRectF(5 * m, 5 * m, 6 * m, 6 * m));
        break;
      case 3:
        p.drawRect(QRectF(5 * m, 4.5 * m, 2.2 * m, 7 * m));
        p.drawRect(QRectF(8.8 * m, 4.5 * m, 2.2 * m, 7 * m));
        break;
      default:
        p.drawRect(QRectF(4.5 * m, 7 * m, 7 * m, 2 * m));
        break;
    }
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

bool HasVisibleItem(const QMenu& aMenu) {
  const QList<QAction*> items = aMenu.actions();
  // Separators do not count, so a submenu that holds only separators and hidden actions counts as
  // empty.
  return std::any_of(items.begin(), items.end(), [](const QAction* a) { return !a->isSeparator() && a->isVisible(); });
}

// Puts aText on lines of its own below the message of the error added
// last, as the error box shows it; the entry keeps its code.
void AppendToLastError(zt::TErr& aErr, const String& aText) {
  // The last error's texts are copied out, each gets the same added lines, and the copy is written
  // back.
  zt::TErrBackupData e;
  aErr.BackupError(e, false, false);
  const String lines = u"\r\n" + aText;
  e.dLastEExtraText += lines;
  e.dLastETextNoCode += lines;
  e.dLastETextWithCode += lines;
  e.dFullETextNoCode += lines;
  e.dFullETextWithCode += lines;
  aErr.RestoreError(e, false, true);
}

}  // namespace

// ---- Settings ----

void TSvcMgrSettings::ClearOwn() {
  // Resets to an empty single-service state: both service counts become 1 and both configure hooks
  // are dropped, so InitMenu would hide the configure action.
  SvcMgrOptions = {};
  ServiceCaptionRaw.clear();
  ServiceIDFmt.clear();
  ServiceExeName.clear();
  ConsoleExeName.clear();
  ServiceNameFmt.clear();
  LogDataPath.clear();
  LogFileNameFmt.clear();
  RunExeParamsFmt.clear();
  RegAppPathFmt.clear();
  LogSharedMemID.clear();
  ClientHeightAdd = 0;
  svccountglobal = 1;
  svccountmanaged = 1;
  OnConfigure = nullptr;
  OnConfigure2 = nullptr;
}

String FormatSvcNr(const String& aFmt, int aNr) {
  // A format without '%' is returned as it is, so a single service needs no placeholder. A format
  // that fails is also returned unchanged; "SVC_%d" with 2 gives "SVC_2".
  if (aFmt.find(u'%') == String::npos) return aFmt;
  try {
    return zt::Format(aFmt, {aNr});
  } catch (const std::exception&) {
    return aFmt;
  }
}

// The values are BGR, as BGRToQColor reads them: 0x8888FF is a light red for stopped and 0x88FFFF
// a light yellow for busy.
uint32_t StatusColor(int aIndex) {
  switch (aIndex) {
    case 1:
      return 0x88FF88;
    case 2:
      return 0x8888FF;
    case 3:
      return 0x88FFFF;
    default:
      return 0xCCCCCC;
  }
}

// Upper-case #RRGGBB; index 2 gives #FF8888, because the stored value is BGR.
String StatusColorName(int aIndex) { return zt::FromQ(zt::BGRToQColor(StatusColor(aIndex)).name(QColor::HexRgb).toUpper()); }

// ---- Polling thread ----

TReadThread::TReadThread() = default;

// Stopping here keeps the thread from outliving the object whose members its lambda uses.
TReadThread::~TReadThread() { TerminateAndWait(); }

void TReadThread::Start() {
  // A second Start while the thread exists does nothing.
  if (fThread.joinable()) return;
  fThread = std::thread([this] { Execute(); });
}

void TReadThread::Execute() {
  // Clears any text left from earlier, so the first refresh shows only a line read by this run.
  RDT_LastLogText.SetValue(String());
  // The page name is fixed for the thread's life, so RDT_LogSharedMemID must be set before Start.
  const String page = PageName();
  while (!fTerminated.load()) {
    // A failed refresh (the main thread hands its exception back here) is
    // logged; the polling goes on.
    try {
      Poll(page);
    } catch (...) {
      String text;
      zt::ExceptionText(std::current_exception(), text);
      zt::LogText(u"TReadThread " + text, zteUnknownError);
    }
    // Waits up to kPollMs, or less when TerminateAndWait signals, so stopping does not wait out a
    // full period.
    fWake.WaitFor(kPollMs);
  }
  // TerminateAndWait, when called on the main thread, watches this flag while it serves
  // synchronize requests.
  fFinished.store(true);
}

void TReadThread::ReadPage(const String& aPage) {
  // The lock serialises the thread's reads with the main thread's MarkLogText and LogTextSince,
  // which read the same page and counters.
  std::lock_guard<std::mutex> lock(fPageLock);
  TakePageLine(aPage);
}

void TReadThread::TakePageLine(const String& aPage) {
  // An empty page name (no LogSharedMemID) reads nothing.
  if (aPage.empty()) return;
  HoldPage(aPage);
  String text;
  // Reading clears the value, so each line is taken once. Each taken line gets the next number,
  // which the service actions compare with a mark.
  if (zt::SharedMemReadAndClearValue(aPage, kServiceMgrLogValue, text) && !text.empty()) {
    RDT_LastLogText.SetValue(text);
    fHeldNumber = ++fTextNumber;
  }
}

// The server writes its last line (its stop, or an error as it stops) and
// ends at once, and a page that nobody holds reads as missing: the line
// would be gone before the next round. So the window joins the page's
// holders once a server has made the page, and keeps it until the thread
// ends. It never makes the page itself (a page no server opened stays
// missing), and where the page is not its to open it just reads as before.
void TReadThread::HoldPage(const String& aPage) {
  // Opens at most once, and not after closing has begun, so the handle closed in TerminateAndWait
  // is not reopened.
  if (fPageHold != zt::INVALID_HANDLE || fClosing.load()) return;
  // The caller's pending error stays as it was, as for the reads.
  const uint32_t error = zt::GetLastError();
  // The false argument asks only to open; while the handle stays invalid, each later read tries
  // again.
  zt::OpenOrCreateSharedMem(aPage, fPageHold, false);
  zt::SetLastError(error);
}

String TReadThread::PageName() const {
  return RDT_LogSharedMemID.empty() ? String() : zt::AppSharedMemName(RDT_LogSharedMemID);
}

void TReadThread::Poll(const String& aPage) {
  ReadPage(aPage);
  if (RTD_EventEnabled.load() && !fTerminated.load()) {
    // Waits until the main thread has refreshed, so refreshes never pile up.
    // A request that was already waiting when a service action began does
    // nothing: the action's repaint pause would otherwise run it and put
    // the old state over the busy panel.
    zt::MainThread::Synchronize([this] {
      // Checked again on the main thread, because closing or a service action may have begun since
      // the request was queued.
      if (!fClosing.load() && RTD_EventEnabled.load() && OnTimerThr) OnTimerThr();
    });
  }
}

void TReadThread::TerminateAndWait() {
  // fClosing is set first, so HoldPage opens no new handle while the thread winds down.
  fClosing.store(true);
  fTerminated.store(true);
  fWake.SetEvent();
  if (fThread.joinable()) {
    // A plain join on the main thread could deadlock, because the thread may be waiting in
    // Synchronize for the main thread. Queued requests are served until the thread reports it has
    // finished.
    if (zt::MainThread::IsMainThread()) {
      while (!fFinished.load()) zt::MainThread::CheckSynchronize(10);
    }
    fThread.join();
  }
  // Also where the thread never ran: a read from an action may hold the page.
  std::lock_guard<std::mutex> lock(fPageLock);
  zt::CloseKernelHandle(fPageHold);
}

bool TReadThread::GetLastLogText(String& aText) {
  aText = RDT_LastLogText.Exchange();
  return !aText.empty();
}

// Takes any pending line first, so the mark covers every line written before the action.
uint64_t TReadThread::MarkLogText() {
  std::lock_guard<std::mutex> lock(fPageLock);
  TakePageLine(PageName());
  return fTextNumber;
}

String TReadThread::LogTextSince(uint64_t aMark) {
  std::lock_guard<std::mutex> lock(fPageLock);
  TakePageLine(PageName());
  // Only a line taken after the mark is answered. With mark 4 and fHeldNumber 5 the held text is
  // returned; with fHeldNumber still 4, an empty string.
  return fHeldNumber > aMark ? RDT_LastLogText.GetValue() : String();
}

// ---- Exceptions ----

void ShowApplicationException(const std::exception_ptr& aError) {
  // The title is the application name, which SelectService sets to the window caption.
  const String title = zt::FromQ(QCoreApplication::applicationName());
  String text;
  zt::ExceptionText(aError, text);
  // One without a message gets the error table's text for an unknown error.
  if (text.empty())
    zt::ShowErrorHooked(nullptr, zteUnknownError, String(), title, zt::gsfePrepareErrStr);
  else
    zt::ShowErrorHooked(nullptr, 0, text, title, zt::gsfeGetTextAsIs);
}

// ---- Window ----

TZTSvcManager::TZTSvcManager(QWidget* aParent)
    : QWidget(aParent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("ZTSvcManager"));
  setFont(TahomaPx(11));
  // Four pictures, indexed 0 not installed, 1 running, 2 stopped and 3 busy, shared by the tool
  // buttons, the tray and the window icon.
  for (int i = 0; i < 4; ++i) fStateImages.append(MakeStateImage(i));
  // Actions are made before controls because the buttons bind to them. The polling thread is
  // created here but started only in InitPolling.
  CreateActions();
  CreateControls();
  ftmrthr = std::make_unique<TReadThread>();
  // RefreshState runs on the main thread, because Poll hands it over through Synchronize.
  ftmrthr->OnTimerThr = [this] { RefreshState(); };
  fErrLink = std::make_unique<zt::TErr>(zt::TErrCreateOpts{zt::ecoAssignLog, zt::ecoAssignMsg});
}

TZTSvcManager::~TZTSvcManager() {
  // The thread is stopped before the members it refreshes are destroyed.
  ftmrthr->TerminateAndWait();
  ftmrthr.reset();
  fErrLink.reset();
}

void TZTSvcManager::CreateActions() {
  struct Def {
    QAction** field;
    const char* name;
    const char16_t* category;
    const char16_t* caption;
  };
  // Each entry fills an action pointer, its object name and a category property.
  const Def defs[] = {
      {&actSvcRun, "actSvcRun", u"Služba", u"Spustit službu"},
      {&actSvcStop, "actSvcStop", u"Služba", u"Zastavit službu"},
      {&actSvcRestart, "actSvcRestart", u"Služba", u"Restartovat službu"},
      {&actSvcInstall, "actSvcInstall", u"Služba", u"Nainstalovat službu"},
      {&actSvcUninstall, "actSvcUninstall", u"Služba", u"Odinstalovat službu"},
      {&actSvcRunAll, "actSvcRunAll", u"Služba", u"Spustit služby"},
      {&actSvcStopAll, "actSvcStopAll", u"Služba", u"Zastavit služby"},
      {&actSvcRestartAll, "actSvcRestartAll", u"Služba", u"Restartovat služby"},
      {&actClose, "actClose", u"", u"Ukončit správce"},
      {&actShow, "actShow", u"", u"Zobrazit okno"},
      {&actRunConsole, "actRunConsole", u"Servisní", u"Spustit v okně s výpisem"},
      {&actConfig, "actConfig", u"Servisní", u"Konfigurace"},
      {&actLogEnable, "actLogEnable", u"Log", u"Zapnout log"},
      {&actLogEnableParanoic, "actLogEnableParanoic", u"Log", u"Zapnout podrobný log"},
      {&actLogDisable, "actLogDisable", u"Log", u"Vypnout log"},
      {&actLogShow, "actLogShow", u"Log", u"Zobrazit log"},
  };
  for (const Def& d : defs) {
    auto* a = new QAction(zt::ToQ(d.caption), this);
    a->setObjectName(QString::fromLatin1(d.name));
    a->setProperty("category", zt::ToQ(d.category));
    *d.field = a;
  }
  // The single actions work on the selected service; the All actions work on every numbered
  // service.
  connect(actSvcRun, &QAction::triggered, this, [this] { RunServiceAction(false, sakRun); });
  connect(actSvcStop, &QAction::triggered, this, [this] { RunServiceAction(false, sakStop); });
  connect(actSvcRestart, &QAction::triggered, this, [this] { RunServiceAction(false, sakRestart); });
  connect(actSvcRunAll, &QAction::triggered, this, [this] { RunServiceAction(true, sakRun); });
  connect(actSvcStopAll, &QAction::triggered, this, [this] { RunServiceAction(true, sakStop); });
  connect(actSvcRestartAll, &QAction::triggered, this, [this] { RunServiceAction(true, sakRestart); });
  connect(actSvcInstall, &QAction::triggered, this, [this] { DoInstall(); });
  connect(actSvcUninstall, &QAction::triggered, this, [this] { DoUninstall(); });
  connect(actRunConsole, &QAction::triggered, this, [this] { DoRunConsole(); });
  connect(actConfig, &QAction::triggered, this, [this] { DoConfigure(); });
  connect(actLogShow, &QAction::triggered, this, [this] { DoLogShow(); });
  connect(actShow, &QAction::triggered, this, [this] {
    show();
    raise();
    activateWindow();
  });
  connect(actClose, &QAction::triggered, this, [this] {
    // Only Ukončit správce closes for good; a plain close may just hide the window to the tray.
    fClosingForGood = true;
    close();
  });
  // The log switching actions are created hidden, and InitMenu hides them again.
  for (QAction* a : {actLogEnable, actLogEnableParanoic, actLogDisable}) a->setVisible(false);
}

void TZTSvcManager::BindButton(QPushButton* aButton, QAction* aAction) {
  // The button mirrors its action's enabled and visible state once when bound and again on every
  // change.
  auto sync = [aButton, aAction] {
    aButton->setEnabled(aAction->isEnabled());
    aButton->setVisible(aAction->isVisible());
  };
  connect(aAction, &QAction::changed, aButton, sync);
  // Clicks go through ExecuteAction, which ignores a disabled action.
  connect(aButton, &QPushButton::clicked, aAction, [aAction] { ExecuteAction(aAction); });
  sync();
}

void TZTSvcManager::CreateControls() {
  tlb1 = new QWidget(this);
  tlb1->setObjectName(QStringLiteral("tlb1"));
  tlb1->setGeometry(0, 0, kClientWidth, kToolBarHeight);

  pnlMain = new QFrame(this);
  pnlMain->setObjectName(QStringLiteral("pnlMain"));
  pnlMain->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  pnlMain->setGeometry(0, 0, kClientWidth, kMainPanelHeight);

  pnl1 = new QLabel(pnlMain);
  pnl1->setObjectName(QStringLiteral("pnl1"));
  pnl1->setGeometry(8, 5, 480, 25);
  pnl1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  pnl1->setAlignment(Qt::AlignCenter);
  pnl1->setFont(TahomaPx(13, true));
  pnl1->setAutoFillBackground(true);

  pnl2 = new QFrame(pnlMain);
  pnl2->setObjectName(QStringLiteral("pnl2"));
  pnl2->setGeometry(8, 33, 480, 55);
  pnl2->setFrameStyle(QFrame::Panel | QFrame::Raised);
  pnl2->setFont(TahomaPx(13));
  txt1 = new QLabel(pnl2);
  txt1->setObjectName(QStringLiteral("txt1"));
  txt1->setAlignment(Qt::AlignCenter);
  txt1->setWordWrap(true);
  txt1->setFont(TahomaPx(13));
  txt1->setGeometry(2, 2, 476, 51);
  // Both the panel and the label on it are filtered, so a double click anywhere on the status line
  // reaches eventFilter.
  pnl2->installEventFilter(this);
  txt1->installEventFilter(this);

  struct Btn {
    QPushButton** field;
    const char* name;
    int left;
    const char16_t* caption;
    QAction* action;
  };
  // Left edges in pixels on the bottom row; InitLayout moves the row down by the height the
  // settings add.
  const Btn btns[] = {
      {&btnRun, "btnRun", 8, u"Spustit", actSvcRun},
      {&btnStop, "btnStop", 83, u"Zastavit", actSvcStop},
      {&btnRestart, "btnRestart", 158, u"Restartovat", actSvcRestart},
      {&btnConfig, "btnConfig", 249, u"Konfigurace", actConfig},
      {&btnInstall, "btnInstall", 338, u"Nainstalovat", actSvcInstall},
      {&btnUninstall, "btnUninstall", 412, u"Odinstalovat", actSvcUninstall},
  };
  for (const Btn& b : btns) {
    auto* button = new QPushButton(zt::ToQ(b.caption), pnlMain);
    button->setObjectName(QString::fromLatin1(b.name));
    button->setGeometry(b.left, kButtonTop, kButtonWidth, kButtonHeight);
    *b.field = button;
    BindButton(button, b.action);
  }
  // Starts with the not-installed colour and an empty status until the first refresh.
  SetStatusPanel(0, String());

  TrayIcon = new QSystemTrayIcon(this);
  TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
  // Only a double click on the tray icon acts; the context menu covers the rest.
  connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::DoubleClick) TrayDoubleClick();
  });
  pm1 = new QMenu(this);
  pm1->setObjectName(QStringLiteral("pm1"));
  // The menu refreshes the state before it opens, so its enabled items match the services.
  connect(pm1, &QMenu::aboutToShow, this, [this] { RefreshState(); });
  struct Sub {
    QMenu** field;
    const char* name;
    const char16_t* caption;
  };
  // The submenus start empty; InitMenu fills them once the settings are known.
  for (const Sub& m : {Sub{&mniSelectSvc, "mniSelectSvc", u"Zvolte klienta"}, Sub{&mniInstall, "mniInstall", u"Instalace"},
                       Sub{&mniService, "mniService", u"Servisní"}, Sub{&mniLog, "mniLog", u"Log do souboru"}}) {
    *m.field = new QMenu(zt::ToQ(m.caption), pm1);
    (*m.field)->setObjectName(QString::fromLatin1(m.name));
  }
  TrayIcon->setContextMenu(pm1);
}

void TZTSvcManager::CreateMultiServiceControls() {
  const int count = fSvcMgrSettingsLink->svccountglobal;
  // With one service, neither tool buttons nor select items are made.
  if (count <= 1) return;
  auto* group = new QActionGroup(this);
  group->setExclusive(true);
  for (int n = 1; n <= count; ++n) {
    const QString caption = zt::ToQ(zt::Format(u"SVC_%d", {n}));
    // Services beyond svccountmanaged get disabled buttons and items, but their state is still
    // shown.
    const bool managed = n <= fSvcMgrSettingsLink->svccountmanaged;
    auto* button = new QToolButton(tlb1);
    // The names btn_N and mni_N carry the service number that SelectServiceBySender parses back.
    button->setObjectName(QStringLiteral("btn_%1").arg(n));
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setCheckable(true);
    button->setAutoExclusive(true);
    button->setChecked(n == 1);
    button->setEnabled(managed);
    // Buttons sit side by side, 52 pixels wide: service 3 starts at 2 + 2*52 = 106.
    button->setGeometry(2 + (n - 1) * 52, 2, 52, 40);
    connect(button, &QToolButton::clicked, this, [this, button] { SelectServiceBySender(button); });
    fServiceButtons.append(button);
    // -1 matches no picture index, so the first update with a valid index sets an icon.
    fServiceButtonImages.append(-1);

    auto* item = new QAction(caption, group);
    item->setObjectName(QStringLiteral("mni_%1").arg(n));
    item->setCheckable(true);
    item->setChecked(n == 1);
    item->setEnabled(managed);
    connect(item, &QAction::triggered, this, [this, item] { SelectServiceBySender(item); });
    mniSelectSvc->addAction(item);
    fServiceMenuItems.append(item);
  }
}

void TZTSvcManager::SelectServiceBySender(QObject* aSender) {
  // For "btn_3" the second piece is 3; a name without an underscore or a number selects service 0.
  const QStringList pieces = aSender->objectName().split(QLatin1Char('_'));
  bool ok = false;
  int n = pieces.size() > 1 ? pieces[1].toInt(&ok) : 0;
  SelectService(ok ? n : 0);
}

bool TZTSvcManager::IsTrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TZTSvcManager::MinimizesToTray() const {
  // Closing hides the window only when the option is set and a tray exists; otherwise the window
  // really closes.
  return fSvcMgrSettingsLink && fSvcMgrSettingsLink->SvcMgrOptions.Contains(smoMimizeToTray) && IsTrayAvailable();
}

// The order matters: the tool buttons exist before the menu and layout use them, and polling
// starts before SelectService makes the first refresh.
void TZTSvcManager::InitManager(TSvcMgrSettings* aSettings) {
  fSvcMgrSettingsLink = aSettings;
  CreateMultiServiceControls();
  InitMenu();
  InitLayout();
  InitPolling();
  SelectService(1);
}

// The tray picture, the tray menu in its order and which actions show.
void TZTSvcManager::InitMenu() {
  const TSvcMgrSettings& s = *fSvcMgrSettingsLink;
  SetTrayState(0, fTrayHint);
  // With several managed services, the tray menu offers the All actions and the service choice
  // instead of the single actions and the install submenu.
  const bool multi = s.svccountmanaged > 1;
  pm1->clear();
  // The first item is a disabled caption that names the service.
  mniCaption = pm1->addAction(zt::ToQ(s.ServiceCaptionRaw));
  mniCaption->setObjectName(QStringLiteral("mniCaption"));
  mniCaption->setEnabled(false);
  pm1->addAction(actShow);
  pm1->addSeparator();
  if (multi) {
    pm1->addActions({actSvcRunAll, actSvcStopAll, actSvcRestartAll});
  } else {
    pm1->addActions({actSvcRun, actSvcStop, actSvcRestart});
  }
  pm1->addSeparator();
  pm1->addMenu(mniSelectSvc);
  mniInstall->clear();
  mniInstall->addActions({actSvcInstall, actSvcUninstall});
  mniInstall->addSeparator();
  mniInstall->addAction(actConfig);
  pm1->addMenu(mniInstall);
  mniService->clear();
  mniService->addAction(actRunConsole);
  pm1->addMenu(mniService);
  mniLog->clear();
  mniLog->addActions({actLogEnable, actLogEnableParanoic, actLogDisable});
  mniLog->addSeparator();
  mniLog->addAction(actLogShow);
  pm1->addMenu(mniLog);
  pm1->addSeparator();
  pm1->addAction(actClose);
  mniSelectSvc->menuAction()->setVisible(multi);
  mniInstall->menuAction()->setVisible(!multi);

  // The console item shows only when a console program is configured and present in the
  // executable's folder.
  actRunConsole->setVisible(!s.ConsoleExeName.empty() && zt::FileExists(zt::GetExeDir() + s.ConsoleExeName));
  actLogShow->setVisible(!s.LogFileNameFmt.empty());
  for (QAction* a : {actLogEnable, actLogEnableParanoic, actLogDisable}) a->setVisible(false);
  // Konfigurace shows when either configure hook is set.
  actConfig->setVisible(static_cast<bool>(s.OnConfigure) || static_cast<bool>(s.OnConfigure2));
  // A submenu whose items are all hidden would show an arrow that opens
  // nothing: it is hidden too.
  mniService->menuAction()->setVisible(HasVisibleItem(*mniService));
  mniLog->menuAction()->setVisible(s.SvcMgrOptions.Contains(smoShowLogMenu) && HasVisibleItem(*mniLog));
  if (IsTrayAvailable()) TrayIcon->show();
}

// The tool bar and the client height; the main panel and the status line
// grow with the form, the buttons stay on its bottom row.
void TZTSvcManager::InitLayout() {
  const TSvcMgrSettings& s = *fSvcMgrSettingsLink;
  int clientHeight;
  // One service: no tool bar, the panel at the top, height 123. Several: the panel sits below the
  // 45-pixel tool bar in a height of 168.
  if (s.svccountmanaged <= 1) {
    tlb1->hide();
    clientHeight = kMainPanelHeight;
    pnlMain->move(0, 0);
  } else {
    tlb1->show();
    clientHeight = kMultiServiceClientHeight;
    pnlMain->move(0, kToolBarHeight);
  }
  clientHeight += s.ClientHeightAdd;
  // grow is what the panel gains; with several services and ClientHeightAdd 20, 168 + 20 - 45 -
  // 123 gives 20.
  const int grow = clientHeight - pnlMain->y() - kMainPanelHeight;
  pnlMain->resize(kClientWidth, kMainPanelHeight + grow);
  pnl2->resize(480, 55 + grow);
  txt1->resize(476, 51 + grow);
  for (QPushButton* b : {btnRun, btnStop, btnRestart, btnConfig, btnInstall, btnUninstall})
    b->move(b->x(), kButtonTop + grow);
  // The window cannot be resized; its size comes only from the settings.
  setFixedSize(kClientWidth, clientHeight);
}

// The polling thread hands its refreshes to the GUI thread through the
// framework's main-thread queue, which the program's main block ties to
// Qt's event loop.
void TZTSvcManager::InitPolling() {
  // The page ID is set before Start because Execute reads the page name once. Refresh requests are
  // enabled only once the thread runs.
  ftmrthr->RDT_LogSharedMemID = fSvcMgrSettingsLink->LogSharedMemID;
  ftmrthr->Start();
  ftmrthr->RTD_EventEnabled.store(true);
}

// ---- Names ----

String TZTSvcManager::GetServiceNameOf(int n) const {
  return fSvcMgrSettingsLink ? FormatSvcNr(fSvcMgrSettingsLink->ServiceNameFmt, n) : String();
}

String TZTSvcManager::GetRegAppPathOf(int n) const {
  return fSvcMgrSettingsLink ? FormatSvcNr(fSvcMgrSettingsLink->RegAppPathFmt, n) : String();
}

String TZTSvcManager::GetRunExeParams() const {
  return fSvcMgrSettingsLink ? FormatSvcNr(fSvcMgrSettingsLink->RunExeParamsFmt, fActSvcNr) : String();
}

String TZTSvcManager::GetLogFileName() const {
  if (!fSvcMgrSettingsLink) return String();
  return fSvcMgrSettingsLink->LogDataPath + FormatSvcNr(fSvcMgrSettingsLink->LogFileNameFmt, fActSvcNr);
}

// ---- State ----

void TZTSvcManager::SelectService(int n) {
  // Changing service clears the status line, so the next refresh writes the new service's status
  // into it.
  if (n != fActSvcNr) txt1->clear();
  fActSvcNr = n;
  const TSvcMgrSettings& s = *fSvcMgrSettingsLink;
  const String id = FormatSvcNr(s.ServiceIDFmt, n);
  String suffix = id.empty() ? String() : u" " + id;
  // With the version option, the caption also carries the service executable's file version in
  // brackets.
  if (s.SvcMgrOptions.Contains(smoShowCaptionVersion))
    suffix += u" (" + zt::GetFileVersionText(zt::GetExeDir() + s.ServiceExeName) + u")";
  const String caption = s.ServiceCaptionRaw + suffix;
  // The title, application name, panel and menu captions change only when the caption itself
  // changes.
  if (zt::FromQ(windowTitle()) != caption) {
    setWindowTitle(zt::ToQ(caption));
    // The application title names the boxes titled by the application. It
    // is the application's name: a display name would be appended to the
    // title of every other window.
    QCoreApplication::setApplicationName(zt::ToQ(caption));
    pnl1->setText(zt::ToQ(caption));
    if (mniCaption) mniCaption->setText(zt::ToQ(s.ServiceCaptionRaw));
    mniSelectSvc->setTitle(zt::ToQ(u"Zvolte službu [" + id + u"]"));
  }
  RefreshState();
}

void TZTSvcManager::RefreshState() {
  // There is nothing to refresh before InitManager links the settings.
  if (!fSvcMgrSettingsLink) return;
  UpdateAllServicesStatus(true, true, true);
  UpdateLogText();
}

TSvcStatus TZTSvcManager::GetServiceStatus(int n) {
  const String name = GetServiceNameOf(n);
  TSvcStatus st;
  st.Installed = zt::ServiceIsInstalled(name);
  st.Running = st.Installed && zt::ServiceIsRunning(name);
  const char16_t* word;
  if (!st.Installed) {
    // This function never gives index 3 (busy); only the service actions show it.
    st.Index = 0;
    word = u"není nainstalovaná";
  } else if (st.Running) {
    st.Index = 1;
    word = u"je spuštěna";
  } else {
    st.Index = 2;
    word = u"je zastavena";
  }
  st.Text = u"Služba " + name + u" " + word;
  return st;
}

void TZTSvcManager::UpdateServiceStatus(int n, bool doPanel, bool doTray, bool doActions, TCounters* aCounters) {
  const TSvcStatus st = GetServiceStatus(n);
  if (aCounters && st.Installed) {
    ++aCounters->installed;
    if (st.Index == 3)
      ++aCounters->busy;
    else if (st.Running)
      ++aCounters->running;
  }
  UpdateServiceButton(n, st.Index, st.Text, doPanel, doTray);
  // The action states follow the selected service only, and only on a full refresh.
  if (doPanel && doActions && n == fActSvcNr) {
    actSvcRun->setEnabled(st.Installed && !st.Running);
    actSvcStop->setEnabled(st.Installed && st.Running);
    actSvcRestart->setEnabled(st.Installed && st.Running);
    actSvcUninstall->setEnabled(st.Installed && !st.Running);
    actSvcInstall->setEnabled(!st.Installed);
  }
}

void TZTSvcManager::UpdateServiceButton(int n, int aIndex, const String& aText, bool doPanel, bool doTray) {
  // Tool buttons exist only with several services; n is 1-based.
  if (n >= 1 && n <= fServiceButtons.size()) {
    QToolButton* b = fServiceButtons[n - 1];
    b->setChecked(n == fActSvcNr);
    // The icon is replaced and repainted only when the index changes, so a poll that finds the
    // same state repaints nothing.
    if (fServiceButtonImages[n - 1] != aIndex && aIndex >= 0 && aIndex < fStateImages.size()) {
      fServiceButtonImages[n - 1] = aIndex;
      b->setIcon(fStateImages[aIndex]);
      b->repaint();
    }
  }
  if (doPanel && n == fActSvcNr) {
    SetStatusPanel(aIndex, aText);
    // With several services, the tray shows the summary from UpdateAllServicesStatus instead.
    if (doTray && fSvcMgrSettingsLink->svccountglobal <= 1) SetTrayState(aIndex, aText);
  }
}

void TZTSvcManager::SetStatusPanel(int aIndex, const String& aText) {
  fPanelColor = StatusColor(aIndex);
  zt::SetPaletteColor(pnl1, QPalette::Window, zt::BGRToQColor(fPanelColor));
  // repaint paints at once, which matters while an action blocks the event loop.
  pnl1->repaint();
  // Text is written only into an empty line, so polling does not overwrite a log line already
  // shown.
  if (txt1->text().isEmpty()) txt1->setText(zt::ToQ(aText));
}

// The icons and the tooltip are touched only on change.
void TZTSvcManager::SetTrayState(int aIndex, const String& aText) {
  if (fTrayImageIndex != aIndex && aIndex >= 0 && aIndex < fStateImages.size()) {
    fTrayImageIndex = aIndex;
    TrayIcon->setIcon(fStateImages[aIndex]);
    QApplication::setWindowIcon(fStateImages[aIndex]);
    setWindowIcon(fStateImages[aIndex]);
  }
  if (fTrayHint != aText) {
    fTrayHint = aText;
    TrayIcon->setToolTip(zt::ToQ(aText));
  }
}

void TZTSvcManager::SetLogText(const String& aText) {
  if (zt::FromQ(txt1->text()) != aText) {
    txt1->setText(zt::ToQ(aText));
    txt1->repaint();
  }
}

void TZTSvcManager::UpdateAllServicesStatus(bool doPanel, bool doTray, bool doActions) {
  const int count = fSvcMgrSettingsLink->svccountglobal;
  TCounters c;
  for (int n = 1; n <= count; ++n) UpdateServiceStatus(n, doPanel, doTray, doActions, &c);
  // With several services the tray sums up the states: 3 installed with 1 running gives picture 3
  // and "(1/3)".
  if (doTray && count > 1) {
    if (c.installed == 0)
      SetTrayState(0, u"Žádná služba není nainstalovaná");
    else if (c.running == c.installed && c.busy == 0)
      SetTrayState(1, zt::Format(u"Služby jsou spuštěny (%d)", {c.running}));
    else if (c.running == 0 && c.busy == 0)
      SetTrayState(2, u"Služby jsou zastaveny");
    else if (c.running > 0)
      SetTrayState(3, zt::Format(u"Některé služby jsou spuštěny (%d/%d)", {c.running, c.installed}));
    else
      SetTrayState(3, zt::Format(u"Některé služby se spouští/ukončují (%d/%d)", {c.running, c.installed}));
  }
  if (doActions) {
    // Run all is enabled while some installed service is not running; stop all and restart all
    // while any service is running or busy.
    actSvcRunAll->setEnabled(c.installed > 0 && c.installed > c.running);
    actSvcStopAll->setEnabled(c.installed > 0 && (c.running > 0 || c.busy > 0));
    actSvcRestartAll->setEnabled(c.installed > 0 && (c.running > 0 || c.busy > 0));
  }
}

void TZTSvcManager::UpdateLogText() {
  String text;
  // With a shared page the polling thread supplies the line; otherwise the registry value is read
  // on each refresh.
  if (!fSvcMgrSettingsLink->LogSharedMemID.empty()) {
    ftmrthr->GetLastLogText(text);
  } else {
    // The second channel: the service's value "Log" under its registry key,
    // with "|" standing for a line break.
    zt::TRegistryZTExc reg;
    text = zt::DecodeDollarEscapes(reg.GetRegString(GetRegAppPath(), u"Log", String()));
    text = zt::StringReplaceFlags(text, u"|", u"\r\n", zt::srfReplaceAll);
  }
  // An empty result leaves the status line as it is.
  if (!text.empty()) SetLogText(text);
}

String TZTSvcManager::StatusLine() const { return zt::FromQ(txt1->text()); }
String TZTSvcManager::StatusPanelCaption() const { return zt::FromQ(pnl1->text()); }

// ---- Window events ----

namespace {

xcb_atom_t InternAtom(xcb_connection_t* c, const char* aName) {
  // xcb allocates the reply with malloc and it is freed here; a failed request answers
  // XCB_ATOM_NONE.
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(aName), aName), nullptr);
  const xcb_atom_t atom = r ? r->atom : XCB_ATOM_NONE;
  std::free(r);
  return atom;
}

// Asks the X11 window manager to leave the window out of the task bar. The
// state is set on the unmapped window before each show (a manager drops it
// when the window is withdrawn); Qt keeps states it does not manage.
void SkipTaskBar(QWidget* aWindow) {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  const xcb_atom_t state = InternAtom(c, "_NET_WM_STATE");
  const xcb_atom_t skip = InternAtom(c, "_NET_WM_STATE_SKIP_TASKBAR");
  if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE) return;
  // winId creates the native window if needed, so the property can be set before the window is
  // mapped.
  const auto window = static_cast<xcb_window_t>(aWindow->winId());
  // Append mode adds the skip state to any states the window already has.
  xcb_change_property(c, XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 1, &skip);
  xcb_flush(c);
}

}  // namespace

void TZTSvcManager::showEvent(QShowEvent* aEvent) {
  // Only shows the program asks for, not those the window system reports.
  if (fNoTaskBarButton && !aEvent->spontaneous()) SkipTaskBar(this);
  QWidget::showEvent(aEvent);
}

void TZTSvcManager::closeEvent(QCloseEvent* aEvent) {
  // Without the tray option, or after Ukončit správce, the close goes through and Closed is
  // emitted; the flag is reset for a later close.
  if (!fClosingForGood && MinimizesToTray()) {
    hide();
    aEvent->ignore();
    return;
  }
  fClosingForGood = false;
  aEvent->accept();
  emit Closed();
}

bool TZTSvcManager::eventFilter(QObject* aWatched, QEvent* aEvent) {
  // A double click on the status line opens the log when that action is shown, and the event is
  // swallowed either way.
  if ((aWatched == pnl2 || aWatched == txt1) && aEvent->type() == QEvent::MouseButtonDblClick) {
    if (actLogShow->isVisible()) ExecuteAction(actLogShow);
    return true;
  }
  return QWidget::eventFilter(aWatched, aEvent);
}

bool TZTSvcManager::ExecuteAction(QAction* aAction) {
  // Answers whether the action ran; a null or disabled action does nothing.
  if (!aAction || !aAction->isEnabled()) return false;
  aAction->trigger();
  return true;
}

void TZTSvcManager::PumpMessages(int aMs) {
  QElapsedTimer t;
  t.start();
  // Keeps the GUI painting for aMs milliseconds before returning, sleeping 5 ms between rounds.
  while (t.elapsed() < aMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// ---- Service actions ----

void TZTSvcManager::RunServiceAction(bool aAll, TSvcActionKind aKind) {
  // The refresh requests of the polling thread pause while the action blocks
  // the main thread; the flag is restored whatever happens. (There is no
  // process privilege to raise here: rights come from running as root.)
  struct RestoreRefresh {
    TReadThread& thread;
    bool was;
    ~RestoreRefresh() { thread.RTD_EventEnabled.store(was); }
  } restore{*ftmrthr, ftmrthr->RTD_EventEnabled.exchange(false)};

  const int count = fSvcMgrSettingsLink->svccountglobal;
  // A single action covers the selected service only; All covers 1 to svccountglobal.
  const int from = aAll ? 1 : fActSvcNr;
  const int to = aAll ? count : fActSvcNr;
  const String noun = aAll ? u"služeb " : u"služby ";
  // A restart of all gives "Restart služeb ", which is followed by the service name or by the
  // outcome.
  const String verb = aKind == sakRun ? u"Spuštění " : aKind == sakStop ? u"Zastavení " : u"Restart ";
  const String prefix = verb + noun;

  // The busy state is shown in the tray, and in the panel when there is one service, and is
  // painted before the blocking calls start.
  SetTrayState(3, prefix);
  if (count <= 1) SetStatusPanel(3, prefix);
  PumpMessages(kRepaintPauseMs);

  int done = 0;
  bool lastOk = false;
  for (int n = from; n <= to; ++n) {
    const String name = GetServiceNameOf(n);
    // Before a start or restart, every dependency must be installed. One that is not ends the
    // whole action with a box, and later services are not touched.
    if (aKind != sakStop) {
      zt::TStringList deps;
      zt::ServiceGetDependencies(name, deps);
      for (int i = 0; i < deps.Count(); ++i) {
        const String entry = zt::Trim(deps[i]);
        if (entry.empty() || zt::ServiceIsInstalled(entry)) continue;
        zt::ShowErrorHooked(nullptr, 0, u"Není nainstalovaná nadřazená služba " + entry, String(),
                            zt::gsfeGetTextAsIs);
        return;
      }
    }
    // Services that are not installed are skipped and not counted.
    if (!zt::ServiceIsInstalled(name)) continue;
    ++done;
    UpdateServiceButton(n, 3, prefix + name, true, false);
    SetLogText(prefix + name);
    // The page's lines so far, up to the stop's of a restart, are not this
    // start's.
    uint64_t beforeStart = 0;
    // A run marks just before the start; a restart passes markStart to ServiceRestart instead of
    // marking first.
    const auto markStart = [&] { beforeStart = ftmrthr->MarkLogText(); };
    switch (aKind) {
      case sakRun:
        markStart();
        lastOk = zt::ServiceStart(fErrLink.get(), name, true, false);
        break;
      case sakStop:
        lastOk = zt::ServiceStop(fErrLink.get(), name, true, kStopTimeoutMs, zt::ServiceKillOnTimeout);
        break;
      case sakRestart:
        lastOk = zt::ServiceRestart(fErrLink.get(), name, true, kStopTimeoutMs, zt::ServiceKillOnTimeout, markStart);
        break;
    }
    // A service that ends its own start says why on the shared page; the
    // box says it too, not only the status line after the box. A start that
    // the service manager refused before the server ran has no such line.
    if (!lastOk && aKind != sakStop && fErrLink->XLastError() == zteCannotStartService) {
      const String reason = ftmrthr->LogTextSince(beforeStart);
      if (!reason.empty()) AppendToLastError(*fErrLink, reason);
    }
    // The button and the action states follow the outcome; the tray is left to the next poll.
    UpdateServiceStatus(n, true, false, false, nullptr);
  }
  // The final line reflects the last service handled; errors collected in fErrLink are passed on
  // to HandleError.
  if (done == 0)
    SetLogText(u"Požadovaná služba není nainstalovaná");
  else
    SetLogText(prefix + (lastOk ? u"hotovo" : u"chyba"));
  fErrLink->HandleError();
}

bool TZTSvcManager::RunServiceExe(const String& aFile, const String& aParams, uint32_t aWait,
                                  TSvcMgrExecRun* aRun) {
  // The full path: the operator must see where the program is missing.
  if (!zt::FileExists(aFile)) {
    fErrLink->AddError(zteFileNotFound, aFile, true);
    return false;
  }
  TSvcMgrExecRun own;
  // Callers that need the exit code or the output pass their own run record; otherwise a local one
  // is used.
  TSvcMgrExecRun& run = aRun ? *aRun : own;
  run.ExeNameWithPath = aFile;
  run.Params = aParams;
  run.WorkingDirectory = zt::ExtractFilePath(aFile);
  run.WaitTimeoutmiliSeconds = aWait;
  const bool ok = ExecProcess(run);
  // A program that outlives the wait is left running without a message.
  if (fErrLink->XLastError() == zteAppTimeout) fErrLink->ClearError();
  return ok;
}

bool TZTSvcManager::ExecProcess(TSvcMgrExecRun& aRun) {
  zt::TProcessExec exec;
  exec.ErrLinkOrNil = fErrLink.get();
  exec.WaitTimeoutmiliSeconds = aRun.WaitTimeoutmiliSeconds;
  exec.StdOutputStringsLink = aRun.StdOutputStringsLink;
  // The exit code and the timeout flag are copied back for the caller.
  const bool ok = exec.ExecProcessEasyWD(aRun.ExeNameWithPath, aRun.Params, aRun.WorkingDirectory);
  aRun.nExitCode = exec.nExitCode;
  aRun.TimeoutReached = exec.TimeoutReached;
  return ok;
}

namespace {

String LastOutputLine(const zt::TStringList& aLines) {
  // The last non-blank line, trimmed, is taken as the program's reason.
  for (int i = aLines.Count() - 1; i >= 0; --i)
    if (!zt::Trim(aLines[i]).empty()) return zt::Trim(aLines[i]);
  return String();
}

}  // namespace

void TZTSvcManager::DoInstall() {
  // Installing a service that is already installed does nothing beyond handling any pending error.
  if (GetServiceStatus(fActSvcNr).Installed) {
    fErrLink->HandleError();
    return;
  }
  SetLogText(u"Instalace služby");
  const bool runAfter = !fSvcMgrSettingsLink->SvcMgrOptions.Contains(smoDontRunAfterInstall);
  zt::TStringList output;
  TSvcMgrExecRun run;
  // Output is gathered only when the program is waited for, since only then is the exit code
  // checked.
  if (runAfter) run.StdOutputStringsLink = &output;
  if (!RunServiceExe(zt::GetExeDir() + fSvcMgrSettingsLink->ServiceExeName, u"-install " + GetRunExeParams(),
                     runAfter ? kInstallerWaitMs : 0, &run))
    return;
  // An installer that failed must not be reported as done.
  if (runAfter && run.nExitCode != 0) {
    fErrLink->AddError(zteError, LastOutputLine(output));
    fErrLink->HandleError();
    return;
  }
  SetLogText(u"Instalace služby hotovo");
  // The start after install goes through the normal action, with its dependency check and busy
  // state.
  if (runAfter) RunServiceAction(false, sakRun);
  fErrLink->HandleError();
}

void TZTSvcManager::DoUninstall() {
  if (!GetServiceStatus(fActSvcNr).Installed) {
    fErrLink->HandleError();
    return;
  }
  SetLogText(u"Odinstalace služby");
  zt::TStringList output;
  TSvcMgrExecRun run;
  run.StdOutputStringsLink = &output;
  if (!RunServiceExe(zt::GetExeDir() + fSvcMgrSettingsLink->ServiceExeName, u"-uninstall " + GetRunExeParams(),
                     kInstallerWaitMs, &run))
    return;
  if (run.nExitCode != 0) {
    fErrLink->AddError(zteError, LastOutputLine(output));
    fErrLink->HandleError();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kUninstallPauseMs));
  SetLogText(u"Odinstalace služby hotovo");
  fErrLink->HandleError();
}

void TZTSvcManager::DoRunConsole() {
  // The console program gets the service's parameters plus -debug, with a wait of 0.
  RunServiceExe(zt::GetExeDir() + fSvcMgrSettingsLink->ConsoleExeName, GetRunExeParams() + u" -" + u"debug", 0);
}

void TZTSvcManager::DoConfigure() {
  const TSvcStatus st = GetServiceStatus(fActSvcNr);
  const bool wasRunning = st.Installed && st.Running;
  // A hook that fails shows its error; the window goes on.
  if (fSvcMgrSettingsLink->OnConfigure) {
    // A running service is stopped before the first hook. The hook may change runAfter, and the
    // service is started when it stays true, even after the hook has failed.
    if (wasRunning) ExecuteAction(actSvcStop);
    bool runAfter = wasRunning;
    std::exception_ptr failure;
    try {
      fSvcMgrSettingsLink->OnConfigure(this, runAfter);
    } catch (...) {
      failure = std::current_exception();
    }
    if (runAfter) ExecuteAction(actSvcRun);
    if (failure) ShowApplicationException(failure);
  }
  if (fSvcMgrSettingsLink->OnConfigure2) {
    TServiceRunAction answer = sraNoChange;
    try {
      // The second hook answers what to do with the service; a failure means no change.
      fSvcMgrSettingsLink->OnConfigure2(this, wasRunning, answer);
    } catch (...) {
      answer = sraNoChange;
      ShowApplicationException(std::current_exception());
    }
    switch (answer) {
      case sraStart:
        ExecuteAction(actSvcRun);
        break;
      case sraStop:
        ExecuteAction(actSvcStop);
        break;
      case sraRestart:
        ExecuteAction(actSvcRestart);
        break;
      case sraNoChange:
        break;
    }
  }
}

void TZTSvcManager::DoLogShow() { zt::ShellExecuteFile(GetLogFileName(), u"open"); }

void TZTSvcManager::TrayDoubleClick() {
  // With one service, a tray double click toggles it. With several, it stops all when the summary
  // picture is running, starts all when it is stopped, and does nothing in the other states.
  if (fSvcMgrSettingsLink->svccountglobal <= 1) {
    const TSvcStatus st = GetServiceStatus(fActSvcNr);
    if (!st.Installed) return;
    ExecuteAction(st.Running ? actSvcStop : actSvcRun);
    return;
  }
  if (fTrayImageIndex == 1)
    ExecuteAction(actSvcStopAll);
  else if (fTrayImageIndex == 2)
    ExecuteAction(actSvcRunAll);
}

}  // namespace wurbrd
