/*
 * Builds the board server's service module and the program entry around it. Creating the module
 * checks the program path, moves into the program folder and starts the framework; destroying it
 * shuts the framework down. Control codes reach ServiceControllerCallback, which logs them, queues
 * them to the service thread through the global module pointer and wakes the execute loop.
 * ServiceExecute starts the application server, then waits on the event in 250 ms steps and
 * handles queued codes, until the thread is terminated or, after a failed start,
 * FailedStartStopDelayMs has passed.
 */
#include "wurbrdsvcu.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>

#include "ZTException.h"
#include "ZTFormat.h"
#include "ZTInitialize.h"
#include "ZTLog.Provider.WinShared.h"
#include "ZTLogBase.h"
#include "ZTSysUtils.h"
#include "wurbrdappcfg.h"
#include "wurbrdappsrv.h"

namespace wurbrd {

using zt::String;

// Set by the constructor only after ServiceCreate succeeded, and cleared first in the destructor;
// while it is null the callback only logs.
TWurloBoardSrvService* WurloBoardSrvService = nullptr;

namespace {

// The number of a service message, which also reaches the manager.
constexpr int32_t ServiceMessageNr = -1;

void LogServiceMessage(const String& aText) { zt::LogText(aText, ServiceMessageNr); }

}  // namespace

// ---- process-wide parts ----

void LogServiceControl(uint32_t CtrlCode) {
  if (CtrlCode != SERVICE_CONTROL_INTERROGATE)
    zt::LogSenderP(nullptr, 0, zt::Format(u"SVCCTRL %d", {static_cast<int>(CtrlCode)}));
  // Stop and shutdown raise the terminating flag at once, before the code has reached the service
  // thread.
  if (CtrlCode == SERVICE_CONTROL_STOP || CtrlCode == SERVICE_CONTROL_SHUTDOWN) zt::SetTerminationRequested();
}

void ServiceControllerCallback(uint32_t CtrlCode) {
  LogServiceControl(CtrlCode);
  if (WurloBoardSrvService == nullptr) return;
  // Queued before the wake-up, so the woken loop finds the code.
  WurloBoardSrvService->Controller(CtrlCode);
  WurloBoardSrvService->WakeUp();
}

void InitServiceApp() {
  zt::TDefFileLocations locations;
  locations.InitType(zt::dflAppSub, true);
  // Folders, message callback, locale, error texts; file log with the ini
  // settings and the syslog keys.
  zt::InitFrameworkCore(locations, 31, 390);
  zt::SetWinSharedLogMemID(WurloBoardSharedMemID, false);
}

void DoneServiceApp() { zt::DoneFrameworkCore(); }

String ProgramPathNotUTF8(const std::string& aExePath) {
  // Everything up to the last '/', slash kept: "/opt/wb/srv" gives "/opt/wb/". With no slash, npos
  // + 1 wraps to 0 and the folder part is empty.
  const std::string dir = aExePath.substr(0, aExePath.rfind('/') + 1);
  // The folder is checked first, so a bad folder name is reported as the folder's fault rather
  // than the file name's.
  if (!zt::IsUTF8(dir)) return u"The program folder's name is not UTF-8: " + zt::UTF8ToStringEscaped(dir);
  if (!zt::IsUTF8(aExePath)) return u"The program's file name is not UTF-8: " + zt::UTF8ToStringEscaped(aExePath);
  return String();
}

// ---- the module ----

TWurloBoardSrvService::TWurloBoardSrvService() : TService(WurloBoardServiceName, WurloBoardServiceDisplayName) {
  // systemd hears "ready" only once the servers run.
  ReadyAfterStart = false;
  ServiceCreate();
  WurloBoardSrvService = this;
}

TWurloBoardSrvService::~TWurloBoardSrvService() {
  // Cleared before the framework shuts down, so control codes arriving from now on are not passed
  // to this module.
  WurloBoardSrvService = nullptr;
  ServiceDestroy();
}

TServiceController TWurloBoardSrvService::GetServiceController() { return &ServiceControllerCallback; }

void TWurloBoardSrvService::WakeUp() {
  if (fEvent) fEvent->SetEvent();
}

void TWurloBoardSrvService::ServiceCreate() {
  fEvent = std::make_unique<zt::TEvent>(true, false);
  // Before the first file is written, whatever the program was started for.
  if (const String why = ProgramPathNotUTF8(zt::GetExeFullNameBytes()); !why.empty()) throw zt::Exception(why);
  const String dir = zt::GetExeDir();
  // Relative file names used later resolve against the program folder.
  if (::chdir(zt::U8(dir).c_str()) != 0)
    throw zt::Exception(u"Cannot change the current folder to " + dir + u": " + zt::S(std::strerror(errno)));
  InitServiceApp();
}

void TWurloBoardSrvService::ServiceDestroy() {
  fEvent.reset();
  zt::SetTerminationRequested();
  DoneServiceApp();
}

void TWurloBoardSrvService::ServiceStart(bool& Started) {
  LogServiceMessage(MsgServiceStart);
  Started = true;
}

void TWurloBoardSrvService::ServiceStop(bool& Stopped) {
  // Wakes the execute loop so it sees the stop without waiting out its 250 ms wait.
  WakeUp();
  zt::SetTerminationRequested();
  LogServiceMessage(MsgServiceStop);
  Stopped = true;
}

void TWurloBoardSrvService::ServiceShutdown() {
  WakeUp();
  zt::SetTerminationRequested();
  LogServiceMessage(MsgServiceShutdown);
}

void TWurloBoardSrvService::ServiceAfterInstall() { InitServiceApp(); }

void TWurloBoardSrvService::ServiceAfterUninstall() {
  zt::SetTerminationRequested();
  InitServiceApp();
}

void TWurloBoardSrvService::ServiceExecute() {
  try {
    auto server = std::make_unique<TWurBrdAppServer>();
    String errtxt;
    uint64_t failedTick = 0;
    if (server->WBSInitAllData(zt::GetSettingsDir() + WurloBoardSrvCfgFileName, errtxt)) {
      // systemd hears "ready" only after a good start; after a failed one it never does.
      ReportRunning();
    } else {
      LogServiceMessage(MsgServerStartFailed + errtxt);
      failedTick = zt::GetTickCount64Ex();
      // The process ends with an error once the loop below lets go.
      ExitCode = 1;
    }
    // With a good start failedTick stays 0 and only termination ends the loop. After a failure at
    // tick 10000, passes go on only while the tick is below 13000.
    do {
      if (ServiceThread()->Terminated()) break;
      const zt::TWaitResult wr = fEvent->WaitFor(250);
      // Reset after every wait, so one wake-up releases one pass.
      fEvent->ResetEvent();
      // A failed wait backs off 100 ms instead of handling controls.
      if (wr == zt::TWaitResult::wrAbandoned || wr == zt::TWaitResult::wrError)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      else
        ServiceThread()->ProcessRequests(false);
    } while (failedTick == 0 || zt::GetTickCount64Ex() - failedTick < FailedStartStopDelayMs);
    // The server is freed on the service thread, before the execute handler returns.
    server.reset();
  } catch (const zt::Exception& E) {
    zt::logExceptionTagged(nullptr, E, u"WBSvc", 101);
    ExitCode = 1;
  } catch (const std::exception& E) {
    zt::logExceptionTagged(nullptr, zt::Exception(zt::S(E.what())), u"WBSvc", 101);
    ExitCode = 1;
  }
}

// ---- program ----

int BoardServiceProgramMain(int argc, char** argv) {
  TServiceApplication app(argc, argv);
  // DelayInitialize defaults to false, so Initialize normally runs; installing runs it even when
  // it is set.
  if (!app.DelayInitialize || app.Installing()) app.Initialize();
  try {
    app.CreateForm(std::make_unique<TWurloBoardSrvService>());
  } catch (const zt::Exception& E) {
    // A module that cannot be created, for example because of a non-UTF-8 program path, ends the
    // process with 1 before Run.
    std::fprintf(stderr, "%s\n", zt::U8(E.Message()).c_str());
    return 1;
  }
  const int code = app.Run();
  app.FreeForm();
  return code;
}

}  // namespace wurbrd
