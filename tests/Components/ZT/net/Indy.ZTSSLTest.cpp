/*
 * Drives the TLS-capable server base (TNetServerBaseSSLZT) attached to a bare TIdTCPServer, using
 * OpenSSL clients and raw sockets. The fixture writes a certificate store, links the server to
 * `link`, enables TLS and installs a minimal request handler. That handler answers every
 * blank-line-terminated request with a fixed "ok" response and brackets its work with the header
 * time-out calls. TlsClient pins the protocol version range, so the allowed TLS versions can be
 * tested. Other tests cover refusals, limits, time-outs, stopping, activation failures, port
 * rules, logging, pause counting and peer certificate hash checks.
 */
#include "Indy.ZTSSL.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/stream_traits.hpp>
#include <chrono>
#include <mutex>
#include <thread>

#include "HttpTestClient.h"
#include "NetTestCerts.h"
#include "ZTSSLHelperCommon.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

namespace zt {
namespace {

using zt::test::ConnectTcp;

using namespace std::chrono_literals;

// HTTP layers read requests with Boost.Beast straight from a connection.
static_assert(boost::beast::is_sync_stream<TIdContext>::value);

// True when the peer closes within aWaitMs (reads return 0 or an error).
bool ClosedWithin(int fd, int aWaitMs) {
  // Waits in 50 ms poll slices until the deadline. The first readable event that yields 0 or an
  // error counts as closed, while data that arrives is read and discarded.
  pollfd p{fd, POLLIN, 0};
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aWaitMs);
  while (std::chrono::steady_clock::now() < end) {
    if (::poll(&p, 1, 50) > 0) {
      char buf[512];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return true;
    }
  }
  return false;
}

// A TLS client connection made with OpenSSL directly.
class TlsClient {
 public:
  // Connects and runs the handshake at once. `ok` holds the handshake result, and `error` holds
  // OpenSSL's first queued error text.
  TlsClient(uint16_t port, int minVer, int maxVer) {
    ctx = SSL_CTX_new(TLS_client_method());
    // Security level 0 lets the client itself offer TLS 1.0 and 1.1, so a refusal of those
    // versions can only come from the server.
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(ctx, minVer);
    SSL_CTX_set_max_proto_version(ctx, maxVer);
    fd = ConnectTcp(port);
    // When the TCP connect fails, `ssl` stays null and `ok` stays false.
    if (fd < 0) return;
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    ok = SSL_connect(ssl) == 1;
    char buf[256] = {};
    ERR_error_string_n(ERR_peek_error(), buf, sizeof buf);
    error = buf;
    // Clears the error queue so it does not leak into later OpenSSL calls in the same thread.
    ERR_clear_error();
  }
  ~TlsClient() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
    SSL_CTX_free(ctx);
  }
  int Version() const { return SSL_version(ssl); }
  // Reads until the fixture's fixed answer ending "\r\n\r\nok" has arrived, or until the
  // connection ends.
  std::string Request(const std::string& req) {
    if (SSL_write(ssl, req.data(), static_cast<int>(req.size())) <= 0) return {};
    std::string out;
    char buf[1024];
    while (out.find("\r\n\r\nok") == std::string::npos) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // The server ended the connection.
  bool Closed() {
    char buf[64];
    // A read returning 0 or less is taken as closed. It blocks while the connection stays open and
    // silent.
    return SSL_read(ssl, buf, sizeof buf) <= 0;
  }

  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  int fd = -1;
  bool ok = false;
  std::string error;
};

class TlsServerTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // The listener the server base controls through SetServerLink. Tests read its bindings and
  // limits directly.
  TIdTCPServer link;
  std::unique_ptr<TNetServerBaseSSLZT> srv;
  // Delay the handler adds before answering, used to outlast the header time-out.
  std::atomic<int> handlerDelayMs{0};
  std::mutex logLock;
  std::vector<std::pair<int32_t, String>> lines;

