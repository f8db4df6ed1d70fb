// The manager window on a service of the test's own: layout, state display,
// status line, tray, closing and the service actions.
#include "ZTSvcManagerFrmUni.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTranslator>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

#include "FakeServiceManager.h"
#include "VCL.ZTFormTimeout.h"
#include "Win.ZTWinUtils.h"
#include "ZTErrors.h"
#include "ZTLastError.h"
#include "ZTLogCapture.h"
#include "ZTMessageHooks.h"
#include "ZTProcessExec.h"
#include "Win.ZTMutex.h"
#include "ZTSvcMgrProgram.h"
#include "ZTSysUtils.h"
#include "ZTQtTestSupport.h"
#include "ZTTestSupport.h"

namespace wurbrd {
namespace {

using zt::String;

QString Q(const String& s) { return QString::fromStdU16String(s); }
String Z(const QString& s) { return s.toStdU16String(); }

using zt::test::qt::App;
using zt::test::qt::Child;
using zt::test::qt::WaitUntil;

// The service program as the launcher would run it: what it answers.
struct FakeLauncher {
  int32_t exitCode = 0;
  std::vector<String> output;
  bool timeout = false;  // it does not end within the wait
  bool real = false;     // the real launcher runs the real file
  std::vector<String> params;
};

// A window that believes the desktop has a tray, and whose service program
// is the test's unless the test asks for the real launcher.
class TrayWindow : public TZTSvcManager {
 public:
  TrayWindow(FakeLauncher& aLauncher, std::function<void()> aInstalled)
      : fLauncher(aLauncher), fInstalled(std::move(aInstalled)) {}
  bool tray = false;

 protected:
  bool IsTrayAvailable() const override { return tray; }
  bool ExecProcess(TSvcMgrExecRun& aRun) override {
    fLauncher.params.push_back(aRun.Params);
    if (fLauncher.real) return TZTSvcManager::ExecProcess(aRun);
    if (fLauncher.timeout) {
      // As the launcher reports a program that outlives its wait.
      ErrLink().AddError(117, zt::ExtractFileName(aRun.ExeNameWithPath));
      aRun.TimeoutReached = true;
      return false;
    }
    if (aRun.StdOutputStringsLink)
      for (auto& l : fLauncher.output) aRun.StdOutputStringsLink->Add(l);
    aRun.nExitCode = fLauncher.exitCode;
    if (fLauncher.exitCode == 0 && aRun.Params.rfind(u"-install", 0) == 0) fInstalled();
    return true;
  }

 private:
  FakeLauncher& fLauncher;
  std::function<void()> fInstalled;
};

struct Box {
  int32_t code;
  String text;
  String title;
};
std::vector<Box>& Boxes() {
  static std::vector<Box> b;
  return b;
}

QAction* Act(QObject& w, const char* aName) { return Child<QAction>(w, aName); }
QPushButton* Button(QObject& w, const char* aName) { return Child<QPushButton>(w, aName); }
QMenu* Menu(QObject& w, const char* aName) { return Child<QMenu>(w, aName); }

const String kSvc = u"WurloBoardSrvService";

// The window on the framework's service control over the tests' service
// manager, whose waits pass in no real time.
class SvcManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    App();
    InstallMainThreadQueue();
  }

  void SetUp() override {
    const String base = zt::UTF8ToString(dirs.dir());
    zt::SetKernelObjectFolders(base + u"local/", base + u"global/");
    std::filesystem::create_directories(dirs.path() / "local");
    std::filesystem::create_directories(dirs.path() / "global");
    Boxes().clear();
    zt::SetErrMsgProc(zt::FrameworkMessageCallback);
    zt::SetShowErrorHook(
        [](zt::TObject*, int32_t code, const String& msg, const String& title, zt::TGetStrFromErrType) {
          Boxes().push_back({code, msg, title});
        });
    zt::SetServiceManagerFactory([this] {
      if (failQueries) throw std::runtime_error("status query failed");
      if (onOpen) onOpen();
      return std::make_unique<zt::test::FakeServiceManager>(units);
    });
    settings.ServiceCaptionRaw = u"Quarbel Wurlo Board Server";
    settings.ServiceExeName = u"WurloBoardSrvSvc";
    settings.ServiceNameFmt = kSvc;
    settings.LogSharedMemID = u"SMIDWurloBoard";
    appName = QCoreApplication::applicationName();
  }
  void TearDown() override {
    window.reset();
    zt::SetShowErrorHook(nullptr);
    zt::SetServiceManagerFactory(nullptr);
    QCoreApplication::setApplicationName(appName);
  }

  // A service of the test's manager: starts (unless startTimeline says
  // otherwise) and stops take 200 ms.
  zt::test::FakeService& Unit(const String& aName, uint32_t aState = zt::ServiceStateStopped) {
    auto& u = units[aName];
    if (!u) {
      u = std::make_shared<zt::test::FakeService>();
      u->reactions = {{"start", startTimeline},
                      {"stop", {{0, zt::ServiceStateStopPending}, {200, zt::ServiceStateStopped}}},
                      {"kill", {{0, zt::ServiceStateStopped}}}};
      u->onRequest = onRequest;
    }
    u->SetState(aState);
    return *u;
  }
  int State(const String& aName) const {
    auto it = units.find(aName);
    return it == units.end() ? 0 : static_cast<int>(it->second->State());
  }
  // The requests the service got, without the look at its dependencies.
  std::vector<std::string> Calls(const String& aName) const {
    std::vector<std::string> r;
    if (auto it = units.find(aName); it != units.end())
      for (const auto& c : it->second->calls)
        if (c != "config") r.push_back(c);
    return r;
  }

  TrayWindow& Make(bool tray = false) {
    window.reset();
    window = std::make_unique<TrayWindow>(launcher, [this] { Unit(kSvc); });
    window->tray = tray;
    window->InitManager(&settings);
    return *window;
  }

  zt::test::TempDir dirs;
  zt::test::VirtualClock clock;
  zt::test::Timeline startTimeline{{0, zt::ServiceStateStartPending}, {200, zt::ServiceStateRunning}};
  // What a new service does besides on a request (see FakeService).
  std::map<std::string, std::function<void()>> onRequest;
  std::map<String, std::shared_ptr<zt::test::FakeService>> units;
  std::atomic<bool> failQueries{false};
  std::function<void()> onOpen;
  FakeLauncher launcher;
  TSvcMgrSettings settings;
  QString appName;
  std::unique_ptr<TrayWindow> window;
};

TEST_F(SvcManagerTest, LayoutAndCaptions) {
  auto& w = Make();
  EXPECT_EQ(w.size(), QSize(494, 123));
  EXPECT_EQ(w.minimumSize(), w.maximumSize());
  EXPECT_FALSE(Child<QWidget>(w, "tlb1")->isVisibleTo(&w));
  EXPECT_EQ(Child<QLabel>(w, "pnl1")->geometry(), QRect(8, 5, 480, 25));
  EXPECT_EQ(Child<QFrame>(w, "pnl2")->geometry(), QRect(8, 33, 480, 55));
  EXPECT_EQ(Child<QLabel>(w, "pnl1")->font().pixelSize(), 13);
  EXPECT_TRUE(Child<QLabel>(w, "pnl1")->font().bold());
  EXPECT_EQ(Child<QLabel>(w, "txt1")->font().pixelSize(), 13);
  EXPECT_EQ(w.font().pixelSize(), 11);
  EXPECT_EQ(w.font().family(), QStringLiteral("Tahoma"));
  EXPECT_EQ(Z(w.windowTitle()), u"Quarbel Wurlo Board Server");
  EXPECT_EQ(w.StatusPanelCaption(), u"Quarbel Wurlo Board Server");

  struct B {
    const char* name;
    int left;
    const char16_t* caption;
  };
  for (const B& b : {B{"btnRun", 8, u"Spustit"}, B{"btnStop", 83, u"Zastavit"}, B{"btnRestart", 158, u"Restartovat"},
                     B{"btnConfig", 249, u"Konfigurace"}, B{"btnInstall", 338, u"Nainstalovat"},
                     B{"btnUninstall", 412, u"Odinstalovat"}}) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(Button(w, b.name)->geometry(), QRect(b.left, 92, 72, 25));
    EXPECT_EQ(Z(Button(w, b.name)->text()), b.caption);
  }

  struct A {
    const char* name;
    const char16_t* category;
    const char16_t* caption;
  };
  for (const A& a : {A{"actSvcRun", u"Služba", u"Spustit službu"}, A{"actSvcStop", u"Služba", u"Zastavit službu"},
                     A{"actSvcRestart", u"Služba", u"Restartovat službu"},
                     A{"actSvcInstall", u"Služba", u"Nainstalovat službu"},
                     A{"actSvcUninstall", u"Služba", u"Odinstalovat službu"},
                     A{"actSvcRunAll", u"Služba", u"Spustit služby"}, A{"actSvcStopAll", u"Služba", u"Zastavit služby"},
                     A{"actSvcRestartAll", u"Služba", u"Restartovat služby"}, A{"actClose", u"", u"Ukončit správce"},
                     A{"actShow", u"", u"Zobrazit okno"}, A{"actRunConsole", u"Servisní", u"Spustit v okně s výpisem"},
                     A{"actConfig", u"Servisní", u"Konfigurace"}, A{"actLogEnable", u"Log", u"Zapnout log"},
                     A{"actLogEnableParanoic", u"Log", u"Zapnout podrobný log"},
                     A{"actLogDisable", u"Log", u"Vypnout log"}, A{"actLogShow", u"Log", u"Zobrazit log"}}) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(Z(Act(w, a.name)->text()), a.caption);
    EXPECT_EQ(Z(Act(w, a.name)->property("category").toString()), a.category);
  }
  // Hidden: the configure action without a hook, the console program that
  // is not there, the log actions.
  for (const char* a : {"actConfig", "actRunConsole", "actLogEnable", "actLogEnableParanoic", "actLogDisable",
                        "actLogShow"})
    EXPECT_FALSE(Act(w, a)->isVisible()) << a;
  EXPECT_FALSE(Button(w, "btnConfig")->isVisibleTo(&w));

  // The tray menu in its order.
  QStringList items;
  for (QAction* a : Menu(w, "pm1")->actions())
    items << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isVisible() ? "" : " (hidden)"));
  EXPECT_EQ(items.join('|').toStdString(),
            "Quarbel Wurlo Board Server|Zobrazit okno|-|Spustit službu|Zastavit službu|Restartovat službu|-|"
            "Zvolte službu [] (hidden)|Instalace|Servisní (hidden)|Log do souboru (hidden)|-|Ukončit správce");
  EXPECT_FALSE(Menu(w, "pm1")->actions()[0]->isEnabled());
  QStringList install;
  for (QAction* a : Menu(w, "mniInstall")->actions()) install << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(install.join('|').toStdString(), "Nainstalovat službu|Odinstalovat službu|-|Konfigurace");
}

