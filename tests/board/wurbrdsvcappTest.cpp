/*
 * Tests the service host against its systemd side and its control flow. ServiceUnitFileText must
 * write the program path into ExecStart, WorkingDirectory and ReadWritePaths, quoted and escaped,
 * or refuse it with a named reason. TServiceThread must turn queued control codes into calls of
 * the service's stop or shutdown handler and set a terminated flag. TServiceApplication must read
 * install switches from argv, and when a start or execute handler throws a library exception, Run
 * must end with exit code 1 after sending STOPPING=1 to the notify socket. The doubles below play
 * the service, systemd's notify socket and a log provider.
 */
#include "wurbrdsvcapp.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ZTLogBase.h"
#include "ZTTestSupport.h"

namespace wurbrd {
namespace {

using zt::String;

// ---- unit file ----

struct UnitCase {
  const char* name;
  // exe is the program path and dir its folder with a trailing slash; each expected value is the
  // exact text after "Key=" on a line of its own.
  const char16_t* exe;
  const char16_t* dir;
  const char16_t* execStart;  // nullptr: refused
  const char16_t* workDir;
  const char16_t* readWrite;
  const char16_t* refusal = nullptr;  // what the error of a refused path says
};

class ServiceUnitFile : public ::testing::TestWithParam<UnitCase> {};

// Each key is searched with the newline before it and after it, so a value that only begins the
// line, or a key found inside another key, does not pass.
TEST_P(ServiceUnitFile, WritesTheProgramPaths) {
  const auto& c = GetParam();
  String text, err;
  const bool ok = ServiceUnitFileText(u"Quarbel Wurlo Board Server", c.exe, c.dir, text, err);
  // A refused path must leave text empty and put the case's reason somewhere in err.
  if (c.execStart == nullptr) {
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find(c.refusal), String::npos) << zt::U8(err);
    EXPECT_TRUE(text.empty());
    return;
  }
  ASSERT_TRUE(ok) << zt::U8(err);
  EXPECT_NE(text.find(String(u"\nExecStart=") + c.execStart + u"\n"), String::npos) << zt::U8(text);
  EXPECT_NE(text.find(String(u"\nWorkingDirectory=") + c.workDir + u"\n"), String::npos) << zt::U8(text);
  EXPECT_NE(text.find(String(u"\nReadWritePaths=") + c.readWrite + u"\n"), String::npos) << zt::U8(text);
}

// Worked case "specifiers": every "%" is doubled, so "/opt/a%n$x" becomes "/opt/a%%n$x" in all
// three keys. ExecStart uses the "@" form: its first word is the program path with "$" kept
// single, and its second word, the program's name, has "$" doubled. So in "variable", "${x}$$"
// becomes "$${x}$$$$". In "trailingblank", WorkingDirectory keeps the folder's trailing slash,
// "/opt/wb /", so the blank does not end the line. Quotes, backslashes and control characters in
// the path are refused, and so is a relative path.
INSTANTIATE_TEST_SUITE_P(
    Paths, ServiceUnitFile,
    ::testing::Values(
        UnitCase{"plain", u"/opt/wb/WurloBoardSrvSvc", u"/opt/wb/", u"\"/opt/wb/WurloBoardSrvSvc\"", u"/opt/wb",
                 u"\"/opt/wb\""},
        // ReadWritePaths takes a list of words: the folder is one, quoted.
        UnitCase{"blank", u"/opt/w b/WurloBoardSrvSvc", u"/opt/w b/", u"\"/opt/w b/WurloBoardSrvSvc\"", u"/opt/w b",
                 u"\"/opt/w b\""},
        // systemd expands "%" specifiers everywhere; "$" it expands only in
        // the program's name, not in its path: both stay literal.
        UnitCase{"specifiers", u"/opt/a%n$x/P", u"/opt/a%n$x/", u"@\"/opt/a%%n$x/P\" \"/opt/a%%n$$x/P\"",
                 u"/opt/a%%n$x", u"\"/opt/a%%n$x\""},
        UnitCase{"variable", u"/opt/a${x}$$/P", u"/opt/a${x}$$/", u"@\"/opt/a${x}$$/P\" \"/opt/a$${x}$$$$/P\"",
                 u"/opt/a${x}$$", u"\"/opt/a${x}$$\""},
        // systemd drops the blanks that end a line; WorkingDirectory takes no
        // quotes.
        UnitCase{"trailingblank", u"/opt/wb /P", u"/opt/wb /", u"\"/opt/wb /P\"", u"/opt/wb /", u"\"/opt/wb \""},
        // A program path that systemd cannot take is refused, by name.
        UnitCase{"doublequote", u"/opt/a$b \"q\"/P", u"/opt/a$b \"q\"/", nullptr, nullptr, nullptr,
                 u"the program path /opt/a$b \"q\"/P holds a double quote (\")"},
        UnitCase{"singlequote", u"/opt/a'b/P", u"/opt/a'b/", nullptr, nullptr, nullptr, u"a single quote (')"},
        UnitCase{"backslash", u"/opt/a\\b/P", u"/opt/a\\b/", nullptr, nullptr, nullptr, u"a backslash (\\)"},
        UnitCase{"newline", u"/opt/a\nb/P", u"/opt/a\nb/", nullptr, nullptr, nullptr, u"control character"},
        UnitCase{"relative", u"wb/P", u"wb/", nullptr, nullptr, nullptr, u"not absolute"}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole unit text is compared, so an added, dropped or reordered directive fails. With dir
// "/p/", WorkingDirectory and ReadWritePaths drop the trailing slash ("/p"), while ExecStart holds
// the full quoted program path.
TEST(ServiceUnitFileText, HasTheServiceIdentity) {
  String text, err;
  ASSERT_TRUE(ServiceUnitFileText(u"Quarbel Wurlo Board Server", u"/p/WurloBoardSrvSvc", u"/p/", text, err));
  EXPECT_EQ(text,
            u"[Unit]\n"
            u"Description=Quarbel Wurlo Board Server\n"
            u"\n"
            u"[Service]\n"
            u"Type=notify\n"
            u"ExecStart=\"/p/WurloBoardSrvSvc\"\n"
            u"WorkingDirectory=/p\n"
            u"Restart=no\n"
            u"LimitNOFILE=65536\n"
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
            u"RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK\n"
            u"ProtectSystem=full\n"
            u"ReadWritePaths=\"/p\"\n"
            u"\n"
            u"[Install]\n"
            u"WantedBy=multi-user.target\n");
  // The unit path is systemd's system folder plus the service name and ".service".
  EXPECT_EQ(ServiceUnitFilePath(u"WurloBoardSrvService"), u"/etc/systemd/system/WurloBoardSrvService.service");
}

// ---- control codes ----

class CountingService : public TService {
 public:
  // Counts calls of the stop and shutdown handlers, so a test can see which handler a queued code
  // reached. Attach must run before Thread, which dereferences fThread without a check.
  CountingService() : TService(u"TestService", u"Test Service") {}
  TServiceController GetServiceController() override { return nullptr; }
  void Attach() { fThread = std::make_unique<TServiceThread>(*this); }
  TServiceThread& Thread() { return *fThread; }

  std::atomic<int> stops{0};
  std::atomic<int> shutdowns{0};
  // When set, ServiceStop answers Stopped=false; the handler is still called and counted.
  bool refuseStop = false;

 protected:
  void ServiceStop(bool& Stopped) override {
    ++stops;
    Stopped = !refuseStop;
  }
  void ServiceShutdown() override { ++shutdowns; }

 private:
  std::unique_ptr<TServiceThread> fThread;
};

// stops and shutdowns are the expected handler call counts after one queued code; terminated is
// the thread's expected Terminated() afterwards.
struct ControlCase {
  const char* name;
  uint32_t code;
  int stops;
  int shutdowns;
  bool terminated;
};

class ServiceControls : public ::testing::TestWithParam<ControlCase> {};

// ProcessRequests(false) handles what is already queued and returns without waiting for more.
TEST_P(ServiceControls, ReachTheirHandler) {
  const auto& c = GetParam();
  CountingService svc;
  svc.Attach();
  svc.Thread().QueueControl(c.code);
  svc.Thread().ProcessRequests(false);
  EXPECT_EQ(svc.stops.load(), c.stops);
  EXPECT_EQ(svc.shutdowns.load(), c.shutdowns);
  EXPECT_EQ(svc.Thread().Terminated(), c.terminated);
}

// Only stop and shutdown reach a handler and end the thread; interrogate and pause reach neither
// and leave it running.
INSTANTIATE_TEST_SUITE_P(Codes, ServiceControls,
                         ::testing::Values(ControlCase{"stop", SERVICE_CONTROL_STOP, 1, 0, true},
                                           ControlCase{"shutdown", SERVICE_CONTROL_SHUTDOWN, 0, 1, true},
                                           ControlCase{"interrogate", SERVICE_CONTROL_INTERROGATE, 0, 0, false},
                                           ControlCase{"pause", SERVICE_CONTROL_PAUSE, 0, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceThread, RefusedStopKeepsRunning) {
  CountingService svc;
  svc.Attach();
  svc.refuseStop = true;
  svc.Thread().QueueControl(SERVICE_CONTROL_STOP);
  svc.Thread().ProcessRequests(false);
  EXPECT_EQ(svc.stops.load(), 1);
  // A stop the handler refuses is counted but does not end the thread.
  EXPECT_FALSE(svc.Thread().Terminated());
}

// ProcessRequests(true) waits for controls. After 50 ms a second thread queues interrogate and
// then stop, and the call must return once the stop has ended the thread. The test would hang if
// the waiting loop ignored codes queued later, or ended on the interrogate.
TEST(ServiceThread, WaitingForControlsEndsWithTheStop) {
  CountingService svc;
  svc.Attach();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    svc.Thread().QueueControl(SERVICE_CONTROL_INTERROGATE);
    svc.Thread().QueueControl(SERVICE_CONTROL_STOP);
  });
  svc.Thread().ProcessRequests(true);
  // Joined before the checks, so both codes are queued and the thread object is no longer used.
  stopper.join();
  EXPECT_TRUE(svc.Thread().Terminated());
  EXPECT_EQ(svc.stops.load(), 1);
}

// With nothing queued, the call returns at once and the thread keeps running.
TEST(ServiceThread, EmptyQueueReturnsAtOnce) {
  CountingService svc;
  svc.Attach();
  svc.Thread().ProcessRequests(false);
  EXPECT_FALSE(svc.Thread().Terminated());
}

// ---- command line ----

struct SwitchCase {
  // The arguments after the program name; the test puts the name in front as argv[0].
  std::vector<const char*> args;
  bool installing;
};

class ServiceSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(ServiceSwitches, InstallAndUninstall) {
  auto args = GetParam().args;
  args.insert(args.begin(), "WurloBoardSrvSvc");
  // The cast only meets the constructor's char** parameter; args outlives the constructor call.
  TServiceApplication app(static_cast<int>(args.size()), const_cast<char**>(args.data()));
  EXPECT_EQ(app.Installing(), GetParam().installing);
}

// "-install", "/INSTALL" and "-Uninstall" all count, with either switch prefix and any letter
// case. "install" with no prefix and "-installx" with extra letters do not count. A switch after
// "-debug" still counts.
INSTANTIATE_TEST_SUITE_P(Args, ServiceSwitches,
                         ::testing::Values(SwitchCase{{}, false}, SwitchCase{{"-install"}, true},
                                           SwitchCase{{"/INSTALL"}, true}, SwitchCase{{"-Uninstall"}, true},
                                           SwitchCase{{"install"}, false}, SwitchCase{{"-installx"}, false},
                                           SwitchCase{{"-debug", "-uninstall"}, true}));

// ---- descriptors ----

TEST(ServiceDescriptors, SoftLimitIsRaisedToTheHardOne) {
  // Lowers the soft limit to 1024, or to the hard limit if that is lower, and expects
  // RaiseDescriptorLimit to lift it to the hard limit. The test is skipped when nothing would be
  // lowered, and the saved limits are restored at the end.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_max, 1024);
  if (low.rlim_cur == saved.rlim_max) GTEST_SKIP() << "the hard limit is no higher than 1024";
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  EXPECT_TRUE(RaiseDescriptorLimit());
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, saved.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &saved);
}

// ---- failures that are not the framework's ----

// A service whose start or execute handler fails with a library exception.
class FailingService : public TService {
 public:
  // Either function may be empty. The one given runs inside its handler, and its exception leaves
  // the handler; Started is set only after fStart returns.
  FailingService(std::function<void()> aStart, std::function<void()> aExecute)
      : TService(u"FailingService", u"Failing Service"), fStart(std::move(aStart)), fExecute(std::move(aExecute)) {}
  TServiceController GetServiceController() override { return nullptr; }

 protected:
  void ServiceStart(bool& Started) override {
    if (fStart) fStart();
    Started = true;
  }
  void ServiceExecute() override {
    if (fExecute) fExecute();
  }

 private:
  std::function<void()> fStart, fExecute;
};

// What the service tells systemd, read from a socket of the test's own.
class NotifySocket {
 public:
  // Binds a datagram Unix socket at the given path and points NOTIFY_SOCKET at it, so what the
  // service sends to systemd arrives here. The path is cut to fit sun_path with its last byte left
  // zero. The destructor unsets the variable and closes the socket.
  explicit NotifySocket(const std::string& apath) : fPath(apath) {
    fFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    fPath.copy(a.sun_path, sizeof a.sun_path - 1);
    ::bind(fFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::setenv("NOTIFY_SOCKET", fPath.c_str(), 1);
  }
  ~NotifySocket() {
    ::unsetenv("NOTIFY_SOCKET");
    ::close(fFd);
  }
  // Reads the datagrams already waiting without blocking: poll with timeout 0 ends the loop once
  // none is queued. Each datagram becomes one string of at most 512 bytes.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    char buf[512];
    pollfd p{fFd, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      const ssize_t n = ::recv(fFd, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.emplace_back(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  std::string fPath;
  int fFd = -1;
};

class CapturedLines : public zt::TLogProviderBase {
 public:
  // A display-type log provider that keeps the text of each line written to it.
  CapturedLines() : TLogProviderBase(zt::lftDisplay) {}
  std::vector<String> texts;

 protected:
  void WriteLogLine(const zt::TLogData& R, zt::TLogDataRT&) override { texts.push_back(R.LD_Text); }
};

// inStart picks whether raise runs in ServiceStart or in ServiceExecute; text is a piece that some
// logged line must contain.
struct LibraryFailureCase {
  const char* name;
  bool inStart;
  std::function<void()> raise;
  const char16_t* text;
};

class ServiceLibraryFailure : public ::testing::TestWithParam<LibraryFailureCase> {};

// The process ends as after a failed start: a log line with the reason,
// STOPPING=1, and the failed start's exit code; never std::terminate.
TEST_P(ServiceLibraryFailure, EndsAsAFailedStart) {
  const auto& c = GetParam();
  zt::test::TempDir dir;
  NotifySocket notify(dir.file("notify"));
  CapturedLines lines;
  // The hub is marked initialised so that lines reach the provider during Run; the provider is
  // removed before it goes out of scope.
  auto* hub = zt::GlobalLogGetOrCreate();
  hub->LogProviderAdd(&lines, false);
  hub->SetLogInitInitialized(true);
  const char* argv[] = {"WurloBoardSrvSvc"};
  int code = -1;
  {
    // The app is in its own scope, so its destruction finishes before the provider is removed and
    // the results are read.
    TServiceApplication app(1, const_cast<char**>(argv));
    // The throwing function goes to the handler chosen by inStart, and nullptr to the other.
    app.CreateForm(std::make_unique<FailingService>(c.inStart ? c.raise : nullptr, c.inStart ? nullptr : c.raise));
    code = app.Run();
  }
  hub->LogProviderRemove(&lines);
  EXPECT_EQ(code, 1);
  // A failure in start sends only STOPPING=1; a failure in execute comes after a successful start,
  // so READY=1 comes first.
  const std::vector<std::string> told =
      c.inStart ? std::vector<std::string>{"STOPPING=1"} : std::vector<std::string>{"READY=1", "STOPPING=1"};
  EXPECT_EQ(notify.Messages(), told);
  bool logged = false;
  // The check passes if any logged line contains the case's text.
  for (const auto& t : lines.texts) logged = logged || t.find(c.text) != String::npos;
  EXPECT_TRUE(logged);
}

// One failure in start and two in execute, each with a different exception type; the expected text
// is a piece of what the exception is logged with.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ServiceLibraryFailure,
    ::testing::Values(
        LibraryFailureCase{"systemErrorInStart", true,
                           [] { throw std::system_error(EAGAIN, std::generic_category(), "thread start"); },
                           u"thread start"},
        LibraryFailureCase{"badAllocInExecute", false, [] { throw std::bad_alloc(); }, u"bad_alloc"},
        LibraryFailureCase{"runtimeErrorInExecute", false, [] { throw std::runtime_error("socket: closed"); },
                           u"socket: closed"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wurbrd
