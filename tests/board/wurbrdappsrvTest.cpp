/*
 * Runs the board application server end to end inside a temporary folder tree. Each test writes
 * settings and a certificate store, starts a TWurBrdAppServer and drives it in one of three ways:
 * raw HTTP requests to its endpoint and web server, direct calls, or media callbacks. It then
 * checks the board, the data file, the answers and the lines caught from the global log hub. A
 * replacement for pthread_create, armed by FailThreadStarts, makes chosen thread starts fail so
 * the tests can see how the server copes. Ports are found free just before use, so starts are
 * repeated on fresh ports when one was taken in the meantime.
 */
#include "wurbrdappsrv.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "HttpTestClient.h"
#include "NetTestCerts.h"
#include "Indy.ZTSrvCli.ServerHTTP.h"
#include "WurloBoard.WebServer.h"
#include "WurloSecurity.h"
#include "ZTEncDec.h"
#include "ZTErrorsData.h"
#include "ZTLogBase.h"
#include "ZTLogCapture.h"
#include "ZTLogLogger.h"
#include "ZTNetDiscovery.h"
#include "ZTSSLHelperCommon.h"
#include "ProgramFolders.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

// Thread starts fail on demand, as they do when the system has no thread or
// memory to spare: after gSkipStarts more starts, the next gFailStarts fail.
namespace {
// Starts still let through before failing begins; counted down only while gFailStarts is above
// zero.
std::atomic<int> gSkipStarts{0};
std::atomic<int> gFailStarts{0};

// Arms the injector for the call that follows. FailThreadStarts(2, 1) lets two starts through,
// fails the third, and lets later starts succeed again.
void FailThreadStarts(int askip, int afail) {
  gSkipStarts.store(askip);
  gFailStarts.store(afail);
}
}  // namespace

// Defined with C linkage in the test program, so it stands in for the library's pthread_create for
// the code under test. A failed start creates no thread and returns EAGAIN, the code POSIX gives
// for a lack of resources.
extern "C" int pthread_create(pthread_t* __restrict athread, const pthread_attr_t* __restrict aattr,
                              void* (*aroutine)(void*), void* __restrict aarg) __THROWNL {
  using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  // Looked up once: RTLD_NEXT gives the next definition after this one in lookup order, the real
  // function, and every start not made to fail goes on to it.
  static const auto next = reinterpret_cast<TCreate>(::dlsym(RTLD_NEXT, "pthread_create"));
  // With no failures armed, skips are left alone. Trace of (2, 1): calls one and two take
  // gSkipStarts from 2 to 1 to 0 and go through. Call three finds no skips, and fetch_sub turns 1
  // into 0, so it returns EAGAIN. Call four sees gFailStarts at 0 and passes.
  if (gFailStarts.load() > 0) {
    if (gSkipStarts.load() > 0)
      --gSkipStarts;
    else if (gFailStarts.fetch_sub(1) > 0)
      return EAGAIN;
  }
  return next(athread, aattr, aroutine, aarg);
}

namespace wurbrd {
namespace {

using zt::test::FreePort;

using zt::String;
using Clock = std::chrono::steady_clock;

// Written encoded as SecuredHash into the settings and handed as-is to the client that makes
// Bearer tokens, so the server and the client agree.
constexpr const char16_t* kCode = u"229-677";

// Collects lines of one kind of provider; a file-kind one also shows the
// file log level the server sets.
using Lines = zt::test::LogCapture;

// A start can install the key named in its settings, as StartAppliesTheSettingsScramblerKey shows.
// This guard puts back the key held when the fixture was built, so the next test starts from it.
struct ScramblerKeyGuard {
  uint32_t saved = zt::GetScramblerKey();
  ~ScramblerKeyGuard() { zt::SetScramblerKey(saved); }
};

// Every folder of the program inside a temporary folder: the settings and
// local-data folders derive from the user-data folder, which is set last.
class AppServerFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // Done first, so the captures and any server made later work in the temporary tree.
    folders.emplace(dir);

    // The hub outlives each test, so the captures are added here and removed in TearDown; while
    // added, lines logged during the test reach display and file.
    auto* hub = zt::GlobalLogGetOrCreate();
    hub->LogProviderAdd(&display, false);
    hub->LogProviderAdd(&file, false);
    hub->SetLogInitInitialized(true);
  }
  void TearDown() override {
    // The server goes first, while the captures are still registered and the folders still exist,
    // so whatever it logs or writes at shutdown has somewhere to go.
    server.reset();
    auto* hub = zt::GlobalLogGetOrCreate();
    // Removed before the fixture's members destroy them, so the hub never keeps a pointer to a
    // capture that is gone.
    hub->LogProviderRemove(&display);
    hub->LogProviderRemove(&file);
    folders.reset();
  }

  // Built from the folder functions, so these follow the temporary tree rather than a fixed place.
  String IniFile() const { return zt::GetSettingsDir() + u"WurloBoardSrvSvc.ini"; }
  String DataFile() const { return zt::GetLocalDataDir() + u"wurloboarddata.json"; }

