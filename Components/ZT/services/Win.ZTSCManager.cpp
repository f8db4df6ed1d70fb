#include "Win.ZTSCManager.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "ZTLastError.h"
#include "ZTOSUtils.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

constexpr const char* kDest = "org.freedesktop.systemd1";
constexpr const char* kPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnit = "org.freedesktop.systemd1.Unit";
constexpr const char* kService = "org.freedesktop.systemd1.Service";

// The bus message of the last failed call on this thread, with its code.
thread_local uint32_t tBusErrorCode = 0;
thread_local String tBusErrorText;

std::mutex gFactoryLock;
TServiceManagerFactory gFactory;

// Records a failed bus call as the pending error. Refusals for lack of
// rights become 5 and an unknown unit 1060, which the callers know;
// everything else keeps the bus's message.
void SetBusError(int r, const sd_bus_error& e) {
  uint32_t code;
  if (sd_bus_error_has_name(&e, SD_BUS_ERROR_ACCESS_DENIED) ||
      sd_bus_error_has_name(&e, SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED)) {
    code = ErrAccessDenied;
  } else if (sd_bus_error_has_name(&e, "org.freedesktop.systemd1.NoSuchUnit")) {
    code = ErrServiceDoesNotExist;
  } else {
    int err = sd_bus_error_is_set(&e) ? sd_bus_error_get_errno(&e) : -r;
    if (err <= 0) err = EIO;
    code = ErrnoToOsError(err);
    if (e.message && *e.message) SetServiceErrorText(code, S(e.message));
  }
  SetLastError(code);
}

// Owns what one bus call leaves behind.
struct TBusCall {
  sd_bus_error Error = SD_BUS_ERROR_NULL;
  sd_bus_message* Reply = nullptr;
  ~TBusCall() {
    sd_bus_error_free(&Error);
    sd_bus_message_unref(Reply);
  }
  bool Check(int r) {
    if (r >= 0) return true;
    SetBusError(r, Error);
    return false;
  }
};

struct TBusString {
  char* Value = nullptr;
  ~TBusString() { free(Value); }
};

struct TBusStrv {
  char** Value = nullptr;
  ~TBusStrv() {
    if (!Value) return;
    for (char** p = Value; *p; ++p) free(*p);
    free(Value);
  }
};

// systemd's exit status of a main process that could not be executed.
constexpr int kExitExec = 203;

// The reason of a start that systemd refused by the unit's start limit.
constexpr const char16_t* kStartLimitText = u"Příliš mnoho pokusů o spuštění v krátké době, zkuste to znovu za chvíli";

// One system-bus connection per thread (an sd-bus connection belongs to one
// thread), opened on first use and kept while it stays open. A forked
// child sees the parent's connection as closed and opens its own.
std::shared_ptr<sd_bus> ThreadBus(int& aResult) {
  thread_local std::shared_ptr<sd_bus> bus;
  aResult = 0;
  if (bus && sd_bus_is_open(bus.get()) > 0) return bus;
  bus.reset();
  sd_bus* b = nullptr;
  aResult = sd_bus_open_system(&b);
  if (aResult < 0) return nullptr;
  bus.reset(b, [](sd_bus* x) { sd_bus_flush_close_unref(x); });
  return bus;
}

// Why a program cannot be run, naming it: the system's text of the reason,
// ":" and the full path.
String CannotRunText(const std::string& aPath) {
  int err = ENOENT;
  if (!aPath.empty() && ::access(aPath.c_str(), F_OK) == 0)
    err = ::access(aPath.c_str(), X_OK) == 0 ? ENOEXEC : EACCES;
  char buf[256] = {0};
  const char* text = strerror_r(err, buf, sizeof buf);
  return S(text ? text : "") + u": " + S(aPath);
}

uint32_t StateOf(const std::string& aActive, const std::string& aFreezer) {
  if (aFreezer == "frozen") return ServiceStatePaused;
  if (aFreezer == "freezing") return ServiceStatePausePending;
  if (aFreezer == "thawing") return ServiceStateContinuePending;
  if (aActive == "active" || aActive == "reloading") return ServiceStateRunning;
  if (aActive == "activating") return ServiceStateStartPending;
  if (aActive == "deactivating") return ServiceStateStopPending;
  return ServiceStateStopped;  // inactive, failed
}

