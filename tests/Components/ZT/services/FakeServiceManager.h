// A service manager of the tests' own for the service-control routines:
// services whose state follows a timeline that each request starts, with
// the refusals of the real manager (start when not stopped: 1056, stop
// when stopped: 1062) and scripted failures.
#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Win.ZTSCManager.h"
#include "ZTLastError.h"

namespace zt::test {

using Timeline = std::vector<std::pair<int, uint32_t>>;  // ms after the request, state from then on

struct FakeService {
  uint32_t pid = 4321;
  std::vector<String> deps;
  // What each request ("start", "stop", "pause", "continue", "kill") does
  // to the state; a request without an entry leaves it as it is.
  std::map<std::string, Timeline> reactions;
  // Requests refused with a code ("open", "query", "start", "stop", ...).
  std::map<std::string, uint32_t> errors;

  // Records.
  std::vector<std::string> calls;
  std::vector<std::chrono::steady_clock::time_point> queries;
  uint32_t lastAccess = 0;

  void SetState(uint32_t aState) { SetTimeline({{0, aState}}); }
  void SetTimeline(Timeline aTimeline) {
    fTimeline = std::move(aTimeline);
    fSince = std::chrono::steady_clock::now();
  }
  uint32_t State() const {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - fSince).count();
    uint32_t s = fTimeline.empty() ? ServiceStateStopped : fTimeline.front().second;
    for (const auto& [at, st] : fTimeline)
      if (ms >= at) s = st;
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
    if (auto r = reactions.find(aWhat); r != reactions.end()) {
      fTimeline = r->second;
      fSince = std::chrono::steady_clock::now();
    }
    return true;
  }

 private:
  Timeline fTimeline{{0, ServiceStateStopped}};
  std::chrono::steady_clock::time_point fSince = std::chrono::steady_clock::now();
};

class FakeServiceHandle : public TServiceHandleZT {
 public:
  explicit FakeServiceHandle(std::shared_ptr<FakeService> aSvc) : fSvc(std::move(aSvc)) {}
  bool QueryStatus(TServiceStatusZT& aStatus) override {
    fSvc->queries.push_back(std::chrono::steady_clock::now());
    if (auto e = fSvc->errors.find("query"); e != fSvc->errors.end()) {
      SetLastError(e->second);
      return false;
    }
    aStatus.State = fSvc->State();
    aStatus.ProcessId = aStatus.State == ServiceStateStopped ? 0 : fSvc->pid;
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
