// The board client against the real board server (endpoint over TLS, the
// server's own certificate store) and against a scripted TLS peer.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "HttpStubServer.h"
#include "HttpTestClient.h"
#include "MainThreadPump.h"
#include "NetTestCerts.h"
#include "ThrownKinds.h"
#include "WurloSecurity.h"
#include "ZTEncDec.h"
#include "ZTFormat.h"
#include "ZTLogBase.h"
#include "ZTMainThread.h"
#include "ZTNetDiscovery.h"
#include "ZTSSLHelperCommon.h"
#include "ZTRunTime.h"
#include "ProgramFolders.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"
#include "wurbrdapp.h"
#include "wurbrdappsrv.h"

namespace wurbrd {
namespace {

using Clock = std::chrono::steady_clock;
using zt::String;
using zt::test::CertSpec;
using zt::test::FreePort;
using zt::test::MakeCert;
using zt::test::PumpUntil;
using zt::test::StartOnFreePort;
using zt::test::StubServer;
using zt::test::TestCert;

// The code every client sends unless a test passes another; StartServer writes it, scrambled with
// the server's key, into the ini as SecuredHash.
constexpr const char16_t* kCode = u"229-677";

// Every client of this program trusts the tests' CA alone.
[[maybe_unused]] const auto* const kTrustTestCa =
    ::testing::AddGlobalTestEnvironment(new zt::test::TrustOnlyTestCaEnvironment);

// A client that counts what it hands its descendants.
class CountingClient : public TWurBrdAppClientBase {
 public:
  // Tests wait until received plus errors reaches the number of requests whose outcome they
  // expect, so each request must end in exactly one counted event.
  std::atomic<int> received{0};
  std::atomic<int> errors{0};

 protected:
  // Kind 1 is counted as an answer and kind 2 as an error; any other kind passes without being
  // counted.
  void DoTransferEvent(zt::TObject*, int akind) override {
    if (akind == 1) ++received;
    if (akind == 2) ++errors;
  }
};

// The saved key is read when the fixture is built. It is restored afterwards because StartServer
// with a non-default key changes the process-wide key, as TokenUsesTheKeyOfTheSettings asserts.
struct ScramblerKeyGuard {
  uint32_t saved = zt::GetScramblerKey();
  ~ScramblerKeyGuard() { zt::SetScramblerKey(saved); }
};

// The board server's folders in a temporary folder, its certificate store
// made from a certificate the test keeps, and clients pointed at it.
class BoardClient : public ::testing::Test {
 protected:
  // The program folders over the temporary dir are set before the store is written to Store(),
  // whose path is taken from the settings folder.
  void SetUp() override {
    zt::MainThread::SetMainThread();
    folders.emplace(dir);
    WriteStore(Leaf(), Store());
  }
  // Clients go before the server. Queued main-thread work is then drained until CheckSynchronize
  // finds none, and only after that are the folders reset.
  void TearDown() override {
    clients.clear();
    server.reset();
    while (zt::MainThread::CheckSynchronize()) {
    }
    folders.reset();
  }

  static TestCert& Leaf() {
    // Built once per process, so the server's store, every client's store and the stubs that
    // present Leaf() all share one certificate and key.
    static TestCert c = MakeCert(CertSpec{"localhost", "Test Org", -3600, 86400L * 365, 4660});
    return c;
  }
  // The same name and serial as Leaf(), another key.
  static TestCert& Other() {
    // Only the key differs from Leaf(), so the client must tell the two apart by more than name
    // and serial.
    static TestCert c = MakeCert(CertSpec{"localhost", "Test Org", -3600, 86400L * 365, 4660}, zt::test::MakeKey());
    return c;
  }
  String Store() const { return zt::GetSettingsDir() + u"security_server.xml"; }
  String IniFile() const { return zt::GetSettingsDir() + u"WurloBoardSrvSvc.ini"; }

