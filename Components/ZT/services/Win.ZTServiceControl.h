// Testing, starting, stopping and restarting a service by name through the
// service control manager (Win.ZTSCManager). Every routine that takes a
// name opens the manager and the service and closes both before it
// returns; the routines that take an open service work on it and leave it
// open. They block the calling thread while they wait, with plain sleeps.
#pragma once
#include <cstdint>
#include <functional>

#include "Win.ZTSCManager.h"
#include "ZTErrors.h"
#include "ZTStringList.h"
#include "ZTString.h"

namespace zt {

// Operations.
constexpr uint8_t ServiceOpStop = 0;
constexpr uint8_t ServiceOpStart = 1;
constexpr uint8_t ServiceOpPause = 2;
constexpr uint8_t ServiceOpContinue = 3;
constexpr uint8_t ServiceOpKill = 4;

// Kill modes: 0 never; any other value kills a service that refuses the
// stop control with 1061; 2 also kills one still stop-pending at the
// time-out.
constexpr uint8_t ServiceKillNever = 0;
constexpr uint8_t ServiceKillOn1061 = 1;
constexpr uint8_t ServiceKillOnTimeout = 2;

// The clock of the waits: a millisecond tick and a pause. Tests put one of
// their own here so that the waits pass in no real time; a member left
// empty is the system's (GetTickCount64, a plain sleep).
struct TServiceWaitClock {
  std::function<uint64_t()> TickMs;
  std::function<void(uint32_t aMs)> Sleep;
};
void SetServiceWaitClock(TServiceWaitClock aClock);
uint64_t ServiceWaitTickMs();

// Tests.
bool ServiceIsInstalled(const String& aName);
// The state (1..7), or minus the pending error code when the manager, the
// service or the query fails.
int32_t ServiceGetState(const String& aName);
// States 2 to 7.
bool ServiceIsRunning(const String& aName);
// State 4.
bool ServiceIsRunningState(const String& aName);
// The services this one depends on; the list is emptied first.
bool ServiceGetDependencies(const String& aName, TStringList& aList);

// Operations; errors go to aErr when given (112 start, 113 stop, 153
// others), with the service name and the system's error text.
bool ServiceStart(TErr* aErr, const String& aName, bool aSkipIfRunning, bool aWaitStoppedFirst);
bool ServiceStart(const String& aName, bool aSkipIfRunning, bool aWaitStoppedFirst);
bool ServiceStop(TErr* aErr, const String& aName, bool aOnlyIfRunning, uint32_t aTimeOutMs, uint8_t aKillMode);
bool ServiceStop(const String& aName, bool aOnlyIfRunning, uint32_t aTimeOutMs, uint8_t aKillMode);
// aBeforeStart, when given, runs once the stop has succeeded, just before
// the start: a caller notes there what only the start may change.
bool ServiceRestart(TErr* aErr, const String& aName, bool aOnlyIfRunning, uint32_t aTimeOutMs, uint8_t aKillMode,
                    const std::function<void()>& aBeforeStart = nullptr);
bool ServiceRestart(const String& aName, bool aOnlyIfRunning, uint32_t aTimeOutMs, uint8_t aKillMode);
// 0 on success, else the error code (1061 when none was pending).
uint32_t ServiceControlEx(TErr* aErr, uint32_t aTimeOutMs, const String& aName, uint8_t aOp, uint8_t aKillMode);
uint32_t ServiceControlEx(uint32_t aTimeOutMs, const String& aName, uint8_t aOp, uint8_t aKillMode);

// On an open service.
bool ServiceDoAndWait(uint32_t aTimeOutMs, TServiceHandleZT* aHandle, uint8_t aOp, uint8_t aKillMode);
bool ServiceSendControl(TServiceHandleZT* aHandle, uint32_t aControl, bool aKillOn1061, bool aLogKill);
bool ServiceKillProcess(TServiceHandleZT* aHandle, bool aLog);
bool ServiceGetProcessId(TServiceHandleZT* aHandle, uint32_t& aProcessId);
bool ServiceWaitStoppedOrDeleted(TServiceHandleZT* aHandle, bool aDelete, bool aStopAgain);

}  // namespace zt
