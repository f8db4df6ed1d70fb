#include "ZTSvcMgrProgram.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <QtGlobal>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VCL.WurloBoardCfg.h"
#include "ZTCmdLine.h"
#include "VCL.ZTWinMessages.h"
#include "ZTInitialize.h"
#include "ZTLog.Provider.Debug.h"
#include "ZTMainThread.h"
#include "ZTProcessExec.h"
#include "ZTSysUtils.h"

extern char** environ;

namespace wurbrd {

namespace {

// Names the process that restarted the program as root; it holds the
// user's single-instance lock until the restarted program has ended.
constexpr const char* kLockHolderVar = "WURLOBOARD_SVCMGR_LOCK_HOLDER";

// The window's caption, which the boxes of the program carry too.
const char16_t* const kServiceCaption = u"Quarbel Wurlo Board Server";

std::unique_ptr<zt::TZTAppMutex>& AppMutex() {
  static std::unique_ptr<zt::TZTAppMutex> mutex;
  return mutex;
}

// The restarted program's own hold on the user's instance, for as long as
// it runs.
std::unique_ptr<zt::TZTAppRootMutex>& RootMutex() {
  static std::unique_ptr<zt::TZTAppRootMutex> mutex;
  return mutex;
}

bool AppInstanceRunning(const zt::String& aID, zt::TZTAppMutexType aNamespace, bool aWantWho, zt::String& aWho) {
  auto& mutex = AppMutex();
  if (!mutex) mutex = std::make_unique<zt::TZTAppMutex>(aID, aNamespace);
  const bool running = mutex->ApplicationInstanceRunning();
  if (running && aWantWho) aWho = mutex->ApplicationZTRunningWhoisText();
  return running;
}

// The X authority file the restarted program needs: XAUTHORITY, else the
// user's ~/.Xauthority (root's own would not open the user's display).
std::string XAuthorityFile() {
  if (const char* v = std::getenv("XAUTHORITY"); v && *v) return v;
  std::string home;
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    home = found->pw_dir;
  else if (const char* h = std::getenv("HOME"))
    home = h;
  return home.empty() ? std::string() : home + "/.Xauthority";
}

// The value of a Qt option among the program's arguments ("-platform NAME",
// "--platform NAME"), as the application object reads it; null: not given.
const char* QtOption(int argc, char** argv, std::string_view aOption) {
  for (int i = 1; i + 1 < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--")) arg.remove_prefix(1);
    if (arg == aOption) return argv[i + 1];
  }
  return nullptr;
}

// True where a box can be shown: an application object that cannot open its
// windowing platform ends the process (Qt aborts). For X11 ("xcb", the
// platform it opens when none is named outside a Wayland session) the
// display is opened first, as the application object would open it; for
// another platform a display or a platform must be named.
bool HasDisplay(int argc, char** argv) {
  std::string platform;
  if (const char* named = QtOption(argc, argv, "-platform"))
    platform = named;
  else if (const char* v = std::getenv("QT_QPA_PLATFORM"))
    platform = v;
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if (platform.empty() && !(session && std::string_view(session) == "wayland")) platform = "xcb";
  if (platform == "xcb" || platform.starts_with("xcb:")) {
    xcb_connection_t* c = xcb_connect(QtOption(argc, argv, "-display"), nullptr);
    const bool opened = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return opened;
  }
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

// The program does not run without its hold on the user's instance: it says
// why on standard error and, for a desktop user who sees no terminal, in a
// box where a display opens, and ends with exit code 1.
int EndWithoutTheInstance(int& argc, char** argv, const zt::String& aFailure) {
  const zt::String text = u"WurloBoardSrvSvcMgr: " + aFailure;
  zt::OutputDebugStringZT(text);
  if (HasDisplay(argc, argv)) {
    // A platform that cannot be opened after all (one named that is not
    // there, a list of such) would end the process through Qt's fatal
    // message: the line is said already, so it ends as without a display.
    qInstallMessageHandler([](QtMsgType aType, const QMessageLogContext&, const QString&) {
      if (aType == QtFatalMsg) ::_exit(1);
    });
    TSvcMgrApplication app(argc, argv);
    zt::ShowPlainMessageBox(kServiceCaption, text, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok);
  }
  return 1;
}

}  // namespace

bool CheckSingleInstance(const zt::String& aID, zt::TZTAppMutexType aNamespace, bool aWantWho, bool aShowMessage) {
  zt::String who;
  if (!AppInstanceRunning(aID, aNamespace, aWantWho, who)) return false;
  if (aShowMessage) {
    zt::String text = u"Aplikace už je spuštěna";
    if (!who.empty()) text += u"\r\n" + who;
    zt::FatalAppExitZT(0, 0, text);
  }
  return true;
}

bool ParentHoldsTheInstanceLock() {
  const char* holder = std::getenv(kLockHolderVar);
  return holder && std::to_string(getppid()) == holder;
}

bool RestartAsRootWhenNeeded(int argc, char** argv, const std::string& aPkexec, int& aExitCode) {
  if (geteuid() == 0 || access(aPkexec.c_str(), X_OK) != 0) return false;
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (len <= 0) return false;
  self[len] = '\0';
  // pkexec clears the environment; the display goes through env.
  std::vector<std::string> args = {aPkexec, "/usr/bin/env"};
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name)) args.push_back(std::string(name) + "=" + value);
  if (const std::string xauth = XAuthorityFile(); !xauth.empty()) args.push_back("XAUTHORITY=" + xauth);
  args.push_back(std::string(kLockHolderVar) + "=" + std::to_string(getpid()));
  args.push_back(self);
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  std::vector<char*> argvOut;
  for (auto& a : args) argvOut.push_back(a.data());
  argvOut.push_back(nullptr);
  // pkexec runs as a child and this process waits for it: the user's lock
  // (which pkexec would not keep open) stays held while pkexec asks for the
  // password and while the program it started runs.
  pid_t child = 0;
  if (posix_spawn(&child, aPkexec.c_str(), nullptr, nullptr, argvOut.data(), environ) != 0)
    return false;  // pkexec could not be run: go on without root
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  aExitCode = waited == child ? zt::ExitCodeOf(status) : 1;
  return true;
}

