// The manager window on a service of the test's own: layout, state display,
// status line, tray, closing and the service actions.
#include "ZTSvcManagerFrmUni.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "Win.ZTWinUtils.h"
#include "ZTErrors.h"
#include "ZTMessageHooks.h"
#include "ZTSysUtils.h"
#include "MgrTestApp.h"
#include "ZTTestSupport.h"

namespace wurbrd {
namespace {

using zt::String;

QString Q(const String& s) { return QString::fromStdU16String(s); }
String Z(const QString& s) { return s.toStdU16String(); }

using test::App;

// A service manager of the test: units by name with a state (1 stopped,
// 2 start pending, ..., 4 running, 7 paused) and the calls made.
struct FakeServices {
  struct Unit {
    int state = 1;
    std::vector<String> deps;
  };
  std::map<String, Unit> units;
  std::vector<std::string> calls;
  // The service program: exit code, output lines, whether it ran.
  int32_t exitCode = 0;
  std::vector<String> output;
  bool execResult = true;
  std::vector<String> execParams;

  bool Installed(const String& n) const { return units.count(n) > 0; }
  int State(const String& n) const { return Installed(n) ? units.at(n).state : 0; }

  TSvcMgrServices Make() {
    TSvcMgrServices s;
    s.ServiceIsInstalled = [this](const String& n) { return Installed(n); };
    s.ServiceIsRunning = [this](const String& n) { return State(n) >= 2; };
    s.ServiceGetDependencies = [this](const String& n, zt::TStringList& l) {
      l.Clear();
      if (!Installed(n)) return false;
      for (auto& d : units[n].deps) l.Add(d);
      return true;
    };
    s.ServiceStart = [this](zt::TErr*, const String& n, bool skip, bool) {
      calls.push_back("start");
      if (skip && State(n) == 4) return true;
      units[n].state = 4;
      return true;
    };
    s.ServiceStop = [this](zt::TErr*, const String& n, bool only, uint32_t timeout, uint8_t kill) {
      calls.push_back("stop " + std::to_string(timeout) + " " + std::to_string(kill));
      if (only && State(n) != 4) return true;
      units[n].state = 1;
      return true;
    };
    s.ServiceRestart = [this](zt::TErr*, const String& n, bool only, uint32_t, uint8_t) {
      calls.push_back("restart");
      if (only && State(n) != 4) return false;
      return true;
    };
    s.ExecProcess = [this](zt::TErr*, TSvcMgrExecRun& run) {
      calls.push_back("exec");
      execParams.push_back(run.Params);
      if (run.StdOutputStringsLink)
        for (auto& l : output) run.StdOutputStringsLink->Add(l);
      run.nExitCode = exitCode;
      if (execResult && exitCode == 0 && run.Params.rfind(u"-install", 0) == 0) units[u"WurloBoardSrvService"];
      return execResult;
    };
    return s;
  }
};

// A window that believes the desktop has a tray.
class TrayWindow : public TZTSvcManager {
 public:
  using TZTSvcManager::TZTSvcManager;
  bool tray = false;

 protected:
  bool IsTrayAvailable() const override { return tray; }
};

struct Box {
  int32_t code;
  String text;
};
std::vector<Box>& Boxes() {
  static std::vector<Box> b;
  return b;
}

class SvcManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { App(); }

  void SetUp() override {
    const String base = zt::UTF8ToString(dirs.dir());
    zt::SetKernelObjectFolders(base + u"local/", base + u"global/");
    std::filesystem::create_directories(dirs.path() / "local");
    std::filesystem::create_directories(dirs.path() / "global");
    Boxes().clear();
    zt::SetErrMsgProc(zt::FrameworkMessageCallback);
    zt::SetShowErrorHook([](zt::TObject*, int32_t code, const String& msg, const String&, zt::TGetStrFromErrType) {
      Boxes().push_back({code, msg});
    });
    settings.ServiceCaptionRaw = u"Quarbel Wurlo Board Server";
    settings.ServiceExeName = u"WurloBoardSrvSvc";
    settings.ServiceNameFmt = u"WurloBoardSrvService";
    settings.LogSharedMemID = u"SMIDWurloBoard";
  }
  void TearDown() override {
    window.reset();
    zt::SetShowErrorHook(nullptr);
  }

