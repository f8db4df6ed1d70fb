#include "wurbrdsvcapp.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "ZTException.h"
#include "ZTLogBase.h"
#include "ZTMainThread.h"
#include "ZTSysUtils.h"

namespace wurbrd {

using zt::String;

namespace {

constexpr const char* kSystemdDest = "org.freedesktop.systemd1";
constexpr const char* kSystemdPath = "/org/freedesktop/systemd1";
constexpr const char* kSystemdManager = "org.freedesktop.systemd1.Manager";

// How often the main loop looks for a stop signal while it runs the queue.
constexpr int kMainLoopSliceMs = 100;

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// A stop signal that is pending for the process, or 0.
int TakePendingStopSignal() {
  const sigset_t set = StopSignals();
  const timespec none{0, 0};
  const int sig = sigtimedwait(&set, nullptr, &none);
  return sig > 0 ? sig : 0;
}

bool IsSwitch(const char* arg, const char* name) {
  if (arg == nullptr || (arg[0] != '-' && arg[0] != '/')) return false;
  return zt::SameText(zt::S(arg + 1), zt::S(name));
}

void PrintOut(const String& text) { std::fprintf(stdout, "%s\n", zt::U8(text).c_str()); }
void PrintErr(const String& text) { std::fprintf(stderr, "%s\n", zt::U8(text).c_str()); }

String ErrnoText(int err) { return zt::S(std::strerror(err)); }

// Unit files expand "%" specifiers everywhere.
String EscapeSpecifiers(const String& s) {
  String out;
  for (char16_t c : s) {
    if (c == u'%') out += u'%';
    out += c;
  }
  return out;
}

// One path as a quoted word of a space-separated list (ReadWritePaths):
// inside "..." a backslash passes the next character on as it is.
String QuotePathWord(const String& s) {
  String out = u"\"";
  for (char16_t c : EscapeSpecifiers(s)) {
    if (c == u'\\' || c == u'"') out += u'\\';
    out += c;
  }
  return out + u"\"";
}

// ExecStart's program path is taken as it stands, but its arguments, the
// program's own name (argv[0]) among them, expand "$" variables: a path that
// holds "$" is given as the program and, with "$" doubled, as its name.
String QuoteExecPath(const String& s) {
  if (s.find(u'$') == String::npos) return QuotePathWord(s);
  String dollars;
  for (char16_t c : s) {
    if (c == u'$') dollars += u'$';
    dollars += c;
  }
  return u"@" + QuotePathWord(s) + u" " + QuotePathWord(dollars);
}

bool HasControlChar(const String& s) {
  for (char16_t c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// systemd refuses a program path that holds a quote or a backslash, however
// it is escaped: the unit would not load. The name of the first such
// character, or empty.
String CharNoUnitCanRun(const String& s) {
  for (char16_t c : s) {
    if (c == u'"') return u"a double quote (\")";
    if (c == u'\'') return u"a single quote (')";
    if (c == u'\\') return u"a backslash (\\)";
  }
  return String();
}

// Writes the whole text to a temporary file beside the target and renames
// it over the target, so systemd never reads half a unit.
bool WriteFileReplacing(const std::string& path, const std::string& text, String& aErrText) {
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    aErrText = u"cannot write " + zt::S(path) + u": " + ErrnoText(errno);
    return false;
  }
  size_t done = 0;
  int err = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (err == 0 && ::fchmod(fd, 0644) != 0) err = errno;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    aErrText = u"cannot write " + zt::S(path) + u": " + ErrnoText(err);
    return false;
  }
  return true;
}

// One connection to systemd's manager on the system bus.
class TSystemdBus {
 public:
  ~TSystemdBus() {
    if (fBus != nullptr) sd_bus_flush_close_unref(fBus);
  }

  bool Open(String& aErrText) {
    const int r = sd_bus_open_system(&fBus);
    if (r < 0) {
      fBus = nullptr;
      aErrText = u"cannot reach systemd over the system bus: " + ErrnoText(-r);
      return false;
    }
    return true;
  }