class TSystemdService : public TServiceHandleZT {
 public:
  TSystemdService(std::shared_ptr<sd_bus> aBus, std::string aUnit, std::string aPath)
      : fBus(std::move(aBus)), fUnit(std::move(aUnit)), fPath(std::move(aPath)) {}

  bool QueryStatus(TServiceStatusZT& aStatus) override {
    TBusString active, freezer;
    if (!GetString(kUnit, "ActiveState", active)) return false;
    // Older systemd has no freezer; the unit is then never frozen.
    GetOptionalString(kUnit, "FreezerState", freezer);
    const uint32_t pid = GetOptional<uint32_t>(kService, "MainPID", 'u', 0);
    const std::string activeState = active.Value ? active.Value : "";
    aStatus.State = StateOf(activeState, freezer.Value ? freezer.Value : "");
    aStatus.ProcessId = pid;
    aStatus.Win32ExitCode = activeState == "failed" ? StartFailure() : 0;
    return true;
  }

  bool Start() override {
    TServiceStatusZT st;
    if (!QueryStatus(st)) return false;
    // systemd accepts a start of an active unit silently and queues one
    // behind a running stop; the service manager refuses both.
    if (st.State != ServiceStateStopped) {
      SetLastError(ErrServiceAlreadyRunning);
      return false;
    }
    // What the unit shows now belongs to earlier starts; these tell this
    // start's outcome from theirs.
    fBeforeStart.Known = GetInvocationId(fBeforeStart.Invocation);
    fBeforeStart.StateChange = GetOptional<uint64_t>(kUnit, "StateChangeTimestampMonotonic", 't', 0);
    fStartSent = CallUnitJob("StartUnit");
    return fStartSent;
  }

  bool Control(uint32_t aControl) override {
    switch (aControl) {
      case ServiceControlStop: {
        TServiceStatusZT st;
        if (!QueryStatus(st)) return false;
        if (st.State == ServiceStateStopped) {
          SetLastError(ErrServiceNotActive);
          return false;
        }
        return CallUnitJob("StopUnit");
      }
      case ServiceControlPause:
        return CallUnit("FreezeUnit");
      case ServiceControlContinue:
        return CallUnit("ThawUnit");
      default:
        SetLastError(ErrInvalidParameter);
        return false;
    }
  }

  bool KillMainProcess() override {
    TBusCall c;
    return c.Check(sd_bus_call_method(fBus.get(), kDest, kPath, kManager, "KillUnit", &c.Error, &c.Reply, "ssi",
                                      fUnit.c_str(), "main", static_cast<int32_t>(SIGKILL)));
  }

  bool QueryDependencies(std::vector<String>& aNames) override {
    aNames.clear();
    for (const char* prop : {"Requires", "Requisite", "BindsTo"}) {
      TBusStrv v;
      TBusCall c;
      if (!c.Check(sd_bus_get_property_strv(fBus.get(), kDest, fPath.c_str(), kUnit, prop, &c.Error, &v.Value)))
        return false;
      // Every unit requires its slice and sysinit.target: only services count.
      for (char** p = v.Value; p && *p; ++p) {
        String name = S(*p);
        if (EndsStr(u".service", name)) aNames.push_back(name);
      }
    }
    return true;
  }

  bool Delete() override {
    // A unit goes with its unit file, which the service program itself
    // writes and removes ("-install", "-uninstall").
    SetLastError(ErrNotSupported);
    return false;
  }