  // Writes the certificate and key as PEM files in the temp dir and saves them into the XML store
  // at astore. StoreChangedBetweenRequests calls it again to swap the store's certificate partway
  // through a test.
  void WriteStore(const TestCert& acert, const String& astore) {
    zt::test::WriteBytes(dir.file("c.pem"), acert.pem);
    zt::test::WriteBytes(dir.file("k.pem"), acert.key.pem);
    zt::TSecurityXML_SSL s;
    s.SaveSecurityFromFiles(zt::S(dir.file("c.pem")), zt::S(dir.file("k.pem")), true, astore, u"");
  }

  // Writes the ini and starts a server, retrying on other ports through StartOnFreePort. The
  // ScramblerKey line is written only for a non-default key; for example, 0x1A2B3C4D is written as
  // eight hex digits.
  void StartServer(const std::string& allowed = "127.0.0.1", uint32_t akey = zt::DefaultScramblerKey) {
    String err;
    port = StartOnFreePort([&](uint16_t aport) {
      std::string text = "[Settings]\r\nSecuredHash=" + zt::U8(SecurityCodeEncode(kCode, akey)) + "\r\n";
      if (akey != zt::DefaultScramblerKey) text += "ScramblerKey=" + zt::U8(zt::IntToHex(akey, 8)) + "\r\n";
      text += "ServerPort=" + std::to_string(aport) + "\r\nWebServerPort=0\r\n";
      text += "[Settings\\AllowedClients]\r\n0=" + allowed + "\r\n";
      zt::test::WriteBytes(zt::U8(IniFile()), text);
      server = std::make_unique<TWurBrdAppServer>();
      // Discovery gets its own free UDP port so parallel servers do not collide.
      server->discserver().DiscoveryPort = FreePort(SOCK_DGRAM);
      // False is returned only when init failed because the port was taken, so another port is
      // tried; any other failure ends the search and is reported with err by the asserts below.
      return server->WBSInitAllData(IniFile(), err) || !zt::test::PortTakenText(zt::U8(err));
    });
    ASSERT_NE(port, 0);
    ASSERT_TRUE(server->WBServerActive()) << zt::U8(err);
  }

  template <class C = TWurBrdAppClientBase>
  C& NewClient(uint16_t aport, const String& acode = kCode) {
    auto owned = std::make_unique<C>();
    auto& c = *owned;
    clients.push_back(std::move(owned));
    c.WBSettings_Client().WBClientHostAddress = u"127.0.0.1:" + zt::IntToStr(aport);
    c.WBSettings_Client().WBServerClientSecurityCode = acode;
    // Points the client at the store beside the server's ini, so client and server read the same
    // certificate file.
    c.SetSecurityXmlBeside(IniFile());
    return c;
  }

  zt::test::TempDir dir;
  ScramblerKeyGuard keyGuard;
  std::unique_ptr<TWurBrdAppServer> server;
  std::vector<std::unique_ptr<TWurBrdAppClientBase>> clients;
  uint16_t port = 0;