// The caption is the application's title too: boxes titled by the
// application carry it.
TEST_F(SvcManagerTest, CaptionIsTheApplicationTitle) {
  Make();
  EXPECT_EQ(Z(QCoreApplication::applicationName()), u"Quarbel Wurlo Board Server");
  EXPECT_EQ(Z(QGuiApplication::applicationDisplayName()), u"Quarbel Wurlo Board Server");
  EXPECT_EQ(zt::MsgDlgTypeCaption(zt::mtCustom), u"Quarbel Wurlo Board Server");
  ShowApplicationException(std::make_exception_ptr(std::runtime_error("x")));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].title, u"Quarbel Wurlo Board Server");
}

TEST_F(SvcManagerTest, ConfigureHookShowsTheActionAndHeightAddGrowsTheStatusLine) {
  settings.OnConfigure2 = [](QObject*, bool, TServiceRunAction&) {};
  settings.ClientHeightAdd = 20;
  auto& w = Make();
  EXPECT_TRUE(Act(w, "actConfig")->isVisible());
  EXPECT_TRUE(Button(w, "btnConfig")->isVisibleTo(&w));
  EXPECT_EQ(w.size(), QSize(494, 143));
  EXPECT_EQ(Child<QFrame>(w, "pnl2")->height(), 75);
  EXPECT_EQ(Button(w, "btnRun")->y(), 112);
}

TEST_F(SvcManagerTest, StateTable) {
  struct Case {
    bool installed;
    uint32_t state;
    const char* colour;
    const char16_t* text;
    int picture;
    bool run, stop, restart, install, uninstall;
  };
  const Case cases[] = {
      {false, 1, "#CCCCCC", u"Služba WurloBoardSrvService není nainstalovaná", 0, false, false, false, true, false},
      {true, 1, "#FF8888", u"Služba WurloBoardSrvService je zastavena", 2, true, false, false, false, true},
      {true, 4, "#88FF88", u"Služba WurloBoardSrvService je spuštěna", 1, false, true, true, false, false},
      // Pending and paused states count as running.
      {true, 2, "#88FF88", u"Služba WurloBoardSrvService je spuštěna", 1, false, true, true, false, false},
      {true, 3, "#88FF88", u"Služba WurloBoardSrvService je spuštěna", 1, false, true, true, false, false},
      {true, 7, "#88FF88", u"Služba WurloBoardSrvService je spuštěna", 1, false, true, true, false, false},
  };
  auto& w = Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.installed) + "/" + std::to_string(c.state));
    units.clear();
    if (c.installed) Unit(kSvc, c.state);
    w.SetLogText(String());
    w.RefreshState();
    EXPECT_EQ(Z(QColor::fromRgb(w.StatusPanelColor() & 0xFF, (w.StatusPanelColor() >> 8) & 0xFF,
                                (w.StatusPanelColor() >> 16) & 0xFF)
                    .name()
                    .toUpper()),
              zt::UTF8ToString(c.colour));
    EXPECT_EQ(Child<QLabel>(w, "pnl1")->palette().color(QPalette::Window).name().toUpper().toStdString(), c.colour);
    EXPECT_EQ(w.StatusLine(), c.text);
    EXPECT_EQ(w.TrayHint(), c.text);
    EXPECT_EQ(w.TrayImageIndex(), c.picture);
    EXPECT_EQ(Act(w, "actSvcRun")->isEnabled(), c.run);
    EXPECT_EQ(Act(w, "actSvcStop")->isEnabled(), c.stop);
    EXPECT_EQ(Act(w, "actSvcRestart")->isEnabled(), c.restart);
    EXPECT_EQ(Act(w, "actSvcInstall")->isEnabled(), c.install);
    EXPECT_EQ(Act(w, "actSvcUninstall")->isEnabled(), c.uninstall);
    EXPECT_EQ(Button(w, "btnRun")->isEnabled(), c.run);
    EXPECT_EQ(Button(w, "btnInstall")->isEnabled(), c.install);
  }
  // The pictures are four and different.
  ASSERT_EQ(w.StateImages().size(), 4);
  EXPECT_NE(w.StateImages()[1].pixmap(16).toImage(), w.StateImages()[2].pixmap(16).toImage());
  EXPECT_EQ(StatusColorName(3), u"#FFFF88");
}

TEST_F(SvcManagerTest, ServiceLineFromThePageIsShownOnceAndNotOverwritten) {
  Unit(kSvc, zt::ServiceStateRunning);
  // The service holds the page and writes its line.
  zt::THandle page;
  ASSERT_NE(zt::OpenOrCreateSharedMem(zt::AppSharedMemName(u"SMIDWurloBoard"), page, true), 0);
  ASSERT_TRUE(zt::SharedMemWriteValue(zt::AppSharedMemName(u"SMIDWurloBoard"), u"ServiceMgrLog",
                                      u"Start služby Wurlo Board"));
  auto& w = Make();
  ASSERT_TRUE(WaitUntil([&] { return w.StatusLine() == u"Start služby Wurlo Board"; }));
  String left;
  zt::SharedMemReadValue(zt::AppSharedMemName(u"SMIDWurloBoard"), u"ServiceMgrLog", left);
  EXPECT_EQ(left, u"");
  // Later refreshes keep the line: the state text fills only an empty line.
  WaitUntil([] { return false; }, 1200);
  EXPECT_EQ(w.StatusLine(), u"Start služby Wurlo Board");
  EXPECT_EQ(w.TrayHint(), u"Služba WurloBoardSrvService je spuštěna");
  // Selecting the active service keeps the line.
  w.SelectService(1);
  EXPECT_EQ(w.StatusLine(), u"Start služby Wurlo Board");
  zt::CloseKernelHandle(page);
}