  void WriteCertStore() {
    zt::test::WriteCertStore(dir, zt::GetSettingsDir() + u"security_server.xml");
  }

  // Settings with ports found free: the endpoint's, and with aweb the web
  // server's (else none).
  void WriteSettings(const std::string& options, bool aweb, bool withcode = true,
                     const std::string& allowed = "127.0.0.1") {
    // Lines end in CRLF. Both ports start as 0 and are filled in by SetPorts, which can rewrite
    // them in place on every retry.
    std::string text = "[Settings]\r\n";
    // With withcode false there is no SecuredHash line at all.
    if (withcode) text += "SecuredHash=" + zt::U8(SecurityCodeEncode(kCode)) + "\r\n";
    text += "Options=" + options + "\r\n";
    text += "ServerPort=0\r\n";
    text += "WebServerPort=0\r\n";
    // A single allowed client. AppServerOptions passes the address padded with blanks to show that
    // the server trims it.
    text += "[Settings\\AllowedClients]\r\n0=" + allowed + "\r\n";
    zt::test::WriteBytes(zt::U8(IniFile()), text);
    // Kept so that the retries in Start know whether to pick a web port again.
    web = aweb;
    SetPorts(FreePort(), web ? FreePort() : 0);
  }

  // The ports in the settings, whatever else they hold.
  void SetPorts(uint16_t aport, int awebport) {
    std::string text = zt::test::ReadBytes(zt::U8(IniFile()));
    for (const auto& [key, value] : {std::pair{"\nServerPort=", int{aport}}, std::pair{"\nWebServerPort=", awebport}}) {
      // The leading "\n" stops "ServerPort=" from matching inside "WebServerPort=", which ends in
      // the same text. The value up to the next CRLF is replaced, so "ServerPort=0" with aport
      // 40123 becomes "ServerPort=40123" whatever the old length. The file must hold both lines,
      // as WriteSettings writes them.
      const size_t at = text.find(key) + std::string(key).size();
      text.replace(at, text.find("\r\n", at) - at, std::to_string(value));
    }
    zt::test::WriteBytes(zt::U8(IniFile()), text);
    // Remembered for Post and WebGet, which connect to these ports.
    port = aport;
    webport = awebport;
  }

  // A server whose discovery answers on a port of its own.
  void NewServer() {
    server = std::make_unique<TWurBrdAppServer>();
    // A UDP port found free, so this server's discovery binds a port picked for it alone.
    server->discserver().DiscoveryPort = FreePort(SOCK_DGRAM);
  }

  // One start on the settings as they are.
  bool StartOnce(String& err) {
    NewServer();
    // No retry: tests that expect a start to fail call this directly, so the wanted failure is not
    // repeated on other ports.
    return server->WBSInitAllData(IniFile(), err);
  }

  // Starts the server. A port found free can be taken by another test before
  // the server binds it (the endpoint's and the web server's fail the start,
  // discovery's only leaves discovery off): then again on other ports.
  bool Start(String& err) {
    // At most ten attempts, each with a new server on the settings as they stand.
    for (int attempt = 1;; ++attempt) {
      bool ok = false;
      bool taken = false;
      try {
        ok = StartOnce(err);
        // Discovery losing its port does not fail the start, so after a success a taken port shows
        // only as discovery being off. After a failure, the error text tells whether a port was
        // taken.
        taken = ok ? !server->discserver().Active() : zt::test::PortTakenText(zt::U8(err));
      } catch (const zt::Exception& e) {
        // An exception about a taken port is retried like a failed start. Any other exception, or
        // one on the tenth attempt, propagates.
        if (attempt == 10 || !zt::test::PortTakenText(zt::U8(e.Message()))) throw;
        taken = true;
      }
      // Returns at the first start with no taken port. After ten attempts it returns whatever the
      // last one gave, which can be true with discovery off.
      if (!taken || attempt == 10) return ok;
      // The old server is destroyed before the ports are rewritten, so its listeners are gone
      // before the next try.
      server.reset();
      SetPorts(FreePort(), web ? FreePort() : 0);
    }
  }

  std::string Token() {
    // The client gets the same code the settings hold, so its token is the one the endpoint
    // accepts.
    auto client = zt::MakeObj<TWurBrdSettings_Client>();
    client->WBServerClientSecurityCode = kCode;
    String tok;
    client->WBAGetAuthSecuredData(true, tok);
    return zt::U8(tok);
  }

  zt::test::HttpAnswer Post(const std::string& body, const std::string& contentType) {
    // Built by hand so that any content type, including the ones the endpoint must refuse, is sent
    // exactly as given. Content-Length counts the bytes of the UTF-8 body.
    std::string req = "POST /wurloboard/v1/ HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + Token() +
                      "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\n\r\n" + body;
    return zt::test::Exchange(port, true, req);
  }

