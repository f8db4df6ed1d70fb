// The service manager window: one small window and a tray icon that watch a
// numbered series of services (this program manages one), show the state and
// the service's last log line, and run the service actions.
#pragma once
#include <QIcon>
#include <QList>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Win.ZTWinUtils.h"
#include "ZTClasses.Sync.h"
#include "ZTClassesBase.h"
#include "ZTErrors.h"
#include "ZTEvent.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTStringList.h"

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QToolButton;
class QWidget;

namespace wurbrd {

using zt::String;

enum TSvcMgrOption { smoShowLogMenu, smoMimizeToTray, smoDontRunAfterInstall, smoShowCaptionVersion };
using TSvcMgrOptions = zt::TSet<TSvcMgrOption>;

enum TServiceRunAction { sraNoChange, sraStart, sraStop, sraRestart };

using TNotifyEventCanRun = std::function<void(QObject* Sender, bool& aWasRunAndRunAfter)>;
using TNotifyEventCanRun2 = std::function<void(QObject* Sender, bool aWasRunning, TServiceRunAction& arunsafter)>;

// What the window manages; owned by the program, linked by the window.
class TSvcMgrSettings : public zt::TClassClr {
 public:
  TSvcMgrSettings() { ClearOwn(); }
  String ClassName() const override { return u"TSvcMgrSettings"; }
  void Clear() override { ClearOwn(); }

  TSvcMgrOptions SvcMgrOptions;
  String ServiceCaptionRaw;
  String ServiceIDFmt;
  String ServiceExeName;
  String ConsoleExeName;
  String ServiceNameFmt;
  String LogDataPath;
  String LogFileNameFmt;
  String RunExeParamsFmt;
  String RegAppPathFmt;
  String LogSharedMemID;
  int32_t ClientHeightAdd = 0;
  int32_t svccountglobal = 1;
  int32_t svccountmanaged = 1;
  TNotifyEventCanRun OnConfigure;
  TNotifyEventCanRun2 OnConfigure2;

 private:
  void ClearOwn();
};

// A "Fmt" text applied to the service number; a text without a placeholder
// stays as it is.
String FormatSvcNr(const String& aFmt, int aNr);

// Panel colour of a state picture index, as #RRGGBB.
uint32_t StatusColor(int aIndex);  // 0x00BBGGRR, as the system stores colours
String StatusColorName(int aIndex);

// Reads the service's status value from the shared page every 500 ms and asks
// the main thread for a refresh. Once a server has made the page, the thread
// holds it too until it ends, so a server's last line outlives the server.
class TReadThread {
 public:
  TReadThread();  // created suspended
  ~TReadThread();
  TReadThread(const TReadThread&) = delete;
  TReadThread& operator=(const TReadThread&) = delete;

  void Start();
  // Stops the thread and waits for it while running the main-thread queue:
  // a plain join would deadlock against a refresh the thread waits for.
  void TerminateAndWait();
  bool GetLastLogText(String& aText);
  // Reads the page at once and answers the number of the last line taken
  // from it; a line taken later has a higher number. An action notes it
  // just before it starts the service.
  uint64_t MarkLogText();
  // The service's latest line when it was taken after aMark, without taking
  // it: the page is read at once, so a line written since the last round
  // counts, and the line stays held for the next refresh's status line.
  // Empty when no line came after the mark.
  String LogTextSince(uint64_t aMark);

  zt::TThreadsafe<String> RDT_LastLogText;
  String RDT_LogSharedMemID;  // set before Start
  std::function<void()> OnTimerThr;
  std::atomic<bool> RTD_EventEnabled{false};

 private:
  void Execute();
  // One round: read and clear the page, then ask for a refresh.
  void Poll(const String& aPage);
  // Takes the page's line into the held text. One reader at a time: a line
  // taken from the page is held, with its number, before another reader
  // looks.
  void ReadPage(const String& aPage);
  void TakePageLine(const String& aPage);  // under fPageLock
  void HoldPage(const String& aPage);      // under fPageLock
  String PageName() const;

  std::thread fThread;
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fClosing{false};
  std::atomic<bool> fFinished{false};
  zt::TEvent fWake{true, false};
  std::mutex fPageLock;
  // Under fPageLock: the lines taken from the page so far, and the number
  // of the held one.
  uint64_t fTextNumber = 0;
  uint64_t fHeldNumber = 0;
  zt::THandle fPageHold = zt::INVALID_HANDLE;  // under fPageLock
};

// One run of a program of the service through the process launcher.
struct TSvcMgrExecRun {
  String ExeNameWithPath;
  String Params;
  String WorkingDirectory;
  uint32_t WaitTimeoutmiliSeconds = 0;  // 0: only start it
  zt::TStringList* StdOutputStringsLink = nullptr;  // output lines wanted when set
  // Results.
  int32_t nExitCode = 0;
  bool TimeoutReached = false;
};

// The state of one service as the window shows it.
struct TSvcStatus {
  bool Installed = false;
  bool Running = false;  // any state from start-pending to paused
  int Index = 0;         // state picture: 0 not installed, 1 running, 2 stopped, 3 busy
  String Text;           // "Služba <name> <state word>"
};

// The application's handling of an exception that nothing else caught:
// its message in the framework's error box, titled by the application;
// the program goes on.
void ShowApplicationException(const std::exception_ptr& aError);

// The window reaches the service through the framework's service control
// (Win.ZTServiceControl, whose service manager tests replace) and runs the
// service program through the process launcher (ExecProcess, which tests
// replace). Its controls are private; tests find them by object name.
class TZTSvcManager : public QWidget {
  Q_OBJECT

 public:
  explicit TZTSvcManager(QWidget* aParent = nullptr);
  ~TZTSvcManager() override;