// The server writes its last line and ends at once (stopped from outside,
// or failing as it stops), so nobody is left to hold the page but the
// window. It holds the page from its first read of a page a server made, so
// the line is shown at its next round; it never makes a page itself, and
// it lets go of the page as it closes.
TEST_F(SvcManagerTest, LastLineOfAServerThatEndsAtOnceIsShown) {
  const String pageName = zt::AppSharedMemName(u"SMIDWurloBoard");
  String left;
  Unit(kSvc, zt::ServiceStateStopped);
  auto& w = Make();
  ASSERT_TRUE(WaitUntil([&] { return w.StatusLine() == u"Služba WurloBoardSrvService je zastavena"; }));
  EXPECT_FALSE(zt::SharedMemReadValue(pageName, u"ServiceMgrLog", left)) << "the window made the page";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("server run " + std::to_string(run));
    zt::THandle server;
    ASSERT_NE(zt::OpenOrCreateSharedMem(pageName, server, true), 0);
    Unit(kSvc, zt::ServiceStateRunning);
    ASSERT_TRUE(zt::SharedMemWriteValue(pageName, u"ServiceMgrLog", u"Start služby Wurlo Board"));
    ASSERT_TRUE(WaitUntil([&] { return w.StatusLine() == u"Start služby Wurlo Board"; }));
    ASSERT_TRUE(zt::SharedMemWriteValue(pageName, u"ServiceMgrLog", u"Zastavení služby Wurlo Board"));
    zt::CloseKernelHandle(server);
    Unit(kSvc, zt::ServiceStateStopped);
    EXPECT_TRUE(WaitUntil([&] { return w.StatusLine() == u"Zastavení služby Wurlo Board"; }, 5000))
        << Q(w.StatusLine()).toStdString();
  }
  window.reset();
  EXPECT_FALSE(zt::SharedMemReadValue(pageName, u"ServiceMgrLog", left)) << "the closed window still holds the page";
}

// The polling thread sets the held text while the window takes it. The
// writer here learns which text each of its writes replaced, so every text
// is either replaced unread or taken by the reader: never neither (set
// between a read and a clear, and lost) and never both.
TEST_F(SvcManagerTest, ReadAndClearOfTheHeldTextLosesNothing) {
  TReadThread t;
  // A second of writing: a lost text needs a write to fall between a read
  // and its clear, which two busy threads do only now and then.
  constexpr int kMaxTexts = 5000000;
  std::vector<uint8_t> replaced(kMaxTexts + 1), taken(kMaxTexts + 1);
  std::atomic<int> written{0};
  std::thread writer([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int i = 0;
    while (i < kMaxTexts && (i % 1024 != 0 || std::chrono::steady_clock::now() < until)) {
      const String before = t.RDT_LastLogText.Exchange(zt::IntToStr(++i));
      if (!before.empty()) ++replaced[zt::StrToInt(before)];
    }
    written = i;
  });
  String got;
  const auto take = [&] {
    if (t.GetLastLogText(got)) ++taken[zt::StrToInt(got)];
  };
  while (written == 0) take();
  writer.join();
  take();
  const int count = written;
  int lost = 0, twice = 0, seen = 0;
  for (int i = 1; i <= count; ++i) {
    lost += replaced[i] + taken[i] == 0;
    twice += replaced[i] + taken[i] > 1;
    seen += taken[i];
  }
  EXPECT_EQ(lost, 0) << "of " << count;
  EXPECT_EQ(twice, 0) << "of " << count;
  EXPECT_GT(seen, 0);
  EXPECT_EQ(taken[count], 1);  // the last text is always read
  EXPECT_FALSE(t.GetLastLogText(got));
  EXPECT_EQ(got, u"");
}

TEST_F(SvcManagerTest, TrayDoubleClick) {
  struct Case {
    bool installed;
    uint32_t state;
    const char* call;
  };
  for (const Case& c : {Case{false, 1, ""}, Case{true, 1, "start"}, Case{true, 4, "stop"}, Case{true, 2, "stop"}}) {
    SCOPED_TRACE(std::to_string(c.installed) + "/" + std::to_string(c.state));
    units.clear();
    if (c.installed) Unit(kSvc, c.state);
    auto& w = Make();
    w.TrayDoubleClick();
    const auto calls = Calls(kSvc);
    EXPECT_EQ(calls.empty() ? std::string() : calls[0], c.call);
  }
}

TEST_F(SvcManagerTest, CloseBox) {
  struct Case {
    bool trayOption, trayThere, ends;
  };
  for (const Case& c : {Case{false, true, true}, Case{true, true, false}, Case{true, false, true}}) {
    SCOPED_TRACE(std::to_string(c.trayOption) + std::to_string(c.trayThere));
    settings.SvcMgrOptions = c.trayOption ? TSvcMgrOptions{smoMimizeToTray} : TSvcMgrOptions{};
    auto& w = Make(c.trayThere);
    QSignalSpy closed(&w, &TZTSvcManager::Closed);
    w.show();
    w.close();
    EXPECT_EQ(closed.count(), c.ends ? 1 : 0);
    EXPECT_FALSE(w.isVisible());
    if (!c.ends) {
      // "Ukončit správce" always ends the program.
      Act(w, "actShow")->trigger();
      EXPECT_TRUE(w.isVisible());
      Act(w, "actClose")->trigger();
      EXPECT_EQ(closed.count(), 1);
    }
  }
}

TEST_F(SvcManagerTest, DestroyedWhileARefreshIsPending) {
  auto& w = Make();
  (void)w;
  // The thread asks for a refresh and waits; nothing runs the event loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const auto start = std::chrono::steady_clock::now();
  window.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A refresh that the polling thread asked for before an action began does
// not put the old state over the busy panel while the action runs.
TEST_F(SvcManagerTest, RefreshPendingWhenAnActionStartsLeavesTheBusyPanel) {
  Unit(kSvc, zt::ServiceStateRunning);
  auto& w = Make();
  // The thread asks for a refresh and waits; nothing runs the event loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  std::vector<uint32_t> colours;
  onOpen = [&] { colours.push_back(w.StatusPanelColor()); };
  w.RunServiceAction(false, TZTSvcManager::sakStop);
  onOpen = nullptr;
  ASSERT_FALSE(colours.empty());
  for (uint32_t c : colours) EXPECT_EQ(c, StatusColor(3));
  EXPECT_EQ(w.StatusLine(), u"Zastavení služby hotovo");
}

TEST_F(SvcManagerTest, RunStopRestartStatusTexts) {
  struct Case {
    bool installed;
    uint32_t state;
    TZTSvcManager::TSvcActionKind kind;
    const char16_t* line;
    int endState;
  };
  const Case cases[] = {
      {false, 1, TZTSvcManager::sakRun, u"Požadovaná služba není nainstalovaná", 0},
      {true, 1, TZTSvcManager::sakRun, u"Spuštění služby hotovo", 4},
      {true, 4, TZTSvcManager::sakRun, u"Spuštění služby hotovo", 4},
      {true, 4, TZTSvcManager::sakStop, u"Zastavení služby hotovo", 1},
      // A starting service is stopped too.
      {true, 2, TZTSvcManager::sakStop, u"Zastavení služby hotovo", 1},
      {true, 1, TZTSvcManager::sakRestart, u"Restart služby chyba", 1},
      {true, 4, TZTSvcManager::sakRestart, u"Restart služby hotovo", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Q(c.line).toStdString() + " from " + std::to_string(c.state));
    units.clear();
    if (c.installed) Unit(kSvc, c.state);
    auto& w = Make();
    const bool refresh = w.ReadThread().RTD_EventEnabled.load();
    w.RunServiceAction(false, c.kind);
    EXPECT_EQ(w.StatusLine(), c.line);
    EXPECT_EQ(State(kSvc), c.endState);
    EXPECT_EQ(w.ReadThread().RTD_EventEnabled.load(), refresh);
    EXPECT_TRUE(Boxes().empty());
    // The panel shows the state again; the tray keeps the busy picture
    // until the next refresh.
    EXPECT_EQ(w.TrayImageIndex(), 3);
  }
}

TEST_F(SvcManagerTest, FailedStartShowsItsReason) {
  auto& svc = Unit(kSvc);
  svc.reactions["start"] = {{0, zt::ServiceStateStartPending}, {100, zt::ServiceStateStopped}};
  svc.exitCode = zt::ErrFileNotFound;
  svc.exitText = u"No such file or directory: /opt/wurlo/WurloBoardSrvSvc";
  auto& w = Make();
  const uint64_t t0 = clock.Now();
  w.RunServiceAction(false, TZTSvcManager::sakRun);
  EXPECT_LT(clock.Now() - t0, 1000u);
  EXPECT_EQ(w.StatusLine(), u"Spuštění služby chyba");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].text.find(u"No such file or directory: /opt/wurlo/WurloBoardSrvSvc [2]"), String::npos)
      << Q(Boxes()[0].text).toStdString();
}

TEST_F(SvcManagerTest, MissingParentServiceEndsTheRunWithItsBox) {
  Unit(kSvc).deps = {u" Parent.service ", u""};
  auto& w = Make();
  w.RunServiceAction(false, TZTSvcManager::sakRun);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"Není nainstalovaná nadřazená služba Parent.service");
  EXPECT_TRUE(Calls(kSvc).empty());
  // With the parent there the run goes on.
  Unit(u"Parent.service");
  w.RunServiceAction(false, TZTSvcManager::sakRun);
  EXPECT_EQ(State(kSvc), 4);
}