  bool Reload(String& aErrText) {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(fBus, kSystemdDest, kSystemdPath, kSystemdManager, "Reload", &err, &reply, "");
    return Finish(r, err, reply, u"reload", aErrText);
  }

  bool EnableUnitFile(const std::string& aUnit, String& aErrText) {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // Files, runtime only (no), replace existing links (yes).
    const int r = sd_bus_call_method(fBus, kSystemdDest, kSystemdPath, kSystemdManager, "EnableUnitFiles", &err,
                                     &reply, "asbb", 1, aUnit.c_str(), 0, 1);
    return Finish(r, err, reply, u"enable", aErrText);
  }

  bool DisableUnitFile(const std::string& aUnit, String& aErrText) {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(fBus, kSystemdDest, kSystemdPath, kSystemdManager, "DisableUnitFiles", &err,
                                     &reply, "asb", 1, aUnit.c_str(), 0);
    return Finish(r, err, reply, u"disable", aErrText);
  }

 private:
  static bool Finish(int r, sd_bus_error& err, sd_bus_message* reply, const String& aWhat, String& aErrText) {
    if (r < 0) {
      const char* msg = err.message != nullptr ? err.message : std::strerror(-r);
      aErrText = u"systemd cannot " + aWhat + u" the service: " + zt::S(msg);
    }
    sd_bus_error_free(&err);
    sd_bus_message_unref(reply);
    return r >= 0;
  }