  virtual void InitManager(TSvcMgrSettings* aSettings);

  void SelectService(int n);
  void RefreshState();
  TSvcStatus GetServiceStatus(int n);
  struct TCounters {
    int installed = 0;
    int running = 0;
    int busy = 0;
  };
  void UpdateServiceStatus(int n, bool doPanel, bool doTray, bool doActions, TCounters* aCounters);
  void UpdateServiceButton(int n, int aIndex, const String& aText, bool doPanel, bool doTray);
  void UpdateAllServicesStatus(bool doPanel, bool doTray, bool doActions);
  void SetStatusPanel(int aIndex, const String& aText);
  void SetTrayState(int aIndex, const String& aText);
  void SetLogText(const String& aText);
  void UpdateLogText();

  String GetServiceName() const { return GetServiceNameOf(fActSvcNr); }
  String GetServiceNameOf(int n) const;
  String GetRegAppPath() const { return GetRegAppPathOf(fActSvcNr); }
  String GetRegAppPathOf(int n) const;
  String GetRunExeParams() const;
  String GetLogFileName() const;

  // Service actions.
  enum TSvcActionKind { sakRun, sakStop, sakRestart };
  void RunServiceAction(bool aAll, TSvcActionKind aKind);
  bool RunServiceExe(const String& aFile, const String& aParams, uint32_t aWait, TSvcMgrExecRun* aRun = nullptr);
  void DoInstall();
  void DoUninstall();
  void DoRunConsole();
  void DoConfigure();
  void DoLogShow();
  void TrayDoubleClick();
  // Runs the action's handler only while the action is enabled.
  static bool ExecuteAction(QAction* aAction);

  // What the window shows (for the program's tests and its tray).
  String StatusLine() const;
  String StatusPanelCaption() const;
  uint32_t StatusPanelColor() const { return fPanelColor; }
  int TrayImageIndex() const { return fTrayImageIndex; }
  String TrayHint() const { return fTrayHint; }
  int ActSvcNr() const { return fActSvcNr; }
  zt::TErr& ErrLink() { return *fErrLink; }
  TReadThread& ReadThread() { return *ftmrthr; }
  TSvcMgrSettings* Settings() const { return fSvcMgrSettingsLink; }
  // The close box hides the window only when a tray icon can bring it back.
  bool MinimizesToTray() const;
  // Started hidden in the tray: the window gets no task-bar button.
  void SetNoTaskBarButton(bool aValue) { fNoTaskBarButton = aValue; }
  // The state pictures: 0 not installed, 1 running, 2 stopped, 3 busy.
  const QList<QIcon>& StateImages() const { return fStateImages; }

 signals:
  // The window closed for good: the program ends.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* aEvent) override;
  void showEvent(QShowEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
  // Whether the desktop has a notification area (tests answer for it).
  virtual bool IsTrayAvailable() const;
  // Starts the program and, with a time-out, waits for it; errors go to
  // the window's TErr.
  virtual bool ExecProcess(TSvcMgrExecRun& aRun);

 private:
  void CreateActions();
  void CreateControls();
  void CreateMultiServiceControls();
  // The three steps of InitManager after the service controls.
  void InitMenu();
  void InitLayout();
  void InitPolling();
  void SelectServiceBySender(QObject* aSender);
  void BindButton(QPushButton* aButton, QAction* aAction);
  void PumpMessages(int aMs);

  // The form's controls, named as on the form.
  QWidget* tlb1 = nullptr;
  QFrame* pnlMain = nullptr;
  QLabel* pnl1 = nullptr;
  QFrame* pnl2 = nullptr;
  QLabel* txt1 = nullptr;
  QPushButton* btnRun = nullptr;
  QPushButton* btnStop = nullptr;
  QPushButton* btnRestart = nullptr;
  QPushButton* btnConfig = nullptr;
  QPushButton* btnInstall = nullptr;
  QPushButton* btnUninstall = nullptr;
  QSystemTrayIcon* TrayIcon = nullptr;
  QMenu* pm1 = nullptr;
  QAction* mniCaption = nullptr;
  QMenu* mniSelectSvc = nullptr;
  QMenu* mniInstall = nullptr;
  QMenu* mniService = nullptr;
  QMenu* mniLog = nullptr;

  QAction* actSvcRun = nullptr;
  QAction* actSvcStop = nullptr;
  QAction* actSvcRestart = nullptr;
  QAction* actSvcInstall = nullptr;
  QAction* actSvcUninstall = nullptr;
  QAction* actSvcRunAll = nullptr;
  QAction* actSvcStopAll = nullptr;
  QAction* actSvcRestartAll = nullptr;
  QAction* actClose = nullptr;
  QAction* actShow = nullptr;
  QAction* actRunConsole = nullptr;
  QAction* actConfig = nullptr;
  QAction* actLogEnable = nullptr;
  QAction* actLogEnableParanoic = nullptr;
  QAction* actLogDisable = nullptr;
  QAction* actLogShow = nullptr;

  std::unique_ptr<TReadThread> ftmrthr;
  std::unique_ptr<zt::TErr> fErrLink;
  TSvcMgrSettings* fSvcMgrSettingsLink = nullptr;
  int fActSvcNr = 0;
  uint32_t fPanelColor = 0xCCCCCC;
  int fTrayImageIndex = -1;
  String fTrayHint;
  QList<QIcon> fStateImages;
  QList<QToolButton*> fServiceButtons;
  QList<int> fServiceButtonImages;
  QList<QAction*> fServiceMenuItems;
  bool fClosingForGood = false;
  bool fNoTaskBarButton = false;
};

}  // namespace wurbrd