 private:
  // A failed unit whose start job has ended and whose program could not be
  // executed (systemd's result "exec", or the exit status 203/EXEC of the
  // main process) failed its start for good: ErrFileNotFound, with the
  // reason and the program's path as its text. A unit that still has a
  // job may show the failure of an earlier start: 0.
  // After a start through this handle, a unit whose invocation is still the
  // one before it ran no program for it, so its exec status is an earlier
  // start's. systemd refused that start; of its refusals only the start
  // limit fails the unit anew (and keeps the earlier start's result): that
  // is ErrRetry. Any other refusal leaves the unit as it was: 0.
  uint32_t StartFailure() {
    if (HasJob()) return 0;
    if (fStartSent && fBeforeStart.Known) {
      String invocation;
      if (GetInvocationId(invocation) && invocation == fBeforeStart.Invocation) {
        if (GetOptional<uint64_t>(kUnit, "StateChangeTimestampMonotonic", 't', 0) == fBeforeStart.StateChange)
          return 0;
        SetServiceErrorText(ErrRetry, kStartLimitText);
        return ErrRetry;
      }
    }
    TBusString result;
    GetOptionalString(kService, "Result", result);
    const bool execResult = result.Value && std::string(result.Value) == "exec";
    if (!execResult && !(GetOptional<int32_t>(kService, "ExecMainCode", 'i', -1) == CLD_EXITED &&
                         GetOptional<int32_t>(kService, "ExecMainStatus", 'i', -1) == kExitExec))
      return 0;
    SetServiceErrorText(ErrFileNotFound, CannotRunText(ExecStartPath()));
    return ErrFileNotFound;
  }
  // The unit's current invocation as hexadecimal text, empty before its
  // first start; false when it cannot be read.
  bool GetInvocationId(String& aId) {
    aId.clear();
    TBusCall c;
    const void* data = nullptr;
    size_t size = 0;
    if (sd_bus_get_property(fBus.get(), kDest, fPath.c_str(), kUnit, "InvocationID", &c.Error, &c.Reply, "ay") < 0 ||
        sd_bus_message_read_array(c.Reply, 'y', &data, &size) < 0)
      return false;
    static const char16_t kHex[] = u"0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
      const unsigned b = static_cast<const unsigned char*>(data)[i];
      aId += kHex[b >> 4];
      aId += kHex[b & 15];
    }
    return true;
  }
  bool HasJob() {
    TBusCall c;
    uint32_t id = 0;
    const char* job = nullptr;
    if (sd_bus_get_property(fBus.get(), kDest, fPath.c_str(), kUnit, "Job", &c.Error, &c.Reply, "(uo)") >= 0)
      sd_bus_message_read(c.Reply, "(uo)", &id, &job);
    return id != 0;
  }
  // The program of the unit's first ExecStart line.
  std::string ExecStartPath() {
    TBusCall c;
    const char* p = nullptr;
    if (sd_bus_get_property(fBus.get(), kDest, fPath.c_str(), kService, "ExecStart", &c.Error, &c.Reply,
                            "a(sasbttttuii)") >= 0 &&
        sd_bus_message_enter_container(c.Reply, 'a', "(sasbttttuii)") > 0 &&
        sd_bus_message_enter_container(c.Reply, 'r', "sasbttttuii") > 0 &&
        sd_bus_message_read(c.Reply, "s", &p) >= 0 && p)
      return p;
    return std::string();
  }
  // Properties that may be missing, read without recording an error.
  void GetOptionalString(const char* aInterface, const char* aProp, TBusString& aOut) {
    TBusCall c;
    sd_bus_get_property_string(fBus.get(), kDest, fPath.c_str(), aInterface, aProp, &c.Error, &aOut.Value);
  }
  template <typename T>
  T GetOptional(const char* aInterface, const char* aProp, char aType, T aDefault) {
    TBusCall c;
    T v = aDefault;
    if (sd_bus_get_property_trivial(fBus.get(), kDest, fPath.c_str(), aInterface, aProp, &c.Error, aType, &v) < 0)
      v = aDefault;
    return v;
  }
  bool GetString(const char* aInterface, const char* aProp, TBusString& aOut) {
    TBusCall c;
    return c.Check(sd_bus_get_property_string(fBus.get(), kDest, fPath.c_str(), aInterface, aProp, &c.Error, &aOut.Value));
  }
  bool CallUnitJob(const char* aMethod) {
    TBusCall c;
    return c.Check(sd_bus_call_method(fBus.get(), kDest, kPath, kManager, aMethod, &c.Error, &c.Reply, "ss",
                                      fUnit.c_str(), "replace"));
  }
  bool CallUnit(const char* aMethod) {
    TBusCall c;
    return c.Check(sd_bus_call_method(fBus.get(), kDest, kPath, kManager, aMethod, &c.Error, &c.Reply, "s",
                                      fUnit.c_str()));
  }

  std::shared_ptr<sd_bus> fBus;
  std::string fUnit;
  std::string fPath;
  // A start was sent through this handle; the unit as it was before it.
  bool fStartSent = false;
  struct {
    bool Known = false;
    String Invocation;
    uint64_t StateChange = 0;
  } fBeforeStart;
};

