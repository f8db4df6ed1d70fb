/*
 * Starts, stops, pauses, resumes, kills and tests services by name or through an open service
 * handle. Routines that take a name open the manager and the service through TOpenedService, act,
 * and close both on return. An operation sends its start or control and then polls the status
 * every 200 ms, with Evaluate judging each state, until it reaches its target state, a failure
 * state or the time-out. A stop can kill the main process when the service refuses the control or
 * is still stopping at the time-out. Every wait reads ticks and sleeps through a clock that tests
 * can replace, guarded by one mutex.
 */
#include "Win.ZTServiceControl.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ZTLastError.h"
#include "ZTLog.Data.h"
#include "ZTLogBase.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

// Used both as the start's wait and as the wait of the stop sent to a running service in
// ServiceWaitStoppedOrDeleted.
constexpr uint32_t kStartTimeOutMs = 8000;
constexpr uint32_t kWaitStepMs = 200;
constexpr uint32_t kKillSettleMs = 500;
constexpr uint32_t kWaitStoppedStepMs = 100;
// ServiceWaitStoppedOrDeleted gives up after 9000 ms in all, and sends one more stop once 8000 ms
// have passed.
constexpr uint64_t kWaitStoppedLimitMs = 9000;
constexpr uint64_t kStopAgainAfterMs = 8000;
// Within the first 1000 ms a running service is polled again after 10 ms, not the usual step.
constexpr uint64_t kWaitStoppedQuickMs = 1000;
constexpr const char16_t* kKillText = u"STOP Fail, 1061, Killing PID:";

// Framework error codes of failed operations (texts from the error table).
constexpr int32_t zteCannotStartService = 112;    // "Nelze spustit službu %s"
constexpr int32_t zteCannotStopService = 113;     // "Nelze zastavit službu %s"
constexpr int32_t zteCannotControlService = 153;  // "Nelze ovládat službu %s"

// The manager and one of its services, closed in that order's reverse.
struct TOpenedService {
  std::unique_ptr<TServiceManagerZT> Manager;
  std::unique_ptr<TServiceHandleZT> Service;

  // On failure Manager may stay open while Service is null; both are still closed by the
  // destructor.
  bool Open(const String& aName, uint32_t aAccess) {
    Manager = OpenServiceManager();
    if (!Manager) return false;
    Service = Manager->OpenService(aName, aAccess);
    return Service != nullptr;
  }
};

// Readers copy the function under the lock and call it after releasing it, so a long test sleep
// never blocks SetServiceWaitClock.
std::mutex gClockLock;
TServiceWaitClock gClock;

void SleepMs(uint32_t aMs) {
  std::function<void(uint32_t)> sleep;
  {
    std::lock_guard<std::mutex> g(gClockLock);
    sleep = gClock.Sleep;
  }
  if (sleep)
    sleep(aMs);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(aMs));
}

// The entry of a failed operation: its code with the service name and the
// pending error's text, added even when no error is pending.
void AddPendingError(TErr* aErr, int32_t aCode, const String& aName) {
  // The pending error is read and cleared, so it cannot reach the next failure's entry. With
  // pending code c the text is "name, space, text of c"; with none it is the name alone.
  const uint32_t pending = GetLastError();
  String text;
  if (pending != 0) {
    SetLastError(0);
    text = ServiceErrorText(pending);
  }
  String all = aName;
  if (!Trim(text).empty()) all += u" " + text;
  aErr->AddError(nullptr, aCode, Trim(all), false, true);
}

// Query-status access is always included because ServiceDoAndWait polls the status after sending.
uint32_t AccessFor(uint8_t aOp) {
  switch (aOp) {
    case ServiceOpStart:
      return ServiceAccessStart | ServiceAccessQueryStatus;
    case ServiceOpStop:
    case ServiceOpKill:
      return ServiceAccessStop | ServiceAccessQueryStatus;
    case ServiceOpPause:
    case ServiceOpContinue:
      return ServiceAccessPauseContinue | ServiceAccessQueryStatus;
    default:
      return ServiceAccessQueryStatus;
  }
}