 private:
  std::optional<zt::test::ProgramFolders> folders;
};

// ---- against the board server

TEST_F(BoardClient, SetConfigThenGetConfig) {
  // The sender changes two config values so that its hash differs from the server's, which is
  // asserted before the push. A second client then fetches the config.
  StartServer();
  auto& sender = NewClient(port);
  auto config = zt::MakeObj<TWurBrdAppConfig>();
  config->WBMediaFillColor = 0xFF112233;
  config->WurBrdStyle->WBTileSize[psReadyForPickup] = 11;
  sender.WurBrdAppData().SetWurBrdAppConfig(*config);
  const String sent = sender.WurBrdAppData().GetConfigHash();
  ASSERT_NE(sent, server->WurBrdAppData().GetConfigHash());

  String text;
  EXPECT_TRUE(sender.SCCliCmdCLient_Set_Config_Sync(text)) << zt::U8(text);
  EXPECT_EQ(server->WurBrdAppData().GetConfigHash(), sent);
  EXPECT_EQ(sender.RT_WurBrdAppState(), wbasOK);
  EXPECT_EQ(sender.RT_WurBrdAppStateHeader(), u"Připojen");

  auto& reader = NewClient(port);
  ASSERT_NE(reader.WurBrdAppData().GetConfigHash(), sent);
  reader.SCCliCmdCLient_Get_Config();
  // Get_Config is asynchronous, so the main thread is pumped until the reader's hash matches.
  EXPECT_TRUE(PumpUntil([&] { return reader.WurBrdAppData().GetConfigHash() == sent; }));
  EXPECT_EQ(reader.WurBrdAppData().WurBrdAppConfig()->WBMediaFillColor, 0xFF112233u);
}

TEST_F(BoardClient, TestConnectionTexts) {
  StartServer();
  auto& c = NewClient(port);
  String text;
  EXPECT_TRUE(c.WBTestConnection(nullptr, text));
  // rfind with position 0 checks only that the text starts with the found-and-answering message.
  EXPECT_EQ(text.rfind(u"Wurlo Board Server na adrese [127.0.0.1:" + zt::IntToStr(port) + u"] byl nalezen a odpovídá",
                       0),
            0u)
      << zt::U8(text);

  // A port that refuses connections gives the not-answering text, followed by a blank line and the
  // socket error.
  zt::test::RefusingPort refusing;
  auto& down = NewClient(refusing.port);
  EXPECT_FALSE(down.WBTestConnection(nullptr, text));
  EXPECT_EQ(text, u"Wurlo Board Server na adrese [" + down.WBSettings_Client().WBClientHostAddress +
                      u"] neodpovídá nebo odmítl připojení\r\n\r\nconnect: Connection refused");
  EXPECT_EQ(down.RT_WurBrdAppState(), wbasError);
  EXPECT_EQ(down.RT_WurBrdAppStateTextPublic(), u"Chyba připojení");
}

// The token is scrambled with the key of the client's settings, not with
// whatever key the process holds.
TEST_F(BoardClient, TokenUsesTheKeyOfTheSettings) {
  // Starting the server with this key also sets it in the process. A client without the key in its
  // own settings is still refused, and one with it succeeds.
  const uint32_t key = 0x1A2B3C4D;
  StartServer("127.0.0.1", key);
  ASSERT_EQ(zt::GetScramblerKey(), key);
  auto& wrong = NewClient(port);
  String text;
  EXPECT_FALSE(wrong.SCCliCmdCLient_Set_Config_Sync(text));
  EXPECT_EQ(text, u"Unauthorized");
  auto& right = NewClient(port);
  right.WBSettings_Client().WBScramblerKey = key;
  EXPECT_TRUE(right.SCCliCmdCLient_Set_Config_Sync(text)) << zt::U8(text);
}

struct RefusalCase {
  const char* name;
  const char16_t* code;
  const char* allowed;
  const char16_t* text;
};

class BoardClientRefused : public BoardClient, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(BoardClientRefused, SetConfigFails) {
  const auto& c = GetParam();
  StartServer(c.allowed);
  auto& client = NewClient(port, c.code);
  String text;
  EXPECT_FALSE(client.SCCliCmdCLient_Set_Config_Sync(text));
  EXPECT_EQ(text, c.text);
}

// A wrong code and an empty code are both refused as Unauthorized; a server that allows only
// another address answers Forbidden.
INSTANTIATE_TEST_SUITE_P(Server, BoardClientRefused,
                         ::testing::Values(RefusalCase{"wrong_code", u"111-111", "127.0.0.1", u"Unauthorized"},
                                           RefusalCase{"no_code", u"", "127.0.0.1", u"Unauthorized"},
                                           RefusalCase{"address_not_allowed", kCode, "10.9.8.7", u"Forbidden"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- nothing is sent

TEST_F(BoardClient, MissingStoreSendsNothing) {
  // The stub would answer, but the client's store is first a missing file and then a malformed
  // one. Both fail with their own text, and the stub never sees a connection.
  StubServer stub(StubServer::Answer, true, &Leaf(), "HTTP/1.1 204 No Content\r\n\r\n");
  auto& c = NewClient(stub.port);
  c.WBClientSecurityXml = zt::GetSettingsDir() + u"none.xml";
  String text;
  EXPECT_FALSE(c.SCCliCmdCLient_Set_Config_Sync(text));
  EXPECT_EQ(text, u"Soubor nebyl nalezen " + c.WBClientSecurityXml);
  EXPECT_EQ(c.RT_WurBrdAppState(), wbasError);
  EXPECT_EQ(c.RT_WurBrdAppStateHeader(), u"Nepřipojen");

  zt::test::WriteBytes(zt::U8(c.WBClientSecurityXml), "<not a store");
  EXPECT_FALSE(c.SCCliCmdCLient_Set_Config_Sync(text));
  EXPECT_EQ(text, u"Nelze načíst " + c.WBClientSecurityXml);
  EXPECT_EQ(stub.Connections(), 0);
}

TEST_F(BoardClient, NoAddressSendsNothing) {
  // The port is irrelevant because the address is cleared. The failure text is also what the
  // public state shows.
  auto& c = NewClient(1);
  c.WBSettings_Client().WBClientHostAddress.clear();
  String text;
  EXPECT_FALSE(c.SCCliCmdCLient_Set_Config_Sync(text));
  EXPECT_EQ(text, u"Klient nemá nastavenou adresu serveru");
  EXPECT_EQ(c.RT_WurBrdAppStateTextPublic(), u"Klient nemá nastavenou adresu serveru");
}

// A server whose certificate is not the store's gets no request, even with
// the same name and serial.
TEST_F(BoardClient, OtherCertificateGetsNoToken) {
  // The handshake takes place, since the stub serves one connection, but no request bytes reach
  // it.
  StubServer stub(StubServer::Answer, true, &Other(), "HTTP/1.1 204 No Content\r\n\r\n");
  auto& c = NewClient(stub.port);
  String text;
  EXPECT_FALSE(c.SCCliCmdCLient_Set_Config_Sync(text));
  EXPECT_EQ(text, u"Server certificate not accepted");
  ASSERT_TRUE(stub.WaitServed(1));
  EXPECT_EQ(stub.Received(), "");
}

// ---- answers

struct AnswerCase {
  const char* name;
  std::string raw;
  bool ok;
  const char16_t* text;
};

class BoardClientAnswers : public BoardClient, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(BoardClientAnswers, SyncResult) {
  const auto& c = GetParam();
  StubServer stub(StubServer::Answer, true, &Leaf(), c.raw);
  auto& client = NewClient(stub.port);
  String text;
  EXPECT_EQ(client.SCCliCmdCLient_Set_Config_Sync(text), c.ok);
  EXPECT_EQ(text, c.text);
  // The request carried the scrambled code.
  auto got = zt::test::ParseAnswer("HTTP/1.1 200 X\r\n" + stub.Received().substr(stub.Received().find("\r\n") + 2));
  String code;
  // The Authorization value, after its first seven characters, must decode to "wurloboard="
  // followed by the code.
  EXPECT_TRUE(SecurityCodeDecode(zt::S(got.Header("Authorization").substr(7)), code));
  EXPECT_EQ(code, String(u"wurloboard=") + kCode);
  EXPECT_EQ(got.Header("Content-Type"), "application/json; charset=utf-8");
}

// Omits Content-Type when ct is empty; Content-Length is the body's byte count, for example the
// size of the Success JSON.
std::string Answer200(const std::string& ct, const std::string& body) {
  std::string a = "HTTP/1.1 200 OK\r\n";
  if (!ct.empty()) a += "Content-Type: " + ct + "\r\n";
  return a + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string Success = "{\"result\":{\"res\":\"success\",\"text\":\"ok\"}}";
const std::string SuccessAnswer = Answer200("application/json; charset=utf-8", Success);

// The media type is compared without regard to case. An empty body, a wrong media type (whose text
// has two spaces), and a missing or other charset each fail with their own text. A 204 fails with
// empty text, and a 500 fails with its reason phrase.
INSTANTIATE_TEST_SUITE_P(
    Stub, BoardClientAnswers,
    ::testing::Values(AnswerCase{"success", SuccessAnswer, true, u"ok"},
                      AnswerCase{"case_ignored", Answer200("Application/JSON; charset=UTF-8", Success), true, u"ok"},
                      AnswerCase{"empty", Answer200("application/json; charset=utf-8", ""), false,
                                 u"Prázdná data odpovědi"},
                      AnswerCase{"content_type", Answer200("text/plain; charset=utf-8", Success), false,
                                 u"Chybná data odpovědi  (ct)"},
                      AnswerCase{"charset", Answer200("application/json; charset=iso-8859-2", Success), false,
                                 u"Chybná data odpovědi (chs)"},
                      AnswerCase{"no_charset", Answer200("application/json", Success), false,
                                 u"Chybná data odpovědi (chs)"},
                      AnswerCase{"no_content", "HTTP/1.1 204 No Content\r\n\r\n", false, u""},
                      AnswerCase{"server_error", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n",
                                 false, u"Internal Server Error"}),
    [](const auto& info) { return std::string(info.param.name); });

// An asynchronous command with a bad answer puts its error text after the public prefix and also
// keeps it alone as the error text.
TEST_F(BoardClient, AsyncBadAnswerIsAnErrorState) {
  StubServer stub(StubServer::Answer, true, &Leaf(), Answer200("text/plain", "x"));
  auto& c = NewClient(stub.port);
  c.SCCliCmdCLient_Get_Info();
  ASSERT_TRUE(PumpUntil([&] { return c.RT_WurBrdAppStateTextPublic() == u"Chyba připojení: Chybná data odpovědi  (ct)"; }));
  EXPECT_EQ(c.RT_WurBrdAppStateHeader(), u"Nepřipojen");
  EXPECT_EQ(c.RT_WurBrdAppStateTextError(), u"Chybná data odpovědi  (ct)");
}

TEST_F(BoardClient, PickupChangeNeedsTheOption) {
  auto& c = NewClient(1);
  try {
    // A client with default settings must throw zt::Exception with this message; if the call
    // returns, the test fails.
    c.ChangePickupState(nullptr, u"12", psReadyForPickup);
    FAIL() << "no exception";
  } catch (const zt::Exception& e) {
    EXPECT_EQ(e.Message(), u"Error ChangePickupState not allowed");
  }
}

// ---- each request is decided on what held when it was sent

int Requests(const std::string& areceived) {
  int n = 0;
  for (size_t at = areceived.find("POST "); at != std::string::npos; at = areceived.find("POST ", at + 1)) ++n;
  return n;
}

// A store that takes a while to read, as a large one does.
long PadStore(const String& astore) {
  const std::string path = zt::U8(astore);
  zt::test::WriteBytes(path, zt::test::ReadBytes(path) + "<!--" + std::string(2u << 20, 'p') + "-->\r\n");
  const auto start = Clock::now();
  String pin, reason;
  EXPECT_TRUE(zt::GetSecurityXmlCertPin(astore, pin, reason)) << zt::U8(reason);
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The first request's handshake ends while the second one reads the store.
TEST_F(BoardClient, BackToBackRequestsWithASlowStore) {
  // The held stub is released from another thread after about half a store read, while the second
  // command is running. Both requests must get answers, and the stub must see two POSTs.
  const long readMs = PadStore(Store());
  StubServer stub(StubServer::Answer, true, &Leaf(), SuccessAnswer);
  stub.Hold();
  auto& c = NewClient<CountingClient>(stub.port);
  c.SCCliCmdCLient_Get_Info();
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(readMs / 2));
    stub.Release();
  });
  c.SCCliCmdCLient_Get_Info();
  release.join();
  ASSERT_TRUE(PumpUntil([&] { return c.received + c.errors == 2; }));
  EXPECT_EQ(c.received, 2);
  EXPECT_EQ(c.errors, 0);
  EXPECT_EQ(Requests(stub.Received()), 2);
}

// The first request pins the certificate the store held when it was sent,
// the second the one it holds afterwards; the server presents the first.
TEST_F(BoardClient, StoreChangedBetweenRequests) {
  StubServer stub(StubServer::Answer, true, &Leaf(), SuccessAnswer);
  stub.Hold();
  auto& c = NewClient<CountingClient>(stub.port);
  c.SCCliCmdCLient_Get_Info();
  // The stub serves one connection after another: the first request's must
  // be the first it takes, for the error to be the last thing that happens.
  ASSERT_TRUE(PumpUntil([&] { return stub.Connections() == 1; }));
  // The second request pins Other() while the stub still presents Leaf(). It is rejected before
  // sending, so only one POST arrives and its error text remains.
  WriteStore(Other(), Store());
  c.SCCliCmdCLient_Get_Info();
  stub.Release();
  ASSERT_TRUE(PumpUntil([&] { return c.received + c.errors == 2; }));
  EXPECT_EQ(c.received, 1);
  EXPECT_EQ(c.errors, 1);
  EXPECT_EQ(Requests(stub.Received()), 1);
  EXPECT_EQ(c.RT_WurBrdAppStateTextError(), u"Server certificate not accepted");
}

// ---- the state follows the requests in the order they were sent

// The server a request meets: one with the store's certificate, one with
// another; none: the command finds no store and sends nothing.
enum class Peer { StoreCert, OtherCert, None };

struct OrderCase {
  const char* name;
  Peer first;  // its outcome comes last
  Peer second;
  TWurBrdAppState state;
  const char16_t* publicText;  // "%s": the store's name
  const char16_t* errorText;
};

// Makes gtest print the case's name rather than the struct's bytes.
void PrintTo(const OrderCase& acase, std::ostream* aout) { *aout << acase.name; }

class BoardClientOrder : public BoardClient, public ::testing::WithParamInterface<OrderCase> {
 protected:
  // Peer::None maps to Other(), but in the cases below only the second peer is ever None, and then
  // no stub is built for it.
  static const TestCert& Cert(Peer apeer) { return apeer == Peer::StoreCert ? Leaf() : Other(); }
};

// The first request's outcome arrives after the second command's: the state
// shows the second command's.
TEST_P(BoardClientOrder, LaterOutcomeOfAnEarlierRequestLeavesTheState) {
  // The first stub holds its connection while the second command meets another stub or a missing
  // store. Once the second outcome is counted, the first is released so that its outcome arrives
  // last.
  const auto& t = GetParam();
  StubServer first(StubServer::Answer, true, &Cert(t.first), SuccessAnswer);
  first.Hold();
  auto& c = NewClient<CountingClient>(first.port);
  c.SCCliCmdCLient_Get_Info();
  ASSERT_TRUE(PumpUntil([&] { return first.Connections() == 1; }));

  std::optional<StubServer> second;
  if (t.second != Peer::None) {
    second.emplace(StubServer::Answer, true, &Cert(t.second), SuccessAnswer);
    c.WBSettings_Client().WBClientHostAddress = u"127.0.0.1:" + zt::IntToStr(second->port);
  } else {
    c.WBClientSecurityXml = zt::GetSettingsDir() + u"none.xml";
  }
  c.SCCliCmdCLient_Get_Info();
  // Each request's last event is the one counted: its answer or its error.
  const int sent = t.second != Peer::None ? 2 : 1;
  // With a second peer, the wait is for one event, the second request's; for answer_after_refusal
  // the wait is for zero events.
  ASSERT_TRUE(PumpUntil([&] { return c.received + c.errors == sent - 1; }));
  first.Release();
  ASSERT_TRUE(PumpUntil([&] { return c.received + c.errors == sent; }));

  EXPECT_EQ(c.RT_WurBrdAppState(), t.state);
  // publicText gets the store path at "%s"; for example, it becomes the not-found text followed by
  // the path of none.xml.
  EXPECT_EQ(c.RT_WurBrdAppStateTextPublic(), zt::Format(t.publicText, {c.WBClientSecurityXml}));
  EXPECT_EQ(c.RT_WurBrdAppStateTextError(), t.errorText);
}

// In each case the final state follows the second command: an error after a rejected certificate,
// OK with empty texts after an answer, and the not-found text with an empty error text after a
// missing store.
INSTANTIATE_TEST_SUITE_P(
    Requests, BoardClientOrder,
    ::testing::Values(OrderCase{"answer_after_failure", Peer::StoreCert, Peer::OtherCert, wbasError,
                                u"Chyba připojení", u"Server certificate not accepted"},
                      OrderCase{"failure_after_answer", Peer::OtherCert, Peer::StoreCert, wbasOK, u"", u""},
                      OrderCase{"answer_after_refusal", Peer::StoreCert, Peer::None, wbasError,
                                u"Soubor nebyl nalezen %s", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- exceptions

class BoardClientExceptions : public BoardClient, public ::testing::WithParamInterface<zt::test::ThrownCase> {};

// A synchronous command never raises: what it meets is its failure text and
// the error state.
TEST_P(BoardClientExceptions, SyncCommandNeverRaises) {
  const auto& t = GetParam();
  StubServer stub(StubServer::Answer, true, &Leaf(), SuccessAnswer);
  auto& c = NewClient(stub.port);
  bool raised = false;
  // Only the first status update throws, so the updates that follow, including the one that
  // records the error state, run normally.
  c.OnUpdateStatus = [&](zt::TObject*) {
    if (!raised) {
      raised = true;
      t.raise();
    }
  };
  String text;
  bool ok = true;
  // Each thrown kind must be turned into a false result, the kind's text, and an error text with
  // the "Post failed: " prefix.
  EXPECT_NO_THROW(ok = c.SCCliCmdCLient_Set_Config_Sync(text));
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, t.text);
  EXPECT_EQ(c.RT_WurBrdAppState(), wbasError);
  EXPECT_EQ(c.RT_WurBrdAppStateTextError(), u"Post failed: " + String(t.text));
}

INSTANTIATE_TEST_SUITE_P(Kinds, BoardClientExceptions, ::testing::ValuesIn(zt::test::ThrownKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- without the certificate-information check

struct NoCheckCase {
  const char* name;
  std::string san;
  bool nocih;
  const char16_t* text;  // empty: accepted
};

class BoardClientNoCheck : public BoardClient, public ::testing::WithParamInterface<NoCheckCase> {};

// With "nocih" the trust store and the address decide; without it the
// store's certificate does, even over a trusted one.
TEST_P(BoardClientNoCheck, TrustedAuthorityAndAddress) {
  const auto& t = GetParam();
  // Incremented on every case, so each CA-issued certificate gets its own serial: 2001, 2002 and
  // so on.
  static long serial = 2000;
  TestCert cert = zt::test::MakeCaIssuedCert(t.san, ++serial);
  StubServer stub(StubServer::Answer, true, &cert, SuccessAnswer);
  auto& c = NewClient(stub.port);
  if (t.nocih) c.WBSettings_Client().WBAppOpts.Include(wbaoDontCheckCIH);
  String text;
  // An empty expected text means the call is accepted with text "ok" and one POST; any other text
  // means it is rejected with no POST.
  EXPECT_EQ(c.SCCliCmdCLient_Set_Config_Sync(text), String(t.text).empty());
  EXPECT_EQ(text, String(t.text).empty() ? u"ok" : t.text);
  // Waiting until the stub has served its connection makes the POST count final.
  ASSERT_TRUE(stub.WaitServed(1));
  EXPECT_EQ(Requests(stub.Received()), String(t.text).empty() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    TestCa, BoardClientNoCheck,
    ::testing::Values(NoCheckCase{"nocih_right_address", "IP:127.0.0.1", true, u""},
                      NoCheckCase{"nocih_other_address", "IP:127.0.0.2", true, u"Server certificate not accepted"},
                      NoCheckCase{"nocih_name_only", "DNS:localhost", true, u"Server certificate not accepted"},
                      NoCheckCase{"store_wins_over_trust", "IP:127.0.0.1", false, u"Server certificate not accepted"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wurbrd
