// The board server's service module "WurloBoardSrvService": starts the
// framework, runs the application server on the service thread until the
// service is told to stop (or until 3 s after a failed start), and shuts
// everything down again.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "ZTEvent.h"
#include "ZTString.h"
#include "wurbrdsvcapp.h"

namespace wurbrd {

inline constexpr const char16_t* WurloBoardServiceName = u"WurloBoardSrvService";
inline constexpr const char16_t* WurloBoardServiceDisplayName = u"Quarbel Wurlo Board Server";
inline constexpr const char16_t* WurloBoardSharedMemID = u"SMIDWurloBoard";

// Texts of the service's messages.
inline constexpr const char16_t* MsgServiceStart = u"Start služby Wurlo Board";
inline constexpr const char16_t* MsgServiceStop = u"Zastavení služby Wurlo Board";
inline constexpr const char16_t* MsgServiceShutdown = u"Vypnutí služby Wurlo Board";
inline constexpr const char16_t* MsgServerStartFailed = u"Nepodařilo se spustit server\r\nSlužba bude zastavena\r\n";

// How long a service whose server did not start stays before it stops.
constexpr uint64_t FailedStartStopDelayMs = 3000;

class TWurloBoardSrvService : public TService {
 public:
  TWurloBoardSrvService();
  ~TWurloBoardSrvService() override;
  zt::String ClassName() const override { return u"TWurloBoardSrvService"; }

  TServiceController GetServiceController() override;
  // Cuts the execute loop's wait short.
  void WakeUp();

 protected:
  void ServiceStart(bool& Started) override;
  void ServiceStop(bool& Stopped) override;
  void ServiceShutdown() override;
  void ServiceExecute() override;
  void ServiceAfterInstall() override;
  void ServiceAfterUninstall() override;

 private:
  void ServiceCreate();
  void ServiceDestroy();

  std::unique_ptr<zt::TEvent> fEvent;
};

// The one module of the process while it exists.
extern TWurloBoardSrvService* WurloBoardSrvService;

void ServiceControllerCallback(uint32_t CtrlCode);
// "SVCCTRL %d" for every code but interrogate; stop and shutdown raise the
// framework's terminating flag.
void LogServiceControl(uint32_t CtrlCode);
// Why the program cannot run from the path it was started as (its bytes as
// the system gives them), or empty: every file it keeps is named from that
// path as text, so a folder or file name that is not UTF-8 would name other
// files.
zt::String ProgramPathNotUTF8(const std::string& aExePath);
void InitServiceApp();
void DoneServiceApp();

// The program: returns the process's exit code.
int BoardServiceProgramMain(int argc, char** argv);

}  // namespace wurbrd