  void SetUp() override {
    // The store must exist before activation reads it.
    test::WriteCertStore(dir, Store());
    srv = std::make_unique<TNetServerBaseSSLZT>(nullptr);
    srv->OnLogP = [this](TObject*, int32_t nr, const String& what) {
      std::lock_guard<std::mutex> l(logLock);
      lines.emplace_back(nr, what);
    };
    srv->SetServerLink(&link);
    srv->OptionsCom.Include(soUseSSL);
    srv->SSL().SSLSettingsZT().SecurityXMLFile = Store();
    // A trivial request handler: a request is everything up to an empty line.
    link.OnExecute = [this](TIdContext& c) {
      std::string buf;
      char chunk[512];
      for (;;) {
        // A read of 0 bytes ends the handler and with it the connection.
        size_t n = c.Read(chunk, sizeof chunk);
        if (n == 0) return;
        buf.append(chunk, n);
        if (buf.find("\r\n\r\n") == std::string::npos) continue;
        // Each complete request is answered once, and the buffer is cleared before the next one.
        buf.clear();
        // This call, together with AwaitRequestHeader after the answer, brackets the handler's
        // work. The time-out test expects idle time to be limited but not a 900 ms handler.
        c.RequestHeaderReceived();
        if (handlerDelayMs.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(handlerDelayMs.load()));
        if (!c.WriteAll("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")) return;
        c.AwaitRequestHeader();
      }
    };
  }
  // Stops the server before `logLock` and `lines` are destroyed, because they are declared after
  // `srv` and its log callback uses them.
  void TearDown() override {
    srv.reset();
  }
  String Store() { return S(dir.file("security_server.xml")); }
  // The port actually bound: the first binding of the listener.
  uint16_t Port() { return link.Bindings.at(0).Port; }
  // Matches the log number exactly and the text by prefix only.
  bool HasLine(int32_t nr, const String& prefix) {
    std::lock_guard<std::mutex> l(logLock);
    for (auto& [n, t] : lines)
      if (n == nr && t.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

struct VersionCase {
  const char* name;
  int version;
  bool accepted;
};

class TlsVersionTest : public TlsServerTest, public ::testing::WithParamInterface<VersionCase> {};

// Only TLS 1.2 and 1.3 may complete the handshake, and an accepted client serves a request.
TEST_P(TlsVersionTest, AcceptsOnlyTls12And13) {
  ASSERT_TRUE(srv->SetActiveEx(true, true));
  const auto& c = GetParam();
  // Equal minimum and maximum pin the client to exactly one version.
  TlsClient client(Port(), c.version, c.version);
  EXPECT_EQ(client.ok, c.accepted);
  if (c.accepted) {
    EXPECT_EQ(client.Version(), c.version);
    std::string answer = client.Request("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  } else {
    // The server's refusal, not the client's own.
    EXPECT_NE(client.error.find("alert protocol version"), std::string::npos) << client.error;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, TlsVersionTest,
                         ::testing::Values(VersionCase{"TLS12", TLS1_2_VERSION, true},
                                           VersionCase{"TLS13", TLS1_3_VERSION, true},
                                           VersionCase{"TLS11", TLS1_1_VERSION, false},
                                           VersionCase{"TLS10", TLS1_VERSION, false}),
                         [](const auto& i) { return std::string(i.param.name); });

// A plain-text request to the TLS port gets no HTTP answer. With nbloLogServerSSLExceptionAsInfo,
// the accept failure is logged under number 1.
TEST_F(TlsServerTest, PlainTextRefusedAndLogged) {
  srv->NetBaseZTLogOptions.Include(nbloLogServerSSLExceptionAsInfo);
  ASSERT_TRUE(srv->SetActiveEx(true, true));
  int fd = ConnectTcp(Port());
  ASSERT_GE(fd, 0);
  std::string req = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::send(fd, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
  ::close(fd);
  EXPECT_EQ(got.find("HTTP/"), std::string::npos);
  test::WaitUntil([&] { return HasLine(1, u"Exception PeerIP=127.0.0.1: EIdOSSLAcceptError "); }, 5000);
  EXPECT_TRUE(HasLine(1, u"Exception PeerIP=127.0.0.1: EIdOSSLAcceptError "));
}

TEST_F(TlsServerTest, ConnectionLimitRefusesAtAccept) {
  srv->SetMaxClients(2);
  // SetMaxClients is passed straight on to the listener's MaxConnections.
  EXPECT_EQ(link.MaxConnections, 2);
  ASSERT_TRUE(srv->SetActiveEx(true, true));
  TlsClient a(Port(), TLS1_2_VERSION, TLS1_3_VERSION);
  TlsClient b(Port(), TLS1_2_VERSION, TLS1_3_VERSION);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(srv->ClientCount(), 2);
  int fd = ConnectTcp(Port());
  ASSERT_GE(fd, 0);
  // A third connection over the limit is closed at accept, while the first client keeps being
  // served.
  EXPECT_TRUE(ClosedWithin(fd, 5000));
  ::close(fd);
  EXPECT_EQ(a.Request("GET / HTTP/1.1\r\n\r\n").substr(0, 15), "HTTP/1.1 200 OK");
}

// Worked timing: the header time-out is 300 ms and the handler takes 900 ms. The request still
// gets its answer, because the time-out does not run during the handler. Afterwards it runs again,
// closing the idle connection, and a connection that never handshakes is closed as well.
TEST_F(TlsServerTest, IdleConnectionTimesOutButLongRequestIsNotCut) {
  link.HeaderTimeoutMS = 300;
  handlerDelayMs = 900;
  ASSERT_TRUE(srv->SetActiveEx(true, true));
  TlsClient busy(Port(), TLS1_2_VERSION, TLS1_3_VERSION);
  ASSERT_TRUE(busy.ok);
  EXPECT_EQ(busy.Request("GET / HTTP/1.1\r\n\r\n").substr(0, 15), "HTTP/1.1 200 OK");
  // Idle after the answer: the header time-out runs again.
  EXPECT_TRUE(busy.Closed());
  // A connection that never completes its handshake.
  int fd = ConnectTcp(Port());
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(ClosedWithin(fd, 5000));
  ::close(fd);
}

TEST_F(TlsServerTest, StopEndsConnectedClientsPromptly) {
  ASSERT_TRUE(srv->SetActiveEx(true, true));
  std::vector<std::unique_ptr<TlsClient>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<TlsClient>(Port(), TLS1_2_VERSION, TLS1_3_VERSION));
  // The raw TCP connection counts as a client too, giving 4 with the three TLS clients.
  int plain = ConnectTcp(Port());
  for (auto& c : clients) ASSERT_TRUE(c->ok);
  test::WaitUntil([&] { return srv->ClientCount() >= 4; }, 5000);
  EXPECT_EQ(srv->ClientCount(), 4);
  auto start = std::chrono::steady_clock::now();
  // Stopping must close all four connections, TLS and plain, and the server must then start again.
  EXPECT_TRUE(srv->SetActiveEx(false, true));
  // Far below the 30 s header time-out that would otherwise end them.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_FALSE(srv->Active());
  EXPECT_EQ(srv->ClientCount(), 0);
  for (auto& c : clients) EXPECT_TRUE(c->Closed());
  ::close(plain);
  // It starts again.
  ASSERT_TRUE(srv->SetActiveEx(true, true));
  TlsClient again(Port(), TLS1_2_VERSION, TLS1_3_VERSION);
  EXPECT_TRUE(again.ok);
}

TEST_F(TlsServerTest, MissingStoreFailsActivationWithReason) {
  std::filesystem::remove(dir.file("security_server.xml"));
  srv->NetBaseZTLogOptions.Include(nbloLogSetActive);
  EXPECT_FALSE(srv->SetActiveEx(true, false));
  EXPECT_FALSE(srv->Active());
  // The failure is logged under number 105 with the exception class and message, naming the store
  // path.
  EXPECT_TRUE(HasLine(105, u"SAV: EIdOSSLContextError Soubor nebyl nalezen " + Store()));
  // Port 0 is the configured value, since no port was set.
  EXPECT_TRUE(HasLine(0, u"Set TCP Active on Port: 0 FAILED"));
  try {
    // SetActive without the ex form throws, and the message carries the same text without the
    // "SAV: " prefix.
    srv->SetActive(true);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Soubor nebyl nalezen " + Store());
  }
}

// The store pairs a certificate with a private key that does not belong to it, and TrySetActive is
// expected to fail.
TEST_F(TlsServerTest, WrongKeyFailsActivation) {
  auto leaf = test::MakeCert(test::CertSpec{});
  auto other = test::MakeKey();
  test::WriteBytes(dir.file("c.pem"), leaf.pem);
  test::WriteBytes(dir.file("k.pem"), other.pem);
  TSecurityXML_SSL s;
  s.SaveSecurityFromFiles(S(dir.file("c.pem")), S(dir.file("k.pem")), true, Store(), u"");
  EXPECT_FALSE(srv->TrySetActive(true));
  EXPECT_FALSE(srv->Active());
}

TEST_F(TlsServerTest, PortChangeWhileActiveRefused) {
  ASSERT_TRUE(srv->SetActiveEx(true, true));
  try {
    srv->SetPortInt(12345);
    FAIL();
  } catch (const ENetCannotChangePortWhenActive& e) {
    EXPECT_EQ(e.Message(), u"Cannot change port when server active");
  }
  // PortInt stays 0, the configured value, even though the listener was bound to a real port.
  EXPECT_EQ(srv->PortInt(), 0);
  EXPECT_TRUE(srv->SetActiveEx(false, true));
  srv->SetPortInt(0);
  // Changing the port while inactive clears the listener's bindings.
  EXPECT_TRUE(link.Bindings.empty());  // rebuilt at the next activation
  ASSERT_TRUE(srv->SetActiveEx(true, true));
  EXPECT_FALSE(link.Bindings.empty());
  EXPECT_TRUE(srv->ActiveAndBound(true));
}

// The second server on a busy port logs two lines without raising: the bind error under 105, then
// the activation failure.
TEST_F(TlsServerTest, PortInUseLogsFailure) {
  ASSERT_TRUE(srv->SetActiveEx(true, true));
  TIdTCPServer link2;
  TNetServerBaseSSLZT other(nullptr);
  std::vector<std::pair<int32_t, String>> got;
  other.OnLogP = [&](TObject*, int32_t nr, const String& w) { got.emplace_back(nr, w); };
  other.SetServerLink(&link2);
  other.NetBaseZTLogOptions.Include(nbloLogSetActive);
  other.SetPortInt(Port());
  EXPECT_FALSE(other.SetActiveEx(true, false));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, 105);
  EXPECT_EQ(got[0].second.rfind(u"SAV: EIdSocketError Could not bind socket", 0), 0u);
  EXPECT_EQ(got[1].second, u"Set TCP Active on Port: " + IntToStr(Port()) + u" FAILED");
  got.clear();
  EXPECT_THROW(other.SetActiveEx(true, true), EIdSocketError);
  // With raising, only one line is logged and the socket error is thrown.
  EXPECT_EQ(got.size(), 1u);
}

// OnClientConnected gets the peer host once per connection. nbloLogClientConnections adds the
// connect and disconnect lines under number 0.
TEST_F(TlsServerTest, ClientEventsLogged) {
  srv->NetBaseZTLogOptions.Include(nbloLogClientConnections);
  std::atomic<int> connected{0};
  srv->OnClientConnected = [&](TObject*, const String& host) {
    if (host == u"127.0.0.1") ++connected;
  };
  ASSERT_TRUE(srv->SetActiveEx(true, true));
  {
    TlsClient c(Port(), TLS1_2_VERSION, TLS1_3_VERSION);
    ASSERT_TRUE(c.ok);
    c.Request("GET / HTTP/1.1\r\n\r\n");
  }
  test::WaitUntil([&] { return HasLine(0, u"Client Disconnected 127.0.0.1"); }, 5000);
  EXPECT_EQ(connected.load(), 1);
  EXPECT_TRUE(HasLine(0, u"Client Connected 127.0.0.1"));
  EXPECT_TRUE(HasLine(0, u"Client Disconnected 127.0.0.1"));
}

// Clearing OptionsCom drops soUseSSL, so the same port speaks plain HTTP.
TEST_F(TlsServerTest, PlainServerWithoutTls) {
  srv->OptionsCom = {};
  ASSERT_TRUE(srv->SetActiveEx(true, true));
  int fd = ConnectTcp(Port());
  std::string req = "GET / HTTP/1.1\r\n\r\n";
  ::send(fd, req.data(), req.size(), 0);
  char buf[256];
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  ::close(fd);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, 15), "HTTP/1.1 200 OK");
}

// With IPv6 available, activation is expected to allocate a second binding for IPv6.
TEST_F(TlsServerTest, IPv6ListenerIsV6Only) {
  if (!TIdTCPServer::IPv6Supported()) GTEST_SKIP() << "no IPv6 on this machine";
  ASSERT_TRUE(srv->SetActiveEx(true, true));
  ASSERT_EQ(link.Bindings.size(), 2u);
  EXPECT_EQ(link.Bindings[1].IPVersion, 6);
  EXPECT_TRUE(link.Bindings[1].Allocated);
}

// Trace: "abc" is not a port and gives 80, while "8080" is taken and also becomes the logger's
// connection info. The veto in OnPortChange keeps 8080. Pausing counts: two disables need two
// enables before new connections are handled again, an extra enable does not go below zero, and
// one later disable pauses again. The client limit defaults to -1, and this base class does not
// support session listing.
TEST(NetBaseTest, PortTextsVetoAndPause) {
  TNetServerBaseSSLZT s(nullptr);
  s.SetPortStr(u"abc");
  EXPECT_EQ(s.PortInt(), 80);
  s.SetPortStr(u"8080");
  EXPECT_EQ(s.PortInt(), 8080);
  EXPECT_EQ(s.Logger().ConInfo(), u"8080");
  s.OnPortChange = [](TObject*, uint16_t, uint16_t&, bool& can) { can = false; };
  s.SetPortInt(9090);
  EXPECT_EQ(s.PortInt(), 8080);
  EXPECT_EQ(s.Logger().ConInfo(), u"8080");
  s.DisableNewConnections();
  s.DisableNewConnections();
  s.EnableNewConnections();
  EXPECT_TRUE(s.IgnoreNewConnectionThread());
  s.EnableNewConnections();
  EXPECT_FALSE(s.IgnoreNewConnectionThread());
  s.EnableNewConnections();
  s.DisableNewConnections();
  EXPECT_TRUE(s.IgnoreNewConnectionThread());
  EXPECT_EQ(s.MaxClientsCount(), -1);
  EXPECT_THROW(s.GetSessionsStr(u","), ExceptionDBNotSupported);
}

TEST(NetBaseTest, ClientLineWithoutHostHasNoTrailingBlank) {
  // Exposes the protected DoClientConnected so the log line can be produced without a socket.
  struct Probe : TNetServerBaseSSLZT {
    using TNetServerBaseSSLZT::TNetServerBaseSSLZT;
    void Connect(const String& h) { DoClientConnected(this, h); }
  } p(nullptr);
  String line;
  p.OnLogP = [&](TObject*, int32_t, const String& w) { line = w; };
  p.NetBaseZTLogOptions.Include(nbloLogClientConnections);
  p.Connect(u"");
  // With an empty host, the line ends without a trailing blank.
  EXPECT_EQ(line, u"Client Connected");
}

// Trace of the hash check: the CN hash of "localhost" passes only through
// ssoHashCheckForceAccepted. Without options, the result follows the preverify flag. A hash of
// "00" fails even with preverify true. ssoClientForceVerifyAccepted accepts regardless of hash and
// flag. X509CheckHash with CN plus serial must match the hash built from "localhost" and serial
// "1234".
TEST(VerifyPeerTest, HashCheckDecides) {
  auto c = test::MakeCert(test::CertSpec{});
  TServerSSLZT ssl;
  auto& s = ssl.SSLSettingsZT();
  s.ClientCertInfoCheckHashMode = cihmCN;
  s.ClientCertInfoCheckHashData = CertInfoCheckHashEasy(cihmCN, u"localhost", u"");
  s.SSLOptionsZT.Include(ssoHashCheckForceAccepted);
  EXPECT_TRUE(ssl.VerifyPeer(c.cert.get(), false, 0, 0));
  s.SSLOptionsZT = {};
  EXPECT_FALSE(ssl.VerifyPeer(c.cert.get(), false, 0, 0));
  EXPECT_TRUE(ssl.VerifyPeer(c.cert.get(), true, 0, 0));
  s.ClientCertInfoCheckHashData = u"00";
  EXPECT_FALSE(ssl.VerifyPeer(c.cert.get(), true, 0, 0));
  s.SSLOptionsZT.Include(ssoClientForceVerifyAccepted);
  EXPECT_TRUE(ssl.VerifyPeer(c.cert.get(), false, 0, 0));
  String h;
  EXPECT_TRUE(X509CheckHash(c.cert.get(), cihmCN_Serial, h));
  EXPECT_EQ(h, CertInfoCheckHashEasy(cihmCN_Serial, u"localhost", u"1234"));
}

}  // namespace
}  // namespace zt