  sd_bus* fBus = nullptr;
};

String FolderWithoutSlash(const String& aDir) {
  String d = aDir;
  while (d.size() > 1 && d.back() == u'/') d.pop_back();
  return d;
}

// WorkingDirectory takes no quotes, and systemd drops the blanks that end a
// line: a folder whose name ends in one keeps its slash.
String WorkingDirectoryValue(const String& aDir) {
  const String d = FolderWithoutSlash(aDir);
  return EscapeSpecifiers(d.back() == u' ' ? d + u"/" : d);
}

}  // namespace

// ---- TServiceThread ----

void TServiceThread::Terminate() {
  fTerminated.store(true);
  fCond.notify_all();
}

void TServiceThread::QueueControl(uint32_t aCtrlCode) {
  {
    std::lock_guard lock(fLock);
    fControls.push_back(aCtrlCode);
  }
  fCond.notify_all();
}

void TServiceThread::ProcessRequests(bool aWaitForMessage) {
  for (;;) {
    uint32_t code = 0;
    {
      std::unique_lock lock(fLock);
      if (aWaitForMessage)
        fCond.wait(lock, [this] { return !fControls.empty() || fTerminated.load(); });
      if (fControls.empty()) return;
      code = fControls.front();
      fControls.pop_front();
    }
    HandleControl(code);
    if (aWaitForMessage && Terminated()) return;
  }
}

bool TServiceThread::HandleControl(uint32_t aCtrlCode) {
  switch (aCtrlCode) {
    case SERVICE_CONTROL_STOP: {
      bool stopped = true;
      fService.ServiceStop(stopped);
      if (stopped) {
        fService.ReportStopping();
        Terminate();
      }
      return true;
    }
    case SERVICE_CONTROL_SHUTDOWN:
      fService.ServiceShutdown();
      fService.ReportStopping();
      Terminate();
      return true;
    default:
      // Interrogate needs no answer here, and systemd has no pause.
      return false;
  }
}

// ---- TService ----

TService::TService(const String& aName, const String& aDisplayName) : fName(aName), fDisplayName(aDisplayName) {}

TService::~TService() = default;

void TService::Controller(uint32_t CtrlCode) {
  if (fServiceThread) fServiceThread->QueueControl(CtrlCode);
}

void TService::ReportRunning() {
  if (!fReadyReported.exchange(true)) sd_notify(0, "READY=1");
}

void TService::ReportStopping() {
  if (!fStoppingReported.exchange(true)) sd_notify(0, "STOPPING=1");
}

void TService::ServiceExecute() { fServiceThread->ProcessRequests(true); }

void TService::RunServiceThread() {
  try {
    bool started = true;
    ServiceStart(started);
    if (!started) {
      if (ExitCode == 0) ExitCode = 1;
    } else {
      if (ReadyAfterStart) ReportRunning();
      ServiceExecute();
      // Controls that came while execute was ending still get their answer.
      fServiceThread->ProcessRequests(false);
    }
  } catch (const zt::Exception& E) {
    zt::LogExceptionText(E, fName, 101);
    if (ExitCode == 0) ExitCode = 1;
  } catch (const std::exception& E) {
    // Library failures (a socket, a thread, memory) end the service as a
    // failed start does, never the process without a word.
    zt::LogExceptionText(zt::Exception(zt::S(E.what())), fName, 101);
    if (ExitCode == 0) ExitCode = 1;
  }
  ReportStopping();
}

// ---- unit file ----

String ServiceUnitFilePath(const String& aServiceName) { return u"/etc/systemd/system/" + aServiceName + u".service"; }

bool ServiceUnitFileText(const String& aDisplayName, const String& aExePath, const String& aWorkDir, String& aText,
                         String& aErrText) {
  aText.clear();
  aErrText.clear();
  if (aExePath.empty() || aExePath[0] != u'/' || aWorkDir.empty() || aWorkDir[0] != u'/') {
    aErrText = u"the program path is not absolute";
    return false;
  }
  if (HasControlChar(aExePath) || HasControlChar(aWorkDir) || HasControlChar(aDisplayName)) {
    aErrText = u"the program path contains a control character";
    return false;
  }
  if (const String what = CharNoUnitCanRun(aExePath); !what.empty()) {
    aErrText = u"the program path " + aExePath + u" holds " + what +
               u", which systemd does not take in a service's program path; move the program to a folder without it";
    return false;
  }
  aText = u"[Unit]\n"
          u"Description=" + EscapeSpecifiers(aDisplayName) + u"\n"
          u"\n"
          u"[Service]\n"
          u"Type=notify\n"
          u"ExecStart=" + QuoteExecPath(aExePath) + u"\n"
          u"WorkingDirectory=" + WorkingDirectoryValue(aWorkDir) + u"\n"
          u"Restart=no\n"
          u"LimitNOFILE=" + zt::IntToStr(ServiceFileLimit) + u"\n"
          // What the network-facing server may do is restricted; the files it
          // sees are not: the program folder may lie under /tmp or /home, and
          // the manager shares /run/wurloboard/ with it. The host name is not
          // made private (ProtectHostname): discovery answers the machine's
          // current name, not the one it had when the service started.
          u"NoNewPrivileges=yes\n"
          u"RestrictSUIDSGID=yes\n"
          u"ProtectKernelTunables=yes\n"
          u"ProtectKernelModules=yes\n"
          u"ProtectKernelLogs=yes\n"
          u"ProtectControlGroups=yes\n"
          u"ProtectClock=yes\n"
          u"LockPersonality=yes\n"
          u"RestrictRealtime=yes\n"
          u"RestrictNamespaces=yes\n"
          u"SystemCallArchitectures=native\n"
          // Its servers and syslog (INET, INET6), sd_notify and the name
          // service cache (UNIX), and the machine's addresses, which
          // getaddrinfo reads to order a syslog host's addresses (NETLINK).
          u"RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK\n"
          u"ProtectSystem=full\n"
          u"ReadWritePaths=" + QuotePathWord(FolderWithoutSlash(aWorkDir)) + u"\n"
          u"\n"
          u"[Install]\n"
          u"WantedBy=multi-user.target\n";
  return true;
}

// ---- TServiceApplication ----

TServiceApplication::TServiceApplication(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (IsSwitch(argv[i], "install")) fInstall = true;
    if (IsSwitch(argv[i], "uninstall")) fUninstall = true;
  }
}

TServiceApplication::~TServiceApplication() { FreeForm(); }

bool RaiseDescriptorLimit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return false;
  if (rl.rlim_cur == rl.rlim_max) return true;
  rl.rlim_cur = rl.rlim_max;
  return ::setrlimit(RLIMIT_NOFILE, &rl) == 0;
}