  zt::test::HttpAnswer WebGet(const std::string& path) {
    // The web server is reached on its own port with a plain GET and no token.
    return zt::test::Exchange(static_cast<uint16_t>(webport), false,
                              "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }

  std::vector<std::string> Board() {
    auto set = zt::MakeObj<TPickupItemSet>();
    // Fills a set of the test's own from the server's list, which the loop below then reads.
    server->WurBrdAppData().GetPickItemListCopy(*set);
    std::vector<std::string> items;
    for (const auto& it : set->PickupList())
      items.push_back(zt::U8(it->PickupID) + "=" + std::to_string(static_cast<int>(it->PickupState)));
    // Sorted as text, so comparisons ignore list order. "1=0" sorts after "13=1" because '=' comes
    // after the digits.
    std::sort(items.begin(), items.end());
    return items;
  }

  // Declared first, so it is destroyed last, after everything that may hold files in it.
  zt::test::TempDir dir;
  ScramblerKeyGuard keyGuard;
  Lines display{zt::lftDisplay};
  Lines file{zt::lftFile};
  std::unique_ptr<TWurBrdAppServer> server;
  uint16_t port = 0;
  // Stays 0 when the settings have no web server.
  int webport = 0;
  bool web = false;

 private:
  // Emplaced in SetUp and reset at the end of TearDown, so the folder setup covers the whole test,
  // the server's shutdown included.
  std::optional<zt::test::ProgramFolders> folders;
};

// ---- paths ----

TEST_F(AppServerFolders, DefaultFilePathsFollowTheFolders) {
  // Each kind and place pairs a folder function with the executable's name and the kind's
  // extension.
  const String name = zt::GetExeNameNoExt();
  EXPECT_EQ(GetDefaultFilePath(dfkIni, dfpKindFolder), zt::GetIniDataDir() + name + u".ini");
  EXPECT_EQ(GetDefaultFilePath(dfkLog, dfpKindFolder), zt::GetLogDirExpanded() + name + u".log");
  EXPECT_EQ(GetDefaultFilePath(dfkJson, dfpKindFolder), zt::GetSettingsDir() + name + u".json");
  EXPECT_EQ(GetDefaultFilePath(dfkLog, dfpProgramFolder), zt::GetExeDir() + name + u".log");
  EXPECT_EQ(GetDefaultFilePath(dfkJson, dfpLocalDataFolder), zt::GetLocalDataDir() + name + u".json");
}

TEST_F(AppServerFolders, CreatedIdleWithTheBoardConfiguration) {
  // Only constructed, with no settings loaded: nothing listens yet, but the file names already
  // follow the folders.
  NewServer();
  EXPECT_EQ(server->RT_WurBrdAppState(), wbasNotSet);
  EXPECT_FALSE(server->WBServerActive());
  EXPECT_FALSE(server->wbwebsrv().GetActive());
  EXPECT_EQ(server->wbserver().SCSecurityXmlFile, zt::GetSettingsDir() + u"security_server.xml");
  EXPECT_EQ(server->wbwebsrv().WebServerSecuredDataFileName, zt::GetUserDataDir() + u"wbwebserver.dat");
  EXPECT_EQ(server->DataLogger().LogDataFileName(),
            zt::GetLogDirExpanded() + zt::GetExeNameNoExt() + u".data.log");
  EXPECT_FALSE(server->DataLogger().LogDataActive());
  EXPECT_EQ(server->discserver().DiscoveryId, u"wurloboard");
}

// ---- start ----

TEST_F(AppServerFolders, MissingSecurityCodeStartsNothing) {
  WriteCertStore();
  // The third argument leaves out SecuredHash.
  WriteSettings("cliall", true, false);
  String err;
  // The error is not about a port, so Start makes a single attempt.
  EXPECT_FALSE(Start(err));
  EXPECT_EQ(err, u"Chybí bezpečnostní kód Wurlo Serveru");
  EXPECT_FALSE(server->WBServerActive());
  EXPECT_FALSE(server->wbwebsrv().GetActive());
  EXPECT_FALSE(server->discserver().Active());
  // The local data folder is never created, so the missing code ends the start before any data
  // work.
  EXPECT_FALSE(std::filesystem::exists(zt::U8(zt::GetLocalDataDir())));
}

// The data file is used only under the server's lock file. What stands
// under its name and is no lock file of the server's user ends the start
// with the folder and why, before the data file is read or written.
TEST_F(AppServerFolders, LockFileThatCannotBeUsedEndsTheStart) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;  // puts something under the lock's name
    const char16_t* reason;
  };
  // Each case puts a different non-lock under the lock's name. The expected reason names the lock
  // and says what is wrong with it.
  const std::vector<Case> cases = {
      {"a folder", [](const std::string& n) { std::filesystem::create_directory(n); },
       u"wurloboarddata.lock: Is a directory"},
      {"a link", [](const std::string& n) { std::filesystem::create_symlink("wurloboarddata.json", n); },
       u"wurloboarddata.lock is a link"},
      {"a file with contents", [](const std::string& n) { zt::test::WriteBytes(n, "x"); },
       u"wurloboarddata.lock is not empty: not a lock file"},
  };
  WriteCertStore();
  WriteSettings("", false);
  const std::string data = R"({"header":{"version":1},"items":[{"id_pickup":"A1","state":"preparing"}]})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, holding a valid data file with one pickup, so a rewrite would
    // show in its bytes.
    std::filesystem::remove_all(zt::U8(zt::GetLocalDataDir()));
    std::filesystem::create_directories(zt::U8(zt::GetLocalDataDir()));
    zt::test::WriteBytes(zt::U8(DataFile()), data);
    c.make(zt::U8(zt::GetLocalDataDir()) + "wurloboarddata.lock");
    String err;
    // StartOnce, because this failure has nothing to do with ports and must not be retried.
    EXPECT_FALSE(StartOnce(err));
    EXPECT_EQ(err, u"Složku " + zt::GetLocalDataDir() + u" nelze použít: " + c.reason);
    EXPECT_FALSE(server->WBServerActive());
    server.reset();
    // The data file keeps its exact bytes, so the refused start neither read it back nor wrote it.
    EXPECT_EQ(zt::test::ReadBytes(zt::U8(DataFile())), data);
  }
}