// A configure hook or a status query that fails with an exception ends
// neither the program nor the polling.
TEST_F(SvcManagerTest, ConfigureHookThatThrowsShowsItsError) {
  Unit(kSvc, zt::ServiceStateRunning);
  settings.OnConfigure2 = [](QObject*, bool, TServiceRunAction& a) {
    a = sraRestart;
    throw std::runtime_error("hook failed");
  };
  auto& w = Make();
  EXPECT_NO_THROW(w.DoConfigure());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"hook failed");
  EXPECT_TRUE(Calls(kSvc).empty());  // no answer, so nothing runs

  // The first hook: the service that was stopped for it runs again.
  settings.OnConfigure2 = nullptr;
  settings.OnConfigure = [](QObject* aSender, bool& runAfter) {
    // The refreshes that run while a dialog is open enable "Spustit".
    static_cast<TZTSvcManager*>(aSender)->RefreshState();
    runAfter = true;
    throw std::runtime_error("hook failed again");
  };
  auto& w2 = Make();
  EXPECT_NO_THROW(w2.DoConfigure());
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].text, u"hook failed again");
  EXPECT_EQ(Calls(kSvc), (std::vector<std::string>{"stop", "start"}));
  EXPECT_EQ(State(kSvc), 4);
}

TEST_F(SvcManagerTest, StatusQueryThatThrowsIsLoggedAndThePollingGoesOn) {
  zt::test::HubLogCapture log;
  Unit(kSvc, zt::ServiceStateStopped);
  auto& w = Make();
  failQueries = true;
  EXPECT_TRUE(WaitUntil([&] {
    for (const String& t : log.Texts())
      if (t.find(u"status query failed") != String::npos) return true;
    return false;
  }));
  failQueries = false;
  Unit(kSvc, zt::ServiceStateRunning);
  w.SetLogText(String());
  EXPECT_TRUE(WaitUntil([&] { return w.StatusLine() == u"Služba WurloBoardSrvService je spuštěna"; }));
}

// The service program must exist beside the test program.
class InstallTest : public SvcManagerTest {
 protected:
  void SetUp() override {
    SvcManagerTest::SetUp();
    program = "svcmgr-test-program-" + std::to_string(getpid());
    WriteProgram("#!/bin/sh\n");
    settings.ServiceExeName = zt::UTF8ToString(program);
  }
  void TearDown() override {
    if (!program.empty()) std::filesystem::remove(Path());
    SvcManagerTest::TearDown();
  }
  std::string Path() const { return zt::StringToUTF8(zt::GetExeDir()) + program; }
  // A line as the server writes it to the page it shares with the window:
  // the server holds the page while it runs and leaves it as it ends, here
  // once the window's reader has taken the line. The server is another
  // process, so the window's thread keeps its last error (the opener of a
  // page that the window holds too gets 183).
  void ServerSays(const String& aLine) {
    const uint32_t error = zt::GetLastError();
    ServerWrites(aLine);
    zt::SetLastError(error);
  }
  void ServerWrites(const String& aLine) {
    const String page = zt::AppSharedMemName(u"SMIDWurloBoard");
    zt::THandle h;
    ASSERT_NE(zt::OpenOrCreateSharedMem(page, h, true), 0);
    ASSERT_TRUE(zt::SharedMemWriteValue(page, u"ServiceMgrLog", aLine));
    EXPECT_TRUE(WaitUntil(
        [&] {
          String left;
          zt::SharedMemReadValue(page, u"ServiceMgrLog", left);
          return left.empty();
        },
        20000));
    zt::CloseKernelHandle(h);
  }
  void WriteProgram(const std::string& aText) {
    zt::test::WriteBytes(Path(), aText);
    std::filesystem::permissions(Path(), std::filesystem::perms::owner_all);
  }
  std::string program;
};

TEST_F(InstallTest, InstallStartsTheService) {
  auto& w = Make();
  w.DoInstall();
  EXPECT_EQ(launcher.params, std::vector<String>{u"-install "});
  EXPECT_EQ(w.StatusLine(), u"Spuštění služby hotovo");
  EXPECT_EQ(State(kSvc), 4);
  EXPECT_TRUE(Boxes().empty());
}

// The real launcher on a real program: its last line in the error box.
TEST_F(InstallTest, FailingInstallerShowsItsLastLineAndStartsNothing) {
  launcher.real = true;
  WriteProgram("#!/bin/sh\necho 'WurloBoardSrvSvc: installing'\necho 'Nelze zapsat /etc/systemd/system'\necho\nexit 3\n");
  auto& w = Make();
  w.DoInstall();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].code, 2);
  EXPECT_NE(Boxes()[0].text.find(u"Nelze zapsat /etc/systemd/system"), String::npos) << Q(Boxes()[0].text).toStdString();
  EXPECT_EQ(w.StatusLine(), u"Instalace služby");
  EXPECT_TRUE(units.empty());
}

TEST_F(InstallTest, InstallerThatDoesNotEndIsSilent) {
  launcher.timeout = true;
  auto& w = Make();
  w.DoInstall();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(w.StatusLine(), u"Instalace služby");
  EXPECT_TRUE(units.empty());
}

TEST_F(InstallTest, Uninstall) {
  struct Case {
    const char* name;
    int32_t exitCode;
    bool timeout;
    const char16_t* line;
    int32_t box;  // 0: none
  } cases[] = {
      {"done", 0, false, u"Odinstalace služby hotovo", 0},
      // Its last line in the error box; the status line stays.
      {"fails", 1, false, u"Odinstalace služby", 2},
      // A program that outlives the wait: no box, the status line stays.
      {"does not end", 0, true, u"Odinstalace služby", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Unit(kSvc);
    Boxes().clear();
    launcher = FakeLauncher{};
    launcher.exitCode = c.exitCode;
    launcher.timeout = c.timeout;
    launcher.output = {u"WurloBoardSrvSvc: uninstalling", u"Jednotku nelze odstranit"};
    auto& w = Make();
    w.DoUninstall();
    EXPECT_EQ(launcher.params, std::vector<String>{u"-uninstall "});
    EXPECT_EQ(w.StatusLine(), c.line);
    if (c.box == 0) {
      EXPECT_TRUE(Boxes().empty());
    } else {
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0].code, c.box);
      EXPECT_NE(Boxes()[0].text.find(u"Jednotku nelze odstranit"), String::npos) << Q(Boxes()[0].text).toStdString();
    }
  }
}

// The tray's submenus "Servisní" and "Log do souboru" show only with an
// item to show: an arrow that opens nothing is hidden.
TEST_F(InstallTest, SubmenusShowOnlyWithAnItem) {
  struct Case {
    const char* name;
    String console;
    bool logOption;
    String logFile;
    bool service, log;
  };
  const String existing = zt::UTF8ToString(program);
  const Case cases[] = {
      {"no console program", u"", false, u"", false, false},
      {"console program missing", u"no-such-console", false, u"", false, false},
      {"console program there", existing, false, u"", true, false},
      {"log menu without a log file", u"", true, u"", false, false},
      {"log menu with a log file", u"", true, u"svc%d.log", false, true},
      {"log file without the log menu", u"", false, u"svc%d.log", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.ConsoleExeName = c.console;
    settings.SvcMgrOptions = c.logOption ? TSvcMgrOptions{smoShowLogMenu} : TSvcMgrOptions{};
    settings.LogFileNameFmt = c.logFile;
    auto& w = Make();
    EXPECT_EQ(Menu(w, "mniService")->menuAction()->isVisible(), c.service);
    EXPECT_EQ(Act(w, "actRunConsole")->isVisible(), c.service);
    EXPECT_EQ(Menu(w, "mniLog")->menuAction()->isVisible(), c.log);
    EXPECT_TRUE(Menu(w, "mniInstall")->menuAction()->isVisible());
  }
}

// A service that ends its own start writes why to the shared page (and
// exits after 3 s, so the start fails only when its wait ends). The box
// says why below its first line, and the status line shows the same lines
// once the action has ended; without a line the box is as before. The same
// failure gives the same box every time in one window: the page of a
// server that has ended leaves nothing behind for the next action's box.
TEST_F(InstallTest, FailedStartBoxCarriesTheServiceReason) {
  const String reason = u"Nepodařilo se spustit server\r\nSlužba bude zastavena\r\nChybný port serveru (70000)";
  const auto run = [](TZTSvcManager& w) { w.RunServiceAction(false, TZTSvcManager::sakRun); };
  struct Case {
    const char* name;
    bool installed;
    uint32_t state;
    std::function<void(TZTSvcManager&)> action;
    String pageLine;
    const char16_t* lineAfterAction;
  } cases[] = {
      // First: the box of a failed start without a line from the service.
      {"Spustit, no line", true, zt::ServiceStateStopped, run, String(), u"Spuštění služby chyba"},
      {"Spustit", true, zt::ServiceStateStopped, run, reason, u"Spuštění služby chyba"},
      {"Nainstalovat", false, 0, [](TZTSvcManager& w) { w.DoInstall(); }, reason, u"Spuštění služby chyba"},
      {"Restartovat", true, zt::ServiceStateRunning,
       [](TZTSvcManager& w) { w.RunServiceAction(false, TZTSvcManager::sakRestart); }, reason, u"Restart služby chyba"},
  };
  startTimeline = {{0, zt::ServiceStateStartPending}, {3000, zt::ServiceStateStopped}};
  String plainBox;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server says why as it fails its start; a stop it takes first
    // says so too.
    onRequest.clear();
    if (!c.pageLine.empty()) onRequest["start"] = [this, line = c.pageLine] { ServerSays(line); };
    onRequest["stop"] = [this] { ServerSays(u"Zastavení služby Wurlo Board"); };
    units.clear();
    auto& w = Make();
    for (int round = 1; round <= 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      Boxes().clear();
      units.erase(kSvc);
      if (c.installed) Unit(kSvc, c.state);
      w.SetLogText(String());
      c.action(w);
      EXPECT_EQ(w.StatusLine(), c.lineAfterAction);
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0].code, 112);
      if (plainBox.empty()) {
        plainBox = Boxes()[0].text;
        EXPECT_NE(plainBox.find(kSvc), String::npos) << Q(plainBox).toStdString();
        EXPECT_EQ(plainBox.find(u'\n'), String::npos) << Q(plainBox).toStdString();
      }
      if (c.pageLine.empty()) {
        EXPECT_EQ(Boxes()[0].text, plainBox) << Q(Boxes()[0].text).toStdString();
        continue;
      }
      EXPECT_EQ(Boxes()[0].text, plainBox + u"\r\n" + c.pageLine) << Q(Boxes()[0].text).toStdString();
      // The lines wait for the next refresh.
      EXPECT_TRUE(WaitUntil([&] { return w.StatusLine() == c.pageLine; })) << Q(w.StatusLine()).toStdString();
    }
  }
}