// A kill is reported as a failed stop.
int32_t ErrorCodeFor(uint8_t aOp) {
  switch (aOp) {
    case ServiceOpStop:
    case ServiceOpKill:
      return zteCannotStopService;
    case ServiceOpStart:
      return zteCannotStartService;
    default:
      return zteCannotControlService;
  }
}

enum class TWaitVerdict { Wait, Success, Failure };

// Which states an operation waits through and which one it ends in. A stop
// sent to a starting service also waits while it is still starting: the
// service manager may report the start for a moment after it took the
// stop. A start that the service manager has already failed (the program
// cannot be run) ends at once.
TWaitVerdict Evaluate(uint8_t aOp, const TServiceStatusZT& aStatus, uint32_t aStateBefore) {
  // Start examples: stopped with exit code 0 means the manager has not moved yet, so it waits;
  // stopped with any other exit code fails at once. Stop example: start pending now and before the
  // send means it waits; start pending after a running state before means it fails.
  const uint32_t aState = aStatus.State;
  switch (aOp) {
    case ServiceOpStop:
    case ServiceOpKill:
      // Running still waits, because the state may not have changed yet right after the send.
      if (aState == ServiceStateStopPending || aState == ServiceStateRunning) return TWaitVerdict::Wait;
      if (aOp == ServiceOpStop && aState == ServiceStateStartPending && aStateBefore == ServiceStateStartPending)
        return TWaitVerdict::Wait;
      return aState == ServiceStateStopped ? TWaitVerdict::Success : TWaitVerdict::Failure;
    case ServiceOpStart:
      if (aState == ServiceStateStopped && aStatus.Win32ExitCode != 0) return TWaitVerdict::Failure;
      if (aState == ServiceStateStopped || aState == ServiceStateStartPending) return TWaitVerdict::Wait;
      return aState == ServiceStateRunning ? TWaitVerdict::Success : TWaitVerdict::Failure;
    case ServiceOpPause:
      if (aState == ServiceStateRunning || aState == ServiceStatePausePending) return TWaitVerdict::Wait;
      return aState == ServiceStatePaused ? TWaitVerdict::Success : TWaitVerdict::Failure;
    case ServiceOpContinue:
      if (aState == ServiceStateContinuePending || aState == ServiceStatePaused) return TWaitVerdict::Wait;
      return aState == ServiceStateRunning ? TWaitVerdict::Success : TWaitVerdict::Failure;
    default:
      return TWaitVerdict::Failure;
  }
}

// Logs only when a global log is set.
void LogKill(uint32_t aProcessId) {
  if (TLogZTBase* hub = GlobalLogGet())
    hub->LogProcBaseVars(LogLevelVerbose, nullptr, 1, kKillText + UIntToStr(aProcessId), {});
}

}  // namespace

// Replaces both members at once; an empty member falls back to the system's own.
void SetServiceWaitClock(TServiceWaitClock aClock) {
  std::lock_guard<std::mutex> g(gClockLock);
  gClock = std::move(aClock);
}

uint64_t ServiceWaitTickMs() {
  std::function<uint64_t()> tick;
  {
    std::lock_guard<std::mutex> g(gClockLock);
    tick = gClock.TickMs;
  }
  return tick ? tick() : GetTickCount64();
}

bool ServiceIsInstalled(const String& aName) {
  TOpenedService s;
  if (s.Open(aName, ServiceAccessQueryStatus)) return true;
  // A missing service is the expected "no" answer, so only that error is cleared; any other stays
  // pending.
  ResetLastErrorIf(ErrServiceDoesNotExist);
  return false;
}