  TrayWindow& Make(bool tray = false) {
    window = std::make_unique<TrayWindow>(nullptr, fake.Make());
    window->tray = tray;
    window->InitManager(&settings);
    return *window;
  }

  // Runs the event loop until aDone or the time is up.
  template <typename F>
  static bool WaitUntil(F aDone, int aMs = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMs);
    while (std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (aDone()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return aDone();
  }

  zt::test::TempDir dirs;
  FakeServices fake;
  TSvcMgrSettings settings;
  std::unique_ptr<TrayWindow> window;
};

TEST_F(SvcManagerTest, LayoutAndCaptions) {
  auto& w = Make();
  EXPECT_EQ(w.size(), QSize(494, 123));
  EXPECT_EQ(w.minimumSize(), w.maximumSize());
  EXPECT_FALSE(w.tlb1->isVisibleTo(&w));
  EXPECT_EQ(w.pnl1->geometry(), QRect(8, 5, 480, 25));
  EXPECT_EQ(w.pnl2->geometry(), QRect(8, 33, 480, 55));
  EXPECT_EQ(w.pnl1->font().pixelSize(), 13);
  EXPECT_TRUE(w.pnl1->font().bold());
  EXPECT_EQ(w.txt1->font().pixelSize(), 13);
  EXPECT_EQ(w.font().pixelSize(), 11);
  EXPECT_EQ(w.font().family(), QStringLiteral("Tahoma"));
  EXPECT_EQ(Z(w.windowTitle()), u"Quarbel Wurlo Board Server");
  EXPECT_EQ(w.StatusPanelCaption(), u"Quarbel Wurlo Board Server");

  struct B {
    QPushButton* b;
    int left;
    const char16_t* caption;
  };
  for (const B& b : {B{w.btnRun, 8, u"Spustit"}, B{w.btnStop, 83, u"Zastavit"}, B{w.btnRestart, 158, u"Restartovat"},
                     B{w.btnConfig, 249, u"Konfigurace"}, B{w.btnInstall, 338, u"Nainstalovat"},
                     B{w.btnUninstall, 412, u"Odinstalovat"}}) {
    SCOPED_TRACE(b.b->objectName().toStdString());
    EXPECT_EQ(b.b->geometry(), QRect(b.left, 92, 72, 25));
    EXPECT_EQ(Z(b.b->text()), b.caption);
  }

  struct A {
    QAction* a;
    const char16_t* category;
    const char16_t* caption;
  };
  for (const A& a : {A{w.actSvcRun, u"Služba", u"Spustit službu"}, A{w.actSvcStop, u"Služba", u"Zastavit službu"},
                     A{w.actSvcRestart, u"Služba", u"Restartovat službu"},
                     A{w.actSvcInstall, u"Služba", u"Nainstalovat službu"},
                     A{w.actSvcUninstall, u"Služba", u"Odinstalovat službu"},
                     A{w.actSvcRunAll, u"Služba", u"Spustit služby"}, A{w.actSvcStopAll, u"Služba", u"Zastavit služby"},
                     A{w.actSvcRestartAll, u"Služba", u"Restartovat služby"}, A{w.actClose, u"", u"Ukončit správce"},
                     A{w.actShow, u"", u"Zobrazit okno"}, A{w.actRunConsole, u"Servisní", u"Spustit v okně s výpisem"},
                     A{w.actConfig, u"Servisní", u"Konfigurace"}, A{w.actLogEnable, u"Log", u"Zapnout log"},
                     A{w.actLogEnableParanoic, u"Log", u"Zapnout podrobný log"},
                     A{w.actLogDisable, u"Log", u"Vypnout log"}, A{w.actLogShow, u"Log", u"Zobrazit log"}}) {
    SCOPED_TRACE(a.a->objectName().toStdString());
    EXPECT_EQ(Z(a.a->text()), a.caption);
    EXPECT_EQ(Z(a.a->property("category").toString()), a.category);
  }
  // Hidden: the configure action without a hook, the console program that
  // is not there, the log actions.
  for (QAction* a : {w.actConfig, w.actRunConsole, w.actLogEnable, w.actLogEnableParanoic, w.actLogDisable,
                     w.actLogShow})
    EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();
  EXPECT_FALSE(w.btnConfig->isVisibleTo(&w));

  // The tray menu in its order.
  QStringList items;
  for (QAction* a : w.pm1->actions())
    items << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isVisible() ? "" : " (hidden)"));
  EXPECT_EQ(items.join('|').toStdString(),
            "Quarbel Wurlo Board Server|Zobrazit okno|-|Spustit službu|Zastavit službu|Restartovat službu|-|"
            "Zvolte službu [] (hidden)|Instalace|Servisní|Log do souboru (hidden)|-|Ukončit správce");
  EXPECT_FALSE(w.pm1->actions()[0]->isEnabled());
  QStringList install;
  for (QAction* a : w.mniInstall->actions()) install << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(install.join('|').toStdString(), "Nainstalovat službu|Odinstalovat službu|-|Konfigurace");
}