TEST_F(AppServerFolders, PortInUseIsAnErrorState) {
  WriteCertStore();
  WriteSettings("", false);
  // Another listener holds the endpoint's port.
  const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Zeroed, so the bind is on any address and port 0, and the system picks a free port;
  // getsockname then reads which one.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  ASSERT_EQ(::getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len), 0);
  // The endpoint is pointed at the port the blocker listens on; the web server is left off.
  SetPorts(ntohs(a.sin_port), 0);
  String err;
  // Not Start: its retry would move to a free port and hide the conflict under test.
  EXPECT_FALSE(StartOnce(err));
  ::close(blocker);
  // The text starts with "Error:" and goes on with the failure's details.
  EXPECT_EQ(err.substr(0, 6), u"Error:");
  EXPECT_GT(err.size(), 6u);
  EXPECT_EQ(server->RT_WurBrdAppState(), wbasError);
  EXPECT_EQ(server->RT_WurBrdAppStateHeader(), u"Nepřipojen");
  EXPECT_EQ(server->RT_WurBrdAppStateTextPublic(), u"Nepodařilo se aktivovat server");
  // A failed endpoint start leaves discovery off too.
  EXPECT_FALSE(server->discserver().Active());
}

// all means the allow lists become "*"; log means the file log level, the data log and request
// logging are switched on.
struct OptionCase {
  const char* name;
  const char* options;
  bool all;
  bool log;
};

class AppServerOptions : public AppServerFolders, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(AppServerOptions, SetAllowListsAndLogging) {
  const auto& c = GetParam();
  WriteCertStore();
  // The padded address shows that the allow lists hold the trimmed entry.
  WriteSettings(c.options, false, true, " 127.0.0.1 ");
  String err;
  ASSERT_TRUE(Start(err)) << zt::U8(err);
  for (zt::TStringList* list : {&server->wbserver().AllowedClients(), &server->wbwebsrv().AllowedClients()}) {
    ASSERT_EQ(list->Count(), 1) << c.options;
    // The settings keep the entries trimmed.
    EXPECT_EQ((*list)[0], c.all ? u"*" : u"127.0.0.1") << c.options;
  }
  // The file capture shows the level the server set: 9 with "log", else 0.
  EXPECT_EQ(file.Level(), c.log ? 9 : 0);
  EXPECT_EQ(server->DataLogger().LogDataActive(), c.log);
  EXPECT_EQ(server->wbserver().SCServerHTTPOpts.Contains(zt::scshoLogReqRespBase), c.log);

  // The body of a request and of its answer reach the data log only with "log".
  TWurBrdAppJsonCmd cmd;
  cmd.SetCmd_Get_Info();
  const std::string body = zt::U8(cmd.GetJSONData());
  ASSERT_EQ(Post(body, "application/json; charset=utf-8").status, 200);
  const std::string logged = zt::test::ReadBytes(zt::U8(server->DataLogger().LogDataFileName()));
  // Whether the sent body appears in the data log file tells whether request and answer bodies
  // were logged.
  EXPECT_EQ(logged.find(body) != std::string::npos, c.log) << logged;
}