// The box adds only a line that the service wrote during this action's
// start: a start that the service manager refuses before the server runs
// (its program is gone) carries the service manager's reason alone, not a
// line from an earlier start, from the stop before it, or one still on the
// page from before the action.
TEST_F(InstallTest, FailedStartBoxCarriesOnlyThisStartsLine) {
  const String reason = u"Nepodařilo se spustit server\r\nSlužba bude zastavena\r\nChybný port serveru (70000)";
  const String gone = u"No such file or directory: /opt/wb/WurloBoardSrvSvc";
  const String pageName = zt::AppSharedMemName(u"SMIDWurloBoard");
  struct Case {
    const char* name;
    std::function<void(TZTSvcManager&)> before;  // what comes before the start that is refused
    uint32_t state;                              // the state of the service then
    TZTSvcManager::TSvcActionKind action;
  } cases[] = {
      // The box of a failed start is closed, and at once (before the status
      // line takes the server's lines) Spustit is clicked again.
      {"Spustit after a failed start",
       [&](TZTSvcManager& w) {
         units.at(kSvc)->onRequest["start"] = [&] { ServerSays(reason); };
         w.RunServiceAction(false, TZTSvcManager::sakRun);
         ASSERT_EQ(Boxes().size(), 1u);
         ASSERT_NE(Boxes()[0].text.find(reason), String::npos) << Q(Boxes()[0].text).toStdString();
         Boxes().clear();
       },
       zt::ServiceStateStopped, TZTSvcManager::sakRun},
      // The server's stop line comes as the restart stops it.
      {"Restartovat",
       [&](TZTSvcManager&) { units.at(kSvc)->onRequest["stop"] = [&] { ServerSays(u"Zastavení služby Wurlo Board"); }; },
       zt::ServiceStateRunning, TZTSvcManager::sakRestart},
      // A line of a server run before this action still on the page.
      {"Spustit with a line left on the page",
       [&](TZTSvcManager&) { ASSERT_TRUE(zt::SharedMemWriteValue(pageName, u"ServiceMgrLog", reason)); },
       zt::ServiceStateStopped, TZTSvcManager::sakRun},
  };
  startTimeline = {{0, zt::ServiceStateStartPending}, {3000, zt::ServiceStateStopped}};
  zt::THandle page;
  ASSERT_NE(zt::OpenOrCreateSharedMem(pageName, page, true), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    units.clear();
    Boxes().clear();
    Unit(kSvc, c.state);
    auto& w = Make();
    c.before(w);
    // The program is gone: the service manager fails the start at once.
    zt::test::FakeService& svc = Unit(kSvc, c.state);
    svc.reactions["start"] = {{0, zt::ServiceStateStopped}};
    svc.onRequest.erase("start");
    svc.exitCode = 2;
    svc.exitText = gone;
    w.RunServiceAction(false, c.action);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].code, 112);
    EXPECT_NE(Boxes()[0].text.find(kSvc + u" " + gone + u" [2]"), String::npos) << Q(Boxes()[0].text).toStdString();
    EXPECT_EQ(Boxes()[0].text.find(u'\n'), String::npos) << Q(Boxes()[0].text).toStdString();
  }
  zt::CloseKernelHandle(page);
}

// A missing service program: error 103 at once, naming its full path.
TEST_F(SvcManagerTest, InstallAndUninstallWithoutTheServiceProgram) {
  settings.ServiceExeName = u"no-such-program";
  const String path = zt::GetExeDir() + u"no-such-program";
  auto& w = Make();
  w.DoInstall();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].code, 103);
  EXPECT_NE(Boxes()[0].text.find(path), String::npos) << Q(Boxes()[0].text).toStdString();
  EXPECT_EQ(w.StatusLine(), u"Instalace služby");
  EXPECT_TRUE(launcher.params.empty());

  Unit(kSvc);
  Boxes().clear();
  w.RefreshState();
  w.DoUninstall();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].code, 103);
  EXPECT_NE(Boxes()[0].text.find(path), String::npos) << Q(Boxes()[0].text).toStdString();
  EXPECT_EQ(w.StatusLine(), u"Odinstalace služby");
}

TEST_F(SvcManagerTest, ConfigureAnswerRunsOnlyAnEnabledAction) {
  TServiceRunAction answer = sraRestart;
  settings.OnConfigure2 = [&](QObject*, bool, TServiceRunAction& a) { a = answer; };
  Unit(kSvc, zt::ServiceStateStopped);
  auto& w = Make();
  w.DoConfigure();
  EXPECT_TRUE(Calls(kSvc).empty());  // a stopped service stays stopped
  Unit(kSvc, zt::ServiceStateRunning);
  w.RefreshState();
  w.DoConfigure();
  EXPECT_EQ(Calls(kSvc), (std::vector<std::string>{"stop", "start"}));
}

