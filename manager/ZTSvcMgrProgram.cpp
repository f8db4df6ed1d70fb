#include "ZTSvcMgrProgram.h"

#include <unistd.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "VCL.WurloBoardCfg.h"
#include "ZTCmdLine.h"
#include "VCL.ZTWinMessages.h"
#include "ZTInitialize.h"
#include "ZTSysUtils.h"

namespace wurbrd {

namespace {

std::unique_ptr<zt::TZTAppMutex>& AppMutex() {
  static std::unique_ptr<zt::TZTAppMutex> mutex;
  return mutex;
}

bool AppInstanceRunning(const zt::String& aID, zt::TZTAppMutexType aNamespace, bool aWantWho, zt::String& aWho) {
  auto& mutex = AppMutex();
  if (!mutex) mutex = std::make_unique<zt::TZTAppMutex>(aID, aNamespace);
  const bool running = mutex->ApplicationInstanceRunning();
  if (running && aWantWho) aWho = mutex->ApplicationZTRunningWhoisText();
  return running;
}

const char* const kPkexec = "/usr/bin/pkexec";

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

void RestartAsRootWhenNeeded(int argc, char** argv) {
  if (geteuid() == 0 || access(kPkexec, X_OK) != 0) return;
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (len <= 0) return;
  self[len] = '\0';
  // pkexec clears the environment; the display goes through env.
  std::vector<std::string> args = {kPkexec, "/usr/bin/env"};
  for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name)) args.push_back(std::string(name) + "=" + value);
  args.push_back(self);
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  std::vector<char*> argvOut;
  for (auto& a : args) argvOut.push_back(a.data());
  argvOut.push_back(nullptr);
  execv(kPkexec, argvOut.data());
  // pkexec could not be run: go on without root.
}

int SvcMgrProgramMain(int argc, char** argv, const std::function<void(TZTSvcManager&)>& aOnWindow) {
  if (CheckSingleInstance(u"WurloBoardSvcMgr", zt::mtLocal, true, false)) return 0;

  // The desktop forms are widgets: the application object exists before the
  // framework installs them.
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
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

  settings.ServiceCaptionRaw = u"Quarbel Wurlo Board Server";
  settings.ServiceExeName = u"WurloBoardSrvSvc";
  settings.ServiceNameFmt = u"WurloBoardSrvService";
  settings.LogSharedMemID = u"SMIDWurloBoard";

  window.InitManager(&settings);
  // Hidden in the tray only where a tray can bring it back.
  if (window.MinimizesToTray())
    window.SetNoTaskBarButton(true);
  else
    window.show();
  if (aOnWindow) aOnWindow(window);
  return app.exec();
}

}  // namespace wurbrd
