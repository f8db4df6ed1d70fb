// The service application of the board server on Linux: the program runs in
// the foreground under systemd. The main thread runs the main-thread queue
// and turns SIGTERM and SIGINT into the stop control; a service thread runs
// start, execute and stop of the one service module. sd_notify tells
// systemd when the service is ready and when it is stopping. "-install" and
// "-uninstall" write or remove the service's systemd unit and enable or
// disable it through the system bus.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "ZTObject.h"
#include "ZTString.h"

namespace wurbrd {

// Control codes, numbered as the service controller numbers them.
constexpr uint32_t SERVICE_CONTROL_STOP = 1;
constexpr uint32_t SERVICE_CONTROL_PAUSE = 2;
constexpr uint32_t SERVICE_CONTROL_CONTINUE = 3;
constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;
constexpr uint32_t SERVICE_CONTROL_SHUTDOWN = 5;

using TServiceController = void (*)(uint32_t CtrlCode);

class TService;

// The thread that runs a service module's handlers; control codes are
// queued to it and handled by ProcessRequests.
class TServiceThread {
 public:
  explicit TServiceThread(TService& aService) : fService(aService) {}

  bool Terminated() const { return fTerminated.load(); }
  void Terminate();
  // Handles the queued control codes; with aWaitForMessage it keeps waiting
  // for more until the thread is terminated.
  void ProcessRequests(bool aWaitForMessage);
  void QueueControl(uint32_t aCtrlCode);

 private:
  bool HandleControl(uint32_t aCtrlCode);

  TService& fService;
  std::atomic<bool> fTerminated{false};
  std::mutex fLock;
  std::condition_variable fCond;
  std::deque<uint32_t> fControls;
};

// A service module: the handlers of one service and its identity.
class TService : public zt::TObject {
 public:
  TService(const zt::String& aName, const zt::String& aDisplayName);
  ~TService() override;
  zt::String ClassName() const override { return u"TService"; }

  const zt::String& Name() const { return fName; }
  const zt::String& DisplayName() const { return fDisplayName; }
  TServiceThread* ServiceThread() { return fServiceThread.get(); }

  // The process-wide control handler of this service.
  virtual TServiceController GetServiceController() = 0;
  // The standard handling of a control code: queues it to the service
  // thread (codes that arrive before it exists are dropped).
  void Controller(uint32_t CtrlCode);

  // Tells systemd that the service runs (once). Without ReadyAfterStart the
  // execute handler calls it when its start has really succeeded.
  void ReportRunning();
  void ReportStopping();
  bool ReadyAfterStart = true;

  // The process's exit code; a service that fails sets it above 0.
  int ExitCode = 0;

 protected:
  friend class TServiceThread;
  friend class TServiceApplication;

  virtual void ServiceStart(bool& Started) { Started = true; }
  virtual void ServiceStop(bool& Stopped) { Stopped = true; }
  virtual void ServiceShutdown() {}
  // Without an execute handler of its own the thread just handles controls
  // until it is told to stop.
  virtual void ServiceExecute();
  virtual void ServiceAfterInstall() {}
  virtual void ServiceAfterUninstall() {}

 private:
  // Runs on the service thread: start, execute, and the way out.
  void RunServiceThread();

  zt::String fName;
  zt::String fDisplayName;
  std::unique_ptr<TServiceThread> fServiceThread;
  std::atomic<bool> fReadyReported{false};
  std::atomic<bool> fStoppingReported{false};
};

// The unit text systemd gets for a service; false with a reason when a path
// cannot be written into a unit file.
bool ServiceUnitFileText(const zt::String& aDisplayName, const zt::String& aExePath, const zt::String& aWorkDir,
                         zt::String& aText, zt::String& aErrText);
// The unit's descriptor limit (LimitNOFILE), soft and hard.
constexpr int ServiceFileLimit = 65536;
// Raises the process's soft descriptor limit to its hard one; false when it
// could not.
bool RaiseDescriptorLimit();
// /etc/systemd/system/<name>.service
zt::String ServiceUnitFilePath(const zt::String& aServiceName);

class TServiceApplication {
 public:
  TServiceApplication(int argc, char** argv);
  ~TServiceApplication();

  // True with "-install" or "-uninstall" ("/" works as the prefix too, any
  // case).
  bool Installing() const { return fInstall || fUninstall; }
  bool DelayInitialize = false;

  // Signals and the main thread; call before anything starts a thread.
  void Initialize();
  void CreateForm(std::unique_ptr<TService> aService);
  // Installs, uninstalls, or runs the service until it ends; returns the
  // process's exit code. Messages of install and uninstall go to the
  // standard output, errors to the standard error.
  int Run();
  // Frees the service module (its shut-down runs here).
  void FreeForm();

 private:
  int RunForeground();
  int InstallService();
  int UninstallService();

  bool fInstall = false;
  bool fUninstall = false;
  std::unique_ptr<TService> fService;
};

}  // namespace wurbrd