void TServiceApplication::Initialize() {
  // Every connection of the servers is a descriptor: the soft limit (1024
  // under systemd) would run out long before the hard one.
  RaiseDescriptorLimit();
  // Blocked here, before any thread exists, so every thread inherits the
  // mask and only the main loop takes the stop signals.
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGHUP, SIG_IGN);
  // A peer that closes its connection must not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  zt::MainThread::SetMainThread();
}

void TServiceApplication::CreateForm(std::unique_ptr<TService> aService) { fService = std::move(aService); }

void TServiceApplication::FreeForm() { fService.reset(); }

int TServiceApplication::Run() {
  if (!fService) return 1;
  if (fUninstall) return UninstallService();
  if (fInstall) return InstallService();
  return RunForeground();
}

int TServiceApplication::RunForeground() {
  TService& svc = *fService;
  svc.fServiceThread = std::make_unique<TServiceThread>(svc);
  std::atomic<bool> finished{false};
  std::thread thr([&] {
    svc.RunServiceThread();
    finished.store(true);
    zt::MainThread::Queue([] {});  // wakes the main loop
  });
  const TServiceController controller = svc.GetServiceController();
  // The main loop runs until the service thread is done, so that work the
  // service thread hands to the main thread always gets done.
  while (!finished.load()) {
    if (TakePendingStopSignal() != 0) controller(SERVICE_CONTROL_STOP);
    zt::MainThread::CheckSynchronize(kMainLoopSliceMs);
  }
  thr.join();
  zt::MainThread::CheckSynchronize(0);
  return svc.ExitCode;
}

int TServiceApplication::InstallService() {
  TService& svc = *fService;
  const String unitPath = ServiceUnitFilePath(svc.Name());
  const std::string unitName = zt::U8(svc.Name()) + ".service";
  String text, err;
  auto fail = [&](const String& why) {
    PrintErr(svc.Name() + u": the service cannot be installed: " + why);
    return 1;
  };
  if (!ServiceUnitFileText(svc.DisplayName(), zt::GetExeFullName(), zt::GetExeDir(), text, err)) return fail(err);
  if (!WriteFileReplacing(zt::U8(unitPath), zt::U8(text), err)) return fail(err);
  TSystemdBus bus;
  if (!bus.Open(err) || !bus.Reload(err) || !bus.EnableUnitFile(unitName, err) || !bus.Reload(err)) {
    // No half installation: without systemd's consent the file goes again.
    ::unlink(zt::U8(unitPath).c_str());
    String ignored;
    TSystemdBus again;
    if (again.Open(ignored)) again.Reload(ignored);
    return fail(err);
  }
  svc.ServiceAfterInstall();
  PrintOut(svc.Name() + u": service installed (" + unitPath + u")");
  return 0;
}

int TServiceApplication::UninstallService() {
  TService& svc = *fService;
  const String unitPath = ServiceUnitFilePath(svc.Name());
  const std::string unitName = zt::U8(svc.Name()) + ".service";
  String err;
  auto fail = [&](const String& why) {
    PrintErr(svc.Name() + u": the service cannot be uninstalled: " + why);
    return 1;
  };
  struct stat st {};
  if (::stat(zt::U8(unitPath).c_str(), &st) != 0)
    return fail(errno == ENOENT ? u"it is not installed (" + unitPath + u" does not exist)"
                                : u"cannot read " + unitPath + u": " + ErrnoText(errno));
  // Disabled first: systemd finds the links to remove through the file.
  TSystemdBus bus;
  if (!bus.Open(err) || !bus.DisableUnitFile(unitName, err)) return fail(err);
  if (::unlink(zt::U8(unitPath).c_str()) != 0) return fail(u"cannot remove " + unitPath + u": " + ErrnoText(errno));
  if (!bus.Reload(err)) return fail(err);
  svc.ServiceAfterUninstall();
  PrintOut(svc.Name() + u": service uninstalled");
  return 0;
}

}  // namespace wurbrd