bool TSvcMgrApplication::notify(QObject* aReceiver, QEvent* aEvent) {
  try {
    return QApplication::notify(aReceiver, aEvent);
  } catch (...) {
    ShowApplicationException(std::current_exception());
    return false;
  }
}

void InstallMainThreadQueue() {
  zt::MainThread::SetMainThread();
  zt::MainThread::SetWakeHandler([] {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [] { zt::MainThread::CheckSynchronize(); }, Qt::QueuedConnection);
  });
}

bool InstallQtTranslation(QTranslator& aTranslator) {
  if (!aTranslator.load(QStringLiteral("qtbase_cs"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  return QCoreApplication::installTranslator(&aTranslator);
}

int SvcMgrProgramMain(int argc, char** argv, const TSvcMgrProgramOptions& aOptions) {
  // A second start ends here, before a restart as root asks for a password.
  // The program restarted as root meets the lock of the user's process that
  // restarted it, which holds it until this one ends. That process is the
  // user's and may be killed, so before anything else the restarted program
  // takes a hold of its own, which every later start of the user sees too;
  // one that finds it held by another restarted program ends, and so does
  // one that cannot make it, saying why, rather than run without it. The
  // user's start whose lock folder cannot be used ends so too, before it
  // would ask for a password that could only end there.
  const bool restarted = ParentHoldsTheInstanceLock();
  unsetenv(kLockHolderVar);
  if (restarted) {
    RootMutex() = std::make_unique<zt::TZTAppRootMutex>(u"WurloBoardSvcMgr");
    if (RootMutex()->ApplicationInstanceRunning()) return 0;
    if (!RootMutex()->Held()) return EndWithoutTheInstance(argc, argv, RootMutex()->HoldFailure());
  } else {
    if (CheckSingleInstance(u"WurloBoardSvcMgr", zt::mtLocal, true, false)) return 0;
    if (const zt::String failure = AppMutex()->HoldFailure(); !failure.empty())
      return EndWithoutTheInstance(argc, argv, failure);
    if (int exitCode = 0; RestartAsRootWhenNeeded(argc, argv, aOptions.Pkexec, exitCode)) return exitCode;
  }

  // The desktop forms are widgets: the application object exists before the
  // framework installs them.
  TSvcMgrApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  InstallMainThreadQueue();
  QTranslator qtTexts;
  InstallQtTranslation(qtTexts);
  // From here the end of the block shuts the framework down whatever happens.
  struct Done {
    ~Done() { zt::DoneFrameworkApp(); }
  } done;
  zt::InitFrameworkApp(1, 287, 0, 3);

  TSvcMgrSettingsWurloBoard settings;
  const bool tray = zt::GlobalCmdLine().IsThereSwitch(u"tray");
  app.setQuitOnLastWindowClosed(false);
  TZTSvcManager window;
  QObject::connect(&window, &TZTSvcManager::Closed, &app, &QCoreApplication::quit);
  if (tray) settings.SvcMgrOptions = TSvcMgrOptions{smoMimizeToTray};

  settings.ServiceCaptionRaw = kServiceCaption;
  settings.ServiceExeName = u"WurloBoardSrvSvc";
  settings.ServiceNameFmt = u"WurloBoardSrvService";
  settings.LogSharedMemID = u"SMIDWurloBoard";

  window.InitManager(&settings);
  // Hidden in the tray only where a tray can bring it back.
  if (window.MinimizesToTray())
    window.SetNoTaskBarButton(true);
  else
    window.show();
  if (aOptions.OnWindow) aOptions.OnWindow(window);
  return app.exec();
}

}  // namespace wurbrd