TEST_F(SvcManagerTest, ConfigureHookShowsTheActionAndHeightAddGrowsTheStatusLine) {
  settings.OnConfigure2 = [](QObject*, bool, TServiceRunAction&) {};
  settings.ClientHeightAdd = 20;
  auto& w = Make();
  EXPECT_TRUE(w.actConfig->isVisible());
  EXPECT_TRUE(w.btnConfig->isVisibleTo(&w));
  EXPECT_EQ(w.size(), QSize(494, 143));
  EXPECT_EQ(w.pnl2->height(), 75);
  EXPECT_EQ(w.btnRun->y(), 112);
}

TEST_F(SvcManagerTest, StateTable) {
  struct Case {
    bool installed;
    int state;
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
    fake.units.clear();
    if (c.installed) fake.units[u"WurloBoardSrvService"].state = c.state;
    w.txt1->clear();
    w.RefreshState();
    EXPECT_EQ(Z(QColor::fromRgb(w.StatusPanelColor() & 0xFF, (w.StatusPanelColor() >> 8) & 0xFF,
                                (w.StatusPanelColor() >> 16) & 0xFF)
                    .name()
                    .toUpper()),
              zt::UTF8ToString(c.colour));
    EXPECT_EQ(w.pnl1->palette().color(QPalette::Window).name().toUpper().toStdString(), c.colour);
    EXPECT_EQ(w.StatusLine(), c.text);
    EXPECT_EQ(w.TrayHint(), c.text);
    EXPECT_EQ(w.TrayImageIndex(), c.picture);
    EXPECT_EQ(w.actSvcRun->isEnabled(), c.run);
    EXPECT_EQ(w.actSvcStop->isEnabled(), c.stop);
    EXPECT_EQ(w.actSvcRestart->isEnabled(), c.restart);
    EXPECT_EQ(w.actSvcInstall->isEnabled(), c.install);
    EXPECT_EQ(w.actSvcUninstall->isEnabled(), c.uninstall);
    EXPECT_EQ(w.btnRun->isEnabled(), c.run);
    EXPECT_EQ(w.btnInstall->isEnabled(), c.install);
  }
  // The pictures are four and different.
  ASSERT_EQ(w.StateImages().size(), 4);
  EXPECT_NE(w.StateImages()[1].pixmap(16).toImage(), w.StateImages()[2].pixmap(16).toImage());
  EXPECT_EQ(StatusColorName(3), u"#FFFF88");
}