// Failure returns minus the pending code: code c gives -c, and no pending error gives 0. Neither
// can be mistaken for a state, since states start at 1.
int32_t ServiceGetState(const String& aName) {
  TOpenedService s;
  TServiceStatusZT st;
  if (!s.Open(aName, ServiceAccessQueryStatus) || !s.Service->QueryStatus(st))
    return -static_cast<int32_t>(GetLastError());
  return static_cast<int32_t>(st.State);
}

bool ServiceIsRunning(const String& aName) {
  const int32_t state = ServiceGetState(aName);
  // Negative error results fall below the range and count as not running.
  return state >= static_cast<int32_t>(ServiceStateStartPending) && state <= static_cast<int32_t>(ServiceStatePaused);
}

bool ServiceIsRunningState(const String& aName) {
  return ServiceGetState(aName) == static_cast<int32_t>(ServiceStateRunning);
}

bool ServiceGetDependencies(const String& aName, TStringList& aList) {
  // Cleared before opening, so on failure the list is empty.
  aList.Clear();
  TOpenedService s;
  if (!s.Open(aName, ServiceAccessQueryConfig)) return false;
  std::vector<String> names;
  if (!s.Service->QueryDependencies(names)) return false;
  for (const String& n : names) aList.Add(n);
  return true;
}

bool ServiceStart(TErr* aErr, const String& aName, bool aSkipIfRunning, bool aWaitStoppedFirst) {
  // Only the running state is skipped; start pending or paused still gets the start.
  if (aSkipIfRunning && ServiceIsRunningState(aName)) return true;
  TOpenedService s;
  bool ok = false;
  if (s.Open(aName, ServiceAccessStart | ServiceAccessQueryStatus)) {
    // The stop wait's result is ignored; the start is tried anyway.
    if (aWaitStoppedFirst) ServiceWaitStoppedOrDeleted(s.Service.get(), false, false);
    ok = ServiceDoAndWait(kStartTimeOutMs, s.Service.get(), ServiceOpStart, ServiceKillNever);
  }
  // Without aErr the reason stays pending for the caller.
  if (!ok && aErr) AddPendingError(aErr, zteCannotStartService, aName);
  return ok;
}

bool ServiceStart(const String& aName, bool aSkipIfRunning, bool aWaitStoppedFirst) {
  return ServiceStart(nullptr, aName, aSkipIfRunning, aWaitStoppedFirst);
}

bool ServiceStop(TErr* aErr, const String& aName, bool aOnlyIfRunning, uint32_t aTimeOutMs, uint8_t aKillMode) {
  if (aOnlyIfRunning) {
    // Only a stopped service is nothing to do: one that is starting,
    // stopping or paused still needs the stop, and a state that cannot be
    // read is a failure, not success.
    const int32_t state = ServiceGetState(aName);
    if (state == static_cast<int32_t>(ServiceStateStopped)) return true;
    if (state <= 0) {
      if (aErr) AddPendingError(aErr, zteCannotStopService, aName);
      return false;
    }
  }
  // With aOnlyIfRunning false a stopped service still gets the stop. The control then fails as not
  // active and its error is cleared, so the result is the default code ErrServiceCannotAcceptCtrl.
  return ServiceControlEx(aErr, aTimeOutMs, aName, ServiceOpStop, aKillMode) == 0;
}

bool ServiceStop(const String& aName, bool aOnlyIfRunning, uint32_t aTimeOutMs, uint8_t aKillMode) {
  return ServiceStop(nullptr, aName, aOnlyIfRunning, aTimeOutMs, aKillMode);
}

bool ServiceRestart(TErr* aErr, const String& aName, bool aOnlyIfRunning, uint32_t aTimeOutMs, uint8_t aKillMode,
                    const std::function<void()>& aBeforeStart) {
  // Returns false with no error entry when the service is not running.
  if (aOnlyIfRunning && ServiceGetState(aName) != static_cast<int32_t>(ServiceStateRunning)) return false;
  // A service that stopped meanwhile passes straight on to the start.
  if (!ServiceStop(aErr, aName, true, aTimeOutMs, aKillMode)) return false;
  if (aBeforeStart) aBeforeStart();
  // Skips the start if something else has already brought the service up.
  return ServiceStart(aErr, aName, true, false);
}