// The program's start as a desktop user: the single-instance check comes
// before the restart as root, which passes the display and its X
// authority. A script stands in for pkexec and says what it was given.
class ProgramStart : public ::testing::Test {
 protected:
  static constexpr uid_t kNobody = 65534;
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start the program as another user";
    // The user may enter the test's folders.
    std::filesystem::permissions(dirs.path(), std::filesystem::perms::all);
    // The user's own private lock folder.
    std::filesystem::create_directories(dirs.path() / "locks");
    ASSERT_EQ(::chown(dirs.file("locks").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(dirs.file("locks").c_str(), 0700), 0);
    zt::SetAppMutexLocalFolder(zt::UTF8ToString(dirs.file("locks")));
    zt::SetKernelObjectFolders(zt::UTF8ToString(dirs.file("locks")), zt::UTF8ToString(dirs.file("locks")));
    zt::test::WriteBytes(Pkexec(), "#!/bin/sh\necho \"$@\" > " + Args() + "\nexit 7\n");
    std::filesystem::permissions(Pkexec(), std::filesystem::perms::all);
  }
  void TearDown() override {
    zt::SetAppMutexLocalFolder(u"");
    zt::SetUserRuntimeFolderRoot(u"");
    zt::SetKernelObjectFolders(u"", u"");
  }
  std::string Pkexec() const { return dirs.file("pkexec"); }
  std::string Args() const { return dirs.file("pkexec-args"); }
  // The lock folder found by the user id alone, the runtime folders under
  // the test's "run-user"; aPrivate, made the user's private folder, holds
  // the other kernel objects.
  void FindLockFolderByUser(const std::string& aPrivate) {
    std::filesystem::create_directories(aPrivate);
    ASSERT_EQ(::chown(aPrivate.c_str(), user, user), 0);
    ASSERT_EQ(::chmod(aPrivate.c_str(), 0700), 0);
    zt::SetAppMutexLocalFolder(u"");
    zt::SetUserRuntimeFolderRoot(zt::UTF8ToString(dirs.file("run-user")));
    zt::SetKernelObjectFolders(zt::UTF8ToString(aPrivate), zt::UTF8ToString(aPrivate));
  }
  // In a child: the main block run as root as pkexec leaves it for the user
  // nobody (PKEXEC_UID set), restarted by the waiting process that is this
  // child's parent.
  [[noreturn]] static void RunAsRestartedProgram(const TSvcMgrProgramOptions& aOptions) {
    ::setenv("PKEXEC_UID", std::to_string(kNobody).c_str(), 1);
    ::setenv("WURLOBOARD_SVCMGR_LOCK_HOLDER", std::to_string(::getppid()).c_str(), 1);
    static char name[] = "WurloBoardSrvSvcMgr";
    static char tray[] = "-tray";
    char* argv[] = {name, tray, nullptr};
    ::_exit(SvcMgrProgramMain(2, argv, aOptions));
  }
  // A child for the main block. Qt's global thread pool is emptied first:
  // its threads would be missing in the child, whose application object
  // waits for them when it ends.
  static pid_t ForkMainBlock() {
    QThreadPool::globalInstance()->waitForDone();
    return ::fork();
  }
  // Starts the program's main block as the user in a child; its pid.
  pid_t StartAsUserAsync(const std::vector<std::pair<const char*, const char*>>& aEnv) {
    const pid_t child = ForkMainBlock();
    if (child == 0) {
      for (const auto& [name, value] : aEnv) {
        if (value)
          ::setenv(name, value, 1);
        else
          ::unsetenv(name);
      }
      if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(90);
      if (inChild) inChild();
      static char name[] = "WurloBoardSrvSvcMgr";
      static char tray[] = "-tray";
      char* argv[] = {name, tray, nullptr};
      TSvcMgrProgramOptions options;
      options.Pkexec = Pkexec();
      ::_exit(SvcMgrProgramMain(2, argv, options));
    }
    return child;
  }
  static int ExitCode(pid_t aChild) {
    int status = 0;
    if (::waitpid(aChild, &status, 0) != aChild || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  // The same, waited for; its exit code.
  int StartAsUser(const std::vector<std::pair<const char*, const char*>>& aEnv) {
    lastChild = StartAsUserAsync(aEnv);
    return ExitCode(lastChild);
  }
  pid_t lastChild = -1;
  // The user the starts run as, and what their child does first as that user.
  uid_t user = kNobody;
  std::function<void()> inChild;
  zt::test::TempDir dirs;
};

// In a child that runs the main block: once a message box shows, its
// caption and text go to aFd, and the box is closed. Qt's own warnings (the
// offscreen platform's) stay off the program's standard error.
void ReportBoxTo(int aFd) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  zt::test::qt::OnModal<QMessageBox>([aFd](QMessageBox* aBox) {
    const std::string seen = (aBox->windowTitle() + QLatin1Char('\n') + aBox->text()).toStdString();
    if (::write(aFd, seen.data(), seen.size()) != static_cast<ssize_t>(seen.size())) ::_exit(93);
    ::close(aFd);
    aBox->accept();
  });
}

// A folder the test made outside its own, removed however the test ends.
struct RemovedAtEnd {
  std::string path;
  ~RemovedAtEnd() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// All that can be read from aFd until its writers have closed it.
std::string ReadToEnd(int aFd) {
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(aFd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(aFd);
  return text;
}

// A second start ends at once, before it would ask for a password.
TEST_F(ProgramStart, SecondStartEndsBeforeTheRestartAsRoot) {
  // The first start is the user's, in the user's private folder.
  ::setenv("PKEXEC_UID", std::to_string(kNobody).c_str(), 1);
  zt::TZTAppMutex first(u"WurloBoardSvcMgr", zt::mtLocal);
  ::unsetenv("PKEXEC_UID");
  ASSERT_FALSE(first.ApplicationInstanceRunning());
  EXPECT_EQ(StartAsUser({{"DISPLAY", ":77"}}), 0);
  EXPECT_FALSE(std::filesystem::exists(Args()));
}

TEST_F(ProgramStart, RestartAsRootPassesTheDisplayAndItsAuthority) {
  char self[4096] = {0};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const passwd* pw = ::getpwuid(kNobody);
  ASSERT_NE(pw, nullptr);
  struct Case {
    const char* xauthority;
    std::string passed;
  } cases[] = {{nullptr, std::string(pw->pw_dir) + "/.Xauthority"}, {"/run/user/xauth", "/run/user/xauth"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passed);
    std::filesystem::remove(Args());
    EXPECT_EQ(StartAsUser({{"DISPLAY", ":77"}, {"WAYLAND_DISPLAY", nullptr}, {"XAUTHORITY", c.xauthority}}), 7);
    EXPECT_EQ(zt::test::ReadBytes(Args()), "/usr/bin/env DISPLAY=:77 XAUTHORITY=" + c.passed +
                                               " WURLOBOARD_SVCMGR_LOCK_HOLDER=" + std::to_string(lastChild) + " " +
                                               self + " -tray\n");
  }
}

// The user's start holds its lock while pkexec asks for the password: a
// second start meanwhile ends at once, without a second pkexec.
TEST_F(ProgramStart, SecondStartDuringThePasswordPromptEndsAtOnce) {
  const std::string started = dirs.file("pkexec-started");
  zt::test::WriteBytes(Pkexec(), "#!/bin/sh\necho \"$@\" >> " + Args() + "\ntouch " + started + "\nsleep 3\nexit 7\n");
  const pid_t first = StartAsUserAsync({{"DISPLAY", ":77"}});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(started));
  EXPECT_EQ(StartAsUser({{"DISPLAY", ":77"}}), 0);
  EXPECT_EQ(ExitCode(first), 7);
  // One line: the stand-in ran once.
  const std::string args = zt::test::ReadBytes(Args());
  EXPECT_EQ(std::count(args.begin(), args.end(), '\n'), 1) << args;
}

// The program restarted as root holds the user's instance by itself: when
// the user's process that waited for pkexec is killed, the next start still
// ends at once, without a second pkexec. The restarted program is the main
// block run as root as pkexec leaves it: PKEXEC_UID set, and its parent
// named as the holder of the user's lock.
TEST_F(ProgramStart, RestartedProgramKeepsTheInstanceWhenTheUsersProcessIsKilled) {
  const std::string started = dirs.file("pkexec-started");
  zt::test::WriteBytes(Pkexec(), "#!/bin/sh\necho \"$@\" >> " + Args() + "\n[ -e " + started +
                                     " ] && exit 7\necho $$ > " + started + ".new && mv " + started + ".new " +
                                     started + "\nexec sleep 60\n");
  const pid_t first = StartAsUserAsync({{"DISPLAY", ":77"}});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(started));
  const pid_t prompt = std::stoi(zt::test::ReadBytes(started));

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t root = ::fork();
  if (root == 0) {
    ::close(ready[0]);
    TSvcMgrProgramOptions options;
    options.OnWindow = [&](TZTSvcManager&) {
      if (::write(ready[1], "r", 1) != 1) ::_exit(91);
      for (;;) ::pause();
    };
    RunAsRestartedProgram(options);
  }
  ::close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  char c;
  const bool up = ::poll(&p, 1, 30000) == 1 && ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  ::kill(first, SIGKILL);
  EXPECT_EQ(ExitCode(first), -1);
  if (up) {
    EXPECT_EQ(StartAsUser({{"DISPLAY", ":77"}}), 0);
    const std::string args = zt::test::ReadBytes(Args());
    EXPECT_EQ(std::count(args.begin(), args.end(), '\n'), 1) << args;
  }
  ::kill(root, SIGKILL);
  ::waitpid(root, nullptr, 0);
  ::kill(prompt, SIGKILL);
  ASSERT_TRUE(up) << "the restarted program did not come up";
}

// The program restarted as root that cannot make its own hold ends with the
// reason on standard error and in a box, and a non-zero exit code, before
// its window opens, rather than running without the hold.
TEST_F(ProgramStart, RestartedProgramEndsWhenItCannotHold) {
  const std::string hold = dirs.file("locks") + "/MUTEX_ZTAPP_LOCAL_WurloBoardSvcMgr.root";
  const std::string link = dirs.file("locks-link");
  std::filesystem::create_directory_symlink(dirs.file("locks"), link);
  struct Case {
    const char* name;
    std::string folder;  // the user's lock folder as the program meets it
    std::function<void()> plant;
    const char* reason;
  } cases[] = {
      {"a folder under the hold's name", dirs.file("locks"),
       [&] {
         ASSERT_EQ(::mkdir(hold.c_str(), 0700), 0);
         ASSERT_EQ(::chown(hold.c_str(), kNobody, kNobody), 0);
       },
       "is a folder"},
      {"the lock folder's path is a link", link, [] {}, "not a folder"},
      {"the lock folder is open to others", dirs.file("locks"),
       [&] { ASSERT_EQ(::chmod(dirs.file("locks").c_str(), 0755), 0); }, "open to other users"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    int err[2], shown[2], box[2];
    ASSERT_EQ(::pipe(err), 0);
    ASSERT_EQ(::pipe(shown), 0);
    ASSERT_EQ(::pipe(box), 0);
    const pid_t root = ForkMainBlock();
    if (root == 0) {
      ::close(err[0]);
      ::close(shown[0]);
      ::close(box[0]);
      ::dup2(err[1], STDERR_FILENO);
      ReportBoxTo(box[1]);
      zt::SetAppMutexLocalFolder(zt::UTF8ToString(c.folder));
      TSvcMgrProgramOptions options;
      options.OnWindow = [&](TZTSvcManager&) {
        if (::write(shown[1], "w", 1) != 1) ::_exit(92);
        ::_exit(91);
      };
      RunAsRestartedProgram(options);
    }
    ::close(err[1]);
    ::close(shown[1]);
    ::close(box[1]);
    const std::string line = ReadToEnd(err[0]);
    const std::string seen = ReadToEnd(box[0]);
    char w;
    const bool windowShown = ::read(shown[0], &w, 1) == 1;
    ::close(shown[0]);
    EXPECT_EQ(ExitCode(root), 1);
    EXPECT_FALSE(windowShown);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(line.rfind("WurloBoardSrvSvcMgr: ", 0), 0u) << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    // The box says the same, titled as the manager's window.
    EXPECT_EQ(seen, "Quarbel Wurlo Board Server\n" + line.substr(0, line.size() - 1));
    std::filesystem::remove_all(hold);
    ASSERT_EQ(::chmod(dirs.file("locks").c_str(), 0700), 0);
  }
}

// The user's lock folder is the user's runtime folder when the login made it
// the user's own: a /tmp/zt-<uid> that another user made first, or opened
// to others, then stops nothing. The first start holds its lock there while
// pkexec asks for the password, and a second start ends at once.
TEST_F(ProgramStart, RuntimeFolderHoldsTheInstanceWhateverTmpHolds) {
  user = 4600000 + 2 * static_cast<uid_t>(::getpid() % 100000);
  const std::string runtime = dirs.file("run-user") + "/" + std::to_string(user);
  const std::string fallback = "/tmp/zt-" + std::to_string(user);
  const RemovedAtEnd removed{fallback};
  const std::string started = dirs.file("pkexec-started");
  const std::string release = dirs.file("pkexec-release");
  // The stand-in waits as a password prompt does, until the test lets it go.
  zt::test::WriteBytes(Pkexec(), "#!/bin/sh\necho \"$@\" >> " + Args() + "\ntouch " + started +
                                     "\nfor i in $(seq 600); do [ -e " + release +
                                     " ] && exit 7; sleep 0.05; done\nexit 8\n");
  FindLockFolderByUser(runtime);
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
  } cases[] = {{"/tmp taken by another user", user + 1, 0700}, {"/tmp open to others", user, 0777}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& p : {fallback, Args(), started, release}) std::filesystem::remove_all(p);
    ASSERT_EQ(::mkdir(fallback.c_str(), c.mode), 0);
    ASSERT_EQ(::chmod(fallback.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(fallback.c_str(), c.owner, c.owner), 0);
    const pid_t first = StartAsUserAsync({{"DISPLAY", ":77"}});
    ASSERT_TRUE(zt::test::WaitUntil([&] { return std::filesystem::exists(started); }, 20000));
    EXPECT_TRUE(std::filesystem::exists(runtime + "/MUTEX_ZTAPP_LOCAL_WurloBoardSvcMgr"));
    EXPECT_TRUE(std::filesystem::is_empty(fallback));
    EXPECT_EQ(StartAsUser({{"DISPLAY", ":77"}}), 0);
    zt::test::WriteBytes(release, "");
    EXPECT_EQ(ExitCode(first), 7);
    // One line: the stand-in ran once.
    const std::string args = zt::test::ReadBytes(Args());
    EXPECT_EQ(std::count(args.begin(), args.end(), '\n'), 1) << args;
  }
}

// Without a runtime folder of the user's the lock folder is /tmp/zt-<uid>:
// where that cannot be used the user's start asks for no password; it says
// which folder and why, on standard error and in a box, and ends with exit
// code 1.
TEST_F(ProgramStart, UnusableTmpFolderEndsTheStartWithABox) {
  user = 4600000 + 2 * static_cast<uid_t>(::getpid() % 100000);
  const std::string fallback = "/tmp/zt-" + std::to_string(user);
  const RemovedAtEnd removed{fallback};
  const std::string pages = dirs.file("pages");
  FindLockFolderByUser(pages);
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string reason;
  } cases[] = {
      {"another user's",
       [&] {
         ASSERT_EQ(::mkdir(fallback.c_str(), 0700), 0);
         ASSERT_EQ(::chown(fallback.c_str(), user + 1, user + 1), 0);
       },
       "the folder is of user " + std::to_string(user + 1) + ", not of user " + std::to_string(user)},
      {"open to others",
       [&] {
         ASSERT_EQ(::mkdir(fallback.c_str(), 0700), 0);
         ASSERT_EQ(::chmod(fallback.c_str(), 0777), 0);
         ASSERT_EQ(::chown(fallback.c_str(), user, user), 0);
       },
       "the folder is open to other users"},
      {"a link", [&] { std::filesystem::create_directory_symlink(pages, fallback); },
       "not a folder (a link or a file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& p : {fallback, Args()}) std::filesystem::remove_all(p);
    c.plant();
    int err[2], box[2];
    ASSERT_EQ(::pipe(err), 0);
    ASSERT_EQ(::pipe(box), 0);
    inChild = [&] {
      ::close(err[0]);
      ::close(box[0]);
      ::dup2(err[1], STDERR_FILENO);
      ReportBoxTo(box[1]);
    };
    const pid_t start = StartAsUserAsync({{"DISPLAY", ":77"}});
    ::close(err[1]);
    ::close(box[1]);
    const std::string line = ReadToEnd(err[0]);
    const std::string seen = ReadToEnd(box[0]);
    EXPECT_EQ(ExitCode(start), 1);
    EXPECT_FALSE(std::filesystem::exists(Args())) << "pkexec ran";
    const std::string expected =
        "WurloBoardSrvSvcMgr: Cannot hold the instance in " + fallback + "/: " + c.reason;
    EXPECT_EQ(line, expected + "\n");
    EXPECT_EQ(seen, "Quarbel Wurlo Board Server\n" + expected);
  }
}

// An X display with no server behind it: a number that no X server's lock
// file or socket (of a path or abstract) names.
std::string DisplayWithoutServer() {
  const std::string sockets = zt::test::ReadBytes("/proc/net/unix");
  for (int n = 900; n < 1000; ++n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (!std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") && !std::filesystem::exists(socket) &&
        sockets.find(socket + "\n") == std::string::npos)
      return ":" + std::to_string(n);
  }
  return ":999";
}

// Where the display cannot be opened the program that cannot hold the
// instance shows no box: it ends with exit code 1 and the one line on
// standard error, the user's start and the restarted program alike, on the
// platform the application object opens by default, on X11 named, and on a
// named platform or list of them that cannot be opened. The
// program itself runs, in a process of its own: a child of this one would
// find the test's application object and its platform already there.
TEST_F(ProgramStart, NoBoxWhereTheDisplayCannotBeOpened) {
  user = 4600000 + 2 * static_cast<uid_t>(::getpid() % 100000);
  const std::string fallback = "/tmp/zt-" + std::to_string(user);
  const RemovedAtEnd removed{fallback};
  // No runtime folder of the user's, and /tmp/zt-<uid> another user's.
  ASSERT_FALSE(std::filesystem::exists("/run/user/" + std::to_string(user)));
  std::filesystem::remove_all(fallback);
  ASSERT_EQ(::mkdir(fallback.c_str(), 0700), 0);
  ASSERT_EQ(::chown(fallback.c_str(), user + 1, user + 1), 0);
  const std::string line = "WurloBoardSrvSvcMgr: Cannot hold the instance in " + fallback +
                           "/: the folder is of user " + std::to_string(user + 1) + ", not of user " +
                           std::to_string(user) + "\n";
  const std::string display = DisplayWithoutServer();
  const std::string holder = std::to_string(::getpid());
  struct Case {
    const char* name;
    bool restarted;        // as pkexec leaves it: root, for the user
    const char* platform;  // QT_QPA_PLATFORM; null: unset
  } cases[] = {
      {"the user's start, the default platform", false, nullptr},
      {"the user's start, X11", false, "xcb"},
      {"the restarted program, the default platform", true, nullptr},
      {"the restarted program, X11", true, "xcb"},
      {"the user's start, a platform that is not there", false, "nosuchplatform"},
      {"the restarted program, a list of platforms none of which opens", true, "nosuchplatform;xcb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const pid_t start = ::fork();
    if (start == 0) {
      ::close(err[0]);
      ::dup2(err[1], STDERR_FILENO);
      c.platform ? ::setenv("QT_QPA_PLATFORM", c.platform, 1) : ::unsetenv("QT_QPA_PLATFORM");
      ::setenv("DISPLAY", display.c_str(), 1);
      for (const char* name : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "PKEXEC_UID", "WURLOBOARD_SVCMGR_LOCK_HOLDER"})
        ::unsetenv(name);
      if (c.restarted) {
        ::setenv("PKEXEC_UID", std::to_string(user).c_str(), 1);
        ::setenv("WURLOBOARD_SVCMGR_LOCK_HOLDER", holder.c_str(), 1);
      } else if (::setgid(user) != 0 || ::setuid(user) != 0) {
        ::_exit(90);
      }
      static char name[] = "WurloBoardSrvSvcMgr";
      static char tray[] = "-tray";
      char* argv[] = {name, tray, nullptr};
      ::execv(ZT_SVCMGR_PROGRAM, argv);
      ::_exit(91);
    }
    ::close(err[1]);
    const std::string seen = ReadToEnd(err[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(start, &status, 0), start);
    // 128 + the signal that ended it, as a shell says.
    EXPECT_EQ(zt::ExitCodeOf(status), 1);
    EXPECT_EQ(seen, line);
  }
}

// Only the program that the lock's holder started itself takes the lock as
// held for it.
TEST(ProgramRestart, ParentHoldsTheLockOnlyWhenNamed) {
  struct Case {
    std::string value;
    bool held;
  } cases[] = {{std::to_string(::getppid()), true}, {std::to_string(::getpid()), false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv("WURLOBOARD_SVCMGR_LOCK_HOLDER", c.value.c_str(), 1);
    EXPECT_EQ(ParentHoldsTheInstanceLock(), c.held);
  }
  ::unsetenv("WURLOBOARD_SVCMGR_LOCK_HOLDER");
  EXPECT_FALSE(ParentHoldsTheInstanceLock());
}

// Qt's own dialogs and buttons speak Czech.
TEST_F(SvcManagerTest, QtTranslationIsCzech) {
  QTranslator translator;
  ASSERT_TRUE(InstallQtTranslation(translator));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Zrušit"));
  EXPECT_NE(QCoreApplication::translate("QColorDialog", "Select Color"), QStringLiteral("Select Color"));
  EXPECT_NE(QCoreApplication::translate("QColorDialog", "&Basic colors"), QStringLiteral("&Basic colors"));
  QCoreApplication::removeTranslator(&translator);
}

}  // namespace
}  // namespace wurbrd

namespace wurbrd {
namespace {

// The window in each state, kept as test output to be looked at.
TEST_F(SvcManagerTest, Screenshots) {
  std::filesystem::create_directories("screenshots");
  struct Shot {
    const char* name;
    bool installed;
    uint32_t state;
  };
  auto& w = Make();
  w.show();
  for (const Shot& s : {Shot{"manager-notinstalled.png", false, 1}, Shot{"manager-stopped.png", true, 1},
                        Shot{"manager-running.png", true, 4}}) {
    units.clear();
    if (s.installed) Unit(kSvc, s.state);
    w.SetLogText(String());
    w.RefreshState();
    const QImage img = w.grab().toImage();
    EXPECT_EQ(img.size(), QSize(494, 123) * img.devicePixelRatio());
    EXPECT_TRUE(img.save(QString::fromLatin1("screenshots/") + s.name)) << s.name;
  }
}

}  // namespace
}  // namespace wurbrd

#include "WinApi.ZTRegistry.h"

namespace wurbrd {
namespace {

// Without a shared page the service's line comes from its registry value
// "Log", dollar escapes decoded and "|" as line breaks.
TEST_F(SvcManagerTest, ServiceLineFromTheRegistry) {
  zt::SetRegistryHiveFile(zt::HKEY_CURRENT_USER, zt::UTF8ToString(dirs.file("registry.ini")));
  settings.LogSharedMemID.clear();
  settings.RegAppPathFmt = u"Software\\Quarbel\\WurloBoard%d";
  zt::TRegistryZTExc reg;
  ASSERT_TRUE(reg.SetRegString(u"Software\\Quarbel\\WurloBoard1", u"Log", u"Start|Chyba $41"));
  auto& w = Make();
  EXPECT_EQ(w.GetRegAppPath(), u"Software\\Quarbel\\WurloBoard1");
  EXPECT_EQ(w.StatusLine(), u"Start\r\nChyba A");
  zt::SetRegistryHiveFile(zt::HKEY_CURRENT_USER, String());
}

}  // namespace
}  // namespace wurbrd

#include <QToolButton>

namespace wurbrd {
namespace {

// Several services: tool bar, chooser, the tray summary and the "all"
// actions.
TEST_F(SvcManagerTest, SeveralServices) {
  settings.svccountglobal = 3;
  settings.svccountmanaged = 3;
  settings.ServiceNameFmt = u"Svc%d";
  settings.ServiceIDFmt = u"K%d";
  auto& w = Make();
  EXPECT_EQ(w.size(), QSize(494, 168));
  EXPECT_TRUE(Child<QWidget>(w, "tlb1")->isVisibleTo(&w));
  EXPECT_EQ(Child<QFrame>(w, "pnlMain")->y(), 45);
  EXPECT_EQ(Z(w.windowTitle()), u"Quarbel Wurlo Board Server K1");
  EXPECT_TRUE(Menu(w, "mniSelectSvc")->menuAction()->isVisible());
  EXPECT_FALSE(Menu(w, "mniInstall")->menuAction()->isVisible());
  EXPECT_EQ(Z(Menu(w, "mniSelectSvc")->title()), u"Zvolte službu [K1]");
  auto* b2 = w.findChild<QToolButton*>(QStringLiteral("btn_2"));
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(Z(b2->text()), u"SVC_2");
  EXPECT_EQ(b2->width(), 52);

  struct Case {
    std::vector<uint32_t> states;  // 0 not installed, else the state
    int picture;
    const char16_t* hint;
    bool runAll, stopAll;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0, u"Žádná služba není nainstalovaná", false, false},
      {{4, 4, 0}, 1, u"Služby jsou spuštěny (2)", false, true},
      {{1, 1, 0}, 2, u"Služby jsou zastaveny", true, false},
      {{4, 1, 1}, 3, u"Některé služby jsou spuštěny (1/3)", true, true},
  };
  for (const Case& c : cases) {
    units.clear();
    for (int n = 0; n < 3; ++n)
      if (c.states[n]) Unit(u"Svc" + zt::UTF8ToString(std::to_string(n + 1)), c.states[n]);
    w.RefreshState();
    EXPECT_EQ(w.TrayImageIndex(), c.picture);
    EXPECT_EQ(w.TrayHint(), c.hint);
    EXPECT_EQ(Act(w, "actSvcRunAll")->isEnabled(), c.runAll);
    EXPECT_EQ(Act(w, "actSvcStopAll")->isEnabled(), c.stopAll);
  }
  // The tray double click follows the summary picture.
  w.TrayDoubleClick();  // picture 3: nothing
  for (int n = 1; n <= 3; ++n) EXPECT_TRUE(Calls(u"Svc" + zt::UTF8ToString(std::to_string(n))).empty()) << n;

  // Selecting the active service keeps the line, another clears it first.
  w.SetLogText(u"řádek služby");
  w.SelectService(1);
  EXPECT_EQ(w.StatusLine(), u"řádek služby");
  b2->click();
  EXPECT_EQ(w.ActSvcNr(), 2);
  EXPECT_EQ(w.StatusLine(), u"Služba Svc2 je zastavena");
  EXPECT_EQ(Z(w.windowTitle()), u"Quarbel Wurlo Board Server K2");

  // "Spustit služby" runs every installed service.
  w.RunServiceAction(true, TZTSvcManager::sakRun);
  EXPECT_EQ(w.StatusLine(), u"Spuštění služeb hotovo");
  EXPECT_EQ(State(u"Svc2"), 4);
  EXPECT_EQ(State(u"Svc3"), 4);
}

}  // namespace
}  // namespace wurbrd