class TSystemdManager : public TServiceManagerZT {
 public:
  explicit TSystemdManager(std::shared_ptr<sd_bus> aBus) : fBus(std::move(aBus)) {}

  std::unique_ptr<TServiceHandleZT> OpenService(const String& aName, uint32_t) override {
    const std::string unit = U8(ServiceUnitName(aName));
    TBusCall c;
    if (!c.Check(sd_bus_call_method(fBus.get(), kDest, kPath, kManager, "LoadUnit", &c.Error, &c.Reply, "s",
                                    unit.c_str())))
      return nullptr;
    const char* path = nullptr;
    if (!c.Check(sd_bus_message_read(c.Reply, "o", &path))) return nullptr;
    std::string objPath = path;
    // GetUnit would also fail for an installed unit that nobody loaded yet;
    // LoadUnit loads it, and a unit without a file says "not-found".
    TBusString load;
    TBusCall p;
    if (!p.Check(sd_bus_get_property_string(fBus.get(), kDest, objPath.c_str(), kUnit, "LoadState", &p.Error,
                                            &load.Value)))
      return nullptr;
    if (load.Value && std::string(load.Value) == "not-found") {
      SetLastError(ErrServiceDoesNotExist);
      return nullptr;
    }
    return std::make_unique<TSystemdService>(fBus, unit, objPath);
  }

 private:
  std::shared_ptr<sd_bus> fBus;
};

}  // namespace

std::unique_ptr<TServiceManagerZT> OpenSystemdServiceManager() {
  int r = 0;
  std::shared_ptr<sd_bus> bus = ThreadBus(r);
  if (!bus) {
    const uint32_t code = ErrnoToOsError(-r);
    SetServiceErrorText(code, u"cannot reach systemd over the system bus: " + SysErrorText(code));
    SetLastError(code);
    return nullptr;
  }
  return std::make_unique<TSystemdManager>(bus);
}

std::unique_ptr<TServiceManagerZT> OpenServiceManager() {
  // A message belongs to the failure of one operation, never to a later one.
  SetServiceErrorText(0, String());
  TServiceManagerFactory f;
  {
    std::lock_guard<std::mutex> g(gFactoryLock);
    f = gFactory;
  }
  return f ? f() : OpenSystemdServiceManager();
}

void SetServiceManagerFactory(TServiceManagerFactory aFactory) {
  std::lock_guard<std::mutex> g(gFactoryLock);
  gFactory = std::move(aFactory);
}

String ServiceUnitName(const String& aName) {
  if (EndsStr(u".service", aName)) return aName;
  return aName + u".service";
}

String ServiceErrorText(uint32_t aCode) {
  if (aCode != 0 && aCode == tBusErrorCode && !tBusErrorText.empty())
    return tBusErrorText + u" [" + UIntToStr(aCode) + u"]";
  return OsErrorText(aCode);
}

void SetServiceErrorText(uint32_t aCode, const String& aText) {
  tBusErrorCode = aCode;
  tBusErrorText = aText;
}

bool GetProcessServiceUnit(int32_t aPid, String& aUnit) {
  aUnit.clear();
  char* unit = nullptr;
  if (sd_pid_get_unit(aPid, &unit) < 0 || !unit) return false;
  aUnit = S(unit);
  free(unit);
  return true;
}

bool IsProcessSystemService(int32_t aPid) {
  String unit;
  if (!GetProcessServiceUnit(aPid, unit)) return false;
  // A user's session manager runs as a service too; what it starts is not one.
  if (StartsStr(u"user@", unit)) return false;
  return EndsStr(u".service", unit);
}

}  // namespace zt