bool ServiceRestart(const String& aName, bool aOnlyIfRunning, uint32_t aTimeOutMs, uint8_t aKillMode) {
  return ServiceRestart(nullptr, aName, aOnlyIfRunning, aTimeOutMs, aKillMode);
}

uint32_t ServiceControlEx(TErr* aErr, uint32_t aTimeOutMs, const String& aName, uint8_t aOp, uint8_t aKillMode) {
  TOpenedService s;
  if (s.Open(aName, AccessFor(aOp)) && ServiceDoAndWait(aTimeOutMs, s.Service.get(), aOp, aKillMode)) return 0;
  uint32_t code = GetLastError();
  // Failures that left no pending error still return a nonzero code.
  if (code == 0) code = ErrServiceCannotAcceptCtrl;
  if (aErr) AddPendingError(aErr, ErrorCodeFor(aOp), aName);
  return code;
}

uint32_t ServiceControlEx(uint32_t aTimeOutMs, const String& aName, uint8_t aOp, uint8_t aKillMode) {
  return ServiceControlEx(nullptr, aTimeOutMs, aName, aOp, aKillMode);
}

bool ServiceDoAndWait(uint32_t aTimeOutMs, TServiceHandleZT* aHandle, uint8_t aOp, uint8_t aKillMode) {
  if (!aHandle) return false;
  uint32_t stateBefore = 0;
  // Read only for a stop that waits; Evaluate uses it to tell a service still finishing its start.
  if (aOp == ServiceOpStop && aTimeOutMs != 0) {
    TServiceStatusZT st;
    if (aHandle->QueryStatus(st)) stateBefore = st.State;
  }
  bool sent;
  switch (aOp) {
    case ServiceOpStop:
      // Any kill mode other than ServiceKillNever lets a refused stop kill the process.
      sent = ServiceSendControl(aHandle, ServiceControlStop, aKillMode != ServiceKillNever, true);
      break;
    case ServiceOpStart:
      sent = aHandle->Start();
      break;
    case ServiceOpPause:
      sent = ServiceSendControl(aHandle, ServiceControlPause, aKillMode != ServiceKillNever, true);
      break;
    case ServiceOpContinue:
      sent = ServiceSendControl(aHandle, ServiceControlContinue, aKillMode != ServiceKillNever, true);
      break;
    case ServiceOpKill:
      // A kill skips the control and ends the main process directly.
      sent = ServiceKillProcess(aHandle, true);
      break;
    default:
      return false;
  }
  // With time-out zero the result is only whether the send succeeded.
  if (aTimeOutMs == 0 || !sent) return sent;

  const uint64_t start = ServiceWaitTickMs();
  for (;;) {
    TServiceStatusZT st;
    // If the status cannot be read, the wait ends with the send's result, which is true here.
    if (!aHandle->QueryStatus(st)) return sent;
    const TWaitVerdict v = Evaluate(aOp, st, stateBefore);
    if (v == TWaitVerdict::Success) return true;
    if (v == TWaitVerdict::Failure) {
      // The reason stays pending for the caller's error entry.
      if (st.Win32ExitCode != 0) SetLastError(st.Win32ExitCode);
      return false;
    }
    SleepMs(kWaitStepMs);
    // Checked after each sleep: an 8000 ms time-out allows about 40 polls.
    if (ServiceWaitTickMs() - start > aTimeOutMs) {
      // Only a service still stop-pending is killed; running or start pending at the time-out
      // simply fails.
      if (aKillMode == ServiceKillOnTimeout && aOp == ServiceOpStop && st.State == ServiceStateStopPending)
        return ServiceKillProcess(aHandle, true);
      return false;
    }
  }
}

