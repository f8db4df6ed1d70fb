// The service control manager of this machine: systemd, reached over the
// system bus with sd-bus. Services are opened by name and answer with the
// Windows service states and error codes, which the service-control
// routines above this unit are written for. The manager is created through
// a replaceable factory, so tests can run those routines on a manager of
// their own.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ZTString.h"

namespace zt {

// Service states.
constexpr uint32_t ServiceStateStopped = 1;
constexpr uint32_t ServiceStateStartPending = 2;
constexpr uint32_t ServiceStateStopPending = 3;
constexpr uint32_t ServiceStateRunning = 4;
constexpr uint32_t ServiceStateContinuePending = 5;
constexpr uint32_t ServiceStatePausePending = 6;
constexpr uint32_t ServiceStatePaused = 7;

// Controls sent to a running service.
constexpr uint32_t ServiceControlStop = 1;
constexpr uint32_t ServiceControlPause = 2;
constexpr uint32_t ServiceControlContinue = 3;

// Access asked for when a service is opened.
constexpr uint32_t ServiceAccessQueryConfig = 0x0001;
constexpr uint32_t ServiceAccessQueryStatus = 0x0004;
constexpr uint32_t ServiceAccessStart = 0x0010;
constexpr uint32_t ServiceAccessStop = 0x0020;
constexpr uint32_t ServiceAccessPauseContinue = 0x0040;

// System error codes that the service manager reports.
constexpr uint32_t ErrFileNotFound = 2;
constexpr uint32_t ErrAccessDenied = 5;
constexpr uint32_t ErrNotSupported = 50;
constexpr uint32_t ErrInvalidParameter = 87;
constexpr uint32_t ErrServiceAlreadyRunning = 1056;
constexpr uint32_t ErrServiceDoesNotExist = 1060;
constexpr uint32_t ErrServiceCannotAcceptCtrl = 1061;
constexpr uint32_t ErrServiceNotActive = 1062;
// A start refused for now, to be tried again later: the service was
// started too often in a short time.
constexpr uint32_t ErrRetry = 1237;

struct TServiceStatusZT {
  uint32_t State = 0;
  uint32_t ProcessId = 0;  // 0 while the service has no main process
  // Why a stopped service could not start: 0, or a system error code
  // (ErrFileNotFound when its program is missing or cannot be run,
  // ErrRetry when it was started too often), whose text ServiceErrorText
  // gives.
  uint32_t Win32ExitCode = 0;
};

// An open service. Every operation answers false on failure and leaves the
// reason as the thread's pending last error (zt::GetLastError).
class TServiceHandleZT {
 public:
  virtual ~TServiceHandleZT() = default;
  virtual bool QueryStatus(TServiceStatusZT& aStatus) = 0;
  // Starts a stopped service; any other state fails with 1056.
  virtual bool Start() = 0;
  // Stop (a stopped service fails with 1062), pause or continue.
  virtual bool Control(uint32_t aControl) = 0;
  // Ends the service's main process at once.
  virtual bool KillMainProcess() = 0;
  // Names of the services this one depends on.
  virtual bool QueryDependencies(std::vector<String>& aNames) = 0;
  virtual bool Delete() = 0;
};

class TServiceManagerZT {
 public:
  virtual ~TServiceManagerZT() = default;
  // nullptr with the pending error when the service cannot be opened
  // (1060 when it does not exist).
  virtual std::unique_ptr<TServiceHandleZT> OpenService(const String& aName, uint32_t aAccess) = 0;
};

using TServiceManagerFactory = std::function<std::unique_ptr<TServiceManagerZT>()>;

// Opens the machine's service manager through the current factory; nullptr
// with the pending error when it cannot be reached.
std::unique_ptr<TServiceManagerZT> OpenServiceManager();
// Replaces the factory; an empty one brings back systemd.
void SetServiceManagerFactory(TServiceManagerFactory aFactory);
// systemd over the system bus. The managers opened on one thread share
// that thread's bus connection while it stays open, so a program that
// queries every half second keeps one connection instead of opening one
// per query.
std::unique_ptr<TServiceManagerZT> OpenSystemdServiceManager();

// "<name>.service", the name kept when it already ends so.
String ServiceUnitName(const String& aName);

// Text of a pending service-manager error: the bus's own message when the
// last failed call on this thread gave one for this code, else the system
// text; " [" + code + "]" appended.
String ServiceErrorText(uint32_t aCode);
// Remembers a message for a code that ServiceErrorText gives back (a
// manager of one's own reports its failures through it, as systemd does).
void SetServiceErrorText(uint32_t aCode, const String& aText);

// systemd unit of a process (0: this one); false when it has none.
bool GetProcessServiceUnit(int32_t aPid, String& aUnit);
// True when the process runs as a system service: its unit ends in
// ".service" and is not a user's session manager ("user@*.service").
bool IsProcessSystemService(int32_t aPid = 0);

}  // namespace zt