TEST_F(SvcManagerTest, ServiceLineFromThePageIsShownOnceAndNotOverwritten) {
  fake.units[u"WurloBoardSrvService"].state = 4;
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
    int state;
    const char* call;
  };
  for (const Case& c : {Case{false, 1, ""}, Case{true, 1, "start"}, Case{true, 4, "stop 8000 2"},
                        Case{true, 2, "stop 8000 2"}}) {
    SCOPED_TRACE(std::to_string(c.installed) + "/" + std::to_string(c.state));
    fake.units.clear();
    fake.calls.clear();
    if (c.installed) fake.units[u"WurloBoardSrvService"].state = c.state;
    auto& w = Make();
    w.TrayDoubleClick();
    EXPECT_EQ(fake.calls.empty() ? std::string() : fake.calls[0], c.call);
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
      w.actShow->trigger();
      EXPECT_TRUE(w.isVisible());
      w.actClose->trigger();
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

TEST_F(SvcManagerTest, RunStopRestartStatusTexts) {
  struct Case {
    bool installed;
    int state;
    TZTSvcManager::TSvcActionKind kind;
    const char16_t* line;
    int endState;
  };
  const Case cases[] = {
      {false, 1, TZTSvcManager::sakRun, u"Požadovaná služba není nainstalovaná", 0},
      {true, 1, TZTSvcManager::sakRun, u"Spuštění služby hotovo", 4},
      {true, 4, TZTSvcManager::sakRun, u"Spuštění služby hotovo", 4},
      {true, 4, TZTSvcManager::sakStop, u"Zastavení služby hotovo", 1},
      {true, 2, TZTSvcManager::sakStop, u"Zastavení služby hotovo", 2},
      {true, 1, TZTSvcManager::sakRestart, u"Restart služby chyba", 1},
      {true, 4, TZTSvcManager::sakRestart, u"Restart služby hotovo", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Q(c.line).toStdString());
    fake.units.clear();
    if (c.installed) fake.units[u"WurloBoardSrvService"].state = c.state;
    auto& w = Make();
    const bool refresh = w.ReadThread().RTD_EventEnabled.load();
    w.RunServiceAction(false, c.kind);
    EXPECT_EQ(w.StatusLine(), c.line);
    EXPECT_EQ(fake.State(u"WurloBoardSrvService"), c.endState);
    EXPECT_EQ(w.ReadThread().RTD_EventEnabled.load(), refresh);
    EXPECT_TRUE(Boxes().empty());
    // The panel shows the state again; the tray keeps the busy picture
    // until the next refresh.
    EXPECT_EQ(w.TrayImageIndex(), 3);
  }
}

TEST_F(SvcManagerTest, MissingParentServiceEndsTheRunWithItsBox) {
  fake.units[u"WurloBoardSrvService"].deps = {u" Parent.service ", u""};
  auto& w = Make();
  w.RunServiceAction(false, TZTSvcManager::sakRun);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"Není nainstalovaná nadřazená služba Parent.service");
  EXPECT_TRUE(fake.calls.empty());
  // With the parent there the run goes on.
  fake.units[u"Parent.service"];
  w.RunServiceAction(false, TZTSvcManager::sakRun);
  EXPECT_EQ(fake.State(u"WurloBoardSrvService"), 4);
}

// The service program must exist beside the test program.
class InstallTest : public SvcManagerTest {
 protected:
  void SetUp() override {
    SvcManagerTest::SetUp();
    program = "svcmgr-test-program-" + std::to_string(getpid());
    zt::test::WriteBytes(zt::StringToUTF8(zt::GetExeDir()) + program, "#!/bin/sh\n");
    settings.ServiceExeName = zt::UTF8ToString(program);
  }
  void TearDown() override {
    if (!program.empty()) std::filesystem::remove(zt::StringToUTF8(zt::GetExeDir()) + program);
    SvcManagerTest::TearDown();
  }
  std::string program;
};

TEST_F(InstallTest, InstallStartsTheService) {
  auto& w = Make();
  w.DoInstall();
  EXPECT_EQ(fake.execParams, std::vector<String>{u"-install "});
  EXPECT_EQ(w.StatusLine(), u"Spuštění služby hotovo");
  EXPECT_EQ(fake.State(u"WurloBoardSrvService"), 4);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(InstallTest, FailingInstallerShowsItsLastLineAndStartsNothing) {
  fake.exitCode = 1;
  fake.output = {u"WurloBoardSrvSvc: installing", u"Nelze zapsat /etc/systemd/system", u""};
  auto& w = Make();
  w.DoInstall();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].code, 2);
  EXPECT_NE(Boxes()[0].text.find(u"Nelze zapsat /etc/systemd/system"), String::npos) << Q(Boxes()[0].text).toStdString();
  EXPECT_EQ(w.StatusLine(), u"Instalace služby");
  EXPECT_EQ(fake.calls, std::vector<std::string>{"exec"});
}