bool ServiceSendControl(TServiceHandleZT* aHandle, uint32_t aControl, bool aKillOn1061, bool aLogKill) {
  if (aHandle->Control(aControl)) return true;
  const uint32_t code = GetLastError();
  // Stopping an inactive service returns false with no pending error.
  if (aControl == ServiceControlStop && code == ErrServiceNotActive) {
    SetLastError(0);
    return false;
  }
  if (code == ErrServiceCannotAcceptCtrl && aKillOn1061 && aControl == ServiceControlStop) {
    // The refusal is logged before its code is cleared.
    LogLastWindowsError(u"CSVC");
    SetLastError(0);
    return ServiceKillProcess(aHandle, aLogKill);
  }
  return false;
}

// A zero process id means nothing to kill and returns false. After the kill it waits 500 ms and
// succeeds only if the service reports stopped.
bool ServiceKillProcess(TServiceHandleZT* aHandle, bool aLog) {
  uint32_t pid = 0;
  if (!ServiceGetProcessId(aHandle, pid)) return false;
  if (aLog) LogKill(pid);
  aHandle->KillMainProcess();
  SleepMs(kKillSettleMs);
  TServiceStatusZT st;
  return aHandle->QueryStatus(st) && st.State == ServiceStateStopped;
}

bool ServiceGetProcessId(TServiceHandleZT* aHandle, uint32_t& aProcessId) {
  aProcessId = 0;
  TServiceStatusZT st;
  if (!aHandle || !aHandle->QueryStatus(st)) return false;
  aProcessId = st.ProcessId;
  return aProcessId != 0;
}

bool ServiceWaitStoppedOrDeleted(TServiceHandleZT* aHandle, bool aDelete, bool aStopAgain) {
  if (!aHandle) return false;
  const uint64_t start = ServiceWaitTickMs();
  bool stopSentAgain = false;
  bool firstPass = true;
  for (;; firstPass = false) {
    const uint64_t elapsed = ServiceWaitTickMs() - start;
    // The limit and the termination request are checked on every pass, including passes where the
    // status read failed.
    if (elapsed > kWaitStoppedLimitMs || IsTerminationRequested()) return false;
    TServiceStatusZT st;
    if (!aHandle->QueryStatus(st)) {
      SleepMs(kWaitStoppedStepMs);
      continue;
    }
    // This second stop has a zero time-out, so of its kill mode only the kill on refusal can act.
    if (aStopAgain && elapsed > kStopAgainAfterMs && !stopSentAgain &&
        (st.State == ServiceStateStartPending || st.State == ServiceStateStopPending ||
         st.State == ServiceStateRunning)) {
      stopSentAgain = true;
      ServiceDoAndWait(0, aHandle, ServiceOpStop, ServiceKillOnTimeout);
    }
    switch (st.State) {
      case ServiceStateStopped:
        // A failed delete is retried on later passes until the limit.
        if (!aDelete || aHandle->Delete()) return true;
        SleepMs(kWaitStoppedStepMs);
        break;
      case ServiceStatePaused:
        // A paused service is resumed so that a later pass can stop it as running.
        ServiceDoAndWait(0, aHandle, ServiceOpContinue, ServiceKillNever);
        SleepMs(kWaitStoppedStepMs);
        break;
      case ServiceStateRunning:
        // The stop waits up to 8000 ms with no kill. The first pass then polls again without
        // sleeping.
        ServiceDoAndWait(kStartTimeOutMs, aHandle, ServiceOpStop, ServiceKillNever);
        if (ServiceWaitTickMs() - start > kWaitStoppedQuickMs)
          SleepMs(kWaitStoppedStepMs);
        else if (!firstPass)
          SleepMs(10);
        break;
      default:  // start or stop pending, and anything else
        SleepMs(kWaitStoppedStepMs);
        break;
    }
  }
}

}  // namespace zt
