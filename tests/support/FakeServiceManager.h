// A service manager of the tests' own for the service-control routines:
// services whose state follows a timeline that each request starts, with
// the refusals of the real manager (start when not stopped: 1056, stop
// when stopped: 1062) and scripted failures. Timelines run on the waits'
// clock, so with a VirtualClock installed they pass in no real time.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Win.ZTSCManager.h"
#include "Win.ZTServiceControl.h"
#include "ZTLastError.h"

namespace zt::test {

// The waits' clock for a test: every pause moves it on at once. Installed
// for the life of the object.
class VirtualClock {
 public:
  VirtualClock() {
    SetServiceWaitClock({[this] { return fNow.load(); }, [this](uint32_t aMs) { fNow += aMs; }});
  }
  ~VirtualClock() { SetServiceWaitClock({}); }
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;
  uint64_t Now() const { return fNow.load(); }
  void Advance(uint64_t aMs) { fNow += aMs; }

 private:
  std::atomic<uint64_t> fNow{1000000};
};

using Timeline = std::vector<std::pair<int, uint32_t>>;  // ms after the request, state from then on

struct FakeService {
  uint32_t pid = 4321;
  std::vector<String> deps;
  // What each request ("start", "stop", "pause", "continue", "kill") does
  // to the state; a request without an entry leaves it as it is.
  std::map<std::string, Timeline> reactions;
  // What the service does besides, once a request has been taken (the
  // lines a server writes as it starts or stops, for example).
  std::map<std::string, std::function<void()>> onRequest;
  // Requests refused with a code ("open", "query", "start", "stop", ...).
  std::map<std::string, uint32_t> errors;
  // Reported while stopped: why the program could not be run, and its text.
  uint32_t exitCode = 0;
  String exitText;

  // Records.
  std::vector<std::string> calls;
  std::vector<uint64_t> queries;  // on the waits' clock
  uint32_t lastAccess = 0;

  void SetState(uint32_t aState) { SetTimeline({{0, aState}}); }
  void SetTimeline(Timeline aTimeline) {
    fTimeline = std::move(aTimeline);
    fSince = ServiceWaitTickMs();
  }
  uint32_t State() const {
    const uint64_t ms = ServiceWaitTickMs() - fSince;
    uint32_t s = fTimeline.empty() ? ServiceStateStopped : fTimeline.front().second;
    for (const auto& [at, st] : fTimeline)
      if (ms >= static_cast<uint64_t>(at)) s = st;
    return s;
  }
  int Count(const std::string& aCall) const {
    int n = 0;
    for (const auto& c : calls) n += c == aCall;
    return n;
  }

  bool Request(const std::string& aWhat) {
    calls.push_back(aWhat);
    if (auto e = errors.find(aWhat); e != errors.end()) {
      SetLastError(e->second);
      return false;
    }
    if (auto r = reactions.find(aWhat); r != reactions.end()) SetTimeline(r->second);
    if (auto f = onRequest.find(aWhat); f != onRequest.end() && f->second) f->second();
    return true;
  }

 private:
  Timeline fTimeline{{0, ServiceStateStopped}};
  uint64_t fSince = ServiceWaitTickMs();
};

class FakeServiceHandle : public TServiceHandleZT {
 public:
  explicit FakeServiceHandle(std::shared_ptr<FakeService> aSvc) : fSvc(std::move(aSvc)) {}
  bool QueryStatus(TServiceStatusZT& aStatus) override {
    fSvc->queries.push_back(ServiceWaitTickMs());
    if (auto e = fSvc->errors.find("query"); e != fSvc->errors.end()) {
      SetLastError(e->second);
      return false;
    }
    aStatus.State = fSvc->State();
    aStatus.ProcessId = aStatus.State == ServiceStateStopped ? 0 : fSvc->pid;
    aStatus.Win32ExitCode = aStatus.State == ServiceStateStopped ? fSvc->exitCode : 0;
    if (aStatus.Win32ExitCode != 0) SetServiceErrorText(fSvc->exitCode, fSvc->exitText);
    return true;
  }
  bool Start() override {
    if (fSvc->State() != ServiceStateStopped) {
      fSvc->calls.push_back("start");
      SetLastError(ErrServiceAlreadyRunning);
      return false;
    }
    return fSvc->Request("start");
  }
  bool Control(uint32_t aControl) override {
    static const char* names[] = {"", "stop", "pause", "continue"};
    if (aControl == ServiceControlStop && fSvc->State() == ServiceStateStopped) {
      fSvc->calls.push_back("stop");
      SetLastError(ErrServiceNotActive);
      return false;
    }
    return fSvc->Request(aControl <= 3 ? names[aControl] : "control");
  }
  bool KillMainProcess() override { return fSvc->Request("kill"); }
  bool QueryDependencies(std::vector<String>& aNames) override {
    if (!fSvc->Request("config")) return false;
    aNames = fSvc->deps;
    return true;
  }
  bool Delete() override { return fSvc->Request("delete"); }

 private:
  std::shared_ptr<FakeService> fSvc;
};

class FakeServiceManager : public TServiceManagerZT {
 public:
  explicit FakeServiceManager(std::map<String, std::shared_ptr<FakeService>> aServices)
      : fServices(std::move(aServices)) {}
  std::unique_ptr<TServiceHandleZT> OpenService(const String& aName, uint32_t aAccess) override {
    auto it = fServices.find(aName);
    if (it == fServices.end()) {
      SetLastError(ErrServiceDoesNotExist);
      return nullptr;
    }
    it->second->lastAccess = aAccess;
    if (auto e = it->second->errors.find("open"); e != it->second->errors.end()) {
      SetLastError(e->second);
      return nullptr;
    }
    return std::make_unique<FakeServiceHandle>(it->second);
  }

 private:
  std::map<String, std::shared_ptr<FakeService>> fServices;
};

}  // namespace zt::test