// Words are matched without regard to case and split on commas without trimming, so " log" is not
// the word "log".
INSTANTIATE_TEST_SUITE_P(Words, AppServerOptions,
                         ::testing::Values(OptionCase{"cliallAndLog", "cliall,log", true, true},
                                           // A blank after the comma makes the word " log".
                                           OptionCase{"blankAfterComma", "cliall, log", true, false},
                                           OptionCase{"upperCase", "LOG,CLIALL", true, true},
                                           OptionCase{"logOnly", "log", false, true},
                                           OptionCase{"none", "", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppServerFolders, WebPortZeroRunsWithoutTheWebServer) {
  WriteCertStore();
  // web false writes WebServerPort=0.
  WriteSettings("", false);
  String err;
  ASSERT_TRUE(Start(err)) << zt::U8(err);
  // A start without the web server is a full success: no error text, and the state is OK.
  EXPECT_TRUE(err.empty());
  EXPECT_TRUE(server->WBServerActive());
  EXPECT_TRUE(server->discserver().Active());
  EXPECT_FALSE(server->wbwebsrv().GetActive());
  EXPECT_TRUE(display.Has(u"WebServer disabled"));
  EXPECT_EQ(server->RT_WurBrdAppState(), wbasOK);
  EXPECT_EQ(server->RT_WurBrdAppStateHeader(), u"Připojen");
  // A successful start creates the local data folder, unlike the refused one above.
  EXPECT_TRUE(std::filesystem::is_directory(zt::U8(zt::GetLocalDataDir())));
}

TEST_F(AppServerFolders, StoppingLeavesTheInactiveState) {
  WriteCertStore();
  WriteSettings("", true);
  String err;
  ASSERT_TRUE(Start(err)) << zt::U8(err);
  EXPECT_TRUE(server->wbwebsrv().GetActive());
  // Stopping by hand shuts the endpoint, the web server and discovery. The state then reads as
  // error, with a header different from a failed start's.
  server->SetWBServerActive(false);
  EXPECT_FALSE(server->WBServerActive());
  EXPECT_FALSE(server->wbwebsrv().GetActive());
  EXPECT_FALSE(server->discserver().Active());
  EXPECT_EQ(server->RT_WurBrdAppState(), wbasError);
  EXPECT_EQ(server->RT_WurBrdAppStateHeader(), u"Neaktivní");
}

// ---- endpoint answers ----

class AppServerEndpoint : public AppServerFolders {
 protected:
  void SetUp() override {
    AppServerFolders::SetUp();
    WriteCertStore();
    WriteSettings("", true);
    String err;
    // A fatal failure here skips the test body, so every endpoint test runs against a started
    // server with a web server.
    ASSERT_TRUE(Start(err)) << zt::U8(err);
  }
};

TEST_F(AppServerEndpoint, EmptyBodyIsNoContent) {
  // With an empty body the endpoint answers 204 and sends nothing back.
  auto a = Post("", "application/json; charset=utf-8");
  EXPECT_EQ(a.status, 204);
  EXPECT_TRUE(a.body.empty());
}

struct TypeCase {
  const char* name;
  const char* contentType;
  int status;
};

class AppServerContentType : public AppServerEndpoint, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(AppServerContentType, OnlyJsonInUtf8IsTaken) {
  const auto& c = GetParam();
  TWurBrdAppJsonCmd cmd;
  // Setting pickup 41 to preparing changes the board only when the request is taken.
  cmd.SetCmd_Set_Item(u"41", psPreparing);
  auto a = Post(zt::U8(cmd.GetJSONData()), c.contentType);
  EXPECT_EQ(a.status, c.status) << a.raw;
  if (c.status == 400) {
    EXPECT_EQ(a.reason, "Bad Request");
    // A refused request never reaches the command: the board stays empty.
    EXPECT_TRUE(Board().empty());
  } else {
    EXPECT_EQ(a.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_NE(a.body.find("\"success\""), std::string::npos) << a.body;
    EXPECT_EQ(Board(), (std::vector<std::string>{"41=1"}));
  }
}

// The media type and charset are matched without regard to case, and a charset must be given and
// must be UTF-8.
INSTANTIATE_TEST_SUITE_P(Types, AppServerContentType,
                         ::testing::Values(TypeCase{"json", "application/json; charset=utf-8", 200},
                                           TypeCase{"upperCase", "Application/JSON; charset=UTF-8", 200},
                                           TypeCase{"noCharset", "application/json", 400},
                                           TypeCase{"otherCharset", "application/json; charset=iso-8859-2", 400},
                                           TypeCase{"text", "text/plain; charset=utf-8", 400}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppServerEndpoint, DispatcherErrorIsAServerError) {
  // A well-formed command the dispatcher cannot run gives 500.
  auto a = Post("{\"command\": {\"method\": \"set\", \"cmd\": \"nothing\"}}", "application/json; charset=utf-8");
  EXPECT_EQ(a.status, 500) << a.raw;
  // The endpoint still serves the next request.
  TWurBrdAppJsonCmd cmd;
  cmd.SetCmd_Get_Items();
  // The failed command did not stop the endpoint.
  EXPECT_EQ(Post(zt::U8(cmd.GetJSONData()), "application/json; charset=utf-8").status, 200);
}

TEST_F(AppServerEndpoint, ChangeReachesTheWebServer) {
  // Pickup 77 is absent before the change, so finding it later proves the change came through the
  // endpoint.
  EXPECT_EQ(WebGet("/api/pickups").body.find("\"77\""), std::string::npos);
  TWurBrdAppJsonCmd cmd;
  cmd.SetCmd_Set_Item(u"77", psReadyForPickup);
  ASSERT_EQ(Post(zt::U8(cmd.GetJSONData()), "application/json; charset=utf-8").status, 200);
  auto a = WebGet("/api/pickups");
  EXPECT_EQ(a.status, 200);
  EXPECT_NE(a.body.find("\"77\""), std::string::npos) << a.body;
  // The change is also saved to the data file.
  EXPECT_TRUE(std::filesystem::exists(zt::U8(DataFile())));
}

TEST_F(AppServerEndpoint, RestartKeepsTheList) {
  // Changed by direct call, without the endpoint. The server is then destroyed and started again
  // on the same settings, with new ports only if one was taken.
  server->ChangePickupState(nullptr, u"5", psPreparing);
  server.reset();
  String err;
  ASSERT_TRUE(Start(err)) << zt::U8(err);
  EXPECT_EQ(Board(), (std::vector<std::string>{"5=1"}));
  // The web server gets the loaded list right after the start.
  EXPECT_NE(WebGet("/api/pickups").body.find("\"5\""), std::string::npos);
}

// ---- a "set" "items" whose data is no pickup set ----

constexpr const char* kJsonUtf8 = "application/json; charset=utf-8";

// Two pickups on the board and a count of the list's change events, wired
// before the server's threads start.
class AppServerSetItems : public AppServerFolders {
 protected:
  void SetUp() override {
    AppServerFolders::SetUp();
    WriteCertStore();
    // The FreePort() value is passed as aweb, so the server starts with a web server.
    WriteSettings("", FreePort());
    NewServer();
    // Set before WBSInitAllData, so the handler is in place before any server thread runs. events
    // is atomic because requests are handled on the server's threads.
    server->WurBrdAppData().OnPickupListChanged = [this](zt::TObject*, TPickupItemSet&) { ++events; };
    String err;
    ASSERT_TRUE(server->WBSInitAllData(IniFile(), err)) << zt::U8(err);
    server->ChangePickupState(nullptr, u"A1", psPreparing);
    server->ChangePickupState(nullptr, u"B2", psReadyForPickup);
    // Reset after the setup's own changes, so only changes made in the test body are counted.
    events = 0;
  }

  std::atomic<int> events{0};
};

struct BadSetCase {
  const char* name;
  std::string body;
};

class AppServerBadPickupSet : public AppServerSetItems, public ::testing::WithParamInterface<BadSetCase> {};

TEST_P(AppServerBadPickupSet, IsRefusedAndChangesNothing) {
  // Board, data file and web list are all taken before the request, so each can be compared after
  // it.
  const auto board = Board();
  const std::string file = zt::test::ReadBytes(zt::U8(DataFile()));
  const std::string web = WebGet("/api/pickups").body;
  ASSERT_NE(web.find("\"B2\""), std::string::npos) << web;

  auto a = Post(GetParam().body, kJsonUtf8);
  // A refused set still answers 200, carrying an error result in JSON.
  EXPECT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.Header("Content-Type"), kJsonUtf8);
  EXPECT_EQ(a.body, R"({"result":{"res":"error","text":"Chybn\u00e1 data seznamu pickup\u016f"}})");
  EXPECT_EQ(Board(), board);
  EXPECT_EQ(zt::test::ReadBytes(zt::U8(DataFile())), file);
  EXPECT_EQ(WebGet("/api/pickups").body, web);
  // A refused set raises no change event.
  EXPECT_EQ(events, 0);
}

std::string SetItemsBody(const std::string& data) {
  // Empty data leaves out the "data" key. SetItemsBody("null") gives
  // {"command":{"method":"set","cmd":"items","data":null}}.
  return R"({"command":{"method":"set","cmd":"items")" + (data.empty() ? "" : ",\"data\":" + data) + "}}";
}

// Each body lacks a part of a pickup set or gives it the wrong JSON type; noData has no data at
// all.
INSTANTIATE_TEST_SUITE_P(
    Bodies, AppServerBadPickupSet,
    ::testing::Values(BadSetCase{"noHeader", SetItemsBody(R"({"items":[{"id_pickup":"N1","state":"preparing"}]})")},
                      BadSetCase{"itemsNotArray", SetItemsBody(R"({"header":{"version":1},"items":{"a":1}})")},
                      BadSetCase{"headerNotObject", SetItemsBody(R"({"header":1,"items":[]})")},
                      BadSetCase{"noItems", SetItemsBody(R"({"header":{"version":1}})")},
                      BadSetCase{"array", SetItemsBody("[1,2]")},
                      BadSetCase{"text", SetItemsBody(R"("text")")},
                      BadSetCase{"null", SetItemsBody("null")},
                      BadSetCase{"noData", SetItemsBody("")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppServerSetItems, EmptyPickupSetStillClears) {
  // A valid header with an empty item array is a set, so it is taken.
  auto a = Post(SetItemsBody(R"({"header":{"version":1},"items":[]})"), kJsonUtf8);
  EXPECT_EQ(a.status, 204) << a.raw;
  EXPECT_TRUE(Board().empty());
  // The data file holds exactly the empty set, and the board and web list lose A1 and B2.
  EXPECT_EQ(zt::test::ReadBytes(zt::U8(DataFile())), R"({"header":{"version":1},"items":[]})");
  EXPECT_EQ(WebGet("/api/pickups").body.find("\"A1\""), std::string::npos);
  // Clearing the whole list counts as one change.
  EXPECT_EQ(events, 1);
}

// ---- a data file that holds no pickup set ----

// Start on a cut data file, post one pickup, stop: the cut bytes are kept
// beside the data file, which now holds the new pickup, and the kept file
// is named in an error line (errors also go to standard error).
TEST_F(AppServerFolders, CutDataFileIsKeptAtTheStart) {
  WriteCertStore();
  WriteSettings("", FreePort());
  std::filesystem::create_directories(zt::U8(zt::GetLocalDataDir()));
  // The JSON stops in the middle of a state value.
  const std::string cut = R"({"header":{"version":1},"items":[{"id_pickup":"A1","state":"prep)";
  zt::test::WriteBytes(zt::U8(DataFile()), cut);
  String err;
  ASSERT_TRUE(Start(err)) << zt::U8(err);
  // The unreadable file gives an empty board, not a failed start.
  EXPECT_TRUE(Board().empty());
  TWurBrdAppJsonCmd cmd;
  cmd.SetCmd_Set_Item(u"N1", psPreparing);
  ASSERT_EQ(Post(zt::U8(cmd.GetJSONData()), kJsonUtf8).status, 200);
  // Destroying the server stops it before the folder is listed.
  server.reset();

  std::vector<std::string> kept;
  // Everything but the data file and the lock is a kept copy; there must be exactly one, holding
  // the cut bytes.
  for (const auto& e : std::filesystem::directory_iterator(zt::U8(zt::GetLocalDataDir())))
    if (e.path().filename() != "wurloboarddata.json" && e.path().filename() != "wurloboarddata.lock")
      kept.push_back(e.path().string());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(zt::test::ReadBytes(kept[0]), cut);
  auto saved = zt::MakeObj<TPickupItemSet>();
  saved->LoadPickLstFromFile(DataFile());
  ASSERT_EQ(saved->Count(), 1);
  EXPECT_EQ(saved->PickupList()[0]->PickupID, u"N1");
  int lines = 0;
  // Exactly one captured line names both the data file and the kept copy, and its number is not an
  // info code.
  for (const auto& l : display.Lines())
    if (l.text.find(DataFile()) != String::npos && l.text.find(zt::S(kept[0])) != String::npos) {
      EXPECT_FALSE(zt::IsInfoErrorCode(l.nr)) << l.nr;
      ++lines;
    }
  EXPECT_EQ(lines, 1);
}

// ---- media callbacks ----

struct MediaCase {
  const char* name;
  const char16_t* command;
  std::vector<std::string> board;
};

class AppServerMediaCommand : public AppServerFolders, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(AppServerMediaCommand, ChangesTheBoard) {
  // Not started: the board works without settings or listeners.
  NewServer();
  server->ChangePickupState(nullptr, u"1", psPreparing);
  server->ChangePickupState(nullptr, u"2", psReadyForPickup);
  // Runs the command text; the board is checked right after the call returns.
  server->RunMediaCallbackCmd(u"m1", GetParam().command);
  EXPECT_EQ(Board(), GetParam().board);
}

// The fields after the "pickup" word show these roles. The third lists IDs set to preparing, and
// "clear" in it empties the board. The fourth lists IDs set to ready. The fifth lists IDs removed:
// a present ID leaves the board, and an absent one is added as unknown. Text without the exact
// word, in any case, changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Commands, AppServerMediaCommand,
    ::testing::Values(MediaCase{"clear", u"pickup;0;clear;;", {}},
                      MediaCase{"upperCaseWord", u"PICKUP;0;5;;", {"1=1", "2=2", "5=1"}},
                      MediaCase{"blanksAroundIds", u"pickup;0; 7 , 8 ;;", {"1=1", "2=2", "7=1", "8=1"}},
                      MediaCase{"otherWord", u"pickups;0;5;;", {"1=1", "2=2"}},
                      MediaCase{"empty", u"", {"1=1", "2=2"}},
                      // A removed identifier that is absent is added in the unknown state.
                      MediaCase{"allFields", u"pickup;2000;clear,12,13;11;1", {"11=2", "12=1", "13=1", "1=0"}},
                      MediaCase{"readyAndRemoved", u"pickup;0;;1;2", {"1=2"}},
                      MediaCase{"missingFields", u"pickup", {"1=1", "2=2"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppServerFolders, MediaCallbackRunsAfterItsDelay) {
  NewServer();
  const auto t0 = Clock::now();
  // The second field asks for a 150 ms delay, and the call returns before the change is made.
  server->WebCallBackMedia(u"m", u"pickup;150;6;;");
  EXPECT_TRUE(Board().empty());
  // Waits up to 10000 for the pending count to reach zero, then checks that the delay passed.
  zt::test::WaitUntil([&] { return server->MediaCallbacksPending() == 0; }, 10000);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(150));
  EXPECT_EQ(Board(), (std::vector<std::string>{"6=1"}));
}

TEST_F(AppServerFolders, StopWakesAndJoinsWaitingCallbacks) {
  NewServer();
  // Three callbacks, each waiting 600000 before acting.
  for (int i = 0; i < 3; ++i) server->WebCallBackMedia(u"m", u"pickup;600000;9;;");
  EXPECT_EQ(server->MediaCallbacksPending(), 3);
  const auto t0 = Clock::now();
  server.reset();
  // Destruction ends well within five seconds, so stopping does not sit out the callbacks' delays.
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
}

bool HasTextStarting(const std::vector<String>& atexts, const String& aprefix) {
  // rfind starting at position 0 can only match there, so this is a starts-with test.
  return std::any_of(atexts.begin(), atexts.end(), [&](const String& t) { return t.rfind(aprefix, 0) == 0; });
}

// A callback whose thread cannot start is dropped with a log line; nothing
// is left that the stop would have to join.
TEST_F(AppServerFolders, MediaCallbackWhoseThreadCannotStartIsDropped) {
  NewServer();
  // Fails only the next thread start, the one for this callback.
  FailThreadStarts(0, 1);
  EXPECT_NO_THROW(server->WebCallBackMedia(u"m", u"pickup;0;6;;"));
  // The counter reached zero, so the callback did try to start a thread.
  EXPECT_EQ(gFailStarts.load(), 0);
  EXPECT_EQ(server->MediaCallbacksPending(), 0);
  EXPECT_TRUE(HasTextStarting(display.Texts(), u"Media callback not started: pickup;0;6;;"));
  // The next callback starts normally, so the failed start left nothing blocking later ones.
  server->WebCallBackMedia(u"m", u"pickup;0;7;;");
  zt::test::WaitUntil([&] { return server->MediaCallbacksPending() == 0; }, 10000);
  EXPECT_EQ(Board(), (std::vector<std::string>{"7=1"}));
  server.reset();
}

// Discovery is not needed for the board to work: a thread it cannot start is
// logged and the board runs on.
TEST_F(AppServerFolders, DiscoveryWithoutAThreadLeavesTheBoardRunning) {
  WriteCertStore();
  WriteSettings("", false);
  String err;
  bool started = false;
  // The counters are re-armed before each attempt, so a retry on new ports fails discovery's start
  // again.
  for (int attempt = 0; attempt < 10 && !started; ++attempt) {
    if (attempt > 0) {
      // The endpoint's port was taken since it was found free.
      ASSERT_TRUE(zt::test::PortTakenText(zt::U8(err))) << zt::U8(err);
      server.reset();
      SetPorts(FreePort(), 0);
    }
    NewServer();
    // The endpoint's accepting and watching threads start, discovery's does not.
    FailThreadStarts(2, 1);
    started = server->WBSInitAllData(IniFile(), err);
  }
  ASSERT_TRUE(started) << zt::U8(err);
  EXPECT_EQ(gFailStarts.load(), 0);
  EXPECT_TRUE(server->WBServerActive());
  EXPECT_FALSE(server->discserver().Active());
  TWurBrdAppJsonCmd cmd;
  cmd.SetCmd_Get_Info();
  // The endpoint answers even though discovery is not running.
  EXPECT_EQ(Post(zt::U8(cmd.GetJSONData()), "application/json; charset=utf-8").status, 200);
}

// The settings' scrambler key is applied once, at start, and the Bearer keys
// are checked with it.
TEST_F(AppServerFolders, StartAppliesTheSettingsScramblerKey) {
  WriteCertStore();
  WriteSettings("", false);
  std::string text = zt::test::ReadBytes(zt::U8(IniFile()));
  const std::string stored = zt::U8(SecurityCodeEncode(kCode, 0x0BADF00D));
  // "SecuredHash=" is 12 characters, so the value starts 12 past the key and runs up to the CRLF;
  // it is replaced by the code encoded with the settings' key.
  text.replace(text.find("SecuredHash=") + 12, text.find("\r\n", text.find("SecuredHash=")) - text.find("SecuredHash=") - 12,
               stored);
  // "[Settings]\r\n" is also 12 characters, so the key's line goes right after the section header.
  text.insert(text.find("[Settings]\r\n") + 12, "ScramblerKey=0BADF00D\r\n");
  zt::test::WriteBytes(zt::U8(IniFile()), text);
  // Starting from the default key means a pass proves the start installed the key from the
  // settings.
  zt::SetScramblerKey(zt::DefaultScramblerKey);
  String err;
  ASSERT_TRUE(Start(err)) << zt::U8(err);
  // The guard puts the earlier key back when the fixture is destroyed.
  EXPECT_EQ(zt::GetScramblerKey(), 0x0BADF00Du);
  TWurBrdAppJsonCmd cmd;
  cmd.SetCmd_Get_Info();
  // The token is made after the start, so a 200 shows the Bearer check accepts it under the
  // installed key.
  EXPECT_EQ(Post(zt::U8(cmd.GetJSONData()), "application/json; charset=utf-8").status, 200);
}

TEST_F(AppServerFolders, WaitingCallbacksAreLimited) {
  NewServer();
  // Ten more than the limit, each with a long delay, so none finishes during the test.
  for (int i = 0; i < WBMaxMediaCallbackThreads + 10; ++i) server->WebCallBackMedia(u"m", u"pickup;600000;9;;");
  // The count stops at the limit: the ten extra requests add nothing to it.
  EXPECT_EQ(server->MediaCallbacksPending(), WBMaxMediaCallbackThreads);
}

}  // namespace
}  // namespace wurbrd