TEST_F(InstallTest, InstallerThatDoesNotEndIsSilent) {
  fake.execResult = false;
  auto& w = Make();
  w.ErrLink().AddError(117, u"x");
  w.DoInstall();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(w.StatusLine(), u"Instalace služby");
}

TEST_F(InstallTest, Uninstall) {
  fake.units[u"WurloBoardSrvService"];
  auto& w = Make();
  w.DoUninstall();
  EXPECT_EQ(fake.execParams, std::vector<String>{u"-uninstall "});
  EXPECT_EQ(w.StatusLine(), u"Odinstalace služby hotovo");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(SvcManagerTest, InstallWithoutTheServiceProgram) {
  settings.ServiceExeName = u"no-such-program";
  auto& w = Make();
  w.DoInstall();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].code, 103);
  EXPECT_EQ(w.StatusLine(), u"Instalace služby");
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(SvcManagerTest, ConfigureAnswerRunsOnlyAnEnabledAction) {
  TServiceRunAction answer = sraRestart;
  settings.OnConfigure2 = [&](QObject*, bool, TServiceRunAction& a) { a = answer; };
  fake.units[u"WurloBoardSrvService"].state = 1;
  auto& w = Make();
  w.DoConfigure();
  EXPECT_TRUE(fake.calls.empty());  // a stopped service stays stopped
  fake.units[u"WurloBoardSrvService"].state = 4;
  w.RefreshState();
  w.DoConfigure();
  EXPECT_EQ(fake.calls, std::vector<std::string>{"restart"});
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
    int state;
  };
  auto& w = Make();
  w.show();
  for (const Shot& s : {Shot{"manager-notinstalled.png", false, 1}, Shot{"manager-stopped.png", true, 1},
                        Shot{"manager-running.png", true, 4}}) {
    fake.units.clear();
    if (s.installed) fake.units[u"WurloBoardSrvService"].state = s.state;
    w.txt1->clear();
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
  EXPECT_TRUE(w.tlb1->isVisibleTo(&w));
  EXPECT_EQ(w.pnlMain->y(), 45);
  EXPECT_EQ(Z(w.windowTitle()), u"Quarbel Wurlo Board Server K1");
  EXPECT_TRUE(w.mniSelectSvc->menuAction()->isVisible());
  EXPECT_FALSE(w.mniInstall->menuAction()->isVisible());
  EXPECT_EQ(Z(w.mniSelectSvc->title()), u"Zvolte službu [K1]");
  auto* b2 = w.findChild<QToolButton*>(QStringLiteral("btn_2"));
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(Z(b2->text()), u"SVC_2");
  EXPECT_EQ(b2->width(), 52);

  struct Case {
    std::vector<int> states;  // 0 not installed, else the state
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
    fake.units.clear();
    for (int n = 0; n < 3; ++n)
      if (c.states[n]) fake.units[u"Svc" + zt::UTF8ToString(std::to_string(n + 1))].state = c.states[n];
    w.RefreshState();
    EXPECT_EQ(w.TrayImageIndex(), c.picture);
    EXPECT_EQ(w.TrayHint(), c.hint);
    EXPECT_EQ(w.actSvcRunAll->isEnabled(), c.runAll);
    EXPECT_EQ(w.actSvcStopAll->isEnabled(), c.stopAll);
  }
  // The tray double click follows the summary picture.
  fake.calls.clear();
  w.TrayDoubleClick();  // picture 3: nothing
  EXPECT_TRUE(fake.calls.empty());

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
  EXPECT_EQ(fake.State(u"Svc2"), 4);
  EXPECT_EQ(fake.State(u"Svc3"), 4);
}

}  // namespace
}  // namespace wurbrd
